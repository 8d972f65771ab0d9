// The battle intro's faces. In the campaign: which armies each board layout keeps secret,
// the objective, and the fight and retreat choices (the retreat offered only when the battle allows
// it). In a local two-against-two match: every player in his slot, the countdown, then the match's
// set-up. Over the sample data's layouts and strings.
#include <filesystem>

#include "PlaceholderSprite.h"
#include "tests/src/Game/MenuState/SampleScreenFixture.h"
#include "foundation/Presentation/Sprite.h"
#include "src/Game/MenuState/versus/MenuBattleIntroState.h"
#include "src/Game/MenuState/versus/MenuHeroSelectState.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Saves/Profile.h"

namespace guitest {
namespace {

// Stands in for real time in the countdown test, which moves it by hand. It is not set back
// between tests, so only the steps added to it matter, not the value it starts from.
double g_now = 100.0;
double testClock() { return g_now; }
// Kept at file level because recordBattle is a free function with no fixture to write to. It
// outlives a test, so whoever installs recordBattle clears it first.
std::vector<int32_t> g_battles;
void recordBattle(int32_t matchType) { g_battles.push_back(matchType); }

const char* const kUnknownUnit = "res/sprites/menu_common/sprite_battlescreen_unknown_unit/sprite.dds";

TEST(BattleIntroCampaignMask, BoardLayoutsKeepTheirArmiesSecret)
{
    // In these rows the artifact frames go exactly when the player's army is masked, and the
    // player is never masked without the enemy. The -1 row holds a battle without a board layout
    // to the open face.
    const struct {
        int32_t layout;
        bool frames, enemyMasked, playerMasked;
    } cases[] = {
        {60, false, true, true}, {54, false, true, true}, {93, false, true, true},   // both armies secret
        {96, true, true, false}, {8, true, true, false},  {105, true, true, false},  // only the enemy's
        {7, true, false, false}, {94, true, false, false}, {-1, true, false, false},  // nothing secret
    };
    for (const auto& c : cases) {
        const MenuBattleIntroState::CampaignMask m = MenuBattleIntroState::campaignMask(c.layout);
        EXPECT_EQ(m.artifactFrames, c.frames) << c.layout;
        EXPECT_EQ(m.enemyMasked, c.enemyMasked) << c.layout;
        EXPECT_EQ(m.playerMasked, c.playerMasked) << c.layout;
    }
}

class BattleIntroFacesTest : public SampleScreenTest {
protected:
    void writeFixtureFiles() override
    {
        for (const std::string& path : {std::string(kUnknownUnit),
                                       std::string("res/sprites/adventure_thessil/sprite_score_thessil_units/sprite.dds"),
                                       std::string("res/sprites/adventure_corvale/sprite_score_corvale_units/sprite.dds"),
                                       std::string("res/sprites/artifact_icons/sprite_artifact_thessil_small/sprite.dds")}) {
            // The folders must exist before the file is written, as opening a file for writing
            // does not create them.
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            writeBytes(path, ddswriter::encode(64, 64, battlesprites::paint(7, 64)));
        }
    }

    void SetUp() override
    {
        SampleScreenTest::SetUp();
        // Comes before the stats below are written, since a later reset would wipe them.
        Profile::resetModuleForTests();
        gameMode = 0;
        // The campaign's player (slot 1, Thessil) against a Corvale army (slot 0).
        for (int32_t slot : {0, 1}) {
            Profile::setProfileStat(slot, 0, slot == 1 ? 2 : 0);
            // -1 means no artifact: the player's 3 brings up his artifact frame, while the enemy's
            // stays hidden.
            Profile::setProfileStat(slot, 4, slot == 1 ? 3 : -1);
            for (int32_t stat : {8, 10, 12}) Profile::setProfileStat(slot, stat, 0);
            // Stat 14 is the first special unit and stat 17 the second, with -1 for none. The
            // player therefore has one special unit and the enemy has neither.
            Profile::setProfileStat(slot, 14, slot == 1 ? 5 : -1);
            Profile::setProfileStat(slot, 17, -1);
        }
    }

