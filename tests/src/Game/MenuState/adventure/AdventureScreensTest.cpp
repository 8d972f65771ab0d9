// The hero and quest screens of the adventure map through the real state stack, over the sample
// data's layouts: the experience bar and locks, the tab requests and the way back; the quest list
// built from the objective table, its details and its empty form.
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/src/Game/MenuState/PopupFixture.h"
#include "tests/src/Game/MenuState/ScriptGlobalsFixture.h"
#include "foundation/Locale/ILocale.h"
#include "src/Game/MapState/CampaignObjectives.h"
#include "src/Game/MenuState/adventure/MenuHeroState.h"
#include "src/Game/MenuState/adventure/MenuQuestState.h"
#include "src/Saves/Profile.h"
#include "src/Saves/SaveData.h"
#include "tests/fixtures/EmptyStateStack.h"
#include "tests/guirenderer/GuiScreenFixture.h"

namespace popuptest {
namespace {

// A string file in the game's format: the two counts, the offsets, the texts.
void writeStrings(const std::string& path, int32_t count, const std::map<int32_t, std::u16string>& texts)
{
    std::u16string units;
    std::vector<uint16_t> offsets;
    for (int32_t id = 0; id < count; ++id) {
        offsets.push_back(static_cast<uint16_t>(units.size()));
        auto it = texts.find(id);
        if (it != texts.end()) units += it->second;
        units += u'\0';
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    const int32_t header[2] = {static_cast<int32_t>(units.size()), count};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(offsets.data()), static_cast<std::streamsize>(offsets.size() * 2));
    out.write(reinterpret_cast<const char*>(units.data()), static_cast<std::streamsize>(units.size() * 2));
}

// The quest binding with plain texts for the details of quests 8 and 12.
const char* kQuestBinding = R"(<menu>
  <init><widget name="quest_text" data="none"/></init>
  <SQ_8_SELECT><widget name="quest_text" data="eight"/></SQ_8_SELECT>
  <SQ_12_SELECT><widget name="quest_text" data="twelve"/></SQ_12_SELECT>
</menu>
)";

class PlainState : public GameState {
public:
    void update(float) override {}
};

class AdventureScreens : public PopupTest {
protected:
    void SetUp() override
    {
        PopupTest::SetUp();
        // The sample data's look beside the test look: the screens' layouts use its window types.
        guitest::generateSampleLook();
        ASSERT_TRUE(loadDefaultScheme());
        bakeFont("testfont");   // the bitmap font of the default GUI font
        const std::string data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/";
        std::filesystem::create_directories("res/menus/menudata");
        for (const char* file : {"layouts/hero_adventure.layout", "layouts/quest.layout", "menudata/hero_thessil.xml"})
            std::filesystem::copy_file(data + file, std::string("res/menus/") + file);
        guitest::writeFile("res/menus/menudata/quest_thessil.xml", kQuestBinding);
        writeStrings("res/locales/0.en", 858,
                     {{238, u"Chapter"}, {665, u"nothing to do"}, {666, u"no quests"}, {667, u"all done"}});
        writeStrings("res/locales/11.en", 48, {{26, u"Villages"}, {30, u"Ruins"}});
        Locale::setInitialised();
        ASSERT_TRUE(Locale::load(0, 0));
        loadCommonScriptGlobals();
        Profile::resetAll();
        Profile::setProfileStat(1, 0, 2);   // the hero's faction: Thessil
        CampaignObjectives::reset();
        GameStateMachine::push(&map);
        frame();
    }
    void TearDown() override
    {
        twtest::emptyStateStack();
        hero.unload();
        quest.unload();
        CampaignObjectives::reset();
        Profile::resetAll();
        Locale::clear();
        PopupTest::TearDown();
    }

    void frame(std::initializer_list<const char*> pressed = {})
    {
        input.down = std::set<std::string>(pressed.begin(), pressed.end());
        PopupTest::frame();
    }
    CEGUI::Window* find(MenuState& screen, const char* name)
    {
        GuiLock lock;
        return screen.getRootWindow() ? gui07::findChild(screen.getRootWindow(), name) : nullptr;
    }
    bool shown(MenuState& screen, const char* name)
    {
        CEGUI::Window* w = find(screen, name);
        GuiLock lock;
        return w && w->isEffectiveVisible();
    }
    std::string text(MenuState& screen, const char* name)
    {
        return Locale::toUtf8(IMenuState::getWindowText(find(screen, name)));
    }
    CEGUI::Window* sheetNow()
    {
        GuiLock lock;
        return gui07::getGUISheet();
    }

    PlainState map;
    MenuHeroState hero;
    MenuQuestState quest;
};

} // namespace

