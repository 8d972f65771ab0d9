// The special-ability tables: one row per type and hook point. A row names the entity kind, its
// number (type index for units, type for everything else, -1 any) and its faction (-1 any); every
// matching row of a point runs in table order until one gives the operation its result.
#include "src/Game/PuzzleState/rules/SpecialAbilities.h"

#include <initializer_list>

#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "src/Game/PuzzleState/Entities/BossPart.h"
#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/Entities/Projectile.h"
#include "src/Game/PuzzleState/Entities/Target.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/Entities/Wall.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/rules/Spell.h"
#include "src/Game/PuzzleState/rules/StatusEffectKeys.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "foundation/Util.h"

namespace {

// One parameter block for all hook points. Each entry function at the end of the file fills just
// the fields its point uses, so amount, keeps and spellShare stay null elsewhere and a hook may
// dereference them only at a point that sets them. A result of -1 means that the next matching row
// still runs.
struct Hook {
    Entity* e = nullptr;      // the entity whose type the row belongs to
    Entity* other = nullptr;  // the attack's target
    Player* struck = nullptr;
    int32_t gained = 0;
    int32_t column = 0, distance = 0;
    int32_t* amount = nullptr;
    bool* keeps = nullptr;
    int32_t* spellShare = nullptr;
    int32_t result = -1;
};
using HookFn = void (*)(Hook& h);

struct HookRow {
    int8_t kind;
    int16_t number;
    int8_t faction;
    HookFn fn;
};

enum HookPoint : int32_t {
    P_CREATE, P_CHARGE_START, P_CHARGE_TURN, P_LAUNCH, P_ATTACK, P_ENTER, P_STRIKE, P_DEATH, P_TARGET_HIT
};

constexpr int8_t ANY = -1;
// A launch hook's result that refuses the launch (-1 already means "carry on" for every hook).
constexpr int32_t LAUNCH_REFUSED = 1;
constexpr int32_t PERM = StatusEffects::PERMANENT;

BattlePresentation& view() { return battleView(); }

// Strength is kept in 16 bits but computed in 32. Saturating turns 32760 + 20 into 32767, where a
// plain cast would wrap to a negative strength.
int16_t clamp16(int32_t n) { return (int16_t)(n > 32767 ? 32767 : (n < -32768 ? -32768 : n)); }
int32_t clampTo(int32_t n, int32_t lo, int32_t hi) { return n < lo ? lo : (n > hi ? hi : n); }
GameBoard* boardOf(const Entity* e) { return e ? e->getBoard() : nullptr; }
GameBoard* opposing(const Entity* e) {
    GameBoard* b = boardOf(e);
    return b ? b->getOpponentBoard() : nullptr;
}
// Falls back to slot 0 when there is no entity, no owner or a negative index, so the result can be
// handed on as a player slot without another check.
int32_t slotOf(const Entity* e) {
    int32_t s = (e && e->player) ? e->player->getBoardPlayerIndex() : 0;
    return s < 0 ? 0 : s;
}
int32_t abilityA(const Entity* e) { return Combat::getAbilityAmount(e); }
int32_t abilityP(const Entity* e) { return Combat::getAbilityPercent(e); }
bool has(const Player* p, int32_t key) { return p && StatusEffects::has(p, key, true); }
bool hasKey(const Entity* e, int32_t key) { return e && StatusEffects::hasOnEntity(e, key, true); }
// Gives -1 for null and for anything that is not a unit. isIdleCore() relies on this: the
// comparison with 0 fails first, so a null entity is never dereferenced there.
int32_t sizeClassOf(const Entity* e) { return (e && e->kind == KIND_UNIT) ? static_cast<const Units*>(e)->sizeClass : -1; }
bool isIdleCore(const Entity* e) { return sizeClassOf(e) == 0 && e->state == 0; }
// Last row the entity covers: row 2 with height 2 gives 3.
int32_t lastRow(Entity* e) { return e->getRow() + e->height - 1; }

// A negative delay leaves the new effect's delay untouched, while 0 is set explicitly. The effect
// can come back null, so callers that go on to use it must test it. The player and cell versions
// below follow the same rule.
StatusEffect* keyOn(Entity* e, int32_t key, int32_t v, int32_t turns, int32_t trigger, int32_t delay = -1) {
    StatusEffect* fx = StatusEffects::addToEntity(key, v, turns, trigger, e, true);
    if (fx && delay >= 0) StatusEffects::setDelay(fx, delay);
    return fx;
}
StatusEffect* keyOnPlayer(Player* p, int32_t key, int32_t v, int32_t turns, int32_t trigger, int32_t delay = -1) {
    StatusEffect* fx = StatusEffects::addToOwner(key, v, turns, trigger, p, true);
    if (fx && delay >= 0) StatusEffects::setDelay(fx, delay);
    return fx;
}
StatusEffect* keyOnCell(Player* p, int32_t col, int32_t row, int32_t key, int32_t v, int32_t turns, int32_t trigger,
                        int32_t delay = -1) {
    StatusEffect* fx = StatusEffects::addToCell(key, v, turns, trigger, p, col, row, true);
    if (fx && delay >= 0) StatusEffects::setDelay(fx, delay);
    return fx;
}
Player* playerOfBoard(GameBoard* b, int32_t slot) { return b ? b->getPlayer(slot) : nullptr; }

// ================= creation =================
void wallTakeable(Hook& h) {
    GameBoard* b = boardOf(h.e);
    if (!b) return;
    for (int32_t s = 0; s < GAMEBOARD_MAX_PLAYERS; ++s) {
        if (!has(b->getPlayer(s), EFFECT_TAKEABLE_AURA)) continue;
        // The first player with the aura stores its slot in the key. If another one has it too,
        // the key is found and its value becomes -1, which stands for more than one taker: auras
        // in slots 0 and 1 give 0 first, then -1.
        if (StatusEffect* fx = StatusEffects::findOnEntity(h.e, EFFECT_TAKEABLE, true)) fx->value = -1;
        else keyOn(h.e, EFFECT_TAKEABLE, s, PERM, TRIGGER_PASSIVE);
    }
}
void unit12Swap(Hook& h) {
    if (has(h.e->controller, EFFECT_PROJECTILE_SWAP)) static_cast<Units*>(h.e)->projectileType = 7;
}
void wallSigil(Hook& h) { keyOn(h.e, EFFECT_CHARGE_SIGIL, 25, PERM, TRIGGER_ON_HURT); }
void wallRegeneration(Hook& h) {
    keyOn(h.e, EFFECT_WALL_REGENERATION, static_cast<Wall*>(h.e)->wallEffectValue, PERM, TRIGGER_TURN_START);
}
void unit34Start(Hook& h) {
    Units* u = static_cast<Units*>(h.e);
    // Only the value 50 is replaced, so a unit whose start percent has already been changed to
    // something else keeps it.
    if (u->startPercent == 50) u->startPercent = has(u->controller, EFFECT_QUICK_START) ? 75 : 70;
}
void unit40Delay(Hook& h) { static_cast<Units*>(h.e)->launchDelay = 30; }
// The new wall's strength grows with the number of walls, and each other wall on the board gains
// one bonus. Both are held between 1 and the new wall's maximum: with a bonus of 5, a maximum of
// 20 and a count of 3, the new wall gets 15 and a wall at 18 stops at 20. deathWall4 handles the
// way back down.
void wallStack(Hook& h) {
    GameBoard* b = boardOf(h.e);
    Wall* w = static_cast<Wall*>(h.e);
    if (!b) return;
    int32_t cap = w->getMaxStrength(1);
    int32_t bonus = w->wallEffectValue;
    w->setStrength(clampTo(b->countWalls(-1) * bonus, 1, cap));
    for (int32_t i = 0; i < b->entityCount; ++i) {
        Entity* o = b->entities[i];
        if (o && o != w && o->kind == KIND_WALL) static_cast<Wall*>(o)->setStrength(clampTo(o->strength + bonus, 1, cap));
    }
}
void passIdle(Hook& h) { h.e->addFlags(EF_PASS_IDLE); }
void shadowFor(Entity* e) { e->createShadowSprites(e->x, e->y, e->width > 1 ? 484 : 483); }
void targetBlink(Hook& h) {
    keyOn(h.e, EFFECT_TARGET_MARK_BLINK, 32, PERM, TRIGGER_PASSIVE_BLINKING);
    shadowFor(h.e);
}
void targetMark(Hook& h) { keyOn(h.e, EFFECT_TARGET_MARK, 64, PERM, TRIGGER_PASSIVE_BOBBING); }
void targetMarkHigh(Hook& h) {
    keyOn(h.e, EFFECT_TARGET_MARK_HIGH, 64, PERM, TRIGGER_PASSIVE_BOBBING);
    shadowFor(h.e);
}
void targetPlain(Hook& h) {
    h.e->destroyLabelIcon();
    h.e->addFlags(EF_NO_LABEL);
    shadowFor(h.e);
    h.e->shadowOffsetY = -24.0f;
}
// The label goes after the mark has been set. targetMarkLow builds on this function and then makes
// its own shadow with its own offsets instead of calling shadowFor().
void targetMarkNoLabel(Hook& h) {
    targetMark(h);
    h.e->destroyLabelIcon();
    h.e->addFlags(EF_NO_LABEL);
}
// The portal's strength starts as the team's current life, so target27 compares a hit with that
// amount. The values are clamped because the strength fields are narrower than team life.
void targetPortal(Hook& h) {
    if (Player* p = h.e->player) {
        h.e->maxStrength = clamp16(p->getTeamMaxLife());
        h.e->strength = clamp16(p->getTeamLife());
    }
    view().playSound("Orvix_SFX/Adventure/Kazmir/DemonPortal");
}
void targetMarkShadow(Hook& h) {
    targetMark(h);
    shadowFor(h.e);
}
void targetWake(Hook& h) {
    if (Player* p = h.e->player) {
        keyOnPlayer(p->getOpponent(0), EFFECT_WAKE_ENEMY_TARGET, 0, PERM, TRIGGER_TURN_HANDOVER);
        keyOnPlayer(p, EFFECT_WAKE_OWN_TARGET, 0, PERM, TRIGGER_TURN_HANDOVER);
    }
}
void targetMarkLow(Hook& h) {
    targetMarkNoLabel(h);
    h.e->createShadowSprites(h.e->x, h.e->y, 482);
    h.e->shadowOffsetX = 6.0f;
    h.e->shadowOffsetY = -36.0f;
}
void targetCataclysm(Hook& h) { keyOn(h.e, EFFECT_CATACLYSM, 0, 9, TRIGGER_TURN_UPKEEP); }
void targetLabel(Hook& h) { h.e->createStrengthLabel(); }

// No creation hook sets a result, so every matching row runs: a wall of faction 4 goes through
// wallTakeable first and wallStack after it.
const HookRow kCreate[] = {
    {KIND_WALL, ANY, ANY, wallTakeable},
    {KIND_UNIT, 12, 1, unit12Swap},
    {KIND_WALL, ANY, 1, wallSigil},
    {KIND_WALL, ANY, 2, wallRegeneration},
    {KIND_UNIT, 34, 3, unit34Start},
    {KIND_UNIT, 40, 4, unit40Delay},
    {KIND_WALL, ANY, 4, wallStack},
    {KIND_PROJECTILE, 16, ANY, passIdle},
    {KIND_TARGET, 1, ANY, targetBlink}, {KIND_TARGET, 8, ANY, targetBlink},
    {KIND_TARGET, 2, ANY, targetMark}, {KIND_TARGET, 14, ANY, targetMark}, {KIND_TARGET, 20, ANY, targetMark},
    {KIND_TARGET, 21, ANY, targetMark}, {KIND_TARGET, 22, ANY, targetMark}, {KIND_TARGET, 23, ANY, targetMark},
    {KIND_TARGET, 35, ANY, targetMark}, {KIND_TARGET, 36, ANY, targetMark}, {KIND_TARGET, 40, ANY, targetMark},
    {KIND_TARGET, 3, ANY, targetMarkHigh}, {KIND_TARGET, 4, ANY, targetMarkHigh},
    {KIND_TARGET, 17, ANY, targetPlain}, {KIND_TARGET, 18, ANY, targetPlain}, {KIND_TARGET, 19, ANY, targetPlain},
    {KIND_TARGET, 26, ANY, targetMarkNoLabel},
    {KIND_TARGET, 27, ANY, targetPortal},
    {KIND_TARGET, 28, ANY, targetMarkShadow}, {KIND_TARGET, 32, ANY, targetMarkShadow},
    {KIND_TARGET, 65, ANY, targetMarkShadow},
    {KIND_TARGET, 41, ANY, targetWake},
    {KIND_TARGET, 43, ANY, targetMarkLow},
    {KIND_TARGET, 46, ANY, targetCataclysm},
    {KIND_TARGET, 48, ANY, targetLabel},
};

// ================= charge start =================
void unit3Shield(Hook& h) {
    // The shield goes on the entity the board names as fusion target, or on the unit itself when
    // there is none. Its size comes from this unit's attack value and ability percent in both
    // cases.
    Units* u = static_cast<Units*>(h.e);
    GameBoard* b = boardOf(u);
    Entity* front = b ? b->findFusionTarget(u) : nullptr;
    keyOn(front ? front : u, EFFECT_SHIELD, percentOf(u->attackValue, abilityP(u)), -1, TRIGGER_TIMED);
}
// Traps are laid only when the unit has no fusion target. They cover its column and both
// neighbours in row 5, leaving out columns off the board: a unit in column 0 lays them in columns
// 0 and 1.
void unit23Traps(Hook& h) {
    GameBoard* b = boardOf(h.e);
    if (!b || b->findFusionTarget(h.e)) return;
    int32_t c = h.e->getCol();
    for (int32_t col = c - 1; col <= c + 1; ++col) {
        if (col < 0 || col >= b->columns) continue;
        // The source ties each trap to its unit. unit23DropTraps removes traps by that source at
        // launch, so a trap without it would not be found.
        if (StatusEffect* fx = keyOnCell(h.e->player, col, 5, EFFECT_TRAP, abilityP(h.e), -1, TRIGGER_TIMED))
            fx->source = h.e;
    }
}
void unit39Flag(Hook& h) {
    if (has(h.e->player, EFFECT_CHARGE_FLAG_AURA)) h.e->addFlags(EF_ANY_COLOUR_FUSION);
}
void unit44Icon(Hook& h) {
    // The check keeps a unit that starts charging again from being given a second icon key.
    if (!hasKey(h.e, EFFECT_CHARGE_ICON)) keyOn(h.e, EFFECT_CHARGE_ICON, 0, PERM, TRIGGER_FLAGS);
}

const HookRow kChargeStart[] = {
    {KIND_UNIT, 3, ANY, unit3Shield},
    {KIND_UNIT, 23, ANY, unit23Traps},
    {KIND_UNIT, 39, ANY, unit39Flag},
    {KIND_UNIT, 44, ANY, unit44Icon},
};

// ================= charge turn =================
void unit4Heal(Hook& h) {
    // Without the boss bane effect the gain heals the owner, passed to changeLife() as negative
    // damage. With it, the same gain is dealt as damage instead: to the first boss on the opposing
    // board, or to the rival player when there is no boss.
    Player* p = h.e->player;
    if (!p) return;
    if (!has(p, EFFECT_BOSS_BANE)) {
        p->changeLife(-h.gained);
        view().spawnLifeNumber(p, h.gained);
        view().spawnDamageNumber(h.e);
        return;
    }
    GameBoard* o = opposing(h.e);
    Entity* boss = o ? o->getEntityByIndex(KIND_BOSS, -1, 0, -1) : nullptr;
    if (boss) {
        boss->takeDamage(h.gained);
        view().showAttackFeedback(h.e, boss, h.gained);
    } else if (Player* rival = p->getOpponent(0)) {
        rival->changeLife(h.gained);
        view().spawnHeroHitFeedback(h.e, rival, h.gained);
    }
}
// Heals the other formations. An ability percent from 1 to 100 takes that share of each
// formation's maximum, and any other value uses the turn's gain. The charge damage caps it, so
// nothing is healed beyond what was lost: maximum 80 at 25 percent gives 20, but with 12 charge
// damage only 12 is given.
void unit6Mend(Hook& h) {
    GameBoard* b = boardOf(h.e);
    if (!b) return;
    int32_t P = abilityP(h.e);
    for (int32_t i = 0; i < b->formationCount; ++i) {
        Entity* f = b->formations[i];
        if (!f || f == h.e || f->hasFlags(EF_UNTOUCHABLE)) continue;
        int32_t amount = (P > 0 && P <= 100) ? percentOf(f->maxStrength, P) : h.gained;
        if (amount > f->chargeDamage) amount = f->chargeDamage;
        if (amount > 0) {
            f->takeDamage(-amount);
            view().spawnDamageNumber(f);
        }
    }
}
void unit8Spark(Hook& h) {
    h.e->playAnimationThen(h.e->side == 1 ? 12 : 19, 2, true);
    keyOn(h.e, EFFECT_SPARK_SHOT, h.gained, 1, TRIGGER_TIMED, 16);
}
void unit21Links(Hook& h) {
    if (has(h.e->controller, EFFECT_ABILITY_BOOST)) static_cast<Units*>(h.e)->abilityAmount = (int16_t)(h.e->getLinkCount() + 1);
}
// The gain is first taken off the unit's strength, then won back point by point from opposing
// formations through leech keys. What could not be drawn is booked as charge damage: a gain of 10
// with 7 successful draws adds 3.
void unit34Leech(Hook& h) {
    Units* u = static_cast<Units*>(h.e);
    int32_t gained = h.gained;
    u->strength = clamp16(u->strength - gained);
    GameBoard* o = opposing(u);
    int32_t count = o ? o->formationCount : 0;
    if (count > 0 && gained > 0) {
        // Each formation gives at most the points it had before this turn's draws.
        int32_t left[BOARD_FORMATION_SLOTS];
        for (int32_t i = 0; i < count; ++i) left[i] = o->formations[i] ? o->formations[i]->strength : 0;
        // A draw that lands on an empty slot or a drained formation is wasted. The limit of four
        // draws per point ends the loop even when no formation has anything left to give.
        for (int32_t draw = 0; draw < 4 * h.gained && gained > 0; ++draw) {
            int32_t pick = (int32_t)(randomNext() % (uint32_t)count);
            Entity* f = o->formations[pick];
            if (!f || left[pick] <= 0) continue;
            left[pick] -= 1;
            // Looked up by source as well, so two leeching units keep separate counts on the same
            // formation. A repeated draw raises the value instead of adding a key, and moves the
            // delay to 0, 8, 16 or 24 according to the draw number.
            StatusEffect* fx = StatusEffects::findOnEntityFrom(f, u, EFFECT_LEECH, true);
            if (fx) fx->value += 1;
            else if ((fx = StatusEffects::addToEntity(EFFECT_LEECH, 1, 1, TRIGGER_TIMED, f, false))) fx->source = u;
            if (fx) StatusEffects::setDelay(fx, (draw % 4) * 8);
            gained -= 1;
        }
    }
    u->chargeDamage = clamp16(u->chargeDamage + gained);
    if (count > 0) u->playAnimationThen(u->side == 1 ? 12 : 19, 2, true);
}
// Acts only while charge turns remain. The 17 keys get delays from 0 to 128 in steps of 8, so the
// walls come one after another.
void bossRaiseWalls(Hook& h) {
    if (Combat::getChargeTurnsLeft(h.e) <= 0) return;
    for (int32_t i = 0; i < 17; ++i) keyOnPlayer(h.e->player, EFFECT_RAISE_WALL, 255, PERM, TRIGGER_TIMED, 8 * i);
}
// One spark for each full 10 points of maximum strength, 6 apart: a maximum of 45 gives four
// sparks with delays 0, 6, 12 and 18.
void bossEyeSparks(Hook& h) {
    if (Combat::getChargeTurnsLeft(h.e) <= 0) return;
    for (int32_t i = 0; i < h.e->maxStrength / 10; ++i)
        if (StatusEffect* fx = StatusEffects::addToEntity(EFFECT_EYE_SPARK, 1, PERM, TRIGGER_TIMED, h.e, false))
            StatusEffects::setDelay(fx, 6 * i);
    view().playSound("Orvix_SFX/SpecialBattle/Ashkeld/EyeChargePad");
}
// Runs only while the part has charged for at most one turn. Type 48 targets on the opposing board
// are sent to the boss, except those that already carry the feed key, and the number found chooses
// the boss's animation. The flags at the end are removed even when none was found.
void bossFeedCall(Hook& h) {
    if (static_cast<BossPart*>(h.e)->turnsCharged > 1) return;
    GameBoard* o = opposing(h.e);
    int32_t found = 0;
    for (int32_t i = 0; o && i < o->entityCount; ++i) {
        Entity* t = o->entities[i];
        if (!t || t->kind != KIND_TARGET || t->type != 48 || hasKey(t, EFFECT_FEED_BOSS)) continue;
        // The delay counts the targets found, not the board slots, so there are no pauses for
        // skipped entities.
        keyOn(t, EFFECT_FLY_TO_BOSS, 255, PERM, TRIGGER_TIMED, 8 * found);
        found += 1;
    }
    GameBoard* b = boardOf(h.e);
    if (Entity* boss = b ? b->getEntityByIndex(KIND_BOSS, 2, 0, -1) : nullptr)
        boss->playAnimationThen(found == 0 ? 16 : 15, 8, true);
    h.e->removeFlags(EF_NO_CHARGE_GAIN | EF_BAR_HIDDEN);
}

const HookRow kChargeTurn[] = {
    {KIND_UNIT, 4, ANY, unit4Heal},
    {KIND_UNIT, 6, ANY, unit6Mend},
    {KIND_UNIT, 8, ANY, unit8Spark},
    {KIND_UNIT, 21, ANY, unit21Links},
    {KIND_UNIT, 34, ANY, unit34Leech},
    {KIND_BOSS_PART, 3, ANY, bossRaiseWalls},
    {KIND_BOSS_PART, 7, ANY, bossRaiseWalls},
    {KIND_BOSS_PART, 10, ANY, bossFeedCall},
    {KIND_BOSS_PART, 27, ANY, bossEyeSparks},
};

// ================= launch =================
void unit3DropShield(Hook& h) { StatusEffects::removeFromEntity(h.e, EFFECT_SHIELD); }
// Brings every touchable unit formation of the launcher's type on this board to full charge, the
// launcher included. The comparison uses type, while the table row that led here matched the type
// index.
void unit13ChargeAll(Hook& h) {
    GameBoard* b = boardOf(h.e);
    if (!b) return;
    for (int32_t i = 0; i < b->formationCount; ++i) {
        Entity* f = b->formations[i];
        if (!f || f->kind != KIND_UNIT || f->type != h.e->type || f->hasFlags(EF_UNTOUCHABLE)) continue;
        Units* u = static_cast<Units*>(f);
        // Tested before turnsCharged is raised, because it picks out the units that still had
        // turns to wait. Raising the counter first would lose that difference.
        if (u->turnsLeft() > 0) u->addFlags(EF_NO_GROUP);
        u->turnsCharged = u->turnsToCharge;
        if (has(u->controller, EFFECT_FULL_STRENGTH_LAUNCH)) u->strength = u->maxStrength;
        view().spawnEntityMarker(u);
    }
}
// Growth depends on how full the owner's spell bar is; a missing owner or an empty maximum counts
// as 0 and avoids dividing by zero. The ability value acts as a factor: maximum strength 20,
// ability 2 and a bar of 30 out of 60 give percentOf(40, 50), which is 20. The growth is passed on
// as negative damage.
void unit19Grow(Hook& h) {
    Player* p = h.e->player;
    int32_t spellPercent = (p && p->spellBarMax > 0) ? p->spellBar * 100 / p->spellBarMax : 0;
    int32_t g = percentOf(h.e->maxStrength * abilityP(h.e), spellPercent);
    h.e->takeDamage(-g);
    if (g > 0) view().spawnDamageNumber(h.e);
}
void unit23DropTraps(Hook& h) { StatusEffects::removeFromSource(h.e, EFFECT_TRAP); }
void cue(const char* path) { view().playSound(path); }
void stop(const char* path) { view().stopSound(path); }
void proj26(Hook&) { cue("Orvix_SFX/Battle/Kazmir/Spell1_Projectile"); }
// The middle projectile of a group of three brings in its mates, types 28 and 29. The search looks
// at the first two of each type and takes one that belongs to the same player, since a teammate
// can have its own on the same board.
void proj27(Hook& h) {
    for (int32_t i = 0; i < 3; ++i) cue("Orvix_SFX/Battle/Thessil/Spell1_Projectile");
    stop("Orvix_SFX/Battle/Thessil/Spell1_Launcher");
    GameBoard* b = boardOf(h.e);
    if (!b) return;
    int32_t c = h.e->getCol();
    for (int32_t type = 28; type <= 29; ++type) {
        Entity* mate = nullptr;
        for (int32_t n = 0; n < 2 && !mate; ++n) {
            Entity* e = b->getEntityByIndex(KIND_PROJECTILE, type, n, -1);
            if (e && e->player == h.e->player) mate = e;
        }
        if (!mate) continue;
        // The mates go left and right of the middle one; a mate that would leave the board goes to
        // the far side instead. With 7 columns and one-wide projectiles, column 0 puts them at 2
        // and 1, and column 6 puts them at 5 and 4, so the three stay next to each other.
        int32_t col = type == 28 ? c - 1 : c + 1;
        if (type == 28 && col < 0) col = 2;
        if (type == 29 && col + mate->getWidth() > b->columns) col = b->columns - 3;
        b->insertEntity(mate, col, 0, false);
        // Insertion comes first, so the mate has its column when it is launched. Types 28 and 29
        // have no row in the launch table, so this does not lead back into this hook.
        Combat::launch(mate);
        mate->setAnimation(b->side == 0 ? 2 : 0);
        mate->removeFlags(EF_IGNORE_REST);
    }
}
void proj30(Hook&) {
    stop("Orvix_SFX/Battle/Velg/Spell1_Launcher");
    cue("Orvix_SFX/Battle/Velg/Spell1_Projectile");
}
void proj31(Hook&) { cue("Orvix_SFX/Battle/Orrath/Spell2_Toss"); }
void proj32(Hook&) { cue("Orvix_SFX/Battle/Corvale/Spell1_Projectile"); }
// Replaces the projectile with 15 seed keys in row 0 of its owner's cells. The first ones are laid
// in three nested spans around its column, the rest by a sequence computed from the state of the
// board.
void proj33(Hook& h) {
    stop("Orvix_SFX2/Battle/Velg/Spell3_CocoonForm");
    cue("Orvix_SFX2/Battle/Velg/Spell3_Projectile");
    GameBoard* b = boardOf(h.e);
    Player* p = h.e->player;
    if (!b || !p) return;
    int32_t c = h.e->getCol(), n = 0;
    struct Span {
        int32_t from, to, delay;
    } spans[] = {{c - 3, c + 4, 16}, {c - 1, c + 2, 8}, {c, c + 1, 1}};
    // Both ends of a span count, and the narrower spans have shorter delays, so the seeds open
    // from the middle outwards. With 7 columns, column 3 lays 7 + 4 + 2 = 13 seeds and leaves 2
    // for the loop below; column 0 lays 5 + 3 + 2 = 10 and leaves 5.
    for (const Span& s : spans)
        for (int32_t col = s.from; col <= s.to; ++col) {
            if (col < 0 || col >= b->columns) continue;
            keyOnCell(p, col, 0, EFFECT_SEED, 5, PERM, TRIGGER_TIMED, s.delay);
            ++n;
        }
    // The seed mixes board state that every machine shares. Unsigned arithmetic keeps the
    // sequence the same everywhere whatever sign the checksum has.
    uint32_t seed = (uint32_t)p->getLife() + (uint32_t)p->getMovesLeft();
    int32_t slot = p->getBoardPlayerIndex();
    if (slot >= 0)
        if (Player* rival = p->getOpponent(slot)) {
            seed += (uint32_t)rival->getLife();
            if (rival->getBoard()) seed += (uint32_t)rival->getBoard()->computeChecksum();
        }
    // The seed is passed by reference, so each call carries on from the previous one. The loop
    // continues from n, which brings the total to 15 however many columns were cut off above.
    for (; n < 15; ++n) keyOnCell(p, SpecialAbilities::nextSeededColumn(seed, b->columns), 0, EFFECT_SEED, 5, PERM, TRIGGER_TIMED, 16);
    view().spawnEntityPopup(h.e, 177, 1.0f);
    h.e->active = 0;
}
// Opens a portal in the barrier row at the controller's cursor, or the owner's when there is no
// controller. All cells are checked before any sound or entity is made, so a refused launch leaves
// the board as it was. onLaunch() turns the refusal into -1 for its caller.
void proj35(Hook& h) {
    GameBoard* b = boardOf(h.e);
    Player* ctl = h.e->controller ? h.e->controller : h.e->player;
    if (!b || !ctl) return;
    // A width below 1 counts as 1. Otherwise the loop would check no cell at all and the launch
    // could not be refused.
    int32_t c = ctl->cursorColumn, w = h.e->getWidth() < 1 ? 1 : h.e->getWidth();
    for (int32_t col = c; col < c + w; ++col)
        if (col < 0 || col >= b->columns || b->getCell(col, BARRIER_ROW)) {
            h.result = LAUNCH_REFUSED;
            return;
        }
    stop("Orvix_SFX2/Battle/Kazmir/Spell3_Launcher");
    cue("Orvix_SFX2/Battle/Kazmir/Spell3_PortalIdle");
    if (Entity* t = b->createEntity(KIND_TARGET, 69, -1, true, slotOf(h.e)))
        if (b->insertEntity(t, c, BARRIER_ROW, false)) {
            t->playAnimationThen(2, 0, true);
            keyOn(t, EFFECT_PORTAL, 255, PERM, TRIGGER_TURN_END);
        }
    h.e->active = 0;
}
void bossStopSmall(Hook&) { stop("Orvix_SFX/SpecialBattle/Pyvenn/Charge_Small"); }
void bossStopPower(Hook&) { stop("Orvix_SFX/SpecialBattle/Pyvenn/Charge_Power"); }
void bossVolley(Hook& h) { Spell::activate(boardOf(h.e), 1, 0, 0, true); }
// The part leaves the grid and one stone key is added per column, with delays 16, 24, 32 and so
// on.
void bossStones(Hook& h) {
    GameBoard* b = boardOf(h.e);
    if (!b) return;
    b->removeFromGrid(h.e);
    for (int32_t i = 0; i < b->columns; ++i) keyOnPlayer(h.e->player, EFFECT_SPAWN_STONE, 255, PERM, TRIGGER_TIMED, 16 + 8 * i);
}
void bossTargets(Hook& h) {
    GameBoard* b = boardOf(h.e);
    if (!b) return;
    b->removeFromGrid(h.e);
    keyOnCell(h.e->player, 3, 3, EFFECT_SPAWN_TARGET, 60, PERM, TRIGGER_TIMED, 16);
    keyOnCell(h.e->player, 0, 3, EFFECT_SPAWN_TARGET, 60, PERM, TRIGGER_TIMED, 32);
    keyOnCell(h.e->player, 6, 3, EFFECT_SPAWN_TARGET, 60, PERM, TRIGGER_TIMED, 48);
}
// Idle core units of the opposing board (filtered), each keyed with a growing delay, at most `limit`.
template <typename Filter>
void keyIdleCores(Hook& h, int32_t key, int32_t v, int32_t turns, int32_t trigger, int32_t firstDelay, int32_t step,
                  int32_t limit, Filter filter) {
    // The delay grows with the number of entities keyed, not with the slot, so skipped entities
    // leave no gaps. A step of 0 passes -1 and leaves the delay alone. The filter receives null
    // slots too and must reject them, as isIdleCore() and sizeClassOf() do.
    GameBoard* o = opposing(h.e);
    if (!o) return;
    int32_t n = 0;
    for (int32_t i = 0; i < o->entityCount && n < limit; ++i) {
        Entity* e = o->entities[i];
        if (!filter(e)) continue;
        keyOn(e, key, v, turns, trigger, step ? firstDelay + step * n : -1);
        ++n;
    }
}
void bossSheep(Hook& h) {
    keyIdleCores(h, EFFECT_TURN_TO_SHEEP, 0, 1, TRIGGER_TIMED, 16, 8, 7, [](Entity* e) { return isIdleCore(e); });
}
void bossBombs(Hook& h) {
    keyIdleCores(h, EFFECT_TIME_BOMB, 0, 3, TRIGGER_TURN_UPKEEP, 0, 0, BOARD_ENTITY_SLOTS, [](Entity* e) { return isIdleCore(e); });
}
void bossTwins(Hook& h, int32_t c0, int32_t c1) {
    GameBoard* b = boardOf(h.e);
    if (!b) return;
    b->createFormationEntity(6, 0, c0, 4, true, 0);
    b->createFormationEntity(6, 1, c1, 4, true, 0);
}
void bossTwinsInner(Hook& h) { bossTwins(h, 2, 4); }
void bossTwinsOuter(Hook& h) { bossTwins(h, 1, 5); }
// Twelve random cells over the whole board, 4 apart in time. A cell may be picked more than once,
// because earlier picks are not remembered.
void bossSeeds(Hook& h) {
    GameBoard* b = boardOf(h.e);
    if (!b) return;
    for (int32_t i = 0; i < 12; ++i) {
        int32_t col = (int32_t)randomBelow((uint32_t)b->columns);
        int32_t row = (int32_t)randomBelow((uint32_t)b->rows);
        keyOnCell(h.e->player, col, row, EFFECT_SEED, h.e->strength, PERM, TRIGGER_TIMED, 4 * i);
    }
    StatusEffects::removeFromOwner(h.e->player, EFFECT_BOSS_MARK);
}
void bossBigBlast(Hook& h) {
    if (GameBoard* o = opposing(h.e))
        o->createBlastAt(10, h.e->getCol(), h.e->getDistanceToEnemy() - 4, h.e->strength, 4, slotOf(h.e));
}
bool bossOfType(GameBoard* b, int32_t type) { return b && b->getEntityByIndex(KIND_BOSS, type, 0, -1) != nullptr; }
// Sweeps two rows of the opposing board column by column. Row 5 gets a tenth of the part's
// strength and row 4 a twentieth, both rounded to nearest and at least 1: strength 47 gives 5 and
// 2. The sweep starts on the left while a type 5 boss is on the board, otherwise on the right.
void bossFireLine(Hook& h) {
    GameBoard* b = boardOf(h.e);
    GameBoard* o = opposing(h.e);
    if (!b || !o) return;
    int32_t t = (h.e->strength + 5) / 10, u = (h.e->strength + 10) / 20;
    if (t < 1) t = 1;
    if (u < 1) u = 1;
    bool fromLeft = bossOfType(b, 5);
    for (int32_t i = 0; i < b->columns; ++i) {
        int32_t col = fromLeft ? i : b->columns - 1 - i;
        o->createBlastAt(6, col, 5, t, 2 * i, slotOf(h.e));
        o->createBlastAt(6, col, 4, u, 2 * i, slotOf(h.e));
    }
}
// The target row is counted three rows on from the part and mirrored into the opposing board: with
// 8 rows, a part in row 6 hits row 16 - 9 - 1 = 6. The key is processed as soon as it is added, so
// the shot falls within this launch.
void bossForcedShot(Hook& h) {
    GameBoard* b = boardOf(h.e);
    GameBoard* o = opposing(h.e);
    if (!b || !o) return;
    int32_t col = h.e->getCol() + (bossOfType(b, 5) ? 1 : 0);
    Entity* e = o->getCell(col, 2 * o->rows - (h.e->getRow() + 3) - 1);
    if (e)
        if (StatusEffect* fx = keyOn(e, EFFECT_FORCED_SHOT, h.e->strength, 1, TRIGGER_TIMED)) StatusEffects::process(fx, nullptr);
}
// Cores that already carry either teleport key are filtered out, so the limit of six is spent on
// new ones. bossPlantBombs does the same with its two bomb keys.
void bossTeleports(Hook& h) {
    keyIdleCores(h, EFFECT_PLANT_TELEPORT, 0, 1, TRIGGER_TIMED, 8, 8, 6, [](Entity* e) {
        return isIdleCore(e) && !hasKey(e, EFFECT_PLANT_TELEPORT) && !hasKey(e, EFFECT_TELEPORT);
    });
}
// Unlike the other users of keyIdleCores(), this filter takes size classes 1 and 2 in any state,
// so neither cores nor idleness matter here.
void bossRecolour(Hook& h) {
    keyIdleCores(h, EFFECT_RECOLOUR, 0, 1, TRIGGER_TIMED, 8, 8, BOARD_ENTITY_SLOTS, [](Entity* e) {
        int32_t s = sizeClassOf(e);
        return s == 1 || s == 2;
    });
}
void bossPlantBombs(Hook& h) {
    keyIdleCores(h, EFFECT_PLANT_TIME_BOMB, 2, 1, TRIGGER_TIMED, 8, 8, 6, [](Entity* e) {
        return isIdleCore(e) && !hasKey(e, EFFECT_PLANT_TIME_BOMB) && !hasKey(e, EFFECT_TIME_BOMB);
    });
}
// Collected first: a target's action may add or remove entities of the board.
void eachTargetOf(GameBoard* b, int32_t type, void (*fn)(Target*)) {
    Target* found[BOARD_ENTITY_SLOTS];
    int32_t n = 0;
    for (int32_t i = 0; b && i < b->entityCount && n < BOARD_ENTITY_SLOTS; ++i) {
        Entity* e = b->entities[i];
        if (e && e->kind == KIND_TARGET && e->type == type) found[n++] = static_cast<Target*>(e);
    }
    for (int32_t i = 0; i < n; ++i) fn(found[i]);
}
void unit44Wake(Hook& h) {
    eachTargetOf(boardOf(h.e), 62, [](Target* t) { t->act(); });
}

// proj35 is the only hook in this table that sets a result. The others leave it at -1, which
// onLaunch() reports as an accepted launch.
const HookRow kLaunch[] = {
    {KIND_UNIT, 3, ANY, unit3DropShield},
    {KIND_UNIT, 13, ANY, unit13ChargeAll},
    {KIND_UNIT, 19, ANY, unit19Grow},
    {KIND_UNIT, 23, ANY, unit23DropTraps},
    {KIND_UNIT, 44, ANY, unit44Wake},
    {KIND_PROJECTILE, 26, ANY, proj26},
    {KIND_PROJECTILE, 27, ANY, proj27},
    {KIND_PROJECTILE, 30, ANY, proj30},
    {KIND_PROJECTILE, 31, ANY, proj31},
    {KIND_PROJECTILE, 32, ANY, proj32},
    {KIND_PROJECTILE, 33, ANY, proj33},
    {KIND_PROJECTILE, 35, ANY, proj35},
    {KIND_BOSS_PART, 0, ANY, bossStopSmall}, {KIND_BOSS_PART, 1, ANY, bossStopSmall},
    {KIND_BOSS_PART, 4, ANY, bossStopSmall}, {KIND_BOSS_PART, 5, ANY, bossStopSmall},
    {KIND_BOSS_PART, 2, ANY, bossStopPower}, {KIND_BOSS_PART, 6, ANY, bossStopPower},
    {KIND_BOSS_PART, 3, ANY, bossVolley}, {KIND_BOSS_PART, 7, ANY, bossVolley},
    {KIND_BOSS_PART, 8, ANY, bossStones},
    {KIND_BOSS_PART, 9, ANY, bossTargets},
    {KIND_BOSS_PART, 11, ANY, bossSheep}, {KIND_BOSS_PART, 13, ANY, bossSheep},
    {KIND_BOSS_PART, 12, ANY, bossBombs},
    {KIND_BOSS_PART, 14, ANY, bossTwinsInner},
    {KIND_BOSS_PART, 15, ANY, bossTwinsOuter},
    {KIND_BOSS_PART, 17, ANY, bossSeeds},
    {KIND_BOSS_PART, 18, ANY, bossBigBlast},
    {KIND_BOSS_PART, 19, ANY, bossFireLine},
    {KIND_BOSS_PART, 20, ANY, bossForcedShot},
    {KIND_BOSS_PART, 24, ANY, bossTeleports},
    {KIND_BOSS_PART, 25, ANY, bossRecolour},
    {KIND_BOSS_PART, 26, ANY, bossPlantBombs},
};

// ================= attack, by the attacker's type =================
int32_t& amountOf(Hook& h) { return *h.amount; }
// Needs a non-null entity. The attack hooks may rely on that for the target, because onAttack()
// returns early without one.
bool isBossLike(const Entity* e) { return e->kind == KIND_BOSS || e->kind == KIND_BOSS_PART; }
bool unit31Charging(const Entity* e) { return e->kind == KIND_UNIT && e->typeIndex == 31 && e->state == 2; }
GameBoard* attackedBoard(Hook& h) { return boardOf(h.other); }
int32_t attackedSlot(Hook& h) { return slotOf(h.other); }

// Lets the attacker carry on when the hit is enough to use up the target. Units and targets
// qualify, and so does the kind whose number equals the unit's ability percent, which serves here
// as a kind and not as a share. The result stays -1, so the ordinary attack still follows.
void unit1PassThrough(Hook& h) {
    int32_t k = h.other->kind;
    if ((k == KIND_UNIT || k == KIND_TARGET || k == abilityP(h.e)) && amountOf(h) >= h.other->getEffectiveStrength())
        *h.keeps = true;
}
// Does nothing special until the unit carries EF_ABSORBED. Then it enters state 1 and leaves the
// damage to blasts. Later attacks in that state return 0 at the top, so the explosion is not
// started twice.
void unit7Explode(Hook& h) {
    if (h.e->state == 1) {
        h.result = 0;
        return;
    }
    if (!h.e->hasFlags(EF_ABSORBED)) return;
    bool big = isBossLike(h.other);
    // Against a boss or boss part there is one blast at the unit's own strength. Anything else
    // takes double that in the centre and a share around it: strength 10 with ability percent 50
    // gives 20 in the middle and 10 in each surrounding cell.
    int32_t b = big ? h.e->strength : h.e->strength * 2;
    h.e->setState(1);
    h.e->playAnimation(12, true);
    h.e->stateTimer = 80;
    GameBoard* o = attackedBoard(h);
    int32_t slot = attackedSlot(h);
    int32_t c = h.e->getCol(), l = lastRow(h.other), w = h.e->width, ht = h.e->height;
    if (o) {
        o->createBlastAt(11, c, l, b, 36, slot);
        if (!big) {
            int32_t s = percentOf(b, abilityP(h.e));
            if (s < 1) s = 1;
            if (l >= 0) {
                o->createBlastAt(12, c, l - 1, s, 40, slot);
                o->createBlastAt(12, c + 1, l - 1, s, 40, slot);
            }
            const int32_t cells[][2] = {{c - 1, l}, {c - 1, l + 1}, {c + w, l}, {c + w, l + 1}, {c, l + ht}, {c + 1, l + ht}};
            for (const auto& cell : cells) o->createBlastAt(12, cell[0], cell[1], s, 40, slot);
        }
    }
    h.result = 0;
}
// Bursts only on a hit that uses up all of the unit's strength; with a smaller amount the unit
// still has points left. The blast lands one row before the target's last row.
void unit10Burst(Hook& h) {
    if (amountOf(h) < h.e->strength) return;
    if (GameBoard* o = attackedBoard(h))
        o->createBlastAt(3, h.e->getCol(), lastRow(h.other) - 1, percentOf(h.e->strength, abilityP(h.e)), 0, slotOf(h.e));
}
// Stops the unit only in the last rows of the board: with 8 rows and an ability percent of 3, from
// row 5 on. The obstacle must be a wall or carry EF_BLOCKER. Result 0 ends the attack without
// damage.
void unit22Stop(Hook& h) {
    GameBoard* o = attackedBoard(h);
    if (!o || h.other->getRow() < o->rows - abilityP(h.e)) return;
    if (h.other->kind != KIND_WALL && !h.other->hasFlags(EF_BLOCKER)) return;
    if (h.e->side == 1) h.e->playAnimationThen(12, 6, true);
    else h.e->playAnimationThen(19, 13, true);
    h.e->setMotionMode(1);
    h.result = 0;
}
// Units take the poison only in state 2 or 8, bosses in any state. An entity with the boss mark is
// left out. The ordinary attack goes on, since no result is set.
void unit28Poison(Hook& h) {
    if (hasKey(h.other, EFFECT_BOSS_MARK)) return;
    bool unitTarget = h.other->kind == KIND_UNIT && (h.other->state == 2 || h.other->state == 8);
    if (unitTarget || h.other->kind == KIND_BOSS) keyOn(h.other, EFFECT_POISON, abilityA(h.e), PERM, TRIGGER_TURN_UPKEEP);
}
// The amount is stored in a key on the attacker and processed at once, so the orbs belong to this
// hit. strike30 adds the same key but does not process it itself.
void unit30LifeOrbs(Hook& h) {
    if (hasKey(h.other, EFFECT_BOSS_MARK) || h.other->kind != KIND_BOSS) return;
    if (StatusEffect* fx = keyOn(h.e, EFFECT_LIFE_ORBS, amountOf(h), 1, TRIGGER_TIMED)) StatusEffects::process(fx, nullptr);
}
// A charging unit of index 31 that is weaker than the projectile gets no blast; the projectile
// pays the amount and that becomes the result. In other cases it turns into four blasts, spends
// its whole strength and returns 0, so that the target is hurt by the blasts and not by the attack
// as well.
void proj6Blast(Hook& h) {
    int32_t amount = amountOf(h);
    if (unit31Charging(h.other) && h.other->getEffectiveStrength() < h.e->strength) {
        h.e->takeDamage(amount);
        view().spawnEntityNumber(h.e, amount, 100);
        h.result = amount;
        return;
    }
    // About a quarter of the strength for the side blasts: 10 gives 12 * 25 / 100 = 3.
    int32_t s = ((h.e->strength + 2) * 25) / 100;
    int32_t c = h.e->getCol(), l = lastRow(h.other), slot = slotOf(h.e);
    if (GameBoard* o = attackedBoard(h)) {
        o->createBlastAt(3, c, l, h.e->strength, 0, slot);
        o->createBlastAt(3, c + 1, l, s, 0, slot);
        o->createBlastAt(3, c - 1, l, s, 0, slot);
        o->createBlastAt(3, c, l - 1, s, 0, slot);
    }
    h.e->takeDamage(h.e->strength);
    h.result = 0;
}
// Marks a unit that this hit will use up, or that is idle. The mark has to be on the unit before
// it is removed, because onEntityRemoved() looks for it then, and its value becomes the strength
// of the targets left behind.
void proj9Mark(Hook& h) {
    if (h.other->kind != KIND_UNIT || unit31Charging(h.other)) return;
    if (amountOf(h) >= h.other->getEffectiveStrength() || h.other->state == 0)
        keyOn(h.other, EFFECT_STRIKE_MARK, abilityP(h.e), PERM, TRIGGER_TIMED);
}
// Acts only when the hit uses up the projectile. A charging unit is split and a boss part is hit
// for all its effective strength, with the projectile paying in both cases. Other targets leave
// the result at -1 and take the ordinary attack.
void proj10Split(Hook& h) {
    int32_t amount = amountOf(h);
    if (amount < h.e->strength) return;
    if (h.other->isChargingUnit()) {
        h.e->takeDamage(amount);
        view().showAttackFeedback(h.e, h.other, amount);
        if (GameBoard* o = attackedBoard(h)) o->splitFormation(h.other, false);
        h.result = amount;
    } else if (h.other->kind == KIND_BOSS_PART) {
        h.e->takeDamage(amount);
        view().showAttackFeedback(h.e, h.other, amount);
        h.other->takeDamage(h.other->getEffectiveStrength());
        h.result = amount;
    }
}
// Lengthens the charge: 4 turns with an ability amount of 2 become 6. The ordinary damage still
// follows.
void proj13Delay(Hook& h) {
    if (h.other->isChargingUnit()) {
        Units* u = static_cast<Units*>(h.other);
        u->turnsToCharge = (uint8_t)(u->turnsToCharge + abilityA(h.e));
        view().spawnEntityMarker(u);
    }
}
// The flag is set before the effective strength is read, so the amount covers the strength the
// target shows with the flag on. amountOf() refers to the caller's variable, so the raised amount
// gets there although the result stays -1.
void proj18Fragile(Hook& h) {
    if (hasKey(h.other, EFFECT_BOSS_MARK)) return;
    if (h.other->kind == KIND_UNIT || h.other->kind == KIND_BOSS) {
        h.other->addFlags(EF_FRAGILE);
        amountOf(h) = h.other->getEffectiveStrength();
    }
}
// An idle unit is infected first, so the spread that follows can already start from it. The spread
// runs even when the target itself could not be infected. death21 later processes the keys.
void proj21Plague(Hook& h) {
    if (h.other->kind == KIND_UNIT && h.other->state == 0) keyOn(h.other, EFFECT_PLAGUE, 1, 1, TRIGGER_MANUAL);
    StatusEffects::spreadKey(h.other->player, EFFECT_PLAGUE);
}
// The first hit freezes the unit: the projectile pays the amount and the target is not damaged
// here. On a frozen unit the ordinary attack follows, raised to the full effective strength if the
// owner has the frozen strike effect.
void proj22Freeze(Hook& h) {
    if (h.other->kind != KIND_UNIT) return;
    int32_t w = abilityA(h.e);
    // A missing or negative ability amount falls back to 4 turns, so the key does not start with a
    // length of zero.
    if (w < 1) w = 4;
    int32_t amount = amountOf(h);
    if (!hasKey(h.other, EFFECT_FREEZE)) {
        StatusEffect* fx = StatusEffects::addToEntity(EFFECT_FREEZE, 0x502E10, w, TRIGGER_FLAGS, h.other, true);
        if (fx) StatusEffects::process(fx, nullptr);
        h.e->takeDamage(amount);
        view().spawnEntityNumber(h.other, amount, 100);
        h.result = amount;
    } else if (has(h.e->player, EFFECT_FROZEN_STRIKE)) {
        h.other->addFlags(EF_FRAGILE);
        amountOf(h) = h.other->getEffectiveStrength();
    }
}
// With the effect active, an idle unit takes the damage directly and the amount becomes the
// result. This hook takes nothing off the projectile itself.
void proj23Idle(Hook& h) {
    if (!has(h.e->player, EFFECT_IDLE_STRIKE) || h.other->kind != KIND_UNIT || h.other->state != 0) return;
    int32_t amount = amountOf(h);
    h.other->takeDamage(amount);
    view().spawnEntityNumber(h.other, amount, 100);
    h.result = amount;
}
// Follows an unbroken row of walls and frozen entities to one side. It runs right when the wall
// hit lies in another column than the projectile's own, otherwise left, and stops at the first gap
// or other entity. The keys are 8 apart in time. Frozen entities are keyed with their full
// strength, walls with a share of at least 1.
void proj24Strike(Hook& h) {
    GameBoard* o = attackedBoard(h);
    if (!o || h.other->kind != KIND_WALL) return;
    int32_t step = h.e->getCol() != h.other->getCol() ? 1 : -1;
    int32_t col = h.e->getCol() + step, row = h.other->getRow(), n = 0;
    while (col >= 0 && col < o->columns) {
        Entity* e = o->getCell(col, row);
        if (!e || (e->kind != KIND_WALL && !hasKey(e, EFFECT_FREEZE))) break;
        int32_t v = hasKey(e, EFFECT_FREEZE) ? e->strength : percentOf(e->strength, abilityP(h.e));
        if (v < 1) v = 1;
        keyOn(e, EFFECT_STRIKE, v, PERM, TRIGGER_TIMED, 8 * (++n));
        col += step;
    }
}
// deathFaction3 and deathWardens skip an entity with this flag, so no wall or target takes its
// place when it goes.
void proj31Mark(Hook& h) { h.other->addFlags(EF_REMOVED); }
void proj42Popup(Hook& h) {
    if (h.e->hasFlags(EF_ABSORBED)) view().spawnEntityPopup(h.other, 182, 1.0f);
}
// A unit that is idle or would be used up by the hit is replaced by one type 48 target per cell,
// so a 2 by 2 formation becomes four. Its cells are read and then cleared before the targets go
// in, because they need the same places.
void proj45Sheep(Hook& h) {
    int32_t amount = amountOf(h);
    if (h.other->kind != KIND_UNIT || (amount < h.other->getEffectiveStrength() && h.other->state != 0)) return;
    GameBoard* o = attackedBoard(h);
    view().spawnEntityNumber(h.other, amount, 100);
    if (o) {
        int32_t c = h.other->getCol(), r = h.other->getRow(), w = h.other->width, ht = h.other->height;
        o->removeFromGrid(h.other);
        for (int32_t i = 0; i < w; ++i)
            for (int32_t j = 0; j < ht; ++j)
                if (Entity* t = o->createEntity(KIND_TARGET, 48, -1, true, 0))
                    if (o->insertEntity(t, c + i, r + j, false)) view().spawnFormationPopup(t);
    }
    h.other->active = 0;
    h.e->takeDamage(amount);
    h.result = amount;
}
void proj48Eye(Hook& h) {
    if (h.other->kind != KIND_UNIT) return;
    if (StatusEffect* fx = keyOn(h.e, EFFECT_CHARGE_EYE, amountOf(h), 1, TRIGGER_TIMED)) StatusEffects::process(fx, nullptr);
}
// The projectile pays and the unit takes no damage here. When a charging unit is split and the
// split returns an entity, that one gets the teleport key; otherwise the unit that was hit gets
// it.
void proj49Teleport(Hook& h) {
    if (h.other->kind != KIND_UNIT) return;
    int32_t amount = amountOf(h);
    h.e->takeDamage(amount);
    view().showAttackFeedback(h.e, h.other, amount);
    Entity* target = h.other;
    if (target->isChargingUnit())
        if (GameBoard* o = attackedBoard(h))
            if (Entity* split = o->splitFormation(target, true)) target = split;
    keyOn(target, EFFECT_TELEPORT, 1, PERM, TRIGGER_TURN_UPKEEP);
    h.result = amount;
}
// Zero is a real result, unlike -1: it ends the run, and the caller receives 0 instead of the
// order to carry on.
void blast9(Hook& h) { h.result = 0; }

const HookRow kAttack[] = {
    {KIND_UNIT, 1, ANY, unit1PassThrough},
    {KIND_UNIT, 7, ANY, unit7Explode},
    {KIND_UNIT, 10, ANY, unit10Burst},
    {KIND_UNIT, 22, ANY, unit22Stop},
    {KIND_UNIT, 28, ANY, unit28Poison},
    {KIND_UNIT, 30, ANY, unit30LifeOrbs},
    {KIND_PROJECTILE, 6, ANY, proj6Blast}, {KIND_PROJECTILE, 7, ANY, proj6Blast},
    {KIND_PROJECTILE, 9, ANY, proj9Mark},
    {KIND_PROJECTILE, 10, ANY, proj10Split},
    {KIND_PROJECTILE, 13, ANY, proj13Delay},
    {KIND_PROJECTILE, 18, ANY, proj18Fragile},
    {KIND_PROJECTILE, 21, ANY, proj21Plague},
    {KIND_PROJECTILE, 22, ANY, proj22Freeze},
    {KIND_PROJECTILE, 23, ANY, proj23Idle},
    {KIND_PROJECTILE, 24, ANY, proj24Strike},
    {KIND_PROJECTILE, 31, ANY, proj31Mark},
    {KIND_PROJECTILE, 42, ANY, proj42Popup},
    {KIND_PROJECTILE, 45, ANY, proj45Sheep},
    {KIND_PROJECTILE, 48, ANY, proj48Eye},
    {KIND_PROJECTILE, 49, ANY, proj49Teleport},
    {KIND_BLAST, 9, ANY, blast9},
};

// ================= an attack meeting a target, by the target's type =================
// Here `e` is the target and `other` the attacker.
void loses(Player* p) {
    if (p) p->setLife(0);
}
void objective(Entity* t, int32_t animation) {
    t->setAnimation(animation);
    cue("Orvix_SFX/Adventure/Common/ObjectiveComplete");
    if (StatusEffect* fx = StatusEffects::findOnEntity(t, EFFECT_TARGET_MARK, true)) fx->value = 0;
}
void spellPointsFor(Hook& h) {
    if (Combat::chargesSpellBar(h.other) && h.other->player) h.other->player->addSpellPoints(amountOf(h));
}
// The animation number doubles as the record of which targets are done. Callers set the animation
// of the target just hit first, so the last hit completes the set. A board without such targets
// counts as complete.
bool allShow(GameBoard* b, int32_t type, int32_t animation) {
    for (int32_t i = 0; b && i < b->entityCount; ++i) {
        Entity* e = b->entities[i];
        if (e && e->kind == KIND_TARGET && e->type == type && e->getAnimation() != animation) return false;
    }
    return true;
}
// Works on the strength that will be left, because the ordinary damage has not been taken yet: 10
// - 9 leaves 1 and shows the damaged animation, while 10 - 10 makes the owner lose.
void target2(Hook& h) {
    spellPointsFor(h);
    if (h.e->getEffectiveStrength() - amountOf(h) >= 1) {
        h.e->setAnimation(1);
    } else {
        h.e->setAnimation(2);
        loses(h.e->player);
    }
}
void targetObjectiveCue(Hook&) { cue("Orvix_SFX/Adventure/Common/ObjectiveComplete"); }
// Destroys a unit that touches it and gives 0 for every attacker, so the target itself is not worn
// down by the attack.
void target25(Hook& h) {
    if (h.other->kind == KIND_UNIT) {
        h.other->takeDamage(h.other->strength);
        h.other->setMotionMode(0);
        cue("Orvix_SFX/SpecialBattle/Hellfire/Sizzle");
    }
    h.result = 0;
}
void target27(Hook& h) {
    spellPointsFor(h);
    h.e->playAnimationThen(2, 0, true);
    if (amountOf(h) >= h.e->strength) h.e->setAnimation(1);
}
// Once all type 40 targets show animation 1, they and the type 39 ones move to state 1 together
// and the board property is taken away. A target no longer in state 0 does not play its cue again.
void target40(Hook& h) {
    GameBoard* b = boardOf(h.e);
    if (h.e->state == 0) objective(h.e, 1);
    if (!b || !allShow(b, 40, 1)) return;
    for (int32_t i = 0; i < b->entityCount; ++i) {
        Entity* e = b->entities[i];
        if (e && e->kind == KIND_TARGET && (e->type == 40 || e->type == 39)) e->setState(1);
    }
    b->removeProperty(BP_ATTACKS_DIE | 0x80000u, 0);
}
// A hit pushes the target back by one row, plus one for every full 10 points: row 6 with an amount
// of 25 gives 6 - 2 - 1 = 3. Below row 0 it is placed at the edge of the board and enters state 1.
// The attacker pays the amount, and the target loses no strength here.
void target43(Hook& h) {
    GameBoard* b = boardOf(h.e);
    int32_t amount = amountOf(h);
    if (b) {
        int32_t row = h.e->getRow();
        int32_t d = row - amount / 10 - 1;
        if (d >= 0) {
            d = clampTo(d, 0, b->rows - h.e->height);
            if (d != row) b->moveEntity(h.e, h.e->getCol(), d);
            h.e->speed = 12.0f;
            if (h.e->getAnimation() != 7) h.e->playAnimationThen(1, 0, true);
        } else {
            h.e->y = b->getBoardY() + (float)((h.e->height - 1) * CELL_HEIGHT);
            h.e->setState(1);
        }
    }
    h.other->takeDamage(amount);
    view().showAttackFeedback(h.other, h.e, amount);
    h.result = amount;
}
void target45(Hook& h) {
    h.e->setAnimation(2);
    h.e->addFlags(EF_LEAVING);
    if (allShow(boardOf(h.e), 45, 2)) loses(h.e->player);
}
// The cell one row behind takes the attacker's whole strength. No result is set, so the front
// target goes through the ordinary attack as well.
void target64(Hook& h) {
    GameBoard* b = boardOf(h.e);
    Entity* behind = b ? b->getCell(h.e->getCol(), h.e->getRow() + 1) : nullptr;
    if (!behind) return;
    behind->takeDamage(h.other->strength);
    view().showAttackFeedback(h.other, behind, h.other->strength);
}
// The portal from proj35 soaks up the attacker and grows by half its strength: 30 adds 15 to both
// current and maximum strength. The gain is computed first, because the attacker is then emptied
// and switched off.
void target69(Hook& h) {
    int32_t g = percentOf(h.other->strength, 50);
    h.e->maxStrength = clamp16(h.e->maxStrength + g);
    h.e->strength = clamp16(h.e->strength + g);
    view().spawnDamageNumber(h.e);
    h.other->active = 0;
    view().spawnFormationPopup(h.other);
    h.other->takeDamage(h.other->strength);
    h.e->playAnimationThen(1, 0, true);
    h.result = g;
}
// The cast is valid for entities of KIND_TARGET only; callers get theirs from target rows, a kind
// check or firstTarget().
int32_t& markerOf(Entity* e) { return static_cast<Target*>(e)->marker; }
Entity* firstTarget(GameBoard* b, int32_t type) { return b ? b->getEntityByIndex(KIND_TARGET, type, 0, -1) : nullptr; }
void setMarkValue(Entity* t, int32_t v) {
    if (StatusEffect* fx = StatusEffects::findOnEntity(t, EFFECT_TARGET_MARK, true)) fx->value = v;
}
// Marks this target before counting, so the hit is included. The type 15 target holds the count
// and shows it as animation marked + 6, so 3 marked gives 9. When all type 14 targets are marked,
// the counter's owner loses.
void target14(Hook& h) {
    markerOf(h.e) = 1;
    objective(h.e, 1);
    GameBoard* b = boardOf(h.e);
    Entity* counter = firstTarget(b, 15);
    if (!counter) return;
    int32_t marked = 0, all = 0;
    for (int32_t i = 0; i < b->entityCount; ++i) {
        Entity* e = b->entities[i];
        if (!e || e->kind != KIND_TARGET || e->type != 14) continue;
        all += 1;
        if (markerOf(e) == 1) marked += 1;
    }
    markerOf(counter) = marked;
    if (marked >= 1) counter->setAnimation(marked + 6);
    if (marked == all) loses(counter->player);
}
void targetClearMark(Hook& h) { markerOf(h.e) = 0; }
// Types 20, 21 and 22 must be hit in that order. The target marks itself and then checks that all
// up to its own place are marked. Hitting 21 first finds 20 unmarked, so all three are reset and
// the error cue plays. Hitting 22 in order makes the owner lose. Type 23 has no place in the
// sequence and just keeps its mark.
void targetSequence(Hook& h) {
    GameBoard* b = boardOf(h.e);
    Entity* seq[3] = {firstTarget(b, 20), firstTarget(b, 21), firstTarget(b, 22)};
    int32_t place = -1;
    for (int32_t i = 0; i < 3 && h.e->type != 23; ++i)
        if (seq[i] == h.e) place = i;
    bool before = markerOf(h.e) == 1;
    markerOf(h.e) = 1;
    h.e->setAnimation(1);
    setMarkValue(h.e, 0);
    bool inOrder = true;
    for (int32_t i = 0; i <= place; ++i)
        if (!seq[i] || markerOf(seq[i]) != 1) inOrder = false;
    if (place >= 0 && !inOrder) {
        for (Entity* e : seq) {
            if (!e) continue;
            markerOf(e) = 0;
            e->setAnimation(0);
            // 64 is the value targetMark() gave at creation, so the reset brings the mark back as
            // it was.
            setMarkValue(e, 64);
        }
        cue("Orvix_SFX/Adventure/Common/PuzzleError");
        return;
    }
    // Reached only when the order is right. A target that was already marked does not repeat the
    // cue.
    if (!before) cue("Orvix_SFX/Adventure/Common/ObjectiveComplete");
    if (place < 2) return;
    for (Entity* e : seq)
        if (e) setMarkValue(e, 0);
    if (seq[0]) loses(seq[0]->player);
}
void target28(Hook& h) {
    spellPointsFor(h);
    int32_t a = h.e->getAnimation();
    if (a == 7 || a == 8) view().spawnEntityAnimationPopup(h.e, 854, 0, 1.0f, 500);
    h.e->setAnimation(1);
    markerOf(h.e) = 0;
}
// Reacts only to projectiles of type 21 or 27. The first two type 35 targets must both be marked
// before the type 34 target changes and its owner loses; until then a hit just records itself.
void targetPair(Hook& h) {
    if (h.other->kind != KIND_PROJECTILE || (h.other->type != 21 && h.other->type != 27)) return;
    markerOf(h.e) = 1;
    objective(h.e, 7);
    GameBoard* b = boardOf(h.e);
    Entity* first = b ? b->getEntityByIndex(KIND_TARGET, 35, 0, -1) : nullptr;
    Entity* second = b ? b->getEntityByIndex(KIND_TARGET, 35, 1, -1) : nullptr;
    if (!first || !second || markerOf(first) != 1 || markerOf(second) != 1) return;
    if (Entity* gate = firstTarget(b, 34)) {
        gate->setAnimation(2);
        loses(gate->player);
    }
}

const HookRow kTargetHit[] = {
    {KIND_TARGET, 2, ANY, target2},
    {KIND_TARGET, 3, ANY, targetObjectiveCue}, {KIND_TARGET, 4, ANY, targetObjectiveCue},
    {KIND_TARGET, 32, ANY, targetObjectiveCue}, {KIND_TARGET, 65, ANY, targetObjectiveCue},
    {KIND_TARGET, 14, ANY, target14},
    {KIND_TARGET, 17, ANY, targetClearMark}, {KIND_TARGET, 18, ANY, targetClearMark},
    {KIND_TARGET, 19, ANY, targetClearMark},
    {KIND_TARGET, 20, ANY, targetSequence}, {KIND_TARGET, 21, ANY, targetSequence},
    {KIND_TARGET, 22, ANY, targetSequence}, {KIND_TARGET, 23, ANY, targetSequence},
    {KIND_TARGET, 25, ANY, target25},
    {KIND_TARGET, 27, ANY, target27},
    {KIND_TARGET, 28, ANY, target28},
    {KIND_TARGET, 35, ANY, targetPair}, {KIND_TARGET, 36, ANY, targetPair},
    {KIND_TARGET, 40, ANY, target40},
    {KIND_TARGET, 43, ANY, target43},
    {KIND_TARGET, 45, ANY, target45},
    {KIND_TARGET, 64, ANY, target64},
    {KIND_TARGET, 69, ANY, target69},
};

// ================= a projectile entering a cell of the opposing board =================
GameBoard* enteredBoard(Hook& h) { return opposing(h.e); }
// The projectile spends itself in any cell short of the last two rows: with 8 rows, at distances 0
// to 5.
void enter5(Hook& h) {
    GameBoard* o = enteredBoard(h);
    if (o && h.distance < o->rows - 2) h.e->takeDamage(h.e->strength);
}
// Lays acid in each column of the projectile's width. The loop sound is checked before the keys
// are added; afterwards the rival would already have the effect and the sound would not start. The
// ability percent plus one is the duration in turns.
void enter15(Hook& h) {
    Player* rival = h.e->player ? h.e->player->getOpponent(0) : nullptr;
    if (!rival) return;
    if (!has(rival, EFFECT_ACID)) cue("Orvix_SFX/Battle/Thessil/AcidDragon_AcidLoop");
    for (int32_t col = h.column; col < h.column + h.e->getWidth(); ++col)
        if (StatusEffect* fx = keyOnCell(rival, col, h.distance, EFFECT_ACID, abilityA(h.e), abilityP(h.e) + 1,
                                         TRIGGER_TURN_UPKEEP))
            fx->echoOnExpire = 1;
}
// Idle units in the projectile's path are used up, and a share of their strength goes to both the
// projectile and its source, if it has one: 40 at 25 percent gives 10 to each. The maximum is
// raised where needed, so strength does not exceed it.
void enter16(Hook& h) {
    GameBoard* o = enteredBoard(h);
    if (!o) return;
    Entity* src = static_cast<Projectile*>(h.e)->source;
    for (int32_t col = h.column; col < h.column + h.e->getWidth(); ++col) {
        Entity* u = o->getCell(col, h.distance);
        if (!u || u->kind != KIND_UNIT || u->state != 0 || u->strength <= 0) continue;
        int32_t s = u->strength * abilityP(h.e) / 100;
        for (Entity* e : {h.e, src}) {
            if (!e) continue;
            e->strength = clamp16(e->strength + s);
            if (e->maxStrength < e->strength) e->maxStrength = e->strength;
        }
        view().spawnDamageNumber(h.e);
        u->takeDamage(u->strength);
    }
}
// Loses the ability amount per cell but does not fall below the ability percent: with 10 and 15, a
// strength of 30 goes to 20, then 15, and stays. The last comparison keeps a projectile that is
// already weaker from growing. The last row takes nothing.
void enter20(Hook& h) {
    GameBoard* o = enteredBoard(h);
    if (!o || h.distance >= o->rows - 1) return;
    int32_t s = h.e->strength - abilityA(h.e);
    if (s < abilityP(h.e)) s = abilityP(h.e);
    if (s < h.e->strength) h.e->strength = clamp16(s);
}
void enter21(Hook& h) {
    if (Player* rival = h.e->player ? h.e->player->getOpponent(0) : nullptr) StatusEffects::spreadKey(rival, EFFECT_PLAGUE);
}
void enter24(Hook&) {
    view().startCameraShake(20);
    if (PuzzleState* s = PuzzleState::instance()) s->rumbleHumanPlayers(0.0f, 0.33333334f, 100, 100);
}
// Blasts spread out in a V, one column wider on both sides per row, for as many rows as the
// ability percent says. From column 3 with width 1 and 2 rows, they hit columns 2 and 4, then 1
// and 5. Columns off the board are left out.
void enter25(Hook& h) {
    GameBoard* o = enteredBoard(h);
    if (!o) return;
    int32_t P = abilityP(h.e), w = h.e->getWidth();
    for (int32_t i = 0; i < P && h.distance + i < o->rows; ++i) {
        int32_t left = h.column - 1 - i, right = h.column + w + i;
        if (left >= 0) o->createBlastAt(2, left, h.distance + i, abilityA(h.e), 0, slotOf(h.e));
        if (right < o->columns) o->createBlastAt(2, right, h.distance + i, abilityA(h.e), 0, slotOf(h.e));
    }
    enter24(h);
}
// Lands only where the two cells ahead are free; otherwise it returns and the projectile flies on.
// The landed target is type 42, and deathTarget42 makes its explosion. EF_REMOVED tells death31
// that the projectile has landed, so it does not explode too.
void enter31(Hook& h) {
    GameBoard* o = enteredBoard(h);
    if (!o || !o->isBoardRegionEmpty(h.column, h.distance + 1, 1, 2)) return;
    if (Entity* t = o->createEntity(KIND_TARGET, 42, -1, true, 0))
        if (o->insertEntity(t, h.column, h.distance + 1, false)) keyOn(t, EFFECT_DOOM, 0, 2, TRIGGER_TURN_UPKEEP);
    h.e->setState(1);
    h.e->addFlags(EF_REMOVED);
    // The shift comes after the insertion, so the new target is on the board when the board moves.
    o->shiftAll(1);
    cue("Orvix_SFX/Battle/Orrath/Spell2_Toss_Land");
}

const HookRow kEnter[] = {
    {KIND_PROJECTILE, 5, ANY, enter5},   {KIND_PROJECTILE, 15, ANY, enter15}, {KIND_PROJECTILE, 16, ANY, enter16},
    {KIND_PROJECTILE, 20, ANY, enter20}, {KIND_PROJECTILE, 21, ANY, enter21}, {KIND_PROJECTILE, 24, ANY, enter24},
    {KIND_PROJECTILE, 25, ANY, enter25}, {KIND_PROJECTILE, 31, ANY, enter31},
};

// ================= the strike on a player =================
void strike7(Hook& h) {
    // The counterpart of unit7Explode for a hit on the player. The blast carries the damage and
    // the result is 0, so the amount is not dealt directly as well. The blast takes over the
    // unit's effect mark.
    h.e->setState(1);
    h.e->playAnimation(12, true);
    h.e->stateTimer = 80;
    GameBoard* struckBoard = h.struck ? h.struck->getBoard() : nullptr;
    int32_t slot = h.struck ? h.struck->getBoardPlayerIndex() : 0;
    if (struckBoard)
        if (Entity* b = struckBoard->createBlastAt(11, h.e->getCol(), -1, amountOf(h), 36, slot < 0 ? 0 : slot))
            b->effectMark = h.e->effectMark;
    h.result = 0;
}
void strike30(Hook& h) { keyOn(h.e, EFFECT_LIFE_ORBS, amountOf(h), 1, TRIGGER_TIMED); }
void strike14(Hook& h) {
    if (Entity* src = static_cast<Projectile*>(h.e)->source) keyOn(src, EFFECT_DRAIN_SEED, abilityP(h.e), PERM, TRIGGER_TURN_START);
}
void strike18(Hook& h) {
    if (!h.struck) return;
    amountOf(h) = h.struck->getTeamLife();
    h.struck->changeLife(amountOf(h));
}
void strike23(Hook& h) {
    PuzzleState* s = PuzzleState::instance();
    *h.spellShare = (s && s->isTwoVsTwo()) ? -200 : -100;
}
// death31 checks this flag, so a projectile that has struck the player leaves no blast ring
// behind.
void strike31(Hook& h) { h.e->addFlags(EF_ABSORBED); }
void strike48(Hook& h) {
    if (StatusEffect* fx = keyOn(h.e, EFFECT_CHARGE_EYE, amountOf(h), 1, TRIGGER_TIMED)) StatusEffects::process(fx, nullptr);
}

const HookRow kStrike[] = {
    {KIND_UNIT, 7, ANY, strike7},         {KIND_UNIT, 30, ANY, strike30},       {KIND_PROJECTILE, 14, ANY, strike14},
    {KIND_PROJECTILE, 18, ANY, strike18}, {KIND_PROJECTILE, 23, ANY, strike23}, {KIND_PROJECTILE, 31, ANY, strike31},
    {KIND_PROJECTILE, 48, ANY, strike48},
};

// ================= death =================
bool anyCharging(GameBoard* b, int32_t unitType, bool touchableOnly) {
    // Looks at the first eight units of the type in board order, charging or not; a ninth is not
    // considered. unitType is compared with type and not with the type index used by the unit
    // rows.
    if (!b) return false;
    int32_t seen = 0;
    for (int32_t i = 0; i < b->entityCount && seen < 8; ++i) {
        Entity* e = b->entities[i];
        if (!e || e->kind != KIND_UNIT || e->type != unitType) continue;
        ++seen;
        if (e->state == 2 && (!touchableOnly || !e->hasFlags(EF_UNTOUCHABLE))) return true;
    }
    return false;
}
// Entities without strength are passed over, so the one whose removal asks the question does not
// count once its strength is spent. A missing board gives true, so callers that go on to use the
// board must check it themselves.
bool noneWithStrength(GameBoard* b, int32_t kind, std::initializer_list<int32_t> types) {
    if (!b) return true;
    for (int32_t i = 0; i < b->entityCount; ++i) {
        Entity* e = b->entities[i];
        if (!e || e->kind != kind || e->strength <= 0) continue;
        for (int32_t t : types)
            if (e->type == t) return false;
    }
    return true;
}
void sideLoses(GameBoard* b) {
    if (Player* p = playerOfBoard(b, 0)) p->setLife(0);
}
// A removed unit of faction 3 leaves walls in its cells, their strength shared out evenly: a total
// of 50 on a 2 by 2 unit gives 12 each, and the least is 1. Units with a strike mark are left out,
// because deathStrikeMark() fills their cells with its own targets.
void deathFaction3(Hook& h) {
    Entity* u = h.e;
    GameBoard* b = boardOf(u);
    if (!b || u->hasFlags(EF_REMOVED) || u->deathHandled || u->state == 4 || hasKey(u, EFFECT_STRIKE_MARK)) return;
    int32_t heroValue = u->player ? battleEnv().getHeroProfileStat(u->player->faction, 7, u->player->heroLevel) : 0;
    int32_t t = percentOf(heroValue < 0 ? 0 : heroValue, static_cast<Units*>(u)->baseStrength);
    int32_t per = t / (u->width * u->height);
    if (per < 1) per = 1;
    int32_t c = u->getCol(), r = u->getRow();
    // The unit must leave the grid before the walls go in, since they take the same cells. Column
    // and row are read before that.
    b->removeFromGrid(u);
    for (int32_t i = 0; i < u->width; ++i)
        for (int32_t j = 0; j < u->height; ++j)
            if (Entity* w = b->createWallAt(2, c + i, r + j, 100, slotOf(u))) {
                static_cast<Wall*>(w)->setStrength(per);
                if (b->areStrengthLabelsShown()) w->showStrengthLabel(true);
            }
}
// The type 62 targets are the placeholders made by guardedReplacement(). They are released only
// when no type 8 unit among those examined is still charging, so another guard on the board keeps
// them waiting.
void death44(Hook& h) {
    GameBoard* b = boardOf(h.e);
    if (!b || anyCharging(b, 8, false)) return;
    for (int32_t i = 0; i < b->entityCount; ++i) {
        Entity* e = b->entities[i];
        if (e && e->kind == KIND_TARGET && e->type == 62) e->setState(1);
    }
}
// Leaves type 61 targets with the mark's value as their strength. A formation two wide or two high
// becomes one target of its full size and the function returns after the first. Height 3 is
// treated as height 1, so a 1 by 3 formation becomes three single targets.
void deathStrikeMark(Hook& h) {
    StatusEffect* mark = StatusEffects::findOnEntity(h.e, EFFECT_STRIKE_MARK, true);
    GameBoard* b = boardOf(h.e);
    if (!mark || !b) return;
    int32_t c = h.e->getCol(), r = h.e->getRow(), w = h.e->width, ht = h.e->height == 3 ? 1 : h.e->height;
    int32_t value = mark->value;
    b->removeFromGrid(h.e);
    for (int32_t i = 0; i < h.e->width; ++i)
        for (int32_t j = 0; j < h.e->height; ++j) {
            Entity* t = b->createEntity(KIND_TARGET, 61, -1, true, 0);
            if (!t) continue;
            t->width = (uint8_t)w;
            t->height = (uint8_t)ht;
            t->maxStrength = t->strength = clamp16(value);
            b->insertEntity(t, c + i, r + j, false);
            if (ht == 2) t->setAnimation(1);
            if (w == 2) t->setAnimation(2);
            if (w == 2 || ht == 2) return;
        }
}
// Needs an owner with the wall wardens effect; that check also guarantees w->player further down.
// The wall's cell is cleared and given to a target, whose petrify key holds either the effect's
// value or the player's wall strength.
void deathWardens(Hook& h, int32_t targetType, bool keyValue) {
    Entity* w = h.e;
    GameBoard* b = boardOf(w);
    StatusEffect* wardens = w->player ? StatusEffects::find(w->player, EFFECT_WALL_WARDENS, true) : nullptr;
    if (!b || w->hasFlags(EF_REMOVED) || !wardens) return;
    int32_t c = w->getCol(), r = w->getRow();
    b->removeFromGrid(w);
    if (Entity* t = b->createEntity(KIND_TARGET, targetType, -1, true, 0))
        if (b->insertEntity(t, c, r, false))
            keyOn(t, EFFECT_PETRIFY, keyValue ? wardens->value : w->player->wallStrength, PERM, TRIGGER_TURN_UPKEEP);
}
void deathWall1(Hook& h) { deathWardens(h, 31, false); }
void deathWall2(Hook& h) { deathWardens(h, 38, true); }
// Each remaining wall loses 1 when one goes, but only once the number of walls is within the
// maximum strength. With a maximum of 20, losing a wall while 21 are counted changes nothing.
void deathWall4(Hook& h) {
    GameBoard* b = boardOf(h.e);
    Wall* w = static_cast<Wall*>(h.e);
    if (!b || b->countWalls(-1) > w->getMaxStrength(1)) return;
    for (int32_t i = 0; i < b->entityCount; ++i) {
        Entity* o = b->entities[i];
        if (o && o != w && o->kind == KIND_WALL) static_cast<Wall*>(o)->setStrength(o->strength - 1);
    }
}
// The plague spreads once per column of the opposing board, and only then are the keys processed
// for all player slots, so units infected in the last step are included.
void death21(Hook& h) {
    GameBoard* o = opposing(h.e);
    if (!o) return;
    for (int32_t i = 0; i < o->columns; ++i) StatusEffects::spreadKey(o->getPlayer(0), EFFECT_PLAGUE);
    for (int32_t s = 0; s < GAMEBOARD_MAX_PLAYERS; ++s) StatusEffects::processOwnerKey(o->getPlayer(s), EFFECT_PLAGUE);
}
void deathStopThessil(Hook&) { stop("Orvix_SFX/Battle/Thessil/Spell1_Projectile"); }
void death30(Hook& h) {
    if (GameBoard* b = boardOf(h.e)) b->resolveWallType2();
    stop("Orvix_SFX/Battle/Velg/Spell1_Projectile");
}
// A ring appears only when the projectile was stopped on the way: enter31 sets EF_REMOVED on
// landing and strike31 sets EF_ABSORBED on hitting the player. It is worth 15 percent of the
// owner's maximum life and at least 1, so 200 life gives 30.
void death31(Hook& h) {
    if (h.e->hasFlags(EF_REMOVED) || h.e->hasFlags(EF_ABSORBED) || !h.e->player) return;
    int32_t v = percentOf(h.e->player->getMaxLife(), 15);
    if (v < 1) v = 1;
    keyOnCell(h.e->player->getOpponent(0), h.e->getCol(), h.e->getDistanceToEnemy(), EFFECT_BLAST_RING, v, 1, TRIGGER_TIMED, 1);
}
// All projectiles of type 34 share this sound, so it stops with the last one that still has
// strength. death47 works the same way for its own type.
void death34(Hook& h) {
    if (noneWithStrength(boardOf(h.e), KIND_PROJECTILE, {34})) stop("Orvix_SFX2/Battle/Orrath/Spell3_HandsSlideIn");
}
void death36(Hook&) { stop("Orvix_SFX2/Battle/Kazmir/Spell3_Projectile"); }
void death44p(Hook&) { stop("Orvix_SFX2/Battle/Corvale/Spell3_Projectile"); }
void death47(Hook& h) {
    if (noneWithStrength(boardOf(h.e), KIND_PROJECTILE, {47})) stop("Orvix_SFX2/Battle/Velg/Spell3_Projectile");
}
// Serves target types 3 and 4, not a type 34. When neither has strength left, the type 5 target is
// switched off.
void deathTarget34(Hook& h) {
    GameBoard* b = boardOf(h.e);
    if (noneWithStrength(b, KIND_TARGET, {3, 4}))
        if (Entity* t = b ? b->getEntityByIndex(KIND_TARGET, 5, 0, -1) : nullptr) t->active = 0;
}
// Losing one type 8 target uses up all of them: each takes damage equal to its own strength, which
// is zero for one already spent.
void deathTarget8(Hook& h) {
    GameBoard* b = boardOf(h.e);
    for (int32_t i = 0; b && i < b->entityCount; ++i) {
        Entity* e = b->entities[i];
        if (e && e->kind == KIND_TARGET && e->type == 8) e->takeDamage(e->strength);
    }
}
void deathTarget17(Hook& h) {
    if (noneWithStrength(boardOf(h.e), KIND_TARGET, {17, 18, 19})) sideLoses(boardOf(h.e));
}
// EF_BLOCKER makes unit22Stop treat the remains as an obstacle, like a wall. The side loses when
// no type 26 target with strength is left.
void deathTarget26(Hook& h) {
    h.e->addFlags(EF_BLOCKER);
    h.e->setAnimation(2);
    if (noneWithStrength(boardOf(h.e), KIND_TARGET, {26})) sideLoses(boardOf(h.e));
}
void deathTarget27(Hook&) { stop("Orvix_SFX/Adventure/Kazmir/DemonPortal"); }
// The explosion of the target planted by enter31. The ring lies on the target's own cell and is
// worth 15 percent of its team's maximum life, at least 1. Without an owner only the sound plays.
void deathTarget42(Hook& h) {
    if (h.e->player) {
        int32_t v = percentOf(h.e->player->getTeamMaxLife(), 15);
        keyOnCell(h.e->player, h.e->getCol(), h.e->getRow(), EFFECT_BLAST_RING, v < 1 ? 1 : v, 1, TRIGGER_TIMED, 1);
    }
    cue("Orvix_SFX/Battle/Orrath/Spell2_Explode");
}
void deathTarget43(Hook& h) {
    if (noneWithStrength(boardOf(h.e), KIND_TARGET, {43})) sideLoses(boardOf(h.e));
}
void deathTarget69(Hook&) { stop("Orvix_SFX2/Battle/Kazmir/Spell3_PortalIdle"); }
void deathBoss4(Hook& h) {
    GameBoard* b = boardOf(h.e);
    for (int32_t type : {5, 6})
        if (Entity* boss = b ? b->getEntityByIndex(KIND_BOSS, type, 0, -1) : nullptr) boss->setState(1);
}

const HookRow kDeath[] = {
    {KIND_UNIT, ANY, 3, deathFaction3},
    {KIND_UNIT, 44, ANY, death44},
    {KIND_WALL, ANY, 1, deathWall1},
    {KIND_WALL, ANY, 2, deathWall2},
    {KIND_WALL, ANY, 4, deathWall4},
    {KIND_PROJECTILE, 21, ANY, death21},
    {KIND_PROJECTILE, 27, ANY, deathStopThessil}, {KIND_PROJECTILE, 28, ANY, deathStopThessil},
    {KIND_PROJECTILE, 29, ANY, deathStopThessil},
    {KIND_PROJECTILE, 30, ANY, death30},
    {KIND_PROJECTILE, 31, ANY, death31},
    {KIND_PROJECTILE, 34, ANY, death34},
    {KIND_PROJECTILE, 36, ANY, death36},
    {KIND_PROJECTILE, 44, ANY, death44p},
    {KIND_PROJECTILE, 47, ANY, death47},
    {KIND_TARGET, 3, ANY, deathTarget34}, {KIND_TARGET, 4, ANY, deathTarget34},
    {KIND_TARGET, 8, ANY, deathTarget8},
    {KIND_TARGET, 17, ANY, deathTarget17}, {KIND_TARGET, 18, ANY, deathTarget17}, {KIND_TARGET, 19, ANY, deathTarget17},
    {KIND_TARGET, 26, ANY, deathTarget26},
    {KIND_TARGET, 27, ANY, deathTarget27},
    {KIND_TARGET, 42, ANY, deathTarget42},
    {KIND_TARGET, 43, ANY, deathTarget43},
    {KIND_TARGET, 69, ANY, deathTarget69},
    {KIND_BOSS, 4, ANY, deathBoss4},
};

struct Table {
    const HookRow* rows;
    int32_t count;
};
// The count is deduced from the array, so a new row needs no change anywhere else.
template <size_t N>
constexpr Table tableOf(const HookRow (&rows)[N]) {
    return {rows, (int32_t)N};
}
// Indexed by HookPoint, so the order must follow the enum and not the order in which the tables
// are defined: kTargetHit stands last because P_TARGET_HIT does. A new point needs its table at
// the same position.
const Table kTables[] = {tableOf(kCreate), tableOf(kChargeStart), tableOf(kChargeTurn), tableOf(kLaunch),
                         tableOf(kAttack), tableOf(kEnter),       tableOf(kStrike),     tableOf(kDeath),
                         tableOf(kTargetHit)};

// Units match by type index, while hooks such as unit13ChargeAll and anyCharging() compare type.
// The same number can therefore mean different units in a row and in a hook body.
bool matches(const HookRow& row, const Entity* e) {
    if (row.kind != e->kind) return false;
    if (row.faction != ANY && row.faction != e->faction) return false;
    if (row.number == ANY) return true;
    return row.number == (e->kind == KIND_UNIT ? e->typeIndex : e->type);
}

// A null entity gives -1, which is why the entry functions need no check of their own for it. The
// point is not checked against the table and must be a HookPoint value. With no matching row, the
// result is -1 as well.
int32_t run(int32_t point, Hook& h) {
    if (!h.e) return -1;
    const Table& t = kTables[point];
    for (int32_t i = 0; i < t.count; ++i) {
        if (!matches(t.rows[i], h.e)) continue;
        t.rows[i].fn(h);
        if (h.result != -1) break;
    }
    return h.result;
}

// A board whose player is of faction 4 is guarded while one of its first eight power units of the
// special kind is charging: a unit dying there leaves a placeholder target in its place.
bool guardedReplacement(Entity* e) {
    GameBoard* b = boardOf(e);
    if (!b || !e->player || e->player->faction != 4 || e->kind != KIND_UNIT) return false;
    // The removal must have reached stage 2 of deathHandled, and a unit created whole is not
    // replaced. Untouchable units do not count as guards here, unlike in death44.
    if (!anyCharging(b, 8, true) || e->deathHandled != 2 || e->hasFlags(EF_CREATED_WHOLE)) return false;
    int32_t c = e->getCol(), r = e->getRow();
    b->removeFromGrid(e);
    int32_t slot = e->controller ? b->getPlayerIndexOnBoard(e->controller) : slotOf(e);
    Entity* t = b->createEntity(KIND_TARGET, 62, -1, true, slot < 0 ? 0 : slot);
    // Still true without a placeholder: the unit has already left the grid, and the caller must
    // not go on to the strike mark.
    if (!t) return true;
    t->width = e->width;
    t->height = e->height;
    if (e->height == 3) t->setHighlightMode(1);
    b->insertEntity(t, c, r, false);
    return true;
}

}  // namespace

