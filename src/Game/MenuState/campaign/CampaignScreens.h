// The campaign room: campaign selection, the battle summary and its count-up, rewards, levelling,
// the campaign's battle environment and its playback conditions.
//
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

// The battle's way out of a campaign battle: a won battle (end result 2) goes to the summary, a lost
// one (3) back to the map, a lost one with a penalty (4) back to the map under the popup of the
// losses. False for the results of other battles, which are left to their menus.
bool leaveCampaignBattle(int32_t endResult);
// The defeat penalty the battle worked out, shown once the map is back.
void setCampaignDefeatLosses(const int32_t losses[3]);
