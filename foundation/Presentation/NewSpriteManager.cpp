#include "NewSpriteManager.h"

#include <cstddef>
#include <vector>

#include "FixedPool.h"
#include "RenderWrappers.h"
#include "Sprite.h"
#include "engine/core/PPlatform.h"
#include "foundation/IEngine.h"
#include "foundation/Util.h"

namespace {
ZEMA::PMutex s_mutex;
FixedPool<Sprite>* s_sprites = nullptr;
FixedPool<ManagedSpriteRecord>* s_records = nullptr;
// The one owner marker of managed sprites.
char s_ownerMarker;

// Where a sprite of the pool stands between the thread that makes or gives it back and the frame's
// update pass (guarded by s_mutex). A sprite is updated only while settled: one still loading is
// half made, one leaving is being taken apart by another thread.
enum SpritePhase : uint8_t { SPRITE_SETTLED, SPRITE_LOADING, SPRITE_LEAVING };
SpritePhase s_phase[NewSpriteManager::CAPACITY] = {};

SpritePhase& phaseOf(const Sprite* sprite)
{
    static SpritePhase outside = SPRITE_SETTLED;
    const Sprite* first = s_sprites ? s_sprites->object(0) : nullptr;
    if (!first || sprite < first || sprite - first >= static_cast<std::ptrdiff_t>(s_sprites->capacity()) ||
        sprite - first >= static_cast<std::ptrdiff_t>(NewSpriteManager::CAPACITY)) {
        outside = SPRITE_SETTLED;
        return outside;
    }
    return s_phase[sprite - first];
}

ManagedSpriteRecord* findRecord(const Sprite* sprite)
{
    if (!s_records) return nullptr;
    for (int32_t i = static_cast<int32_t>(s_records->used()) - 1; i >= 0; --i) {
        ManagedSpriteRecord* record = s_records->inUse(static_cast<uint32_t>(i));
        if (record->sprite == sprite) return record;
    }
    return nullptr;
}

void clearRecord(ManagedSpriteRecord* record)
{
    record->sprite = nullptr;
    record->stateCount = 0;
    record->prepared = false;
    record->depthShader = nullptr;
}
} // namespace

void NewSpriteManager::init()
{
    ScopedLock lock(s_mutex);
    if (!s_sprites) s_sprites = new FixedPool<Sprite>(CAPACITY);
    if (!s_records) s_records = new FixedPool<ManagedSpriteRecord>(CAPACITY);
}

void NewSpriteManager::shutdown()
{
    destroyAll();
    FixedPool<Sprite>* sprites = nullptr;
    FixedPool<ManagedSpriteRecord>* records = nullptr;
    {
        ScopedLock lock(s_mutex);
        sprites = s_sprites;
        records = s_records;
        s_sprites = nullptr;
        s_records = nullptr;
    }
    // Outside the manager's lock: a sprite's destructor takes the presentation lock, which is
    // always taken before the manager's.
    delete sprites;
    delete records;
}

Sprite* NewSpriteManager::createSprite(const char* path, float x, float y, int32_t layer, bool inWorldScene)
{
    ManagedSpriteRecord* record = nullptr;
    Sprite* sprite = nullptr;
    {
        ScopedLock lock(s_mutex);
        if (!s_sprites || !s_records || s_sprites->used() >= s_sprites->capacity() ||
            s_records->used() >= s_records->capacity())
            return nullptr;
        record = s_records->acquire();
        sprite = s_sprites->acquire();
        clearRecord(record);
        record->sprite = sprite;
        phaseOf(sprite) = SPRITE_LOADING;
    }
    // Loaded without the manager's lock: the load waits for texture uploads the main thread serves.
    const bool loaded = sprite->load(path, x, y, layer, inWorldScene, true);
    ScopedLock lock(s_mutex);
    phaseOf(sprite) = SPRITE_SETTLED;
    if (loaded) {
        sprite->owner = &s_ownerMarker;
        return sprite;
    }
    record->sprite = nullptr;
    s_records->release(record);
    s_sprites->release(sprite);
    return nullptr;
}

