// The game's video player: plays a queue of videos from "res/cutscenes/" full-screen, decoding in the
// background into plane textures, drawing each frame centred and scaled to fit with subtitles on the
// text overlay, letting the player skip by a fresh press, and surviving a lost device by reopening
// at the same frame. One player per process; main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "bink.h"
#include "foundation/GameStateMachine/LoadingScreen.h"
#include "Subtitle.h"

namespace ZEMA { class PRenderInterface; }
struct IDirect3DDevice9;

class MovieScreen {
public:
    virtual ~MovieScreen() = default;
    virtual void update(float frameTime) = 0;
    virtual void render(ZEMA::PRenderInterface* renderInterface) = 0;
};

class BinkViewer : public MovieScreen, public StateVideoPlayer {
public:
    // What the player needs from other subsystems (each may be null).
    struct Services {
        bool (*isInputDown)(int32_t inputCode) = nullptr;
        void (*clearInput)(int32_t inputCode) = nullptr;
        void (*playMusicCue)(const char* cue) = nullptr;
        void (*playAmbience)(const char* event) = nullptr;
        void (*stopAmbience)() = nullptr;
        // The render size of the screen; 1920 x 1080 without it.
        void (*screenSize)(uint32_t* width, uint32_t* height) = nullptr;
    };
    static Services& services();

    static constexpr int32_t SKIP_INPUTS[5] = {277, 57, 1, 156, 28};

    // The device is taken from the render interface (or given directly, for tests).
    explicit BinkViewer(ZEMA::PRenderInterface* renderInterface, IDirect3DDevice9* device = nullptr);
    ~BinkViewer() override;

    bool open(const char* name, uint8_t unskippable);
    void playList(const std::vector<std::string>& names, uint8_t unskippable) override;
    void close() override;
    void playCutscene(int32_t number);
    void update(float frameTime) override;
    void render(ZEMA::PRenderInterface* renderInterface) override;

    // The machine's view of the player.
    bool open(const char* name) override { return open(name, 0); }
    void draw(ZEMA::PRenderInterface* renderInterface) override { render(renderInterface); }

    bool isOpen() const { return video != nullptr; }
    HBINK currentVideo() const { return video; }
    float fitScale() const { return scale; }
    void frameOrigin(float* x, float* y) const;
    // Test hook: whether advanceFrame is asked for a new frame (false keeps the shown one).
    bool advanceFrame();

    HBINK video = nullptr;
    IDirect3DDevice9* device = nullptr;
    char path[1024] = {};
    bool opened = false;
    bool frameReady = false;
    uint32_t resumeFrame = 1;
    bool twoThreads = false;
    bool shadersReady = false;
    uint8_t unskippable = 0;
    uint8_t skipArmed = 0;
    std::deque<std::string> videoQueue;
    float subtitleAlpha = 0.0f;
    Subtitle* subtitle = nullptr;

private:
    bool startVideo(bool resume);
    bool openNextQueued();
    void startNextFrame();
    void drawFrame();
    void clearScreen();
    void computeScale();
    void checkDevice();
    bool reopen();
    void closeHandle();
    float scale = 1.0f;
};
