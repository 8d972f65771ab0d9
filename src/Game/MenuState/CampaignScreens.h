// The campaign's screens and flow states: the reward popup, the battle summary, the pause menu, the
// dwelling, the campaign selection, the chapter bookend and the credits. One state factory makes
// them all at start-up; the map, the battle and the scripts open them through the calls below.
#pragma once

#include <cstdint>

class Engine;

void createCampaignScreens(Engine* engine);
void forgetCampaignScreens(Engine* engine);

// The id of the map's pending encounter, 0 when there is none.
int32_t pendingEncounterRecordId();
