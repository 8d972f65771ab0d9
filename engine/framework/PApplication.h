// The framework application over the engine: starts the engine and its render interface, owns the
// frame timer's use, polls the framework's input devices into per-frame state and runs one frame
// per step through a replaceable step function. The game's application base derives from it.
#pragma once

#include <cstdint>

#include "FWApplication.h"
#include "FWDebugText.h"
#include "FWInput.h"

namespace ZEMA {
class PCoreD3DRenderInterface;
class PDatabase;
}
class PApplicationScriptProxy;

class PApplication : public FWApplication {
public:
    using StepFunction = bool (PApplication::*)();

    PApplication();
    ~PApplication() override;

    bool startup(int32_t argumentCount, char** arguments) override;
    void terminate() override;
    bool pollInput() override;
    void requestQuit() override {}
    void requestDisplayToggle() override {}
    bool step() override;
    void setWindowSettings(const FWWindowSettings& settings) override;

    virtual bool init(char** arguments, int32_t argumentCount);
    virtual bool createScene() { return true; }
    virtual bool frame() { return true; }
    virtual bool update();
    virtual bool render();
    virtual bool resize();
    virtual bool releaseScene() { return true; }
    virtual bool shutdown() { return true; }
    virtual void spareHook(int32_t, int32_t) {}
    virtual float getAxis(int32_t axis, int32_t pad);
    virtual int32_t getPadInputValue(int32_t index, int32_t pad);
    virtual bool isPadButtonDown(int32_t button, int32_t pad);
    virtual bool isPadButtonLatched(int32_t button, int32_t pad);

    // The two step functions; the scripted one is installed by scripted playback.
    bool frameStep();
    bool scriptedFrameStep();
    // Writes the back buffer as a 24-bit BMP; an engine result code (nothing is written without a
    // name or a render interface, or for a name outside the working folder).
    int32_t saveScreenshot(const char* fileName);

    // Renderer start: init, the render interface on the window's device record, createScene, the timer.
    bool initRenderer(char** arguments, int32_t argumentCount);
    bool startTimer();
    // Keyboard and pad states latched before each update.
    void latchInput();

    static constexpr int32_t DEVICE_SLOTS = 7;

    int32_t integerSettingA = 2;
    int32_t integerSettingB = 2;
    PApplicationScriptProxy* scriptProxy = nullptr;
    char workingDirectory[5 + 1024] = {};   // "file:" and the current directory

    bool latchedKeys[256] = {};
    bool previousKeys[256] = {};
    bool padCurrent[16] = {};
    bool padSecond[16] = {};

    bool mouseButtons[3] = {};     // buttons 10, 12, 11
    bool mouseLatched[3] = {};     // set when seen down; cleared by game code
    bool inputActivity = false;
    bool resizePending = false;
    int32_t mouseX = 0, mouseY = 0;
    int32_t mouseMoveX = 0, mouseMoveY = 0;

    uint32_t renderWidth = 0;
    uint32_t renderHeight = 0;

    int32_t frameCount = 0;
    bool createRenderInterfaceOption = true;
    bool bindDatabasesOption = true;
    bool scanDatabasesOption = true;

    double elapsedTime = 0.0;
    double frameDelta = 0.0;
    double startTime = 0.0;

    uint32_t applicationDatabase = 0;
    ZEMA::PCoreD3DRenderInterface* renderInterface = nullptr;
    void* windowHandleLocation = nullptr;   // the window's device record

    void* traversalBuffer = nullptr;
    void* workBuffer = nullptr;

    StepFunction stepFunction = &PApplication::frameStep;

    FWInput* mouseInputs[5] = {};           // x axis, y axis, buttons 10, 11, 12
    FWInput* padInputs[DEVICE_SLOTS][8] = {};
    FWInput* pad0Inputs[8] = {};

    FWInputDevice* pads[DEVICE_SLOTS] = {};
    FWInputDevice* keyboards[DEVICE_SLOTS] = {};
    FWInputDevice* mouse = nullptr;

    float framesPerSecond = 0.0f;
    bool framesPerSecondValid = false;

    FWNullDebugFontRenderer nullDebugRenderer;

private:
    void terminateEngine();
    void releaseEngine();
    void releaseInputs();

    int32_t m_fpsFrames = 0;
    float m_fpsTime = 0.0f;
};
