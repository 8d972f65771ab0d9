#include "GameStateMachine.h"

#include <algorithm>
#include <cstdlib>

#include "d3d9.h"
#include "windows.h"
#include "engine/core/PPlatform.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "foundation/GuiLock.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"

using ZEMA::PMutex;

namespace {

// Every value the preload thread may touch has its own mutex, held for the single read or write
// only; no two are ever held together. Engine mutexes are ready at zero initialisation.
PMutex g_runningMutex;
PMutex g_contextMutex;
PMutex g_defaultScreenMutex;
PMutex g_requestedScreenMutex;
PMutex g_shownScreenMutex;
PMutex g_playerMutex;
PMutex g_overlayMutex;

template <class T>
T readGuarded(PMutex& mutex, const T& value)
{
    ScopedLock lock(mutex);
    return value;
}
template <class T>
void writeGuarded(PMutex& mutex, T& target, T value)
{
    ScopedLock lock(mutex);
    target = value;
}

GameState* g_stack[GameStateMachine::CAPACITY] = {};
int32_t g_depth = 0;

GameStateMachine::StateRequest g_ring[GameStateMachine::RING_SIZE] = {};
int32_t g_readPosition = 0;
int32_t g_count = 0;

GameState* g_pendingState = nullptr;
ZEMA::PHandleRecord* g_preloadThread = nullptr;
double g_preloadStart = 0.0;
// Written by the main thread only; keeps one value for the whole life of a preload thread.
std::atomic<bool> g_preloading{false};
bool g_preloadRunning = false;   // g_runningMutex

LoadingScreen* g_defaultScreen = nullptr;     // g_defaultScreenMutex
LoadingScreen* g_requestedScreen = nullptr;   // g_requestedScreenMutex
LoadingScreen* g_shownScreen = nullptr;       // g_shownScreenMutex
StateVideoPlayer* g_player = nullptr;         // g_playerMutex
StateTextOverlay* g_overlay = nullptr;        // g_overlayMutex
std::atomic<bool> g_videoPlaying{false};
bool g_deviceLost = false;

// Frame memory of update.
LoadingScreen* g_lastShown = nullptr;
bool g_newScreen = false;
bool g_hiding = false;
bool g_lastPreloading = false;
bool g_firstUpdate = true;

// Scripted playback: a push whose preload could not be waited for where it was made, waited for by
// the next update instead.
bool g_awaitOwed = false;

ZEMA::PCoreD3DRenderInterface* g_renderInterface = nullptr;
GameStateMachine::Services g_services;
bool g_failThreadCreation = false;

// Tests of scripted playback hold every preload back by this much (TARNWICK_PRELOAD_DELAY_MS): what
// a script's frames show must not depend on how long loading takes.
uint32_t preloadDelay()
{
    static const uint32_t delay = [] {
        const char* text = std::getenv("TARNWICK_PRELOAD_DELAY_MS");
        return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0u;
    }();
    return delay;
}

// Scripted playback draws up to this many loading-screen frames while a preload runs
// (TARNWICK_LOADING_FRAMES), as a player's machine would: the preload thread then meets the main
// thread's frames as it does in plain play, where the script's own frames never let it.
int64_t g_loadingFramesSet = -1;   // a test's count; negative: the environment's
uint32_t loadingFrames()
{
    static const uint32_t frames = [] {
        const char* text = std::getenv("TARNWICK_LOADING_FRAMES");
        return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0u;
    }();
    return g_loadingFramesSet >= 0 ? static_cast<uint32_t>(g_loadingFramesSet) : frames;
}

double engineClock() { return ZEMA::PTimer::getFrameTime(); }
void engineSleep(uint32_t milliseconds) { ZEMA::PThread::sleep(milliseconds); }
double (*g_clock)() = engineClock;
void (*g_sleep)(uint32_t) = engineSleep;

PreloadContext& context()
{
    // Built at static initialisation with the flag clear; never destroyed, so a preload thread
    // still running at exit never sees it go away.
    static PreloadContext* shared = new PreloadContext(&g_contextMutex);
    return *shared;
}
[[maybe_unused]] PreloadContext& g_contextAtStart = context();

bool busy()
{
    return g_preloading.load() || readGuarded(g_runningMutex, g_preloadRunning);
}

void updateSound()
{
    if (g_services.updateSound) g_services.updateSound();
}

}  // namespace