void Combat::onEntityCreated(Entity* entity) {
    Hook h;
    h.e = entity;
    run(P_CREATE, h);
}

// The order matters. The table's hooks run first, then the guard's placeholder, and the strike
// mark's targets come only if no placeholder was made, because both would fill the same cells.
void Combat::onEntityRemoved(Entity* entity) {
    if (!entity) return;
    Hook h;
    h.e = entity;
    run(P_DEATH, h);
    if (guardedReplacement(entity)) return;
    if (entity->kind == KIND_UNIT && hasKey(entity, EFFECT_STRIKE_MARK)) {
        Hook m;
        m.e = entity;
        deathStrikeMark(m);
    }
}

void Combat::onEnterCell(Entity* entity, int32_t column, int32_t distance) {
    Hook h;
    h.e = entity;
    h.column = column;
    h.distance = distance;
    run(P_ENTER, h);
}

void Combat::onChargeTurn(Entity* owner, int32_t gain) {
    Hook h;
    h.e = owner;
    h.gained = gain;
    run(P_CHARGE_TURN, h);
}

void SpecialAbilities::onChargeStart(Entity* unit) {
    Hook h;
    h.e = unit;
    run(P_CHARGE_START, h);
}

// Only LAUNCH_REFUSED becomes -1 here. The -1 that means "carry on" inside the hooks comes out as
// 0, so the two meanings must not be mixed up.
int32_t SpecialAbilities::onLaunch(Entity* launcher) {
    Hook h;
    h.e = launcher;
    return run(P_LAUNCH, h) == LAUNCH_REFUSED ? -1 : 0;
}

