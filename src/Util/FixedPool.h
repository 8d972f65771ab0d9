// Generic helpers the game's libraries share (fixed pools, data readers).
//
// A fixed-capacity record pool: one block of records and a list of pointers to them, the records in
// use being the first `count` pointers. Taking hands out the pointer at position `count`; releasing
// swaps the record's pointer with the last one in use, so the order of the others changes.
// A full pool hands out nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Util.h"

template <class T>
class FixedPool {
public:
    FixedPool() = default;
    explicit FixedPool(int32_t capacity) { init(capacity); }
    FixedPool(const FixedPool&) = delete;
    FixedPool& operator=(const FixedPool&) = delete;

    // Allocates the records once; a second call does nothing.
    void init(int32_t capacity) {
        if (m_records || capacity <= 0) return;
        m_records = std::make_unique<T[]>(static_cast<size_t>(capacity));
        m_items = std::make_unique<T*[]>(static_cast<size_t>(capacity));
        for (int32_t i = 0; i < capacity; ++i) m_items[i] = &m_records[i];
        m_capacity = capacity;
        m_count = 0;
    }

    // The next free record as it was left, or null when the pool is full.
    T* take() {
        if (m_count >= m_capacity) return nullptr;
        return m_items[m_count++];
    }

    // The same for adds that must not fail quietly: a full pool is reported (naming the pool) and
    // the caller drops its request.
    T* takeOrReport(const char* poolName) {
        T* record = take();
        if (!record)
            logAssert("!isFull()", __FILE__, __func__, __LINE__, "The %s pool is full (%d records); the record is dropped\n",
                      poolName, m_capacity);
        return record;
    }

    // A record that is not in use is ignored.
    void release(T* record) {
        for (int32_t i = 0; i < m_count; ++i) {
            if (m_items[i] == record) {
                m_items[i] = m_items[m_count - 1];
                m_items[m_count - 1] = record;
                --m_count;
                return;
            }
        }
    }

    void releaseAll() { m_count = 0; }

    int32_t count() const { return m_count; }
    int32_t capacity() const { return m_capacity; }
    bool isFull() const { return m_count >= m_capacity; }
    // The position-th record in use, null outside.
    T* at(int32_t position) const {
        return position >= 0 && position < m_count ? m_items[position] : nullptr;
    }

private:
    std::unique_ptr<T[]> m_records;
    std::unique_ptr<T*[]> m_items;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
};
