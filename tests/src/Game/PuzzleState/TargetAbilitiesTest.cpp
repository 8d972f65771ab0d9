// Abilities that need targets and boss parts: puzzle markers, waking targets, the hand blast's
// scheduled shot, the eye's charge and the feeding call.
#include <string>
#include <vector>

#include "BattleFixture.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "src/Game/PuzzleState/Entities/BossPart.h"
#include "src/Game/PuzzleState/Entities/Target.h"
#include "src/Game/PuzzleState/rules/SpecialAbilities.h"
#include "src/Game/PuzzleState/rules/StatusEffectKeys.h"

namespace {

// Keeps every sound path in playing order, so a test can count how often a rule celebrated or
// complained.
struct CueLog : BattlePresentation {
    std::vector<std::string> cues;
    void playSound(const char* path) override { cues.emplace_back(path); }
    int32_t count(const std::string& path) const {
        int32_t n = 0;
        for (const std::string& c : cues) n += c == path ? 1 : 0;
        return n;
    }
};

const char* const kDone = "Orvix_SFX/Adventure/Common/ObjectiveComplete";
const char* const kError = "Orvix_SFX/Adventure/Common/PuzzleError";

// Swaps in the sound log for the length of a test. The tables below call TearDown and SetUp
// themselves for each case, so both must work repeatedly on one object.
class TargetAbilityTest : public BattleBoardTest {
protected:
    void SetUp() override {
        BattleBoardTest::SetUp();
        // The log outlives a rebuild inside a test, so the cues of the previous case are dropped
        // here.
        log.cues.clear();
        setBattlePresentation(&log);
    }
    void TearDown() override {
        // The log is a member of this fixture, so the global pointer is cleared before the object
        // goes away.
        setBattlePresentation(nullptr);
        BattleBoardTest::TearDown();
    }
    // Puts a target on the right board unless another board is given. Returns null if it can't be
    // created or doesn't fit, so callers check the result before using it.
    Target* target(int32_t type, int32_t column, int32_t row, GameBoard* board = nullptr) {
        GameBoard& b = board ? *board : rightBoard;
        Entity* t = b.createEntity(KIND_TARGET, type, -1, false, 0);
        if (!t) return nullptr;
        if (!b.insertEntity(t, column, row, false)) {
            // A target that found no place is taken off the board again, so it can't count among
            // the targets a rule looks at.
            b.removeEntity(t);
            return nullptr;
        }
        return static_cast<Target*>(t);
    }
    // The shot is created on the left board, the opposing side of the targets, and is not inserted
    // into a cell.
    Entity* shot(int32_t type) { return leftBoard.createEntity(KIND_PROJECTILE, type, -1, false, 0); }
    // Calls the target-hit rule alone. A result of -1 leaves the common exchange to the caller,
    // which doesn't run here, so changes in markers, life and sounds come from the rule itself.
    int32_t hit(Entity* t, Entity* attacker) {
        int32_t amount = 1;
        return SpecialAbilities::onTargetAttacked(t, attacker, amount);
    }
    CueLog log;
};

// These totals pin the size of three rule tables; adding or losing a row in one of them has to be
// matched here.
TEST_F(TargetAbilityTest, MarkerRowsJoinTheTargetHitTable) {
    EXPECT_EQ(SpecialAbilities::rowCount(2), 9) << "charge turn";
    EXPECT_EQ(SpecialAbilities::rowCount(3), 34) << "launch";
    EXPECT_EQ(SpecialAbilities::rowCount(8), 23) << "target hit";
}

// Hitting the three sequence targets: only in order does the puzzle finish (and the side lose).
TEST_F(TargetAbilityTest, SequenceTargetsMustBeHitInOrder) {
    // In the order {0, 2} type 22 is hit while type 21 is unmarked: one error sounds and all three
    // markers return to 0. In {0, 0, 1, 2} the second hit on type 20 is ignored, so the puzzle is
    // still solved.
    struct Case {
        std::vector<int32_t> order;  // indexes into types 20, 21, 22
        bool solved;
        int32_t errors;
    } cases[] = {{{0, 1, 2}, true, 0}, {{1}, false, 1}, {{0, 2}, false, 1}, {{0, 0, 1, 2}, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order.size());
        // A solved case leaves the right player with no life, so each case needs a new board and
        // new players.
        TearDown();
        SetUp();
        Target* seq[3] = {target(20, 0, 2), target(21, 2, 2), target(22, 4, 2)};
        for (Target* t : seq) {
            ASSERT_NE(t, nullptr) << "the sequence targets fit the board";
        }
        Units* attacker = place(0, 0, 5, 5, &leftBoard);
        for (int32_t i : c.order) EXPECT_EQ(hit(seq[i], attacker), -1) << "the common exchange follows";
        EXPECT_EQ(log.count(kError), c.errors);
        // Solving the puzzle takes all the life of the side that owns the targets.
        EXPECT_EQ(right.getLife() == 0, c.solved);
        if (c.errors > 0) {
            for (Target* t : seq) EXPECT_EQ(t->marker, 0) << "a wrong hit resets all three";
        }
        if (c.solved) {
            EXPECT_EQ(log.count(kDone), 3) << "a repeated hit is not celebrated twice";
        }
    }
}

TEST_F(TargetAbilityTest, CountedTargetsFinishWhenAllAreMarked) {
    Target* a = target(14, 0, 2);
    Target* b = target(14, 2, 2);
    // Type 15 keeps the tally in its own marker: it reads 1 after the first target and 2 after the
    // second, which ends the battle for that side.
    Target* counter = target(15, 4, 2);
    ASSERT_TRUE(a && b && counter) << "the counted targets fit the board";
    Units* attacker = place(0, 0, 5, 5, &leftBoard);
    hit(a, attacker);
    EXPECT_EQ(counter->marker, 1);
    EXPECT_GT(right.getLife(), 0);
    hit(a, attacker);
    EXPECT_EQ(counter->marker, 1) << "the same target counts once";
    hit(b, attacker);
    EXPECT_EQ(counter->marker, 2);
    EXPECT_EQ(right.getLife(), 0);
}

TEST_F(TargetAbilityTest, PairedTargetsOnlyAnswerTheirProjectiles) {
    Target* a = target(35, 0, 2);
    Target* b = target(35, 2, 2);
    Target* gate = target(34, 4, 2);
    ASSERT_TRUE(a && b && gate) << "the paired targets fit the board";
    Units* unit = place(0, 0, 5, 5, &leftBoard);
    // A unit and projectile 20 are turned away without a mark or a sound. Projectiles 21 and 27
    // are accepted, and the side loses once both type 35 targets are marked.
    hit(a, unit);
    hit(b, shot(20));
    EXPECT_EQ(a->marker + b->marker, 0) << "neither a unit nor another projectile marks them";
    EXPECT_EQ(log.count(kDone), 0);
    hit(a, shot(21));
    EXPECT_EQ(a->marker, 1);
    EXPECT_EQ(log.count(kDone), 1);
    EXPECT_GT(right.getLife(), 0);
    hit(b, shot(27));
    EXPECT_EQ(right.getLife(), 0);
}

TEST_F(TargetAbilityTest, ClearingTargetsDropTheirMarker) {
    const int32_t types[] = {17, 18, 19, 28};
    for (int32_t type : types) {
        SCOPED_TRACE(type);
        TearDown();
        SetUp();
        Target* t = target(type, 0, 2);
        if (!t) continue;
        // The marker starts at 1, so reading 0 afterwards shows that the hit cleared it.
        t->marker = 1;
        hit(t, place(0, 0, 5, 5, &leftBoard));
        EXPECT_EQ(t->marker, 0);
    }
}

// A destroyed target leaves once its five frames have run and its body animation has played. One
// whose body sprite was never made (no sprites loaded) has no animation to wait for, so a battle
// plays alike with and without sprites; a type drawn without a body sprite, and an absorber, stay.
TEST_F(TargetAbilityTest, ADestroyedTargetWithoutItsSpriteLeavesAfterFiveFrames) {
    const struct {
        int32_t type;
        bool leaves;
    } cases[] = {{61, true}, {48, true}, {51, false}, {2, false}};
    int32_t column = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Target* t = target(c.type, column, 5);
        ASSERT_NE(t, nullptr);
        // Stepping on by the target's width puts the next one beside it in the same row, with no
        // overlap.
        column += t->width;
        // Damage equal to the full strength is enough to destroy it. State 1 begins at once, while
        // `active` drops later.
        t->takeDamage(t->strength);
        ASSERT_EQ(t->state, 1);
        for (int32_t f = 0; f < 5; ++f) t->update();
        EXPECT_EQ(t->active, 1) << "still in its five frames";
        // Sixty more updates go well past the five frames, so a target still active here is one
        // that stays for good.
        for (int32_t f = 0; f < 60; ++f) t->update();
        EXPECT_EQ(t->active, c.leaves ? 0 : 1);
    }
}

