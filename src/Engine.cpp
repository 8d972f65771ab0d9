/*
 * Runs the application shell: it plugs the user-settings store in before main, starts Steam, and
 * drives the per-frame platform callbacks, services and mouse tracking. Outer subsystems are
 * reached through the function table behind Engine::services(), where an entry that is not
 * installed is skipped. The constructor needs Steam running before it publishes the object, and
 * state factories must be registered before createStates calls them. On the way down, unloadStates
 * ends a running preload and deletes the states, while shutdownGame closes the stores, the
 * settings and Steam. The free helpers cover time, text fitting and action indices.
 */
#include "Engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PlaceholderState.h"
#include "engine/core/PPlatform.h"
#include "engine/framework/RumbleManager.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/UserConfig.h"
#include "steam_api.h"
#include "windows.h"

namespace {

Engine* g_engine = nullptr;
double g_markedTime = 0.0;

constexpr int32_t kActionsPerSlot = 25;
// Four pad slots of 25 actions each. The slot limit in actionIndexOf relies on the same four, so
// the three have to change together.
constexpr int32_t kActionCount = 100;
constexpr int32_t kMouseX = 259;
constexpr int32_t kMouseY = 260;
constexpr int32_t kMouseLeft = 256;


InputActionPort* actions() { return Engine::services().inputActions; }

// The saved display settings come from the user-settings store. The application base reads them in
// its constructor, which runs before ours (the application object is built before main), so the
// store is plugged in ahead of every ordinary static object.
bool loadUserDisplayConfig(char16_t* monitor, uint32_t monitorSize, int32_t* width, int32_t* height,
                           bool* fullScreen, float* volumeSfx, float* volumeMusic)
{
    std::u16string savedMonitor;
    const bool loaded =
        UserConfig::getInstance()->getAll(&savedMonitor, width, height, fullScreen, volumeSfx, volumeMusic);
    if (monitor && monitorSize > 0) {
        // One character is kept back for the terminator: a buffer of 32 takes at most 31
        // characters of the name, and a longer name is cut. The buffer is filled whether or not
        // the load succeeded.
        const size_t length = std::min<size_t>(savedMonitor.size(), monitorSize - 1);
        savedMonitor.copy(monitor, length);
        monitor[length] = 0;
    }
    return loaded;
}

void saveUserDisplayConfig(const char16_t* monitor, int32_t width, int32_t height, bool fullScreen, float volumeSfx,
                           float volumeMusic)
{
    // A null monitor name is stored as an empty string.
    UserConfig::getInstance()->setAll(monitor ? monitor : u"", width, height, fullScreen, volumeSfx, volumeMusic);
}

void updatePadRumble(float frameTime)
{
    // The hook can be called before an application has been published; there are no pads to drive
    // then, so it does nothing.
    if (IEngine* application = IEngine::published()) RumbleManager::update(frameTime, application->pads);
}

struct ShellHookInstaller {
    ShellHookInstaller()
    {
        // The store is created first because both display hooks go through
        // UserConfig::getInstance().
        UserConfig::createInstance();
        IEngine::hooks().loadDisplayConfig = &loadUserDisplayConfig;
        IEngine::hooks().saveDisplayConfig = &saveUserDisplayConfig;
        IEngine::hooks().updateRumble = &updatePadRumble;
    }
};
__attribute__((init_priority(1000))) ShellHookInstaller g_shellHookInstaller;

}  // namespace

GameServices& Engine::services()
{
    // Built on first use, so it can be reached from static constructors too. Everyone shares this
    // one table, and a reference taken earlier sees services installed later.
    static GameServices installed;
    return installed;
}

Engine* getEngine() { return g_engine; }

// ---- command line ---------------------------------------------------------------------------------------

