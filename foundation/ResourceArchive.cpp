// The table of mounted archives. The main thread and a state's preload thread read files at the
// same time, and a zip handle has a single read position, so one lock guards the table and every
// archive in it; an archive is opened and indexed before it joins the table, outside the lock.
#include "ResourceArchive.h"

#include <cctype>
#include <cstring>
#include <new>

#include "FileAccess.h"
#include "ZipArchive.h"
#include "engine/core/PPlatform.h"

namespace {

ZEMA::PMutex g_tableLock;   // recursive: a mount's catalogue load reads through the table
ZipArchive* g_slots[ARCHIVE_SLOT_COUNT];

bool normalisedLower(const char* path, char* out)
{
    if (!normalizeResourcePath(path, out, ZipArchive::PATH_CAPACITY))
        return false;
    for (char* p = out; *p; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return true;
}

// The first free slot, or -1; *alreadyMounted tells whether that archive is mounted under that
// prefix in one of the occupied slots.
int findFreeSlot(const char* archivePath, const char* prefix, bool* alreadyMounted)
{
    *alreadyMounted = false;
    for (int i = 0; i < ARCHIVE_SLOT_COUNT; ++i) {
        if (!g_slots[i])
            return i;
        if (std::strcmp(g_slots[i]->archivePath(), archivePath) == 0 &&
            std::strcmp(g_slots[i]->mountPrefix(), prefix) == 0)
            *alreadyMounted = true;
    }
    return -1;
}

// The part of `key` below the slot's prefix, or null when the prefix does not cover it.
const char* entryBelowPrefix(const ZipArchive* archive, const char* key)
{
    const size_t prefixLength = std::strlen(archive->mountPrefix());
    if (prefixLength >= std::strlen(key) || std::strncmp(key, archive->mountPrefix(), prefixLength) != 0)
        return nullptr;
    return key + prefixLength;
}

void destroy(ZipArchive* archive)
{
    archive->close();
    delete archive;
}

} // namespace

void initArchiveMounts()
{
    ScopedLock guard(g_tableLock);
    for (ZipArchive*& slot : g_slots)
        slot = nullptr;
    setZipAllocHook(ZEMA::alignedMalloc16);
    setZipFreeHook(ZEMA::alignedFree);
}

bool mountArchive(const char* archivePath, const char* mountPrefix, bool useIndex, bool inMemory,
                  const char* cataloguePath)
{
    char path[ZipArchive::PATH_CAPACITY];
    char catalogue[ZipArchive::PATH_CAPACITY];
    char prefix[ZipArchive::PATH_CAPACITY];
    if (!normalizeResourcePath(archivePath, path, sizeof path) || !normalisedLower(mountPrefix, prefix))
        return false;
    if (cataloguePath && !normalizeResourcePath(cataloguePath, catalogue, sizeof catalogue))
        cataloguePath = nullptr;

    bool alreadyMounted = false;
    {
        ScopedLock guard(g_tableLock);
        if (findFreeSlot(path, prefix, &alreadyMounted) < 0)
            return alreadyMounted;
    }

    ZipArchive* archive = new (std::nothrow) ZipArchive(cataloguePath ? catalogue : nullptr, path, prefix, useIndex,
                                                        inMemory);
    if (!archive)
        return false;
    if (!archive->buildIndex()) {
        destroy(archive);
        return false;
    }

    ScopedLock guard(g_tableLock);
    // Another thread may have filled the table meanwhile.
    const int slot = findFreeSlot(path, prefix, &alreadyMounted);
    if (slot < 0) {
        guard.release();
        destroy(archive);
        return alreadyMounted;
    }
    g_slots[slot] = archive;
    return true;
}

void* readFileFromArchives(const char* path, uint32_t* outLength, void* buffer, uint32_t capacity)
{
    char key[ZipArchive::PATH_CAPACITY];
    if (!normalisedLower(path, key))
        return nullptr;
    ScopedLock guard(g_tableLock);
    for (int i = 0; i < ARCHIVE_SLOT_COUNT && g_slots[i]; ++i) {
        const char* entry = entryBelowPrefix(g_slots[i], key);
        if (!entry)
            continue;
        void* data = g_slots[i]->readFile(entry, outLength, buffer, capacity);
        if (!data)
            continue;
        // The archive that served the file moves one slot towards the front.
        if (i > 0) {
            ZipArchive* served = g_slots[i];
            g_slots[i] = g_slots[i - 1];
            g_slots[i - 1] = served;
        }
        return data;
    }
    return nullptr;
}

bool archiveFileExists(const char* path)
{
    char key[ZipArchive::PATH_CAPACITY];
    if (!normalisedLower(path, key))
        return false;
    ScopedLock guard(g_tableLock);
    for (int i = 0; i < ARCHIVE_SLOT_COUNT && g_slots[i]; ++i) {
        const char* entry = entryBelowPrefix(g_slots[i], key);
        if (entry && g_slots[i]->exists(entry))
            return true;
    }
    return false;
}

void unmountAllArchives()
{
    ScopedLock guard(g_tableLock);
    for (ZipArchive*& slot : g_slots) {
        if (slot)
            destroy(slot);
        slot = nullptr;
    }
}

const ZipArchive* archiveInSlot(int slot)
{
    if (slot < 0 || slot >= ARCHIVE_SLOT_COUNT)
        return nullptr;
    ScopedLock guard(g_tableLock);
    return g_slots[slot];
}
