/*
 * Reads the small binary files behind sprite animations, shares the results by reference count,
 * and builds and takes down the controllers that use them. Each kind of resource has its own cache
 * of a mutex and a fixed pool: the first load of a path parses the file, later ones raise the
 * count, and callers get a pointer into the record. Releases find the record by path or by that
 * pointer and free it at the last count. initSpriteResourcePools has to run first, as loads give
 * null without pools. The cache mutexes and the controller mutex are not held together here.
 */
#include "SpriteAnimation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ByteReader.h"
#include "FixedPool.h"
#include "Presentation.h"
#include "Sprite.h"
#include "SpriteController.h"
#include "SpriteMath.h"
#include "engine/core/PMemory.h"
#include "engine/core/PPlatform.h"
#include "engine/core/TextBuffer.h"
#include "foundation/FileAccess.h"
#include "foundation/HIOStream.h"
#include "foundation/IEngine.h"

// ---- readers ------------------------------------------------------------------------------------------


bool parseSpriteAnim(const uint8_t* data, uint32_t size, SpriteAnimSet* target)
{
    // Layout: a 32-bit count, then for each animation its frame count, 8 bytes per frame
    // (coordinate index and duration) and two 16-bit values. A failure can leave the target partly
    // filled; loadResource clears it then.
    ByteReader in(data, size, false);
    int32_t count = 0;
    if (!in.i32(&count)) return false;
    target->count = count;
    target->animations.clear();
    // A file without animations is valid and gives an empty list, for which Sprite::load hides the
    // quad.
    if (count <= 0) return true;
    // Each animation takes at least its frame count, mode and loop frame.
    if (static_cast<uint32_t>(count) > in.remaining() / 8) return false;
    target->animations.resize(static_cast<size_t>(count));
    for (SpriteAnimation& animation : target->animations) {
        int32_t frames = 0;
        if (!in.i32(&frames)) return false;
        if (frames > 0) {
            // Checked before the resize, so a damaged count cannot ask for a huge block: with 20
            // bytes left, at most 2 frames pass. Zero or negative counts leave the animation
            // without frames.
            if (static_cast<uint32_t>(frames) > in.remaining() / 8) return false;
            animation.frames.resize(static_cast<size_t>(frames));
            for (SpriteAnimFrame& frame : animation.frames)
                if (!in.i32(&frame.coordIndex) || !in.f32(&frame.duration)) return false;
        }
        if (!in.u16(&animation.playMode) || !in.u16(&animation.loopFrame)) return false;
    }
    return true;
}

bool parseSpriteCoord(const uint8_t* data, uint32_t size, SpriteCoordSet* target)
{
    ByteReader in(data, size, false);
    int32_t count = 0;
    if (!in.i32(&target->sheetWidth) || !in.i32(&target->sheetHeight) || !in.i32(&target->partCount) ||
        !in.i32(&count))
        return false;
    // A sheet without size would turn every frame into infinities.
    if (target->sheetWidth <= 0 || target->sheetHeight <= 0 || count < 0) return false;
    // A frame is seven 32-bit integers, 28 bytes, so 100 remaining bytes allow at most 3 frames.
    if (static_cast<uint32_t>(count) > in.remaining() / 28) return false;
    target->frames.assign(static_cast<size_t>(count), SpriteCoordFrame{});
    const float width = static_cast<float>(target->sheetWidth);
    const float height = static_cast<float>(target->sheetHeight);
    for (SpriteCoordFrame& frame : target->frames) {
        int32_t fields[7];
        for (int32_t& field : fields)
            if (!in.i32(&field)) return false;
        // Offsets stay as they are in the file, while the rectangle becomes a fraction of the
        // sheet: u 128 on a sheet 512 wide gives 0.25.
        frame.offsetX = static_cast<float>(fields[0]);
        frame.offsetY = static_cast<float>(fields[1]);
        frame.zOffset = static_cast<float>(fields[2]);
        frame.u = static_cast<float>(fields[3]) / width;
        frame.v = static_cast<float>(fields[4]) / height;
        frame.uw = static_cast<float>(fields[5]) / width;
        frame.vh = static_cast<float>(fields[6]) / height;
    }
    return true;
}

