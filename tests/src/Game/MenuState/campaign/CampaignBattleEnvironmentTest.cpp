// The battle's view of the campaign: the adventure profile behind the current campaign, the unit
// unlocks (also a faction's last unit, recorded in the global save information), and the hint pages
// the battle and the map tutorials queue into the dialogue screen.

#include <gtest/gtest.h>

#include "src/Game/MapState/dialogue/DialogueCommands.h"
#include "src/Game/MapState/dialogue/DialogueState.h"
#include "src/Game/MenuState/campaign/CampaignBattleEnvironment.h"
#include "src/Game/MenuState/common/ProgramSaveHooks.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Saves/Profile.h"
#include "src/Saves/SaveData.h"
#include "src/Saves/SaveHooks.h"

namespace {

class CampaignEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        Profile::resetModuleForTests();
        for (int32_t slot = 0; slot < 4; ++slot) Profile::resetProfile(slot);
        resetSaveData();
        clearBattleFeatureBits();
        setBattleEnvironment(&environment);
        setSaveHooks(&hooks);
        installDialogueCommands(&dialogue);
    }
    void TearDown() override
    {
        installDialogueCommands(nullptr);
        setSaveHooks(nullptr);
        setBattleEnvironment(nullptr);
        setDialogueContext(0);
    }

    CampaignBattleEnvironment environment;
    ProgramSaveHooks hooks;
    DialogueState dialogue;
};

TEST_F(CampaignEnvironment, TheBattleReadsAndWritesTheAdventureProfile)
{
    Profile::setAdventureProfileStat(0, 1);
    Profile::setAdventureProfileStat(9, 250);
    EXPECT_EQ(battleEnv().currentCampaign(), 1);
    EXPECT_EQ(battleEnv().getAdventureStat(9), 250);

    // The tutorials' feature bits live in the profile, so that the campaign save keeps them.
    EXPECT_FALSE(isBattleFeatureBitSet(10));
    setBattleFeatureBit(10);
    EXPECT_TRUE(isBattleFeatureBitSet(10));
    EXPECT_NE(Profile::getAdventureProfileStat(31) & (1 << 10), 0);
}

TEST_F(CampaignEnvironment, UnlocksFromTheBattleAndFromTheScriptsReachTheProfile)
{
    EXPECT_FALSE(isAnyUnitUnlocked());
    unlockUnit(3);
    saveHooks().unlockUnit(6);
    EXPECT_EQ(Profile::getAdventureProfileStat(12), (1 << 3) | (1 << 6));
    EXPECT_TRUE(isUnitUnlocked(3));
    EXPECT_TRUE(isUnitUnlocked(6));
    EXPECT_FALSE(isUnitUnlocked(4));
    EXPECT_FALSE(isUnitUnlocked(384));
}

TEST_F(CampaignEnvironment, AFactionsLastUnitIsRecordedInTheGlobalInformation)
{
    const int32_t faction = 1;
    Profile::setProfileStat(1, 0, faction);
    unlockUnit(factionUnitCount(faction) - 1);
    EXPECT_FALSE(SaveData::isGlobalInfoBit(0, faction));
    saveHooks().unlockUnit(factionUnitCount(faction));
    EXPECT_TRUE(SaveData::isGlobalInfoBit(0, faction));
    EXPECT_FALSE(SaveData::isGlobalInfoBit(0, 0));
}

TEST_F(CampaignEnvironment, HintPagesAreQueuedIntoTheDialogueOverTheBattle)
{
    battleEnv().setDialogueContext(4);
    const int32_t pages[3] = {371, 764, 374};
    battleEnv().showBattleHint(pages, 3);
    EXPECT_TRUE(dialogue.isOverBattle());
    EXPECT_EQ(dialogue.queuedCount(), 3);

    battleEnv().showBattleHint(pages, 0);
    EXPECT_EQ(dialogue.queuedCount(), 3);
}

// A map lesson's pages come from the tutorial string group while the map's own lines keep the
// campaign's: they name their group, and the dialogue closes itself after the last of them.
TEST_F(CampaignEnvironment, MapLessonPagesReadTheTutorialGroupInTheTutorialMode)
{
    setDialogueContext(1);
    const int32_t pages[2] = {0, 3};
    battleEnv().showTutorialPages(pages, 2);
    EXPECT_TRUE(dialogue.isTutorial());
    EXPECT_FALSE(dialogue.isOverBattle());
    ASSERT_EQ(dialogue.queuedCount(), 2);
    EXPECT_EQ(dialogue.queuedEntry(0).textGroup, 4);
    EXPECT_EQ(dialogue.queuedEntry(0).textId, 0);
    EXPECT_EQ(dialogue.queuedEntry(1).textId, 3);
    EXPECT_EQ(dialogue.queuedEntry(1).portrait, -1);
    EXPECT_EQ(getDialogueContext(), 1);
}

} // namespace
