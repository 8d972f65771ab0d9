// Battle modifiers registered for players and unit types.
#pragma once

class Player;
class Units;

namespace BattleModifiers {
void applyUnitModifiers(Player* player, Units* unit);
void applyPlayerModifiers(Player* player);
void clear();
}

namespace Artifacts {
void applyBattleEffect(Player* player);
}
