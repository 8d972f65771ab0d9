// The application base: a headless run of the whole shell (window, device, engine, cameras, state
// machine) until a scripted close, which pops every state from the top down and shuts down in order;
// the display-settings fallbacks; the fade steps (and scripted frames that take no time); the key
// table.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "StateTestSupport.h"
#include "engine/core/PDatabase.h"
#include "engine/core/PPlatform.h"
#include "engine/framework/FWWindow.h"
#include "d3d9.h"
#include "foundation/IEngine.h"

using statetest::Journal;
using statetest::TestState;

namespace {

size_t threadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

class ShellApplication : public IEngine {
public:
    explicit ShellApplication(Journal& journal) : journal(journal), bottom(journal, "bottom"), middle(journal, "middle"), top(journal, "top") {}

    void playLogoVideos() override { journal.add("playLogoVideos"); }
    void updateGame() override { ++gameUpdates; }
    void pushLogoState() override {}
    void updateMouse() override {}
    void beforeEnter(GameState*) override {}
    void afterEnter(GameState* state) override { onStateEntered(state); }
    void beforeExit(GameState*) override {}
    void afterExit(GameState* state) override { onStateExited(state); }
    void beginBootStates() override
    {
        journal.add("beginBootStates");
        GameStateMachine::push(&bottom);
        GameStateMachine::push(&middle);
        GameStateMachine::push(&top);
        installStateHooks();
        markStarted();
    }
    void unloadStates() override { journal.add("unloadStates"); }
    void shutdownGame() override { journal.add("shutdownGame"); }
    void injectGuiInput() override { ++guiInputs; }
    const char16_t* loadingText() override { return u"Loading..."; }

    Journal& journal;
    TestState bottom, middle, top;
    int gameUpdates = 0;
    int guiInputs = 0;
};

class ShellTest : public ::testing::Test {
protected:
    // The machine's clock stands still in these runs: a push then waits for its preload to the end
    // instead of a moment of the machine's time, so the boot's three states are on the stack when the
    // window is made and no loading screen takes the first frames, however loaded the machine is.
    static double stillClock() { return 0.0; }

