// Counting the link-request trees and draining them at start-up.
#include "engine/core/PLink.h"
#include "engine/core/PLinkInternal.h"
#include "engine/core/PLinkService.h"
#include "engine/core/PPlatform.h"
#include "PSceneUtility.h"

namespace ZEMA {

namespace {

using LinkInternal::RequestTree;

uint32_t countTree(RequestTree& tree)
{
    ScopedLock guard(tree.mutex);
    return tree.tree.count();
}

// Both trees empty, read under their mutexes (taken in the trees' lock order).
bool drained()
{
    RequestTree& pending = LinkInternal::pendingTree();
    RequestTree& inProgress = LinkInternal::inProgressTree();
    ScopedLock pendingGuard(pending.mutex);
    ScopedLock inProgressGuard(inProgress.mutex);
    return pending.tree.isEmpty() && inProgress.tree.isEmpty();
}

constexpr uint32_t STARTED_LOADING_THREADS = 2;
constexpr uint32_t POLL_MILLISECONDS = 1;

} // namespace

uint32_t PLoadQueue::getPendingCount()
{
    return countTree(LinkInternal::pendingTree());
}

uint32_t PLoadQueue::getFailedCount()
{
    return countTree(LinkInternal::failedTree());
}

uint32_t PLoadQueue::getInProgressCount()
{
    return countTree(LinkInternal::inProgressTree());
}

uint32_t PLoadQueue::getRegisteredCount()
{
    return countTree(LinkInternal::registeredTree());
}

PResult PLoadQueue::finishLoading(bool* anyFailed, bool forceThreads, PLoadProgressListener* listener)
{
    bool local = false;
    bool& failed = anyFailed ? *anyFailed : local;
    failed = false;

    bool served = false;
    if (loadingThreadCount() != 0 || forceThreads) {
        if (loadingThreadCount() == 0)
            startLoadingThreads(STARTED_LOADING_THREADS);
        // The loading threads serve the requests; this thread only waits, sleeping between looks,
        // until nothing is pending or being served, or until no loading thread is left to serve
        // (none could be started, or they were stopped): what remains is served here. A request a
        // thread has already taken is waited for too: it may yet fail.
        while (!drained() && runningLoadingThreadCount() != 0)
            PThread::sleep(POLL_MILLISECONDS);
        failed = getFailedCount() != 0;
        served = drained();
    }
    if (!served) {
        for (;;) {
            const PResult outcome = service(false);
            if (outcome == 1)
                break;
            if (outcome != P_OK)
                failed = true;
            if (listener)
                listener->onLoadProgress(getPendingCount(), getFailedCount(), getInProgressCount(),
                                         getRegisteredCount());
        }
    }
    trimLinkRequestPool();
    return failed ? P_ERR_SYSTEM : P_OK;
}

} // namespace ZEMA
