/*
 * Checks single pieces of the battle board: damage, shields, death, charging, motion, checksums,
 * walls, lookup tables and refunds to the reserve. A typical case puts a unit on rightBoard with
 * the fixture's place(), overwrites its fields so that the numbers do not depend on loaded data,
 * calls one method and reads the fields back. The level file test stands apart, as it uses no
 * fixture, builds a data folder of its own and changes the working directory while it loads.
 */
#include "BattleFixture.h"

namespace {
TEST_F(BattleBoardTest, RowOfATallEntityIsItsBackMostCell) {
    Units* medium = place(3, 0, 1, 4);
    EXPECT_EQ(medium->getCol(), 1);
    EXPECT_EQ(medium->getRow(), 4);
    // The unit's row is 4 and it is two cells high, so the grid has to answer with the same
    // pointer for row 5.
    EXPECT_EQ(rightBoard.getCell(1, 5), medium);
}

// Plain damage subtracts, 9 - 4 = 5. With EF_HALF_KILLS a hit of 5, more than half of 9, kills
// outright, while a hit of 4 still leaves 5. With EF_FRAGILE a hit of 1 is enough. Negative damage
// heals past the old maximum, 9 + 3 = 12, and raises maxStrength with it.
TEST_F(BattleBoardTest, DamageRulesOfUnits) {
    struct Case {
        uint32_t flags;
        int32_t strength, damage;
        int32_t left;
    } cases[] = {
        {0, 9, 4, 5},
        {EF_HALF_KILLS, 9, 5, 0},
        {EF_HALF_KILLS, 9, 4, 5},
        {EF_FRAGILE, 9, 1, 0},
        {0, 9, -3, 12},
    };
    for (const Case& c : cases) {
        Units* u = place(0, 0, 0, 5);
        u->flags = c.flags;
        u->strength = u->maxStrength = (int16_t)c.strength;
        u->takeDamage(c.damage);
        EXPECT_EQ(u->strength, c.left) << c.flags << " " << c.damage;
        if (c.damage < 0) {
            EXPECT_EQ(u->maxStrength, c.left);
        }
        // The next case places its unit on the same cell, so this one has to leave first.
        rightBoard.removeEntity(u);
    }
}

// The shield's value of 3 counts on top of the strength, 9 + 3 = 12. A hit of 5 uses up those 3
// first and takes the other 2 from the unit, 9 - 2 = 7, and the spent effect is gone afterwards.
TEST_F(BattleBoardTest, ShieldTakesItsShareFirst) {
    Units* u = place(0, 0, 0, 5);
    u->flags = 0;
    u->strength = u->maxStrength = 9;
    StatusEffects::addToEntity(106, 3, 255, TRIGGER_PASSIVE, u, false);
    EXPECT_EQ(u->getEffectiveStrength(), 12);
    u->takeDamage(5);
    EXPECT_EQ(u->strength, 7);
    EXPECT_FALSE(StatusEffects::hasOnEntity(u, 106, true));
}

TEST_F(BattleBoardTest, DeathHandlerRunsOnce) {
    Units* u = place(0, 0, 0, 5);
    u->takeDamage(50);
    u->update();
    EXPECT_EQ(u->deathHandled, 1);
    u->deathHandled = 1;
    u->strength = 0;
    // The mark is already 1 and the strength 0, so another update must not count the death a
    // second time.
    u->update();
    EXPECT_EQ(u->deathHandled, 1);
}

// A turn adds the strength still missing divided by the turns still left, rounded. Because the gap
// is measured anew, rounding errors do not pile up: 4 goes to 6, 7, 9 and then exactly 10.
TEST_F(BattleBoardTest, ChargeTurnsRaiseStrengthInRoundedSteps) {
    Units* u = place(0, 0, 0, 5);
    u->maxStrength = 10;
    u->strength = 4;
    u->turnsToCharge = 4;
    u->turnsCharged = 0;
    int32_t seen[4];
    for (int32_t i = 0; i < 4; ++i) {
        u->chargeTurn(u);
        seen[i] = u->strength;
    }
    // (6 * 256 / 4 + 128) / 256 = 2, then (4 * 256 / 3 + 128) / 256 = 1 ...
    EXPECT_EQ(seen[0], 6);
    EXPECT_EQ(seen[3], 10);
    // A call beyond turnsToCharge must change neither the strength nor the turn counter.
    u->chargeTurn(u);
    EXPECT_EQ(u->strength, 10);
    EXPECT_EQ(u->turnsCharged, 4);
}

// The gap of 3 in y is smaller than the speed of 6. With x left as place() set it, one update ends
// in mode 1 at speed 18. With x still 20 away, the same update goes on to mode 6 and keeps the
// speed of 6.
TEST_F(BattleBoardTest, MotionModeFiveSwitchesToSixWhenXIsStillAway) {
    Units* u = place(0, 0, 0, 5);
    u->y = u->targetY - 3.0f;
    u->setMotion(5, 6.0f);
    u->update();
    EXPECT_EQ(u->motionMode, 1);
    EXPECT_EQ(u->speed, 18.0f);
    u->y = u->targetY - 3.0f;
    u->x = u->targetX - 20.0f;
    u->setMotion(5, 6.0f);
    u->update();
    EXPECT_EQ(u->motionMode, 6);
    EXPECT_EQ(u->speed, 6.0f);
}

TEST_F(BattleBoardTest, ChecksumSeesEveryFlagBit) {
    Units* u = place(0, 0, 0, 5);
    int32_t base = u->checksum();
    for (int32_t bit = 0; bit < 32; ++bit) {
        u->flags ^= 1u << bit;
        EXPECT_NE(u->checksum(), base) << bit;
        // Flipping the bit back keeps the cases apart, so base is compared with one changed bit at
        // a time.
        u->flags ^= 1u << bit;
    }
}

// Type 0 holds up to 10, so a strength of 11 moves the wall to type 1. Damage beyond what is left
// stops at 0 instead of going negative, and the state becomes 1.
TEST_F(BattleBoardTest, WallTypeFollowsItsStrength) {
    Entity* e = rightBoard.createEntity(KIND_WALL, 0, -1, false, 0);
    ASSERT_NE(e, nullptr);
    Wall* w = static_cast<Wall*>(e);
    w->forming = 0;
    EXPECT_EQ(w->getMaxStrength(0), 10);
    w->setStrength(10);
    EXPECT_EQ(w->type, 0);
    w->setStrength(11);
    EXPECT_EQ(w->type, 1);
    w->takeDamage(20);
    EXPECT_EQ(w->state, 1);
    EXPECT_EQ(w->strength, 0);
}

TEST_F(BattleBoardTest, MergedWallsAddTheirStrength) {
    Entity* front = rightBoard.createEntity(KIND_WALL, 0, -1, false, 0);
    Entity* rear = rightBoard.createEntity(KIND_WALL, 0, -1, false, 0);
    rightBoard.insertEntity(front, 2, 5, false);
    rightBoard.insertEntity(rear, 2, 4, false);
    static_cast<Wall*>(front)->forming = 0;
    static_cast<Wall*>(rear)->forming = 0;
    static_cast<Wall*>(front)->setStrength(10);
    static_cast<Wall*>(rear)->setStrength(6);
    static_cast<Wall*>(rear)->mergeInto(static_cast<Wall*>(front));
    // The merge takes a number of updates. The bound of 30 turns a merge that does not finish into
    // a failed check instead of an endless loop.
    for (int32_t i = 0; i < 30 && rear->active; ++i) rear->update();
    EXPECT_FALSE(rear->active);
    EXPECT_EQ(front->strength, 16);
    // The sum of 16 is above the 10 that type 0 can hold, so the front wall changes type as well.
    EXPECT_EQ(front->type, 1);
    EXPECT_EQ(front->state, 0);
}

// The refusal value differs by lookup: 255 for a type index, -1 for a sprite and 0 for a stat or
// level. A caller has to test for the one that belongs to its call.
TEST_F(BattleBoardTest, UnitTablesRefuseIndexesOutsideThem) {
    EXPECT_EQ(Units::typeIndexOf(7, 0), 255);
    EXPECT_EQ(Units::spriteId(0, 0, 3, 0), -1);
    EXPECT_EQ(Units::spriteId(9, 0, 0, 0), -1);
    EXPECT_EQ(Units::spriteId(3, 0, 2, 0), 342);
    EXPECT_EQ(Units::spriteId(4, 0, 1, 1), 570);
    EXPECT_EQ(Units::getUnitStat(0, 40, 1, 2), 0);
    EXPECT_EQ(Units::levelStat(-1, 0, 0, 0), 0);
    EXPECT_EQ(Units::typeFromName("TYPE_POWER_C"), 8);
    EXPECT_EQ(Units::typeFromName("NOT_A_NAME"), 255);
    EXPECT_EQ(Units::levelFromName("NOT_A_NAME"), 0);
    EXPECT_EQ(factionUnitCount(2), 5);
    EXPECT_EQ(Units::chargeSpriteId(1, 2), 394);
    record.bytes[2] = 9;  // a faction no table holds, as a forged profile could carry
    Human odd;
    GameBoard board(1, 8, 6);
    odd.init(1, nullptr, &board, PLAYER_HUMAN, &record);
    // The unit is still created for the unknown faction, but with type index 255 and no strength.
    Entity* e = board.createEntity(KIND_UNIT, 0, 0, false, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->typeIndex, 255);
    EXPECT_EQ(e->strength, 0);
    board.clear();
}

// Two kinds of refusal have to be told apart: 65 and -1 lie outside the table and give -1, while
// 48 lies inside it but has no pattern, so its width is 0 and its pattern null.
TEST_F(BattleBoardTest, FormationTableLimits) {
    EXPECT_EQ(Layout::getFormationWidth(65), -1);
    EXPECT_EQ(Layout::getFormationWidth(-1), -1);
    EXPECT_EQ(Layout::getFormationWidth(48), 0);
    EXPECT_EQ(Layout::getFormationPattern(48), nullptr);
    EXPECT_EQ(Layout::getFormationPattern(0)[0][2], 2);
    EXPECT_EQ(Layout::getFormationPattern(0)[1][3], -3);
    EXPECT_EQ(Layout::getFormationHeight(2), 3);
    EXPECT_EQ(Layout::getFormationSize(63), 6);
}
}  // namespace

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/DataDigest.h"

