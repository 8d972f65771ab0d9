#include "ZipArchive.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "IEngine.h"
#include "engine/scene/PStream.h"

#include <zlib.h>

// ---- allocation hooks ---------------------------------------------------------------------------

namespace {
std::atomic<ZipAllocFunction> g_zipAlloc{nullptr};
std::atomic<ZipFreeFunction> g_zipFree{nullptr};
} // namespace

void setZipAllocHook(ZipAllocFunction allocate)
{
    g_zipAlloc.store(allocate);
}

void setZipFreeHook(ZipFreeFunction release)
{
    g_zipFree.store(release);
}

void* zipAlloc(size_t size)
{
    if (ZipAllocFunction allocate = g_zipAlloc.load())
        return allocate(size);
    return std::malloc(size);
}

void zipFree(void* block)
{
    if (ZipFreeFunction release = g_zipFree.load())
        release(block);
    else
        std::free(block);
}

// ---- the zip reader's file callbacks ------------------------------------------------------------

namespace {

// The zip reader gets the archive as a plain file would give it: the engine's buffered streams
// cannot tell their logical position, and a memory stream counts its end origin from the last
// byte. So the record keeps the position itself and reads through the stream's raw operations,
// with a read-ahead buffer of its own for a file on disk: the zip reader reads its headers a byte
// at a time and seeks before every block.
struct ZipStream {
    ZEMA::PStream* stream;
    uint64_t size;
    uint64_t position;      // where the zip reader stands
    uint64_t rawPosition;   // where the stream stands
    uint8_t* buffer;        // null for a stream in memory
    uint64_t bufferStart;
    uint32_t bufferFill;
};

constexpr uint32_t READ_AHEAD = 64 * 1024;

voidpf wrapStream(ZEMA::PStream* stream, uint64_t size, bool readAhead)
{
    if (!stream)
        return nullptr;
    void* block = zipAlloc(sizeof(ZipStream));
    uint8_t* buffer = readAhead ? static_cast<uint8_t*>(zipAlloc(READ_AHEAD)) : nullptr;
    if (!block || (readAhead && !buffer)) {
        zipFree(block);
        zipFree(buffer);
        stream->close();
        delete stream;
        return nullptr;
    }
    return new (block) ZipStream{stream, size, 0, 0, buffer, 0, 0};
}

bool moveRaw(ZipStream* zs, uint64_t position)
{
    if (zs->rawPosition == position)
        return true;
    if (!zs->stream->seekRaw(static_cast<int64_t>(position), ZEMA::PStream::ORIGIN_BEGIN))
        return false;
    zs->rawPosition = position;
    return true;
}

uint32_t readRawAt(ZipStream* zs, uint64_t position, void* destination, uint32_t length)
{
    if (!moveRaw(zs, position))
        return 0;
    const uint32_t got = zs->stream->readRaw(destination, length);
    zs->rawPosition += got;
    return got;
}

} // namespace

// The archive passes the address of a handle slot as the opaque word, to learn its stream.
voidpf noteOpened(voidpf opaque, voidpf handle)
{
    if (opaque && handle)
        *static_cast<voidpf*>(opaque) = handle;
    return handle;
}

voidpf zipOpenFileStream(voidpf opaque, const char* fileName, int)
{
    ZEMA::PStream* stream = IEngine::openFileStream(fileName);
    if (!stream)
        return nullptr;
    int64_t end = -1;
    if (stream->seekRaw(0, ZEMA::PStream::ORIGIN_END))
        end = stream->tellRaw();
    if (end < 0 || !stream->seekRaw(0, ZEMA::PStream::ORIGIN_BEGIN)) {
        stream->close();
        delete stream;
        return nullptr;
    }
    return noteOpened(opaque, wrapStream(stream, static_cast<uint64_t>(end), true));
}

voidpf zipOpenMemoryStream(voidpf opaque, const char* fileName, int)
{
    ZEMA::PStream* stream = IEngine::openMemoryStream(fileName, nullptr, 0);
    // The loader's block ends with a zero byte that is not part of the archive.
    return stream ? noteOpened(opaque, wrapStream(stream, stream->bufferSize() ? stream->bufferSize() - 1 : 0, false))
                  : nullptr;
}

