// Bosses: the type table and scripts, the pool, the state machine, moves, attacks through boss
// parts, and the staged death sequence.
#include "Boss.h"

#include "../BattleServices.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "BossPart.h"
#include "Units.h"
#include "foundation/Util.h"
#include "src/Util/FixedPool.h"

namespace {

constexpr int32_t KEY_BOSS_MARK = 110;
constexpr int32_t MOVE_MARKER = 10;

// sprite, body sprites, strength (fixed, or -1: the attack of a unit entry), size, part types
// listed for the resource requests and the three death-effect sprites (-1 empty).
struct BossRow {
    int16_t sprite, bodySprites, fixedStrength, faction, unitType, width, height;
    int16_t parts[4];
    int16_t effects[3];
};

// A fixedStrength of -1 makes getStrength look up the unit stat for faction and unitType instead,
// so those two columns matter only in such rows.
const BossRow bossTable[Boss::NUM_TYPES] = {
    {211, 1, -1, 2, 8, 2, 3, {0, 1, 2, -1}, {209, 208, 207}},
    {211, 1, -1, 1, 8, 2, 3, {0, 1, 2, -1}, {209, 208, 207}},
    {190, 1, -1, 0, 5, 3, 2, {8, 13, 10, 9}, {189, 188, 187}},
    {175, 1, -1, 3, 5, 2, 2, {16, 17, -1, -1}, {174, 173, 172}},
    {201, 1, 400, 0, 0, 6, 2, {-1, -1, -1, -1}, {195, 197, 196}},
    {192, 1, 300, 0, 0, 2, 1, {21, 22, 23, 27}, {-1, -1, -1}},
    {191, 1, 300, 0, 0, 2, 1, {21, 22, 23, -1}, {-1, -1, -1}},
};

// Script commands (op, a, b, c); a -1 argument is stored as 255 in the game's tables.
struct Command {
    // The fields are signed, so a -1 argument stays -1 when it is widened to int32_t and the
    // comparisons in runScriptStep and moveTo work.
    int8_t op, a, b, c;
};
constexpr Command A(int8_t v) { return {Boss::OP_ATTACK, v, 0, 0}; }
constexpr Command M(int8_t a, int8_t b, int8_t c) { return {Boss::OP_MOVE, a, b, c}; }
constexpr Command J(int8_t a, int8_t b = -1, int8_t c = -1) { return {Boss::OP_BRANCH, a, b, c}; }

// Positions are indexes into a row, and J(0) loops back to the first command. Slots not listed are
// zero, which is OP_NONE. For types 0 and 1 each M(-1, -1, 0) follows an attack that spawned a
// move marker, and that marker gives the move its destination.
const Command scripts[Boss::NUM_TYPES][Boss::SCRIPT_LENGTH] = {
    {A(2), M(-1, -1, 0), A(2), M(-1, -1, 0), A(3), M(-1, -1, 0), J(0)},
    {A(2), M(-1, -1, 0), A(3), M(-1, -1, 0), A(4), J(0)},
    {A(0), A(1), A(2), A(0), A(1), A(2), J(0)},
    {A(0), M(0, 2, 1), A(3), M(3, 3, 1), A(2), M(6, 2, 1), A(3), M(3, 1, 1), A(1), M(0, 2, 1), A(3),
     M(3, 3, 1), A(2), M(6, 2, 1), A(3), M(3, 1, 1), J(0)},
    {A(0), J(0)},
    {M(-1, -1, 1), A(0), J(0)},
    {M(-1, -1, 1), A(0), J(0)},
};

FixedPool<Boss> bossPool;

const BossRow* row(int32_t t) { return (t >= 0 && t < Boss::NUM_TYPES) ? &bossTable[t] : nullptr; }

int32_t randomRange(int32_t low, int32_t high) {
    // An empty or reversed range gives low, which also keeps a negative difference from turning
    // into a huge unsigned bound.
    return high > low ? low + (int32_t)randomBelow((uint32_t)(high - low)) : low;
}

}  // namespace

// ---------------------------------------------------------------- table and pool