const char* processCommandLine()
{
    // Readable before main: the kernel keeps the arguments, NUL-separated, for the process.
    static std::string line = [] {
        // The text is built once, on the first call, and never changed afterwards, so the returned
        // pointer stays good for later callers. If the file cannot be opened the result is an
        // empty string.
        std::string text;
        if (FILE* file = std::fopen("/proc/self/cmdline", "rb")) {
            char buffer[4096];
            size_t got = 0;
            while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
            std::fclose(file);
        }
        while (!text.empty() && text.back() == '\0') text.pop_back();
        // Trailing NULs are already gone, so only the separators become spaces:
        // "game\0+connect_lobby\0123\0" reads "game +connect_lobby 123".
        for (char& c : text)
            if (c == '\0') c = ' ';
        return text;
    }();
    return line.c_str();
}

bool parseLobbyCommandLine(const char* commandLine, uint64_t* lobby)
{
    if (!commandLine) return false;
    const char* found = std::strstr(commandLine, "+connect");
    if (!found) return false;
    // "+connect_lobby" is 14 characters and one separator follows, so the id starts 15 characters
    // after the match. A command line that ends at or before that point has no id and is refused.
    const size_t start = static_cast<size_t>(found - commandLine) + std::strlen("+connect_lobby") + 1;
    if (std::strlen(commandLine) <= start) return false;
    // Text that does not begin with a number converts to 0, which the validity test below rejects.
    // The caller's lobby is written only after both tests pass.
    const CSteamID id(static_cast<uint64>(std::strtoll(commandLine + start, nullptr, 10)));
    if (!id.IsValid() || !id.IsLobby()) return false;
    *lobby = id.ConvertToUint64();
    return true;
}

// ---- construction ------------------------------------------------------------------------------------------

Engine::Engine()
{
    m_pendingLobby = 0;
    m_joinPending = false;
    // This comes before SteamUtils() and the other Steam interfaces are used. On failure the
    // process exits here, so the object is never published without Steam.
    if (!SteamAPI_Init()) {
        OutputDebugStringA("SteamAPI_Init() failed\n");
        MessageBoxA(nullptr,
                    "Please make sure you are running Tarnwick from Steam! This version of the game requires Steam "
                    "to be running.\n",
                    "Steam is Required", MB_OK | MB_ICONERROR);
        std::exit(-1);
    }
    m_steamStarted = true;
    if (ISteamUtils* utils = SteamUtils()) {
        utils->SetWarningMessageHook(&platformWarningToDebugger);
        utils->SetOverlayNotificationPosition(k_EPositionTopRight);
    }
    uint64_t lobby = 0;
    if (parseLobbyCommandLine(processCommandLine(), &lobby)) {
        // The lobby is only remembered here; updateGame does the joining once the service for it
        // is installed.
        m_pendingLobby = lobby;
        m_joinPending = true;
    }
    applicationInfo.setName("Vellmark Tarnwick");
    publish(this);
    g_engine = this;
    defaultLoadingScreen = nullptr;
    videoPlayer = nullptr;
    textOverlay = nullptr;
}

Engine::~Engine()
{
    // The pointer is cleared only if it still refers to this object, so a later Engine that took
    // its place stays reachable.
    if (g_engine == this) g_engine = nullptr;
    // shutdownGame lowers the flag when it has already closed Steam, which keeps the shutdown from
    // running twice.
    if (m_steamStarted) SteamAPI_Shutdown();
}

// ---- frame ---------------------------------------------------------------------------------------------------

void Engine::playLogoVideos()
{
    const GameServices& s = services();
    if (s.startSound) s.startSound();
    // An existing player is kept. Without one the state machine is handed null and the logo list
    // is not played.
    if (!videoPlayer && s.createVideoPlayer) videoPlayer = s.createVideoPlayer(this);
    GameStateMachine::setVideoPlayer(videoPlayer);
    if (videoPlayer) GameStateMachine::playVideoList({"Halv_sphere.bik", "Wend_Logo_anim.bik"}, 1);
    // The boot states land with their own subsystem; until then a placeholder stands at the top.
    placeholderState = new PlaceholderState;
    placeholderState->engine = this;
    if (s.createBootStates) s.createBootStates(this);
}

