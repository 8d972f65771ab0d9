// The versus menu without its layouts: the match queries, the match-type cycle of each settings
// page, what each page sets, the way back, the one-against-the-computer request and the start of an
// offline match through the fade to the hero-select screen.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/IEngine.h"
#include "src/Game/MenuState/versus/GameSetup.h"
#include "src/Game/MenuState/online/MenuOnlineState.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "tests/fixtures/EmptyStateStack.h"
#include "tests/fixtures/HeadlessShell.h"

namespace {

using twtest::HeadlessApplication;
using twtest::QuietCover;

// A state that does nothing when updated. The tests tell the title and the hero-select screen
// apart by the address of the instance on top of the stack.
class NamedState : public GameState {
public:
    void update(float) override {}
};

std::map<std::string, bool> g_pressed;
// An action no test has set is added by operator[] as false, so it reads as not pressed.
bool testPressed(const char* action) { return g_pressed[action]; }
bool noPointer(float*, float*) { return false; }
int32_t silent(const char*) { return -1; }

NamedState g_title, g_heroSelect;
int g_titleRestores = 0, g_sessionsLeft = 0;

// Runs a MenuOnlineState on the state stack with input, sound, cover and neighbouring screens
// replaced by doubles. The replacements and gameMode are global, so TearDown has to undo what
// SetUp installs.
class VersusMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        GameStateMachine::reset();
        IEngine::publish(&application);
        // The factory is in place before init and goes after shutdown, so it is there for as long
        // as the effect runs.
        BgEffect::setCoverFactory([]() -> BgEffectCover* { return new QuietCover(); });
        ASSERT_TRUE(BgEffect::init());
        MenuPolling::setInputReader(&testPressed, &noPointer);
        setMenuSoundPlayer(&silent);
        g_pressed.clear();
        g_titleRestores = g_sessionsLeft = 0;
        gameMode = 0;
        MenuOnlineState::Services& s = MenuOnlineState::services();
        s.titleMenu = [] { return static_cast<GameState*>(&g_title); };
        s.restoreTitleMenu = [] { ++g_titleRestores; };
        s.heroSelect = [] { return static_cast<GameState*>(&g_heroSelect); };
        s.leaveSession = [] { ++g_sessionsLeft; };
    }
    void TearDown() override
    {
        twtest::emptyStateStack();
        // Replacing the whole table also drops the hooks that single tests add, such as
        // sessionConnected.
        MenuOnlineState::services() = {};
        MenuPolling::setInputReader(nullptr, nullptr);
        setMenuSoundPlayer(nullptr);
        BgEffect::shutdown();
        BgEffect::setCoverFactory(nullptr);
        GameStateMachine::reset();
        IEngine::publish(nullptr);
        gameMode = 0;
    }

    // The title below the versus menu, as the title's entries leave it.
    void openFromTitle(MenuOnlineState& screen)
    {
        GameStateMachine::push(&g_title);
        GameStateMachine::push(&screen);
        ASSERT_TRUE(GameStateMachine::isTop(&screen));
    }

    // Each frame is 1/60 s, given to the screen first and then to the background effect. The state
    // machine is not updated here.
    static void frames(MenuOnlineState& screen, int count)
    {
        for (int i = 0; i < count; ++i) {
            screen.update(1.0f / 60.0f);
            BgEffect::update(1.0f / 60.0f);
        }
    }

    HeadlessApplication application;
};

