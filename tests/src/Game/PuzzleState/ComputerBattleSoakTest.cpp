// Seeded computer-against-computer battles: every battle must end in a victory or a defeat, never
// in the sync state's time-out (nothing is online here, so that means a board that never came to
// rest) and never by running past the turn cap. Even seeds play one against one, odd seeds two
// against two. The seeds are split into shards that CTest runs in parallel; SOAK_SEEDS widens the
// run (SOAK_SEEDS=10000 for a long soak by hand). Sanitised builds play fewer seeds by default.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "tests/fixtures/ComputerBattle.h"

namespace {

#ifndef TW_SOAK_DEFAULT_SEEDS
#define TW_SOAK_DEFAULT_SEEDS 1000
#endif

constexpr int32_t SHARDS = 16;
constexpr int32_t TURN_CAP = 300;

uint32_t seedCount() {
    const char* v = std::getenv("SOAK_SEEDS");
    return v ? (uint32_t)std::strtoul(v, nullptr, 10) : (uint32_t)TW_SOAK_DEFAULT_SEEDS;
}

void expectEnds(uint32_t seed, bool twoVsTwo, const char* why = "") {
    ComputerBattleResult r = runComputerBattle(seed, twoVsTwo, TURN_CAP);
    const char* mode = twoVsTwo ? "2v2" : "1v1";
    if (r.timedOut) ADD_FAILURE() << mode << " seed " << seed << why << ": time-out after " << r.turns << " turns";
    else if (r.capped) ADD_FAILURE() << mode << " seed " << seed << why << ": still running after " << r.turns << " turns, " << r.frames << " frames";
    else EXPECT_TRUE(r.finalState == TS_VICTORY || r.finalState == TS_DEFEAT) << mode << " seed " << seed << ": state " << r.finalState;
}

class ComputerBattleSoak : public ::testing::TestWithParam<int32_t> {};

TEST_P(ComputerBattleSoak, EveryBattleEndsInAVictoryOrADefeat) {
    const uint32_t seeds = seedCount();
    for (uint32_t seed = (uint32_t)GetParam(); seed < seeds; seed += SHARDS) expectEnds(seed, (seed & 1u) != 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ComputerBattleSoak, ::testing::Range(0, SHARDS));

// Battles that once never ended, each for its own cause.
TEST(ComputerBattle, BattlesThatOnceStalledEnd) {
    const struct {
        uint32_t seed;
        bool twoVsTwo;
        const char* why;
    } cases[] = {
        {8, false, " (trigger projectiles past the far edge)"},
        {32, false, " (a launch without body sprites)"},
        {152, false, " (reinforcement calls that bring nobody)"},
        {802, true, " (a spell piece the full barrier row refuses)"},
    };
    for (const auto& c : cases) expectEnds(c.seed, c.twoVsTwo, c.why);
}

}  // namespace
