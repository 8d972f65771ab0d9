// The loading threads and the service routine that resolves pending link requests.
#include "PLinkService.h"

#include <atomic>

#include "PDatabase.h"
#include "PLink.h"
#include "PLinkInternal.h"
#include "PPlatform.h"

namespace ZEMA {

namespace {

// The load count is kept under a mutex rather than in a kernel semaphore: taking a count back
// (when a pending request is cleared) must never block.
PMutex g_loadCountMutex;
int32_t g_loadCount = 0;

PMutex g_threadStartMutex;
std::atomic<uint32_t> g_threadCount{0};     // threads started since the last stop
std::atomic<uint32_t> g_runningThreads{0};  // threads inside their loop
std::atomic<bool> g_run{true};

using LinkInternal::RequestTree;

} // namespace

// ---- the load count -----------------------------------------------------------------------------

void PLoadQueue::releaseLoadCount()
{
    ScopedLock guard(g_loadCountMutex);
    ++g_loadCount;
}

bool PLoadQueue::takeBackLoadCount()
{
    ScopedLock guard(g_loadCountMutex);
    if (g_loadCount <= 0)
        return false;
    --g_loadCount;
    return true;
}

void PLoadQueue::waitForLoadCount()
{
    while (!takeBackLoadCount())
        PThread::sleep(1);
}

int32_t PLoadQueue::loadCount()
{
    ScopedLock guard(g_loadCountMutex);
    return g_loadCount;
}

// ---- loading threads --------------------------------------------------------------------------

uint32_t PLoadQueue::loadingThreadMain(void*)
{
    while (g_run.load()) {
        service(false);
        if (!anyWorkPending())
            PThread::sleep(1);
    }
    g_runningThreads.fetch_sub(1);
    return 0;
}

PResult PLoadQueue::startLoadingThreads(uint32_t count)
{
    ScopedLock guard(g_threadStartMutex);
    while (g_threadCount.load() < count) {
        const uint32_t index = g_threadCount.load();
        g_runningThreads.fetch_add(1);
        PHandleRecord* record = nullptr;
        const PResult result = PThread::create(&record, 0, index, loadingThreadMain, nullptr,
                                               P_THREAD_PRIORITY_BELOW_NORMAL, "VorneEngineLoadingThread");
        if (result != P_OK && !record && result != P_ERR_OUT_OF_MEMORY) {
            g_runningThreads.fetch_sub(1);
            return result;
        }
        // Nobody joins a loading thread: its record goes at once.
        if (record)
            PThread::destroy(record);
        g_threadCount.fetch_add(1);
    }
    return P_OK;
}

uint32_t PLoadQueue::loadingThreadCount()
{
    return g_threadCount.load();
}

uint32_t PLoadQueue::runningLoadingThreadCount()
{
    return g_runningThreads.load();
}

void PLoadQueue::waitForLoadingThreads()
{
    while (g_runningThreads.load() != 0)
        PThread::sleep(1);
}

void PLoadQueue::stopLoadingThreads()
{
    ScopedLock guard(g_threadStartMutex);
    g_run.store(false);
    waitForLoadingThreads();
    g_threadCount.store(0);
    g_run.store(true);
}

// ---- service ------------------------------------------------------------------------------------

bool PLoadQueue::anyWorkPending()
{
    RequestTree& pending = LinkInternal::pendingTree();
    ScopedLock guard(pending.mutex);
    return !pending.tree.isEmpty();
}

PResult PLoadQueue::service(bool wait)
{
    RequestTree& pending = LinkInternal::pendingTree();
    RequestTree& inProgress = LinkInternal::inProgressTree();
    bool waited = false;
    if (wait) {
        waitForLoadCount();
        waited = true;
    }
    PLinkRequestBase* request = nullptr;
    PDatabase* database = nullptr;
    {
        ScopedLock pendingGuard(pending.mutex);
        ScopedLock inProgressGuard(inProgress.mutex);
        // The root, not the smallest key: no order among requests is promised.
        request = static_cast<PLinkRequestBase*>(pending.tree.root());
        if (request) {
            pending.tree.remove(request);
            inProgress.tree.insert(request);
            if (!waited)
                takeBackLoadCount();
            // The database stays until this request has left the in-progress tree.
            database = request->owner()->getDatabase();
            database->pin();
        }
    }
    if (!request)
        return 1;

    if (request->resolveByPath(false) != P_OK) {
        RequestTree& failed = LinkInternal::failedTree();
        {
            ScopedLock inProgressGuard(inProgress.mutex);
            ScopedLock failedGuard(failed.mutex);
            inProgress.tree.remove(request);
            failed.tree.insert(request);
        }
        database->unpin();
        return 2;
    }
    {
        // Off the in-progress tree before the resolve pass: the objects' hooks may set this very
        // link again.
        RequestTree& registered = LinkInternal::registeredTree();
        ScopedLock inProgressGuard(inProgress.mutex);
        ScopedLock registeredGuard(registered.mutex);
        inProgress.tree.remove(request);
        if (loadingThreadCount() != 0) {
            if (PRedBlackTreeAddressNode* older = registered.tree.find(request->field())) {
                registered.tree.remove(older);
                delete static_cast<PLinkRequestBase*>(older);
            }
            registered.tree.insert(request);
        } else {
            delete request;
        }
    }
    const PResult pass = PDatabase::decrementPendingLinks(database);
    database->unpin();
    return pass != P_OK ? 2 : 0;
}

} // namespace ZEMA
