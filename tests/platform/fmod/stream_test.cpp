// Music streamed from its file: a cue plays its file from start to end, a looping cue goes on from its
// first sample right after its last (no gap, no jump), and a cue change fades the old cue out while
// the new one already sounds.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "fmod_fixture.h"

namespace fmodtest {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kBlock = 1024;   // what the audio device asks for at a time

// `seconds` of a sine of `hz` at `rate`, the same on both channels: a whole number of periods, so
// that a seamless loop of it is a sine without end.
std::vector<int16_t> sine(int rate, double hz, double seconds, double amplitude)
{
    const int frames = static_cast<int>(std::lround(rate * seconds));
    std::vector<int16_t> s;
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * kPi * hz * i / rate)));
        s.push_back(v);
        s.push_back(v);
    }
    return s;
}

// Both channels held at one level each.
std::vector<int16_t> level(int frames, int16_t left, int16_t right)
{
    std::vector<int16_t> s;
    for (int i = 0; i < frames; ++i) {
        s.push_back(left);
        s.push_back(right);
    }
    return s;
}

class StreamTest : public EventSystemTest {
protected:
    void SetUp() override
    {
        EventSystemTest::SetUp();
        fs::create_directories(dir / "audio" / "music");
    }

    void loadMusic(const std::string& cues)
    {
        describe("M.fev", cues + "cue Stop length=0.5\n");
        ASSERT_EQ(load("M.fev"), FMOD_OK);
        ASSERT_EQ(sys->getMusicSystem(&music), FMOD_OK);
    }

    FMOD::MusicPrompt* begin(const char* name)
    {
        FMOD_MUSIC_ITERATOR it{};
        EXPECT_EQ(music->getCues(&it, name), FMOD_OK);
        FMOD::MusicPrompt* p = nullptr;
        if (!it.value)
            return nullptr;
        EXPECT_EQ(music->prepareCue(it.value->id, &p), FMOD_OK);
        EXPECT_EQ(p->begin(), FMOD_OK);
        return p;
    }

    // `frames` frames of the mix, taken a device block at a time.
    std::vector<float> play(int frames)
    {
        std::vector<float> out(static_cast<size_t>(frames) * FMODTest::kMixChannels);
        for (int done = 0; done < frames; done += kBlock)
            FMODTest::mix(sys, out.data() + static_cast<size_t>(done) * FMODTest::kMixChannels,
                          std::min(kBlock, frames - done));
        return out;
    }

    FMOD::MusicSystem* music = nullptr;
};

// The file is 0.5 s of a 400 Hz sine at 44.1 kHz: converted to the mix rate, a looping cue must be the
// same sine without end, passes after passes.
TEST_F(StreamTest, ALoopGoesOnFromItsFirstSampleWithoutGapOrJump)
{
    writeWav(dir / "audio" / "music" / "loop.wav", 44100, 2, sine(44100, 400.0, 0.5, 0.5));
    loadMusic("cue Loop loop wav=music/loop.wav\n");
    ASSERT_NE(begin("Loop"), nullptr);

    const int frames = FMODTest::kMixRate * 3 / 2;   // three passes
    const std::vector<float> out = play(frames);
    float worst = 0.0f;
    int worstAt = 0;
    for (int i = 64; i < frames; ++i) {   // past the converter's first few samples
        const auto expected = static_cast<float>(0.5 * std::sin(2.0 * kPi * 400.0 * i / FMODTest::kMixRate));
        const float error = std::fabs(out[2 * static_cast<size_t>(i)] - expected);
        if (error > worst) {
            worst = error;
            worstAt = i;
        }
        ASSERT_EQ(out[2 * static_cast<size_t>(i)], out[2 * static_cast<size_t>(i) + 1]);
    }
    // A lost or doubled sample at a turn would put the rest 0.05 out of step; a turn that restarts
    // the converter from silence would dip towards zero.
    EXPECT_LT(worst, 0.01f) << "at frame " << worstAt << " (a pass is " << FMODTest::kMixRate / 2 << " frames)";
}

