/*
 * Turns a finished match into experience and experience into levels, using amounts read from an
 * XML file over built-in defaults. computeResults gathers the facts of the match into m_results;
 * computeWinXp or computeLossXp then derives the amount from them and leaves its parts in m_parts
 * for display. setLocalWon has to come before computeResults, which reads the flag for the
 * empty-slot bonus. The level curve and the unlock queries depend only on the loaded values.
 */
#include "src/Game/MenuState/online/XpRules.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tinyxml.h>

#include "engine/core/PMemory.h"
#include "foundation/IEngine.h"
#include "foundation/Services/PlayerLeaderboardStats.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Saves/Profile.h"

namespace {

// A missing element or attribute leaves the field as it was, which keeps the default. Text that is
// present but does not start with a number writes 0.
void readInteger(const TiXmlElement* root, const char* element, const char* attribute, uint32_t* field)
{
    const TiXmlElement* e = root->FirstChildElement(element);
    const char* text = e ? e->Attribute(attribute) : nullptr;
    if (text) *field = static_cast<uint32_t>(std::atoi(text));
}

// The file holds whole percents: "10" becomes a rate of 0.1.
void readPercent(const TiXmlElement* root, const char* element, const char* attribute, float* field)
{
    const TiXmlElement* e = root->FirstChildElement(element);
    const char* text = e ? e->Attribute(attribute) : nullptr;
    if (text) *field = static_cast<float>(std::atof(text)) / 100.0f;
}

// Single-precision product rounded down, as every bonus is.
float floorOf(float value) { return std::floor(value); }

// Full strength of a special-unit group, by unit type.
uint32_t fullGroupCount(int32_t type)
{
    if (type == 8) return 3;
    if (type == 5 || type == 6 || type == 7) return 5;
    // Any other type that passes the medium or power test in computeResults gets this size too.
    return 10;   // types 3 and 4
}

}  // namespace

void XpRules::loadXpRules(const char* path)
{
    if (m_rulesLoaded || !path) return;
    uint32_t length = 0;
    void* bytes = IEngine::loadFile(path, &length, nullptr, 0, false);
    if (!bytes) return;
    // The loaded block ends with a zero byte, so it reads as text.
    readRules(static_cast<const char*>(bytes));
    // Can be released at once: readRules converts the texts to numbers and keeps no pointer into
    // the block.
    ZEMA::alignedFree(bytes);
}

void XpRules::readRules(const char* text)
{
    TiXmlDocument document;
    document.Parse(text);
    // Leaves before anything is changed, so a broken file keeps the current values and
    // m_rulesLoaded stays false.
    if (document.Error()) return;

    // Starts from the defaults, so that each value the file omits has one.
    m_values = XpRuleValues();
    m_unlocks.clear();
    const TiXmlElement* root = document.RootElement();
    if (root && std::strcmp(root->Value(), "XPSystem") == 0) {
        readInteger(root, "base1v1", "xp", &m_values.baseXp1v1);
        readInteger(root, "base2v2", "xp", &m_values.baseXp2v2);
        readInteger(root, "hp", "multiplier", &m_values.hpMultiplier);
        readInteger(root, "perfectHP", "multiplier", &m_values.perfectHpMultiplier);
        readPercent(root, "winStreak", "percent", &m_values.winStreakRate);
        readPercent(root, "breakStreak", "percent", &m_values.breakStreakRate);
        readPercent(root, "difficulty", "percent", &m_values.difficultyRate);
        readPercent(root, "emptySlotBonus", "percent", &m_values.emptySlotBonusRate);
        readPercent(root, "lose", "percent", &m_values.loseRate);
        readInteger(root, "lostMediumUnitPenality", "xp", &m_values.lostMediumUnitPenalty);
        readInteger(root, "lostPowerUnitPenality", "xp", &m_values.lostPowerUnitPenalty);
        readInteger(root, "lostRareUnitPenality", "xp", &m_values.lostRareUnitPenalty);
        readInteger(root, "xpLevel", "base", &m_values.levelBase);
        readInteger(root, "xpLevel", "increment", &m_values.levelIncrement);

        m_unlocks.reserve(10);
        // Keeps the order of the file, which the summary follows when it announces unlocks.
        for (const TiXmlElement* e = root->FirstChildElement("unlock"); e; e = e->NextSiblingElement("unlock")) {
            const char* artifact = e->Attribute("artifact");
            const char* level = e->Attribute("lvl");
            // An unlock needs both; a half-written one unlocks nothing.
            if (!artifact || !level) continue;
            m_unlocks.push_back({static_cast<uint32_t>(std::atoi(artifact)), static_cast<uint32_t>(std::atoi(level))});
        }
    }
    m_rulesLoaded = true;
}