TEST_F(AdventureScreens, HeroScreenShowsProgressAndGoesBack)
{
    Profile::setProfileStat(1, 1, 9);            // level 9: 2800 to the next
    Profile::setAdventureProfileStat(14, 1400);
    Profile::setAdventureProfileStat(13, 1);     // an artifact: the artifacts tab is open
    for (int visit = 0; visit < 2; ++visit) {
        GameStateMachine::push(&hero);
        frame();
        ASSERT_TRUE(GameStateMachine::isTop(&hero));
        ASSERT_TRUE(hero.isLoaded());
        EXPECT_EQ(sheetNow(), hero.getRootWindow());
        auto* bar = dynamic_cast<CEGUI::ProgressBar*>(hero.xpBar());
        ASSERT_NE(bar, nullptr);
        EXPECT_FLOAT_EQ(bar->getProgress(), 0.5f);
        EXPECT_FALSE(shown(hero, "HM_artifacts_lock"));
        EXPECT_EQ(text(hero, "HM_tab_hero"), "Hero");

        // No tab screen to go to: the request stays but still scrolls.
        sounds().clear();
        frame({"CycleTabs"});
        EXPECT_TRUE(GameStateMachine::isTop(&hero));
        EXPECT_EQ(sounds(), std::vector<std::string>{"Orvix_SFX/UI/Menu_Scroll"});

        frame({visit == 0 ? "MenuCancelBack" : "HeroMenu"});
        EXPECT_TRUE(GameStateMachine::isTop(&map));
        EXPECT_EQ(sounds().back(), "Orvix_SFX/UI/WindowPopDown");
        EXPECT_EQ(sheetNow(), screen) << "the map's sheet is back";
        EXPECT_TRUE(hero.isLoaded()) << "the screen stays loaded for the next visit";
    }
}

// The experience bar carries its figures: the hero's experience over what his level needs.
TEST_F(AdventureScreens, HeroScreensExperienceBarShowsItsFigures)
{
    Profile::setProfileStat(1, 1, 9);   // level 9: 2800 to the next
    for (int32_t experience : {1400, 0}) {
        Profile::setAdventureProfileStat(14, experience);
        GameStateMachine::push(&hero);
        frame();
        ASSERT_TRUE(GameStateMachine::isTop(&hero));
        EXPECT_EQ(text(hero, "HM_XPheroFigures"), std::to_string(experience) + "/2800");
        frame({"MenuCancelBack"});
        ASSERT_TRUE(GameStateMachine::isTop(&map));
    }
}

TEST_F(AdventureScreens, QuestListFromTheObjectives)
{
    CampaignObjectives::set(3, 255);   // done: not listed
    CampaignObjectives::set(8, 20);
    CampaignObjectives::set(9, 9);     // not started: not listed
    CampaignObjectives::set(12, 254);
    GameStateMachine::push(&quest);
    frame();
    ASSERT_TRUE(GameStateMachine::isTop(&quest));
    EXPECT_EQ(quest.list().itemCount(), 2);
    EXPECT_EQ(text(quest, "questslot1__auto__text"), "Villages Chapter 3");
    EXPECT_EQ(text(quest, "questslot2__auto__text"), "Ruins Chapter 8");
    EXPECT_FALSE(shown(quest, "questslot3"));
    EXPECT_EQ(text(quest, "quest_text"), "eight");

    frame({"Down"});
    EXPECT_EQ(quest.selectedRow(), 1);
    EXPECT_EQ(text(quest, "quest_text"), "twelve");
    frame({"Down"});
    EXPECT_EQ(quest.selectedRow(), 1) << "the last row keeps the selection";

    frame({"QuestMenu"});
    EXPECT_TRUE(GameStateMachine::isTop(&map));
    EXPECT_EQ(sheetNow(), screen);
}

TEST_F(AdventureScreens, EmptyQuestListSaysWhy)
{
    ASSERT_EQ(SaveData::campaignGlobalB(0), 0) << "the campaign counts no objectives here";
    GameStateMachine::push(&quest);
    frame();
    EXPECT_EQ(quest.list().itemCount(), 0);
    EXPECT_TRUE(shown(quest, "questslot1"));
    EXPECT_EQ(text(quest, "questslot1__auto__text"), "all done") << "as many done as the campaign counts";
    frame({"MenuCancelBack"});

    CampaignObjectives::set(4, 255);   // one done beyond the count
    GameStateMachine::push(&quest);
    frame();
    EXPECT_EQ(text(quest, "questslot1__auto__text"), "no quests");
    EXPECT_EQ(text(quest, "quest_titlemission"), "no quests");
    EXPECT_EQ(text(quest, "quest_text"), "nothing to do");
}

} // namespace popuptest