// Start to end: every frame of the file once, then silence; the cue's length is the file's.
TEST_F(StreamTest, ACueThatDoesNotLoopPlaysItsFileOnceToTheEnd)
{
    writeWav(dir / "audio" / "music" / "once.wav", FMODTest::kMixRate, 2, level(FMODTest::kMixRate / 4, 8192, -8192));
    loadMusic("cue Once wav=music/once.wav volume=0.5\n");
    FMOD::MusicPrompt* p = begin("Once");
    ASSERT_NE(p, nullptr);

    const std::vector<float> out = play(FMODTest::kMixRate / 2);
    size_t sounding = 0;
    for (size_t i = 0; i < out.size() / 2; ++i)
        if (out[2 * i] != 0.0f) {
            ++sounding;
            ASSERT_FLOAT_EQ(out[2 * i], 0.125f) << "frame " << i;   // 0.25 at half the cue's volume
            ASSERT_FLOAT_EQ(out[2 * i + 1], -0.125f) << "frame " << i;
        }
    EXPECT_EQ(sounding, static_cast<size_t>(FMODTest::kMixRate / 4));

    bool active = false;
    step(0.2);
    ASSERT_EQ(p->isActive(&active), FMOD_OK);
    EXPECT_TRUE(active);
    step(0.1);
    ASSERT_EQ(p->isActive(&active), FMOD_OK);
    EXPECT_FALSE(active);
}

// A cut out of the file: from `start` for `length`, faded in and out at the cuts.
TEST_F(StreamTest, ACutOfTheFileFadesAtItsEnds)
{
    writeWav(dir / "audio" / "music" / "long.wav", FMODTest::kMixRate, 2, level(FMODTest::kMixRate, 16384, 16384));
    loadMusic("cue Cut wav=music/long.wav start=0.25 length=0.5\n");
    ASSERT_NE(begin("Cut"), nullptr);
    const std::vector<float> out = play(FMODTest::kMixRate);
    auto at = [&](double seconds) { return out[2 * static_cast<size_t>(seconds * FMODTest::kMixRate)]; };
    EXPECT_EQ(at(0.0), 0.0f);
    EXPECT_NEAR(at(0.2), 0.5f, 1e-4f);
    EXPECT_LT(at(0.48), 0.2f) << "fading out";
    EXPECT_GT(at(0.48), 0.0f);
    EXPECT_EQ(at(0.5), 0.0f);
}

// A change of cue as the music director makes it: the old cue is ended (and "Stop" prompted), the new
// one begins at once; the old one fades out over its fade-out time while the new one sounds in full.
// The old cue plays on the left, the new one on the right.
TEST_F(StreamTest, ACueChangeCrossFadesOverTheOldCuesFadeOut)
{
    writeWav(dir / "audio" / "music" / "a.wav", FMODTest::kMixRate, 2, level(FMODTest::kMixRate, 16384, 0));
    writeWav(dir / "audio" / "music" / "b.wav", FMODTest::kMixRate, 2, level(FMODTest::kMixRate, 0, 16384));
    loadMusic("cue A loop fadeout=500 wav=music/a.wav\ncue B loop fadeout=500 wav=music/b.wav\n");
    FMOD::MusicPrompt* a = begin("A");
    ASSERT_NE(a, nullptr);
    std::vector<float> out = play(960);
    ASSERT_NEAR(out[0], 0.5f, 1e-4f);

    ASSERT_EQ(a->end(), FMOD_OK);
    FMOD_MUSIC_ITERATOR it{};
    ASSERT_EQ(music->getCues(&it, "Stop"), FMOD_OK);
    ASSERT_EQ(music->promptCue(it.value->id), FMOD_OK);
    ASSERT_NE(begin("B"), nullptr);

    // 20 ms frames: the old cue's level falls step by step to nothing at 500 ms, the new one's stays.
    float previous = 0.5f;
    for (int frame = 1; frame <= 30; ++frame) {
        step(0.02);
        out = play(960);
        const float left = out[0], right = out[1];
        SCOPED_TRACE(frame);
        EXPECT_NEAR(right, 0.5f, 1e-4f);
        const double t = 0.02 * frame;
        EXPECT_NEAR(left, t < 0.5 ? 0.5 * (1.0 - t / 0.5) : 0.0, 1e-3);
        EXPECT_LE(left, previous);
        previous = left;
    }
    bool active = true;
    ASSERT_EQ(a->isActive(&active), FMOD_OK);
    EXPECT_FALSE(active);
}

