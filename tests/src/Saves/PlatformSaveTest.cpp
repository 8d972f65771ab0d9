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
        startClient(0);
        world.platform = &platformSaveService();
        SavesTest::SetUp();
    }
    void TearDown() override
    {
        SavesTest::TearDown();
        SteamStandIn::setWriteCrashStep(0);
        stopClient();
    }
    // The same user's client, on a store of quotaBytes (0: the platform's own room).
    void startClient(uint64 quotaBytes)
    {
        SteamStandIn::ClientSettings settings;
        settings.userId = 4242;
        settings.persona = "Saver";
        settings.dataHome = dir.path();
        settings.remoteQuotaBytes = quotaBytes;
        client = SteamStandIn::createClient(settings);
        SteamStandIn::setCurrentClient(client);
        ASSERT_TRUE(SteamAPI_Init());
    }
    void stopClient()
    {
        SteamAPI_Shutdown();
        SteamStandIn::setCurrentClient(nullptr);
        SteamStandIn::destroyClient(client);
        client = nullptr;
    }
    // What the save-slot screen does to save: the slot file, then the progress file listing it.
    void saveSlot(int32_t slot, int32_t playSeconds)
    {
        SaveData::setCurrentSlot(slot);
        SaveData::addPlayTime(0, playSeconds);
        SaveData::updateBlockChecksum(0);
        SaveData::setSlotSummaryCampaignBits(0);
        SaveData::refreshSlotSummary(0);
        SaveData::saveToCurrentSlot();
        SaveData::storeGlobalInfo(0);
        pumpReal();
    }
    std::string stored(const char* name)
    {
        const int32 size = SteamRemoteStorage()->GetFileSize(name);
        std::string bytes(static_cast<size_t>(size), '\0');
        if (size > 0) bytes.resize(static_cast<size_t>(SteamRemoteStorage()->FileRead(name, bytes.data(), size)));
        return bytes;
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

// A store with room for the progress file but not for a slot file: a new slot and an overwrite
// both fail with "no room", the progress file stays as it was, the slot list in memory keeps what
// the files hold, and so does the next start.
TEST_F(PlatformSaveTest, ASlotSaveWithoutRoomKeepsTheProgressFileToWholeSlots)
{
    saveSlot(1, 35);
    ASSERT_EQ(SaveData::getError(), 0);
    const std::string progress = stored("GAME.SAV");
    const std::string oldGame = stored("SAVE1.SAV");
    ASSERT_EQ(progress.size(), 132u);
    ASSERT_EQ(oldGame.size(), 36060u);
    stopClient();
    // A replaced file takes room twice until the new one is renamed over it: the progress file
    // fits, a slot file does not, not even over the old one.
    startClient(progress.size() + oldGame.size() + 2 * progress.size());

    // The game completes a save as the next one is asked for; the queue may also hold both.
    for (const bool quickComplete : {true, false}) {
        for (const int32_t slot : {0, 1}) {
            SCOPED_TRACE(std::string(slot == 0 ? "a new slot" : "an overwrite") +
                         (quickComplete ? "" : ", both requests queued"));
            world.popups.clear();
            SaveData::setQuickComplete(quickComplete);
            saveSlot(slot, 81);
            EXPECT_EQ(SaveData::getError(), SAVELOAD_NO_ROOM);
            ASSERT_EQ(world.popups.size(), 1u);
            EXPECT_EQ(world.popups[0].text, 691);
            world.closePopup();
            SaveData::acknowledgeSaveError();
            EXPECT_EQ(stored("GAME.SAV"), progress);
            EXPECT_FALSE(SteamRemoteStorage()->FileExists("SAVE0.SAV"));
            EXPECT_EQ(stored("SAVE1.SAV"), oldGame);
            EXPECT_TRUE(SaveData::isSlotFree(0));
            EXPECT_EQ(SaveData::getSlotPlayTime(0), 0u);
            EXPECT_EQ(SaveData::getSlotPlayTime(1), 35u);
        }
    }

    // The next start lists what the store holds, and the kept game loads.
    Profile::resetModuleForTests();
    resetSaveData();
    loadGlobalInfo(0);
    pumpReal();
    ASSERT_TRUE(SaveData::validateGlobalInfo());
    EXPECT_TRUE(SaveData::isSlotFree(0));
    EXPECT_EQ(SaveData::getSlotPlayTime(1), 35u);
    SaveData::setCurrentSlot(1);
    loadSaveSlot();
    pumpReal();
    ASSERT_TRUE(validateSaveData());
    EXPECT_EQ(SaveData::getBlockPlayTime(0), 35);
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
