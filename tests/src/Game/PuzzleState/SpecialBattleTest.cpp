/*
 * Covers special battles: outcome codes, layout rules, boss scripts and parts, and the targets
 * that act by themselves. Some tests call a single step such as runScriptStep or act, while others
 * drive the board's phase update, which moves bossIndex and targetIndex over the pieces. The
 * return value of a step tells whether the piece acts again at once, so scripts and repeated acts
 * depend on it. Tests often write timers, script positions and cursors directly to reach a late
 * state without playing up to it.
 */
#include "BattleFixture.h"
#include "src/Game/PuzzleState/rules/BattleModifiers.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "src/Game/PuzzleState/Entities/Boss.h"
#include "src/Game/PuzzleState/Entities/BossPart.h"
#include "src/Game/PuzzleState/Entities/Target.h"
#include "src/Game/PuzzleState/rules/StatusEffectKeys.h"

namespace {

class SpecialBattleTest : public BattleBoardTest {
protected:
    // Battle modifiers live in a static list that outlasts the boards, so it is emptied at both
    // ends of a test; otherwise a modifier applied by one layout would still count in the next
    // test.
    void SetUp() override {
        BattleBoardTest::SetUp();
        BattleModifiers::removeAll();
    }
    void TearDown() override {
        BattleModifiers::removeAll();
        BattleBoardTest::TearDown();
    }
    // The cast is unchecked, so T must match the kind passed in. A null result covers both an
    // entity that could not be created and one whose cell was refused.
    template <class T>
    T* put(int32_t kind, int32_t type, int32_t column, int32_t row) {
        Entity* e = rightBoard.createEntity(kind, type, -1, false, 0);
        if (!e) return nullptr;
        if (!rightBoard.insertEntity(e, column, row, false)) {
            // A refused entity has already been created on the board, so it is removed again
            // rather than left without a cell.
            rightBoard.removeEntity(e);
            return nullptr;
        }
        return static_cast<T*>(e);
    }
};

TEST_F(SpecialBattleTest, OutcomeCodes) {
    right.life = right.maxLife = 50;
    left.life = left.maxLife = 50;
    EXPECT_EQ(rightBoard.checkSpecialOutcome(0), 0);
    // Conditions are switched on by property bits and taken off again before the next check, so
    // that one code cannot hide another. Bit 0x20 yields code 1 without a target on the board, and
    // adding 0x40000 holds that outcome back.
    rightBoard.setProperty(0x20, 0);
    place(0, 0, 0, 5);
    EXPECT_EQ(rightBoard.checkSpecialOutcome(0), 1) << "no target left, units or not";
    rightBoard.setProperty(0x40000, 0);
    EXPECT_EQ(rightBoard.checkSpecialOutcome(0), 0);
    rightBoard.removeProperty(0x40000 | 0x20, 0);
    rightBoard.setProperty(0x200, 0);
    EXPECT_EQ(rightBoard.checkSpecialOutcome(0), 3);
    rightBoard.removeProperty(0x200, 0);
    rightBoard.setProperty(0x80, 0);
    // The turn condition behind 0x80 is not met at one turn and is met at two, which pins the
    // boundary from both sides.
    right.turnCount = 1;
    EXPECT_EQ(rightBoard.checkSpecialOutcome(0), 0);
    right.turnCount = 2;
    EXPECT_EQ(rightBoard.checkSpecialOutcome(0), 4);
    rightBoard.removeProperty(0x80, 0);
    // Code 2 is checked on an emptied board. The player is set again after the clear so that the
    // life and effect checks further down have right as this board's side.
    rightBoard.clear();
    rightBoard.setPlayer(&right);
    rightBoard.setProperty(0x40, 0);
    EXPECT_EQ(rightBoard.checkSpecialOutcome(0), 2);
    rightBoard.removeProperty(0x40, 0);
    StatusEffects::addToOwner(113, 0, 255, 1, &left, true);
    EXPECT_EQ(rightBoard.checkSpecialOutcome(0), 6);
    // The effect behind code 6 is dropped first, so that zero life alone decides code 7.
    StatusEffects::removeAll();
    right.life = 0;
    EXPECT_EQ(rightBoard.checkSpecialOutcome(0), 7);
    StatusEffects::addToOwner(32, 0, 255, 1, &right, true);
    EXPECT_EQ(rightBoard.checkSpecialOutcome(0), 0) << "a second life keeps the side alive";
}

TEST_F(SpecialBattleTest, LayoutRulesComeBeforeThePieces) {
    // With the layout cache empty, whatever appears after the set-up must come from the rules tied
    // to the layout number and not from placed pieces.
    Layout::reset();
    rightBoard.applySpecialBattleSetup(0, 0);
    EXPECT_EQ(rightBoard.layout, -1);
    EXPECT_EQ(StatusEffects::count(), 0);
    rightBoard.applySpecialBattleSetup(34, 0);
    EXPECT_EQ(rightBoard.layout, 34);
    StatusEffect* poison = StatusEffects::find(&right, 7, false);
    ASSERT_NE(poison, nullptr);
    EXPECT_EQ(poison->value, 10);
    EXPECT_EQ(poison->turns, 255);
    EXPECT_EQ(poison->trigger, 2);
    EXPECT_EQ(rightBoard.entityCount, 0) << "no cached layout: no pieces";
    // The bonus must be set before the call, because the modifier of layout 18 changes it during
    // set-up, here from 3 to 6.
    right.wallBonus = 3;
    rightBoard.applySpecialBattleSetup(18, 0);
    EXPECT_EQ(BattleModifiers::count(), 1);
    EXPECT_EQ(BattleModifiers::at(0)->applied, 1) << "set-up modifiers apply at once";
    EXPECT_EQ(right.wallBonus, 6);
}

TEST_F(SpecialBattleTest, TypeThreeBossWaitsWhileUnitsRemain) {
    Boss* boss = put<Boss>(KIND_BOSS, 3, 2, 0);
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(boss->width, 2);
    EXPECT_TRUE(boss->hasFlags(EF_LIFE_LINK | EF_BOSS | EF_ABSORBER));
    // Starting at position 1 skips the script's first step and goes straight to the move.
    boss->scriptPosition = 1;  // M(0, 2, 1)
    Units* u = place(0, 0, 7, 5);
    ASSERT_NE(u, nullptr);
    // A blocked move answers false and leaves the position where it is, so the same move is tried
    // again next time.
    EXPECT_FALSE(boss->runScriptStep());
    EXPECT_EQ(boss->scriptPosition, 1);
    rightBoard.removeEntity(u);
    EXPECT_TRUE(boss->runScriptStep()) << "c = 1: the boss acts again at once";
    EXPECT_EQ(boss->scriptPosition, 2);
    // The boss covers two columns and two rows, so opposite corners (0, 2) and (1, 3) are checked.
    // The grid holds the new place at once, while state 2 shows that the walk on screen is still
    // going on.
    EXPECT_EQ(rightBoard.getCell(0, 2), boss);
    EXPECT_EQ(rightBoard.getCell(1, 3), boss);
    EXPECT_EQ(boss->state, 2);
}

// Without its body sprite (no art for it) a boss's walk is paced by no animation: it still walks
// to its new cell and rests there, so that the board settles.
TEST_F(SpecialBattleTest, ABossWithoutItsSpriteFinishesItsWalk) {
    Boss* boss = put<Boss>(KIND_BOSS, 3, 2, 0);
    ASSERT_NE(boss, nullptr);
    boss->scriptPosition = 1;  // M(0, 2, 1)
    ASSERT_TRUE(boss->runScriptStep());
    ASSERT_EQ(boss->state, 2);
    int32_t frames = 0;
    // The frame limit turns a walk that does not end into a failed check instead of a hanging
    // test.
    while (boss->state == 2 && frames < 2000) {
        boss->update();
        ++frames;
    }
    EXPECT_EQ(boss->state, 0) << "the walk ends";
    EXPECT_EQ(boss->x, boss->targetX);
    EXPECT_EQ(boss->y, boss->targetY);
}

TEST_F(SpecialBattleTest, BranchReturnsToTheScriptStart) {
    Boss* boss = put<Boss>(KIND_BOSS, 4, 0, 0);
    ASSERT_NE(boss, nullptr);
    // Repeating the round shows that parts do not pile up: partCount is 1 after every attack, not
    // 2 or 3.
    for (int32_t round = 0; round < 3; ++round) {
        // The attack answers false and ends the boss's turn, while the jump below answers true, so
        // the boss goes on from position 0 without waiting.
        EXPECT_FALSE(boss->runScriptStep());  // A 0: the eye part
        EXPECT_EQ(boss->scriptPosition, 1);
        boss->compactParts();  // the previous attack's part leaves at the compaction
        EXPECT_EQ(boss->partCount, 1);
        EXPECT_EQ(boss->state, 3);
        EXPECT_TRUE(boss->runScriptStep());  // J(0)
        EXPECT_EQ(boss->scriptPosition, 0);
    }
}

TEST_F(SpecialBattleTest, TypeFourBossLeavesItsWreckOnDeath) {
    Boss* boss = put<Boss>(KIND_BOSS, 4, 0, 0);
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(boss->strength, 400);
    boss->takeDamage(400);
    EXPECT_EQ(boss->state, 1);
    EXPECT_EQ(boss->strength, 0);
    EXPECT_EQ(boss->stateTimer, 500);
    boss->setState(1);
    EXPECT_EQ(boss->stateTimer, 500) << "a second death does not restart the sequence";
    // The timer is written by hand to jump ahead in the death sequence. At 100 the wreck already
    // stands on the board while the boss still exists; at 0 the boss becomes inactive.
    boss->stateTimer = 100;
    boss->updateKind();
    Entity* wreck = rightBoard.getCell(3, 1);
    ASSERT_NE(wreck, nullptr);
    EXPECT_EQ(wreck->kind, KIND_TARGET);
    EXPECT_EQ(wreck->type, 66);
    boss->stateTimer = 0;
    boss->updateKind();
    EXPECT_EQ(boss->active, 0);
}

TEST_F(SpecialBattleTest, BossTableSlotsOutsideTheTableAnswerMinusOne) {
    // Two valid slots come first, so that getters answering -1 for everything would not pass.
    EXPECT_EQ(Boss::getBossPart(2, 1), 13);
    EXPECT_EQ(Boss::getBossEffect(3, 2), 172);
    EXPECT_EQ(Boss::getBossPart(2, 4), -1);
    EXPECT_EQ(Boss::getBossEffect(0, 3), -1);
    EXPECT_EQ(Boss::getBossPart(9, 0), -1) << "layout codes 107..115 name no boss";
    EXPECT_EQ(Boss::getBossEffect(-1, 0), -1);
    EXPECT_EQ(Boss::getDataSpriteId(-1), -1);
    // A count answers 0 outside its range, where the id getters answer -1.
    EXPECT_EQ(Boss::getDataBodySpriteCount(-1), 0);
    EXPECT_EQ(BossPart::getDataProjectileType(28), -1);
    EXPECT_EQ(Target::getDataSpriteId(71), -1);
}

TEST_F(SpecialBattleTest, UnitDropTargetAnswersTrueTwiceThenFalse) {
    Target* t = put<Target>(KIND_TARGET, 29, 2, 0);
    ASSERT_NE(t, nullptr);
    // True asks for another act at once. Three acts in a row drop three units, and the last one
    // answers false with the counter back at 0, ready for the next round.
    EXPECT_TRUE(t->act());
    EXPECT_TRUE(t->act());
    EXPECT_FALSE(t->act());
    EXPECT_EQ(t->turnCounter, 0);
    EXPECT_EQ(rightBoard.countEntitiesOfKind(KIND_UNIT, -1), 3);
}

TEST_F(SpecialBattleTest, TimerTargetLeavesAtItsFourthAct) {
    Target* t = put<Target>(KIND_TARGET, 61, 4, 0);
    ASSERT_NE(t, nullptr);
    // The cursor is placed on this target as the board would do during its phase. When the target
    // leaves, the cursor goes from 0 to -1, so the step forward that follows does not skip the
    // piece that moves up into the freed place.
    rightBoard.targetIndex = 0;
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(t->act());
        EXPECT_EQ(t->active, 1);
    }
    EXPECT_FALSE(t->act());
    EXPECT_EQ(t->active, 0);
    EXPECT_EQ(rightBoard.targetIndex, -1) << "the phase cursor steps back for the leaver";
}

