/*
 * Keeps the battle's status effects in one shared pool, where each record belongs to a player and
 * may be tied to a carrier entity, to a board cell or to neither. Adding an effect fills a record
 * and creates its icon and turn counter. The process functions pick records by trigger, key or
 * cell and hand them to StatusEffectKeys::runRule. Running out of turns does not delete a record
 * by itself: purgeExpired does that, after a turn tick or when a rule asks for it. updateVisuals
 * runs once per frame per player, moves the sprites and fires delayed effects. Processing can
 * release records, so an effect pointer should not be relied on after such a call.
 */
#include "src/Game/PuzzleState/rules/StatusEffects.h"

#include <cmath>
#include <cstdio>

#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Util/FixedPool.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/rules/StatusEffectKeys.h"

namespace {
// Shared by both players, so every search below filters by owner, carrier or source. Indexes are
// not stable: releasing a record lets another one take its place.
FixedPool<StatusEffect> pool;

struct IconRow {
    int32_t key, sprite, layerOffset;
};
// Keys missing from this table get no icon sprite. The layer offset is raised by one when the
// sprite is created, so key 6 lands on layer 2 and key 3 on layer 4.
const IconRow iconRows[] = {{3, 391, 3},   {6, 235, 1},   {7, 476, 3},   {122, 476, 3}, {9, 477, 2},
                            {12, 520, 3},  {17, 523, 3},  {37, 216, 3},  {70, 471, 3},  {71, 471, 3},
                            {72, 471, 3},  {106, 449, 3}, {114, 547, 3}};

const IconRow* iconOf(int32_t key) {
    for (const IconRow& r : iconRows)
        if (r.key == key) return &r;
    return nullptr;
}

// Picks which animation of the icon sprite fits the carrier. For key 3 it depends on width and
// side: a one-wide carrier on side 1 gives 1, a wider one gives 3, and on other sides these become
// 0 and 2.
int32_t iconAnimation(const StatusEffect& e) {
    const Entity* c = e.carrier;
    if (!c) return 0;
    switch (e.key) {
    case 3:
        if (c->width < 2) return c->side == 1 ? 1 : 0;
        return c->side == 1 ? 3 : 2;
    case 7: case 122: case 9:
        return c->kind == KIND_UNIT ? static_cast<const Units*>(c)->sizeClass : 0;
    case 70: return 1;
    case 71: return 3;
    case 72: return 4;
    case 114: return 2;
    default: return 0;
    }
}

// A missing carrier counts as touchable, so player-wide and cell effects are never filtered out by
// this test.
bool untouchable(const Entity* carrier) { return carrier && carrier->hasFlags(EF_UNTOUCHABLE); }

GameBoard* boardOf(const Player* p) { return p ? p->getBoard() : nullptr; }

// Icon and turn counter are independent: key 9 gets both, key 56 only the counter, key 3 only the
// icon. For carried effects the position set here is provisional, since updateVisuals moves the
// icons onto the carrier's sprite.
void createVisuals(StatusEffect& e) {
    BattlePresentation& v = battleView();
    const IconRow* row = iconOf(e.key);
    if (row) {
        GameBoard* b = boardOf(e.owner);
        float x = e.column == -1 ? 3840.0f : (b ? b->getBoardX() : 0.0f) + (float)(e.column * 95);
        // Cells are 95 wide and 72 high. With the board at 0,0, column 2 and row 3 give x 190 and
        // y 216, then 252 after the 36 shift. For side 1 the mirroring happens before that shift,
        // so the 36 is added downwards on both sides.
        float y = (b ? b->getBoardY() : 0.0f) + (float)(e.row * 72);
        if (b && b->side == 1) y = battleMirrorHeight - y;
        y += 36.0f;
        // Effects bound to neither an entity nor a cell use the fixed layer 20 instead of the
        // table's offset.
        int32_t layer = (!e.carrier && e.column == -1 && e.row == -1) ? 20 : row->layerOffset + 1;
        // A tall unit of size class 0 gets three icons, which updateVisuals stacks 72 apart. Other
        // effects fill just the first slot.
        int32_t icons = 1;
        if (e.carrier && e.carrier->kind == KIND_UNIT && static_cast<Units*>(e.carrier)->sizeClass == 0 &&
            e.carrier->height > 1)
            icons = 3;
        for (int32_t i = 0; i < icons; ++i) {
            e.icons[i] = v.createSprite(row->sprite, x, y, layer);
            v.playSpriteAnimation(e.icons[i], iconAnimation(e));
            // Starts fully transparent; updateVisuals fades it in.
            v.setSpriteAlpha(e.icons[i], 0.0f);
        }
    }
    int32_t font = StatusEffects::turnsFont(e.key);
    if (font >= 0) {
        e.turnsText = v.createText(font);
        v.setTextScale(e.turnsText, 0.65f);
    }
}

}  // namespace

