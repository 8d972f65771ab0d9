// Fields of a file held in memory, in the file's byte order; every read is checked against the
// size, so a damaged count or length can only make a read fail, never reach past the data.
#pragma once

#include <cstdint>
#include <cstring>

class ByteReader {
public:
    ByteReader(const uint8_t* data, uint32_t size, bool bigEndian) : m_data(data), m_size(size), m_big(bigEndian) {}

    bool u16(uint16_t* out)
    {
        if (remaining() < 2) return false;
        const uint8_t* p = m_data + m_at;
        *out = m_big ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
        m_at += 2;
        return true;
    }
    bool s16(int16_t* out)
    {
        uint16_t value = 0;
        if (!u16(&value)) return false;
        *out = static_cast<int16_t>(value);
        return true;
    }
    bool u32(uint32_t* out)
    {
        if (remaining() < 4) return false;
        const uint8_t* p = m_data + m_at;
        *out = m_big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        m_at += 4;
        return true;
    }
    bool i32(int32_t* out)
    {
        uint32_t value = 0;
        if (!u32(&value)) return false;
        *out = static_cast<int32_t>(value);
        return true;
    }
    bool f32(float* out)
    {
        uint32_t bits = 0;
        if (!u32(&bits)) return false;
        std::memcpy(out, &bits, 4);
        return true;
    }
    // The next count bytes, in place.
    bool bytes(uint32_t count, const uint8_t** out)
    {
        if (remaining() < count) return false;
        *out = m_data + m_at;
        m_at += count;
        return true;
    }
    uint32_t remaining() const { return m_size - m_at; }

private:
    const uint8_t* m_data;
    uint32_t m_size;
    bool m_big;
    uint32_t m_at = 0;
};
