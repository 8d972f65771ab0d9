// Particles: a full pool of 16384 live particles moved and turned into quad vertices per frame.
#include <benchmark/benchmark.h>

#include "engine/utility/PEngineStartup.h"
#include "foundation/Effects/FXParticle.h"
#include "foundation/Effects/FXParticleRender.h"

static void BM_ParticleFrame(benchmark::State& state)
{
    ZEMA::initialize();
    FXRef<FXQuickEmitter> emitter(new FXQuickEmitter());
    emitter->emitRate = 0.0f;  // the pool stays full: no births, and lives long enough to outlast the run
    emitter->lifeRange[0] = emitter->lifeRange[1] = 1.0e9f;
    FXRef<FXEffect> made;
    emitter->createInstance(&made);
    auto* instance = static_cast<FXParticleInst*>(made.get());
    instance->emit(ParticlePool::SIZE);
    if (instance->getLiveCount() != ParticlePool::SIZE) {
        state.SkipWithError("pool not full");
        return;
    }
    for (auto _ : state) {
        resetParticleRenderSlots();
        instance->updateBy(1.0f / 60.0f);
        benchmark::DoNotOptimize(instance->renderSlots.data());
    }
    state.SetItemsProcessed(state.iterations() * ParticlePool::SIZE);
}
BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