void Boss::initBossData() { bossPool.init(POOL_SIZE); }
int32_t Boss::getDataSpriteId(int32_t t) { return row(t) ? row(t)->sprite : -1; }
int32_t Boss::getDataBodySpriteCount(int32_t t) { return row(t) ? row(t)->bodySprites : 0; }
int32_t Boss::getDataWidth(int32_t t) { return row(t) ? row(t)->width : 1; }
int32_t Boss::getDataHeight(int32_t t) { return row(t) ? row(t)->height : 1; }

int32_t Boss::getStrength() {
    const BossRow* r = row(type);
    if (!r) return 0;
    return r->fixedStrength >= 0 ? r->fixedStrength : Units::levelStat(r->faction, r->unitType, 0, 0);
}

// A bad slot is logged, while a bad type quietly gives -1, the same value as an empty slot, so
// callers need just one test.
int32_t Boss::getBossPart(int32_t t, int32_t slot) {
    if (slot < 0 || slot >= 4) {
        logAssert("slot < 4", __FILE__, __func__, __LINE__, "[Boss::getBossPart()] trying to get invalid boss part index!\n");
        return -1;
    }
    return row(t) ? row(t)->parts[slot] : -1;
}

int32_t Boss::getBossEffect(int32_t t, int32_t slot) {
    if (slot < 0 || slot >= 3) {
        logAssert("slot < 3", __FILE__, __func__, __LINE__, "[Boss::getBossEffect()] trying to get invalid effect index!\n");
        return -1;
    }
    return row(t) ? row(t)->effects[slot] : -1;
}

void Boss::getScriptCommand(int32_t t, int32_t position, int32_t out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!row(t) || position < 0 || position >= SCRIPT_LENGTH) return;
    const Command& c = scripts[t][position];
    out[0] = c.op;
    out[1] = c.a;
    out[2] = c.b;
    out[3] = c.c;
}

Entity* Boss::allocateFromPool() {
    // Initialising here too lets a boss be taken even if initBossData has not run yet.
    bossPool.init(POOL_SIZE);
    return bossPool.take();
}

// The kind is checked before the cast, so null or an entity of another kind is ignored.
void Boss::releaseToPool(Entity* e) {
    if (e && e->kind == KIND_BOSS) static_cast<Boss*>(e)->release();
}

void Boss::releaseAllInPool() {
    while (bossPool.count() > 0) bossPool.at(bossPool.count() - 1)->release();
}

int32_t Boss::poolUsed() { return bossPool.count(); }

// The parts are flagged inactive first and then compacted out, which leaves partCount at 0 and no
// part pointers in the pooled object. The parts themselves are not released here.
void Boss::release() {
    deactivateParts();
    compactParts();
    teardown();
    active = 0;
    bossPool.release(this);
}

// ---------------------------------------------------------------- life cycle

void Boss::initKind(int32_t) {
    // Pooled objects are reused, so part pointers and script progress from an earlier boss must be
    // cleared before anything walks the list.
    for (BossPart*& p : parts) p = nullptr;
    partCount = branchCounter = scriptPosition = 0;
    setState(0);
    setAnimation(0);
    resetFlags();
    addFlags(EF_FIXED | EF_ABSORBER | EF_BOSS);
    if (type != 5 && type != 6) addFlags(EF_LIFE_LINK);
    if (type == 4 || type == 2) setSpriteLayer(1);
    // Types 0 and 1 carry a second body sprite. It is created only when sprites are in use and the
    // slot is empty, and spriteCount rises only if creation worked.
    if ((type == 0 || type == 1) && withSprites_ && !mainSprites[1]) {
        mainSprites[1] = battleView().createSprite(210, 0.0f, 0.0f, 3);
        if (mainSprites[1]) spriteCount = 2;
    }
    setHealthBarVisible(false);
}

