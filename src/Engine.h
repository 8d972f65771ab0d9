// The game's one application object: a static instance made before main. It starts the platform
// client, remembers a lobby to join from the command line, owns the game states as they exist and
// the boot objects, and supplies what the application base leaves to the game. Every subsystem
// reaches it through getEngine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/IEngine.h"
#include "foundation/InputMapping/InputActionPort.h"

class Engine;
class GameState;
class LoadingScreen;
class StateTextOverlay;
class StateVideoPlayer;

// What the game's subsystems add to the frame and to the shutdown; each does nothing while null.
struct GameServices {
    // Hands the lobby to the event listener; false while the online menu or profile slot 0 is missing.
    bool (*joinPendingLobby)(uint64_t lobby) = nullptr;
    void (*updateBackupQueue)(float frameTime) = nullptr;
    bool (*isSaveBusy)() = nullptr;
    void (*pollLeaderboard)() = nullptr;
    void (*updateMusic)(float frameTime) = nullptr;
    void (*updateOnlineHeroSelect)() = nullptr;
    void (*updateClickableOverlays)(float frameTime) = nullptr;
    void (*destroyClickableOverlays)() = nullptr;
    void (*startSound)() = nullptr;
    void (*shutdownGui)() = nullptr;
    // The GUI's part in the input step: false when nothing may be injected this frame; after a true,
    // endGuiInput follows the injection.
    bool (*beginGuiInput)(float frameTime) = nullptr;
    void (*endGuiInput)() = nullptr;
    // The release of every store the game keeps (fonts, settings, overlays, scripts, strings, input).
    void (*shutdownStores)() = nullptr;
    // The default bitmap font's width of a text, and how many characters fit into a width.
    int32_t (*textWidth)(const std::u16string& text) = nullptr;
    int32_t (*countFitting)(const std::u16string& text, int32_t width) = nullptr;
    InputActionPort* inputActions = nullptr;
    // Makes the two boot states (preLoadingScreenInitState, initState); without it the placeholder
    // alone stands at the top.
    void (*createBootStates)(Engine* application) = nullptr;
    // Makes the video player over the application's render interface (null: no videos play).
    StateVideoPlayer* (*createVideoPlayer)(Engine* application) = nullptr;
    // Makes the menu screens (the title menu and the screens opened from it); without it the
    // placeholder follows the intro.
    void (*createMenuStates)(Engine* application) = nullptr;
};

class Engine : public IEngine {
public:
    Engine();
    ~Engine() override;

    void playLogoVideos() override;
    void updateGame() override;
    void pushLogoState() override;
    void updateMouse() override;
    void beforeEnter(GameState* state) override;
    void afterEnter(GameState* state) override;
    void beforeExit(GameState* state) override;
    void afterExit(GameState* state) override;
    void beginBootStates() override;
    void unloadStates() override;
    void shutdownGame() override;
    void injectGuiInput() override;
    const char16_t* loadingText() override;
    bool updateBackup() override;
    bool areMenusIdle() override;

    bool hasPendingLobbyJoin() const { return m_joinPending; }
    uint64_t pendingLobby() const { return m_pendingLobby; }
    LoadingScreen* getDefaultLoadingScreen() const { return defaultLoadingScreen; }
    bool isPauseInputPressed();
    bool isSelectInputPressed();

    static GameServices& services();
    // Calls off a running preload and serves its render work until its thread has ended.
    void settlePreload();

    // Boot objects, owned; null until their subsystems exist.
    LoadingScreen* defaultLoadingScreen = nullptr;
    StateVideoPlayer* videoPlayer = nullptr;
    StateTextOverlay* textOverlay = nullptr;

    // Until the boot states exist, one placeholder state stands at the top.
    GameState* placeholderState = nullptr;
    GameState* preLoadingScreenInitState = nullptr;
    GameState* initState = nullptr;
    // The title flow after the loader; null until the boot states make them.
    GameState* introState = nullptr;
    GameState* logoState = nullptr;
    // The shared popups (the prompt and the critical message) and the completion popup; made by the
    // state factories at start-up, deleted by unloadStates.
    GameState* promptState = nullptr;
    GameState* criticalMessageState = nullptr;
    GameState* completeState = nullptr;
    // The adventure game-over screen.
    GameState* advDeathState = nullptr;
    // The adventure map.
    GameState* mapState = nullptr;
    // The dialogue screen over the map and battles (its factory deletes it).
    GameState* dialogueState = nullptr;
    // The game's states are made by factories that the libraries above register before the start-up
    // loader's state step runs createStates; each factory's forget step runs before its states go.
    using StateFactory = void (*)(Engine* application);
    static void addStateFactory(StateFactory create, StateFactory forget = nullptr);
    void createStates();

    // The menu screens; null until their subsystem exists.
    GameState* titleMenuState = nullptr;
    GameState* optionsMenuState = nullptr;
    // The full-screen meshes that show the two render targets.
    class FullscreenQuadMesh* targetMeshes[2] = {};

    // Mouse drag tracking.
    bool dragging = false;
    bool releaseSeen = false;
    int32_t heldFrames = 0;
    int32_t releaseDelay = 0;
    float dragX = 0.0f, dragY = 0.0f;
    float moveX = 0.0f, moveY = 0.0f;
    float historyX[16] = {};
    float historyY[16] = {};

private:
    void clearDrag();

    uint64_t m_pendingLobby = 0;
    bool m_joinPending = false;
    bool m_steamStarted = false;
};

Engine* getEngine();

// The lobby named after "+connect_lobby" on a command line: false when there is none or the id is
// not a valid lobby id of the platform.
bool parseLobbyCommandLine(const char* commandLine, uint64_t* lobby);
// The whole command line of the process, program name first (readable before main).
const char* processCommandLine();

// The platform client's warning hook: the text to the debugger output, on a line of its own.
void platformWarningToDebugger(int severity, const char* text);

// The platform client's game language: english 0, french 1, italian 2, german 3, spanish 4, polish 5,
// czech 6, russian 7; anything else, or no client, 0.
int32_t clientLanguageIndex();
const char16_t* loadingTextFor(int32_t languageIndex);
// Frame-timer deadlines: a deadline of 0 or less never expires.
bool isTimeUp(float deadline);
float timeFromNow(float seconds);
void markTime();
float timeSinceMark();
int32_t getMenuIconConstant();
int32_t remapFontIndex(int32_t index);
std::u16string fitTextToWidth(const std::u16string& text);
std::u16string copyWideString(const std::u16string& text);
const char* inputActionName(int32_t index);
int32_t actionIndexOf(int32_t padSlot, int32_t offset);
int32_t padSlotOfActionIndex(int32_t index);
bool wasActionPressed(int32_t index);
bool isActionDown(int32_t index);
void clearInputActionEdges();
