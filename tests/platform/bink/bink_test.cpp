#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bink.h"
#include "bink_standin.h"
#include "test_clips.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kPadding = 0xEE;   // bytes past each row's width that a decode must not touch
constexpr uint32_t kExtraPitch = 13;

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "bink-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Caller-owned frame buffers, as the player makes them: one block per plane and set, rows wider than
// the plane so that a write past a row shows.
struct FrameBuffers {
    BINKFRAMEBUFFERS info{};
    std::vector<uint8_t> memory[BINKMAXFRAMEBUFFERS][4];

    static BINKPLANE& plane(BINKFRAMEPLANESET& set, int index)
    {
        BINKPLANE* planes[] = {&set.YPlane, &set.cBPlane, &set.cRPlane, &set.APlane};
        return *planes[index];
    }
    uint32_t widthOf(int index) const { return index == 1 || index == 2 ? info.cRcBBufferWidth : info.YABufferWidth; }
    uint32_t heightOf(int index) const
    {
        return index == 1 || index == 2 ? info.cRcBBufferHeight : info.YABufferHeight;
    }

    void attach(HBINK bink)
    {
        BinkGetFrameBuffersInfo(bink, &info);
        for (int set = 0; set < info.TotalFrames; ++set) {
            for (int index = 0; index < 4; ++index) {
                BINKPLANE& p = plane(info.Frames[set], index);
                if (!p.Allocate) continue;
                const uint32_t pitch = widthOf(index) + kExtraPitch;
                memory[set][index].assign(static_cast<size_t>(pitch) * heightOf(index), kPadding);
                p.Buffer = memory[set][index].data();
                p.BufferPitch = pitch;
            }
        }
        BinkRegisterFrameBuffers(bink, &info);
    }

    // Every pixel of every used plane of `set` holds the expected value; every padding byte is intact.
    ::testing::AssertionResult holds(int set, const FrameColour& colour, int tolerance)
    {
        const int expected[4] = {colour.y, colour.cb, colour.cr, colour.a};
        static const char* names[4] = {"Y", "Cb", "Cr", "A"};
        for (int index = 0; index < 4; ++index) {
            const BINKPLANE& p = plane(info.Frames[set], index);
            if (!p.Allocate) continue;
            const auto* bytes = static_cast<const uint8_t*>(p.Buffer);
            for (uint32_t y = 0; y < heightOf(index); ++y) {
                for (uint32_t x = 0; x < p.BufferPitch; ++x) {
                    const int value = bytes[y * p.BufferPitch + x];
                    if (x >= widthOf(index)) {
                        if (value != kPadding)
                            return ::testing::AssertionFailure() << names[index] << " padding written at " << x << "," << y;
                    } else if (std::abs(value - expected[index]) > tolerance) {
                        return ::testing::AssertionFailure() << names[index] << " at " << x << "," << y << " is "
                                                             << value << ", expected " << expected[index];
                    }
                }
            }
        }
        return ::testing::AssertionSuccess();
    }
};

// An open video with caller-owned buffers attached, closed before the buffers go.
struct Video {
    HBINK bink;
    FrameBuffers buffers;

    explicit Video(const std::string& path) : bink(BinkOpen(path.c_str(), BINKNOFRAMEBUFFERS))
    {
        if (bink) buffers.attach(bink);
    }
    ~Video() { BinkClose(bink); }
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;

