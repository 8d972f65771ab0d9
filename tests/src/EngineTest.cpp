// The game's application object: its helpers, the lobby named on the command line, and the program
// itself run headless: a second instance leaves at once, a close request ends the run in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Engine.h"
#include "WinMain.h"
#include "engine/framework/FWWindow.h"
#include "foundation/DataDigest.h"
#include "foundation/FileAccess.h"
#include "foundation/GameStateMachine/GameState.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "steam_api.h"

namespace {

uint64_t lobbyId(uint32_t account) { return CSteamID(account, 0x40000u, k_EUniversePublic, k_EAccountTypeChat).ConvertToUint64(); }

TEST(EngineHelpers, TheLobbyAfterConnectLobbyIsTakenOnlyWhenItIsALobby)
{
    const std::string lobby = std::to_string(lobbyId(77));
    const std::string user = std::to_string(CSteamID(77, 1, k_EUniversePublic, k_EAccountTypeIndividual).ConvertToUint64());
    struct Case {
        std::string line;
        bool taken;
    };
    const Case cases[] = {
        {"tarnwick +connect_lobby " + lobby, true},
        {"tarnwick -windowed +connect_lobby " + lobby + " -x", true},
        {"tarnwick +connect_lobby", false},
        {"tarnwick +connect_lobby ", false},
        {"tarnwick +connect_lobby " + user, false},
        {"tarnwick +connect_lobby 0", false},
        {"tarnwick", false},
    };
    for (const Case& c : cases) {
        uint64_t found = 0;
        EXPECT_EQ(parseLobbyCommandLine(c.line.c_str(), &found), c.taken) << c.line;
        if (c.taken) {
            EXPECT_EQ(found, lobbyId(77)) << c.line;
        }
    }
}

TEST(EngineHelpers, SmallTablesAndTimeDeadlines)
{
    const std::u16string texts[] = {u"Loading...", u"Chargement...", u"Caricamento...", u"Wird geladen...",
                                    u"Cargando...", u"Loading...",    u"Loading...",     u"Loading..."};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(std::u16string(loadingTextFor(i)), texts[i]) << i;
    EXPECT_EQ(remapFontIndex(40), 38);
    EXPECT_EQ(remapFontIndex(43), 41);
    EXPECT_EQ(remapFontIndex(44), 34);
    EXPECT_EQ(remapFontIndex(39), 39);
    EXPECT_EQ(getMenuIconConstant(), 29);
    EXPECT_EQ(actionIndexOf(2, 5), 55);
    EXPECT_EQ(actionIndexOf(4, 0), -1);
    EXPECT_EQ(padSlotOfActionIndex(100), -1);
    EXPECT_EQ(std::string(inputActionName(-1)), "");
    EXPECT_FALSE(isTimeUp(0.0f)) << "a deadline of 0 never expires";
    EXPECT_FALSE(isTimeUp(-1.0f));
    EXPECT_FALSE(isTimeUp(timeFromNow(1000.0f)));
    const float soon = timeFromNow(0.01f);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(isTimeUp(soon));
    markTime();
    EXPECT_LT(timeSinceMark(), 1.0f);
}

// Text widths of a font whose glyphs are 10 wide, W 20.
int32_t width(const std::u16string& text)
{
    int32_t w = 0;
    for (char16_t c : text) w += c == u'W' ? 20 : 10;
    return w;
}
int32_t fitting(const std::u16string& text, int32_t limit)
{
    int32_t w = 0, n = 0;
    for (char16_t c : text) {
        w += c == u'W' ? 20 : 10;
        if (w > limit) break;
        ++n;
    }
    return n;
}

TEST(EngineHelpers, NamesWiderThanFourteenCapitalWAreCutWithAnEllipsis)
{
    Engine::services().textWidth = width;
    Engine::services().countFitting = fitting;
    const std::u16string exact(14, u'W');
    EXPECT_EQ(fitTextToWidth(exact), exact);
    const std::u16string longName(40, u'a');   // 400 wide against 280
    EXPECT_EQ(fitTextToWidth(longName), std::u16string(25, u'a') + u"...");
    Engine::services() = GameServices{};
    EXPECT_EQ(fitTextToWidth(longName), longName) << "without a font both widths are 0";
    EXPECT_EQ(copyWideString(u"Hero"), u"Hero");
}

class FakeInput : public InputActionPort {
public:
    bool pressedEdge(int32_t) override { return false; }
    float value(int32_t) override { return 0.0f; }
    bool isAnalog(int32_t) override { return false; }
    void clearEdges(int32_t) override { ++cleared; }
    bool padInSlot(int32_t) override { return true; }
    int32_t deviceKind() override { return kind; }
    bool isGameInputPressed(const char* name) override { return pressed == name; }
    const char* actionName(int32_t index) override
    {
        static const std::map<int32_t, const char*> names = {{12, "Start"}, {13, "Select"}, {19, "MenuCancelBack"}, {24, "PlayerList"}};
        auto it = names.find(index);
        return it == names.end() ? "" : it->second;
    }
    float inputCodeValue(int32_t code) override { return code == 256 ? button : code == 259 ? x : code == 260 ? y : 0.0f; }
    void updateGameInputs(float) override {}
    void injectMenuInputsToGui() override {}
    float button = 0, x = 0, y = 0;
    int cleared = 0;
    int32_t kind = 0;
    std::string pressed;
};

// The application object itself, made here in place of the program's static one.
class EngineObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tw_engine_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
        setenv("TARNWICK_STEAM_HUB", "off", 1);
        Engine::services().inputActions = &input;
        engine = new Engine;
    }
    void TearDown() override
    {
        delete engine;
        Engine::services() = GameServices{};
        std::filesystem::remove_all(folder);
    }
    void mouse(float button, float x, float y)
    {
        input.button = button;
        input.x = x;
        input.y = y;
        engine->updateMouse();
    }
    std::filesystem::path folder;
    FakeInput input;
    Engine* engine = nullptr;
};