// Enters a state: the timer and EF_LEAVING are cleared first, then the case sets what the state
// needs. Callers that want their own animation or timer must therefore set it after this call.
void Boss::setState(int32_t s) {
    int32_t oldState = state;
    int32_t oldTimer = stateTimer;
    state = (int8_t)s;
    stateTimer = 0;
    removeFlags(EF_LEAVING);
    switch (s) {
    case 0: setMotionMode(0); break;
    case 1: {
        // A dying boss that is hit again comes back here through takeDamage. The old timer is
        // kept, since the 0 set above would end the death sequence at once.
        if (oldState == 1) {
            stateTimer = oldTimer;
            break;
        }
        if (!(effectiveFlags() & EF_ABSORBER)) addFlags(EF_LEAVING);
        addFlags(EF_FIXED);
        setAnimation(14);
        stateTimer = 300;
        static const float scales[3] = {2.0f, 8.0f, 4.0f};
        for (int32_t i = 0; i < 3; ++i) {
            int32_t sprite = getBossEffect(type, i);
            if (sprite >= 0) battleView().spawnEntityAnimationPopup(this, sprite, 14, scales[i], -1);
        }
        deactivateParts();
        if (type == 0 || type == 1) removeMoveMarkers();
        if (type == 4) stateTimer = 500;
        // Only the main body sprite in slot 0 is kept for the death sequence; spriteCount is cut
        // to 1 to match.
        for (int32_t i = 1; i < 6; ++i) {
            if (!mainSprites[i]) continue;
            battleView().destroySprite(mainSprites[i]);
            mainSprites[i] = nullptr;
        }
        spriteCount = 1;
        break;
    }
    case 2:
        setMotionMode(0);
        setAnimation(1);
        break;
    // States 3 to 7 are the attack variants 0 to 4 while charging. They use the even animations 4
    // to 12, and releaseChargedParts uses the odd one that follows: state 5 charges with 8 and
    // releases with 9.
    case 3: case 4: case 5: case 6: case 7: setAnimation(2 * s - 2); break;
    case 8: retreat(); break;
    // state is already 8 and EF_LEAVING already cleared at this point, so the flag that retreat
    // adds stays set.
    case 9:
        setMotion(4, 16.0f);
        setAnimation(3);
        break;
    default: break;
    }
}

void Boss::updateKind() {
    switch (state) {
    case 0:
        if (isAnimationDone()) playAnimation(0, true);
        break;
    case 1: {
        GameBoard* b = getBoard();
        if (hasFlags(EF_ABSORBER)) {
            effectTimer = 1;
            // The bursts stop once the timer is down to 180, so the last part of the death plays
            // without them. Type 4 starts from 500 instead of 300 and so gets a longer run.
            if (battleFrameCounter % 10 == 0 && stateTimer > 180) battleView().spawnBossDeathExplosion(this);
            // The two types leave at different timer values, 250 and 200, and in opposite
            // directions. The boss is taken off the grid before its target is moved far outside
            // the board.
            if ((type == 5 && stateTimer == 250) || (type == 6 && stateTimer == 200)) {
                for (int32_t i = 0; i < 4; ++i) battleView().spawnBossDeathExplosion(this);
                if (b) b->removeFromGrid(this);
                targetX += type == 5 ? -1920.0f : 1920.0f;
                targetY -= 180.0f;
                playAnimation(14, true);
                setMotion(4, 100.0f);
            }
            if (type == 4 && stateTimer == 100 && b) {
                // The boss gives up its cells first so that the wreck can be inserted among them;
                // a wreck that does not fit is removed again.
                b->removeFromGrid(this);
                Entity* wreck = b->createEntity(KIND_TARGET, 66, -1, true, 0);
                if (wreck && !b->insertEntity(wreck, 3, 1, false)) b->removeEntity(wreck);
            }
            if (stateTimer <= 0) active = 0;
        } else if (stateTimer <= 0) {
            battleView().spawnFormationPopup(this);
            active = 0;
        }
        break;
    }
    case 2:
        if (!mainSprites[0]) {
            // No body sprite paces the walk (its art is missing): the boss walks off at once and
            // rests when it arrives, instead of waiting for an animation that never ends.
            if (x == targetX && y == targetY) setState(0);
            else if (motionMode != 4) setMotion(4, 8.0f);
            break;
        }
        // The walk is paced by animations: 1 plays out before motion starts, 3 runs while moving,
        // and 2 plays after arrival before the boss rests. Types 0 and 1 jump straight to the
        // target, so in the same update the check below already finds them arrived and switches to
        // 2.
        if (getAnimation() == 1 && isAnimationDone()) {
            setMotion(4, 8.0f);
            setAnimation(3);
            if (type == 0 || type == 1) {
                x = targetX;
                y = targetY;
            }
        }
        if (motionDone() && getAnimation() != 1 && getAnimation() != 2) setAnimation(2);
        else if (getAnimation() == 2 && isAnimationDone() && motionDone()) setState(0);
        break;
    case 9:
        if (motionDone()) setState(0);
        break;
    default: break;
    }
    // Parts can go inactive between updates, and the loops over parts do not test for it, so they
    // are dropped from the list on each update.
    compactParts();
}

