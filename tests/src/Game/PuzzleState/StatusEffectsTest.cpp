/*
 * Drives the status effect store through a battle fixture: effects are attached to units or to the
 * player `right`, aged by direct calls or by board phases, and then looked up again. The store is
 * static and shared, so exact counts hold only when a test starts with it empty, and the table
 * test clears it between cases. addToEntity and addToOwner take key, value, turns, trigger and
 * holder, then an argument that asks for stacking. They return the live record, or null when
 * refused, and processing can remove that record later.
 */
#include "BattleFixture.h"

namespace {
TEST_F(BattleBoardTest, StackingAddsToTheExistingRecordExceptForTheKeysThatNeverStack) {
    Units* u = place(0, 0, 0, 5);
    StatusEffect* first = StatusEffects::addToEntity(7, 2, 3, TRIGGER_PASSIVE, u, true);
    // The second add finds the key 7 record and sums into it: turns 3 + 4 = 7 and value 2 + 5 = 7.
    // The trigger of the first add stays.
    StatusEffect* again = StatusEffects::addToEntity(7, 5, 4, TRIGGER_TIMED, u, true);
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->turns, 7);
    EXPECT_EQ(first->value, 7);
    EXPECT_EQ(first->trigger, TRIGGER_PASSIVE);
    // Key 76 gets a second record even though stacking is asked for.
    StatusEffect* a = StatusEffects::addToEntity(76, 1, 1, TRIGGER_PASSIVE, u, true);
    StatusEffect* b = StatusEffects::addToEntity(76, 1, 1, TRIGGER_PASSIVE, u, true);
    EXPECT_NE(a, b);
    // With stacking off a new record is made although key 7 is already on the unit.
    StatusEffect* unstacked = StatusEffects::addToEntity(7, 1, 1, TRIGGER_PASSIVE, u, false);
    EXPECT_NE(unstacked, first);
}

TEST_F(BattleBoardTest, FlagEffectsAddTheirBitsAndKeepThemWhenStacked) {
    Units* u = place(0, 0, 0, 5);
    EXPECT_FALSE(u->hasFlags(EF_NO_LABEL));
    // For TRIGGER_FLAGS the second argument lands in flagBits and the value stays 0.
    StatusEffect* e = StatusEffects::addToEntity(30, EF_NO_LABEL, 2, TRIGGER_FLAGS, u, true);
    EXPECT_EQ(e->flagBits, EF_NO_LABEL);
    EXPECT_EQ(e->value, 0);
    EXPECT_TRUE(u->hasFlags(EF_NO_LABEL));
    // The unit's own flags word stays untouched, so hasFlags has to look at the carried effects as
    // well.
    EXPECT_EQ(u->flags & EF_NO_LABEL, 0u);
    // Stacking a flag effect adds only turns, 2 + 3 = 5; EF_FIXED is not merged into the record.
    StatusEffects::addToEntity(30, EF_FIXED, 3, TRIGGER_FLAGS, u, true);
    EXPECT_EQ(e->flagBits, EF_NO_LABEL);
    EXPECT_EQ(e->turns, 5);
}

TEST_F(BattleBoardTest, UntouchableCarriersAreHiddenFromLookUpsButKeepTheirFlags) {
    Units* u = place(0, 0, 0, 5);
    StatusEffects::addToEntity(50, 1, 2, TRIGGER_PASSIVE, u, false);
    StatusEffects::addToEntity(51, EF_NO_LABEL, 2, TRIGGER_FLAGS, u, false);
    // The flag is set after the effects are attached, so the records exist and only the look-ups
    // change. Passing true as the last look-up argument finds them all the same.
    u->addFlags(EF_UNTOUCHABLE);
    EXPECT_FALSE(StatusEffects::hasOnEntity(u, 50, false));
    EXPECT_TRUE(StatusEffects::hasOnEntity(u, 50, true));
    EXPECT_FALSE(StatusEffects::has(&right, 50, false));
    EXPECT_TRUE(u->hasFlags(EF_NO_LABEL));
}

