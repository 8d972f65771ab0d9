// The arithmetic of a battle: what a formation carries when it starts charging and launches, how an
// attack trades strength with what it meets, and how a strike on a hero counts against life and
// the mana shield. The per-type abilities are hooks of their own module; these are the common rules.
#include "src/Game/PuzzleState/rules/Combat.h"

#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Entities/Blast.h"
#include "src/Game/PuzzleState/Entities/Projectile.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/Entities/Boss.h"
#include "src/Game/PuzzleState/Entities/BossPart.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/rules/SpecialAbilities.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "foundation/Util.h"

namespace {
uint8_t battleFlagByte = 255;

// Status-effect keys the common rules read.
enum : int32_t {
    KEY_STEP_DAMAGE = 3,
    KEY_SPELL_BOUNTY_AURA = 19,
    KEY_SPELL_BOUNTY = 20,
    KEY_DELETE_POISONS = 21,
    KEY_CRITICAL_CHANCE = 25,
    KEY_MANA_SHIELD = 27,
    KEY_WALL_DELETE_SPELL_POINTS = 31,
    KEY_SECOND_LIFE = 32,
    KEY_WALL_WARDENS = 44,
    KEY_LIFE_ORBS = 47,
    KEY_CHARGE_SIGIL = 51,
    KEY_CHARGE_SIGIL_AURA = 52,
    KEY_REFUND_ON_DELETE = 82,
    KEY_GROWTH_AURA = 86,
    KEY_GROWTH = 87,
    KEY_HURT_MARK = 100,
    KEY_POISON_CELL = 105,
};
constexpr int32_t TRIGGER_ON_HERO_HIT = 7;

bool hasKey(const Player* p, int32_t key) { return p && StatusEffects::has(p, key, false); }

StatusEffect* addAndProcess(int32_t key, int32_t value, int32_t turns, int32_t trigger, Entity* e) {
    StatusEffect* s = StatusEffects::addToEntity(key, value, turns, trigger, e, true);
    if (s) StatusEffects::process(s, nullptr);
    return s;
}

// One and a half times, rounding half up: the critical strike.
int32_t rollCritical(Entity* attacker, int32_t amount) {
    StatusEffect* crit = attacker->player ? StatusEffects::find(attacker->player, KEY_CRITICAL_CHANCE, false) : nullptr;
    if (!crit) return amount;
    uint32_t r = randomNext() % 100u;
    if ((int32_t)r > crit->value) return amount;
    battleView().spawnDamageNumber(attacker);
    return (int32_t)(((uint32_t)amount * 150u + 50u) / 100u);
}
}  // namespace

void setBattleFlagByte(uint8_t value) { battleFlagByte = value; }
uint8_t getBattleFlagByte() { return battleFlagByte; }

int32_t Combat::seedRemainder(int32_t seed, int32_t n) {
    if (n <= 0) return 0;
    return (int32_t)((uint32_t)seed % (uint32_t)n);
}

uint32_t Combat::boardSeed(int32_t life, int32_t movesLeft, int32_t facingLife, int32_t checksum) {
    return (uint32_t)life + (uint32_t)movesLeft + (uint32_t)facingLife + (uint32_t)checksum;
}

uint32_t Combat::nextSeed(uint32_t seed) { return seed + (seed * 13u) % 567u; }

bool Combat::chargesSpellBar(const Entity* e) {
    if (!e || e->effectMark) return false;
    if (e->kind == KIND_PROJECTILE) {
        switch (e->type) {
        case 26: case 27: case 28: case 29: case 30: case 31: case 32: case 34: case 36: case 43: case 44: case 47:
            return false;
        default:
            return true;
        }
    }
    if (e->kind == KIND_BLAST) return e->type != 0 && e->type != 6;
    return true;
}

int32_t Combat::getAbilityAmount(const Entity* e) {
    if (!e) return 0;
    if (e->kind == KIND_UNIT) return static_cast<const Units*>(e)->abilityAmount;
    if (e->kind == KIND_PROJECTILE) return static_cast<const Projectile*>(e)->abilityAmount;
    return 0;
}

int32_t Combat::getAbilityPercent(const Entity* e) {
    if (!e) return 0;
    if (e->kind == KIND_UNIT) return static_cast<const Units*>(e)->abilityPercent;
    if (e->kind == KIND_PROJECTILE) return static_cast<const Projectile*>(e)->abilityPercent;
    return 0;
}

int32_t Combat::getChargeTurnsLeft(const Entity* e) {
    if (e && e->kind == KIND_UNIT) return static_cast<const Units*>(e)->turnsLeft();
    return -1;
}

void Combat::startCharge(Entity* e) {
    if (!e) return;
    if (hasKey(e->player, KEY_CHARGE_SIGIL_AURA)) StatusEffects::addToEntity(KEY_CHARGE_SIGIL, 25, 255, 7, e, true);
    if (e->kind != KIND_UNIT) return;
    Units* u = static_cast<Units*>(e);
    SpecialAbilities::onChargeStart(u);
    if (battleFlagByte != 255) u->turnsToCharge = battleFlagByte;
    u->maxStrength = u->attackValue;
    u->turnsCharged = 0;
    int32_t s = percentOf(u->attackValue, u->startPercent);
    u->strength = (int16_t)(s < 1 ? 1 : s);
}