TEST_F(EngineObject, MouseDragsFillTheHistoriesUntilTheFrameAfterTheRelease)
{
    EXPECT_EQ(getEngine(), engine);
    EXPECT_STREQ(engine->applicationInfo.name, "Vellmark Tarnwick");
    mouse(0, 10, 10);
    mouse(1, 20, 20);
    EXPECT_EQ(engine->moveX, 0.0f) << "no movement on the frame the button goes down";
    mouse(1, 25, 22);
    EXPECT_EQ(engine->moveX, 5.0f);
    EXPECT_EQ(engine->moveY, 2.0f);
    EXPECT_EQ(engine->historyX[0], 25.0f);
    EXPECT_EQ(engine->historyX[1], 20.0f);
    mouse(0, 30, 30);
    EXPECT_TRUE(engine->releaseSeen);
    EXPECT_EQ(engine->historyY[0], 30.0f);
    mouse(0, 30, 30);
    EXPECT_FALSE(engine->releaseSeen);
    EXPECT_EQ(engine->historyX[0], -1.0f);
    EXPECT_EQ(engine->heldFrames, 0);

    mouse(1, 40, 40);
    engine->beforeExit(nullptr);
    EXPECT_EQ(input.cleared, 100) << "every entry of the action table loses its edges";
    EXPECT_FALSE(engine->dragging);
    EXPECT_EQ(engine->historyX[0], -1.0f);
}