    // One step of the player: register the buffers again, decode on threads 0 and 1, wait for it.
    bool decode()
    {
        BinkRegisterFrameBuffers(bink, &buffers.info);
        return BinkDoFrameAsync(bink, 0, 1) == 1 && BinkDoFrameAsyncWait(bink, -1) == 1;
    }
    // The set the last decode wrote holds the colour.
    ::testing::AssertionResult shows(const FrameColour& colour, int tolerance)
    {
        return buffers.holds(static_cast<int>(bink->FrameBuffers->FrameNum), colour, tolerance);
    }
};

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name)
    {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnvironment()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

uint64_t g_fakeNow = 0;
uint64_t fakeClock() { return g_fakeNow; }

class ClipTest : public ::testing::TestWithParam<ClipSpec> {
protected:
    void SetUp() override
    {
        BinkSetSoundSystem(nullptr, 0);
        std::string error;
        path_ = folder_.file(std::string(GetParam().name) + GetParam().extension);
        ASSERT_TRUE(writeClip(path_, GetParam(), error)) << error;
        ASSERT_EQ(BinkStartAsyncThread(0, nullptr), 1);
        ASSERT_EQ(BinkStartAsyncThread(1, nullptr), 1);
    }

    TempFolder folder_;
    std::string path_;
};

const ClipSpec kClips[] = {
    // name          ext     encoder     format              w   h   frames rate key sound tolerance
    {"ffv1_420",     ".nut", "ffv1",     AV_PIX_FMT_YUV420P, 64, 48, 8,     25,  1,  false, 0},
    {"ffv1_alpha",   ".mkv", "ffv1",     AV_PIX_FMT_YUVA420P, 64, 48, 8,    25,  1,  false, 0},
    {"ffv1_odd",     ".nut", "ffv1",     AV_PIX_FMT_YUV420P, 63, 47, 8,     25,  1,  false, 0},
    {"ffv1_444",     ".mkv", "ffv1",     AV_PIX_FMT_YUV444P, 64, 48, 8,     25,  1,  false, 0},
    {"raw_rgb",      ".nut", "rawvideo", AV_PIX_FMT_RGB24,   64, 48, 8,     10,  1,  false, 3},
    {"mpeg4_gop",    ".avi", "mpeg4",    AV_PIX_FMT_YUV420P, 64, 48, 30,    25,  5,  false, 3},
    {"ffv1_sound",   ".nut", "ffv1",     AV_PIX_FMT_YUV420P, 64, 48, 8,     25,  1,  true,  0},
};

INSTANTIATE_TEST_SUITE_P(Clips, ClipTest, ::testing::ValuesIn(kClips),
                         [](const ::testing::TestParamInfo<ClipSpec>& info) { return printClip(info.param); });

TEST_P(ClipTest, OpenDescribesTheVideoAndItsPlanes)
{
    const ClipSpec& spec = GetParam();
    HBINK bink = BinkOpen(path_.c_str(), BINKNOFRAMEBUFFERS);
    ASSERT_NE(bink, nullptr);
    EXPECT_EQ(bink->Width, static_cast<uint32_t>(spec.width));
    EXPECT_EQ(bink->Height, static_cast<uint32_t>(spec.height));
    EXPECT_EQ(bink->Frames, static_cast<uint32_t>(spec.frames));
    EXPECT_EQ(bink->FrameNum, 1u);
    ASSERT_NE(bink->FrameRateDiv, 0u);
    EXPECT_EQ(bink->FrameRate / bink->FrameRateDiv, static_cast<uint32_t>(spec.rate));
    EXPECT_EQ(bink->FrameRate % bink->FrameRateDiv, 0u);

    BINKFRAMEBUFFERS info{};
    BinkGetFrameBuffersInfo(bink, &info);
    EXPECT_GE(info.TotalFrames, 1);
    EXPECT_LE(info.TotalFrames, BINKMAXFRAMEBUFFERS);
    EXPECT_EQ(info.YABufferWidth, static_cast<uint32_t>(spec.width));
    EXPECT_EQ(info.YABufferHeight, static_cast<uint32_t>(spec.height));
    EXPECT_EQ(info.cRcBBufferWidth, static_cast<uint32_t>((spec.width + 1) / 2));
    EXPECT_EQ(info.cRcBBufferHeight, static_cast<uint32_t>((spec.height + 1) / 2));
    EXPECT_EQ(info.FrameNum, 0u);
    const bool alpha = spec.format == AV_PIX_FMT_YUVA420P;
    for (int set = 0; set < info.TotalFrames; ++set) {
        EXPECT_EQ(info.Frames[set].YPlane.Allocate, 1);
        EXPECT_EQ(info.Frames[set].cRPlane.Allocate, 1);
        EXPECT_EQ(info.Frames[set].cBPlane.Allocate, 1);
        EXPECT_EQ(info.Frames[set].APlane.Allocate, alpha ? 1 : 0);
    }
    BinkClose(bink);
}

// The player's loop: decode on threads 0 and 1, wait, read the planes of the current set, next frame.
TEST_P(ClipTest, DecodesEveryFrameIntoTheRegisteredPlanes)
{
    const ClipSpec& spec = GetParam();
    Video video(path_);
    ASSERT_NE(video.bink, nullptr);
    for (int frame = 1; frame <= spec.frames; ++frame) {
        ASSERT_EQ(video.bink->FrameNum, static_cast<uint32_t>(frame));
        ASSERT_TRUE(video.decode());
        ASSERT_EQ(BinkGetRects(video.bink, BINKSURFACEFAST), 1) << "frame " << frame;
        const BINKRECT& rect = video.bink->FrameRects[0];
        EXPECT_EQ(rect.Left, 0);
        EXPECT_EQ(rect.Top, 0);
        EXPECT_EQ(rect.Width, spec.width);
        EXPECT_EQ(rect.Height, spec.height);
        ASSERT_TRUE(video.shows(expectedColour(spec, frame - 1), spec.tolerance)) << "frame " << frame;
        BinkNextFrame(video.bink);
    }
    // The video ends on its last frame rather than starting over.
    EXPECT_EQ(video.bink->FrameNum, static_cast<uint32_t>(spec.frames));
}

TEST_P(ClipTest, GotoLandsOnTheFrameAskedFor)
{
    const ClipSpec& spec = GetParam();
    Video video(path_);
    HBINK bink = video.bink;
    ASSERT_NE(bink, nullptr);
    const int last = spec.frames;
    // Forward and backward, near and far (past a key frame), the same frame again, and both ends.
    const int targets[] = {3, last - 1, 2, last, last, 1, last / 2, 2, last - 2};
    for (int target : targets) {
        BinkGoto(bink, static_cast<uint32_t>(target), 0);
        ASSERT_EQ(bink->FrameNum, static_cast<uint32_t>(target));
        ASSERT_EQ(BinkDoFrame(bink), 1);
        ASSERT_EQ(BinkGetRects(bink, BINKSURFACEFAST), 1) << "frame " << target;
        ASSERT_TRUE(video.shows(expectedColour(spec, target - 1), spec.tolerance)) << "frame " << target;
    }
    // Playing on from a jump continues in order.
    BinkGoto(bink, 2, 0);
    ASSERT_TRUE(video.decode());
    BinkNextFrame(bink);
    ASSERT_TRUE(video.decode());
    EXPECT_TRUE(video.shows(expectedColour(spec, 2), spec.tolerance));

    BinkGoto(bink, 0, 0);
    EXPECT_EQ(bink->FrameNum, 1u);
    BinkGoto(bink, 1000, 0);
    EXPECT_EQ(bink->FrameNum, static_cast<uint32_t>(last));
}

const ClipSpec kPlainClip = kClips[0];

class BinkFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        BinkSetSoundSystem(nullptr, 0);
        ASSERT_EQ(BinkStartAsyncThread(0, nullptr), 1);
        ASSERT_EQ(BinkStartAsyncThread(1, nullptr), 1);
    }
    void TearDown() override { BinkStandInSetClock(nullptr); }

    std::string writePlain(const std::string& name, ClipSpec spec = kPlainClip)
    {
        std::string error;
        const std::string path = folder_.file(name);
        EXPECT_TRUE(writeClip(path, spec, error)) << error;
        return path;
    }

    TempFolder folder_;
};

