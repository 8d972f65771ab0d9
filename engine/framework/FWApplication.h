// The framework's root application: the window settings, the application info, and the one
// current application that the framework window drives. Also the framework timer that the window's
// input poll reads and the application measures time with.
#pragma once

#include <cstdint>

struct FWWindowSettings {
    int32_t width = 1280;
    int32_t height = 720;
    int32_t colourBits = 24;
    int32_t alphaBits = 8;
    int32_t depthBits = 24;
    int32_t stencilBits = 8;
    bool flagA = false;
    bool verticalSync = true;
    bool widescreen = false;
    bool fullScreen = false;
    bool flagB = true;
    bool shortWindow = false;   // the outer window is less than 720 high
};

struct FWApplicationInfo {
    int32_t kind = 3;
    bool debugText = true;
    char name[256] = "Sample Framework";
    char argumentsFile[256] = "fwArgs.txt";

    // Both copy at most 255 characters and always terminate.
    void setName(const char* text);
    void setArgumentsFile(const char* text);
};

// One performance-counter reading, taken by the window's input poll unless paused.
struct FWTimer {
    static int64_t counter;
    static int64_t frequency;
    static double frequencyAsDouble;
    static bool paused;

    static void start();   // reads the frequency and the counter
    static void read();    // reads the counter unless paused
    // The last reading in seconds.
    static double seconds();
    // A fresh reading in seconds (the reading kept is not changed); the script's time in scripted
    // playback.
    static double now();
    // The machine's time even in playback: for what paces real frames, not what runs in them.
    static double machineNow();
};

class FWApplication {
public:
    FWApplication();
    virtual ~FWApplication();

    virtual bool startup(int32_t argumentCount, char** arguments);
    virtual void terminate() {}
    virtual bool pollInput() { return true; }
    virtual void requestQuit() {}
    virtual void requestDisplayToggle() {}
    virtual bool step() = 0;
    virtual void setWindowSettings(const FWWindowSettings& settings) = 0;

    // The application the framework window drives: the last one constructed that still lives.
    static FWApplication* current();

    FWWindowSettings windowSettings;
    FWApplicationInfo applicationInfo;
    bool stopped = false;

    FWApplication(const FWApplication&) = delete;
    FWApplication& operator=(const FWApplication&) = delete;
};