bool parseSpriteSound(const uint8_t* data, uint32_t size, SpriteSoundList* target)
{
    ByteReader in(data, size, false);
    int32_t count = 0;
    if (!in.i32(&count)) return false;
    target->names.clear();
    if (count <= 0) return true;
    // Each name takes at least its length and its terminator.
    if (static_cast<uint32_t>(count) > in.remaining() / 5) return false;
    target->names.resize(static_cast<size_t>(count));
    for (std::string& name : target->names) {
        int32_t length = 0;
        const uint8_t* text = nullptr;
        const uint8_t* terminator = nullptr;
        // The sign is tested before the cast, since a length of -1 would turn into 4294967295. The
        // terminator is stepped over without being stored or checked, so a 4-letter name uses 9
        // bytes.
        if (!in.i32(&length) || length < 0 || !in.bytes(static_cast<uint32_t>(length), &text) ||
            !in.bytes(1, &terminator))
            return false;
        name.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    }
    return true;
}

// ---- caches -------------------------------------------------------------------------------------------

namespace {

// One record type serves all four caches; the kind decides which of the data members is filled.
// count is the number of loads not yet released.
struct SpriteResourceRecord {
    int32_t count = 0;
    TextBuffer path;
    SpriteAnimSet anim;
    SpriteCoordSet coord;
    SpriteSoundList sound;
    SpriteTimeline timeline;
};

// Indexed by SpriteResourceKind like s_caches, so the order must follow that type: animation,
// coordinates, sound, timeline.
const char* const kFreedPath[4] = {"destroyAnimationRef", "destroyCoordRef", "destroySoundRef",
                                   "destroyFXTimelineRef"};

struct ResourceCache {
    ZEMA::PMutex mutex;
    FixedPool<SpriteResourceRecord>* pool = nullptr;
    std::string lastFreed;
};

ResourceCache s_caches[4];
ZEMA::PMutex s_controllerMutex;
FixedPool<SpriteController>* s_controllers = nullptr;

// The address inside the record is what callers hold and what findByData compares, so a record
// must not move while its data is in use.
const void* dataOf(SpriteResourceRecord* record, SpriteResourceKind kind)
{
    switch (kind) {
    case RESOURCE_ANIM: return &record->anim;
    case RESOURCE_COORD: return &record->coord;
    case RESOURCE_SOUND: return &record->sound;
    default: return &record->timeline;
    }
}

// The caller holds the cache mutex. Paths are compared letter by letter, so two spellings of one
// file would make two records.
SpriteResourceRecord* findByPath(ResourceCache& cache, const char* path)
{
    if (!cache.pool) return nullptr;
    for (uint32_t i = 0; i < cache.pool->used(); ++i) {
        SpriteResourceRecord* record = cache.pool->inUse(i);
        if (record->path.text() && std::strcmp(record->path.text(), path) == 0) return record;
    }
    return nullptr;
}

SpriteResourceRecord* findByData(ResourceCache& cache, SpriteResourceKind kind, const void* data)
{
    if (!cache.pool || !data) return nullptr;
    for (uint32_t i = 0; i < cache.pool->used(); ++i) {
        SpriteResourceRecord* record = cache.pool->inUse(i);
        if (dataOf(record, kind) == data) return record;
    }
    return nullptr;
}

void setPath(SpriteResourceRecord* record, const char* text)
{
    record->path.free();
    record->path.append(text, static_cast<uint32_t>(std::strlen(text)));
}

// Frees the record's data and gives it back (cache lock held).
void destroyRecord(ResourceCache& cache, SpriteResourceKind kind, SpriteResourceRecord* record)
{
    record->anim = SpriteAnimSet{};
    record->coord = SpriteCoordSet{};
    record->sound = SpriteSoundList{};
    // The entries belong to the timeline service and have to go back before the record is cleared,
    // or the only pointer to them would be lost.
    if (record->timeline.entries)
        if (auto free = spriteTimelineServices().freeTimeline) free(record->timeline.entries);
    record->timeline = SpriteTimeline{};
    record->count = 0;
    // The marker replaces the real path, so a search for that path cannot find the freed record.
    setPath(record, kFreedPath[kind]);
    cache.lastFreed = kFreedPath[kind];
    cache.pool->release(record);
}

bool parseRecord(SpriteResourceKind kind, const char* path, SpriteResourceRecord* record)
{
    uint32_t length = 0;
    void* data = IEngine::loadFile(path, &length, nullptr, 0, false);
    if (!data) return false;
    // The block ends with one zero byte that the length counts; it is not part of the file.
    const uint32_t size = length ? length - 1 : 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    bool ok = false;
    switch (kind) {
    case RESOURCE_ANIM: ok = parseSpriteAnim(bytes, size, &record->anim); break;
    case RESOURCE_COORD: ok = parseSpriteCoord(bytes, size, &record->coord); break;
    case RESOURCE_SOUND: ok = parseSpriteSound(bytes, size, &record->sound); break;
    // Without a loader the entries stay null, which counts as a failed parse.
    case RESOURCE_FXANIM: {
        auto loadTimeline = spriteTimelineServices().loadTimeline;
        record->timeline.entries = loadTimeline ? loadTimeline(static_cast<const char*>(data), size, path) : nullptr;
        ok = record->timeline.entries != nullptr;
        break;
    }
    }
    // Freed whether or not parsing worked, so results must be copies: neither the parsers nor the
    // timeline loader may keep pointers into this block.
    ZEMA::alignedFree(data);
    return ok;
}

// The mutex is held through the parse, so two threads asking for the same path read the file once:
// the second waits, finds the record and raises its count. The timeline loader therefore runs with
// the timeline cache locked.
const void* loadResource(SpriteResourceKind kind, const char* path)
{
    if (!path || !path[0] || !spriteResourceExists(path)) return nullptr;
    ResourceCache& cache = s_caches[kind];
    ScopedLock lock(cache.mutex);
    if (!cache.pool) return nullptr;
    if (SpriteResourceRecord* found = findByPath(cache, path)) {
        ++found->count;
        return dataOf(found, kind);
    }
    SpriteResourceRecord* record = cache.pool->acquire();
    if (!record) return nullptr;
    // Pool records are used again, so the remains of an earlier resource are cleared before
    // parsing.
    record->anim = SpriteAnimSet{};
    record->coord = SpriteCoordSet{};
    record->sound = SpriteSoundList{};
    record->timeline = SpriteTimeline{};
    // A failed parse leaves no record behind, so the next request for the path tries the file
    // again.
    if (!parseRecord(kind, path, record)) {
        record->count = 0;
        record->path.free();
        record->anim = SpriteAnimSet{};
        record->coord = SpriteCoordSet{};
        record->sound = SpriteSoundList{};
        cache.pool->release(record);
        return nullptr;
    }
    // Count and path are set only once the data is complete; until then a search by path cannot
    // find this record.
    record->count = 1;
    setPath(record, path);
    return dataOf(record, kind);
}

// True means the path was loaded, not that its data is gone: with a count of 2 the record stays at
// 1, and the next release frees it.
bool releaseByPath(SpriteResourceKind kind, const char* path)
{
    if (!path) return false;
    ResourceCache& cache = s_caches[kind];
    ScopedLock lock(cache.mutex);
    SpriteResourceRecord* record = findByPath(cache, path);
    if (!record) return false;
    if (--record->count <= 0) destroyRecord(cache, kind, record);
    return true;
}

// For controllers, which keep data pointers rather than paths. A null or unknown pointer changes
// nothing.
void releaseByData(SpriteResourceKind kind, const void* data)
{
    ResourceCache& cache = s_caches[kind];
    ScopedLock lock(cache.mutex);
    SpriteResourceRecord* record = findByData(cache, kind, data);
    if (record && --record->count <= 0) destroyRecord(cache, kind, record);
}

} // namespace