// Boot states whose preloads take a while: the first sleeps, the second runs until it is called off.
struct SlowBoot : GameState {
    explicit SlowBoot(bool untilAborted) : untilAborted(untilAborted) {}
    void update(float) override {}
    void preload(PreloadContext* context) override
    {
        if (!untilAborted) std::this_thread::sleep_for(std::chrono::milliseconds(150));
        while (untilAborted && !context->isAborted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finished = true;
    }
    bool untilAborted;
    std::atomic<bool> finished{false};
};

TEST_F(EngineObject, TheBootPreloadEndsBeforeTheStartUpGoesOnAndAnEndCallsARunningOneOff)
{
    GameStateMachine::reset();
    SlowBoot first(false), second(true);
    engine->preLoadingScreenInitState = &first;
    engine->initState = &second;
    // The start-up binds every database next: the boot preload must not be filling one meanwhile.
    engine->beginBootStates();
    EXPECT_TRUE(first.finished);
    EXPECT_FALSE(GameStateMachine::isPreloadRunning());
    // The second preload would run for ever; the end of the run calls it off and waits for it.
    // Past the least time a loading screen stays up.
    std::this_thread::sleep_for(std::chrono::duration<double>(GameStateMachine::LEAST_LOADING_TIME + 0.05));
    GameStateMachine::update(0.0f);   // enters the first state, starts the second preload
    EXPECT_TRUE(GameStateMachine::isPreloadRunning());
    engine->settlePreload();
    EXPECT_TRUE(second.finished);
    EXPECT_FALSE(GameStateMachine::isPreloadRunning());
    EXPECT_FALSE(GameStateMachine::isAbortSet()) << "the abort was taken back once the preload had ended";
    engine->preLoadingScreenInitState = nullptr;
    engine->initState = nullptr;
    GameStateMachine::reset();
}

TEST_F(EngineObject, PauseAndSelectFollowTheDeviceKind)
{
    struct Case {
        int32_t kind;
        const char* pressed;
        bool pause, select;
    };
    const Case cases[] = {{4, "Start", true, false},         {8, "Select", false, true},
                          {4, "PlayerList", false, true},    {0, "MenuCancelBack", true, false},
                          {0, "Start", false, false},        {0, "Select", false, false},
                          {0, "PlayerList", false, true}};
    for (const Case& c : cases) {
        input.kind = c.kind;
        input.pressed = c.pressed;
        EXPECT_EQ(engine->isPauseInputPressed(), c.pause) << c.kind << " " << c.pressed;
        EXPECT_EQ(engine->isSelectInputPressed(), c.select) << c.kind << " " << c.pressed;
    }
}

// A screen that is only its name, entered with its preload run in place.
struct NamedScreen : GameState {
    explicit NamedScreen(const char* name) { displayName = name; }
    void update(float) override {}
};

void pushInPlace(GameState* state)
{
    GameStateMachine::failNextThreadCreation();
    GameStateMachine::push(state);
}

// The camera fits its view to a height only while a screen that frames its own scene is on the stack,
// wherever it stands in it; the title's plain menus leave the camera where it is.
TEST_F(EngineObject, TheMenusAreBusyWhileAScreenThatFramesItsSceneIsOnTheStack)
{
    const char* const busy[] = {"MAP STATE",     "PUZZLE STATE",        "TITLE MENU",        "MENU BATTLE INTRO STATE",
                                "SUMMARY MENU",  "CAMPAIGN SELECT MENU STATE", "ONLINE SUMMARY MENU", "ONLINE MENU STATE",
                                "ARTIFACT MENU", "INTRO STATE",         "BOOKEND STATE",     "MENU HERO SELECT"};
    NamedScreen options("OPTIONS MENU STATE"), credits("CREDIT STATE");
    GameStateMachine::reset();
    EXPECT_TRUE(engine->areMenusIdle()) << "nothing on the stack";
    pushInPlace(&options);
    pushInPlace(&credits);
    EXPECT_TRUE(engine->areMenusIdle()) << "menus that frame no scene";
    for (const char* name : busy) {
        GameStateMachine::reset();
        NamedScreen screen(name);
        pushInPlace(&screen);
        pushInPlace(&options);
        EXPECT_FALSE(engine->areMenusIdle()) << name << " under the options";
        GameStateMachine::reset();
    }
}

TEST(EntryPoint, ProgramArgumentsMakeACommandLineThatSplitsBack)
{
    char a[] = "-x", b[] = "two words", c[] = "";
    char* words[] = {a, b, c};
    std::string line = joinArguments(3, words);
    EXPECT_EQ(line, "-x \"two words\" \"\"");
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    std::vector<char*> out(static_cast<size_t>(commandLineSlots(text.data())));
    const int32_t count = splitCommandLine(text.data(), out.data(), static_cast<int32_t>(out.size()));
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(out[1], "two words");
    EXPECT_STREQ(out[2], "");
}

TEST(EntryPoint, WithoutAGraphicsDeviceTheProgramEndsWithItsOwnExitCode)
{
    char pattern[] = "/tmp/tw_entry_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = previous ? previous : "";
    setenv("XDG_RUNTIME_DIR", pattern, 1);   // a lock of its own, whatever else runs
    FWD3DWindow::failNextDeviceCreation();
    char line[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, line, SW_SHOWDEFAULT), 2);
    if (previous)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(pattern);
}

