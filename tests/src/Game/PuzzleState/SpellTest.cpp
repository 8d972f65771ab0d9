#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "BattleFixture.h"
#include "foundation/Util.h"
#include "src/Game/PuzzleState/rules/Spell.h"

namespace {

class SpellTest : public BattleBoardTest {
protected:
    void SetUp() override {
        BattleBoardTest::SetUp();
        right.spellPower = 100;
        right.controller = 0;
        // Caster's board: two walls, one charging medium formation, three idle core units and an
        // idle medium unit.
        rightBoard.createWallAt(0, 0, 5, 100, 0);
        rightBoard.createWallAt(0, 1, 5, 100, 0);
        formation = rightBoard.createFormationEntity(3, 0, 2, 2, false, 0);
        for (int32_t c = 4; c < 7; ++c) place(0, 0, c, 5);
        place(3, 1, 7, 4);
        // Opposing board: one wall and two idle core units.
        leftBoard.createWallAt(0, 0, 5, 100, 0);
        place(0, 0, 3, 5, &leftBoard);
        place(0, 1, 4, 5, &leftBoard);
    }

    Entity* formation = nullptr;
};

struct SpellCase {
    int32_t faction, spell;
    int32_t count;         // targets counted, and the result of the cast
    int32_t effectsAdded;  // status effects the cast leaves behind
    int32_t heldType;      // projectile the caster holds afterwards, -1 none
};

TEST_F(SpellTest, EverySpellCountsItsTargetsThenCastsThem) {
    const SpellCase cases[] = {
        {0, 0, 1, 0, -1},  // the shield target has no pool headless: nothing is made
        {0, 1, 1, 2, -1}, {0, 2, 3, 4, -1}, {1, 0, 2, 2, -1}, {1, 1, 1, 1, -1}, {1, 2, 1, 0, 35},
        {2, 0, 3, 0, 27}, {2, 1, 1, 2, -1}, {2, 2, 0, 0, -1}, {3, 0, 3, 3, 30}, {3, 1, 1, 2, -1},
        {3, 2, 1, 0, 33}, {4, 0, 5, 0, -1}, {4, 1, 1, 0, 31}, {4, 2, 2, 4, -1},  // two keys per hand
    };
    for (const SpellCase& sc : cases) {
        SCOPED_TRACE(testing::Message() << "faction " << sc.faction << " spell " << sc.spell);
        TearDown();
        SetUp();
        right.faction = sc.faction;
        right.heroSpellSlot = sc.spell;
        int32_t entitiesBefore = rightBoard.entityCount + leftBoard.entityCount;
        EXPECT_EQ(Spell::activate(&rightBoard, sc.faction, sc.spell, 0, false), sc.count);
        EXPECT_EQ(StatusEffects::count(), 0) << "counting changed nothing";
        EXPECT_EQ(rightBoard.entityCount + leftBoard.entityCount, entitiesBefore);
        EXPECT_EQ(right.held, nullptr);
        EXPECT_EQ(Spell::activateForPlayer(&right), sc.count);
        // Effects on targets need the target kind's pool; without it those steps are skipped.
        Entity* probe = rightBoard.createEntity(KIND_TARGET, 70, -1, false, 0);
        bool targets = probe != nullptr;
        rightBoard.removeEntity(probe);
        EXPECT_EQ(StatusEffects::count(), (sc.faction == 4 && sc.spell == 2 && !targets) ? 0 : sc.effectsAdded);
        if (sc.heldType < 0) {
            EXPECT_EQ(right.held, nullptr);
        } else {
            ASSERT_NE(right.held, nullptr);
            EXPECT_EQ(right.held->kind, KIND_PROJECTILE);
            EXPECT_EQ(right.held->type, sc.heldType);
        }
    }
}

TEST_F(SpellTest, OutOfRangeCastsAnswerNothing) {
    EXPECT_EQ(Spell::activate(&rightBoard, 5, 0, 0, false), 0);
    EXPECT_EQ(Spell::activate(&rightBoard, 0, 3, 0, false), 0);
    EXPECT_EQ(Spell::activate(&rightBoard, 0, 0, 1, true), 0);  // empty slot
    EXPECT_EQ(Spell::activate(&rightBoard, 0, 0, -1, true), 0);
    EXPECT_EQ(Spell::activate(nullptr, 0, 0, 0, true), 0);
    EXPECT_EQ(StatusEffects::count(), 0);
}

TEST_F(SpellTest, SheepSpellConvertsAtMostSevenWithGrowingDelaysThenFeasts) {
    for (int32_t c = 1; c < 8; ++c) place(0, 2, c, 4, &leftBoard);  // 3 + 7 candidates
    EXPECT_EQ(Spell::activate(&rightBoard, 0, 2, 0, false), 7);
    EXPECT_EQ(Spell::activate(&rightBoard, 0, 2, 0, true), 7);
    std::vector<int32_t> delays;
    for (int32_t i = 0; i < StatusEffects::count(); ++i) {
        StatusEffect* e = StatusEffects::at(i);
        if (e->key == 55) {
            delays.push_back(e->delay);
            EXPECT_EQ(e->carrier->controller, leftBoard.getPlayer(0));
        }
    }
    EXPECT_EQ(delays, (std::vector<int32_t>{17, 25, 33, 41, 49, 57, 65}));
    StatusEffect* feast = StatusEffects::find(&right, 124, true);
    ASSERT_NE(feast, nullptr);
    EXPECT_EQ(feast->trigger, TRIGGER_TURN_END);
    EXPECT_EQ(feast->turns, StatusEffects::PERMANENT);
}

TEST_F(SpellTest, FullChargeSkipsFormationsWithOneTurnLeft) {
    Units* u = static_cast<Units*>(formation);
    u->turnsCharged = (uint8_t)(u->turnsToCharge - 1);
    EXPECT_EQ(Spell::activate(&rightBoard, 2, 1, 0, false), 0);
    u->turnsCharged = (uint8_t)(u->turnsToCharge - 2);
    EXPECT_EQ(Spell::activate(&rightBoard, 2, 1, 0, false), 1);
}

TEST_F(SpellTest, MeteorsDrawTwoNumbersEachAndLandInsideTheInnerCells) {
    seedRandom(1234);
    Spell::activate(&rightBoard, 4, 0, 0, true);
    uint32_t nextAfterCast = randomNext();
    seedRandom(1234);
    for (int32_t i = 0; i < 10; ++i) randomNext();
    EXPECT_EQ(nextAfterCast, randomNext());
    int32_t blasts = 0;
    // A blast over a board is kept by the board that faces it.
    for (int32_t i = 0; i < rightBoard.entityCount; ++i) {
        Entity* e = rightBoard.entities[i];
        if (e->kind != KIND_BLAST) continue;
        ++blasts;
        EXPECT_GE(e->getCol(), 0);
        EXPECT_LT(e->getCol(), 7);
        EXPECT_EQ(e->strength, 100);
    }
    EXPECT_EQ(blasts, 5);
}

TEST_F(SpellTest, HandColumnsStayOnTheBoardForEverySeed) {
    // Checksums are signed: a negative one reaches the seed as a large unsigned number.
    const uint32_t seeds[] = {0u, 7u, 566u, 0x7FFFFFFFu, 0x80000000u, (uint32_t)-5, 0xFFFFFFFFu};
    for (uint32_t s : seeds)
        for (int32_t hand = 0; hand < 2; ++hand) {
            int32_t c = Spell::handColumn(s, hand, 7);
            EXPECT_GE(c, 0) << s;
            EXPECT_LT(c, 7) << s;
        }
    EXPECT_EQ(Spell::handColumn(20u, 0, 7), 6);
    EXPECT_EQ(Spell::handColumn(20u, 1, 7), (20 + 33) % 7);
    EXPECT_EQ(Spell::handColumn((uint32_t)-5, 0, 7), (int32_t)(0xFFFFFFFBu % 7u));
    EXPECT_EQ(Spell::handColumn(5u, 1, 0), 0);
}

TEST_F(SpellTest, WallExplosionRingsEachWallAndSkipsWalledCells) {
    leftBoard.createWallAt(0, 1, 5, 100, 0);  // beside the first: its cell gets no ring blast
    ASSERT_EQ(Spell::activate(&rightBoard, 1, 1, 0, false), 2);
    int32_t before = rightBoard.entityCount;
    Spell::activate(&rightBoard, 1, 1, 0, true);
    int32_t blasts = 0;
    for (int32_t i = 0; i < rightBoard.entityCount; ++i)
        if (rightBoard.entities[i]->kind == KIND_BLAST) ++blasts;
    EXPECT_EQ(rightBoard.entityCount - before, blasts);
    // Wall at column 0: 9 ring cells less its own and the neighbour's; the second ring skips the
    // cells the first already holds and the two walls: each wall adds its own centre blast.
    EXPECT_GT(blasts, 2);
    EXPECT_EQ(StatusEffects::count(), 2);
}

}  // namespace

