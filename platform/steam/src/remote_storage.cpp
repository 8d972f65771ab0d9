#include "remote_storage.h"

#include "client.h"
#include "files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace SteamStandIn {

namespace {
constexpr size_t kMaxNameBytes = 259;
}

bool RemoteStorageImpl::isValidName(const char* name)
{
    if (!name) return false;
    const size_t length = std::strlen(name);
    // A leading dot is refused too: it hides a file and is how temporaries of writes are named.
    if (length == 0 || length > kMaxNameBytes || name[0] == '.') return false;
    if (std::strstr(name, "..")) return false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

std::string RemoteStorageImpl::folder() const
{
    const std::string user = client_.userFolder();
    return user.empty() ? "" : user + "/remote";
}

std::string RemoteStorageImpl::pathOf(const char* name)
{
    if (!client_.initialised()) return "";
    if (!isValidName(name)) {
        client_.warn(std::string("remote storage: refused the file name \"") + (name ? name : "(null)") + "\"");
        return "";
    }
    const std::string dir = folder();
    return dir.empty() ? "" : dir + "/" + name;
}

uint64 RemoteStorageImpl::quotaBytes() const
{
    const uint64 configured = client_.settings().remoteQuotaBytes;
    return configured != 0 ? configured : kQuotaBytes;
}

uint64 RemoteStorageImpl::usedBytes() const
{
    uint64 total = 0;
    const std::string dir = folder();
    DIR* d = dir.empty() ? nullptr : ::opendir(dir.c_str());
    if (!d) return 0;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (!isValidName(name.c_str())) continue;
        struct stat st;
        if (::stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += static_cast<uint64>(st.st_size);
    }
    ::closedir(d);
    return total;
}

void RemoteStorageImpl::onInit()
{
    const std::string dir = folder();
    if (!dir.empty()) files::removeStaleTemporaries(dir);
}

bool RemoteStorageImpl::FileWrite(const char* pchFile, const void* pvData, int32 cubData)
{
    const std::string path = pathOf(pchFile);
    if (path.empty() || cubData < 0 || (cubData > 0 && !pvData)) return false;
    std::lock_guard lock(mutex_);
    refusedBytes_ = 0;
    // The file being replaced stays until the new one is renamed over it: both take room meanwhile.
    if (usedBytes() + static_cast<uint64>(cubData) > quotaBytes()) {
        client_.warn(std::string("remote storage: no room for \"") + pchFile + "\"");
        refusedBytes_ = static_cast<uint64>(cubData);
        return false;
    }
    if (!client_.ensureUserFolder() || !files::makeDirectories(folder())) return false;
    errno = 0;
    if (files::writeFileDurably(path, pvData, static_cast<size_t>(cubData))) return true;
    if (errno == ENOSPC || errno == EDQUOT) {
        client_.warn(std::string("remote storage: the disk has no room for \"") + pchFile + "\"");
        refusedBytes_ = static_cast<uint64>(cubData);
    }
    return false;
}

int32 RemoteStorageImpl::FileRead(const char* pchFile, void* pvData, int32 cubDataToRead)
{
    const std::string path = pathOf(pchFile);
    if (path.empty() || cubDataToRead <= 0 || !pvData) return 0;
    std::string bytes;
    {
        std::lock_guard lock(mutex_);
        if (files::readFile(path, bytes) != files::ReadStatus::Ok) return 0;
    }
    const size_t n = std::min(bytes.size(), static_cast<size_t>(cubDataToRead));
    std::memcpy(pvData, bytes.data(), n);
    return static_cast<int32>(n);
}

bool RemoteStorageImpl::FileExists(const char* pchFile)
{
    const std::string path = pathOf(pchFile);
    struct stat st;
    std::lock_guard lock(mutex_);
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int32 RemoteStorageImpl::GetFileSize(const char* pchFile)
{
    const std::string path = pathOf(pchFile);
    struct stat st;
    std::lock_guard lock(mutex_);
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<int32>(st.st_size);
}

bool RemoteStorageImpl::FileDelete(const char* pchFile)
{
    const std::string path = pathOf(pchFile);
    std::lock_guard lock(mutex_);
    if (path.empty() || !files::removeFileDurably(path)) return false;
    refusedBytes_ = 0;
    return true;
}

bool RemoteStorageImpl::GetQuota(uint64* pnTotalBytes, uint64* puAvailableBytes)
{
    if (!client_.initialised() || !pnTotalBytes || !puAvailableBytes) return false;
    std::lock_guard lock(mutex_);
    const uint64 quota = quotaBytes();
    const uint64 used = usedBytes();
    *pnTotalBytes = quota;
    *puAvailableBytes = used >= quota ? 0 : quota - used;
    // The free blocks a file system reports say nothing of a write that was refused (a read-only
    // pseudo file system has none and no lack of room): only the refusal itself tells that the
    // disk is fuller than the quota.
    if (refusedBytes_ != 0 && refusedBytes_ - 1 < *puAvailableBytes) *puAvailableBytes = refusedBytes_ - 1;
    return true;
}

bool RemoteStorageImpl::IsCloudEnabledForAccount() { return client_.initialised(); }

bool RemoteStorageImpl::IsCloudEnabledForApp() { return client_.initialised(); }

}  // namespace SteamStandIn
