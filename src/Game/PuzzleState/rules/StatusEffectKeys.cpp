// The rules of the status-effect keys: one row per key that does something when its effect is
// processed. Keys without a row are read by the rules that care about them (combat, artifacts,
// units), so processing them does nothing beyond the shared bookkeeping.
#include "src/Game/PuzzleState/rules/StatusEffectKeys.h"

#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/Entities/BossPart.h"
#include "src/Game/PuzzleState/Entities/Projectile.h"
#include "src/Game/PuzzleState/Entities/Target.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/Entities/Wall.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "foundation/Util.h"

namespace {

// What a rule sees: the effect, its carrier (the acting entity), the entity stepping onto its cell,
// and the owner's side of the battle.
struct KeyContext {
    // Not null inside a rule, since runRule returns early without an effect. Many rules remove it
    // as their last step to make it act once.
    StatusEffect* effect;
    // Null when the effect sits on a player; rules such as heal and poison then work on the
    // owner's life instead.
    Entity* carrier;
    Entity* stepping;
    // Can be null for an effect that was put on an entity, so rules check it or go through the
    // helpers that do.
    Player* owner;
    // The owner's board, or the acting entity's board when there is no owner. It may differ from
    // the board the carrier stands on.
    GameBoard* board;
    Player* opponent;
    GameBoard* opponentBoard;
    // Copied from the effect before the rule starts, so it stays usable after the effect has been
    // removed.
    int32_t v;
};

// Answers whether the owner's expired effects are purged after the rule.
using KeyRuleFn = bool (*)(KeyContext& k);

// A row links a key to its rule and to the name that ruleName reports.
struct KeyRow {
    int32_t key;
    const char* name;
    KeyRuleFn rule;
};

BattlePresentation& view() { return battleView(); }

void number(Entity* e, int32_t n) { view().spawnEntityNumber(e, n, 100); }
void hitFeedback(Entity* e, int32_t n) { view().showAttackFeedback(nullptr, e, n); }
void playerNumber(Player* p, int32_t n) { view().spawnLifeNumber(p, n); }
void playerHit(Player* p, int32_t n) { view().spawnHeroHitFeedback(nullptr, p, n); }
void popup(Entity* e) {
    if (e) view().spawnFormationPopup(e);
}
void orbs(Entity* from, Entity* to, int32_t count) {
    for (int32_t i = 0; i < count; ++i) view().spawnLinkFlight(from, to);
}
// changeLife counts damage as positive, so healing passes the negated amount.
void healOwner(KeyContext& k, int32_t n) {
    if (k.owner) k.owner->changeLife(-n);
}
void damagePlayer(Player* p, int32_t n) {
    if (p) p->changeLife(n);
}
void damage(Entity* e, int32_t n) {
    if (e) e->takeDamage(n);
}

// Returns null when no effect was added. The delay is set only when it is above 0; otherwise the
// effect keeps whatever timing it was created with.
StatusEffect* addAfter(int32_t key, int32_t value, int32_t turns, Entity* e, int32_t delay, bool stack = true) {
    StatusEffect* fx = StatusEffects::addToEntity(key, value, turns, TRIGGER_TIMED, e, stack);
    if (fx && delay > 0) StatusEffects::setDelay(fx, delay);
    return fx;
}
StatusEffect* addToPlayerAfter(int32_t key, int32_t value, int32_t turns, int32_t trigger, Player* p, int32_t delay,
                               bool stack = true) {
    StatusEffect* fx = StatusEffects::addToOwner(key, value, turns, trigger, p, stack);
    if (fx && delay > 0) StatusEffects::setDelay(fx, delay);
    return fx;
}

int32_t rowY(const GameBoard* b, int32_t row) { return (int32_t)b->getBoardY() + row * CELL_HEIGHT; }
// Falls back to slot 0 when the board or player is null or the player is not on that board, so the
// result can be passed on as a slot without a check.
int32_t slotOf(const GameBoard* b, const Player* p) {
    int32_t s = (b && p) ? b->getPlayerIndexOnBoard(p) : -1;
    return s < 0 ? 0 : s;
}
// Strengths are stored in 16 bits. A plain cast would turn 40000 into -25536, while this stops at
// 32767.
int16_t clamp16(int32_t n) { return (int16_t)(n > 32767 ? 32767 : (n < -32768 ? -32768 : n)); }
int32_t sizeClassOf(const Entity* e) {
    return (e && e->kind == KIND_UNIT) ? static_cast<const Units*>(e)->sizeClass : -1;
}

// A projectile of a type and strength for slot 0, one row beyond an entity, launched at once.
Entity* fireFrom(GameBoard* b, Entity* from, int32_t type, int32_t strength) {
    if (!b || !from) return nullptr;
    Entity* p = b->createProjectileAt(type, from->getCol(), from->getRow() + 1, 0);
    if (!p) return nullptr;
    // The strength is set before the launch, so the projectile already carries its final value
    // when Combat takes over.
    p->maxStrength = p->strength = clamp16(strength);
    Combat::launch(p);
    return p;
}

// Replaces an entity by a new one of a kind and type for a slot in the same cell.
Entity* replaceBy(GameBoard* b, Entity* old, int32_t kind, int32_t type, int32_t colour, int32_t slot,
                  int32_t strength, bool setStrength) {
    // The position has to be read before the removal, because the old entity must not be used
    // afterwards and its cell must be free for the new one.
    int32_t col = old->getCol(), row = old->getRow();
    b->removeEntity(old);
    // createWallAt takes the cell directly, while any other kind is created first and needs
    // insertEntity to reach the board.
    Entity* e = kind == KIND_WALL ? b->createWallAt(type, col, row, 100, slot)
                                  : b->createEntity(kind, type, colour, true, slot);
    if (!e) return nullptr;
    if (kind != KIND_WALL && !b->insertEntity(e, col, row, false)) {
        // Without this an entity that found no place would remain on the board's books.
        b->removeEntity(e);
        return nullptr;
    }
    if (setStrength) {
        if (kind == KIND_WALL) static_cast<Wall*>(e)->setStrength(strength);
        else e->maxStrength = e->strength = clamp16(strength);
    }
    return e;
}

// Accepts a null board, so rules can pass the opponent's board unchecked and test only the result.
Entity* firstOf(GameBoard* b, int32_t kind, int32_t type) { return b ? b->getEntityByIndex(kind, type, 0, -1) : nullptr; }

// ---- rules ----
bool heal(KeyContext& k) {
    if (Entity* c = k.carrier) {
        int32_t s = c->strength + k.v;
        // Keeps the result between 0 and the maximum: 90 of 100 healed by 30 becomes 100, though
        // the number shown is still 30.
        c->strength = clamp16(s < 1 ? 0 : (s > c->maxStrength ? c->maxStrength : s));
        number(c, k.v);
    } else {
        healOwner(k, k.v);
        playerNumber(k.owner, k.v);
    }
    return true;
}
bool spellPoints(KeyContext& k) {
    if (k.owner) k.owner->addSpellPoints(k.v);
    return true;
}
bool stepDamage(KeyContext& k) {
    damage(k.carrier, k.v);
    hitFeedback(k.carrier, k.v);
    return true;
}
bool wallRegeneration(KeyContext& k) {
    if (!k.carrier || k.carrier->kind != KIND_WALL) return true;
    Wall* w = static_cast<Wall*>(k.carrier);
    int32_t m = w->getMaxStrength(1);
    if (w->strength < m) {
        // Repairs no more than what is missing, and the number shown is that same amount: a wall
        // at 95 of 100 with a value of 10 gains 5.
        int32_t h = k.v < m - w->strength ? k.v : m - w->strength;
        number(w, h);
        w->setStrength(w->strength + h);
    }
    return true;
}
bool drainSeed(KeyContext& k) {
    if (!k.carrier || k.carrier->hasFlags(EF_UNTOUCHABLE)) return true;
    if (k.carrier->mainSprites[0]) view().spawnEntityPopup(k.carrier, 221, 1.0f);
    // Only marks the carrier here; the effect that follows is due 45 later with the same value.
    addAfter(117, k.v, 1, k.carrier, 45);
    return true;
}
bool acid(KeyContext& k) {
    Entity* c = k.carrier;
    // Spares entities that are already leaving and those whose player belongs to a board other
    // than the effect's.
    if (c && !c->hasFlags(EF_LEAVING) && c->player && c->player->getBoard() == k.board) {
        damage(c, k.v);
        hitFeedback(c, k.v);
    }
    return true;
}
bool poison(KeyContext& k) {
    if (k.carrier) {
        damage(k.carrier, k.v);
        hitFeedback(k.carrier, k.v);
        view().playSound("Orvix_SFX/Battle/Velg/Zombie_Poison");
    } else {
        damagePlayer(k.owner, k.v);
        playerHit(k.owner, k.v);
    }
    return true;
}
bool freeze(KeyContext& k) {
    if (k.carrier) {
        k.carrier->addEffectTimer(15);
        k.carrier->addFlags(EF_INVISIBLE);
    }
    return true;
}
// Damages a life-linked entity in place of the player. Once such an entity is found it is stored
// in the effect, so later runs stay with it and do not search again.
bool hex(KeyContext& k) {
    if (!k.carrier && k.board) {
        // Searches from the end of the list, so the most recently listed match is taken.
        for (int32_t i = k.board->entityCount - 1; i >= 0; --i) {
            Entity* e = k.board->entities[i];
            if (e && e->active && e->hasFlags(EF_LIFE_LINK)) {
                k.effect->carrier = e;
                k.carrier = e;
                break;
            }
        }
    }
    if (k.carrier) {
        damage(k.carrier, k.v);
        hitFeedback(k.carrier, k.v);
    } else if (k.board && !k.board->hasProperty(BP_ATTACKS_DIE, 0) && k.board->countEntities(KIND_TARGET, 40, -1) == 0) {
        // The player is hit only when there is no carrier, no life-linked entity, no
        // BP_ATTACKS_DIE on the board and no target of type 40.
        damagePlayer(k.owner, k.v);
        playerHit(k.owner, k.v);
    }
    return true;
}
// The carrier turns into a launched shot of the type and goes.
bool shootAndVanish(KeyContext& k, int32_t type) {
    if (!k.carrier) return true;
    fireFrom(k.board, k.carrier, type, k.v);
    // Clears the active mark and does not remove the entity here, so the pointer is still good for
    // the popup that follows.
    k.carrier->active = 0;
    popup(k.carrier);
    return true;
}
bool wallVolley(KeyContext& k) { return shootAndVanish(k, 26); }
bool plague(KeyContext& k) {
    damage(k.carrier, k.v);
    return true;
}
bool petrify(KeyContext& k) {
    Entity* c = k.carrier;
    GameBoard* b = c ? c->getBoard() : nullptr;
    if (!b) return true;
    // The popup must come first, since replaceBy removes the carrier.
    popup(c);
    replaceBy(b, c, KIND_WALL, 0, -1, slotOf(b, c->player), k.v, true);
    return true;
}
bool collapse(KeyContext& k) {
    if (k.carrier) k.carrier->setState(1);
    return true;
}
bool spellBounty(KeyContext& k) {
    Entity* c = k.carrier;
    if (!c || !k.owner) return true;
    // No bounty is paid while the owner holds a projectile.
    if (k.owner->held && k.owner->held->kind == KIND_PROJECTILE) return true;
    if ((c->state != 0 && c->previousState != 0) || c->hasFlags(EF_REMOVED) || c->kind != KIND_UNIT) return true;
    // The effect's value selects which opponent is rewarded; the number of points is the unit's
    // base strength.
    if (Player* p = k.owner->getOpponent(k.v)) p->addSpellPoints(static_cast<Units*>(c)->baseStrength);
    return true;
}
// Uses up the second lives of all players on the board once the team's life is gone, starts their
// revival effects and gives the life back in one sum.
bool secondLife(KeyContext& k) {
    if (!k.owner || !k.board || k.owner->getTeamLife() > 0) return true;
    int32_t n = 0;
    for (int32_t s = 0; s < GAMEBOARD_MAX_PLAYERS; ++s) {
        Player* p = k.board->getPlayer(s);
        if (!p) continue;
        if (StatusEffect* e = StatusEffects::find(p, EFFECT_SECOND_LIFE, true)) {
            ++n;
            // Removing the effect while counting keeps it from reviving the team a second time.
            StatusEffects::remove(e);
        }
        // Revival effects already on the player are only brought forward here; their own rules do
        // the work 8 later.
        if (StatusEffect* e = StatusEffects::find(p, EFFECT_REVIVAL_CHARGE, true)) StatusEffects::setDelay(e, 8);
        if (StatusEffect* e = StatusEffects::find(p, EFFECT_REVIVAL_SACRIFICE, true)) StatusEffects::setDelay(e, 8);
        // The regeneration effect is turned into a permanent heal of the same value at each turn
        // start.
        if (StatusEffect* e = StatusEffects::find(p, EFFECT_REVIVAL_REGENERATION, true))
            StatusEffects::addToOwner(EFFECT_HEAL, e->value, StatusEffects::PERMANENT, TRIGGER_TURN_START, p, true);
        if (StatusEffect* e = StatusEffects::find(p, EFFECT_REVIVAL_SPELL_POINTS, true))
            addToPlayerAfter(EFFECT_SPELL_POINTS, percentOf(k.owner->spellBarMax, e->value), StatusEffects::PERMANENT,
                             TRIGGER_TIMED, p, 8);
    }
    // Each second life found pays the full value: two players holding one, at a value of 500,
    // bring back 1000. The value is still at hand although this very effect may have been removed
    // above.
    int32_t amount = n * k.v;
    healOwner(k, amount);
    if (amount > 0) playerNumber(k.owner, amount);
    k.owner->setHudFlags(0x80, true);
    return true;
}
bool strike(KeyContext& k) {
    if (!k.carrier) return true;
    damage(k.carrier, k.v);
    k.carrier->addEffectTimer(15);
    view().startCameraShake(8);
    view().spawnEntityNumber(k.carrier, k.v, 100);
    return true;
}
bool trap(KeyContext& k) {
    Entity* s = k.stepping;
    Entity* src = k.effect->source;
    // Entities on the trap's own side pass over it unharmed, and a trap whose source is gone does
    // nothing.
    if (!s || !src || s->getBoard() == k.board) return true;
    int32_t d = percentOf(src->strength, k.v);
    // Limits the damage to what the victim has left: a source of 80 at 50 percent gives 40, but a
    // victim of 25 loses 25.
    if (s->strength < d) d = s->strength;
    damage(s, d);
    hitFeedback(s, d);
    return true;
}
bool flyToBoss(KeyContext& k) {
    Entity* p = firstOf(k.opponentBoard, KIND_BOSS_PART, 10);
    Entity* c = k.carrier;
    if (!p || !c || !k.board) return true;
    float x = k.board->getColumnX(p->getCol() + 1);
    float y = (float)(rowY(k.board, p->getDistanceToEnemy() + 4) - 72);
    // Taken off the grid before the flight, so its old cell no longer counts as occupied while it
    // moves.
    if (GameBoard* cb = c->getBoard()) cb->removeFromGrid(c);
    c->targetX = x;
    c->targetY = y;
    c->setMotion(4, 12.0f);
    c->addEffectTimer(60);
    // The strength is captured now and handed over at 40, inside the 60 that the timer allows for
    // the flight.
    addAfter(EFFECT_FEED_BOSS, c->strength, StatusEffects::PERMANENT, c, 40);
    return true;
}
bool feedBoss(KeyContext& k) {
    Entity* p = firstOf(k.opponentBoard, KIND_BOSS_PART, 10);
    if (!p) return true;
    p->removeFlags(EF_BAR_HIDDEN);
    if (k.carrier) k.carrier->active = 0;
    p->strength = clamp16(p->strength + k.v);
    // The maximum rises together with the strength, so the boss part gains the full value even
    // when it was already full.
    p->maxStrength = clamp16(p->maxStrength + k.v);
    number(p, k.v);
    return true;
}
bool seed(KeyContext& k) {
    if (!k.board) return true;
    Entity* p = k.board->createEntity(KIND_PROJECTILE, 47, -1, true, 0);
    if (p) {
        p->maxStrength = p->strength = clamp16(k.v);
        p->setSpriteLayer(3);
        uint32_t n = (uint32_t)k.board->countEntitiesOfKind(KIND_PROJECTILE, -1);
        // Varies the speed by the number of projectiles on the board, with no random draw. With n
        // = 1 it is 27 * 9 / 24 = 10, with n = 15 it is 13 * 9 / 24 = 4, and the result stays
        // within 4 to 10.
        static_cast<Projectile*>(p)->flightSpeed = (int16_t)((28 - (int32_t)((17u * n) % 16u)) * 9 / 24);
        if (k.board->insertEntity(p, k.effect->column, k.effect->row, false)) popup(p);
    }
    StatusEffects::remove(k.effect);
    return true;
}
bool sacrifice(KeyContext& k) {
    Entity* c = k.carrier;
    if (!c) return true;
    // Set before the damage, so the mark is in place if the unit is removed because of it.
    if (c->kind == KIND_UNIT) static_cast<Units*>(c)->refundOnRemoval = 1;
    damage(c, k.v);
    PuzzleState* battle = PuzzleState::instance();
    // Two against two passes on 40 percent of the strength instead of half; the percentage itself
    // is applied by empower.
    int32_t key = (battle && battle->isTwoVsTwo()) ? EFFECT_EMPOWER_FORTY : EFFECT_EMPOWER_HALF;
    if (k.owner && k.owner->held) {
        addAfter(key, k.v, 1, k.owner->held, 30);
        view().spawnLinkFlight(c, k.owner->held);
    }
    return true;
}
bool lifeOrbs(KeyContext& k) {
    if (!k.carrier || !k.carrier->player) return true;
    // Heals the carrier's own player, who need not be the owner of the effect, once the markers
    // have had 50 to fly.
    addToPlayerAfter(EFFECT_HEAL, k.v, 1, TRIGGER_TIMED, k.carrier->player, 50);
    for (int32_t i = 0; i < 3; ++i) view().spawnFloatingMarker(k.carrier->player, 0);
    return true;
}
Entity* startChargeOf(KeyContext& k) {
    GameBoard* b = k.carrier ? k.carrier->getBoard() : nullptr;
    Entity* n = b ? b->convertToFormation(k.carrier) : nullptr;
    // The conversion can answer with a different entity than the carrier, so callers must work
    // with the returned one and check it for null.
    if (n) n->removeFlags(EF_DISCARDED);
    return n;
}
bool startCharge(KeyContext& k) {
    startChargeOf(k);
    return true;
}
bool instantCharge(KeyContext& k) {
    if (Entity* n = startChargeOf(k)) n->effectMark = 1;
    return true;
}
bool fullCharge(KeyContext& k) {
    Entity* c = k.carrier;
    if (!c || !c->isChargingUnit()) return true;
    Units* u = static_cast<Units*>(c);
    // Leaves one turn to go, so the unit finishes its charge in the normal charge step.
    u->turnsCharged = (uint8_t)(u->turnsToCharge - 1);
    // Damage suffered while charging still counts: a maximum of 60 with 15 charge damage gives 45.
    u->strength = clamp16(u->maxStrength - u->chargeDamage);
    u->effectMark = 1;
    view().spawnEntityMarker(u);
    view().spawnEntityPopup(u, 248, 1.0f);
    return true;
}
bool recolour(KeyContext& k) {
    int32_t size = sizeClassOf(k.carrier);
    if (size != 1 && size != 2) return true;
    Units* u = static_cast<Units*>(k.carrier);
    // Adds 1 or 2 modulo 3, so the colour always changes: colour 2 becomes 0 or 1. The random
    // number is drawn for size classes 1 and 2 only.
    u->colour = (int8_t)((u->colour + 1 + (int32_t)(randomNext() & 1u)) % 3);
    if (u->mainSprites[0]) u->playAnimation(u->getAnimation(), true);
    popup(u);
    return true;
}
bool turnToSheep(KeyContext& k) {
    Entity* c = k.carrier;
    GameBoard* b = c ? c->getBoard() : nullptr;
    view().playSound("Orvix_SFX2/Battle/Corvale/Spell3_WandPoof");
    if (!b) return true;
    // The slot is read from the controller while the carrier still exists; replaceBy removes it
    // further down.
    int32_t s = slotOf(b, c->controller);
    // A value other than 0 is the new strength itself. With 0 the old strength is doubled, so 15
    // gives 3050 / 100 = 30.
    int32_t strength = k.v != 0 ? k.v : (c->strength * 200 + 50) / 100;
    popup(c);
    Entity* sheep = replaceBy(b, c, KIND_TARGET, 48, 0, s, strength, true);
    (void)sheep;
    return true;
}
bool doom(KeyContext& k) {
    // Waits until fewer than two turns remain; until then the effect stays in place and nothing
    // happens.
    if (k.effect->turns >= 2) return true;
    if (k.carrier) damage(k.carrier, k.carrier->strength);
    StatusEffects::remove(k.effect);
    return true;
}
bool timeBomb(KeyContext& k) {
    if (k.effect->turns >= 2) return true;
    if (Entity* c = k.carrier) {
        GameBoard* b = c->getBoard();
        // A quarter of the strength, rounded to nearest and at least 1: strength 10 gives 3, and
        // strength 1 gives 0, which is raised to 1.
        int32_t n = (c->strength + 2) / 4;
        if (n < 1) n = 1;
        int32_t s = slotOf(b, c->player);
        int32_t col = c->getCol(), row = c->getRow();
        if (b) {
            // The bomb's own cell goes off at once and the four neighbours 4 later.
            b->createBlastAt(3, col, row, n, 0, s);
            b->createBlastAt(3, col, row + 1, n, 4, s);
            b->createBlastAt(3, col, row - 1, n, 4, s);
            b->createBlastAt(3, col + 1, row, n, 4, s);
            b->createBlastAt(3, col - 1, row, n, 4, s);
        }
    }
    StatusEffects::remove(k.effect);
    return true;
}
bool plantTimeBomb(KeyContext& k) {
    if (!k.carrier) return true;
    popup(k.carrier);
    // The value of the planting effect becomes the number of turns on the bomb's timer, not its
    // damage.
    StatusEffects::addToEntity(EFFECT_TIME_BOMB, 0, k.v, TRIGGER_TURN_UPKEEP, k.carrier, true);
    return true;
}
// In its last turn, sends two waves of collapse out from the carrier's row, one back across its
// own board and one forward onto the opponent's.
bool cataclysm(KeyContext& k) {
    if (k.effect->turns >= 2) return true;
    Entity* c = k.carrier;
    GameBoard* b = c ? c->getBoard() : k.board;
    if (!c || !b) return true;
    Player* rival = c->player ? c->player->getOpponent(0) : nullptr;
    GameBoard* o = rival ? rival->getBoard() : b->getOpponentBoard();
    int32_t rows = b->rows, r0 = c->getRow();
    // Twice the number of rows is enough for the forward wave to cross both boards, even from row
    // 0.
    for (int32_t r = 0; r < 2 * rows; ++r) {
        int32_t delay = 40 + 8 * r;
        for (int32_t col = 0; col < b->columns; ++col) {
            if (r0 - r >= 0)
                if (Entity* e = b->getCell(col, r0 - r)) addAfter(EFFECT_COLLAPSE, e->strength, 1, e, delay);
            // Row numbers past the end continue on the opponent's board in mirrored order: with 8
            // rows, ahead = 8 is its row 7 and ahead = 15 its row 0.
            int32_t ahead = r0 + r + 1;
            Entity* e = nullptr;
            if (ahead < rows) e = b->getCell(col, ahead);
            else if (o && 2 * rows - ahead - 1 >= 0) e = o->getCell(col, 2 * rows - ahead - 1);
            if (e) addAfter(EFFECT_COLLAPSE, e->strength, 1, e, delay);
        }
    }
    // Lands two rows before the opponent's row 0, timed by the height of that board so that it
    // follows the wave.
    if (o) o->createBlastAt(3, c->getCol(), -2, 999, 40 + 8 * o->rows, slotOf(b, c->player));
    view().startCameraShake(180);
    StatusEffects::remove(k.effect);
    return true;
}
bool blastRing(KeyContext& k) {
    if (!k.board) return true;
    // Each entry holds a column offset, a row offset and a delay. Together they cover a 3 by 3
    // block and one more cell in each straight direction, with the delay growing with distance.
    static const int8_t ring[][3] = {{0, 0, 0},  {-1, 0, 4}, {-1, 1, 4}, {-1, -1, 4}, {1, 0, 4}, {1, 1, 4}, {1, -1, 4},
                                     {0, 1, 4},  {0, -1, 4}, {0, 2, 8},  {0, -2, 8},  {2, 0, 8}, {-2, 0, 8}};
    for (const auto& d : ring) k.board->createBlastAt(3, k.effect->column + d[0], k.effect->row + d[1], k.v, d[2], 0);
    return true;
}
bool empower(KeyContext& k, int32_t percent) {
    if (!k.carrier) return true;
    // Rounds to nearest: a value of 25 gives 13 at 50 percent and 10 at 40 percent. The maximum
    // strength is not raised.
    int32_t gain = (k.v * percent + 50) / 100;
    k.carrier->strength = clamp16(k.carrier->strength + gain);
    number(k.carrier, gain);
    return true;
}
bool empowerHalf(KeyContext& k) { return empower(k, 50); }
bool empowerForty(KeyContext& k) { return empower(k, 40); }
bool teleport(KeyContext& k) {
    Entity* c = k.carrier;
    GameBoard* b = c ? c->getBoard() : nullptr;
    if (!b) return true;
    uint16_t place = b->findRandomFreeRegion(c->width, c->height);
    // The column is in the low byte and the row in the high one, so 0x0203 means column 3, row 2.
    int32_t col = place & 0xFF, row = (place >> 8) & 0xFF;
    // Both bytes at 0xFF mean that no free region fits, so the carrier stays put and the effect is
    // kept.
    if (col == 0xFF && row == 0xFF) return true;
    int32_t oldRow = c->getRow();
    b->moveEntity(c, col, row);
    // The old row was saved before the move, because the direction of travel decides which motion
    // is used.
    c->setMotion(oldRow >= row ? 5 : 6, 6.0f);
    // A value other than 0 makes this a single jump. plantTeleport passes 0, so its effect stays
    // and moves the carrier again at later upkeeps.
    if (k.v != 0) StatusEffects::remove(k.effect);
    return true;
}
bool plantTeleport(KeyContext& k) {
    if (!k.carrier) return true;
    popup(k.carrier);
    StatusEffects::addToEntity(EFFECT_TELEPORT, 0, StatusEffects::PERMANENT, TRIGGER_TURN_UPKEEP, k.carrier, true);
    return true;
}
bool forcedShot(KeyContext& k) {
    Entity* c = k.carrier;
    if (!c) return true;
    // A unit that is charging takes the value as damage; anything else fires a projectile of that
    // strength.
    if (c->isChargingUnit()) {
        hitFeedback(c, k.v);
        damage(c, k.v);
    } else if (GameBoard* b = c->getBoard()) {
        if (Entity* p = b->launchProjectile(c)) p->maxStrength = p->strength = clamp16(k.v);
    }
    view().startCameraShake(20);
    return true;
}
bool vanish(KeyContext& k) {
    if (!k.carrier) return true;
    popup(k.carrier);
    k.carrier->active = 0;
    return true;
}
bool wait(KeyContext& k) {
    // The effect has no result of its own; it merely exists until its time comes.
    StatusEffects::remove(k.effect);
    return true;
}
bool chargeEye(KeyContext& k) {
    // Prefers the board the carrier stands on and falls back to the effect's board when there is
    // no carrier or it has left.
    GameBoard* b = k.carrier && k.carrier->getBoard() ? k.carrier->getBoard() : k.board;
    Entity* p = firstOf(b, KIND_BOSS_PART, 27);
    if (!p) return true;
    addAfter(EFFECT_EYE_CHARGE, k.v, 1, p, 60);
    orbs(k.carrier, p, 3);
    return true;
}
bool eyeSpark(KeyContext& k) {
    // The spark's starting point is only cosmetic, so it comes from the cheap generator.
    (void)cheapRandomStep();
    // The charge lands on the same carrier 45 later through eyeCharge, and the spark effect itself
    // ends here.
    if (k.carrier) addAfter(EFFECT_EYE_CHARGE, k.v, 1, k.carrier, 45);
    StatusEffects::remove(k.effect);
    return true;
}
bool eyeCharge(KeyContext& k) {
    Entity* c = k.carrier;
    if (!c) return true;
    int32_t s = c->strength + k.v;
    c->strength = clamp16(s > c->maxStrength ? c->maxStrength : s);
    number(c, k.v);
    c->removeFlags(EF_BAR_HIDDEN);
    if (c->kind == KIND_BOSS_PART) {
        if (c->strength >= c->maxStrength) {
            // Reaching full strength lifts the pause, which lets the part's charge go on.
            c->removeFlags(EF_CHARGE_PAUSED);
            BossPart* part = static_cast<BossPart*>(c);
            // One turn short, so the next charge turn completes the charge through the usual path.
            part->turnsCharged = (uint8_t)(part->turnsToCharge - 1);
        }
        // Must be removed before the search below, or the search could find this effect and the
        // sound would go on.
        StatusEffects::remove(k.effect);
        if (!StatusEffects::findOnEntity(c, EFFECT_EYE_CHARGE, true))
            view().stopSound("Orvix_SFX/SpecialBattle/Ashkeld/EyeChargePad");
    }
    return true;
}
bool sparkShot(KeyContext& k) {
    fireFrom(k.board, k.carrier, 5, k.v);
    // Removed after one shot; unlike with shootAndVanish, the carrier stays.
    StatusEffects::remove(k.effect);
    return true;
}
bool leech(KeyContext& k) {
    Entity* src = k.effect->source;
    damage(k.carrier, k.v);
    hitFeedback(k.carrier, k.v);
    if (src) {
        // The source is healed by the full value, whatever the carrier had left, 50 after the hit
        // so that the orbs can arrive first.
        if (StatusEffect* fx = addAfter(EFFECT_HEAL, k.v, 1, src, 50)) fx->turns = 1;
        orbs(k.carrier, src, 3);
    }
    StatusEffects::remove(k.effect);
    return true;
}
bool revivalCharge(KeyContext& k) {
    if (!k.board) return true;
    for (int32_t i = 0; i < k.board->formationCount; ++i) {
        Entity* e = k.board->formations[i];
        if (!e || e->kind != KIND_UNIT || e->hasFlags(EF_UNTOUCHABLE) || e->controller != k.owner) continue;
        Units* u = static_cast<Units*>(e);
        // Sets the full number of turns, where fullCharge stops one short.
        u->turnsCharged = u->turnsToCharge;
        u->strength = clamp16(u->maxStrength - u->chargeDamage);
        u->addFlags(EF_NO_GROUP);
        view().spawnEntityMarker(u);
    }
    return true;
}
bool growth(KeyContext& k) {
    Entity* c = k.carrier;
    if (!c) return true;
    // For a projectile the unit that fired it decides the gain, but the projectile itself is what
    // grows.
    Entity* u = c->kind == KIND_UNIT ? c : (c->kind == KIND_PROJECTILE ? static_cast<Projectile*>(c)->source : nullptr);
    if (!u || u->kind != KIND_UNIT) return true;
    // Sizes 1 and 2 gain that many points. Size 0 gains 0 or 1 by the parity of column, distance
    // and type: 3 + 4 + 2 = 9 gives 1.
    int32_t size = sizeClassOf(u), gain = 0;
    if (size == 1) gain = 1;
    else if (size == 2) gain = 2;
    else if (size == 0) gain = (int32_t)((uint32_t)(c->getCol() + c->getDistanceToEnemy() + c->typeIndex) % 2u);
    c->strength = clamp16(c->strength + gain);
    // The maximum is raised only when the new strength passes it, so a damaged carrier first fills
    // up.
    if (c->maxStrength < c->strength) c->maxStrength = c->strength;
    number(c, gain);
    return true;
}
bool revivalSacrifice(KeyContext& k) {
    if (!k.board) return true;
    int32_t i = 0;
    for (int32_t n = 0; n < k.board->entityCount; ++n) {
        Entity* e = k.board->entities[n];
        if (sizeClassOf(e) != 0 || e->state != 0 || e->hasFlags(EF_UNTOUCHABLE) || e->controller != k.owner) continue;
        // The delay counts the chosen units only, so they go 3 apart; each gives its strength at
        // this moment.
        addAfter(EFFECT_SACRIFICE_TO_LIFE, e->strength, 1, e, 3 * i++, false);
    }
    return true;
}
bool sacrificeToLife(KeyContext& k) {
    Entity* c = k.carrier;
    if (!c) return true;
    if (c->kind == KIND_UNIT) static_cast<Units*>(c)->refundOnRemoval = 1;
    damage(c, k.v);
    // Stacking is turned off here, unlike for most effects added by these rules, and the heal
    // follows 30 after the unit is hit.
    addToPlayerAfter(EFFECT_HEAL, k.v, 1, TRIGGER_TIMED, k.owner, 30, false);
    view().spawnFloatingMarker(k.owner, 0);
    return true;
}
bool strengthBoost(KeyContext& k) {
    Entity* c = k.carrier;
    if (!c || c->kind != KIND_UNIT) return true;
    // Taken before the strength changes, and the maximum is boosted by its own percentage: 60 of
    // 100 at 50 percent becomes 90 of 150.
    int32_t m = percentOf(c->strength, k.v);
    c->maxStrength = clamp16(c->maxStrength + percentOf(c->maxStrength, k.v));
    c->strength = clamp16(c->strength + m);
    c->effectMark = 1;
    number(c, m);
    return true;
}
bool siphon(KeyContext& k) {
    if (Entity* src = k.effect->source) {
        // Passes the value on to the source as an absorb effect; the carrier is not damaged by
        // this rule.
        if (StatusEffect* fx = addAfter(EFFECT_ABSORB, k.v, 1, src, 50)) fx->turns = 1;
        orbs(k.carrier, src, 3);
    }
    StatusEffects::remove(k.effect);
    return true;
}
bool absorb(KeyContext& k) {
    Entity* c = k.carrier;
    if (!c) return true;
    int32_t cap = percentOf(c->maxStrength, Combat::getAbilityPercent(c));
    // A value of 2 or more counts up to the cap, anything lower gives 1. With a maximum of 80 and
    // 25 percent the cap is 20, so a value of 35 gives 20.
    int32_t g = k.v >= 2 ? (k.v < cap ? k.v : cap) : 1;
    c->strength = clamp16(c->strength + g);
    c->maxStrength = clamp16(c->maxStrength + g);
    number(c, g);
    return true;
}
bool poisonColumn(KeyContext& k) {
    GameBoard* o = k.opponentBoard;
    if (!o || o->rows <= 0) return true;
    // A random first row with wrap-around tests every row of the column once and stops at the
    // first unit that qualifies.
    int32_t start = (int32_t)randomBelow((uint32_t)o->rows);
    for (int32_t j = 0; j < o->rows; ++j) {
        Entity* e = o->getCell(k.v, (start + j) % o->rows);
        // The size test comes first because it also rejects empty cells, which would otherwise be
        // read as entities.
        if (sizeClassOf(e) != 0 || e->state != 0 || StatusEffects::hasOnEntity(e, EFFECT_POISON, true)) continue;
        // The poison equals the unit's present strength. The effect's value is the column, not an
        // amount.
        if (StatusEffect* fx = addAfter(EFFECT_POISON, e->strength, 1, e, 50)) fx->holdsBoard = 0;
        view().spawnLinkFlight(k.carrier, e);
        break;
    }
    return true;
}
bool smallShot(KeyContext& k) { return shootAndVanish(k, 32); }
bool spawnStone(KeyContext& k) {
    GameBoard* b = k.board;
    if (!b || b->columns <= 0) return true;
    int32_t start = (int32_t)randomBelow((uint32_t)b->columns);
    for (int32_t j = 0; j < b->columns; ++j) {
        int32_t col = (start + j) % b->columns;
        if (!b->isBoardRegionEmpty(col, 3, 1, 1)) continue;
        if (Entity* t = b->createEntity(KIND_TARGET, 59, -1, true, 0))
            if (b->insertEntity(t, col, 3, false)) popup(t);
        // Reached only when a free cell was found in row 3; with the row full the effect stays and
        // can try again.
        StatusEffects::remove(k.effect);
        break;
    }
    return true;
}
bool popupKey(KeyContext& k) {
    // The value is the identifier of the popup to show, not an amount.
    if (k.carrier) view().spawnEntityPopup(k.carrier, k.v, 1.0f);
    StatusEffects::remove(k.effect);
    return true;
}
bool spawnTarget(KeyContext& k) {
    if (k.board)
        if (Entity* t = k.board->createEntity(KIND_TARGET, k.v, -1, true, 0))
            if (k.board->insertEntity(t, k.effect->column, k.effect->row, false)) popup(t);
    StatusEffects::remove(k.effect);
    return true;
}
bool lastStand(KeyContext& k) {
    // Deals damage equal to the opponent's whole team life as soon as no living unit is left on
    // that board.
    if (k.opponent && k.opponentBoard && k.opponentBoard->countLivingEntitiesOfKind(KIND_UNIT, -1) < 1)
        damagePlayer(k.opponent, k.opponent->getTeamLife());
    return true;
}
bool lifeDrain(KeyContext& k) {
    int32_t m = percentOf(k.carrier ? k.carrier->strength : 0, k.v);
    // Sets a floor of a tenth of the value: strength 4 at 50 gives 2, which is raised to 5. The
    // next line guarantees at least 1.
    if (m < k.v / 10) m = k.v / 10;
    if (m < 1) m = 1;
    // A standing shield takes the drain in place of the opposing player; the owner is healed by
    // the same amount in both cases.
    Entity* shield = firstOf(k.opponentBoard, KIND_TARGET, 49);
    if (shield) {
        damage(shield, m);
        healOwner(k, m);
        playerNumber(k.owner, m);
        hitFeedback(shield, m);
    } else {
        damagePlayer(k.opponent, m);
        healOwner(k, m);
        playerNumber(k.owner, m);
        view().spawnHeroHitFeedback(k.carrier, k.opponent, -1);
        playerHit(k.opponent, m);
    }
    StatusEffects::remove(k.effect);
    return true;
}
bool raiseWall(KeyContext& k) {
    GameBoard* b = k.board;
    if (!b) return true;
    uint16_t place = b->findRandomFreeRegion(1, 1);
    int32_t col = place & 0xFF, row = (place >> 8) & 0xFF;
    // With no free cell the effect is not removed, so the wall can still be raised on a later run.
    if (col == 0xFF && row == 0xFF) return true;
    if (Entity* w = b->createWallAt(0, col, row, 100, slotOf(b, k.owner))) popup(w);
    view().playSound("Orvix_SFX/SpecialBattle/Pyvenn/Wall_Formation");
    StatusEffects::remove(k.effect);
    // Runs after the new wall is in place, so that walls are stacked before the units behind them
    // close up.
    b->stackWalls();
    b->compactBehindWalls();
    return true;
}
bool feast(KeyContext& k) {
    view().playSound("Orvix_SFX2/Battle/Corvale/Spell3_Eat");
    GameBoard* b = k.board;
    GameBoard* o = k.opponentBoard;
    // Returning false keeps the owner's expired effects from being purged after a run that found
    // nothing to eat.
    if (!b || !o || o->entityCount == 0) return false;
    int32_t slot = slotOf(b, k.owner);
    // First of two neighbouring landing columns near the middle: 7 columns and slot 0 give 2, so
    // entities fly to column 2 or 3 by the parity of their list index.
    int32_t u = slot + b->columns / 2 - 1;
    int32_t found = 0, sum = 0;
    for (int32_t n = 0; n < o->entityCount; ++n) {
        Entity* e = o->entities[n];
        if (!e || e->kind != KIND_TARGET || e->type != 48) continue;
        // Only entities controlled from the owner's slot are taken, and those already on their way
        // are not counted twice.
        if (slotOf(o, e->controller) != slot || StatusEffects::hasOnEntity(e, EFFECT_FLY_TO_FEAST, true)) continue;
        addAfter(EFFECT_FLY_TO_FEAST, n % 2 + u, StatusEffects::PERMANENT, e, 4 * found);
        sum += e->strength;
        ++found;
    }
    if (found == 0) return false;
    // The strengths are added up now and fired as one shot 150 later, after the staggered flights
    // have begun.
    addToPlayerAfter(EFFECT_FEAST_SHOT, sum, StatusEffects::PERMANENT, TRIGGER_TIMED, k.owner, 150);
    StatusEffects::remove(k.effect);
    return true;
}
bool flyToFeast(KeyContext& k) {
    Entity* c = k.carrier;
    if (!c || !k.board) return true;
    // Frees the cells before the flight, which ends beyond the far edge of the opposing side.
    if (GameBoard* cb = c->getBoard()) cb->removeFromGrid(c);
    c->targetX = k.board->getColumnX(k.v);
    c->targetY = (float)rowY(k.board, k.board->rows * 2 + 4);
    c->setMotion(4, 16.0f);
    c->addEffectTimer(60);
    c->setSpriteLayer(3);
    // The carrier vanishes when its timer of 60 has run out; the value passed along is not used by
    // vanish.
    addAfter(EFFECT_VANISH, k.v, StatusEffects::PERMANENT, c, 60);
    return true;
}
bool handBlast(KeyContext& k) {
    Entity* c = k.carrier;
    if (!c || c->kind != KIND_TARGET) return true;
    // Snaps the hand to its goal, so the blast starts from the right place even if the slide has
    // not finished.
    c->x = c->targetX;
    c->y = c->targetY;
    c->playAnimation(c->getAnimation() + 1, true);
    static_cast<Target*>(c)->scheduleProjectile(34, k.v, 1);
    view().playSound("Orvix_SFX2/Battle/Orrath/Spell3_HandBlast");
    return true;
}
// The waking target sits on the board of the side that did not get the key for key 67.
bool wakeTargetOn(GameBoard* b) {
    if (Entity* t = firstOf(b, KIND_TARGET, 41)) static_cast<Target*>(t)->act();
    return true;
}
bool wakeEnemyTarget(KeyContext& k) { return wakeTargetOn(k.opponentBoard); }
bool wakeOwnTarget(KeyContext& k) { return wakeTargetOn(k.board); }
bool portal(KeyContext& k) {
    Entity* c = k.carrier;
    if (!c) return true;
    // A portal that has lost all its strength closes without firing; the idle sound is stopped
    // either way.
    if (c->strength >= 1) {
        fireFrom(k.board, c, 36, c->strength);
        view().playSound("Orvix_SFX2/Battle/Kazmir/Spell3_Projectile");
    }
    view().stopSound("Orvix_SFX2/Battle/Kazmir/Spell3_PortalIdle");
    c->active = 0;
    view().spawnEntityPopup(c, c->getSpriteId(), 1.0f);
    return true;
}
bool feastShot(KeyContext& k) {
    view().playSound("Orvix_SFX2/Battle/Corvale/Spell3_Projectile");
    GameBoard* b = k.board;
    if (!b) return true;
    Entity* p = b->createEntity(KIND_PROJECTILE, 44, -1, true, 0);
    if (!p) return true;
    p->maxStrength = p->strength = clamp16(k.v);
    // Places the shot around the middle, moved by slot: 7 columns, slot 0 and a width of 2 give 3
    // - 2 + 1 = 2.
    int32_t col = b->columns / 2 + slotOf(b, k.owner) - p->getWidth() + 1;
    if (!b->insertEntity(p, col, -4, false)) return true;
    Combat::launch(p);
    return true;
}

// Keys with a rule, in key order.
const KeyRow kRules[] = {
    {EFFECT_HEAL, "EFFECT_HEAL", heal},
    {EFFECT_SPELL_POINTS, "EFFECT_SPELL_POINTS", spellPoints},
    {EFFECT_STEP_DAMAGE, "EFFECT_STEP_DAMAGE", stepDamage},
    {EFFECT_WALL_REGENERATION, "EFFECT_WALL_REGENERATION", wallRegeneration},
    {EFFECT_DRAIN_SEED, "EFFECT_DRAIN_SEED", drainSeed},
    {EFFECT_ACID, "EFFECT_ACID", acid},
    {EFFECT_POISON, "EFFECT_POISON", poison},
    {EFFECT_FREEZE, "EFFECT_FREEZE", freeze},
    {EFFECT_HEX, "EFFECT_HEX", hex},
    {EFFECT_WALL_VOLLEY, "EFFECT_WALL_VOLLEY", wallVolley},
    {EFFECT_PLAGUE, "EFFECT_PLAGUE", plague},
    {EFFECT_PETRIFY, "EFFECT_PETRIFY", petrify},
    {EFFECT_COLLAPSE, "EFFECT_COLLAPSE", collapse},
    {EFFECT_SPELL_BOUNTY, "EFFECT_SPELL_BOUNTY", spellBounty},
    {EFFECT_SECOND_LIFE, "EFFECT_SECOND_LIFE", secondLife},
    {EFFECT_STRIKE, "EFFECT_STRIKE", strike},
    {EFFECT_TRAP, "EFFECT_TRAP", trap},
    {EFFECT_FLY_TO_BOSS, "EFFECT_FLY_TO_BOSS", flyToBoss},
    {EFFECT_FEED_BOSS, "EFFECT_FEED_BOSS", feedBoss},
    {EFFECT_SEED, "EFFECT_SEED", seed},
    {EFFECT_SACRIFICE, "EFFECT_SACRIFICE", sacrifice},
    {EFFECT_LIFE_ORBS, "EFFECT_LIFE_ORBS", lifeOrbs},
    {EFFECT_START_CHARGE, "EFFECT_START_CHARGE", startCharge},
    {EFFECT_FULL_CHARGE, "EFFECT_FULL_CHARGE", fullCharge},
    {EFFECT_RECOLOUR, "EFFECT_RECOLOUR", recolour},
    {EFFECT_TURN_TO_SHEEP, "EFFECT_TURN_TO_SHEEP", turnToSheep},
    {EFFECT_DOOM, "EFFECT_DOOM", doom},
    {EFFECT_TIME_BOMB, "EFFECT_TIME_BOMB", timeBomb},
    {EFFECT_PLANT_TIME_BOMB, "EFFECT_PLANT_TIME_BOMB", plantTimeBomb},
    {EFFECT_CATACLYSM, "EFFECT_CATACLYSM", cataclysm},
    {EFFECT_BLAST_RING, "EFFECT_BLAST_RING", blastRing},
    {EFFECT_EMPOWER_HALF, "EFFECT_EMPOWER_HALF", empowerHalf},
    {EFFECT_EMPOWER_FORTY, "EFFECT_EMPOWER_FORTY", empowerForty},
    {EFFECT_TELEPORT, "EFFECT_TELEPORT", teleport},
    {EFFECT_PLANT_TELEPORT, "EFFECT_PLANT_TELEPORT", plantTeleport},
    {EFFECT_FORCED_SHOT, "EFFECT_FORCED_SHOT", forcedShot},
    {EFFECT_VANISH, "EFFECT_VANISH", vanish},
    {EFFECT_WAIT, "EFFECT_WAIT", wait},
    {EFFECT_CHARGE_EYE, "EFFECT_CHARGE_EYE", chargeEye},
    {EFFECT_EYE_SPARK, "EFFECT_EYE_SPARK", eyeSpark},
    {EFFECT_EYE_CHARGE, "EFFECT_EYE_CHARGE", eyeCharge},
    {EFFECT_SPARK_SHOT, "EFFECT_SPARK_SHOT", sparkShot},
    {EFFECT_LEECH, "EFFECT_LEECH", leech},
    {EFFECT_REVIVAL_CHARGE, "EFFECT_REVIVAL_CHARGE", revivalCharge},
    {EFFECT_GROWTH, "EFFECT_GROWTH", growth},
    {EFFECT_REVIVAL_SACRIFICE, "EFFECT_REVIVAL_SACRIFICE", revivalSacrifice},
    {EFFECT_SACRIFICE_TO_LIFE, "EFFECT_SACRIFICE_TO_LIFE", sacrificeToLife},
    {EFFECT_STRENGTH_BOOST, "EFFECT_STRENGTH_BOOST", strengthBoost},
    {EFFECT_SIPHON, "EFFECT_SIPHON", siphon},
    {EFFECT_ABSORB, "EFFECT_ABSORB", absorb},
    {EFFECT_POISON_COLUMN, "EFFECT_POISON_COLUMN", poisonColumn},
    {EFFECT_SMALL_SHOT, "EFFECT_SMALL_SHOT", smallShot},
    {EFFECT_SPAWN_STONE, "EFFECT_SPAWN_STONE", spawnStone},
    {EFFECT_POPUP, "EFFECT_POPUP", popupKey},
    {EFFECT_SPAWN_TARGET, "EFFECT_SPAWN_TARGET", spawnTarget},
    {EFFECT_LAST_STAND, "EFFECT_LAST_STAND", lastStand},
    {EFFECT_LIFE_DRAIN, "EFFECT_LIFE_DRAIN", lifeDrain},
    {EFFECT_RAISE_WALL, "EFFECT_RAISE_WALL", raiseWall},
    {EFFECT_FEAST, "EFFECT_FEAST", feast},
    {EFFECT_FLY_TO_FEAST, "EFFECT_FLY_TO_FEAST", flyToFeast},
    {EFFECT_HAND_BLAST, "EFFECT_HAND_BLAST", handBlast},
    {EFFECT_WAKE_ENEMY_TARGET, "EFFECT_WAKE_ENEMY_TARGET", wakeEnemyTarget},
    {EFFECT_WAKE_OWN_TARGET, "EFFECT_WAKE_OWN_TARGET", wakeOwnTarget},
    {EFFECT_PORTAL, "EFFECT_PORTAL", portal},
    {EFFECT_FEAST_SHOT, "EFFECT_FEAST_SHOT", feastShot},
    {EFFECT_INSTANT_CHARGE, "EFFECT_INSTANT_CHARGE", instantCharge},
};

// Searches from the top and returns the first match. Null is a normal answer for keys that are
// handled elsewhere.
const KeyRow* rowOf(int32_t key) {
    for (const KeyRow& r : kRules)
        if (r.key == key) return &r;
    return nullptr;
}

}  // namespace

bool StatusEffectKeys::hasRule(int32_t key) { return rowOf(key) != nullptr; }

const char* StatusEffectKeys::ruleName(int32_t key) {
    const KeyRow* r = rowOf(key);
    return r ? r->name : nullptr;
}

// Resolves both sides of the battle for the effect and runs its rule. The result says whether the
// owner's expired effects may be purged, so a missing effect or rule answers true.
bool StatusEffectKeys::runRule(StatusEffect* effect, Entity* acting, Entity* stepping) {
    if (!effect) return true;
    const KeyRow* row = rowOf(effect->key);
    if (!row) return true;
    Player* owner = effect->owner;
    // The owner decides the side; the acting entity's board is used only when the effect has no
    // owner.
    GameBoard* board = owner ? owner->getBoard() : (acting ? acting->getBoard() : nullptr);
    Player* opponent = owner ? owner->getOpponent(0) : nullptr;
    // Without an opponent the board's own link to the other side is used, so rules on ownerless
    // effects can still reach it.
    GameBoard* opponentBoard = opponent ? opponent->getBoard() : (board ? board->getOpponentBoard() : nullptr);
    KeyContext k{effect, acting, stepping, owner, board, opponent, opponentBoard, effect->value};
    return row->rule(k);
}
