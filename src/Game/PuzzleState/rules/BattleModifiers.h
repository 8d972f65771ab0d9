// Battle modifiers registered for players and unit types, and the artifacts that create them.
#pragma once

#include <cstdint>

class Player;
class Units;

// One change to a number of a player, or of every new unit of one type of that player.
struct BattleModifier {
    Player* owner = nullptr;
    int32_t unitType = 0;
    int32_t kind = 0;
    int32_t value = 0;
    int32_t mode = 0;  // 0 add, 1 percent, 2 set
    uint8_t applied = 0;
};

namespace BattleModifiers {
constexpr int32_t MAX_MODIFIERS = 64;
enum : int32_t { MODE_ADD = 0, MODE_PERCENT = 1, MODE_SET = 2 };
// Player-level kinds 0..12; unit-level kinds 13..20.
constexpr int32_t FIRST_UNIT_KIND = 13;

bool initPool(int32_t capacity);
bool init();
// Null when every record is in use (the change is then lost).
BattleModifier* add(Player* owner, int32_t unitType, int32_t kind, int32_t value, int32_t mode);
int32_t combine(int32_t old, int32_t value, int32_t mode);
void applyToPlayer(BattleModifier* modifier, Player* player);
void applyToUnit(BattleModifier* modifier, Units* unit);
void applyUnitModifiers(Player* player, Units* unit);
void applyPlayerModifiers(Player* player);
void removeAll();
void clear();
int32_t count();
BattleModifier* at(int32_t index);
}

namespace Artifacts {
constexpr int32_t NUM_FACTIONS = 5;
constexpr int32_t NUM_PER_FACTION = 15;
// The artifact of the player's battle set-up record (faction byte, low 6 bits of the artifact byte).
void applyBattleEffect(Player* player);
void applyBattleEffect(int32_t faction, int32_t index, Player* player);
bool isCollected(int32_t faction, int32_t index);
bool anyCollected();
bool isInMask(uint32_t mask, int32_t index);
void collect(int32_t faction, int32_t index);
void checkAllCollected();
}