void Engine::beginBootStates()
{
    // The replacement waits in the machine's queue behind the first preload.
    if (preLoadingScreenInitState && initState) {
        GameStateMachine::push(preLoadingScreenInitState);
        replaceState(initState);
        // The start-up goes on to bind every database to the render interface, a walk that must not
        // meet the preload filling the loading screen's database.
        GameStateMachine::serveRunningPreload();
        // Returning here keeps the placeholder off the stack; it is pushed only when one of the
        // two boot states is absent.
        return;
    }
    if (placeholderState) GameStateMachine::push(placeholderState);
}

void Engine::pushLogoState() {}

void Engine::updateGame()
{
    const GameServices& s = services();
    // The request stays pending until the service returns true, so a join that cannot happen yet
    // is tried again on the next frame.
    if (m_joinPending && s.joinPendingLobby && s.joinPendingLobby(m_pendingLobby)) {
        m_pendingLobby = 0;
        m_joinPending = false;
    }
    SteamAPI_RunCallbacks();
    if (s.updateBackupQueue) s.updateBackupQueue(stepFrameTime);
    if (s.pollLeaderboard) s.pollLeaderboard();
    if (s.updateMusic) s.updateMusic(stepFrameTime);
    if (s.updateOnlineHeroSelect) s.updateOnlineHeroSelect();
    if (s.updateClickableOverlays) s.updateClickableOverlays(stepFrameTime);
}

void Engine::clearDrag()
{
    dragging = false;
    heldFrames = 0;
    // All 16 samples go back to -1, the same value updateMouse writes when it drops the trail
    // after a release.
    for (int32_t i = 0; i < 16; ++i) historyX[i] = historyY[i] = -1.0f;
}

// Follows the left button through press, hold and release, one step per call. Press on frame 1:
// heldFrames is 0 and the move is zero. Hold on frame 2: heldFrames is 1 and the move is the
// distance since frame 1. Release on frame 3: heldFrames is 2, releaseSeen is raised and the last
// point is still recorded. Frame 4 clears all of it.
void Engine::updateMouse()
{
    InputActionPort* input = actions();
    if (releaseDelay > 0) --releaseDelay;
    // Without an input port the pointer reads as 0, 0 and the button as up, which ends a drag in
    // progress.
    const float x = input ? input->inputCodeValue(kMouseX) : 0.0f;
    const float y = input ? input->inputCodeValue(kMouseY) : 0.0f;
    if (dragging) ++heldFrames;
    // The release stays visible from the frame that raised it until this call. Clearing comes
    // before the button test, so a new press on this very frame starts with an empty trail.
    if (releaseSeen) {
        releaseSeen = false;
        heldFrames = 0;
        for (int32_t i = 0; i < 16; ++i) historyX[i] = historyY[i] = -1.0f;
    }
    const bool button = input && input->inputCodeValue(kMouseLeft) != 0.0f;
    bool pressedNow = false;
    if (button != dragging) {
        if (!button && heldFrames > 0) releaseSeen = true;
        if (button) {
            heldFrames = 0;
            pressedNow = true;
        }
        dragging = button;
    }
    // dragX and dragY still hold the previous frame's position here, so they must be updated after
    // this. A press reports no movement, however far the pointer jumped since the last frame.
    moveX = pressedNow ? 0.0f : x - dragX;
    moveY = pressedNow ? 0.0f : y - dragY;
    dragX = x;
    dragY = y;
    if (heldFrames > 0 || dragging) {
        // Shifts from the oldest end so that no sample is overwritten before it is copied; index 0
        // is the newest and the sixteenth oldest drops out.
        for (int32_t i = 15; i > 0; --i) {
            historyX[i] = historyX[i - 1];
            historyY[i] = historyY[i - 1];
        }
        historyX[0] = x;
        historyY[0] = y;
    }
}

void Engine::beforeEnter(GameState*) {}
void Engine::afterEnter(GameState* state) { onStateEntered(state); }

