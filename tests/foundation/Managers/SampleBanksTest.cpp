// The sample sound projects the build writes into the data tree: every event and cue the game names
// exists there, and what it plays can be heard.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "SoundBanks.h"
#include "fmod_event.hpp"
#include "fmod_test.h"
#include "foundation/Managers/SoundSystem.h"

namespace {

// Works on the real data tree instead of a temporary one. Device output is off and the clock is
// simulated, so sound is produced only when a test asks for frames and measures them.
class SampleBanks : public testing::Test {
protected:
    void SetUp() override
    {
        FMODTest::setAudioOutputEnabled(false);
        FMODTest::setClock(clock_.function());
        previous_ = std::filesystem::current_path();
        // The banks are found by paths relative to the working directory, so this must come before
        // loadBanks.
        std::filesystem::current_path(TW_DATA_DIR);
        SoundSystem::init();
        SoundSystem::loadBanks();
    }

    void TearDown() override
    {
        // The sound system goes down while its data folder and clock are still in place. The
        // directory, clock and output setting belong to the whole process, so each is put back for
        // the tests that follow.
        SoundSystem::shutdown();
        std::filesystem::current_path(previous_);
        FMODTest::setClock({});
        FMODTest::setAudioOutputEnabled(true);
    }

    // Mixes the next frames and returns the largest absolute sample over all channels, 0 for
    // silence. Mixing moves playback on, so two calls in a row measure different stretches of the
    // sound.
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
        // The update completes the loading of the event's data and the request step then starts
        // the instance; in the opposite order there would be nothing to hear yet.
        SoundSystem::update();
        SoundSystem::updateInstances();
        EXPECT_GT(peakOfNextFrames(FMODTest::kMixRate / 2), 0.02f);
        // Stopped with no fade-out, and the clock moved on, so that the next path is measured
        // without this one's tail.
        SoundSystem::stopEventByName(path, 0);
        SoundSystem::updateInstances();
        clock_.advance(0.1);
        SoundSystem::update();
    }

    SoundSystem::playAmbience("Orvix_SFX/Environments/Prologue/MenuAmbiance");
    // Ambience needs two updates: the first gets its data ready, the second starts it.
    SoundSystem::update();
    SoundSystem::update();
    EXPECT_FALSE(SoundSystem::isAmbienceIdle());
    EXPECT_GT(peakOfNextFrames(2400), 0.01f);
}

// The newer factions' third spells play the second effects set, which the music project carries:
// every one of its eleven events sounds.
TEST_F(SampleBanks, EveryThirdSpellIsAudible)
{
    const char* paths[] = {
        "Orvix_SFX2/Battle/Corvale/Spell3_Eat",        "Orvix_SFX2/Battle/Corvale/Spell3_Projectile",
        "Orvix_SFX2/Battle/Corvale/Spell3_WandAttack", "Orvix_SFX2/Battle/Corvale/Spell3_WandPoof",
        "Orvix_SFX2/Battle/Kazmir/Spell3_Launcher",    "Orvix_SFX2/Battle/Kazmir/Spell3_PortalIdle",
        "Orvix_SFX2/Battle/Kazmir/Spell3_Projectile",  "Orvix_SFX2/Battle/Orrath/Spell3_HandBlast",
        "Orvix_SFX2/Battle/Orrath/Spell3_HandsSlideIn", "Orvix_SFX2/Battle/Velg/Spell3_CocoonForm",
        "Orvix_SFX2/Battle/Velg/Spell3_Projectile",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        ASSERT_GE(SoundSystem::playEvent(path), 0);
        SoundSystem::update();
        SoundSystem::updateInstances();
        // One running instance ties the peak measured next to this event.
        EXPECT_EQ(FMODTest::playingCount(SoundSystem::getEventSystem(), path), 1);
        EXPECT_GT(peakOfNextFrames(FMODTest::kMixRate / 2), 0.02f);
        SoundSystem::stopEventByName(path, 0);
        SoundSystem::updateInstances();
        clock_.advance(0.1);
        SoundSystem::update();
    }
}

// The director's own cues, the chapter cutscenes' music and the tracks the sample campaign registers.
TEST_F(SampleBanks, EveryCueTheGameNamesExists)
{
    const char* cues[] = {"Title",  "MPMenus", "BattleIntro", "Victory",  "Defeat",  "EndCredit",
                          "Campaign_Intro", "Battle1", "Battle2", "Battle3", "Battle3B", "Battle4",
                          "Battle4B", "Battle5", "Battle6", "Stop", "Prologue_Intro", "Royal1B", "Sad1",
                          "Kazmir_AdvMap2", "Positive2", "Map1", "Map2"};
    // An unknown cue leaves the current name empty, so getting the name back proves that the cue
    // exists. No update is needed for that, and only the title is then listened to.
    for (const char* cue : cues) {
        SoundSystem::playMusicCue(cue);
        EXPECT_EQ(SoundSystem::currentCueName(), cue);
        SoundSystem::stopMusic();
    }
    SoundSystem::playMusicCue("Title");
    SoundSystem::update();
    EXPECT_GT(peakOfNextFrames(FMODTest::kMixRate), 0.01f);
}

