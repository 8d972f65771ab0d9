/*
 * Plays queued videos. render() uploads a decoded frame when one is due, starts decoding the next
 * in the background and draws the picture, while update() ends or skips the video, fades the
 * subtitle and handles a lost device. `video` is the open Bink handle and `opened` records that
 * playback is still wanted, so a null handle with `opened` set means a video waiting to be
 * reopened at resumeFrame. closeHandle() drops only the handle and its textures; close() also ends
 * playback.
 */
#include "BinkViewer.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "bink_standin.h"
#include "d3d9.h"
#include "engine/core/PPlatform.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "foundation/FileAccess.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/TextOverlay/TextOverlay.h"
#include "VideoFrames.h"

namespace {

constexpr int32_t kSubtitleX = 195;
constexpr int32_t kSubtitleY = 960;
constexpr int32_t kPollMicroseconds = 1000;

IDirect3DDevice9* deviceOf(ZEMA::PRenderInterface* renderInterface)
{
    auto* core = dynamic_cast<ZEMA::PCoreD3DRenderInterface*>(renderInterface);
    return core ? core->device() : nullptr;
}

struct Cutscene {
    const char* video;
    const char* cue;
    const char* ambience;  // null: the ambience stops
};

// Null for numbers outside 0 to 5 and for 1, whose table row is empty.
const Cutscene* cutscene(int32_t number)
{
    static const Cutscene table[] = {
        {"C0S0_Intro.bik", "Prologue_Intro", nullptr},
        {nullptr, nullptr, nullptr},
        {"C2S1_Tavrin_back.bik", "Royal1B", "Orvix_SFX/Environments/Corvale/corvale_area01"},
        {"C3S1_2.bik", "Sad1", "Orvix_SFX/Environments/Velg/velg_area_1"},
        {"C4S1_Rovan_Portal.bik", "Kazmir_AdvMap2", nullptr},
        {"C5S1_Dunmere_spires.bik", "Positive2", "Orvix_SFX/Environments/Prologue/Overworld"},
    };
    if (number < 0 || number > 5 || !table[number].video) return nullptr;
    return &table[number];
}

// Scripted playback shows a video's frames by the script's clock.
uint64_t scriptMicroseconds() { return static_cast<uint64_t>(ZEMA::PTimer::scriptTime() * 1e6); }

}  // namespace

// One set shared by all players. The pointers start null, so every use tests its pointer first.
BinkViewer::Services& BinkViewer::services()
{
    static Services s;
    return s;
}

BinkViewer::BinkViewer(ZEMA::PRenderInterface* renderInterface, IDirect3DDevice9* givenDevice)
    : device(givenDevice ? givenDevice : deviceOf(renderInterface))
{
    setVideoDevice(device);
    BinkSoundUseDirectSound(nullptr);
    shadersReady = createYuvShaders();
    // hardware_concurrency() may return 0 when the count is unknown; that is taken as one
    // processor.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    twoThreads = processors > 1;
    subtitle = new Subtitle();
}

BinkViewer::~BinkViewer()
{
    closeHandle();
    releaseYuvShaders();
    delete subtitle;
    subtitle = nullptr;
}

// The smaller ratio makes the whole picture fit: a 1920 x 800 video on a 1920 x 1080 screen has
// ratios 1.35 and 1.0 and is drawn at 1.0.
void BinkViewer::computeScale()
{
    uint32_t width = 1920, height = 1080;
    if (services().screenSize) services().screenSize(&width, &height);
    // A missing video or a zero size keeps the previous scale and avoids dividing by zero.
    if (!video || !video->Width || !video->Height) return;
    scale = std::min(static_cast<float>(height) / static_cast<float>(video->Height),
                     static_cast<float>(width) / static_cast<float>(video->Width));
}

// Half of the unused space goes on each side: 1920 x 800 at scale 1.0 on 1920 x 1080 gives x = 0,
// y = 140.
void BinkViewer::frameOrigin(float* x, float* y) const
{
    uint32_t width = 1920, height = 1080;
    if (services().screenSize) services().screenSize(&width, &height);
    const float w = video ? static_cast<float>(video->Width) : 0.0f;
    const float h = video ? static_cast<float>(video->Height) : 0.0f;
    *x = (static_cast<float>(width) - w * scale) * 0.5f;
    *y = (static_cast<float>(height) - h * scale) * 0.5f;
}

