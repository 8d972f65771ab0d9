// What engine start-up and shut-down do for the animation system.
#pragma once

#include "PAnimationChannel.h"
#include "PAnimationNetworkInstance.h"

namespace ZEMA {

// Gives every animation class its instance size (naming each also keeps its registration in the
// program).
void registerAnimationClassSizes();

} // namespace ZEMA
