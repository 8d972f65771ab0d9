#pragma once

#include "src/Game/MapState/MapCampaignRules.h"

// The campaign's levelling and reward rules as the adventure map asks for them.
class CampaignMapRules final : public MapCampaignRules {
public:
    int32_t levelXpThreshold(int32_t level) const override;
    void grantResources(int32_t gold, int32_t ore, int32_t gems) const override;
};

// The rules the program hands to the map at start-up.
const CampaignMapRules& campaignMapRules();
