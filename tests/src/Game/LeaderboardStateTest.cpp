// The leaderboard screen over the platform stand-in's board "XP": the rows of two players with the
// local one selected, its picture, the statistics page, cycling the three boards, paging past the
// first and last rows of a board of more than a hundred entries, and the messages when the platform
// cannot be reached or the board is empty.
#include <filesystem>
#include <fstream>

#include "foundation/Services/Leaderboard.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "tests/src/Game/MenuState/SampleScreenFixture.h"
#include "src/Game/LeaderboardState/LeaderboardState.h"
#include "tests/platform/steam/steam_test_support.h"

namespace guitest {
namespace {

// The message service is a plain function, so what it receives is collected at file level.
std::vector<int32_t> g_messages;
void recordMessage(int32_t id) { g_messages.push_back(id); }

// Disconnects have no value of their own here: they follow as begun minus closed.
struct Details {
    int32_t level, victories, defeats, begun, closed;
};

class LeaderboardStateTest : public SampleScreenTest {
protected:
    void SetUp() override
    {
        SampleScreenTest::SetUp();
        g_messages.clear();
        LeaderboardState::services().showMessage = &recordMessage;
        // No screen lies beneath this one, so there is nothing to bring back when it closes.
        LeaderboardState::services().restoreOpener = nullptr;
        // Board state is shared between tests, while each test has its own data folder, so the old
        // board is dropped before the clients start.
        LeaderboardSteam::forgetLeaderboard();
        // Starting a client makes it the current one, so Alpha comes second and is the local
        // player when the screen opens.
        bravo = startClient(7002, "Bravo");
        alpha = startClient(7001, "Alpha");
    }

    void TearDown() override
    {
        // The base teardown runs while clients and services are still there; the clients are
        // destroyed only after the board has been forgotten.
        SampleScreenTest::TearDown();
        LeaderboardState::services() = saved;
        LeaderboardSteam::forgetLeaderboard();
        for (SteamStandIn::Client* c : {alpha, bravo})
            if (c) SteamStandIn::destroyClient(c);
        SteamStandIn::setCurrentClient(nullptr);
    }
    void forgetScreens() override { screenState.reset(); }

    SteamStandIn::Client* startClient(uint64 id, const std::string& persona)
    {
        SteamStandIn::ClientSettings s;
        s.userId = id;
        s.persona = persona;
        // Both clients share one data folder, which is how Alpha gets to see the record that Bravo
        // uploaded.
        s.dataHome = data.path();
        SteamStandIn::Client* c = SteamStandIn::createClient(s);
        // The platform calls below act on the current client, so the switch has to come before
        // them.
        SteamStandIn::setCurrentClient(c);
        // An EXPECT, because an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(SteamAPI_Init());
        SteamUserStats()->RequestCurrentStats();
        SteamAPI_RunCallbacks();
        return c;
    }

    // The player of the client uploads his record; the local player is current again afterwards.
    void upload(SteamStandIn::Client* who, int32_t score, const Details& d)
    {
        SteamStandIn::setCurrentClient(who);
        {
            // The board object lives only in this block, so it is gone before the current client
            // changes back.
            LeaderboardSteam board;
            // Lets the search for the board finish, so that the upload has a board to go to.
            SteamAPI_RunCallbacks();
            PlayerLeaderboardStats record;
            // Victories and defeats follow the level, begun and closed stand at indices 6 and 7,
            // and the score is repeated at index 9.
            const LeaderboardDetails details = {{d.level, d.victories, d.defeats, 0, 2, 4, d.begun, d.closed, 0, score, 0}};
            record.setStats(&details, 0, 0, 0);
            LeaderboardCacheSteam* cache = board.uploadScore(nullptr, record);
            ASSERT_NE(cache, nullptr);
            // The upload's answer has to arrive before its cache is released.
            SteamAPI_RunCallbacks();
            board.releaseCache(cache);
        }
        SteamStandIn::setCurrentClient(alpha);
    }

