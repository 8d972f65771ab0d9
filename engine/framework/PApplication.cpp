/*
 * Runs an application on the engine from start-up to termination. startup clears the per-run
 * state, starts the engine, lets a leading script word replace the step function, then brings up
 * the renderer and scene and creates the mouse and pad inputs. After that, step calls the chosen
 * step function, and a false result sets the stopped flag, which ends later steps and polls. A
 * live frame latches input, updates, measures time, runs the game's frame, applies a pending
 * resize and renders; a scripted one runs the next script command instead. terminate undoes
 * start-up, engine first and input objects last.
 */
#include "PApplication.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <cstring>

#include "FWWindow.h"
#include "PApplicationScript.h"
#include "engine/core/PDatabase.h"
#include "engine/core/PEngine.h"
#include "engine/core/PMemory.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/scene/PRenderScene.h"
#include "engine/utility/PEngineStartup.h"
#include "windows.h"

namespace {
// Mouse inputs in the application's button order: 10, 12, 11 (the inputs are made for 10, 11, 12).
constexpr int32_t kMouseButtonInput[3] = {2, 4, 3};
// Device axis for each application axis; 2 is left out, so application axis 2 reads device axis 3.
constexpr int32_t kPadAxes[4] = {0, 1, 3, 4};
}  // namespace

PApplication::PApplication()
{
    applicationInfo.kind = 0;
    applicationInfo.setArgumentsFile("sampleArg.txt");
    windowSettings.flagA = true;
    windowSettings.verticalSync = false;
}

// The inputs, buffers and render interface are raw pointers released by terminate, not here, so
// terminate has to run first.
PApplication::~PApplication() = default;

bool PApplication::step()
{
    const bool result = (this->*stepFunction)();
    if (!result) stopped = true;
    return result;
}

void PApplication::setWindowSettings(const FWWindowSettings& settings)
{
    windowSettings.widescreen = settings.widescreen;
    windowSettings.shortWindow = settings.shortWindow;
    // A zero width or height keeps the previous render size. The new size is only noted here;
    // frameStep applies it between the game's frame and the rendering.
    if (settings.width != 0 && settings.height != 0) {
        renderWidth = static_cast<uint32_t>(settings.width);
        renderHeight = static_cast<uint32_t>(settings.height);
        resizePending = true;
    }
}

bool PApplication::init(char**, int32_t) { return true; }