TEST_F(BinkFiles, BackslashesSeparateFolders)
{
    fs::create_directories(folder_.path() / "res" / "cutscenes");
    writePlain("res/cutscenes/clip.nut");
    const std::string path = folder_.path().string() + "\\res\\cutscenes\\clip.nut";
    HBINK bink = BinkOpen(path.c_str(), BINKNOFRAMEBUFFERS);
    ASSERT_NE(bink, nullptr);
    BinkClose(bink);
}

TEST_F(BinkFiles, FilesWithoutADecodableVideoDoNotOpen)
{
    const std::string good = writePlain("good.nut");
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 64u);
    auto write = [&](const std::string& name, const std::string& content) {
        std::ofstream(folder_.file(name), std::ios::binary) << content;
        return folder_.file(name);
    };
    ClipSpec soundOnly = kPlainClip;
    soundOnly.encoder = nullptr;
    soundOnly.sound = true;
    ClipSpec noFrames = kPlainClip;
    noFrames.frames = 0;

    fs::create_directories(folder_.path() / "folder.bik");
    const std::string cases[] = {
        folder_.file("missing.bik"),
        write("empty.bik", ""),
        write("cut8.nut", bytes.substr(0, 8)),
        write("cut32.nut", bytes.substr(0, 32)),
        write("cut64.nut", bytes.substr(0, 64)),
        write("text.bik", "This is a plain text file, not a video.\nSecond line of text.\n"),
        write("noise.bik", std::string(4096, '\x5a')),
        writePlain("soundonly.nut", soundOnly),
        writePlain("noframes.mkv", noFrames),
        folder_.file("folder.bik"),
        "",
    };
    for (const std::string& path : cases) {
        HBINK bink = BinkOpen(path.c_str(), BINKNOFRAMEBUFFERS);
        EXPECT_EQ(bink, nullptr) << path;
        BinkClose(bink);
    }
    EXPECT_EQ(BinkOpen(nullptr, BINKNOFRAMEBUFFERS), nullptr);
}