    void SetUp() override
    {
        GameStateMachine::reset();
        GameStateMachine::setClock(&stillClock);
        char pattern[] = "/tmp/tw_shell_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder);
        MSG message{};
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void TearDown() override
    {
        IEngine::hooks() = IEngine::Hooks{};
        GameStateMachine::reset();
        GameStateMachine::setClock(nullptr);
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_folder);
    }
    std::filesystem::path m_folder, m_previous;
};

// One run of the shell over a fresh application: frames until a close message arrives after 20
// frames (or when the frame callback asks for it by returning false).
std::vector<std::pair<int32_t, int32_t>> g_spriteCounts;
void recordSpriteCount(int32_t delta, int32_t depthAfter) { g_spriteCounts.emplace_back(delta, depthAfter); }

void runShellOnce(const std::function<bool(ShellApplication&, FWD3DWindow&)>& onFrame = {}, int32_t width = 320,
                  int32_t height = 180)
{
    g_spriteCounts.clear();
    IEngine::hooks().spriteStateCountChanged = recordSpriteCount;
    Journal journal;
    auto* application = new ShellApplication(journal);
    IEngine::publish(application);
    application->windowSettings.width = width;
    application->windowSettings.height = height;
    application->windowSettings.fullScreen = false;
    application->windowSettings.widescreen = static_cast<float>(width) / static_cast<float>(height) > IEngine::WIDE_ASPECT;

    auto* window = new FWD3DWindow(0, nullptr, application->windowSettings, application->applicationInfo, nullptr);
    ASSERT_TRUE(window->running);
    ASSERT_NE(application->renderInterface, nullptr);
    ASSERT_NE(application->mainCamera, nullptr);
    EXPECT_EQ(GameStateMachine::depth(), 3);
    if (width * 9 == height * 16) {
        EXPECT_NEAR(application->cameraDistance, 540.0f / std::tan(22.5f * 3.14159265f / 180.0f), 0.01f)
            << "a 16:9 window is filled by the 1080 rows of the frame, whatever its pixel size";
    }

    MSG message{};
    bool quit = false;
    bool closeSent = false;
    for (int pass = 0; pass < 100000 && !quit; ++pass) {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!GetMessageA(&message, nullptr, 0, 0) || message.message == WM_QUIT) {
                quit = true;
                break;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else {
            window->idle();
            window->tick();
        }
        const bool goOn = !onFrame || onFrame(*application, *window);
        if (!closeSent && (!goOn || (!onFrame && application->frameCount >= 20))) {
            PostMessageA(window->getWindowHandle(), WM_CLOSE, 0, 0);
            closeSent = true;
        }
    }
    ASSERT_TRUE(quit);
    EXPECT_TRUE(application->stopped);
    EXPECT_GT(application->gameUpdates, 0);
    EXPECT_GT(application->guiInputs, 0);
    EXPECT_EQ(GameStateMachine::depth(), 0);
    std::vector<std::string> tail;
    for (const std::string& entry : journal.entries())
        if (entry.find(".exit") != std::string::npos || entry == "unloadStates" || entry == "shutdownGame")
            tail.push_back(entry);
    EXPECT_EQ(tail, (std::vector<std::string>{"top.exit", "middle.exit", "bottom.exit", "unloadStates", "shutdownGame"}));
    // The hooks were installed after the boot pushes: the exits reach the sprite count, each with
    // the depth it leaves behind.
    EXPECT_EQ(g_spriteCounts, (std::vector<std::pair<int32_t, int32_t>>{{-1, 2}, {-1, 1}, {-1, 0}}));
    EXPECT_EQ(application->renderInterface, nullptr);
    EXPECT_EQ(application->mainCamera, nullptr);
    EXPECT_EQ(window->deviceRecord.device, nullptr);
    EXPECT_EQ(ZEMA::PDatabase::liveDatabaseCount(), 0u);
    delete window;
    delete application;
    GameStateMachine::reset();
}

// Where the frame's corner (960, 540) from its centre lands in the main camera's view, in normalised
// device coordinates: 1 is the edge of the view. The view shows the frame as the menu camera and the
// pointer do: the full width on a wide display, the central 1536 columns on a narrow one, with the
// rows about the middle that the display's shape gives.
TEST(MainCameraFrame, EveryDisplayShowsTheFramesWidthAsTheMenusAndThePointerDo)
{
    struct Case {
        const char* what;
        float fov, aspect;
        float cornerX, cornerY;
    };
    const Case cases[] = {
        {"16:9", 45.0f, 16.0f / 9.0f, 1.0f, 1.0f},
        {"16:9, wider lens", 60.0f, 16.0f / 9.0f, 1.0f, 1.0f},
        {"16:10: rows above and below", 45.0f, 1.6f, 1.0f, 0.9f},
        {"4:3: the central 1536 columns, rows -36 to 1116", 45.0f, 4.0f / 3.0f, 1.25f, 540.0f / 576.0f},
        {"21:9: the whole width, the middle rows", 45.0f, 21.0f / 9.0f, 1.0f, (21.0f / 9.0f) / (16.0f / 9.0f)},
    };
    for (const Case& c : cases) {
        const float distance = IEngine::frameDistance(c.fov, c.aspect);
        const float focal = 1.0f / std::tan(c.fov * 3.14159265f / 360.0f);
        EXPECT_NEAR(focal / c.aspect * 960.0f / distance, c.cornerX, 1e-4f) << c.what;
        EXPECT_NEAR(focal * 540.0f / distance, c.cornerY, 1e-4f) << c.what;
    }
}

// The rows of the window that show the frame's rows; the others are kept black.
TEST(MainCameraFrame, TheFramesRowsStandInTheMiddleOfATallerWindow)
{
    struct Case {
        int32_t width, height, top, rows;
    };
    const Case cases[] = {
        {1280, 720, 0, 720}, {1920, 1080, 0, 1080},   // 16:9: the whole window
        {1280, 800, 40, 720}, {1920, 1200, 60, 1080},   // 16:10: the 16:9 band
        {640, 480, 15, 450}, {1024, 768, 24, 720},      // 4:3: 1536 columns across
        {2560, 1080, 0, 1080},                          // wider than 16:9: every row
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t top = -1, rows = -1;
        IEngine::frameRows(c.width, c.height, &top, &rows);
        EXPECT_EQ(top, c.top) << c.width << "x" << c.height;
        EXPECT_EQ(rows, c.rows) << c.width << "x" << c.height;
    }
}

TEST_F(ShellTest, AHeadlessRunEndsAtAScriptedCloseWithEveryStatePoppedTopDownAndNothingLeft)
{
    // The first runs also start what lives as long as the process (the software device's drawing
    // threads, the engine's worker pool once a run has set its size); a later run must leave no
    // thread of its own behind.
    runShellOnce();
    runShellOnce();
    const size_t threadsBefore = threadCount();
    runShellOnce();
    EXPECT_EQ(threadCount(), threadsBefore) << "no thread of the run is left";
}

int g_pauses = 0, g_resumes = 0, g_reuploads = 0;
void pauseSound(bool paused) { (paused ? g_pauses : g_resumes) += 1; }
void reupload() { ++g_reuploads; }

TEST_F(ShellTest, ALostDeviceKeepsTheSoundPausedUntilItIsUsableAgainThenTexturesAreUploadedOnce)
{
    g_pauses = g_resumes = g_reuploads = 0;
    GameStateMachine::Services services;
    services.pauseSound = pauseSound;
    services.reuploadTextures = reupload;
    int frame = 0;
    runShellOnce([&](ShellApplication& application, FWD3DWindow& window) {
        GameStateMachine::setServices(services);
        if (application.frameCount < 5) return true;
        ++frame;
        if (frame == 1) D3D9TestHooks::loseDevice(window.deviceRecord.device);
        if (frame == 10) {
            EXPECT_TRUE(GameStateMachine::isDeviceLost());
            EXPECT_EQ(g_pauses, 1);
            EXPECT_EQ(g_resumes, 0);
            D3D9TestHooks::restoreDevice(window.deviceRecord.device);
        }
        return frame < 20;
    });
    EXPECT_EQ(g_pauses, 1);
    EXPECT_EQ(g_resumes, 1);
    EXPECT_EQ(g_reuploads, 1);
}

TEST_F(ShellTest, ADisplayToggleTakesEffectInAFrameThatDoesNoOtherWork)
{
    int frame = 0, updatesBefore = 0;
    bool fullScreenBefore = false;
    runShellOnce([&](ShellApplication& application, FWD3DWindow&) {
        if (application.frameCount < 5) return true;
        ++frame;
        if (frame == 1) {
            fullScreenBefore = application.windowSettings.fullScreen;
            updatesBefore = application.top.updates;
            application.requestDisplayToggle();
            return true;
        }
        if (application.isDisplayToggleRequested()) return true;   // not yet stepped
        if (updatesBefore >= 0) {
            EXPECT_NE(application.windowSettings.fullScreen, fullScreenBefore);
            EXPECT_EQ(application.top.updates, updatesBefore) << "the toggle frame updates no state";
            updatesBefore = -1;
            application.requestDisplayToggle();   // back as it was, for whatever runs next
        }
        return frame < 10;
    });
    EXPECT_EQ(updatesBefore, -1);
}

std::vector<int32_t> g_drawn;
bool recordDraw(int32_t slot, ZEMA::PCameraNode*)
{
    g_drawn.push_back(slot);
    return true;
}

TEST_F(ShellTest, TheFrameDrawsTheLayersInOrderAndOnlyThoseFadedIn)
{
    std::vector<std::vector<int32_t>> frames;
    int frame = 0, seenFrame = 0;
    runShellOnce([&](ShellApplication& application, FWD3DWindow&) {
        IEngine::hooks().drawScene = recordDraw;
        if (application.frameCount < 3 || frame >= 4) return frame < 4;
        if (application.frameCount == seenFrame) return true;   // a pass that only handled a message
        seenFrame = application.frameCount;
        if (frame > 0) frames.push_back(g_drawn);
        g_drawn.clear();
        ++frame;
        if (frame == 2) application.setOverlayFade(1.0f);
        if (frame == 3) application.setHudFade(0.0f);
        return frame < 4;
    });
    ASSERT_EQ(frames.size(), 3u);
    // World, fixed HUD, moving HUD, dialogue, (top overlay while faded in), menus.
    EXPECT_EQ(frames[0], (std::vector<int32_t>{0, 3, 2, 4, 1}));
    EXPECT_EQ(frames[1], (std::vector<int32_t>{0, 3, 2, 4, 5, 1})) << "a full overlay is drawn once, directly";
    EXPECT_EQ(frames[2], (std::vector<int32_t>{0, 3, 4, 5, 1}));
}

// A scene that covers the whole window in white.
bool paintWhite(int32_t slot, ZEMA::PCameraNode*)
{
    if (slot != 0) return true;
    ZEMA::PCoreD3DRenderInterface* ri = IEngine::published()->renderInterface;
    ri->setClearColour(1.0f, 1.0f, 1.0f, 1.0f);
    ri->clear(ZEMA::PRenderInterface::CLEAR_COLOUR);
    return true;
}

// A 16:10 window shows the frame's rows in its middle 16:9 band, and whatever the scenes drew above
// and below that band is black, on every screen alike.
TEST_F(ShellTest, A16To10WindowShowsTheFramesRowsInItsMiddleBandAndBlackAboveAndBelow)
{
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0, rowBytes = 0;
    runShellOnce(
        [&](ShellApplication& application, FWD3DWindow&) {
            IEngine::hooks().drawScene = paintWhite;
            if (!pixels.empty() || !application.renderInterface) return false;
            if (application.frameCount < 5) return true;
            if (application.renderInterface->getFrameSize(&width, &height, &rowBytes) != 0) return false;
            pixels.assign(static_cast<size_t>(rowBytes) * height, 0);
            application.renderInterface->readFrame(pixels.data());
            return false;
        },
        320, 200);
    ASSERT_EQ(width, 320u);
    ASSERT_EQ(height, 200u);
    auto brightness = [&](uint32_t row) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < rowBytes; ++i) sum += pixels[static_cast<size_t>(row) * rowBytes + i];
        return sum / rowBytes;
    };
    for (uint32_t row : {0u, 9u, 190u, 199u}) EXPECT_EQ(brightness(row), 0u) << "row " << row;
    for (uint32_t row : {10u, 100u, 189u}) EXPECT_EQ(brightness(row), 255u) << "row " << row;
}