bool PApplication::startup(int32_t argumentCount, char** arguments)
{
    FWWindow* window = FWWindow::current();
    // Without a window the application's own settings supply the render size.
    const FWWindowSettings* settings = window ? &window->getSettings() : &windowSettings;
    stopped = false;
    std::memset(mouseButtons, 0, sizeof mouseButtons);
    std::memset(mouseLatched, 0, sizeof mouseLatched);
    inputActivity = false;
    mouseX = mouseY = 0;
    frameCount = 0;
    resizePending = true;
    renderWidth = static_cast<uint32_t>(settings->width);
    renderHeight = static_cast<uint32_t>(settings->height);
    elapsedTime = 0.0;
    applicationDatabase = 0;
    renderInterface = nullptr;
    std::memset(latchedKeys, 0, sizeof latchedKeys);
    std::memset(previousKeys, 0, sizeof previousKeys);
    std::memset(padCurrent, 0, sizeof padCurrent);
    std::memset(padSecond, 0, sizeof padSecond);
    applicationInfo.setName("FrameworkSample");
    scriptProxy = nullptr;
    startTime = static_cast<double>(FWTimer::counter) / FWTimer::frequencyAsDouble;

    // Platform set-up.
    auto* d3dWindow = dynamic_cast<FWD3DWindow*>(window);
    // Stays null when the window is not a Direct3D one; initRenderer hands it to the render
    // interface and saveScreenshot reads the back buffer size through it.
    windowHandleLocation = d3dWindow ? static_cast<void*>(&d3dWindow->deviceRecord) : nullptr;
    if (settings->width != 0 && settings->height != 0) resizePending = true;
    std::error_code error;
    const std::string directory = std::filesystem::current_path(error).string();
    // The buffer holds 5 + 1024 characters: "file:" takes 5, and a path of at most 1023 leaves
    // room for the terminator. A longer path leaves the buffer as it was.
    if (!error && !directory.empty() && directory.size() < 1024)
        std::snprintf(workingDirectory, sizeof workingDirectory, "file:%s", directory.c_str());
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    // The worker count is set only ahead of the engine's initialization, so an engine that is
    // already running keeps its own.
    if (system.dwNumberOfProcessors > 1 && !ZEMA::isEngineInitialized())
        ZEMA::setWorkerThreadCount(system.dwNumberOfProcessors);

    if (ZEMA::initialize() != 0) return false;

    stepFunction = &PApplication::frameStep;
    // A first word starting with '@' names a playback script and is taken off the list, even when
    // no script could be opened. With "@demo.txt level1" the hook gets "demo.txt" and init sees
    // one word, "level1". Without a readable script the live step function stays.
    if (argumentCount >= 1 && arguments && arguments[0] && arguments[0][0] == '@') {
        PApplicationScriptHooks& hooks = PApplicationScriptHooks::installed();
        if (hooks.create) {
            scriptProxy = hooks.create(this, arguments[0] + 1);
            if (scriptProxy && hooks.hasScript && hooks.hasScript(scriptProxy))
                stepFunction = &PApplication::scriptedFrameStep;
        }
        ++arguments;
        --argumentCount;
    }

    // The engine is running by now, so a failure has to release it; the earlier return had nothing
    // to undo.
    if (!initRenderer(arguments, argumentCount)) {
        releaseEngine();
        return false;
    }

    // Input devices.
    mouse = getInputDevice(FW_DEVICE_MOUSE, 0);
    if (mouse) {
        mouse->inUse = true;
        mouseInputs[0] = mouse->createInput(0);
        mouseInputs[1] = mouse->createInput(1);
        mouseInputs[2] = mouse->createInput(10);
        mouseInputs[3] = mouse->createInput(11);
        mouseInputs[4] = mouse->createInput(12);
    }
    // A slot without a pad keeps null inputs, which the getters read as zero. Entries 0 to 3 of a
    // pad are its axes, entries 4 to 7 its device inputs 6 to 9.
    for (int32_t pad = 0; pad < DEVICE_SLOTS; ++pad) {
        pads[pad] = getInputDevice(FW_DEVICE_PAD, pad);
        keyboards[pad] = getInputDevice(FW_DEVICE_KEYBOARD, pad);
        if (!pads[pad]) continue;
        for (int32_t i = 0; i < 4; ++i) padInputs[pad][i] = pads[pad]->createInput(kPadAxes[i], 0.1f);
        for (int32_t i = 0; i < 4; ++i) padInputs[pad][4 + i] = pads[pad]->createInput(6 + i);
    }
    // Copies of the pointers only: padInputs stays the owner.
    std::memcpy(pad0Inputs, padInputs[0], sizeof pad0Inputs);
    return true;
}

bool PApplication::initRenderer(char** arguments, int32_t argumentCount)
{
    if (!init(arguments, argumentCount)) return false;
    // init runs first so that it can supply its own render interface or turn the option off.
    // createScene comes after, when the interface exists.
    if (!renderInterface && createRenderInterfaceOption) {
        renderInterface = ZEMA::createRenderInterface();
        if (renderInterface) renderInterface->initialize(windowHandleLocation);
    }
    if (!createScene()) return false;
    return startTimer();
}

bool PApplication::startTimer()
{
    if (renderInterface && bindDatabasesOption && ZEMA::bindDatabasesToRenderInterface(renderInterface) != 0)
        return false;
    // The traversal buffer is sized by the engine's own walks here; the game does not ask for it.
    FWTimer::read();
    // startTime still holds the moment startup began, so frameDelta becomes the length of the
    // start-up: from 12.0 to 15.5 it is 3.5 s. The clock then restarts at zero, so loading does
    // not count as played time.
    const double now = static_cast<double>(FWTimer::counter) / FWTimer::frequencyAsDouble;
    frameDelta = (now - startTime) - elapsedTime;
    startTime = now;
    elapsedTime = 0.0;
    return true;
}