// Opens the path buffer with our own frame buffers and starts the first decode. A video whose
// textures cannot be made is closed again: it would never produce a frame.
bool BinkViewer::startVideo(bool resume)
{
    // Only a script takes the stand-in's clock over: whoever set another one (a test) keeps it.
    if (ZEMA::PTimer::followsScript()) BinkStandInSetClock(&scriptMicroseconds);
    video = BinkOpen(path, BINKNOFRAMEBUFFERS);
    if (!video) return false;
    BINKFRAMEBUFFERS& buffers = binkFrameBuffers();
    BinkGetFrameBuffersInfo(video, &buffers);
    if (!createBinkTextures()) {
        BinkClose(video);
        video = nullptr;
        return false;
    }
    BinkRegisterFrameBuffers(video, &buffers);
    computeScale();
    BinkStartAsyncThread(0, nullptr);
    if (twoThreads) BinkStartAsyncThread(1, nullptr);
    // The seek has to come before the first decode, or playback would restart with the opening
    // frame.
    if (resume) BinkGoto(video, resumeFrame, 0);
    startNextFrame();
    opened = true;
    frameReady = false;
    subtitleAlpha = 0.0f;
    return true;
}

// A video that cannot be started is passed over for the next queued one. Each retry removes one
// name, so the chain ends at the latest with an empty queue, where close() clears the video flag.
bool BinkViewer::open(const char* name, uint8_t noSkip)
{
    unskippable = noSkip;
    const std::string joined = std::string("res\\cutscenes\\") + (name ? name : "");
    if (!normalizeResourcePath(joined.c_str(), path, sizeof(path))) path[0] = '\0';
    if (path[0] && startVideo(false)) {
        resumeFrame = 1;
        if (subtitle) subtitle->selectVideo(path);
        return true;
    }
    if (!videoQueue.empty()) return openNextQueued();
    close();
    return false;
}

// The queue must not be empty. close() runs before the name is popped, so it still sees a waiting
// video and leaves the machine's video flag set between two videos. The name is copied because
// popping destroys the queued string.
bool BinkViewer::openNextQueued()
{
    const std::string next = videoQueue.front();
    close();
    videoQueue.pop_front();
    return open(next.c_str(), unskippable);
}

void BinkViewer::playList(const std::vector<std::string>& names, uint8_t noSkip)
{
    unskippable = noSkip;
    videoQueue.insert(videoQueue.end(), names.begin(), names.end());
    if (videoQueue.empty()) {
        // Nothing to play: the machine's video flag must not stay set.
        GameStateMachine::clearVideoFlag();
        return;
    }
    const std::string first = videoQueue.front();
    videoQueue.pop_front();
    open(first.c_str(), noSkip);
}

// The decoder writes into the locked textures, so a running decode is waited for before they are
// released. `opened` stays untouched, which lets reopen() resume after a device loss.
void BinkViewer::closeHandle()
{
    if (video) BinkDoFrameAsyncWait(video, -1);
    releaseBinkTextures();
    if (video) BinkClose(video);
    video = nullptr;
}

void BinkViewer::close()
{
    closeHandle();
    opened = false;
    if (videoQueue.empty()) GameStateMachine::clearVideoFlag();
    TextOverlay::setText(u"", kSubtitleX, kSubtitleY, 0.0f, false, false);
}

void BinkViewer::playCutscene(int32_t number)
{
    const Cutscene* scene = cutscene(number);
    if (!scene) return;
    GameStateMachine::playVideo(scene->video);
    if (services().playMusicCue) services().playMusicCue(scene->cue);
    if (scene->ambience) {
        if (services().playAmbience) services().playAmbience(scene->ambience);
    } else if (services().stopAmbience) {
        services().stopAmbience();
    }
}

// The textures are locked before the decode starts because the decoder writes straight into them.
// The buffers are registered again each time, since a new lock may return other addresses.
void BinkViewer::startNextFrame()
{
    lockBinkTextures();
    BinkRegisterFrameBuffers(video, &binkFrameBuffers());
    BinkDoFrameAsync(video, 0, twoThreads ? 1 : 0);
}

