/*
 * Builds text in a block from the small-block pool and keeps three values in step: the pointer,
 * the allocated size and the used size with its terminator. Construction and assignment copy the
 * bytes into a block of their own, and appendInt goes through append, the one place where an
 * existing text grows. When the pool has no memory, construction and assignment leave an empty
 * buffer, while append keeps the old text.
 */
#include "TextBuffer.h"

#include <cstdio>
#include <cstring>

#include "PMemory.h"

using ZEMA::PSmallBlockPool;

TextBuffer::TextBuffer(const char* text)
{
    if (!text)
        return;
    const size_t length = std::strlen(text);
    m_text = static_cast<char*>(PSmallBlockPool::allocate(length + 1 + GROWTH));
    if (!m_text)
        return;
    // "abc" allocates 3 + 1 + 128 = 132 bytes and uses 4.
    m_allocated = static_cast<uint32_t>(length + 1 + GROWTH);
    m_used = static_cast<uint32_t>(length + 1);
    std::memcpy(m_text, text, length + 1);
}

TextBuffer::TextBuffer(const TextBuffer& other)
{
    *this = other;
}

TextBuffer::~TextBuffer()
{
    free();
}

TextBuffer& TextBuffer::operator=(const TextBuffer& other)
{
    if (this == &other)
        return *this;
    // The old text goes first, so a failed allocation leaves this buffer empty, not unchanged.
    free();
    if (other.m_allocated == 0 || !other.m_text)
        return *this;
    m_text = static_cast<char*>(PSmallBlockPool::allocate(other.m_allocated));
    if (!m_text)
        return *this;
    m_allocated = other.m_allocated;
    m_used = other.m_used;
    std::memcpy(m_text, other.m_text, other.m_used);
    return *this;
}

uint32_t TextBuffer::append(const char* bytes, uint32_t length)
{
    // An empty buffer has no terminator yet, so it needs one byte more than it appends.
    const uint32_t start = m_used ? m_used - 1 : 0;
    // Summed in 64 bits so that a large length cannot wrap. With "abc" (4 used), appending 2 bytes
    // starts at 3, over the old terminator, and needs 6.
    const uint64_t needed = uint64_t(start) + length + 1;
    if (needed > m_allocated) {
        const uint64_t capacity = uint64_t(m_used) + length + GROWTH;
        if (capacity > UINT32_MAX)
            return m_used;
        char* text = static_cast<char*>(PSmallBlockPool::allocate(capacity));
        if (!text)
            return m_used;
        if (m_used)
            std::memcpy(text, m_text, m_used);
        // The bytes may come from this very buffer: copy them before the old text goes.
        if (length)
            std::memcpy(text + start, bytes, length);
        PSmallBlockPool::free(m_text);
        m_text = text;
        m_allocated = static_cast<uint32_t>(capacity);
    } else if (length) {
        std::memmove(m_text + start, bytes, length);
    }
    m_used = static_cast<uint32_t>(needed);
    m_text[m_used - 1] = '\0';
    return m_used;
}

uint32_t TextBuffer::appendInt(int32_t value)
{
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
    return append(digits, static_cast<uint32_t>(length));
}

void TextBuffer::free()
{
    PSmallBlockPool::free(m_text);
    m_text = nullptr;
    m_allocated = 0;
    m_used = 0;
}
