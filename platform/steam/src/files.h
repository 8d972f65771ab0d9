// File helpers of the platform stand-in: durable replacement of whole files, reading, folders and
// inter-process locks.
#pragma once

#include <cstddef>
#include <string>

namespace SteamStandIn::files {

enum class ReadStatus { Ok, Missing, Failed };

ReadStatus readFile(const std::string& path, std::string& out);

// Replaces the file at path through a temporary file in the same folder: write, fsync, rename over
// the old file, fsync the folder. A crash at any moment leaves the old or the new file whole (and
// perhaps a stray temporary, which removeStaleTemporaries clears later). The folder must exist.
// On failure errno is that of the step that failed (ENOSPC for a full disk).
bool writeFileDurably(const std::string& path, const void* data, size_t size);

// Steps of writeFileDurably, for the crash switch: 1 temporary created, 2 first half written,
// 3 all written, 4 synced, 5 closed, 6 renamed, 7 folder synced.
constexpr int kWriteSteps = 7;
// Test switch: the next durable write stops at the end of this step as if the process had died
// there (no clean-up) and reports failure. 0 turns it off; it turns itself off once used.
void setCrashStep(int step);

// Removes the file and syncs its folder; false when it did not exist or could not be removed.
bool removeFileDurably(const std::string& path);

// Creates the folder and its missing parents (mode 0700 for the ones created).
bool makeDirectories(const std::string& path);

// Removes temporaries of durable writes left in the folder by processes that no longer run.
void removeStaleTemporaries(const std::string& folder);

// True for names of temporaries that writeFileDurably leaves behind after a crash.
bool isTemporaryName(const std::string& name);

// An exclusive lock on a lock file, held from construction to destruction. It excludes other
// processes and other threads of this process alike (each holder opens the file anew).
class LockFile {
public:
    explicit LockFile(const std::string& path);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace SteamStandIn::files
