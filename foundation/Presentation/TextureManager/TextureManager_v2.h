// The one texture cache: every texture the game shows is obtained from it by file path and given
// back by path or by texture. Each file is read once per database; entries are counted, their bytes
// accounted, their number limited, and every cached texture can be uploaded again after a device
// reset. Safe to call from the main thread and a preload thread at the same time.
#pragma once

#include <cstdint>

namespace ZEMA {
class PTexture;
}

namespace TextureManager_v2 {
constexpr uint32_t MAX_ENTRIES = 500;
constexpr uint32_t BYTE_BUDGET = 209715200;
// The largest texture file the cache reads.
constexpr uint32_t MAX_FILE_BYTES = 16777345;
constexpr uint32_t KEY_SIZE = 260;

// Database 0 means the application database. Adds one reference; null when the file is missing,
// too large, not a texture, the database is gone or the table is full.
ZEMA::PTexture* load(const char* path, uint32_t database = 0, bool queue = false);
bool preload(const char* path);
// Releases one reference; false when no entry has the key.
bool destroy(uint32_t database, const char* path);
bool destroy(ZEMA::PTexture* texture);
bool destroyByPath(const char* path, uint32_t database = 0);
void reuploadAll();
// Drops every entry no one holds; true when the table is then empty.
bool dropUnreferenced();

// Inspection.
uint32_t entryCount();
uint32_t byteTotal();
int32_t referenceCount(const char* path, uint32_t database = 0);
// The key a path is cached under.
void makeKey(const char* path, char* key);
}