GameStateMachine::Hook GameStateMachine::beforeEnterHook = nullptr;
GameStateMachine::Hook GameStateMachine::afterEnterHook = nullptr;
GameStateMachine::Hook GameStateMachine::beforeExitHook = nullptr;
GameStateMachine::Hook GameStateMachine::afterExitHook = nullptr;

// ---- the preload context ---------------------------------------------------------------------------

PreloadContext::PreloadContext() : mutex(ZEMA::PMutex::create()), ownsMutex(true) {}
PreloadContext::PreloadContext(ZEMA::PMutex* shared) : mutex(shared), ownsMutex(false) {}

PreloadContext::~PreloadContext()
{
    if (ownsMutex) ZEMA::PMutex::destroy(mutex);
}

bool PreloadContext::isAborted() const
{
    if (!mutex) return abort;
    ScopedLock lock(*mutex);
    return abort;
}

void PreloadContext::setAborted(bool value)
{
    if (!mutex) {
        abort = value;
        return;
    }
    ScopedLock lock(*mutex);
    abort = value;
}

PreloadContext& GameStateMachine::preloadContext() { return context(); }
void GameStateMachine::setAbort(bool abort) { context().setAborted(abort); }
bool GameStateMachine::isAbortSet() { return context().isAborted(); }

// ---- switching --------------------------------------------------------------------------------------

bool GameStateMachine::queue(int32_t kind, GameState* state, LoadingScreen* screen)
{
    if (g_count >= RING_SIZE) return false;   // dropped without a message
    g_ring[(g_readPosition + g_count) % RING_SIZE] = StateRequest{kind, state, screen};
    ++g_count;
    return true;
}

void GameStateMachine::push(GameState* state, LoadingScreen* screen)
{
    if (busy()) {
        queue(PUSH, state, screen);
        return;
    }
    writeGuarded(g_requestedScreenMutex, g_requestedScreen, screen);
    // The application never goes 16 deep; a push beyond that preloads and enters the state without
    // stacking it, so the stack never overflows.
    if (g_depth < CAPACITY) g_stack[g_depth++] = state;
    g_pendingState = state;
    g_preloadStart = g_clock();
    writeGuarded(g_runningMutex, g_preloadRunning, true);
    g_preloading = true;

    ZEMA::PResult created = 9;
    g_preloadThread = nullptr;
    if (!g_failThreadCreation) {
        created = ZEMA::PThread::create(&g_preloadThread, 0, 2, &GameStateMachine::preloadThreadMain, state,
                                        ZEMA::P_THREAD_PRIORITY_BELOW_NORMAL, "StatePreload");
    }
    g_failThreadCreation = false;
    if (created != 0 && created != 13) {
        // No thread: only that thread would clear the running flag, so waiting for it would never
        // end. The preload runs here instead, outside the preloading flag, so that its render work
        // is done at once on this (the main) thread.
        g_preloading = false;
        runPreload(state);
        writeGuarded(g_runningMutex, g_preloadRunning, false);
        g_preloading = true;
        finishPreload();
        processRequests();
        return;
    }

    if (ZEMA::PTimer::followsScript()) {
        // Scripted playback: what the script's next frame shows must not depend on how long the
        // preload takes on this machine. On the script's clock it takes no time at all: it is waited
        // for to its end, and no loading screen shows. Where this thread holds the GUI lock, or a
        // video holds back the render work the preload may wait for, the next update waits instead.
        if (guiLockHeld() || g_videoPlaying) {
            g_awaitOwed = true;
            return;
        }
        playLoadingFrames();
        serveRunningPreload();
        finishPreload();
        processRequests();
        return;
    }
    while (g_clock() - g_preloadStart < LOADING_SCREEN_DELAY && readGuarded(g_runningMutex, g_preloadRunning))
        g_sleep(10);
    if (!readGuarded(g_runningMutex, g_preloadRunning)) {
        finishPreload();
        processRequests();
        return;
    }
    g_preloading = true;
    LoadingScreen* shown = readGuarded(g_requestedScreenMutex, g_requestedScreen);
    if (!shown) shown = readGuarded(g_defaultScreenMutex, g_defaultScreen);
    writeGuarded(g_shownScreenMutex, g_shownScreen, shown);
}

