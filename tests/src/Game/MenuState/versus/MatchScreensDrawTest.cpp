// The screens of a quick match against the computer after the hero choice, on the sample data's
// layouts, binding files, strings and placeholder sprites, through the state stack: the unit
// selection (ready, and a second later the artifact screen), the artifact screen (the roulette on a
// test clock, equip, ready) and the battle intro (the computer's army made at entry, the countdown
// of six and a half seconds, then the battle set-up of the match type). Each screen is compared with
// its stored picture.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "tests/src/Game/MenuState/SampleMenuData.h"
#include "PlaceholderSprite.h"
#include "SpriteAnimWriter.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/InputMapping/InputActions.h"
#include "guirenderer/GuiStartup.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Menu/IMenuState.h"
#include "foundation/Menu/SpritePathTable.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Presentation/RenderWrappers.h"
#include "foundation/Util.h"
#include "src/Game/MenuState/versus/MenuArtifactState.h"
#include "src/Game/MenuState/versus/MenuBattleIntroState.h"
#include "src/Game/MenuState/versus/MenuHeroSelectState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/MenuState/versus/MenuUnitSelect.h"
#include "guirenderer/Gui07.h"
#include "src/Saves/Profile.h"
#include "src/UI/qel_behaviours/Behaviour.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"
#include "src/UI/qel_behaviours/QELArtifactPanel.h"
#include "tests/fixtures/EmptyStateStack.h"
#include "tests/guirenderer/GuiScreenFixture.h"
#include "tests/fixtures/FramesUntil.h"

namespace guitest {
namespace {

int32_t silent(const char*) { return -1; }
double g_now = 10.0;
double testClock() { return g_now; }
std::vector<int32_t> g_battles;
void recordBattle(int32_t matchType) { g_battles.push_back(matchType); }

void copyData(const std::string& from, const std::string& to)
{
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/" + from, to,
                               std::filesystem::copy_options::overwrite_existing);
}

// A faction's unit sheet as the game's data has it: frames of 128 x 128 that stand on the point the
// sprite is placed at (the foot of its window), one still animation for every frame the screens ask for.
void writeUnitSheet(int32_t row)
{
    const std::string path = spritePathOfRow(row);
    const std::string folder = std::filesystem::path(path).parent_path().string() + "/";
    std::filesystem::create_directories(folder);
    writeBytes(path, ddswriter::encode(64, 64, battlesprites::paint(row, 64)));
    spriteanim::CoordSet coord;
    coord.sheetWidth = coord.sheetHeight = 128;
    coord.frames.push_back({-64, -128, 0, 0, 0, 128, 128});
    std::vector<spriteanim::Animation> animations(28);
    for (spriteanim::Animation& a : animations) a.frames.push_back({0, 1.0f});
    writeBytes(folder + "sprite.coord", spriteanim::encodeCoord(coord));
    writeBytes(folder + "sprite.anim", spriteanim::encodeAnim(animations));
}

// The clickable hint button under `root` whose label holds `label`.
CEGUI::Window* labelButton(CEGUI::Window* root, const std::u16string& label)
{
    if (!root) return nullptr;
    for (size_t i = 0; i < root->getChildCount(); ++i) {
        CEGUI::Window* child = root->getChildAtIdx(i);
        if (child->getType() == "clickableButton" && IMenuState::getWindowText(child).find(label) != std::u16string::npos)
            return child;
        if (CEGUI::Window* found = labelButton(child, label)) return found;
    }
    return nullptr;
}

// A left click on the middle of that button, where the player sees it.
void clickLabel(CEGUI::Window* root, const std::u16string& label)
{
    CEGUI::Window* button = labelButton(root, label);
    ASSERT_NE(button, nullptr);
    const CEGUI::Rectf area = button->getUnclippedOuterRect().get();
    gui07::injectMousePosition(area.left() + area.getWidth() * 0.5f, area.top() + area.getHeight() * 0.5f);
    gui07::injectMouseButtonDown(CEGUI::LeftButton);
    gui07::injectMouseButtonUp(CEGUI::LeftButton);
}

class MatchScreensTest : public GuiScreenTest {
protected:
    void TearDown() override
    {
        settle();
        twtest::emptyStateStack();
        MenuUnitSelect::setInstance(nullptr);
        MenuArtifactState::setInstance(nullptr);
        MenuBattleIntroState::setInstance(nullptr);
        MenuHeroSelectState::setInstance(nullptr);
        intro.reset();
        artifacts.reset();
        units.reset();
        hero.reset();
        UnitSelectBehaviour::setClock(nullptr);
        QELArtifactPanel::setClock(nullptr);
        MenuArtifactState::setClock(nullptr);
        MenuBattleIntroState::setClock(nullptr);
        MenuBattleIntroState::setBattleStarter(nullptr);
        setMenuSoundPlayer(nullptr);
        Behaviour::setSoundPlayer(nullptr);
        ClickableOverlayManager::destroyInstance();
        MenuHeroSelectState::setMatchType(2);
        Behaviour::setControllerQuery(nullptr);
        Locale::clear();
        gameMode = 0;
        GuiScreenTest::TearDown();
    }

