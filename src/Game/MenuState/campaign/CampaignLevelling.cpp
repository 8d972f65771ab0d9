#include "src/Game/MenuState/campaign/CampaignLevelling.h"

#include "foundation/Services/SystemEventProcessor.h"
#include "foundation/Util.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Saves/Profile.h"
#include "src/Script/Script.h"

namespace {

constexpr int32_t PLAYER = Profile::PROFILEINDEX_2;     // the campaign player's battle profile
constexpr int32_t OPPONENT = Profile::PROFILEINDEX_1;
constexpr int32_t MAX_HERO_LEVEL = 9;
constexpr int32_t MAX_UNIT_LEVEL = 4;
constexpr int32_t HERO_XP_STAT = 14;
constexpr int32_t MASTERY_ACHIEVEMENT = 1;

// The army's five unit slots in the battle profile: elite A, elite B, then the three core slots.
constexpr int32_t SLOT_COUNT = 5;
constexpr int32_t typeStat[SLOT_COUNT] = {14, 17, 8, 10, 12};
constexpr int32_t levelStat[SLOT_COUNT] = {15, 18, 9, 11, 13};
constexpr int32_t ELITE_COUNT_STAT[2] = {16, 19};

// Adventure stats of each unit type's level and experience; types 5 and 8 share a pair.
constexpr int32_t typeLevelStat[9] = {15, 17, 19, 21, 23, 29, 25, 27, 29};

bool isCoreType(int32_t type) { return type >= 0 && type <= 2; }
bool isEliteType(int32_t type) { return type >= 3 && type <= 8; }

// Elite units a full group holds, for the reward's spread between one unit and the whole group.
int32_t eliteGroupDivisor(int32_t type)
{
    if (type == 5) return 5;
    if (type == 8) return 3;
    return 10;
}

// First stat byte of the unit data for a unit type at a level.
int32_t unitStrength(int32_t faction, int32_t type, int32_t level) { return Units::getUnitStat(faction, type, 0, level); }

void setUnitLevel(int32_t slot, int32_t type, int32_t level)
{
    Profile::setAdventureProfileStat(typeLevelStat[type], level);
    Profile::setProfileStat(PLAYER, levelStat[slot], level);
    for (int32_t other = 0; other < SLOT_COUNT; ++other)
        if (other != slot && Profile::getProfileStat(PLAYER, typeStat[other]) == type)
            Profile::setProfileStat(PLAYER, levelStat[other], level);
}

// One unit type's share of the reward: its level climbs while the experience covers the threshold.
void levelUnitType(int32_t slot, int32_t type, int32_t gain)
{
    int32_t level = Profile::getAdventureProfileStat(typeLevelStat[type]);
    int32_t experience = Profile::getAdventureProfileStat(typeLevelStat[type] + 1);
    int32_t threshold = unitLevelXpThreshold(type, level);
    if (threshold <= 0) return;
    experience += gain;
    while (experience >= threshold && level < MAX_UNIT_LEVEL) {
        ++level;
        setUnitLevel(slot, type, level);
        experience -= threshold;
        threshold = unitLevelXpThreshold(type, level);
        if (threshold < 0) break;
    }
    // At the top level the bar shows full.
    if (level == MAX_UNIT_LEVEL) experience = unitLevelXpThreshold(type, MAX_UNIT_LEVEL);
    Profile::setAdventureProfileStat(typeLevelStat[type] + 1, experience);
}

bool levelHero(int32_t total)
{
    int32_t level = Profile::getProfileStat(PLAYER, 1);
    if (level < 0 || level >= MAX_HERO_LEVEL) return false;
    const int32_t faction = Profile::getProfileStat(PLAYER, 0);
    bool rose = false;
    int32_t threshold = levelXpThreshold(level);
    while (total >= threshold && level < MAX_HERO_LEVEL) {
        ++level;
        rose = true;
        Profile::setProfileStat(PLAYER, 1, level);
        Profile::setProfileStat(PLAYER, 7, Profile::getHeroProfileStat(faction, 1, level));
        total -= threshold;
        threshold = levelXpThreshold(level);
    }
    Profile::setAdventureProfileStat(HERO_XP_STAT, level == MAX_HERO_LEVEL ? levelXpThreshold(MAX_HERO_LEVEL) : total);
    return rose;
}

}  // namespace

int32_t levelXpThreshold(int32_t level)
{
    static const int32_t thresholds[10] = {100, 220, 480, 820, 1200, 1400, 1920, 2520, 2800, 2800};
    return (level >= 0 && level <= 9) ? thresholds[level] : -1;
}

