// Vertices per second through the transform and lighting kernels: each kernel on its own (vector
// and plain paths), and both as one stream job laid out as the sprite network lays them out (screen
// transform, then material lighting, reading one position stream and one normal stream).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/PMemory.h"
#include "engine/renderdata/PModifierNetworkJob.h"
#include "engine/renderdata/PVertexKernel.h"

using namespace ZEMA;

namespace {

using Kernel = PModifierStreamFunction;

// Input streams, output buffers and constants for the kernels. Positions and normals are packed
// three floats to a vertex, and the outputs take four, so buffer sizes and strides must follow
// these counts. Everything is filled in the constructor, outside the timed loops.
struct Mesh {
    explicit Mesh(uint32_t n) : positions(3 * n), normals(3 * n), screen(4 * n), colours(4 * n)
    {
        for (uint32_t v = 0; v < n; ++v) {
            // The points form a widening spiral: t is both angle and radius, reaching 4.095 at the
            // last of 4096 vertices, so the inputs differ from vertex to vertex.
            const float t = 0.001f * static_cast<float>(v);
            positions[3 * v] = std::cos(t) * t;
            positions[3 * v + 1] = std::sin(t) * t;
            positions[3 * v + 2] = 0.25f * t;
            normals[3 * v] = 0.0f;
            // Already unit length, as 0.36 + 0.64 = 1.
            normals[3 * v + 1] = 0.6f;
            normals[3 * v + 2] = 0.8f;
        }
        matrix.identity();
        matrix.m[12] = 3.0f;
        matrix.m[11] = -1.0f;   // a perspective w row
        for (int l = 0; l < 4; ++l) {
            // The four lights differ by position: x is -3, -1, 1, 3 and z is 5, 4, 3, 2. Their
            // colours are alike, with components 0.2, 0.3, 0.4 and 0.5. Coordinates are stored by
            // axis, colours by light.
            lights.x[l] = static_cast<float>(l) * 2.0f - 3.0f;
            lights.y[l] = 4.0f;
            lights.z[l] = 5.0f - static_cast<float>(l);
            for (int c = 0; c < 4; ++c)
                lights.color[l][c] = 0.2f + 0.1f * static_cast<float>(c);
        }
    }
    std::vector<float> positions, normals, screen, colours;
    PMatrix4 matrix;
    PLightBlock lights;
};

constexpr uint32_t VERTICES = 4096;

// Runs the two kernels one after the other over the whole mesh, without batches. Both read the
// same position array and write to separate buffers, so neither changes the other's input. Each
// vertex counts once in the rate although it passes through both.
void transformAndLight(benchmark::State& state, Kernel transform, Kernel light)
{
    Mesh mesh(VERTICES);
    const void* transformIn[1] = {mesh.positions.data()};
    void* transformOut[1] = {mesh.screen.data()};
    const void* lightIn[2] = {mesh.positions.data(), mesh.normals.data()};
    void* lightOut[1] = {mesh.colours.data()};
    for (auto _ : state) {
        transform(&mesh.matrix, VERTICES, transformIn, transformOut, {});
        light(&mesh.lights, VERTICES, lightIn, lightOut, {});
        benchmark::DoNotOptimize(mesh.colours.data());
        // With DoNotOptimize, this makes the compiler treat the written buffers as read, so the
        // kernel's stores cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * VERTICES);
}

// Times one kernel alone. The flag must match the kernel, since it selects the constants and the
// output buffer, and the untyped pointer would let a mismatch compile.
void oneKernel(benchmark::State& state, Kernel kernel, bool lighting)
{
    Mesh mesh(VERTICES);
    // One input list serves both kernels; the transform is also handed the normals, although
    // transformAndLight gives it the positions alone.
    const void* in[2] = {mesh.positions.data(), mesh.normals.data()};
    void* out[1] = {lighting ? mesh.colours.data() : mesh.screen.data()};
    const void* constants = lighting ? static_cast<const void*>(&mesh.lights) : &mesh.matrix;
    for (auto _ : state) {
        kernel(constants, VERTICES, in, out, {});
        benchmark::DoNotOptimize(out[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * VERTICES);
}

void BM_TransformAndLight(benchmark::State& state)
{
    transformAndLight(state, transformPointsToScreen, lightVertices);
}
// Uses the same mesh and loop as the benchmark above, so the ratio of the two rates is the gain of
// the vector path.
void BM_TransformAndLightPlain(benchmark::State& state)
{
    transformAndLight(state, VertexKernelsPlain::transformPointsToScreen, VertexKernelsPlain::lightVertices);
}
void BM_Transform(benchmark::State& state) { oneKernel(state, transformPointsToScreen, false); }
void BM_TransformPlain(benchmark::State& state) { oneKernel(state, VertexKernelsPlain::transformPointsToScreen, false); }
void BM_Light(benchmark::State& state) { oneKernel(state, lightVertices, true); }
void BM_LightPlain(benchmark::State& state) { oneKernel(state, VertexKernelsPlain::lightVertices, true); }

// unique_ptr<void> needs a deleter of its own, because a void pointer cannot be deleted; this one
// returns the block to the engine's allocator.
struct JobMemory {
    void operator()(void* block) const { alignedFree(block); }
};

// One evaluation job over 65536 vertices in batches, as an instance of the sprite network would run.
void BM_SpriteNetworkJob(benchmark::State& state)
{
    constexpr uint32_t N = 65536;
    Mesh mesh(N);
    // The counts 2, 2, 2, 5 must equal those given to layOut in the loop, or the block would not
    // fit its layout: two entries, two inputs, two outputs and five local offsets.
    std::unique_ptr<void, JobMemory> memory(alignedMalloc16(PModifierJobBlock::bytesFor(2, 2, 2, 5)));
    std::unique_ptr<void, JobMemory> scratch(alignedMalloc(P_MODIFIER_JOB_BUDGET, 128));
    for (auto _ : state) {
        // Laid out and filled again on each pass, so the small cost of preparing a job is part of
        // the time; the memory itself is reused.
        PModifierJobBlock* block = PModifierJobBlock::layOut(memory.get(), 2, 2, 2, 5);
        // The last three figures agree with the list of five below: the transform has 1 input and
        // 1 output starting at index 0, the lighting 2 inputs and 1 output starting at index 2.
        block->entries[0] = PModifierJobEntry{transformPointsToScreen, &mesh.matrix, 0, 0, 1, 1, 0};
        block->entries[1] = PModifierJobEntry{lightVertices, &mesh.lights, 0, 0, 2, 1, 2};
        // The strides are in bytes: 12 for three floats in, 16 for four floats out.
        block->inputs[0] = PModifierJobStream{reinterpret_cast<uint8_t*>(mesh.positions.data()), 100000, 12};
        block->inputs[1] = PModifierJobStream{reinterpret_cast<uint8_t*>(mesh.normals.data()), 120000, 12};
        block->outputs[0] = PModifierJobStream{reinterpret_cast<uint8_t*>(mesh.screen.data()), 140000, 16};
        block->outputs[1] = PModifierJobStream{reinterpret_cast<uint8_t*>(mesh.colours.data()), 160000, 16};
        // Each value repeats the second field of a stream above. 100000 appears twice because both
        // kernels read the positions.
        const uint32_t offsets[5] = {100000, 140000, 100000, 120000, 160000};
        for (int i = 0; i < 5; ++i)
            block->localOffsets[i] = offsets[i];
        block->elementCount = N;
        // 65536 vertices make 36 full batches, or 63936 vertices, and a last one of 1600. At 12 +
        // 12 + 16 + 16 = 56 bytes a vertex, a full batch covers 99456 bytes of stream data.
        block->batchSize = 1776;   // what the budget gives this layout
        runStreamJob(block, scratch.get(), P_MODIFIER_JOB_BUDGET);
        benchmark::DoNotOptimize(mesh.colours.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * N);
}

} // namespace

BENCHMARK(BM_TransformAndLight);
BENCHMARK(BM_TransformAndLightPlain);
BENCHMARK(BM_Transform);
BENCHMARK(BM_TransformPlain);
BENCHMARK(BM_Light);
BENCHMARK(BM_LightPlain);
BENCHMARK(BM_SpriteNetworkJob);

BENCHMARK_MAIN();