int32_t Combat::launch(Entity* e) {
    if (!e) return 0;
    if (e->kind == KIND_PROJECTILE) return SpecialAbilities::onLaunch(e);
    if (e->kind == KIND_BOSS_PART) {
        BossPart* part = static_cast<BossPart*>(e);
        SpecialAbilities::onLaunch(part);
        // Two part types aim their shot off the part's own cells.
        int32_t columnOffset = part->type == 27 ? -1 : 0;
        int32_t rowOffset = part->type == 23 ? -1 : 0;
        int32_t extraWidth = part->type == 23 ? 1 : 0;
        int32_t type = BossPart::getDataProjectileType(part->type);
        if (type != -1) part->launchProjectile(part, type, columnOffset, rowOffset, extraWidth);
        return 0;
    }
    if (e->kind != KIND_UNIT) return 0;
    Units* u = static_cast<Units*>(e);
    SpecialAbilities::onLaunch(u);
    Entity* p = nullptr;
    if (u->projectileType != -1) {
        p = u->launchProjectile(u, u->projectileType, 0, 0, 0);
        if (p) static_cast<Projectile*>(p)->bindToSource(u);
    }
    if (StatusEffect* aura = u->controller ? StatusEffects::find(u->controller, KEY_GROWTH_AURA, false) : nullptr)
        StatusEffects::addToEntity(KEY_GROWTH, aura->value, 255, 0, p ? p : u, true);
    return 0;
}

int32_t Combat::attackTarget(Entity* attacker, Entity* target, int32_t amount) {
    if (!attacker || !target) return 0;
    attacker->idleFrames = 0;
    target->idleFrames = 0;
    if (attacker->hasFlags(EF_ABSORBED)) amount = rollCritical(attacker, amount);
    if (hasKey(attacker->controller, KEY_SPELL_BOUNTY_AURA) && target->kind == KIND_UNIT && target->state == 0) {
        GameBoard* cb = attacker->controller->getBoard();
        int32_t slot = cb ? cb->getPlayerIndexOnBoard(attacker->controller) : -1;
        addAndProcess(KEY_SPELL_BOUNTY, slot, 255, 6, target);
    }
    bool keeps = false;
    if (attacker->kind == KIND_UNIT || attacker->kind == KIND_PROJECTILE || attacker->kind == KIND_BLAST) {
        int32_t r = SpecialAbilities::onAttack(attacker, target, amount, keeps);
        if (r != -1) return r;
    }
    if (StatusEffect* sigil = StatusEffects::findOnEntity(target, KEY_CHARGE_SIGIL, false)) {
        int32_t pct = percentOf(sigil->value, amount);
        if (pct < 1) pct = 1;
        if (attacker->kind == KIND_UNIT) {
            int32_t turns = 1;
            if (Player* tp = target->player) {
                int32_t v = battleEnv().getHeroProfileStat(tp->faction, 7, tp->heroLevel);
                if (v >= 0) turns = v;
            }
            if (StatusEffect* step = StatusEffects::findOnEntity(attacker, KEY_STEP_DAMAGE, false)) {
                step->value += pct;
                step->turns = turns;
            } else {
                StatusEffects::addToEntity(KEY_STEP_DAMAGE, pct, turns, 0, attacker, true);
            }
        }
    }
    if (target->kind == KIND_UNIT && target->typeIndex == 31 && target->state == 2 && !target->hasFlags(EF_UNTOUCHABLE) &&
        !(attacker->kind == KIND_UNIT && attacker->typeIndex == 31) && !(attacker->kind == KIND_PROJECTILE && attacker->type == 18)) {
        attacker->takeDamage(amount);
        battleView().spawnEntityNumber(attacker, amount, 100);
        return amount;
    }
    if (target->kind == KIND_TARGET) {
        int32_t r = SpecialAbilities::onTargetAttacked(target, attacker, amount);
        if (r != -1) return r;
    } else if (target->kind == KIND_BOSS) {
        if (chargesSpellBar(attacker) && attacker->player) attacker->player->addSpellPoints(amount);
        if (target->typeIndex == 5 || target->typeIndex == 6) {
            if (target->state == 8 || target->state == 1) return 0;
            // These bosses are hurt only through their parts; the attack itself is not spent.
            Boss* boss = static_cast<Boss*>(target);
            if (boss->partCount <= 0) {
                boss->setState(8);
                return 0;
            }
            for (int32_t i = 0; i < boss->partCount; ++i) {
                BossPart* part = boss->parts[i];
                if (!part) continue;
                if (part->strength <= amount) boss->setState(8);
                part->takeDamage(amount);
            }
            return amount;
        }
    } else if (target->kind == KIND_BOSS_PART) {
        if (target->typeIndex == 3 || target->typeIndex == 7) return 0;
        if (target->typeIndex >= 21 && target->typeIndex <= 23) {
            BossPart* part = static_cast<BossPart*>(target);
            if (part->boss && amount >= part->getEffectiveStrength()) part->boss->setState(8);
        }
    }
    // The common exchange: the attack loses what it deals, a blocker takes nothing and destroys
    // it afterwards, an absorber takes (and costs) the attack's whole strength.
    int32_t dealt = amount, lost = amount;
    if (target->hasFlags(EF_BLOCKER)) {
        attacker->addFlags(EF_MET_BLOCKER);
        dealt = 0;
    }
    if (target->hasFlags(EF_ABSORBER)) {
        lost = attacker->strength;
        if (lost > dealt) dealt = lost;
    }
    if (keeps) lost = 0;
    attacker->takeDamage(lost);
    target->takeDamage(dealt);
    battleView().showAttackFeedback(attacker, target, dealt);
    return dealt;
}

