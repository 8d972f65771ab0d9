/*
 * Reads from the saved profiles the numbers the summary counts up to, and decides where the game
 * goes when the summary closes. computeSummaryTargets takes its snapshot first; dropFallenElites
 * then clears slots in the same profile stats, so running it earlier would leave fallen elites out
 * of the summary. leaveSummary holds only the order of the decisions: state changes, battle setup
 * and popups go through the host, and the reward amounts travel in script globals.
 */
#include "src/Game/MenuState/campaign/MenuSummaryStateRules.h"

#include "src/Game/MenuState/campaign/CampaignLevelling.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Saves/Profile.h"
#include "src/Script/Script.h"

namespace {
constexpr int32_t kPlayer = 1;
constexpr int32_t kNoType = 255;

// Keeps the low 16 bits, so a negative stat does not stay negative: -1 becomes 65535.
uint16_t u16(int32_t value) { return static_cast<uint16_t>(value); }
}  // namespace

SummaryTargets computeSummaryTargets(int32_t eliteReserveA, int32_t eliteReserveB) {
    SummaryTargets t;
    const int32_t faction = Profile::getProfileStat(kPlayer, 0);
    const int32_t level = Profile::getProfileStat(kPlayer, 1);
    t.hero.xp = u16(Profile::getAdventureProfileStat(14));
    t.hero.threshold = u16(levelXpThreshold(level));
    t.hero.life = u16(Profile::getProfileStat(kPlayer, 2));
    t.hero.wall = u16(Profile::getHeroProfileStat(faction, 2, level));
    t.hero.army = u16(Profile::getHeroProfileStat(faction, 1, level));
    t.hero.level = u16(level);

    int32_t taken[3] = {-1, -1, -1};
    // Empty slots are skipped and slots with the same type share one record, so the records in use
    // are packed at the front: types 3, 3 and 7 give two records. The count-up relies on this, as
    // it stops at the first core record that is not in use.
    for (int32_t slotStat : {8, 10, 12}) {
        const int32_t type = Profile::getProfileStat(kPlayer, slotStat);
        // An empty slot may read as -1 or as a value whose low byte is 255; both are skipped
        // before the type is used for a unit lookup.
        if ((type & 0xFF) == kNoType || type < 0) continue;
        bool seen = false;
        for (int32_t i = 0; i < t.coreCount; ++i) seen = seen || taken[i] == type;
        if (seen) continue;
        taken[t.coreCount] = type;
        const int32_t unitLevel = Units::getUnitLevel(type);
        SummaryCoreTarget& c = t.cores[static_cast<size_t>(t.coreCount++)];
        c.level = u16(Units::getUnitStat(faction, type, 3, unitLevel));
        c.xp = u16(Units::getUnitStat(faction, type, 4, unitLevel));
        // The next level's experience is the menus' table: the battle's unit table does not hold it.
        c.threshold = u16(unitLevelXpThreshold(type, c.level));
        c.atk = u16(Units::getUnitStat(faction, type, 0, unitLevel));
        c.abs = u16(Units::getUnitStat(faction, type, 1, unitLevel));
        c.type = u16(type);
    }
    const int32_t eliteStats[2] = {14, 17};
    const int32_t reserves[2] = {eliteReserveA, eliteReserveB};
    // Unlike the cores, elites keep their slot number: an empty first slot leaves record 0 at its
    // defaults and the second slot still fills record 1.
    for (size_t i = 0; i < 2; ++i) {
        const int32_t type = Profile::getProfileStat(kPlayer, eliteStats[i]);
        if ((type & 0xFF) == kNoType || type < 0) continue;
        const int32_t unitLevel = Units::getUnitLevel(type);
        SummaryEliteTarget& e = t.elites[i];
        e.level = u16(Units::getUnitStat(faction, type, 3, unitLevel));
        e.xp = u16(Units::getUnitStat(faction, type, 4, unitLevel));
        e.threshold = u16(unitLevelXpThreshold(type, e.level));
        e.atk = u16(Units::getUnitStat(faction, type, 0, unitLevel));
        e.abs = u16(Units::getUnitStat(faction, type, 1, unitLevel));
        e.stock = u16(Units::getUnitStat(faction, type, 6, unitLevel));
        e.maxCount = u16(Units::getUnitStat(faction, type, 7, unitLevel));
        e.reserve = u16(reserves[i]);
        e.type = u16(type);
    }
    return t;
}

void dropFallenElites() {
    const int32_t pairs[2][2] = {{14, 16}, {17, 19}};
    for (const auto& pair : pairs) {
        const int32_t type = Profile::getProfileStat(kPlayer, pair[0]);
        // The -1 written here counts as empty both in this test and in computeSummaryTargets, so
        // calling this again changes nothing.
        if ((type & 0xFF) != kNoType && type >= 0 && Profile::getProfileStat(kPlayer, pair[1]) < 1)
            Profile::setProfileStat(kPlayer, pair[0], -1);
    }
}

SummaryRewards chooseSummaryRewards(int32_t opponentStat22, bool layoutHasRewards, const SummaryRewards& layout,
                                    const SummaryRewards& profile) {
    // Stat 22 at -1 gives the profile's rewards even if the layout has some; at 0 the layout's are
    // taken, provided it has any.
    return opponentStat22 < 0 || !layoutHasRewards ? profile : layout;
}

SummaryLeaveResult leaveSummary(SummaryLeaveHost& host) {
    const bool victory = host.lastBattleLife() > 0;
    std::vector<int32_t>& extra = host.extraEnemies();
    if (!extra.empty()) {
        if (victory) {
            const int32_t next = extra.front();
            // The enemy leaves the host's own list before its battle starts, so each victory
            // shortens the chain: {5, 9} starts 5 and leaves {9}. Once the list is empty, the next
            // summary takes the return path below.
            extra.erase(extra.begin());
            host.startChainedBattle(next);
            host.clearReturnState();
            return SummaryLeaveResult::ChainedBattle;
        }
        // A defeat ends the chain; leftover enemies would otherwise be fought after a later,
        // unrelated victory.
        extra.clear();
    }
    // The return state must stay set until the end of this function, because both this call and
    // returnIsMap depend on it.
    host.replaceWithReturnState();
    SummaryLeaveResult result = SummaryLeaveResult::Returned;
    if (victory && host.returnIsMap()) {
        const int32_t guarded = Script::getGlobal(75);
        // No rewards are handed out when global 74 is not positive, or when global 75 names the
        // pending encounter; -1 in global 75 matches no encounter. The map then only gets its
        // music back and the encounter cleared.
        if (Script::getGlobal(74) <= 0 || (guarded != -1 && guarded == host.pendingEncounterId())) {
            host.restartMapMusicAndClearEncounter();
        } else {
            const SummaryRewards rewards = host.battleRewards();
            // Written even when all three are zero, so amounts from an earlier battle do not
            // linger in the globals.
            Script::setGlobal(67, rewards.gold);
            Script::setGlobal(68, rewards.ore);
            Script::setGlobal(69, rewards.gems);
            if (rewards.any()) {
                // A popup already up keeps its amounts: pushing a second would put one state twice on the stack.
                if (!host.rewardPopupOnStack()) host.pushRewardPopup(rewards);
                result = SummaryLeaveResult::ReturnedWithRewards;
            } else if (host.battleReturnFlag()) {
                host.restartMapMusicAndClearEncounter();
            }
        }
    }
    host.clearReturnState();
    return result;
}
