// Memory streams: the caller's block is the stream's buffer.
#include <cstring>

#include "PStream.h"
#include "engine/core/PMemory.h"

namespace ZEMA {

ZEMA_DEFINE_UNNAMED_TYPE(PMemoryStream, PStream);

PMemoryStream::PMemoryStream(void* data, uint32_t size, bool ownsData, const char* name)
    : PStream(name, nullptr, 0, 0), m_ownsData(ownsData)
{
    // The base allocated a buffer of its own; this stream reads the caller's block instead.
    alignedFree(m_buffer);
    m_buffer = static_cast<uint8_t*>(data);
    // A null block counts as empty whatever size was passed, so the range checks below let nothing
    // through to it.
    m_bufferSize = data ? size : 0;
    m_readCount = m_bufferSize;
    m_readPos = 0;
    m_alignment = 0;
    m_status = data ? P_OK : P_ERR_NULL_POINTER;
}

PMemoryStream::~PMemoryStream()
{
    closeRaw();
}

uint32_t PMemoryStream::readRaw(void* destination, uint32_t length)
{
    // The comparison comes first because the position can lie beyond the size, as after closeRaw,
    // and the unsigned subtraction would wrap.
    const uint32_t available = m_readPos < m_bufferSize ? m_bufferSize - m_readPos : 0;
    const uint32_t n = length < available ? length : available;
    // A short read is a success: at position 8 of 10, asking for 5 copies 2. Only a result of zero
    // bytes sets the status.
    if (n == 0) {
        m_status = P_ERR_NULL_POINTER;
        return 0;
    }
    std::memcpy(destination, m_buffer + m_readPos, n);
    m_readPos += n;
    return n;
}

bool PMemoryStream::seekRaw(int64_t offset, int origin)
{
    const int64_t size = m_bufferSize;
    int64_t position;
    switch (origin) {
    case ORIGIN_BEGIN: position = offset; break;
    case ORIGIN_CURRENT: position = static_cast<int64_t>(m_readPos) + offset; break;
    // Here the offset counts backwards from the last byte: with size 10, offset 0 gives 9, offset
    // 3 gives 6, and 10 or more gives 0.
    case ORIGIN_END: position = offset < size ? size - 1 - offset : 0; break;
    default: return false;
    }
    if (position < 0)
        position = 0;
    if (position > size)
        position = size;
    m_readPos = static_cast<uint32_t>(position);
    return true;
}

int64_t PMemoryStream::tellRaw()
{
    return m_readPos;
}

int64_t PMemoryStream::sizeRaw()
{
    return m_bufferSize;
}

// The block is the buffer: the read position is the only state.
int64_t PMemoryStream::bytesLeft()
{
    return m_readPos < m_bufferSize ? m_bufferSize - m_readPos : 0;
}

bool PMemoryStream::skipRaw(uint32_t distance)
{
    // The sum is 64 bits wide so that a large distance cannot wrap. Overshooting moves to the end
    // and returns false.
    const uint64_t target = static_cast<uint64_t>(m_readPos) + distance;
    if (target > m_bufferSize) {
        m_readPos = m_bufferSize;
        return false;
    }
    m_readPos = static_cast<uint32_t>(target);
    return true;
}

// Writes all or nothing at the position shared with reading. The block never grows, and a failed
// write leaves the position alone.
bool PMemoryStream::writeRaw(const void* source, uint32_t length)
{
    const uint32_t available = m_readPos < m_bufferSize ? m_bufferSize - m_readPos : 0;
    if (length == 0 || length > available || !source) {
        m_status = P_ERR_NULL_POINTER;
        return false;
    }
    std::memcpy(m_buffer + m_readPos, source, length);
    m_readPos += length;
    return true;
}

bool PMemoryStream::closeRaw()
{
    // An owned block must come from the allocator that alignedFree serves. Clearing the flag and
    // pointer makes a second close, such as the destructor's, harmless.
    if (m_ownsData)
        alignedFree(m_buffer);
    m_buffer = nullptr;
    m_bufferSize = 0;
    m_ownsData = false;
    return true;
}

// There is nothing to refill, since the whole content is in the buffer from the start.
void PMemoryStream::fillBuffer()
{
}

bool PMemoryStream::seek(int64_t offset, int origin)
{
    return seekRaw(offset, origin);
}

bool PMemoryStream::isOpen() const
{
    return m_buffer != nullptr;
}

bool PMemoryStream::open(const char*, const char*, bool)
{
    return true;
}

} // namespace ZEMA