// This is an exact float comparison, so a move counts as over only when the position has been set
// to the target itself, not merely near it.
bool Boss::motionDone() const { return x == targetX && y == targetY; }

void Boss::takeDamage(int32_t d) {
    idleFrames = 0;
    if (hasFlags(EF_FRAGILE)) d = strength;
    // With this flag a hit of about half the remaining strength is lethal. At strength 300 the
    // limit is 301 * 50 / 100 = 150, so 150 kills while 149 only subtracts.
    if (hasFlags(EF_HALF_KILLS) && d >= (strength + 1) * 50 / 100) d = strength;
    strength = (int16_t)(strength - d);
    if (strength <= 0) {
        setState(1);
        strength = 0;
    }
}

// ---------------------------------------------------------------- parts

void Boss::chargeParts() {
    for (int32_t i = 0; i < partCount; ++i) parts[i]->chargeTurn(parts[i]);
}

// Only flags the parts; the pointers and partCount stay as they are until compactParts runs.
void Boss::deactivateParts() {
    for (int32_t i = 0; i < partCount; ++i) parts[i]->active = 0;
}

void Boss::compactParts() {
    for (int32_t i = 0; i < partCount;) {
        if (parts[i]->active) {
            ++i;
            continue;
        }
        // The last part fills the gap and i does not advance, because the part moved in may be
        // inactive too. The order of parts is not preserved.
        parts[i] = parts[partCount - 1];
        parts[partCount - 1] = nullptr;
        partCount -= 1;
    }
}

// Creates a part at an offset from the boss and lists it only once it is on the board, so a failed
// insert leaves no stale pointer. For n and turns, -1 keeps the part's own value. Null is returned
// when there is no board, the list is full, or creation or insertion fails, so callers must test
// the result before using it.
BossPart* Boss::addPart(int32_t partType, int32_t columnOffset, int32_t rowOffset, int32_t n, int32_t turns,
                        bool chainsFlag) {
    GameBoard* b = getBoard();
    if (!b || partCount >= MAX_PARTS) return nullptr;
    Entity* e = b->createEntity(KIND_BOSS_PART, partType, -1, true, 0);
    if (!e) return nullptr;
    BossPart* part = static_cast<BossPart*>(e);
    part->boss = this;
    part->chains = chainsFlag ? 1 : 0;
    part->columnOffset = columnOffset;
    part->rowOffset = rowOffset;
    if (n != -1) part->maxStrength = (int16_t)n;
    if (turns != -1) part->turnsToCharge = (uint8_t)turns;
    if (!b->insertEntity(part, getCol() + columnOffset, getRow() + rowOffset, false)) {
        b->removeEntity(part);
        return nullptr;
    }
    part->setState(2);
    parts[partCount++] = part;
    return part;
}