namespace {
TEST(UnitLevelFiles, ShortAndMissingFilesLeaveZeros) {
    namespace fs = std::filesystem;
    setDataDigestTestEnabled(false);
    // The process id keeps test processes that run at the same time out of each other's folder.
    fs::path root = fs::temp_directory_path() / ("tw_levels_" + std::to_string(::getpid()));
    fs::create_directories(root / "res" / "system");
    {
        std::ofstream full(root / "res" / "system" / "level.corvale", std::ios::binary);
        // The 225 bytes form 9 groups of 5 x 5, and each byte holds its own index, so a stat that
        // is read back shows which offset was used. Values above 127 must come back unsigned.
        for (int32_t i = 0; i < 225; ++i) full.put((char)i);
        std::ofstream shortFile(root / "res" / "system" / "level.kazmir", std::ios::binary);
        // Twelve bytes are two whole groups of five and two bytes over. The byte at offset 10
        // exists and holds 11, yet the stat there must read 0, because an incomplete group is
        // dropped.
        for (int32_t i = 0; i < 12; ++i) shortFile.put((char)(i + 1));
    }
    fs::path previous = fs::current_path();
    fs::current_path(root);
    Units::loadLevelTables();
    // The working directory has to leave the folder before the folder is deleted.
    fs::current_path(previous);
    fs::remove_all(root);
    EXPECT_EQ(Units::levelStat(0, 8, 4, 4), 224);  // 8 x 25 + 4 x 5 + 4
    EXPECT_EQ(Units::levelStat(0, 1, 2, 3), 38);
    EXPECT_EQ(Units::levelStat(1, 0, 1, 4), 10);
    EXPECT_EQ(Units::levelStat(1, 0, 2, 0), 0) << "the short file holds two groups of five";
    EXPECT_EQ(Units::levelStat(2, 0, 0, 1), 0) << "missing file";
}
}  // namespace