// Pools that exist already are kept, so a second call changes nothing.
void initSpriteResourcePools()
{
    for (ResourceCache& cache : s_caches) {
        ScopedLock lock(cache.mutex);
        if (!cache.pool) cache.pool = new FixedPool<SpriteResourceRecord>(SPRITE_RESOURCE_POOL_SIZE);
    }
    ScopedLock lock(s_controllerMutex);
    if (!s_controllers) s_controllers = new FixedPool<SpriteController>(SPRITE_RESOURCE_POOL_SIZE);
}

void shutdownSpriteResourcePools()
{
    // Controllers go before the caches, because releasing one gives back its references to cached
    // data. The mutex is let go before releaseSpriteController, which takes it itself; every round
    // shortens the list, so entry 0 is the next one.
    for (;;) {
        SpriteController* first = nullptr;
        {
            ScopedLock lock(s_controllerMutex);
            if (!s_controllers || s_controllers->used() == 0) break;
            first = s_controllers->inUse(0);
        }
        releaseSpriteController(first);
    }
    for (int32_t kind = 0; kind < 4; ++kind) {
        ResourceCache& cache = s_caches[kind];
        ScopedLock lock(cache.mutex);
        // Whatever is left, such as preloaded files, is freed regardless of its count; pointers
        // handed out earlier are invalid from here on.
        while (cache.pool && cache.pool->used() > 0)
            destroyRecord(cache, static_cast<SpriteResourceKind>(kind), cache.pool->inUse(0));
        delete cache.pool;
        cache.pool = nullptr;
    }
    ScopedLock lock(s_controllerMutex);
    delete s_controllers;
    s_controllers = nullptr;
}

