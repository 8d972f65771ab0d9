// Link arrays of render nodes and render instances: a count and one inline link or a heap array of
// links (the engine's small-array layout). Every change goes through link proxies, so databases keep
// their dependency counts and waiting references follow their fields.
#pragma once

#include <cstdint>

#include "engine/core/PLink.h"

namespace ZEMA {

// A count and one inline link or a heap array of links. Growing and shrinking move the kept links
// (with their requests) to their new fields.
template <class T>
class PLinkArray {
public:
    PLinkArray() = default;
    PLinkArray(const PLinkArray&) = delete;
    PLinkArray& operator=(const PLinkArray&) = delete;
    ~PLinkArray() { freeStorage(); }

    uint32_t count() const { return m_count; }
    T* get(uint32_t index) const { return index < m_count ? slots()[index] : nullptr; }
    T** field(uint32_t index) { return index < m_count ? &slots()[index] : nullptr; }
    // New slots are empty; the links of dropped slots are cleared. 13 when a larger array cannot be
    // allocated (nothing changes).
    PResult resize(PObject* owner, uint32_t count);
    // Clears every link; the count stays.
    void clearAll(PObject* owner);
    void freeStorage();

private:
    T** slots() { return m_count < 2 ? &m_single : m_array; }
    T* const* slots() const { return m_count < 2 ? &m_single : m_array; }

    uint32_t m_count = 0;
    union {
        T* m_single = nullptr;
        T** m_array;
    };
};

// Moves a link to another field of the same owner; a link whose request cannot be moved is moved
// as a plain target.
template <class T>
void moveLinkField(T** from, T** to)
{
    PLinkProxy<T> source(from), destination(to);
    if (PLinkProxyBase::moveLink(source, destination) != P_OK) {
        *to = *from;
        *from = nullptr;
    }
}

template <class T>
PResult PLinkArray<T>::resize(PObject* owner, uint32_t count)
{
    const uint32_t old = m_count;
    if (count > old && count >= 2) {
        T** array = static_cast<T**>(alignedMalloc16(sizeof(T*) * count));
        if (!array)
            return P_ERR_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i)
            array[i] = nullptr;
        for (uint32_t i = 0; i < old; ++i)
            moveLinkField(&slots()[i], &array[i]);
        if (old >= 2)
            alignedFree(m_array);
        m_array = array;
    } else if (count < old) {
        for (uint32_t i = count; i < old; ++i) {
            PLinkProxy<T> proxy(&slots()[i]);
            PLinkProxyBase::clearLink(owner, proxy);
        }
        if (old >= 2 && count < 2) {
            T** array = m_array;
            m_single = nullptr;
            if (count == 1)
                moveLinkField(&array[0], &m_single);
            alignedFree(array);
        }
    }
    m_count = count;
    return P_OK;
}

template <class T>
void PLinkArray<T>::clearAll(PObject* owner)
{
    for (uint32_t i = 0; i < m_count; ++i) {
        PLinkProxy<T> proxy(&slots()[i]);
        PLinkProxyBase::clearLink(owner, proxy);
    }
}

template <class T>
void PLinkArray<T>::freeStorage()
{
    if (m_count >= 2)
        alignedFree(m_array);
    m_single = nullptr;
    m_count = 0;
}

} // namespace ZEMA
