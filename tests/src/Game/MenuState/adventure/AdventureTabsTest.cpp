// The three tabs the adventure map opens (hero, units, artifacts) through the real state stack over
// the sample data: the tab keys of keyboard and pad cycle between them, each screen shows its own
// campaign layout, the artifacts tab lists the artifacts the adventure gave and equips one, a
// closed tab is skipped, the way back gives the map its sheet again, and the unit and artifact
// screens keep their GUI for the next visit.
#include "tests/src/Game/MenuState/PopupFixture.h"
#include "tests/src/Game/MenuState/SampleMenuData.h"
#include "tests/src/Game/MenuState/ScriptGlobalsFixture.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Menu/RichText.h"
#include "foundation/Menu/TextVariables.h"
#include "src/Game/MenuState/common/GameTextVariables.h"
#include "src/Game/MenuState/versus/MenuArtifactState.h"
#include "src/Game/MenuState/adventure/MenuHeroState.h"
#include "src/Game/MenuState/versus/MenuUnitSelect.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Saves/Profile.h"
#include "tests/fixtures/EmptyStateStack.h"
#include "tests/guirenderer/GuiScreenFixture.h"

namespace popuptest {
namespace {

// The adventure's unlocks as the map keeps them in the adventure profile.
class AdventureStats : public BattleEnvironment {
public:
    int32_t getAdventureStat(int32_t stat) const override { return Profile::getAdventureProfileStat(stat); }
};

class AdventureTabs : public PopupTest {
protected:
    void SetUp() override
    {
        PopupTest::SetUp();
        {
            // The unit grid, the army and their labels need more letters than the fixture's pool.
            ZEMA::PDatabaseLock lock(databaseId, false);
            ASSERT_TRUE(QuadMeshPool::init(lock.get(), 1536));
        }
        guitest::generateSampleLook();
        ASSERT_TRUE(loadDefaultScheme());
        bakeFont("testfont");
        copySampleMenuScreens();
        for (int32_t file : {0, 12, 13}) compileSampleStrings(file);
        Locale::setInitialised();
        ASSERT_TRUE(Locale::load(0, 0));
        loadCommonScriptGlobals();
        installGameTextVariables();
        Profile::resetAll();
        Profile::setProfileStat(1, 0, 2);          // the hero's faction: Thessil
        Profile::setAdventureProfileStat(12, 1);   // a unit unlocked: the units tab is open
        setBattleEnvironment(&stats);
        activeInputKind = INPUT_KIND_KEYBOARD;
        setHeroMenu(&hero);
        MenuUnitSelect::setInstance(&units);
        MenuArtifactState::setInstance(&artifacts);
        MenuHeroState::setTabScreens(&units, &artifacts);
        GameStateMachine::push(&map);
        frame();
    }
    void TearDown() override
    {
        twtest::emptyStateStack();
        MenuHeroState::setTabScreens(nullptr, nullptr);
        setHeroMenu(nullptr);
        MenuUnitSelect::setInstance(nullptr);
        MenuArtifactState::setInstance(nullptr);
        hero.unload();
        units.unload();
        artifacts.unload();
        setBattleEnvironment(nullptr);
        setTextVariableSource(nullptr);
        RichText::setTextVariableResolver(nullptr);
        activeInputKind = INPUT_KIND_MOUSE;
        Profile::resetAll();
        Locale::clear();
        PopupTest::TearDown();
    }

    void frame(std::initializer_list<const char*> pressed = {})
    {
        input.down = std::set<std::string>(pressed.begin(), pressed.end());
        PopupTest::frame();
    }
    bool shown(MenuState& s, const char* name)
    {
        GuiLock lock;
        CEGUI::Window* w = s.getRootWindow() ? s.getRootWindow()->getChildRecursive(name) : nullptr;
        return w && w->isEffectiveVisible();
    }
    std::string text(MenuState& s, const char* name)
    {
        GuiLock lock;
        CEGUI::Window* w = s.getRootWindow() ? s.getRootWindow()->getChildRecursive(name) : nullptr;
        return Locale::toUtf8(IMenuState::getWindowText(w));
    }
    CEGUI::Window* sheetNow()
    {
        GuiLock lock;
        return gui07::getGUISheet();
    }
    GameState* top() { return GameStateMachine::stateAt(GameStateMachine::depth() - 1); }

