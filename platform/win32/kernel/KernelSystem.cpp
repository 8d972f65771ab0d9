// Errors, system information, user and machine names.
#include "kernel/KernelInternal.h"

#include <pwd.h>
#include <sched.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Win32Kernel {

namespace {

// Thread-local, so a failure in one thread does not overwrite the code another is about to read.
// Successful calls in this file leave the old value in place, so it means something only right
// after a call that reported failure.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// Asks for the affinity set first, so a process confined to 2 of 16 processors counts 2. The
// number of online processors is the fallback, for instance when the kernel's mask does not fit in
// a cpu_set_t, and 1 is the floor.
DWORD countProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<DWORD>(count);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<DWORD>(online) : 1;
}

// The texts carry no line end, because FormatMessageA appends it. Null for an unlisted code tells
// that caller to make up its own text.
const char* systemMessage(DWORD code)
{
    switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
    case ERROR_WRITE_PROTECT: return "The media is write protected.";
    case ERROR_SHARING_VIOLATION: return "The process cannot access the file because it is being used by another process.";
    case ERROR_HANDLE_EOF: return "Reached the end of the file.";
    case ERROR_NOT_SUPPORTED: return "The request is not supported.";
    case ERROR_FILE_EXISTS: return "The file exists.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
    case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    case ERROR_MORE_DATA: return "More data is available.";
    case ERROR_NO_MORE_ITEMS: return "No more data is available.";
    case ERROR_TOO_MANY_POSTS: return "Too many posts were made to a semaphore.";
    case ERROR_NOT_FOUND: return "Element not found.";
    default: return nullptr;
    }
}

// Copies `text` into a caller's buffer of `*size` characters. On success *size becomes the
// characters written, with or without the terminator as `countTerminator` says; when the buffer is
// too small, *size becomes the size needed (with the terminator) and `tooSmallError` is set.
BOOL copyName(const std::string& text, LPSTR buffer, LPDWORD size, bool countTerminator, DWORD tooSmallError)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // One more than the length, for the terminator: "anna" needs 5. With countTerminator a
    // successful copy reports 5, without it 4.
    const DWORD needed = static_cast<DWORD>(text.size() + 1);
    // A null buffer takes the same path as a short one, so callers can ask for the size first and
    // allocate afterwards.
    if (!buffer || *size < needed) {
        *size = needed;
        SetLastError(tooSmallError);
        return FALSE;
    }
    std::memcpy(buffer, text.c_str(), needed);
    *size = countTerminator ? needed : needed - 1;
    return TRUE;
}

std::string hostName()
{
    // Zero-filled, and gethostname is given one byte less than the array holds, so the name stays
    // terminated even if it is cut off at the limit.
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

// The DNS domain: what the host name carries after its first dot, else the system's domain name.
// Nothing here asks a name server.
std::string domainName(const std::string& host)
{
    // "pc.example.org" gives "example.org"; the system's domain name is asked for only when the
    // host name has no dot.
    const size_t dot = host.find('.');
    if (dot != std::string::npos)
        return host.substr(dot + 1);
    char domain[256] = {};
    // Linux reports "(none)" when no domain name has been set, which counts here as no domain at
    // all.
    if (getdomainname(domain, sizeof(domain) - 1) != 0 || std::strcmp(domain, "(none)") == 0)
        return std::string();
    return domain;
}

} // namespace

// Counted on the first call and kept, so the mask, the system information and the range checks on
// threads agree for the whole run, even if the affinity changes later.
DWORD processorCount()
{
    static const DWORD count = countProcessors();
    return count;
}

DWORD_PTR processAffinityMask()
{
    const DWORD count = processorCount();
    // 4 processors give (1 << 4) - 1 = 15, four low bits. From 64 up the full mask is returned
    // directly, since shifting a 64-bit value by 64 is undefined.
    return count >= 64 ? ~static_cast<DWORD_PTR>(0) : (static_cast<DWORD_PTR>(1) << count) - 1;
}

} // namespace Win32Kernel