void Engine::beforeExit(GameState*)
{
    // Presses and drag history are dropped on the way out, so the input that closed one state is
    // not seen again by the next.
    clearInputActionEdges();
    clearDrag();
}

void Engine::afterExit(GameState* state) { onStateExited(state); }

void Engine::injectGuiInput()
{
    InputActionPort* input = actions();
    if (!input) return;
    // A zero frame time is replaced by 0.0001, so the inputs and the GUI are always given a step
    // other than zero.
    const float delta = frameDelta != 0.0 ? static_cast<float>(frameDelta) : 0.0001f;
    input->updateGameInputs(delta);
    // With a GUI, its time pulse and the menu inputs go in under the GUI lock, or not this frame.
    const GameServices& s = services();
    if (s.beginGuiInput && !s.beginGuiInput(delta)) return;
    input->injectMenuInputsToGui();
    // Reached only when beginGuiInput succeeded, so the end call is always paired with a begin.
    if (s.beginGuiInput && s.endGuiInput) s.endGuiInput();
}

const char16_t* Engine::loadingText() { return loadingTextFor(clientLanguageIndex()); }

bool Engine::updateBackup()
{
    // Moves the backup queue on by one step and then reports whether a save is still busy; without
    // that service the answer is false.
    const GameServices& s = services();
    if (s.updateBackupQueue) s.updateBackupQueue(stepFrameTime);
    return s.isSaveBusy && s.isSaveBusy();
}

bool Engine::areMenusIdle()
{
    // The screens that frame their own scene: while one of them is on the stack the camera fits its
    // view to the height they ask for (the menus are busy). They are known here by the names the
    // state machine's log gives them, since the game's states live above this library.
    static const char* const kBusyStates[] = {
        "MAP STATE",     "PUZZLE STATE",        "TITLE MENU",        "MENU BATTLE INTRO STATE",
        "SUMMARY MENU",  "CAMPAIGN SELECT MENU STATE", "ONLINE SUMMARY MENU", "ONLINE MENU STATE",
        "ARTIFACT MENU", "INTRO STATE",         "BOOKEND STATE",     "MENU HERO SELECT",
    };
    // The whole stack is searched, not just its top, and names must match exactly: a state renamed
    // in the log has to be renamed in the list too. An empty stack counts as idle.
    for (int32_t i = 0; i < GameStateMachine::depth(); ++i) {
        const std::string name = GameStateMachine::stateName(GameStateMachine::stateAt(i));
        for (const char* busy : kBusyStates)
            if (name == busy) return false;
    }
    return true;
}

namespace {

// A pair of callbacks for one group of states: createStates calls the first, unloadStates the
// second, and either may be null.
struct StateFactoryEntry {
    Engine::StateFactory create;
    Engine::StateFactory forget;
};

std::vector<StateFactoryEntry>& stateFactories()
{
    static std::vector<StateFactoryEntry> factories;
    return factories;
}

} // namespace

void Engine::addStateFactory(StateFactory create, StateFactory forget)
{
    // Entries are told apart by their create callback alone. Registering the same one again
    // changes nothing, and the forget callback passed with it is dropped.
    for (const StateFactoryEntry& entry : stateFactories())
        if (entry.create == create) return;
    stateFactories().push_back({create, forget});
}

void Engine::createStates()
{
    for (const StateFactoryEntry& entry : stateFactories())
        if (entry.create) entry.create(this);
    // Every state of the game exists from here on: the log names them once.
    GameStateMachine::logLivingStates();
}

