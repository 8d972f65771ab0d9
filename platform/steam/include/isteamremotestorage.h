// The remote-storage interface of the game-platform client: the user's own file store. The calls
// are safe from any thread. File names are plain names: a name with a path separator, "..", a
// leading dot or a control character is refused.
#pragma once

#include "steam_types.h"

class ISteamRemoteStorage {
public:
    // Replaces the whole file; a crash during the write leaves the old or the new file, never a mix.
    virtual bool FileWrite(const char* pchFile, const void* pvData, int32 cubData) = 0;
    // Reads up to cubDataToRead bytes from the start of the file; the number of bytes read, 0 when
    // the file is missing.
    virtual int32 FileRead(const char* pchFile, void* pvData, int32 cubDataToRead) = 0;
    virtual bool FileExists(const char* pchFile) = 0;
    virtual int32 GetFileSize(const char* pchFile) = 0;
    // False when the file did not exist or could not be removed.
    virtual bool FileDelete(const char* pchFile) = 0;
    virtual bool GetQuota(uint64* pnTotalBytes, uint64* puAvailableBytes) = 0;
    virtual bool IsCloudEnabledForAccount() = 0;
    virtual bool IsCloudEnabledForApp() = 0;

protected:
    ~ISteamRemoteStorage() = default;
};