TEST_F(BattleBoardTest, TheHundredTwentyEighthEffectIsRefusedAndNothingStacks) {
    Units* u = place(0, 0, 0, 5);
    StatusEffect* stackTarget = StatusEffects::addToEntity(7, 1, 1, TRIGGER_PASSIVE, u, true);
    // One record exists already, so the loop adds ADD_LIMIT - 1 = 126 more and the store holds
    // 127. The keys 201 to 326 differ from key 7 and from each other.
    for (int32_t i = 1; i < StatusEffects::ADD_LIMIT; ++i)
        ASSERT_NE(StatusEffects::addToOwner(200 + i, 0, 5, TRIGGER_PASSIVE, &right, false), nullptr) << i;
    EXPECT_EQ(StatusEffects::count(), 127);
    EXPECT_EQ(StatusEffects::addToOwner(9, 0, 5, TRIGGER_PASSIVE, &right, false), nullptr);
    // Stacking onto the existing record would need no new slot, yet it is refused too, and the
    // record keeps its single turn.
    EXPECT_EQ(StatusEffects::addToEntity(7, 1, 1, TRIGGER_PASSIVE, u, true), nullptr);
    EXPECT_EQ(stackTarget->turns, 1);
}

TEST_F(BattleBoardTest, ExpiryFollowsTurnsProcessingAndTicks) {
    // Each row runs `processings` calls of process and then `ticks` calls of tickTurns on one
    // fresh effect. turnsAfter is compared only for rows that expect the effect to survive.
    struct Case {
        const char* name;
        int32_t trigger, turns;
        int32_t processings, ticks;
        bool persistent;
        bool alive;
        int32_t turnsAfter;
    } cases[] = {
        {"timed once", TRIGGER_TIMED, 1, 1, 0, true, false, 0},
        {"step twice of three", TRIGGER_ON_STEP, 3, 2, 0, true, true, 1},
        {"turn start is not counted by processing", TRIGGER_TURN_START, 1, 3, 0, true, true, 1},
        {"tick to zero", TRIGGER_PASSIVE, 2, 0, 2, true, false, 0},
        {"tick keeps one", TRIGGER_PASSIVE, 2, 0, 1, true, true, 1},
        {"permanent", TRIGGER_PASSIVE, 255, 0, 3, true, true, 255},
        {"zero is purged at the tick", TRIGGER_PASSIVE, 0, 0, 1, true, false, 0},
        {"not persistent", TRIGGER_PASSIVE, 9, 0, 1, false, false, 0},
    };
    for (const Case& c : cases) {
        StatusEffects::removeAll();
        StatusEffect* e = StatusEffects::addToOwner(40, 1, c.turns, c.trigger, &right, false);
        ASSERT_NE(e, nullptr);
        // Persistence is set by hand: without it the effect goes at the first tick, even with 9
        // turns left.
        e->persistent = c.persistent ? 1 : 0;
        // process may remove the record, after which `e` must not be used. The store holds just
        // this one effect, so a count of 0 ends the loop in time.
        for (int32_t i = 0; i < c.processings && StatusEffects::count() > 0; ++i) StatusEffects::process(e, nullptr);
        for (int32_t i = 0; i < c.ticks; ++i) StatusEffects::tickTurns(&right);
        StatusEffect* found = StatusEffects::find(&right, 40, true);
        EXPECT_EQ(found != nullptr, c.alive) << c.name;
        if (found && c.alive) {
            EXPECT_EQ(found->turns, c.turnsAfter) << c.name;
        }
    }
}

