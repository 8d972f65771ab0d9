// The threads that draw tiles. One pool serves every device; one job runs at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace d3d9sw::raster {

class TilePool {
public:
    static TilePool& instance();

    // Participants in a job, the calling thread included.
    unsigned threadCount();
    void setThreadCount(unsigned threads);

    // Runs job(index, participant) for every index below count, spread over the participants
    // (participant 0 is the caller); returns when all are done. A launched job finishes first.
    void run(unsigned count, const std::function<void(unsigned index, unsigned participant)>& job);

    // Starts job(index, participant) for every index below count on the pool's own threads
    // (participants 1 and up) and returns at once, so that the caller can get on with other
    // work; without threads of its own the pool runs it here before returning. The next
    // launch, run or thread count change waits for it.
    void launch(unsigned count, std::function<void(unsigned index, unsigned participant)> job);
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
    void work(unsigned participant, uint64_t seen);
    void take(unsigned participant);
    void hand(unsigned count, const std::function<void(unsigned, unsigned)>* job);

    std::mutex m_submit;              // one job at a time
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<std::thread> m_threads;
    unsigned m_count = 1;
    uint64_t m_generation = 0;
    bool m_stopping = false;
    const std::function<void(unsigned, unsigned)>* m_job = nullptr;
    std::function<void(unsigned, unsigned)> m_launched;   // the launched job, kept until it is done
    std::thread::id m_launcher;                           // the thread that launched it
    unsigned m_jobSize = 0;
    std::atomic<unsigned> m_next{0};
    unsigned m_busy = 0;              // threads still inside the current job
};

}  // namespace d3d9sw::raster
