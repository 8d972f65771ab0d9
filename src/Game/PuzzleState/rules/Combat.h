// The battle's rules room: combat, spells, special abilities and battles, status effects and
// their keys, modifiers and artifacts.
//
// Combat resolution: charging, launching, strikes between entities and on players, removal by a
// player. The entities and the board call these at fixed moments; the per-type special abilities
// hook into them from their own module.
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
// 0, or -1 when the launch is refused (the dropping player then keeps its spell projectile).
int32_t launch(Entity* formation);
// Damage dealt to the target.
int32_t attackTarget(Entity* attacker, Entity* target, int32_t share);
// Damage counted for the strike on the player (0 when the attack did something else instead).
int32_t hitPlayer(Entity* attacker, Player* target, int32_t damage);
// A player removes a piece: 0 when refused, otherwise the piece's strength (at least 1).
int32_t deleteUnit(Player* player, Entity* entity);
// Whether damage dealt by the entity fills spell bars.
bool chargesSpellBar(const Entity* entity);
int32_t getAbilityAmount(const Entity* entity);
int32_t getAbilityPercent(const Entity* entity);
// Turns left to charge for a unit or boss part, -1 for other kinds.
int32_t getChargeTurnsLeft(const Entity* entity);
// A value reduced to 0 .. n - 1 whatever its sign: every seed taken from board state (whose
// checksum may be negative as a signed number) goes through here, so all machines agree.
int32_t seedRemainder(int32_t seed, int32_t n);
// The deterministic column sequence of a seeded pick: the start seed from life, moves left, the
// facing player's life and the board checksum (summed as unsigned 32-bit numbers, so a negative
// checksum cannot make it negative), and each step seed + (seed x 13) mod 567 in the same
// arithmetic; a column is the step's value reduced by seedRemainder.
uint32_t boardSeed(int32_t life, int32_t movesLeft, int32_t facingLife, int32_t checksum);
uint32_t nextSeed(uint32_t seed);
}

// Wall formation types: 3, 4, 5 and 16..23.
bool isWallFormationType(int32_t type);
// The battle-wide flag byte (set by board property 0x10000).
void setBattleFlagByte(uint8_t value);
uint8_t getBattleFlagByte();