TEST_F(ShellTest, StateWrappersOverTheMachine)
{
    Journal journal;
    ShellApplication application(journal);
    TestState a(journal, "a"), b(journal, "b"), c(journal, "c");
    EXPECT_EQ(application.getTopState(), nullptr);
    application.replaceState(&a);   // an empty stack only pushes
    application.pushState(&b);
    EXPECT_TRUE(application.isTopState(&b));
    EXPECT_TRUE(application.isStateActive(&a));
    EXPECT_FALSE(application.isStateActive(&c));
    application.replaceState(&c);
    EXPECT_EQ(application.getTopState(), &c);
    EXPECT_EQ(GameStateMachine::depth(), 2);
    EXPECT_EQ(application.popState(), &c);
    application.changeState(&b);
    EXPECT_EQ(GameStateMachine::depth(), 1);
    EXPECT_TRUE(application.isTopState(&b));
    application.changeState(nullptr);
    EXPECT_EQ(application.getTopState(), nullptr);
}

// ---- display settings ---------------------------------------------------------------------------------------

struct SavedDisplay {
    bool present = true;
    std::u16string monitor;
    int32_t width = 0, height = 0;
    bool fullScreen = false;
    int saves = 0;
    int32_t savedWidth = 0, savedHeight = 0;
    bool savedFullScreen = false;
};
SavedDisplay g_saved;

