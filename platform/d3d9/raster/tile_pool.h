// The threads that draw tiles. One pool serves every device; one job runs at a time.
//
// A job wakes only the helpers its caller asks for (a small frame is cheaper on fewer threads
// than the wake-ups it would take to share it), each with one wake-up of its own; a helper that
// wakes after the job's indices are all taken goes back to sleep without being waited for.
// Nobody spins. A job on h helpers always goes to the pool's threads 1 to h, and its indices are
// split into one run of consecutive indices per participant: each takes its own run first and
// then helps with the others'. A caller that lists the same tiles in the same order frame after
// frame thus has each tile drawn by the same thread, whose caches still hold its pixels, as far
// as the threads keep pace with each other.
#pragma once

#include <atomic>
#include <climits>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace d3d9sw::raster {

class TilePool {
public:
    using Job = std::function<void(unsigned index, unsigned participant)>;

    static TilePool& instance();

    // Threads that may take part in a job, the calling thread included.
    unsigned threadCount();
    void setThreadCount(unsigned threads);

    // Participants that a job of count indices on at most `helpers` helpers has, the caller
    // included: helpers beyond the pool's threads, or beyond what the indices keep busy beside
    // the caller, are not woken.
    unsigned participantsFor(unsigned count, unsigned helpers);

    // Runs job(index, participant) for every index below count, spread over the caller
    // (participant 0) and the pool's threads 1 to h, h at most `helpers`; returns when all are
    // done. A launched job finishes first. Participant p starts on the p-th of h + 1 equal runs
    // of consecutive indices.
    void run(unsigned count, const Job& job, unsigned helpers = UINT_MAX);

    // Starts job(index, participant) for every index below count on the pool's threads 1 to h,
    // h at most `helpers` and at least one, and returns at once, so that the caller can get on
    // with other work (its run is participant 0's, taken by the helpers unless it helps in
    // wait); without threads of its own the pool runs it here before returning. The next
    // launch, run or thread count change waits for it.
    void launch(unsigned count, Job job, unsigned helpers = UINT_MAX);
    // No launched job is still running.
    bool idle();
    // Returns once no launched job is still running. With help, a thread that launched the
    // running job takes its remaining indices too, as participant 0, instead of only waiting.
    void wait(bool help = false);

    ~TilePool();

private:
    TilePool();
    void start(unsigned threads);
    void stop();
    void work(unsigned participant);
    void take(const Job& job, unsigned participant);
    void hand(unsigned count, const Job* job, unsigned helpers);
    void close();             // m_lock held: the job is done, its calls are void
    bool remaining() const;   // indices not taken yet
    bool finished() const;    // m_lock held

    // One participant's run of indices; taken by every participant at once, so a line of its own.
    struct alignas(64) Run {
        std::atomic<unsigned> next{0};
        unsigned end = 0;
    };
    // One pool thread's wake-up: called to the current job (m_lock held).
    struct alignas(64) Seat {
        std::condition_variable wake;
        bool called = false;
    };

    std::mutex m_submit;              // one job at a time
    std::mutex m_lock;
    std::condition_variable m_done;
    std::vector<std::thread> m_threads;
    unsigned m_count = 1;
    bool m_stopping = false;
    const Job* m_job = nullptr;
    unsigned m_busy = 0;              // participants inside the current job
    unsigned m_runCount = 0;          // the current job's participants, one run each
    Job m_launched;                   // the launched job, kept until it is done
    std::thread::id m_launcher;       // the thread that launched it
    std::vector<Run> m_runs;          // room for one per pool thread (m_count)
    std::vector<Seat> m_seats;        // one per pool thread; 0, the caller's, unused
};

}  // namespace d3d9sw::raster
