// Combat resolution and the special abilities: charging, launching, strikes between entities and on
// players, removal by a player. The entities and the board call these at fixed moments; the rules
// come with their own module.
#pragma once

#include <cstdint>

class Entity;
class Player;
class GameBoard;

namespace Combat {
void onEntityCreated(Entity* entity);
void onEntityRemoved(Entity* entity);
void onEnterCell(Entity* entity, int32_t column, int32_t distance);
void onChargeTurn(Entity* owner, int32_t gain);
void startCharge(Entity* leader);
void launch(Entity* formation);
void attackTarget(Entity* attacker, Entity* target, int32_t share);
// Damage actually dealt to the target player.
int32_t hitPlayer(Entity* attacker, Player* target, int32_t damage);
// A player removes a piece: spends the move and applies the removal effects; false when refused.
bool deleteUnit(Player* player, Entity* entity);
}

// Wall formation types: 3, 4, 5 and 16..23.
bool isWallFormationType(int32_t type);
// The battle-wide flag byte (set by board property 0x10000).
void setBattleFlagByte(uint8_t value);
uint8_t getBattleFlagByte();