bool loadSaved(char16_t* monitor, uint32_t size, int32_t* width, int32_t* height, bool* fullScreen, float* sfx,
               float* music)
{
    if (!g_saved.present) return false;
    std::u16string name = g_saved.monitor.substr(0, size - 1);
    std::copy(name.begin(), name.end(), monitor);
    monitor[name.size()] = 0;
    *width = g_saved.width;
    *height = g_saved.height;
    *fullScreen = g_saved.fullScreen;
    *sfx = *music = 0.5f;
    return true;
}
void save(const char16_t*, int32_t width, int32_t height, bool fullScreen, float, float)
{
    ++g_saved.saves;
    g_saved.savedWidth = width;
    g_saved.savedHeight = height;
    g_saved.savedFullScreen = fullScreen;
}

std::u16string primaryMonitor()
{
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &info);
    return std::u16string(info.szDevice);
}

TEST_F(ShellTest, DisplaySettingsFallBackAndTheCorrectionIsSaved)
{
    Journal journal;
    ShellApplication application(journal);
    IEngine::hooks().loadDisplayConfig = loadSaved;
    IEngine::hooks().saveDisplayConfig = save;
    const int32_t desktopWidth = GetSystemMetrics(SM_CXSCREEN), desktopHeight = GetSystemMetrics(SM_CYSCREEN);
    struct Case {
        const char* what;
        SavedDisplay saved;
        int32_t width, height;
        bool fullScreen, saves;
    };
    const std::u16string monitor = primaryMonitor();
    const Case cases[] = {
        {"saved windowed size kept", {true, monitor, 1024, 768, false}, 1024, 768, false, false},
        {"another monitor", {true, u"\\\\.\\OTHER", 1024, 768, false}, desktopWidth, desktopHeight, true, true},
        {"zero size", {true, monitor, 0, 768, false}, desktopWidth, desktopHeight, true, true},
        {"under 640 x 480", {true, monitor, 600, 400, false}, 800, 600, false, true},
        {"full screen without such a mode", {true, monitor, 1023, 601, true}, 800, 600, false, true},
        {"nothing saved", {false, u"", 0, 0, false}, desktopWidth, desktopHeight, true, true},
    };
    for (const Case& c : cases) {
        g_saved = c.saved;
        application.chooseDisplaySettings();
        EXPECT_EQ(application.windowSettings.width, c.width) << c.what;
        EXPECT_EQ(application.windowSettings.height, c.height) << c.what;
        EXPECT_EQ(application.windowSettings.fullScreen, c.fullScreen) << c.what;
        EXPECT_EQ(g_saved.saves, c.saves ? 1 : 0) << c.what;
        EXPECT_EQ(application.windowSettings.widescreen, float(c.width) / float(c.height) > 1.34f) << c.what;
    }
}