const SpriteAnimSet* loadSpriteAnim(const char* path)
{
    return static_cast<const SpriteAnimSet*>(loadResource(RESOURCE_ANIM, path));
}
const SpriteCoordSet* loadSpriteCoord(const char* path)
{
    return static_cast<const SpriteCoordSet*>(loadResource(RESOURCE_COORD, path));
}
const SpriteSoundList* loadSpriteSound(const char* path)
{
    return static_cast<const SpriteSoundList*>(loadResource(RESOURCE_SOUND, path));
}
const SpriteTimeline* loadSpriteFXTimeline(const char* path)
{
    // Without a timeline loader the request ends here, before the file is looked up or read.
    if (!spriteTimelineServices().loadTimeline) return nullptr;
    return static_cast<const SpriteTimeline*>(loadResource(RESOURCE_FXANIM, path));
}
bool releaseSpriteAnim(const char* path) { return releaseByPath(RESOURCE_ANIM, path); }
bool releaseSpriteCoord(const char* path) { return releaseByPath(RESOURCE_COORD, path); }
bool releaseSpriteSound(const char* path) { return releaseByPath(RESOURCE_SOUND, path); }
bool releaseSpriteFXTimeline(const char* path) { return releaseByPath(RESOURCE_FXANIM, path); }

uint32_t spriteResourcesInUse(SpriteResourceKind kind)
{
    ResourceCache& cache = s_caches[kind];
    ScopedLock lock(cache.mutex);
    return cache.pool ? cache.pool->used() : 0;
}

int32_t spriteResourceCount(SpriteResourceKind kind, const char* path)
{
    ResourceCache& cache = s_caches[kind];
    ScopedLock lock(cache.mutex);
    const SpriteResourceRecord* record = path ? findByPath(cache, path) : nullptr;
    return record ? record->count : 0;
}

std::string lastFreedSpriteResourcePath(SpriteResourceKind kind)
{
    ResourceCache& cache = s_caches[kind];
    ScopedLock lock(cache.mutex);
    // Returns a copy made under the lock, since destroyRecord may assign the string from another
    // thread.
    return cache.lastFreed;
}

// ---- controllers ----------------------------------------------------------------------------------------

SpriteController* createSpriteController(const char* animPath, const char* coordPath, const char* soundPath,
                                         const char* timelinePath, Sprite* sprite, QuadMesh* partQuad)
{
    // Animation and coordinates are required, sound and timeline optional. Every early return
    // gives back what was loaded so far, or the counts would never fall to zero.
    const SpriteAnimSet* anim = loadSpriteAnim(animPath);
    if (!anim) return nullptr;
    const SpriteCoordSet* coord = loadSpriteCoord(coordPath);
    if (!coord) {
        releaseByData(RESOURCE_ANIM, anim);
        return nullptr;
    }
    const SpriteSoundList* sound = loadSpriteSound(soundPath);
    SpriteController* controller = nullptr;
    {
        ScopedLock lock(s_controllerMutex);
        if (s_controllers) controller = s_controllers->acquire();
    }
    if (!controller) {
        releaseByData(RESOURCE_ANIM, anim);
        releaseByData(RESOURCE_COORD, coord);
        if (sound) releaseByData(RESOURCE_SOUND, sound);
        return nullptr;
    }
    controller->reset();
    controller->partQuad = partQuad;
    controller->frameSet = coord;
    controller->sprite = sprite;
    controller->soundList = sound;
    controller->animSet = anim;
    controller->due = true;
    // Loaded only once a controller has been obtained, so the failure paths above have no timeline
    // to give back.
    controller->bindTimeline(timelinePath && timelinePath[0] ? loadSpriteFXTimeline(timelinePath) : nullptr);
    // Comes last, after the data, sprite and quad it may need have been set.
    controller->playAnimation(0);
    return controller;
}

