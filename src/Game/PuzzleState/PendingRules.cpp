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

// ---- combat and abilities: no effects beyond the plain strike
namespace {
uint8_t battleFlagByte = 255;
}
void setBattleFlagByte(uint8_t value) { battleFlagByte = value; }
uint8_t getBattleFlagByte() { return battleFlagByte; }

void Combat::onEntityCreated(Entity*) {}
void Combat::onEntityRemoved(Entity*) {}
void Combat::onEnterCell(Entity*, int32_t, int32_t) {}
void Combat::onChargeTurn(Entity*, int32_t) {}
void Combat::startCharge(Entity*) {}
void Combat::launch(Entity*) {}
void Combat::attackTarget(Entity*, Entity* target, int32_t share) {
    if (target) target->takeDamage(share);
}
int32_t Combat::hitPlayer(Entity*, Player* target, int32_t damage) {
    if (!target) return 0;
    target->changeLife(damage);
    return damage;
}
bool Combat::deleteUnit(Player* player, Entity* entity) {
    GameBoard* b = player ? player->getBoard() : nullptr;
    if (!b || !entity) return false;
    entity->addFlags(EF_REMOVED);
    entity->setState(1);
    player->spendMove();
    return true;
}

// ---- status-effect keys: no key has a rule yet
bool StatusEffectKeys::runRule(StatusEffect*, Entity*, Entity*) { return true; }

// ---- spells, modifiers, artifacts
int32_t Spell::activate(GameBoard*, int32_t, int32_t, int32_t, bool) { return 0; }
void Spell::activateForPlayer(Player*) {}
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
TW_EMPTY_KIND(Projectile)
TW_EMPTY_KIND(Blast)
TW_EMPTY_KIND(Target)
TW_EMPTY_KIND(Boss)
TW_EMPTY_KIND(BossPart)
#undef TW_EMPTY_KIND
void Projectile::initProjectileData() {}
int32_t Projectile::getDataValue(int32_t, int32_t) { return -1; }
int32_t Projectile::getDataWidth(int32_t) { return 1; }
int32_t Projectile::getPartsCount(int32_t) { return 1; }
bool Projectile::hasImpactEffect(int32_t) { return false; }
bool Projectile::canStrike() { return true; }
void Blast::initBlastData() {}
int32_t Blast::getDataSpriteId(int32_t) { return -1; }
int32_t Blast::getDataWidth(int32_t) { return 1; }
int32_t Blast::getDataHeight(int32_t) { return 1; }
void Blast::arm(int32_t frames) { waitCounter = frames; }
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

// ---- the board's frame step: entities move and leave, recognition runs once settled
bool GameBoard::isSettled() const {
    if (settleDelay > 0) return false;
    if (!orderedEffectsDone()) return false;
    for (int32_t i = 0; i < entityCount; ++i) {
        const Entity* e = entities[i];
        if (!e || e->hasFlags(EF_IGNORE_REST)) continue;
        if (e->x != e->targetX || e->y != e->targetY || !e->active || e->state == 1) return false;
    }
    for (Player* p : players)
        if (p && StatusEffects::hasPendingDelay(p)) return false;
    return true;
}

bool GameBoard::isBusy() const { return false; }
bool GameBoard::hasFinishedPhaseWork() const { return true; }

void GameBoard::update(int32_t phaseValue, float) {
    phase = phaseValue;
    stepPhaseEffects();
    phaseFrames += 1;
    if (shakeFrames > 0) {
        shakeX = (int8_t)(cheapRandomStep() % 3 - 1);
        shakeY = (int8_t)(cheapRandomStep() % 5 - 2);
        shakeFrames -= 1;
    } else {
        shakeX = shakeY = 0;
    }
    for (int32_t i = 0; i < entityCount; ++i)
        if (entities[i]) entities[i]->update();
    for (int32_t i = 0; i < entityCount; ++i) {
        if (entities[i] && !entities[i]->active) {
            removeEntity(entities[i]);
            --i;
        }
    }
    for (Player* p : players) StatusEffects::updateVisuals(p);
    if (settleDelay > 0) settleDelay -= 1;
    if (isSettled()) {
        settledFrames += 1;
        if (settledFrames == 1 || settledFrames == 2) {
            for (int32_t pass = 0; pass < 4; ++pass) {
                markFormations();
                if (createFormations() == 0) break;
            }
        }
    } else {
        settledFrames = 0;
    }
}

void GameBoard::removeFormation(Entity* leader) {
    for (int32_t i = 0; i < formationCount; ++i)
        if (formations[i] == leader) {
            formations[i] = formations[--formationCount];
            formations[formationCount] = nullptr;
            return;
        }
}

Entity* GameBoard::findFusionTarget(Entity*) { return nullptr; }
void GameBoard::rebuildFormationGroups() { groupCount = 0; }
void GameBoard::compactBehindWalls() {}
void GameBoard::applySpecialBattleSetup(int32_t) {}
void GameBoard::killAllUnits() {
    for (int32_t i = 0; i < entityCount; ++i)
        if (entities[i] && entities[i]->kind == KIND_UNIT && entities[i]->state != 1) entities[i]->setState(1);
    settledFrames = 0;
}

// Defeat reason of the board: the side's players have no life left.
int32_t GameBoard::checkSpecialOutcome(int32_t) {
    Player* p = players[0] ? players[0] : players[1];
    return (p && p->getTeamLife() <= 0) ? 1 : 0;
}

// Reinforcements: each drawn unit lands in the first column, from a shared-generator start, where it
// fits. The draws happen in action order, so every machine makes the same ones.
void GameBoard::callReinforcements(int32_t count, int32_t, int32_t slot) {
    if (hasProperty(BP_NO_REINFORCEMENTS, 0) || columns <= 0) return;
    for (int32_t n = 0; n < count; ++n) {
        int32_t s = slot >= 0 ? slot : ((count - n) % 2 == 0 || !players[1] ? 0 : 1);
        Player* p = getPlayer(s);
        if (!p) continue;
        ReinforcementDraw draw = p->drawReinforcement();
        if (draw.type < 0 || draw.type > 8) continue;
        int32_t start = (int32_t)randomBelow((uint32_t)columns);
        for (int32_t k = 0; k < columns; ++k) {
            int32_t c = (start + k) % columns;
            if (spawnEntity(KIND_UNIT, draw.type, draw.colour, c, false, s)) {
                p->takeArmyUnit(draw.type);
                break;
            }
        }
    }
}

void GameBoard::refillBoard(int32_t count, int32_t slot) { callReinforcements(count, 100, slot); }
