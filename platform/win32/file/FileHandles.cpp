// File handles over POSIX descriptors: open with Windows share modes and dispositions, read,
// write, file pointer, end of file, size; the volume geometry.
#include "file/FilePath.h"
#include "kernel/KernelObject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <vector>

namespace {

using Win32Kernel::HeldObject;
using Win32Kernel::KernelObject;
using Win32Kernel::ObjectKind;

// The rights that count as reading; any one bit is enough. An access of 0 matches neither this
// mask nor WRITE_RIGHTS, and such a handle can still be used for GetFileSize and SetFilePointer.
constexpr DWORD READ_RIGHTS = GENERIC_READ | FILE_READ_DATA;
constexpr DWORD WRITE_RIGHTS = GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA;

class File;

// Every open file of the process, for the share-mode checks.
std::mutex g_filesMutex;
// Holds plain pointers without owning them. openFile adds an entry and ~File takes it out, both
// under g_filesMutex.
std::vector<File*> g_files;

// One open handle: the descriptor it owns, the rights it was opened with, and the identity and
// share mode that later opens are checked against. All fields are const, so openFile can read
// other entries while holding just the list's lock.
class File final : public KernelObject {
public:
    File(int descriptor, const struct stat& info, bool canRead, bool canWrite, DWORD share)
        : KernelObject(ObjectKind::File), m_descriptor(descriptor), m_device(info.st_dev), m_inode(info.st_ino),
          m_canRead(canRead), m_canWrite(canWrite), m_share(share)
    {
    }

    int descriptor() const { return m_descriptor; }
    bool canRead() const { return m_canRead; }
    bool canWrite() const { return m_canWrite; }

    // Compares device and inode rather than names, so a file reached through a hard link, a
    // symbolic link or another spelling of its path is still recognised.
    bool sameFile(const struct stat& info) const { return info.st_dev == m_device && info.st_ino == m_inode; }

    // Whether a new handle with these rights and share mode may coexist with this one.
    bool admits(bool canRead, bool canWrite, DWORD share) const
    {
        // The check runs both ways: the new rights against the old share mode, then the old rights
        // against the new one. If this handle reads and shares reading, a newcomer asking to read
        // and write fails at the second test, however generously it shares.
        if (canRead && !(m_share & FILE_SHARE_READ))
            return false;
        if (canWrite && !(m_share & FILE_SHARE_WRITE))
            return false;
        if (m_canRead && !(share & FILE_SHARE_READ))
            return false;
        if (m_canWrite && !(share & FILE_SHARE_WRITE))
            return false;
        return true;
    }

protected:
    // Takes g_filesMutex, which is not recursive, so a File must not be destroyed by a thread that
    // already holds it. The entry goes before the descriptor is closed: while the descriptor is
    // open the inode cannot be reused, so no listed File can be mistaken for a newer file.
    ~File() override
    {
        {
            std::lock_guard<std::mutex> lock(g_filesMutex);
            for (size_t i = 0; i < g_files.size(); ++i) {
                if (g_files[i] == this) {
                    // The last entry fills the gap, as the order of the list does not matter. If
                    // this is the last entry, it is assigned to itself and then dropped.
                    g_files[i] = g_files.back();
                    g_files.pop_back();
                    break;
                }
            }
        }
        ::close(m_descriptor);
    }

private:
    const int m_descriptor;
    const dev_t m_device;
    const ino_t m_inode;
    const bool m_canRead;
    const bool m_canWrite;
    const DWORD m_share;
};

// Translates errno for the last error. Values not listed, such as EMFILE, come out as
// ERROR_INVALID_PARAMETER.
DWORD errorFromErrno(int error)
{
    switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_PARAMETER;
    }
}

