/*
 * Drives one PuzzleState through complete battles and checks the state that each stage leaves
 * behind. A test sets up the sides, hands over four profile records and the settings, and calls
 * preload; the tests that play on then call enter and step update until the turn state is the one
 * they want. Preload reads the record, the settings and the registered environment, so these have
 * to be in place before it. Several tests exit and set up again on the same object, and TearDown
 * calls exit once more, so exit must bear being repeated.
 */
#include <gtest/gtest.h>

#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"

namespace {
// Answers the battle's questions from plain fields, which a test sets before preload. The hint
// calls ignore the pages and only remember whether the mode is on.
class CampaignEnvironment : public BattleEnvironment {
public:
    bool campaignMode() const override { return campaign; }
    int32_t pendingEncounter() const override { return encounter; }
    void showBattleHint(const int32_t*, int32_t) override { hintMode = true; }
    void endBattleHint() override { hintMode = false; }
    bool campaign = false;
    bool hintMode = false;
    int32_t encounter = -1;
};

class BattleSetup : public ::testing::Test {
protected:
    void SetUp() override {
        Layout::initTables();
        StatusEffects::init();
        // The battle gets a pointer to a member of the fixture, so TearDown has to unregister it
        // before the fixture is destroyed.
        setBattleEnvironment(&env);
        // The low ten bits hold the life and the bits above them the army size, low byte first: 4
        // x 1024 + 120 = 4216, stored as 0x78 and 0x10.
        uint16_t word = (4 << 10) | 120;
        record.bytes[0] = (uint8_t)word;
        record.bytes[1] = (uint8_t)(word >> 8);
    }
    void TearDown() override {
        // Exit comes before the environment is taken away, because it ends the hint mode through
        // it.
        battle.exit();
        setBattleEnvironment(nullptr);
    }
    void oneVsOne(uint8_t layoutSide0) {
        battle.setupBattle1vs1(PLAYER_AI, PLAYER_HUMAN, &queue, -1);
        for (int32_t i = 0; i < 4; ++i) battle.setProfileRecord(i, record);
        // Byte 2 is the layout of side 0 and byte 3 that of side 1, which stays 0 here.
        uint8_t settings[12] = {0, 0, layoutSide0, 0};
        battle.setBattleSettings(0, settings);
    }
    CampaignEnvironment env;
    BattleProfileRecord record;
    SinglePlayerActionQueue queue;
    PuzzleState battle;
};

TEST_F(BattleSetup, ShortBoardsOnlyInOneAgainstOne) {
    oneVsOne(48);
    battle.preload();
    EXPECT_EQ(battle.getBoard(0)->rows, 5);
    EXPECT_EQ(battle.getBoard(1)->rows, 6);
    battle.exit();

    const int32_t kinds[4] = {PLAYER_AI, PLAYER_HUMAN, PLAYER_AI, PLAYER_HUMAN};
    const int32_t controllers[4] = {-1, 0, -1, 1};
    battle.setupBattle2vs2(kinds, controllers, &queue, -1);
    for (int32_t i = 0; i < 4; ++i) battle.setProfileRecord(i, record);
    uint8_t settings[12] = {0, 0, 48, 0};
    battle.setBattleSettings(0, settings);
    battle.preload();
    EXPECT_EQ(battle.getBoard(0)->rows, 6);
    EXPECT_EQ(battle.getBoard(0)->columns, 9);
    for (int32_t i = 0; i < 4; ++i) {
        Player* p = battle.getPlayer(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getMaxLife(), 60) << "half of 120";
        EXPECT_EQ(p->armySize, 18);
        // Players 0 and 2 share board 0, players 1 and 3 board 1. The first opponent is the first
        // player of the other side, so player 2 faces player 1 and not player 3.
        EXPECT_EQ(p->getBoard(), battle.getBoard(i % 2));
        EXPECT_EQ(p->getOpponent(0), battle.getPlayer(i % 2 == 0 ? 1 : 0));
    }
    EXPECT_EQ(battle.getPlayer(3)->controller, 1);
}

// Quick battles keep "no layout" as the settings byte 255: the boards get their armies and nothing
// from a layout record (once, every cell of both boards held a unit of the empty record).
TEST_F(BattleSetup, ASettingsLayoutOf255IsNoLayout) {
    battle.setupBattle1vs1(PLAYER_AI, PLAYER_HUMAN, &queue, -1);
    for (int32_t i = 0; i < 4; ++i) battle.setProfileRecord(i, record);
    const uint8_t settings[12] = {0, 0, 255, 255};
    battle.setBattleSettings(0, settings);
    battle.preload();
    for (int32_t side = 0; side < 2; ++side) {
        EXPECT_EQ(Layout::getCachedLayout(side), -1);
        EXPECT_EQ(battle.getBoard(side)->countThreats(0), 4) << "the army of 4, side " << side;
    }
    EXPECT_EQ(battle.getBoard(0)->rows, 6);
}

TEST_F(BattleSetup, NoTurnClockInCampaignMode) {
    oneVsOne(0);
    battle.setTurnClock(60.0f);
    battle.preload();
    EXPECT_EQ(battle.getPlayer(1)->turnTimeLimit, 60.0f);
    battle.exit();
    env.campaign = true;
    oneVsOne(0);
    battle.setTurnClock(60.0f);
    battle.preload();
    EXPECT_EQ(battle.getPlayer(1)->turnTimeLimit, -1.0f);
}

TEST_F(BattleSetup, AnAbortedPreloadLeavesAConsistentState) {
    oneVsOne(0);
    // The check says yes at its first call, so no player may exist afterwards, while both action
    // slots must already be reset.
    battle.setAbortCheck([] { return true; });
    battle.preload();
    battle.setAbortCheck(nullptr);
    EXPECT_EQ(battle.getTurnState(), TS_START);
    EXPECT_EQ(battle.getPlayer(0), nullptr);
    EXPECT_EQ(battle.currentActions[0].code, ACTION_NONE);
    EXPECT_EQ(battle.currentActions[1].code, ACTION_NONE);
    EXPECT_EQ(battle.currentActions[1].team, 1);
}

TEST_F(BattleSetup, TheSpecialBackdropServesItsEncounterOnce) {
    battle.setBattleBackground(200, 12);
    env.encounter = 12;
    oneVsOne(0);
    battle.preload();
    EXPECT_EQ(battle.backdropInUse, 200);
    battle.exit();
    // The encounter is still 12, yet the backdrop falls back to 190: the first battle used the
    // request up.
    oneVsOne(0);
    battle.preload();
    EXPECT_EQ(battle.backdropInUse, 190);
    battle.exit();
    battle.setBattleBackground(201, 13);
    oneVsOne(0);
    battle.preload();
    EXPECT_EQ(battle.backdropInUse, 190) << "the pending encounter is another one";
}

TEST_F(BattleSetup, TheFirstSideMovesWithOneMoveFewer) {
    oneVsOne(0);
    battle.preload();
    battle.enter();
    // The cap of 4000 steps, about 68 seconds of battle time, turns a stuck opening into a failed
    // assertion instead of an endless loop.
    for (int32_t i = 0; i < 4000 && battle.getTurnState() != TS_TURN; ++i) battle.update(0.017f);
    ASSERT_EQ(battle.getTurnState(), TS_TURN);
    EXPECT_EQ(battle.getActiveSide(), 1);
    EXPECT_EQ(battle.getActivePlayer()->getMovesLeft(), 2);
    EXPECT_EQ(battle.checkOutcome(), -1);
    battle.getPlayer(1)->setLife(0);
    battle.getPlayer(0)->setLife(0);
    EXPECT_EQ(battle.checkOutcome(), TS_VICTORY) << "with both sides down, side B's defeat decides";
}
}  // namespace

