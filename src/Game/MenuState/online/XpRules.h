// The online experience rules: what a finished online match is worth to the local player's hero,
// how experience turns into levels, and which artifacts the levels unlock. The amounts come from
// "res/system/xp.xml"; the same values are built in as defaults.
//
// The online summary screen owns one XpRules: the battle calls setLocalWon and computeResults when
// a match ends, the summary screen asks computeWinXp or computeLossXp and levelsGained and shows the
// parts, the hero-select screen and the GUI text variables ask the unlock queries.
#pragma once

#include <cstdint>
#include <vector>

class PlayerLeaderboardStats;

constexpr const char* XP_RULES_PATH = "res/system/xp.xml";

struct XpUnlock {
    uint32_t artifact;
    uint32_t level;
};

struct XpRuleValues {
    uint32_t baseXp1v1 = 220;
    uint32_t baseXp2v2 = 330;
    uint32_t hpMultiplier = 10;          // experience per point of life left to the winning team
    uint32_t perfectHpMultiplier = 2;    // factor on that when the team ends with full life
    float winStreakRate = 0.1f;
    float breakStreakRate = 0.1f;        // read, used by no rule
    float difficultyRate = 0.02f;
    float loseRate = 0.1f;
    float emptySlotBonusRate = 0.1f;
    uint32_t lostMediumUnitPenalty = 10;
    uint32_t lostPowerUnitPenalty = 20;
    uint32_t lostRareUnitPenalty = 30;   // read, used by no rule
    uint32_t levelBase = 400;
    uint32_t levelIncrement = 10;
};

// What computeResults reads of the battle, the online session and the statistics records. The
// online summary screen implements it over the battle state, the session service and the
// leaderboard state's records.
class MatchResultSources {
public:
    virtual ~MatchResultSources() = default;
    // The life and maximum life of the battle's local player's team; false without a local player.
    virtual bool localTeamLife(int32_t* life, int32_t* maxLife) const = 0;
    // The life of the opposing team; false without an opposing player.
    virtual bool opponentTeamLife(int32_t* life) const = 0;
    virtual bool isTwoVsTwo() const = 0;
    // The local session player's slot (0 to 3), -1 without one.
    virtual int32_t localSessionSlot() const = 0;
    // The local player's own statistics record.
    virtual const PlayerLeaderboardStats& ownRecord() const = 0;
    // The statistics record of the session player in a slot; null when no player holds the slot.
    virtual const PlayerLeaderboardStats* recordOfSlot(int32_t slot) const = 0;
};

constexpr uint8_t NO_SPECIAL_UNIT = 255;

struct MatchResults {
    uint8_t localWon = 0;
    uint8_t twoVsTwo = 0;
    int32_t teamLife = 0;
    int32_t opponentLife = 0;
    uint8_t perfectLife = 0;
    int32_t localSlot = -1;
    uint32_t winStreak = 0;          // before this match
    uint32_t opponentWinStreak = 0;
    int32_t ownLevel = 0;
    int32_t teamLevel = 0;
    int32_t opponentLevel = 0;       // both opponents in two against two; 0 without their record
    float streakArtifactFactor = 0;  // 1 when the streak artifact is equipped
    uint8_t emptySlotBonus = 0;      // won with both special-unit slots empty
    uint8_t specialUnitType[2] = {NO_SPECIAL_UNIT, NO_SPECIAL_UNIT};
    uint32_t lostSpecialUnits[2] = {0, 0};
};

// The parts of the last computed amount, as the summary screen shows them.
struct XpParts {
    float baseXp = 0;
    float streakBonus = 0;
    float artifactStreakBonus = 0;
    float difficultyBonus = 0;
    float emptySlotBonusXp = 0;
    float unitPenalty[2] = {0, 0};
};

class XpRules {
public:
    // The artifact whose bearer's win-streak bonus is doubled.
    static constexpr int32_t STREAK_ARTIFACT = 14;

    XpRules() = default;

    // Reads the rules once per run. A file that cannot be read or parsed leaves the defaults and is
    // tried again on the next call; a wrong root element leaves the defaults and counts as read.
    void loadXpRules(const char* path);
    bool isLoaded() const { return m_rulesLoaded; }
    const XpRuleValues& values() const { return m_values; }
    const std::vector<XpUnlock>& unlocks() const { return m_unlocks; }

    void setLocalWon(bool won) { m_results.localWon = won ? 1 : 0; }
    // Gathers life, levels, streaks and special-unit losses of the match just ended.
    void computeResults(const MatchResultSources& sources);
    const MatchResults& results() const { return m_results; }
    MatchResults& results() { return m_results; }

    // The amounts of a win and of a loss; both store their parts.
    int32_t computeWinXp();
    int32_t computeLossXp();
    const XpParts& parts() const { return m_parts; }

    // Levels gained by adding `gain` to a total of `totalXp` at `currentLevel`. Exactly the first
    // experience of the next level is still the current one. The level never passes 999, the
    // statistics' cap, so a flat curve from a damaged file cannot loop for ever.
    int32_t levelsGained(int32_t currentLevel, uint32_t totalXp, uint32_t gain) const;
    // First experience of a level (level 1 starts at 0).
    uint64_t levelStart(uint32_t level) const;

    // Some unlock names the artifact at a level not above `level`.
    bool isArtifactUnlocked(int32_t artifact, int32_t level) const;
    // Some unlock comes at a level not above `level`.
    bool hasUnlockAtLevel(int32_t level) const;

private:
    void readRules(const char* text);
    uint32_t matchBase() const;

    XpRuleValues m_values;
    std::vector<XpUnlock> m_unlocks;
    bool m_rulesLoaded = false;
    MatchResults m_results;
    XpParts m_parts;
};
