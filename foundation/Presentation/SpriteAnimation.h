// The animation files of a sprite folder and the caches that keep one parsed copy of each:
// "sprite.anim" (animations: frames, durations, how to end), "sprite.coord" (frames in the sheet),
// "sprite.sound" (one sound event per animation) and "sprite.fxanim" (effect timelines). Records are
// counted by path (exact, case-sensitive); the parsed data never changes once read, so controllers
// share it. Every operation takes its cache's lock, so the main and a preload thread may load and
// release at the same time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QuadMesh;
class Sprite;
class SpriteController;

struct SpriteAnimFrame {
    int32_t coordIndex = 0;   // negative: hide the quad for this frame
    float duration = 0.0f;
};

enum SpritePlayMode : uint16_t { PLAY_ONCE_DONE = 1, PLAY_LOOP = 2, PLAY_LOOP_FROM = 4 };

struct SpriteAnimation {
    std::vector<SpriteAnimFrame> frames;
    uint16_t playMode = 0;
    uint16_t loopFrame = 0;
};

struct SpriteAnimSet {
    int32_t count = 0;
    std::vector<SpriteAnimation> animations;
};

struct SpriteCoordFrame {
    float offsetX = 0, offsetY = 0, zOffset = 0;
    float u = 0, v = 0, uw = 0, vh = 0;
};

struct SpriteCoordSet {
    int32_t sheetWidth = 0, sheetHeight = 0, partCount = 0;
    std::vector<SpriteCoordFrame> frames;
};

struct SpriteSoundList {
    std::vector<std::string> names;
};

// The effect timeline of a folder: what the effects system parsed, and its players.
struct SpriteTimeline {
    void* entries = nullptr;
};

// The readers: false for a damaged file (a count or length the file cannot hold, a field cut off,
// a sheet without size), which is then refused as a whole.
bool parseSpriteAnim(const uint8_t* data, uint32_t size, SpriteAnimSet* target);
bool parseSpriteCoord(const uint8_t* data, uint32_t size, SpriteCoordSet* target);
bool parseSpriteSound(const uint8_t* data, uint32_t size, SpriteSoundList* target);

constexpr uint32_t SPRITE_RESOURCE_POOL_SIZE = 640;

void initSpriteResourcePools();
void shutdownSpriteResourcePools();

// Each adds one reference; null when the file is missing, damaged or the pool is full.
const SpriteAnimSet* loadSpriteAnim(const char* path);
const SpriteCoordSet* loadSpriteCoord(const char* path);
const SpriteSoundList* loadSpriteSound(const char* path);
const SpriteTimeline* loadSpriteFXTimeline(const char* path);
// Give back one reference by path; false when no record has it.
bool releaseSpriteAnim(const char* path);
bool releaseSpriteCoord(const char* path);
bool releaseSpriteSound(const char* path);
bool releaseSpriteFXTimeline(const char* path);

// Inspection: records in use and the count of a path (0 when not cached).
enum SpriteResourceKind : int32_t { RESOURCE_ANIM = 0, RESOURCE_COORD = 1, RESOURCE_SOUND = 2, RESOURCE_FXANIM = 3 };
uint32_t spriteResourcesInUse(SpriteResourceKind kind);
int32_t spriteResourceCount(SpriteResourceKind kind, const char* path);
// The path a freed record was left with ("destroyAnimationRef"...); empty when none was freed.
std::string lastFreedSpriteResourcePath(SpriteResourceKind kind);

SpriteController* createSpriteController(const char* animPath, const char* coordPath, const char* soundPath,
                                         const char* timelinePath, Sprite* sprite, QuadMesh* partQuad);
// The folder's "sprite.*" files for the sprite's main controller.
SpriteController* createSpriteAnimationSet(const char* folder, Sprite* sprite);
// Gives back the controller's references and the controller; returns null for the caller to store.
SpriteController* releaseSpriteController(SpriteController* controller);
uint32_t spriteControllersInUse();

void preloadAnimationResources(int32_t spriteIndex);
void releaseAnimationResources(int32_t spriteIndex);
