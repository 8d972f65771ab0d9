// Starting and stopping the engine. The application makes its settings first (engine option flag,
// worker-thread count: PEngine.h), then calls initialize once; terminate undoes it.
#pragma once

#include "engine/core/PResult.h"

namespace ZEMA {

// Fixes the engine's global tables in their set order: class sizes and the class registry's
// tables, the built-in type registrations, allocators and fixed pools, the link and database
// machinery, the platform clock, the default stream opener, the worker-pool limits and job lists,
// and the registered engine utilities. Second and later calls return 0 at once. The first failing
// step's code is returned (the steps done are not undone). Also registers terminate to run at
// process exit.
PResult initialize();

// Stops the loading threads and tears everything down in its set order: afterwards no database,
// loading thread or file of the engine remains. Always 0, also when the engine was not started.
PResult terminate();

} // namespace ZEMA
