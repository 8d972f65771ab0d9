// The table of mounted archives: up to 20 zip archives, each under a path prefix ("res/menus/",
// "data/"), asked in slot order before the disk. A successful read moves its archive one slot
// forward, so the busiest archives are found first. Every operation here may run on any thread.
#pragma once

#include <cstdint>

class ZipArchive;

constexpr int ARCHIVE_SLOT_COUNT = 20;

// Clears the table and points the zip layer's allocation hooks at the engine allocator.
void initArchiveMounts();
// Mounts the archive in the first free slot. False when the zip cannot be opened or every slot is
// taken (true then only when the same archive is already mounted under the same prefix).
bool mountArchive(const char* archivePath, const char* mountPrefix, bool useIndex, bool inMemory,
                  const char* cataloguePath);
// The entry named by `path` (normalised and lower-cased here) from the first archive that holds
// it whole: the caller's buffer when given (it must hold the entry and one more byte), else a new
// engine block (free with alignedFree). The block ends with one zero byte that *outLength counts.
void* readFileFromArchives(const char* path, uint32_t* outLength, void* buffer, uint32_t capacity);
bool archiveFileExists(const char* path);
void unmountAllArchives();

// The archive in a slot, or null; for tests and diagnostics.
const ZipArchive* archiveInSlot(int slot);