// A file cut short in the middle opens (its first frames are whole) and plays to its announced end:
// frames past the cut change nothing and the frame number still reaches the frame count. The frame the
// cut goes through may come out damaged (not every codec can tell); every frame before it is whole.
TEST_F(BinkFiles, FileCutShortPlaysToItsEnd)
{
    ClipSpec spec = kPlainClip;
    spec.frames = 30;
    for (const char* extension : {".avi", ".nut", ".mkv"}) {
        const std::string full = writePlain(std::string("long") + extension, spec);
        const auto size = fs::file_size(full);
        for (double keep : {0.3, 0.6, 0.95}) {
            const std::string cut = folder_.file(std::string("cut") + std::to_string(keep) + extension);
            fs::copy_file(full, cut, fs::copy_options::overwrite_existing);
            fs::resize_file(cut, static_cast<uintmax_t>(static_cast<double>(size) * keep));
            Video video(cut);
            HBINK bink = video.bink;
            if (!bink) continue;   // the cut took the header with it
            std::vector<std::pair<uint32_t, bool>> changed;   // frame, whole
            for (uint32_t guard = 0; guard < 1000; ++guard) {
                ASSERT_TRUE(video.decode());
                if (BinkGetRects(bink, BINKSURFACEFAST) > 0)
                    changed.emplace_back(bink->FrameNum,
                                         video.shows(expectedColour(spec, static_cast<int>(bink->FrameNum) - 1), 0));
                if (bink->FrameNum == bink->Frames) break;
                BinkNextFrame(bink);
            }
            EXPECT_EQ(bink->FrameNum, bink->Frames) << cut;
            ASSERT_FALSE(changed.empty()) << cut;
            EXPECT_LE(changed.size(), static_cast<size_t>(spec.frames)) << cut;
            for (size_t i = 0; i + 1 < changed.size(); ++i) {
                EXPECT_EQ(changed[i].first, i + 1) << cut;
                EXPECT_TRUE(changed[i].second) << cut << " frame " << changed[i].first;
            }
        }
    }
}

TEST_F(BinkFiles, FrameClockFollowsTheVideoRate)
{
    const std::string path = writePlain("clock.nut");   // 8 frames at 25 per second: 40 ms each
    BinkStandInSetClock(fakeClock);
    g_fakeNow = 5'000'000;
    HBINK bink = BinkOpen(path.c_str(), BINKNOFRAMEBUFFERS);
    ASSERT_NE(bink, nullptr);

    EXPECT_EQ(BinkWait(bink), 0);   // the first frame is due when first asked for
    EXPECT_EQ(BinkShouldSkip(bink), 0);
    BinkNextFrame(bink);
    EXPECT_EQ(BinkWait(bink), 1);
    g_fakeNow += 39'999;
    EXPECT_EQ(BinkWait(bink), 1);
    g_fakeNow += 1;
    EXPECT_EQ(BinkWait(bink), 0);
    EXPECT_EQ(BinkShouldSkip(bink), 0);

    // Frame 3 falls due while frame 2 is still current: playback is behind.
    g_fakeNow += 40'000;
    EXPECT_EQ(BinkShouldSkip(bink), 1);
    BinkNextFrame(bink);
    EXPECT_EQ(BinkShouldSkip(bink), 0);
    EXPECT_EQ(BinkWait(bink), 0);

    // Far behind: skipping stops at the last frame.
    g_fakeNow += 10'000'000;
    int skipped = 0;
    while (BinkShouldSkip(bink) && skipped < 100) {
        BinkNextFrame(bink);
        ++skipped;
    }
    EXPECT_EQ(skipped, 5);
    EXPECT_EQ(bink->FrameNum, 8u);
    EXPECT_EQ(BinkWait(bink), 0);

    // A jump restarts the clock at the frame jumped to.
    BinkGoto(bink, 4, 0);
    EXPECT_EQ(BinkWait(bink), 0);
    BinkNextFrame(bink);
    g_fakeNow += 39'999;
    EXPECT_EQ(BinkWait(bink), 1);
    EXPECT_EQ(BinkShouldSkip(bink), 0);
    g_fakeNow += 1;
    EXPECT_EQ(BinkWait(bink), 0);
    BinkClose(bink);
}

