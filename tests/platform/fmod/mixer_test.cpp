#include <cmath>

#include "fmod_fixture.h"

namespace fmodtest {
namespace {

constexpr int kFrames = 4800;   // 0.1 s at the mix rate

// A saw tooth that is never zero for long, so every sample shows its gain.
std::vector<int16_t> saw(int frames)
{
    std::vector<int16_t> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[static_cast<size_t>(i)] = static_cast<int16_t>((i % 200 - 100) * 200);
    return s;
}

class MixerTest : public EventSystemTest {
protected:
    std::vector<float> mix(int frames)
    {
        std::vector<float> out(static_cast<size_t>(frames) * FMODTest::kMixChannels, 99.0f);
        FMODTest::mix(sys, out.data(), frames);
        return out;
    }

    static float maxAbs(const std::vector<float>& v)
    {
        float m = 0.0f;
        for (float x : v)
            m = std::max(m, std::fabs(x));
        return m;
    }
};

TEST_F(MixerTest, HalfCategoryVolumeHalvesEverySample)
{
    fs::create_directories(dir / "audio" / "sounds");
    writeWav(dir / "audio" / "sounds" / "click.wav", FMODTest::kMixRate, 1, saw(kFrames));
    describe("S.fev", "category SFX/Sound/UI\n"
                      "event UI/Click category=SFX/Sound/UI wav=sounds\\click.wav\n");
    ASSERT_EQ(load("S.fev"), FMOD_OK);
    ASSERT_EQ(category("SFX")->setVolume(0.5f), FMOD_OK);

    FMOD::Event* e = startEvent("S/UI/Click");
    ASSERT_NE(e, nullptr);
    const std::vector<float> out = mix(kFrames);
    const std::vector<int16_t> in = saw(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        const float expected = 0.5f * static_cast<float>(in[static_cast<size_t>(i)]) / 32768.0f;
        ASSERT_NEAR(out[2 * static_cast<size_t>(i)], expected, 1e-6f) << "frame " << i;
        ASSERT_NEAR(out[2 * static_cast<size_t>(i) + 1], expected, 1e-6f) << "frame " << i;
    }
    EXPECT_EQ(maxAbs(mix(256)), 0.0f);   // one-shot: the sample has run out

    // Length taken from the file: 0.1 s.
    step(0.05);
    EXPECT_TRUE(playing(e));
    step(0.06);
    EXPECT_FALSE(playing(e));
}

TEST_F(MixerTest, VolumesMultiplyAndPauseSilences)
{
    fs::create_directories(dir / "audio" / "sounds");
    std::vector<int16_t> constant(kFrames, 16384);   // 0.5
    writeWav(dir / "audio" / "sounds" / "hum.wav", FMODTest::kMixRate, 1, constant);
    describe("S.fev", "category SFX/Sound/Battle volume=0.5\n"
                      "event Battle/Hum category=SFX/Sound/Battle wav=sounds/hum.wav loop volume=0.5\n");
    ASSERT_EQ(load("S.fev"), FMOD_OK);
    ASSERT_EQ(category("SFX")->setVolume(0.5f), FMOD_OK);
    FMOD::Event* e = startEvent("S/Battle/Hum");
    ASSERT_NE(e, nullptr);

    std::vector<float> out = mix(kFrames * 3);   // loops over the end of the file
    EXPECT_NEAR(out[0], 0.5f * 0.5f * 0.5f * 0.5f, 1e-6f);
    EXPECT_NEAR(out.back(), 0.0625f, 1e-6f);

    ASSERT_EQ(e->setVolume(0.5f), FMOD_OK);   // the instance's own volume on top of the event's
    EXPECT_NEAR(mix(16)[0], 0.03125f, 1e-6f);

    ASSERT_EQ(category("SFX/Sound")->setPaused(true), FMOD_OK);
    EXPECT_EQ(maxAbs(mix(64)), 0.0f);
    ASSERT_EQ(category("SFX/Sound")->setPaused(false), FMOD_OK);
    ASSERT_EQ(e->setPaused(true), FMOD_OK);
    EXPECT_EQ(maxAbs(mix(64)), 0.0f);
    ASSERT_EQ(e->setPaused(false), FMOD_OK);
    EXPECT_NEAR(mix(16)[0], 0.03125f, 1e-6f);

    ASSERT_EQ(e->stop(true), FMOD_OK);
    EXPECT_EQ(maxAbs(mix(64)), 0.0f);
}

// Two half-scale sounds together would reach full scale and crackle: the mix is held under its
// ceiling at once, and once one stops, the other comes back to its own level, untouched.
TEST_F(MixerTest, SoundsSummingBeyondFullScaleAreTurnedDownAndComeBack)
{
    fs::create_directories(dir / "audio" / "sounds");
    writeWav(dir / "audio" / "sounds" / "hum.wav", FMODTest::kMixRate, 1, std::vector<int16_t>(kFrames, 16384));
    describe("S.fev", "event Battle/Hum wav=sounds/hum.wav loop\n"
                      "event Battle/Drone wav=sounds/hum.wav loop\n");
    ASSERT_EQ(load("S.fev"), FMOD_OK);
    FMOD::Event* hum = startEvent("S/Battle/Hum");
    FMOD::Event* drone = startEvent("S/Battle/Drone");
    ASSERT_NE(hum, nullptr);
    ASSERT_NE(drone, nullptr);

    std::vector<float> out = mix(kFrames);
    EXPECT_LE(maxAbs(out), 0.95f);
    EXPECT_NEAR(out[0], 0.95f, 1e-6f);   // from the first frame on
    EXPECT_NEAR(out.back(), 0.95f, 1e-6f);

    ASSERT_EQ(drone->stop(true), FMOD_OK);
    out = mix(kFrames);
    EXPECT_LT(out[0], 0.49f);   // still turned down as the loud part ends...
    EXPECT_GT(out.back(), out[0]);   // ...and coming back up
    for (int i = 0; i < 4; ++i)
        out = mix(kFrames);
    EXPECT_EQ(out.back(), 0.5f);   // half a second on: the sound as it is
}

TEST_F(MixerTest, OtherRatesAndStereoFilesAreConverted)
{
    fs::create_directories(dir / "audio" / "music");
    std::vector<int16_t> stereo;
    for (int i = 0; i < 22050; ++i) {   // one second, left 0.25, right -0.25
        stereo.push_back(8192);
        stereo.push_back(-8192);
    }
    writeWav(dir / "audio" / "music" / "title.wav", 22050, 2, stereo);
    describe("M.fev", "cue Title wav=music/title.wav\n");
    ASSERT_EQ(load("M.fev"), FMOD_OK);
    FMOD::MusicSystem* music = nullptr;
    ASSERT_EQ(sys->getMusicSystem(&music), FMOD_OK);
    ASSERT_EQ(music->setVolume(0.5f), FMOD_OK);
    FMOD_MUSIC_ITERATOR it{};
    ASSERT_EQ(music->getCues(&it, "Title"), FMOD_OK);
    FMOD::MusicPrompt* p = nullptr;
    ASSERT_EQ(music->prepareCue(it.value->id, &p), FMOD_OK);
    ASSERT_EQ(p->begin(), FMOD_OK);

    const std::vector<float> out = mix(FMODTest::kMixRate / 2);
    // Away from the start, where the resampler settles.
    for (size_t i = 2000; i < out.size() / 2; i += 97) {
        ASSERT_NEAR(out[2 * i], 0.125f, 2e-3f) << "frame " << i;
        ASSERT_NEAR(out[2 * i + 1], -0.125f, 2e-3f) << "frame " << i;
    }

    ASSERT_EQ(music->setPaused(true), FMOD_OK);
    EXPECT_EQ(maxAbs(mix(64)), 0.0f);
    ASSERT_EQ(music->setPaused(false), FMOD_OK);

    // The cue's length comes from its file: one second.
    step(0.9);
    bool active = false;
    ASSERT_EQ(p->isActive(&active), FMOD_OK);
    EXPECT_TRUE(active);
    step(0.2);
    ASSERT_EQ(p->isActive(&active), FMOD_OK);
    EXPECT_FALSE(active);
    EXPECT_EQ(maxAbs(mix(64)), 0.0f);
}

} // namespace
} // namespace fmodtest