// Fields are reset before they are gathered, so a source without an answer leaves zeros and not
// the figures of the last match. localWon is the exception: it is input, set beforehand.
void XpRules::computeResults(const MatchResultSources& sources)
{
    MatchResults& r = m_results;
    r.twoVsTwo = sources.isTwoVsTwo() ? 1 : 0;

    // Life.
    r.teamLife = 0;
    r.opponentLife = 0;
    r.perfectLife = 0;
    int32_t life = 0;
    int32_t maxLife = 0;
    if (sources.localTeamLife(&life, &maxLife)) {
        r.teamLife = life;
        r.perfectLife = life >= maxLife ? 1 : 0;
    }
    // The variable is reused, so the local team's life must be stored before this call.
    if (sources.opponentTeamLife(&life)) r.opponentLife = life;

    // Levels and streaks.
    r.winStreak = 0;
    r.opponentWinStreak = 0;
    r.ownLevel = 0;
    r.teamLevel = 0;
    r.opponentLevel = 0;
    r.streakArtifactFactor = 0;
    r.localSlot = -1;
    for (int32_t k = 0; k < 2; ++k) {
        r.specialUnitType[k] = NO_SPECIAL_UNIT;
        r.lostSpecialUnits[k] = 0;
    }
    const PlayerLeaderboardStats& own = sources.ownRecord();
    const int32_t slot = sources.localSessionSlot();
    // Without a session player the previous empty-slot bonus stays.
    if (slot < 0 || slot > 3) return;
    r.localSlot = slot;

    // Partner and opponents of each slot: slots 0 and 2 play together against 1 and 3.
    static const int32_t partnerOf[4] = {2, 3, 0, 1};
    // For slot 2 the tables give partner 0 and opponents 1 and 3. In one against one only the
    // first opponent is looked up.
    static const int32_t firstOpponentOf[4] = {1, 0, 1, 0};
    static const int32_t secondOpponentOf[4] = {3, 2, 3, 2};
    const PlayerLeaderboardStats* partner = r.twoVsTwo ? sources.recordOfSlot(partnerOf[slot]) : nullptr;
    const PlayerLeaderboardStats* first = sources.recordOfSlot(firstOpponentOf[slot]);
    const PlayerLeaderboardStats* second = r.twoVsTwo ? sources.recordOfSlot(secondOpponentOf[slot]) : nullptr;

    r.winStreak = static_cast<uint32_t>(own.getWinStreak());
    r.ownLevel = own.getLevel();
    r.teamLevel = own.getLevel();
    // Both sides are sums of levels in two against two: 5 and 4 against 7 and 6 gives 9 to 13.
    // Without the first opponent's record opponentLevel stays 0, and so no difficulty bonus
    // arises.
    if (first) {
        r.opponentWinStreak = static_cast<uint32_t>(first->getWinStreak());
        if (partner) r.teamLevel += partner->getLevel();
        r.opponentLevel = first->getLevel() + (second ? second->getLevel() : 0);
    }
    // A factor of 1 adds the streak bonus a second time in computeWinXp.
    if (Profile::getProfileStat(slot, 4) == STREAK_ARTIFACT) r.streakArtifactFactor = 1.0f;

    // Special units.
    static const int32_t typeStat[2] = {14, 17};
    static const int32_t countStat[2] = {16, 19};
    bool bothEmpty = true;
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t type = Profile::getProfileStat(slot, typeStat[k]);
        // A slot with neither kind keeps NO_SPECIAL_UNIT and a loss of 0, and counts as empty for
        // the bonus below.
        if (!Units::isMedium(type) && !Units::isPower(type)) continue;
        bothEmpty = false;
        r.specialUnitType[k] = static_cast<uint8_t>(type);
        const int32_t lost =
            static_cast<int32_t>(fullGroupCount(type)) - Profile::getProfileStat(slot, countStat[k]);
        // A type 5 group is 5 strong, so a count of 3 means 2 lost. A count above full strength
        // gives 0, where the unsigned field would otherwise wrap.
        r.lostSpecialUnits[k] = lost > 0 ? static_cast<uint32_t>(lost) : 0;
    }
    r.emptySlotBonus = (bothEmpty && r.localWon) ? 1 : 0;
}

uint32_t XpRules::matchBase() const
{
    return m_results.twoVsTwo ? m_values.baseXp2v2 : m_values.baseXp1v1;
}

