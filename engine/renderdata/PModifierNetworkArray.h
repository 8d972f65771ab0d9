// A counted, owned array of plain records in engine memory, for the tables of modifier networks and
// their instances. New records are zero-filled; nothing is constructed or destroyed.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/core/PMemory.h"
#include "engine/core/PResult.h"

namespace ZEMA {

template <typename T>
class PNetworkArray {
    static_assert(std::is_trivially_copyable_v<T>, "records are copied as bytes");

public:
    PNetworkArray() = default;
    ~PNetworkArray() { free(); }
    PNetworkArray(const PNetworkArray&) = delete;
    PNetworkArray& operator=(const PNetworkArray&) = delete;

    // Keeps the first min(old, count) records and zero-fills the rest; 13 without memory (the
    // array is unchanged then). A count of 0 frees the records.
    PResult resize(uint32_t count)
    {
        if (count == m_count)
            return P_OK;
        if (count == 0) {
            free();
            return P_OK;
        }
        T* records = static_cast<T*>(alignedMalloc16(sizeof(T) * count));
        if (!records)
            return P_ERR_OUT_OF_MEMORY;
        const uint32_t kept = count < m_count ? count : m_count;
        if (kept)
            std::memcpy(static_cast<void*>(records), m_records, sizeof(T) * kept);
        std::memset(static_cast<void*>(records + kept), 0, sizeof(T) * (count - kept));
        alignedFree(m_records);
        m_records = records;
        m_count = count;
        return P_OK;
    }

    // Appends one record (a copy of `value`); 13 without memory.
    PResult push(const T& value)
    {
        const PResult result = resize(m_count + 1);
        if (result == P_OK)
            m_records[m_count - 1] = value;
        return result;
    }

    void free()
    {
        alignedFree(m_records);
        m_records = nullptr;
        m_count = 0;
    }

    uint32_t count() const { return m_count; }
    T* data() { return m_records; }
    const T* data() const { return m_records; }
    T& operator[](uint32_t index) { return m_records[index]; }
    const T& operator[](uint32_t index) const { return m_records[index]; }
    T* begin() { return m_records; }
    T* end() { return m_records + m_count; }
    const T* begin() const { return m_records; }
    const T* end() const { return m_records + m_count; }

private:
    T* m_records = nullptr;
    uint32_t m_count = 0;
};

} // namespace ZEMA
