// The game's application base. The application object (Engine) derives from it.
//
// It chooses the display settings, makes the render interface, the application database
// "appdb.hier" and the five camera nodes, and runs the framework's frame: the per-frame order of
// all game-wide work (step), the input tables (update), the layered render (render), and the release
// and shutdown sequences. Subsystems that are built on top of the shell (sprites, camera, GUI,
// input mapping, network, sound, effects...) join the frame through the hooks below; a hook left
// null does nothing.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "engine/framework/PApplication.h"
#include "windows.h"

namespace ZEMA {
class PCameraNode;
class PRenderInterface;
class PShaderGroup;
class PShaderInstance;
class PShaderProgram;
class PStream;
class PTexture;
}
class GameState;
class Camera;

class IEngine : public PApplication {
public:
    IEngine();
    ~IEngine() override;

    // ---- file access (static: usable from any thread, also before the application exists) ----
    // Whole file from the mounted archives, else from the disk, with the data-file digest test unless
    // skipped. Without a caller buffer the data is a new engine block (free with alignedFree) followed
    // by one zero byte, which the reported length counts. A digest failure requests an orderly quit
    // and returns null.
    static void* loadFile(const char* path, uint32_t* outLength, void* buffer, uint32_t bufferSize,
                          bool skipDigest);
    static ZEMA::PStream* openFileStream(const char* path);
    static ZEMA::PStream* openMemoryStream(const char* path, void* buffer, uint32_t bufferSize);
    // The normalised path names an entry of a mounted archive (the disk is not looked at).
    static bool fileExists(const char* path);

    // What missing or damaged data calls to stop the program at the next safe frame; the
    // application installs its quit request here.
    using QuitHandler = void (*)();
    static void setQuitHandler(QuitHandler handler);
    // Data the game cannot run without is missing or damaged (`problem` says what, e.g. "the data
    // file res/x.xml does not match the game's data"): says so on standard error, keeps the first
    // such problem for the entry point and asks for an orderly quit. Any thread may call it; every
    // call asks for the quit, so a later problem cannot let the run go on.
    static void stopForData(const std::string& problem);
    // The first data problem since the last call (see stopForData), or empty; the call forgets it.
    // The entry point ends such a run with its own exit code and says it in a box.
    static std::string takeDataProblem();

    // ---- the application object ---------------------------------------------------------------------
    // The published application object (the game's Engine), or null before it exists.
    static IEngine* published();
    static void publish(IEngine* application);

    // ---- what later subsystems plug in ----------------------------------------------------------------
    struct Hooks {
        // Saved display settings (the user-settings store): false when there are none.
        bool (*loadDisplayConfig)(char16_t* monitor, uint32_t monitorSize, int32_t* width, int32_t* height,
                                  bool* fullScreen, float* volumeSfx, float* volumeMusic) = nullptr;
        void (*saveDisplayConfig)(const char16_t* monitor, int32_t width, int32_t height, bool fullScreen,
                                  float volumeSfx, float volumeMusic) = nullptr;
        // Start-up of the presentation layer (pools, sprite manager, archive table, platform services).
        void (*initSpritePools)() = nullptr;
        void (*createPresentation)(IEngine* application) = nullptr;
        // The game camera.
        void (*createGameCamera)(float cameraDistance) = nullptr;
        void (*setupGameCamera)(float cameraDistance) = nullptr;
        void (*updateGameCamera)(float frameTime) = nullptr;
        void (*destroyGameCamera)() = nullptr;
        // Input mapping: the raw input table and the input actions.
        void (*clearRawInput)() = nullptr;
        void (*setRawInput)(int32_t inputCode, float value) = nullptr;
        void (*setPadConnected)(int32_t pad, bool connected) = nullptr;
        void (*updateInputActions)() = nullptr;
        void (*updateRumble)(float frameTime) = nullptr;
        // The single-player action queue.
        void (*createActionQueue)() = nullptr;
        void (*destroyActionQueue)() = nullptr;
        // Background effect.
        void (*initBgEffect)() = nullptr;
        void (*updateBgEffect)(float frameTime) = nullptr;
        void (*drawBgEffect)(ZEMA::PRenderInterface* renderInterface) = nullptr;
        // Platform services and the network.
        void (*updatePlatformEvents)() = nullptr;
        void (*updateNetworkTransport)() = nullptr;
        void (*updateNetworkSession)() = nullptr;
        void (*releaseNetwork)() = nullptr;
        // GUI, sprites, scenes, textures, video, sound.
        void (*renderGui)() = nullptr;
        void (*updateSprites)() = nullptr;
        // A state was entered (+1) or exited (-1); depthAfter: the states on the stack once it is done.
        void (*spriteStateCountChanged)(int32_t delta, int32_t depthAfter) = nullptr;
        // Draws scene slot 0..5 through a camera; false when the slot holds no scene.
        bool (*drawScene)(int32_t slot, ZEMA::PCameraNode* camera) = nullptr;
        // The current effect scene's render pass in place of the world scene; false when none is set.
        bool (*renderEffectScene)(ZEMA::PCameraNode* camera) = nullptr;
        // Drops the current effect scene and destroys the deferred effect pipeline (shutdown).
        void (*releaseEffects)() = nullptr;
        // Composites off-screen target 0 or 1 over the frame with the given level.
        void (*compositeTarget)(int32_t target, float level, ZEMA::PCameraNode* camera) = nullptr;
        void (*reuploadTextures)() = nullptr;
        void (*closeVideo)() = nullptr;
        void (*updateSoundInstances)() = nullptr;
        void (*releasePresentation)() = nullptr;
        void (*shutdownTextureCache)() = nullptr;
    };
    static Hooks& hooks();