TEST_F(VersusMenu, QueriesFollowTheMatchTypeAndTheClock)
{
    struct Case {
        int32_t type, maxPlayers;
        bool twoVsTwo, vsComputer;
        int32_t clockSeconds;
    };
    // The turn clock is 60 s for types 2 and 7, the ones with two players, and 120 s for the rest,
    // including -1 and 0, which have a player count of 0. Type 6 is the four-player match against
    // the computer, 7 the two-player one.
    const Case cases[] = {
        {-1, 0, false, false, 120}, {0, 0, false, false, 120}, {2, 2, false, false, 60},
        {4, 4, true, false, 120},   {6, 4, true, true, 120},   {7, 2, false, true, 60},
    };
    MenuOnlineState screen;
    for (const Case& c : cases) {
        screen.setMatchType(c.type);
        EXPECT_EQ(screen.getMaxPlayers(), c.maxPlayers) << c.type;
        EXPECT_EQ(screen.isTwoVsTwo(), c.twoVsTwo) << c.type;
        EXPECT_EQ(screen.isMatchType6or7(), c.vsComputer) << c.type;
        EXPECT_EQ(screen.getTurnSeconds(true), c.clockSeconds) << c.type;
        EXPECT_EQ(screen.getTurnSeconds(false), 0) << c.type;
    }
    // The type stays at 2 for the modes below, so the one-against-one answer can change only with
    // gameMode: mode 1 gives true, the online modes 2 and 3 give false.
    screen.setMatchType(2);
    const struct {
        int32_t mode;
        bool multiplayer, online, offlineOneVsOne;
    } modes[] = {{0, false, false, false}, {1, true, false, true}, {2, true, true, false}, {3, true, true, false}};
    for (const auto& m : modes) {
        gameMode = m.mode;
        EXPECT_EQ(MenuOnlineState::isMultiplayerMode(), m.multiplayer) << m.mode;
        EXPECT_EQ(MenuOnlineState::isOnlineMode(), m.online) << m.mode;
        EXPECT_EQ(screen.isOfflineOneVsOne(), m.offlineOneVsOne) << m.mode;
    }
}

TEST_F(VersusMenu, AnAcceptedInvitationMakesTheNextBattlesVersusBattles)
{
    MenuOnlineState screen;
    gameSetup().campaignBattleFlag = true;   // as a campaign left them
    gameSetup().versusBattleFlag = false;
    // The third argument is stored even when there is no join: inviteNeedsUserCheck becomes 1
    // while the battle flags stay as they were.
    screen.setInvitationJoin(false, 77, true);
    EXPECT_TRUE(gameSetup().campaignBattleFlag) << "no join: nothing changes";
    EXPECT_EQ(screen.invitePending, 0);
    EXPECT_EQ(screen.inviteNeedsUserCheck, 1);
    screen.setInvitationJoin(true, 42, false);
    EXPECT_EQ(screen.invitePending, 1);
    EXPECT_EQ(screen.inviteLobbyId, 42u);
    EXPECT_TRUE(gameSetup().versusBattleFlag);
    EXPECT_FALSE(gameSetup().campaignBattleFlag);
    gameSetup() = {};
}

TEST_F(VersusMenu, ArtifactsComeFromTheSessionWhileConnected)
{
    // Static, so that the hooks can read both variables without capturing them. The values
    // therefore outlive the test and are put back at its end.
    static uint8_t settings[8] = {};
    static bool connected = false;
    MenuOnlineState::services().sessionConnected = [] { return connected; };
    MenuOnlineState::services().matchSettings = [] { return static_cast<const uint8_t*>(settings); };
    MenuOnlineState screen;
    screen.setArtifactsEnabled(1);
    EXPECT_TRUE(screen.areArtifactsEnabled());
    connected = true;
    // The screen's own setting is still 1, but once connected, byte 7 of the session's match
    // settings decides, and it is 0.
    EXPECT_FALSE(screen.areArtifactsEnabled());
    settings[7] = 1;
    EXPECT_TRUE(screen.areArtifactsEnabled());
    connected = false;
    settings[7] = 0;
}

TEST_F(VersusMenu, EachSettingsPageCyclesItsOwnMatchTypes)
{
    struct Case {
        int32_t page;
        std::vector<int32_t> types;   // the page's start, then after each press
    };
    // The quick page goes 0, 2, 4 and round to 0; the computer page has one type, so a press gives
    // 7 again.
    const Case cases[] = {
        {MenuOnlineState::PAGE_OFFLINE, {2, 7, 2}},
        {MenuOnlineState::PAGE_QUICK, {0, 2, 4, 0}},
        {MenuOnlineState::PAGE_HOST_SETTINGS, {2, 4, 2}},
        {MenuOnlineState::PAGE_VS_COMPUTER, {7, 7}},
    };
    MenuOnlineState screen;
    for (const Case& c : cases) {
        screen.showPage(c.page);
        for (size_t i = 0; i < c.types.size(); ++i) {
            EXPECT_EQ(screen.getMatchType(), c.types[i]) << "page " << c.page << " press " << i;
            screen.cycleMatchType();
        }
    }
    // A type the page does not offer stays on the offline page and returns to 2 on the quick page.
    EXPECT_EQ(MenuOnlineState::nextMatchType(MenuOnlineState::PAGE_OFFLINE, 4), 4);
    EXPECT_EQ(MenuOnlineState::nextMatchType(MenuOnlineState::PAGE_QUICK, 7), 2);
}

