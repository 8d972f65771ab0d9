// The save data store and the campaign block: the whole save and load road, validation of
// damaged files, block accessors, summaries and quest counts.

#include "SavesFixture.h"

#include "Util.h"

using namespace savestest;

namespace {

// Checks saving and loading against the fake world of the fixture: the helpers fill that world,
// flatten it to text, wipe it and save it, so a test can compare the state before and after a
// round trip. Saving goes from the world into a campaign block, from the blocks into the slot
// file, and then into the global record; loading reads a file, validates it and only then unpacks
// one block. Requests finish through a queue, so the tests pump it before they look at results.
// Many tests damage bytes on purpose, in the stored file or in the live block, and some recompute
// the checksum so that a later check is the one under test.
class SaveDataTest : public SavesTest {
protected:
    // A campaign in progress: profile, globals, every map list, party, music, quests.
    void fillWorld()
    {
        Profile::setAdventureProfileStat(0, 2);
        Profile::setAdventureProfileStat(9, 1500);
        // The value 0x0105 is looked for again after loading, in the global record of faction 0,
        // so changing it here means changing the expectation in the first test.
        Profile::setAdventureProfileStat(13, 0x0105);
        Profile::setAdventureProfileStat(12, 0x0120);
        Profile::setAdventureProfileStat(17, 3);
        // The third argument is the hero level; the first test expects 7 back from the slot
        // summary.
        Profile::setProfile(1, 0, 7, 400, 1, 2, 4, 8, 22, 0, 1, 1, 2, 2, 3, 3, 2, 5, 6, 1, 2, 0, 0, -1, -1, 0, 16, 0);
        world.globals[71] = 0x1234;
        world.globals[59] = 17;
        world.globals[61] = 5;
        world.globals[66] = 9;
        world.globals[64] = 3;
        for (int i = 0; i < 3; ++i) {
            uint8_t walker[18];
            // Record i holds the bytes from i * 20 to i * 20 + 17, so 0 to 17, 20 to 37 and 40 to
            // 57. No byte value occurs twice, and a swapped record or shifted offset shows up in
            // worldImage().
            for (int k = 0; k < 18; ++k) walker[k] = static_cast<uint8_t>(i * 20 + k);
            world.listAdd(MapList::Walkers, walker);
        }
        const uint8_t changed[4] = {1, 2, 3, 0};
        world.listAdd(MapList::ChangedObjects, changed);
        const uint8_t state[8] = {4, 5, 6, 0x87, 1, 2, 3, 4};
        world.listAdd(MapList::NodeStates, state);
        const uint8_t flag[4] = {7, 8, 9, 0x80};
        world.listAdd(MapList::NodeFlagsA, flag);
        world.listAdd(MapList::NodeFlagsB, flag);
        world.listAdd(MapList::MapObjects, changed);
        const uint8_t marker[8] = {2, 9, 9, 9, 9, 9, 9, 9};
        world.listAdd(MapList::Markers, marker);
        world.party = {{1, 2, 3, 4}, {5, 6, 7, 8}};
        world.walkerState = 0xABCD;
        world.nodeValues = {{3, {30, 0.5f}}, {1, {10, 1.5f}}};
        world.visited = {{1, 2}, {3, 4}};
        world.usedNodes[0] = 3;
        world.usedNodes[1] = 4;
        // A state of 255 counts as finished, as QuestCounts shows.
        world.quests[0] = 255;
        world.quests[7] = 255;
        std::strcpy(world.music[0].cueName, "Orvix_Music/Map/Thessil");
        std::strcpy(world.music[0].ambiencePath, "Orvix_SFX/Environments/Forest");
        world.music[0].key = 12;
        world.music[0].battle = 1;
        world.music[0].ownMusic = 1;
    }