TEST_F(BinkFiles, FrameClockAtAFractionalRate)
{
    ClipSpec spec = kPlainClip;
    spec.rate = 30;   // 33333.3 microseconds a frame: the clock must not drift by rounding each frame
    const std::string path = writePlain("thirty.nut", spec);
    BinkStandInSetClock(fakeClock);
    g_fakeNow = 0;
    HBINK bink = BinkOpen(path.c_str(), BINKNOFRAMEBUFFERS);
    ASSERT_NE(bink, nullptr);
    ASSERT_EQ(BinkWait(bink), 0);
    for (int i = 0; i < 6; ++i) BinkNextFrame(bink);   // frame 7 is due at exactly 200 ms
    g_fakeNow = 199'999;
    EXPECT_EQ(BinkWait(bink), 1);
    g_fakeNow = 200'000;
    EXPECT_EQ(BinkWait(bink), 0);
    BinkClose(bink);
}

TEST_F(BinkFiles, DecodesOnTheCallerWhenItsThreadIsNotRunning)
{
    const std::string path = writePlain("inline.nut");
    Video video(path);
    ASSERT_NE(video.bink, nullptr);

    ASSERT_EQ(BinkStartAsyncThread(6, nullptr), 1);
    ASSERT_EQ(BinkRequestStopAsyncThread(6), 1);
    ASSERT_EQ(BinkWaitStopAsyncThread(6), 1);
    EXPECT_EQ(BinkWaitStopAsyncThread(6), 0);   // already stopped

    // Neither thread 6 nor 7 runs: the call itself decodes, so the frame is ready at once.
    ASSERT_EQ(BinkDoFrameAsync(video.bink, 6, 7), 1);
    EXPECT_EQ(BinkDoFrameAsyncWait(video.bink, 0), 1);
    EXPECT_TRUE(video.shows(expectedColour(kPlainClip, 0), 0));
    EXPECT_EQ(BinkStartAsyncThread(BINKMAXASYNCTHREADS, nullptr), 0);
}

// Sound reaches the audio device only once a sound system has been selected, and a missing device
// leaves the video silent but playing.
TEST_F(BinkFiles, SoundPlaysThroughTheSelectedSystem)
{
    ClipSpec spec = kPlainClip;
    spec.sound = true;
    const std::string path = writePlain("sound.nut", spec);
    // Plays every frame and gives the sound bytes that reached the device.
    auto playAll = [&](Video& video) -> uint64_t {
        for (int frame = 1; frame <= spec.frames; ++frame) {
            EXPECT_TRUE(video.decode());
            EXPECT_TRUE(video.shows(expectedColour(spec, frame - 1), 0));
            BinkNextFrame(video.bink);
        }
        return BinkStandInAudioBytesQueued(video.bink);
    };
    const uint64_t trackBytes = 8u * (44100 / 25) * 2 * sizeof(int16_t);
    {
        Video silent(path);
        ASSERT_NE(silent.bink, nullptr);
        EXPECT_EQ(playAll(silent), 0u);
    }
    ASSERT_EQ(BinkSoundUseDirectSound(nullptr), 1);
    {
        // SDL's dummy driver takes the sound on any machine, with or without a sound card.
        ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
        Video loud(path);
        ASSERT_NE(loud.bink, nullptr);
        const uint64_t queued = playAll(loud);
        EXPECT_GT(queued, 0u);
        EXPECT_LE(queued, trackBytes);
        // Jumps back (by seeking, and by starting the file over) keep the sound going.
        BinkGoto(loud.bink, 2, 0);
        EXPECT_TRUE(loud.decode());
        EXPECT_TRUE(loud.shows(expectedColour(spec, 1), 0));
        BinkGoto(loud.bink, 1, 0);
        EXPECT_TRUE(loud.decode());
        EXPECT_TRUE(loud.shows(expectedColour(spec, 0), 0));
        const uint64_t before = BinkStandInAudioBytesQueued(loud.bink);
        EXPECT_GT(playAll(loud), before);
    }
    {
        ScopedEnvironment driver("SDL_AUDIODRIVER", "no-such-driver");
        Video deviceless(path);
        ASSERT_NE(deviceless.bink, nullptr);
        EXPECT_EQ(playAll(deviceless), 0u);
    }
    BinkSetSoundSystem(nullptr, 0);
}

}  // namespace
