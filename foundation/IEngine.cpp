/*
 * Runs the application shell around the game: display choice, start-up, input feeding, the frame
 * step, layered drawing and shutdown. init makes the application database that createCameras then
 * needs for its camera nodes. Each frame, update measures the elapsed time and fills the raw input
 * table, frame settles which time counts and calls stepFrame, and render draws from the fade
 * levels and request flags left behind. Game-specific work goes through virtual methods, and
 * optional subsystems through the shared hook table, whose entries are tested for null before each
 * call. Quit and display-toggle requests only raise flags, which stepFrame acts on later.
 */
#include "IEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "GameStateMachine/GameStateMachine.h"
#include "ResourceArchive.h"
#include "ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"
#include "engine/core/PDatabase.h"
#include "engine/core/PLinkService.h"
#include "engine/core/PPlatform.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/framework/FWWindow.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PSearchPath.h"
#include "foundation/HookPublish.h"

namespace {

// Not owned: the destructor clears it only when it still points at the object being destroyed.
IEngine* g_published = nullptr;

// Raw input table entries of a pad's analogue values: the eight half axes (negative and positive
// of axes 0, 3, 1 and 4), then axes 6 to 9; each pad's block is 32 entries further on.
constexpr int32_t kPadAnalogueBase = 283;
// A pad's buttons use codes 263 to 282 and its analogue values 283 to 294, so one pad fills
// exactly 32 entries and the next pad's block starts at 295 without overlap.
constexpr int32_t kPadBlock = 32;

// Channel steps of the fades: the HUD fades three times faster than the other layers.
constexpr float kFadeStep[IEngine::FADE_CHANNELS] = {0.025f, 0.075f, 0.025f, 0.025f};
constexpr double kClampLimit = 0.033333335;

// Indexed by framework key, holding raw input codes. Everything starts at -1, and update skips
// negative entries, so a key that gets no code below (1 to 9, 93 and 115 to 124) is never sent. It
// is filled during static initialisation, so static constructors in other source files must not
// read it.
struct KeyTable {
    int32_t code[IEngine::KEY_TABLE_SIZE];
    KeyTable()
    {
        for (int32_t& c : code) c = -1;
        code[0] = 0;
        // The codes follow no numeric run, so they are listed: code[26] becomes 30 and code[51]
        // becomes 44.
        static const int32_t letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                            49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
        for (int32_t i = 0; i < 26; ++i) code[26 + i] = letters[i];
        // Keys 52 to 61 get the consecutive codes 2 to 11.
        for (int32_t i = 0; i < 10; ++i) code[52 + i] = 2 + i;
        code[62] = 1;
        for (int32_t i = 0; i < 10; ++i) code[63 + i] = 59 + i;
        // Pairs of framework key and raw code for the keys outside the regular runs. A first value
        // must stay below KEY_TABLE_SIZE, since it is used as an index unchecked.
        static const int32_t single[][2] = {{73, 87},  {74, 88},  {75, 28},  {76, 14},  {77, 15},  {78, 57},
                                            {79, 12},  {80, 13},  {81, 26},  {82, 27},  {83, 43},  {84, 39},
                                            {85, 40},  {86, 51},  {87, 52},  {88, 53},  {89, 203}, {90, 205},
                                            {91, 200}, {92, 208}, {94, 207}, {95, 201}, {96, 209}, {97, 210},
                                            {98, 211}, {108, 82}, {109, 181}, {110, 55}, {111, 74}, {112, 78},
                                            {113, 156}, {114, 83}};
        for (const auto& entry : single) code[entry[0]] = entry[1];
        // Three runs of three keys each: 99 to 101 give 79 to 81, 102 to 104 give 75 to 77, and
        // 105 to 107 give 71 to 73.
        for (int32_t i = 0; i < 3; ++i) {
            code[99 + i] = 79 + i;
            code[102 + i] = 75 + i;
            code[105 + i] = 71 + i;
        }
        // Codes of the first pad for framework keys 10 to 25; update adds 32 per further pad.
        static const int32_t padButtons[16] = {265, 263, 264, 266, 269, 270, 271, 272,
                                               278, 277, 267, 268, 279, 282, 280, 281};
        for (int32_t i = 0; i < 16; ++i) code[10 + i] = padButtons[i];
    }
};
const KeyTable g_keyTable;

// The quit handler is a plain function pointer and cannot carry an object, so the application is
// looked up when the call comes. With none published, the request does nothing.
void quitThroughApplication()
{
    if (IEngine* application = IEngine::published()) application->requestQuit();
}

FWD3DWindow* window() { return FWD3DWindow::currentD3DWindow(); }

}  // namespace

// Written at the end of stepFrame, so the sprite update of a frame sees the gap measured by the
// frame before it.
float IEngine::clampedFrameTime = 0.0f;

// The table is built on the first call, so it can be filled even from a static initialiser that
// runs before this file's own.
IEngine::Hooks& IEngine::hooks()
{
    static Hooks installed;
    return installed;
}

const int32_t* IEngine::keyToInputCode() { return g_keyTable.code; }
IEngine* IEngine::published() { return g_published; }
void IEngine::publish(IEngine* application) { g_published = application; }

