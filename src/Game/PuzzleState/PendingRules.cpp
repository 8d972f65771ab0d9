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


// ---- spells, modifiers, artifacts
void BattleModifiers::applyUnitModifiers(Player*, Units*) {}
void BattleModifiers::applyPlayerModifiers(Player*) {}
void BattleModifiers::clear() {}
void Artifacts::applyBattleEffect(Player*) {}

// ---- layouts
bool Layout::load(int32_t, int32_t) { return false; }
uint32_t Layout::getLayoutFlags(int32_t) { return 0; }

// ---- the kinds without their module: empty pools
#define TW_EMPTY_KIND(Kind)                                        \
    Entity* Kind::allocateFromPool() { return nullptr; }          \
    void Kind::releaseToPool(Entity*) {}                           \
    void Kind::releaseAllInPool() {}                               \
    int32_t Kind::poolUsed() { return 0; }
TW_EMPTY_KIND(Target)
TW_EMPTY_KIND(Boss)
TW_EMPTY_KIND(BossPart)
#undef TW_EMPTY_KIND
void Target::initTargetData() {}
int32_t Target::getDataSpriteId(int32_t) { return -1; }
int32_t Target::getDataWidth(int32_t) { return 1; }
int32_t Target::getDataHeight(int32_t) { return 1; }
void Target::copyTargetFields(const Entity&, Entity&) {}
void Boss::initBossData() {}
int32_t Boss::getDataSpriteId(int32_t) { return -1; }
int32_t Boss::getDataWidth(int32_t) { return 1; }
int32_t Boss::getDataHeight(int32_t) { return 1; }
void BossPart::initBossPartData() {}
int32_t BossPart::getDataSpriteId(int32_t) { return -1; }
int32_t BossPart::getDataWidth(int32_t) { return 1; }
int32_t BossPart::getDataHeight(int32_t) { return 1; }

bool GameBoard::isBusy() const { return false; }
bool GameBoard::hasFinishedPhaseWork() const { return true; }

void GameBoard::applySpecialBattleSetup(int32_t) {}
// Defeat reason of the board: the side's players have no life left.
int32_t GameBoard::checkSpecialOutcome(int32_t) {
    Player* p = players[0] ? players[0] : players[1];
    return (p && p->getTeamLife() <= 0) ? 1 : 0;
}
