// What the presentation layer shares: the application database its objects live in, and the
// narrow interfaces through which it reaches subsystems built elsewhere (sound and the effect
// timelines of sprites). A hook left null does nothing.
#pragma once

#include <cstdint>

class IEngine;

// The application database ("appdb.hier"); the published application's unless set.
uint32_t presentationDatabase();
void setPresentationDatabase(uint32_t identity);

struct PresentationServices {
    // Sound events (the sound system lives in another library); play returns a handle, -1 on failure.
    int32_t (*playSoundEvent)(const char* name) = nullptr;
    void (*stopSoundEvent)(int32_t handle) = nullptr;
};
PresentationServices& presentationServices();

// The application hooks this layer serves (sprite update, scene draw, texture upload and the
// start-up and release of the pools); installed by the game object.
void installPresentationHooks();

// The effect timelines (".fxanim") that sprite animations drive belong to the effects system; the
// sprite code reaches them only through these operations. Without them no timeline is loaded.
struct SpriteTimelineServices {
    // Parsed entries of a timeline file (the whole XML text), null when it is not one.
    void* (*loadTimeline)(const char* text, uint32_t length, const char* path) = nullptr;
    void (*freeTimeline)(void* timeline) = nullptr;
    // One player per entry, bound to it.
    void* (*createPlayers)(void* timeline) = nullptr;
    void (*destroyPlayers)(void* players) = nullptr;
    // Starts the players bound to the animation and deactivates the others.
    void (*startPlayers)(void* players, int32_t animation) = nullptr;
    // Advances and places the players bound to the animation.
    void (*updatePlayers)(void* players, int32_t animation, float frameTime, float x, float y, float z, float scaleX,
                          float scaleY) = nullptr;
    // A completed pass restarts the players bound to the animation.
    void (*restartPlayers)(void* players, int32_t animation) = nullptr;
};
SpriteTimelineServices& spriteTimelineServices();
