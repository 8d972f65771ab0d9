// The small-block pool: strings and small records of 12 to 1020 bytes.
//
// Rules the rest of the engine relies on:
// - a request of n bytes takes (n + 4) rounded down to a multiple of 4, at least 12; above 1020 it
//   bypasses the pool (an aligned block with 0 in the byte before the returned pointer);
// - a handed-out block carries its size / 4 in its first byte and the caller gets the address one
//   byte after it;
// - the first free block in address order that fits is taken; a block more than 12 bytes larger
//   than the request is split, else handed out whole; freed blocks merge with free neighbours.
// A handed-out block never exceeds 1020 bytes (its size byte could not say so): a free block of
// 1024 to 1032 bytes is passed over by a request it would have to be handed out whole for.
//
// Layout on a 64-bit machine. A free block must describe itself in its first 12 bytes
// {next, previous, size}, which leaves no room for two pointers. So every chunk lives inside one
// address range reserved at start (PROT_NONE, committed chunk by chunk) and free blocks link to each
// other with 32-bit offsets from the range's base. Chunks sit in fixed slots of the range, so a
// slot's index gives both the chunk's address and its place in address order; each chunk keeps its
// own address-ordered free list, and the concatenation of those lists in slot order is the pool's
// one free list in address order. A side table keeps, per slot, an upper bound of the chunk's
// largest free block, so the first-fit search skips full chunks without touching them.
#include "PMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "PPlatform.h"

