/*
 * Adapts the campaign's levelling and reward functions to the interface the adventure map calls.
 */
#include "src/Game/MenuState/campaign/CampaignMapRules.h"

#include "foundation/Managers/SoundSystem.h"
#include "src/Game/MenuState/campaign/CampaignLevelling.h"
#include "src/Game/MenuState/campaign/ResourceRewards.h"

// The :: reaches the free function; unqualified, the method would call itself.
int32_t CampaignMapRules::levelXpThreshold(int32_t level) const { return ::levelXpThreshold(level); }

void CampaignMapRules::grantResources(int32_t gold, int32_t ore, int32_t gems) const
{
    applyResourceChange(POPUP_RESOURCES_GAINED, gold, ore, gems);
    SoundSystem::playEvent(resourceCollectSound(gold, ore, gems));
}

const CampaignMapRules& campaignMapRules()
{
    // Built on the first call and shared by all later ones.
    static const CampaignMapRules rules;
    return rules;
}