// Returns -1 for keys that show no turn counter, which createVisuals takes as a signal to create
// no text.
int32_t StatusEffects::turnsFont(int32_t key) {
    if (key == 9) return 17;
    if (key == 56 || key == 57 || key == 59 || key == 60) return 28;
    return -1;
}

bool StatusEffects::initPool(int32_t capacity) {
    pool.init(capacity);
    return pool.capacity() > 0;
}
bool StatusEffects::init() { return initPool(MAX_EFFECTS); }

void StatusEffects::removeAll() {
    while (pool.count() > 0) remove(pool.at(0));
}

int32_t StatusEffects::count() { return pool.count(); }
StatusEffect* StatusEffects::at(int32_t index) { return pool.at(index); }

// Returns null when the pool is at its limit, and that test comes before the stacking test, so
// even a merge is refused then. Callers must check the result.
StatusEffect* StatusEffects::add(int32_t key, int32_t value, int32_t turns, int32_t trigger, Player* owner,
                                 Entity* carrier, int32_t column, int32_t row, bool stack) {
    init();
    if (pool.count() >= ADD_LIMIT) return nullptr;
    StatusEffect* found = findOnEntity(carrier, key, false);
    // Merging needs a carrier, because findOnEntity returns null without one; player-wide and cell
    // effects therefore always get a new record. An untouchable carrier is not found either. The
    // four listed keys keep separate records even when stacking is requested.
    if (stack && found && key != 75 && key != 76 && key != 79 && key != 105) {
        found->turns += turns;
        // Flag effects keep their bits in flagBits and hold value at 0, so a merge extends their
        // turns without changing the bits.
        if (found->trigger != TRIGGER_FLAGS) found->value += value;
        return found;
    }
    StatusEffect* e = pool.take();
    if (!e) return nullptr;
    *e = StatusEffect();
    e->owner = owner;
    e->carrier = carrier;
    e->column = column;
    e->row = row;
    e->key = key;
    e->trigger = trigger;
    e->turns = turns;
    e->value = value;
    // For this trigger the value argument is a bit mask. It moves to flagBits, where statusFlags
    // collects it.
    if (trigger == TRIGGER_FLAGS) {
        e->value = 0;
        e->flagBits = (uint32_t)value;
    }
    e->order = 0;
    e->delay = 0;
    createVisuals(*e);
    // For key 73 the value doubles as the delay in frames before the effect is processed.
    if (key == 73) setDelay(e, value);
    return e;
}

StatusEffect* StatusEffects::addToEntity(int32_t key, int32_t value, int32_t turns, int32_t trigger, Entity* entity, bool stack) {
    if (!entity) return nullptr;
    return add(key, value, turns, trigger, entity->player, entity, -1, -1, stack);
}

StatusEffect* StatusEffects::addToOwner(int32_t key, int32_t value, int32_t turns, int32_t trigger, Player* player, bool stack) {
    return add(key, value, turns, trigger, player, nullptr, -1, -1, stack);
}