    // ---- framework operations -------------------------------------------------------------------------
    void requestQuit() override;
    void requestDisplayToggle() override;
    bool init(char** arguments, int32_t argumentCount) override;
    bool createScene() override { return createCameras(); }
    bool frame() override;
    bool update() override;
    bool render() override;
    // A frame drawn while a state preloads, as the frame loop draws it then: the loading screen (or
    // a black frame) and the text overlay, shown in the window.
    void drawLoadingFrame();
    bool releaseScene() override;
    bool shutdown() override;

    // ---- what the game object supplies ------------------------------------------------------------------
    virtual void playLogoVideos() = 0;
    virtual void updateGame() = 0;          // the per-frame game services
    virtual void pushLogoState() = 0;
    virtual void updateMouse() = 0;
    virtual void beforeEnter(GameState* state) = 0;
    virtual void afterEnter(GameState* state) = 0;
    virtual void beforeExit(GameState* state) = 0;
    virtual void afterExit(GameState* state) = 0;
    virtual void beginBootStates() = 0;
    virtual void unloadStates() = 0;
    virtual void shutdownGame() = 0;
    virtual void injectGuiInput() = 0;
    virtual const char16_t* loadingText() = 0;
    virtual bool updateBackup() { return false; }
    virtual bool areMenusIdle() { return false; }
    virtual bool setupProjections();

    // ---- operations of the base -------------------------------------------------------------------------
    bool createCameras();
    // The screens are laid out on a frame of FRAME_WIDTH x FRAME_HEIGHT world units, one per pixel of
    // the reference display. Every screen shows it by one rule, the menu camera's and the pointer's: a
    // wide display (width / height above WIDE_ASPECT) shows the frame's full width, a narrow one its
    // central NARROW_FRAME_WIDTH columns, each with as many rows about the frame's middle as the
    // display's shape allows. frameDistance is the main camera's distance from the picture plane at
    // which a view of this vertical field of view and aspect shows that much.
    static constexpr float FRAME_WIDTH = 1920.0f;
    static constexpr float FRAME_HEIGHT = 1080.0f;
    static constexpr float NARROW_FRAME_WIDTH = 1536.0f;
    static constexpr float WIDE_ASPECT = 1.34f;
    static float shownFrameWidth(float aspect) { return aspect > WIDE_ASPECT ? FRAME_WIDTH : NARROW_FRAME_WIDTH; }
    static float frameDistance(float fovDegrees, float aspect);
    // The rows of a display of width x height pixels, from its top, that show the frame's rows: a
    // display taller than the frame's shape keeps the rows above and below black (a 16:10 display
    // shows the frame in its middle 16:9 band), a wider one shows the frame's middle rows on all of
    // its rows.
    static void frameRows(int32_t width, int32_t height, int32_t* top, int32_t* rows);
    // The frame step (the framework's step runs the step function, which calls frame).
    void stepFrame();
    void updateFades();
    void chooseDisplaySettings();
    static bool isDisplayModeSupported(const char16_t* monitor, int32_t width, int32_t height);
    void setCursorKind(int32_t kind) { m_cursorKind = kind; }
    void setCursorVisible(bool visible) { m_cursorVisible = visible; }
    void installStateHooks();
    void onStateEntered(GameState* state);
    void onStateExited(GameState* state);
    bool isNarrowScreen() const { return !windowSettings.widescreen; }
    // The window's outer height is under 720 rows (set by the window as it is made): the game's
    // standard-definition setting.
    bool isShortWindow() const { return windowSettings.shortWindow; }
    void renderMainScene();
    void releasePresentation();
    // Set once the boot sequence has ended; the frame's game services run only from then on.
    bool isStarted() const { return m_started; }
    void markStarted() { m_started = true; }
    bool isQuitRequested() const { return m_quitRequested; }
    bool isDisplayToggleRequested() const { return m_toggleRequested; }

