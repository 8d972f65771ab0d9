// The hero-select model and its panels without windows: places, locks, readiness, the countdown
// into the match, the one-faction rule of teammates and the hero stepping of a panel.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/InputMapping/MenuKeyCodes.h"
#include "foundation/Presentation/Sprite.h"
#include "src/Saves/Profile.h"
#include "src/UI/qel_behaviours/HeroSelectBehaviour.h"
#include "src/UI/qel_behaviours/QELHeroPanel.h"
#include "tests/src/Game/MenuState/versus/HeroSelectStubs.h"

namespace {

double g_now = 100.0;
double testClock() { return g_now; }
int32_t g_controller = 0;
int32_t controllerOf(int32_t) { return g_controller; }
int32_t g_sounds = 0;
int32_t noSound(const char*) { return ++g_sounds, 0; }

// Two session players, the local one holding controller 0.
class TwoPlayerSession final : public StubHeroSelectSession {
public:
    bool getPlayer(int32_t index, HeroSelectNetPlayer& out) override
    {
        if (index < 0 || index > 1) return false;
        out.controller = index;
        out.slot = index;
        out.local = index == 0;
        return true;
    }
};

class Host : public HeroSelectHost {
public:
    int32_t type = 4;
    int32_t mode = 1;
    int32_t matchType() const override { return type; }
    int32_t gameMode() const override { return mode; }
    bool isReentry() const override { return false; }
    int32_t assignKeySlot(int32_t) override { return ++slots, 0; }
    void releaseKeySlot(int32_t) override {}
    int32_t countKeySlots() const override { return slots; }
    void setTeamInTurn(int32_t t) override { teamInTurn = t; }
    void setTeams(const int32_t* a, int32_t n1, const int32_t* b, int32_t n2) override
    {
        team1.assign(a, a + n1);
        team2.assign(b, b + n2);
    }
    int32_t getPlayerSlot(int32_t c) const override
    {
        for (size_t i = 0; i < team1.size(); ++i)
            if (team1[i] == c) return static_cast<int32_t>(2 * i);
        for (size_t i = 0; i < team2.size(); ++i)
            if (team2[i] == c) return static_cast<int32_t>(2 * i + 1);
        return -1;
    }
    std::wstring playerDisplayName(int32_t p) override { return L"P" + std::to_wstring(p); }
    int32_t askLeaveQuestion(int32_t) override { return answer; }
    void dismissQuestion() override {}
    bool isInputPressed(const char*) const override { return false; }
    void leaveScreen() override { ++left; }
    void startMatch() override { ++started; }
    HeroSelectSession* session() override { return net; }

    HeroSelectSession* net = nullptr;
    int32_t slots = 0, teamInTurn = -1, answer = -1, left = 0, started = 0;
    std::vector<int32_t> team1, team2;
};

class HeroSelectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now = 100.0;
        g_controller = 0;
        HeroSelectBehaviour::setClock(&testClock);
        QELHeroPanel::setClock(&testClock);
        Behaviour::setControllerQuery(&controllerOf);
        Behaviour::setSoundPlayer(&noSound);
        Profile::resetModuleForTests();
        model.setHost(&host);
    }
    void TearDown() override
    {
        model.clear();
        for (QELHeroPanel& p : panels) p.clear();
        HeroSelectBehaviour::setClock(nullptr);
        QELHeroPanel::setClock(nullptr);
        Behaviour::setControllerQuery(nullptr);
        Behaviour::setSoundPlayer(nullptr);
    }
    // The screen's order: panels, then players 2, 0, 3, 1 (four) or 1, 0 (two).
    void build(int32_t type, uint32_t mask = 0xFFFF)
    {
        host.type = type;
        const int32_t n = type == 4 || type == 6 ? 4 : 2;
        for (int32_t k = 0; k < n; ++k) {
            panels[k].setBehaviour(&model);
            panels[k].setPanelIndex(k);
            model.addPanel(&panels[k]);
        }
        model.configure(2, n / 2, true);
        const int32_t order4[] = {2, 0, 3, 1}, order2[] = {1, 0};
        for (int32_t i = 0; i < n; ++i) model.addPlayer(n == 4 ? order4[i] : order2[i], mask, false);
    }
    void key(int32_t controller, const char* action)
    {
        g_controller = controller;
        model.handleKeyCode(getMenuKeyCode(action));
    }
    // A player chooses hero h in his panel and locks it.
    void lock(int32_t player, int32_t hero)
    {
        model.record(player).hero = hero;
        model.requestHeroLock(player);
        model.update(0.016f);
    }

    Host host;
    HeroSelectBehaviour model;
    QELHeroPanel panels[4];
};

