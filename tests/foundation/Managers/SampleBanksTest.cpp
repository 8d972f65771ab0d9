// The sample sound projects the build writes into the data tree: every event and cue the game names
// exists there, and what it plays can be heard.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "SoundBanks.h"
#include "fmod_event.hpp"
#include "fmod_test.h"
#include "foundation/Managers/SoundSystem.h"

namespace {

class SampleBanks : public testing::Test {
protected:
    void SetUp() override
    {
        FMODTest::setAudioOutputEnabled(false);
        FMODTest::setClock(clock_.function());
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(TW_DATA_DIR);
        SoundSystem::init();
        SoundSystem::loadBanks();
    }

    void TearDown() override
    {
        SoundSystem::shutdown();
        std::filesystem::current_path(previous_);
        FMODTest::setClock({});
        FMODTest::setAudioOutputEnabled(true);
    }

    float peakOfNextFrames(int frames)
    {
        std::vector<float> buffer(static_cast<size_t>(frames) * FMODTest::kMixChannels);
        FMODTest::mix(SoundSystem::getEventSystem(), buffer.data(), frames);
        float peak = 0.0f;
        for (float v : buffer)
            peak = std::max(peak, std::fabs(v));
        return peak;
    }

    FMODTest::ManualClock clock_;
    std::filesystem::path previous_;
};

} // namespace

TEST_F(SampleBanks, EveryKindOfEventIsAudible)
{
    const char* paths[] = {
        "Orvix_SFX/UI/Menu_Select",
        "Orvix_SFX/Battle/Common/Formation_Small",
        "Orvix_SFX/Battle/Velg/Zombie_Poison",
        "Orvix_SFX/SpecialBattle/Hellfire/Sizzle",
        "Orvix_SFX/Adventure/Kazmir/DemonPortal",
        "Orvix_SFX2/Battle/Orrath/Spell3_HandBlast",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const int32_t handle = SoundSystem::playEvent(path);
        ASSERT_GT(handle, 0);
        SoundSystem::update();
        SoundSystem::updateInstances();
        EXPECT_GT(peakOfNextFrames(2400), 0.05f);
        SoundSystem::stopEventByName(path, 0);
        SoundSystem::updateInstances();
        clock_.advance(0.1);
        SoundSystem::update();
    }

    SoundSystem::playAmbience("Orvix_SFX/Environments/Prologue/MenuAmbiance");
    SoundSystem::update();
    SoundSystem::update();
    EXPECT_FALSE(SoundSystem::isAmbienceIdle());
    EXPECT_GT(peakOfNextFrames(2400), 0.01f);
}

TEST_F(SampleBanks, EveryCueTheDirectorNamesExists)
{
    const char* cues[] = {"Title",  "MPMenus", "BattleIntro", "Victory",  "Defeat",  "EndCredit",
                          "Campaign_Intro", "Battle1", "Battle2", "Battle3", "Battle3B", "Battle4",
                          "Battle4B", "Battle5", "Battle6", "Stop"};
    for (const char* cue : cues) {
        SoundSystem::playMusicCue(cue);
        EXPECT_EQ(SoundSystem::currentCueName(), cue);
        SoundSystem::stopMusic();
    }
    SoundSystem::playMusicCue("Title");
    SoundSystem::update();
    EXPECT_GT(peakOfNextFrames(2400), 0.01f);
}

TEST_F(SampleBanks, ACueBegunOverAnotherEndsTheFirst)
{
    SoundSystem::playMusicCue("Title");
    SoundSystem::update();
    const float one = peakOfNextFrames(4800);
    ASSERT_GT(one, 0.01f);
    SoundSystem::playMusicCue("Battle1");
    SoundSystem::update();
    clock_.advance(0.6);
    SoundSystem::update();
    EXPECT_LT(peakOfNextFrames(4800), one * 1.2f) << "one cue sounds, not two";
    EXPECT_EQ(SoundSystem::currentCueName(), "Battle1");
    EXPECT_FALSE(SoundSystem::isMusicIdle());
}

TEST_F(SampleBanks, TheSampleCarriesNoProjectKey)
{
    for (const char* name : {"Orvix_SFX.fev.txt", "Orvix_Music.fev.txt"}) {
        std::ifstream in(std::filesystem::path("res/audioPC") / name);
        ASSERT_TRUE(in) << name;
        for (std::string line; std::getline(in, line);)
            EXPECT_NE(line.rfind("key", 0), 0u) << name << ": " << line;
    }
}

TEST(SoundBankTool, TonesAreShortRampedWaves)
{
    const auto folder = std::filesystem::temp_directory_path() / "tw_sound_bank_tool";
    std::filesystem::create_directories(folder);
    std::string error;
    ASSERT_TRUE(SoundBanks::writeTone((folder / "a.wav").string(), 440.0, 0.1, 0.5, error)) << error;
    std::ifstream in(folder / "a.wav", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 44u + 2u * 2205u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes[44], 0) << "starts from silence";
    EXPECT_NE(SoundBanks::toneFrequency("UI/Menu_Select"), SoundBanks::toneFrequency("UI/Menu_Back"));

    ASSERT_FALSE(SoundBanks::buildProject((folder / "missing.fev.src").string(), folder.string(), error));
    std::filesystem::remove_all(folder);
}