// Releases the parts that have finished charging and picks the matching boss animation. The answer
// is true only when no part is still charging and every part has its chain flag; with no parts at
// all it is also true.
bool Boss::releaseChargedParts() {
    int32_t releaseAnimation = getAnimation();
    bool charging = false, allChain = true;
    for (int32_t i = 0; i < partCount; ++i) {
        BossPart* p = parts[i];
        // A part with turnsToCharge 0 never counts as charging, so it is released on the first
        // call.
        if (p->turnsCharged < p->turnsToCharge) {
            charging = true;
            continue;
        }
        p->setState(3);
        if (!p->chains) allChain = false;
        // The state still holds the attack variant here, before setState(0) below clears it; state
        // 4 gives 2 * 4 - 1 = 7.
        if (state >= 3 && state <= 7) releaseAnimation = 2 * state - 1;
    }
    if (!charging) {
        setState(0);
        playAnimationThen(releaseAnimation, 0, true);
        int32_t popup = -1;
        if (type == 2 && (releaseAnimation == 5 || releaseAnimation == 9)) popup = 180;
        if (type == 3 && releaseAnimation == 11) popup = 176;
        if (type == 4 && releaseAnimation == 5) popup = 200;
        if (popup >= 0) battleView().spawnEntityAnimationPopup(this, popup, releaseAnimation, 1.0f, 180);
        if (type == 2 && releaseAnimation == 5) {
            // The release flows straight into the next charge: animation 5 plays, then 6, which is
            // the charging animation of state 4. playAnimationThen comes last because setState
            // sets an animation of its own.
            setState(4);
            playAnimationThen(5, 6, true);
        }
    }
    if (type == 0 || type == 1) {
        GameBoard* b = getBoard();
        if (partCount > 1) {
            BossPart* released = nullptr;
            int32_t count = 0;
            for (int32_t i = 0; i < partCount; ++i)
                if (parts[i]->state == 3) {
                    released = parts[i];
                    ++count;
                }
            // Exactly one released part means the pair is firing one after the other; with both
            // released, neither needs the special handling below.
            if (count != 1) released = nullptr;
            if (released) {
                int32_t t = released->type;
                if (t == 0 || t == 4) {
                    // The new state records which part is left. After part 0 or 4 the boss is in
                    // state 4, so the remaining part later releases with animation 7; after part 1
                    // or 5 it is in state 3 and that release uses 5.
                    setState(4);
                    playAnimationThen(5, 6, true);
                } else if (t == 1 || t == 5) {
                    setState(3);
                    playAnimationThen(7, 4, true);
                }
                if (b)
                    if (Entity* first = b->getEntityByIndex(KIND_BOSS_PART, t, 0, -1)) first->stateTimer = 30;
            }
        } else if (partCount == 1 && (releaseAnimation == 5 || releaseAnimation == 7) && b) {
            if (Entity* first = b->getEntityByIndex(KIND_BOSS_PART, -1, 0, -1)) first->stateTimer = 30;
        }
    }
    return !charging && allChain;
}

// ---------------------------------------------------------------- script

bool Boss::runScriptStep() {
    if (state == 1) return false;
    if (state == 8) setState(0);
    int32_t cmd[4];
    getScriptCommand(type, scriptPosition, cmd);
    int32_t op = cmd[0], a = cmd[1], b = cmd[2], c = cmd[3];
    bool answer = false;
    switch (op) {
    case OP_MOVE:
    case OP_FAST_MOVE:
        if (moveTo(a, b, op == OP_MOVE ? 2 : 9)) {
            answer = c == 1;
            scriptPosition += 1;
        } else if (type == 3) {
            return false;  // waits on the same command until the way is clear
        } else {
            // A failed move also skips the command after it. For type 0, failing at position 1
            // goes on to position 3, so the attack at position 2 is left out.
            scriptPosition += 2;
            answer = true;
        }
        break;
    case OP_ATTACK:
        answer = startAttack(a);
        scriptPosition += 1;
        break;
    case OP_BRANCH:
        // With one target the jump is fixed. With two or three, branchCounter takes them in turn:
        // a, b, a with two, or a, b, c, a with three.
        if (b == -1) {
            scriptPosition = (int8_t)a;
        } else if (c == -1) {
            scriptPosition = (int8_t)(branchCounter == 1 ? b : a);
            branchCounter = (int8_t)((branchCounter + 1) % 2);
        } else {
            scriptPosition = (int8_t)(branchCounter == 2 ? c : branchCounter == 1 ? b : a);
            branchCounter = (int8_t)((branchCounter + 1) % 3);
        }
        if (scriptPosition < 0 || scriptPosition >= SCRIPT_LENGTH) scriptPosition = 0;
        return true;
    default:
        scriptPosition += 1;
        break;
    }
    if (scriptPosition >= SCRIPT_LENGTH) scriptPosition = 0;
    return answer;
}