// With -1 the caller goes on with the ordinary attack, and any other value takes its place. amount
// and keeps are the caller's own variables, so a hook can change them in either case, as
// proj18Fragile and unit1PassThrough do.
int32_t SpecialAbilities::onAttack(Entity* attacker, Entity* target, int32_t& amount, bool& keeps) {
    if (!target) return -1;
    Hook h;
    h.e = attacker;
    h.other = target;
    h.amount = &amount;
    h.keeps = &keeps;
    return run(P_ATTACK, h);
}

// The roles are swapped compared with onAttack(): the target is the entity whose rows are
// searched, and the attacker goes into other.
int32_t SpecialAbilities::onTargetAttacked(Entity* target, Entity* attacker, int32_t& amount) {
    if (!attacker) return -1;
    Hook h;
    h.e = target;
    h.other = attacker;
    h.amount = &amount;
    return run(P_TARGET_HIT, h);
}

// struck may be null and is not checked here, so each strike hook that uses it has to test it
// first.
int32_t SpecialAbilities::onStrike(Entity* attacker, Player* struck, int32_t& amount, int32_t& spellShare) {
    Hook h;
    h.e = attacker;
    h.struck = struck;
    h.amount = &amount;
    h.spellShare = &spellShare;
    return run(P_STRIKE, h);
}

// Advances the caller's seed and derives the column from the new value. The arithmetic is
// unsigned, so overflow wraps in a defined way. Without columns it gives 0 instead of dividing by
// zero, but the seed still moves on.
int32_t SpecialAbilities::nextSeededColumn(uint32_t& seed, int32_t columns) {
    seed += (seed * 13u) % 567u;
    return columns > 0 ? (int32_t)(seed % (uint32_t)columns) : 0;
}

int32_t SpecialAbilities::rowCount(int32_t point) {
    return (point >= 0 && point < (int32_t)(sizeof kTables / sizeof kTables[0])) ? kTables[point].count : 0;
}
