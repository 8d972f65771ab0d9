#include "files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SteamStandIn::files {

namespace {

const char kTempPrefix[] = ".tw-tmp-";
std::atomic<int> g_crashStep{0};
std::atomic<unsigned> g_tempCounter{0};

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// True when the crash switch asks to stop after this step; it is consumed then.
bool crashesAfter(int step)
{
    int expected = step;
    return g_crashStep.load(std::memory_order_relaxed) == step &&
           g_crashStep.compare_exchange_strong(expected, 0);
}

// Test switch of a whole program: TARNWICK_KILL_AT_WRITE="<file name>:<step>" makes the process
// SIGKILL itself at the end of that step of the first durable write of the file, so that a drill
// can stop the real program at any point of a save and check what a restart finds.
struct KillSwitch {
    std::string name;
    int step = 0;
};

const KillSwitch& killSwitch()
{
    static const KillSwitch value = [] {
        KillSwitch k;
        const char* text = std::getenv("TARNWICK_KILL_AT_WRITE");
        const char* colon = text ? std::strrchr(text, ':') : nullptr;
        if (colon) {
            k.name.assign(text, static_cast<size_t>(colon - text));
            k.step = std::atoi(colon + 1);
        }
        return k;
    }();
    return value;
}

// The crash switch, or the kill switch when the write is the one it names.
bool stopsAfter(int step, bool killTarget)
{
    if (killTarget && killSwitch().step == step) ::kill(::getpid(), SIGKILL);
    return crashesAfter(step);
}

}  // namespace

void setCrashStep(int step) { g_crashStep.store(step); }

bool isTemporaryName(const std::string& name) { return name.rfind(kTempPrefix, 0) == 0; }

ReadStatus readFile(const std::string& path, std::string& out)
{
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return ReadStatus::Failed;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ReadStatus::Ok;
}

bool writeFileDurably(const std::string& path, const void* data, size_t size)
{
    const std::string folder = folderOf(path);
    const std::string temp = folder + "/" + kTempPrefix + std::to_string(::getpid()) + "-" +
                             std::to_string(g_tempCounter.fetch_add(1)) + "-" + baseOf(path);
    const char* bytes = static_cast<const char*>(data);
    const bool killTarget = !killSwitch().name.empty() && killSwitch().name == baseOf(path);

    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // From here a simulated crash leaves everything as it is, as a dead process would.
    if (stopsAfter(1, killTarget)) { ::close(fd); return false; }
    // The first failure's errno is what the caller is told (a full disk is told apart from other
    // failures by it), not that of the clean-up after it.
    int error = 0;
    const auto step = [&error](bool ok) {
        if (!ok && error == 0) error = errno != 0 ? errno : EIO;
        return ok;
    };
    const size_t half = size / 2;
    bool ok = step(writeAll(fd, bytes, half));
    if (ok && stopsAfter(2, killTarget)) { ::close(fd); return false; }
    ok = ok && step(writeAll(fd, bytes + half, size - half));
    if (ok && stopsAfter(3, killTarget)) { ::close(fd); return false; }
    ok = ok && step(::fsync(fd) == 0);
    if (ok && stopsAfter(4, killTarget)) { ::close(fd); return false; }
    ok = step(::close(fd) == 0) && ok;
    if (ok && stopsAfter(5, killTarget)) return false;
    ok = ok && step(::rename(temp.c_str(), path.c_str()) == 0);
    if (!ok) {
        ::unlink(temp.c_str());
        errno = error;
        return false;
    }
    if (stopsAfter(6, killTarget)) return false;
    // The rename is only durable once the folder's entry is on disk.
    ok = syncFolder(folder);
    if (stopsAfter(7, killTarget)) return false;
    return ok;
}

bool removeFileDurably(const std::string& path)
{
    if (::unlink(path.c_str()) != 0) return false;
    syncFolder(folderOf(path));
    return true;
}

bool makeDirectories(const std::string& path)
{
    if (path.empty()) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string parent = folderOf(path);
    if (parent != path && parent != "." && parent != "/" && !makeDirectories(parent)) return false;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    syncFolder(parent);
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void removeStaleTemporaries(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!isTemporaryName(name)) continue;
        const long pid = std::strtol(name.c_str() + sizeof kTempPrefix - 1, nullptr, 10);
        if (pid <= 0) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;   // still running
        ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(dir);
}

LockFile::LockFile(const std::string& path)
{
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        ::close(fd_);
        fd_ = -1;
        return;
    }
}

LockFile::~LockFile()
{
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

}  // namespace SteamStandIn::files
