// Fixed-size element pools and the deferred-free batch of small blocks.
#include "PMemory.h"

#include <cstring>

#include "PPlatform.h"

namespace ZEMA {

namespace {

inline void* nextOf(void* element)
{
    // The link is copied bytewise because the element is raw storage with no pointer object
    // declared in it.
    void* next;
    std::memcpy(&next, element, sizeof(next));
    return next;
}

inline void setNext(void* element, void* next)
{
    std::memcpy(element, &next, sizeof(next));
}

} // namespace

PPool::PPool() = default;

PPool::~PPool()
{
    destroy();
}

// Elements chain through their first word: on this machine they are at least a pointer wide, and
// their size is kept a multiple of it so that every element stays pointer-aligned.
void PPool::initialize(uint32_t elementSize, uint32_t elementsPerBlock, const char* name)
{
    const uint32_t word = sizeof(void*);
    if (elementSize < word)
        elementSize = word;
    // Rounds up to a multiple of the pointer size: with 8-byte pointers, 20 becomes (20 + 7) & ~7
    // = 24, and 3 was already raised to 8.
    m_elementSize = (elementSize + word - 1) & ~(word - 1);
    m_elementsPerBlock = elementsPerBlock ? elementsPerBlock : 1;
    m_name = name ? name : "";
}

// A block that the record array cannot take is freed again rather than left untracked.
bool PPool::grow(uint32_t count)
{
    if (count == 0 || m_elementSize == 0 || count > SIZE_MAX / m_elementSize)
        return false;
    char* block = static_cast<char*>(alignedMalloc16(size_t(count) * m_elementSize));
    if (!block)
        return false;
    // The record array is replaced by one that is a single entry longer, so its length always
    // equals m_blockCount.
    BlockRecord* records = static_cast<BlockRecord*>(alignedMalloc16(sizeof(BlockRecord) * (m_blockCount + 1)));
    if (!records) {
        alignedFree(block);
        return false;
    }
    if (m_blocks)
        std::memcpy(records, m_blocks, sizeof(BlockRecord) * m_blockCount);
    alignedFree(m_blocks);
    m_blocks = records;
    m_blocks[m_blockCount++] = BlockRecord{block, count};

    // Chains the new block in address order and ends it at the old free list: three elements link
    // as 0, 1, 2, then the former head.
    for (uint32_t i = 0; i + 1 < count; ++i)
        setNext(block + size_t(i) * m_elementSize, block + size_t(i + 1) * m_elementSize);
    setNext(block + size_t(count - 1) * m_elementSize, m_freeHead);
    m_freeHead = block;
    return true;
}

void* PPool::allocate()
{
    if (!m_freeHead && !grow(m_elementsPerBlock))
        return nullptr;
    // Last freed, first reused. The element is not cleared, so its first word still holds the old
    // link.
    void* element = m_freeHead;
    m_freeHead = nextOf(element);
    return element;
}

void PPool::free(void* element)
{
    if (!element)
        return;
    setNext(element, m_freeHead);
    m_freeHead = element;
}

// Creates the mutex on first use without a lock. Threads may race to create one, but the
// compare-and-exchange publishes a single winner.
PMutex* PPool::mutex()
{
    PMutex* existing = __atomic_load_n(&m_mutex, __ATOMIC_ACQUIRE);
    if (existing)
        return existing;
    PMutex* created = PMutex::create();
    if (!created)
        return nullptr;
    PMutex* expected = nullptr;
    if (__atomic_compare_exchange_n(&m_mutex, &expected, created, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return created;
    // Another thread was first: the failed exchange has loaded its mutex into expected, so this
    // spare one goes and all callers share the same lock.
    PMutex::destroy(created);
    return expected;
}

void* PPool::allocateLocked()
{
    PMutex* lock = mutex();
    if (!lock)
        return nullptr;
    ScopedLock guard(*lock);
    return allocate();
}

void PPool::freeLocked(void* element)
{
    PMutex* lock = mutex();
    if (!lock)
        return;
    ScopedLock guard(*lock);
    free(element);
}

void* PPool::allocateCounted()
{
    void* element = allocate();
    // A failed allocation leaves both counters alone. Pair this with freeCounted, since plain free
    // does not lower m_inUse.
    if (element && ++m_inUse > m_peak)
        m_peak = m_inUse;
    return element;
}

void PPool::freeCounted(void* element)
{
    if (!element)
        return;
    free(element);
    --m_inUse;
}

// Searches the blocks linearly by half-open address range; -1 means the element belongs to no
// block of this pool.
int64_t PPool::blockIndexOf(const void* element) const
{
    const char* e = static_cast<const char*>(element);
    for (uint32_t i = 0; i < m_blockCount; ++i) {
        const char* start = static_cast<const char*>(m_blocks[i].block);
        if (e >= start && e < start + size_t(m_blocks[i].count) * m_elementSize)
            return i;
    }
    return -1;
}

// Gives back the blocks that have no element in use. A block of 4 with 4 elements on the free list
// is released; with 3 it stays.
void PPool::trim()
{
    PMutex* lock = mutex();
    if (!lock)
        return;
    ScopedLock guard(*lock);
    if (m_blockCount == 0)
        return;
    // Without memory for the counts the pool is left as it was.
    uint32_t* freeCounts = static_cast<uint32_t*>(alignedMalloc16(sizeof(uint32_t) * m_blockCount));
    if (!freeCounts)
        return;
    std::memset(freeCounts, 0, sizeof(uint32_t) * m_blockCount);
    for (void* element = m_freeHead; element; element = nextOf(element)) {
        const int64_t index = blockIndexOf(element);
        if (index >= 0)
            ++freeCounts[index];
    }

    // Keep the free elements of blocks that stay, in their present order.
    void* head = nullptr;
    void* tail = nullptr;
    for (void* element = m_freeHead; element;) {
        // Read before the relinking below overwrites the element's first word.
        void* next = nextOf(element);
        const int64_t index = blockIndexOf(element);
        // Elements of wholly free blocks are dropped from the list here, before their memory is
        // released, so that the free list never points into a freed block.
        if (index < 0 || freeCounts[index] != m_blocks[index].count) {
            setNext(element, nullptr);
            if (tail)
                setNext(tail, element);
            else
                head = element;
            tail = element;
        }
        element = next;
    }
    m_freeHead = head;

    // Going downwards makes the swap removal work: the last record moved into slot i has already
    // been examined. With records 0, 1, 2 and only 1 free, record 2 moves to slot 1 and the loop
    // goes on to 0.
    for (uint32_t i = m_blockCount; i-- > 0;) {
        if (freeCounts[i] != m_blocks[i].count)
            continue;
        alignedFree(m_blocks[i].block);
        m_blocks[i] = m_blocks[m_blockCount - 1];
        freeCounts[i] = freeCounts[m_blockCount - 1];
        --m_blockCount;
    }
    alignedFree(freeCounts);
}

// Elements still handed out become invalid, and no other thread may be using the pool. The element
// size and block size are kept, so a later allocate can grow the pool again.
void PPool::destroy()
{
    for (uint32_t i = 0; i < m_blockCount; ++i)
        alignedFree(m_blocks[i].block);
    alignedFree(m_blocks);
    m_blocks = nullptr;
    m_blockCount = 0;
    m_freeHead = nullptr;
    m_inUse = 0;
    PMutex::destroy(__atomic_exchange_n(&m_mutex, nullptr, __ATOMIC_ACQ_REL));
}

// ---- PBlockArray ----------------------------------------------------------------------------

void PBlockArray::initialize(uint32_t capacity)
{
    m_count = 0;
    m_items = capacity ? static_cast<void**>(alignedMalloc16(sizeof(void*) * capacity)) : nullptr;
    // A failed allocation is treated like a capacity of 0: push then frees each block at once
    // instead of batching.
    m_capacity = m_items ? capacity : 0;
}

void PBlockArray::push(void* pointer)
{
    if (!m_items) {
        PSmallBlockPool::free(pointer);
        return;
    }
    // A full batch is freed only when the next pointer arrives: with a capacity of 4, the fifth
    // push frees four and lands in slot 0.
    if (m_count == m_capacity) {
        PSmallBlockPool::freeArray(m_items, m_count);
        m_count = 0;
    }
    m_items[m_count++] = pointer;
}

void PBlockArray::destroy()
{
    if (m_items) {
        // The pointers still waiting in the batch must be freed before the array that lists them.
        PSmallBlockPool::freeArray(m_items, m_count);
        alignedFree(m_items);
    }
    m_items = nullptr;
    m_count = 0;
    m_capacity = 0;
}

} // namespace ZEMA