void Engine::unloadStates()
{
    // The preload thread may still be using the states and the loading screen, so it has to end
    // before anything is deleted.
    settlePreload();
    // The forget callbacks run while the shared states below still exist.
    for (const StateFactoryEntry& entry : stateFactories())
        if (entry.forget) entry.forget(this);
    delete promptState;
    delete criticalMessageState;
    delete completeState;
    delete advDeathState;
    delete mapState;
    mapState = nullptr;
    promptState = criticalMessageState = completeState = advDeathState = nullptr;
    // The state machine lets go of the player, loading screen and overlay before they are deleted,
    // so it is not left holding freed objects.
    GameStateMachine::setVideoPlayer(nullptr);
    GameStateMachine::setDefaultLoadingScreen(nullptr);
    GameStateMachine::setTextOverlay(nullptr);
    delete videoPlayer;
    delete defaultLoadingScreen;
    delete textOverlay;
    videoPlayer = nullptr;
    defaultLoadingScreen = nullptr;
    textOverlay = nullptr;
    delete placeholderState;
    placeholderState = nullptr;
    delete preLoadingScreenInitState;
    delete initState;
    preLoadingScreenInitState = nullptr;
    initState = nullptr;
    delete introState;
    delete logoState;
    introState = nullptr;
    logoState = nullptr;
    delete titleMenuState;
    delete optionsMenuState;
    titleMenuState = nullptr;
    optionsMenuState = nullptr;
    // The GUI goes last, after the states and overlays have been destroyed.
    if (services().shutdownGui) services().shutdownGui();
}

// A run can end while a state still preloads (a script's Quit, a start-up that gives up): that
// thread waits on this one for its render work and uses what is about to go, so it is called off
// and served to its end first.
void Engine::settlePreload()
{
    // With no preload about, this returns before raising the abort flag, which nothing here lowers
    // again.
    if (!GameStateMachine::isPreloading() && !GameStateMachine::isPreloadRunning()) return;
    GameStateMachine::setAbort(true);
    GameStateMachine::serveRunningPreload();
    GameStateMachine::update(0.0f);   // joins the thread; the abort keeps anything else from running
}

void Engine::shutdownGame()
{
    if (services().destroyClickableOverlays) services().destroyClickableOverlays();
    if (services().shutdownStores) services().shutdownStores();
    UserConfig::destroyInstance();
    if (m_steamStarted) {
        SteamAPI_Shutdown();
        // Tells the destructor that Steam is already closed.
        m_steamStarted = false;
    }
}

bool Engine::isPauseInputPressed()
{
    InputActionPort* input = actions();
    if (!input) return false;
    const int32_t kind = input->deviceKind();
    // Device kinds 4 and 8 pause with action 12, the others with action 19.
    return input->isGameInputPressed(kind == 4 || kind == 8 ? input->actionName(12) : input->actionName(19));
}

bool Engine::isSelectInputPressed()
{
    InputActionPort* input = actions();
    if (!input) return false;
    const int32_t kind = input->deviceKind();
    // Action 24 selects on every device kind; kinds 4 and 8 accept action 13 as well.
    if (kind == 4 || kind == 8)
        return input->isGameInputPressed(input->actionName(13)) || input->isGameInputPressed(input->actionName(24));
    return input->isGameInputPressed(input->actionName(24));
}

// ---- helpers ---------------------------------------------------------------------------------------------------

void platformWarningToDebugger(int, const char* text)
{
    if (!text) return;
    // The platform's messages come without a line end; each gets its own line.
    OutputDebugStringA(text);
    const size_t length = std::strlen(text);
    // The length test comes first because an empty text has no last character to look at.
    if (length == 0 || text[length - 1] != '\n') OutputDebugStringA("\n");
}

int32_t clientLanguageIndex()
{
    // The position in this list is the language index that loadingTextFor switches on, so the
    // order matters: "german" gives 3 and so "Wird geladen...". An unlisted or unavailable
    // language gives 0, English.
    static const char* const names[8] = {"english", "french", "italian", "german",
                                         "spanish", "polish", "czech",   "russian"};
    ISteamApps* apps = SteamApps();
    const char* language = apps ? apps->GetCurrentGameLanguage() : nullptr;
    if (!language) return 0;
    for (int32_t i = 0; i < 8; ++i)
        if (std::strcmp(language, names[i]) == 0) return i;
    return 0;
}

const char16_t* loadingTextFor(int32_t languageIndex)
{
    switch (languageIndex) {
    case 1: return u"Chargement...";
    case 2: return u"Caricamento...";
    case 3: return u"Wird geladen...";
    case 4: return u"Cargando...";
    default: return u"Loading...";
    }
}

