/*
 * Picks the rewards a battle summary shows and runs the steps that leave it. leaveSummary acts
 * through its host: a victory with extra enemies queued chains into the next battle, and otherwise
 * the return state comes back, with a reward popup if one is due.
 */
#include "MenuSummaryStateRules.h"

#include "src/Script/Script.h"

SummaryRewards chooseSummaryRewards(int32_t opponentStat22, bool layoutHasRewards, const SummaryRewards& layout,
                                    const SummaryRewards& profile) {
    return opponentStat22 < 0 || !layoutHasRewards ? profile : layout;
}

SummaryLeaveResult leaveSummary(SummaryLeaveHost& host) {
    const bool victory = host.lastBattleLife() > 0;
    std::vector<int32_t>& extra = host.extraEnemies();
    if (!extra.empty()) {
        if (victory) {
            const int32_t next = extra.front();
            // The enemy leaves the queue before its battle starts, so the next summary sees the
            // ones still waiting.
            extra.erase(extra.begin());
            host.startChainedBattle(next);
            host.clearReturnState();
            return SummaryLeaveResult::ChainedBattle;
        }
        // A defeat ends the chain, so the remaining enemies are dropped.
        extra.clear();
    }
    host.replaceWithReturnState();
    SummaryLeaveResult result = SummaryLeaveResult::Returned;
    if (victory && host.returnIsMap()) {
        const int32_t guarded = Script::getGlobal(75);
        if (Script::getGlobal(74) <= 0 || (guarded != -1 && guarded == host.pendingEncounterId())) {
            host.restartMapMusicAndClearEncounter();
        } else {
            const SummaryRewards rewards = host.battleRewards();
            // Written even when all three are 0, which replaces the amounts of an earlier battle.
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
    // Cleared last, because the steps above still rely on the return state.
    host.clearReturnState();
    return result;
}
