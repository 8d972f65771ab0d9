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
    m_runs = std::vector<Run>(threads);
    m_seats = std::vector<Seat>(threads);
    m_runCount = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = false;
    }
    for (unsigned i = 1; i < threads; ++i) m_threads.emplace_back([this, i] { work(i); });
}

void TilePool::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    for (Seat& seat : m_seats) seat.wake.notify_one();
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
}

// Takes indices of the job until none are left: the participant's own run, then the others'.
void TilePool::take(const Job& job, unsigned participant)
{
    const size_t runs = m_runCount;
    for (size_t k = 0; k < runs; ++k) {
        Run& run = m_runs[(participant + k) % runs];
        for (;;) {
            const unsigned index = run.next.fetch_add(1, std::memory_order_relaxed);
            if (index >= run.end) break;
            job(index, participant);
        }
    }
}

bool TilePool::remaining() const
{
    for (size_t r = 0; r < m_runCount; ++r)
        if (m_runs[r].next.load(std::memory_order_relaxed) < m_runs[r].end) return true;
    return false;
}

bool TilePool::finished() const
{
    return m_busy == 0 && (!m_job || !remaining());
}

void TilePool::work(unsigned participant)
{
    Seat& seat = m_seats[participant];
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        seat.wake.wait(lock, [&] { return m_stopping || seat.called; });
        if (m_stopping) return;
        seat.called = false;
        // The call alone is not enough: the job's indices may all be taken by the time this
        // thread runs, and then it has nothing to join.
        if (!m_job || !remaining()) continue;
        ++m_busy;
        const Job* job = m_job;
        lock.unlock();
        take(*job, participant);
        lock.lock();
        if (--m_busy == 0) m_done.notify_all();
    }
}

unsigned TilePool::participantsFor(unsigned count, unsigned helpers)
{
    std::lock_guard<std::mutex> submit(m_submit);
    return 1 + std::min({helpers, static_cast<unsigned>(m_threads.size()), count ? count - 1 : 0u});
}

void TilePool::run(unsigned count, const Job& job, unsigned helpers)
{
    if (count == 0) return;
    std::lock_guard<std::mutex> submit(m_submit);
    wait();
    helpers = std::min({helpers, static_cast<unsigned>(m_threads.size()), count - 1});
    if (helpers == 0) {
        for (unsigned i = 0; i < count; ++i) job(i, 0);
        return;
    }
    hand(count, &job, helpers);
    take(job, 0);
    std::unique_lock<std::mutex> lock(m_lock);
    m_done.wait(lock, [&] { return m_busy == 0; });
    close();
}

void TilePool::launch(unsigned count, Job job, unsigned helpers)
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
    hand(count, &m_launched, std::clamp(helpers, 1u, static_cast<unsigned>(m_threads.size())));
}

// Opens the job to threads 1 to helpers and wakes each of them.
void TilePool::hand(unsigned count, const Job* job, unsigned helpers)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_job = job;
        const size_t runs = helpers + 1;
        m_runCount = static_cast<unsigned>(runs);
        for (size_t r = 0; r < runs; ++r) {
            m_runs[r].next.store(static_cast<unsigned>(r * count / runs), std::memory_order_relaxed);
            m_runs[r].end = static_cast<unsigned>((r + 1) * count / runs);
        }
        for (unsigned i = 1; i <= helpers; ++i) m_seats[i].called = true;
    }
    for (unsigned i = 1; i <= helpers; ++i) m_seats[i].wake.notify_one();
}

// A helper that has not woken by now finds no call when it does.
void TilePool::close()
{
    for (Seat& seat : m_seats) seat.called = false;
    m_job = nullptr;
    m_runCount = 0;
}

bool TilePool::idle()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_job != &m_launched || finished();
}

void TilePool::wait(bool help)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_job != &m_launched) return;
    if (help && m_launcher == std::this_thread::get_id()) {
        // counted among the busy, so that no other job starts while this thread takes part
        ++m_busy;
        lock.unlock();
        take(m_launched, 0);
        lock.lock();
        if (--m_busy == 0) m_done.notify_all();
    }
    // Without help the calls stay open: a helper that has not woken yet takes what is left.
    m_done.wait(lock, [&] { return finished(); });
    close();
    m_launched = nullptr;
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
