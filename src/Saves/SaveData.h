// The save data store: in memory, everything the game writes to the platform's per-user file store.
//
// Campaign file "SAVE<slot>.SAV", 36060 bytes, little-endian: i32 sum of the six block checksum
// words, "SGFILE" and a zero byte, a zero byte, then six 6008-byte campaign blocks (one per campaign
// 0 to 5). A block starts with the i32 byte sum of its bytes 4 to 6007.
// Global information "GAME.SAV", 132 bytes per platform user: i32 byte sum of bytes 4 to 131,
// "GIFILE" and a zero byte, found artifacts per faction, finished campaigns, special units, and an
// 8-byte summary of each of the four save slots.
#pragma once

#include <cstdint>

namespace SaveLayout {
constexpr int32_t BLOCK_SIZE = 6008;
constexpr int32_t NUM_BLOCKS = 6;
constexpr int32_t FILE_HEADER_SIZE = 12;
constexpr int32_t FILE_SIZE = FILE_HEADER_SIZE + NUM_BLOCKS * BLOCK_SIZE;   // 36060
constexpr int32_t GLOBAL_SIZE = 132;
constexpr int32_t NUM_USERS = 4;
constexpr int32_t NUM_SLOTS = 4;
constexpr int32_t SCRATCH_BIT = 64;

// Block offsets.
constexpr int32_t CHECKSUM = 0;
constexpr int32_t PLAY_TIME = 4;
constexpr int32_t ADVENTURE = 8;
constexpr int32_t HERO = 44;
constexpr int32_t GLOBAL_71 = 58;   // u16
constexpr int32_t GLOBAL_59 = 60;
constexpr int32_t GLOBAL_61 = 61;
constexpr int32_t GLOBAL_66 = 62;
constexpr int32_t GLOBAL_64 = 63;
constexpr int32_t QUESTS = 64;
constexpr int32_t USED_NODES = 84;
constexpr int32_t WALKER_STATE = 124;
constexpr int32_t MUSIC = 128;
constexpr int32_t WALKERS = 4028;
constexpr int32_t CHANGED_OBJECTS = 4928;
constexpr int32_t NODE_STATES = 4968;
constexpr int32_t NODE_FLAGS_A = 5352;
constexpr int32_t NODE_FLAGS_B = 5392;
constexpr int32_t MAP_OBJECTS = 5432;
constexpr int32_t PARTY = 5528;
constexpr int32_t MARKERS = 5568;
constexpr int32_t NODE_VALUES = 5728;
constexpr int32_t VISITED = 5908;

constexpr int32_t NUM_MUSIC = 15, MUSIC_RECORD = 260, MUSIC_NAME = 128;
constexpr int32_t NUM_WALKERS = 50, NUM_CHANGED = 10, NUM_NODE_STATES = 48, NUM_NODE_FLAGS = 10;
constexpr int32_t NUM_MAP_OBJECTS = 24, NUM_PARTY = 5, NUM_MARKERS = 20, NUM_NODE_VALUES = 15;
constexpr int32_t NUM_VISITED = 50, NUM_QUESTS = 20, NUM_USED_NODES = 20;

// Global record offsets.
constexpr int32_t GI_ARTIFACTS = 72;
constexpr int32_t GI_FINISHED = 92;
constexpr int32_t GI_SPECIAL = 96;
constexpr int32_t GI_SUMMARIES = 100;
}  // namespace SaveLayout

// Little-endian field access of the saved formats.
uint16_t loadU16(const uint8_t* p);
uint32_t loadU32(const uint8_t* p);
void storeU16(uint8_t* p, uint32_t v);
void storeU32(uint8_t* p, uint32_t v);

void resetSaveData();
void loadGlobalInfo(int32_t user);
void loadSaveSlot();
bool validateSaveData();
// Byte sum of bytes 4 to 6007 of a block.
int32_t saveBlockChecksum(const uint8_t* block);