void GameStateMachine::runPreload(GameState* state)
{
    if (++state->useCount == 1) state->loadOnce(&context());
    state->preload(&context());
}

uint32_t GameStateMachine::preloadThreadMain(void* argument)
{
    if (const uint32_t delay = preloadDelay()) ZEMA::PThread::sleep(delay);
    runPreload(static_cast<GameState*>(argument));
    // Every render action the preload queued must be carried out before its state is entered.
    while (!ThreadedRenderInterfaceAction::isQueueEmpty()) g_sleep(100);
    writeGuarded(g_runningMutex, g_preloadRunning, false);
    return 0;
}

void GameStateMachine::playLoadingFrames()
{
    const uint32_t frames = loadingFrames();
    // Not before the machine's first frame (the start-up waits for its first preload without
    // frames, as it does in plain play), and not where a screen already shows (set while a preload
    // ran): the script's frames show that one as they always did.
    if (frames == 0 || !g_services.drawLoadingFrame || g_firstUpdate || readGuarded(g_shownScreenMutex, g_shownScreen))
        return;
    // The machine's own clock: the script's stands still meanwhile.
    const DWORD pushed = timeGetTime();
    while (timeGetTime() - pushed < static_cast<DWORD>(LOADING_SCREEN_DELAY * 1000.0) &&
           readGuarded(g_runningMutex, g_preloadRunning))
        ZEMA::PThread::sleep(10);
    if (!readGuarded(g_runningMutex, g_preloadRunning)) return;

    LoadingScreen* shown = readGuarded(g_requestedScreenMutex, g_requestedScreen);
    if (!shown) shown = readGuarded(g_defaultScreenMutex, g_defaultScreen);
    writeGuarded(g_shownScreenMutex, g_shownScreen, shown);
    DWORD last = pushed;
    uint32_t frame = 0;
    for (; frame < frames && readGuarded(g_runningMutex, g_preloadRunning); ++frame) {
        const DWORD now = timeGetTime();
        // The frame of plain play: the machine's update (it shows the screen, steps it and the
        // overlay; it enters nothing while the preload runs, nor on the script's still clock before
        // the least loading time), the render work, then the frame drawn and shown.
        update(static_cast<float>(now - last) / 1000.0f);
        last = now;
        ThreadedRenderInterfaceAction::processQueue();
        g_services.drawLoadingFrame();
    }
    OutputDebugStringA(("loading frames: " + std::to_string(frame) + " beside the preload of " +
                        stateName(g_pendingState) + "\n").c_str());
    serveRunningPreload();

    // The screen goes at once, its fades run to their ends (its tip taken off the overlay), so the
    // script's next frame shows what it shows without these frames.
    if (shown) {
        shown->update(static_cast<float>(LEAST_LOADING_TIME));
        shown->hide();
        for (int settle = 0; settle < 8 && !shown->isHidden(); ++settle)
            shown->update(static_cast<float>(LEAST_LOADING_TIME));
    }
    writeGuarded(g_shownScreenMutex, g_shownScreen, static_cast<LoadingScreen*>(nullptr));
    g_lastShown = nullptr;
    g_newScreen = false;
    g_hiding = false;
}

