// The fixed pool shared by the battle's pools (entities by kind, status effects, battle
// modifiers): the first `used` pointers of `items` are the records handed out. Taking a record uses
// the pointer at position `used`; giving one back swaps its pointer with the last one in use.
#pragma once

#include <cstdint>
#include <new>

#include "engine/core/PMemory.h"

template <typename T>
struct FixedPool {
    int32_t size = 0;
    int32_t used = 0;
    T* objects = nullptr;
    T** items = nullptr;
    bool created = false;

    // First call allocates `count` constructed records; later calls answer true at once.
    bool create(int32_t count) {
        if (created) return true;
        created = true;
        used = 0;
        try {
            objects = new T[count];
        } catch (const std::bad_alloc&) {
            objects = nullptr;
        }
        items = static_cast<T**>(ZEMA::alignedMalloc16(sizeof(T*) * (size_t)count));
        if (!objects || !items) {
            delete[] objects;
            ZEMA::alignedFree(items);
            objects = nullptr;
            items = nullptr;
            size = 0;
            return false;
        }
        size = count;
        for (int32_t i = 0; i < count; ++i) items[i] = &objects[i];
        return true;
    }
    void destroy() {
        delete[] objects;
        ZEMA::alignedFree(items);
        objects = nullptr;
        items = nullptr;
        size = used = 0;
        created = false;
    }
    T* take() {
        if (used >= size) return nullptr;
        return items[used++];
    }
    // A record not handed out changes nothing.
    bool release(const T* record) {
        for (int32_t i = 0; i < used; ++i) {
            if (items[i] == record) {
                T* last = items[used - 1];
                items[used - 1] = items[i];
                items[i] = last;
                --used;
                return true;
            }
        }
        return false;
    }
    T* at(int32_t i) const { return (i >= 0 && i < used) ? items[i] : nullptr; }
};