SpriteController* createSpriteAnimationSet(const char* folder, Sprite* sprite)
{
    // The folder comes in with its closing separator, so "res/sprites/a/b/" becomes
    // "res/sprites/a/b/sprite.anim". The 32 extra characters leave room for the file name after a
    // folder of full length.
    char anim[SPRITE_PATH_SIZE + 32], coord[SPRITE_PATH_SIZE + 32], sound[SPRITE_PATH_SIZE + 32], timeline[SPRITE_PATH_SIZE + 32];
    std::snprintf(anim, sizeof anim, "%ssprite.anim", folder);
    std::snprintf(coord, sizeof coord, "%ssprite.coord", folder);
    std::snprintf(sound, sizeof sound, "%ssprite.sound", folder);
    std::snprintf(timeline, sizeof timeline, "%ssprite.fxanim", folder);
    return createSpriteController(anim, coord, sound, timeline, sprite, nullptr);
}

// Returns null in every case, so a caller can clear its own pointer in the same statement, as
// Sprite::releaseLocked does.
SpriteController* releaseSpriteController(SpriteController* controller)
{
    if (!controller) return nullptr;
    // These are cut before the shared data goes back, since the last release empties the record
    // that the frame may point into.
    controller->sprite = nullptr;
    controller->currentFrame = nullptr;
    if (controller->frameSet) releaseByData(RESOURCE_COORD, controller->frameSet);
    if (controller->soundList) releaseByData(RESOURCE_SOUND, controller->soundList);
    if (controller->animSet) releaseByData(RESOURCE_ANIM, controller->animSet);
    if (controller->timeline) releaseByData(RESOURCE_FXANIM, controller->timeline);
    controller->clear();
    // The controller is put in its starting state before the pool can hand it to someone else.
    controller->reset();
    ScopedLock lock(s_controllerMutex);
    if (s_controllers) s_controllers->release(controller);
    return nullptr;
}

uint32_t spriteControllersInUse()
{
    ScopedLock lock(s_controllerMutex);
    return s_controllers ? s_controllers->used() : 0;
}

// The returned pointers are dropped on purpose: each load leaves a count in its cache, which keeps
// the data there until releaseAnimationResources gives it back by path. Missing files are simply
// passed over.
void preloadAnimationResources(int32_t index)
{
    const char* path = spriteTablePath(index);
    char folder[SPRITE_PATH_SIZE], file[SPRITE_PATH_SIZE + 32];
    pathFolder(path ? path : "", folder);
    std::snprintf(file, sizeof file, "%ssprite.coord", folder);
    const SpriteCoordSet* coord = loadSpriteCoord(file);
    std::snprintf(file, sizeof file, "%ssprite.anim", folder);
    loadSpriteAnim(file);
    std::snprintf(file, sizeof file, "%ssprite.fxanim", folder);
    loadSpriteFXTimeline(file);
    std::snprintf(file, sizeof file, "%ssprite.sound", folder);
    loadSpriteSound(file);
    if (coord && coord->partCount > 1)
        for (int32_t i = 0; i <= coord->partCount - 2; ++i) {
            std::snprintf(file, sizeof file, "%s%d.anim", folder, i);
            loadSpriteAnim(file);
        }
}

// Undoes preloadAnimationResources in reverse order, one count per file. Call it once per preload,
// or it takes counts that belong to controllers.
void releaseAnimationResources(int32_t index)
{
    const char* path = spriteTablePath(index);
    char folder[SPRITE_PATH_SIZE], file[SPRITE_PATH_SIZE + 32], coordPath[SPRITE_PATH_SIZE + 32];
    pathFolder(path ? path : "", folder);
    std::snprintf(coordPath, sizeof coordPath, "%ssprite.coord", folder);
    int32_t parts = 0;
    {
        ResourceCache& cache = s_caches[RESOURCE_COORD];
        ScopedLock lock(cache.mutex);
        // The part count is copied out under the lock while the coordinates are still cached. If
        // they are not, parts stays 0, the loop below starts at -2 and no numbered file is
        // released.
        if (const SpriteResourceRecord* record = findByPath(cache, coordPath)) parts = record->coord.partCount;
    }
    for (int32_t i = parts - 2; i >= 0; --i) {
        std::snprintf(file, sizeof file, "%s%d.anim", folder, i);
        releaseSpriteAnim(file);
    }
    std::snprintf(file, sizeof file, "%ssprite.sound", folder);
    releaseSpriteSound(file);
    std::snprintf(file, sizeof file, "%ssprite.fxanim", folder);
    releaseSpriteFXTimeline(file);
    std::snprintf(file, sizeof file, "%ssprite.anim", folder);
    releaseSpriteAnim(file);
    // Comes last because the number of part files was read from this record.
    releaseSpriteCoord(coordPath);
}