    void TearDown() override
    {
        SampleScreenTest::TearDown();
        Profile::resetModuleForTests();
        // These values are static or global and outlive the fixture. A retreat leaves
        // battleResultLife at -1, and the countdown test changes the mode, match type, clock and
        // starter, all of which would carry over into the next test.
        battleResultLife = 0;
        gameMode = 0;
        MenuBattleIntroState::setClock(nullptr);
        MenuBattleIntroState::setBattleStarter(nullptr);
        MenuHeroSelectState::setMatchType(2);
    }
    // The intro goes before the hero screen, and the shared instance pointer is cleared before its
    // object is deleted, so it never points at a dead screen.
    void forgetScreens() override
    {
        intro.reset();
        MenuHeroSelectState::setInstance(nullptr);
        hero.reset();
    }

    // Both stats go into slot 0 before the screen is built and pushed. The state stack gets a
    // plain pointer while the fixture keeps ownership, and the reset deletes the previous intro,
    // so a test that opens twice must pop the first one beforehand.
    void open(int32_t boardLayout, bool retreatAllowed)
    {
        Profile::setProfileStat(0, 22, boardLayout);
        Profile::setProfileStat(0, 25, retreatAllowed ? 1 : 0);
        intro.reset(new MenuBattleIntroState());
        GameStateMachine::push(intro.get());
        runUntilShown();
    }

    static void press(const char* action) { SampleScreenTest::press(action, 0.02f); }

    CEGUI::Window* window(const std::string& name) const
    {
        return findWindow(intro->getRootWindow(), name);
    }
    // False means hidden or absent; true proves that the window exists and is visible.
    bool shown(const std::string& name) const
    {
        CEGUI::Window* w = window(name);
        return w && w->isVisible();
    }
    // Gives an empty name when the window has no sprite, which never equals kUnknownUnit.
    std::string picture(const std::string& name) const
    {
        Sprite* sprite = IMenuState::findWindowSprite(window(name));
        return sprite ? sprite->name : "";
    }

