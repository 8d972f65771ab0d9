// A little-endian byte reader over a whole file held in memory.
#pragma once

#include <cstdint>

#include "engine/core/PMemory.h"

namespace ZEMA { class PStream; }

enum : int32_t { byteOrderLittle = 1, byteOrderBig = 2 };
extern const int32_t hostByteOrder;

class HIOStream : public ZEMA::PMemoryBase {
public:
    // Reads the stream's whole remaining content (when given) into an owned block.
    HIOStream(ZEMA::PStream* stream, int32_t byteOrder);
    // Takes ownership of `data` (an engine block from alignedMalloc16) of `size` bytes.
    HIOStream(uint8_t* data, uint32_t size, int32_t byteOrder);
    virtual ~HIOStream();
    virtual uint32_t getReserved() const { return m_reserved; }

    HIOStream(const HIOStream&) = delete;
    HIOStream& operator=(const HIOStream&) = delete;

    // Reads up to `count` items of `itemSize` bytes; returns the number of items started.
    int32_t read(void* destination, int32_t itemSize, int32_t count, bool noSwap = false);
    int8_t readS8();
    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    int32_t readS32();
    void seek(uint32_t position);
    bool isEnd() const { return m_position == m_size; }
    void release();

    uint32_t position() const { return m_position; }
    uint32_t size() const { return m_size; }
    const uint8_t* data() const { return m_data; }
    uint32_t remaining() const { return m_size - m_position; }

private:
    ZEMA::PStream* m_stream = nullptr;
    uint8_t* m_data = nullptr;
    uint32_t m_reserved = 0;
    uint32_t m_position = 0;
    uint32_t m_size = 0;
    bool m_swap = false;
};
