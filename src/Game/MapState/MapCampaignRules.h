#pragma once

#include <cstdint>

// The campaign's rules that the map reads but does not own: how much experience the hero needs to
// leave a level (the HUD shows it) and what a resource reward does to the adventure's stock when no
// reward popup is there to apply it. The menus' campaign room implements them; the program hands
// its rules over at start-up. Without rules the HUD shows no threshold and a reward changes nothing.
class MapCampaignRules {
public:
    virtual ~MapCampaignRules() = default;
    // Experience the hero needs to leave the level; -1 for a level without one.
    virtual int32_t levelXpThreshold(int32_t level) const = 0;
    // Adds a gain to the adventure's gold, ore and gems and plays its collect sound.
    virtual void grantResources(int32_t gold, int32_t ore, int32_t gems) const = 0;
};

// The rules in force (null until the program hands some over); the caller keeps them alive.
void setMapCampaignRules(const MapCampaignRules* rules);
const MapCampaignRules* mapCampaignRules();
