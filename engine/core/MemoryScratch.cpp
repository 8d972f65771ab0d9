// Scratch memory that is never freed piece by piece: the per-frame scratch ring and bucket arenas.
#include "PMemory.h"

#include <cstring>

namespace ZEMA {

// ---- frame scratch ring ---------------------------------------------------------------------
//
// Chunks form a ring. A chunk is stamped with the frame that last allocated from it and is
// emptied for reuse only when that frame lies at least four frames back, so memory handed out in
// frame f is never handed out again before frame f + 4.

namespace {

struct ScratchChunk {
    uint32_t stamp;
    uint32_t capacity;       // bytes of the whole chunk, header included
    uint32_t cursor;         // offset of the next free byte from the chunk's start
    uint32_t unused;
    ScratchChunk* previous;
    ScratchChunk* next;
};
static_assert(sizeof(ScratchChunk) == 32, "the chunk header is 32 bytes");

constexpr uint32_t SCRATCH_HEADER = sizeof(ScratchChunk);
constexpr uint32_t DEFAULT_SCRATCH_CHUNK = 16384;

struct ScratchRing {
    ScratchChunk sentinel;
    ScratchChunk* current;
    uint32_t frame;
    uint32_t chunkSize;
    uint32_t chunkCount;
    size_t totalBytes;
    void* lastAddress;
    size_t lastSize;
};

ScratchRing g_scratch = {};

void ensureRing()
{
    if (!g_scratch.sentinel.next) {
        g_scratch.sentinel.next = &g_scratch.sentinel;
        g_scratch.sentinel.previous = &g_scratch.sentinel;
        g_scratch.current = &g_scratch.sentinel;
        if (g_scratch.chunkSize == 0)
            g_scratch.chunkSize = DEFAULT_SCRATCH_CHUNK;
    }
}

inline bool isSentinel(const ScratchChunk* chunk)
{
    return chunk == &g_scratch.sentinel;
}

// Makes a chunk with at least `bytes` free after its header current for this frame, starting at
// `candidate` and inserting new chunks before it where the candidate cannot serve.
ScratchChunk* makeCurrent(ScratchChunk* candidate, uint32_t bytes)
{
    const uint32_t frame = g_scratch.frame;
    while (isSentinel(candidate) || frame - candidate->stamp < 4 || candidate->capacity < bytes + SCRATCH_HEADER) {
        const uint32_t capacity =
            bytes + SCRATCH_HEADER > g_scratch.chunkSize ? bytes + SCRATCH_HEADER : g_scratch.chunkSize;
        ScratchChunk* chunk = static_cast<ScratchChunk*>(alignedMalloc16(capacity));
        if (!chunk)
            return nullptr;
        chunk->stamp = frame - 16;
        chunk->capacity = capacity;
        chunk->cursor = SCRATCH_HEADER;
        chunk->unused = 0;
        chunk->next = candidate;
        chunk->previous = candidate->previous;
        candidate->previous->next = chunk;
        candidate->previous = chunk;
        ++g_scratch.chunkCount;
        g_scratch.totalBytes += capacity;
        candidate = chunk;
    }
    candidate->stamp = frame;
    candidate->cursor = SCRATCH_HEADER;
    g_scratch.current = candidate;
    return candidate;
}

} // namespace

PResult initScratch(uint32_t chunkSize)
{
    ensureRing();
    g_scratch.chunkSize = chunkSize > SCRATCH_HEADER ? chunkSize : DEFAULT_SCRATCH_CHUNK;
    if (g_scratch.chunkCount != 0)
        return P_OK;
    // The first chunk is made now, so that a start-up without memory says so at once.
    ScratchChunk* chunk = makeCurrent(g_scratch.current, 0);
    if (!chunk)
        return P_ERR_OUT_OF_MEMORY;
    chunk->stamp = g_scratch.frame - 16;   // free for the first frame that asks
    return P_OK;
}

void beginScratchFrame()
{
    ensureRing();
    ++g_scratch.frame;
    g_scratch.current = g_scratch.current->next;
    if (isSentinel(g_scratch.current))
        g_scratch.current = g_scratch.current->next;
    g_scratch.lastAddress = nullptr;
    g_scratch.lastSize = 0;
}

void* allocateScratch(size_t size)
{
    ensureRing();
    if (size > UINT32_MAX - SCRATCH_HEADER - 15)
        return nullptr;
    const uint32_t bytes = (static_cast<uint32_t>(size) + 15) & ~15u;
    ScratchChunk* chunk = g_scratch.current;
    const bool usableNow = !isSentinel(chunk) && chunk->stamp == g_scratch.frame;
    if (!usableNow || chunk->capacity - chunk->cursor < bytes) {
        chunk = makeCurrent(usableNow ? chunk->next : chunk, bytes);
        if (!chunk)
            return nullptr;
    }
    void* pointer = reinterpret_cast<char*>(chunk) + chunk->cursor;
    chunk->cursor += bytes;
    g_scratch.lastAddress = pointer;
    g_scratch.lastSize = bytes;
    return pointer;
}

void freeScratch()
{
    ensureRing();
    ScratchChunk* chunk = g_scratch.sentinel.next;
    while (!isSentinel(chunk)) {
        ScratchChunk* next = chunk->next;
        alignedFree(chunk);
        chunk = next;
    }
    g_scratch.sentinel.next = &g_scratch.sentinel;
    g_scratch.sentinel.previous = &g_scratch.sentinel;
    g_scratch.current = &g_scratch.sentinel;
    g_scratch.chunkCount = 0;
    g_scratch.totalBytes = 0;
    g_scratch.lastAddress = nullptr;
    g_scratch.lastSize = 0;
}

PScratchStats getScratchStats()
{
    return PScratchStats{g_scratch.chunkCount, g_scratch.totalBytes, g_scratch.frame};
}

// ---- bucket arena ---------------------------------------------------------------------------
//
// A chunk is one aligned block of 2^k bytes with its record at the end. Bucket k holds the chunks
// whose free space s has ceil(log2 s) = k; the chunk list holds the chunks in use, then (after a
// reset) the reusable ones.

struct PBucketArena::Chunk {
    void* heap;          // the block's start
    Chunk* next;         // in the list of all chunks
    Chunk* nextInBucket;
    uint32_t used;
    uint32_t capacity;
};

namespace {

inline uint32_t ceilLog2(uint64_t value)
{
    if (value <= 1)
        return 0;
    return 64u - static_cast<uint32_t>(__builtin_clzll(value - 1));
}

constexpr uint32_t BUCKET_COUNT = 32;
constexpr uint64_t LARGEST_ARENA_REQUEST = uint64_t(1) << 31;

} // namespace

void PBucketArena::initialize(uint32_t minimumChunkSize, uint32_t alignment)
{
    m_minExponent = ceilLog2(minimumChunkSize);
    if (m_minExponent >= BUCKET_COUNT)
        m_minExponent = BUCKET_COUNT - 1;
    if (alignment < 8 || (alignment & (alignment - 1)))
        alignment = alignment < 8 ? 8 : 16;
    m_alignment = alignment;
}

void PBucketArena::unbucket(Chunk* chunk, uint32_t freeBefore)
{
    if (freeBefore == 0)
        return;
    Chunk** link = &m_buckets[ceilLog2(freeBefore)];
    while (*link && *link != chunk)
        link = &(*link)->nextInBucket;
    if (*link)
        *link = chunk->nextInBucket;
    chunk->nextInBucket = nullptr;
}

void* PBucketArena::allocate(size_t size)
{
    if (size > LARGEST_ARENA_REQUEST)
        return nullptr;
    const uint32_t k = ceilLog2(size);
    Chunk* chunk = nullptr;
    bool inBucket = false;
    for (uint32_t bucket = k; bucket < BUCKET_COUNT && !chunk; ++bucket) {
        for (Chunk* walk = m_buckets[bucket]; walk; walk = walk->nextInBucket) {
            if (walk->capacity - walk->used >= size) {
                chunk = walk;
                inBucket = true;
                break;
            }
        }
    }
    if (!chunk) {
        // a reusable chunk that is large enough, else a new one; either ends the used part
        Chunk* previous = m_lastUsed;
        for (Chunk* walk = m_firstReusable; walk; previous = walk, walk = walk->next) {
            if (walk->capacity >= size) {
                chunk = walk;
                break;
            }
        }
        if (chunk) {
            if (chunk != m_firstReusable) {
                previous->next = chunk->next;
                chunk->next = m_firstReusable;
                if (m_lastUsed)
                    m_lastUsed->next = chunk;
                else
                    m_allChunks = chunk;
            }
            m_firstReusable = chunk->next;
            chunk->used = 0;
            chunk->nextInBucket = nullptr;
        } else {
            const uint32_t exponent = k > m_minExponent ? k : m_minExponent;
            if (exponent >= BUCKET_COUNT)
                return nullptr;
            const uint32_t capacity = 1u << exponent;
            void* block = alignedMalloc(size_t(capacity) + sizeof(Chunk), m_alignment);
            if (!block)
                return nullptr;
            chunk = reinterpret_cast<Chunk*>(static_cast<char*>(block) + capacity);
            *chunk = Chunk{block, m_firstReusable, nullptr, 0, capacity};
            if (m_lastUsed)
                m_lastUsed->next = chunk;
            else
                m_allChunks = chunk;
        }
        m_lastUsed = chunk;
    }

    const uint32_t freeBefore = chunk->capacity - chunk->used;
    if (inBucket)
        unbucket(chunk, freeBefore);
    void* pointer = static_cast<char*>(chunk->heap) + chunk->used;
    const uint64_t step = (uint64_t(size) + m_alignment - 1) & ~uint64_t(m_alignment - 1);
    chunk->used = step >= freeBefore ? chunk->capacity : chunk->used + static_cast<uint32_t>(step);
    const uint32_t freeAfter = chunk->capacity - chunk->used;
    if (freeAfter > 0) {
        Chunk*& head = m_buckets[ceilLog2(freeAfter)];
        chunk->nextInBucket = head;
        head = chunk;
    }
    return pointer;
}

void PBucketArena::reset()
{
    for (Chunk*& bucket : m_buckets)
        bucket = nullptr;
    m_firstReusable = m_allChunks;
    m_lastUsed = nullptr;
}

void PBucketArena::freeAll()
{
    for (Chunk* chunk = m_allChunks; chunk;) {
        Chunk* next = chunk->next;
        alignedFree(chunk->heap);
        chunk = next;
    }
    for (Chunk*& bucket : m_buckets)
        bucket = nullptr;
    m_allChunks = nullptr;
    m_firstReusable = nullptr;
    m_lastUsed = nullptr;
}

} // namespace ZEMA