TEST_F(TargetAbilityTest, HandBlastSchedulesItsShotWithTheEffectsValue) {
    Target* t = target(62, 3, 2);
    ASSERT_NE(t, nullptr);
    // The value 35 becomes the strength of the shot, while the projectile type 34 comes from the
    // rule of the key.
    StatusEffect* fx = StatusEffects::addToEntity(EFFECT_HAND_BLAST, 35, 1, TRIGGER_TIMED, t, true);
    ASSERT_NE(fx, nullptr);
    // The rule is run directly instead of waiting for the effect's trigger, so only its own work
    // shows.
    StatusEffectKeys::runRule(fx, t, nullptr);
    EXPECT_EQ(t->pendingProjectileType, 34);
    EXPECT_EQ(t->pendingProjectileStrength, 35);
    EXPECT_EQ(t->pendingProjectileDelay, 1);
    EXPECT_EQ(log.count("Orvix_SFX2/Battle/Orrath/Spell3_HandBlast"), 1);
}

TEST_F(TargetAbilityTest, WakeKeysMakeTheWaitingTargetAct) {
    // The waiting target stands on the right board, so the "own" key is held by the right player
    // and the "enemy" key by the left one. Both have to reach the same target.
    struct Case {
        int32_t key;
        Player* holder;
    } cases[] = {{EFFECT_WAKE_OWN_TARGET, &right}, {EFFECT_WAKE_ENEMY_TARGET, &left}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        TearDown();
        SetUp();
        Target* waiting = target(41, 3, 0);
        ASSERT_NE(waiting, nullptr);
        StatusEffects::removeAll();  // its creation hands both keys out; each is run alone here
        StatusEffect* fx = StatusEffects::addToOwner(c.key, 0, StatusEffects::PERMANENT, TRIGGER_TURN_HANDOVER, c.holder, true);
        ASSERT_NE(fx, nullptr);
        StatusEffectKeys::runRule(fx, nullptr, nullptr);
        EXPECT_EQ(waiting->turnCounter, 1) << "its first action ran";
    }
}

