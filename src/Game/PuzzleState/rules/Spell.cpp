// Hero spells: one row per faction and spell. Each row's routine either counts what the spell would
// touch (the cast is allowed only when the count is above 0) or carries the spell out and answers
// the same count; most of the visible work is left to status effects fired over later frames.
#include "src/Game/PuzzleState/rules/Spell.h"

#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "foundation/Util.h"

namespace {

// Runs each hero spell through a table row that pairs a faction and spell number with a routine, a
// sound cue and the moment to play it. activate validates the player, finds the row, packs both
// boards and the caster's figures into one Cast and hands it to the routine between the two
// possible cue points. The routines check doIt before they change anything or draw a random
// number, so a dry run leaves the battle as it was. Delays passed to effects and blasts spread a
// cast over time. activateForPlayer fills in the arguments from the caster itself.
struct Cast {
    GameBoard* board;
    // Null when the caster has no opponent or that opponent has no board, so routines that reach
    // across must check it first.
    GameBoard* opponentBoard;
    Player* caster;
    // Index of the caster on its own board; activate has already checked it against
    // GAMEBOARD_MAX_PLAYERS.
    int32_t slot;
    int32_t power;    // spell power percent
    int32_t maxLife;  // the side's maximum life
    // False asks for the count alone, and a routine must then leave the boards, the players and
    // the random generator untouched.
    bool doIt;
};

// When a row's cue plays relative to the entities and effects it makes.
enum CueTiming : int32_t { CUE_NONE, CUE_BEFORE, CUE_AFTER, CUE_OWN };

// Faction and spell together form the key and must stay unique: activate keeps the last matching
// row while cueOf returns the first.
struct SpellRow {
    int32_t faction;
    int32_t spell;
    const char* cue;
    // CUE_NONE and CUE_OWN both make activate stay silent; with CUE_OWN the routine plays its cue
    // itself, as corvaleSheep does.
    CueTiming timing;
    int32_t (*run)(Cast& c);
};

void playCue(const char* cue) {
    if (cue) battleView().playSound(cue);
}

// Returns the new effect so that the caller can adjust it further, or null when none was added,
// which callers have to check.
StatusEffect* keyAfter(Entity* e, int32_t key, int32_t value, int32_t turns, int32_t delay) {
    StatusEffect* fx = StatusEffects::addToEntity(key, value, turns, TRIGGER_TIMED, e, true);
    if (fx) StatusEffects::setDelay(fx, delay);
    return fx;
}

bool isUnit(const Entity* e) { return e && e->kind == KIND_UNIT; }
// Answers -1 for null and for anything that is not a unit, so comparing with a size class also
// filters those out before the pointer is used.
int32_t sizeClassOf(const Entity* e) { return isUnit(e) ? static_cast<const Units*>(e)->sizeClass : -1; }
bool isPlainIdleCore(const Entity* e) { return isUnit(e) && sizeClassOf(e) == 0 && e->state == 0; }

// Formation leaders of the caster's board that the caster controls; `minTurnsLeft` filters by the
// turns of charge still to go.
template <typename Fn>
int32_t forOwnLeaders(Cast& c, int32_t minTurnsLeft, Fn fn) {
    int32_t n = 0;
    for (int32_t i = 0; i < c.board->formationCount; ++i) {
        Entity* e = c.board->formations[i];
        if (!e || e->hasFlags(EF_UNTOUCHABLE) || e->controller != c.caster) continue;
        // The unit test comes before the cast to Units, and a filter of 0 lets leaders through
        // that are not units.
        if (minTurnsLeft > 0 && (!isUnit(e) || static_cast<Units*>(e)->turnsLeft() < minTurnsLeft)) continue;
        // The routine receives the formation index, not the running count, so skipped leaders
        // leave gaps: leaders at indices 0 and 3 with a step of 8 start at 0 and 24.
        if (c.doIt) fn(e, i);
        ++n;
    }
    return n;
}

// ---- Corvale ----
int32_t corvaleShield(Cast& c) {
    if (!c.doIt) return 1;
    int32_t amount = percentOf(c.maxLife, c.power);
    // A side keeps one shield at a time, so a second cast looks for the standing one and
    // strengthens it.
    Entity* shield = c.board->getEntityByIndex(KIND_TARGET, 49, 0, -1);
    if (!shield) {
        shield = c.board->createEntity(KIND_TARGET, 49, -1, true, 0);
        if (!shield) return 1;
        shield->width = (uint8_t)c.board->columns;
        shield->maxStrength = shield->strength = (int16_t)amount;
        if (!c.board->insertEntity(shield, 0, BARRIER_ROW, false)) return 1;
        shield->y -= 144.0f;
    } else {
        // Current and maximum strength grow by the same amount, which preserves the damage already
        // taken: 300 of 500 plus 200 becomes 500 of 700.
        shield->maxStrength = (int16_t)(shield->maxStrength + amount);
        shield->strength = (int16_t)(shield->strength + amount);
        battleView().spawnEntityNumber(shield, amount, 100);
    }
    return 1;
}

int32_t corvaleBoost(Cast& c) {
    return forOwnLeaders(c, 0, [&](Entity* e, int32_t n) {
        keyAfter(e, 109, 123, 1, 8 * n);
        // Trails the first effect on the same leader by 30, so each leader keeps the same gap
        // whatever its index.
        keyAfter(e, 97, c.power, 1, 8 * n + 30);
    });
}

int32_t corvaleSheep(Cast& c) {
    if (!c.opponentBoard) return 0;
    GameBoard* ob = c.opponentBoard;
    Entity* picked[7];
    int32_t n = 0;
    // The limit of seven also protects the picked array; candidates are taken in entity list
    // order, so later ones are left alone.
    for (int32_t i = 0; i < ob->entityCount && n < 7; ++i) {
        Entity* e = ob->entities[i];
        if (e && (e->kind == KIND_WALL || isPlainIdleCore(e))) picked[n++] = e;
    }
    if (!c.doIt) return n;
    for (int32_t i = 0; i < n; ++i) {
        keyAfter(picked[i], 55, 8, 1, 16 + 8 * i);
        // Control passes to the player on the rival board who has the caster's slot. turnToSheep
        // creates its replacement for the controller's slot, and feast compares that slot with its
        // owner's.
        picked[i]->controller = ob->getPlayer(c.slot);
    }
    playCue("Orvix_SFX2/Battle/Corvale/Spell3_WandAttack");
    StatusEffects::addToOwner(124, 0, StatusEffects::PERMANENT, TRIGGER_TURN_END, c.caster, true);
    return n;
}

// ---- Kazmir ----
int32_t kazmirVolley(Cast& c) {
    int32_t n = 0;
    for (int32_t i = 0; i < c.board->entityCount; ++i) {
        Entity* e = c.board->entities[i];
        if (!e || e->kind != KIND_WALL) continue;
        // The delay uses the count of walls found so far, so other entities in the list cause no
        // gaps. The value is the wall's strength at the time of the cast.
        if (c.doIt) keyAfter(e, 11, e->strength, StatusEffects::PERMANENT, 8 * n);
        ++n;
    }
    return n;
}

int32_t kazmirWallExplosion(Cast& c) {
    GameBoard* ob = c.opponentBoard;
    if (!ob) return 0;
    int32_t n = 0;
    for (int32_t col = 0; col < ob->columns; ++col) {
        for (int32_t row = ob->rows - 1; row >= 0; --row) {
            Entity* w = ob->getCell(col, row);
            // A wall that covers several cells is met once per cell; comparing with its own column
            // and row counts it just once. Walls of type 2 do not take part.
            if (!w || w->kind != KIND_WALL || w->type == 2 || w->getCol() != col || w->getRow() != row) continue;
            if (c.doIt) {
                int32_t v = percentOf(w->strength, c.power);
                // Keeps the splash from a very weak wall at 1 or more after the percentage is
                // taken.
                if (v < 1) v = 1;
                for (int32_t dc = -1; dc <= 1; ++dc)
                    for (int32_t dr = -1; dr <= 1; ++dr) {
                        int32_t cc = col + dc, rr = row + dr;
                        Entity* there = ob->inside(cc, rr) ? ob->getCell(cc, rr) : nullptr;
                        // Cells that already have a blast of this kind, or that hold a wall, get
                        // no splash. This also skips the centre cell, which receives its own blast
                        // at full strength below.
                        if (ob->hasBlastAt(3, cc, rr) || (there && there->kind == KIND_WALL)) continue;
                        ob->createBlastAt(3, cc, rr, v, 8 * n + 12, c.slot);
                    }
                // The centre goes off at 8 * n + 8 and the ring 4 later, so the explosion spreads
                // outwards; the next wall starts 8 after this one.
                ob->createBlastAt(3, col, row, w->strength, 8 * n + 8, c.slot);
                keyAfter(w, 109, 814, StatusEffects::PERMANENT, 8 * n);
            }
            ++n;
        }
    }
    return n;
}

int32_t kazmirPortal(Cast& c) {
    if (!c.doIt) return 1;
    c.caster->spawnHeldProjectile(35, 0, c.slot);
    if (c.caster->held) c.caster->held->playAnimationThen(2, 0, false);
    return 1;
}

// ---- Thessil ----
int32_t thessilVolley(Cast& c) {
    if (!c.doIt) return 3;
    // The power is divided before the percentage is taken, so the remainder is lost: a power of 50
    // gives 12, 12 and 25 percent, 49 in all.
    int32_t quarter = percentOf(c.maxLife, c.power / 4);
    c.caster->spawnHeldProjectile(28, quarter, c.slot);
    // The flag has to be set before the next spawn, while held is still read for this projectile;
    // the third projectile does not get it.
    if (c.caster->held) c.caster->held->addFlags(EF_IGNORE_REST);
    c.caster->spawnHeldProjectile(29, quarter, c.slot);
    if (c.caster->held) c.caster->held->addFlags(EF_IGNORE_REST);
    c.caster->spawnHeldProjectile(27, percentOf(c.maxLife, c.power / 2), c.slot);
    return 3;
}

int32_t thessilFullCharge(Cast& c) {
    // Leaders with fewer than two turns left are passed over, and they do not count towards
    // allowing the cast.
    return forOwnLeaders(c, 2, [&](Entity* e, int32_t n) {
        keyAfter(e, 109, 248, 1, 8 * n);
        keyAfter(e, 50, 255, StatusEffects::PERMANENT, 8 * n + 45);
    });
}

// Keeps a row for this spell in the table while its count of 0 means that it can never be cast.
int32_t nothing(Cast&) { return 0; }

// ---- Velgrath ----
int32_t velgrathSacrifice(Cast& c) {
    int32_t n = 0;
    for (int32_t i = 0; i < c.board->entityCount; ++i) {
        Entity* e = c.board->entities[i];
        if (!isPlainIdleCore(e) || e->hasFlags(EF_UNTOUCHABLE)) continue;
        if (c.doIt) {
            StatusEffect* fx = keyAfter(e, 46, e->strength, 1, 3 * n);
            // Rules find the player through the effect's owner; sacrifice, for one, needs it to
            // reach the held projectile that gains the strength.
            if (fx) fx->owner = c.caster;
        }
        ++n;
    }
    if (c.doIt) {
        // Starts with strength 0 and is spawned during the cast itself, ahead of the staggered
        // effects.
        c.caster->spawnHeldProjectile(30, 0, 0);
        if (c.caster->held) c.caster->held->setAnimation(4);
    }
    return n;
}

int32_t velgrathInstantCharge(Cast& c) {
    int32_t n = 0;
    for (int32_t i = 0; i < c.board->entityCount; ++i) {
        Entity* e = c.board->entities[i];
        int32_t size = sizeClassOf(e);
        if (size != 1 && size != 2) continue;
        // Idle formations under the caster's own control qualify; those of another player sharing
        // the board are skipped.
        if (e->state != 0 || e->hasFlags(EF_UNTOUCHABLE) || e->controller != c.caster) continue;
        if (c.doIt) {
            keyAfter(e, 109, 361, 1, 8 * n);
            keyAfter(e, 131, 255, 1, 8 * n + 45);
        }
        ++n;
    }
    return n;
}

int32_t velgrathCocoon(Cast& c) {
    if (!c.doIt) return 1;
    c.caster->spawnHeldProjectile(33, 30, 0);
    if (c.caster->held) c.caster->held->setAnimation(0);
    return 1;
}

// ---- Orrath ----
int32_t orrathMeteors(Cast& c) {
    if (!c.doIt) return 5;
    GameBoard* ob = c.opponentBoard;
    int32_t amount = percentOf(c.maxLife, c.power);
    // Runs for t = 0, 20, 40, 60 and 80, which matches the count of 5 returned.
    for (int32_t t = 0; t <= 80; t += 20) {
        uint32_t r1 = randomNext();
        uint32_t r2 = randomNext();
        // Both random numbers are drawn before this check, so the generator advances by the same
        // ten steps whether or not there is a board to hit.
        if (!ob) continue;
        // A board one cell wide or high leaves no room to spread: everything lands in the first.
        uint32_t cols = ob->columns > 1 ? (uint32_t)(ob->columns - 1) : 1u;
        uint32_t rows = ob->rows > 1 ? (uint32_t)(ob->rows - 1) : 1u;
        // The remainder is taken by one less than the board's size, so on a board of 7 columns the
        // chosen column is 0 to 5.
        ob->createBlastAt(0, (int32_t)(r2 % cols), (int32_t)(r1 % rows), amount, t, c.slot);
    }
    return 5;
}

int32_t orrathBlade(Cast& c) {
    if (!c.doIt) return 1;
    c.caster->spawnHeldProjectile(31, percentOf(c.maxLife, c.power), 0);
    return 1;
}

int32_t orrathHands(Cast& c) {
    if (!c.doIt) return 2;
    // The seed mixes board state that is the same on every machine; it is taken as unsigned so
    // that a negative checksum still gives a column inside the board everywhere.
    uint32_t s = (uint32_t)c.caster->getLife() + (uint32_t)c.caster->getMovesLeft();
    Player* rival = c.caster->getOpponent(c.slot);
    if (rival) {
        s += (uint32_t)rival->getLife();
        if (rival->getBoard()) s += (uint32_t)rival->getBoard()->computeChecksum();
    }
    // Uses a fixed 35 percent of the maximum life; the caster's spell power plays no part in this
    // spell.
    int32_t v = percentOf(c.maxLife, 35);
    int32_t k = c.board->columns - 1;
    int32_t cols[2] = {Spell::handColumn(s, 0, k), Spell::handColumn(s, 1, k)};
    for (int32_t i = 0; i < 2 && k > 0; ++i) {
        // Tries the wanted column first, then the following ones with wrap-around. If all k are
        // taken, the hand keeps its first column.
        for (int32_t j = 0; j < k; ++j) {
            int32_t col = (cols[i] + j) % k;
            if (c.board->getCell(col, BARRIER_ROW)) continue;
            // The mark occupies the barrier cell, so the second hand cannot pick it too: with k =
            // 6 and both hands wanting column 4, the second moves on to 5.
            Entity* mark = c.board->createEntity(KIND_TARGET, 70, -1, true, c.slot);
            if (mark) c.board->insertEntity(mark, col, BARRIER_ROW, false);
            cols[i] = col;
            break;
        }
    }
    // Sorting the columns sends the hand from the left edge to the lower one, so the two do not
    // cross.
    int32_t low = cols[0] < cols[1] ? cols[0] : cols[1];
    int32_t high = cols[0] < cols[1] ? cols[1] : cols[0];
    for (int32_t i = 0; i < 2; ++i) {
        Entity* hand = c.board->createEntity(KIND_TARGET, i == 0 ? 67 : 68, -1, true, 0);
        if (!hand) continue;
        float bx = c.board->getBoardX(), by = c.board->getBoardY();
        hand->x = bx + (float)((i == 0 ? -8 : c.board->columns + 8) * CELL_WIDTH);
        hand->y = by;
        hand->targetX = bx + (float)((i == 0 ? low : high) * CELL_WIDTH);
        hand->targetY = by + (float)CELL_HEIGHT;
        hand->setMotion(7, 64.0f);
        if (c.board->side == 0) hand->setAnimation(2);
        // The first hand gets its effects at 30 and 60, the second at 60 and 90, so the hands act
        // one after the other.
        keyAfter(hand, 127, v, 1, 30 * (i + 1));
        keyAfter(hand, 69, 0, 1, 30 * (i + 2));
    }
    return 2;
}

const SpellRow kSpells[] = {
    {0, 0, "Orvix_SFX/Battle/Corvale/Spell1_Shield", CUE_BEFORE, corvaleShield},
    {0, 1, "Orvix_SFX/Battle/Corvale/Spell2_HPBoost_Pad", CUE_AFTER, corvaleBoost},
    {0, 2, "Orvix_SFX2/Battle/Corvale/Spell3_WandAttack", CUE_OWN, corvaleSheep},
    {1, 0, nullptr, CUE_NONE, kazmirVolley},
    {1, 1, "Orvix_SFX/Battle/Kazmir/Spell2_WallExplode_Pad", CUE_AFTER, kazmirWallExplosion},
    {1, 2, "Orvix_SFX2/Battle/Kazmir/Spell3_Launcher", CUE_BEFORE, kazmirPortal},
    {2, 0, "Orvix_SFX/Battle/Thessil/Spell1_Launcher", CUE_AFTER, thessilVolley},
    {2, 1, "Orvix_SFX/Battle/Thessil/Spell2_FullyCharged_Pad", CUE_AFTER, thessilFullCharge},
    {2, 2, nullptr, CUE_NONE, nothing},
    {3, 0, "Orvix_SFX/Battle/Velg/Spell1_Launcher", CUE_AFTER, velgrathSacrifice},
    {3, 1, "Orvix_SFX/Battle/Velg/Spell2_InstaCharge_Pad", CUE_AFTER, velgrathInstantCharge},
    {3, 2, "Orvix_SFX2/Battle/Velg/Spell3_CocoonForm", CUE_BEFORE, velgrathCocoon},
    {4, 0, nullptr, CUE_NONE, orrathMeteors},
    {4, 1, nullptr, CUE_NONE, orrathBlade},
    {4, 2, "Orvix_SFX2/Battle/Orrath/Spell3_HandsSlideIn", CUE_BEFORE, orrathHands},
};

}  // namespace