namespace SaveData {

int32_t campaignBit(int32_t campaign);
int32_t campaignIndexFromBit(int32_t bit);
int32_t campaignFaction(int32_t campaign);

void resetAll();
void resetBlock(int32_t bit, bool resetProfile);
void createGlobalInfo();
bool validateGlobalInfo();
void storeGlobalInfo(int32_t user);
// Global record 0 counts a slot as free when it records no play time for it, so a record made
// afresh, or one written before the slot's file, would hide a whole saved game and let the next
// save overwrite it unasked. Every such slot whose file reads back whole gets its summary rebuilt
// from the file; the record is then stored (the current summary is left as it is). True when a
// summary was rebuilt. A file that is there but does not read back whole is left as it is and noted
// in damagedSlotFiles. Reads the files on the calling thread.
bool recoverSlotSummaries();
void saveToCurrentSlot();
void setCurrentSlot(int32_t slot);
int32_t getCurrentSlot();
void shutdown();

// A block by campaign 0 to 5, or 64 for the scratch block; null (reported) otherwise.
uint8_t* block(int32_t campaign);
// The campaign file image (36060 bytes) and a global record (132 bytes, null outside 0 to 3).
uint8_t* fileBuffer();
uint8_t* globalRecord(int32_t user);
// Recomputes the block's checksum word.
void updateBlockChecksum(int32_t campaign);
void updateFileChecksum();

// Copies of 36 and 14 bytes; zeros for a campaign outside the file.
struct AdventureBytes { uint8_t bytes[36]; };
struct HeroBytes { uint8_t bytes[14]; };
AdventureBytes getBlockAdventureProfile(int32_t campaign);
void setBlockAdventureProfile(int32_t campaign, const uint8_t* profile);
HeroBytes getBlockHeroRecord(int32_t campaign);
void setBlockHeroRecord(int32_t campaign, const uint8_t* record);
void copyBlockHero(int32_t source, int32_t destination);
void startCampaignBlock(int32_t campaign, int32_t value);
void addPlayTime(int32_t campaign, int32_t seconds);
int32_t getBlockPlayTime(int32_t campaign);
int32_t getBlockHeroLevel(int32_t campaign);
int32_t getBlockByte62(int32_t campaign);
int32_t campaignGlobalA(int32_t campaign);
int32_t campaignGlobalB(int32_t campaign);
bool isBlockEmpty(int32_t campaign);
void setSlotSummaryCampaignBits(int32_t campaign);
bool isCampaignUsed(int32_t campaign);
void refreshSlotSummary(int32_t user);
void clearSummary();
// The current summary: play time, used-campaign bits, hero level index.
uint32_t summaryPlayTime();
uint32_t summaryCampaignBits();
uint32_t summaryHeroLevel();

// The application clock's time mark, from which play time is counted.
void markTime();
double secondsSinceMark();

int32_t getGlobalInfoValue(int32_t user, int32_t faction);
void setArtifactFound(int32_t faction, int32_t artifact);
void setCampaignFinished(int32_t faction);
bool isCampaignFinished(int32_t user, int32_t faction);
uint32_t getFinishedCampaigns();
void setGlobalInfoBit(int32_t faction);
bool isGlobalInfoBit(int32_t user, int32_t faction);
uint32_t getSlotPlayTime(int32_t slot);
int32_t getSlotHeroLevel(int32_t slot);
int32_t getSlotLastCampaign(int32_t slot);
bool isGlobalInfoEmpty();
bool isSlotFree(int32_t slot);
bool anySlotExists(int32_t user);
bool globalInfoExists(int32_t user);
bool clearSlotSummary(int32_t slot, bool clearEntry);

int32_t countFinishedQuests(const uint8_t* states);
int32_t mainQuestCount(int32_t campaign);
int32_t countFinishedMainQuests(int32_t campaign, const uint8_t* states);
int32_t bonusQuestCount(int32_t campaign);
int32_t countFinishedBonusQuests(int32_t campaign, const uint8_t* states);
int32_t countBlockFinishedQuests(int32_t campaign);
int32_t blockFinishedMainQuests(int32_t campaign);
int32_t blockFinishedBonusQuests(int32_t campaign);

bool isBusy();
bool hasSaveError();
int32_t getError();
void acknowledgeSaveError();
void setQuickComplete(bool flag);
bool isPromptClosed();
// The slot files (bit n: slot n) the last recoverSlotSummaries found damaged.
uint32_t damagedSlotFiles();
// A damaged or unreadable save: error 8, and the critical message 653 unless a save message is
// already up; isPromptClosed tells when the player has confirmed it.
void reportDamagedSave();
bool isSaveServiceReady();

}  // namespace SaveData