StatusEffect* StatusEffects::addToCell(int32_t key, int32_t value, int32_t turns, int32_t trigger, Player* player,
                                       int32_t column, int32_t row, bool stack) {
    return add(key, value, turns, trigger, player, nullptr, column, row, stack);
}

// The extra 1 is there because updateVisuals fires at delay 1, not 0. With 3 frames the delay
// starts at 4, drops to 1 over three updates and fires on the fourth; with 0 frames it fires on
// the next update. Negative input counts as 0.
void StatusEffects::setDelay(StatusEffect* e, int32_t frames) {
    if (!e) return;
    e->delay = (frames < 0 ? 0 : frames) + 1;
    battleView().setSpriteVisible(e->icons[0], false);
}

// Returns the first match in pool order, or null. Effects on untouchable carriers are skipped
// unless the caller asks for them.
StatusEffect* StatusEffects::find(const Player* owner, int32_t key, bool includeUntouchable) {
    if (!owner) return nullptr;
    for (int32_t i = 0; i < pool.count(); ++i) {
        StatusEffect* e = pool.at(i);
        if (e->owner == owner && e->key == key && (includeUntouchable || !untouchable(e->carrier))) return e;
    }
    return nullptr;
}

StatusEffect* StatusEffects::findOnEntity(const Entity* entity, int32_t key, bool includeUntouchable) {
    if (!entity) return nullptr;
    for (int32_t i = 0; i < pool.count(); ++i) {
        StatusEffect* e = pool.at(i);
        if (e->carrier == entity && e->key == key && (includeUntouchable || !untouchable(entity))) return e;
    }
    return nullptr;
}

// add() leaves source at its default, so a record matches a particular source only if its source
// was set after creation.
StatusEffect* StatusEffects::findOnEntityFrom(const Entity* entity, const Entity* source, int32_t key, bool includeUntouchable) {
    if (!entity) return nullptr;
    for (int32_t i = 0; i < pool.count(); ++i) {
        StatusEffect* e = pool.at(i);
        if (e->carrier == entity && e->source == source && e->key == key &&
            (includeUntouchable || !untouchable(entity)))
            return e;
    }
    return nullptr;
}

bool StatusEffects::has(const Player* owner, int32_t key, bool includeUntouchable) {
    return find(owner, key, includeUntouchable) != nullptr;
}
bool StatusEffects::hasOnEntity(const Entity* entity, int32_t key, bool includeUntouchable) {
    return findOnEntity(entity, key, includeUntouchable) != nullptr;
}

// ORs the bits of all flag effects on the entity, so a bit stays set as long as at least one
// effect supplies it. Untouchable entities are not filtered here.
uint32_t StatusEffects::statusFlags(const Entity* entity) {
    uint32_t bits = 0;
    if (!entity) return 0;
    for (int32_t i = 0; i < pool.count(); ++i) {
        const StatusEffect* e = pool.at(i);
        if (e->carrier == entity && e->trigger == TRIGGER_FLAGS) bits |= e->flagBits;
    }
    return bits;
}

// Undoes what the effect leaves outside its record, then gives the record back. The sprites and
// text must go first, because the pool slot holds the pointers to them.
void StatusEffects::remove(StatusEffect* e) {
    if (!e) return;
    BattlePresentation& v = battleView();
    if (e->key == 9 && e->carrier) e->carrier->removeFlags(EF_INVISIBLE);
    if (e->key == 6) v.stopSound("Orvix_SFX/Battle/Thessil/AcidDragon_AcidLoop");
    for (Sprite*& s : e->icons) {
        v.destroySprite(s);
        s = nullptr;
    }
    v.sweepFinishedPopups();
    v.destroyText(e->turnsText);
    e->turnsText = nullptr;
    pool.release(e);
}