HANDLE fail(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

// Opens in a fixed order: resolve the name, open the descriptor, check sharing against g_files,
// truncate, then register the File. Each failure after the open closes the descriptor before
// returning.
HANDLE openFile(const std::string& windowsPath, DWORD access, DWORD share, DWORD disposition)
{
    if (windowsPath.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    const bool canRead = (access & READ_RIGHTS) != 0;
    const bool canWrite = (access & WRITE_RIGHTS) != 0;
    // Truncation is left out of the flags and done later with ftruncate. O_CLOEXEC keeps the
    // descriptor from passing to a program started with exec.
    int flags = O_CLOEXEC | (canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY);
    switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case OPEN_EXISTING: break;
    case TRUNCATE_EXISTING:
        if (!canWrite)
            return fail(ERROR_INVALID_PARAMETER);
        break;
    default: return fail(ERROR_INVALID_PARAMETER);
    }

    const std::string path = Win32File::resolvePath(windowsPath);
    struct stat before;
    // Must be asked before the open, since O_CREAT would make a new file look like an old one. The
    // answer decides on ERROR_ALREADY_EXISTS at the end.
    const bool existed = stat(path.c_str(), &before) == 0;
    // POSIX lets a directory be opened read-only, so it has to be refused explicitly.
    if (existed && S_ISDIR(before.st_mode))
        return fail(ERROR_ACCESS_DENIED);

    // Held until the new File is in the list. Otherwise two threads could both pass the share
    // check before either was registered.
    std::lock_guard<std::mutex> lock(g_filesMutex);
    // Truncation waits until the share check has passed: a refused open leaves the file alone.
    const int descriptor = ::open(path.c_str(), flags, 0666);
    if (descriptor < 0) {
        const int error = errno;
        // With O_CREAT a missing file is no error, so ENOENT points at the path leading to it.
        // OPEN_EXISTING and TRUNCATE_EXISTING fall through and report ERROR_FILE_NOT_FOUND.
        if (error == ENOENT && disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING)
            return fail(ERROR_PATH_NOT_FOUND);   // the folder is missing
        return fail(errorFromErrno(error));
    }
    struct stat info;
    // Asks the descriptor rather than the path, so the identity used for sharing is that of the
    // file really opened.
    if (fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(descriptor);
        return fail(ERROR_ACCESS_DENIED);
    }
    for (const File* other : g_files) {
        if (other->sameFile(info) && !other->admits(canRead, canWrite, share)) {
            ::close(descriptor);
            return fail(ERROR_SHARING_VIOLATION);
        }
    }
    if ((disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && ftruncate(descriptor, 0) != 0) {
        const int error = errno;
        ::close(descriptor);
        return fail(errorFromErrno(error));
    }
    // Once constructed, the File owns the descriptor and closes it in its destructor.
    File* file = new (std::nothrow) File(descriptor, info, canRead, canWrite, share);
    if (!file) {
        ::close(descriptor);
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    g_files.push_back(file);
    // The last error is set on success too. CREATE_ALWAYS on an existing file gives a valid handle
    // and ERROR_ALREADY_EXISTS.
    SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                         : ERROR_SUCCESS);
    return file->handle();
}

} // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD, HANDLE templateFile)
{
    if (!fileName || templateFile)
        return fail(ERROR_INVALID_PARAMETER);
    return openFile(Win32File::utf16ToUtf8(fileName), desiredAccess, shareMode, creationDisposition);
}

// The bytes of the name go on unchanged, with no code page conversion, whereas CreateFileW
// produces UTF-8.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD, HANDLE templateFile)
{
    if (!fileName || templateFile)
        return fail(ERROR_INVALID_PARAMETER);
    return openFile(fileName, desiredAccess, shareMode, creationDisposition);
}

namespace {

// ReadFile and WriteFile: the whole count is moved unless the descriptor ends (reading) or fails.
template <typename Buffer, typename Transfer>
BOOL transferAll(HANDLE handle, Buffer buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped, bool writing,
                 Transfer transfer)
{
    // Cleared before the checks, so a refused call reports 0 bytes.
    if (done)
        *done = 0;
    HeldObject<File> file(handle, ObjectKind::File);
    if (!file)
        return FALSE;
    if (overlapped || (!buffer && count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (writing ? !file->canWrite() : !file->canRead()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DWORD moved = 0;
    // A descriptor may move less than asked, so the rest is requested again. For a count of 10,
    // steps of 4 and 6 give 10; a read of 4 followed by 0 ends with TRUE and *done = 4. A count of
    // 0 succeeds without any transfer.
    while (moved < count) {
        const ssize_t n = transfer(file->descriptor(), buffer, moved, count - moved);
        if (n < 0) {
            // A signal interrupted the call before anything moved, so the same range is tried
            // again.
            if (errno == EINTR)
                continue;
            SetLastError(errorFromErrno(errno));
            if (done)
                *done = moved;
            return FALSE;
        }
        if (n == 0)
            break;
        moved += static_cast<DWORD>(n);
    }
    if (done)
        *done = moved;
    return TRUE;
}

} // namespace

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped)
{
    // read advances the descriptor's own offset, the same one SetFilePointer moves, so successive
    // calls continue where the last one stopped.
    return transferAll(handle, buffer, count, read, overlapped, false, [](int fd, LPVOID to, DWORD at, DWORD n) {
        return ::read(fd, static_cast<char*>(to) + at, n);
    });
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped)
{
    return transferAll(handle, buffer, count, written, overlapped, true, [](int fd, LPCVOID from, DWORD at, DWORD n) {
        return ::write(fd, static_cast<const char*>(from) + at, n);
    });
}

DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD moveMethod)
{
    HeldObject<File> file(handle, ObjectKind::File);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    int whence;
    switch (moveMethod) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_SET_FILE_POINTER;
    }
    int64_t offset = distance;
    // With a high word, distance is just the low 32 bits and loses its sign. A distance of -1
    // alone means one byte back; with *distanceHigh = 0 it means 4294967295 forward, and with
    // *distanceHigh = -1 it is -1 again.
    if (distanceHigh)
        offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                      static_cast<uint32_t>(distance));
    // Windows refuses a position before the start rather than clamping it.
    int64_t base = 0;
    // Finds the position the offset counts from, which the check below needs. FILE_BEGIN keeps 0,
    // so any negative offset is refused there.
    if (whence != SEEK_SET) {
        struct stat info;
        if (whence == SEEK_CUR)
            base = lseek(file->descriptor(), 0, SEEK_CUR);
        else if (fstat(file->descriptor(), &info) == 0)
            base = info.st_size;
        else
            base = -1;
        if (base < 0) {
            SetLastError(errorFromErrno(errno));
            return INVALID_SET_FILE_POINTER;
        }
    }
    // With base 100, -100 passes and lands on 0, while -101 is refused. Comparing with -base
    // avoids a sum that could overflow.
    if (offset < -base) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // lseek may go past the end; the file does not grow until something is written there or
    // SetEndOfFile is called.
    const off_t position = lseek(file->descriptor(), static_cast<off_t>(offset), whence);
    if (position < 0) {
        SetLastError(errorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    // Position 0x100000005 is returned as high word 1 and low word 5.
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

BOOL SetEndOfFile(HANDLE handle)
{
    HeldObject<File> file(handle, ObjectKind::File);
    if (!file)
        return FALSE;
    if (!file->canWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A seek of 0 from the current place reads the position without moving it. ftruncate leaves it
    // there as well, and fills any extension with zeros.
    const off_t position = lseek(file->descriptor(), 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->descriptor(), position) != 0) {
        SetLastError(errorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh)
{
    HeldObject<File> file(handle, ObjectKind::File);
    struct stat info;
    if (!file || fstat(file->descriptor(), &info) != 0) {
        // errno has a meaning here just when fstat ran and failed; for a bad handle fstat was not
        // called.
        if (file)
            SetLastError(errorFromErrno(errno));
        return 0xFFFFFFFFu;
    }
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(info.st_size) >> 32);
    // Lets the caller tell a size whose low word is 0xFFFFFFFF from a failure, which returns the
    // same number.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(info.st_size);
}

BOOL GetDiskFreeSpaceA(LPCSTR rootPath, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters)
{
    std::string path = rootPath && *rootPath ? Win32File::resolvePath(rootPath) : std::string(".");
    // Walk up to the nearest folder that exists: the volume is the one that would hold the path.
    struct statvfs info;
    // Any statvfs failure moves one folder up. "/data/new/sub/" loses its last slash and becomes
    // "/data/new", then "/data"; a bare "saves" becomes ".". The walk gives up when "." itself
    // fails or when stripping "/" leaves nothing.
    while (statvfs(path.c_str(), &info) != 0) {
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        const size_t slash = path.rfind('/');
        if (path.empty() || path == ".") {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return FALSE;
        }
        path = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    constexpr DWORD SECTOR = 512;
    // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is 0.
    const uint64_t block = info.f_frsize ? info.f_frsize : info.f_bsize;
    // A block of 4096 bytes becomes a cluster of 8 sectors. Blocks smaller than a sector are
    // grouped into clusters of one sector.
    const DWORD perCluster = block >= SECTOR ? static_cast<DWORD>(block / SECTOR) : 1;
    const uint64_t clusterBytes = static_cast<uint64_t>(perCluster) * SECTOR;
    // Converts blocks to clusters through bytes: ten blocks of 256 bytes make five clusters of
    // 512. Counts too large for a DWORD stop at 0xFFFFFFFF instead of wrapping.
    auto clusters = [&](uint64_t blocks) {
        const uint64_t n = blocks * block / clusterBytes;
        return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(n);
    };
    if (sectorsPerCluster)
        *sectorsPerCluster = perCluster;
    if (bytesPerSector)
        *bytesPerSector = SECTOR;
    if (freeClusters)
        *freeClusters = clusters(info.f_bavail);
    if (totalClusters)
        *totalClusters = clusters(info.f_blocks);
    return TRUE;
}

namespace Win32TestHooks {
// Counts registered File objects, so a file drops out when its destructor runs.
size_t openFileCount()
{
    std::lock_guard<std::mutex> lock(g_filesMutex);
    return g_files.size();
}
} // namespace Win32TestHooks