// True when a new frame was uploaded. False means that it is not yet time for one or that the
// decode is unfinished after the poll; the caller then keeps the old picture. After true the next
// decode is already running.
bool BinkViewer::advanceFrame()
{
    if (!video) return false;
    // A script's frame waits for the decode however long it takes: the frame it shows may not
    // depend on the machine's speed.
    const int32_t poll = ZEMA::PTimer::followsScript() ? -1 : kPollMicroseconds;
    if (BinkWait(video) || !BinkDoFrameAsyncWait(video, poll)) return false;
    // Playback that has fallen behind drops frames here, but each following frame is still decoded
    // in full before the next test.
    while (BinkShouldSkip(video)) {
        BinkNextFrame(video);
        startNextFrame();
        BinkDoFrameAsyncWait(video, -1);
    }
    uploadBinkFrame(video);
    BinkNextFrame(video);
    startNextFrame();
    return true;
}

void BinkViewer::clearScreen()
{
    if (!device) return;
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
    device->EndScene();
}

void BinkViewer::drawFrame()
{
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
    float x = 0.0f, y = 0.0f;
    frameOrigin(&x, &y);
    drawBinkFrame(static_cast<int32_t>(video->Width), static_cast<int32_t>(video->Height), x, y, scale, scale, 1.0f);
    device->EndScene();
}

void BinkViewer::render(ZEMA::PRenderInterface* renderInterface)
{
    if (IDirect3DDevice9* current = deviceOf(renderInterface)) {
        device = current;
        setVideoDevice(device);
    }
    if (auto* core = dynamic_cast<ZEMA::PCoreD3DRenderInterface*>(renderInterface)) core->resetDevice();
    if (!device) return;
    if (!video || !shadersReady) {
        clearScreen();
        return;
    }
    // Drawing the video changes device state that other rendering relies on, so everything is
    // captured here and put back at the end. If the block cannot be created, `state` stays null
    // and the restore is left out.
    IDirect3DStateBlock9* state = nullptr;
    device->CreateStateBlock(D3DSBT_ALL, &state);
    if (advanceFrame()) {
        frameReady = true;
        drawFrame();
        // advanceFrame() has already moved Bink on, so this is the frame after the one shown: with
        // frame 50 on screen, a reopened video continues at 51.
        resumeFrame = video->FrameNum;
    } else if (frameReady) {
        drawFrame();
    } else {
        clearScreen();
    }
    if (state) {
        state->Apply();
        state->Release();
    }
}

// A lost device closes the handle, and a working one reopens it. Any other result, such as a
// device that still needs its reset, changes nothing until a later update.
void BinkViewer::checkDevice()
{
    if (!device) return;
    const HRESULT level = device->TestCooperativeLevel();
    if (level == D3DERR_DEVICELOST) {
        closeHandle();
    } else if (SUCCEEDED(level)) {
        reopen();
    }
}

bool BinkViewer::reopen()
{
    if (!video && opened) startVideo(true);
    return video != nullptr;
}

void BinkViewer::update(float)
{
    if (video) {
        // Reaching the last frame number counts as the end, so neither subtitles nor skipping are
        // handled in this update.
        if (video->FrameNum == video->Frames) {
            if (videoQueue.empty())
                close();
            else
                openNextQueued();
            return;
        }
        const int32_t frame = static_cast<int32_t>(video->FrameNum);
        const std::u16string text = subtitle ? subtitle->textAt(frame) : std::u16string();
        const int32_t start = subtitle && subtitle->range ? subtitle->range->start : -1;
        const int32_t end = subtitle && subtitle->range ? subtitle->range->end : -1;
        // The fade moves by 0.1 per update, whatever the frame time. For a line with range 100 to
        // 150 it rises on frames 101 to 150 and falls from 151. Without a line both limits are -1,
        // so it falls.
        if (end < frame)
            subtitleAlpha -= 0.1f;
        else if (start < frame)
            subtitleAlpha += 0.1f;
        subtitleAlpha = std::clamp(subtitleAlpha, 0.0f, 1.0f);
        TextOverlay::setText(text, kSubtitleX, kSubtitleY, subtitleAlpha, true, false);
    }
    checkDevice();
    if (unskippable) return;
    bool down = false;
    if (services().isInputDown)
        for (int32_t code : SKIP_INPUTS) down = down || services().isInputDown(code);
    // A skip needs all inputs seen up first. A key held since before the video does nothing, and
    // one long press skips one video, not the whole queue.
    if (!down) {
        skipArmed = 1;
        return;
    }
    if (skipArmed) {
        if (services().clearInput)
            for (int32_t code : SKIP_INPUTS) services().clearInput(code);
        if (!videoQueue.empty())
            openNextQueued();
        else
            close();
    }
    skipArmed = 0;
}