namespace {
template <typename Pred>
void removeWhere(Pred pred) {
    for (int32_t i = 0; i < pool.count();) {
        StatusEffect* e = pool.at(i);
        if (pred(*e)) StatusEffects::remove(e);
        else ++i;
    }
}
}  // namespace

// A key of -1 removes the entity's effects whatever their key; the owner and source variants
// follow the same convention.
void StatusEffects::removeFromEntity(const Entity* entity, int32_t key) {
    if (!entity) return;
    removeWhere([&](const StatusEffect& e) { return e.carrier == entity && (key == -1 || e.key == key); });
}

void StatusEffects::removeFromOwner(const Player* player, int32_t key) {
    if (!player) return;
    removeWhere([&](const StatusEffect& e) { return e.owner == player && (key == -1 || e.key == key); });
}

void StatusEffects::removeFromSource(const Entity* entity, int32_t key) {
    if (!entity) return;
    removeWhere([&](const StatusEffect& e) { return e.source == entity && (key == -1 || e.key == key); });
}

// Runs one effect's rule. The record may be gone when this returns, either through the rule or
// through the purge it requests, so callers must not use e afterwards without checking.
void StatusEffects::process(StatusEffect* e, Entity* stepping) {
    if (!e) return;
    Entity* acting = e->carrier;
    // A cell effect has no carrier, so when nobody is stepping on it the occupant of its cell
    // becomes the acting entity. It stays null if the cell is empty.
    if (!acting && !stepping && e->column >= 0) {
        GameBoard* b = boardOf(e->owner);
        if (b) acting = b->getCell(e->column, e->row);
    }
    if (acting) acting->idleFrames = 0;
    if (stepping) stepping->idleFrames = 0;
    // These two triggers spend a turn per activation, before the rule runs, so the rule sees the
    // reduced count: an effect with 2 turns reaches it with 1.
    if (e->trigger == TRIGGER_ON_STEP || e->trigger == TRIGGER_TIMED) e->turns -= 1;
    // Read before the rule runs, so that the purge does not depend on e still being valid.
    Player* owner = e->owner;
    bool purge = StatusEffectKeys::runRule(e, acting, stepping);
    if (purge) purgeExpired(owner);
}

// An order of -1 matches every effect with the trigger; any other number limits the run to the
// group that assignOrder gave that number.
void StatusEffects::processEntityTrigger(Entity* entity, int32_t trigger, int32_t order) {
    if (!entity) return;
    for (int32_t i = 0; i < pool.count(); ++i) {
        StatusEffect* e = pool.at(i);
        if (e->carrier == entity && e->trigger == trigger && (order == -1 || e->order == order)) process(e, nullptr);
    }
}

void StatusEffects::processOwnerTrigger(Player* player, int32_t trigger, int32_t order) {
    if (!player) return;
    for (int32_t i = 0; i < pool.count(); ++i) {
        StatusEffect* e = pool.at(i);
        if (e->owner == player && e->trigger == trigger && (order == -1 || e->order == order)) process(e, nullptr);
    }
}

void StatusEffects::processEntityTriggerAll(Entity* entity, int32_t trigger) { processEntityTrigger(entity, trigger, -1); }
void StatusEffects::processOwnerTriggerAll(Player* player, int32_t trigger) { processOwnerTrigger(player, trigger, -1); }

// Selects by key alone, whatever the trigger, so effects with a step or timed trigger also lose a
// turn here.
void StatusEffects::processOwnerKey(Player* player, int32_t key) {
    if (!player) return;
    for (int32_t i = 0; i < pool.count(); ++i) {
        StatusEffect* e = pool.at(i);
        if (e->owner == player && e->key == key) process(e, nullptr);
    }
}