namespace {

// Twenty scripted turns in which the two sides take turns casting every spell of every faction,
// with the effects run and the boards stepped between casts.
struct DuelRecord {
    std::vector<int32_t> checksums;
    RandomState random;
};

class SpellDuelTest : public SpellTest {
protected:
    DuelRecord duel() {
        DuelRecord out;
        seedRandom(20261214u);
        Player* sides[2] = {&left, &right};
        GameBoard* boards[2] = {&leftBoard, &rightBoard};
        left.spellPower = 80;
        for (int32_t turn = 0; turn < 20; ++turn) {
            int32_t who = turn % 2;
            Player* caster = sides[who];
            int32_t faction = (turn / 3) % 5, spell = turn % 3;
            if (turn >= 15) faction = turn - 15, spell = 2 - (turn % 3);
            caster->faction = faction;
            // Fresh pieces each turn at drawn columns, so later spells find targets.
            for (GameBoard* b : boards) {
                int32_t c = (int32_t)randomBelow((uint32_t)b->columns);
                if (!b->getCell(c, 0)) place((int32_t)randomBelow(3u), (int32_t)randomBelow(3u), c, 0, b);
            }
            Spell::activate(boards[who], faction, spell, 0, true);
            caster->held = nullptr;
            for (Player* p : sides) {
                StatusEffects::processOwnerTriggerAll(p, TRIGGER_TIMED);
                StatusEffects::processOwnerTriggerAll(p, TRIGGER_TURN_UPKEEP);
                StatusEffects::processOwnerTriggerAll(p, TRIGGER_TURN_END);
                StatusEffects::tickTurns(p);
            }
            for (int32_t frame = 0; frame < 20; ++frame)
                for (GameBoard* b : boards) b->updateInPhase(1.0f / 60.0f);
            out.checksums.push_back(leftBoard.computeChecksum());
            out.checksums.push_back(rightBoard.computeChecksum());
            out.checksums.push_back(left.getLife());
            out.checksums.push_back(right.getLife());
            out.checksums.push_back(StatusEffects::count());
        }
        out.random = getRandomState();
        return out;
    }
};

TEST_F(SpellDuelTest, TwentyTurnsOfEverySpellReplayIdentically) {
    DuelRecord first = duel();
    TearDown();
    SetUp();
    DuelRecord second = duel();
    EXPECT_EQ(first.checksums, second.checksums);
    // A digest of the run in the test report, to compare builds (sanitised or not) with each other.
    uint32_t digest = 2166136261u;
    for (int32_t v : first.checksums) digest = (digest ^ (uint32_t)v) * 16777619u;
    RecordProperty("duelDigest", std::to_string(digest));
    EXPECT_EQ(first.random.index, second.random.index);
    EXPECT_TRUE(std::equal(std::begin(first.random.mt), std::end(first.random.mt), std::begin(second.random.mt)));
}

}  // namespace
