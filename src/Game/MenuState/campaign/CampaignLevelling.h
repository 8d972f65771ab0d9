// Campaign experience: what a battle is worth, how experience raises the hero's and the unit types'
// levels, the elite units held in reserve and the campaign-mastery achievement.
//
// Everything lives in the profile store: battle-profile slot 1 is the campaign player, slot 0 the
// opponent; the adventure profile keeps the hero's experience (stat 14), each unit type's packed
// level and experience, and the stock of each elite type (stat = the type). The reward passes
// through script global 58, so campaign scripts can read or override it.
//
// The battle summary screen runs computeBattleXp and updateLevel when it is entered and shows the
// reserves; the hero screen, the map's HUD and the GUI text variables read the thresholds.
#pragma once

#include <cstdint>

class SystemUserInfo;

// Experience the hero needs to leave a level (0 to 9); -1 for any other level.
int32_t levelXpThreshold(int32_t level);
// Experience a unit type (0 to 8) needs to leave a level (0 to 4); -1 for anything else.
int32_t unitLevelXpThreshold(int32_t unitType, int32_t level);

// The reward of the battle just ended, stored in script global 58 and returned: 0 after a defeat,
// the board layout's own experience when it has one and the opponent is a named enemy, else a
// value from the opponent's units and hero level.
int32_t computeBattleXp();

// Applies script global 58 to the hero and the army of slot 1: after a victory the elite stocks take
// the surviving counts; each unit type in the army (once, however many slots hold it) gains the
// experience and levels up to 4; the hero levels up to 9. `refreshHeroLife`, when given, is called
// whenever there was experience to apply (the map refreshes the hero's life from the hero table).
// True when the hero gained a level.
bool updateLevel(void (*refreshHeroLife)() = nullptr);

// Elite units of each elite slot of slot 1 left in the campaign stock beyond those in the army.
struct EliteReserves {
    int32_t eliteA = 0;
    int32_t eliteB = 0;
};
EliteReserves computeEliteReserves();

// Whether the hero is at level 9 with every unit type at level 4; then achievement 1 is unlocked
// through the user given (the platform's first local user by default; nothing without one).
bool checkCampaignMastery(SystemUserInfo* user);
bool checkCampaignMastery();
