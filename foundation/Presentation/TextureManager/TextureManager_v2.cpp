/*
 * Keeps one loaded texture per normalized path and database, shared by reference count. A load
 * looks in the table under the lock, reads and uploads the file without it, then locks again to
 * insert the entry or adopt one that another thread added meanwhile. Releasing the last reference
 * unlinks the entry from the table. Entries that leave the table are collected under the lock and
 * freed after it is let go, because freeing involves the render thread. Entry count and byte total
 * have limits, but a texture still held is not evicted to meet them.
 */
#include "TextureManager_v2.h"

#include <cstring>
#include <vector>

#include "engine/core/PDatabase.h"
#include "engine/core/PPlatform.h"
#include "engine/materials/PTexture.h"
#include "engine/materials/PUtilityDDS.h"
#include "engine/scene/PStream.h"
#include "foundation/FileAccess.h"
#include "foundation/IEngine.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"

using namespace ZEMA;

namespace {

struct TextureCacheEntry {
    PTexture* texture = nullptr;
    int32_t referenceCount = 0;
    uint32_t byteSize = 0;
    uint32_t database = 0;
    char path[TextureManager_v2::KEY_SIZE] = {};
};

// One lock around each operation; it is never held while the render thread is waited for (an
// upload or release requested from a preload thread waits for the main thread, which may itself be
// waiting for this lock).
// The GUI's textures hold entries until the GUI lets them go, which may come after static
// destruction has begun or not at all before the process ends: the lock and the table are made on
// first use and never destroyed.
PMutex& cacheMutex()
{
    // Initialization of a local static is thread-safe, so threads arriving together get the same
    // mutex.
    static PMutex* mutex = new PMutex;
    return *mutex;
}
std::vector<TextureCacheEntry*>& cacheTable()
{
    static auto* table = new std::vector<TextureCacheEntry*>;
    return *table;
}
// Sum of byteSize over the entries in the table. It changes together with the table, under the
// lock.
uint32_t s_byteTotal = 0;

uint32_t resolveDatabase(uint32_t database) { return database ? database : presentationDatabase(); }

// Call with the lock held, and use the returned entry only while holding it: another thread may
// unlink and free it afterwards.
TextureCacheEntry* findByKey(const char* key, uint32_t database)
{
    for (TextureCacheEntry* entry : cacheTable())
        if (entry->database == database && std::strcmp(entry->path, key) == 0) return entry;
    return nullptr;
}

// Takes the entry out of the table (lock held); the caller frees it with freeEntry once unlocked.
void unlinkEntry(size_t index)
{
    s_byteTotal -= cacheTable()[index]->byteSize;
    cacheTable().erase(cacheTable().begin() + static_cast<std::ptrdiff_t>(index));
}

void freeEntry(TextureCacheEntry* entry)
{
    if (entry->texture) {
        // The render side lets go of the texture before the object is deleted. Deletion itself
        // happens only under the lock of the entry's database.
        ThreadedRenderInterfaceAction::releaseTexture(entry->texture);
        PDatabaseLock lock(entry->database, false);
        if (lock) delete entry->texture;
    }
    delete entry;
}

void ageUnreferenced()
{
    for (TextureCacheEntry* entry : cacheTable())
        if (entry->referenceCount <= 0) --entry->referenceCount;
}

// The lowest-counted entry when no one holds it (lock held); null otherwise.
TextureCacheEntry* purgeOne()
{
    if (cacheTable().empty()) return nullptr;
    size_t lowest = 0;
    for (size_t i = 1; i < cacheTable().size(); ++i)
        if (cacheTable()[i]->referenceCount < cacheTable()[lowest]->referenceCount) lowest = i;
    // If even the lowest count is positive, every entry is in use and nothing may be evicted.
    if (cacheTable()[lowest]->referenceCount > 0) return nullptr;
    TextureCacheEntry* entry = cacheTable()[lowest];
    unlinkEntry(lowest);
    return entry;
}

PTexture* readTexture(const char* key, uint32_t database, bool queue)
{
    PStream* stream = IEngine::openMemoryStream(key, nullptr, 0);
    if (!stream) return nullptr;
    PTexture* texture = nullptr;
    if (stream->sizeRaw() <= int64_t(TextureManager_v2::MAX_FILE_BYTES)) {
        // The database lock ends with this block, before the upload below, which can wait for the
        // main thread.
        PDatabaseLock lock(database, false);
        if (lock) {
            texture = PUtilityDDS::readTexture(stream, lock.get(), false);
            // The texture takes the key as its name only if no object in the database has that
            // name already.
            if (texture && !lock->hasObject(key)) texture->rename(key);
        }
    }
    delete stream;
    if (texture) ThreadedRenderInterfaceAction::uploadTexture(texture, queue);
    return texture;
}

} // namespace

void TextureManager_v2::makeKey(const char* path, char* key)
{
    std::memset(key, 0, KEY_SIZE);
    if (!path) return;
    char cut[KEY_SIZE] = {};
    // strncpy adds no terminator when it cuts a long path; the zeroed buffer supplies it.
    std::strncpy(cut, path, KEY_SIZE - 1);
    normalizeResourcePath(cut, key, KEY_SIZE);
    key[KEY_SIZE - 1] = '\0';
}