TEST_F(TargetAbilityTest, UnitFortyFourWakesEveryBarrierTarget) {
    Target* a = target(62, 0, 0);
    Target* b = target(62, 4, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Units* u = place(44, 0, 2, 4);
    ASSERT_NE(u, nullptr);
    // The launch rule is called by hand and returns 0; its work shows in the EFFECT_START_CHARGE
    // record on each of the two targets.
    EXPECT_EQ(SpecialAbilities::onLaunch(u), 0);
    for (Target* t : {a, b}) EXPECT_NE(StatusEffects::findOnEntity(t, EFFECT_START_CHARGE, true), nullptr);
}

TEST_F(TargetAbilityTest, EyeChargeLeavesAFullPartOneTurnShort) {
    Entity* e = rightBoard.createEntity(KIND_BOSS_PART, 27, -1, false, 0);
    ASSERT_NE(e, nullptr);
    BossPart* part = static_cast<BossPart*>(e);
    part->maxStrength = 40;
    part->strength = 30;
    part->turnsToCharge = 4;
    part->turnsCharged = 0;
    // The rows build on each other. First 30 + 5 = 35 stays under 40 and the charge is left at 0;
    // then 35 + 20 = 55 is capped at 40, and a full part jumps to 4 - 1 = 3 charged turns.
    struct Case {
        int32_t v;
        int32_t strength, charged;
    } cases[] = {{5, 35, 0}, {20, 40, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        StatusEffect* fx = StatusEffects::addToEntity(EFFECT_EYE_CHARGE, c.v, 1, TRIGGER_TIMED, part, true);
        ASSERT_NE(fx, nullptr);
        StatusEffectKeys::runRule(fx, part, nullptr);
        EXPECT_EQ(part->strength, c.strength);
        EXPECT_EQ(part->turnsCharged, c.charged);
    }
}

TEST_F(TargetAbilityTest, FeedingCallSummonsUnfedTargetsEarlyInTheCharge) {
    Entity* e = leftBoard.createEntity(KIND_BOSS_PART, 10, -1, false, 0);
    ASSERT_NE(e, nullptr);
    BossPart* part = static_cast<BossPart*>(e);
    part->player = &left;
    // Both flags are set beforehand so that the last check can see the call remove them.
    part->addFlags(EF_NO_CHARGE_GAIN | EF_BAR_HIDDEN);
    Target* fed = target(48, 0, 2);
    Target* a = target(48, 2, 2);
    Target* b = target(48, 4, 2);
    ASSERT_TRUE(fed && a && b) << "the feeding targets fit the board";
    // EFFECT_FEED_BOSS marks this target as fed already, so the call has to pass it over.
    StatusEffects::addToEntity(EFFECT_FEED_BOSS, 0, 1, TRIGGER_TIMED, fed, true);
    // The late charge comes first: with two turns charged nothing is handed out, so the same part
    // and targets can be used again with one turn charged.
    part->turnsCharged = 2;
    Combat::onChargeTurn(part, 1);
    EXPECT_EQ(StatusEffects::findOnEntity(a, EFFECT_FLY_TO_BOSS, true), nullptr) << "too late in the charge";
    part->turnsCharged = 1;
    Combat::onChargeTurn(part, 1);
    EXPECT_EQ(StatusEffects::findOnEntity(fed, EFFECT_FLY_TO_BOSS, true), nullptr);
    StatusEffect* first = StatusEffects::findOnEntity(a, EFFECT_FLY_TO_BOSS, true);
    StatusEffect* second = StatusEffects::findOnEntity(b, EFFECT_FLY_TO_BOSS, true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->value, 255);
    // The summoned targets start one after the other, 8 frames apart, not together.
    EXPECT_EQ(second->delay - first->delay, 8);
    EXPECT_FALSE(part->hasFlags(EF_NO_CHARGE_GAIN) || part->hasFlags(EF_BAR_HIDDEN));
}

}  // namespace