    // A board of `count` other players, ranks in order of their scores.
    void writeBoard(int32_t count)
    {
        std::filesystem::create_directories(data.path() + "/tarnwick/leaderboards");
        std::ofstream out(data.path() + "/tarnwick/leaderboards/XP.board");
        out << "tarnwick-leaderboard 1\nnext " << count + 1 << "\n";
        // Scores fall as ranks rise: the first entry is player 90000 with 100000 points at rank 1,
        // and the 130th is player 90129 with 99871 points at rank 130.
        for (int32_t i = 0; i < count; ++i)
            out << 90000 + i << " " << 100000 - i << " " << i + 1 << " 10 " << i % 50 + 1 << " 0 0 0 0 0 0 0 0 0\n";
    }

    void open()
    {
        // The new screen is built before the old one is deleted, so an earlier screen must already
        // have left the state machine.
        screenState.reset(new LeaderboardState());
        SteamAPI_RunCallbacks();   // the board is found long before anyone opens the screen
        GameStateMachine::push(screenState.get());
        runUntilShown();
        settle();
    }

    // The platform answers and the screen sees it.
    void settle(int32_t frames = 4, float step = 0.02f)
    {
        // The callbacks run before the update, so an answer is seen in the same round. The default
        // four steps add only 0.08 s, which hardly moves the screen's timers.
        for (int32_t i = 0; i < frames; ++i) {
            SteamAPI_RunCallbacks();
            GameStateMachine::update(step);
        }
    }

    void press(const char* action)
    {
        SampleScreenTest::press(action, 0.2f);
        settle();
    }

    CEGUI::Window* window(const std::string& name) const { return findWindow(screenState->mainWindow(), name); }
    std::u16string text(const std::string& name) const { return IMenuState::getWindowText(window(name)); }
    // Gives -1 when the selection has no entry. The current board must already have a cache.
    int32_t selectedRank() const
    {
        const PlayerLeaderboardStats* e = screenState->cache(screenState->boardKind())->getEntry(screenState->selectedEntry());
        return e ? e->getRank() : -1;
    }

