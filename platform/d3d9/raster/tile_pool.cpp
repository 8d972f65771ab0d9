#include "tile_pool.h"

#include <algorithm>
#include <cstdlib>

#include "raster.h"

namespace d3d9sw::raster {

namespace {

unsigned defaultThreads()
{
    if (const char* text = std::getenv("TW_D3D9_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end != text && n >= 1 && n <= 256) return static_cast<unsigned>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// Never destroyed: a device released during static destruction (the application object is
// made before main) may still draw its last tiles.
TilePool& TilePool::instance()
{
    static TilePool* pool = new TilePool;
    return *pool;
}

TilePool::TilePool()
{
    start(defaultThreads());
}

TilePool::~TilePool()
{
    stop();
}

unsigned TilePool::threadCount()
{
    std::lock_guard<std::mutex> guard(m_submit);
    return m_count;
}

void TilePool::setThreadCount(unsigned threads)
{
    std::lock_guard<std::mutex> guard(m_submit);
    wait();
    threads = std::clamp(threads, 1u, 256u);
    if (threads == m_count) return;
    stop();
    start(threads);
}

void TilePool::start(unsigned threads)
{
    m_count = threads;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = false;
        generation = m_generation;
    }
    // New threads wait for the next job, not the last one (which would count them out twice).
    for (unsigned i = 1; i < threads; ++i) m_threads.emplace_back([this, i, generation] { work(i, generation); });
}

void TilePool::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
}

// Takes indices of the current job until none are left.
void TilePool::take(unsigned participant)
{
    for (;;) {
        const unsigned index = m_next.fetch_add(1, std::memory_order_relaxed);
        if (index >= m_jobSize) break;
        (*m_job)(index, participant);
    }
}

void TilePool::work(unsigned participant, uint64_t seen)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
            if (m_stopping) return;
            seen = m_generation;
        }
        take(participant);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (--m_busy == 0) m_done.notify_all();
        }
    }
}

void TilePool::run(unsigned count, const std::function<void(unsigned, unsigned)>& job)
{
    if (count == 0) return;
    std::lock_guard<std::mutex> submit(m_submit);
    wait();
    if (m_threads.empty() || count == 1) {
        for (unsigned i = 0; i < count; ++i) job(i, 0);
        return;
    }
    hand(count, &job);
    take(0);
    std::unique_lock<std::mutex> lock(m_lock);
    m_done.wait(lock, [&] { return m_busy == 0; });
    m_job = nullptr;
}

void TilePool::launch(unsigned count, std::function<void(unsigned, unsigned)> job)
{
    std::lock_guard<std::mutex> submit(m_submit);
    wait();
    if (count == 0) return;
    if (m_threads.empty()) {
        for (unsigned i = 0; i < count; ++i) job(i, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_launched = std::move(job);
        m_launcher = std::this_thread::get_id();
    }
    hand(count, &m_launched);
}

// Wakes the threads to take the job's indices.
void TilePool::hand(unsigned count, const std::function<void(unsigned, unsigned)>* job)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_job = job;
        m_jobSize = count;
        m_next.store(0, std::memory_order_relaxed);
        m_busy = static_cast<unsigned>(m_threads.size());
        ++m_generation;
    }
    m_wake.notify_all();
}

bool TilePool::idle()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_busy == 0;
}

void TilePool::wait(bool help)
{
    if (help) {
        // counted among the busy, so that no other job starts while this thread takes part
        bool joined = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_busy > 0 && m_job == &m_launched && m_launcher == std::this_thread::get_id()) {
                ++m_busy;
                joined = true;
            }
        }
        if (joined) {
            take(0);
            std::lock_guard<std::mutex> guard(m_lock);
            if (--m_busy == 0) m_done.notify_all();
        }
    }
    std::unique_lock<std::mutex> lock(m_lock);
    m_done.wait(lock, [&] { return m_busy == 0; });
    if (m_job == &m_launched) {
        m_job = nullptr;
        m_launched = nullptr;
    }
}

void setThreadCount(unsigned threads)
{
    TilePool::instance().setThreadCount(threads);
}

unsigned threadCount()
{
    return TilePool::instance().threadCount();
}

}  // namespace d3d9sw::raster