IEngine::IEngine()
{
    stepFrameTime = 0.0f;
    effectPipeline = nullptr;
    ZEMA::PPlatform::initialize();
    // Menu and both HUD layers start fully shown. The overlay, channel 3, starts at 0, where
    // render draws nothing of it until it is faded in or set.
    fades[0].level = fades[1].level = fades[2].level = 1.0f;
    fades[3].level = 0.0f;
    static const char16_t* const cursorFiles[4] = {u"res/cursors/cursor.ani", u"res/cursors/action_cursor.ani",
                                                   u"res/cursors/exit_cursor.ani",
                                                   u"res/cursors/cursor_unselected.ani"};
    // The paths are relative, so they depend on the working directory. A cursor that fails to load
    // stays null, and shutdown skips it.
    for (int32_t i = 0; i < 4; ++i) cursors[i] = LoadCursorFromFileW(cursorFiles[i]);
    m_cursorKind = 0;
    m_cursorVisible = true;
    setQuitHandler(&quitThroughApplication);
    // This constructor does not publish the object, so the first application finds null here and
    // chooses its settings. A further object made while one is published skips the step, which
    // could otherwise write the saved configuration again.
    if (!published()) {
        windowSettings.flagB = false;
        windowSettings.verticalSync = true;
        windowSettings.flagA = false;
        chooseDisplaySettings();
    }
}

IEngine::~IEngine()
{
    effectPipeline = nullptr;
    // The test keeps a second object's destruction from unpublishing the one in use.
    if (published() == this) publish(nullptr);
}

// ---- display settings --------------------------------------------------------------------------------

bool IEngine::isDisplayModeSupported(const char16_t* monitor, int32_t width, int32_t height)
{
    // Goes through the monitor's modes until the enumeration ends. Only 32-bit colour and the
    // exact size count; the refresh rate is not compared, so one matching mode at whatever rate is
    // enough.
    DEVMODEW mode{};
    // The Windows call requires the structure's size to be set before it is used.
    mode.dmSize = sizeof mode;
    for (DWORD i = 0; EnumDisplaySettingsW(monitor, i, &mode); ++i) {
        if (mode.dmBitsPerPel == 32 && static_cast<int32_t>(mode.dmPelsWidth) == width &&
            static_cast<int32_t>(mode.dmPelsHeight) == height)
            return true;
    }
    return false;
}

// Takes the saved settings if they belong to the current monitor, otherwise the primary screen's
// size in full screen, and then drops to an 800 x 600 window if that result is unusable. Each
// replacement sets `changed`, which writes the outcome back. The volumes are carried along only so
// that this write does not lose them.
void IEngine::chooseDisplaySettings()
{
    HMONITOR monitor = MonitorFromWindow(GetActiveWindow(), MONITOR_DEFAULTTOPRIMARY);
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    info.szDevice[CCHDEVICENAME - 1] = 0;

    char16_t saved[CCHDEVICENAME] = {};
    int32_t width = 0, height = 0;
    bool fullScreen = true, changed = false;
    float volumeSfx = 1.0f, volumeMusic = 1.0f;
    const Hooks& h = hooks();
    if (h.loadDisplayConfig &&
        h.loadDisplayConfig(saved, CCHDEVICENAME, &width, &height, &fullScreen, &volumeSfx, &volumeMusic)) {
        // Guarantees a terminator whatever the hook wrote into the buffer.
        saved[CCHDEVICENAME - 1] = 0;
        // This compares the full buffer length and does not stop at the terminator, so it relies
        // on both buffers having been zero-filled beforehand. A size of zero counts as no saved
        // size.
        if (std::char_traits<char16_t>::compare(saved, info.szDevice, CCHDEVICENAME) != 0 || width == 0 ||
            height == 0) {
            // Only size and mode are replaced here; the volumes just loaded are kept.
            width = GetSystemMetrics(SM_CXSCREEN);
            height = GetSystemMetrics(SM_CYSCREEN);
            fullScreen = true;
            changed = true;
        }
    } else {
        width = GetSystemMetrics(SM_CXSCREEN);
        height = GetSystemMetrics(SM_CYSCREEN);
        fullScreen = true;
        volumeSfx = volumeMusic = 1.0f;
        changed = true;
    }
    // The mode list matters only for full screen, as a window can have any size from 640 x 480 up.
    // A saved 1920 x 1080 full screen that the monitor does not list becomes an 800 x 600 window.
    if (width < 640 || height < 480 || (fullScreen && !isDisplayModeSupported(info.szDevice, width, height))) {
        width = 800;
        height = 600;
        fullScreen = false;
        changed = true;
    }
    windowSettings.width = width;
    windowSettings.height = height;
    windowSettings.fullScreen = fullScreen;
    // The limit lies just above 4:3, so 1024 x 768 (1.333) is narrow while 1280 x 720 (1.778) is
    // wide. The 800 x 600 fallback is narrow.
    windowSettings.widescreen = static_cast<float>(width) / static_cast<float>(height) > WIDE_ASPECT;
    // Stored under the current monitor's name, so the next start on the same monitor finds a match
    // and keeps these values.
    if (changed && h.saveDisplayConfig)
        h.saveDisplayConfig(info.szDevice, width, height, fullScreen, volumeSfx, volumeMusic);
}

// ---- requests -----------------------------------------------------------------------------------------

void IEngine::requestQuit()
{
    // The flag alone ends nothing: stepFrame closes down once loading has finished, and render
    // shows black from now on.
    m_quitRequested = true;
    GameStateMachine::setAbort(true);
}

// Stays pending while a state preloads or the loading screen shows; stepFrame clears it after the
// switch.
void IEngine::requestDisplayToggle() { m_toggleRequested = true; }

// ---- start-up -----------------------------------------------------------------------------------------

bool IEngine::init(char**, int32_t)
{
    // Gives the first update a starting point, so its elapsed time runs from here and not from
    // zero.
    frameTimeReading = FWTimer::now();
    frameTime = 0.0f;
    stepFrameTime = 0.0f;
    ZEMA::addSearchPath(".", ZEMA::P_SEARCH_AFTER_DATABASE);
    ZEMA::PLoadQueue::service(false);
    renderInterface = ZEMA::createRenderInterface();
    if (!renderInterface) return false;
    renderInterface->initialize(windowHandleLocation);
    integerSettingA = 4;
    integerSettingB = 4;
    ZEMA::PResult result = 0;
    applicationDatabase = ZEMA::PDatabase::create("appdb.hier", nullptr, &result);
    // Taken and given back at once: the lock only proves that the new database can be used.
    // createCameras takes its own.
    ZEMA::PDatabase* database = applicationDatabase ? ZEMA::PDatabase::lockDatabase(applicationDatabase, false) : nullptr;
    if (!database) return false;
    ZEMA::PDatabase::unlockDatabase(database);
    if (hooks().initSpritePools) hooks().initSpritePools();
    return true;
}