void NewSpriteManager::destroySprite(Sprite* sprite)
{
    if (!sprite) {
        logAssert("sprite", "Managers/NewSpriteManager", "NewSpriteManager::destroySprite", 143,
                  "ERROR: Input sprite is set to NULL!\n");
        return;
    }
    {
        ScopedLock lock(s_mutex);
        ManagedSpriteRecord* record = findRecord(sprite);
        if (!record) return;
        clearRecord(record);
        s_records->release(record);
        // From here on no update starts on it.
        phaseOf(sprite) = SPRITE_LEAVING;
    }
    {
        // An update already running on another thread holds the presentation lock to its end, so
        // taking the lock waits for it; the updating thread itself (a sprite destroying itself or
        // another in its update) holds it already and never waits for itself.
        PresentationLock lock;
        if (QuadMesh* quad = sprite->getQuadMesh()) quad->setShaderInstance(nullptr);
    }
    sprite->release();
    ScopedLock lock(s_mutex);
    phaseOf(sprite) = SPRITE_SETTLED;
    if (s_sprites) s_sprites->release(sprite);
}

void NewSpriteManager::destroyAll()
{
    for (;;) {
        Sprite* next = nullptr;
        bool recorded = false;
        {
            ScopedLock lock(s_mutex);
            if (!s_sprites) break;
            // Sprites another thread is still making or giving back are that thread's to finish.
            for (uint32_t i = 0; i < s_sprites->used() && !next; ++i) {
                Sprite* sprite = s_sprites->inUse(i);
                if (phaseOf(sprite) != SPRITE_SETTLED) continue;
                next = sprite;
                recorded = findRecord(sprite) != nullptr;
                // A sprite without record is taken out of the pool's count only after its release.
                if (!recorded) phaseOf(sprite) = SPRITE_LEAVING;
            }
        }
        if (!next) break;
        if (recorded) {
            destroySprite(next);
            continue;
        }
        next->release();
        ScopedLock lock(s_mutex);
        phaseOf(next) = SPRITE_SETTLED;
        if (s_sprites) s_sprites->release(next);
    }
    ScopedLock lock(s_mutex);
    // What is left belongs to sprites still loading on another thread; stray records go.
    for (uint32_t i = s_records ? s_records->used() : 0; i-- > 0;) {
        ManagedSpriteRecord* record = s_records->inUse(i);
        if (record->sprite && phaseOf(record->sprite) == SPRITE_LOADING) continue;
        clearRecord(record);
        s_records->release(record);
    }
}

void NewSpriteManager::updateAll()
{
    const float frameTime = IEngine::clampedFrameTime;
    std::vector<Sprite*> pass;
    {
        ScopedLock lock(s_mutex);
        if (!s_sprites) return;
        pass.reserve(s_sprites->used());
        for (uint32_t i = 0; i < s_sprites->used(); ++i) pass.push_back(s_sprites->inUse(i));
    }
    for (Sprite* sprite : pass) {
        // The update runs under the presentation lock, which a thread giving the sprite back takes
        // before it touches it; per sprite, so that a preload thread can go on between sprites.
        PresentationLock presentation;
        {
            // One sprite's update may destroy another (a parent taking its children along), and
            // another thread may be making or giving back this one.
            ScopedLock lock(s_mutex);
            if (!s_sprites || !s_sprites->isInUse(sprite) || phaseOf(sprite) != SPRITE_SETTLED) continue;
        }
        sprite->update(frameTime);
    }
}

void NewSpriteManager::addStateCount(int32_t delta)
{
    ScopedLock lock(s_mutex);
    if (!s_records) return;
    for (uint32_t i = 0; i < s_records->used(); ++i) s_records->inUse(i)->stateCount += delta;
}

uint32_t NewSpriteManager::spritesInUse()
{
    ScopedLock lock(s_mutex);
    return s_sprites ? s_sprites->used() : 0;
}

uint32_t NewSpriteManager::recordsInUse()
{
    ScopedLock lock(s_mutex);
    return s_records ? s_records->used() : 0;
}

ManagedSpriteRecord* NewSpriteManager::recordOf(const Sprite* sprite)
{
    ScopedLock lock(s_mutex);
    return findRecord(sprite);
}
