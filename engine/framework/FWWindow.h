// The framework's windows: the base that reads the arguments file and runs the idle pass and the
// frame tick, and the Direct3D window that owns the native window, the Direct3D object and device,
// the frame pacing before Present, the Alt+Enter and close handling.
#pragma once

#include <cstdint>

#include "FWApplication.h"
#include "d3d9.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "windows.h"

// Command-line words. The word array has one slot more than the text has blanks (tabs and line
// feeds separate words but add no slot); words beyond the slots are dropped. A double quote starts
// a quoted word, in which blanks are kept, up to the next double quote or the end of the text.
int32_t commandLineSlots(const char* text);
// Splits in place (delimiters become NUL); returns the number of words stored in `words`.
int32_t splitCommandLine(char* text, char** words, int32_t slots);

class FWWindow {
public:
    // Reads the application's arguments file, when it exists, in place of the given words.
    FWWindow(int32_t argumentCount, char** arguments, const FWApplicationInfo& info);
    virtual ~FWWindow();

    virtual HWND getWindowHandle() const = 0;
    virtual FWWindowSettings& getSettings() = 0;
    virtual void beginFrame() = 0;
    virtual void spareHook() = 0;
    virtual void endFrame() = 0;

    void idle();
    void pollInput();
    void tick();
    void resize(int32_t clientWidth, int32_t clientHeight);
    void setCursor(HCURSOR cursor);
    virtual void close() = 0;

    static FWWindow* current();

    bool debugText = true;
    bool running = true;
    bool alive = true;
    int32_t argumentCount = 0;
    char** arguments = nullptr;
    char* argumentsText = nullptr;    // owned; null when no file was read
    char** argumentsWords = nullptr;  // owned; the words of argumentsText
    HCURSOR cursor = nullptr;

protected:
    void startApplication();
    bool m_closed = false;
};

// Frame pacing: frames are presented no sooner than this after the previous one.
constexpr double FW_FRAME_GAP = 0.016166667;

// The wait before Present. It sleeps all but the last millisecond of the gap and spins the rest,
// so frames keep their spacing without a core spent spinning. A reading that is not later than the
// guard time (the timer was restarted) becomes the guard and ends the wait. Returns the reading.
double paceFrame(double lastPresent, double* guardTime, double (*clock)(), void (*sleep)(uint32_t milliseconds));

class FWD3DWindow : public FWWindow {
public:
    FWD3DWindow(int32_t argumentCount, char** arguments, const FWWindowSettings& applicationSettings,
                const FWApplicationInfo& info, HWND parent);
    ~FWD3DWindow() override;

    HWND getWindowHandle() const override { return deviceRecord.window; }
    FWWindowSettings& getSettings() override { return settings; }
    void beginFrame() override {}
    void spareHook() override {}
    void endFrame() override;
    void close() override;

    HRESULT createDevice();
    // Start-up failed before the application ran (no Direct3D device).
    bool startFailed() const { return m_startFailed; }

    static LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static FWD3DWindow* currentD3DWindow();
    // The outer size for the settings' client size (frame and caption added).
    static void outerSize(const FWWindowSettings& settings, int32_t* width, int32_t* height);
    // Whether a window made for the settings is short: its outer height is under 720 rows.
    static bool isShortWindow(const FWWindowSettings& settings);

    // Tests: the clock and the sleep of the frame pacing; a device creation that fails.
    static void setPacingClock(double (*clock)(), void (*sleep)(uint32_t milliseconds));
    static void failNextDeviceCreation();

    FWWindowSettings settings;
    IDirect3D9* direct3D = nullptr;
    // The window, the device, the presented flag and the present parameters the device was made
    // with; the render interface receives its address.
    ZEMA::PCoreD3DDeviceRecord deviceRecord;
    bool ownsWindow = false;
    bool altHeld = false;
    bool enterHeld = false;

private:
    void handleKey(WPARAM key, bool down);

    double m_lastPresent = 0.0;
    double m_guardTime = 0.0;
    bool m_pacingStarted = false;
    bool m_startFailed = false;
};
