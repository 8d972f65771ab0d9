// File streams over the Windows file calls.
#include <cstdio>
#include <cstring>
#include <string>

#include "PStream.h"
#include "engine/materials/PShaderProgram.h"
#include <windows.h>

namespace ZEMA {

ZEMA_DEFINE_UNNAMED_TYPE(PFileStream, PStream);

namespace {

constexpr char PATH_SEPARATOR = '/';
constexpr uint32_t FALLBACK_SECTOR_SIZE = 2048;

// The folder part of a directory given to a file stream: a "file:" scheme prefix is dropped, a
// drive letter (the character before a ':' past the first character) starts the path, and a
// leading "//" is dropped.
std::string prepareDirectory(const char* directory)
{
    // An empty result makes joinPath use the path as it stands.
    if (!directory)
        return std::string();
    const char* p = directory;
    if (std::strncmp(p, "file:", 5) == 0)
        p += 5;
    const char* colon = std::strchr(p, ':');
    if (colon && colon > p + 1)
        p = colon - 1;
    if (p[0] == '/' && p[1] == '/')
        p += 2;
    return p;
}

std::string joinPath(const std::string& directory, const char* path)
{
    if (directory.empty())
        return path;
    const char last = directory.back();
    if (last == '/' || last == '\\')
        return directory + path;
    return directory + PATH_SEPARATOR + path;
}

uint32_t sectorSize(const char* path, const char* directory)
{
    std::string probe;
    if (directory)
        probe = prepareDirectory(directory) + PATH_SEPARATOR + (path ? path : "");
    else if (path)
        probe = path;
    DWORD sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
    // A failed query or a size of zero gives the fallback, so the base stream gets a nonzero
    // sector size.
    if (!GetDiskFreeSpaceA(probe.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters) ||
        bytesPerSector == 0)
        return FALLBACK_SECTOR_SIZE;
    return bytesPerSector;
}

// Reading needs an existing file and lets others read it too. Writing shares with nobody and
// creates a missing file, but keeps the old content of an existing one; closeRaw cuts off what is
// left of it.
HANDLE openHandle(const std::u16string& path, bool forReading)
{
    if (forReading)
        return CreateFileW(path.c_str(), FILE_READ_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return CreateFileW(path.c_str(), FILE_WRITE_DATA, 0, nullptr, OPEN_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

} // namespace

PFileStream::PFileStream(const char* path, const char* directory, bool forReading)
    : PStream(path, directory, sectorSize(path, directory), 0), m_handle(INVALID_HANDLE_VALUE)
{
    if (path)
        open(path, directory, forReading);
}

// The handle is released here because the base class destructor can no longer reach this class's
// members.
PFileStream::~PFileStream()
{
    if (isOpen())
        close();
}

// Null means no memory. A stream that is returned may still have failed to open, so callers need
// to check isOpen.
PFileStream* PFileStream::create(const char* path, const char* directory, bool forReading)
{
    return new (std::nothrow) PFileStream(path, directory, forReading);
}

bool PFileStream::open(const char* path, const char* directory, bool forReading)
{
    if (!path) {
        m_status = P_ERR_NULL_POINTER;
        return false;
    }
    if (isOpen())
        close();
    const std::string full = joinPath(prepareDirectory(directory), path);
    // Set ahead of the attempts, so each early return below reports it; only a successful open or
    // the write probe replaces it.
    m_status = P_ERR_FILE_NOT_FOUND;
    // UTF-16 never needs more units than UTF-8 has bytes; a name that is not UTF-8 opens nothing.
    std::u16string wide(full.size() + 1, u'\0');
    const int32_t units = utf8ToUtf16(wide.data(), full.c_str(), wide.data() + wide.size());
    if (units <= 0)
        return false;
    // The count includes the closing zero: "a.bin" gives 6 units and is cut to 5.
    wide.resize(static_cast<size_t>(units - 1));
    m_handle = openHandle(wide, forReading);
    if (m_handle != INVALID_HANDLE_VALUE) {
        m_status = P_OK;
        return true;
    }
    if (!forReading) {
        // If the file opens for reading after writing was refused, it exists, so the status says
        // write-protected rather than not found.
        HANDLE probe = openHandle(wide, true);
        if (probe != INVALID_HANDLE_VALUE) {
            CloseHandle(probe);
            m_status = P_ERR_WRITE_PROTECTED;
        }
    }
    return false;
}

// A failed read returns 0, just like the end of the file.
uint32_t PFileStream::readRaw(void* destination, uint32_t length)
{
    if (m_handle == INVALID_HANDLE_VALUE)
        return 0;
    DWORD got = 0;
    if (!ReadFile(m_handle, destination, length, &got, nullptr))
        return 0;
    return got;
}

bool PFileStream::seekRaw(int64_t offset, int origin)
{
    DWORD method;
    switch (origin) {
    case ORIGIN_BEGIN: method = FILE_BEGIN; break;
    case ORIGIN_CURRENT: method = FILE_CURRENT; break;
    case ORIGIN_END: method = FILE_END; break;
    default: return false;
    }
    // The offset travels in two halves: 0x100000010 becomes high 1 and low 0x10.
    LONG high = static_cast<LONG>(offset >> 32);
    const DWORD low = SetFilePointer(m_handle, static_cast<LONG>(offset & 0xFFFFFFFF), &high, method);
    // The failure value is also a valid low half of a position, so only the last error tells them
    // apart.
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
}

int64_t PFileStream::tellRaw()
{
    LONG high = 0;
    // Moving by zero from the current position changes nothing and returns where the file stands.
    const DWORD low = SetFilePointer(m_handle, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS)
        return -1;
    // The high half goes through an unsigned type so that no sign bits spread: high 1 and low 0x10
    // give 4294967312.
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

int64_t PFileStream::sizeRaw()
{
    if (m_handle == INVALID_HANDLE_VALUE)
        return -1;
    DWORD high = 0;
    const DWORD low = GetFileSize(m_handle, &high);
    if (low == 0xFFFFFFFFu && GetLastError() != ERROR_SUCCESS)
        return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

bool PFileStream::skipRaw(uint32_t distance)
{
    return seekRaw(distance, ORIGIN_CURRENT);
}

bool PFileStream::writeRaw(const void* source, uint32_t length)
{
    DWORD written = 0;
    return WriteFile(m_handle, source, length, &written, nullptr) != FALSE;
}

bool PFileStream::closeRaw()
{
    if (m_handle == INVALID_HANDLE_VALUE)
        return true;
    // Cuts the file at the current position, which must happen before the handle is closed.
    // Writing 40 bytes over a file of 100 leaves 40; seeking back before closing would lose what
    // lies behind.
    SetEndOfFile(m_handle);   // refused on a handle opened for reading, which is harmless
    CloseHandle(m_handle);
    // Resetting the handle makes a second close do nothing and isOpen return false.
    m_handle = INVALID_HANDLE_VALUE;
    return true;
}

bool PFileStream::isOpen() const
{
    return m_handle != INVALID_HANDLE_VALUE;
}

} // namespace ZEMA
