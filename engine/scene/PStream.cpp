// The buffered stream layer shared by file and memory streams.
#include "PStream.h"

#include <cstring>

#include "engine/core/PMemory.h"

namespace ZEMA {

ZEMA_DEFINE_UNNAMED_TYPE(PStream, PBase);

namespace {

char* copyString(const char* text)
{
    // Null comes back both for a null text and for a failed allocation, so a stream's name and
    // directory can be null.
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(PSmallBlockPool::allocate(length + 1));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

// The buffer's memory alignment: the stream's alignment when the allocator can give it.
size_t bufferAlignment(uint32_t alignment)
{
    // The bit test accepts powers of two: 4096 & 4095 is 0, so 4096 is used, while 24 & 23 is 16,
    // so 24 falls back to 16.
    if (alignment >= 16 && (alignment & (alignment - 1)) == 0 && alignment <= 65536)
        return alignment;
    return 16;
}

bool isBlank(int c)
{
    return c == 9 || c == 10 || c == 13 || c == 32;
}

} // namespace

PStream::PStream(const char* name, const char* directory, uint32_t bufferSize, uint32_t alignment)
    : m_name(copyString(name)), m_directory(copyString(directory))
{
    // The default is taken from the requested size, before that is raised to the minimum. If both
    // arguments are 0, m_alignment stays 0, which turns off the direct transfers in read and
    // write.
    if (alignment == 0)
        alignment = bufferSize;
    if (bufferSize < MINIMUM_BUFFER_SIZE)
        bufferSize = MINIMUM_BUFFER_SIZE;
    m_alignment = alignment;
    m_buffer = static_cast<uint8_t*>(alignedMalloc(bufferSize, bufferAlignment(alignment)));
    // A size of 0 marks a failed allocation: fillBuffer then delivers nothing, reads return no
    // bytes and write refuses.
    m_bufferSize = m_buffer ? bufferSize : 0;
}

PStream::~PStream()
{
    // Only memory is released here. Written bytes still in the buffer are sent out by close, which
    // has to be called before.
    PSmallBlockPool::free(m_name);
    PSmallBlockPool::free(m_directory);
    alignedFree(m_buffer);
}

// The base versions of seekRaw, tellRaw and sizeRaw report that the source cannot do this. A
// source without a known size or position makes bytesLeft return -1.
bool PStream::seekRaw(int64_t, int)
{
    return false;
}

int64_t PStream::tellRaw()
{
    return -1;
}

int64_t PStream::sizeRaw()
{
    return -1;
}

int64_t PStream::bytesLeft()
{
    const int64_t size = sizeRaw();
    const int64_t position = size < 0 ? -1 : tellRaw();
    if (position < 0)
        return -1;
    // The raw position is already past the buffered bytes, so the unread ones are added back. With
    // a size of 10000, a raw position of 4096 and 100 of 4096 buffered bytes read, 5904 + 3996 =
    // 9900 are left.
    const int64_t buffered = m_readPos < m_readCount ? m_readCount - m_readPos : 0;
    return (size > position ? size - position : 0) + buffered;
}

void PStream::fillBuffer()
{
    // Unread bytes are never overwritten: the source is asked again only when the buffer is used
    // up.
    if (m_readPos >= m_readCount) {
        m_readCount = m_buffer ? readRaw(m_buffer, m_bufferSize) : 0;
        m_readPos = 0;
    }
}

bool PStream::seek(int64_t offset, int origin)
{
    if (!seekRaw(offset, origin))
        return false;
    // The buffered bytes belong to the old position and are dropped, but only after the raw seek
    // has succeeded.
    m_readCount = m_readPos = 0;
    fillBuffer();
    return true;
}

uint32_t PStream::read(void* destination, uint32_t length)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t done = 0;
    while (done < length) {
        // Whole buffers go straight into a suitably aligned destination.
        while (m_alignment != 0 && m_bufferSize != 0 && reinterpret_cast<uintptr_t>(out + done) % m_alignment == 0 &&
               m_readPos >= m_bufferSize && length - done >= m_bufferSize) {
            const uint32_t chunk = (length - done) / m_bufferSize * m_bufferSize;
            const uint32_t got = readRaw(out + done, chunk);
            if (got == 0)
                return done;
            done += got;
            if (done >= length)
                return done;
        }
        fillBuffer();
        if (m_readPos >= m_readCount)
            return done;
        uint32_t n = m_readCount - m_readPos;
        if (n > length - done)
            n = length - done;
        std::memcpy(out + done, m_buffer + m_readPos, n);
        m_readPos += n;
        done += n;
        if (m_readCount != m_bufferSize)   // a short fill: the source has ended
            break;
    }
    return done;
}

int PStream::readByte()
{
    fillBuffer();
    if (m_readPos >= m_readCount)
        return -1;
    return m_buffer[m_readPos++];
}

int PStream::readCharCollapsed(bool collapse)
{
    for (;;) {
        const int c = readByte();
        if (c < 0)
            return c;
        // The flag outlives the call because each call returns one character. A run such as space,
        // newline, tab gives a single 32, and the next non-blank character clears the flag.
        if (collapse && isBlank(c)) {
            if (m_whitespacePending)
                continue;
            m_whitespacePending = true;
            return 32;
        }
        m_whitespacePending = false;
        return c;
    }
}

bool PStream::skip(uint32_t length)
{
    uint32_t remaining = length;
    while (remaining > 0) {
        // Raw skipping moves the source, so it has to wait until the buffer is used up. With a
        // 4096-byte buffer and 9000 bytes remaining, 8192 are skipped raw and 808 by way of the
        // buffer. The size test also keeps the division from dividing by zero.
        if (m_bufferSize != 0 && m_readPos >= m_readCount && remaining >= m_bufferSize) {
            const uint32_t chunk = remaining / m_bufferSize * m_bufferSize;
            if (!skipRaw(chunk))
                return false;
            remaining -= chunk;
            if (remaining == 0)
                return true;
        }
        fillBuffer();
        if (m_readPos >= m_readCount)
            return false;
        uint32_t n = m_readCount - m_readPos;
        if (n > remaining)
            n = remaining;
        m_readPos += n;
        remaining -= n;
        if (m_readCount != m_bufferSize)
            return true;
    }
    return true;
}

// Reading fills the same m_buffer, so bytes waiting to be written must go out before the stream is
// read.
bool PStream::write(const void* source, uint32_t length)
{
    const uint8_t* in = static_cast<const uint8_t*>(source);
    if (length == 0)
        return true;
    if (!m_buffer || !in)
        return false;
    bool ok = true;
    // With a 4096-byte buffer holding 4000 bytes, a write of 5000 uses 96 to complete the buffer,
    // sends one whole block of 4096 and keeps 808. The buffer is therefore never left full, and a
    // failed block makes the result false without stopping the rest.
    if (m_writeFill + length >= m_bufferSize) {
        if (m_writeFill > 0) {
            const uint32_t top = m_bufferSize - m_writeFill;
            std::memcpy(m_buffer + m_writeFill, in, top);
            ok = writeRaw(m_buffer, m_bufferSize) && ok;
            m_writeFill = 0;
            in += top;
            length -= top;
        }
        while (length >= m_bufferSize) {
            // Source data without the stream's alignment goes through the buffer, which is free at
            // this point because its contents have just been sent.
            if (m_alignment == 0 || reinterpret_cast<uintptr_t>(in) % m_alignment != 0) {
                std::memcpy(m_buffer, in, m_bufferSize);
                ok = writeRaw(m_buffer, m_bufferSize) && ok;
            } else {
                ok = writeRaw(in, m_bufferSize) && ok;
            }
            in += m_bufferSize;
            length -= m_bufferSize;
        }
    }
    std::memcpy(m_buffer + m_writeFill, in, length);
    m_writeFill += length;
    return ok;
}

PResult PStream::peek(void* destination, uint32_t length, uint32_t* delivered)
{
    if (delivered)
        *delivered = 0;
    if (!destination && length != 0)
        return P_ERR_NULL_POINTER;
    // A refill happens only when the buffer is empty, so peek sees no further than the current
    // fill. With 3 bytes left in it, a request for 8 delivers 3 and returns
    // P_ERR_INSUFFICIENT_DATA.
    fillBuffer();
    uint32_t n = m_readCount > m_readPos ? m_readCount - m_readPos : 0;
    if (n > length)
        n = length;
    if (n)
        std::memcpy(destination, m_buffer + m_readPos, n);
    if (delivered)
        *delivered = n;
    return n < length ? P_ERR_INSUFFICIENT_DATA : P_OK;
}

bool PStream::close()
{
    // The partly filled last block goes out before the source is closed.
    if (m_writeFill > 0 && m_buffer)
        writeRaw(m_buffer, m_writeFill);
    closeRaw();
    m_readCount = m_readPos = m_writeFill = 0;
    m_whitespacePending = false;
    return true;
}

// The total length need not be known beforehand: data is gathered in a chain of chunks and then
// copied into one block. The caller owns the block, which comes from alignedMalloc16.
void* PStream::readAll(uint32_t* size, bool addTerminator)
{
    constexpr uint32_t CHUNK = 2048;
    struct Chunk {
        Chunk* next;
        uint32_t count;
        uint8_t bytes[CHUNK];
    };
    Chunk* first = nullptr;
    Chunk** tail = &first;
    uint64_t total = 0;
    auto freeChunks = [&first] {
        while (first) {
            Chunk* next = first->next;
            alignedFree(first);
            first = next;
        }
    };
    for (;;) {
        Chunk* chunk = static_cast<Chunk*>(alignedMalloc16(sizeof(Chunk)));
        if (!chunk) {
            freeChunks();
            return nullptr;
        }
        chunk->next = nullptr;
        chunk->count = read(chunk->bytes, CHUNK);
        *tail = chunk;
        tail = &chunk->next;
        total += chunk->count;
        // Only an empty read ends the loop, not a short one. For 5000 bytes the chunks hold 2048,
        // 2048, 904 and 0.
        if (chunk->count == 0)
            break;
    }
    const uint64_t blockSize = total + (addTerminator ? 1 : 0);
    // The size is reported in 32 bits, so a larger total fails. An empty stream still gets a block
    // of one byte, which keeps null for failure alone.
    uint8_t* block = blockSize > UINT32_MAX ? nullptr : static_cast<uint8_t*>(alignedMalloc16(blockSize ? blockSize : 1));
    if (!block) {
        freeChunks();
        return nullptr;
    }
    uint64_t at = 0;
    for (Chunk* chunk = first; chunk; chunk = chunk->next) {
        std::memcpy(block + at, chunk->bytes, chunk->count);
        at += chunk->count;
    }
    freeChunks();
    if (addTerminator)
        block[at] = 0;
    // The terminator is counted: 5000 bytes with one give 5001.
    if (size)
        *size = static_cast<uint32_t>(blockSize);
    return block;
}

} // namespace ZEMA
