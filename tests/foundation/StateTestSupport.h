// Shared pieces of the state-machine tests: a clock that only the test moves (each wait of the
// machine sleeps for real and moves it by as much) and that keeps pace with the preload thread, a
// thread-safe journal, and states, a loading screen and a video player that write to it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/PPlatform.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"

namespace statetest {

class TestClock {
public:
    static double now() { return s_now.load(); }
    static void advance(double seconds)
    {
        keepPace();
        s_now.store(s_now.load() + seconds);
    }
    static void install()
    {
        s_now.store(100.0);
        s_testThread = std::this_thread::get_id();
        s_preloadUntil.store(kNotWaiting);
        GameStateMachine::setClock(&TestClock::now);
        GameStateMachine::setSleep(&TestClock::sleep);
    }
    static void uninstall()
    {
        GameStateMachine::setClock(nullptr);
        GameStateMachine::setSleep(nullptr);
    }

    // A test state's preload waits on this clock until `until`; kNotWaiting once it no longer does.
    static constexpr double kNotWaiting = -std::numeric_limits<double>::infinity();
    static void preloadWaitsUntil(double until) { s_preloadUntil.store(until); }
    static bool preloadWaitsOn(double when) { return when < s_preloadUntil.load(); }

private:
    static void sleep(uint32_t milliseconds)
    {
        ZEMA::PThread::sleep(milliseconds);
        advance(milliseconds / 1000.0);
    }

    // The test's thread moves the clock only while the running preload waits on it or waits for
    // render work from the test's thread. Everything else the preload thread does (its start, the
    // end of its wait, the steps after it) takes no time on this clock, so a preload lasts exactly
    // the time it asks for however slowly a loaded machine runs its thread. The real clock only
    // guards against a hang.
    static void keepPace()
    {
        if (std::this_thread::get_id() != s_testThread) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (preloadIsAhead() && std::chrono::steady_clock::now() < until) ZEMA::PThread::sleep(1);
    }
    static bool preloadIsAhead()
    {
        if (!GameStateMachine::isPreloadRunning()) return false;
        if (!ThreadedRenderInterfaceAction::isQueueEmpty()) return false;
        if (ThreadedRenderInterfaceAction::pendingRequest() != ThreadedRenderInterfaceAction::NONE) return false;
        return GameStateMachine::isAbortSet() || !preloadWaitsOn(s_now.load());
    }

    static inline std::atomic<double> s_now{100.0};
    static inline std::atomic<double> s_preloadUntil{kNotWaiting};
    static inline std::thread::id s_testThread;
};

class Journal {
public:
    void add(const std::string& entry)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.push_back(entry);
    }
    std::vector<std::string> entries()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_entries;
    }
    int count(const std::string& entry)
    {
        int n = 0;
        for (const std::string& e : entries()) n += e == entry;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.clear();
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_entries;
};

class TestState : public GameState {
public:
    TestState(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}

    void update(float) override { ++updates; }
    void lateUpdate() override { ++lateUpdates; }
    void enter() override
    {
        m_journal.add(m_name + ".enter");
        enterTime = TestClock::now();
        ++entered;
        if (onEnter) onEnter();
    }
    void exit() override { m_journal.add(m_name + ".exit"); }
    void loadOnce(PreloadContext*) override { m_journal.add(m_name + ".loadOnce"); }
    void unloadOnce() override { m_journal.add(m_name + ".unloadOnce"); }
    // Takes preloadSeconds of the test clock, or less once the abort flag is set.
    void preload(PreloadContext* context) override
    {
        m_journal.add(m_name + ".preload");
        if (onPreload) onPreload();
        const double until = TestClock::now() + preloadSeconds;
        TestClock::preloadWaitsUntil(until);
        while (TestClock::now() < until && !context->isAborted()) ZEMA::PThread::sleep(1);
        TestClock::preloadWaitsUntil(TestClock::kNotWaiting);
    }

    double preloadSeconds = 0.0;
    std::function<void()> onPreload;
    std::function<void()> onEnter;
    std::atomic<int> entered{0};
    int updates = 0;
    int lateUpdates = 0;
    double enterTime = 0.0;

private:
    Journal& m_journal;
    std::string m_name;
};

class TestScreen : public LoadingScreen {
public:
    TestScreen(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
    void update(float) override { ++updates; }
    void render(ZEMA::PRenderInterface*) override { ++renders; }
    void show() override
    {
        ++shows;
        hiddenCalls = 0;
    }
    void hide() override { ++hides; }
    // Reports itself hidden on the call after the first hiddenAfter calls.
    bool isHidden() override { return ++hiddenCalls > hiddenAfter; }

    int updates = 0, renders = 0, shows = 0, hides = 0, hiddenCalls = 0, hiddenAfter = 0;

private:
    Journal& m_journal;
    std::string m_name;
};

class TestVideo : public StateVideoPlayer {
public:
    bool open(const char*) override { return true; }
    void playList(const std::vector<std::string>&, uint8_t) override {}
    void update(float) override { ++updates; }
    void draw(ZEMA::PRenderInterface*) override { ++draws; }
    void close() override { GameStateMachine::clearVideoFlag(); }
    int updates = 0, draws = 0;
};

}  // namespace statetest