// The real device path: SDL's disk driver pulls the mix on its own thread while the stream thread
// decodes and the game thread updates and changes the volume. What lands in the file is the cue.
TEST(StreamOutput, TheDeviceThreadHearsTheStreamedCue)
{
    const fs::path dir = fs::temp_directory_path() / ("tw-fmod-disk-" + std::to_string(::getpid()));
    fs::create_directories(dir / "music");
    std::vector<int16_t> hum;
    for (int i = 0; i < FMODTest::kMixRate / 10; ++i) {   // 0.1 s at 0.5 on both sides, looped
        hum.push_back(16384);
        hum.push_back(16384);
    }
    writeWav(dir / "music" / "hum.wav", FMODTest::kMixRate, 2, hum);
    std::ofstream(dir / "M.fev.txt") << "cue Hum loop fadeout=100 wav=music/hum.wav\n";

    const char* previous = std::getenv("SDL_AUDIODRIVER");
    const std::string restore = previous ? previous : "";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
    FMODTest::setAudioOutputEnabled(true);
    FMOD::EventSystem* sys = nullptr;
    ASSERT_EQ(FMOD::EventSystem_Create(&sys), FMOD_OK);
    ASSERT_EQ(sys->init(64, FMOD_INIT_NORMAL, nullptr, FMOD_EVENT_INIT_NORMAL), FMOD_OK);
    ASSERT_EQ(sys->setMediaPath((dir.string() + "/").c_str()), FMOD_OK);
    FMOD_EVENT_LOADINFO info{};
    info.size = 24;
    FMOD::EventProject* project = nullptr;
    ASSERT_EQ(sys->load("M.fev", &info, &project), FMOD_OK);
    FMOD::MusicSystem* music = nullptr;
    ASSERT_EQ(sys->getMusicSystem(&music), FMOD_OK);
    FMOD_MUSIC_ITERATOR it{};
    ASSERT_EQ(music->getCues(&it, "Hum"), FMOD_OK);
    FMOD::MusicPrompt* prompt = nullptr;
    ASSERT_EQ(music->prepareCue(it.value->id, &prompt), FMOD_OK);
    ASSERT_EQ(prompt->begin(), FMOD_OK);
    for (int frame = 0; frame < 25; ++frame) {   // half a second of game frames
        ASSERT_EQ(sys->update(), FMOD_OK);
        if (frame == 12) {
            ASSERT_EQ(music->setVolume(0.5f), FMOD_OK);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(prompt->end(), FMOD_OK);
    ASSERT_EQ(sys->release(), FMOD_OK);
    setenv("SDL_AUDIODRIVER", restore.c_str(), 1);
    unsetenv("SDL_DISKAUDIOFILE");
    FMODTest::setAudioOutputEnabled(false);

    std::ifstream in(dir / "out.raw", std::ios::binary);
    std::vector<float> samples(fs::file_size(dir / "out.raw") / sizeof(float));
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    bool full = false, half = false;
    for (float v : samples) {
        full = full || std::fabs(v - 0.5f) < 1e-4f;
        half = half || std::fabs(v - 0.25f) < 1e-4f;
        ASSERT_LE(std::fabs(v), 0.5f + 1e-4f);
    }
    EXPECT_TRUE(full) << samples.size() << " samples written";
    EXPECT_TRUE(half) << "the music volume applies to what the device plays";
    fs::remove_all(dir);
}

} // namespace
} // namespace fmodtest