TEST_F(BattleBoardTest, OrderedPassesNumberEntitiesInListOrderAndPlayerEffectsFirst) {
    Units* a = place(0, 0, 0, 5);
    Units* b = place(0, 1, 1, 5);
    Units* hidden = place(0, 2, 2, 5);
    // The effect on `b` is added first on purpose: the numbers must follow the order of the
    // entities, not the order in which effects were added.
    StatusEffect* onB = StatusEffects::addToEntity(60, 0, 5, TRIGGER_TURN_START, b, false);
    StatusEffect* onA = StatusEffects::addToEntity(61, 0, 5, TRIGGER_TURN_START, a, false);
    StatusEffect* onA2 = StatusEffects::addToEntity(62, 0, 5, TRIGGER_TURN_START, a, false);
    StatusEffect* owner = StatusEffects::addToOwner(63, 0, 5, TRIGGER_TURN_START, &right, false);
    StatusEffect* other = StatusEffects::addToEntity(64, 0, 5, TRIGGER_TURN_UPKEEP, a, false);
    StatusEffect* skipped = StatusEffects::addToEntity(65, 0, 5, TRIGGER_TURN_START, hidden, false);
    hidden->addFlags(EF_UNTOUCHABLE);
    // Two visible carriers give two slots: both effects on `a` share 0 and `b` gets 1. The
    // player's effect shares slot 0, while the other trigger and the untouchable carrier keep -1.
    EXPECT_EQ(StatusEffects::assignOrder(&right, TRIGGER_TURN_START, 0), 2);
    EXPECT_EQ(onA->order, 0);
    EXPECT_EQ(onA2->order, 0);
    EXPECT_EQ(onB->order, 1);
    EXPECT_EQ(owner->order, 0);
    EXPECT_EQ(other->order, -1);
    EXPECT_EQ(skipped->order, -1);

    StatusEffects::removeAll();
    StatusEffects::addToOwner(63, 0, 5, TRIGGER_TURN_START, &right, false);
    EXPECT_EQ(StatusEffects::assignOrder(&right, TRIGGER_TURN_START, 0), 1) << "a player effect alone still takes a slot";
    StatusEffects::removeAll();
    EXPECT_EQ(StatusEffects::assignOrder(&right, TRIGGER_TURN_START, 0), 0);
}

TEST_F(BattleBoardTest, DelayedEffectsHoldTheBoardAndFireOnce) {
    StatusEffect* e = StatusEffects::addToOwner(73, 2, 1, TRIGGER_TIMED, &right, false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->delay, 3);
    EXPECT_TRUE(StatusEffects::hasPendingDelay(&right));
    // The first two calls bring the delay from 3 to 1 with the effect still stored; the third one
    // fires it.
    StatusEffects::updateVisuals(&right);
    StatusEffects::updateVisuals(&right);
    EXPECT_EQ(StatusEffects::count(), 1);
    StatusEffects::updateVisuals(&right);
    EXPECT_EQ(StatusEffects::count(), 0) << "fired at delay 1, its one turn used up";
}

TEST_F(BattleBoardTest, DeathRemovesEffectsOnTheCarrierAndFromItsSource) {
    Units* victim = place(0, 0, 0, 5);
    Units* caster = place(0, 1, 1, 5);
    StatusEffects::addToEntity(70, 1, 5, TRIGGER_PASSIVE, victim, false);
    StatusEffect* fromCaster = StatusEffects::addToEntity(71, 1, 5, TRIGGER_PASSIVE, caster, false);
    // This effect sits on the surviving unit and is tied to the victim only through its source, so
    // removal has to check both links.
    fromCaster->source = victim;
    victim->takeDamage(100);
    EXPECT_EQ(victim->state, 1);
    // The damage sets state 1 at once, but the effects are cleared later, while the dying unit is
    // updated.
    victim->update();
    victim->update();
    EXPECT_EQ(StatusEffects::count(), 0);
    EXPECT_EQ(victim->deathHandled, 1);
}

TEST_F(BattleBoardTest, WallsTakeTheUnitsTriggerNineEffects) {
    Units* u[3];
    // Three matching units side by side in row 5, columns 0 to 2, become three wall pieces. The
    // effects sit on the middle unit, so column 1 is the cell to check.
    for (int32_t c = 0; c < 3; ++c) u[c] = place(0, 2, c, 5);
    StatusEffects::addToEntity(80, 3, 2, TRIGGER_ON_WALL, u[1], false);
    StatusEffects::addToEntity(81, 3, 2, TRIGGER_PASSIVE, u[1], false);
    recognise(rightBoard);
    ASSERT_EQ(rightBoard.countEntitiesOfKind(KIND_WALL, -1), 3);
    Entity* middle = rightBoard.getCell(1, 5);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->kind, KIND_WALL);
    EXPECT_TRUE(StatusEffects::hasOnEntity(middle, 80, true));
    EXPECT_FALSE(StatusEffects::hasOnEntity(middle, 81, true));
}

