// Stand-ins for the battle rules that come with their own modules (combat and abilities, the key
// rules of the status effects, spells, modifiers and artifacts, board layouts, the entity kinds
// other than units and walls, and the board's frame step with its groups and reinforcements).
// Each body here is the neutral behaviour the rest of the battle can run on headless; a module that
// lands removes its bodies from this file.
#include "BattleModifiers.h"
#include "BattleServices.h"
#include "Combat.h"
#include "Entities/Blast.h"
#include "Entities/Boss.h"
#include "Entities/BossPart.h"
#include "Entities/Projectile.h"
#include "Entities/Target.h"
#include "Entities/Units.h"
#include "GameBoard.h"
#include "Layout.h"
#include "Players/Player.h"
#include "Spell.h"
#include "StatusEffectKeys.h"
#include "StatusEffects.h"
#include "foundation/Util.h"




bool GameBoard::isBusy() const { return false; }
bool GameBoard::hasFinishedPhaseWork() const { return true; }