TEST_F(VersusMenu, SettingPagesStartWithClockAndArtifactsOff)
{
    MenuOnlineState screen;
    for (int32_t page : {5, 8, 9, 10}) {
        // These values differ from a settings page's starting ones, so anything showPage leaves
        // alone shows in the checks; inviteOnly is left alone on 8, 9 and 10.
        screen.setArtifactsEnabled(1);
        screen.setClockEnabled(true);
        screen.inviteOnly = 1;
        screen.selectedLobby = -1;
        screen.showPage(page);
        EXPECT_FALSE(screen.areArtifactsEnabled()) << page;
        EXPECT_FALSE(screen.isClockEnabled()) << page;
        EXPECT_EQ(screen.selectedLobby, 0) << page;
        EXPECT_EQ(screen.inviteOnly, page == 5 ? 0 : 1) << page;
    }
    // The search page starts with no lobby selected, -1 rather than 0, and marks the lobby list as
    // pending.
    screen.showPage(MenuOnlineState::PAGE_SEARCHING);
    EXPECT_EQ(screen.getMatchType(), -1);
    EXPECT_EQ(screen.selectedLobby, -1);
    EXPECT_EQ(screen.lobbyListPending, 1);
}

TEST_F(VersusMenu, SettingNamesAreThePageOwnWindows)
{
    // The names are compared in full because their endings do not follow one pattern: the start
    // button is StartButt on page 10 and StartButton on page 9.
    EXPECT_STREQ(MenuOnlineState::settingWindowName(10, "start_game"), "mpSettingsMenu_1vsAI/StartButt");
    EXPECT_STREQ(MenuOnlineState::settingWindowName(8, "gametype"), "mpSettingsMenu_Offline/Gametype");
    EXPECT_STREQ(MenuOnlineState::settingWindowName(9, "start_game"), "mpSettingsMenu_Quick/StartButton");
    EXPECT_STREQ(MenuOnlineState::settingWindowName(1, "invite"), "matchmakingEntryMenu/inviteButton");
    // A null name means the page has no window for that setting.
    EXPECT_EQ(MenuOnlineState::settingWindowName(10, "gametype"), nullptr);
    EXPECT_EQ(MenuOnlineState::settingWindowName(9, "clock_setting"), nullptr);
    EXPECT_EQ(MenuOnlineState::settingWindowName(0, "start_game"), nullptr);
    EXPECT_EQ(MenuOnlineState::settingWindowName(4, "invite"), nullptr);
}

TEST_F(VersusMenu, BackStepsThroughThePagesAndLeavesFromTheFirstAndTheComputerPage)
{
    MenuOnlineState screen;
    openFromTitle(screen);
    const struct {
        int32_t from, to;
        // Page 1 is both a stop and a start: 9, 5 and 4 go back to 1, and 1 goes back to 0. Any of
        // these steps leaves the session once, and the screen stays on top.
        int left;
    } steps[] = {{8, 0, 1}, {9, 1, 1}, {5, 1, 1}, {4, 1, 1}, {1, 0, 1}, {11, 0, 1}};
    for (const auto& s : steps) {
        screen.showPage(s.from);
        g_sessionsLeft = 0;
        screen.goBack();
        EXPECT_TRUE(GameStateMachine::isTop(&screen));
        EXPECT_EQ(screen.getPage(), s.to) << s.from;
        EXPECT_EQ(g_sessionsLeft, s.left) << s.from;
    }
    // From the computer page the screen leaves and the title shows its entries again.
    screen.showPage(MenuOnlineState::PAGE_VS_COMPUTER);
    g_sessionsLeft = 0;
    screen.goBack();
    EXPECT_TRUE(GameStateMachine::isTop(&g_title));
    EXPECT_EQ(g_titleRestores, 1);
    EXPECT_EQ(g_sessionsLeft, 0);
}

