// A headless one-against-one pair of boards with two players, for the board and entity tests.
#pragma once

#include <gtest/gtest.h>

#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/Entities/Wall.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"

class BattleBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        Layout::initTables();
        StatusEffects::init();
        Units::loadLevelTables();
        for (int32_t f = 0; f < 5; ++f)
            for (int32_t t = 0; t < 9; ++t)
                for (int32_t lv = 0; lv < 5; ++lv) {
                    Units::setLevelStat(f, t, lv, 0, 8);  // attack value
                    Units::setLevelStat(f, t, lv, 1, 4);  // strength
                    Units::setLevelStat(f, t, lv, 2, 3);  // charge turns
                }
        record.bytes[0] = 100;  // life 100, army size 0
        record.bytes[2] = 0;    // faction
        left.init(0, nullptr, &leftBoard, PLAYER_AI, &record);
        right.init(1, nullptr, &rightBoard, PLAYER_HUMAN, &record);
        left.setOpponent(&right, 0);
        right.setOpponent(&left, 0);
    }
    void TearDown() override {
        leftBoard.clear();
        rightBoard.clear();
        StatusEffects::removeAll();
        Entity::releaseAll();
    }
    // A unit of the right player at a cell (its origin: left-most column, back-most row).
    Units* place(int32_t type, int32_t colour, int32_t column, int32_t row, GameBoard* board = nullptr) {
        GameBoard& b = board ? *board : rightBoard;
        Entity* e = b.createEntity(KIND_UNIT, type, colour, false, 0);
        if (!e) return nullptr;
        if (!b.insertEntity(e, column, row, false)) {
            b.removeEntity(e);
            return nullptr;
        }
        return static_cast<Units*>(e);
    }
    // One recognition pass: mark, then create.
    int32_t recognise(GameBoard& b) {
        b.markFormations();
        return b.createFormations();
    }

    BattleProfileRecord record;
    GameBoard leftBoard{0, 8, 6};
    GameBoard rightBoard{1, 8, 6};
    AI left;
    Human right;
};
