/*
 * Checks the sound system on the two small projects of the fixture. A play call only files a
 * request and returns a handle. The event system's update brings the data in, and the request step
 * after it starts and stops instances, so the tests call frame between a request and its visible
 * effect. Group slots decide which data is held for the current mode, while ambience and music
 * each have one current item. The later tests take the system down and bring it up again, also
 * with a loader thread and with an unusual driver.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SoundFixture.h"

using soundtest::SoundTest;

namespace {

// Full paths begin with the project's name, followed by the group and event as the project text
// gives them.
const char* const kSelect = "Orvix_SFX/UI/Menu_Select";
const char* const kFormation = "Orvix_SFX/Battle/Common/Formation_Small";
const char* const kOverworld = "Orvix_SFX/Environments/Prologue/Overworld";
const char* const kMenuAmbience = "Orvix_SFX/Environments/Prologue/MenuAmbiance";

} // namespace

TEST_F(SoundTest, HandlesRiseAndStopRequestsLeaveGaps)
{
    const int32_t first = SoundSystem::playEvent(kSelect);
    ASSERT_GE(first, 1);
    // Neither "NULL" nor a path the projects lack consumes a handle.
    EXPECT_EQ(SoundSystem::playEvent("NULL"), -1);
    EXPECT_EQ(SoundSystem::playEvent("Orvix_SFX/UI/NoSuchEvent"), -1);
    const int32_t second = SoundSystem::playEvent(kSelect);
    EXPECT_EQ(second, first + 1);

    frame();
    ASSERT_EQ(playing(kSelect), 2);
    EXPECT_EQ(SoundSystem::stopEvent(first), 1);
    const int32_t third = SoundSystem::playEvent(kFormation);
    // Stop requests draw from the same counter as handles: if first is 1 and second 2, the stop
    // takes 3 and this start gets 4.
    EXPECT_EQ(third, second + 2);

    // The first instance's stop request is cancelled and filed again beside the second's.
    EXPECT_EQ(SoundSystem::stopEventByName(kSelect, -1), 1);
    const int32_t fourth = SoundSystem::playEvent(kFormation);
    // Two stops are filed, one for each running instance: after 4 they take 5 and 6, so this start
    // gets 7.
    EXPECT_EQ(fourth, third + 3);
}

TEST_F(SoundTest, TheFirstHandleOfAProcessCanBeStopped)
{
    const int32_t handle = SoundSystem::playEvent(kSelect);
    // Numbering starts above 0, which keeps 0 and the negative values free to mean no instance;
    // stopEvent answers -1 for them, as checked below.
    EXPECT_GT(handle, 0);
    frame();
    EXPECT_EQ(SoundSystem::stopEvent(handle), 1);
    frame();
    EXPECT_EQ(playing(kSelect), 0);
    EXPECT_EQ(SoundSystem::stopEvent(0), -1);
    EXPECT_EQ(SoundSystem::stopEvent(-5), -1);
}

TEST_F(SoundTest, AnEventStartsOnTheFrameItsDataIsReady)
{
    const int32_t handle = SoundSystem::playEvent(kSelect);
    // The request step before the event system's update still finds the data loading.
    SoundSystem::updateInstances();
    EXPECT_EQ(playing(kSelect), 0);
    EXPECT_EQ(SoundSystem::stopEvent(handle), -1) << "a pending instance cannot be stopped by handle";

    frame();
    EXPECT_EQ(playing(kSelect), 1);

    // Its data fails to load: the request is dropped without a sound.
    const int32_t broken = SoundSystem::playEvent("Orvix_SFX/Battle/Common/Broken");
    // The path exists, so a handle is given. That the data cannot be loaded only shows in the
    // frames after.
    ASSERT_GT(broken, 0);
    frame();
    frame();
    EXPECT_EQ(playing("Orvix_SFX/Battle/Common/Broken"), 0);
    EXPECT_EQ(SoundSystem::stopEvent(broken), -1);
}

TEST_F(SoundTest, FinishedInstancesArePrunedByTheUpdate)
{
    const int32_t handle = SoundSystem::playEvent(kSelect);
    frame();
    clock_.advance(1.0);
    // Updates the event system alone. The 0.5 s event has ended by now, but the pruning belongs to
    // SoundSystem::update, which has not run.
    SoundSystem::getEventSystem()->update();
    // Finished, not yet pruned: the handle is still known.
    EXPECT_EQ(SoundSystem::stopEvent(handle), 1);
    frame();
    EXPECT_EQ(SoundSystem::stopEvent(handle), -1);
}

TEST_F(SoundTest, StopByNameCancelsPendingStartsAndAppliesTheFadeOut)
{
    SoundSystem::playEvent(kSelect);
    // The -1 only says that no active instance was found. The waiting start is cancelled all the
    // same, as the two frames below show.
    EXPECT_EQ(SoundSystem::stopEventByName(kSelect, 100), -1) << "only pending, none active";
    frame();
    frame();
    EXPECT_EQ(playing(kSelect), 0);

    SoundSystem::playEvent(kFormation);
    frame();
    ASSERT_EQ(playing(kFormation), 1);
    EXPECT_EQ(SoundSystem::stopEventByName(kFormation, 50), 1);
    frame();
    EXPECT_EQ(playing(kFormation), 1) << "a non-immediate stop keeps playing through its fade-out";
    // Sixty milliseconds outlast the 50 ms given, whereas the event's own 200 ms would still be
    // running.
    frame(0.06);
    EXPECT_EQ(playing(kFormation), 0) << "the fade-out given replaced the event's own 200 ms";
}

TEST_F(SoundTest, PlayUniqueEventStopsTheRunningInstanceFirst)
{
    SoundSystem::playEvent(kSelect);
    frame();
    const int32_t handle = SoundSystem::playUniqueEvent(kSelect, -1);
    EXPECT_GT(handle, 0);
    frame();
    frame();
    // The clock has not moved, so without the stop both half-second instances would be playing and
    // the count would be 2.
    EXPECT_EQ(playing(kSelect), 1);
}

TEST_F(SoundTest, GroupSlotsKeepOnePathAndNineSlots)
{
    SoundSystem::loadGroup("Orvix_SFX/UI", SoundSystem::GROUP_UI, SoundSystem::MODE_ALWAYS, false);
    // The path decides here: the second call brings a new id and mode, but the path already has
    // its slot.
    SoundSystem::loadGroup("Orvix_SFX/UI", 7, SoundSystem::MODE_BATTLE, false);
    EXPECT_EQ(SoundSystem::findGroupSlot(7), -1) << "a path already loaded is not loaded twice";

    SoundSystem::loadGroup("Orvix_SFX/NoSuchGroup", 3, 2, false);
    EXPECT_EQ(SoundSystem::findGroupSlot(3), -1) << "a group the projects lack leaves no slot";

    const char* paths[] = {"Orvix_SFX/Adventure/Common", "Orvix_SFX/Adventure/Prologue", "Orvix_SFX/Battle/Common",
                           "Orvix_SFX/Battle/Thessil", "Orvix_SFX/Environments/Prologue", "Orvix_SFX/Adventure",
                           "Orvix_SFX/Battle", "Orvix_SFX/Environments"};
    for (int i = 0; i < 8; ++i)
        SoundSystem::loadGroup(paths[i], 10 + i, 2, false);
    // UI holds slot 0 and the refused group used none, so ids 10 to 17 fill slots 1 to 8 in order,
    // for example id 12 in slot 3.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(SoundSystem::findGroupSlot(10 + i), i + 1);
    SoundSystem::loadGroup("Orvix_SFX/SpecialBattle", 30, 4, false);
    EXPECT_EQ(SoundSystem::findGroupSlot(30), -1) << "no tenth slot";

    // A known id takes its own slot over with the new path.
    SoundSystem::loadGroup("Orvix_SFX/SpecialBattle", 17, 4, false);
    EXPECT_EQ(SoundSystem::groupSlotPath(8), "Orvix_SFX/SpecialBattle");
    SoundSystem::unloadGroup(17);
    EXPECT_EQ(SoundSystem::findGroupSlot(17), -1);
    EXPECT_EQ(SoundSystem::groupSlotPath(8), "");
}

TEST_F(SoundTest, TheModeMaskSwapsAdventureDataForBattleData)
{
    SoundSystem::loadGroup("Orvix_SFX/UI", SoundSystem::GROUP_UI, SoundSystem::MODE_ALWAYS, false);
    SoundSystem::loadGroup("Orvix_SFX/Adventure/Common", SoundSystem::GROUP_ADVENTURE_COMMON,
                           SoundSystem::MODE_ADVENTURE, false);
    SoundSystem::loadGroup("Orvix_SFX/Battle/Common", SoundSystem::GROUP_BATTLE_COMMON, SoundSystem::MODE_BATTLE,
                           false);
    // The last argument, true, makes the group load on demand: its data comes in when one of its
    // events is played, not when the mask changes.
    SoundSystem::loadGroup("Orvix_SFX/Environments/Prologue", SoundSystem::GROUP_MAP_ENVIRONMENT, 6, true);

    SoundSystem::setGroupMask(SoundSystem::MODE_ADVENTURE);
    frame();
    EXPECT_TRUE(loaded(kSelect));
    EXPECT_TRUE(loaded("Orvix_SFX/Adventure/Common/Collect_Gold"));
    EXPECT_FALSE(loaded(kFormation));
    EXPECT_FALSE(loaded(kOverworld)) << "a load-on-demand group never loads ahead";

    // The UI group is registered for every mode and so stays loaded across the change, while the
    // adventure and battle groups trade places.
    SoundSystem::setGroupMask(SoundSystem::MODE_BATTLE);
    frame();
    EXPECT_EQ(SoundSystem::getGroupMask(), SoundSystem::MODE_BATTLE);
    EXPECT_TRUE(loaded(kSelect));
    EXPECT_FALSE(loaded("Orvix_SFX/Adventure/Common/Collect_Gold"));
    EXPECT_TRUE(loaded(kFormation));
}

TEST_F(SoundTest, AmbienceGoesOnForTheSamePathAndFadesOutForAnother)
{
    SoundSystem::playAmbience(kOverworld);
    frame();
    EXPECT_EQ(playing(kOverworld), 0) << "its data is still loading";
    frame();
    ASSERT_EQ(playing(kOverworld), 1) << "the upkeep starts it once ready";
    EXPECT_FALSE(SoundSystem::isAmbienceIdle());
    EXPECT_EQ(SoundSystem::currentAmbiencePath(), kOverworld);

    // Asking for the running ambience again must neither restart nor double it, so the count stays
    // at 1.
    SoundSystem::playAmbience(kOverworld);
    frame();
    EXPECT_EQ(playing(kOverworld), 1);

    SoundSystem::setAmbienceParameter("VoiceSwitch", 1.0f);
    SoundSystem::playAmbience(kMenuAmbience);
    frame();
    frame();
    EXPECT_EQ(playing(kMenuAmbience), 1);
    EXPECT_EQ(playing(kOverworld), 1) << "the old ambience fades out";
    // Half a second outlasts the 300 ms fade-out of the old ambience. The frame after it gives the
    // upkeep the chance to free the data, which is not possible while the event still plays.
    frame(0.5);
    frame();
    EXPECT_EQ(playing(kOverworld), 0);
    EXPECT_FALSE(loaded(kOverworld)) << "its data is freed once it has stopped";

    SoundSystem::stopAmbience();
    // Idle is reported at once, without waiting for a frame or for the fade-out.
    EXPECT_TRUE(SoundSystem::isAmbienceIdle());
}

TEST_F(SoundTest, MusicCuesEndIntoStop)
{
    EXPECT_TRUE(SoundSystem::isMusicIdle());
    SoundSystem::playMusicCue("Title");
    frame();
    EXPECT_EQ(SoundSystem::currentCueName(), "Title");
    EXPECT_FALSE(SoundSystem::isMusicIdle());

    SoundSystem::stopMusic();
    // Name and idle state change with the call itself, before a frame has run. The one-second
    // frame below outlasts the 0.5 s Stop cue, so the next request starts from quiet.
    EXPECT_EQ(SoundSystem::currentCueName(), "");
    EXPECT_TRUE(SoundSystem::isMusicIdle());
    frame(1.0);

    // An unknown cue is ignored without disturbing anything: the name stays empty and the music
    // idle.
    SoundSystem::playMusicCue("NoSuchCue");
    EXPECT_EQ(SoundSystem::currentCueName(), "");
    EXPECT_TRUE(SoundSystem::isMusicIdle());

    SoundSystem::playMusicCue("BattleIntro");
    frame();
    EXPECT_FALSE(SoundSystem::isMusicIdle());
    frame(3.5);
    EXPECT_TRUE(SoundSystem::isMusicIdle()) << "a timed cue ends by itself";
}

TEST_F(SoundTest, VolumesAreZeroUntilTheBanksAreLoaded)
{
    SoundSystem::setSfxVolume(0.25f);
    SoundSystem::setMusicVolume(0.5f);
    EXPECT_FLOAT_EQ(SoundSystem::getSfxVolume(), 0.25f);
    EXPECT_FLOAT_EQ(SoundSystem::getMusicVolume(), 0.5f);

    SoundSystem::shutdown();
    // The volumes live in the categories that come with the banks. Without them the getters return
    // 0 and the setters have nothing to act on.
    EXPECT_EQ(SoundSystem::getSfxVolume(), 0.0f);
    EXPECT_EQ(SoundSystem::getMusicVolume(), 0.0f);
    SoundSystem::setSfxVolume(1.0f);   // no category any more: nothing happens
    EXPECT_EQ(SoundSystem::playEvent(kSelect), -1);
    EXPECT_EQ(SoundSystem::stopEventByName(kSelect, -1), -1);

    // Only init, no loadBanks: this is the state between the two, in which events are accepted but
    // volumes and groups are not there yet.
    SoundSystem::init();
    SoundSystem::playEvent(kSelect);   // playable before the banks: the event system is enough
    EXPECT_EQ(SoundSystem::getSfxVolume(), 0.0f);
    SoundSystem::loadGroup("Orvix_SFX/UI", SoundSystem::GROUP_UI, SoundSystem::MODE_ALWAYS, false);
    EXPECT_EQ(SoundSystem::findGroupSlot(SoundSystem::GROUP_UI), -1) << "no groups before the banks";
}

TEST_F(SoundTest, ShutdownForgetsEveryInstanceOfTheReleasedSystem)
{
    // Together with the calls below this leaves something of every kind behind: running instances,
    // a waiting start, an ambience and a cue.
    const int32_t handle = SoundSystem::playEvent(kSelect);
    SoundSystem::playEvent(kFormation);
    frame();
    SoundSystem::playEvent(kSelect);   // still pending at shutdown
    SoundSystem::playAmbience(kOverworld);
    SoundSystem::playMusicCue("Title");

    SoundSystem::shutdown();
    // The old instances belonged to the event system that was released. Anything remembered across
    // this point would refer to objects that are gone.
    SoundSystem::init();
    SoundSystem::loadBanks();
    EXPECT_EQ(SoundSystem::stopEvent(handle), -1);
    EXPECT_EQ(SoundSystem::stopEventByName(kSelect, -1), -1);
    EXPECT_TRUE(SoundSystem::isAmbienceIdle());
    EXPECT_TRUE(SoundSystem::isMusicIdle());
    frame();
    // The start still waiting at shutdown must not be carried out by the new system.
    EXPECT_EQ(playing(kSelect), 0);
}

TEST_F(SoundTest, DeviceLossPausesOnlyGameplaySounds)
{
    SoundSystem::playEvent(kFormation);
    SoundSystem::playEvent(kSelect);
    frame();
    SoundSystem::pauseGameplayCategories();
    FMOD::EventCategory* battle = nullptr;
    FMOD::EventCategory* ui = nullptr;
    SoundSystem::getEventSystem()->getCategory("SFX/Sound/Battle", &battle);
    SoundSystem::getEventSystem()->getCategory("SFX/Sound/UI", &ui);
    // Each flag begins as the opposite of what is expected, so a getPaused that wrote nothing
    // would fail the checks.
    bool battlePaused = false;
    bool uiPaused = true;
    battle->getPaused(&battlePaused);
    ui->getPaused(&uiPaused);
    EXPECT_TRUE(battlePaused);
    EXPECT_FALSE(uiPaused);
    SoundSystem::resumeGameplayCategories();
    battle->getPaused(&battlePaused);
    EXPECT_FALSE(battlePaused);

    SoundSystem::stopAllCategories();
    frame(1.0);
    EXPECT_EQ(playing(kFormation), 0);
    EXPECT_EQ(playing(kSelect), 0);
}

// The start-up loader loads the banks and the common groups on its own thread while the main
// thread goes on with its frames; run under the thread sanitizer this shows the hand-over.
TEST_F(SoundTest, BanksLoadOnAnotherThreadWhileFramesRun)
{
    // Brings the system back to the point before the banks, so that the loader thread really has
    // them to load.
    SoundSystem::shutdown();
    SoundSystem::init();
    // Set after the loader's last call, and the one variable the two threads share directly.
    std::atomic<bool> done{false};
    std::thread preload([&] {
        SoundSystem::loadBanks();
        SoundSystem::loadGroup("Orvix_SFX/Adventure/Common", 1, 2, false);
        SoundSystem::loadGroup("Orvix_SFX/Battle/Common", 4, 4, false);
        SoundSystem::loadGroup("Orvix_SFX/UI", 0, -1, false);
        // Must follow loadBanks on this thread, since before that there is no category to take the
        // volume.
        SoundSystem::setSfxVolume(0.75f);
        done.store(true);
    });
    int handles = 0;
    while (!done.load()) {
        if (SoundSystem::playEvent(kSelect) > 0)
            ++handles;
        // The main thread goes through the same update, request and volume calls as a normal
        // frame, at whatever point the loading has reached.
        SoundSystem::update();
        SoundSystem::updateInstances();
        SoundSystem::getMusicVolume();
    }
    // The loader must be finished before its results are checked, and a thread object may not be
    // destroyed while still joinable.
    preload.join();
    EXPECT_GE(SoundSystem::findGroupSlot(0), 0);
    EXPECT_FLOAT_EQ(SoundSystem::getSfxVolume(), 0.75f);
    SoundSystem::playMusicCue("Title");
    EXPECT_EQ(SoundSystem::currentCueName(), "Title");
}

// A sound card that refuses its control-panel speaker mode, emulated hardware and the driver name
// that asks for a float software format: the bring-up goes through each fall-back and still plays.
TEST_F(SoundTest, BringUpCarriesOnOverAnAwkwardDriver)
{
    SoundSystem::shutdown();
    FMODTest::Driver driver;
    driver.name = "SigmaTel High Definition Audio";
    driver.caps = FMOD_CAPS_HARDWARE_EMULATED;
    driver.speakerMode = FMOD_SPEAKERMODE_5POINT1;
    driver.maxOutputChannels = 2;
    // The driver is set between shutdown and init because the bring-up is what examines it. Here
    // it claims 5.1 speakers but has only two output channels.
    FMODTest::setDriver(driver);
    SoundSystem::init();
    // The driver setting outlives this test, so the default goes back as soon as the bring-up is
    // done.
    FMODTest::setDriver(FMODTest::Driver{});
    SoundSystem::loadBanks();
    EXPECT_GT(SoundSystem::playEvent(kSelect), 0);
    frame();
    EXPECT_EQ(playing(kSelect), 1);
}
