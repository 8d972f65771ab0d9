// A growable, zero-terminated text on the engine's small-block pool. The presentation layer and
// the scene-file writers build texts in it; it takes no lock of its own.
#pragma once

#include <cstdint>

class TextBuffer {
public:
    // Extra room taken whenever the text (re)allocates, so short appends do not reallocate.
    static constexpr uint32_t GROWTH = 128;

    // Null gives an empty buffer (no text, sizes 0).
    explicit TextBuffer(const char* text = nullptr);
    TextBuffer(const TextBuffer& other);
    TextBuffer& operator=(const TextBuffer& other);
    ~TextBuffer();

    // Appends `length` bytes and keeps the text zero-terminated; returns the used bytes (the
    // terminator included). When memory is short nothing is appended.
    uint32_t append(const char* bytes, uint32_t length);
    // Appends the signed value in decimal.
    uint32_t appendInt(int32_t value);

    // Returns the text to the small-block pool and empties the buffer.
    void free();

    const char* text() const { return m_text; }
    uint32_t allocatedBytes() const { return m_allocated; }
    uint32_t usedBytes() const { return m_used; }   // terminator included; 0 when empty

private:
    char* m_text = nullptr;
    uint32_t m_allocated = 0;
    uint32_t m_used = 0;
};