    AdventureStats stats;
    PlainState map;
    MenuHeroState hero;
    MenuUnitSelect units;
    MenuArtifactState artifacts;
};

}  // namespace

TEST_F(AdventureTabs, TabKeysCycleTheThreeScreensAndBackLeavesThemLoaded)
{
    Profile::setAdventureProfileStat(13, 0xA);   // artifacts 1 and 3: the artifacts tab is open
    GameStateMachine::push(&hero);
    frame();
    ASSERT_EQ(top(), &hero);

    for (int visit = 0; visit < 2; ++visit) {
        frame({"CycleTabs"});
        frame();
        ASSERT_EQ(top(), &units) << visit;
        EXPECT_EQ(sheetNow(), units.getRootWindow());
        EXPECT_EQ(text(units, "SPU_tab_units"), "Units");
        EXPECT_FALSE(shown(units, "SPU_artifact_lock"));
        EXPECT_FALSE(shown(units, "SPU_LB")) << "shoulder hints only for a pad";
        EXPECT_EQ(units.grid().size(), 9);
        EXPECT_EQ(units.model().playerCount(), 1);

        frame({"CycleTabs"});
        frame();
        ASSERT_EQ(top(), &artifacts) << visit;
        EXPECT_EQ(sheetNow(), artifacts.getRootWindow());
        EXPECT_EQ(text(artifacts, "artifactsel_tab_artifacts"), "Artifacts");
        EXPECT_FALSE(shown(artifacts, "artifactsel_unit_lock"));
        EXPECT_EQ(text(artifacts, "artifactsel_remain_nbr"), "2/10");
        EXPECT_EQ(text(artifacts, "artifactsel_infos"), "\uE001 Exit");
        EXPECT_EQ(artifacts.panel(0).getItemCount(), 2) << "no entry twice on the second visit";
        if (visit == 0) {
            // The first entry is artifact 1: equipped into the hero's profile, its name shown.
            artifacts.panel(0).onConfirm();
            frame();
            EXPECT_EQ(Profile::getProfileStat(1, 4), 1);
            EXPECT_EQ(text(artifacts, "dualLP1EquippedArtName"), Locale::toUtf8(Locale::getString(3, 1)));
        }

        // Keyboard: the shoulder inputs are not read; the tab key wraps round to the hero.
        frame({"CycleLeft"});
        EXPECT_EQ(top(), &artifacts);
        frame({"CycleTabs"});
        frame();
        ASSERT_EQ(top(), &hero) << visit;
    }

    // A pad: the shoulders go both ways, and the hints show.
    activeInputKind = INPUT_KIND_PAD;
    frame({"CycleLeft"});
    frame();
    ASSERT_EQ(top(), &artifacts);
    EXPECT_TRUE(shown(artifacts, "artifactsel_LB"));
    frame({"CycleLeft"});
    frame();
    ASSERT_EQ(top(), &units);
    EXPECT_TRUE(shown(units, "SPU_RB"));
    frame({"CycleTabs"});
    EXPECT_EQ(top(), &units) << "a pad does not read the tab key";
    sounds().clear();
    frame({"CycleLeft"});
    frame();
    ASSERT_EQ(top(), &hero);
    EXPECT_EQ(sounds().front(), "Orvix_SFX/UI/Menu_Scroll");

    // Back from the units and from the artifacts: the map's sheet is back, the GUI stays loaded.
    for (MenuState* tab : {static_cast<MenuState*>(&units), static_cast<MenuState*>(&artifacts)}) {
        frame({tab == &units ? "CycleRight" : "CycleLeft"});
        frame();
        ASSERT_EQ(top(), tab);
        frame({"MenuCancelBack"});
        frame();
        ASSERT_EQ(top(), &map);
        EXPECT_EQ(sheetNow(), screen);
        EXPECT_NE(tab->getRootWindow(), nullptr) << "kept for the next visit";
        EXPECT_FALSE(shown(*tab, tab == &units ? "SPU_infos" : "artifactsel_infos"));
        GameStateMachine::push(&hero);
        frame();
    }
    EXPECT_TRUE(units.isLoaded());
}

TEST_F(AdventureTabs, ATabChangeAndABackInOneFrameCloseTheTabs)
{
    GameStateMachine::push(&hero);
    frame();
    ASSERT_EQ(top(), &hero);
    frame({"CycleTabs", "MenuCancelBack"});
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(top(), &map);
    EXPECT_EQ(GameStateMachine::depth(), 1);
}

TEST_F(AdventureTabs, AClosedArtifactsTabIsSkippedAndShownLocked)
{
    GameStateMachine::push(&hero);
    frame();
    frame({"CycleTabs"});
    frame();
    ASSERT_EQ(top(), &units);
    EXPECT_TRUE(shown(units, "SPU_artifact_lock"));
    frame({"CycleTabs"});
    frame();
    EXPECT_EQ(top(), &hero) << "no artifact yet: the units tab goes on to the hero";
}

TEST(UnitScreenTabs, WhereARequestLeads)
{
    using Tab = MenuUnitSelect::Tab;
    struct Case {
        int32_t device;
        bool right, left, tabs, heroClick, artifactsClick, open;
        Tab tab;
    };
    const Case cases[] = {
        {INPUT_KIND_KEYBOARD, false, false, true, false, false, true, Tab::Artifacts},
        {INPUT_KIND_KEYBOARD, false, false, true, false, false, false, Tab::Hero},
        {INPUT_KIND_KEYBOARD, true, true, false, false, false, true, Tab::None},   // shoulders need a pad
        {INPUT_KIND_OTHER, true, false, false, false, false, true, Tab::Artifacts},
        {INPUT_KIND_PAD, false, false, true, false, false, true, Tab::None},       // the tab key needs no pad
        {INPUT_KIND_PAD, false, true, false, false, false, true, Tab::Hero},
        {INPUT_KIND_MOUSE, false, false, false, true, false, true, Tab::Hero},
        {INPUT_KIND_MOUSE, false, false, false, false, true, true, Tab::Artifacts},
        {INPUT_KIND_MOUSE, false, false, false, false, true, false, Tab::Stay},   // a click on the closed tab
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuUnitSelect::tabRequest(c.device, c.right, c.left, c.tabs, c.heroClick, c.artifactsClick, c.open),
                  c.tab)
            << &c - cases;
}

}  // namespace popuptest
