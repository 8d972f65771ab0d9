// The built program boots the sample data tree headless through scripted playback to the title
// screen, and the picture it saves there matches the stored one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BmpPicture.h"
#include "PngPicture.h"

namespace {

#if defined(TARNWICK_PROGRAM) && defined(TARNWICK_DATA_DIR) && defined(TW_SOURCE_DIR)

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;   // rows top-down
};

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool readBmp(const std::filesystem::path& path, Picture* picture)
{
    return twtest::readBmp(path.string(), &picture->rgb, &picture->width, &picture->height);
}

// Pixels whose channels differ by more than the rounding of a software rasteriser.
size_t differingPixels(const Picture& a, const Picture& b)
{
    size_t count = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])) > 24) {
                ++count;
                break;
            }
        }
    }
    return count;
}

size_t litPixels(const Picture& picture)
{
    size_t count = 0;
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        if (picture.rgb[i] > 128 || picture.rgb[i + 1] > 128 || picture.rgb[i + 2] > 128) ++count;
    return count;
}

class IntroScreenshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tw_intro_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        data = folder / "data";
        // The generated sample tree, without anything an earlier run left in it.
        std::filesystem::copy(TARNWICK_DATA_DIR, data, std::filesystem::copy_options::recursive);
        for (const char* leftover : {"userconfig.cfg", "sampleArg.txt"}) std::filesystem::remove(data / leftover);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Runs the program in the data folder with the script; its exit status (1000 and more: the signal
    // that ended it), or -1 when it hangs.
    int play(const std::string& script)
    {
        {
            std::ofstream(data / "boot.txt") << script;
            std::ofstream(data / "sampleArg.txt") << "@boot.txt";
        }
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(data.c_str()) != 0) _exit(127);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
            setenv("TARNWICK_STEAM_HUB", "off", 1);
            FILE* out = freopen((folder / "run.log").c_str(), "w", stderr);
            (void)out;
            execl(TARNWICK_PROGRAM, TARNWICK_PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 180 * TW_RUN_SLOWDOWN * 100; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }

    std::filesystem::path folder, data;
};

TEST_F(IntroScreenshot, TheSampleDataBootsToTheTitleScreenAndItsPictureMatches)
{
    // While the loader works each rendered frame waits a little, so enough frames pass for every
    // start-up step; once the intro runs they are quick. The count leaves room for a machine busy
    // with other tests, where the loader's steps take several times longer.
    std::string script;
    for (int i = 0; i < 1000; ++i) script += "Animate(0.02) RenderFrame() ";
    script += "RenderFrame(intro.bmp) Quit()";
    const int status = play(script);
    const std::string log = readAll(folder / "run.log");
    ASSERT_NE(status, -1) << "the scripted run ends\n" << log;
    // A crash, a failed start-up or a sanitizer's report ends the program with another status.
    EXPECT_EQ(status, 0) << "the scripted run ends cleanly\n" << log;
    ASSERT_NE(log.find("Title screen"), std::string::npos) << log;
    Picture actual;
    ASSERT_TRUE(readBmp(data / "intro.bmp", &actual)) << log;
    EXPECT_GT(litPixels(actual), 200u) << "the title prompt is drawn";

    const std::filesystem::path expectedPath = std::filesystem::path(TW_SOURCE_DIR) / "tests/src/expected/intro.png";
    Picture expected = actual;
    const bool read = twtest::readPng(expectedPath.string(), &expected.rgb, actual.width, actual.height);
    // The prompt's panel fades in and out from the intro's first frame, and how many frames the
    // start-up takes depends on the machine: the panel's place is left out of the comparison.
    Picture masked = actual;
    const auto blankPanel = [](Picture& picture) {
        const size_t cx = picture.width / 2, cy = picture.height / 2;
        for (size_t y = cy - 60; y < cy + 60 && y < picture.height; ++y)
            for (size_t x = cx - 215; x < cx + 215 && x < picture.width; ++x)
                for (size_t c = 0; c < 3; ++c) picture.rgb[(y * picture.width + x) * 3 + c] = 0;
    };
    blankPanel(masked);
    blankPanel(expected);
    const bool same = read && differingPixels(expected, masked) <= actual.rgb.size() / 3 / 10000;
    if (!same) {
        const std::filesystem::path written = std::filesystem::current_path() / "intro_actual.png";
        twtest::writePng(written.string(), actual.rgb, actual.width, actual.height);
        ADD_FAILURE() << "the intro differs from " << expectedPath << "; the frame is in " << written;
    }
}

#endif

}  // namespace