namespace ZEMA {

namespace {

constexpr size_t RESERVATION_BYTES = size_t(512) << 20;
constexpr uint32_t FIRST_SLOT_OFFSET = 4096;   // offset 0 means "no block"
constexpr uint32_t CHUNK_HEADER_BYTES = 16;
constexpr uint32_t MINIMUM_BLOCK = 12;
constexpr uint32_t LARGEST_BLOCK = 1020;       // 255 * 4, the most a size byte can say
constexpr uint32_t MINIMUM_CHUNK = 1024;
constexpr uint32_t MAXIMUM_CHUNK = 1u << 20;
constexpr uint32_t MAXIMUM_SLOTS = RESERVATION_BYTES / (MINIMUM_CHUNK + CHUNK_HEADER_BYTES);

struct FreeBlock {
    uint32_t next;       // offset of the next free block of the same chunk, 0 at the end
    uint32_t previous;   // offset of the previous one, 0 at the start
    uint32_t size;       // bytes
};
static_assert(sizeof(FreeBlock) == MINIMUM_BLOCK);

struct ChunkHeader {
    uint32_t firstFree;  // offset of the chunk's lowest free block, 0 when full
    uint32_t freeBytes;
    uint32_t usable;
    uint32_t slot;
};
static_assert(sizeof(ChunkHeader) == CHUNK_HEADER_BYTES);

enum : int { POOL_OFF = 0, POOL_STARTING = 1, POOL_ON = 2 };

struct Pool {
    std::atomic<int> state{POOL_OFF};
    PMutex mutex;
    std::atomic<char*> base{nullptr}; // the reserved range, kept for the life of the process
    uint32_t* bound = nullptr;       // per slot: no free block of the chunk is larger; 0 = none or no chunk
    uint8_t* live = nullptr;         // per slot: a chunk is there
    uint32_t chunkSize = PSmallBlockPool::DEFAULT_CHUNK_SIZE;
    uint32_t stride = 0;
    uint32_t slotCount = 0;          // slots that fit the range at this stride
    uint32_t slotLimit = 0;          // one past the highest live slot
    size_t retiredBytes = 0;         // held chunks before a terminate: never used again
    size_t pageSize = 4096;
};

Pool g_pool;

inline char* rangeBase()
{
    return g_pool.base.load(std::memory_order_acquire);
}

inline FreeBlock* blockAt(uint32_t offset)
{
    return reinterpret_cast<FreeBlock*>(rangeBase() + offset);
}

inline ChunkHeader* chunkAt(uint32_t slot)
{
    return reinterpret_cast<ChunkHeader*>(rangeBase() + FIRST_SLOT_OFFSET + size_t(slot) * g_pool.stride);
}

inline uint32_t slotOf(uint32_t offset)
{
    return (offset - FIRST_SLOT_OFFSET) / g_pool.stride;
}

inline uint32_t bodyOffset(uint32_t slot)
{
    return FIRST_SLOT_OFFSET + slot * g_pool.stride + CHUNK_HEADER_BYTES;
}

inline bool insideRange(const void* pointer)
{
    const char* p = static_cast<const char*>(pointer);
    const char* base = rangeBase();
    return base && p > base && p <= base + RESERVATION_BYTES;
}

void setChunkSize(uint32_t chunkSize)
{
    if (chunkSize < MINIMUM_CHUNK)
        chunkSize = MINIMUM_CHUNK;
    if (chunkSize > MAXIMUM_CHUNK)
        chunkSize = MAXIMUM_CHUNK;
    chunkSize = (chunkSize + 15) & ~15u;
    g_pool.chunkSize = chunkSize;
    g_pool.stride = chunkSize + CHUNK_HEADER_BYTES;
    g_pool.slotCount = static_cast<uint32_t>((RESERVATION_BYTES - FIRST_SLOT_OFFSET) / g_pool.stride);
}

bool reserveRange()
{
    if (rangeBase())
        return true;
    g_pool.pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* range = mmap(nullptr, RESERVATION_BYTES, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED)
        return false;
    const size_t tableBytes = size_t(MAXIMUM_SLOTS) * (sizeof(uint32_t) + 1);
    void* tables = mmap(nullptr, tableBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (tables == MAP_FAILED) {
        munmap(range, RESERVATION_BYTES);
        return false;
    }
    // the first page holds no chunk: offset 0 stays "no block"
    g_pool.bound = static_cast<uint32_t*>(tables);
    g_pool.live = reinterpret_cast<uint8_t*>(g_pool.bound + MAXIMUM_SLOTS);
    g_pool.base.store(static_cast<char*>(range), std::memory_order_release);
    return true;
}

// Commits the pages under a slot (pages shared with a neighbour may already be committed).
bool commitSlot(uint32_t slot)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(chunkAt(slot));
    const uintptr_t end = start + g_pool.stride;
    const uintptr_t first = start & ~(g_pool.pageSize - 1);
    const uintptr_t last = (end + g_pool.pageSize - 1) & ~(g_pool.pageSize - 1);
    return mprotect(reinterpret_cast<void*>(first), last - first, PROT_READ | PROT_WRITE) == 0;
}

// Gives back the pages that lie wholly inside a slot.
void decommitSlot(uint32_t slot)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(chunkAt(slot));
    const uintptr_t end = start + g_pool.stride;
    const uintptr_t first = (start + g_pool.pageSize - 1) & ~(g_pool.pageSize - 1);
    const uintptr_t last = end & ~(g_pool.pageSize - 1);
    if (last > first)
        mmap(reinterpret_cast<void*>(first), last - first, PROT_NONE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
}

void recomputeSlotLimit()
{
    uint32_t limit = g_pool.slotLimit;
    while (limit > 0 && !g_pool.live[limit - 1])
        --limit;
    g_pool.slotLimit = limit;
}

// A new chunk in the lowest free slot: its body is one free block. Returns the slot, or -1.
int64_t addChunk()
{
    uint32_t slot = static_cast<uint32_t>((g_pool.retiredBytes + g_pool.stride - 1) / g_pool.stride);
    while (slot < g_pool.slotCount && g_pool.live[slot])
        ++slot;
    if (slot >= g_pool.slotCount || !commitSlot(slot))
        return -1;
    ChunkHeader* chunk = chunkAt(slot);
    const uint32_t body = bodyOffset(slot);
    chunk->firstFree = body;
    chunk->freeBytes = g_pool.chunkSize;
    chunk->usable = g_pool.chunkSize;
    chunk->slot = slot;
    *blockAt(body) = FreeBlock{0, 0, g_pool.chunkSize};
    g_pool.live[slot] = 1;
    g_pool.bound[slot] = g_pool.chunkSize;
    if (slot >= g_pool.slotLimit)
        g_pool.slotLimit = slot + 1;
    return slot;
}

// First fit inside one chunk. Null when nothing fits; the slot's bound then becomes exact.
void* takeFromChunk(uint32_t slot, uint32_t size)
{
    ChunkHeader* chunk = chunkAt(slot);
    uint32_t largestSeen = 0;
    for (uint32_t offset = chunk->firstFree; offset != 0;) {
        FreeBlock* block = blockAt(offset);
        const uint32_t blockSize = block->size;
        const bool fits = blockSize >= size && (blockSize <= LARGEST_BLOCK || blockSize > size + MINIMUM_BLOCK);
        if (!fits) {
            if (blockSize > largestSeen)
                largestSeen = blockSize;
            offset = block->next;
            continue;
        }
        uint32_t handedOut = blockSize;
        uint32_t replacement = block->next;   // what takes the block's place in the list
        if (blockSize > size + MINIMUM_BLOCK) {
            handedOut = size;
            replacement = offset + size;
            *blockAt(replacement) = FreeBlock{block->next, block->previous, blockSize - size};
            if (block->next)
                blockAt(block->next)->previous = replacement;
        } else if (block->next) {
            blockAt(block->next)->previous = block->previous;
        }
        if (block->previous)
            blockAt(block->previous)->next = replacement;
        else
            chunk->firstFree = replacement;
        chunk->freeBytes -= handedOut;
        if (chunk->firstFree == 0)
            g_pool.bound[slot] = 0;
        uint8_t* start = reinterpret_cast<uint8_t*>(block);
        start[0] = static_cast<uint8_t>(handedOut / 4);
        return start + 1;
    }
    g_pool.bound[slot] = largestSeen;
    return nullptr;
}

// Puts a handed-out block back into its chunk's list at its address, merging with free neighbours.
// A block that overlaps a free block (freed twice) is left alone rather than corrupt the list.
void returnBlock(uint8_t* pointer)
{
    uint8_t* start = pointer - 1;
    const uint32_t offset = static_cast<uint32_t>(start - reinterpret_cast<uint8_t*>(rangeBase()));
    if (offset < FIRST_SLOT_OFFSET)
        return;
    const uint32_t slot = slotOf(offset);
    if (slot >= g_pool.slotCount || !g_pool.live[slot])
        return;   // not a block of a live chunk: its memory may not even be mapped
    const uint32_t size = uint32_t(start[0]) * 4;
    if (size < MINIMUM_BLOCK)
        return;
    ChunkHeader* chunk = chunkAt(slot);
    const uint32_t body = bodyOffset(slot);
    if (offset < body || offset + size > body + chunk->usable)
        return;

    uint32_t previous = 0;
    uint32_t next = chunk->firstFree;
    while (next != 0 && next < offset) {
        previous = next;
        next = blockAt(next)->next;
    }
    if ((previous && previous + blockAt(previous)->size > offset) || (next && offset + size > next))
        return;

    uint32_t merged;
    if (previous && previous + blockAt(previous)->size == offset) {
        merged = previous;
        blockAt(merged)->size += size;
    } else {
        merged = offset;
        *blockAt(merged) = FreeBlock{next, previous, size};
        if (previous)
            blockAt(previous)->next = merged;
        else
            chunk->firstFree = merged;
        if (next)
            blockAt(next)->previous = merged;
    }
    FreeBlock* block = blockAt(merged);
    if (next && merged + block->size == next) {
        FreeBlock* following = blockAt(next);
        block->size += following->size;
        block->next = following->next;
        if (following->next)
            blockAt(following->next)->previous = merged;
    }
    chunk->freeBytes += size;
    if (block->size > g_pool.bound[slot])
        g_pool.bound[slot] = block->size;
}

void* allocateOutside(size_t size)
{
    if (size > SIZE_MAX - 1)
        return nullptr;
    uint8_t* block = static_cast<uint8_t*>(alignedMalloc16(size + 1));
    if (!block)
        return nullptr;
    block[0] = 0;
    return block + 1;
}

bool start(uint32_t chunkSize)
{
    int expected = POOL_OFF;
    if (g_pool.state.compare_exchange_strong(expected, POOL_STARTING)) {
        setChunkSize(chunkSize);
        const bool reserved = reserveRange();
        g_pool.mutex.initialize();
        g_pool.state.store(reserved ? POOL_ON : POOL_OFF);
        return reserved;
    }
    while (g_pool.state.load() == POOL_STARTING)
        PThread::sleep(0);
    return g_pool.state.load() == POOL_ON;
}

inline bool running()
{
    return g_pool.state.load(std::memory_order_acquire) == POOL_ON;
}

inline bool isPoolPointer(void* pointer)
{
    return insideRange(pointer);
}

// Frees of pool blocks wait in a small per-thread batch and go back under one acquisition of the
// pool mutex: the thread's next allocation (or pool query, or a full batch) returns them first, so
// a thread sees exactly the pool that immediate frees would have left; other threads see the
// blocks a moment later. Taking the mutex is most of what a pool call costs.
constexpr uint32_t PENDING_FREES = 32;
enum : uint8_t { PENDING_UNUSED = 0, PENDING_ACTIVE = 1, PENDING_CLOSED = 2 };

struct PendingFrees {
    uint8_t* blocks[PENDING_FREES];
    uint32_t count;
    uint8_t state;
};
thread_local PendingFrees t_pending __attribute__((tls_model("initial-exec")));

// Returns the thread's waiting frees; the pool mutex is held.
void returnPendingLocked()
{
    for (uint32_t i = 0; i < t_pending.count; ++i)
        returnBlock(t_pending.blocks[i]);
    t_pending.count = 0;
}

// Hands the batch back when its thread ends; frees after that go straight to the pool.
struct PendingFreesCloser {
    ~PendingFreesCloser()
    {
        if (t_pending.count && running()) {
            ScopedLock lock(g_pool.mutex);
            returnPendingLocked();
        }
        t_pending.count = 0;
        t_pending.state = PENDING_CLOSED;
    }
};
thread_local PendingFreesCloser t_pendingCloser;

// True when the block was queued; false when the caller must return it now.
inline bool queueFree(uint8_t* pointer)
{
    if (t_pending.state == PENDING_UNUSED) {
        PendingFreesCloser& closer = t_pendingCloser;   // constructs it, so it runs at thread end
        (void)closer;
        t_pending.state = PENDING_ACTIVE;
    }
    if (t_pending.state != PENDING_ACTIVE || t_pending.count == PENDING_FREES)
        return false;
    t_pending.blocks[t_pending.count++] = pointer;
    return true;
}

} // namespace

PResult PSmallBlockPool::initialize(uint32_t chunkSize)
{
    if (!running()) {
        if (!start(chunkSize))
            return P_ERR_OUT_OF_MEMORY;
        return P_OK;
    }
    // Already running (it starts itself on first use): the size applies while no chunk exists.
    ScopedLock lock(g_pool.mutex);
    if (g_pool.slotLimit == 0)
        setChunkSize(chunkSize);
    return P_OK;
}

PResult PSmallBlockPool::terminate()
{
    if (!running())
        return P_OK;
    {
        ScopedLock lock(g_pool.mutex);
        returnPendingLocked();
        for (uint32_t slot = 0; slot < g_pool.slotLimit; ++slot) {
            if (g_pool.live[slot])
                decommitSlot(slot);
            g_pool.live[slot] = 0;
            g_pool.bound[slot] = 0;
        }
        // A pointer handed out before the terminate must stay ignored after a restart, so the
        // slots used so far are retired for good.
        const size_t usedBytes = size_t(g_pool.slotLimit) * g_pool.stride;
        if (usedBytes > g_pool.retiredBytes)
            g_pool.retiredBytes = usedBytes;
        g_pool.slotLimit = 0;
        g_pool.state.store(POOL_OFF);
    }
    g_pool.mutex.release();
    return P_OK;
}

bool PSmallBlockPool::isInitialized()
{
    return running();
}

void* PSmallBlockPool::allocate(size_t size)
{
    if (size >= LARGEST_BLOCK)
        return allocateOutside(size);
    uint32_t rounded = static_cast<uint32_t>(size + 4) & ~3u;
    if (rounded < MINIMUM_BLOCK)
        rounded = MINIMUM_BLOCK;
    if (!running() && !start(DEFAULT_CHUNK_SIZE))
        return allocateOutside(size);

    ScopedLock lock(g_pool.mutex);
    if (t_pending.count)
        returnPendingLocked();
    const uint32_t limit = g_pool.slotLimit;
    const uint32_t* bound = g_pool.bound;
    for (uint32_t slot = 0; slot < limit; ++slot) {
        if (bound[slot] >= rounded) {
            if (void* pointer = takeFromChunk(slot, rounded))
                return pointer;
        }
    }
    const int64_t slot = addChunk();
    if (slot >= 0) {
        if (void* pointer = takeFromChunk(static_cast<uint32_t>(slot), rounded))
            return pointer;
    }
    lock.release();
    // the reserved range is exhausted: the heap still serves the request
    return allocateOutside(size);
}

void PSmallBlockPool::free(void* pointer)
{
    if (!pointer)
        return;
    if (isPoolPointer(pointer)) {
        if (!running() || queueFree(static_cast<uint8_t*>(pointer)))
            return;
        ScopedLock lock(g_pool.mutex);
        returnPendingLocked();
        returnBlock(static_cast<uint8_t*>(pointer));
        return;
    }
    uint8_t* start = static_cast<uint8_t*>(pointer) - 1;
    if (start[0] == 0)
        alignedFree(start);
}

void PSmallBlockPool::freeArray(void* const* pointers, size_t count)
{
    if (!pointers)
        return;
    if (running()) {
        ScopedLock lock(g_pool.mutex);
        returnPendingLocked();
        for (size_t i = 0; i < count; ++i) {
            if (pointers[i] && isPoolPointer(pointers[i]))
                returnBlock(static_cast<uint8_t*>(pointers[i]));
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (pointers[i] && !isPoolPointer(pointers[i]))
            free(pointers[i]);
    }
}

void PSmallBlockPool::releaseEmptyChunks()
{
    if (!running())
        return;
    ScopedLock lock(g_pool.mutex);
    returnPendingLocked();
    for (uint32_t slot = 0; slot < g_pool.slotLimit; ++slot) {
        if (!g_pool.live[slot])
            continue;
        const ChunkHeader* chunk = chunkAt(slot);
        if (chunk->firstFree == bodyOffset(slot) && chunk->freeBytes == chunk->usable) {
            decommitSlot(slot);
            g_pool.live[slot] = 0;
            g_pool.bound[slot] = 0;
        }
    }
    recomputeSlotLimit();
}

PSmallBlockPool::Stats PSmallBlockPool::stats()
{
    Stats result{};
    if (!running())
        return result;
    ScopedLock lock(g_pool.mutex);
    returnPendingLocked();
    result.chunkSize = g_pool.chunkSize;
    result.consistent = true;
    for (uint32_t slot = 0; slot < g_pool.slotLimit; ++slot) {
        if (!g_pool.live[slot])
            continue;
        const ChunkHeader* chunk = chunkAt(slot);
        ++result.chunkCount;
        uint32_t sum = 0;
        uint32_t previous = 0;
        uint32_t largest = 0;
        for (uint32_t offset = chunk->firstFree; offset != 0; offset = blockAt(offset)->next) {
            const FreeBlock* block = blockAt(offset);
            ++result.freeBlockCount;
            sum += block->size;
            if (block->size > largest)
                largest = block->size;
            // address order, back links, no overlap, neighbours merged, inside the body
            if (block->previous != previous || block->size < MINIMUM_BLOCK || block->size % 4 != 0 ||
                (previous && previous + blockAt(previous)->size >= offset) || offset < bodyOffset(slot) ||
                offset + block->size > bodyOffset(slot) + chunk->usable)
                result.consistent = false;
            previous = offset;
        }
        if (sum != chunk->freeBytes || largest > g_pool.bound[slot])
            result.consistent = false;
        result.freeBytes += sum;
    }
    return result;
}

} // namespace ZEMA