// Fires the carrierless cell effects in the row given by getDistanceToEnemy, passing the entity as
// the one stepping. At column 3 with width 2, it matches columns 3 and 4.
void StatusEffects::processCellsUnder(Entity* x) {
    if (!x) return;
    int32_t c = x->getCol(), d = x->getDistanceToEnemy();
    for (int32_t i = 0; i < pool.count(); ++i) {
        StatusEffect* e = pool.at(i);
        if (e->column < 0 && e->row < 0) continue;
        if (e->carrier) continue;
        if (e->column >= c && e->column < c + x->width && e->row == d) process(e, x);
    }
}

// Numbers effects so they can be processed group by group: all effects of one entity with this
// trigger share a number, and entities without any use none up. Starting at 0 with two matching
// entities, they get 0 and 1 and the result is 2. Pass that result as first for the next trigger
// to continue the sequence.
int32_t StatusEffects::assignOrder(Player* p, int32_t t, int32_t first) {
    if (!p) return first;
    // Only a sequence starting at 0 clears old numbers. Later calls must keep those already given
    // to other triggers.
    if (first == 0)
        for (int32_t i = 0; i < pool.count(); ++i)
            if (pool.at(i)->owner == p) pool.at(i)->order = -1;
    int32_t next = first;
    GameBoard* b = boardOf(p);
    for (int32_t n = 0; b && n < b->entityCount; ++n) {
        Entity* ent = b->entities[n];
        // Effects on untouchable entities get no number, so after a reset they stay at -1 and no
        // numbered group includes them.
        if (!ent || ent->hasFlags(EF_UNTOUCHABLE)) continue;
        bool any = false;
        for (int32_t i = 0; i < pool.count(); ++i) {
            StatusEffect* e = pool.at(i);
            if (e->owner == p && e->trigger == t && e->carrier == ent) {
                e->order = next;
                any = true;
            }
        }
        if (any) ++next;
    }
    bool loose = false;
    for (int32_t i = 0; i < pool.count(); ++i) {
        StatusEffect* e = pool.at(i);
        // Carrierless effects join group 0 whatever their trigger, since t is not tested here.
        if (e->owner == p && e->order == -1 && !e->carrier) {
            e->order = 0;
            loose = true;
        }
    }
    // Group 0 must be counted even if no entity had a matching effect, otherwise a caller looping
    // up to the result would miss the loose ones.
    if (loose && next < 1) next = 1;
    return next;
}

void StatusEffects::tickTurns(Player* player) {
    if (!player) return;
    for (int32_t i = 0; i < pool.count(); ++i) {
        StatusEffect* e = pool.at(i);
        // Counts at 0 are left alone so they do not go negative and escape the purge, and
        // permanent effects never count down. An effect with 1 turn left drops to 0 and is removed
        // by the purge in this same call.
        if (e->owner == player && e->turns != 0 && e->turns != PERMANENT) e->turns -= 1;
    }
    purgeExpired(player);
}

void StatusEffects::purgeExpired(Player* player) {
    if (!player) return;
    for (int32_t i = 0; i < pool.count();) {
        StatusEffect* e = pool.at(i);
        if (e->owner == player && (e->turns == 0 || e->persistent == 0)) {
            // The popup takes its place from the icon, so it must be spawned before remove
            // destroys that sprite.
            if (e->echoOnExpire && e->icons[0]) battleView().spawnPopupAtSprite(e->icons[0], 30);
            remove(e);
        } else {
            ++i;
        }
    }
}

// Tells whether a delayed effect that holds the board is still waiting to fire. Delayed effects
// without holdsBoard set to 1 do not count.
bool StatusEffects::hasPendingDelay(const Player* player) {
    if (!player) return false;
    for (int32_t i = 0; i < pool.count(); ++i) {
        const StatusEffect* e = pool.at(i);
        if (e->owner == player && e->delay > 0 && e->holdsBoard == 1) return true;
    }
    return false;
}