TEST_F(HeroSelectTest, FourPlayersOfflineTakeTheirPlacesLockAndStartAfterTheCountdown)
{
    build(4);
    const int32_t expectedPanel[4] = {1, 3, 0, 2};
    const int32_t expectedState[4] = {2, 1, 1, 1};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(model.getPanelOfPlayer(i), expectedPanel[i]) << i;
        EXPECT_EQ(model.record(i).state, expectedState[i]) << i;
    }
    // Joining: each presses "MenuOkContinue" and then claims the panel he stands on.
    for (int32_t i = 1; i < 4; ++i) key(i, "MenuOkContinue");
    for (int32_t i = 0; i < 4; ++i) model.lockPosition(i);
    model.update(0.016f);
    for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(model.record(i).state, 3) << i;

    // Team 1 (panels 0 and 2: players 2 and 3) plays faction 1, team 2 (players 0 and 1) faction 3.
    lock(2, 2);
    lock(3, 13);
    lock(0, 6);
    lock(1, 14);
    for (int32_t i = 0; i < 4; ++i) ASSERT_TRUE(model.record(i).heroLocked) << i;
    EXPECT_EQ(model.lockedFactionOfPanel(0), 1);
    EXPECT_EQ(model.lockedFactionOfPanel(3), 3);
    EXPECT_EQ(Profile::getProfileStat(0, 0), 1);
    EXPECT_EQ(Profile::getProfileStat(1, 3), 0);

    for (int32_t i = 0; i < 3; ++i) model.setReady(i);
    model.update(0.016f);
    EXPECT_EQ(host.teamInTurn, -1) << "three of four ready start nothing";
    model.setReady(3);
    model.update(0.016f);   // player 3 reaches the ready state
    model.update(0.016f);   // everybody sees all ready: teams fixed, countdown running
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(model.record(i).state, 7) << i;
    EXPECT_EQ(host.teamInTurn, 1);
    EXPECT_EQ(host.team1, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(host.team2, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(host.getPlayerSlot(0), 1);
    EXPECT_EQ(Profile::getProfileStat(1, 4), -1);
    EXPECT_EQ(Profile::getProfileStat(1, 14), -1) << "no special unit";
    EXPECT_EQ(Profile::getProfileStat(2, 10), 1);

    // The countdown cannot be interrupted offline and ends after one second.
    model.withdrawReady(0);
    g_now += 0.5;
    model.update(0.016f);
    EXPECT_EQ(host.started, 0);
    g_now += 0.6;
    model.update(0.016f);
    model.update(0.016f);
    EXPECT_EQ(host.started, 1);
}

TEST_F(HeroSelectTest, TeammatesMustLockOneFaction)
{
    build(4);
    for (int32_t i = 1; i < 4; ++i) key(i, "MenuOkContinue");
    for (int32_t i = 0; i < 4; ++i) model.lockPosition(i);
    model.update(0.016f);
    lock(2, 4);   // faction 2 on panel 0
    lock(3, 0);   // teammate on panel 2 asks for faction 0
    EXPECT_TRUE(model.record(2).heroLocked);
    EXPECT_FALSE(model.record(3).heroLocked);
    EXPECT_TRUE(panels[2].isHeroBlocked(0));
    EXPECT_FALSE(panels[2].isHeroBlocked(5));
    lock(3, 5);
    EXPECT_TRUE(model.record(3).heroLocked);
    // The other team is not bound by it.
    lock(0, 8);
    EXPECT_TRUE(model.record(0).heroLocked);
}

TEST_F(HeroSelectTest, TwoPlayersOfflineAndTheMirrorRule)
{
    build(2);
    EXPECT_EQ(model.getPanelOfPlayer(1), 0);
    EXPECT_EQ(model.getPanelOfPlayer(0), 1);
    EXPECT_EQ(model.record(1).state, 2);
    EXPECT_EQ(model.record(0).state, 2);
    // Moving onto a positioned player's panel is refused with two panels.
    model.record(1).positioned = 1;
    model.moveFocus(0, 0);
    EXPECT_EQ(model.getPanelOfPlayer(0), 1);
}

// A cancel while choosing an unlocked hero steps back from the panel only where that is allowed:
// never for player 0 outside two against two, never at one keyboard; it never asks to leave.
struct CancelCase {
    int32_t type, player;
    bool stepsBack;
};

class HeroSelectCancelTest : public HeroSelectTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(HeroSelectCancelTest, ACancelWhileChoosingStepsBackOnlyWhereAllowed)
{
    const CancelCase c = GetParam();
    build(c.type);
    if (c.type == 4) {
        for (int32_t i = 1; i < 4; ++i) key(i, "MenuOkContinue");
        for (int32_t i = 0; i < 4; ++i) model.lockPosition(i);
    }
    model.update(0.016f);
    ASSERT_EQ(model.record(c.player).state, 3);
    host.answer = 1;
    g_sounds = 0;
    key(c.player, "MenuCancelBackAlt");
    EXPECT_EQ(model.record(c.player).quitRequested, 0) << "no question";
    EXPECT_EQ(model.record(c.player).leaveRequested, c.stepsBack ? 1 : 0);
    EXPECT_EQ(g_sounds, c.stepsBack ? 1 : 0) << "the back cue";
    model.update(0.016f);
    EXPECT_EQ(model.record(c.player).state, c.stepsBack ? 2 : 3);
    g_now += 2.0;
    model.update(0.016f);
    EXPECT_EQ(host.left, 0) << "the screen stays";
}

INSTANTIATE_TEST_SUITE_P(MatchTypes, HeroSelectCancelTest,
                         ::testing::Values(CancelCase{7, 0, false},   // against the computer
                                           CancelCase{2, 1, false},   // one keyboard for both
                                           CancelCase{4, 0, true},    // two against two: back to the panels
                                           CancelCase{4, 1, true}));

TEST_F(HeroSelectTest, WithFourPanelsAMoveOntoAHeldPanelGoesToTheMirror)
{
    build(4);
    model.record(2).positioned = 1;   // holds panel 0
    model.moveFocus(3, 0);            // player 3 stands on panel 2
    EXPECT_EQ(model.getPanelOfPlayer(3), HeroSelectBehaviour::mirrorPanel(2));
    EXPECT_EQ(model.record(3).requestedPanel, 1);
    model.record(0).positioned = 1;   // and when the mirror is held too, nothing moves
    model.moveFocus(1, 0);
    EXPECT_EQ(model.getPanelOfPlayer(1), 3);
}

TEST_F(HeroSelectTest, StepHeroWrapsAndSkipsLockedCodes)
{
    build(2, 0);
    model.update(0.0f);   // both positioned on their panels
    // Player 0 is the local player (panel 1): the third heroes and faction 5 are added to his mask.
    struct Case { int32_t panel, hero, steps, expected; } cases[] = {
        {1, 0, -1, 15}, {1, 15, 1, 0}, {1, 0, 1, 2}, {1, 0, 3, 6}, {1, 9, 1, 10}, {1, 4, 0, 4},
        {0, 0, -1, 8},  {0, 8, 1, 0},  {0, 0, 2, 4}, {0, 2, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(panels[c.panel].stepHero(c.hero, c.steps), c.expected) << c.panel << " " << c.hero << " " << c.steps;
    EXPECT_TRUE(panels[0].isHeroAvailable(0));
    EXPECT_FALSE(panels[0].isHeroAvailable(1));
    model.record(1).computer = 1;
    EXPECT_TRUE(panels[0].isHeroAvailable(11)) << "computer players may play every hero";
}

TEST_F(HeroSelectTest, HeldRightStepsOncePerRepeatTime)
{
    build(2);
    model.update(0.0f);
    g_controller = 0;
    const int32_t right = getMenuKeyCode("Right");
    model.record(0).hero = 0;
    panels[1].onKeyDown(right);
    panels[1].onKeyDown(right);
    EXPECT_EQ(model.record(0).hero, 1);
    g_now += 0.14;
    panels[1].onKeyDown(right);
    EXPECT_EQ(model.record(0).hero, 2);
    panels[1].onKeyUp(right);
    panels[1].onKeyDown(right);
    EXPECT_EQ(model.record(0).hero, 3) << "releasing the key clears the repeat time";
    model.record(0).heroLocked = 1;
    panels[1].onKeyDown(right);
    g_now += 1.0;
    panels[1].onKeyDown(right);
    EXPECT_EQ(model.record(0).hero, 3) << "a locked hero does not step";
}

TEST_F(HeroSelectTest, AnotherMachinesHeroChangeLightsTheArrowOfTheShorterWay)
{
    build(2);
    Sprite left, centre, right, leftArrow, rightArrow;
    panels[0].setPortraitSprites(&left, &centre, &right);
    panels[0].setArrowSprites(&leftArrow, &rightArrow);
    model.record(1).positioned = 1;   // the other machine's player, on panel 0
    ASSERT_EQ(model.getPanelOfPlayer(1), 0);
    TwoPlayerSession session;
    host.net = &session;
    host.mode = 2;
    model.record(1).hero = 4;
    g_sounds = 0;
    panels[0].update(0.016f);
    EXPECT_FLOAT_EQ(left.getAlpha(), 1.0f) << "a side portrait is tinted, not faded";
    EXPECT_FLOAT_EQ(right.getAlpha(), 1.0f);
    EXPECT_EQ(g_sounds, 0) << "the first hero seen is no change";

    // One step to the left: that arrow lights up with the scroll cue for 22 frames.
    model.record(1).hero = panels[0].stepHero(4, -1);
    panels[0].update(0.016f);
    EXPECT_EQ(leftArrow.getAnimation(), 1);
    EXPECT_EQ(rightArrow.getAnimation(), 0);
    EXPECT_EQ(g_sounds, 1);
    for (int i = 0; i < 21; ++i) panels[0].update(0.016f);
    EXPECT_EQ(leftArrow.getAnimation(), 1);
    panels[0].update(0.016f);
    EXPECT_EQ(leftArrow.getAnimation(), 0);

    // Two steps to the right: the right arrow.
    model.record(1).hero = panels[0].stepHero(model.record(1).hero, 2);
    panels[0].update(0.016f);
    EXPECT_EQ(rightArrow.getAnimation(), 1);
    EXPECT_EQ(leftArrow.getAnimation(), 0);
    host.mode = 1;
    host.net = nullptr;
}

TEST(TeamArbitrationTest, TheLeaderWinsASimultaneousRequestOfAnotherFaction)
{
    struct Case {
        TeamLockRequest leader, partner;
        bool leaderGranted, partnerGranted;
    } cases[] = {
        {{true, 0, false, true}, {true, 4, false, true}, true, false},    // both ask, factions differ
        {{true, 0, false, true}, {true, 1, false, true}, true, true},     // one faction
        {{true, 0, false, true}, {true, 4, true, false}, false, true},    // partner already locked
        {{true, 0, true, false}, {true, 4, false, true}, true, false},    // leader already locked
        {{true, 0, false, true}, {false, 4, false, false}, true, true},   // no partner record
    };
    for (const Case& c : cases) {
        const TeamLockDecision d = arbitrateTeamHeroes(c.leader, c.partner);
        EXPECT_EQ(d.leaderGranted, c.leaderGranted);
        EXPECT_EQ(d.partnerGranted, c.partnerGranted);
    }
}

}  // namespace
