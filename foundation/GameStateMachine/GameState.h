// The base of every screen and mode of the game, and the context its preloads run with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZEMA { class PMutex; }
class IEngine;

// Handed to loadOnce and preload on the preload thread. Long preloads read the abort flag under the
// mutex between steps and stop early once it is set (the application sets it when quitting).
struct PreloadContext {
    bool abort = false;
    ZEMA::PMutex* mutex = nullptr;
    bool ownsMutex = true;

    // A context of its own (for a state that runs its loadOnce synchronously) owns its mutex; the
    // machine's context shares one that it does not own.
    PreloadContext();
    explicit PreloadContext(ZEMA::PMutex* shared);
    ~PreloadContext();
    PreloadContext(const PreloadContext&) = delete;
    PreloadContext& operator=(const PreloadContext&) = delete;

    bool isAborted() const;
    void setAborted(bool value);
};

class GameState {
public:
    // Every state joins the machine's list of the states that exist (livingStates) while it lives.
    GameState();
    // A state destroyed while the machine still holds it (on the stack, entering, or waiting in a
    // request) is taken out of the machine, so that nothing is ever called on it afterwards.
    virtual ~GameState();

    virtual void update(float frameTime) = 0;
    virtual void lateUpdate() {}
    virtual void enter() {}
    // Runs on the preload thread at every push; render-interface work goes through the threaded
    // render-interface actions.
    virtual void preload(PreloadContext* context) { (void)context; }
    virtual void exit() {}
    virtual const char* getName() const { return "GameState"; }
    // Runs on the preload thread at the push that raises the use count from 0.
    virtual void loadOnce(PreloadContext* context) { (void)context; }
    // Runs on the main thread when the use count returns to 0.
    virtual void unloadOnce() {}

    GameState(const GameState&) = delete;
    GameState& operator=(const GameState&) = delete;

    // Raised by every preload start (and by loaders that run loadOnce early and keep the state
    // loaded), lowered by every exit, never below 0.
    int32_t useCount = 0;
    float unusedValue = 0.0f;
    IEngine* engine = nullptr;
    const char* displayName = "";

    // The state resource loader's lists: what is loaded, and what waits to be loaded.
    std::vector<uint32_t> loadedSpriteSets;
    std::vector<void*> loadedFonts;
    std::vector<std::string> loadedTexturePaths;
    std::vector<uint32_t> pendingSpriteSets;
    std::vector<int32_t> pendingFonts;
    std::vector<std::string> pendingTexturePaths;
};