// Expects the caller to hold the database lock, as createCameras does. On failure it returns
// false; the slot is written only once creation has been tried.
bool IEngine::createCamera(ZEMA::PCameraNode** slot, const char* name)
{
    ZEMA::PDatabase* database = ZEMA::PDatabase::findLiveDatabase(applicationDatabase);
    if (!database) return false;
    char unique[64];
    if (database->makeUniqueName(unique, sizeof unique, name, -1) != 0) return false;
    ZEMA::PResult result = 0;
    // The plain name is used while it is free, the generated one otherwise. The main and the
    // full-screen camera both ask for "camera", so the second of them gets the generated name.
    ZEMA::PObject* object = database->createNewObject(&ZEMA::PCameraNode::s_typeRecord,
                                                      database->hasObject(name) ? unique : name, &result);
    *slot = static_cast<ZEMA::PCameraNode*>(object);
    return *slot != nullptr;
}

float IEngine::frameDistance(float fovDegrees, float aspect)
{
    // The field of view is vertical: at distance d the view is 2 d tan(fov / 2) high and aspect times
    // that wide, and that width is the frame's shown width.
    const float halfTan = std::tan(fovDegrees * 3.14159265f / 180.0f * 0.5f);
    // Written as a negated test so that a NaN aspect lands here too, as do zero and negative ones.
    // It avoids dividing by zero and gives the distance at which the frame's full height fits the
    // view.
    if (!(aspect > 0.0f)) return FRAME_HEIGHT * 0.5f / halfTan;
    // With a field of view of 90 degrees the half tangent is 1: a 16:9 view needs 960 / 1.7778 =
    // 540 units, a 4:3 view 768 / 1.3333 = 576.
    return shownFrameWidth(aspect) * 0.5f / (halfTan * aspect);
}

void IEngine::frameRows(int32_t width, int32_t height, int32_t* top, int32_t* rows)
{
    *top = 0;
    *rows = height;
    // An empty display keeps the defaults set above and never reaches the division.
    if (width <= 0 || height <= 0) return;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // The pixel rows that 1080 frame units cover at this width. For 1920 x 1200 that is 1080,
    // leaving 60 rows above; for 1280 x 1024 the narrow width applies, 1280 * 1080 / 1536 = 900,
    // leaving 62.
    const int32_t shown = static_cast<int32_t>(std::lround(static_cast<double>(width) * FRAME_HEIGHT / shownFrameWidth(aspect)));
    // The frame fills or exceeds the height, as on a 16:9 display, so the whole display counts as
    // frame rows.
    if (shown >= height) return;
    *rows = shown;
    *top = (height - shown) / 2;
}

// Must run before setupHudCamera and the game camera hooks, because it computes the cameraDistance
// they use.
void IEngine::setupMainCamera(float aspect)
{
    mainCamera->setIsPerspective(true);
    cameraDistance = frameDistance(mainCamera->fov, aspect);
    mainCamera->setAspect(aspect);
    mainCamera->setNearPlane(100.0f);
    mainCamera->setFarPlane(10000.0f);
    mainCamera->localMatrix.identity();
    mainCamera->localMatrix.at(2, 3) += cameraDistance;
    // The local matrix has just changed, so the world matrix is brought up to date before the view
    // matrices are.
    ZEMA::PNode::updateWorldMatrix(mainCamera);
    mainCamera->updateViewMatrices();
}

void IEngine::setupMenuCamera(float aspect)
{
    menuCamera->setIsPerspective(false);
    menuCamera->setAspect(aspect);
    // The menus are laid out on a 1920-wide frame; a 4:3 screen shows its centred part.
    const float left = windowSettings.widescreen ? 0.0f : 192.0f;
    // The narrow range is 1728 - 192 = 1536 units wide, equal to NARROW_FRAME_WIDTH, and must
    // change together with it. The choice follows the window settings and not the aspect passed
    // in.
    const float right = windowSettings.widescreen ? 1920.0f : 1728.0f;
    menuCamera->setOrthographicBounds(left, right, left, right);
    menuCamera->setNearPlane(10000.0f);
    menuCamera->setFarPlane(-10000.0f);
    menuCamera->localMatrix.identity();
    ZEMA::PNode::updateWorldMatrix(menuCamera);
    menuCamera->updateViewMatrices();
}

// Shared by the fixed and the moving HUD camera. The distance was computed from the main camera's
// field of view, so it shows the same extent here only while both cameras have the same one.
void IEngine::setupHudCamera(ZEMA::PCameraNode* camera, float aspect)
{
    camera->setIsPerspective(true);
    camera->setAspect(aspect);
    camera->setNearPlane(100.0f);
    camera->setFarPlane(10000.0f);
    camera->localMatrix.identity();
    // Half of 1920 to the right and half of 1080 down puts the camera over the middle of a frame
    // whose top left corner is the world origin, with y running downwards into negative values.
    camera->localMatrix.at(0, 3) += 960.0f;
    camera->localMatrix.at(1, 3) += -540.0f;
    camera->localMatrix.at(2, 3) += cameraDistance;
    ZEMA::PNode::updateWorldMatrix(camera);
    camera->updateViewMatrices();
}

