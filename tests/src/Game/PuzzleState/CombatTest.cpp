#include "BattleFixture.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "src/Game/PuzzleState/Entities/Blast.h"
#include "src/Game/PuzzleState/Entities/EntityPools.h"
#include "src/Game/PuzzleState/Entities/Projectile.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/rules/StatusEffectKeys.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "foundation/Util.h"

namespace {
// A charging formation of the right board, running across the left board and meeting its row
// `opposingRow` (a power unit: two columns wide, strikes on entering a cell).
Units* runner(GameBoard& board, int32_t column, int32_t opposingRow, int32_t strengthValue) {
    Units* u = static_cast<Units*>(board.createEntity(KIND_UNIT, 7, 0, false, 0));
    if (u->typeIndex == 7) {
        // Power unit 7 explodes where it ends; the common rules are tested on a plain power unit
        // that runs the same way.
        u->typeIndex = 6;
        u->launchMode = 3;
    }
    int32_t row = board.rows + 6 - u->height - opposingRow;
    u->x = board.getBoardX() + (float)(column * 95);
    u->y = board.getBoardY() + (float)((row + u->height - 1) * 72);
    u->state = 6;
    u->framesInCell = 0;
    u->strength = u->maxStrength = (int16_t)strengthValue;
    u->flags &= ~EF_FRAGILE;
    return u;
}

void setStrength(Entity* e, int32_t s) { e->strength = e->maxStrength = (int16_t)s; }

// Idle units die at any hit (they are fragile); formations in play are not.
Units* sturdy(Units* u) {
    u->flags &= ~EF_FRAGILE;
    return u;
}

TEST_F(BattleBoardTest, AFormationChargesFromHalfToItsAttackValueInItsTurns) {
    Units* u = place(0, 0, 2, 5);
    u->attackValue = 10;
    u->turnsToCharge = 3;
    Combat::startCharge(u);
    EXPECT_EQ(u->strength, 5);
    EXPECT_EQ(u->maxStrength, 10);
    int32_t seen[3];
    for (int32_t& s : seen) {
        u->chargeTurn(u);
        s = u->strength;
    }
    // (5 x 256 / 3 + 128) >> 8 = 2, then (3 x 256 / 2 + 128) >> 8 = 2, then the last 1.
    EXPECT_EQ(seen[0], 7);
    EXPECT_EQ(seen[1], 9);
    EXPECT_EQ(seen[2], 10);
    u->chargeTurn(u);
    EXPECT_EQ(u->strength, 10) << "a complete charge gains nothing more";

    setBattleFlagByte(1);
    Combat::startCharge(u);
    EXPECT_EQ(u->turnsToCharge, 1) << "the forced charge-turn byte";
    setBattleFlagByte(255);
}

TEST_F(BattleBoardTest, AnAttackTradesStrengthWithWhatItMeets) {
    struct Case {
        int32_t first, second;
        int32_t firstLeft, secondLeft, attackerLeft;
        bool endsOnThem;
    } cases[] = {
        {4, 3, 0, 0, 3, false},  // both die, the formation goes on with 3
        {8, 6, 2, 0, 0, true},   // (8 x 10 + 7) / 14 = 6, then the last receives all 10
    };
    for (const Case& c : cases) {
        Units* a = sturdy(place(0, 0, 2, 5, &leftBoard));
        Units* b = sturdy(place(1, 1, 3, 5, &leftBoard));
        setStrength(a, c.first);
        setStrength(b, c.second);
        Units* attacker = runner(rightBoard, 2, 5, 10);
        PuzzleState::resolveCrossings(&rightBoard, &leftBoard);
        EXPECT_EQ(a->strength, c.firstLeft) << c.first;
        EXPECT_EQ(b->strength, c.secondLeft) << c.first;
        EXPECT_EQ(attacker->strength, c.attackerLeft) << c.first;
        EXPECT_EQ(attacker->hasFlags(EF_ABSORBED), c.endsOnThem) << c.first;
        leftBoard.removeEntity(a);
        leftBoard.removeEntity(b);
        rightBoard.removeEntity(attacker);
    }
}

TEST_F(BattleBoardTest, BlockersAbsorbersAndCriticalStrikes) {
    Units* attacker = place(0, 0, 0, 5);
    Units* target = place(0, 0, 0, 5, &leftBoard);

    setStrength(attacker, 20);
    setStrength(target, 2);
    target->addFlags(EF_ABSORBER);
    EXPECT_EQ(Combat::attackTarget(attacker, target, 2), 20);
    EXPECT_EQ(attacker->strength, 0) << "an absorber costs the whole attack";

    setStrength(attacker, 20);
    attacker->state = 6;
    setStrength(target, 9);
    target->state = 0;
    target->flags = EF_BLOCKER;
    EXPECT_EQ(Combat::attackTarget(attacker, target, 5), 0);
    EXPECT_EQ(target->strength, 9);
    EXPECT_TRUE(attacker->hasFlags(EF_MET_BLOCKER));

    // A certain critical (chance value 100): 7 becomes (7 x 150 + 50) / 100 = 11, and it draws
    // one number from the shared generator.
    target->flags = 0;
    setStrength(target, 30);
    setStrength(attacker, 20);
    attacker->flags = EF_ABSORBED;
    ASSERT_NE(StatusEffects::addToOwner(25, 100, 5, 0, &right, false), nullptr);
    seedRandom(5);
    RandomState before = getRandomState();
    EXPECT_EQ(Combat::attackTarget(attacker, target, 7), 11);
    EXPECT_EQ(target->strength, 19);
    EXPECT_NE(getRandomState().index, before.index);
}

TEST_F(BattleBoardTest, StrikingTheHeroCostsLifeOrTheManaShield) {
    left.setLife(100);
    left.spellBar = 0;
    Units* a = place(0, 0, 0, 5);
    setStrength(a, 20);
    EXPECT_EQ(Combat::hitPlayer(a, &left, 20), 20);
    EXPECT_EQ(left.getLife(), 80);
    EXPECT_EQ(left.spellBar, 40) << "two spell points per life point lost";
    EXPECT_EQ(a->strength, 0) << "the attack is spent on the hero";

    // Shield of 30 points struck for 20: u = 40, life loss (40 - 30) / 2 = 5, the bar emptied.
    left.spellBar = 30;
    ASSERT_NE(StatusEffects::addToOwner(27, 1, 5, 0, &left, false), nullptr);
    Units* b = place(0, 0, 1, 5);
    setStrength(b, 20);
    Combat::hitPlayer(b, &left, 20);
    EXPECT_EQ(left.getLife(), 75);
    EXPECT_EQ(left.spellBar, 0);

    // A strike that ends the hero drains four bars and grants nothing.
    StatusEffects::removeAll();
    left.setLife(10);
    left.spellBar = 50;
    Units* c = place(0, 0, 2, 5);
    setStrength(c, 30);
    Combat::hitPlayer(c, &left, 30);
    EXPECT_EQ(left.getLife(), 0);
    EXPECT_EQ(left.spellBar, 0);
}

TEST_F(BattleBoardTest, DeletingNeedsTheDeletableFlagAndCostsAMove) {
    right.movesLeft = 3;
    Units* u = place(0, 0, 0, 5);
    u->flags &= ~EF_DELETABLE;
    EXPECT_EQ(Combat::deleteUnit(&right, u), 0);
    EXPECT_EQ(right.movesLeft, 3);
    EXPECT_EQ(Combat::deleteUnit(&right, nullptr), 0);

    Wall* w = static_cast<Wall*>(rightBoard.createEntity(KIND_WALL, 0, -1, false, 0));
    rightBoard.insertEntity(w, 3, 5, false);
    w->setStrength(12);
    w->addFlags(EF_DELETABLE);
    right.spellBar = 0;
    ASSERT_NE(StatusEffects::addToOwner(31, 1, 5, 0, &right, false), nullptr);
    EXPECT_EQ(Combat::deleteUnit(&right, w), 12);
    EXPECT_EQ(right.spellBar, 12) << "the wall's strength as spell points";
    EXPECT_EQ(right.movesLeft, 2);
    EXPECT_TRUE(w->hasFlags(EF_REMOVED));
}

TEST(CombatRules, SeedsReduceToTheSameColumnWhateverTheirSign) {
    EXPECT_EQ(Combat::seedRemainder(-1, 8), 7);
    EXPECT_EQ(Combat::seedRemainder(INT32_MIN, 6), (int32_t)(0x80000000u % 6u));
    EXPECT_EQ(Combat::seedRemainder(13, 0), 0);
    for (int32_t s : {-1000003, -7, 0, 5, 2147483647})
        for (int32_t n : {1, 5, 8, 16}) {
            int32_t r = Combat::seedRemainder(s, n);
            EXPECT_TRUE(r >= 0 && r < n) << s << " " << n;
        }
    // A negative checksum and a seed large enough that seed x 13 leaves 32 bits still give
    // columns on the board, the same on every machine.
    uint32_t seed = Combat::boardSeed(40, 2, 55, INT32_MIN + 5);
    EXPECT_EQ(seed, 0x80000066u);
    for (int32_t step = 0; step < 15; ++step) {
        uint32_t next = Combat::nextSeed(seed);
        EXPECT_EQ(next, seed + (uint32_t)(((uint64_t)seed * 13u) & 0xFFFFFFFFu) % 567u);
        seed = next;
        int32_t column = Combat::seedRemainder((int32_t)seed, 8);
        EXPECT_TRUE(column >= 0 && column < 8);
    }
}

// ---------------------------------------------------------------- projectiles and blasts

TEST_F(BattleBoardTest, ProjectilePartsAddUpToTheLaunchStrength) {
    Units* u = place(0, 0, 2, 4);
    u->projectileType = 7;  // five parts
    u->strength = 23;
    u->launchStrength = 23;
    int32_t parts[5];
    int32_t total = 0;
    for (int32_t& p : parts) {
        Combat::launch(u);
        ASSERT_NE(u->lastProjectile, nullptr);
        p = u->lastProjectile->strength;
        total += p;
    }
    EXPECT_EQ(parts[0], 5);
    EXPECT_EQ(parts[3], 5);
    EXPECT_EQ(parts[4], 3);
    EXPECT_EQ(total, 23);
}

TEST_F(BattleBoardTest, AProjectilePassesItsLossesToItsFormation) {
    Units* source = sturdy(place(0, 0, 2, 4));
    setStrength(source, 20);
    source->projectileType = 0;
    Combat::launch(source);
    Projectile* p = static_cast<Projectile*>(source->lastProjectile);
    ASSERT_NE(p, nullptr);
    setStrength(p, 6);
    p->takeDamage(4);
    EXPECT_EQ(p->strength, 2);
    EXPECT_EQ(source->strength, 16);

    setStrength(source, 20);
    setStrength(p, 6);
    p->addFlags(EF_FRAGILE);
    p->takeDamage(1);
    EXPECT_EQ(p->strength, 0);
    EXPECT_EQ(p->state, 1);
    EXPECT_EQ(source->strength, 14) << "a fragile projectile loses (and passes on) all it had";
}

TEST_F(BattleBoardTest, ATriggerProjectilePausesAndStrikesOnThePausesLastFrame) {
    Entity* e = rightBoard.createProjectileAt(4, 2, 2, 0);  // pause 4
    ASSERT_NE(e, nullptr);
    Projectile* p = static_cast<Projectile*>(e);
    std::vector<bool> answers;
    answers.push_back(p->checkTrigger());
    EXPECT_EQ(p->motionMode, 0) << "it stops in the cell";
    for (int32_t f = 0; f < 3; ++f) {
        p->update();
        EXPECT_EQ(p->framesInCell, 0) << "the cell counter holds during the pause";
        answers.push_back(p->checkTrigger());
    }
    EXPECT_EQ(answers, (std::vector<bool>{false, false, false, true}));
    p->update();
    EXPECT_EQ(p->triggerTimer, 0);
    EXPECT_EQ(p->motionMode, 1) << "it flies on";

    Entity* plain = rightBoard.createProjectileAt(0, 3, 2, 0);
    EXPECT_TRUE(static_cast<Projectile*>(plain)->checkTrigger());
}

TEST_F(BattleBoardTest, PoolsOfSixtyFourProjectilesAndBlasts) {
    for (int32_t kind : {KIND_PROJECTILE, KIND_BLAST}) {
        Entity* taken[64];
        for (Entity*& e : taken) {
            e = Entity::allocate(kind);
            ASSERT_NE(e, nullptr);
        }
        EXPECT_EQ(Entity::allocate(kind), nullptr) << kind;
        for (Entity* e : taken) Entity::release(e);
        EXPECT_EQ(EntityPools::usedCount(kind), 0);
    }
    for (int32_t i = 0; i < 64; ++i) ASSERT_NE(Entity::allocate(KIND_BLAST), nullptr);
    EXPECT_EQ(leftBoard.createBlastAt(3, 2, 5, 5, 0, 0), nullptr) << "no blast when all are in use";
}

TEST_F(BattleBoardTest, ABlastWaitsShowsExplodesStrikesOnceAndGoes) {
    Units* target = sturdy(place(0, 0, 2, 5, &leftBoard));
    setStrength(target, 8);
    Entity* e = leftBoard.createBlastAt(3, 2, 5, 5, 36, 0);
    ASSERT_NE(e, nullptr);
    Blast* b = static_cast<Blast*>(e);
    EXPECT_EQ(b->getBoard(), &rightBoard) << "the blast stands on the attacker's board";
    int32_t shownAt = -1, explodedAt = -1, struckAt = -1, goneAt = -1;
    for (int32_t f = 1; f <= 60 && goneAt < 0; ++f) {
        b->update();
        if (shownAt < 0 && b->state == 0) shownAt = f;
        if (explodedAt < 0 && b->state == 3) explodedAt = f;
        if (!b->active) goneAt = f;
        if (b->active && b->state == 3 && b->waitCounter == 0) {
            struckAt = f;
            PuzzleState::resolveCrossings(&rightBoard, &leftBoard);
        }
    }
    EXPECT_EQ(shownAt, 37) << "hidden for the 36 frames it was armed with";
    EXPECT_EQ(explodedAt, 38);
    EXPECT_EQ(struckAt, 39);
    EXPECT_EQ(goneAt, 40);
    EXPECT_EQ(target->strength, 3);
    EXPECT_EQ(b->strength, 5) << "a blast is never weakened";

    Entity* slow = leftBoard.createBlastAt(4, 4, 4, 5, 0, 0);  // shows for 10 frames
    int32_t frames = 0;
    slow->update();
    while (slow->state == 0 && frames < 50) {
        slow->update();
        ++frames;
    }
    EXPECT_EQ(frames, 10);
}
}  // namespace

