// A wide (UTF-16) text of fixed capacity.
#pragma once

#include <cstdint>

class StringBuffer {
public:
    explicit StringBuffer(int32_t capacity);
    ~StringBuffer();
    // The object owns its block, so a copied pointer would be freed twice.
    StringBuffer(const StringBuffer&) = delete;
    StringBuffer& operator=(const StringBuffer&) = delete;

    StringBuffer& _append(int32_t value);
    void release();

    const char16_t* text() const { return m_text; }
    int32_t length() const { return m_length; }
    int32_t capacity() const { return m_capacity; }

private:
    char16_t* m_text = nullptr;
    // Units in use without the terminator, hence at most m_capacity - 1 while a block exists.
    int32_t m_length = 0;
    int32_t m_capacity = 0;
};