// Covers the square from -1 to 1 whatever the window's shape; render hands this camera to
// compositeTarget to lay a faded layer over the whole picture.
void IEngine::setupFullscreenCamera()
{
    fullscreenCamera->setIsPerspective(false);
    fullscreenCamera->setOrthographicBounds(-1.0f, 1.0f, -1.0f, 1.0f);
    fullscreenCamera->setNearPlane(-1.0f);
    fullscreenCamera->setFarPlane(1.0f);
}

bool IEngine::createCameras()
{
    scanDatabasesOption = false;
    ZEMA::PDatabase* database = ZEMA::PDatabase::lockDatabase(applicationDatabase, false);
    if (!database) return false;
    // A height of zero would divide by zero, so it counts as a square view.
    const float aspect = renderHeight ? static_cast<float>(renderWidth) / static_cast<float>(renderHeight) : 1.0f;
    // Creation stops at the first failure. Cameras already made stay in their slots, where
    // deleteCamera can still release them.
    if (!createCamera(&mainCamera, "camera") || !createCamera(&menuCamera, "menuCamera") ||
        !createCamera(&hudCameraFixed, "hudCameraFixed") || !createCamera(&hudCameraMoving, "hudCameraMoving") ||
        !createCamera(&fullscreenCamera, "camera")) {
        ZEMA::PDatabase::unlockDatabase(database);
        return false;
    }
    // The main camera comes first: the HUD cameras and the createGameCamera hook use the distance
    // it sets.
    setupMainCamera(aspect);
    setupMenuCamera(aspect);
    setupHudCamera(hudCameraFixed, aspect);
    setupHudCamera(hudCameraMoving, aspect);
    setupFullscreenCamera();

    const Hooks& h = hooks();
    if (h.createGameCamera) h.createGameCamera(cameraDistance);
    if (h.createPresentation) h.createPresentation(this);
    // Both get the render interface before the logo videos and the boot states start.
    ThreadedRenderInterfaceAction::setRenderInterface(renderInterface);
    GameStateMachine::setRenderInterface(renderInterface);

    if (published()) {
        if (h.clearRawInput) h.clearRawInput();
        if (h.createActionQueue) h.createActionQueue();
        playLogoVideos();
        if (h.initBgEffect) h.initBgEffect();
    }
    // Released before the boot states begin, so they do not start under this method's lock.
    ZEMA::PDatabase::unlockDatabase(database);
    beginBootStates();
    return true;
}

bool IEngine::setupProjections()
{
    ZEMA::PDatabaseLock lock(applicationDatabase, false);
    // Fails without changing a camera unless all five exist, so it cannot be used before
    // createCameras has succeeded.
    if (!mainCamera || !menuCamera || !hudCameraFixed || !hudCameraMoving || !fullscreenCamera) return false;
    // Uses the nominal 16:9 or 4:3 shape given by the wide or narrow setting, not the pixel size.
    const float aspect = windowSettings.widescreen ? 1.7777778f : 1.3333334f;
    setupMainCamera(aspect);
    setupMenuCamera(aspect);
    setupHudCamera(hudCameraFixed, aspect);
    setupHudCamera(hudCameraMoving, aspect);
    setupFullscreenCamera();
    // The distance was recomputed above, so the game camera is given the new value.
    if (hooks().setupGameCamera) hooks().setupGameCamera(cameraDistance);
    return true;
}

// ---- per frame -----------------------------------------------------------------------------------------

bool IEngine::update()
{
    const double now = FWTimer::now();
    const double elapsed = now - frameTimeReading;
    // A timer reading that stands still or goes back gives 0, so no later step sees a negative
    // time.
    frameTime = elapsed > 0.0 ? static_cast<float>(elapsed) : 0.0f;
    frameTimeReading = now;
    m_updatedSinceFrame = true;

    Hooks& h = hooks();
    // Each hook is read once into a local, so the null test and all calls of this update use the
    // same function.
    const auto setRawInput = loadHook(h.setRawInput);
    const auto updateInputActions = loadHook(h.updateInputActions);
    const int32_t* table = keyToInputCode();
    if (keyboards[0] && setRawInput) {
        // Released keys are sent as 0 too; without that a key let go would stay pressed in the raw
        // table.
        for (int32_t key = 0; key < KEY_TABLE_SIZE; ++key)
            if (table[key] >= 0) setRawInput(table[key], keyboards[0]->value(key) != 0.0f ? 1.0f : 0.0f);
    }
    // Runs after the keyboard loop because table entries 10 to 25 hold the first pad's button
    // codes: the keyboard pass writes those entries as well, and a connected first pad must have
    // the last word.
    for (int32_t pad = 0; pad < 4; ++pad) {
        FWInputDevice* device = pads[pad];
        if (!device) continue;
        if (setRawInput) {
            // Button 10 has code 265 on the first pad and 265 + 32 = 297 on the second.
            for (int32_t button = 10; button <= 25; ++button)
                setRawInput(table[button] + kPadBlock * pad, device->value(button) != 0.0f ? 1.0f : 0.0f);
            // Each axis is split into two entries that are never both non-zero. On the first pad,
            // axis 3 at -0.4 writes 0.4 to entry 285 and 0 to entry 286. Writing both each time
            // resets the side the stick has left.
            static const int32_t halfAxes[4] = {0, 3, 1, 4};
            const int32_t base = kPadAnalogueBase + kPadBlock * pad;
            for (int32_t i = 0; i < 4; ++i) {
                const float value = device->value(halfAxes[i]);
                setRawInput(base + 2 * i, value < 0.0f ? -value : 0.0f);
                setRawInput(base + 2 * i + 1, value > 0.0f ? value : 0.0f);
            }
            // Follows the eight half axes directly: on the first pad, axes 6 to 9 go to entries
            // 291 to 294 with their values unchanged.
            for (int32_t axis = 6; axis <= 9; ++axis) setRawInput(base + 8 + axis - 6, device->value(axis));
        }
        // Reported even without a setRawInput hook. An absent pad is skipped above, so this loop
        // never reports a disconnection.
        if (h.setPadConnected) h.setPadConnected(pad, true);
    }
    // Comes after all raw values are in, so the actions are worked out from one complete set of
    // input.
    if (updateInputActions) updateInputActions();
    injectGuiInput();
    return true;
}

