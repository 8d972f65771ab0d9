// The small-block pool against malloc/free on the sizes it serves (12 to 1020 bytes), and the
// uncontended engine mutex.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/PMemory.h"
#include "engine/core/PPlatform.h"

namespace {

constexpr size_t SIZE_COUNT = 4096;
// Divides SIZE_COUNT evenly: 4096 / 256 = 16 batches go through the whole size sequence once.
constexpr size_t BATCH = 256;

// Request sizes spread over the pooled range, the same sequence for every contender.
const std::vector<size_t>& requestSizes()
{
    // Built on the first call and shared afterwards. The benchmarks fetch it before their timed
    // loop, so building it is not measured.
    static const std::vector<size_t> sizes = [] {
        std::vector<size_t> result(SIZE_COUNT);
        uint32_t random = 12345;
        for (size_t& size : result) {
            random = random * 1664525u + 1013904223u;
            // The shift drops the low bits, which repeat after short periods in a generator that
            // wraps at 32 bits.
            size = 8 + (random >> 8) % 1012;   // 8 to 1019 bytes: blocks of 12 to 1020
        }
        return result;
    }();
    return sizes;
}

// A fixed shuffled freeing order for the batch benchmarks.
const std::vector<size_t>& freeOrder()
{
    static const std::vector<size_t> order = [] {
        std::vector<size_t> result(BATCH);
        for (size_t i = 0; i < BATCH; ++i)
            result[i] = i;
        uint32_t random = 777;
        // Walks down from the last slot and swaps each with a random slot at or below it, for
        // example slot 255 with one of 0 to 255. Swaps keep the list a permutation, so each block
        // is freed exactly once.
        for (size_t i = BATCH - 1; i > 0; --i) {
            random = random * 1664525u + 1013904223u;
            std::swap(result[i], result[(random >> 8) % (i + 1)]);
        }
        return result;
    }();
    return order;
}

// Pool and Heap offer the same two static functions, so the templates below bind to either at
// compile time with no indirect call in the timed loop.
struct Pool {
    static void* allocate(size_t size) { return ZEMA::PSmallBlockPool::allocate(size); }
    static void release(void* block) { ZEMA::PSmallBlockPool::free(block); }
};

struct Heap {
    static void* allocate(size_t size) { return std::malloc(size); }
    static void release(void* block) { std::free(block); }
};

// One block at a time: allocate, touch, free.
template <typename Allocator>
void allocateFreePairs(benchmark::State& state)
{
    const std::vector<size_t>& sizes = requestSizes();
    size_t i = 0;
    for (auto _ : state) {
        void* block = Allocator::allocate(sizes[i]);
        // One byte is within bounds for every request, since the smallest is 8 bytes.
        static_cast<char*>(block)[0] = 1;
        // Makes the pointer count as used, so the compiler cannot drop a malloc and free pair that
        // has no other effect.
        benchmark::DoNotOptimize(block);
        Allocator::release(block);
        i = (i + 1) % SIZE_COUNT;
    }
    state.SetItemsProcessed(state.iterations());
}

// 256 blocks of mixed sizes live at once, freed in shuffled order.
template <typename Allocator>
void allocateFreeBatches(benchmark::State& state)
{
    const std::vector<size_t>& sizes = requestSizes();
    const std::vector<size_t>& order = freeOrder();
    void* blocks[BATCH];
    size_t start = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < BATCH; ++i) {
            // start is a multiple of 256 and at most 3840, so the index peaks at 4095. The modulo
            // matters only if the constants stop dividing evenly.
            blocks[i] = Allocator::allocate(sizes[(start + i) % SIZE_COUNT]);
            static_cast<char*>(blocks[i])[0] = 1;
        }
        benchmark::DoNotOptimize(blocks);
        for (size_t i = 0; i < BATCH; ++i)
            Allocator::release(blocks[order[i]]);
        start = (start + BATCH) % SIZE_COUNT;
    }
    // An item is one allocation with its release, as in the pair benchmark, so the two item rates
    // can be compared.
    state.SetItemsProcessed(state.iterations() * BATCH);
}

void BM_SmallBlockPool_Pairs(benchmark::State& state) { allocateFreePairs<Pool>(state); }
void BM_Malloc_Pairs(benchmark::State& state) { allocateFreePairs<Heap>(state); }
void BM_SmallBlockPool_Batch256(benchmark::State& state) { allocateFreeBatches<Pool>(state); }
void BM_Malloc_Batch256(benchmark::State& state) { allocateFreeBatches<Heap>(state); }

// Only one thread uses the mutex, so lock never has to wait and the figure is the bare cost of the
// pair.
void BM_PMutex_UncontendedLockUnlock(benchmark::State& state)
{
    static ZEMA::PMutex mutex;
    mutex.initialize();
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_SmallBlockPool_Pairs);
BENCHMARK(BM_Malloc_Pairs);
BENCHMARK(BM_SmallBlockPool_Batch256);
BENCHMARK(BM_Malloc_Batch256);
BENCHMARK(BM_PMutex_UncontendedLockUnlock);

BENCHMARK_MAIN();
