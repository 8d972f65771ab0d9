// Named mutexes, seen across processes through a lock file.
//
// The first creator of a name holds an exclusive flock on a file named after it until its last
// handle is closed (or the process ends, when the system drops the lock). Whoever finds the lock
// taken, in this or another process, is told that the object already exists. Ownership and waits
// are not modelled: the program uses a named mutex only to refuse a second instance.
#include "user_internal.h"

#include "kernel/KernelObject.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32user {
namespace {

std::mutex g_namesLock;
class NamedMutex;
std::map<std::string, NamedMutex*>& names()
{
    static std::map<std::string, NamedMutex*> table;
    return table;
}

class NamedMutex final : public Win32Kernel::KernelObject {
public:
    NamedMutex(std::string name, int fd) : KernelObject(Win32Kernel::ObjectKind::Mutex), m_name(std::move(name)), m_fd(fd) {}

protected:
    ~NamedMutex() override
    {
        {
            std::lock_guard<std::mutex> guard(g_namesLock);
            auto it = names().find(m_name);
            if (it != names().end() && it->second == this) names().erase(it);
        }
        if (m_fd >= 0) close(m_fd);  // drops the lock
    }

private:
    std::string m_name;
    int m_fd;
};

// The lock file: only safe characters of the name, plus a hash so that different names never
// share a file, in the user's runtime folder (or /tmp, then with the user id in the name).
std::string lockPath(const std::string& name)
{
    std::string safe;
    uint32_t hash = 2166136261u;
    for (char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (safe.size() < 100) safe += ok ? c : '_';
    }
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08x", hash);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st{};
    if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
        return std::string(runtime) + "/tarnwick-mutex-" + safe + suffix + ".lock";
    return "/tmp/tarnwick-" + std::to_string(getuid()) + "-mutex-" + safe + suffix + ".lock";
}

}  // namespace
}  // namespace win32user

using namespace win32user;

HANDLE CreateMutexA(_SECURITY_ATTRIBUTES*, BOOL, LPCSTR name)
{
    if (!name || !name[0]) {
        // An unnamed mutex is private to its handle; nothing else can find it.
        auto* m = new NamedMutex(std::string(), -1);
        SetLastError(ERROR_SUCCESS);
        return m->handle();
    }
    std::lock_guard<std::mutex> guard(g_namesLock);
    auto it = names().find(name);
    if (it != names().end()) {
        it->second->addHandle();
        SetLastError(ERROR_ALREADY_EXISTS);
        return it->second->handle();
    }
    int fd = open(lockPath(name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    bool exists = false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            close(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        // Another process holds it: hand out a handle that does not keep the lock.
        exists = true;
        close(fd);
        fd = -1;
    }
    auto* m = new NamedMutex(name, fd);
    if (!exists) names()[name] = m;
    SetLastError(exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return m->handle();
}