namespace {
// The bonus comes from the partner's percentage, not the unit's own: 10 x 1.25 = 12.5, rounded to
// 13, whereas its own 15 percent would not reach that. Before the group exists the unit counts
// itself alone.
TEST_F(BattleBoardTest, LinkedFormationsAddTheOthersLinkPercent) {
    Units* a = place(0, 0, 0, 5);
    Units* b = place(0, 1, 1, 5);
    a->strength = 10;
    a->linkPercent = 15;
    b->linkPercent = 25;
    EXPECT_EQ(a->getLinkCount(), 1);
    EXPECT_EQ(a->getLinkedStrength(), 10);
    rightBoard.groups[0]->count = 2;
    rightBoard.groups[0]->leaders[0] = a;
    rightBoard.groups[0]->leaders[1] = b;
    rightBoard.groupCount = 1;
    EXPECT_EQ(a->getLinkCount(), 2);
    EXPECT_EQ(a->getLinkedStrength(), 13);
    b->linkPercent = 0;
    EXPECT_EQ(a->getLinkedStrength(), 11) << "a zero bonus counts as one";
}

TEST_F(BattleBoardTest, RemovedEliteUnitsGoBackToTheReserve) {
    right.army[3].type = 3;
    right.army[3].count = 9;
    Units* u = place(3, 0, 0, 4);
    u->refundOnRemoval = 1;
    rightBoard.removeEntity(u);
    EXPECT_EQ(right.army[3].count, 10);
    Units* again = place(3, 0, 0, 4);
    again->refundOnRemoval = 1;
    rightBoard.removeEntity(again);
    EXPECT_EQ(right.army[3].count, 10) << "never beyond the type's largest reserve";
    // The count is set well below the largest reserve of 10, so that the missing refund can only
    // come from EF_DISCARDED and not from the cap.
    right.army[3].count = 2;
    Units* discarded = place(3, 0, 0, 4);
    discarded->refundOnRemoval = 1;
    discarded->addFlags(EF_DISCARDED);
    rightBoard.removeEntity(discarded);
    EXPECT_EQ(right.army[3].count, 2);
}
}  // namespace
