// The shared pool of worker threads. A batch of jobs is handed out round robin: worker i of N runs
// jobs i, i + N, i + 2N ... Two job lists alternate, so the main thread can fill the next batch
// while the workers run the previous one.
//
// addJob, start and waitForJob belong to one thread (the engine's main thread) and take no lock.
// start must not be called again before the batch of the previous start has been waited for: the
// two lists share one running job count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "PMemory.h"
#include "PPlatform.h"
#include "PResult.h"

namespace ZEMA {

class PThreadPoolJob {
public:
    PThreadPoolJob() = default;
    virtual ~PThreadPoolJob() = default;
    // Runs on a worker with that worker's private scratch memory.
    virtual void run(void* scratch, uint32_t scratchBytes) = 0;

    uint32_t listIndex() const { return m_listIndex; }
    void setListIndex(uint32_t index) { m_listIndex = index; }

private:
    uint32_t m_listIndex = 0;   // the job list the job was added to (0 or 1)
};

// A job taken from a plain fixed pool. Its destructor gives nothing back: the user returns the job
// to its pool after it has waited for the job's batch.
class PFreelistAllocatedThreadPoolJob : public PThreadPoolJob {
public:
    static void* operator new(size_t size, PPool& pool) noexcept
    {
        return size <= pool.elementSize() ? pool.allocate() : nullptr;
    }
    static void operator delete(void* job, PPool& pool) noexcept { pool.free(job); }
    // Deleting such a job only destroys it; its memory belongs to the pool.
    static void operator delete(void*) noexcept {}
    // Destroys the job and puts its memory back into the pool it came from.
    static void release(PFreelistAllocatedThreadPoolJob* job, PPool& pool)
    {
        if (!job)
            return;
        job->~PFreelistAllocatedThreadPoolJob();
        pool.free(job);
    }

protected:
    ~PFreelistAllocatedThreadPoolJob() override = default;

private:
    static void* operator new(size_t) = delete;
};

class PThreadPoolBase;

// What a worker thread knows about itself.
struct PThreadPoolThread {
    PThreadPoolBase* pool;
    void* scratch;                // this worker's part of the pool's scratch block
    PHandleRecord* thread;        // null when the thread could not be created
    uint16_t index;
    uint16_t count;
};

class PThreadPoolBase {
public:
    explicit PThreadPoolBase(uint32_t threadCount, uint32_t listCapacity);
    virtual ~PThreadPoolBase();
    PThreadPoolBase(const PThreadPoolBase&) = delete;
    PThreadPoolBase& operator=(const PThreadPoolBase&) = delete;

    virtual uint32_t run(PThreadPoolThread* thread) = 0;   // the worker loop
    virtual PResult addJob(PThreadPoolJob* job) = 0;
    virtual void start() = 0;
    virtual void waitForJob(PThreadPoolJob* job) = 0;

    uint32_t threadCount() const { return m_threadCount; }
    void* scratchBlock() const { return m_scratch; }
    uint32_t scratchBytesPerThread() const { return m_scratchBytes; }
    const PThreadPoolThread* threadRecord(uint32_t index) const
    {
        return m_threads && index < m_threadCount ? &m_threads[index] : nullptr;
    }
    // Pools alive in the process.
    static uint32_t liveCount();

protected:
    PThreadPoolThread* m_threads = nullptr;
    uint32_t m_threadCount;
    void* m_scratch = nullptr;
    uint32_t m_scratchBytes = 0;
    PThreadPoolJob** m_jobs0 = nullptr;
};

class PThreadPoolQueued final : public PThreadPoolBase {
public:
    // Limits of the shared pool, set by engine start-up before the pool is first fetched.
    static constexpr uint32_t DEFAULT_SCRATCH_BYTES = 262144;
    static constexpr uint32_t DEFAULT_STACK_SIZE = 10240;
    static constexpr uint32_t DEFAULT_LIST_CAPACITY = 2048;
    static void setLimits(uint32_t scratchBytesPerThread, uint32_t stackSize, uint32_t listCapacity);

    // The one shared pool, created with the engine's worker-thread count on the first call; null
    // while that count is 0. It lives until process exit.
    static PThreadPoolQueued* getShared();

    // A pool of its own (the shared pool is one of these). Threads start with startThreads; until
    // then, or when none could be started, start runs each batch on the calling thread.
    PThreadPoolQueued(uint32_t threadCount, uint32_t listCapacity);
    // Lets a batch that was started and not yet waited for finish, then stops and joins every
    // worker before anything they use is freed. Jobs added but not started never run.
    ~PThreadPoolQueued() override;

    // One 128-byte aligned scratch block of N x scratchBytes (13 when it cannot be allocated, no
    // thread started), then one worker per index at below-normal priority. A worker that cannot be
    // created is skipped; the result is 0.
    PResult startThreads(uint32_t scratchBytesPerThread, uint32_t stackSize);

    static uint32_t threadMain(void* threadRecord);

    uint32_t run(PThreadPoolThread* thread) override;
    // 14 when the list being filled is full (the job is not added).
    PResult addJob(PThreadPoolJob* job) override;
    // Hands the list being filled to the workers and switches to filling the other one; an empty
    // list starts nothing.
    void start() override;
    // Returns once the whole batch the job belongs to has run.
    void waitForJob(PThreadPoolJob* job) override;

    uint32_t listCapacity() const { return m_capacity; }
    uint32_t fillingList() const { return m_filling; }
    uint32_t fillingCount() const { return m_fillCount; }

private:
    void runShare(const PThreadPoolThread* thread, PThreadPoolJob* const* jobs);
    void stopThreads();

    PHandleRecord* m_startSemaphore[2] = {};
    PHandleRecord* m_finishedSemaphore[2] = {};
    uint32_t m_filling = 0;
    uint32_t m_lastStarted = 0;
    PThreadPoolJob** m_jobs1 = nullptr;
    uint32_t m_fillCount = 0;
    uint32_t m_runningCount = 0;   // written before the start semaphores are released
    uint32_t m_capacity;
    uint8_t m_finished[2] = {1, 1};
    std::atomic<bool> m_stopping{false};
};

} // namespace ZEMA