void GameStateMachine::serveRunningPreload()
{
    while (readGuarded(g_runningMutex, g_preloadRunning)) {
        ThreadedRenderInterfaceAction::processQueue();
        g_sleep(1);
    }
}

bool GameStateMachine::completePreload()
{
    finishPreload();
    if (isAbortSet()) {
        setAbort(false);
        g_readPosition = 0;
        g_count = 0;
        return false;
    }
    processRequests();
    return true;
}

void GameStateMachine::finishPreload()
{
    if (g_preloadThread) {
        uint32_t exitCode = 0;
        ZEMA::PThread::join(g_preloadThread, &exitCode);
        ZEMA::PThread::destroy(g_preloadThread);
        g_preloadThread = nullptr;
    }
    g_preloading = false;
    writeGuarded(g_requestedScreenMutex, g_requestedScreen, static_cast<LoadingScreen*>(nullptr));
    enterTop();
}

void GameStateMachine::enterTop()
{
    if (isAbortSet() || !g_pendingState) return;   // the state stays on the stack unentered
    if (beforeEnterHook) beforeEnterHook(g_pendingState);
    OutputDebugStringA(("state entered: " + stateName(g_pendingState) + "\n").c_str());
    g_pendingState->enter();
    if (afterEnterHook) afterEnterHook(g_pendingState);
}

void GameStateMachine::exitTop()
{
    if (g_depth <= 0) return;
    GameState* top = g_stack[g_depth - 1];
    if (!top) return;
    if (beforeExitHook) beforeExitHook(top);
    top->exit();
    if (--top->useCount <= 0) {
        if (top->useCount == 0) top->unloadOnce();
        top->useCount = 0;
    }
    if (afterExitHook) afterExitHook(top);
}

GameState* GameStateMachine::pop()
{
    GameState* top = g_depth > 0 ? g_stack[g_depth - 1] : nullptr;
    if (busy()) {
        queue(POP, top, nullptr);
        return top;
    }
    if (g_depth == 0) return nullptr;
    exitTop();
    --g_depth;
    g_stack[g_depth] = nullptr;
    return top;
}

void GameStateMachine::change(GameState* state, LoadingScreen* screen)
{
    if (busy()) {
        queue(CHANGE, state, screen);
        return;
    }
    while (g_depth > 0) pop();
    if (state) push(state, nullptr);
}

namespace {
// The start-up loader makes the game's states on the preload thread while the main thread may make
// or destroy its own, so the list has a lock of its own (held for the one change or copy only).
PMutex g_livingMutex;
std::vector<GameState*>& livingList()
{
    static std::vector<GameState*> states;
    return states;
}
}  // namespace

GameState::GameState()
{
    ScopedLock lock(g_livingMutex);
    livingList().push_back(this);
}

GameState::~GameState()
{
    {
        ScopedLock lock(g_livingMutex);
        std::vector<GameState*>& states = livingList();
        for (auto it = states.begin(); it != states.end(); ++it)
            if (*it == this) {
                states.erase(it);
                break;
            }
    }
    GameStateMachine::forget(this);
}

std::vector<GameState*> GameStateMachine::livingStates()
{
    ScopedLock lock(g_livingMutex);
    return livingList();
}

std::string GameStateMachine::stateName(const GameState* state)
{
    if (!state) return std::string();
    // Screens built on a shared base answer that base's name; the display name is their own.
    if (state->displayName && *state->displayName) return state->displayName;
    return state->getName();
}

void GameStateMachine::logLivingStates()
{
    for (const GameState* state : livingStates())
        OutputDebugStringA(("state registered: " + stateName(state) + "\n").c_str());
}