int32_t Combat::hitPlayer(Entity* attacker, Player* player, int32_t amount) {
    if (!attacker || !player) return 0;
    int32_t h = 200;
    int32_t g = chargesSpellBar(attacker) ? 100 : 0;
    StatusEffects::processOwnerTriggerAll(player, TRIGGER_ON_HERO_HIT);
    if (hasKey(attacker->player, KEY_HURT_MARK)) g = 0;
    amount = rollCritical(attacker, amount);
    int32_t r = SpecialAbilities::onStrike(attacker, player, amount, h);
    if (r != -1) return r;

    GameBoard* board = player->getBoard();
    Player* shields[2] = {};
    int32_t shieldCount = 0, shieldPoints = 0;
    for (int32_t s = 0; board && s < GAMEBOARD_MAX_PLAYERS; ++s) {
        Player* q = board->getPlayer(s);
        if (q && hasKey(q, KEY_MANA_SHIELD) && q->spellBar > 0) {
            shields[shieldCount++] = q;
            shieldPoints += q->spellBar;
        }
    }
    StatusEffect* orbs = StatusEffects::findOnEntity(attacker, KEY_LIFE_ORBS, false);
    if (shieldCount > 0) {
        if (h < 0) player->addSpellPoints(h * amount / 100);
        int32_t u = 2 * amount;
        int32_t v = u > shieldPoints ? (u - shieldPoints) / 2 : 0;
        if (shieldCount == 1) shields[0]->addSpellPoints(-u);
        else player->addSpellPointsShared(-u);
        player->changeLife(v);
        if (orbs) orbs->value = v;
    } else {
        if (orbs && orbs->value > player->getTeamLife()) orbs->value = player->getTeamLife();
        player->changeLife(amount);
        if (player->getTeamLife() > 0) {
            player->addSpellPointsShared(h * amount / 100);
        } else {
            player->addSpellPointsShared(-4 * player->spellBarMax);
            if (hasKey(player, KEY_SECOND_LIFE)) battleView().flashLifeDisplay(player);
        }
    }
    if (orbs) {
        if (orbs->value < 1) StatusEffects::remove(orbs);
        else StatusEffects::process(orbs, nullptr);
    }
    if (attacker->controller) attacker->controller->addSpellPoints(g * amount / 100);
    bool leavesQuietly = false;
    if (attacker->kind == KIND_PROJECTILE) {
        Entity* src = static_cast<Projectile*>(attacker)->source;
        leavesQuietly = src && src->kind == KIND_UNIT && static_cast<Units*>(src)->launchMode == 2;
    }
    if (leavesQuietly) attacker->active = 0;
    else attacker->takeDamage(attacker->strength);
    battleView().spawnHeroHitFeedback(attacker, player, amount);
    return amount;
}

int32_t Combat::deleteUnit(Player* player, Entity* e) {
    if (!e || !player || !e->hasFlags(EF_DELETABLE)) return 0;
    GameBoard* board = e->getBoard();
    if (e->kind == KIND_WALL && hasKey(player, KEY_WALL_DELETE_SPELL_POINTS)) player->addSpellPoints(e->strength);
    if (e->kind == KIND_WALL && hasKey(player, KEY_WALL_WARDENS) && board && e->getRow() == board->rows - 1 &&
        player->kind == PLAYER_AI) {
        e->removeFlags(EF_DELETABLE);
        return 0;
    }
    if (e->kind == KIND_UNIT && hasKey(player, KEY_REFUND_ON_DELETE)) static_cast<Units*>(e)->refundOnRemoval = 1;
    if (e->kind == KIND_UNIT && static_cast<Units*>(e)->sizeClass == 0 && hasKey(player, KEY_DELETE_POISONS)) {
        int32_t col = e->getCol();
        for (int32_t c = 0; c < e->width; ++c)
            for (int32_t r = 0; r < e->height; ++r) addAndProcess(KEY_POISON_CELL, col + c, 255, 6, e);
    }
    player->spendMove();
    e->addFlags(EF_REMOVED);
    int32_t s = e->strength;
    e->takeDamage(s);
    if (board) board->resetIdle();
    if (e->kind == KIND_WALL) battleView().showWallHitFeedback(e, nullptr, 0);
    else battleView().spawnFormationPopup(e);
    battleView().playSound("Orvix_SFX/Battle/Common/Unit_Deleted");
    return s != 0 ? s : 1;
}