bool PApplication::pollInput()
{
    if (stopped) return false;
    inputActivity = false;
    int32_t* positions[2] = {&mouseX, &mouseY};
    int32_t* moves[2] = {&mouseMoveX, &mouseMoveY};
    for (int32_t axis = 0; axis < 2; ++axis) {
        if (!mouseInputs[axis]) continue;
        const int32_t value = mouseInputs[axis]->getIntValue();
        // The move is the old position less the new one: from 100 to 110 gives -10. A zero reading
        // leaves the last move standing and does not count as activity.
        if (value != 0) *moves[axis] = *positions[axis] - value;
        *positions[axis] = value;
        if (*moves[axis] != 0 && value != 0) inputActivity = true;
    }
    for (int32_t button = 0; button < 3; ++button) {
        FWInput* input = mouseInputs[kMouseButtonInput[button]];
        mouseButtons[button] = input && input->isDown();
        mouseLatched[button] = mouseLatched[button] || mouseButtons[button];
    }
    for (int32_t axis = 0; axis < 4; ++axis)
        if (getAxis(axis, 0) != 0.0f) inputActivity = true;
    // These states come from the last latchInput, not from the device at this moment.
    if (isPadButtonLatched(14, 0) || isPadButtonLatched(15, 0)) inputActivity = true;
    return true;
}

void PApplication::latchInput()
{
    for (int32_t k = 0; k < DEVICE_SLOTS; ++k) {
        FWInputDevice* keyboard = keyboards[k];
        if (!keyboard) continue;
        for (int32_t c = 0; c < 256; ++c) {
            const bool down = c < 128 && keyboard->isCharacterDown(c);
            // The latch changes only when the key does: a press sets it, a release clears it. If
            // the game clears it while the key is held, it stays clear until the key is let go and
            // pressed again. Codes from 128 up always read as not down.
            if (down != keyboard->previous[c]) keyboard->changeLatched[c] = down;
            keyboard->previous[c] = down;
        }
    }
    if (keyboards[0]) {
        std::memcpy(latchedKeys, keyboards[0]->changeLatched, sizeof latchedKeys);
        std::memcpy(previousKeys, keyboards[0]->previous, sizeof previousKeys);
    }
    for (int32_t p = 0; p < DEVICE_SLOTS; ++p) {
        FWInputDevice* pad = pads[p];
        if (!pad) continue;
        for (int32_t b = 0; b < 16; ++b) {
            // The old state must be saved before the next line overwrites it. Entry b stands for
            // button 10 + b, so button 14 is entry 4.
            pad->buttonPrevious[b] = pad->buttonCurrent[b];
            pad->buttonCurrent[b] = pad->value(10 + b) != 0.0f;
            pad->buttonSecond[b] = pad->digitalButton(10 + b) != 0;
        }
    }
    if (pads[0]) {
        std::memcpy(padCurrent, pads[0]->buttonCurrent, sizeof padCurrent);
        std::memcpy(padSecond, pads[0]->buttonSecond, sizeof padSecond);
    }
}

bool PApplication::update()
{
    // Character 81 ('Q') on any keyboard asks to stop. The result is still true, so the current
    // frame is finished and the next step returns false.
    for (FWInputDevice* keyboard : keyboards)
        if (keyboard && keyboard->changeLatched[81]) stopped = true;
    return true;
}

bool PApplication::frameStep()
{
    if (stopped) return false;
    if (frameCount == 0) resize();
    ++frameCount;
    latchInput();
    const bool updated = update();
    // Done before the result is tested, so that a failed update does not skip it.
    releasePressLatches();
    if (!updated) return false;

    const double elapsed = static_cast<double>(FWTimer::counter) / FWTimer::frequencyAsDouble - startTime;
    // Measured after update, which therefore still sees the previous frame's delta, and on the
    // first frame the length of the start-up.
    frameDelta = elapsed - elapsedTime;
    elapsedTime = elapsed;

    ++m_fpsFrames;
    m_fpsTime += static_cast<float>(frameDelta);
    // The rate is averaged over a little more than two seconds: at 0.03 s a frame, the 67th brings
    // the sum to 2.01 s and the rate to about 33.3.
    if (m_fpsTime > 2.0f) {
        framesPerSecond = static_cast<float>(m_fpsFrames) / m_fpsTime;
        framesPerSecondValid = true;
        m_fpsFrames = 0;
        m_fpsTime = 0.0f;
    }

    if (!frame()) return false;
    if (resizePending) {
        // A failed resize leaves the flag set and ends the step before anything is drawn.
        if (!resize()) return false;
        resizePending = false;
    }
    return render();
}

