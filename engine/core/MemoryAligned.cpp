// The aligned allocator: the engine's new and delete.
//
// The C heap block is over-allocated, the address rounded to the alignment and the heap pointer
// kept in the 8-byte word just before the returned address, so one free routine serves every
// alignment.
#include "PMemory.h"

#include <cstdint>
#include <cstdlib>

namespace ZEMA {

namespace {
constexpr size_t HEAP_WORD = sizeof(void*);
}

void* alignedMalloc(size_t size, size_t alignment)
{
    if (alignment < HEAP_WORD)
        alignment = HEAP_WORD;
    if (alignment & (alignment - 1))
        return nullptr;   // not a power of two
    if (size > SIZE_MAX - alignment - HEAP_WORD)
        return nullptr;
    void* heap = std::malloc(size + alignment + HEAP_WORD);
    if (!heap)
        return nullptr;
    const uintptr_t address = (reinterpret_cast<uintptr_t>(heap) + alignment + HEAP_WORD) & ~(alignment - 1);
    reinterpret_cast<void**>(address)[-1] = heap;
    return reinterpret_cast<void*>(address);
}

void* alignedMalloc16(size_t size)
{
    return alignedMalloc(size, 16);
}

void* alignedFree(void* block)
{
    if (block)
        std::free(static_cast<void**>(block)[-1]);
    return nullptr;
}

void* engineFree(void* block)
{
    return alignedFree(block);
}

} // namespace ZEMA