    // ---- state-stack wrappers over the game-state machine (no loading screen) ------------------------------
    void pushState(GameState* state);
    GameState* popState();
    // Pop, then push; with an empty stack only the push.
    void replaceState(GameState* state);
    void changeState(GameState* state);
    GameState* getTopState() const;
    bool isStateActive(const GameState* state) const;
    bool isTopState(const GameState* state) const;

    // ---- the game camera (defined with the camera; every call does nothing while it does not exist) ----
    void setCameraPosition(int32_t x, int32_t y);
    void moveCamera(int32_t x, int32_t y, int32_t z);
    void setCameraSpeedMode(int32_t mode);
    Camera* getCamera() const;
    float getCameraViewWidth() const;
    float getCameraViewHeight() const;

    // ---- fades of the HUD (channel 1) and the top overlay (channel 3); a time of 0 or less jumps ----------
    float getHudFade() const { return fades[1].level; }
    void setHudFade(float level);
    void fadeHudOut(float time);
    void fadeHudIn(float time);
    void setOverlayFade(float level);
    void fadeOverlayOut(float time);
    void fadeOverlayIn(float time);

    // The 32-bit display modes of at least 640 x 480 of the active window's monitor, sorted.
    static void listDisplayModes(std::set<std::pair<int32_t, int32_t>>* modes);

    // ---- engine objects in the application database (each call locks the database) -------------
    // The compiled program of that (normalised) path, loaded once: kind 1 is a vertex program, any
    // other kind a pixel program. Null on failure, the engine's result code in *result when given.
    ZEMA::PShaderProgram* loadObjectByPath(const char* path, int32_t kind, int32_t* result = nullptr);
    // The database's group of that name, else a new one made from the two programs.
    ZEMA::PShaderGroup* getShaderGroup(const char* name, ZEMA::PShaderProgram* vertexProgram,
                                       ZEMA::PShaderProgram* pixelProgram);
    // A new shader instance of that name, given the group when there is one.
    ZEMA::PShaderInstance* createShaderInstance(const char* name, ZEMA::PShaderGroup* group);
    // A render-target texture named from "RenderTarget", filtered with `filter`, clamped.
    ZEMA::PTexture* createRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t filter);

    // ---- fades -------------------------------------------------------------------------------------------
    static constexpr int32_t FADE_CHANNELS = 4;
    struct Fade {
        float level = 1.0f;
        float rate = 0.0f;
        float remaining = 0.0f;
    };
    Fade fades[FADE_CHANNELS];

    // ---- state ----------------------------------------------------------------------------------------------
    static constexpr int32_t KEY_TABLE_SIZE = 125;
    // Framework key code to raw input code (-1: none).
    static const int32_t* keyToInputCode();

    float stepFrameTime = 0.0f;
    float frameTime = 0.0f;           // measured, never negative
    double frameTimeReading = 0.0;    // previous reading of the frame timer
    HCURSOR cursors[4] = {};          // normal, action, exit, unselected
    float cameraDistance = 0.0f;
    ZEMA::PCameraNode* mainCamera = nullptr;
    ZEMA::PCameraNode* menuCamera = nullptr;
    ZEMA::PCameraNode* hudCameraMoving = nullptr;
    ZEMA::PCameraNode* hudCameraFixed = nullptr;
    ZEMA::PCameraNode* fullscreenCamera = nullptr;
    ZEMA::PTexture* renderTargets[2] = {};
    void* effectPipeline = nullptr;

    // The time between two frame steps, limited to 1/30 s; drives the sprite animation.
    static float clampedFrameTime;

private:
    bool createCamera(ZEMA::PCameraNode** slot, const char* name);
    void setupMainCamera(float aspect);
    void setupMenuCamera(float aspect);
    void setupHudCamera(ZEMA::PCameraNode* camera, float aspect);
    void setupFullscreenCamera();
    void deleteCamera(ZEMA::PCameraNode** slot);
    void prepareTarget(ZEMA::PTexture* target);
    void drawLayer(int32_t slot, ZEMA::PCameraNode* camera);
    void blackenOutsideFrame(ZEMA::PCoreD3DRenderInterface* ri);
    void setFade(int32_t channel, float level);
    void fadeTo(int32_t channel, float target, float time);

    bool m_quitRequested = false;
    bool m_toggleRequested = false;
    bool m_started = false;
    int32_t m_cursorKind = 0;
    bool m_cursorVisible = true;
    double m_clampReading = 0.0;
    bool m_clampStarted = false;
    bool m_updatedSinceFrame = false;   // update() ran since the last frame()
};