namespace {
// The whole road of a formation that runs forward itself: it forms, charges from half to its
// attack value over its turns, launches in the attack phase, trades strength with what stands in
// its way and strikes the hero with what it has left.
TEST_F(BattleBoardTest, AFormationChargesLaunchesTradesAndStrikesTheHero) {
    left.setLife(100);
    Entity* made = rightBoard.createFormationEntity(3, 0, 2, 4, false, 0);  // runs forward (mode 3)
    ASSERT_NE(made, nullptr);
    Units* f = static_cast<Units*>(made);
    rightBoard.update(2, 0.017f);
    EXPECT_EQ(f->maxStrength, 8);
    EXPECT_EQ(f->strength, 4) << "half its attack value";
    ASSERT_GT(f->turnsToCharge, 0);

    for (int32_t turn = 0; turn < f->turnsToCharge; ++turn) {
        rightBoard.setPhase(5);
        for (int32_t frame = 0; frame < 8; ++frame) rightBoard.update(5, 0.017f);
    }
    EXPECT_EQ(f->turnsCharged, f->turnsToCharge);
    EXPECT_EQ(f->strength, 8);

    Units* guard = sturdy(place(0, 1, 2, 5, &leftBoard));
    guard->state = 2;
    setStrength(guard, 3);
    rightBoard.setPhase(6);
    for (int32_t frame = 0; frame < 600 && f->active; ++frame) {
        rightBoard.update(6, 0.017f);
        if (!f->active) break;
        PuzzleState::resolveCrossings(&rightBoard, &leftBoard);
    }
    EXPECT_EQ(guard->strength, 0);
    EXPECT_EQ(left.getLife(), 95) << "8 less the 3 the guard took";
    EXPECT_EQ(right.damageDealt, 5);
}
// The per-type abilities run at their places inside the common rules.
TEST_F(BattleBoardTest, TheCombatRulesRunTheTypeAbilities) {
    // Charge start: the charge-icon unit marks itself.
    Units* icon = place(0, 0, 0, 5);
    icon->typeIndex = 44;
    Combat::startCharge(icon);
    EXPECT_NE(StatusEffects::findOnEntity(icon, EFFECT_CHARGE_ICON, false), nullptr);

    // Launch: the shielding unit drops the shields it gave.
    Units* shield = place(0, 1, 1, 5);
    shield->typeIndex = 3;
    StatusEffects::addToEntity(EFFECT_SHIELD, 4, -1, 6, shield, true);
    Combat::launch(shield);
    EXPECT_EQ(StatusEffects::findOnEntity(shield, EFFECT_SHIELD, false), nullptr);

    // Attack by the attacker's type: unit 1 passes through what it destroys and keeps its strength.
    Units* piercer = sturdy(runner(rightBoard, 2, 5, 10));
    piercer->typeIndex = 1;
    Units* victim = place(0, 2, 2, 5, &leftBoard);
    setStrength(victim, 3);
    EXPECT_EQ(Combat::attackTarget(piercer, victim, 3), 3);
    EXPECT_EQ(victim->strength, 0);
    EXPECT_EQ(piercer->strength, 10);

    // Attack by the target's type: target 25 burns any unit that touches it and takes nothing.
    Entity* fire = leftBoard.createEntity(KIND_TARGET, 25, -1, false, 0);
    ASSERT_NE(fire, nullptr);
    int32_t fireStrength = fire->strength;
    Units* burnt = sturdy(runner(rightBoard, 4, 5, 6));
    EXPECT_EQ(Combat::attackTarget(burnt, fire, 6), 0);
    EXPECT_EQ(burnt->strength, 0);
    EXPECT_EQ(fire->strength, fireStrength);

    // Strike: unit 7 explodes in front of the hero instead of hitting it.
    left.setLife(100);
    Units* bomber = sturdy(runner(rightBoard, 6, -1, 5));
    bomber->typeIndex = 7;
    EXPECT_EQ(Combat::hitPlayer(bomber, &left, 5), 0);
    EXPECT_EQ(left.getLife(), 100);
    EXPECT_EQ(bomber->state, 1);
}

TEST_F(BattleBoardTest, ABossPartLaunchesItsProjectile) {
    Entity* part = rightBoard.createEntity(KIND_BOSS_PART, 0, -1, false, 0);
    ASSERT_NE(part, nullptr);
    ASSERT_TRUE(rightBoard.insertEntity(part, 3, 2, false));
    EXPECT_EQ(rightBoard.countEntitiesOfKind(KIND_PROJECTILE, -1), 0);
    Combat::launch(part);
    EXPECT_EQ(rightBoard.countEntitiesOfKind(KIND_PROJECTILE, -1), 1);
}

}  // namespace