// Moves the boss and its parts to a cell and enters newState. It refuses while any unit stands on
// the board, when just one coordinate is -1, or when the boss is already there. With both at -1
// the type chooses the destination, and type 4 has none.
bool Boss::moveTo(int32_t column, int32_t row, int32_t newState) {
    GameBoard* b = getBoard();
    if (!b || b->countEntitiesOfKind(KIND_UNIT, -1) > 0) return false;
    if (column == -1 && row == -1) {
        switch (type) {
        case 0:
        case 1:
            // Both coordinates must be read before the markers are removed. If no marker exists
            // they fall back to the boss's own cell, and the test further down refuses the move.
            column = getMoveMarkerColumn();
            row = getMoveMarkerRow();
            removeMoveMarkers();
            break;
        case 2: column = randomRange(1, 4); row = 1; break;
        case 3: column = (randomNext() & 1) ? 5 : 1; row = 2; break;
        case 5: column = randomRange(0, 3); row = 4; break;
        case 6: column = randomRange(4, 7); row = 4; break;
        default: return false;
        }
    } else if (column == -1 || row == -1) {
        return false;
    }
    if (column == getCol() && row == getRow()) return false;
    b->moveEntity(this, column, row);
    for (int32_t i = 0; i < partCount; ++i) {
        b->moveEntity(parts[i], column + parts[i]->columnOffset, row + parts[i]->rowOffset);
        parts[i]->setMotion(4, 8.0f);
    }
    // State 2 puts motion mode back to 0, so the boss holds still until animation 1 ends, while
    // its parts already got their motion above. State 9 starts moving at once.
    setState(newState);
    return true;
}

bool Boss::startAttack(int32_t v) {
    // A variant of -1 is rolled here. Type 4 takes 0 or 1, but below 200 strength it switches to 2
    // half of the time; types 5 and 6 take 1 to 3.
    if (type == 4 && v == -1) {
        v = (int32_t)(randomNext() & 1);
        if (strength < 200 && (randomNext() & 1) == 0) v = 2;
    }
    if ((type == 5 || type == 6) && v == -1) v = (int32_t)(randomNext() % 3) + 1;
    // The old parts stay in the list until the next compactParts, so they still count towards
    // MAX_PARTS while the new ones are added.
    for (int32_t i = 0; i < partCount; ++i) parts[i]->active = 0;
    bool answer = false;
    BossPart* p = nullptr;
    auto sound = [](const char* cue) { battleView().playSound(cue); };
    // Type and variant are joined into one key, so 13 is type 1 with variant 3. This works only
    // while variants stay below 10.
    switch (type * 10 + v) {
    case 2:
        addPart(0, -1, -1, -1, -1, false);
        addPart(1, 2, -1, -1, -1, false);
        spawnMoveMarkers(1);
        sound("Orvix_SFX/SpecialBattle/Pyvenn/Charge_Small");
        break;
    case 3:
        addPart(2, 0, 3, -1, -1, false);
        spawnMoveMarkers(1);
        sound("Orvix_SFX/SpecialBattle/Pyvenn/Charge_Power");
        break;
    case 12:
        addPart(4, -1, -1, -1, -1, false);
        addPart(5, 2, -1, -1, -1, false);
        spawnMoveMarkers(1);
        sound("Orvix_SFX/SpecialBattle/Pyvenn/Charge_Small");
        break;
    case 13:
        addPart(6, 0, 3, -1, -1, false);
        spawnMoveMarkers(1);
        sound("Orvix_SFX/SpecialBattle/Pyvenn/Charge_Power");
        break;
    case 14:
        if ((p = addPart(7, 0, -1, -1, -1, false))) p->addFlags(EF_BAR_SPRITES_HIDDEN);
        break;
    case 20:
        // This relies on runScriptStep advancing the position after the attack: the A(0) at
        // position 0 gets part 8 and the one at position 3 gets part 9. Turns of 0 make the part
        // ready at once.
        if ((p = addPart(scriptPosition == 0 ? 8 : 9, 0, 2, 25, 0, true))) p->addFlags(EF_BAR_HIDDEN);
        answer = true;
        break;
    case 21:
        if ((p = addPart(13, 3, -1, 1, 4, false))) p->addFlags(EF_BAR_SPRITES_HIDDEN);
        break;
    case 22:
        if ((p = addPart(10, 0, 2, -1, -1, true))) p->addFlags(0x5001);
        answer = true;
        break;
    case 30:
        if ((p = addPart(14, 0, -1, -1, -1, false))) p->addFlags(EF_BAR_HIDDEN);
        break;
    case 31:
        if ((p = addPart(15, 0, -1, -1, -1, false))) p->addFlags(EF_BAR_HIDDEN);
        break;
    case 32:
        if ((p = addPart(17, 0, -1, -1, -1, false))) p->addFlags(EF_BAR_SPRITES_HIDDEN);
        StatusEffects::addToEntity(KEY_BOSS_MARK, 255, 255, 15, this, true);
        break;
    case 33:
        if ((p = addPart(16, 0, -1, -1, -1, false))) p->barOffsetY = -40;
        break;
    case 40:
        if ((p = addPart(27, 2, -1, -1, 99, false))) {
            p->addFlags(0x40007001);
            p->strength = 0;
        }
        break;
    case 41:
        if ((p = addPart(26, 3, -1, -1, -1, false))) p->addFlags(0x6001);
        break;
    case 42:
        if ((p = addPart(24, 3, -1, -1, -1, false))) p->addFlags(0x6001);
        break;
    case 50: case 51: case 52: case 53:
    case 60: case 61: case 62: case 63: {
        static const int32_t partTypes[4] = {21, 18, 19, 20};
        addPart(partTypes[v], 0, 1, -1, -1, false);
        break;
    }
    default: break;
    }
    if (v >= 0 && v <= 4) {
        setState(v + 3);
        // This repeats the animation setState chose, except that type 2 shows 0 during variant 2.
        // Its state is still 5, so the release uses animation 9.
        playAnimation((type == 2 && v == 2) ? 0 : 2 * v + 4, true);
    }
    return answer;
}

