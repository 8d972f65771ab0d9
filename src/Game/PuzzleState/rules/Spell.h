// Hero spells.
#pragma once

#include <cstdint>

class GameBoard;
class Player;

namespace Spell {
// Counts the targets when doIt is false, else casts; answers the number of targets.
int32_t activate(GameBoard* board, int32_t faction, int32_t spellSlot, int32_t boardIndex, bool doIt);
// The cast of the player's chosen spell on its own board (0 without a board or caster).
int32_t activateForPlayer(Player* caster, bool doIt = true);
// Column (0 .. k-1) where a hand of the last Orrath spell lands for a board-state seed.
int32_t handColumn(uint32_t seed, int32_t hand, int32_t k);
// Sound cue of a spell, null for none.
const char* cueOf(int32_t faction, int32_t spell);
}