uLong zipRead(voidpf, voidpf handle, void* buffer, uLong size)
{
    ZipStream* zs = static_cast<ZipStream*>(handle);
    if (zs->position >= zs->size)
        return 0;
    if (size > zs->size - zs->position)
        size = static_cast<uLong>(zs->size - zs->position);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    const uint32_t wanted = static_cast<uint32_t>(size);
    while (done < wanted) {
        const uint32_t left = wanted - done;
        if (zs->buffer && zs->position >= zs->bufferStart && zs->position < zs->bufferStart + zs->bufferFill) {
            const uint32_t offset = static_cast<uint32_t>(zs->position - zs->bufferStart);
            const uint32_t n = std::min(left, zs->bufferFill - offset);
            std::memcpy(out + done, zs->buffer + offset, n);
            done += n;
            zs->position += n;
            continue;
        }
        uint32_t got;
        if (!zs->buffer || left >= READ_AHEAD) {
            got = readRawAt(zs, zs->position, out + done, left);
            zs->position += got;
            done += got;
        } else {
            zs->bufferStart = zs->position;
            zs->bufferFill = got = readRawAt(zs, zs->position, zs->buffer, READ_AHEAD);
        }
        if (got == 0)
            break;
    }
    return done;
}

uLong zipWrite(voidpf, voidpf handle, const void* buffer, uLong size)
{
    ZipStream* zs = static_cast<ZipStream*>(handle);
    zs->bufferFill = 0;
    if (!moveRaw(zs, zs->position))
        return 0;
    const bool written = zs->stream->writeRaw(buffer, static_cast<uint32_t>(size));
    zs->rawPosition = zs->position = zs->position + (written ? size : 0);
    return written ? 1 : 0;
}

long zipTell(voidpf, voidpf handle)
{
    return static_cast<long>(static_cast<ZipStream*>(handle)->position);
}

long zipSeek(voidpf, voidpf handle, uLong offset, int origin)
{
    ZipStream* zs = static_cast<ZipStream*>(handle);
    int64_t target;
    switch (origin) {
    case 0: target = static_cast<int64_t>(offset); break;
    case 1: target = static_cast<int64_t>(zs->position) + static_cast<int64_t>(offset); break;
    case 2: target = static_cast<int64_t>(zs->size) + static_cast<int64_t>(offset); break;
    default: return -1;
    }
    if (target < 0 || static_cast<uint64_t>(target) > zs->size)
        return -1;
    // The stream itself moves only when the next read needs it to.
    zs->position = static_cast<uint64_t>(target);
    return 0;
}

int zipClose(voidpf, voidpf handle)
{
    ZipStream* zs = static_cast<ZipStream*>(handle);
    if (!zs->stream->close())
        return 1;
    delete zs->stream;
    zipFree(zs->buffer);
    zs->~ZipStream();
    zipFree(zs);
    return 0;
}

int zipError(voidpf, voidpf handle)
{
    return static_cast<int>(static_cast<ZipStream*>(handle)->stream->status());
}

// ---- ZipArchive ---------------------------------------------------------------------------------