// The bonuses are each worked out from baseXp, not from one another's result, except the
// artifact's, which multiplies the streak bonus. All are rounded down before they are added.
int32_t XpRules::computeWinXp()
{
    const MatchResults& r = m_results;
    XpParts& p = m_parts;
    uint32_t lifeXp = m_values.hpMultiplier * static_cast<uint32_t>(r.teamLife);
    // Full life multiplies only the life share: 20 life in one against one gives 220 + 200 = 420,
    // or 220 + 400 = 620 when perfect.
    if (r.perfectLife) lifeXp *= m_values.perfectHpMultiplier;
    p.baseXp = static_cast<float>(matchBase() + lifeXp);

    p.streakBonus = 0;
    p.artifactStreakBonus = 0;
    // winStreak is the streak before this match, so a bonus needs two earlier wins, and the + 1
    // counts the present one: a base of 420 after two wins gives 420 * 0.1 * 3 = 126.
    if (r.winStreak > 1) {
        p.streakBonus = floorOf(p.baseXp * m_values.winStreakRate * static_cast<float>(r.winStreak + 1));
        p.artifactStreakBonus = floorOf(r.streakArtifactFactor * p.streakBonus);
    }

    p.difficultyBonus = 0;
    const int32_t stronger = r.opponentLevel - r.teamLevel;
    if (stronger > 0)
        p.difficultyBonus = floorOf(m_values.difficultyRate * static_cast<float>(stronger) * p.baseXp);

    p.emptySlotBonusXp = r.emptySlotBonus ? floorOf(m_values.emptySlotBonusRate * p.baseXp) : 0.0f;

    for (int32_t k = 0; k < 2; ++k) {
        const int32_t type = r.specialUnitType[k];
        // Power is tested first, so it decides for a type that is both. An empty slot has no
        // losses and costs nothing.
        const uint32_t perUnit = Units::isPower(type)    ? m_values.lostPowerUnitPenalty
                                 : Units::isMedium(type) ? m_values.lostMediumUnitPenalty
                                                         : 0;
        p.unitPenalty[k] = static_cast<float>(r.lostSpecialUnits[k] * perUnit);
    }

    const float total = p.baseXp + p.streakBonus + p.artifactStreakBonus + p.difficultyBonus + p.emptySlotBonusXp -
                        (p.unitPenalty[1] + p.unitPenalty[0]);
    // With a base of 420, a streak bonus of 126, a difficulty bonus of 33 for four levels and a
    // penalty of 20, the result is 559.
    return static_cast<int32_t>(total);
}

// Life, streak and lost units do not count in a defeat. The base of 220 gives 22, and opponents
// four levels stronger add 1.76, rounded down to 1.
int32_t XpRules::computeLossXp()
{
    const MatchResults& r = m_results;
    XpParts& p = m_parts;
    const float base = static_cast<float>(matchBase());
    // Clears the parts a defeat does not use, so the summary finds no streak, penalty or
    // empty-slot bonus from an earlier win.
    p = XpParts();
    p.baseXp = floorOf(m_values.loseRate * base);
    const int32_t stronger = r.opponentLevel - r.teamLevel;
    if (stronger > 0)
        p.difficultyBonus =
            floorOf(m_values.difficultyRate * static_cast<float>(stronger) * base * m_values.loseRate);
    return static_cast<int32_t>(p.baseXp) + static_cast<int32_t>(p.difficultyBonus);
}

// With the built-in values levels 2, 3 and 4 start at 410, 840 and 1290: each step is 20 longer
// than the one before. Level 0 is caught first, as level - 1 would wrap.
uint64_t XpRules::levelStart(uint32_t level) const
{
    if (level == 0) return 0;
    const uint64_t l = level - 1;
    return l * (m_values.levelBase + l * m_values.levelIncrement);
}

// Searches up from level 1 by the new total and compares with currentLevel only at the end. A
// total of 800 at level 2 plus 242 makes 1042, which lies above 840 but not above 1290: level 3,
// one gained.
int32_t XpRules::levelsGained(int32_t currentLevel, uint32_t totalXp, uint32_t gain) const
{
    // Added in 64 bits, so a large total cannot wrap round to a low level.
    const uint64_t total = static_cast<uint64_t>(totalXp) + gain;
    uint32_t level = 1;
    while (level < static_cast<uint32_t>(MAX_PLAYER_LEVEL) && total > levelStart(level + 1)) ++level;
    return static_cast<int32_t>(level) - currentLevel;
}

// Compares in 64 bits with sign: a negative artifact or level then matches nothing, where an
// unsigned comparison would turn -1 into a huge number. An empty list unlocks nothing.
bool XpRules::isArtifactUnlocked(int32_t artifact, int32_t level) const
{
    for (const XpUnlock& u : m_unlocks)
        if (static_cast<int64_t>(u.artifact) == artifact && static_cast<int64_t>(u.level) <= level) return true;
    return false;
}

// The lowest unlock decides: once it is reached, the answer stays true for every higher level.
bool XpRules::hasUnlockAtLevel(int32_t level) const
{
    for (const XpUnlock& u : m_unlocks)
        if (static_cast<int64_t>(u.level) <= level) return true;
    return false;
}