// Input, time and drawing are left to the script's commands. The end of the script, an unknown
// command or a failing one gives false, and step then stops the application.
bool PApplication::scriptedFrameStep()
{
    if (stopped) return false;
    if (frameCount == 0) resize();
    ++frameCount;
    PApplicationScriptHooks& hooks = PApplicationScriptHooks::installed();
    return scriptProxy && hooks.runNextCommand && hooks.runNextCommand(scriptProxy);
}

bool PApplication::render()
{
    // Having no render interface is no error: the application goes on stepping without drawing.
    // With an interface but no database the scene is still begun and ended.
    if (!renderInterface) return true;
    renderInterface->beginScene(ZEMA::PRenderInterface::CLEAR_COLOUR | ZEMA::PRenderInterface::CLEAR_DEPTH);
    if (applicationDatabase)
        ZEMA::renderDatabase(applicationDatabase, renderInterface, renderWidth, renderHeight, 0xFFFFFFFFu, nullptr,
                             nullptr);
    renderInterface->endScene();
    return true;
}

bool PApplication::resize()
{
    if (renderInterface)
        renderInterface->setViewport(0, 0, static_cast<int32_t>(renderWidth), static_cast<int32_t>(renderHeight));
    return true;
}

float PApplication::getAxis(int32_t axis, int32_t pad)
{
    if (axis < 0 || axis > 3 || pad < 0 || pad >= DEVICE_SLOTS || !padInputs[pad][axis]) return 0.0f;
    return padInputs[pad][axis]->getValue();
}

int32_t PApplication::getPadInputValue(int32_t index, int32_t pad)
{
    if (index < 0 || index > 3 || pad < 0 || pad >= DEVICE_SLOTS || !padInputs[pad][4 + index]) return 0;
    return padInputs[pad][4 + index]->getIntValue();
}

bool PApplication::isPadButtonDown(int32_t button, int32_t pad)
{
    // Only buttons 10 to 25 exist, kept at entries 0 to 15; anything else, or an empty slot, reads
    // as up.
    if (button < 10 || button > 25 || pad < 0 || pad >= DEVICE_SLOTS || !pads[pad]) return false;
    return pads[pad]->buttonCurrent[button - 10];
}

bool PApplication::isPadButtonLatched(int32_t button, int32_t pad)
{
    if (button < 10 || button > 25 || pad < 0 || pad >= DEVICE_SLOTS || !pads[pad]) return false;
    return pads[pad]->buttonSecond[button - 10];
}

void PApplication::terminateEngine()
{
    // Every database goes with the engine's own tear-down.
    ZEMA::terminate();
}

void PApplication::releaseInputs()
{
    for (FWInput*& input : mouseInputs) {
        delete input;
        input = nullptr;
    }
    for (auto& inputs : padInputs)
        for (FWInput*& input : inputs) {
            delete input;
            input = nullptr;
        }
    // These pointed at the pad 0 inputs just deleted, so they are cleared, not deleted again.
    std::memset(pad0Inputs, 0, sizeof pad0Inputs);
}

// What a failed start-up undoes, and the first part of the termination: a false releaseScene keeps
// the render interface and the engine, a false shutdown keeps the engine. The shutdown runs while
// the render interface still exists: what it releases (textures, effect quads) gives back its
// bindings to that interface.
void PApplication::releaseEngine()
{
    std::free(traversalBuffer);
    traversalBuffer = nullptr;
    if (releaseScene()) {
        const bool shutDown = shutdown();
        delete renderInterface;
        renderInterface = nullptr;
        if (shutDown) terminateEngine();
    }
    // Runs whatever releaseScene returned; destroying a proxy that has a script also stops the
    // timer from following the script's clock.
    if (scriptProxy && PApplicationScriptHooks::installed().destroy)
        PApplicationScriptHooks::installed().destroy(scriptProxy);
    scriptProxy = nullptr;
}

void PApplication::terminate()
{
    releaseEngine();
    std::free(workBuffer);
    workBuffer = nullptr;
    releaseInputs();
}