void GameStateMachine::forget(const GameState* state)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < g_depth; ++i)
        if (g_stack[i] != state) g_stack[kept++] = g_stack[i];
    for (int32_t i = kept; i < g_depth; ++i) g_stack[i] = nullptr;
    g_depth = kept;
    if (g_pendingState == state) g_pendingState = nullptr;
    // A push of the state is dropped; a change to it still empties the stack, and pops stay.
    int32_t remaining = 0;
    for (int32_t i = 0; i < g_count; ++i) {
        StateRequest request = g_ring[(g_readPosition + i) % RING_SIZE];
        if (request.state == state) {
            if (request.kind == PUSH) continue;
            request.state = nullptr;
        }
        g_ring[(g_readPosition + remaining++) % RING_SIZE] = request;
    }
    g_count = remaining;
}

void GameStateMachine::processRequests()
{
    while (g_count > 0) {
        const StateRequest request = g_ring[g_readPosition];
        --g_count;
        g_readPosition = (g_readPosition + 1) % RING_SIZE;
        if (request.kind == POP) {
            pop();
            continue;
        }
        if (request.kind == CHANGE)
            change(request.state, request.screen);
        else
            push(request.state, request.screen);
        break;
    }
}

// ---- per frame --------------------------------------------------------------------------------------

void GameStateMachine::updateLoadingScreen(float frameTime)
{
    if (LoadingScreen* shown = readGuarded(g_shownScreenMutex, g_shownScreen)) shown->update(frameTime);
}

void GameStateMachine::update(float frameTime)
{
    handleDeviceLost();
    if (g_awaitOwed && !g_videoPlaying && !guiLockHeld()) {
        g_awaitOwed = false;
        playLoadingFrames();
        serveRunningPreload();
        if (!completePreload()) return;
    }

    LoadingScreen* shown = readGuarded(g_shownScreenMutex, g_shownScreen);
    if (shown && shown != g_lastShown) g_newScreen = true;
    g_lastShown = shown;

    if (g_newScreen && !g_videoPlaying) {
        if (g_preloading) {
            if (shown) shown->show();
        } else {
            writeGuarded(g_shownScreenMutex, g_shownScreen, static_cast<LoadingScreen*>(nullptr));
        }
        g_newScreen = false;
    }

    const bool preloading = g_preloading.load();
    if (g_firstUpdate) {
        g_lastPreloading = preloading;
        g_firstUpdate = false;
    }
    if (!preloading && g_lastPreloading) {
        if (LoadingScreen* current = readGuarded(g_shownScreenMutex, g_shownScreen)) {
            if (g_videoPlaying) {
                writeGuarded(g_shownScreenMutex, g_shownScreen, static_cast<LoadingScreen*>(nullptr));
                g_hiding = false;
            } else {
                current->hide();
                g_hiding = true;
            }
        }
    }
    g_lastPreloading = preloading;

    if (g_hiding) {
        LoadingScreen* current = readGuarded(g_shownScreenMutex, g_shownScreen);
        if (!current || current->isHidden()) {
            g_hiding = false;
            writeGuarded(g_shownScreenMutex, g_shownScreen, static_cast<LoadingScreen*>(nullptr));
        }
    }

    if (StateTextOverlay* overlay = readGuarded(g_overlayMutex, g_overlay)) overlay->update();

    bool skipLoadingScreen = false;
    if (g_videoPlaying) {
        if (StateVideoPlayer* player = readGuarded(g_playerMutex, g_player)) player->update(frameTime);
        updateSound();
        if (g_count == 0) return;
        // A video that is still playing leaves the loading screen alone; requests still get served.
        skipLoadingScreen = g_videoPlaying.load();
    }

    if (!skipLoadingScreen && !g_newScreen && (g_preloading || isLoadingScreenShown())) {
        updateLoadingScreen(frameTime);
        updateSound();
    }

    if (g_preloading) {
        if (g_awaitOwed || readGuarded(g_runningMutex, g_preloadRunning)) return;
        if (!isAbortSet() && g_clock() - g_preloadStart <= LEAST_LOADING_TIME) return;
        if (!completePreload()) return;
    }

    if (!g_preloading && !isLoadingScreenShown()) {
        for (int32_t i = 0; i < g_depth; ++i) {
            GameState* state = g_stack[g_depth - 1 - i];
            if (state) state->update(frameTime);
        }
    }
}

