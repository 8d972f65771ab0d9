// The battle summary's hand-over once its closing fade covers the screen: the next battle of a
// chained encounter, or back to the state that started the battle with the battle's rewards put
// into script globals 67 (gold), 68 (ore) and 69 (gems) for the map's reward popup.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "src/Game/MenuState/campaign/SummaryCountUp.h"

struct SummaryRewards {
    int32_t gold = 0, ore = 0, gems = 0;
    bool any() const { return gold > 0 || ore > 0 || gems > 0; }
};

// The rewards come from the board layout unless the opponent's profile asks for its own (stat 22
// below 0) or the layout has none.
SummaryRewards chooseSummaryRewards(int32_t opponentStat22, bool layoutHasRewards, const SummaryRewards& layout,
                                    const SummaryRewards& profile);

// What the closing needs of the game; the screen implements it over the real states.
class SummaryLeaveHost {
public:
    virtual ~SummaryLeaveHost() = default;
    virtual int32_t lastBattleLife() = 0;
    // The extra enemies met at the same node, first to fight at the front.
    virtual std::vector<int32_t>& extraEnemies() = 0;
    // Loads the enemy, refreshes the hero, sets up the battle and replaces this screen with its intro.
    virtual void startChainedBattle(int32_t enemyProfileId) = 0;
    virtual bool returnIsMap() = 0;
    virtual void replaceWithReturnState() = 0;
    virtual int32_t pendingEncounterId() = 0;
    virtual void restartMapMusicAndClearEncounter() = 0;
    virtual SummaryRewards battleRewards() = 0;
    virtual bool rewardPopupOnStack() = 0;
    virtual void pushRewardPopup(const SummaryRewards& rewards) = 0;
    virtual bool battleReturnFlag() = 0;
    virtual void clearReturnState() = 0;
};

enum class SummaryLeaveResult { ChainedBattle, Returned, ReturnedWithRewards };

SummaryLeaveResult leaveSummary(SummaryLeaveHost& host);

// The values the summary counts up to, read from the profiles once the levelling has run: the hero
// of battle-profile slot 1, one record per distinct core unit type, one per elite slot in use.
struct SummaryTargets {
    SummaryHeroTarget hero;
    std::array<SummaryCoreTarget, 3> cores{};
    std::array<SummaryEliteTarget, 2> elites{};
    int32_t coreCount = 0;
};
SummaryTargets computeSummaryTargets(int32_t eliteReserveA, int32_t eliteReserveB);

// An elite slot whose units all fell leaves the army once the summary has shown it.
void dropFallenElites();