#ifdef TW_SOURCE_DIR
// The layers below the game reach it only through hooks they declare: none includes a game header.
TEST(Layering, NothingBelowTheGameIncludesIt)
{
    std::vector<std::string> upward;
    for (const char* layer : {"engine", "foundation", "Libs"}) {
        const std::filesystem::path root = std::filesystem::path(TW_SOURCE_DIR) / layer;
        if (!std::filesystem::exists(root)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".cpp" && extension != ".h" && extension != ".c") continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                if (line.rfind("#include \"src/", 0) == 0) upward.push_back(entry.path().string() + ": " + line);
        }
    }
    EXPECT_TRUE(upward.empty()) << upward.front();
}
#endif

TEST(PlatformWarnings, EachWarningEndsItsOwnLine)
{
    testing::internal::CaptureStderr();
    platformWarningToDebugger(1, "remote storage: refused the file name \"\"");
    platformWarningToDebugger(1, "second\n");
    platformWarningToDebugger(1, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "remote storage: refused the file name \"\"\nsecond\n");
}

TEST(SingleInstance, TheMutexIsScopedToThePlatformUser)
{
    const struct {
        const char* persona;
        const char* userId;
        const char* name;
    } cases[] = {{nullptr, nullptr, "TARNWICK_RUNNING_MUTEX"},
                 {"Brannoc", nullptr, "TARNWICK_RUNNING_MUTEX@Brannoc"},
                 {"Brannoc", "76561197960265729", "TARNWICK_RUNNING_MUTEX@id:76561197960265729"}};
    for (const auto& c : cases) {
        if (c.persona) setenv("TARNWICK_STEAM_PERSONA", c.persona, 1); else unsetenv("TARNWICK_STEAM_PERSONA");
        if (c.userId) setenv("TARNWICK_STEAM_USER_ID", c.userId, 1); else unsetenv("TARNWICK_STEAM_USER_ID");
        EXPECT_EQ(runningMutexName(), c.name);
    }
    unsetenv("TARNWICK_STEAM_PERSONA");
    unsetenv("TARNWICK_STEAM_USER_ID");
}

// A second copy for the same player tells the player in a box (someone who started it from the
// desktop has no terminal to read) and leaves with its own status.
TEST(SingleInstance, ASecondCopySaysWhyInAMessageBox)
{
    static std::vector<std::string> boxes;
    boxes.clear();
    setenv("TARNWICK_STEAM_PERSONA", ("BoxTest" + std::to_string(getpid())).c_str(), 1);
    HANDLE running = CreateMutexA(nullptr, TRUE, runningMutexName().c_str());
    ASSERT_NE(running, nullptr);
    Win32TestHooks::setMessageBoxPresenter([](const char* caption, const char* text, UINT type) {
        boxes.push_back(std::string(caption) + "|" + text + "|" + ((type & MB_ICONERROR) ? "error" : "other"));
        return IDOK;
    });
    testing::internal::CaptureStderr();
    char noArguments[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, noArguments, 0), ALREADY_RUNNING_EXIT_CODE);
    const std::string printed = testing::internal::GetCapturedStderr();
    Win32TestHooks::setMessageBoxPresenter(nullptr);
    CloseHandle(running);
    unsetenv("TARNWICK_STEAM_PERSONA");
    ASSERT_EQ(boxes.size(), 1u) << printed;
    EXPECT_NE(boxes[0].find("already runs for this player"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("|error"), std::string::npos) << boxes[0];
    EXPECT_NE(printed.find("already runs for this player"), std::string::npos) << "the terminal still hears it";
}

