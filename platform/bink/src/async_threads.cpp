/*
 * Runs queued functions on a fixed set of numbered worker threads. Posted work goes into the queue
 * of its worker, which takes it out in order and runs it with the lock released. One mutex guards
 * the queues and flags of all workers. Stopping takes two steps: a request that refuses new work,
 * then a wait that joins the thread once its queue is drained.
 */
#include "async_threads.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "bink.h"

namespace bink {
namespace {

// After a stop request, running is false while thread stays joinable until someone joins it;
// start, requestStop and waitStop tell the cases apart by these two.
struct Worker {
    std::thread thread;
    std::deque<std::function<void()>> queue;
    std::condition_variable wake;
    bool running = false;    // takes new work
    bool stopping = false;   // asked to end once its queue is empty
};

class AsyncThreads {
public:
    ~AsyncThreads()
    {
        // Threads nobody stopped end with the process; joining them keeps their last work whole.
        for (int i = 0; i < BINKMAXASYNCTHREADS; ++i) {
            requestStop(i);
            waitStop(i);
        }
    }

    bool start(int n)
    {
        if (!valid(n)) return false;
        std::unique_lock lock(mutex_);
        Worker& w = workers_[n];
        if (w.running) return true;
        if (w.thread.joinable()) {
            // Still finishing after a stop request: let it end before a new one takes the number.
            std::thread old = std::move(w.thread);
            // The old thread needs the mutex to finish, so joining it with the lock held would
            // deadlock. Another caller may start this number meanwhile, hence the second check of
            // running.
            lock.unlock();
            old.join();
            lock.lock();
            if (w.running) return true;
        }
        w.running = true;
        // Left set, this would end the new thread as soon as its queue was empty.
        w.stopping = false;
        w.thread = std::thread([this, n] { run(n); });
        return true;
    }

    bool requestStop(int n)
    {
        if (!valid(n)) return false;
        std::lock_guard lock(mutex_);
        Worker& w = workers_[n];
        if (!w.running) return w.thread.joinable();
        w.running = false;
        w.stopping = true;
        w.wake.notify_all();
        return true;
    }

    bool waitStop(int n)
    {
        if (!valid(n)) return false;
        std::unique_lock lock(mutex_);
        Worker& w = workers_[n];
        if (w.running || !w.thread.joinable()) return false;
        // Moving the thread out under the lock means that just one caller joins it; a second one
        // finds it not joinable and gets false.
        std::thread t = std::move(w.thread);
        lock.unlock();
        t.join();
        return true;
    }

    bool post(int n, std::function<void()>&& work)
    {
        if (!valid(n)) return false;
        std::lock_guard lock(mutex_);
        Worker& w = workers_[n];
        if (!w.running) return false;
        w.queue.push_back(std::move(work));
        w.wake.notify_one();
        return true;
    }

private:
    static bool valid(int n) { return n >= 0 && n < BINKMAXASYNCTHREADS; }

    void run(int n)
    {
        Worker& w = workers_[n];
        std::unique_lock lock(mutex_);
        for (;;) {
            w.wake.wait(lock, [&] { return !w.queue.empty() || w.stopping; });
            // The wait ends with an empty queue only when stopping is set, so queued work is
            // finished first.
            if (w.queue.empty()) break;
            std::function<void()> work = std::move(w.queue.front());
            w.queue.pop_front();
            // Work may itself post to a worker, which takes this same mutex.
            lock.unlock();
            work();
            lock.lock();
        }
    }

    std::mutex mutex_;
    Worker workers_[BINKMAXASYNCTHREADS];
};

AsyncThreads& threads()
{
    static AsyncThreads instance;
    return instance;
}

}  // namespace

bool startAsyncThread(int number) { return threads().start(number); }
bool requestStopAsyncThread(int number) { return threads().requestStop(number); }
bool waitStopAsyncThread(int number) { return threads().waitStop(number); }
bool postToAsyncThread(int number, std::function<void()> work) { return threads().post(number, std::move(work)); }

}  // namespace bink
