// One empty frame of the application at 1280 x 720 on the software device: the idle pass and the
// step (input, state update, the shell's per-frame work), the engine render of the cameras' layers,
// and the present. Frame pacing is off so that frames run back to back. Reported: frames per second
// and the share of the frame spent in the shell itself (everything but the render and the present).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "engine/framework/FWWindow.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/IEngine.h"

namespace {

using Clock = std::chrono::steady_clock;

class EmptyState : public GameState {
public:
    void update(float) override { ++updates; }
    int updates = 0;
};

class BenchApplication : public IEngine {
public:
    void playLogoVideos() override {}
    void updateGame() override {}
    void pushLogoState() override {}
    void updateMouse() override {}
    void beforeEnter(GameState*) override {}
    void afterEnter(GameState*) override {}
    void beforeExit(GameState*) override {}
    void afterExit(GameState*) override {}
    void beginBootStates() override
    {
        GameStateMachine::push(&state);
        markStarted();
    }
    void unloadStates() override {}
    void shutdownGame() override {}
    void injectGuiInput() override {}
    const char16_t* loadingText() override { return u"Loading..."; }
    bool render() override
    {
        const auto start = Clock::now();
        const bool result = IEngine::render();
        renderTime += Clock::now() - start;
        return result;
    }
    EmptyState state;
    Clock::duration renderTime{};
};

class BenchWindow : public FWD3DWindow {
public:
    using FWD3DWindow::FWD3DWindow;
    void endFrame() override
    {
        const auto start = Clock::now();
        FWD3DWindow::endFrame();
        presentTime += Clock::now() - start;
    }
    Clock::duration presentTime{};
};

// Each reading is a second later: the pacing never waits.
double g_seconds = 0.0;
double racingClock() { return g_seconds += 1.0; }
void noSleep(uint32_t) {}

void BM_EmptyFrame(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    auto* application = new BenchApplication;
    IEngine::publish(application);
    application->windowSettings.width = 1280;
    application->windowSettings.height = 720;
    application->windowSettings.fullScreen = false;
    application->windowSettings.widescreen = true;
    FWD3DWindow::setPacingClock(racingClock, noSleep);
    auto* window = new BenchWindow(0, nullptr, application->windowSettings, application->applicationInfo, nullptr);
    if (!window->running) {
        state.SkipWithError("the window did not start");
        return;
    }
    for (int i = 0; i < 10; ++i) {
        window->idle();
        window->tick();
    }
    application->renderTime = {};
    window->presentTime = {};
    const auto start = Clock::now();
    for (auto _ : state) {
        window->idle();
        window->tick();
    }
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    const double engine = std::chrono::duration<double>(application->renderTime + window->presentTime).count();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) / total);
    state.counters["shell_share"] = (total - engine) / total;
    state.counters["render_ms"] =
        std::chrono::duration<double, std::milli>(application->renderTime).count() / state.iterations();
    state.counters["present_ms"] =
        std::chrono::duration<double, std::milli>(window->presentTime).count() / state.iterations();

    application->requestQuit();
    for (int i = 0; i < 1000 && window->running && window->alive; ++i) {
        window->idle();
        window->tick();
    }
    window->idle();
    delete window;
    delete application;
    FWD3DWindow::setPacingClock(nullptr, nullptr);
    GameStateMachine::reset();
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
