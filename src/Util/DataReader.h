// Bounded little-endian reads over an HIOStream for the game's table files: every read first checks
// that the stream still holds the value, so a file shorter than its counts stops the reader with
// one report instead of yielding made-up values.
#pragma once

#include <cstdint>

#include "foundation/HIOStream.h"
#include "foundation/Util.h"

class DataReader {
public:
    explicit DataReader(HIOStream& stream) : m_stream(stream) {}

    bool ok() const { return m_ok; }
    uint32_t remaining() const { return m_ok ? m_stream.remaining() : 0; }
    bool atEnd() const { return !m_ok || m_stream.isEnd(); }

    bool u8(uint8_t& out) { return has(1) && (out = m_stream.readU8(), true); }
    bool u16(uint16_t& out) { return has(2) && (out = m_stream.readU16(), true); }
    bool s16(int16_t& out) {
        uint16_t v;
        return u16(v) && (out = static_cast<int16_t>(v), true);
    }
    bool u32(uint32_t& out) { return has(4) && (out = m_stream.readU32(), true); }
    bool s32(int32_t& out) { return has(4) && (out = m_stream.readS32(), true); }
    // Raw bytes, as stored.
    bool bytes(void* out, uint32_t count) {
        if (!has(count)) return false;
        if (count) m_stream.read(out, 1, static_cast<int32_t>(count), true);
        return true;
    }
    bool skip(uint32_t count) {
        if (!has(count)) return false;
        m_stream.seek(m_stream.position() + count);
        return true;
    }
    // Whether `count` items of `itemSize` bytes can still be read (a count from the file is checked
    // before anything is allocated for it).
    bool holds(uint64_t count, uint32_t itemSize) const {
        return m_ok && count * itemSize <= m_stream.remaining();
    }
    // Marks the data as damaged (an index outside its table, a count over its limit).
    bool fail() { m_ok = false; return false; }

private:
    bool has(uint32_t count) {
        if (!m_ok) return false;
        if (m_stream.remaining() < count) {
            logAssert("!EOS()", __FILE__, "DataReader", __LINE__,
                      "End of stream reached when attempting to read.\n");
            m_ok = false;
            return false;
        }
        return true;
    }

    HIOStream& m_stream;
    bool m_ok = true;
};
