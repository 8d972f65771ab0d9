// Tutorial scripts: the gate in front of the human's moves, the step timing, and the guides'
// cell decoding.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Layout.h"
#include "src/Game/PuzzleState/TutorialMgr.h"

namespace {

Layout::Record script(std::initializer_list<std::pair<int32_t, int32_t>> steps) {
    Layout::Record r;
    for (uint8_t& m : r.moves) m = 255;
    int32_t i = 0;
    for (auto [code, argument] : steps) {
        r.moves[i] = (uint8_t)code;
        r.arguments[i] = (uint8_t)argument;
        ++i;
    }
    return r;
}

TEST(Tutorial, OnlyScriptsThatStartWithCode100AreTutorials) {
    TutorialMgr t;
    Layout::Record good = script({{100, 0}, {1, 3}});
    Layout::Record bad = script({{1, 3}});
    t.setupForRecords(&good, &bad);
    EXPECT_FALSE(t.isActive());
    EXPECT_EQ(t.getStepIndex(0), TutorialMgr::STOPPED);
    EXPECT_TRUE(t.allowAction(1, 1, 4, true)) << "without a script every move is allowed";
    t.setupForRecords(&good, &good);
    EXPECT_TRUE(t.isActive());
    EXPECT_EQ(t.getStepIndex(1), 0);
}

TEST(Tutorial, TheExpectedDropIsTheOnlyOneAllowedAndAdvancesTheScript) {
    TutorialMgr t;
    Layout::Record side0 = script({{100, 0}, {1, 0}});
    Layout::Record side1 = script({{100, 0}, {1, 3}, {0, 2}, {10, 0}});
    t.setupForRecords(&side0, &side1);
    t.update();  // both sides pass their opening step
    ASSERT_EQ(t.getStepIndex(1), 1);
    EXPECT_FALSE(t.allowAction(1, 1, 4, true));
    EXPECT_EQ(t.getStepIndex(1), 1);
    EXPECT_TRUE(t.allowAction(1, 1, 3, false)) << "a check without advancing";
    EXPECT_EQ(t.getStepIndex(1), 1);
    EXPECT_TRUE(t.allowAction(1, 1, 3, true));
    EXPECT_EQ(t.getStepIndex(1), 2);
    EXPECT_EQ(t.wait, 15);
    // A pick-up names a cell: its column is the argument divided by 8.
    EXPECT_FALSE(t.allowAction(1, 0, 3 * 8 + 1, true));
    EXPECT_TRUE(t.allowAction(1, 0, 2 * 8 + 5, true));
    EXPECT_EQ(t.wait, 4);
    // Ending the turn ignores the argument.
    EXPECT_TRUE(t.allowAction(1, 10, 2, true));
    EXPECT_EQ(t.getStepIndex(1), 4);
}

TEST(Tutorial, TheBattleAsksTheRunningTutorial) {
    EXPECT_FALSE(battleEnv().tutorialActive());
    {
        TutorialMgr t;
        Layout::Record side0 = script({{100, 0}, {123, 0}, {1, 0}});
        Layout::Record side1 = script({{100, 0}, {1, 3}});
        t.setupForRecords(&side0, &side1);
        EXPECT_TRUE(battleEnv().tutorialActive());
        t.update();
        EXPECT_FALSE(battleEnv().tutorialGate(1, 1, 4, true));
        EXPECT_TRUE(battleEnv().tutorialGate(1, 1, 3, true));
    }
    EXPECT_FALSE(battleEnv().tutorialActive()) << "a finished manager is forgotten";
    EXPECT_TRUE(battleEnv().tutorialGate(1, 1, 4, true));
}

TEST(Tutorial, Code119RefusesTheReinforcementCallOnceThenCompletes) {
    TutorialMgr t;
    Layout::Record side0 = script({{100, 0}, {1, 0}});
    Layout::Record side1 = script({{100, 0}, {119, 0}, {1, 3}});
    t.setupForRecords(&side0, &side1);
    t.update();
    ASSERT_EQ(t.getStepIndex(1), 1);
    for (int32_t i = 0; i < 5; ++i) t.update();
    EXPECT_EQ(t.getStepIndex(1), 1) << "the step waits for the attempt";
    EXPECT_FALSE(t.allowAction(1, 3, 0, true));
    EXPECT_EQ(t.reinforcementAttempted, 1);
    t.update();
    EXPECT_EQ(t.getStepIndex(1), 2);
    EXPECT_EQ(t.reinforcementAttempted, 0);
}

TEST(Tutorial, Code128HoldsTheSideForThirtyFramesPerUnit) {
    TutorialMgr t;
    Layout::Record side0 = script({{100, 0}, {128, 2}, {12, 16}, {1, 0}});
    Layout::Record side1 = script({{100, 0}, {1, 3}});
    t.setupForRecords(&side0, &side1);
    t.update();  // the opening steps
    t.wait = 0;
    t.update();  // code 128
    ASSERT_EQ(t.getStepIndex(0), 2);
    EXPECT_EQ(t.wait, 60);
    int32_t frames = 0;
    while (t.getStepIndex(0) == 2 && frames < 1000) {
        t.update();
        ++frames;
    }
    EXPECT_EQ(frames, 61) << "60 frames of waiting, then the next step runs";
}

TEST(Tutorial, GuidesDecodeCellsWithTheColumnCount) {
    struct Case {
        int32_t argument, columns, column, row;
    } cases[] = {
        {2 * 8 + 5, 8, 2, 5},
        {7 * 8 + 0, 8, 7, 0},
        {4 * 9 + 5, 9, 4, 5},
        {8 * 9 + 3, 9, 8, 3},
    };
    for (const Case& c : cases) {
        int32_t column = -1, row = -1;
        TutorialMgr::decodeCell(c.argument, c.columns, column, row);
        EXPECT_EQ(column, c.column) << c.argument;
        EXPECT_EQ(row, c.row) << c.argument;
    }
}

TEST(Tutorial, GuideAnimationsFollowTheInputDevice) {
    EXPECT_EQ(TutorialMgr::guideAnimation(10, 4), 10);
    EXPECT_EQ(TutorialMgr::guideAnimation(10, 1), 22);
    EXPECT_EQ(TutorialMgr::guideAnimation(5, 1), 18);
    EXPECT_EQ(TutorialMgr::guideAnimation(6, 1), 16);
}

}  // namespace