// A data file that fails its digest stops the game in order; the run then ends with its own exit
// code and a box naming the file, not as if the player had quit.
TEST(EntryPoint, ADataFileThatFailsItsDigestEndsTheRunWithItsOwnCodeAndSaysWhich)
{
    const std::string file = "tw_damaged_" + std::to_string(getpid()) + ".xml";
    std::ofstream(file) << "<changed/>";
    const bool digestWasOn = isDataDigestTestEnabled();
    setDataDigestTestEnabled(true);
    EXPECT_EQ(loadFileChecked(file.c_str()), nullptr);   // listed in no manifest: fails
    setDataDigestTestEnabled(digestWasOn);
    std::filesystem::remove(file);

    static std::vector<std::string> boxes;
    boxes.clear();
    Win32TestHooks::setMessageBoxPresenter([](const char* caption, const char* text, UINT type) {
        boxes.push_back(std::string(caption) + "|" + text + "|" + ((type & MB_ICONERROR) ? "error" : "other"));
        return IDOK;
    });
    char pattern[] = "/tmp/tw_entry_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = previous ? previous : "";
    setenv("XDG_RUNTIME_DIR", pattern, 1);
    // A player of its own: the entry point's single-instance lock stays held in this process.
    setenv("TARNWICK_STEAM_PERSONA", ("DigestTest" + std::to_string(getpid())).c_str(), 1);
    FWD3DWindow::failNextDeviceCreation();
    char line[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, line, SW_SHOWDEFAULT), DAMAGED_DATA_EXIT_CODE);
    unsetenv("TARNWICK_STEAM_PERSONA");
    EXPECT_EQ(IEngine::takeDataProblem(), "") << "the entry point took it";
    Win32TestHooks::setMessageBoxPresenter(nullptr);
    if (previous)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(pattern);
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().find(file), std::string::npos) << boxes.back();
    EXPECT_NE(boxes.back().find("|error"), std::string::npos) << boxes.back();
}