    steamtest::TempDir data;
    SteamStandIn::Client* alpha = nullptr;
    SteamStandIn::Client* bravo = nullptr;
    std::unique_ptr<LeaderboardState> screenState;
    LeaderboardState::Services saved = LeaderboardState::services();
};

TEST_F(LeaderboardStateTest, TopBoardListsBothPlayersWithTheLocalOneSelected)
{
    // Bravo's higher score puts him at rank 1, so the local player's selection in row 2 cannot be
    // mistaken for a default first row.
    upload(bravo, 500, {8, 6, 1, 9, 9});
    upload(alpha, 300, {5, 3, 2, 4, 1});
    open();
    ASSERT_EQ(screenState->screenState(), LeaderboardState::SCREEN_LIST);
    EXPECT_EQ(screenState->boardKind(), LeaderboardState::BOARD_TOP);
    EXPECT_EQ(text("Filter"), u"Leaderboard: Top players");
    EXPECT_EQ(text("leaderboard_heading_id"), u"Player");
    EXPECT_EQ(text("Leaderboardslot1__auto__id"), u"Bravo");
    EXPECT_EQ(text("Leaderboardslot1__auto__xp"), u"500");
    EXPECT_EQ(text("Leaderboardslot2__auto__rank"), u"2");
    EXPECT_EQ(text("Leaderboardslot2__auto__id"), u"Alpha");
    EXPECT_EQ(text("Leaderboardslot2__auto__lvl"), u"5");
    EXPECT_EQ(text("Leaderboardslot3__auto__id"), u"");
    {
        GuiLock lock;
        EXPECT_TRUE(window("Icon2Online")->isVisible());
        EXPECT_FALSE(window("Icon3Online")->isVisible()) << "an empty row shows no icon";
    }
    // Entries count from 0 while the window names count from 1, so entry 1 is Leaderboardslot2.
    EXPECT_EQ(screenState->selectedEntry(), 1) << "the local player's own row";
    {
        GuiLock lock;
        ASSERT_TRUE(renderGuiFrame());
    }
    const std::string failure = drawAndCompare("tests/src/Game/MenuState/expected/leaderboard.png", "leaderboard_actual.png");
    EXPECT_TRUE(failure.empty()) << failure;

    // The statistics page of the selected player: four begun, one closed are three disconnects.
    press("MenuOkContinue");
    ASSERT_TRUE(screenState->isStatsShown());
    EXPECT_EQ(text("LstatsOnlineId"), u"Alpha");
    EXPECT_EQ(text("LstatsRank"), u"Rank: 2");
    EXPECT_EQ(text("LstatsVictoriesNbr"), u"3");
    EXPECT_EQ(text("LstatsDefeatsNbr"), u"2");
    EXPECT_EQ(text("LstatsDisconnectsNbr"), u"3");
    press("MenuCancelBack");
    EXPECT_FALSE(screenState->isStatsShown());
    EXPECT_TRUE(GameStateMachine::isTop(screenState.get())) << "back leaves the page, not the screen";
    press("Up");
    EXPECT_EQ(screenState->selectedEntry(), 0);
    press("MenuCancelBack");
    EXPECT_EQ(GameStateMachine::depth(), 0);
}

TEST_F(LeaderboardStateTest, EachBoardChangeDownloadsTheNewBoard)
{
    upload(bravo, 500, {8, 6, 1, 9, 9});
    upload(alpha, 300, {5, 3, 2, 4, 1});
    open();
    // The board around the user starts at the user's own entry; the top board selects its first
    // row, the others the user's own.
    const struct {
        const char* key;
        int32_t kind;
        int32_t selected;
        const char16_t* name;
    } steps[] = {{"Left", 2, 1, u"Alpha"}, {"Left", 0, 0, u"Alpha"}, {"Left", 1, 0, u"Bravo"},
                 {"Right", 0, 0, u"Alpha"}, {"Right", 2, 1, u"Alpha"}};
    // The top board is kind 1. Left goes 1, 2, 0, 1 and Right runs the other way, 1, 0, 2, so the
    // steps visit each board and wrap in both directions.
    for (const auto& s : steps) {
        press(s.key);
        EXPECT_EQ(screenState->boardKind(), s.kind) << s.key;
        EXPECT_EQ(screenState->screenState(), LeaderboardState::SCREEN_LIST);
        ASSERT_NE(screenState->cache(s.kind), nullptr);
        EXPECT_TRUE(screenState->cache(s.kind)->isReady());
        // Coming back to the top board selects its first row, Bravo, although opening the screen
        // on that board selects the local player.
        EXPECT_EQ(screenState->selectedEntry(), s.selected) << "board " << s.kind;
        EXPECT_EQ(text("Leaderboardslot" + std::to_string(s.selected + 1) + "__auto__id"), s.name);
    }
}

TEST_F(LeaderboardStateTest, ScrollingPastTheEndsOfAPageDownloadsTheNeighbouringEntries)
{
    // The local player is not among these 130, so the selection starts at the first entry.
    writeBoard(130);
    open();
    ASSERT_EQ(screenState->screenState(), LeaderboardState::SCREEN_LIST);
    EXPECT_EQ(selectedRank(), 1);
    press("Up");
    EXPECT_EQ(screenState->screenState(), LeaderboardState::SCREEN_LIST) << "rank 1 is the top: nothing to fetch";
    EXPECT_EQ(selectedRank(), 1);

    const int32_t count = screenState->cache(LeaderboardState::BOARD_TOP)->getEntryCount();
    // One download brings 100 entries, so ranks 101 to 130 need another.
    ASSERT_EQ(count, 100);
    // 99 moves lead from rank 1 to rank 100. They call the screen directly, without running the
    // platform's callbacks.
    for (int32_t i = 1; i < count; ++i) screenState->moveDown(0.2f);
    EXPECT_EQ(selectedRank(), 100);
    screenState->moveDown(0.2f);
    // The downloading state can be seen here only because no callback has run since the move;
    // settle then delivers the answer.
    EXPECT_EQ(screenState->screenState(), LeaderboardState::SCREEN_DOWNLOADING);
    EXPECT_EQ(screenState->rankToFind(), 101);
    settle();
    ASSERT_EQ(screenState->screenState(), LeaderboardState::SCREEN_LIST);
    EXPECT_EQ(selectedRank(), 101) << "the entry after the old last one";

    // Back up from the first row of this page.
    const int32_t first = screenState->cache(LeaderboardState::BOARD_TOP)->getEntryRank(0);
    // The page that holds rank 101 must not begin at rank 1, or there would be nothing above it to
    // fetch.
    ASSERT_GT(first, 1);
    while (screenState->selectedEntry() > 0) screenState->moveUp(0.2f);
    screenState->moveUp(0.2f);
    EXPECT_EQ(screenState->rankToFind(), first - 1);
    settle();
    EXPECT_EQ(selectedRank(), first - 1);

    // The last rank of the board ends the paging.
    LeaderboardState& s = *screenState;
    // Two rounds after each move are enough for a page to arrive, and the guard ends the loop if
    // the rank stops rising.
    for (int32_t guard = 0; guard < 400 && selectedRank() < 130; ++guard) {
        s.moveDown(0.2f);
        settle(2);
    }
    EXPECT_EQ(selectedRank(), 130);
    s.moveDown(0.2f);
    EXPECT_EQ(s.screenState(), LeaderboardState::SCREEN_LIST);
}

TEST_F(LeaderboardStateTest, MessagesWhenThePlatformCannotBeReachedOrTheBoardIsEmpty)
{
    // Not signed in when opening: the message, then the screen closes.
    SteamStandIn::setLoggedOn(alpha, false);
    open();
    EXPECT_EQ(g_messages, std::vector<int32_t>{LeaderboardState::TEXT_NOT_LOGGED_ON});
    EXPECT_EQ(GameStateMachine::depth(), 0);

    // An empty board says so and keeps the screen.
    g_messages.clear();
    SteamStandIn::setLoggedOn(alpha, true);
    // Nothing was uploaded and no board file was written, so the board is found but has no
    // entries.
    open();
    EXPECT_EQ(g_messages, std::vector<int32_t>{LeaderboardState::TEXT_EMPTY_BOARD});
    EXPECT_EQ(screenState->screenState(), LeaderboardState::SCREEN_LIST);

    // Signed out while the list shows: three seconds' grace, then the message and the screen closes.
    g_messages.clear();
    SteamStandIn::setLoggedOn(alpha, false);
    // 14 steps of 0.2 s are 2.8 s, just short of the three seconds; the four steps after them
    // bring the total to 3.6 s.
    settle(14, 0.2f);
    EXPECT_TRUE(g_messages.empty()) << "still within the grace time";
    settle(4, 0.2f);
    EXPECT_EQ(g_messages, std::vector<int32_t>{LeaderboardState::TEXT_CONNECTION_LOST});
    EXPECT_EQ(GameStateMachine::depth(), 0);
}

TEST(LeaderboardDisconnects, APlayerOfTheRunningBattleHasItNotCounted)
{
    // Builds an entry in which only the battles begun and closed matter, at the same indices 6 and
    // 7 as in the upload.
    const auto entry = [](const char* name, int32_t begun, int32_t closed) {
        PlayerLeaderboardStats e;
        const LeaderboardDetails d = {{1, 0, 0, 0, 0, 0, begun, closed, 0, 0, 0}};
        e.setStats(&d, 1, 0, 0);
        e.setOnlineID(name);
        return e;
    };
    // Four places with two taken; the count of 2 passed below covers Alpha and Bravo.
    const std::array<std::string, 4> names = {"Alpha", "Bravo", "", ""};
    // Bravo's 5 - 2 = 3 drops to 2 while a battle with him runs and stays 3 without one, as it
    // does for Carol, who is not taking part. 4 - 4 - 1 and 2 - 4 - 1 would be negative and are
    // shown as 0.
    const struct {
        const char* name;
        int32_t begun, closed;
        bool running;
        int32_t shown;
    } cases[] = {
        {"Bravo", 5, 2, true, 2},  {"Bravo", 5, 2, false, 3}, {"Carol", 5, 2, true, 3},
        {"Bravo", 4, 4, true, 0},  {"Bravo", 2, 4, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeaderboardState::shownDisconnects(entry(c.name, c.begun, c.closed), c.running, names, 2), c.shown)
            << c.name << " " << c.begun << "/" << c.closed << (c.running ? " running" : "");
}

}  // namespace
}  // namespace guitest
