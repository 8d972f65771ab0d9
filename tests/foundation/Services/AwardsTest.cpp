// Achievements through the worker: unlocks count only once the statistics have arrived, display
// texts are bounded, disabled and refresh requests.

#include "foundation/Services/SystemAwards.h"
#include "tests/platform/steam/steam_test_support.h"

#include <cstring>
#include <fstream>
#include <string>

using namespace steamtest;

namespace {

// The position in this list is the award number used by queueUnlock and getAward: 3 is
// SKILLED_STRATEGIST and 13, the last, is OVERKILL.
const char* const kShortNames[AWARD_COUNT] = {
    "HERO_OF_VELLMARK", "UNSTOPPABLE_ARMY", "LEGEND_OF_BATTLES", "SKILLED_STRATEGIST", "BOUNTY_HUNTER",
    "TREASURE_HUNTER", "COLLECT_EM_ALL", "ONLINE_HERO", "SIR_LINKS_A_LOT", "FUSION_FANATIC",
    "TEAM_PLAYER", "YOUNG_HERO", "VILLAINS_OF_VELLMARK", "OVERKILL"};

// Each test gets a client whose definitions match the award list, so a number queued in the
// service can be checked against the platform by name.
class AwardsTest : public ClientTest {
protected:
    AwardsTest()
    {
        // Definitions whose first achievement has texts longer than the table keeps.
        const std::string path = dataHome() + "/definitions.txt";
        std::ofstream out(path);
        for (int i = 0; i < AWARD_COUNT; ++i) {
            out << "[achievement " << kShortNames[i] << "]\nalias = ACHIEVEMENT_" << kShortNames[i] << "\n";
            if (i == 0)
                out << "name = " << std::string(200, 'n') << "\ndesc = " << std::string(400, 'd') << "\n";
            else
                out << "name = Award " << i << "\ndesc = Text " << i << "\n";
        }
        out << "[stat VICTORIES]\n[leaderboard XP]\nsort = descending\n";
        // The stream would otherwise live to the end of the constructor, and the client could read
        // a file whose last lines are still in the buffer.
        out.close();
        auto settings = settingsFor(3003, "Achiever");
        settings.definitionsFile = path;
        client = start(settings);
    }

    // Asks the platform itself and not the table in SystemAwards, so a test can tell a real unlock
    // from one the service merely noted. The value stays false if the call fails.
    static bool achieved(const char* name)
    {
        bool value = false;
        SteamUserStats()->GetAchievement(name, &value);
        return value;
    }
    // The worker empties the queue on its own, so a test has to wait here before it looks at
    // results. The loop has no time limit.
    static void drain(SystemAwards& awards)
    {
        while (awards.hasPending()) ZEMA::PThread::sleep(1);
    }

    SteamStandIn::Client* client;
};

TEST_F(AwardsTest, AnUnlockCountsOnlyAfterTheStatisticsArrive)
{
    SystemAwardsWin32 awards;
    awards.setEnabled(true);
    // Queueing succeeds even before the statistics are there; what the worker does with the entry
    // is decided later.
    EXPECT_TRUE(awards.queueUnlock(nullptr, 3));
    drain(awards);
    EXPECT_FALSE(awards.statsReceived());

    // The answer comes as a callback, so statsReceived turns true only after the pump. The
    // argument false keeps existing unlocks; true, used at the end, clears them.
    awards.requestStats(false);
    pump(client);
    ASSERT_TRUE(awards.statsReceived());
    // The early unlock was consumed without effect.
    EXPECT_FALSE(achieved("SKILLED_STRATEGIST"));
    EXPECT_FALSE(awards.getAward(3)->achieved);

    awards.queueUnlock(nullptr, 3);
    awards.queueUnlock(nullptr, 13);
    drain(awards);
    EXPECT_TRUE(achieved("SKILLED_STRATEGIST"));
    EXPECT_TRUE(achieved("OVERKILL"));
    EXPECT_FALSE(achieved("HERO_OF_VELLMARK"));

    // A later arrival of the statistics reads the states and the texts again.
    awards.requestStats(false);
    pump(client);
    // The table takes its states from the platform when statistics arrive, which is why a second
    // request comes before this check.
    EXPECT_TRUE(awards.getAward(3)->achieved);
    EXPECT_STREQ(awards.getAward(3)->name, "Award 3");
    EXPECT_STREQ(awards.getAward(13)->description, "Text 13");
    // Valid numbers run from 0 to 13, so 14 is the first one past the end.
    EXPECT_EQ(awards.getAward(14), nullptr);

    // Clearing on receipt takes every unlock back.
    awards.requestStats(true);
    pump(client);
    EXPECT_FALSE(achieved("SKILLED_STRATEGIST"));
}

TEST_F(AwardsTest, DisplayTextsAreCutToTheirFields)
{
    SystemAwardsWin32 awards;
    awards.requestStats(false);
    pump(client);
    const SystemAwardsWin32::Award* first = awards.getAward(0);
    // The first award has 200 and 400 characters; the cut keeps one place in each field for the
    // closing zero.
    EXPECT_EQ(std::strlen(first->name), AWARD_NAME_SIZE - 1);
    EXPECT_EQ(std::strlen(first->description), AWARD_DESC_SIZE - 1);
    EXPECT_STREQ(awards.getAward(1)->name, "Award 1");
}

TEST_F(AwardsTest, StatisticsOfAnotherGameOrAFailureAreIgnored)
{
    SystemAwardsWin32 awards;
    // Each callback is wrong in one point only: the first has a good result but another game's id,
    // the second the right id but a failed result. Either alone must be enough to be ignored.
    SteamStandIn::postCallback(client, UserStatsReceived_t{k_uAppIdTarnwick + 1, k_EResultOK, SteamUser()->GetSteamID()});
    SteamStandIn::postCallback(client, UserStatsReceived_t{k_uAppIdTarnwick, k_EResultFail, SteamUser()->GetSteamID()});
    pump(client);
    EXPECT_FALSE(awards.statsReceived());
}

TEST_F(AwardsTest, DisabledServiceQueuesNothingAndRefreshHasNoEffect)
{
    SystemAwardsWin32 awards;
    // The statistics are loaded first, so the missing unlocks below cannot be put down to
    // statistics that never came.
    awards.requestStats(false);
    pump(client);
    // The call reports true although the service is still disabled, so the return value does not
    // tell whether anything was queued; hasPending does.
    EXPECT_TRUE(awards.queueUnlock(nullptr, 1));
    EXPECT_TRUE(awards.queueRefresh());
    EXPECT_FALSE(awards.hasPending());
    awards.setEnabled(true);
    awards.queueRefresh();
    awards.queueUnlock(nullptr, -1);   // no achievement: the platform knows no empty name
    drain(awards);
    for (const char* name : kShortNames) EXPECT_FALSE(achieved(name)) << name;
}

}  // namespace