// Scripted frames that take no time (a wait on another machine) step no fade and no sprite, and
// leave the step measured before them to the next frame that takes time: the frames that take time
// see the same steps however many frames without time come between them.
std::vector<float> g_spriteSteps;
void recordSpriteStep() { g_spriteSteps.push_back(IEngine::clampedFrameTime); }

TEST_F(ShellTest, ScriptedFramesWithoutTimeMoveNoSpriteAndNoFade)
{
    IEngine::hooks().updateSprites = recordSpriteStep;
    ZEMA::PTimer::followScript(true);
    struct Run {
        std::vector<float> timedSteps, stillSteps;
        float fade;
    };
    auto play = [](std::initializer_list<double> steps) {
        Journal journal;
        ShellApplication application(journal);
        application.markStarted();
        application.setHudFade(0.0f);
        application.fadeHudIn(1.0f);
        IEngine::clampedFrameTime = 0.0f;
        ZEMA::PTimer::setScriptTime(0.0);
        g_spriteSteps.clear();
        Run run;
        for (double step : steps) {
            application.frameDelta = step;
            application.elapsedTime += step;
            ZEMA::PTimer::setScriptTime(application.elapsedTime);
            application.frame();
            (step > 0.0 ? run.timedSteps : run.stillSteps).push_back(g_spriteSteps.back());
        }
        run.fade = application.getHudFade();
        return run;
    };
    const Run straight = play({0.02, 0.02, 0.02, 0.02, 0.02});
    const Run waited = play({0.02, 0.02, 0.0, 0.0, 0.0, 0.02, 0.0, 0.02, 0.02});
    ZEMA::PTimer::followScript(false);
    EXPECT_EQ(waited.timedSteps, straight.timedSteps);
    EXPECT_EQ(waited.stillSteps, std::vector<float>(4, 0.0f));
    EXPECT_EQ(waited.fade, straight.fade);
    EXPECT_GT(straight.fade, 0.0f);
    EXPECT_LT(straight.fade, 1.0f);
}