    // Everything the block carries, as one comparable text.
    std::string worldImage()
    {
        // The raw bytes are appended with explicit lengths, because they contain zeros that would
        // end a C string early. The 36 and 14 are the byte counts of the adventure profile and of
        // one hero record.
        std::string s(reinterpret_cast<const char*>(Profile::getAdventureProfile()), 36);
        s.append(reinterpret_cast<const char*>(Profile::getProfileRecord(1)), 14);
        // Just these five globals enter the image. A test that cares about others, such as the
        // chapter's own at 80 to 83, has to compare them itself.
        for (int g : {71, 59, 61, 66, 64}) s += std::to_string(world.globals[g]) + ",";
        // The map is walked in key order, so the order in which lists were first touched does not
        // matter. An empty list adds nothing and therefore looks the same as a list that was never
        // created.
        for (auto& [list, records] : world.lists)
            for (auto& r : records) s.append(reinterpret_cast<const char*>(r.data()), r.size());
        for (auto& p : world.party)
            for (int16_t v : p) s += std::to_string(v) + ",";
        s += std::to_string(world.walkerState) + ";";
        for (auto& [k, v] : world.nodeValues) s += std::to_string(k) + ":" + std::to_string(v.first) + ":" + std::to_string(v.second) + ",";
        for (auto& [k, v] : world.visited) s += std::to_string(k) + "-" + std::to_string(v) + ",";
        s.append(reinterpret_cast<const char*>(world.usedNodes), 40);
        s.append(reinterpret_cast<const char*>(world.quests), 20);
        for (auto& m : world.music)
            s += std::string(m.cueName) + "|" + m.ambiencePath + "|" + std::to_string(m.key) + std::to_string(m.battle) +
                 std::to_string(m.ownMusic);
        return s;
    }

    void clearWorld()
    {
        // Wipes the game state but leaves the service's files, the clock and the part range alone,
        // so whatever returns after a load must come out of the stored files or the blocks.
        Profile::resetModuleForTests();
        for (int& g : world.globals) g = 0;
        world.lists.clear();
        world.party.clear();
        world.walkerState = 0;
        world.nodeValues.clear();
        world.visited.clear();
        std::memset(world.quests, 0, 20);
        std::memset(world.usedNodes, 0, 40);
        world.resetMusic();
    }

