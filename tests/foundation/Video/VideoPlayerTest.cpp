/*
 * Plays tiny generated clips through BinkViewer and the state machine's video queue, and checks
 * the subtitle table that goes with them. Keys, screen size and the frame clock are replaced by
 * functions that read the globals below, so a test controls every input. Time moves only in
 * step(), which draws, notes the path shown and then updates the viewer. The services, the
 * machine, the subtitles and the working folder are shared state, so SetUp and TearDown put them
 * in order around each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bink_standin.h"
#include "foundation/DataDigest.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/TextOverlay/TextOverlay.h"
#include "foundation/Video/BinkViewer.h"
#include "foundation/Video/Subtitle.h"
#include "foundation/Video/VideoFrames.h"
#include "test_clips.h"
#include "tests/fixtures/ScratchFolder.h"
#include "tests/platform/d3d9/test_device_fixture.h"
#include "tests/fixtures/FramesUntil.h"

namespace {

uint64_t g_now = 0;
uint64_t fakeClock() { return g_now; }

// A code that was never set reads as up, because the map creates a missing entry as false.
std::map<int32_t, bool> g_down;
std::vector<int32_t> g_cleared;
bool isDown(int32_t code) { return g_down[code]; }
// Logs each code in the order of the calls and also lifts the key, so a test can check both the
// log and the new key state.
void clearInput(int32_t code)
{
    g_cleared.push_back(code);
    g_down[code] = false;
}
uint32_t g_screenWidth = 1920, g_screenHeight = 1080;
void screenSize(uint32_t* width, uint32_t* height)
{
    *width = g_screenWidth;
    *height = g_screenHeight;
}

// A temporary data folder with small flat-colour clips under res/cutscenes, a device, and a fake
// frame clock that each step moves on by one frame of a 25 fps video.
class VideoTest : public d3d9test::DeviceTest {
protected:
    void SetUp() override
    {
        d3d9test::DeviceTest::SetUp();
        GameStateMachine::reset();
        setDataDigestTestEnabled(false);
        folder = twtest::enterScratchFolder("tw_video_", &previous);
        std::filesystem::create_directories("res/cutscenes");
        g_now = 0;
        BinkStandInSetClock(&fakeClock);
        g_down.clear();
        g_cleared.clear();
        g_screenWidth = 1920;
        g_screenHeight = 1080;
        BinkViewer::services() = BinkViewer::Services{};
        BinkViewer::services().isInputDown = &isDown;
        BinkViewer::services().clearInput = &clearInput;
        BinkViewer::services().screenSize = &screenSize;
    }

    void TearDown() override
    {
        // The viewers are locals of the test bodies and are gone by now. The machine must drop its
        // pointer before the reset below.
        GameStateMachine::setVideoPlayer(nullptr);
        BinkStandInSetClock(nullptr);
        setYuvShaderSources(nullptr, nullptr);
        unloadSubtitles();
        twtest::leaveScratchFolder(folder, previous);
        setDataDigestTestEnabled(true);
        GameStateMachine::reset();
        d3d9test::DeviceTest::TearDown();
    }

    // The clip runs at 25 frames a second, so the default 4 frames last 0.16 seconds. A failed
    // assertion in here leaves only this helper; the test that called it carries on.
    void writeVideo(const std::string& name, int width = 32, int height = 16, int frames = 4)
    {
        const ClipSpec spec{"clip", ".nut", "ffv1", AV_PIX_FMT_YUV420P, width, height, frames, 25, 1, false, 0};
        std::string error;
        ASSERT_TRUE(writeClip("res/cutscenes/" + name, spec, error)) << error;
    }

    // One frame step: time moves on, the player draws and updates. Records the video shown.
    void step(BinkViewer& viewer)
    {
        // One frame at 25 a second is 40000 microseconds, the same 0.04 seconds that update
        // receives. The path is noted before update, since update may close this video and open
        // the next.
        g_now += 40000;
        viewer.render(nullptr);
        if (viewer.isOpen()) played.push_back(viewer.path);
        viewer.update(0.04f);
    }

    // The limit keeps a video that never ends from hanging the test: 200 steps are 8 seconds of
    // video time.
    void playOut(BinkViewer& viewer, int limit = 200)
    {
        for (int i = 0; i < limit && GameStateMachine::isVideoPlaying(); ++i) step(viewer);
    }

    // Joins only neighbouring repeats, so the order of play is kept and a video shown again later
    // would be listed again.
    std::vector<std::string> distinct() const
    {
        std::vector<std::string> names;
        for (const std::string& p : played)
            if (names.empty() || names.back() != p) names.push_back(p);
        return names;
    }

    std::filesystem::path previous, folder;
    std::vector<std::string> played;
};

TEST_F(VideoTest, YuvProgramsBuildAndABrokenProgramIsAFailure)
{
    setVideoDevice(device);
    EXPECT_TRUE(createYuvShaders());
    EXPECT_TRUE(yuvShadersReady());
    // The working programs are released first, so the second call has to build from the broken
    // source. That source stays set until TearDown clears it.
    releaseYuvShaders();
    setYuvShaderSources("ps_2_0\nnot_an_instruction r0\n", nullptr);
    EXPECT_FALSE(createYuvShaders());
    EXPECT_FALSE(yuvShadersReady());
    setVideoDevice(nullptr);
}

TEST_F(VideoTest, UnskippableListOfTwoPlaysBothInFullAndDrawsTheFrames)
{
    writeVideo("a.nut");
    writeVideo("b.nut");
    BinkViewer viewer(nullptr, device);
    ASSERT_TRUE(viewer.shadersReady);
    GameStateMachine::setVideoPlayer(&viewer);
    g_down[1] = true;  // escape held all the time changes nothing
    // The mode 1 makes the list unskippable; the skip test below passes 0.
    GameStateMachine::playVideoList({"a.nut", "b.nut"}, 1);
    ASSERT_TRUE(GameStateMachine::isVideoPlaying());
    playOut(viewer);
    EXPECT_FALSE(GameStateMachine::isVideoPlaying());
    EXPECT_EQ(distinct(), (std::vector<std::string>{"res/cutscenes/a.nut", "res/cutscenes/b.nut"}));
    // Two clips of four frames would give about eight steps; asking for six leaves some slack for
    // how the ends fall.
    EXPECT_GE(played.size(), 6u);
    EXPECT_TRUE(g_cleared.empty());
    EXPECT_TRUE(TextOverlay::sharedText().text.empty());
    EXPECT_EQ(TextOverlay::sharedText().x, 195);
    EXPECT_EQ(TextOverlay::sharedText().y, 960);
}

TEST_F(VideoTest, AFrameIsDrawnInColourNotLeftBlack)
{
    writeVideo("a.nut", 64, 48, 4);
    BinkViewer viewer(nullptr, device);
    // The viewer is told the real size of the render target, so the centre of the picture lands on
    // the centre texel read back below.
    g_screenWidth = kWidth;
    g_screenHeight = kHeight;
    ASSERT_TRUE(viewer.open("a.nut", 1));
    for (int i = 0; i < 3 && !viewer.frameReady; ++i) step(viewer);
    // A busy machine may still be decoding the first frame: ask again without moving the clock on.
    twtest::framesUntil([&] { return viewer.frameReady; }, [&] { viewer.render(nullptr); });
    ASSERT_TRUE(viewer.frameReady);
    IDirect3DSurface9* target = backBuffer();
    const std::vector<uint32_t> texels = readTarget(target);
    // backBuffer hands over a reference, which has to be given back once the texels are copied.
    target->Release();
    ASSERT_EQ(texels.size(), static_cast<size_t>(kWidth * kHeight));
    const uint32_t centre = texels[(kHeight / 2) * kWidth + kWidth / 2];
    // The mask drops the top byte, the alpha, which could make a black texel look non-zero.
    EXPECT_NE(centre & 0x00FFFFFFu, 0u) << std::hex << centre;
    viewer.close();
}

TEST_F(VideoTest, ASkipNeedsAFreshPressAndClearsTheKey)
{
    // Fifty frames are two seconds. The test runs only five steps, so the change to the second
    // clip cannot come from the first one ending.
    writeVideo("a.nut", 32, 16, 50);
    writeVideo("b.nut", 32, 16, 50);
    BinkViewer viewer(nullptr, device);
    GameStateMachine::setVideoPlayer(&viewer);
    // A key already down when the video starts does not count as a press.
    g_down[28] = true;  // return held from the screen before
    GameStateMachine::playVideoList({"a.nut", "b.nut"}, 0);
    for (int i = 0; i < 3; ++i) step(viewer);
    EXPECT_STREQ(viewer.path, "res/cutscenes/a.nut");
    g_down[28] = false;
    // The viewer must see a step with the key up before a press can count as fresh.
    step(viewer);
    g_down[1] = true;  // escape, freshly pressed
    step(viewer);
    EXPECT_STREQ(viewer.path, "res/cutscenes/b.nut");
    EXPECT_FALSE(g_down[1]);
    // A single skip clears the whole set of codes in this order, not only the escape that was
    // pressed.
    EXPECT_EQ(g_cleared, (std::vector<int32_t>{277, 57, 1, 156, 28}));
    EXPECT_TRUE(GameStateMachine::isVideoPlaying());
}

TEST_F(VideoTest, AMissingVideoIsPassedOverAndTheNextPlays)
{
    writeVideo("b.nut");
    BinkViewer viewer(nullptr, device);
    GameStateMachine::setVideoPlayer(&viewer);
    GameStateMachine::playVideoList({"missing.nut", "b.nut"}, 0);
    playOut(viewer);
    // The missing name never appears, because step records a path only while the viewer is open.
    EXPECT_EQ(distinct(), (std::vector<std::string>{"res/cutscenes/b.nut"}));
    EXPECT_FALSE(GameStateMachine::playVideo("missing.nut"));
    EXPECT_FALSE(GameStateMachine::isVideoPlaying());
}

// Without textures for its frames a video could never show one: the open fails and the queue
// goes on, so nothing waits for ever.
TEST_F(VideoTest, AVideoWithoutFrameTexturesFailsItsOpenAndTheQueueGoesOn)
{
    writeVideo("a.nut");
    writeVideo("b.nut");
    // A null device leaves the viewer without frame textures. Each open then fails in turn, and
    // the queue ends up empty instead of stuck on its first entry.
    BinkViewer viewer(nullptr, nullptr);
    GameStateMachine::setVideoPlayer(&viewer);
    GameStateMachine::playVideoList({"a.nut", "b.nut"}, 0);
    EXPECT_FALSE(viewer.isOpen());
    EXPECT_TRUE(viewer.videoQueue.empty());
    EXPECT_FALSE(GameStateMachine::isVideoPlaying());
    EXPECT_FALSE(GameStateMachine::playVideo("a.nut"));
}

TEST_F(VideoTest, FrameIsScaledToFitAndCentred)
{
    writeVideo("wide.nut", 1280, 720, 1);
    BinkViewer viewer(nullptr, device);
    // The scale is the smaller of the two ratios. For 1920 by 1200 they are 1.5 and about 1.67, so
    // the frame becomes 1920 by 1080 and the 120 rows left over put 60 above it.
    const struct {
        uint32_t width, height;
        float scale, x, y;
    } cases[] = {{1920, 1080, 1.5f, 0.0f, 0.0f}, {1920, 1200, 1.5f, 0.0f, 60.0f}};
    for (const auto& c : cases) {
        g_screenWidth = c.width;
        g_screenHeight = c.height;
        ASSERT_TRUE(viewer.open("wide.nut", 1));
        float x = -1.0f, y = -1.0f;
        viewer.frameOrigin(&x, &y);
        EXPECT_FLOAT_EQ(viewer.fitScale(), c.scale);
        EXPECT_FLOAT_EQ(x, c.x);
        EXPECT_FLOAT_EQ(y, c.y);
        viewer.close();
    }
}

TEST_F(VideoTest, CutscenesOneAndSevenDoNothing)
{
    BinkViewer viewer(nullptr, device);
    GameStateMachine::setVideoPlayer(&viewer);
    for (int32_t number : {1, 7, -1}) {
        viewer.playCutscene(number);
        EXPECT_FALSE(GameStateMachine::isVideoPlaying());
    }
}

// ---- subtitles -----------------------------------------------------------------------------------------

void put(std::vector<uint8_t>& out, int32_t v)
{
    // Writes the low byte first. The value is made unsigned before the shift so that negative
    // numbers give their plain bytes: 900, or 0x384, becomes 84 03 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// Builds the table in memory: the number of videos, then for each a four-byte key and its fields,
// then the number of ranges and their start and end frames. A shorter key is filled up with zeros
// and a longer one is cut.
std::vector<uint8_t> subtitleFile(const std::vector<std::pair<std::string, std::vector<int32_t>>>& videos,
                                  const std::vector<std::pair<int32_t, int32_t>>& ranges)
{
    std::vector<uint8_t> out;
    put(out, static_cast<int32_t>(videos.size()));
    for (const auto& [key, fields] : videos) {
        for (int i = 0; i < 4; ++i) out.push_back(i < static_cast<int>(key.size()) ? key[i] : 0);
        for (int32_t f : fields) put(out, f);
    }
    put(out, static_cast<int32_t>(ranges.size()));
    for (const auto& [s, e] : ranges) {
        put(out, s);
        put(out, e);
    }
    return out;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a test loads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

TEST_F(VideoTest, SubtitleLinesSwitchAtTheMidpointsOfTheirGaps)
{
    // The three fields are the first text id, the number of lines and the index of the first
    // range. C0S0 thus has the ids 40 to 42 on the ranges 1 to 3, and C1S0 has no lines.
    writeFile("res/system/subtitles.dat",
              subtitleFile({{"C1S0", {900, 0, 0}}, {"C0S0", {40, 3, 1}}}, {{0, 0}, {100, 200}, {300, 400}, {500, 600}}));
    loadSubtitles();
    Subtitle subtitle;
    EXPECT_FALSE(subtitle.selectVideo("res/cutscenes/Z9.bik"));
    // The key is the first four characters of the file name, after either kind of slash.
    ASSERT_TRUE(subtitle.selectVideo("res\\cutscenes\\C0S0_Intro.bik"));
    const struct {
        int32_t frame, id, start;
    } cases[] = {{0, 40, 100}, {249, 40, 100}, {250, 41, 300}, {449, 41, 300}, {450, 42, 500},
                 {5000, 42, 500}, {-1, -1, -1}};
    for (const auto& c : cases) {
        subtitle.textAt(c.frame);
        EXPECT_EQ(subtitle.currentId, c.id) << c.frame;
        EXPECT_EQ(subtitle.range ? subtitle.range->start : -1, c.start) << c.frame;
    }
    // A video with no lines shows nothing.
    ASSERT_TRUE(subtitle.selectVideo("C1S0.bik"));
    subtitle.textAt(10);
    EXPECT_EQ(subtitle.currentId, -1);
}

TEST_F(VideoTest, ATruncatedOrOutOfRangeTableGivesNoSubtitles)
{
    std::vector<uint8_t> file = subtitleFile({{"C0S0", {40, 3, 1}}}, {{100, 200}});
    // Cuts off the last range's end frame. The loader then keeps nothing, not even the video entry
    // that was complete.
    file.resize(file.size() - 4);
    writeFile("res/system/subtitles.dat", file);
    loadSubtitles();
    Subtitle subtitle;
    EXPECT_FALSE(subtitle.selectVideo("C0S0.bik"));

    // The first range index is 7, but the table has one range. The video is still found; only the
    // lookup of a line comes back empty, with a null range.
    writeFile("res/system/subtitles.dat", subtitleFile({{"C0S0", {40, 3, 7}}}, {{100, 200}}));
    loadSubtitles();
    ASSERT_TRUE(subtitle.selectVideo("C0S0.bik"));
    EXPECT_TRUE(subtitle.textAt(150).empty());
    EXPECT_EQ(subtitle.range, nullptr);
}

TEST_F(VideoTest, SubtitleAlphaRisesAfterTheStartAndFallsAfterTheEnd)
{
    // The key sub_ matches the first four characters of sub_clip.nut, and its one line runs from
    // frame 1 to frame 3, early enough to fade within the ten steps below.
    writeFile("res/system/subtitles.dat", subtitleFile({{"sub_", {40, 1, 0}}}, {{1, 3}}));
    loadSubtitles();
    writeVideo("sub_clip.nut", 32, 16, 12);
    BinkViewer viewer(nullptr, device);
    ASSERT_TRUE(viewer.open("sub_clip.nut", 1));
    std::vector<float> alphas;
    for (int i = 0; i < 10 && viewer.isOpen(); ++i) {
        // The decoder's threads finish the frame first, however busy the machine: every step then
        // shows the next frame, and the alphas do not depend on how fast the decoding went.
        if (viewer.video) BinkDoFrameAsyncWait(viewer.video, -1);
        step(viewer);
        alphas.push_back(TextOverlay::sharedText().alpha);
    }
    ASSERT_GE(alphas.size(), 6u);
    // Only the shape is checked: the alpha rises above 0 at some point and ends below its peak.
    // The exact values depend on the fade speed.
    float peak = 0.0f;
    for (float a : alphas) peak = std::max(peak, a);
    EXPECT_GT(peak, 0.0f);
    EXPECT_LT(alphas.back(), peak);
    EXPECT_TRUE(TextOverlay::sharedText().blockCentring);
}

}  // namespace