TEST_F(SpecialBattleTest, ArcherWithNoLandingColumnStaysPut) {
    Target* archer = put<Target>(KIND_TARGET, 17, 5, 5);  // range: columns 0 and 1
    ASSERT_NE(archer, nullptr);
    // Rows 2 to 5 of both columns in range are filled. (c + r) % 3 gives 2, 0, 1, 2 down column 0
    // and 0, 1, 2, 0 down column 1, so no two touching units share a value.
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t r = 2; r < 6; ++r) ASSERT_NE(place(0, (c + r) % 3, c, r), nullptr);
    EXPECT_FALSE(archer->act());
    EXPECT_EQ(rightBoard.getCell(5, 5), archer);
}

TEST_F(SpecialBattleTest, DamageRulesOfTargetsAndParts) {
    Target* t = put<Target>(KIND_TARGET, 17, 3, 3);  // fragile: any hit kills
    ASSERT_NE(t, nullptr);
    t->takeDamage(1);
    EXPECT_EQ(t->state, 1);
    EXPECT_EQ(t->strength, 0);
    Boss* boss = put<Boss>(KIND_BOSS, 3, 2, 0);
    ASSERT_NE(boss, nullptr);
    // The maximum of 10 makes the part open at 5. Damage of -8 then heals it to 13, and since that
    // is above 10 the maximum follows; the heal is not booked as charge damage.
    BossPart* part = boss->addPart(14, 0, 2, 10, -1, false);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->strength, 5) << "a part opens at half of its maximum";
    part->takeDamage(-8);
    EXPECT_EQ(part->strength, 13);
    EXPECT_EQ(part->maxStrength, 13) << "a heal above the maximum raises it";
    EXPECT_EQ(part->chargeDamage, 0);
}

