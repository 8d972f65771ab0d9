// Owns every sprite: a pool of 640 sprites and a parallel pool of records, creation and
// destruction, destroy-all when the game returns to a single state, and the per-frame update.
// Creation and destruction may run on a preload thread while the main thread works: the pools are
// locked per operation, never across a sprite's load or release (those may wait for the main
// thread). The update pass leaves alone a sprite whose load has not ended or that another thread is
// giving back, and a thread giving a sprite back waits for an update already running on it.
#pragma once

#include <cstdint>

class Sprite;

struct ManagedSpriteRecord {
    Sprite* sprite = nullptr;
    int32_t stateCount = 0;
    bool prepared = false;
    // The world-sprite depth shading belongs to the effects system; it is held here opaquely.
    void* depthShader = nullptr;
    int32_t parameterIndexes[5] = {-1, -1, -1, -1, -1};
};

namespace NewSpriteManager {
constexpr uint32_t CAPACITY = 640;
void init();
void shutdown();
Sprite* createSprite(const char* path, float x, float y, int32_t layer, bool inWorldScene);
void destroySprite(Sprite* sprite);
void destroyAll();
void updateAll();
// Every record in use: a game state was entered (+1) or exited (-1).
void addStateCount(int32_t delta);
uint32_t spritesInUse();
uint32_t recordsInUse();
ManagedSpriteRecord* recordOf(const Sprite* sprite);
}
