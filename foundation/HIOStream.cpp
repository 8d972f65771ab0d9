/*
 * Holds a block of bytes in memory and hands it out from a moving position, either as raw items or
 * as single integers. The constructors, seek and release keep the position at or below the size,
 * and the reads rely on that to stop at the end. The byte order given at construction affects only
 * the bulk read; the integer readers assemble little-endian values on any host.
 */
#include "HIOStream.h"

#include "Util.h"
#include "engine/scene/PStream.h"

namespace {
int32_t detectHostByteOrder()
{
    const uint16_t probe = 0x0100;
    // The low byte of 0x0100 is 0, so a zero at the lowest address means little-endian.
    return *reinterpret_cast<const uint8_t*>(&probe) == 0 ? byteOrderLittle : byteOrderBig;
}
} // namespace

const int32_t hostByteOrder = detectHostByteOrder();

HIOStream::HIOStream(ZEMA::PStream* stream, int32_t byteOrder) : m_stream(stream), m_swap(byteOrder != hostByteOrder)
{
    if (stream) {
        uint32_t size = 0;
        m_data = static_cast<uint8_t*>(stream->readAll(&size, false));
        // A failed load leaves size 0, so the reader starts at its end.
        m_size = m_data ? size : 0;
    }
}

HIOStream::HIOStream(uint8_t* data, uint32_t size, int32_t byteOrder)
    : m_data(data), m_size(data ? size : 0), m_swap(byteOrder != hostByteOrder)
{
}

HIOStream::~HIOStream()
{
    release();
}

void HIOStream::release()
{
    ZEMA::alignedFree(m_data);
    m_data = nullptr;
    m_size = 0;
    m_position = 0;
}

namespace {
// Byte reversal works on a small stack copy; larger swapped items are refused.
constexpr int32_t MAX_SWAPPED_ITEM = 128;

bool isPowerOfTwo(int32_t value)
{
    return value > 0 && (value & (value - 1)) == 0;
}
} // namespace

int32_t HIOStream::read(void* destination, int32_t itemSize, int32_t count, bool noSwap)
{
    // Sizes such as 12 are copied unswapped even when the orders differ.
    const bool swapping = m_swap && isPowerOfTwo(itemSize) && !noSwap;
    if (count <= 0 || itemSize <= 0)
        return 0;
    if (swapping && itemSize > MAX_SWAPPED_ITEM) {
        logAssert("itemSize <= 128", ".\\HIOStream", "HIOStream::read", 0,
                  "Byte-swapped items above 128 bytes are not supported.\n");
        return 0;
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (int32_t item = 0; item < count; ++item) {
        uint8_t* start = out;
        for (int32_t i = 0; i < itemSize && m_position < m_size; ++i)
            *out++ = m_data[m_position++];
        if (swapping) {
            // The whole item's place is reversed, also when the data ran out inside it.
            for (int32_t a = 0, b = itemSize - 1; a < b; ++a, --b) {
                const uint8_t t = start[a];
                start[a] = start[b];
                start[b] = t;
            }
            out = start + itemSize;
        }
        if (m_position >= m_size)
            return item + 1;
    }
    return count;
}

uint8_t HIOStream::readU8()
{
    if (m_position >= m_size) {
        logAssert("!EOS()", ".\\HIOStream", "HIOStream::readS8", 200, "End of stream reached when attempting to read.\n");
        return 0;
    }
    return m_data[m_position++];
}

int8_t HIOStream::readS8()
{
    return static_cast<int8_t>(readU8());
}

uint16_t HIOStream::readU16()
{
    // Separate statements fix the order of the two reads; bytes 34 12 give 0x1234.
    const uint16_t low = readU8();
    const uint16_t high = readU8();
    return static_cast<uint16_t>(low | (high << 8));
}

uint32_t HIOStream::readU32()
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(readU8()) << (8 * i);
    // Bytes missing past the end count as zero, each logging its own assertion.
    return value;
}

int32_t HIOStream::readS32()
{
    return static_cast<int32_t>(readU32());
}

void HIOStream::seek(uint32_t position)
{
    // Clamping keeps remaining() from wrapping below zero and lets isEnd() test for equality.
    m_position = position < m_size ? position : m_size;
}