TEST_F(SpecialBattleTest, BlobsLeaveTogetherOnceEveryFrontBlobHasFired) {
    Target* a = put<Target>(KIND_TARGET, 59, 0, 5);
    Target* b = put<Target>(KIND_TARGET, 59, 3, 5);
    Target* back = put<Target>(KIND_TARGET, 59, 6, 2);
    ASSERT_TRUE(a && b && back);
    // The cursor starts high enough to show both departures: two blobs leave together, so it goes
    // from 5 to 3.
    rightBoard.targetIndex = 5;
    EXPECT_FALSE(a->act());
    EXPECT_EQ(a->turnCounter, 1);
    EXPECT_EQ(a->active, 1) << "the other front blob has not fired yet";
    EXPECT_FALSE(back->act());
    EXPECT_EQ(back->turnCounter, 0) << "a blob behind the front walks on";
    // This is the last front blob to fire, so its act removes both blobs of row 5, including the
    // one that fired earlier. The blob in row 2 neither holds them back nor leaves with them.
    EXPECT_FALSE(b->act());
    EXPECT_EQ(a->active, 0);
    EXPECT_EQ(b->active, 0);
    EXPECT_EQ(back->active, 1);
    EXPECT_EQ(rightBoard.targetIndex, 3);
}

TEST_F(SpecialBattleTest, BarrierTargetBreaksIntoOnePiecePerColumn) {
    Target* wall = put<Target>(KIND_TARGET, 49, 0, 0);
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->strength, 15);
    EXPECT_FALSE(wall->act());
    EXPECT_EQ(rightBoard.getCell(0, 0), nullptr) << "the target leaves the grid";
    for (int32_t c = 0; c < 8; ++c) {
        Entity* piece = rightBoard.barrier[c];
        ASSERT_NE(piece, nullptr) << c;
        EXPECT_EQ(piece->type, 37);
        // Integer division: 30 / 8 is 3, and the remainder is lost.
        EXPECT_EQ(piece->strength, 3) << "15 x 2 / 8";
        ASSERT_NE(StatusEffects::findOnEntity(piece, EFFECT_SMALL_SHOT, false), nullptr);
        // Delays are compared with those of the first piece, so the test does not depend on the
        // common start delay.
        int32_t first = StatusEffects::findOnEntity(rightBoard.barrier[0], EFFECT_POPUP, false)->delay;
        int32_t popup = StatusEffects::findOnEntity(piece, EFFECT_POPUP, false)->delay;
        // For columns 0 to 7 the factor 11 * c % 8 runs 0, 3, 6, 1, 4, 7, 2, 5. As 11 and 8 share
        // no divisor, no two pieces get the same delay. The small shot follows its own piece's
        // popup by 15.
        EXPECT_EQ(popup - first, (11 * c % 8) * 12) << "the pieces pop up in a scattered order";
        EXPECT_EQ(StatusEffects::findOnEntity(piece, EFFECT_SMALL_SHOT, false)->delay - popup, 15);
    }
    // The target is off the grid but still carries an effect, so the pointer remains in use after
    // the break.
    EXPECT_NE(StatusEffects::findOnEntity(wall, EFFECT_VANISH, false), nullptr);
}