bool IEngine::frame()
{
    // Scripted playback steps frames without update(), or with one only where a key is pressed or
    // let go, whose reading spans every frame since the last press: the frame is the time the
    // script advanced.
    if (!m_updatedSinceFrame || ZEMA::PTimer::followsScript())
        frameTime = frameDelta > 0.0 ? static_cast<float>(frameDelta) : 0.0f;
    // Cleared so that another frame without an update takes frameDelta and does not use the old
    // measurement twice.
    m_updatedSinceFrame = false;
    stepFrame();
    return true;
}

// Handles the cursor, then a display toggle, then a quit, then the normal work. The toggle and
// quit branches return early and skip the clamp reading at the end, so the gap measured after them
// includes their time, up to the limit.
void IEngine::stepFrame()
{
    const Hooks& h = hooks();
    if (FWD3DWindow* w = window()) {
        if (!m_cursorVisible)
            w->setCursor(nullptr);
        else if (m_cursorKind >= 0 && m_cursorKind < 4)
            w->setCursor(cursors[m_cursorKind]);
    }
    // The kind lasts one frame: code that wants another cursor must call setCursorKind again each
    // frame, or the normal one returns.
    m_cursorKind = 0;
    stepFrameTime = frameTime;

    if (m_toggleRequested && !GameStateMachine::isPreloading() && !GameStateMachine::isLoadingScreenShown()) {
        windowSettings.fullScreen = !windowSettings.fullScreen;
        if (FWD3DWindow* w = window()) {
            w->settings.fullScreen = windowSettings.fullScreen;
            int32_t outerWidth = 0, outerHeight = 0;
            FWD3DWindow::outerSize(windowSettings, &outerWidth, &outerHeight);
            // The position arguments are ignored because of SWP_NOMOVE; only the outer size,
            // worked out from the flipped mode, takes effect.
            SetWindowPos(w->getWindowHandle(), nullptr, 0, 0, outerWidth, outerHeight, SWP_NOMOVE | SWP_NOZORDER);
        }
        if (renderInterface) {
            ZEMA::PCoreD3DDisplaySettings display;
            display.width = static_cast<uint32_t>(windowSettings.width);
            display.height = static_cast<uint32_t>(windowSettings.height);
            display.verticalSync = windowSettings.verticalSync;
            display.fullScreen = windowSettings.fullScreen;
            renderInterface->changeDisplayMode(display);
        }
        if (h.reuploadTextures) h.reuploadTextures();
        m_toggleRequested = false;
        // The rest of the step is left out; states and game services go on with the next frame.
        return;
    }

    if (m_quitRequested) {
        if (h.closeVideo) h.closeVideo();
        // Quitting completes only when no preload or loading screen is active and updateBackup
        // returns false. updateBackup stands last, so it is not called while loading still goes
        // on.
        if (!GameStateMachine::isPreloadRunning() && !GameStateMachine::isPreloading() &&
            !GameStateMachine::isLoadingScreenShown() && !updateBackup()) {
            GameStateMachine::change(nullptr);
            stopped = true;
            return;
        }
        // While the quit has to wait, the state machine and the render queue keep running, so
        // loading that depends on them can still finish. The sleep keeps this wait from spinning.
        ZEMA::PThread::sleep(10);
        GameStateMachine::update(stepFrameTime);
        ThreadedRenderInterfaceAction::processQueue();
        return;
    }

    GameStateMachine::update(stepFrameTime);
    GameStateMachine::updateStates();
    if (h.updateRumble) h.updateRumble(stepFrameTime);
    ThreadedRenderInterfaceAction::processQueue();

    // Read after the state updates, so a preload they start holds back the game services in this
    // same frame. The one value then holds for the rest of the step.
    const bool idle = !GameStateMachine::isPreloading() && !GameStateMachine::isLoadingScreenShown();
    if (m_started && idle) {
        if (h.updatePlatformEvents) h.updatePlatformEvents();
        updateGame();
        if (h.updateBgEffect) h.updateBgEffect(stepFrameTime);
    }
    // Fades step once a frame, sprites by the time measured over the frame before. A scripted frame
    // that takes no time (a wait on another machine) moves neither, and leaves that measure to the
    // next frame that takes time: however many such frames a wait plays, both see the script's
    // frames only.
    const bool stillFrame = stepFrameTime == 0.0f && ZEMA::PTimer::followsScript();
    // Runs while loading too, unlike the session update below, so the transport is serviced
    // through long loads.
    if (m_started && h.updateNetworkTransport) h.updateNetworkTransport();
    if (m_started && idle) {
        if (h.updateGameCamera) h.updateGameCamera(stepFrameTime);
        if (h.updateNetworkSession) h.updateNetworkSession();
        if (!stillFrame) updateFades();
        if (h.renderGui) h.renderGui();
        if (h.updateSprites) {
            const float measured = clampedFrameTime;
            // The sprites read this static directly, so a still frame shows them zero time and
            // then puts the measured value back.
            if (stillFrame) clampedFrameTime = 0.0f;
            h.updateSprites();
            clampedFrameTime = measured;
        }
    }

    const double now = FWTimer::now();
    // The first step has no earlier reading to compare with, so it only stores one and
    // clampedFrameTime stays as it was.
    if (!m_clampStarted) {
        m_clampReading = now;
        m_clampStarted = true;
    } else if (!stillFrame) {
        const double gap = now - m_clampReading;
        // A gap of 0.016 s is kept, while a stall of 0.5 s counts as 0.0333 s, so sprite animation
        // does not leap after a hitch.
        clampedFrameTime = static_cast<float>(gap < kClampLimit ? gap : kClampLimit);
        m_clampReading = now;
    }
}