    void saveSlot()
    {
        // The block is packed first because the summary and the slot file are taken from it, and
        // the global record is stored last so that it carries the refreshed summary. The slot
        // written is whichever one is current; SAVE0.SAV if the test chose none.
        SaveGame::saveCampaign(SaveData::campaignBit(2));
        SaveData::refreshSlotSummary(0);
        SaveData::setQuickComplete(false);
        SaveData::saveToCurrentSlot();
        SaveData::storeGlobalInfo(0);
        pump();
    }
};

TEST_F(SaveDataTest, SaveResetLoadGivesBackTheCampaign)
{
    fillWorld();
    SaveData::setCurrentSlot(2);
    world.clock += 125.0;   // play time since the last mark
    const std::string before = worldImage();
    // With requests deferred, both stores are issued before any byte is written. The fake copies
    // the data when it serves a request, not when it receives it, so the buffers must still hold
    // the saved state at finishAll().
    world.service.deferred = true;
    SaveGame::saveCampaign(SaveData::campaignBit(2));
    SaveData::refreshSlotSummary(0);
    SaveData::setQuickComplete(false);
    SaveData::saveToCurrentSlot();
    SaveData::storeGlobalInfo(0);
    world.service.finishAll();
    world.service.deferred = false;
    // Deferral is off by now, so a request issued during these frames finishes at once. The frames
    // also move the clock, yet the block still reports 125 seconds, because its play time was
    // settled at the save.
    pump(10.0f);
    EXPECT_FALSE(SaveData::isBusy());
    EXPECT_EQ(world.service.writes, 2);
    // The size is a 12 byte header and six blocks of 6008 bytes: 12 + 36048 = 36060.
    ASSERT_EQ(world.service.files["SAVE2.SAV"].size(), 36060u);
    ASSERT_EQ(world.service.files["GAME.SAV"].size(), 132u);
    EXPECT_EQ(SaveData::getBlockPlayTime(2), 125);

    // Both the world and the save store are reset, so the global record and the slot blocks below
    // can only be filled from the two files.
    clearWorld();
    resetSaveData();
    loadGlobalInfo(0);
    pump();
    ASSERT_TRUE(SaveData::validateGlobalInfo());
    EXPECT_EQ(SaveData::getSlotPlayTime(2), 125u);
    EXPECT_EQ(SaveData::getSlotLastCampaign(2), 2);
    EXPECT_EQ(SaveData::getSlotHeroLevel(2), 7);
    EXPECT_FALSE(SaveData::isSlotFree(2));
    EXPECT_TRUE(SaveData::isSlotFree(1));

    SaveData::setCurrentSlot(2);
    loadSaveSlot();
    pump();
    // Validation has to follow the pump: while the read is still queued it returns false without
    // having looked at anything.
    ASSERT_TRUE(validateSaveData());
    SaveGame::loadCampaign(SaveData::campaignBit(2));
    EXPECT_EQ(worldImage(), before);
    EXPECT_EQ(SaveData::getError(), 0);
    // Campaign 2 is faction 0's: its artifacts and special units reach the global record.
    EXPECT_EQ(SaveData::getGlobalInfoValue(0, 0), 0x0105);
    EXPECT_TRUE(SaveData::isGlobalInfoBit(0, 0));
    EXPECT_TRUE(SaveData::isCampaignUsed(2));
}

// A chapter keeps what the player chose in its own globals (the first chapter: how many knights ride
// along, given to the army after its teaching battle). Saved before that battle and loaded, they must
// come back: both when the block is loaded by the running chapter itself and when the menus load it
// before the chapter's script part, which then starts with its own starting values.
TEST_F(SaveDataTest, TheChaptersOwnGlobalsSurviveASaveAndItsLoad)
{
    struct Case {
        const char* name;
        bool partLoadedAtLoad;
    };
    for (const Case c : {Case{"loaded by the chapter", true}, Case{"loaded from the menus", false}}) {
        SCOPED_TRACE(c.name);
        fillWorld();
        // The running part owns globals 80 to 83. The save code learns this range through the
        // campaignPartGlobals hook, and a count of 0 stands for no part being loaded.
        world.partFirst = 80;
        world.partCount = 4;
        const int32_t chosen[4] = {5, 6, 1, 3};   // two actors, an answer and the knights
        for (int32_t i = 0; i < 4; ++i) world.globals[80 + i] = chosen[i];
        SaveData::setCurrentSlot(2);
        const std::string before = worldImage();
        saveSlot();

        clearWorld();
        resetSaveData();
        loadGlobalInfo(0);
        pump();
        SaveData::setCurrentSlot(2);
        loadSaveSlot();
        pump();
        ASSERT_TRUE(validateSaveData());
        // With a count of 0 the load has nowhere to put the four values, as when the menus load a
        // block before the part exists.
        world.partCount = c.partLoadedAtLoad ? 4 : 0;
        SaveGame::loadCampaign(SaveData::campaignBit(2));
        if (!c.partLoadedAtLoad) {
            EXPECT_EQ(world.globals[83], 0) << "no part to put them in yet";
            // The part loads with its starting values; another campaign's part takes none of them.
            world.partCount = 4;
            world.globals[83] = 0;
            SaveGame::restoreCampaignPartGlobals(3);
            EXPECT_EQ(world.globals[83], 0);
            // The block is loaded again after the call for campaign 3, this time with the part's
            // range in place, so the checks below do not depend on what that mismatched call left
            // pending.
            SaveGame::loadCampaign(SaveData::campaignBit(2));
            SaveGame::restoreCampaignPartGlobals(2);
        }
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(world.globals[80 + i], chosen[i]) << 80 + i;
        // The camera starts share their region with them and come back as they were.
        EXPECT_EQ(worldImage(), before);
        // Put back once: a later start of the part keeps its own values.
        world.globals[83] = 0;
        SaveGame::restoreCampaignPartGlobals(2);
        EXPECT_EQ(world.globals[83], 0);
    }
    // The scratch block of a battle's return carries none: the chapter's globals stay as they are.
    world.globals[83] = 2;
    // Global 83 is 2 at the save and 7 at the load. It must stay 7; a block that carried the range
    // would bring back the 2.
    SaveGame::saveCampaign(64);
    world.globals[83] = 7;
    SaveGame::loadCampaign(64);
    EXPECT_EQ(world.globals[83], 7);
    world.partCount = 0;
}

TEST_F(SaveDataTest, AChangedByteInAnyBlockIsReportedAndAcknowledged)
{
    fillWorld();
    saveSlot();
    const std::vector<uint8_t> good = world.service.files["SAVE0.SAV"];
    for (int c = 0; c < 6; ++c) {
        for (int offset : {0, 4, 100, 6007}) {
            std::vector<uint8_t> bad = good;
            // The 12 skips the file header. Offset 0 hits the checksum word itself, 4 the play
            // time and 6007 the last byte of a block; for block 5 that is 12 + 30040 + 6007 =
            // 36059, the last byte of the file.
            bad[static_cast<size_t>(12 + c * 6008 + offset)] ^= 0x10;
            world.service.files["SAVE0.SAV"] = bad;
            world.popups.clear();
            // Nothing is reset between rounds except the popup list. Each round relies on the one
            // before having acknowledged its error and brought the prompt back to PROMPT_NONE.
            loadSaveSlot();
            pump();
            EXPECT_FALSE(validateSaveData()) << "block " << c << " offset " << offset;
            EXPECT_EQ(SaveData::getError(), 8);
            ASSERT_EQ(world.popups.size(), 1u);
            EXPECT_EQ(world.popups[0].text, 653);
            EXPECT_EQ(world.popups[0].button, 547);
            // Not acknowledged before the player closed the message.
            SaveData::acknowledgeSaveError();
            EXPECT_TRUE(SaveData::hasSaveError());
            // The prompt moves in steps: it counts as shown once an update finds the message on
            // top, as closed once the popup's callback has run, and only then does acknowledging
            // clear the error.
            world.messageTop = true;
            Backup::update(0.1f);
            EXPECT_EQ(Backup::getPromptState(), Backup::PROMPT_SHOWN);
            world.closePopup();
            EXPECT_TRUE(SaveData::isPromptClosed());
            SaveData::acknowledgeSaveError();
            EXPECT_FALSE(SaveData::hasSaveError());
            EXPECT_EQ(Backup::getPromptState(), Backup::PROMPT_NONE);
            world.messageTop = false;
        }
    }
}

TEST_F(SaveDataTest, ADamagedBlockLeavesTheRunningGameAlone)
{
    fillWorld();
    uint8_t* block = SaveGame::saveCampaign(SaveData::campaignBit(3));
    ASSERT_NE(block, nullptr);
    // The returned pointer leads into the live block, so this flip is what loadCampaign reads. The
    // checksum word is left as it was and no longer matches.
    block[5000] ^= 1;
    // Global 66 was saved as 9. If the load went through, the 42 would be overwritten and the
    // image would differ.
    world.globals[66] = 42;
    const std::string before = worldImage();
    SaveGame::loadCampaign(SaveData::campaignBit(3));
    EXPECT_EQ(worldImage(), before);
}

TEST_F(SaveDataTest, ValidationWaitsForQueuedTransfers)
{
    world.service.deferred = true;
    loadSaveSlot();
    EXPECT_TRUE(SaveData::isBusy());
    // A false result here means "not yet" and leaves neither an error nor a popup. Callers tell it
    // apart from real damage by isBusy() or getError().
    EXPECT_FALSE(validateSaveData());
    EXPECT_FALSE(SaveData::validateGlobalInfo());
    EXPECT_EQ(SaveData::getError(), 0);
    EXPECT_TRUE(world.popups.empty());
}

TEST_F(SaveDataTest, ACampaignSavedLoadedAndSavedAgainGivesTheSameBytes)
{
    // A fresh hero record is all zeros: its elite types (0) lie outside the elite range.
    const uint8_t zeros[14] = {};
    Profile::setProfile(1, zeros);
    const int32_t bit = SaveData::campaignBit(2);
    const uint8_t* block = SaveGame::saveCampaign(bit);
    ASSERT_NE(block, nullptr);
    // The bytes are copied because the second save may write into the same block. The clock stands
    // still in between, so the play time cannot make the two differ.
    const std::vector<uint8_t> first(block, block + SaveLayout::BLOCK_SIZE);
    SaveGame::loadCampaign(bit);
    block = SaveGame::saveCampaign(bit);
    EXPECT_EQ(std::vector<uint8_t>(block, block + SaveLayout::BLOCK_SIZE), first);
}

// The reset image's zero blocks pass the checksums: a read that did not land must still fail.
TEST_F(SaveDataTest, AReadThatDidNotLandFailsValidationWithOneMessage)
{
    struct Case {
        const char* what;
        bool signedIn;
    } cases[] = {{"no such file", true}, {"refused: nobody signed in", false}};
    for (const Case& c : cases) {
        // Each case starts from the reset image with no error, prompt or popup left over;
        // otherwise the second case could pass on the traces of the first.
        resetSaveData();
        Backup::setSaveError(0);
        Backup::setPromptState(0);
        world.popups.clear();
        world.service.signedIn = c.signedIn;
        // No file exists for slot 3, so the buffer keeps its reset content and the failure must
        // come from the outcome of the read, not from the bytes.
        SaveData::setCurrentSlot(3);
        loadSaveSlot();
        pump();
        EXPECT_FALSE(validateSaveData()) << c.what;
        EXPECT_EQ(SaveData::getError(), 8) << c.what;
        ASSERT_EQ(world.popups.size(), 1u) << c.what;
        EXPECT_EQ(world.popups[0].text, 653) << c.what;
    }
    world.service.signedIn = true;
}

// Only a slot the record counts as free and whose file reads back whole gets a summary from the
// file; the record is then stored, and the running game's own summary stays as it was.
TEST_F(SaveDataTest, SlotSummariesAreRebuiltFromWholeSlotFiles)
{
    using namespace SaveLayout;
    // Slot 0's play time is the sum over its blocks: 40 + 60 = 100, with campaign 2 reported as
    // the last one played.
    std::vector<uint8_t> played = wholeSlotFile({{0, 40}, {2, 60}});
    uint8_t* block2 = played.data() + FILE_HEADER_SIZE + 2 * BLOCK_SIZE;
    block2[HERO + 3] = 6;
    storeU16(block2 + ADVENTURE + 32, 0x0104);   // artifacts 2 and 8 of campaign 2's faction
    // The block was edited after wholeSlotFile() had summed it, so its checksum word is computed
    // again or the slot would be taken for damaged.
    storeU32(block2, static_cast<uint32_t>(saveBlockChecksum(block2)));
    std::vector<uint8_t> damaged = wholeSlotFile({{0, 70}});
    // The play time sits in block 0 and the damage in block 3, yet the slot must yield nothing:
    // one bad block is enough to reject the whole file.
    damaged[FILE_HEADER_SIZE + 3 * BLOCK_SIZE + 100] ^= 1;
    world.service.files = {{"SAVE0.SAV", played},
                           {"SAVE1.SAV", wholeSlotFile({{0, 900}})},
                           {"SAVE2.SAV", damaged},
                           {"SAVE3.SAV", wholeSlotFile({})}};
    // A play time of 55 in the record against 900 in the file shows which one wins for a slot
    // already listed.
    storeU32(SaveData::globalRecord(0) + GI_SUMMARIES + 8, 55);   // slot 1 already listed
    SaveData::setCurrentSlot(0);
    // Marks the running game's summary so that the test can see it survive while other slots are
    // being rebuilt.
    SaveData::setSlotSummaryCampaignBits(4);

    // The result tells whether a summary was rebuilt, and the changed record is then stored
    // through the queue. On the second call slot 2 is still free, but its damaged file does not
    // count as something to rebuild, so the result is false and no write follows.
    ASSERT_TRUE(SaveData::recoverSlotSummaries());
    pump();
    EXPECT_EQ(SaveData::getSlotPlayTime(0), 100u);
    EXPECT_EQ(SaveData::getSlotLastCampaign(0), 2);
    EXPECT_EQ(SaveData::getSlotHeroLevel(0), 6);
    EXPECT_EQ(SaveData::getGlobalInfoValue(0, SaveData::campaignFaction(2)), 0x0104);
    EXPECT_EQ(SaveData::getSlotPlayTime(1), 55u) << "a listed slot keeps its record";
    EXPECT_TRUE(SaveData::isSlotFree(2)) << "a damaged file gives nothing back";
    EXPECT_EQ(SaveData::damagedSlotFiles(), 1u << 2) << "and is noted for the player";
    EXPECT_EQ(SaveData::getSlotPlayTime(3), 1u) << "a whole file without play time still counts as used";
    EXPECT_FALSE(SaveData::isSlotFree(3));
    EXPECT_EQ(SaveData::summaryCampaignBits(), 1u << 4);
    EXPECT_EQ(SaveData::summaryPlayTime(), 0u);
    ASSERT_EQ(world.service.files["GAME.SAV"].size(), 132u);
    EXPECT_EQ(std::memcmp(world.service.files["GAME.SAV"].data(), SaveData::globalRecord(0), 132), 0);
    const int writes = world.service.writes;
    EXPECT_FALSE(SaveData::recoverSlotSummaries());
    pump();
    EXPECT_EQ(world.service.writes, writes) << "nothing to rebuild, nothing written";
    EXPECT_EQ(world.service.files["SAVE2.SAV"], damaged) << "the damaged file is kept";
}

TEST_F(SaveDataTest, GlobalRecords)
{
    const uint8_t* record = SaveData::globalRecord(0);
    EXPECT_EQ(std::memcmp(record + 4, "GIFILE", 7), 0);
    SaveData::createGlobalInfo();
    pump();
    // With all other bytes zero the checksum is just the sum of the tag's letters: 71 + 73 + 70 +
    // 73 + 76 + 69 = 432.
    const uint32_t tagSum = 'G' + 'I' + 'F' + 'I' + 'L' + 'E';
    EXPECT_EQ(loadU32(world.service.files["GAME.SAV"].data()), tagSum);

    // A damaged record is cleared whole, tag included.
    world.service.files["GAME.SAV"][80] = 1;
    loadGlobalInfo(0);
    pump();
    EXPECT_FALSE(SaveData::validateGlobalInfo());
    EXPECT_EQ(SaveData::getError(), 8);
    // Unlike a damaged slot file, a damaged global record raises no message for the player.
    EXPECT_TRUE(world.popups.empty());
    for (int i = 0; i < 132; ++i) EXPECT_EQ(SaveData::globalRecord(0)[i], 0) << i;

    // Missing: the start-up road creates it.
    Backup::setSaveError(0);
    world.service.files.clear();
    loadGlobalInfo(0);
    pump();
    // A missing global record gives error 5, damage gives 8. The prompt is already closed without
    // any popup, so nothing waits for the player.
    EXPECT_EQ(SaveData::getError(), 5);
    EXPECT_EQ(Backup::getPromptState(), Backup::PROMPT_CLOSED);
    EXPECT_FALSE(SaveData::globalInfoExists(0));

    SaveData::setArtifactFound(3, 4);
    // The finished campaigns form a mask: campaign 2 gives 1 << 2 = 4. Campaign 5, set two lines
    // further down, leaves no trace in it, as the mask still reads 4.
    SaveData::setCampaignFinished(2);
    SaveData::setGlobalInfoBit(4);
    SaveData::setCampaignFinished(5);
    EXPECT_EQ(SaveData::getGlobalInfoValue(0, 3), 16);
    EXPECT_TRUE(SaveData::isCampaignFinished(0, 2));
    EXPECT_EQ(SaveData::getFinishedCampaigns(), 4u);
    EXPECT_TRUE(SaveData::isGlobalInfoBit(0, 4));
    EXPECT_FALSE(SaveData::isGlobalInfoBit(7, 4));
    EXPECT_EQ(SaveData::getGlobalInfoValue(0, 5), 0);
}

TEST_F(SaveDataTest, ScratchBlockAndCampaignRanges)
{
    world.clock += 50.0;
    // Campaigns are named by a single bit, 1 to 32 for campaigns 0 to 5, and 64 names the scratch
    // block. Saving the scratch block neither marks the summary nor takes in the 50 seconds
    // played.
    EXPECT_NE(SaveGame::saveCampaign(64), nullptr);
    EXPECT_EQ(SaveData::summaryCampaignBits(), 0u);
    EXPECT_EQ(SaveData::getBlockPlayTime(64), 0);
    // A value of 3 has two bits set and 0 has none; neither names one block, so nothing is saved.
    EXPECT_EQ(SaveGame::saveCampaign(3), nullptr);
    EXPECT_EQ(SaveGame::saveCampaign(0), nullptr);
    EXPECT_EQ(SaveData::campaignIndexFromBit(64), -1);
    EXPECT_EQ(SaveData::campaignBit(6), -1);

    // Accessors refuse campaigns that name no block.
    for (int c : {-1, 6, 63, 65, 1 << 20}) {
        EXPECT_EQ(SaveData::getBlockPlayTime(c), 0);
        EXPECT_EQ(SaveData::getBlockHeroLevel(c), 0);
        EXPECT_FALSE(SaveData::isBlockEmpty(c));
        SaveData::setBlockHeroRecord(c, Profile::getProfileRecord(1));
        SaveData::addPlayTime(c, 5);
        SaveData::copyBlockHero(c, 2);
        SaveData::setSlotSummaryCampaignBits(c);
        SaveData::startCampaignBlock(c, 3);
        EXPECT_EQ(SaveData::countBlockFinishedQuests(c), 0);
    }
    EXPECT_EQ(SaveData::summaryCampaignBits(), 0u);

    SaveData::resetAll();
    EXPECT_TRUE(SaveData::isBlockEmpty(2) == false);   // a reset block holds global 64 = 1
    SaveData::addPlayTime(2, 300);
    world.clock += 20.5;
    // A value of -1 adds the time since the last mark instead of a given amount: 300 + 20.5 gives
    // 320, as the fraction is dropped.
    SaveData::addPlayTime(2, -1);
    EXPECT_EQ(SaveData::getBlockPlayTime(2), 320);
    // Setting campaign 4 adds its bit and keeps the one campaign 2 already had.
    SaveData::setSlotSummaryCampaignBits(4);
    EXPECT_EQ(SaveData::summaryCampaignBits(), (1u << 2) | (1u << 4));
}

TEST_F(SaveDataTest, LongMusicNamesAreBoundedBothWays)
{
    std::memset(world.music[1].cueName, 'a', sizeof world.music[1].cueName);   // no terminator
    std::strcpy(world.music[2].cueName, "long name that will shrink");
    SaveGame::saveCampaign(1);
    std::strcpy(world.music[2].cueName, "short");
    // The second save writes a shorter name over a longer one in the same field. The remains of
    // the long name must not come back with the load.
    uint8_t* block = SaveGame::saveCampaign(1);
    EXPECT_EQ(std::string(world.music[2].cueName), "short");
    // A forged record: a name field with no zero byte, its checksum made to match.
    std::memset(block + 128 + 260 * 3, 'b', 128);
    // Without a matching checksum the load would refuse the block and never reach the name.
    storeU32(block, static_cast<uint32_t>(saveBlockChecksum(block)));
    SaveGame::loadCampaign(1);
    EXPECT_EQ(std::string(world.music[1].cueName), std::string(127, 'a'));
    EXPECT_EQ(std::string(world.music[2].cueName), "short");
    EXPECT_EQ(std::string(world.music[3].cueName), std::string(127, 'b'));
}

TEST_F(SaveDataTest, PartyIsRestoredOnlyWhenItsFirstRecordIsUsed)
{
    world.party = {{1, 2, 3, 4}};
    world.walkerState = 77;
    uint8_t* block = SaveGame::saveCampaign(2);
    // First record emptied, a later one used.
    storeU16(block + 5528, 0xFFFF);
    storeU16(block + 5528 + 8, 9);
    storeU32(block, static_cast<uint32_t>(saveBlockChecksum(block)));
    world.walkerState = 5;
    SaveGame::loadCampaign(2);
    // The member from before the load is gone too, so the party is cleared even when nothing is
    // restored. The walker state stays at 5 instead of the saved 77, because it is restored only
    // along with the party.
    EXPECT_TRUE(world.party.empty());
    EXPECT_EQ(world.walkerState, 5u);
}

TEST_F(SaveDataTest, ListsLongerThanTheirRegions)
{
    for (int i = 0; i < 60; ++i) {
        uint8_t walker[18] = {static_cast<uint8_t>(i)};
        world.capacity[MapList::Walkers] = 100;
        world.listAdd(MapList::Walkers, walker);
    }
    // The keys run from 100 down to 81. The map hands them out in ascending order, so the 15 that
    // fit are 81 to 95.
    for (int i = 0; i < 20; ++i) world.nodeValues[100 - i] = {i, 0.25f};
    SaveGame::saveCampaign(2);
    // listAdd refuses a record once 40 are in, and the load has to cope with that refusal.
    world.capacity[MapList::Walkers] = 40;   // the loading pool is smaller
    SaveGame::loadCampaign(2);
    EXPECT_EQ(world.lists[MapList::Walkers].size(), 40u);
    ASSERT_EQ(world.nodeValues.size(), 15u);
    EXPECT_EQ(world.nodeValues.begin()->first, 81);   // the lowest 15 keys
}

TEST_F(SaveDataTest, QuestCounts)
{
    uint8_t states[20] = {};
    for (int i : {0, 1, 7, 14, 15}) states[i] = 255;
    EXPECT_EQ(SaveData::countFinishedQuests(states), 5);
    EXPECT_EQ(SaveData::countFinishedBonusQuests(2, states), 4);
    EXPECT_EQ(SaveData::countFinishedBonusQuests(3, states), 2);
    EXPECT_EQ(SaveData::countFinishedBonusQuests(1, states), 1);
    EXPECT_EQ(SaveData::countFinishedBonusQuests(0, states), 0);
    EXPECT_EQ(SaveData::bonusQuestCount(4), 2);
    EXPECT_EQ(SaveData::mainQuestCount(5), 0);
    // Campaign 2 reads row 0: values 33, 36 ... from the row's first value.
    world.questTable[33] = 2;
    world.questTable[36] = 8;
    world.questTable[39] = 9;
    world.questTable[42] = -1;
    world.questTable[45] = 40;   // no such quest
    EXPECT_EQ(SaveData::countFinishedMainQuests(2, states), 2);
    EXPECT_EQ(SaveData::countFinishedMainQuests(5, states), 0);
    EXPECT_EQ(SaveData::getSlotLastCampaign(1), 0);
}

// Damaged save files never crash the loader and never pass as good: whatever validation accepts
// has intact blocks, and whatever is loaded keeps faction, level and unit types in table range.
TEST_F(SaveDataTest, MutatedFilesNeverLoadAsGood)
{
    fillWorld();
    // All six blocks are filled, so a change anywhere in the file meets a real block.
    for (int c = 0; c < 6; ++c) SaveGame::saveCampaign(1 << c);
    saveSlot();
    const std::vector<uint8_t> good = world.service.files["SAVE0.SAV"];
    // The fixed seed gives the same 400 files on each run, so a reported round number can be
    // reproduced.
    uint32_t seed = 12345;
    auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bad = good;
        const int changes = 1 + static_cast<int>(next() % 3);
        // The mask lies between 1 and 255 and is never 0, so each change really alters its byte.
        for (int k = 0; k < changes; ++k) bad[next() % bad.size()] ^= static_cast<uint8_t>(1 + next() % 255);
        if (next() % 8 == 0) bad.resize(next() % bad.size());
        world.service.files["SAVE0.SAV"] = bad;
        Backup::setSaveError(0);
        Backup::setPromptState(0);
        loadSaveSlot();
        pump();
        // A shortened file already fails in the read, before any validation.
        if (bad.size() != good.size()) {
            EXPECT_NE(SaveData::getError(), 0);
            continue;
        }
        const bool accepted = validateSaveData();
        // The claim is made for single changes only, since several can cancel out, for instance
        // the same mask applied twice to one byte.
        if (changes == 1 && bad != good) {
            EXPECT_FALSE(accepted) << "round " << round;
        }
        for (int c = 0; c < 6; ++c) {
            // The blocks are loaded even after a refusal, because each is checked on its own and
            // the ranges below must hold whether or not a block got in.
            SaveGame::loadCampaign(1 << c);
            EXPECT_LE(Profile::getProfileStat(1, 0), 4);
            EXPECT_LE(Profile::getProfileStat(1, 1), 9);
            EXPECT_LE(Profile::getAdventureProfileStat(0), 5);
            for (int stat = 15; stat <= 29; stat += 2) EXPECT_LE(Profile::getAdventureProfileStat(stat), 4);
        }
    }
}

}  // namespace
