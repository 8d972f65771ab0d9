// The map's parts of a campaign save: what the player did on the map (the objectives, the resource
// nodes already taken) comes back from the save, whatever the map held in between.
#include <gtest/gtest.h>

#include "src/Game/MapState/CampaignObjectives.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/MapState/ProgramSaves.h"
#include "src/Saves/SaveData.h"
#include "src/Saves/SaveGame.h"

namespace {

class ProgramSavesTest : public ::testing::Test {
protected:
    MapSaveHooks hooks;
    void SetUp() override
    {
        resetSaveData();
        CampaignObjectives::reset();
        MapState::resetResourceNodes();
        setSaveHooks(&hooks);
    }
    void TearDown() override
    {
        setSaveHooks(nullptr);
        CampaignObjectives::reset();
        MapState::resetResourceNodes();
    }
};

TEST_F(ProgramSavesTest, ObjectivesAndTakenResourceNodesComeBackFromTheCampaignSave)
{
    CampaignObjectives::set(1, 1);
    CampaignObjectives::set(20, OBJECTIVE_DONE);
    ASSERT_TRUE(MapState::markResourceNodeUsed(48, 3));
    ASSERT_TRUE(MapState::markResourceNodeUsed(49, 7));
    ASSERT_NE(SaveGame::saveCampaign(SaveData::campaignBit(0)), nullptr);

    // The map moves on after the save: another objective, another node, one forgotten.
    CampaignObjectives::reset();
    CampaignObjectives::set(2, 5);
    MapState::resetResourceNodes();
    ASSERT_TRUE(MapState::markResourceNodeUsed(48, 5));

    SaveGame::loadCampaign(SaveData::campaignBit(0));
    EXPECT_EQ(CampaignObjectives::get(1), 1);
    EXPECT_EQ(CampaignObjectives::get(2), 0);
    EXPECT_EQ(CampaignObjectives::get(20), OBJECTIVE_DONE);
    EXPECT_TRUE(MapState::isResourceNodeUsed(48, 3));
    EXPECT_TRUE(MapState::isResourceNodeUsed(49, 7));
    EXPECT_FALSE(MapState::isResourceNodeUsed(48, 5));
    // The free slots stay free: the table still takes 18 more nodes.
    for (int32_t node = 10; node < 28; ++node) EXPECT_TRUE(MapState::markResourceNodeUsed(50, node)) << node;
    EXPECT_FALSE(MapState::markResourceNodeUsed(50, 99));
}

} // namespace
