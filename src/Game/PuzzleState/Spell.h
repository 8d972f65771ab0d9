// Hero spells.
#pragma once

#include <cstdint>

class GameBoard;
class Player;

namespace Spell {
// Counts the targets when doIt is false, else casts; answers the number of targets.
int32_t activate(GameBoard* board, int32_t faction, int32_t spellSlot, int32_t boardIndex, bool doIt);
void activateForPlayer(Player* caster);
}