#if defined(TARNWICK_PROGRAM) && defined(TARNWICK_DATA_DIR)
// The built program, started headless in a temporary folder: by default in "data", which holds the
// built data tree's folders (linked, not copied: the tree is large and these runs do not change it).
class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tw_program_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        data = folder / "data";
        std::filesystem::create_directory(data);
        for (const auto& entry : std::filesystem::directory_iterator(TARNWICK_DATA_DIR))
            if (entry.path().filename() != "userconfig.cfg")
                std::filesystem::create_directory_symlink(entry.path(), data / entry.path().filename());
    }
    void TearDown() override
    {
        for (pid_t pid : running) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove_all(folder);
    }
    pid_t start(const std::string& log, const char* persona = nullptr, const std::filesystem::path& in = {})
    {
        const std::filesystem::path workingFolder = in.empty() ? data : in;
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(workingFolder.c_str()) != 0) _exit(127);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);   // the single-instance lock lives here
            setenv("TARNWICK_STEAM_HUB", "off", 1);
            if (persona)
                setenv("TARNWICK_STEAM_PERSONA", persona, 1);
            else
                unsetenv("TARNWICK_STEAM_PERSONA");
            unsetenv("TARNWICK_STEAM_USER_ID");
            FILE* out = freopen((folder / log).c_str(), "w", stderr);
            (void)out;
            execl(TARNWICK_PROGRAM, TARNWICK_PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
        running.push_back(pid);
        return pid;
    }
    // Both waits are limits for a hang: a sanitised program takes TW_RUN_SLOWDOWN times as long.
    int finish(pid_t pid, int seconds)
    {
        for (int i = 0; i < seconds * TW_RUN_SLOWDOWN * 100; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                running.erase(std::find(running.begin(), running.end(), pid));
                return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    bool logSays(const std::string& log, const std::string& text, int seconds)
    {
        for (int i = 0; i < seconds * TW_RUN_SLOWDOWN * 100; ++i) {
            std::ifstream in(folder / log);
            const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (content.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string logOf(const std::string& log)
    {
        std::ifstream in(folder / log);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::filesystem::path folder;
    std::filesystem::path data;
    std::vector<pid_t> running;
};

TEST_F(ProgramRun, OneCopyPerPlayerAndACloseRequestEndsTheRunInOrder)
{
    const pid_t first = start("first.log");
    ASSERT_TRUE(logSays("first.log", "Title screen", 60)) << "the first instance runs its frames";
    const pid_t second = start("second.log");
    EXPECT_EQ(finish(second, 60), ALREADY_RUNNING_EXIT_CODE);
    EXPECT_TRUE(logSays("second.log", "already runs for this player", 1)) << "the refused copy says why";
    // Another player (persona) on the same machine plays beside the first.
    const pid_t other = start("other.log", "Brannoc");
    ASSERT_TRUE(logSays("other.log", "Title screen", 60));
    // A termination signal reaches the window as a close request; the run ends in order.
    kill(first, SIGTERM);
    EXPECT_EQ(finish(first, 60), 0);
    kill(other, SIGINT);
    EXPECT_EQ(finish(other, 60), 0);
    std::ifstream in(folder / "first.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    // The lock is gone with the process: a new run starts.
    const pid_t third = start("third.log");
    ASSERT_TRUE(logSays("third.log", "Title screen", 60));
    kill(third, SIGTERM);
    EXPECT_EQ(finish(third, 60), 0);
}

// Data the game cannot run without, missing or damaged, stops the run at once: it says what on
// standard error and in its box, and the run ends with its own status, never going on to a black
// screen or a menu without its windows. An archive that is only missing is allowed (its files may
// be on the disk): then the first file the game needs of it is named.
TEST_F(ProgramRun, MissingOrDamagedDataStopsTheGameAndSaysWhat)
{
    namespace fs = std::filesystem;
    const fs::path built = TARNWICK_DATA_DIR;
    auto bytesOf = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // A data folder like the built one whose archives folder holds the built archives but those
    // left out (none at all without it).
    auto dataFolder = [&](const std::string& name, bool withArchives, const std::vector<std::string>& leftOut) {
        const fs::path made = folder / name;
        fs::create_directory(made);
        for (const auto& entry : fs::directory_iterator(built)) {
            const fs::path file = entry.path().filename();
            if (file == "userconfig.cfg") continue;
            if (file != "archives") {
                fs::create_directory_symlink(entry.path(), made / file);
                continue;
            }
            if (!withArchives) continue;
            fs::create_directory(made / file);
            for (const auto& archive : fs::directory_iterator(entry.path()))
                if (std::find(leftOut.begin(), leftOut.end(), archive.path().filename().string()) == leftOut.end())
                    fs::create_symlink(archive.path(), made / file / archive.path().filename());
        }
        return made;
    };
    auto write = [](const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    };
    const std::vector<std::string> noLocales = {"locales.zip", "locales.zip.cat"};
    const std::string locales = bytesOf(built / "archives" / "locales.zip");
    ASSERT_GT(locales.size(), 64u);

    const fs::path empty = folder / "empty";
    fs::create_directory(empty);
    const fs::path garbage = dataFolder("garbage", true, noLocales);
    write(garbage / "archives" / "locales.zip", std::string(locales.size(), '\x5a'));
    const fs::path cut = dataFolder("cut", true, noLocales);
    write(cut / "archives" / "locales.zip", locales.substr(0, locales.size() / 2));
    // A layout a popup builds at start-up, renamed in the archive's own directory (same length,
    // so the archive stays whole); the catalogue, which would still name it, is left out.
    const fs::path noLayout = dataFolder("noLayout", true, {"menus.zip", "menus.zip.cat"});
    std::string menus = bytesOf(built / "archives" / "menus.zip");
    int renamed = 0;
    const std::string layout = "popup_resource.layout";
    for (size_t at = menus.find(layout); at != std::string::npos; at = menus.find(layout, at + 1), ++renamed)
        menus.replace(at, layout.size(), "popup_resourcX.layout");
    ASSERT_GE(renamed, 2) << "the local header and the central directory name it";
    write(noLayout / "archives" / "menus.zip", menus);

    const struct {
        const char* persona;
        fs::path in;
        const char* named;
    } cases[] = {
        {"NoFolder", empty, "no game data in"},
        {"NoArchives", dataFolder("noArchives", false, {}), "the GUI scheme taharezlook.scheme"},
        {"Garbage", garbage, "the archive archives/locales.zip will not open"},
        {"CutShort", cut, "the archive archives/locales.zip will not open"},
        {"NoStrings", dataFolder("noStrings", true, noLocales), "the string table res/locales/0.en"},
        {"NoLayout", noLayout, "the screen layout popup_resource.layout"},
    };
    // All at once: each only starts and stops.
    std::vector<pid_t> runs;
    for (const auto& c : cases) runs.push_back(start(std::string(c.persona) + ".log", c.persona, c.in));
    for (size_t i = 0; i < runs.size(); ++i) {
        const std::string log = std::string(cases[i].persona) + ".log";
        EXPECT_EQ(finish(runs[i], 60), DAMAGED_DATA_EXIT_CODE) << cases[i].persona << "\n" << logOf(log);
        const std::string said = logOf(log);
        EXPECT_NE(said.find(std::string(cases[i].named)), std::string::npos) << cases[i].persona << "\n" << said;
        EXPECT_NE(said.find("The game cannot run on its data: " + std::string(cases[i].named)), std::string::npos)
            << cases[i].persona << ": the box names the first problem\n" << said;
    }
}
#endif

}  // namespace