// Looks for an empty area of the boss's size from a random cell, wrapping round so that the whole
// range is tried. If nothing is free no marker appears, and the next marker move is refused.
void Boss::spawnMoveMarkers(int32_t count) {
    GameBoard* b = getBoard();
    if (!b) return;
    int32_t C = b->columns, R = b->rows;
    for (int32_t n = 0; n < count; ++n) {
        int32_t c0 = C ? (int32_t)(randomNext() % (uint32_t)C) : 0;
        int32_t r0 = R ? (int32_t)(randomNext() % (uint32_t)R) : 0;
        bool placed = false;
        for (int32_t j = 0; j < C && !placed; ++j) {
            int32_t column = (c0 + j) % C;
            // Columns are pulled into 1 to C - 3 and rows into 1 to R - 4. With 8 columns, 0
            // becomes 1, and 6 and 7 become 5.
            if (column <= 1) column = 1;
            if (column >= C - 3) column = C - 3;
            for (int32_t k = 0; k < R && !placed; ++k) {
                int32_t r = (r0 + k) % R;
                if (r <= 1) r = 1;
                if (r >= R - 4) r = R - 4;
                if (!b->isBoardRegionEmpty(column, r, width, height)) continue;
                Entity* marker = b->createEntity(KIND_TARGET, MOVE_MARKER, -1, true, 0);
                if (marker && !b->insertEntity(marker, column, r, false)) b->removeEntity(marker);
                placed = true;
            }
        }
    }
}

void Boss::removeMoveMarkers() {
    GameBoard* b = getBoard();
    if (!b) return;
    for (int32_t i = 0; i < b->entityCount; ++i) {
        Entity* e = b->entities[i];
        // The marker is only flagged, so the entity list does not change while it is being walked.
        if (e && e->kind == KIND_TARGET && e->type == MOVE_MARKER) e->active = 0;
    }
}

// Takes the first marker, as getMoveMarkerRow does, so the two values describe the same cell.
int32_t Boss::getMoveMarkerColumn() {
    GameBoard* b = getBoard();
    Entity* m = b ? b->getEntityByIndex(KIND_TARGET, MOVE_MARKER, 0, -1) : nullptr;
    return m ? m->getCol() : getCol();
}

int32_t Boss::getMoveMarkerRow() {
    GameBoard* b = getBoard();
    Entity* m = b ? b->getEntityByIndex(KIND_TARGET, MOVE_MARKER, 0, -1) : nullptr;
    return m ? m->getRow() : getRow();
}

// Sends type 5 to column 0 and type 6 to column 6 in their current row, and restarts the script.
// State 8 lasts until runScriptStep sets state 0, which also clears EF_LEAVING.
void Boss::retreat() {
    if (state == 1 || (type != 5 && type != 6)) return;
    if (GameBoard* b = getBoard()) b->moveEntity(this, type == 5 ? 0 : 6, getRow());
    setMotion(4, 8.0f);
    setAnimation(14);
    addFlags(EF_LEAVING);
    scriptPosition = 0;
}

void Boss::refreshSprites() {
    // Consecutive sprite-table indexes from the first main sprite's own.
    setSpriteIndex(getSpriteId());
    setAnimation(0);
}
