// Who fights a battle and with what: the adventure profile (the campaign player's progress that is
// not script state), four battle-profile slots, the hero table, and the operations that build
// profiles from heroes, presets, data files and campaign progress. Free functions over module data,
// main thread only; range checks report and carry on.
#pragma once

#include <cstdint>

class HIOStream;

namespace Wend {
constexpr int32_t NUM_CAMPAIGNS = 6;
constexpr int32_t MAX_HERO_LEVEL = 15;
}

namespace ProfileTypes {
constexpr int32_t NUM_PROFILES = 184;
}

namespace Profile {

enum : int32_t {
    PROFILEINDEX_UNDEFINED = -1,
    PROFILEINDEX_1 = 0,
    PROFILEINDEX_2,
    PROFILEINDEX_3,
    PROFILEINDEX_4,
    MAX_NUM_PROFILES
};
constexpr int32_t ADV_PROFILE_NUM_STATS = 32;
constexpr int32_t PROFILE_NUM_STATS = 27;
constexpr int32_t HERO_PROFILE_NUM_STATS = 11;
constexpr int32_t HERO_FACTION_INVALID = -1;
constexpr int32_t NUM_HERO_FACTIONS = 6;
constexpr int32_t NUM_TABLE_FACTIONS = 5;           // factions with hero-table records
constexpr int32_t HERO_TABLE_RECORDS = NUM_TABLE_FACTIONS * Wend::MAX_HERO_LEVEL;

constexpr int32_t ADVENTURE_PROFILE_SIZE = 36;
constexpr int32_t PROFILE_RECORD_SIZE = 14;
constexpr int32_t BATTLE_SETTINGS_SIZE = 12;
constexpr int32_t HERO_RECORD_SIZE = 10;
constexpr int32_t RANDOM_RECORD_SIZE = 12;
constexpr int32_t ENEMY_RECORD_SIZE = 24;

// ---- adventure profile ----
int32_t getAdventureProfileStat(int32_t stat);
void setAdventureProfileStat(int32_t stat, int32_t value);
const uint8_t* getAdventureProfile();
void setAdventureProfile(const uint8_t* profile);
uint8_t* clearAdventureProfile(uint8_t* profile);

// ---- battle profiles ----
int32_t getProfileStat(int32_t slot, int32_t stat);
void setProfileStat(int32_t slot, int32_t stat, int32_t value);
// The slot's 12-byte settings; null for a slot outside 0 to 3.
const uint8_t* getBattleSettings(int32_t slot);
const uint8_t* getProfileRecord(uint32_t slot);
// Copies a 14-byte record into the slot. Values that would index the unit and hero tables out of
// range (faction, level, unit types and levels) are brought back in range with a report: records
// come from save files and peers.
void setProfile(int32_t slot, const uint8_t* record);
void setProfile(int32_t slot, int32_t faction, int32_t level, int32_t life, int32_t heroIndex, int32_t artifact,
                int32_t artifact2, int32_t characterId, int32_t allowance, int32_t core1Type, int32_t core1Level,
                int32_t core2Type, int32_t core2Level, int32_t core3Type, int32_t core3Level, int32_t elite1Type,
                int32_t elite1Level, int32_t elite1Count, int32_t elite2Type, int32_t elite2Level,
                int32_t elite2Count, int32_t param1, int32_t param2, int32_t layout1, int32_t layout2,
                int32_t battleFlag, int32_t nameTextId, int32_t battleValue);
void resetProfile(int32_t slot);
void resetAll();
int32_t indexFromName(const char* name);
int32_t getLocalProfileSlot();
void cacheLocalProfileSlot();

int32_t identityInt(int32_t value);
int32_t artifactSlotIndex(int32_t value);

// ---- data files ----
void loadHeroLevels();
void loadEnemyProfile(int32_t slot, int32_t profileIndex);
void loadRandomProfile(int32_t slot, int32_t faction, int32_t key1, int32_t key2);
void readHeroLevelRecords(HIOStream* stream, uint8_t* destination, int32_t count);
void readBattleSettingsRecords(HIOStream* stream, uint8_t* destination, int32_t count);
void readRandomEnemyRecords(HIOStream* stream, uint8_t* destination, int32_t count);
// The last random-enemy record matched (12 bytes).
const uint8_t* lastRandomRecord();

// ---- heroes ----
int32_t getHeroProfileStat(int32_t faction, int32_t stat, int32_t level);
int32_t heroWallStrength(int32_t faction, int32_t level);
int32_t heroRecordByte7(int32_t faction, int32_t level);
int32_t makeHeroCode(int32_t faction, int32_t heroIndex);
int32_t heroFaction(int32_t code);
int32_t heroCodeKind(int32_t code);
int32_t splitHeroCode(int32_t code, int32_t* faction, int32_t* heroIndex);
bool isHeroAvailable(int32_t code, int32_t bits);
int32_t heroCharacterId(int32_t code);
int32_t heroBannerTextId(int32_t code);
int32_t heroDescriptionTextId(int32_t code);
int32_t heroNameTextId(int32_t code);
int32_t randomHeroKind(int32_t faction);
int32_t randomFaction();
int32_t getBattleRewardValue(int32_t kind, int32_t level);

// ---- presets, quick play, campaign ----
void resetAdventureForNewGame();
void resetAdventureHero(int32_t level);
void applyHeroLevel(int32_t level, int32_t unitLevel);
void applyBattleLevel(int32_t slot, int32_t level, int32_t unitLevel);
void applyDifficultyPreset(int32_t slot, int32_t difficulty);
void createQuickPlayEnemyProfile(int32_t enemySlot, int32_t difficulty, int32_t playerSlot, bool randomHero,
                                 bool artifact);
void enterCampaign(int32_t campaign);
void requestProfileResources(const uint8_t* record, const bool* cancel);
void requestHeroSpellResources(int32_t faction, int32_t heroIndex, int32_t level);

// The level (0 to 4) the adventure profile gives a unit type; type -1 reports and gives 0.
int32_t unitLevelOfType(int32_t type);
// Module data back to its start state (tests).
void resetModuleForTests();
// The hero table, for tests and tools (75 records of 10 bytes).
uint8_t* heroTable();

}  // namespace Profile