TEST_F(SampleBanks, ACueBegunOverAnotherEndsTheFirst)
{
    SoundSystem::playMusicCue("Title");
    SoundSystem::update();
    // The level of a single cue serves as the yardstick: with a peak of 0.5, the limit further
    // down would be 0.6, which leaves little room for a second cue on top.
    const float one = peakOfNextFrames(FMODTest::kMixRate);
    ASSERT_GT(one, 0.01f);
    SoundSystem::playMusicCue("Battle1");
    SoundSystem::update();
    // Gives the first cue 0.6 s to fade out before the level is taken again.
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
        // A file that cannot be opened has no lines, and the loop below would then pass without
        // checking anything.
        ASSERT_TRUE(in) << name;
        // Searching backwards from position 0 can only match at the start of the line: "key x"
        // gives 0 and fails, while "event UI/key" gives npos and passes.
        for (std::string line; std::getline(in, line);)
            EXPECT_NE(line.rfind("key", 0), 0u) << name << ": " << line;
    }
}

// The mapping table drives the tool: every event and cue needs its row, the rows agree with the
// sources on looping, and a missing sound file names the package it comes with.
TEST(SoundBankTool, TheTableGivesEveryEventItsSound)
{
    const auto folder = std::filesystem::temp_directory_path() / "tw_sound_bank_tool";
    // Clears what an interrupted earlier run may have left, since old output could satisfy the
    // checks below.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "pkg" / "data" / "core" / "sounds");
    // The content is no real sound: the tool has to find and copy the file, not decode it.
    std::ofstream(folder / "pkg" / "data" / "core" / "sounds" / "a.ogg") << "not really";
    // Writes a file in the test folder and returns its path. The temporary stream closes at the
    // end of its statement, so the text is on disk before anyone reads it.
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream(folder / name) << text;
        return (folder / name).string();
    };
    const std::string source = write("P.fev.src", "event UI/A\nevent Amb/B loop\ncue C length=2\n");
    // Each call starts with an empty table, so one case cannot lend rows to the next. The project
    // is built only if the table could be read, and error holds the message of whichever step
    // refused.
    auto build = [&](const std::string& table, std::string& error) {
        SoundBanks::MappingTable mappings;
        std::map<std::string, bool> used;
        return SoundBanks::readMappings(write("t.txt", table), mappings, error) &&
               SoundBanks::buildProject(source, mappings, (folder / "pkg").string(), (folder / "out").string(), used,
                                        error);
    };
    std::string error;
    // After the sound file come start, length, volume and looping, with "-" for a value not given.
    // The row 0.25 1 0.5 - therefore becomes start=0.25 length=1 volume=0.5. In the second row,
    // start 0 and volume 1 are the defaults and are left out of the output. The category comes
    // from the event's first folder.
    ASSERT_TRUE(build("event UI/A data/core/sounds/a.ogg 0.25 1 0.5 -\n"
                      "event Amb/B data/core/sounds/a.ogg 0 - 1 loop\n"
                      "cue C - - - - -\n",
                      error))
        << error;
    std::ifstream in(folder / "out" / "P.fev.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("event UI/A category=SFX/Sound/UI wav=sounds/a.ogg start=0.25 length=1 volume=0.5\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("event Amb/B loop category=SFX/Sound/Amb wav=sounds/a.ogg\n"), std::string::npos) << text;
    EXPECT_NE(text.find("cue C length=2\n"), std::string::npos) << "silent by its row: " << text;
    EXPECT_TRUE(std::filesystem::exists(folder / "out" / "sounds" / "a.ogg"));

    struct Case {
        const char* table;
        // A piece of the expected message, enough to tell this refusal from the others.
        const char* reason;
    } const refused[] = {
        {"event UI/A data/core/sounds/a.ogg 0 - 1 -\ncue C - - - - -\n", "Amb/B has no row"},
        {"event UI/A data/core/sounds/a.ogg 0 - 1 -\nevent Amb/B data/core/sounds/a.ogg 0 - 1 -\ncue C - - - - -\n",
         "disagree on \"loop\""},
        {"event UI/A data/core/music/x.ogg 0 - 1 -\nevent Amb/B data/core/sounds/a.ogg 0 - 1 loop\ncue C - - - - -\n",
         "wesnoth-1.16-music"},
        {"event UI/A ../a.ogg 0 - 1 -\n", "inside the packages' folder"},
        {"event UI/A - - - - -\nevent UI/A - - - - -\n", "given twice"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.table);
        // Without this, a message left from the case before could satisfy the search.
        error.clear();
        EXPECT_FALSE(build(c.table, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    std::filesystem::remove_all(folder);
}