// Each call takes one fixed step per channel, whatever the frame time, so a fade's length depends
// on the number of frames. A time of 0.3 on channel 1 takes 0.3 / 0.075 = 4 frames.
void IEngine::updateFades()
{
    for (int32_t channel = 0; channel < FADE_CHANNELS; ++channel) {
        Fade& fade = fades[channel];
        // A whisker of rounding left over from the float steps does not count as another step.
        if (fade.remaining <= 1e-5f) continue;
        fade.remaining -= kFadeStep[channel];
        // A time that is no multiple of the step overshoots: fading channel 1 from 1 to 0 in 0.1
        // has rate -10 and two steps, ending at -0.5. Render treats 0 and below as hidden, 1 and
        // above as fully shown.
        fade.level += fade.rate * kFadeStep[channel];
    }
}

// ---- render -------------------------------------------------------------------------------------------------

void IEngine::prepareTarget(ZEMA::PTexture* target)
{
    // The target is bound before the clear, so the clear wipes this target and not the one bound
    // earlier.
    renderInterface->setRenderTarget(0, target, 0, 0);
    renderInterface->setDepthTest(false, 0);
    renderInterface->resetDevice();
    renderInterface->clear(ZEMA::PRenderInterface::CLEAR_COLOUR);
}

void IEngine::drawLayer(int32_t slot, ZEMA::PCameraNode* camera)
{
    // A missing hook or camera leaves the layer out without an error, and so does a slot without a
    // scene.
    if (hooks().drawScene && camera) hooks().drawScene(slot, camera);
}

void IEngine::renderMainScene() { drawLayer(0, mainCamera); }

// Picks one of several pictures: black when quitting, a cleared frame when the device is not
// usable, a video, the loading screen, or the layered scene. Partly faded layers are first drawn
// into off-screen targets and later composited, so a layer fades as one picture and its
// overlapping parts do not show through each other.
bool IEngine::render()
{
    ZEMA::PCoreD3DRenderInterface* ri = renderInterface;
    if (!ri) return true;
    const Hooks& h = hooks();
    using RI = ZEMA::PRenderInterface;

    if (m_quitRequested) {
        ri->setClearColour(0.0f, 0.0f, 0.0f, 0.0f);
        ri->setRenderTarget(0, nullptr, 0, 0);
        ri->beginScene(0);
        ri->resetDevice();
        ri->clear(RI::CLEAR_COLOUR);
        ri->endScene();
        return true;
    }
    // Anything but D3D_OK means the device is lost or waits for a reset, so no scene is drawn and
    // the method returns before the text overlay.
    if (ri->device() && ri->device()->TestCooperativeLevel() != D3D_OK) {
        ri->beginScene(0);
        ri->setDepthTest(false, 0);
        ri->setRenderTarget(0, nullptr, 0, 0);
        ri->resetDevice();
        ri->clear(RI::CLEAR_COLOUR);
        ri->endScene();
        return true;
    }

    if (GameStateMachine::isVideoPlaying()) {
        GameStateMachine::renderVideo(ri);
    } else if (GameStateMachine::isBusy()) {
        // Slows the frame loop while the loading screen is up.
        ZEMA::PThread::sleep(20);
        GameStateMachine::renderLoadingScreen(ri);
    } else {
        // A level of 0 or below is neither partial nor full, so such a layer is skipped entirely.
        // An overshoot to 1.05 counts as full.
        auto partial = [](float level) { return level > 0.0f && level < 1.0f; };
        auto full = [](float level) { return level >= 1.0f; };
        ri->beginScene(0);
        ri->setBlendFunc(true, 6, 7);
        ri->setRenderTarget(0, renderTargets[0], 0, 0);
        ri->setDepthTest(false, 0);
        ri->setClearColour(0.0f, 0.0f, 0.0f, 0.0f);
        ri->resetDevice();
        ri->clear(RI::CLEAR_COLOUR);

        if (applicationDatabase) {
            ri->setClearColour(0.0f, 0.0f, 0.0f, 0.0f);
            auto offscreen = [&](ZEMA::PTexture* target, int32_t slot, ZEMA::PCameraNode* camera) {
                if (!target) return;   // no target yet: the layer is drawn directly below
                prepareTarget(target);
                drawLayer(slot, camera);
                ri->setRenderTarget(0, nullptr, 0, 0);
            };
            if (partial(fades[0].level)) offscreen(renderTargets[0], 1, menuCamera);
            // The full-screen camera belongs to this test because compositing needs it.
            const bool cameras = hudCameraMoving && hudCameraFixed && mainCamera && fullscreenCamera;
            if (cameras) {
                if (partial(fades[1].level)) offscreen(renderTargets[0], 2, hudCameraMoving);
                if (partial(fades[2].level)) offscreen(renderTargets[0], 4, hudCameraFixed);
                if (partial(fades[3].level)) offscreen(renderTargets[1], 5, hudCameraFixed);
            }

            if (cameras) {
                // An effect scene that reports success replaces the world scene; otherwise the
                // back buffer is cleared and slot 0 is drawn.
                if (!(h.renderEffectScene && h.renderEffectScene(mainCamera))) {
                    ri->setRenderTarget(0, nullptr, 0, 0);
                    ri->setDepthTest(false, 0);
                    ri->resetDevice();
                    ri->clear(RI::CLEAR_COLOUR);
                    renderMainScene();
                }
                ri->setDepthTest(false, 0);
                // Slot 3 has no fade channel: it is drawn at full strength over the world and
                // under the layers that follow.
                drawLayer(3, hudCameraFixed);
                struct Layer {
                    int32_t slot, channel, target;
                    ZEMA::PCameraNode* camera;
                };
                // The order is the painting order, so slot 5 ends up on top. Slot, channel, target
                // and camera must match the off-screen passes above, or a composite would show
                // another layer's picture.
                const Layer layers[3] = {{2, 1, 0, hudCameraMoving}, {4, 2, 0, hudCameraFixed}, {5, 3, 1, hudCameraFixed}};
                for (const Layer& layer : layers) {
                    ri->setDepthTest(false, 0);
                    const float level = fades[layer.channel].level;
                    // Without an off-screen target a partly faded layer is drawn at full strength
                    // and does not vanish.
                    if (full(level) || (partial(level) && !renderTargets[layer.target])) {
                        drawLayer(layer.slot, layer.camera);
                    } else if (partial(level)) {
                        if (h.compositeTarget) h.compositeTarget(layer.target, level, fullscreenCamera);
                        ri->setDepthTest(true, 0);
                    }
                }
            }
            if (menuCamera) {
                ri->resetDevice();
                // The menus lie over whatever the scenes below left in the depth buffer.
                ri->setDepthTest(false, 0);
                const float level = fades[0].level;
                // Same rule as for the HUD layers. The menus come after them and therefore cover
                // them.
                if (full(level) || (partial(level) && !renderTargets[0]))
                    drawLayer(1, menuCamera);
                else if (partial(level) && h.compositeTarget)
                    h.compositeTarget(0, level, fullscreenCamera);
            }
            if (h.drawBgEffect) h.drawBgEffect(ri);
            // Comes after every layer and the background effect, so whatever they drew outside the
            // frame's rows is covered.
            blackenOutsideFrame(ri);
        }
        ri->resetDevice();
        // The clears made directly in this method take colour only; depth is cleared here, once
        // the layers are done.
        ri->clear(RI::CLEAR_DEPTH);
        ri->endScene();
    }

    // Outside the branches above, so the overlay also appears over videos and the loading screen.
    GameStateMachine::renderTextOverlay(ri);
    if (h.updateSoundInstances) h.updateSoundInstances();
    return true;
}