// A non-null result carries one reference, which the caller gives back through destroy. Null means
// no reference was taken.
PTexture* TextureManager_v2::load(const char* path, uint32_t database, bool queue)
{
    if (!path) return nullptr;
    char key[KEY_SIZE];
    makeKey(path, key);
    // Resolved before the lookup, so that 0 and the presentation database's own number find the
    // same entry.
    database = resolveDatabase(database);
    std::vector<TextureCacheEntry*> purged;
    {
        ScopedLock lock(cacheMutex());
        if (TextureCacheEntry* entry = findByKey(key, database)) {
            ++entry->referenceCount;
            return entry->texture;
        }
        if (cacheTable().size() >= MAX_ENTRIES)
            if (TextureCacheEntry* dropped = purgeOne()) purged.push_back(dropped);
        if (cacheTable().size() >= MAX_ENTRIES) {
            // Let go early because freeEntry must not run under the cache lock.
            lock.release();
            for (TextureCacheEntry* entry : purged) freeEntry(entry);
            return nullptr;
        }
    }
    for (TextureCacheEntry* entry : purged) freeEntry(entry);
    purged.clear();

    // Reading without the lock keeps other threads from waiting on the file, but the table may
    // change meanwhile, so both the key and the entry limit are checked again below.
    PTexture* texture = readTexture(key, database, queue);
    if (!texture) return nullptr;

    auto* made = new TextureCacheEntry;
    made->texture = texture;
    made->referenceCount = 1;
    // The size is stored once so that unlinkEntry subtracts exactly what was added here.
    made->byteSize = static_cast<uint32_t>(texture->getLocalDataSize());
    made->database = database;
    std::memcpy(made->path, key, KEY_SIZE);
    PTexture* result = texture;
    {
        ScopedLock lock(cacheMutex());
        // Another thread may have read the same key meanwhile: keep theirs.
        if (TextureCacheEntry* entry = findByKey(key, database)) {
            ++entry->referenceCount;
            result = entry->texture;
            // The duplicate never entered the table or the byte total, so it only needs freeing
            // after the unlock.
            purged.push_back(made);
        } else if (cacheTable().size() >= MAX_ENTRIES) {
            result = nullptr;
            purged.push_back(made);
        } else {
            cacheTable().push_back(made);
            s_byteTotal += made->byteSize;
            // The new entry already has count 1, so purgeOne cannot choose it. When all entries
            // are held the loop stops and the total stays over the budget.
            while (s_byteTotal > BYTE_BUDGET) {
                TextureCacheEntry* dropped = purgeOne();
                if (!dropped) break;
                purged.push_back(dropped);
            }
        }
    }
    for (TextureCacheEntry* entry : purged) freeEntry(entry);
    return result;
}

// Success keeps the reference that load took, so it needs a matching destroy.
bool TextureManager_v2::preload(const char* path) { return load(path, 0, false) != nullptr; }

namespace {
bool releaseEntry(const char* key, uint32_t database, PTexture* texture)
{
    TextureCacheEntry* removed = nullptr;
    {
        ScopedLock lock(cacheMutex());
        size_t index = 0;
        for (; index < cacheTable().size(); ++index) {
            const TextureCacheEntry* entry = cacheTable()[index];
            // A given texture is matched by pointer alone; the key is null in that case and must
            // not reach strcmp.
            if (texture ? entry->texture == texture
                        : entry->database == database && std::strcmp(entry->path, key) == 0)
                break;
        }
        if (index == cacheTable().size()) return false;
        TextureCacheEntry* entry = cacheTable()[index];
        if (entry->referenceCount == 1) ageUnreferenced();
        // With count 2 the entry stays and true is still returned; with count 1 it leaves the
        // table here and is freed after the unlock.
        if (--entry->referenceCount == 0) {
            removed = entry;
            unlinkEntry(index);
        }
    }
    if (removed) freeEntry(removed);
    return true;
}
} // namespace

bool TextureManager_v2::destroy(uint32_t database, const char* path)
{
    if (!path) return false;
    char key[KEY_SIZE];
    makeKey(path, key);
    return releaseEntry(key, resolveDatabase(database), nullptr);
}

bool TextureManager_v2::destroy(PTexture* texture)
{
    return texture ? releaseEntry(nullptr, 0, texture) : false;
}

bool TextureManager_v2::destroyByPath(const char* path, uint32_t database) { return destroy(database, path); }

void TextureManager_v2::reuploadAll()
{
    // The pointers are copied so that the uploads, which can wait for the main thread, run without
    // the lock.
    std::vector<PTexture*> textures;
    {
        ScopedLock lock(cacheMutex());
        for (const TextureCacheEntry* entry : cacheTable()) textures.push_back(entry->texture);
    }
    for (PTexture* texture : textures) ThreadedRenderInterfaceAction::uploadTexture(texture, false);
}

bool TextureManager_v2::dropUnreferenced()
{
    std::vector<TextureCacheEntry*> dropped;
    bool empty = false;
    {
        ScopedLock lock(cacheMutex());
        for (size_t i = 0; i < cacheTable().size();) {
            if (cacheTable()[i]->referenceCount <= 0) {
                dropped.push_back(cacheTable()[i]);
                // The index stays put, because erasing moves the next entry into this position.
                unlinkEntry(i);
            } else {
                ++i;
            }
        }
        empty = cacheTable().empty();
    }
    for (TextureCacheEntry* entry : dropped) freeEntry(entry);
    return empty;
}

uint32_t TextureManager_v2::entryCount()
{
    ScopedLock lock(cacheMutex());
    return static_cast<uint32_t>(cacheTable().size());
}

uint32_t TextureManager_v2::byteTotal()
{
    ScopedLock lock(cacheMutex());
    return s_byteTotal;
}

int32_t TextureManager_v2::referenceCount(const char* path, uint32_t database)
{
    char key[KEY_SIZE];
    makeKey(path, key);
    ScopedLock lock(cacheMutex());
    // Resolves the database as load does, so the same arguments reach the same entry.
    const TextureCacheEntry* entry = findByKey(key, resolveDatabase(database));
    return entry ? entry->referenceCount : 0;
}