    // A preload that outlasts the loading screen's delay ends only after its least showing time
    // has passed on the engine clock.
    static void settle()
    {
        twtest::framesUntilSettled([] {
            GameStateMachine::update(0.0f);
            ThreadedRenderInterfaceAction::processQueue();
        });
    }

    void frames(int32_t count, double step = 0.02)
    {
        for (int32_t i = 0; i < count; ++i) {
            g_now += step;
            GameStateMachine::update(static_cast<float>(step));
            settle();
            ASSERT_TRUE(renderGuiFrame());
        }
    }

    void compare(const char* picture)
    {
        const std::string failure = drawAndCompare(std::string("tests/src/Game/MenuState/expected/") + picture + ".png",
                                                   std::string(picture) + "_actual.png");
        EXPECT_TRUE(failure.empty()) << picture << ": " << failure;
    }

    std::unique_ptr<MenuHeroSelectState> hero;
    std::unique_ptr<MenuUnitSelect> units;
    std::unique_ptr<MenuArtifactState> artifacts;
    std::unique_ptr<MenuBattleIntroState> intro;
};

TEST_F(MatchScreensTest, QuickMatchAgainstTheComputerFromTheUnitsToTheBattle)
{
    {
        // These screens hold far more panels and letters than the fixture's small pool.
        ZEMA::PDatabaseLock lock(databaseId, false);
        ASSERT_TRUE(QuadMeshPool::init(lock.get(), 1536));
    }
    buildShaders();
    generateSampleLook();
    bakeFont("basefont_steam");
    for (const char* f : {"unitselection_menu_1vs1.layout", "artifacts_select_menu_1vs1.layout", "battle_intro_1vs1.layout"})
        copyData(std::string("layouts/") + f, std::string("res/menus/layouts/") + f);
    for (const char* f : {"unitselection_menu_1vs1.scheme", "artifacts_1vs1.scheme", "battle_intro_1vs1.scheme"})
        copyData(std::string("schemes/") + f, std::string("res/menus/schemes/") + f);
    for (const char* f : {"unit_equip_corvale_multi.xml", "artifacts_corvale_multi_ds.xml", "battle_intro_1vs1.xml"})
        copyData(std::string("menudata/") + f, std::string("res/menus/menudata/") + f);
    for (int32_t file : {0, 16, 17}) compileSampleStrings(file);
    for (int32_t row : {24, 25, 26, 44, 29, 75, 85, 585, 586, 587, 591, 579, 138, 128, 66, 46, 42, 721, 594}) {
        const std::string path = spritePathOfRow(row);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        writeBytes(path, ddswriter::encode(64, 64, battlesprites::paint(row, 64)));
    }
    writeUnitSheet(26);
    initGui();
    ASSERT_TRUE(loadDefaultScheme());
    Locale::setInitialised();
    ASSERT_TRUE(Locale::load(0, 0));
    setMenuSoundPlayer(&silent);
    Behaviour::setSoundPlayer(&silent);
    UnitSelectBehaviour::setClock(&testClock);
    QELArtifactPanel::setClock(&testClock);
    MenuArtifactState::setClock(&testClock);
    MenuBattleIntroState::setClock(&testClock);
    MenuBattleIntroState::setBattleStarter(&recordBattle);
    g_battles.clear();
    // The roll draws from the shared generator: the same artifact whatever ran before.
    seedRandom(1234);
    seedCheapRandom(1234);

    // After the hero choice: controller 0 plays Corvale in board slot 1 (team 2, choosing now), the
    // computer plays Thessil in slot 0.
    gameMode = 1;
    MenuHeroSelectState::setMatchType(7);
    Profile::resetAll();
    Profile::setProfileStat(1, 0, 0);
    Profile::setProfileStat(1, 3, 0);
    Profile::setProfileStat(0, 0, 2);
    hero = std::make_unique<MenuHeroSelectState>();
    MenuHeroSelectState::setInstance(hero.get());
    const int32_t team1[1] = {1}, team2[1] = {0};
    hero->setTeams(team1, 1, team2, 1);
    hero->setTeamInTurn(1);
    units = std::make_unique<MenuUnitSelect>();
    artifacts = std::make_unique<MenuArtifactState>();
    intro = std::make_unique<MenuBattleIntroState>();
    MenuUnitSelect::setInstance(units.get());
    MenuArtifactState::setInstance(artifacts.get());
    MenuBattleIntroState::setInstance(intro.get());

    // ---- the units: the default core army, the cursor on the first cell
    GameStateMachine::push(units.get());
    frames(3);
    ASSERT_TRUE(GameStateMachine::isTop(units.get()));
    EXPECT_EQ(units->getFaction(), 0);
    EXPECT_EQ(units->grid().size(), 9);
    for (int32_t core = 0; core < 3; ++core) EXPECT_EQ(Profile::getProfileStat(1, 8 + 2 * core), core);
    compare("unitselect_1vs1");
    // Every cell shows its own type from the first visit on (Corvale's frames: 10 + 2 x type; the
    // fifth special cell holds the power type 8).
    const std::string prefix = MenuUnitSelect::chooseLayout(1, false, false).prefix;
    const std::pair<const char*, int32_t> cells[] = {{"Coreslot1Sprite", 0}, {"Coreslot2Sprite", 1},
                                                     {"Coreslot3Sprite", 2}, {"SPslot1Sprite", 3},
                                                     {"SPslot3Sprite", 4},   {"SPslot5Sprite", 8},
                                                     {"SPslot2Sprite", 6},   {"SPslot4Sprite", 7}};
    for (const auto& [name, type] : cells) {
        CEGUI::Window* cell = units->getRootWindow()->getChildRecursive(prefix + name);
        Sprite* sprite = cell ? IMenuState::findWindowSprite(cell) : nullptr;
        ASSERT_NE(sprite, nullptr) << name;
        EXPECT_EQ(sprite->getAnimation(), 10 + 2 * type) << name;
    }

    // By mouse, where the player sees them: a click on the middle of the second core type's picture
    // takes it, a click on the middle of the first core slot's picture puts it there.
    auto clickPicture = [&](const char* name) {
        CEGUI::Window* window = units->getRootWindow()->getChildRecursive(prefix + name);
        Sprite* sprite = window ? IMenuState::findWindowSprite(window) : nullptr;
        ASSERT_NE(sprite, nullptr) << name;
        const CEGUI::Rectf drawn = IMenuState::spriteGuiArea(*sprite);
        gui07::injectMousePosition(drawn.left() + drawn.getWidth() * 0.5f, drawn.top() + drawn.getHeight() * 0.5f);
        gui07::injectMouseButtonDown(CEGUI::LeftButton);
        gui07::injectMouseButtonUp(CEGUI::LeftButton);
    };
    clickPicture("Coreslot2Sprite");
    frames(2);
    EXPECT_EQ(units->model().record(0).state, 1) << "the unit taken, a core slot to choose";
    EXPECT_EQ(units->model().typeUnderCursor(0), 1) << "the second core type's cell";
    clickPicture("PlayersCoreUnit1Sprite");
    frames(2);
    EXPECT_EQ(units->model().record(0).state, 0);
    EXPECT_EQ(Profile::getProfileStat(1, 8), 1) << "the unit in the first core slot";

    // Ready by mouse: a click on the hint line's Ready button of the unit screen.
    clickLabel(units->getRootWindow(), u"Ready");
    frames(3);
    EXPECT_EQ(units->model().record(0).state, 6);
    frames(1, 1.0);
    frames(2);
    ASSERT_TRUE(GameStateMachine::isTop(artifacts.get()));

    // ---- the artifacts: the roulette runs four seconds, then the rolled artifact is equipped
    frames(3);
    EXPECT_TRUE(artifacts->panel(0).isRolling());
    frames(1, 4.0);
    frames(2);
    const int32_t rolled = artifacts->panel(0).getRandomArtifact();
    ASSERT_GE(rolled, 0);
    artifacts->panel(0).onConfirm();
    frames(2);
    EXPECT_EQ(Profile::getProfileStat(1, 4), rolled);
    compare("artifacts_1vs1");
    // The artifact screen holds the mouse on its root; its Ready takes the click all the same.
    clickLabel(artifacts->getRootWindow(), u"Ready");
    frames(2);
    EXPECT_TRUE(artifacts->panel(0).isReady());
    EXPECT_TRUE(artifacts->isCountingDown());
    frames(1, 1.0);
    frames(2);
    // Against the computer the other team chooses nothing: on to the intro.
    ASSERT_TRUE(GameStateMachine::isTop(intro.get()));
    EXPECT_EQ(hero->getTeamInTurn(), 0);

    // ---- the intro: both slots registered, the computer's army made, the countdown running
    frames(2);
    EXPECT_EQ(intro->keyOfSlot(0), 1);
    EXPECT_EQ(intro->keyOfSlot(1), 0);
    EXPECT_TRUE(intro->isCountingDown());
    EXPECT_NE(Profile::getProfileStat(0, 8), -1);
    frames(1, 1.6);
    EXPECT_EQ(intro->lastShownCountdown(), 4);
    // The computer's seat is named after the hero its battle profile fights with, the one its
    // portrait shows: Thessil's first hero.
    ASSERT_EQ(Profile::makeHeroCode(Profile::getProfileStat(0, 0), Profile::getProfileStat(0, 3)), 4);
    CEGUI::Window* computerName = intro->getRootWindow()->getChildRecursive("v_top_right_PlayerOffline");
    ASSERT_NE(computerName, nullptr);
    EXPECT_EQ(IMenuState::getWindowText(computerName), Locale::getString(0, Profile::heroNameTextId(4)));
    compare("battleintro_1vs1");
    frames(1, 4.0);
    EXPECT_TRUE(g_battles.empty());
    frames(2, 0.5);
    EXPECT_EQ(g_battles, std::vector<int32_t>{7});
    EXPECT_TRUE(intro->isFightRequested() || GameStateMachine::depth() == 0);
    // The player's army survived the screens.
    EXPECT_EQ(Profile::getProfileStat(1, 4), rolled);
    EXPECT_EQ(Profile::getProfileStat(1, 0), 0);
}

int32_t g_guiController = 0;
int32_t guiController(int32_t) { return g_guiController; }

// Two players at one machine on each team: team 2 (controllers 1 and 3) chooses its units and
// artifacts, then team 1 (controllers 0 and 2), then the intro counts down to the two-against-two
// set-up with every player's choice in his battle profile. The four-player faces of the three
// screens are compared with their stored pictures.
TEST_F(MatchScreensTest, LocalTwoAgainstTwoFromTheUnitsToTheBattle)
{
    {
        ZEMA::PDatabaseLock lock(databaseId, false);
        ASSERT_TRUE(QuadMeshPool::init(lock.get(), 1536));
    }
    buildShaders();
    generateSampleLook();
    bakeFont("basefont_steam");
    copySampleMenuScreens();
    for (int32_t file : {0, 16, 17, 12, 13}) compileSampleStrings(file);
    for (int32_t row : {18, 19, 24, 25, 26, 29, 42, 44, 73, 84, 573, 574, 575, 585, 586, 587, 591, 579, 138, 128,
                        66, 46, 721, 594}) {
        const std::string path = spritePathOfRow(row);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        writeBytes(path, ddswriter::encode(64, 64, battlesprites::paint(row, 64)));
    }
    initGui();
    ASSERT_TRUE(loadDefaultScheme());
    Locale::setInitialised();
    ASSERT_TRUE(Locale::load(0, 0));
    setMenuSoundPlayer(&silent);
    Behaviour::setSoundPlayer(&silent);
    Behaviour::setControllerQuery(&guiController);
    UnitSelectBehaviour::setClock(&testClock);
    QELArtifactPanel::setClock(&testClock);
    MenuArtifactState::setClock(&testClock);
    MenuBattleIntroState::setClock(&testClock);
    MenuBattleIntroState::setBattleStarter(&recordBattle);
    g_battles.clear();
    seedRandom(99);
    seedCheapRandom(99);
    gameMode = 1;
    MenuHeroSelectState::setMatchType(4);

    // Board slots: 0 and 2 team 1 (Thessil), 1 and 3 team 2 (Corvale).
    Profile::resetAll();
    for (int32_t slot = 0; slot < 4; ++slot) {
        Profile::setProfileStat(slot, 0, slot % 2 == 0 ? 2 : 0);
        Profile::setProfileStat(slot, 3, 0);
        Profile::setProfileStat(slot, 4, -1);   // no artifact yet
    }
    hero = std::make_unique<MenuHeroSelectState>();
    MenuHeroSelectState::setInstance(hero.get());
    const int32_t team1[2] = {0, 2}, team2[2] = {1, 3};
    hero->setTeams(team1, 2, team2, 2);
    hero->setTeamInTurn(1);
    units = std::make_unique<MenuUnitSelect>();
    artifacts = std::make_unique<MenuArtifactState>();
    intro = std::make_unique<MenuBattleIntroState>();
    MenuUnitSelect::setInstance(units.get());
    MenuArtifactState::setInstance(artifacts.get());
    MenuBattleIntroState::setInstance(intro.get());

    // Every local player reads the keyboard as controller 0, whose input slot holds pad 3 here.
    resetPadSlots();
    setPadInSlot(0, 3);
    ASSERT_FALSE(isControllerUsed(3));
    GameStateMachine::push(units.get());
    std::map<int32_t, int32_t> rolled;
    std::map<int32_t, std::vector<int32_t>> armies;
    for (const int32_t* team : {team2, team1}) {
        SCOPED_TRACE(team[0]);
        // ---- the units: both players of the team ready, then the timed steps to the artifacts
        frames(3);
        ASSERT_TRUE(GameStateMachine::isTop(units.get()));
        EXPECT_TRUE(isControllerUsed(3)) << "the teams' input slot is marked in use";
        if (team == team2) compare("unitselect_2vs2");
        for (int32_t i = 0; i < 2; ++i) {
            g_guiController = team[i];
            units->model().setReady(true);
        }
        frames(3);
        for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(units->model().record(team[i]).state, 6) << team[i];
        frames(1, 1.0);
        for (int32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(units->model().record(team[i]).state, 7) << team[i];
            const int32_t slot = hero->getPlayerSlot(team[i]);
            for (int32_t stat : {8, 10, 12, 14, 17}) armies[slot].push_back(Profile::getProfileStat(slot, stat));
        }
        frames(2);
        ASSERT_TRUE(GameStateMachine::isTop(artifacts.get()));

        // ---- the artifacts: each player's roulette, equipped, ready
        frames(3);
        for (int32_t i = 0; i < 2; ++i) EXPECT_TRUE(artifacts->panel(i).isRolling()) << i;
        frames(1, 4.0);
        frames(2);
        for (int32_t i = 0; i < 2; ++i) {
            const int32_t artifact = artifacts->panel(i).getRandomArtifact();
            ASSERT_GE(artifact, 0);
            rolled[hero->getPlayerSlot(team[i])] = artifact;
            g_guiController = team[i];   // each panel answers its own player
            artifacts->panel(i).onConfirm();
        }
        frames(2);
        if (team == team2) compare("artifacts_2vs2");
        for (int32_t i = 0; i < 2; ++i) {
            g_guiController = team[i];
            artifacts->panel(i).setReady(true);
        }
        frames(2);
        EXPECT_TRUE(artifacts->isCountingDown());
        frames(1, 1.0);
        frames(2);
    }
    // ---- the intro: all four in their slots, six and a half seconds, then the set-up of type 4
    ASSERT_TRUE(GameStateMachine::isTop(intro.get()));
    EXPECT_EQ(hero->getTeamInTurn(), -1);
    frames(2);
    compare("battleintro_2vs2");
    for (int32_t slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(intro->keyOfSlot(slot), slot) << slot;
        EXPECT_EQ(Profile::getProfileStat(slot, 4), rolled[slot]) << "slot " << slot << "'s artifact";
        std::vector<int32_t> army;
        for (int32_t stat : {8, 10, 12, 14, 17}) army.push_back(Profile::getProfileStat(slot, stat));
        EXPECT_EQ(army, armies[slot]) << "slot " << slot << "'s units as chosen";
        EXPECT_EQ(Profile::getProfileStat(slot, 0), slot % 2 == 0 ? 2 : 0) << "slot " << slot << "'s hero";
    }
    EXPECT_TRUE(intro->isCountingDown());
    frames(1, 6.0);
    EXPECT_TRUE(g_battles.empty());
    frames(2, 0.5);
    EXPECT_EQ(g_battles, std::vector<int32_t>{4});
}

TEST(MatchScreenRules, LayoutsFilesAndCountdownTexts)
{
    struct Layout { int32_t mode; bool four, narrow; const char* file; const char* prefix; const char* suffix; };
    for (const Layout& l : {Layout{1, false, false, "unitselection_menu_1vs1.layout", "", "_multi"},
                            Layout{2, false, true, "unitselection_menu_1vs1_SD.layout", "", "_multi"},
                            Layout{3, true, false, "unitselection_menu.layout", "", "_multi"},
                            Layout{0, true, true, "unitsmenuadventure_SD.layout", "SPU_", ""}}) {
        const MenuUnitSelect::LayoutChoice c = MenuUnitSelect::chooseLayout(l.mode, l.four, l.narrow);
        EXPECT_EQ(c.layoutFile, l.file);
        EXPECT_EQ(c.prefix, l.prefix);
        EXPECT_EQ(c.bindingSuffix, l.suffix);
    }
    EXPECT_EQ(MenuUnitSelect::equipFilePath(3, "_multi"), "res/menus/menudata/unit_equip_velg_multi.xml");
    EXPECT_EQ(MenuUnitSelect::equipFilePath(5, "_multi"), "");
    EXPECT_EQ(MenuUnitSelect::factionStringFile(2), 13);
    EXPECT_EQ(MenuUnitSelect::factionStringFile(-1), -1);
    EXPECT_EQ(MenuUnitSelect::deckSection(8, 8, 0), "POWER_C_SELECT");
    EXPECT_EQ(MenuUnitSelect::deckSection(5, 5, 1), "MEDIUM_C_SELECT2");
    EXPECT_EQ(MenuUnitSelect::deckSection(5, 8, 0), "");
    EXPECT_EQ(MenuUnitSelect::deckSection(0, 8, 1), "CORE_A_SELECT2");

    std::u16string label, number;
    for (int32_t n : {-1, 6}) {
        MenuBattleIntroState::countdownTexts(n, label, number);
        EXPECT_EQ(label, u" ");
        EXPECT_EQ(number, u" ");
    }
    MenuBattleIntroState::countdownTexts(3, label, number);
    EXPECT_EQ(number, u"3");
    MenuBattleIntroState::countdownTexts(0, label, number);
    EXPECT_EQ(number, u"");

    // Core pictures by the slot they show, special ones by the faction's colours.
    EXPECT_EQ(MenuBattleIntroState::unitFrame(8, 2, 0), 2);
    EXPECT_EQ(MenuBattleIntroState::unitFrame(10, 1, 0), 11);
    EXPECT_EQ(MenuBattleIntroState::unitFrame(12, 0, 3), 10);
    EXPECT_EQ(MenuBattleIntroState::unitFrame(14, 4, 1), 4);
}

} // namespace
} // namespace guitest
