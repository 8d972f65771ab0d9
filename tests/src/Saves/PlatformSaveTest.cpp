// The whole road to the platform's store: the backup queue over the real save service and its
// worker, with the platform client stand-in keeping files in a temporary folder. A write that
// dies at any step leaves the old or the new campaign file whole.

#include "SavesFixture.h"

#include <chrono>
#include <thread>

#include "tests/platform/steam/steam_test_support.h"

using namespace savestest;

namespace {

class PlatformSaveTest : public SavesTest {
protected:
    steamtest::TempDir dir;
    SteamStandIn::Client* client = nullptr;

    void SetUp() override
    {
        SteamStandIn::ClientSettings settings;
        settings.userId = 4242;
        settings.persona = "Saver";
        settings.dataHome = dir.path();
        client = SteamStandIn::createClient(settings);
        SteamStandIn::setCurrentClient(client);
        ASSERT_TRUE(SteamAPI_Init());
        world.platform = &platformSaveService();
        SavesTest::SetUp();
    }
    void TearDown() override
    {
        SavesTest::TearDown();
        SteamStandIn::setWriteCrashStep(0);
        SteamAPI_Shutdown();
        SteamStandIn::setCurrentClient(nullptr);
        SteamStandIn::destroyClient(client);
    }
    // Frames until the queue and the service are idle (the worker runs on its own thread).
    void pumpReal()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (SaveData::isBusy() && std::chrono::steady_clock::now() < until) {
            world.clock += 0.25;
            Backup::update(0.25f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(SaveData::isBusy());
    }
    void saveCampaignTwo(int32_t gold)
    {
        Profile::setAdventureProfileStat(9, gold);
        SaveGame::saveCampaign(SaveData::campaignBit(2));
        SaveData::refreshSlotSummary(0);
        SaveData::setQuickComplete(false);
        SaveData::saveToCurrentSlot();
        SaveData::storeGlobalInfo(0);
        pumpReal();
    }
    int32_t loadedGold()
    {
        Profile::resetModuleForTests();
        resetSaveData();
        SaveData::setCurrentSlot(1);
        loadSaveSlot();
        pumpReal();
        if (!validateSaveData()) return -1;
        SaveGame::loadCampaign(SaveData::campaignBit(2));
        return Profile::getAdventureProfileStat(9);
    }
};

TEST_F(PlatformSaveTest, SaveAndLoadThroughThePlatformStore)
{
    SaveData::setCurrentSlot(1);
    EXPECT_TRUE(SaveData::isSlotFree(1));
    saveCampaignTwo(4321);
    EXPECT_EQ(SaveData::getError(), 0);
    EXPECT_TRUE(SaveData::anySlotExists(0));
    EXPECT_TRUE(SaveData::globalInfoExists(0));
    EXPECT_EQ(loadedGold(), 4321);

    loadGlobalInfo(0);
    pumpReal();
    EXPECT_TRUE(SaveData::validateGlobalInfo());
    EXPECT_TRUE(SaveData::isCampaignUsed(2) || SaveData::getSlotLastCampaign(1) == 2);
}

TEST_F(PlatformSaveTest, AWriteThatDiesLeavesAWholeFile)
{
    SaveData::setCurrentSlot(1);
    saveCampaignTwo(100);
    for (int step = 1; step <= SteamStandIn::kDurableWriteSteps; ++step) {
        const int32_t before = loadedGold();
        ASSERT_GE(before, 0);
        SteamStandIn::setWriteCrashStep(step);
        Backup::setSaveError(0);
        Backup::setPromptState(0);
        SaveData::setCurrentSlot(1);
        saveCampaignTwo(before + 1);
        SteamStandIn::setWriteCrashStep(0);
        const int32_t after = loadedGold();
        EXPECT_TRUE(after == before || after == before + 1) << "step " << step << ": " << after;
        EXPECT_EQ(SaveData::getError(), 0) << "step " << step;
    }
}

// The platform's service reports an empty file as missing; an empty global file is damage, shown
// as such, not a first start.
TEST_F(PlatformSaveTest, AnEmptyGlobalFileIsReportedAsDamaged)
{
    ASSERT_TRUE(SteamRemoteStorage()->FileWrite("GAME.SAV", "", 0));
    ASSERT_TRUE(SaveData::globalInfoExists(0));
    loadGlobalInfo(0);
    pumpReal();
    EXPECT_EQ(SaveData::getError(), 3);
    ASSERT_EQ(world.popups.size(), 1u);
    EXPECT_EQ(world.popups[0].text, 653);
}

}  // namespace
