// The built program boots the sample data tree headless through scripted playback to the title
// screen, and the picture it saves there matches the stored one.
#include <gtest/gtest.h>
#include <zlib.h>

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

uint32_t le32(const std::string& s, size_t at)
{
    return uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8) | (uint8_t(s[at + 2]) << 16) | (uint32_t(uint8_t(s[at + 3])) << 24);
}

uint32_t be32(const std::string& s, size_t at)
{
    return (uint32_t(uint8_t(s[at])) << 24) | (uint8_t(s[at + 1]) << 16) | (uint8_t(s[at + 2]) << 8) | uint8_t(s[at + 3]);
}

// The program's screenshots: 24-bit BMP, rows bottom-up, blue first.
bool readBmp(const std::filesystem::path& path, Picture* picture)
{
    const std::string bmp = readAll(path);
    if (bmp.size() < 54 || bmp.compare(0, 2, "BM") != 0 || uint8_t(bmp[28]) != 24) return false;
    const uint32_t offset = le32(bmp, 10);
    const auto width = static_cast<int32_t>(le32(bmp, 18));
    const auto height = static_cast<int32_t>(le32(bmp, 22));
    if (width <= 0 || height == 0) return false;
    const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    if (offset + stride * rows > bmp.size()) return false;
    picture->width = static_cast<uint32_t>(width);
    picture->height = rows;
    picture->rgb.resize(size_t(picture->width) * rows * 3);
    for (uint32_t y = 0; y < rows; ++y) {
        const size_t source = offset + stride * (height < 0 ? y : rows - 1 - y);
        for (uint32_t x = 0; x < picture->width; ++x)
            for (int c = 0; c < 3; ++c)
                picture->rgb[(size_t(y) * picture->width + x) * 3 + c] = uint8_t(bmp[source + x * 3 + 2 - c]);
    }
    return true;
}

// 8-bit RGB PNG without filtering, as this test writes them.
bool writePng(const std::filesystem::path& path, const Picture& picture)
{
    auto u32 = [](std::string& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        u32(out, static_cast<uint32_t>(data.size()));
        const std::string body = std::string(type, 4) + data;
        out += body;
        u32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    };
    std::string header;
    u32(header, picture.width);
    u32(header, picture.height);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string raw;
    for (uint32_t y = 0; y < picture.height; ++y) {
        raw.push_back('\0');
        raw.append(reinterpret_cast<const char*>(&picture.rgb[size_t(y) * picture.width * 3]), picture.width * 3);
    }
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  raw.size(), 9) != Z_OK)
        return false;
    packed.resize(size);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    std::ofstream out(path, std::ios::binary);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(out);
}

bool readPng(const std::filesystem::path& path, Picture* picture)
{
    const std::string png = readAll(path);
    if (png.size() < 33 || png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return false;
    if (png.compare(12, 4, "IHDR") != 0 || png[24] != 8 || png[25] != 2) return false;
    picture->width = be32(png, 16);
    picture->height = be32(png, 20);
    if (picture->width == 0 || picture->height == 0 || picture->width > 8192 || picture->height > 8192) return false;
    std::string packed;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = be32(png, at);
        if (at + 12 + length > png.size()) return false;
        if (png.compare(at + 4, 4, "IDAT") == 0) packed += png.substr(at + 8, length);
        at += 12 + length;
    }
    const size_t stride = size_t(picture->width) * 3 + 1;
    std::string raw(stride * picture->height, '\0');
    uLongf size = raw.size();
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                   packed.size()) != Z_OK ||
        size != raw.size())
        return false;
    picture->rgb.resize(size_t(picture->width) * picture->height * 3);
    for (uint32_t y = 0; y < picture->height; ++y) {
        if (raw[y * stride] != 0) return false;
        std::memcpy(&picture->rgb[size_t(y) * picture->width * 3], &raw[y * stride + 1], picture->width * 3);
    }
    return true;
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

    // Runs the program in the data folder with the script; its exit status, or -1 when it hangs.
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
        for (int i = 0; i < 180 * 100; ++i) {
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
    // start-up step; once the intro runs they are quick.
    std::string script;
    for (int i = 0; i < 400; ++i) script += "Animate(0.02) RenderFrame() ";
    script += "RenderFrame(intro.bmp) Quit()";
    EXPECT_NE(play(script), -1) << "the scripted run ends";

    const std::string log = readAll(folder / "run.log");
    ASSERT_NE(log.find("Title screen"), std::string::npos) << log;
    Picture actual;
    ASSERT_TRUE(readBmp(data / "intro.bmp", &actual)) << log;
    EXPECT_GT(litPixels(actual), 200u) << "the title prompt is drawn";

    const std::filesystem::path expectedPath = std::filesystem::path(TW_SOURCE_DIR) / "tests/src/expected/intro.png";
    Picture expected;
    const bool haveExpected = readPng(expectedPath, &expected);
    const bool same = haveExpected && expected.width == actual.width && expected.height == actual.height &&
                      differingPixels(expected, actual) <= actual.rgb.size() / 3 / 10000;
    if (!same) {
        const std::filesystem::path written = std::filesystem::current_path() / "intro_actual.png";
        writePng(written, actual);
        ADD_FAILURE() << "the intro differs from " << expectedPath << "; the frame is in " << written;
    }
}

#endif

}  // namespace