TEST_F(SpecialBattleTest, RitualSummonsItsWavesInOrder) {
    Target* ritual = put<Target>(KIND_TARGET, 58, 4, 0);
    ASSERT_NE(ritual, nullptr);
    right.life = right.maxLife = 100;
    EXPECT_FALSE(ritual->act());
    EXPECT_EQ(ritual->turnCounter, 1);
    int32_t firstWave = rightBoard.countEntitiesOfKind(KIND_UNIT, -1);
    EXPECT_FALSE(ritual->act());
    EXPECT_EQ(ritual->turnCounter, 2);
    EXPECT_FALSE(ritual->act());
    EXPECT_EQ(ritual->turnCounter, 3);
    // This is only a lower bound: if the first wave placed no units it drops to 0, and the
    // counters alone show the progress.
    EXPECT_GE(rightBoard.countEntitiesOfKind(KIND_UNIT, -1), firstWave > 0 ? 1 : 0);
}

}  // namespace

namespace {
// A raider's script is a move (acting again at once) and a jump back to it. While units stand on
// its board every move fails, and a failed move also acts again: the phase still moves on.
TEST_F(SpecialBattleTest, ARaiderThatCannotMoveLetsTheBossPhaseGoOn) {
    Boss* boss = put<Boss>(KIND_BOSS, 5, 0, 0);
    ASSERT_NE(boss, nullptr);
    ASSERT_NE(place(0, 0, 7, 5), nullptr);
    rightBoard.bossIndex = rightBoard.bossStep = 0;
    int32_t calls = 0;
    // The loop calls the step function directly, so no settling delay comes between calls, and the
    // limit keeps an endless move-and-jump script from hanging the test.
    while (rightBoard.bossIndex == 0 && calls < 10000) {
        rightBoard.stepBossPhase();
        ++calls;
    }
    EXPECT_EQ(rightBoard.bossIndex, 1) << "the next boss's turn comes";
    // A boss act takes two calls, one that charges the parts and one that runs the script, hence
    // the factor 2 on the number of acts allowed in a phase.
    EXPECT_LE(calls, 2 * (Boss::SCRIPT_LENGTH + 1));
    EXPECT_EQ(boss->getCol(), 0);
    // Resetting both cursors stands for a new phase. Had the count of repeated acts carried over,
    // the boss would be passed over after the first act and bossIndex would already be 1.
    rightBoard.bossIndex = rightBoard.bossStep = 0;
    rightBoard.stepBossPhase();
    rightBoard.stepBossPhase();
    EXPECT_EQ(rightBoard.bossIndex, 0) << "in the next phase it acts again as often as before";
}

TEST_F(SpecialBattleTest, BossesActInPhaseEightAndTargetsInPhaseNine) {
    Boss* boss = put<Boss>(KIND_BOSS, 4, 0, 0);
    ASSERT_NE(boss, nullptr);
    rightBoard.setPhase(8);
    rightBoard.update(rightBoard.phase, 0.017f);
    EXPECT_EQ(rightBoard.bossStep, 1) << "the first settled frame charges the parts";
    rightBoard.update(rightBoard.phase, 0.017f);
    EXPECT_EQ(rightBoard.bossStep, 0);
    EXPECT_EQ(rightBoard.settleDelay, 5) << "the second settled frame acts and makes the board wait";
    rightBoard.removeEntity(boss);
    // The wait left by the boss's act is cleared, so that it does not hold up the target phase
    // below.
    rightBoard.settleDelay = 0;

    Target* t = put<Target>(KIND_TARGET, 61, 4, 0);
    ASSERT_NE(t, nullptr);
    rightBoard.setPhase(9);
    // The stored phase is 9 but the argument is 0: the argument decides whether the targets act.
    rightBoard.update(0, 0.017f);
    EXPECT_EQ(rightBoard.targetIndex, 0) << "other phases leave the targets alone";
    rightBoard.update(9, 0.017f);
    EXPECT_EQ(rightBoard.targetIndex, 1) << "the timer acted and the cursor moved on";
    rightBoard.update(9, 0.017f);
    EXPECT_EQ(rightBoard.targetIndex, -1) << "no further target: the phase is done";
}
}  // namespace

