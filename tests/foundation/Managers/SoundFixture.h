// Runs each test in a temporary data folder holding two small described sound projects, on a
// simulated clock, with the sound system brought up and its banks loaded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "fmod_event.hpp"
#include "fmod_test.h"
#include "foundation/Managers/SoundSystem.h"

namespace soundtest {

// Lengths are in seconds and fade-outs in milliseconds; tests choose their clock steps by them.
// Battle/Common/Broken names a sound file that is not written anywhere, so the event exists but
// its data fails to load. The two looping environments serve as ambiences.
inline const char* const kSfxProject = R"(project Orvix_SFX
category SFX
category SFX/Sound/Adventure
category SFX/Sound/Environments
category SFX/Sound/UI
category SFX/Sound/Battle
category SFX/Sound/SpecialBattle
event UI/Menu_Select category=SFX/Sound/UI length=0.5
event UI/Error category=SFX/Sound/UI length=0.5
event Adventure/Common/Collect_Gold category=SFX/Sound/Adventure length=0.5
event Adventure/Prologue/Door category=SFX/Sound/Adventure length=0.5
event Battle/Common/Formation_Small category=SFX/Sound/Battle length=0.5 fadeout=200
event Battle/Thessil/Wall_Formation category=SFX/Sound/Battle length=0.5
event SpecialBattle/Common/BossDeath_Small category=SFX/Sound/SpecialBattle length=0.5
event Battle/Common/Broken category=SFX/Sound/Battle wav=missing.wav
event Environments/Prologue/Overworld category=SFX/Sound/Environments loop fadeout=300
param VoiceSwitch 0 1
event Environments/Prologue/MenuAmbiance category=SFX/Sound/Environments loop fadeout=300
param VoiceSwitch 0 1
)";

// A cue with a length ends by itself once that time has passed: BattleIntro, at 3 s, is over after
// a frame of 3.5 s.
inline const char* const kMusicProject = R"(project Orvix_Music
cue Title
cue MPMenus
cue BattleIntro length=3
cue Victory length=5
cue Defeat length=5
cue EndCredit length=5
cue Campaign_Intro length=5
cue Battle1
cue Battle2
cue Battle3
cue Battle3B
cue Battle4
cue Battle4B
cue Battle5
cue Battle6
cue Map1
cue Map2
cue Stop length=0.5
musicparam RandomMusic 0 100
)";

inline void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class SoundTest : public testing::Test {
protected:
    void SetUp() override
    {
        FMODTest::setAudioOutputEnabled(false);
        FMODTest::setClock(clock_.function());
        // mkdtemp writes the final name over the X's, so this must be a writable array. The name
        // is unique, which keeps tests running side by side apart.
        char name[] = "/tmp/tw_sound_XXXXXX";
        folder_ = mkdtemp(name);
        writeText(folder_ / "res/audioPC/Orvix_SFX.fev.txt", kSfxProject);
        writeText(folder_ / "res/audioPC/Orvix_Music.fev.txt", kMusicProject);
        previous_ = std::filesystem::current_path();
        // The banks are looked up under the working directory, so the project files are written
        // and the directory changed before loadBanks.
        std::filesystem::current_path(folder_);
        SoundSystem::init();
        SoundSystem::loadBanks();
        // No mode is active at the start, so a test sees group data loaded only for the mask it
        // sets itself.
        SoundSystem::setGroupMask(0);
    }

    void TearDown() override
    {
        // The sound system is shut down before its folder is removed, and the process leaves the
        // folder before deleting it. The clock function is withdrawn while clock_ still exists.
        SoundSystem::shutdown();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
        FMODTest::setClock({});
    }

    // One frame as the application runs it: the sound system's update, then the request step.
    void frame(double seconds = 0.0)
    {
        // Time moves first, so that fades and lengths which end within this step are seen by the
        // update that follows. An event requested beforehand gets its data in that update and
        // starts in the request step.
        clock_.advance(seconds);
        SoundSystem::update();
        SoundSystem::updateInstances();
    }

    static int playing(const char* path)
    {
        return FMODTest::playingCount(SoundSystem::getEventSystem(), path);
    }

    static bool loaded(const char* path)
    {
        return FMODTest::isEventDataLoaded(SoundSystem::getEventSystem(), path);
    }

    FMODTest::ManualClock clock_;
    std::filesystem::path folder_;
    std::filesystem::path previous_;
};

} // namespace soundtest
