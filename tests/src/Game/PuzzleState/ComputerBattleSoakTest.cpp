// Seeded computer-against-computer battles: every battle must end in a victory or a defeat, never
// in the sync state's time-out (nothing is online here, so that means a board that never came to
// rest) and never by running past the turn cap. Even seeds play one against one, odd seeds two
// against two. The seeds are split into shards that CTest runs in parallel; sanitised builds play
// fewer seeds by default.
//
// A long soak by hand: SOAK_SEEDS=10000 plays seeds 0..9999, SOAK_SEEDS=1-5000 seeds 1..5000, and
// SOAK_MODE=1v1 or SOAK_MODE=2v2 plays every seed of the range in that mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "tests/fixtures/ComputerBattle.h"

namespace {

#ifndef TW_SOAK_DEFAULT_SEEDS
#define TW_SOAK_DEFAULT_SEEDS 1000
#endif

constexpr int32_t SHARDS = 16;
constexpr int32_t TURN_CAP = 300;

struct SeedRange {
    uint64_t first = 0, last = TW_SOAK_DEFAULT_SEEDS - 1;
    int32_t mode = -1;  // -1 by the seed's parity, 0 one against one, 1 two against two
};

SeedRange seedRange() {
    SeedRange r;
    if (const char* v = std::getenv("SOAK_SEEDS"); v && *v) {
        char* end = nullptr;
        uint64_t a = std::strtoull(v, &end, 10);
        if (end && *end == '-') {
            uint64_t b = std::strtoull(end + 1, nullptr, 10);
            r.first = a;
            r.last = b;
        } else if (a > 0) {
            r.last = a - 1;
        }
    }
    if (const char* m = std::getenv("SOAK_MODE")) {
        if (std::strcmp(m, "1v1") == 0) r.mode = 0;
        else if (std::strcmp(m, "2v2") == 0) r.mode = 1;
    }
    return r;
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
    const SeedRange range = seedRange();
    for (uint64_t seed = range.first + (uint64_t)GetParam(); seed <= range.last && seed <= UINT32_MAX; seed += SHARDS)
        expectEnds((uint32_t)seed, range.mode < 0 ? (seed & 1u) != 0 : range.mode == 1);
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
        {6916, false, " (a destroyed target whose body sprite was never made)"},
        {1016, false, " (a destroyed target whose body sprite was never made)"},
        {2021, true, " (a destroyed target whose body sprite was never made)"},
        {3199, true, " (a destroyed target whose body sprite was never made)"},
    };
    for (const auto& c : cases) expectEnds(c.seed, c.twoVsTwo, c.why);
}

}  // namespace
