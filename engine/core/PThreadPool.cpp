#include "PThreadPool.h"

#include <cstdlib>
#include <cstring>

#include "PEngine.h"

namespace ZEMA {

namespace {

std::atomic<uint32_t> g_livePools{0};

uint32_t g_scratchBytes = PThreadPoolQueued::DEFAULT_SCRATCH_BYTES;
uint32_t g_stackSize = PThreadPoolQueued::DEFAULT_STACK_SIZE;
uint32_t g_listCapacity = PThreadPoolQueued::DEFAULT_LIST_CAPACITY;

PThreadPoolJob** allocateJobList(uint32_t capacity)
{
    const size_t bytes = (capacity ? capacity : 1) * sizeof(PThreadPoolJob*);
    auto* list = static_cast<PThreadPoolJob**>(alignedMalloc16(bytes));
    if (list)
        std::memset(list, 0, bytes);
    return list;
}

} // namespace

// ---- base -----------------------------------------------------------------------------------------

PThreadPoolBase::PThreadPoolBase(uint32_t threadCount, uint32_t listCapacity) : m_threadCount(threadCount)
{
    m_jobs0 = allocateJobList(listCapacity);
    g_livePools.fetch_add(1, std::memory_order_relaxed);
}

// The derived pool has stopped and joined its workers by now, so nothing still reads what is freed.
PThreadPoolBase::~PThreadPoolBase()
{
    if (m_threads) {
        for (uint32_t i = 0; i < m_threadCount; ++i)
            if (m_threads[i].thread)
                PThread::destroy(m_threads[i].thread);
        alignedFree(m_threads);
        m_threads = nullptr;
    }
    alignedFree(m_jobs0);
    m_jobs0 = nullptr;
    alignedFree(m_scratch);
    m_scratch = nullptr;
    g_livePools.fetch_sub(1, std::memory_order_relaxed);
}

uint32_t PThreadPoolBase::liveCount()
{
    return g_livePools.load(std::memory_order_relaxed);
}

// ---- queued pool ----------------------------------------------------------------------------------

void PThreadPoolQueued::setLimits(uint32_t scratchBytesPerThread, uint32_t stackSize, uint32_t listCapacity)
{
    g_scratchBytes = scratchBytesPerThread;
    g_stackSize = stackSize;
    g_listCapacity = listCapacity;
}

PThreadPoolQueued* PThreadPoolQueued::getShared()
{
    const uint32_t count = getWorkerThreadCount();
    if (count == 0)
        return nullptr;
    // A function-local static: built once on the first call with a count, destroyed at exit.
    static PThreadPoolQueued shared(count, g_listCapacity);
    static const bool started = (shared.startThreads(g_scratchBytes, g_stackSize), true);
    (void)started;
    return &shared;
}

PThreadPoolQueued::PThreadPoolQueued(uint32_t threadCount, uint32_t listCapacity)
    : PThreadPoolBase(threadCount, listCapacity), m_capacity(listCapacity)
{
    for (int list = 0; threadCount && list < 2; ++list) {
        PSemaphore::create(&m_startSemaphore[list], 0, threadCount);
        PSemaphore::create(&m_finishedSemaphore[list], 0, threadCount);
    }
    m_jobs1 = allocateJobList(listCapacity);
    if (!m_jobs0 || !m_jobs1)
        m_capacity = 0;   // every addJob then answers 14
}

PThreadPoolQueued::~PThreadPoolQueued()
{
    stopThreads();
    for (int list = 0; list < 2; ++list) {
        PSemaphore::destroy(m_startSemaphore[list]);
        PSemaphore::destroy(m_finishedSemaphore[list]);
        m_startSemaphore[list] = m_finishedSemaphore[list] = nullptr;
    }
    alignedFree(m_jobs1);
    m_jobs1 = nullptr;
}

// Workers otherwise block on a start semaphore for ever. A started batch may still be running on
// them: it is finished first, so its jobs are never cut off half way. Then every worker is woken on
// both lists (it waits on one of them) with the stop flag set, and joined.
void PThreadPoolQueued::stopThreads()
{
    if (!m_threads)
        return;
    if (!m_finished[m_lastStarted]) {
        for (uint32_t i = 0; i < m_threadCount; ++i)
            if (m_threads[i].thread)
                PSync::wait(m_finishedSemaphore[m_lastStarted]);
        m_finished[m_lastStarted] = 1;
    }
    m_stopping.store(true, std::memory_order_release);
    for (uint32_t i = 0; i < m_threadCount; ++i) {
        PSemaphore::release(m_startSemaphore[0], nullptr);
        PSemaphore::release(m_startSemaphore[1], nullptr);
    }
    for (uint32_t i = 0; i < m_threadCount; ++i)
        if (m_threads[i].thread)
            PThread::join(m_threads[i].thread, nullptr);
}

PResult PThreadPoolQueued::startThreads(uint32_t scratchBytesPerThread, uint32_t stackSize)
{
    if (m_threads || m_threadCount == 0)
        return P_OK;
    const size_t total = static_cast<size_t>(m_threadCount) * scratchBytesPerThread;
    m_scratch = alignedMalloc(total ? total : 1, 128);
    if (!m_scratch)
        return P_ERR_OUT_OF_MEMORY;
    m_scratchBytes = scratchBytesPerThread;
    m_threads = static_cast<PThreadPoolThread*>(alignedMalloc16(m_threadCount * sizeof(PThreadPoolThread)));
    if (!m_threads) {
        m_scratch = alignedFree(m_scratch);
        return P_ERR_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < m_threadCount; ++i) {
        PThreadPoolThread& record = m_threads[i];
        record.pool = this;
        record.scratch = static_cast<uint8_t*>(m_scratch) + static_cast<size_t>(i) * scratchBytesPerThread;
        record.thread = nullptr;
        record.index = static_cast<uint16_t>(i);
        record.count = static_cast<uint16_t>(m_threadCount);
    }
    // Index i + 1 keeps worker 0 off the main thread's processor.
    uint32_t running = 0;
    for (uint32_t i = 0; i < m_threadCount; ++i) {
        PThreadPoolThread& record = m_threads[running];
        record.index = static_cast<uint16_t>(running);
        PThread::create(&record.thread, stackSize, running + 1, &PThreadPoolQueued::threadMain, &record,
                        P_THREAD_PRIORITY_BELOW_NORMAL, "VorneEngineWorkerThread");
        if (record.thread)
            ++running;
    }
    // A worker that could not be created would leave every N-th job unrun and its batch unfinished
    // for ever: the batches are shared among the workers that do run. Workers read their count only
    // after a start semaphore wakes them, so it can still change here.
    m_threadCount = running;
    for (uint32_t i = 0; i < running; ++i)
        m_threads[i].count = static_cast<uint16_t>(running);
    return P_OK;
}

uint32_t PThreadPoolQueued::threadMain(void* threadRecord)
{
    auto* record = static_cast<PThreadPoolThread*>(threadRecord);
    return record->pool->run(record);
}

void PThreadPoolQueued::runShare(const PThreadPoolThread* thread, PThreadPoolJob* const* jobs)
{
    const uint32_t running = m_runningCount;
    for (uint32_t j = thread->index; j < running; j += thread->count)
        jobs[j]->run(thread->scratch, m_scratchBytes);
}

uint32_t PThreadPoolQueued::run(PThreadPoolThread* thread)
{
    for (;;) {
        PSync::wait(m_startSemaphore[0]);
        if (m_stopping.load(std::memory_order_acquire))
            return 0;
        runShare(thread, m_jobs0);
        PSemaphore::release(m_finishedSemaphore[0], nullptr);
        PSync::wait(m_startSemaphore[1]);
        if (m_stopping.load(std::memory_order_acquire))
            return 0;
        runShare(thread, m_jobs1);
        PSemaphore::release(m_finishedSemaphore[1], nullptr);
    }
}

PResult PThreadPoolQueued::addJob(PThreadPoolJob* job)
{
    if (!job)
        return P_ERR_NULL_POINTER;
    job->setListIndex(m_filling);
    if (m_fillCount >= m_capacity)
        return P_ERR_RESOURCE;
    (m_filling == 0 ? m_jobs0 : m_jobs1)[m_fillCount++] = job;
    return P_OK;
}

void PThreadPoolQueued::start()
{
    if (m_fillCount == 0)
        return;
    m_lastStarted = m_filling;
    m_runningCount = m_fillCount;
    m_finished[m_lastStarted] = 0;
    m_filling ^= 1u;
    m_fillCount = 0;
    if (!m_threads || m_threadCount == 0) {
        // No worker runs (none could be started): the batch runs here rather than never.
        const PThreadPoolThread self{this, m_scratch, nullptr, 0, 1};
        runShare(&self, m_lastStarted == 0 ? m_jobs0 : m_jobs1);
        m_finished[m_lastStarted] = 1;
        return;
    }
    for (uint32_t i = 0; i < m_threadCount; ++i)
        PSemaphore::release(m_startSemaphore[m_lastStarted], nullptr);
}

void PThreadPoolQueued::waitForJob(PThreadPoolJob* job)
{
    if (!job)
        return;
    const uint32_t list = job->listIndex() & 1u;
    if (m_finished[list])
        return;
    for (uint32_t i = 0; i < m_threadCount; ++i)
        PSync::wait(m_finishedSemaphore[list]);
    m_finished[list] = 1;
}

} // namespace ZEMA
