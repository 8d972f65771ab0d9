// Byte streams for all engine loading and saving: an abstract buffered stream, a file stream over
// the Windows file calls and a stream over a block of memory the caller holds.
//
// Nothing here throws: streams report through `status()` and their boolean and count results.
#pragma once

#include <cstdint>

#include "engine/core/PResult.h"
#include "engine/core/PTypeRecord.h"

namespace ZEMA {

class PStream : public PBase {
    ZEMA_DECLARE_TYPE()

public:
    static constexpr uint32_t MINIMUM_BUFFER_SIZE = 2048;

    // Origins of seek and seekRaw.
    enum : int { ORIGIN_BEGIN = 0, ORIGIN_CURRENT = 1, ORIGIN_END = 2 };

    // Copies both strings (either may be null). An alignment of 0 means the requested buffer size;
    // the buffer is then raised to at least 2048 bytes while the alignment keeps its value.
    PStream(const char* name, const char* directory, uint32_t bufferSize, uint32_t alignment);
    ~PStream() override;
    PStream(const PStream&) = delete;
    PStream& operator=(const PStream&) = delete;

    // ---- the source or sink, unbuffered -------------------------------------------------------
    // Up to `length` bytes straight from the source; the number read.
    virtual uint32_t readRaw(void* destination, uint32_t length) = 0;
    virtual bool seekRaw(int64_t offset, int origin);   // the base cannot seek
    virtual int64_t tellRaw();                           // -1 when the position cannot be told
    virtual bool skipRaw(uint32_t distance) = 0;
    virtual bool writeRaw(const void* source, uint32_t length) = 0;
    virtual bool closeRaw() = 0;
    // Size of the whole source in bytes; -1 when the source cannot tell.
    virtual int64_t sizeRaw();
    // Refills the read buffer once it is used up.
    virtual void fillBuffer();
    // Buffered seek: the read buffer is dropped and refilled; waiting write bytes are not flushed.
    virtual bool seek(int64_t offset, int origin);
    virtual bool isOpen() const = 0;
    virtual bool open(const char* path, const char* directory, bool forReading) = 0;

    // ---- buffered operations ------------------------------------------------------------------
    // Bytes delivered: fewer than `length` only at the end of the data.
    uint32_t read(void* destination, uint32_t length);
    // 0..255, or -1 at the end of the data.
    int readByte();
    // With `collapse`, every run of blanks (tab, line feed, carriage return, space) comes back as
    // one space. -1 at the end of the data.
    int readCharCollapsed(bool collapse);
    // False when a direct skip fails or no data is left at the start of a pass; true otherwise,
    // also when the data ends early.
    bool skip(uint32_t length);
    // True when every raw write it made succeeded.
    bool write(const void* source, uint32_t length);
    // Copies up to `length` buffered bytes without consuming them (never more than one buffer
    // fill holds). 1 for a null destination with a non-zero length, 17 when fewer than `length`
    // bytes could be delivered, else 0.
    PResult peek(void* destination, uint32_t length, uint32_t* delivered);
    // Flushes waiting write bytes, closes the source or sink and forgets the buffer's contents.
    bool close();
    // The rest of the stream in one 16-byte-aligned engine block (free with alignedFree); with
    // `addTerminator` one more byte, set to 0, follows the data and is counted in *size. Null when
    // memory runs out.
    void* readAll(uint32_t* size, bool addTerminator);

    // Bytes a reader can still take, buffered ones included; -1 when the source cannot tell.
    // Loaders compare sizes a file claims with this before they allocate for them.
    virtual int64_t bytesLeft();

    PResult status() const { return m_status; }
    void setStatus(PResult status) { m_status = status; }
    const char* name() const { return m_name; }
    const char* directory() const { return m_directory; }
    uint32_t bufferSize() const { return m_bufferSize; }
    uint32_t alignment() const { return m_alignment; }

protected:
    PResult m_status = P_ERR_ACCESS_DENIED;
    bool m_whitespacePending = false;
    uint8_t* m_buffer = nullptr;
    uint32_t m_bufferSize = 0;
    uint32_t m_alignment = 0;
    uint32_t m_readCount = 0;
    uint32_t m_readPos = 0;
    uint32_t m_writeFill = 0;
    char* m_name = nullptr;
    char* m_directory = nullptr;
};

class PFileStream : public PStream {
    ZEMA_DECLARE_TYPE()

public:
    // Opens the file when `path` is given; status() is 0 once it is open. The directory may carry
    // a "file:" scheme prefix and a drive letter.
    PFileStream(const char* path, const char* directory, bool forReading);
    // An open stream is closed (and its waiting bytes written) when it is destroyed.
    ~PFileStream() override;
    static PFileStream* create(const char* path, const char* directory, bool forReading);

    uint32_t readRaw(void* destination, uint32_t length) override;
    bool seekRaw(int64_t offset, int origin) override;
    int64_t tellRaw() override;
    int64_t sizeRaw() override;
    bool skipRaw(uint32_t distance) override;
    bool writeRaw(const void* source, uint32_t length) override;
    // A written file ends at the current position once closed; closing a closed stream is true.
    bool closeRaw() override;
    bool isOpen() const override;
    // 1 for a null path, 10 when the file is missing or cannot be opened, 12 when it exists but
    // cannot be opened for writing.
    bool open(const char* path, const char* directory, bool forReading) override;

private:
    void* m_handle;
};

class PMemoryStream : public PStream {
    ZEMA_DECLARE_TYPE()

public:
    // Reads (and overwrites in place) the caller's block; with `ownsData` the stream frees it with
    // alignedFree. status() is 1 for a null block.
    PMemoryStream(void* data, uint32_t size, bool ownsData, const char* name);
    ~PMemoryStream() override;

    uint32_t readRaw(void* destination, uint32_t length) override;
    // Origin 2 counts back from the last byte: offset 0 is the last byte.
    bool seekRaw(int64_t offset, int origin) override;
    int64_t tellRaw() override;
    int64_t sizeRaw() override;
    int64_t bytesLeft() override;
    bool skipRaw(uint32_t distance) override;
    // Copies the bytes at the current position when they fit in the rest of the block.
    bool writeRaw(const void* source, uint32_t length) override;
    bool closeRaw() override;
    void fillBuffer() override;
    bool seek(int64_t offset, int origin) override;
    bool isOpen() const override;
    bool open(const char* path, const char* directory, bool forReading) override;

private:
    bool m_ownsData;
};

} // namespace ZEMA