    std::unique_ptr<MenuBattleIntroState> intro;
    std::unique_ptr<MenuHeroSelectState> hero;
};

TEST_F(BattleIntroFacesTest, TheFaceMasksTheArmiesTheBoardKeepsSecret)
{
    const struct {
        int32_t layout;
        bool frames, enemyMasked, playerMasked;
    } cases[] = {{60, false, true, true}, {96, true, true, false}, {7, true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        open(c.layout, true);
        EXPECT_EQ(IMenuState::getWindowText(window("a_BattleObjective")), u"Defeat the enemy army.");
        EXPECT_EQ(shown("a_artifact_frame_player"), c.frames) << "the player's artifact 3";
        EXPECT_FALSE(shown("a_artifact_frame_enemy")) << "the enemy has none";
        // A masked side loses its level texts and shows the unknown unit instead of its own. For
        // layout 96, a_EnemyCore1 must carry kUnknownUnit with a_EnemyLVcore1 hidden, and
        // a_PlayerCore1 the reverse.
        for (const auto& side : {std::make_pair("Enemy", c.enemyMasked), std::make_pair("Player", c.playerMasked)}) {
            const std::string name = side.first;
            EXPECT_EQ(shown("a_" + name + "LVcore1"), !side.second) << name;
            EXPECT_EQ(shown("a_" + name + "Core2_lvl"), !side.second) << name;
            EXPECT_EQ(picture("a_" + name + "Core1") == kUnknownUnit, side.second) << name;
        }
        if (!c.playerMasked) {
            EXPECT_TRUE(shown("a_PlayerLVSP1")) << "the player has a first special unit";
            EXPECT_FALSE(shown("a_PlayerLVSP2")) << "and no second one";
            EXPECT_FALSE(shown("a_PlayerSP2"));
        }
        // This layout has one masked and one open side, so a single picture covers both looks.
        if (c.layout == 96) {
            {
                GuiLock lock;
                ASSERT_TRUE(renderGuiFrame());
            }
            const std::string failure =
                drawAndCompare("tests/src/Game/MenuState/expected/battleintro_campaign.png", "battleintro_campaign_actual.png");
            EXPECT_TRUE(failure.empty()) << failure;
        }
        // Takes the screen off the stack before the next open deletes it.
        GameStateMachine::pop();
    }
}

TEST_F(BattleIntroFacesTest, RetreatOnlyWhereTheBattleAllowsIt)
{
    open(7, true);
    EXPECT_EQ(IMenuState::getWindowText(window("a_infos")), u"\uE000 Fight    \uE001 Retreat");
    EXPECT_EQ(intro->campaignChoices().size(), 2);
    press("MenuCancelBackAlt");
    EXPECT_TRUE(intro->isRetreatRequested());
    EXPECT_EQ(battleResultLife, -1);
    press("MenuOkContinue");
    EXPECT_FALSE(intro->isFightRequested()) << "a choice once made stands";
    GameStateMachine::pop();

    // The retreat above left -1 here, which would spoil the check below that a refused retreat
    // changes nothing.
    battleResultLife = 0;
    open(7, false);
    EXPECT_EQ(IMenuState::getWindowText(window("a_infos")), u"\uE000 Fight");
    EXPECT_EQ(intro->campaignChoices().size(), 1);
    // Neither back action may count as a choice, so the fight pressed afterwards must still be
    // accepted.
    for (const char* back : {"MenuCancelBack", "MenuCancelBackAlt"}) press(back);
    EXPECT_FALSE(intro->isRetreatRequested());
    EXPECT_EQ(battleResultLife, 0);
    press("MenuOkContinue");
    EXPECT_TRUE(intro->isFightRequested());
}

TEST_F(BattleIntroFacesTest, LocalTwoAgainstTwoCountsDownThenSetsUpTheMatch)
{
    gameMode = 1;
    MenuHeroSelectState::setMatchType(4);
    MenuBattleIntroState::setClock(&testClock);
    MenuBattleIntroState::setBattleStarter(&recordBattle);
    g_battles.clear();
    hero = std::make_unique<MenuHeroSelectState>();
    MenuHeroSelectState::setInstance(hero.get());
    // The teams interleave over the board: team 1's controllers 2 and 0 take slots 0 and 2, team
    // 2's 1 and 3 take slots 1 and 3, which gives the keys 2, 1, 0, 3.
    const int32_t team1[2] = {2, 0}, team2[2] = {1, 3};
    hero->setTeams(team1, 2, team2, 2);
    intro.reset(new MenuBattleIntroState());
    GameStateMachine::push(intro.get());
    runUntilShown();
    ASSERT_TRUE(window("c_P4_name")) << "the two-against-two face";
    // Every controller in its board slot, team 1 in slots 0 and 2, team 2 in 1 and 3.
    const int32_t keys[4] = {2, 1, 0, 3};
    for (int32_t slot = 0; slot < 4; ++slot) EXPECT_EQ(intro->keyOfSlot(slot), keys[slot]) << slot;
    EXPECT_TRUE(intro->isCountingDown()) << "every local player is ready at once";
    EXPECT_FALSE(shown("c_loadiconLeft")) << "no team waits for a partner";

    // The first 0.3 seconds keep every sample clear of a whole second. The sums run 0.3, 1.3 and
    // so on to 6.3, where the number falls from 6 to 0 without a battle having started.
    const struct {
        double step;
        int32_t shown;
    } ticks[] = {{0.3, 6}, {1.0, 5}, {1.0, 4}, {1.0, 3}, {1.0, 2}, {1.0, 1}, {1.0, 0}};
    for (const auto& t : ticks) {
        // The clock moves before the update and by the same amount, so the screen sees matching
        // clock and frame times.
        g_now += t.step;
        GameStateMachine::update(static_cast<float>(t.step));
        EXPECT_EQ(intro->lastShownCountdown(), t.shown) << "after " << t.step;
        EXPECT_TRUE(g_battles.empty());
    }
    // At zero the number's text is empty rather than "0".
    EXPECT_EQ(IMenuState::getWindowText(window("c_countdownNum")), u"");
    // The match is set up on an update after the one that reached zero, here 6.8 seconds in.
    // Comparing the whole list also catches a second start.
    g_now += 0.5;
    GameStateMachine::update(0.5f);
    EXPECT_EQ(g_battles, std::vector<int32_t>{4}) << "the two-against-two set-up, once";
    EXPECT_TRUE(intro->isFightRequested() || GameStateMachine::depth() == 0);
}

}  // namespace
}  // namespace guitest