int32_t unitLevelXpThreshold(int32_t unitType, int32_t level)
{
    static const int32_t core[5] = {40, 300, 760, 2000, 2000};
    static const int32_t medium[5] = {360, 1000, 1660, 2680, 2680};
    static const int32_t power[5] = {800, 1400, 2200, 2920, 2920};
    if (level < 0 || level > 4) return -1;
    if (unitType >= 0 && unitType <= 2) return core[level];
    if (unitType >= 3 && unitType <= 5) return medium[level];
    if (unitType >= 6 && unitType <= 8) return power[level];
    return -1;
}

int32_t computeBattleXp()
{
    int32_t reward = 0;
    if (battleResultLife == 0) {
        reward = 0;
    } else if (Profile::getProfileStat(OPPONENT, 22) >= 0 && !Layout::hasNoScriptValueD()) {
        // The layout's experience field is 16 bits wide and never takes experience away.
        reward = static_cast<uint16_t>(Layout::getScriptValueD());
    } else {
        const int32_t faction = Profile::getProfileStat(OPPONENT, 0);
        int32_t sum = 0;
        for (int32_t k = 0; k < 2; ++k) {
            const int32_t type = Profile::getProfileStat(OPPONENT, typeStat[k]);
            const int32_t count = Profile::getProfileStat(OPPONENT, ELITE_COUNT_STAT[k]);
            if (!isEliteType(type) || count <= 0) continue;
            const int32_t base = unitStrength(faction, type, Profile::getProfileStat(OPPONENT, levelStat[k])) / 2;
            sum += ((count - 1) * base * 100 / (eliteGroupDivisor(type) - 1) + base * 100) / 100;
        }
        for (int32_t k = 2; k < SLOT_COUNT; ++k) {
            const int32_t type = Profile::getProfileStat(OPPONENT, typeStat[k]);
            if (type == -1) continue;
            sum += unitStrength(faction, type, Profile::getProfileStat(OPPONENT, levelStat[k]));
        }
        const int32_t heroLevel = Profile::getProfileStat(OPPONENT, 1);
        reward = (sum * 200 / 100 + 30 * (heroLevel + 1)) * 120 / 100;
    }
    Script::setGlobal(GLOBAL_BATTLE_XP, reward);
    return reward;
}

bool updateLevel(void (*refreshHeroLife)())
{
    const int32_t gain = Script::getGlobal(GLOBAL_BATTLE_XP);
    if (gain == 0) return false;
    const int32_t heroTotal = Profile::getAdventureProfileStat(HERO_XP_STAT) + gain;

    int32_t types[SLOT_COUNT];
    for (int32_t k = 0; k < SLOT_COUNT; ++k) types[k] = Profile::getProfileStat(PLAYER, typeStat[k]);

    // Survivors of a victory go back to the campaign's elite stock. Only elite types name a stock:
    // any other value would land on an unrelated adventure stat.
    if (battleResultLife > 0)
        for (int32_t k = 0; k < 2; ++k)
            if (isEliteType(types[k]))
                Profile::setAdventureProfileStat(types[k], Profile::getProfileStat(PLAYER, ELITE_COUNT_STAT[k]));

    // Each unit type in the army levels once, through the first slot that holds it.
    for (int32_t k = 0; k < SLOT_COUNT; ++k) {
        const int32_t type = types[k];
        const bool fielded = k < 2 ? (isEliteType(type) && Profile::getProfileStat(PLAYER, ELITE_COUNT_STAT[k]) > 0)
                                   : isCoreType(type);
        if (!fielded) continue;
        bool seen = false;
        for (int32_t earlier = 0; earlier < k; ++earlier) seen = seen || types[earlier] == type;
        if (seen) continue;
        levelUnitType(k, type, gain);
    }

    const bool rose = levelHero(heroTotal);
    if (refreshHeroLife) refreshHeroLife();
    return rose;
}

EliteReserves computeEliteReserves()
{
    int32_t reserves[2] = {0, 0};
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t type = Profile::getProfileStat(PLAYER, typeStat[k]);
        if (!isEliteType(type)) continue;
        const int32_t left = Profile::getAdventureProfileStat(type) - Profile::getProfileStat(PLAYER, ELITE_COUNT_STAT[k]);
        reserves[k] = left > 0 ? left : 0;
    }
    return {reserves[0], reserves[1]};
}

bool checkCampaignMastery(SystemUserInfo* user)
{
    if (Profile::getProfileStat(PLAYER, 1) < MAX_HERO_LEVEL) return false;
    for (int32_t stat = 15; stat <= 29; stat += 2)
        if (Profile::getAdventureProfileStat(stat) < MAX_UNIT_LEVEL) return false;
    if (user) user->unlockAchievement(MASTERY_ACHIEVEMENT);
    return true;
}

bool checkCampaignMastery() { return checkCampaignMastery(SystemEventProcessorWin32::getInstance().getUserInfo(0)); }