// Copies effects from the entities inside the formation's area to its leader; the originals stay,
// except key 64, which is deleted instead of copied. An entity covering several cells is met
// several times, but its keys are copied once because the leader then already has them.
void StatusEffects::transferToFormation(Player* player, Entity* leader, int32_t type, int32_t column, int32_t row) {
    GameBoard* b = boardOf(player);
    if (!b || !leader) return;
    int32_t W = Layout::getFormationWidth(type), H = Layout::getFormationHeight(type);
    for (int32_t dx = 0; dx < W; ++dx)
        for (int32_t dy = 0; dy < H; ++dy) {
            Entity* cell = b->getCell(column + dx, row + dy);
            if (!cell || !b->inside(column + dx, row + dy)) continue;
            for (int32_t i = 0; i < pool.count(); ++i) {
                StatusEffect* e = pool.at(i);
                if (e->carrier != cell) continue;
                if (e->key == 64) {
                    remove(e);
                    // Steps back so the record now at this index is not skipped.
                    --i;
                    continue;
                }
                if (findOnEntity(leader, e->key, true)) continue;
                StatusEffect copy = *e;
                // Flag effects are copied with value 0, which add() turns into an empty bit mask;
                // their turns carry over.
                StatusEffect* made = add(copy.key, copy.trigger == TRIGGER_FLAGS ? 0 : copy.value, copy.turns,
                                         copy.trigger, leader->player, leader, -1, -1, true);
                // A timed copy acts at once and spends a turn doing so: one copied with 3 turns
                // continues with 2.
                if (made && made->trigger == TRIGGER_TIMED) process(made, nullptr);
            }
        }
}

// Hands the unit's wall-triggered effects to the wall and runs them at once. Stacking is on, so if
// the wall already has the key, turns and value are added to its record. The unit keeps its own
// effects.
void StatusEffects::transferToWall(Entity* unit, Entity* wall) {
    if (!unit || !wall) return;
    for (int32_t i = 0; i < pool.count(); ++i) {
        StatusEffect* e = pool.at(i);
        if (e->carrier != unit || e->trigger != TRIGGER_ON_WALL) continue;
        StatusEffect* made = add(e->key, e->value, e->turns, TRIGGER_ON_WALL, wall->player, wall, -1, -1, true);
        if (made) process(made, nullptr);
    }
}

// Spreads a key from its carriers to neighbouring units on the player's board, with the same value
// and remaining turns.
void StatusEffects::spreadKey(Player* player, int32_t key) {
    GameBoard* b = boardOf(player);
    if (!b) return;
    // A copy of each record: the copies made below must not spread in this same call.
    StatusEffect copies[MAX_EFFECTS];
    int32_t n = 0;
    for (int32_t i = 0; i < pool.count() && n < MAX_EFFECTS; ++i) {
        StatusEffect* e = pool.at(i);
        if (e->key == key && boardOf(e->owner) == b) copies[n++] = *e;
    }
    for (int32_t k = 0; k < n; ++k) {
        const StatusEffect& e = copies[k];
        Entity* c = e.carrier;
        if (!c) continue;
        int32_t col = c->getCol(), row = c->getRow();
        auto tryCell = [&](int32_t cc, int32_t rr) {
            if (!b->inside(cc, rr)) return;
            Entity* u = b->getCell(cc, rr);
            // Units that already have the key are passed over, so a unit between two carriers gets
            // it once and its turns are not extended.
            if (!u || u->kind != KIND_UNIT || u->state != 0 || findOnEntity(u, key, true)) return;
            add(e.key, e.value, e.turns, e.trigger, u->player, u, -1, -1, true);
        };
        // Visits the cells along the four edges, without the diagonal corners. A carrier 1 wide
        // and 2 high at column 3, row 4 reaches (3,3), (3,6), (2,4), (4,4), (2,5) and (4,5).
        for (int32_t dx = 0; dx < c->width; ++dx) {
            tryCell(col + dx, row - 1);
            tryCell(col + dx, row + c->height);
        }
        for (int32_t dy = 0; dy < c->height; ++dy) {
            tryCell(col - 1, row + dy);
            tryCell(col + c->width, row + dy);
        }
    }
}

