// The game-state machine: one per process, all of its data static.
//
// A stack of at most 16 states. Every push preloads the state on a "StatePreload" thread; the main
// thread waits a moment (0.066 s) for it, and when the preload takes longer a loading screen shows
// for at least 0.566 s after the push and fades out before the state's updates begin. Requests made
// while a preload runs wait in a ring of 16 and run afterwards. Game code reaches the machine
// through the application's state operations.
//
// In scripted playback (the engine's clock follows the script) a preload takes no time on that
// clock: the push waits for it to its end and shows no loading screen, or, where the pushing thread
// holds the GUI lock or a video plays, the next update waits for it before anything else.
// With TARNWICK_LOADING_FRAMES=<n> the wait plays as a player's machine does meanwhile: a preload
// that outlasts the moment runs beside up to n loading-screen frames (the machine's update, the
// screen drawn with the text overlay and shown, the preload's render work), on the machine's time;
// none of them is a frame of the script, and the screen is gone before the script's next frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "GameState.h"
#include "LoadingScreen.h"

namespace ZEMA {
class PCoreD3DRenderInterface;
class PRenderInterface;
}

class GameStateMachine {
public:
    static constexpr int32_t CAPACITY = 16;
    static constexpr int32_t RING_SIZE = 16;
    static constexpr double LOADING_SCREEN_DELAY = 0.066;
    // Not 0.5 and not 0.6: the shortest time a loading screen stays once it was shown.
    static constexpr double LEAST_LOADING_TIME = 0.566;

    enum RequestKind : int32_t { PUSH = 0, POP = 1, CHANGE = 2 };
    struct StateRequest {
        int32_t kind = PUSH;
        GameState* state = nullptr;
        LoadingScreen* screen = nullptr;
    };
    using Hook = void (*)(GameState* state);

    // What the machine asks of the sound system and the texture cache; each may be null.
    struct Services {
        void (*updateSound)() = nullptr;
        // true: pause the gameplay sound categories, the ambience and the music; false: resume them.
        void (*pauseSound)(bool paused) = nullptr;
        void (*reuploadTextures)() = nullptr;
        // Draws the frame the application draws while a state preloads (the loading screen, the
        // text overlay) and shows it; scripted playback's loading frames use it.
        void (*drawLoadingFrame)() = nullptr;
    };

    // ---- switching ----------------------------------------------------------------------------------
    static void push(GameState* state, LoadingScreen* screen = nullptr);
    static GameState* pop();
    static void change(GameState* state, LoadingScreen* screen = nullptr);
    static void processRequests();
    // Takes a state that is going away out of the stack and the waiting requests, without exiting
    // it (the states above it keep their order). The state's destructor calls it.
    static void forget(const GameState* state);
    // Does the running preload's render work on this (the main) thread until the preload is over.
    static void serveRunningPreload();

    // ---- per frame ----------------------------------------------------------------------------------
    static void update(float frameTime);
    static void updateStates();
    static void handleDeviceLost();
    static void renderLoadingScreen(ZEMA::PRenderInterface* renderInterface);
    static void renderVideo(ZEMA::PRenderInterface* renderInterface);
    static void renderTextOverlay(ZEMA::PRenderInterface* renderInterface);

    // ---- queries ------------------------------------------------------------------------------------
    static int32_t depth();
    static bool isTop(const GameState* state);
    // Position 0 is the bottom; null outside the stack.
    static GameState* stateAt(int32_t index);
    // The state is on the stack once the waiting requests have run (it may be preloading now, or
    // only queued): a second request for a screen that is already coming is a double.
    static bool willBeOnStack(const GameState* state);
    static bool isBusy();
    // A preload is in progress (readable on any thread).
    static bool isPreloading();
    static bool isPreloadRunning();
    static bool isLoadingScreenShown();
    static LoadingScreen* shownLoadingScreen();
    static int32_t pendingRequestCount();
    static bool isDeviceLost();
    // The states that exist, in the order they were made (a copy: states may be made on the preload
    // thread), and the name a log gives a state (its display name, or the name it answers when it
    // has none).
    static std::vector<GameState*> livingStates();
    static std::string stateName(const GameState* state);
    // Writes "state registered: <name>" for every living state to the debug output.
    static void logLivingStates();

    // ---- video, loading screens, overlay ----------------------------------------------------------------
    static bool isVideoPlaying();
    static bool playVideo(const char* name);
    static void playVideoList(const std::vector<std::string>& names, uint8_t option);
    static void clearVideoFlag();
    static void setDefaultLoadingScreen(LoadingScreen* screen);
    static LoadingScreen* defaultLoadingScreen();
    static void setVideoPlayer(StateVideoPlayer* player);
    static void setTextOverlay(StateTextOverlay* overlay);

    // ---- the preload context ----------------------------------------------------------------------------
    static PreloadContext& preloadContext();
    static void setAbort(bool abort);
    static bool isAbortSet();

    // ---- wiring -----------------------------------------------------------------------------------------
    static Hook beforeEnterHook;
    static Hook afterEnterHook;
    static Hook beforeExitHook;
    static Hook afterExitHook;
    static void setRenderInterface(ZEMA::PCoreD3DRenderInterface* renderInterface);
    static void setServices(const Services& services);

    // Tests drive time: the clock (seconds) and the sleep the waits use.
    static void setClock(double (*clock)());
    static void setSleep(void (*sleep)(uint32_t milliseconds));
    // Tests: the next preload thread cannot be created.
    static void failNextThreadCreation();
    // Tests: scripted playback's loading frames at each preload (negative: as the environment says).
    static void setLoadingFrames(int32_t frames);
    // Back to the state at start: empty stack and ring, no registrations, no hooks (no preload may run).
    static void reset();

private:
    static void finishPreload();
    // finishPreload, then the requests that waited; false when an abort cleared them instead.
    static bool completePreload();
    static void enterTop();
    static void exitTop();
    static uint32_t preloadThreadMain(void* state);
    static void runPreload(GameState* state);
    static void playLoadingFrames();
    static void updateLoadingScreen(float frameTime);
    static bool queue(int32_t kind, GameState* state, LoadingScreen* screen);
};