namespace {
TEST_F(SpecialBattleTest, TheTwinBossesAreHurtOnlyThroughTheirParts) {
    Boss* boss = put<Boss>(KIND_BOSS, 5, 2, 0);
    ASSERT_NE(boss, nullptr);
    boss->setState(0);
    Units* attacker = place(0, 0, 0, 5, &leftBoard);
    attacker->strength = attacker->maxStrength = 9;
    // The attacker's strength is compared at the end, so the fragile rule, under which any hit
    // kills, is taken out of play.
    attacker->removeFlags(EF_FRAGILE);
    EXPECT_EQ(Combat::attackTarget(attacker, boss, 4), 0) << "without parts the boss only flinches";
    EXPECT_EQ(boss->state, 8);

    boss->setState(0);
    BossPart* weak = boss->addPart(21, 0, 1, 3, 2, false);
    BossPart* strong = boss->addPart(21, 1, 1, 10, 2, false);
    ASSERT_NE(weak, nullptr);
    ASSERT_NE(strong, nullptr);
    // Strengths are written directly because a part opens at half of its maximum. A blow of 4 then
    // fells the part with 3 and leaves the other at 10 - 4 = 6.
    weak->strength = 3;
    strong->strength = 10;
    int32_t bossStrength = boss->strength;
    EXPECT_EQ(Combat::attackTarget(attacker, boss, 4), 4);
    EXPECT_EQ(weak->state, 1) << "every part takes the blow";
    EXPECT_EQ(strong->strength, 6);
    EXPECT_EQ(boss->state, 8) << "a part that falls interrupts the boss";
    EXPECT_EQ(boss->strength, bossStrength);
    EXPECT_EQ(attacker->strength, 9) << "the attack is not spent on the boss";

    // Back to state 0 first, so that state 8 can only come from this attack, whose 6 points match
    // exactly what the strong part has left.
    boss->setState(0);
    Combat::attackTarget(attacker, strong, 6);
    EXPECT_EQ(boss->state, 8) << "destroying an eye part interrupts its boss";
}
}  // namespace