namespace {
TEST_F(BattleSetup, ARestartEmptiesTheBoardsAndRefillsThem) {
    oneVsOne(0);
    battle.preload();
    battle.enter();
    for (int32_t i = 0; i < 4000 && battle.getTurnState() != TS_TURN; ++i) battle.update(0.017f);
    Player* human = battle.getPlayer(1);
    GameBoard* board = human->getBoard();
    // Tries the columns until a piece is in hand; an empty column gives a negative row and is
    // skipped.
    for (int32_t c = 0; c < board->columns && !human->held; ++c) {
        int32_t r = board->findRowInColumn(c, 0);
        if (r >= 0) human->pickUpCell(c, r);
    }
    ASSERT_NE(human->held, nullptr);
    human->setLife(3);
    battle.restartBattle();
    EXPECT_EQ(human->held, nullptr);
    EXPECT_EQ(human->getLife(), human->getMaxLife());
    // The restart only queues the opening; the updates below carry it through to the turn.
    EXPECT_EQ(battle.getNextTurnState(), TS_OPENING);
    EXPECT_GT(board->entityCount, 0) << "refilled to the army";
    for (int32_t i = 0; i < 4000 && !(battle.getTurnState() == TS_TURN); ++i) battle.update(0.017f);
    EXPECT_EQ(battle.getTurnState(), TS_TURN);
}
}  // namespace

namespace {
// A lesson's pages over the battle put the dialogue in its hint mode; the battle takes that mode
// with it when it ends, or the map's talk after it closes by itself and its script never sees it read.
TEST_F(BattleSetup, TheLessonsHintModeEndsWithTheBattle) {
    env.campaign = true;
    oneVsOne(0);
    battle.preload();
    battle.enter();
    const int32_t pages[2] = {0, 1};
    env.showBattleHint(pages, 2);
    battle.exit();
    EXPECT_FALSE(env.hintMode);
}
}  // namespace
