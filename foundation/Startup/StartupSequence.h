// The boot archives and the start-up loader. Both run as preloads of the two boot states on the
// "StatePreload" thread; the main thread shows the default loading screen meanwhile.
//
// The loader is a numbered list of steps. Before every step (and before every retry of a step that
// waits) the preload context's abort flag is read under its mutex; once it is set the loader returns
// at once, so a quit during start-up never runs another step.
#pragma once

#include <cstddef>
#include <cstdint>

struct PreloadContext;

namespace Startup {

// A step's work: true when it is done, false when it waits (it is then tried again after a sleep).
struct Step {
    const char* name;
    bool (*run)();
};

constexpr int32_t STEP_COUNT = 23;
constexpr uint32_t WAIT_SLEEP_MS = 100;

// What the boot states plug in that lives above this library (the default loading screen and the
// text overlay of the presentation layer, the game's own modules and states). Each does nothing
// while null.
struct Modules {
    void (*createDefaultLoadingScreen)() = nullptr;
    void (*createTextOverlay)() = nullptr;
    void (*registerEventListener)() = nullptr;
    void (*createNetworkService)() = nullptr;
    void (*resetProfiles)() = nullptr;
    void (*createShaders)() = nullptr;
    void (*initGui)() = nullptr;
    void (*startPresence)() = nullptr;
    void (*loadSubtitles)() = nullptr;
    void (*initBgEffect)() = nullptr;
    void (*startGameModules)() = nullptr;   // hero levels, portraits, battle pools, scripts...
    void (*createClickableOverlays)() = nullptr;
    void (*loadGuiScheme)() = nullptr;
    void (*createStates)() = nullptr;
    void (*earlyLoadOnce)(PreloadContext* context) = nullptr;
    // The platform client's game language (0 english when null).
    int32_t (*languageIndex)() = nullptr;
};
Modules& modules();

// Bit by bit, most significant first: shift in the bit, and fold with 0x03080308 whenever a set bit
// falls out of the top.
uint32_t hashBytes(const void* data, size_t length);

// The start-up loader's seed: hashBytes of the 64-byte buffer that the platform's time stamp
// ("hh:mm:ss on dd/mm/yyyy", local time) is written into.
uint32_t startupSeed();

// The boot archives with the digest manifest, the default loading screen and the text overlay.
// Without the manifest nothing else happens.
void mountBootArchives();

// Seeds the random generator from the local time, registers the event listener and runs every step.
// False when the abort flag ended it early.
bool loadStartup(PreloadContext* context);

// Runs steps in order with the abort test; `sleep` (milliseconds) is used between retries of a
// waiting step. Returns false when aborted; *stepsRun (when given) counts the steps that finished.
bool runSteps(PreloadContext* context, const Step* steps, int32_t count, void (*sleep)(uint32_t),
              int32_t* stepsRun);

// The loader's table, in order (STEP_COUNT entries).
const Step* steps();

// The saved music and sound-effect volumes, clamped to 0..1, handed to the sound system.
void applyUserVolumes();

// Seconds each step took in the last run of loadStartup (for the start-up benchmark).
const double* stepSeconds();

// The sleep used between retries; tests shorten it.
void setSleep(void (*sleep)(uint32_t milliseconds));

}  // namespace Startup