void IEngine::drawLoadingFrame()
{
    render();
    if (FWD3DWindow* w = window()) w->endFrame();
}

// The rows above and below the frame's show nothing of what the scenes and menus drew there: every
// screen shows the same band.
void IEngine::blackenOutsideFrame(ZEMA::PCoreD3DRenderInterface* ri)
{
    const int32_t width = static_cast<int32_t>(renderWidth), height = static_cast<int32_t>(renderHeight);
    int32_t top = 0, rows = 0;
    frameRows(width, height, &top, &rows);
    if (rows >= height) return;
    ri->setClearColour(0.0f, 0.0f, 0.0f, 0.0f);
    // The engine's viewport counts rows from the bottom; a clear stays within the viewport.
    const int32_t below = height - top - rows;
    // For 1920 x 1200 the frame has 1080 rows with 60 above and below, so the upper strip starts
    // at 1200 - 60 = 1140 counted from the bottom. An odd remainder gives the lower strip the
    // extra row: 1280 x 801 leaves 40 above and 41 below.
    if (top > 0) {
        ri->setViewport(0, height - top, width, top);
        ri->clear(ZEMA::PRenderInterface::CLEAR_COLOUR);
    }
    if (below > 0) {
        ri->setViewport(0, 0, width, below);
        ri->clear(ZEMA::PRenderInterface::CLEAR_COLOUR);
    }
    // The full viewport must come back, as the depth clear that follows in render would otherwise
    // be in danger of reaching only the last strip.
    ri->setViewport(0, 0, width, height);
}

// ---- state-stack wrappers ---------------------------------------------------------------------------------------

void IEngine::pushState(GameState* state) { GameStateMachine::push(state, nullptr); }
GameState* IEngine::popState() { return GameStateMachine::pop(); }

void IEngine::replaceState(GameState* state)
{
    // The popped state is not handed back; a caller that still needs it should call popState and
    // pushState itself.
    GameStateMachine::pop();
    GameStateMachine::push(state, nullptr);
}

void IEngine::changeState(GameState* state) { GameStateMachine::change(state, nullptr); }

GameState* IEngine::getTopState() const { return GameStateMachine::stateAt(GameStateMachine::depth() - 1); }

bool IEngine::isStateActive(const GameState* state) const
{
    // Searches from the top down. With an empty stack the loop does not run and the answer is
    // false.
    for (int32_t i = GameStateMachine::depth() - 1; i >= 0; --i)
        if (GameStateMachine::stateAt(i) == state) return true;
    return false;
}

bool IEngine::isTopState(const GameState* state) const { return GameStateMachine::isTop(state); }

// ---- fade operations -----------------------------------------------------------------------------------------------

void IEngine::setFade(int32_t channel, float level)
{
    // Zeroing the remaining time stops a running fade, which would otherwise move the level away
    // again on the next frame. The channel is not range-checked and must be 0 to 3.
    fades[channel].level = level;
    fades[channel].remaining = 0.0f;
}

void IEngine::fadeTo(int32_t channel, float target, float time)
{
    // A fade toward the side the level already stands on (a fade's last step overshoots, say to
    // 1.05) ends at once: stepping back would stop a step short, between the two, and leave the
    // layer drawn part-faded for good. Nothing shows the difference: fully in is fully in.
    const float level = fades[channel].level;
    if ((target >= 1.0f && level >= 1.0f) || (target <= 0.0f && level <= 0.0f)) time = 0.0f;
    // Also keeps the division below from seeing a zero time.
    if (time <= 0.0f) {
        setFade(channel, target);
        return;
    }
    fades[channel].remaining = time;
    // Starts from the present level, so a new fade takes over from a running one without a jump.
    // From 0.4 to 1 in 0.6 the rate is 1; channel 1 then gains 0.075 in each of 8 frames.
    fades[channel].rate = (target - fades[channel].level) / time;
}