using namespace Win32Kernel;

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD error)
{
    t_lastError = error;
}

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, va_list*)
{
    // Messages come from the built-in table alone, so a request without the system flag is
    // refused. The buffer is needed in both modes: it receives either the text or the pointer to
    // it.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Declared outside the branch below because `text` may point into it until the message string
    // is built.
    char unknown[64];
    const char* text = systemMessage(messageId);
    if (!text) {
        std::snprintf(unknown, sizeof(unknown), "Unknown error %u.", static_cast<unsigned>(messageId));
        text = unknown;
    }
    std::string message = std::string(text) + "\r\n";
    // The length leaves out the terminator: "Access is denied." has 17 characters, the line end
    // makes 19, and a caller's buffer must hold 20.
    const DWORD length = static_cast<DWORD>(message.size());
    // In this mode `buffer` is really the address of a pointer, which receives a new block, and
    // `size` is not looked at. The caller owns the block and gives it back through LocalFree.
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        char* block = static_cast<char*>(std::malloc(message.size() + 1));
        if (!block) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(block, message.c_str(), message.size() + 1);
        *reinterpret_cast<LPSTR*>(buffer) = block;
        return length;
    }
    if (size < length + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, message.c_str(), message.size() + 1);
    return length;
}

// Must stay paired with the malloc in FormatMessageA. Null is accepted, as free ignores it, and
// the null result signals success.
HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}

void GetSystemInfo(LPSYSTEM_INFO info)
{
    if (!info)
        return;
    // Clears the whole structure first, so the members not assigned below read as zero and not as
    // leftovers of the caller's memory.
    std::memset(info, 0, sizeof(*info));
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000));
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x7ffffffeffffULL));
    info->dwActiveProcessorMask = processAffinityMask();
    info->dwNumberOfProcessors = processorCount();
    info->dwProcessorType = 8664;   // PROCESSOR_AMD_X8664
    info->dwAllocationGranularity = 65536;
    info->wProcessorLevel = 6;
}

BOOL GetUserNameA(LPSTR buffer, LPDWORD size)
{
    std::string name;
    struct passwd record;
    struct passwd* found = nullptr;
    char scratch[4096];
    // A return of 0 with `found` null means the user has no entry, so both are tested. The name
    // points into `scratch` and is copied out while that array is alive.
    if (getpwuid_r(geteuid(), &record, scratch, sizeof(scratch), &found) == 0 && found && found->pw_name)
        name = found->pw_name;
    // A user id without a password entry falls back to USER, then to LOGNAME if USER is unset or
    // empty.
    if (name.empty()) {
        const char* fromEnvironment = std::getenv("USER");
        if (!fromEnvironment || !*fromEnvironment)
            fromEnvironment = std::getenv("LOGNAME");
        if (fromEnvironment)
            name = fromEnvironment;
    }
    if (name.empty()) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    // The size reported here includes the terminator, while GetComputerNameExA reports its size
    // without it.
    return copyName(name, buffer, size, true, ERROR_INSUFFICIENT_BUFFER);
}

BOOL GetComputerNameExA(COMPUTER_NAME_FORMAT format, LPSTR buffer, LPDWORD size)
{
    const std::string host = hostName();
    // Cuts at the first dot. Without a dot, find returns npos and substr keeps the whole name.
    const std::string shortHost = host.substr(0, host.find('.'));
    std::string name;
    switch (format) {
    case ComputerNameNetBIOS:
    case ComputerNamePhysicalNetBIOS:
        // NetBIOS names hold at most 15 characters and are given in upper case.
        name = shortHost.substr(0, 15);
        // The cast to unsigned char matters: toupper is undefined for negative values, which a
        // plain char above 127 can be.
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        break;
    case ComputerNameDnsHostname:
    case ComputerNamePhysicalDnsHostname:
        name = shortHost;
        break;
    case ComputerNameDnsDomain:
    case ComputerNamePhysicalDnsDomain:
        name = domainName(host);
        break;
    case ComputerNameDnsFullyQualified:
    case ComputerNamePhysicalDnsFullyQualified: {
        const std::string domain = domainName(host);
        // With no domain the short name stands alone, so the result does not end in a dot.
        name = domain.empty() ? shortHost : shortHost + "." + domain;
        break;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A short buffer is reported as ERROR_MORE_DATA here, not as the ERROR_INSUFFICIENT_BUFFER of
    // GetUserNameA; callers that retry test for the particular code.
    return copyName(name, buffer, size, false, ERROR_MORE_DATA);
}