void GameStateMachine::updateStates()
{
    if (g_preloading || g_videoPlaying || isLoadingScreenShown()) return;
    for (int32_t i = 0; i < g_depth; ++i) {
        GameState* state = g_stack[g_depth - 1 - i];
        if (state) state->lateUpdate();
    }
}

void GameStateMachine::handleDeviceLost()
{
    if (!g_renderInterface || !g_renderInterface->device()) return;
    const HRESULT level = g_renderInterface->device()->TestCooperativeLevel();
    if (level == D3DERR_DEVICELOST) {
        if (!g_deviceLost && g_services.pauseSound) g_services.pauseSound(true);
        g_deviceLost = true;
    } else if (level == D3D_OK && g_deviceLost && !g_preloading) {
        if (g_services.reuploadTextures) g_services.reuploadTextures();
        g_deviceLost = false;
        if (g_services.pauseSound) g_services.pauseSound(false);
    }
}

void GameStateMachine::renderLoadingScreen(ZEMA::PRenderInterface* renderInterface)
{
    LoadingScreen* shown = readGuarded(g_shownScreenMutex, g_shownScreen);
    if ((!g_preloading && !shown) || !renderInterface) return;
    if (shown) {
        shown->render(renderInterface);
        return;
    }
    // A preload runs and no screen shows yet: an empty black frame.
    renderInterface->setRenderTarget(0, nullptr, 0, 0);
    renderInterface->setClearColour(0.0f, 0.0f, 0.0f, 1.0f);
    renderInterface->beginScene(0);
    renderInterface->resetDevice();
    renderInterface->clear(ZEMA::PRenderInterface::CLEAR_COLOUR);
    renderInterface->endScene();
}

void GameStateMachine::renderVideo(ZEMA::PRenderInterface* renderInterface)
{
    if (!g_videoPlaying) return;
    if (StateVideoPlayer* player = readGuarded(g_playerMutex, g_player)) player->draw(renderInterface);
}

void GameStateMachine::renderTextOverlay(ZEMA::PRenderInterface* renderInterface)
{
    if (StateTextOverlay* overlay = readGuarded(g_overlayMutex, g_overlay)) overlay->render(renderInterface);
}

// ---- queries ----------------------------------------------------------------------------------------

int32_t GameStateMachine::depth() { return g_depth; }
bool GameStateMachine::isTop(const GameState* state) { return g_depth >= 1 && g_stack[g_depth - 1] == state; }
GameState* GameStateMachine::stateAt(int32_t index) { return index >= 0 && index < g_depth ? g_stack[index] : nullptr; }
bool GameStateMachine::willBeOnStack(const GameState* state)
{
    if (!state) return false;
    // The stack as the waiting requests leave it, played out on a copy.
    std::vector<const GameState*> stack(g_stack, g_stack + g_depth);
    for (int32_t i = 0; i < g_count; ++i) {
        const StateRequest& request = g_ring[(g_readPosition + i) % RING_SIZE];
        if (request.kind == PUSH) {
            stack.push_back(request.state);
        } else if (request.kind == POP) {
            if (!stack.empty()) stack.pop_back();
        } else {
            stack.clear();
            if (request.state) stack.push_back(request.state);
        }
    }
    return std::find(stack.begin(), stack.end(), state) != stack.end();
}
bool GameStateMachine::isBusy() { return g_preloading || isLoadingScreenShown(); }
bool GameStateMachine::isPreloading() { return g_preloading.load(); }
bool GameStateMachine::isPreloadRunning() { return readGuarded(g_runningMutex, g_preloadRunning); }
bool GameStateMachine::isLoadingScreenShown() { return shownLoadingScreen() != nullptr; }
LoadingScreen* GameStateMachine::shownLoadingScreen() { return readGuarded(g_shownScreenMutex, g_shownScreen); }
int32_t GameStateMachine::pendingRequestCount() { return g_count; }
bool GameStateMachine::isDeviceLost() { return g_deviceLost; }

