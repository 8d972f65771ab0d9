/*
 * Checks the music director's state machine against a fake map and a simulated clock. A request
 * call such as playTitle only sets a state. The next step runs the director's update, which starts
 * the cue once its timer and the group mask allow it and goes back to idle, and the tests read the
 * result through the sound system's current cue name. The director and the sound system are
 * process-wide, so the fixture drains and silences them before each test. The map context has to
 * be set before the director's init and taken away before the fixture dies.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "SoundFixture.h"
#include "foundation/Managers/MusicDirector.h"
#include "foundation/Util.h"

namespace {

// The map state and script globals the director reads, as a test sets them.
struct FakeMap : MusicDirector::MapContext {
    int32_t node = 0;
    int32_t mapIndex = 0;
    int32_t queuedBattles = -1;
    int32_t currentNode() override { return node; }
    int32_t currentMapIndex() override { return mapIndex; }
    int32_t queuedBattleCounter() override { return queuedBattles; }
};

class MusicTest : public soundtest::SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        // The base fixture has already loaded the banks. Starting the sound system afresh leaves
        // it without them, so the groups that StartUpLoadsTheCommonGroups finds can only come from
        // the director's own init.
        SoundSystem::shutdown();
        SoundSystem::init();
        MusicDirector::setMapContext(&map_);
        MusicDirector::init();
        // Let a request an earlier test left behind run out (map music waits for the map's mode).
        SoundSystem::setGroupMask(SoundSystem::MODE_ADVENTURE);
        // Twenty seconds outlast the longest timer used in these tests, the 11 s of the victory
        // music. The limit of four keeps a state that never ends from hanging the run; the
        // assertion below reports it instead.
        for (int i = 0; i < 4 && MusicDirector::getState() != MusicDirector::STATE_IDLE; ++i)
            step(20.0f);
        SoundSystem::stopMusic();
        SoundSystem::stopAmbience();
        // The drained request may have started music or ambience, hence the two stops above. With
        // the mask back at 0, each test picks the mode it needs.
        SoundSystem::setGroupMask(0);
        step(0.0f);
        ASSERT_EQ(MusicDirector::getState(), MusicDirector::STATE_IDLE);
    }

    void TearDown() override
    {
        // The director holds the address of map_, which is destroyed with the fixture, so the
        // pointer goes first.
        MusicDirector::setMapContext(nullptr);
        MusicDirector::shutdown();
        SoundTest::TearDown();
    }

    // One frame of the game services: the director's update (which runs the sound system's), then
    // the render step's request pass.
    void step(float seconds)
    {
        // Both clocks must move by the same amount: the simulated one drives the event system, the
        // argument drives the director's timer.
        clock_.advance(seconds);
        MusicDirector::update(seconds);
        SoundSystem::updateInstances();
    }

    static std::string playingCue() { return SoundSystem::currentCueName(); }

    FakeMap map_;
};

} // namespace

TEST_F(MusicTest, StartUpLoadsTheCommonGroups)
{
    EXPECT_EQ(SoundSystem::groupSlotPath(SoundSystem::findGroupSlot(SoundSystem::GROUP_UI)), "Orvix_SFX/UI");
    EXPECT_GE(SoundSystem::findGroupSlot(SoundSystem::GROUP_ADVENTURE_COMMON), 0);
    EXPECT_GE(SoundSystem::findGroupSlot(SoundSystem::GROUP_BATTLE_COMMON), 0);
    // "Default" marks a battle track slot that nothing has been registered in.
    for (int i = 0; i < MusicDirector::BATTLE_TRACK_COUNT; ++i)
        EXPECT_EQ(MusicDirector::battleTrack(i), "Default");
}

TEST_F(MusicTest, MultiplayerMenusWaitForTheVictoryTimer)
{
    // Victory sets an 11 s timer. The menu request replaces the victory state but not the timer,
    // so it has to sit the time out.
    MusicDirector::playVictory();
    MusicDirector::playMultiplayerMenus();
    EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_MULTIPLAYER_MENUS);
    // Eleven steps of 0.999 s make 10.989 s, just short of the 11 s timer. The 0.02 s step after
    // the loop brings the total to 11.009 s and releases the cue.
    for (int second = 0; second < 11; ++second) {
        step(1.0f - 1e-3f);
        EXPECT_NE(playingCue(), "MPMenus") << "after " << second + 1 << " s";
    }
    step(0.02f);
    EXPECT_EQ(playingCue(), "MPMenus");
    EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_IDLE);
}

TEST_F(MusicTest, NamedSituationsStartTheirCueOnTheNextIdleFrame)
{
    struct Case {
        const char* name;
        std::function<void()> request;
        int32_t state;
        const char* cue;
        // Zero means that the request leaves the timer as it was, not that it clears it.
        float timer;
    };
    const Case cases[] = {
        {"title", MusicDirector::playTitle, MusicDirector::STATE_TITLE, "Title", 0.0f},
        {"battle intro", MusicDirector::playBattleIntro, MusicDirector::STATE_BATTLE_INTRO, "BattleIntro", 0.0f},
        {"victory", MusicDirector::playVictory, MusicDirector::STATE_VICTORY, "Victory", 11.0f},
        {"defeat", MusicDirector::playDefeat, MusicDirector::STATE_DEFEAT, "Defeat", 10.0f},
        {"end credits", MusicDirector::playEndCredits, MusicDirector::STATE_END_CREDITS, "EndCredit", 0.0f},
        {"campaign intro", MusicDirector::playCampaignIntro, MusicDirector::STATE_CAMPAIGN_INTRO, "Campaign_Intro",
         0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundSystem::playAmbience("Orvix_SFX/Environments/Prologue/Overworld");
        // An earlier case may have left a timer behind. Defeat sets 10 s and a step of 0 s uses up
        // none of it, so the end credits are compared with the value found here rather than with
        // 0.
        const float before = MusicDirector::getTimer();
        c.request();
        EXPECT_EQ(MusicDirector::getState(), c.state);
        EXPECT_EQ(MusicDirector::currentCue(), c.cue);
        // From the second case on, the previous case's cue was still playing, so an empty name
        // also shows that the request itself stops the old music without waiting for a step.
        EXPECT_EQ(playingCue(), "") << "nothing plays before the update";
        if (c.timer > 0.0f)
            EXPECT_EQ(MusicDirector::getTimer(), c.timer);
        else
            EXPECT_EQ(MusicDirector::getTimer(), before);
        step(0.0f);
        EXPECT_EQ(playingCue(), c.cue);
        EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_IDLE);
    }
}

TEST_F(MusicTest, TitleRestartsOnlyWhenItsMusicEnded)
{
    MusicDirector::playTitle();
    step(0.0f);
    ASSERT_EQ(playingCue(), "Title");
    MusicDirector::playTitle();
    EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_IDLE) << "the title music goes on";
    EXPECT_EQ(playingCue(), "Title");

    MusicDirector::playJingle("Orvix_SFX/UI/LevelUp");
    EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_JINGLE);
    // With the title's music gone, the same call that was ignored above is accepted, and it
    // displaces the waiting jingle.
    SoundSystem::stopMusic();
    MusicDirector::playTitle();
    EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_TITLE);
    MusicDirector::playJingle("Orvix_SFX/UI/LevelUp");
    EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_TITLE) << "no jingle while the title is requested";
}

TEST_F(MusicTest, AMapAndBattleSequence)
{
    map_.node = 5;
    // The two trailing flags are 0, 1 for node 5 and 1, 0 for node 9. Their effect shows below:
    // node 5 keeps its music through a battle and keeps its entry after the party leaves, while
    // node 9 does neither.
    MusicDirector::setNodeMusic("Map1", 5, 0, 1);
    MusicDirector::setNodeAmbience("Orvix_SFX/Environments/Prologue/Overworld", 5);
    MusicDirector::setNodeMusic("Map2", 9, 1, 0);
    SoundSystem::setGroupMask(SoundSystem::MODE_MENUS);

    MusicDirector::onMapLoaded();
    EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_MAP_MUSIC);
    step(0.0f);
    EXPECT_EQ(playingCue(), "") << "map music waits for the adventure mode";
    SoundSystem::setGroupMask(SoundSystem::MODE_ADVENTURE);
    step(0.0f);
    EXPECT_EQ(playingCue(), "Map1");
    EXPECT_EQ(SoundSystem::currentAmbiencePath(), "Orvix_SFX/Environments/Prologue/Overworld");

    // A battle on a node whose music goes on through battles.
    MusicDirector::enterBattleMusic();
    EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_KEEP_MAP_MUSIC);
    // The keep state outranks the intro: this request is ignored, and the step only returns the
    // director to idle.
    MusicDirector::playBattleIntro();
    step(0.0f);
    EXPECT_EQ(playingCue(), "Map1");
    EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_IDLE);

    // The node's own music plays already: only the ambience is refreshed.
    MusicDirector::requestMapMusic("Map1");
    EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_NODE_AMBIENCE);
    step(0.0f);

    // To node 9, whose music differs; node 5 keeps its own music.
    map_.node = 9;
    MusicDirector::onNodeChanged(5, 9);
    step(0.0f);
    EXPECT_EQ(playingCue(), "Map2");
    EXPECT_EQ(MusicDirector::findEntry(5)->music, "Map1");

    // A battle there uses the battle intro and a battle track of the registered ones.
    MusicDirector::addBattleTrack("Battle2");
    MusicDirector::addBattleTrack("Battle5");
    MusicDirector::playBattleIntro();
    step(0.0f);
    EXPECT_EQ(playingCue(), "BattleIntro");
    MusicDirector::enterBattleMusic();
    EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_BATTLE_TRACK);
    step(0.0f);
    const std::string track = playingCue();
    EXPECT_TRUE(track == "Battle2" || track == "Battle5") << track;

    // The battle flow's forced track wins on its own map only.
    MusicDirector::setForcedBattleTrack("Battle6", 3);
    // playBattleTrack acts at once, without a step. The forced track is tied to map 3: with
    // mapIndex 0 it is passed over, and with mapIndex 3 the same call plays it.
    MusicDirector::playBattleTrack();
    EXPECT_NE(playingCue(), "Battle6");
    map_.mapIndex = 3;
    MusicDirector::playBattleTrack();
    EXPECT_EQ(playingCue(), "Battle6");

    // Leaving node 9 for a node without an entry clears 9's borrowed music.
    map_.node = 12;
    MusicDirector::onNodeChanged(9, 12);
    EXPECT_EQ(MusicDirector::findEntry(9)->music, "");
    EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_MAP_MUSIC);
    // The track is added after the request was made but before the step, so the choice must happen
    // when the request is carried out. As the one map track registered here, Map2 is a certain
    // result.
    MusicDirector::addMapTrack("Map2");
    step(0.0f);
    EXPECT_EQ(playingCue(), "Map2") << "\"Default\" picks one of the map tracks";
}

TEST_F(MusicTest, PendingMapMusicIsRegisteredForTheCurrentNodeOnItsMap)
{
    map_.node = 4;
    map_.mapIndex = 2;
    // The second argument is the map index the music is meant for: 7 does not match the current 2,
    // so the load leaves node 4 without an entry.
    MusicDirector::setPendingMapMusic("Map2", 7);
    MusicDirector::onMapLoaded();
    EXPECT_EQ(MusicDirector::findEntry(4), nullptr) << "pending for another map";

    MusicDirector::setPendingMapMusic("Map2", 2);
    MusicDirector::onMapLoaded();
    ASSERT_NE(MusicDirector::findEntry(4), nullptr);
    EXPECT_EQ(MusicDirector::findEntry(4)->music, "Map2");
    EXPECT_EQ(MusicDirector::currentCue(), "Map2");
    MusicDirector::onMapLoaded();
    EXPECT_EQ(MusicDirector::findEntry(4)->music, "") << "pending music is used once; the entry is not its own";
}

TEST_F(MusicTest, TableAndTrackLimits)
{
    MusicDirector::registerMapEntry("Map1", 3, 1, true, false);
    EXPECT_EQ(MusicDirector::mapTable()[MusicDirector::MAP_ENTRY_COUNT - 1].nodeKey, 3)
        << "a new key takes the last free entry";
    // The same key finds the same entry again. The two booleans say which half is written: true,
    // false the music, and false, true the ambience.
    MusicDirector::registerMapEntry("amb", 3, 0, false, true);
    EXPECT_EQ(MusicDirector::findEntry(3)->ambience, "amb");
    EXPECT_EQ(MusicDirector::findEntry(3)->ownMusicFlag, 0) << "an ambience leaves the flags alone";

    // Key 3 already holds one entry and 114 is the fifteenth key of this loop, so a table of
    // fifteen is full after 113. The remaining keys go on calling into the full table, which must
    // simply drop them.
    for (int key = 100; key < 120; ++key)
        MusicDirector::registerMapEntry("Map2", key, 1, true, false);
    EXPECT_EQ(MusicDirector::findEntry(114), nullptr) << "no entry left for the fifteenth new key";

    MusicDirector::registerDefaultBattleTracks();
    EXPECT_EQ(MusicDirector::findEntry(3), nullptr) << "installing the default tracks resets the table";
    EXPECT_EQ(MusicDirector::battleTrack(7), "Battle6");
    // The default tracks leave no slot free, so a further track is dropped rather than put in
    // place of another.
    MusicDirector::addBattleTrack("Extra");
    for (int i = 0; i < MusicDirector::BATTLE_TRACK_COUNT; ++i)
        EXPECT_NE(MusicDirector::battleTrack(i), "Extra");
}

TEST_F(MusicTest, WithoutTracksABattleOnlyStopsTheMusic)
{
    MusicDirector::playTitle();
    step(0.0f);
    // No battle track is registered, so there is nothing to pick from and the title just ends.
    MusicDirector::enterBattleMusic();
    step(0.0f);
    EXPECT_EQ(playingCue(), "");
    EXPECT_TRUE(SoundSystem::isMusicIdle());
}

TEST_F(MusicTest, MusicNeverDrawsFromTheBattleGenerator)
{
    // Music picks must leave the shared generator untouched, because one extra draw would shift
    // every number that follows the seed. Comparing the whole state catches even a single draw.
    seedRandom(99);
    const RandomState before = getRandomState();
    MusicDirector::playBattle();
    for (int i = 0; i < 20; ++i)
        MusicDirector::playNextTrack();
    // With two tracks registered, "Default" really has to choose.
    MusicDirector::addMapTrack("Map1");
    MusicDirector::addMapTrack("Map2");
    MusicDirector::playMapMusic("Default");
    const RandomState after = getRandomState();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(MusicTest, ScriptWrappersReachTheSameOperations)
{
    map_.node = 8;
    MusicDirector::restoreMapMusic("Map1", 8, 1, 1);
    EXPECT_EQ(MusicDirector::findCurrentMapEntry()->music, "Map1");
    EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_MAP_MUSIC) << "the current node's music is requested";
    MusicDirector::restoreMapAmbience("Orvix_SFX/Environments/Prologue/Overworld");
    EXPECT_EQ(SoundSystem::currentAmbiencePath(), "Orvix_SFX/Environments/Prologue/Overworld");

    MusicDirector::playUniqueCue("Orvix_SFX/UI/Menu_Select", 30);
    step(0.0f);
    MusicDirector::playUniqueCue("Orvix_SFX/UI/Menu_Select", 30);
    step(0.0f);
    // The second call stops the first instance with a 30 ms fade-out. This step of 50 ms outlasts
    // the fade but not the 0.5 s event, so exactly the newer instance is left.
    step(0.05f);
    EXPECT_EQ(FMODTest::playingCount(SoundSystem::getEventSystem(), "Orvix_SFX/UI/Menu_Select"), 1);
}
