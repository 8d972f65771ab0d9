// The title flow after the start-up loader: the intro (title screen waiting for a start press, then
// the user check and a fade into the next state), the timed logo sequence, and the state resource
// loader that preloads queue up for.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/GameStateMachine/GameState.h"

class BitmapFont;
class BitmapText;
class Engine;
class SceneActor;
class Sprite;

// What the intro reaches in subsystems built elsewhere (each may be null).
struct IntroServices {
    void* (*createBackdrop)(int32_t kind) = nullptr;   // the scene actor of that picture index
    void (*centreBackdrop)(void* backdrop) = nullptr;  // the camera fitted to it (main thread)
    void (*releaseBackdrop)(void* backdrop) = nullptr;
    Sprite* (*createPromptSprite)(int32_t row, float x, float y) = nullptr;  // centred there, in the HUD
    void (*destroyPromptSprite)(Sprite* sprite) = nullptr;
    void (*freePadSlots)() = nullptr;
    bool (*anyInputPressed)() = nullptr;
    bool (*isRawInputDown)(int32_t code) = nullptr;
    int32_t (*inputDeviceKind)() = nullptr;
    bool (*isPlatformBusy)() = nullptr;                // the user is busy or the overlay open
    GameState* (*startUserCheck)() = nullptr;          // set up and push; the state pushed
    void (*announcePad)(int32_t controller) = nullptr;
    void (*setPresenceContext)(int32_t value) = nullptr;
    void (*startTitleMusic)() = nullptr;
    void (*playSound)(const char* event) = nullptr;
    void (*playAmbience)(const char* event) = nullptr;
    void (*selectSoundGroups)(int32_t mask) = nullptr;
    std::u16string (*localizedString)(int32_t id) = nullptr;
};
IntroServices& introServices();

class IntroState : public GameState {
public:
    IntroState();
    // Releases what a preload took when the intro goes without its exit (a run that ends on it).
    ~IntroState() override;
    void setup(int32_t kind, GameState* next);
    void preload(PreloadContext* context) override;
    void enter() override;
    void update(float frameTime) override;
    void exit() override;
    void unload();

    int32_t phase = 0;
    int32_t kind = -1;
    GameState* nextState = nullptr;
    bool initialised = false;
    uint8_t titleMode = 0;
    BitmapFont* font = nullptr;
    void* backdrop = nullptr;
    bool backdropCentred = false;
    Sprite* promptSprite = nullptr;
    BitmapText* prompt = nullptr;
    float pulseAlpha = 0.0f;
    float pulseStep = 0.1f;
    GameState* userCheck = nullptr;

private:
    void releaseObjects();
};

class LogoState : public GameState {
public:
    LogoState();
    void markInitialised() { initialised = true; }
    void enter() override;
    void update(float frameTime) override;

    int32_t countdown = 0;
    bool initialised = false;
    int32_t step = -1;
    GameState* introState = nullptr;   // where the sequence ends
};

// The controller that pressed start: 0 unless pad 0's start is up and another pad's start is down.
int32_t detectStartPad();

// A screen's backdrop: the scene actor of a picture index (any thread), and the game camera fitted
// to it with the actor centred in the 1920 x 1080 frame (main thread, where the camera is drawn).
SceneActor* createScreenBackdrop(int32_t picture);
void centreCameraOnBackdrop(SceneActor* backdrop);
void releaseScreenBackdrop(SceneActor* backdrop);

// A state's queued sprite sets, fonts and textures, loaded last first until the abort flag is set;
// an abort drops what is still pending.
void loadQueuedResources(GameState* state, PreloadContext* context);
void loadQueuedTexture(GameState* state, const std::string& path);
// How a sprite set of the queue is loaded (the sprite tables); null skips sprite sets.
void setSpriteSetLoader(void (*load)(uint32_t id));