// ---- video, loading screens, overlay ------------------------------------------------------------------

bool GameStateMachine::isVideoPlaying() { return g_videoPlaying.load(); }

bool GameStateMachine::playVideo(const char* name)
{
    StateVideoPlayer* player = readGuarded(g_playerMutex, g_player);
    g_videoPlaying = player && player->open(name);
    return g_videoPlaying;
}

void GameStateMachine::playVideoList(const std::vector<std::string>& names, uint8_t option)
{
    g_videoPlaying = true;
    if (StateVideoPlayer* player = readGuarded(g_playerMutex, g_player)) player->playList(names, option);
}

void GameStateMachine::clearVideoFlag() { g_videoPlaying = false; }

void GameStateMachine::setDefaultLoadingScreen(LoadingScreen* screen)
{
    writeGuarded(g_defaultScreenMutex, g_defaultScreen, screen);
    if (g_preloading) writeGuarded(g_shownScreenMutex, g_shownScreen, screen);
}

LoadingScreen* GameStateMachine::defaultLoadingScreen() { return readGuarded(g_defaultScreenMutex, g_defaultScreen); }
void GameStateMachine::setVideoPlayer(StateVideoPlayer* player) { writeGuarded(g_playerMutex, g_player, player); }
void GameStateMachine::setTextOverlay(StateTextOverlay* overlay) { writeGuarded(g_overlayMutex, g_overlay, overlay); }

// ---- wiring -----------------------------------------------------------------------------------------------

void GameStateMachine::setRenderInterface(ZEMA::PCoreD3DRenderInterface* renderInterface)
{
    g_renderInterface = renderInterface;
}
void GameStateMachine::setServices(const Services& services) { g_services = services; }
void GameStateMachine::setClock(double (*clock)()) { g_clock = clock ? clock : engineClock; }
void GameStateMachine::setSleep(void (*sleep)(uint32_t)) { g_sleep = sleep ? sleep : engineSleep; }
void GameStateMachine::failNextThreadCreation() { g_failThreadCreation = true; }
void GameStateMachine::setLoadingFrames(int32_t frames) { g_loadingFramesSet = frames; }

void GameStateMachine::reset()
{
    for (GameState*& slot : g_stack) slot = nullptr;
    g_depth = 0;
    g_readPosition = 0;
    g_count = 0;
    g_pendingState = nullptr;
    g_preloading = false;
    writeGuarded(g_runningMutex, g_preloadRunning, false);
    writeGuarded(g_defaultScreenMutex, g_defaultScreen, static_cast<LoadingScreen*>(nullptr));
    writeGuarded(g_requestedScreenMutex, g_requestedScreen, static_cast<LoadingScreen*>(nullptr));
    writeGuarded(g_shownScreenMutex, g_shownScreen, static_cast<LoadingScreen*>(nullptr));
    writeGuarded(g_playerMutex, g_player, static_cast<StateVideoPlayer*>(nullptr));
    writeGuarded(g_overlayMutex, g_overlay, static_cast<StateTextOverlay*>(nullptr));
    g_videoPlaying = false;
    g_deviceLost = false;
    g_lastShown = nullptr;
    g_newScreen = false;
    g_hiding = false;
    g_lastPreloading = false;
    g_firstUpdate = true;
    g_renderInterface = nullptr;
    g_services = Services{};
    g_failThreadCreation = false;
    g_awaitOwed = false;
    g_loadingFramesSet = -1;
    beforeEnterHook = afterEnterHook = beforeExitHook = afterExitHook = nullptr;
    setAbort(false);
}
