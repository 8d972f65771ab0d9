// The remote-storage interface of a client: files in <data home>/tarnwick/<user id>/remote/.
#pragma once

#include "steam_api.h"

#include <mutex>
#include <string>

namespace SteamStandIn {

class Client;

class RemoteStorageImpl final : public ISteamRemoteStorage {
public:
    // Total space of a store whose settings give none; a write that would pass it fails.
    static constexpr uint64 kQuotaBytes = 100ull * 1024 * 1024;

    explicit RemoteStorageImpl(Client& client) : client_(client) {}

    bool FileWrite(const char* pchFile, const void* pvData, int32 cubData) override;
    int32 FileRead(const char* pchFile, void* pvData, int32 cubDataToRead) override;
    bool FileExists(const char* pchFile) override;
    int32 GetFileSize(const char* pchFile) override;
    bool FileDelete(const char* pchFile) override;
    bool GetQuota(uint64* pnTotalBytes, uint64* puAvailableBytes) override;
    bool IsCloudEnabledForAccount() override;
    bool IsCloudEnabledForApp() override;

    // Called when the client starts: clears temporaries of interrupted writes.
    void onInit();

    // A plain file name that stays inside the store.
    static bool isValidName(const char* name);

private:
    // The path of a valid name in the store, "" (after a warning) otherwise.
    std::string pathOf(const char* name);
    std::string folder() const;
    uint64 usedBytes() const;
    uint64 quotaBytes() const;

    Client& client_;
    std::mutex mutex_;
    // Size of the last write refused for lack of room, 0 when the last write was not: the disk
    // under the store can be fuller than the quota says, and only a refused write tells.
    uint64 refusedBytes_ = 0;
};

}  // namespace SteamStandIn
