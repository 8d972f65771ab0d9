// The menu tests push screens and expect them entered at once: the machine waits a moment (0.066 s
// on its clock) for a preload before it leaves it running behind a loading screen. A sanitised
// program runs many times slower, so here the machine's clock runs TW_RUN_SLOWDOWN times slower than
// the engine's, as the roads' limits grow by as much.
#include <gtest/gtest.h>

#include "engine/core/PPlatform.h"
#include "foundation/GameStateMachine/GameStateMachine.h"

namespace {

double slowedClock() { return ZEMA::PTimer::getFrameTime() / TW_RUN_SLOWDOWN; }

class MachineClock : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (TW_RUN_SLOWDOWN > 1) GameStateMachine::setClock(&slowedClock);
    }
    void TearDown() override { GameStateMachine::setClock(nullptr); }
};

[[maybe_unused]] ::testing::Environment* const g_machineClock = ::testing::AddGlobalTestEnvironment(new MachineClock);

}  // namespace