void IEngine::setHudFade(float level) { setFade(1, level); }
void IEngine::fadeHudOut(float time) { fadeTo(1, 0.0f, time); }
void IEngine::fadeHudIn(float time) { fadeTo(1, 1.0f, time); }
void IEngine::setOverlayFade(float level) { setFade(3, level); }
void IEngine::fadeOverlayOut(float time) { fadeTo(3, 0.0f, time); }
void IEngine::fadeOverlayIn(float time) { fadeTo(3, 1.0f, time); }

void IEngine::listDisplayModes(std::set<std::pair<int32_t, int32_t>>* modes)
{
    modes->clear();
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(GetActiveWindow(), MONITOR_DEFAULTTOPRIMARY), &info);
    info.szDevice[CCHDEVICENAME - 1] = 0;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    for (DWORD i = 0; EnumDisplaySettingsW(info.szDevice, i, &mode); ++i) {
        // Windows lists a size once per refresh rate; the set keeps a single entry. The minimum is
        // the one chooseDisplaySettings accepts.
        if (mode.dmBitsPerPel == 32 && mode.dmPelsWidth >= 640 && mode.dmPelsHeight >= 480)
            modes->emplace(static_cast<int32_t>(mode.dmPelsWidth), static_cast<int32_t>(mode.dmPelsHeight));
    }
}

// ---- state hooks ----------------------------------------------------------------------------------------------

namespace {
// The state machine's hooks are plain function pointers, so these four functions find the
// application at the time of the call and do nothing when none is published.
void beforeEnterThunk(GameState* state)
{
    if (IEngine* application = IEngine::published()) application->beforeEnter(state);
}
void afterEnterThunk(GameState* state)
{
    if (IEngine* application = IEngine::published()) application->afterEnter(state);
}
void beforeExitThunk(GameState* state)
{
    if (IEngine* application = IEngine::published()) application->beforeExit(state);
}
void afterExitThunk(GameState* state)
{
    if (IEngine* application = IEngine::published()) application->afterExit(state);
}
}  // namespace

void IEngine::installStateHooks()
{
    GameStateMachine::beforeEnterHook = beforeEnterThunk;
    GameStateMachine::afterEnterHook = afterEnterThunk;
    GameStateMachine::beforeExitHook = beforeExitThunk;
    GameStateMachine::afterExitHook = afterExitThunk;
}

void IEngine::onStateEntered(GameState*)
{
    if (hooks().spriteStateCountChanged) hooks().spriteStateCountChanged(1, GameStateMachine::depth());
}

// With three states on the stack as the top one exits, the hook receives -1 and 2.
void IEngine::onStateExited(GameState*)
{
    // The exiting state still counts in the stack while its exit hooks run. The sprite manager adds
    // the count; with one state left it destroys every managed sprite and text.
    if (hooks().spriteStateCountChanged) hooks().spriteStateCountChanged(-1, GameStateMachine::depth() - 1);
}

// ---- release and shutdown -------------------------------------------------------------------------------------

void IEngine::deleteCamera(ZEMA::PCameraNode** slot)
{
    // The slot is set to null below, so a second release of the same camera ends here.
    if (!*slot) return;
    if (ZEMA::PDatabase* database = ZEMA::PDatabase::lockDatabase(applicationDatabase, false)) {
        // Taken out of the database before it is deleted, so the database does not keep a pointer
        // to a dead object.
        database->removeObject(*slot);
        delete *slot;
        ZEMA::PDatabase::unlockDatabase(database);
    }
    *slot = nullptr;
}

bool IEngine::releaseScene()
{
    const Hooks& h = hooks();
    // The states go first, while the network, the game camera and the scene cameras they may use
    // still exist.
    unloadStates();
    if (h.releaseNetwork) h.releaseNetwork();
    if (h.destroyActionQueue) h.destroyActionQueue();
    if (h.destroyGameCamera) h.destroyGameCamera();
    if (h.releaseEffects) h.releaseEffects();
    // The hook before this destroys the pipeline, so the pointer must not outlive it.
    effectPipeline = nullptr;
    deleteCamera(&mainCamera);
    deleteCamera(&menuCamera);
    deleteCamera(&hudCameraMoving);
    deleteCamera(&hudCameraFixed);
    deleteCamera(&fullscreenCamera);
    return true;
}

void IEngine::releasePresentation()
{
    if (hooks().releasePresentation) hooks().releasePresentation();
}

bool IEngine::shutdown()
{
    // Windows requires that a cursor is no longer in use when it is destroyed, so the window lets
    // go of it first.
    if (FWD3DWindow* w = window()) w->setCursor(nullptr);
    for (HCURSOR& cursor : cursors) {
        if (cursor) DestroyCursor(cursor);
        cursor = nullptr;
    }
    releasePresentation();
    shutdownGame();
    if (hooks().shutdownTextureCache) hooks().shutdownTextureCache();
    // Follows the presentation, game and texture cache shutdown, any of which may still need the
    // archives.
    unmountAllArchives();
    renderTargets[0] = renderTargets[1] = nullptr;
    // The queue is emptied before the render interface is withdrawn, so no waiting action is left
    // to run without one.
    ThreadedRenderInterfaceAction::clearQueue();
    ThreadedRenderInterfaceAction::setRenderInterface(nullptr);
    GameStateMachine::setRenderInterface(nullptr);
    return true;
}
