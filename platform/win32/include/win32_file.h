// Windows file calls as the engine uses them: open or create, read, write, move the file pointer,
// cut the file at the pointer, close (CloseHandle of win32_kernel.h), and the volume's sector size.
// Our own Linux stand-in over POSIX.
//
// Paths: backslashes are separators. The data tree stores file names in lower case while data and
// code name them in any case, so a path that does not exist as given is looked up component by
// component without regard to ASCII case; the first entry that matches is taken.
//
// Sharing: handles of this process honour each other's share modes as Windows does (a file opened
// with no sharing cannot be opened again until it is closed); other processes are not seen.
#pragma once

#include "win32_types.h"

#include "win32_kernel.h"   // CloseHandle, SECURITY_ATTRIBUTES

// Access rights (the generic ones and the file-specific ones are both understood).
#define GENERIC_READ      0x80000000u
#define GENERIC_WRITE     0x40000000u
#define FILE_READ_DATA    0x00000001u
#define FILE_WRITE_DATA   0x00000002u
#define FILE_APPEND_DATA  0x00000004u

#define FILE_SHARE_READ   0x00000001u
#define FILE_SHARE_WRITE  0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

// Creation dispositions.
#define CREATE_NEW        1u
#define CREATE_ALWAYS     2u
#define OPEN_EXISTING     3u
#define OPEN_ALWAYS       4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY   0x00000001u
#define FILE_ATTRIBUTE_NORMAL     0x00000080u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_RANDOM_ACCESS   0x10000000u

// Move methods of SetFilePointer.
#define FILE_BEGIN   0u
#define FILE_CURRENT 1u
#define FILE_END     2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_DISK_FULL     112u

struct _OVERLAPPED;
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

// INVALID_HANDLE_VALUE on failure, with GetLastError: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED (also for a directory), ERROR_SHARING_VIOLATION, ERROR_FILE_EXISTS,
// ERROR_INVALID_PARAMETER. CREATE_ALWAYS and OPEN_ALWAYS on an existing file set
// ERROR_ALREADY_EXISTS on success. Template files and overlapped I/O are not supported.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);

// Reads up to `count` bytes; TRUE with *read = 0 at the end of the file. `overlapped` must be null.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped);
// Writes all `count` bytes or fails (ERROR_DISK_FULL, ERROR_ACCESS_DENIED ...).
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
// Moves the file pointer. Without `distanceHigh` the distance is a signed 32-bit value; with it,
// the two form a signed 64-bit distance and *distanceHigh receives the high word of the new
// position. Returns the low word of the new position, INVALID_SET_FILE_POINTER on failure (the last
// error is cleared on success, so a position whose low word is all ones can be told apart).
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
// Cuts (or extends) the file at the file pointer; needs write access.
BOOL SetEndOfFile(HANDLE file);
// The size of an open file; the high word goes to *sizeHigh when given.
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);

// Geometry of the volume holding `rootPath` (any existing path, or a path below an existing folder;
// null means the working directory). Sectors are reported as 512 bytes.
BOOL GetDiskFreeSpaceA(LPCSTR rootPath, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters);

namespace Win32TestHooks {
// File handles open right now (tests check that nothing is left open).
size_t openFileCount();
} // namespace Win32TestHooks
