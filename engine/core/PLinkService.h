// Serving pending link requests: the loading threads and the service routine that resolves one
// request at a time, on a loading thread or on any thread that calls service().
#pragma once

#include <cstdint>

#include "PResult.h"

namespace ZEMA {

class PLoadProgressListener;

class PLoadQueue {
public:
    static constexpr uint32_t MAX_TRACKED_THREADS = 8;

    // Starts loading threads until `count` exist. 9 when a thread cannot be started.
    static PResult startLoadingThreads(uint32_t count);
    // The body of a loading thread: serves requests until the run flag is cleared.
    static uint32_t loadingThreadMain(void* runningFlag);
    // Loading threads exist once one was started (and until stopLoadingThreads).
    static uint32_t loadingThreadCount();
    // Loading threads inside their loop now (those that can still serve a request).
    static uint32_t runningLoadingThreadCount();
    // Clears the run flag, waits until every tracked thread has left its loop, and forgets the
    // threads (so that loading threads may be started again).
    static void stopLoadingThreads();
    // Sleeps 1 ms at a time until no tracked loading thread runs.
    static void waitForLoadingThreads();

    // Serves one pending request: 1 when there was nothing to do, 2 when the request could not be
    // resolved (it goes to the failed tree) or the resolve pass that followed failed, else 0. With
    // `wait`, first waits until a request is pending.
    static PResult service(bool wait);
    static bool anyWorkPending();

    // The load count: the number of requests added to the pending tree and not yet taken.
    static void releaseLoadCount();
    static bool takeBackLoadCount();      // false when the count is 0
    static void waitForLoadCount();
    static int32_t loadCount();

    // Entries of the request trees, each counted under its tree's mutex
    // (engine/utility/PSceneUtility.h).
    static uint32_t getPendingCount();
    static uint32_t getFailedCount();
    static uint32_t getInProgressCount();
    static uint32_t getRegisteredCount();
    // Drains the pending requests once at start-up: 0, or 9 when any request failed.
    static PResult finishLoading(bool* anyFailed, bool forceThreads, PLoadProgressListener* listener);
};

} // namespace ZEMA