TEST_F(BattleBoardTest, FormationLeadersTakeTheMembersEffects) {
    // Three matching units fill rows 3 to 5 of column 2. The one in row 5 leads the formation and
    // receives the key 90 effect from the rear unit.
    Units* back = place(0, 0, 2, 3);
    place(0, 0, 2, 4);
    Units* front = place(0, 0, 2, 5);
    StatusEffects::addToEntity(90, 4, 2, TRIGGER_PASSIVE, back, false);
    StatusEffects::addToEntity(64, 1, 2, TRIGGER_PASSIVE, back, false);
    recognise(rightBoard);
    EXPECT_TRUE(StatusEffects::hasOnEntity(front, 90, true));
    EXPECT_FALSE(StatusEffects::hasOnEntity(front, 64, true));
    EXPECT_FALSE(StatusEffects::hasOnEntity(back, 64, true)) << "the trap key is dropped";
}
}  // namespace

namespace {
TEST_F(BattleBoardTest, TurnStartEffectsFireOneEntityEveryThreeFramesAndPhaseFiveTicks) {
    Units* a = place(0, 0, 0, 5);
    Units* b = place(0, 1, 1, 5);
    StatusEffects::addToEntity(60, 0, 4, TRIGGER_TURN_START, a, false);
    StatusEffect* onB = StatusEffects::addToEntity(61, 0, 4, TRIGGER_TURN_START, b, false);
    // idleFrames serves as the probe: processing an effect resets its carrier's count, while a
    // unit left alone keeps counting up from 100.
    a->idleFrames = b->idleFrames = 100;
    rightBoard.setPhase(3);
    EXPECT_FALSE(rightBoard.orderedEffectsDone());
    rightBoard.updateInPhase(1.0f / 60.0f);
    EXPECT_LT(a->idleFrames, 5) << "processed at phase frame 0";
    EXPECT_GT(b->idleFrames, 100);
    rightBoard.updateInPhase(1.0f / 60.0f);
    rightBoard.updateInPhase(1.0f / 60.0f);
    EXPECT_GT(b->idleFrames, 100);
    rightBoard.updateInPhase(1.0f / 60.0f);
    EXPECT_LT(b->idleFrames, 5) << "processed at phase frame 3";
    // Each of the two slots takes three frames, so the pass is over by the seventh update.
    for (int32_t i = 0; i < 3; ++i) rightBoard.updateInPhase(1.0f / 60.0f);
    EXPECT_TRUE(rightBoard.orderedEffectsDone());
    rightBoard.setPhase(5);
    // Firing at the turn start used up no turn; entering phase 5 does, 4 - 1 = 3.
    EXPECT_EQ(onB->turns, 3);
}
}  // namespace

namespace {
TEST_F(BattleBoardTest, SpreadingReachesTheIdleUnitsBesideTheCarrier) {
    Units* centre = place(0, 0, 3, 4);
    Units* front = place(0, 1, 3, 5);
    Units* back = place(0, 1, 3, 3);
    Units* left = place(0, 2, 2, 4);
    Units* right = place(0, 2, 4, 4);
    Units* diagonal = place(0, 2, 4, 5);
    Units* busy = place(0, 1, 2, 5);
    busy->state = 2;
    StatusEffects::addToEntity(12, 3, 2, TRIGGER_PASSIVE, centre, false);
    // The local unit named `right` hides the fixture's player, hence `this->`.
    StatusEffects::spreadKey(&this->right, 12);
    for (Units* u : {front, back, left, right}) EXPECT_TRUE(StatusEffects::hasOnEntity(u, 12, true));
    EXPECT_FALSE(StatusEffects::hasOnEntity(diagonal, 12, true));
    EXPECT_FALSE(StatusEffects::hasOnEntity(busy, 12, true));
    int32_t count = StatusEffects::count();
    // The units at (3,5) and (4,4) now carry the key as well, and both touch the diagonal cell
    // (4,5).
    StatusEffects::spreadKey(&this->right, 12);
    EXPECT_GT(StatusEffects::count(), count) << "the second wave goes one cell further";
    EXPECT_TRUE(StatusEffects::hasOnEntity(diagonal, 12, true));
}
}  // namespace
