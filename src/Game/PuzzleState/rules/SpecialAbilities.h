// Per-type special abilities: what a unit type, spell projectile, wall, target or boss part does at
// the fixed points of combat. Creation, charge turns, entering a cell and death come in through
// Combat::onEntityCreated / onChargeTurn / onEnterCell / onEntityRemoved; the combat rules call the
// other hooks below at their own moments.
#pragma once

#include <cstdint>

class Entity;
class Player;

namespace SpecialAbilities {
// Inside the start of a charge.
void onChargeStart(Entity* unit);
// Inside a launch, before the projectile flies: 0, or -1 when the launch is refused.
int32_t onLaunch(Entity* launcher);
// An attack meeting an entity, by the attacker's type. `amount` may be changed; `keeps` is set when
// the attack passes through. Answers -1 when combat carries on, else the attack's result.
int32_t onAttack(Entity* attacker, Entity* target, int32_t& amount, bool& keeps);
// An attack meeting a target, by the target's type (before the common exchange). Answers -1 when
// the exchange follows, else the attack's result.
int32_t onTargetAttacked(Entity* target, Entity* attacker, int32_t& amount);
// The strike on a player. `amount` may be changed; `spellShare` (100 unless changed) is the percent
// of the usual spell-bar gain the struck side gets. Answers -1 to carry on, else the result.
int32_t onStrike(Entity* attacker, Player* struck, int32_t& amount, int32_t& spellShare);
// Column of the n-th seeded seed cell of the cocoon projectile (unsigned, so any board state
// gives a column on the board); `seed` advances.
int32_t nextSeededColumn(uint32_t& seed, int32_t columns);
// Number of hook rows at each point (creation, charge start, charge turn, launch, attack, enter
// cell, strike, death, target attacked).
int32_t rowCount(int32_t point);
}
