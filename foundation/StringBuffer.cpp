/*
 * Builds zero-terminated UTF-16 text in one heap block whose size is fixed at construction.
 * Appending drops a stored terminator, copies digits while room remains and ends the text with a
 * new zero; release frees the block and leaves an empty buffer of capacity 0.
 */
#include "StringBuffer.h"

#include "Util.h"

StringBuffer::StringBuffer(int32_t capacity)
{
    if (capacity <= 0) {
        logAssert("length > 0", ".\\StringBuffer", "StringBuffer::StringBuffer", 15, "Illegal size for the string!\n");
        return;
    }
    m_text = new char16_t[capacity];
    m_text[0] = 0;
    m_capacity = capacity;
}

StringBuffer::~StringBuffer()
{
    release();
}

StringBuffer& StringBuffer::_append(int32_t value)
{
    // The longest value, -2147483648, takes 11 characters, which leaves one spare.
    char digits[12];
    const int count = intToString(value, digits);
    // A terminator stored as the last unit would otherwise stay inside the text.
    if (m_length > 0 && m_text[m_length - 1] == 0)
        --m_length;
    // With capacity 4, appending 12345 to an empty buffer keeps 123 and puts the zero at index 3.
    for (int i = 0; i < count; ++i) {
        // One unit always stays free for the terminating zero.
        if (!(m_length < m_capacity - 1)) {
            logAssert("m_size < m_maxsize", ".\\StringBuffer", "StringBuffer::_append", 103, "String is full!\n");
            break;
        }
        m_text[m_length++] = static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(digits[i])));
    }
    if (m_text)
        m_text[m_length] = 0;
    return *this;
}

void StringBuffer::release()
{
    delete[] m_text;
    m_text = nullptr;
    m_length = 0;
    m_capacity = 0;
}
