// The start-up loader on the sample data tree: the boot archives (with the digest manifest) and all
// the numbered steps, with every module the boot wiring installs. Reported: the whole load and the
// share of each step (counters named after the steps).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "foundation/ResourceArchive.h"
#include "foundation/GameStateMachine/GameState.h"
#include "foundation/Startup/StartupSequence.h"
#include "src/Game/Boot/BootStates.h"

namespace {

void BM_StartupLoader(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (chdir(TW_SAMPLE_DATA) != 0) {
        state.SkipWithError("no sample data tree");
        return;
    }
    installBootModules();
    double shares[Startup::STEP_COUNT] = {};
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Startup::mountBootArchives();
        PreloadContext context;
        const bool finished = Startup::loadStartup(&context);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(finished);
        total += seconds;
        const double* steps = Startup::stepSeconds();
        for (int32_t i = 0; i < Startup::STEP_COUNT; ++i) shares[i] += steps[i];
        state.PauseTiming();
        unmountAllArchives();
        state.ResumeTiming();
    }
    for (int32_t i = 0; i < Startup::STEP_COUNT; ++i)
        state.counters[std::string("share_") + Startup::steps()[i].name] = total > 0.0 ? shares[i] / total : 0.0;
    state.counters["seconds"] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartupLoader)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