// A deadline of zero or less means none is set and never runs out. With the clock at 10,
// timeFromNow(2.5) gives 12.5, and this turns true once the clock reaches 12.5.
bool isTimeUp(float deadline) { return deadline > 0.0f && FWTimer::now() >= static_cast<double>(deadline); }
float timeFromNow(float seconds) { return static_cast<float>(FWTimer::now() + seconds); }
void markTime() { g_markedTime = FWTimer::now(); }
// There is a single mark, so each markTime call replaces the last. The subtraction is done in
// double and only the short difference is narrowed to float.
float timeSinceMark() { return static_cast<float>(FWTimer::now() - g_markedTime); }
int32_t getMenuIconConstant() { return 29; }

// None of the replacement indices is itself remapped, so applying this twice gives the same result
// as once.
int32_t remapFontIndex(int32_t index)
{
    switch (index) {
    case 40: return 38;
    case 43: return 41;
    case 44: return 34;
    default: return index;
    }
}

std::u16string fitTextToWidth(const std::u16string& text)
{
    const GameServices& s = Engine::services();
    auto width = [&](const std::u16string& t) { return s.textWidth ? s.textWidth(t) : 0; };
    // The limit is the width of a row of capital W in the current font. If no measuring service is
    // installed every width is 0, and the text comes back unchanged.
    const int32_t limit = width(u"WWWWWWWWWWWWWW");
    if (width(text) <= limit) return text;
    // Room for the dots is taken off first: with a limit of 140 and dots 12 wide, the kept text
    // may fill 128. If nothing fits, only the dots are returned.
    const int32_t fitting = s.countFitting ? s.countFitting(text, limit - width(u"...")) : 0;
    const size_t keep = fitting > 0 ? std::min(static_cast<size_t>(fitting), text.size()) : 0;
    return text.substr(0, keep) + u"...";
}

std::u16string copyWideString(const std::u16string& text)
{
    std::u16string copy;
    // Filled character by character, so the result has a buffer of its own and shares no storage
    // with the source.
    copy.reserve(text.size());
    for (char16_t c : text) copy.push_back(c);
    return copy;
}

const char* inputActionName(int32_t index)
{
    // Callers get an empty string, never null, for index -1, a missing input port or an action
    // without a name.
    if (index == -1 || !actions()) return "";
    const char* name = actions()->actionName(index);
    return name ? name : "";
}

int32_t actionIndexOf(int32_t padSlot, int32_t offset)
{
    if (padSlot < 0 || padSlot > 3) return -1;
    // Slot 2 with offset 7 gives 57. The offset is not checked and must be 0 to 24, or the index
    // falls outside the slot's own block.
    return padSlot * kActionsPerSlot + offset;
}

int32_t padSlotOfActionIndex(int32_t index)
{
    if (index < 0 || index >= kActionCount) return -1;
    // The reverse of actionIndexOf: 57 / 25 is slot 2. An index whose slot has no pad also gives
    // -1.
    const int32_t slot = index / kActionsPerSlot;
    return actions() && actions()->padInSlot(slot) ? slot : -1;
}

bool wasActionPressed(int32_t index)
{
    // A slot of 0 or more proves that the input port exists, so it can be used here without
    // another null test; isActionDown relies on the same rule.
    return padSlotOfActionIndex(index) >= 0 && actions()->pressedEdge(index);
}

bool isActionDown(int32_t index)
{
    if (padSlotOfActionIndex(index) < 0) return false;
    const float value = actions()->value(index);
    // An analog action counts as down from 0.75 upwards, so 0.74 is still up; a digital one is
    // down at any value other than zero.
    return actions()->isAnalog(index) ? value >= 0.75f : value != 0.0f;
}

void clearInputActionEdges()
{
    if (InputActionPort* input = actions())
        for (int32_t i = 0; i < kActionCount; ++i) input->clearEdges(i);
}