void StatusEffects::updateVisuals(Player* p) {
    if (!p) return;
    BattlePresentation& v = battleView();
    for (int32_t i = 0; i < pool.count(); ++i) {
        StatusEffect* e = pool.at(i);
        if (e->owner != p) continue;
        if (e->delay == 1) {
            process(e, nullptr);
            // The rule may have released this record, so the rest of the loop body runs only if e
            // is still at this index.
            if (i >= pool.count() || pool.at(i) != e) continue;
        }
        Entity* c = e->carrier;
        if (c && c->mainSprites[0]) {
            float x = v.getSpriteX(c->mainSprites[0]), y = v.getSpriteY(c->mainSprites[0]);
            // The bobbing offset runs from 0 to -16, so the icon never sinks below the sprite's
            // own y. A value below 1 parks it at y 2160.
            if (e->trigger == TRIGGER_PASSIVE_BOBBING)
                y = e->value < 1 ? 2160.0f : y + 8.0f * std::cos((float)battleFrameCounter * 0.25f) - 8.0f;
            if (e->trigger == TRIGGER_PASSIVE_BLINKING &&
                (e->value < 1 || (battleFrameCounter % e->value) < e->value / 4))
                y = 2160.0f;
            if (e->delay > 0) y = 2160.0f;
            if (e->key == 71 || e->key == 70) {
                // Key 71 is lifted by the carrier's height plus half a cell, 180 for a height of
                // 2, while key 70 sits half a cell lower.
                y = e->key == 71 ? y - (float)(c->height * 72 + 36) : y + 36.0f;
                Player* opp = p->getOpponent(0);
                v.setSpriteAlpha(e->icons[0], opp && opp->canAct() ? 1.0f : 0.15f);
            }
            for (int32_t k = 0; k < 3; ++k) v.setSpritePosition(e->icons[k], x, y - 72.0f * (float)k, 0.0f);
            if (e->turnsText) {
                char text[16];
                std::snprintf(text, sizeof text, "%d", e->turns);
                v.setText(e->turnsText, text);
                v.setTextScale(e->turnsText, 0.65f * battleTurnsTextScale);
                v.setTextPosition(e->turnsText, x, y + (float)c->barOffsetY - 32.0f);
            }
            if (e->key == 114) v.setSpriteVisible(e->icons[0], v.isSpriteVisible(c->mainSprites[0]));
        }
        // Adds a quarter per update and snaps to exactly 1 when less than a quarter is missing, so
        // the alpha never passes 1.
        e->iconAlpha = 1.0f - e->iconAlpha < 0.25f ? 1.0f : e->iconAlpha + 0.25f;
        for (Sprite* icon : e->icons) v.setSpriteAlpha(icon, e->iconAlpha);
        if (e->key == 37 && e->source && e->icons[0]) {
            // The effect's row follows the last row its source covers: a source at row 4 with
            // height 2 gives row 5. processCellsUnder compares against this row, so the move
            // changes who triggers the effect, not just where the icon is drawn.
            e->row = e->source->getRow() + e->source->height - 1;
            v.setSpritePosition(e->icons[0], v.getSpriteX(e->icons[0]), e->source->getY(6) + 36.0f, 0.0f);
        }
        if (e->key == 106 && e->icons[0]) {
            v.setSpritePosition(e->icons[0], v.getSpriteX(e->icons[0]), v.getSpriteY(e->icons[0]) + 36.0f, 0.0f);
            // Animation 0 plays through once, then 1 takes over; the test fails from then on, so 1
            // is not restarted each frame.
            if (v.getSpriteAnimation(e->icons[0]) == 0 && v.isSpriteAnimationDone(e->icons[0]))
                v.playSpriteAnimation(e->icons[0], 1);
        }
        // Counts down after the firing test above, so an effect that fired at 1 reaches 0 here and
        // does not fire again.
        if (e->delay > 0) e->delay -= 1;
    }
}
