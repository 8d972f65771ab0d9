// A pool of fixed capacity: an array of objects and a list of pointers whose first `used` entries
// are in use. Taking hands out the entry at position `used`; giving back swaps the entry with the
// last one in use. A full pool answers null; giving back an entry that is not in use does nothing.
// The presentation layer's objects all live in pools like this so that nothing is allocated per
// sprite, glyph or quad while the game runs.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

template <class T>
class FixedPool {
public:
    FixedPool() = default;
    explicit FixedPool(uint32_t capacity) { create(capacity); }
    FixedPool(const FixedPool&) = delete;
    FixedPool& operator=(const FixedPool&) = delete;
    ~FixedPool() { destroy(); }

    bool create(uint32_t capacity)
    {
        destroy();
        m_objects.reset(new (std::nothrow) T[capacity]);
        m_slots.reset(new (std::nothrow) T*[capacity]);
        if (!m_objects || !m_slots) {
            destroy();
            return false;
        }
        for (uint32_t i = 0; i < capacity; ++i) m_slots[i] = &m_objects[i];
        m_capacity = capacity;
        m_used = 0;
        return true;
    }
    void destroy()
    {
        m_objects.reset();
        m_slots.reset();
        m_capacity = m_used = 0;
    }
    bool exists() const { return m_capacity != 0; }

    T* acquire()
    {
        if (m_used >= m_capacity) return nullptr;
        return m_slots[m_used++];
    }
    // False when the object is not in use (nothing changes then).
    bool release(T* object)
    {
        const int32_t at = indexOf(object);
        if (at < 0) return false;
        T* last = m_slots[m_used - 1];
        m_slots[m_used - 1] = object;
        m_slots[at] = last;
        --m_used;
        return true;
    }
    int32_t indexOf(const T* object) const
    {
        if (!object) return -1;
        for (uint32_t i = 0; i < m_used; ++i)
            if (m_slots[i] == object) return static_cast<int32_t>(i);
        return -1;
    }
    bool isInUse(const T* object) const { return indexOf(object) >= 0; }

    uint32_t used() const { return m_used; }
    uint32_t capacity() const { return m_capacity; }
    T* inUse(uint32_t index) const { return index < m_used ? m_slots[index] : nullptr; }
    // Every object, in use or not (pre-building at start-up).
    T* object(uint32_t index) const { return index < m_capacity ? &m_objects[index] : nullptr; }

private:
    std::unique_ptr<T[]> m_objects;
    std::unique_ptr<T*[]> m_slots;
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;
};
