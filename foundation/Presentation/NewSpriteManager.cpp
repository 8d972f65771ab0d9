#include "NewSpriteManager.h"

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
    ScopedLock lock(s_mutex);
    delete s_sprites;
    delete s_records;
    s_sprites = nullptr;
    s_records = nullptr;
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
    }
    if (sprite->load(path, x, y, layer, inWorldScene, true)) {
        sprite->owner = &s_ownerMarker;
        return sprite;
    }
    ScopedLock lock(s_mutex);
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
    }
    if (QuadMesh* quad = sprite->getQuadMesh()) quad->setShaderInstance(nullptr);
    sprite->release();
    ScopedLock lock(s_mutex);
    if (s_sprites) s_sprites->release(sprite);
}

void NewSpriteManager::destroyAll()
{
    for (;;) {
        Sprite* first = nullptr;
        {
            ScopedLock lock(s_mutex);
            if (!s_sprites || s_sprites->used() == 0) break;
            first = s_sprites->inUse(0);
            if (!findRecord(first)) {
                // A sprite without record (a load in progress elsewhere never reaches here).
                first->release();
                s_sprites->release(first);
                continue;
            }
        }
        destroySprite(first);
    }
    ScopedLock lock(s_mutex);
    while (s_records && s_records->used() > 0) {
        ManagedSpriteRecord* record = s_records->inUse(0);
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
        {
            // One sprite's update may destroy another (a parent taking its children along).
            ScopedLock lock(s_mutex);
            if (!s_sprites || !s_sprites->isInUse(sprite)) continue;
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