namespace {

void copyPath(char* destination, const char* source)
{
    std::snprintf(destination, ZipArchive::PATH_CAPACITY, "%s", source ? source : "");
}

void toLower(char* text)
{
    for (; *text; ++text)
        *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

uint32_t littleEndian32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

} // namespace

ZipArchive::ZipArchive(const char* cataloguePath, const char* archivePath, const char* mountPrefix, bool useIndex,
                       bool inMemory)
    : m_useIndex(useIndex), m_inMemory(inMemory)
{
    copyPath(m_mountPrefix, mountPrefix);
    copyPath(m_archivePath, archivePath);
    if (cataloguePath) {
        m_cataloguePath = static_cast<char*>(ZEMA::alignedMalloc16(PATH_CAPACITY));
        if (m_cataloguePath)
            copyPath(m_cataloguePath, cataloguePath);
    }
    m_fileFunctions.zopen_file = inMemory ? zipOpenMemoryStream : zipOpenFileStream;
    m_fileFunctions.zread_file = zipRead;
    m_fileFunctions.zwrite_file = zipWrite;
    m_fileFunctions.ztell_file = zipTell;
    m_fileFunctions.zseek_file = zipSeek;
    m_fileFunctions.zclose_file = zipClose;
    m_fileFunctions.zerror_file = zipError;
    m_fileFunctions.opaque = &m_stream;
}

ZipArchive::~ZipArchive()
{
    close();
}

bool ZipArchive::buildIndex()
{
    if (m_zip)
        return false;
    m_stream = nullptr;
    m_zip = unzOpen2(m_archivePath, &m_fileFunctions);
    if (!m_zip) {
        m_stream = nullptr;
        return false;
    }
    m_indexFromCatalogue = false;
    if (!m_useIndex)
        return true;
    if (m_cataloguePath && readCatalogue()) {
        m_indexFromCatalogue = true;
        return true;
    }
    m_index.clear();
    scanDirectory();
    return true;
}

bool ZipArchive::readCatalogue()
{
    ZEMA::PStream* stream = IEngine::openMemoryStream(m_cataloguePath, nullptr, 0);
    if (!stream)
        return false;
    bool damaged = false;
    uint8_t word[4];
    char name[PATH_CAPACITY];
    // The loader's block ends with one zero byte, so a whole catalogue ends with a short read.
    while (stream->read(word, 4) == 4) {
        const uint32_t length = littleEndian32(word);
        uint8_t position[8];
        // A record cut anywhere, or a name too long for the path buffer, damages the catalogue.
        if (length >= PATH_CAPACITY || stream->read(name, length) != length || stream->read(position, 8) != 8) {
            damaged = true;
            break;
        }
        name[length] = 0;
        unz_file_pos entry;
        entry.pos_in_zip_directory = littleEndian32(position);
        entry.num_of_file = littleEndian32(position + 4);
        m_index[std::string(name)] = entry;
    }
    stream->close();
    delete stream;
    return !damaged;
}

void ZipArchive::scanDirectory()
{
    for (int status = unzGoToFirstFile(m_zip); status == UNZ_OK; status = unzGoToNextFile(m_zip)) {
        unz_file_info info;
        char name[PATH_CAPACITY];
        if (unzGetCurrentFileInfo(m_zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            continue;
        // Longer names cannot be asked for; cutting them could make them collide with others.
        if (info.size_filename >= PATH_CAPACITY)
            continue;
        name[info.size_filename] = 0;
        unz_file_pos position;
        if (unzGetFilePos(m_zip, &position) != UNZ_OK)
            continue;
        toLower(name);
        m_index[std::string(name)] = position;
    }
}

namespace {

// The entry name as the zip holds it: "/" separators, and lower case for an indexed archive.
bool entryKey(const char* entryName, bool lower, char* name)
{
    if (!entryName || std::strlen(entryName) >= ZipArchive::PATH_CAPACITY)
        return false;
    copyPath(name, entryName);
    for (char* p = name; *p; ++p)
        if (*p == '\\')
            *p = '/';
    if (lower)
        toLower(name);
    return true;
}

} // namespace

bool ZipArchive::locate(const char* entryName)
{
    char name[PATH_CAPACITY];
    if (!m_zip || !entryKey(entryName, m_useIndex, name))
        return false;
    if (!m_useIndex)
        return unzLocateFile(m_zip, name, 2) == UNZ_OK;
    auto found = m_index.find(name);
    if (found == m_index.end())
        return false;
    unz_file_pos position = found->second;
    return unzGoToFilePos(m_zip, &position) == UNZ_OK;
}

bool ZipArchive::sizesPlausible(const unz_file_info& info, uint64_t dataStart) const
{
    // Deflate gives at most 258 bytes for a code of a little over two bits: 1032 to 1.
    constexpr uint64_t DEFLATE_MAX_RATIO = 1032;
    const uint64_t stored = info.compressed_size;
    if (m_stream) {
        const uint64_t archiveSize = static_cast<const ZipStream*>(m_stream)->size;
        if (dataStart > archiveSize || stored > archiveSize - dataStart)
            return false;
    }
    switch (info.compression_method) {
    case 0:
        // An encrypted entry carries a 12-byte header before its data.
        return (info.flag & 1) ? stored == uint64_t(info.uncompressed_size) + 12 : stored == info.uncompressed_size;
    case Z_DEFLATED:
        return uint64_t(info.uncompressed_size) <= stored * DEFLATE_MAX_RATIO;
    default:
        return false;
    }
}

void* ZipArchive::readFile(const char* entryName, uint32_t* outLength, void* buffer, uint32_t capacity)
{
    if (!locate(entryName))
        return nullptr;
    unz_file_info info;
    if (unzGetCurrentFileInfo(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return nullptr;
    // An empty entry is never delivered, and the added zero byte must still be countable.
    if (info.uncompressed_size == 0 || info.uncompressed_size >= UINT32_MAX)
        return nullptr;
    const uint32_t size = static_cast<uint32_t>(info.uncompressed_size);
    const uint32_t total = size + 1;
    if (unzOpenCurrentFile(m_zip) != UNZ_OK)
        return nullptr;
    // The sizes come from the archive: before anything is allocated for them, the entry's data
    // must lie inside the archive and its size must be one that data can give.
    if (!sizesPlausible(info, unzGetCurrentFileZStreamPos64(m_zip))) {
        unzCloseCurrentFile(m_zip);
        return nullptr;
    }
    uint8_t* block;
    if (buffer) {
        if (capacity < total) {
            unzCloseCurrentFile(m_zip);
            return nullptr;
        }
        block = static_cast<uint8_t*>(buffer);
    } else {
        block = static_cast<uint8_t*>(ZEMA::alignedMalloc16(total));
        if (!block) {
            unzCloseCurrentFile(m_zip);
            return nullptr;
        }
    }
    // Only the terminator needs zeroing up front: a read that does not fill the rest fails below.
    block[size] = 0;
    bool whole = false;
    if (info.compression_method == 0 && !(info.flag & 1) && m_stream) {
        // A stored entry is read straight into the block and checked against its CRC here,
        // sparing the zip reader's byte-by-byte copy.
        const ZPOS64_T at = unzGetCurrentFileZStreamPos64(m_zip);
        whole = zipSeek(nullptr, m_stream, static_cast<uLong>(at), 0) == 0 &&
                zipRead(nullptr, m_stream, block, size) == size &&
                crc32(0, block, size) == info.crc;
        whole = unzCloseCurrentFile(m_zip) == UNZ_OK && whole;
    } else {
        const int got = unzReadCurrentFile(m_zip, block, size);
        // Closing checks the CRC once everything was read; a short read or a failed check is
        // a damaged entry, not a file.
        const int closed = unzCloseCurrentFile(m_zip);
        whole = got >= 0 && static_cast<uint32_t>(got) == size && closed == UNZ_OK;
    }
    if (!whole) {
        if (buffer)
            std::memset(block, 0, total);
        else
            ZEMA::alignedFree(block);
        return nullptr;
    }
    if (outLength)
        *outLength = total;
    return block;
}

bool ZipArchive::exists(const char* entryName)
{
    // The index answers without moving the zip reader.
    if (m_useIndex) {
        char name[PATH_CAPACITY];
        return m_zip && entryKey(entryName, true, name) && m_index.count(name) != 0;
    }
    return locate(entryName);
}

bool ZipArchive::closeZip()
{
    bool closed = false;
    if (m_zip && unzClose(m_zip) == UNZ_OK) {
        closed = true;
        m_zip = nullptr;
        m_stream = nullptr;
    }
    m_index.clear();
    return closed;
}

void ZipArchive::close()
{
    if (m_zip)
        closeZip();
    ZEMA::alignedFree(m_cataloguePath);
    m_cataloguePath = nullptr;
    m_index.clear();
}