// "Quit to menu" from a match lands on the entry page: after an offline match its Offline entry
// has the focus, so that Enter does not open an online lobby.
TEST_F(VersusMenu, TheEntryPageFocusesTheKindOfMatchThePlayerLeft)
{
    const struct {
        int32_t modeBefore, focus;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 0}};
    for (const auto& c : cases) {
        // The mode has to be set before the screen opens, because opening it takes the focus from
        // the mode and leaves the mode at 0.
        gameMode = c.modeBefore;
        MenuOnlineState screen;
        openFromTitle(screen);
        EXPECT_EQ(screen.getEntryFocus(), c.focus) << "game mode " << c.modeBefore;
        EXPECT_EQ(gameMode, 0);
        // The screen belongs to this turn of the loop, so it comes off the stack before it is
        // destroyed.
        twtest::emptyStateStack();
    }
}

TEST_F(VersusMenu, BackWithoutTheTitleBelowChangesToTheTitle)
{
    MenuOnlineState screen;
    // Hero select lies below instead of the title, so popping would uncover the wrong screen.
    // Going back replaces both states with the title, depth 2 to 1, and the restore hook is not
    // called.
    GameStateMachine::push(&g_heroSelect);
    GameStateMachine::push(&screen);
    screen.showPage(MenuOnlineState::PAGE_ENTRY);
    screen.goBack();
    EXPECT_EQ(GameStateMachine::depth(), 1);
    EXPECT_TRUE(GameStateMachine::isTop(&g_title));
    EXPECT_EQ(g_titleRestores, 0);
}

TEST_F(VersusMenu, TheComputerPageRequestOpensPageTenOnceAfterATenthOfASecond)
{
    MenuOnlineState screen;
    screen.requestOneVsComputerPage();
    openFromTitle(screen);
    // No page is open yet. Three frames make 0.05 s, short of the tenth of a second, and five more
    // make about 0.13 s, which is past it.
    EXPECT_EQ(screen.getPage(), -1);
    frames(screen, 3);
    EXPECT_EQ(screen.getPage(), -1);
    frames(screen, 5);
    EXPECT_EQ(screen.getPage(), MenuOnlineState::PAGE_VS_COMPUTER);
    EXPECT_EQ(screen.getMatchType(), 7);

    // The request goes with the exit: the next visit opens the entry page.
    GameStateMachine::pop();
    EXPECT_FALSE(screen.isOneVsComputerPageRequested());
    GameStateMachine::push(&screen);
    frames(screen, 8);
    EXPECT_EQ(screen.getPage(), MenuOnlineState::PAGE_ENTRY);
}

TEST_F(VersusMenu, StartingAgainstTheComputerFadesThenChangesToHeroSelect)
{
    MenuOnlineState screen;
    screen.requestOneVsComputerPage();
    openFromTitle(screen);
    frames(screen, 8);
    ASSERT_EQ(screen.getPage(), MenuOnlineState::PAGE_VS_COMPUTER);
    // The mode changes at once, but the change of screen waits for the fade; the request flag
    // holds in between.
    screen.startOfflineMatch();
    EXPECT_EQ(gameMode, 1);
    EXPECT_TRUE(screen.isStartRequested());
    // Input is ignored while the fade runs.
    g_pressed["MenuCancelBack"] = true;
    frames(screen, 1);
    g_pressed.clear();
    EXPECT_TRUE(GameStateMachine::isTop(&screen));
    // At most 60 frames, one second, so a fade that never ends fails the checks below instead of
    // hanging the test.
    for (int i = 0; i < 60 && GameStateMachine::isTop(&screen); ++i) frames(screen, 1);
    // The whole stack gives way to the hero-select screen.
    EXPECT_EQ(GameStateMachine::depth(), 1);
    EXPECT_TRUE(GameStateMachine::isTop(&g_heroSelect));
    EXPECT_EQ(screen.getMatchType(), 7);
}

TEST_F(VersusMenu, AnOnlineStartWithoutASessionFadesBackIn)
{
    MenuOnlineState::services().isConnectedToSession = [] { return false; };
    MenuOnlineState screen;
    openFromTitle(screen);
    frames(screen, 8);
    // startOfflineMatch sets mode 1; changing it to 2 before the next frame makes the pending
    // start an online one, which is then given up because the hook above reports no session.
    screen.startOfflineMatch();
    gameMode = 2;
    for (int i = 0; i < 60 && screen.isStartRequested(); ++i) frames(screen, 1);
    EXPECT_FALSE(screen.isStartRequested());
    EXPECT_TRUE(GameStateMachine::isTop(&screen));
}

} // namespace
