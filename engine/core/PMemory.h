// Engine memory: the aligned allocator, the small-block pool, fixed-size element pools, the frame
// scratch ring and bucket arenas. Every engine allocation goes through one of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "PResult.h"

namespace ZEMA {

class PMutex;

// Aligned allocator. The heap pointer is kept in the word before the returned block, so one free
// routine serves every alignment. alignedFree and engineFree ignore null and always return null.
void* alignedMalloc16(size_t size);
void* alignedMalloc(size_t size, size_t alignment);
void* alignedFree(void* block);
void* engineFree(void* block);

// Empty base of engine classes: instances live in 16-byte-aligned engine blocks.
class PMemoryBase {
public:
    static void* operator new(size_t size) { void* p = alignedMalloc16(size); if (!p) throw std::bad_alloc(); return p; }
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return alignedMalloc16(size); }
    static void* operator new[](size_t size) { void* p = alignedMalloc16(size); if (!p) throw std::bad_alloc(); return p; }
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* p) noexcept { alignedFree(p); }
    static void operator delete[](void* p) noexcept { alignedFree(p); }
    static void operator delete(void*, void*) noexcept {}
};

// The one small-block pool (strings and small records of 12 to 1020 bytes; larger requests go to
// the aligned allocator). Thread-safe. It starts itself with the default chunk size on first use,
// so it may be used during static initialisation. A thread's frees may wait in a short per-thread
// batch until its next pool call; the calling thread always sees its own frees.
class PSmallBlockPool {
public:
    static constexpr uint32_t DEFAULT_CHUNK_SIZE = 10240;
    static void* allocate(size_t size);
    static void free(void* pointer);
    static void freeArray(void* const* pointers, size_t count);
    static void releaseEmptyChunks();
    static PResult initialize(uint32_t chunkSize);
    static PResult terminate();
    static bool isInitialized();

    // A walk over every chunk, for tests and diagnostics: counts, and whether every free list is in
    // address order, fully merged and agrees with its chunk's bookkeeping.
    struct Stats {
        uint32_t chunkSize;
        uint32_t chunkCount;
        uint32_t freeBlockCount;
        size_t freeBytes;
        bool consistent;
    };
    static Stats stats();
};

// Fixed-size element pool. Free elements are chained through their first word.
// Plain form: no locking; locked form: the *Locked calls take the pool's mutex;
// counting form: allocateCounted/freeCounted keep the in-use count and its peak.
class PPool {
public:
    PPool();
    ~PPool();
    PPool(const PPool&) = delete;
    PPool& operator=(const PPool&) = delete;

    void initialize(uint32_t elementSize, uint32_t elementsPerBlock, const char* name);
    bool grow(uint32_t count);
    void* allocate();            // plain: pop, growing by elementsPerBlock when empty; null on failure
    void* allocateLocked();      // the same under the pool mutex
    void free(void* element);    // plain push
    void freeLocked(void* element);
    void* allocateCounted();
    void freeCounted(void* element);
    void trim();                 // frees blocks whose elements are all free (takes the mutex)
    void destroy();

    const char* name() const { return m_name; }
    uint32_t elementSize() const { return m_elementSize; }
    uint32_t elementsPerBlock() const { return m_elementsPerBlock; }
    uint32_t blockCount() const { return m_blockCount; }
    uint32_t inUse() const { return m_inUse; }
    uint32_t peak() const { return m_peak; }

private:
    struct BlockRecord { void* block; uint32_t count; };
    PMutex* mutex();                                  // the locked form's mutex, made on first use
    int64_t blockIndexOf(const void* element) const;  // -1 when no block holds the element
    void* m_freeHead = nullptr;
    uint32_t m_elementSize = 0;
    uint32_t m_elementsPerBlock = 0;
    const char* m_name = "";
    uint32_t m_blockCount = 0;
    BlockRecord* m_blocks = nullptr;
    PMutex* m_mutex = nullptr;   // created on first locked use
    uint32_t m_inUse = 0;
    uint32_t m_peak = 0;
};

// Frame scratch ring: per-frame memory, reused no sooner than four frames later.
// allocateScratch hands out 16-byte-aligned memory (null when a chunk cannot be allocated); a
// request larger than the chunk size gets a chunk of its own (its size plus the 32-byte header).
// initScratch sets the chunk size and makes the first chunk; 13 when it cannot be allocated.
PResult initScratch(uint32_t chunkSize);
void beginScratchFrame();
void* allocateScratch(size_t size);
void freeScratch();

struct PScratchStats {
    uint32_t chunkCount;
    size_t totalBytes;     // of all chunks, headers included
    uint32_t frame;
};
PScratchStats getScratchStats();

// Bucket arena: traversal scratch, emptied all at once.
class PBucketArena {
public:
    PBucketArena() = default;
    ~PBucketArena() { freeAll(); }
    PBucketArena(const PBucketArena&) = delete;
    PBucketArena& operator=(const PBucketArena&) = delete;
    void initialize(uint32_t minimumChunkSize, uint32_t alignment);
    void* allocate(size_t size);
    void reset();
    void freeAll();
private:
    struct Chunk;
    void unbucket(Chunk* chunk, uint32_t freeBefore);
    uint32_t m_minExponent = 12;
    uint32_t m_alignment = 16;
    Chunk* m_buckets[32] = {};
    Chunk* m_allChunks = nullptr;
    Chunk* m_firstReusable = nullptr;
    Chunk* m_lastUsed = nullptr;       // the used part of the chunk list ends here
};

// Deferred-free batch of small blocks.
class PBlockArray {
public:
    void initialize(uint32_t capacity);
    void push(void* pointer);
    void destroy();
private:
    uint32_t m_capacity = 0;
    void** m_items = nullptr;
    uint32_t m_count = 0;
};

} // namespace ZEMA