// Works unsigned, so a large seed wraps instead of going negative. For seed 100 and k = 6 the
// first hand gets 100 % 6 = 4 and the second (100 + 113) % 6 = 3.
int32_t Spell::handColumn(uint32_t seed, int32_t hand, int32_t k) {
    if (k <= 0) return 0;
    uint32_t n = (uint32_t)k;
    if (hand == 0) return (int32_t)(seed % n);
    return (int32_t)((seed + (seed + 13u) % 567u) % n);
}

// Null can mean either an unknown spell or a known one without a cue.
const char* Spell::cueOf(int32_t faction, int32_t spell) {
    for (const SpellRow& row : kSpells)
        if (row.faction == faction && row.spell == spell) return row.cue;
    return nullptr;
}

int32_t Spell::activate(GameBoard* board, int32_t faction, int32_t spellSlot, int32_t playerId, bool doIt) {
    // The order of the tests matters: the board and the index range are checked before getPlayer
    // is called.
    bool valid = board && playerId >= 0 && playerId < GAMEBOARD_MAX_PLAYERS && board->getPlayer(playerId);
    if (!valid) {
        logAssert("playerId >= 0 && playerId < GameBoard::GAMEBOARD_MAX_PLAYERS && board->getPlayer(playerId)",
                  ".\\src\\Game\\PuzzleState\\Spell", "Spell::activate", 24, "player index is out of bounds!\n");
        return 0;
    }
    if (faction < 0 || faction > 4) return 0;
    const SpellRow* row = nullptr;
    for (const SpellRow& r : kSpells)
        if (r.faction == faction && r.spell == spellSlot) row = &r;
    if (!row) return 0;
    Player* caster = board->getPlayer(playerId);
    Player* rival = caster->getOpponent(0);
    Cast c{board, rival ? rival->getBoard() : nullptr, caster, playerId, caster->spellPower,
           caster->getTeamMaxLife(), doIt};
    // Played before the routine has counted anything, so this cue sounds even when the cast then
    // finds no target.
    if (doIt && row->timing == CUE_BEFORE) playCue(row->cue);
    int32_t count = row->run(c);
    if (doIt && row->timing == CUE_AFTER) playCue(row->cue);
    return count;
}

int32_t Spell::activateForPlayer(Player* caster, bool doIt) {
    if (!caster) return 0;
    GameBoard* board = caster->getBoard();
    // Without a board the index is -1, which activate rejects with a log entry and a count of 0.
    return activate(board, caster->faction, caster->heroSpellSlot, board ? caster->getBoardPlayerIndex() : -1, doIt);
}