TEST_F(ShellTest, FadesStepPerChannelAndTheKeyTableMapsFrameworkCodes)
{
    Journal journal;
    ShellApplication application(journal);
    auto stepsToFinish = [&](int channel) {
        int steps = 0;
        for (int i = 0; i < 100; ++i) {
            const float before = application.fades[channel].level;
            application.updateFades();
            steps += application.fades[channel].level != before;
        }
        return steps;
    };
    application.setHudFade(0.0f);
    application.fadeHudIn(1.0f);
    EXPECT_EQ(stepsToFinish(1), 14);
    EXPECT_NEAR(application.getHudFade(), 1.05f, 1e-4f) << "the last step overshoots";
    application.setOverlayFade(0.0f);
    application.fadeOverlayIn(1.0f);
    EXPECT_EQ(stepsToFinish(3), 40);
    application.fadeOverlayOut(0.0f);
    EXPECT_EQ(application.fades[3].level, 0.0f) << "a time of 0 jumps";
    EXPECT_EQ(stepsToFinish(3), 0);
    application.fadeHudOut(-1.0f);
    EXPECT_EQ(application.getHudFade(), 0.0f);

    // Fading toward the side the level already stands on, after an overshoot: it settles on the
    // target instead of stepping back to a level the layer draws part-faded (a HUD shown again after
    // a dialogue must be whole). A fade the other way still runs its steps.
    struct Again {
        bool firstIn, thenIn;
        int steps;
        float ends;
    } const again[] = {{true, true, 0, 1.0f}, {false, false, 0, 0.0f}, {true, false, 14, -0.0525f}, {false, true, 14, 1.0525f}};
    for (const Again& a : again) {
        application.setHudFade(a.firstIn ? 0.0f : 1.0f);
        a.firstIn ? application.fadeHudIn(1.0f) : application.fadeHudOut(1.0f);
        EXPECT_EQ(stepsToFinish(1), 14) << a.firstIn << a.thenIn;
        a.thenIn ? application.fadeHudIn(1.0f) : application.fadeHudOut(1.0f);
        EXPECT_EQ(stepsToFinish(1), a.steps) << a.firstIn << a.thenIn;
        EXPECT_NEAR(application.getHudFade(), a.ends, 1e-4f) << a.firstIn << a.thenIn;
    }

    const int32_t* table = IEngine::keyToInputCode();
    const std::pair<int, int> entries[] = {{0, 0},    {26, 30},   {51, 44},   {52, 2},   {61, 11},  {62, 1},
                                           {63, 59},  {72, 68},   {75, 28},   {93, -1},  {99, 79},  {107, 73},
                                           {113, 156}, {114, 83}, {10, 265},  {25, 281}, {115, -1}, {1, -1}};
    for (const auto& [key, code] : entries) EXPECT_EQ(table[key], code) << key;
}

}  // namespace
