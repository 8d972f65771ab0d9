// The battle heard through its presentation back end: the board's cues start sound events, its loops
// stop with their own fade-out, and the battle's sound groups follow its mode.
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Entities/Wall.h"
#include "src/Game/PuzzleState/Presentation/BattleView.h"
#include "tests/foundation/Managers/SoundFixture.h"

namespace {

class BattleSoundTest : public soundtest::SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        setBattlePresentation(&view);
    }
    void TearDown() override
    {
        setBattlePresentation(nullptr);
        SoundTest::TearDown();
    }
    BattleView view;
};

TEST_F(BattleSoundTest, TheBoardsCuesArePlayedAndItsLoopsStopped)
{
    // A wall of the third faction forms: its faction's wall sound, started once its data is in.
    Wall::playFormationSound(2);
    frame();
    EXPECT_EQ(playing("Orvix_SFX/Battle/Thessil/Wall_Formation"), 1);

    view.playSound("Orvix_SFX/Battle/Common/Formation_Small");
    frame();
    ASSERT_EQ(playing("Orvix_SFX/Battle/Common/Formation_Small"), 1);
    // Stopped by name, it keeps sounding through the event's own 200 ms fade-out.
    view.stopSound("Orvix_SFX/Battle/Common/Formation_Small");
    frame(0.1);
    EXPECT_EQ(playing("Orvix_SFX/Battle/Common/Formation_Small"), 1);
    frame(0.25);
    EXPECT_EQ(playing("Orvix_SFX/Battle/Common/Formation_Small"), 0);

    // A cue that no project describes, or "NULL", is silence and nothing else.
    view.playSound("Orvix_SFX/Battle/Kazmir/Wall_Formation_Combo");
    view.playSound("NULL");
    view.playSound(nullptr);
    frame();
    EXPECT_EQ(playing("Orvix_SFX/Battle/Thessil/Wall_Formation"), 1);
}

TEST_F(BattleSoundTest, TheBattlesGroupsLoadInItsModeAndLeaveWithIt)
{
    view.setSoundGroupMask(SoundSystem::MODE_BATTLE);
    view.loadSoundGroup(5, "Orvix_SFX/Battle/Thessil");
    view.loadSoundGroup(8, "Orvix_SFX/SpecialBattle/Common");
    EXPECT_EQ(SoundSystem::groupSlotPath(SoundSystem::findGroupSlot(5)), "Orvix_SFX/Battle/Thessil");
    EXPECT_TRUE(loaded("Orvix_SFX/Battle/Thessil/Wall_Formation"));
    EXPECT_TRUE(loaded("Orvix_SFX/SpecialBattle/Common/BossDeath_Small"));

    // Back on the map the battle's samples are let go; leaving unloads the slots.
    SoundSystem::setGroupMask(SoundSystem::MODE_ADVENTURE);
    EXPECT_FALSE(loaded("Orvix_SFX/Battle/Thessil/Wall_Formation"));
    for (int32_t slot : {8, 5}) view.unloadSoundGroup(slot);
    EXPECT_EQ(SoundSystem::findGroupSlot(5), -1);
    EXPECT_EQ(SoundSystem::findGroupSlot(8), -1);
}

} // namespace
