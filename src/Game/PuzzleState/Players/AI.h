// The computer opponent: a player that never reads input. Each frame it thinks (a move search
// spread over several frames on two simulation boards), chooses, and executes its choice after a
// visible delay by queueing the same actions a human would.
#pragma once

#include <cstdint>

#include "Player.h"
#include "src/Game/PuzzleState/board/GameBoard.h"

class AI : public Player {
public:
    enum : int32_t { STATE_THINK = 0, STATE_EXECUTE = 1, STATE_CHOOSE = 2, STATE_WAIT = 3 };
    enum : int32_t { PHASE_MOVE = 1, PHASE_DELETE = 2, PHASE_BASELINE = 5 };
    enum : int32_t { SEARCH_CONTINUE = 0, SEARCH_NEXT_STAGE = 1, SEARCH_DONE = 2, SEARCH_RETRY = 3 };
    enum : int32_t { MAP_ATTACK = 0, MAP_DEFENCE = 1, MAP_POTENTIAL = 2 };
    static constexpr int32_t DECISIVE_SCORE = 999999999;

    explicit AI(int32_t difficultyLevel = 2, int32_t styleLevel = 2);
    ~AI() override;
    void update(float frameTime) override;
    void shutdown() override;

    void setDifficulty(int32_t level);
    void setStyle(int32_t style);
    void createSimulationBoards();
    void resetDecision();
    void playScriptedMove(int32_t step);
    void handOverTurn();

    // ---- search and evaluation ----
    int32_t searchStep(int32_t stage, int32_t step);
    int32_t evaluateBoard(GameBoard* b);
    void buildValueMaps(int32_t set, GameBoard* b, uint32_t dangerMask, uint32_t threatMaskValue);
    void predictFormations(GameBoard* b, uint32_t dangerMask, uint32_t threatMaskValue);
    int32_t predictFormation(GameBoard* b, int32_t type, uint32_t columnMask);
    int32_t scoreEntityThreat(GameBoard* b, Entity* piece, int32_t percent);
    int32_t scoreEntityDefence(GameBoard* b, Entity* piece, int32_t percent);
    int32_t scoreEntityPotential(GameBoard* b, Entity* piece, int32_t percent);
    uint32_t threatColumns(GameBoard* b, int32_t turns, int32_t percent);
    uint32_t dangerColumns(GameBoard* b, bool skipGuard);
    static uint32_t idleUnitColumnMask(const GameBoard* b, int32_t sizeClass);
    static bool testColumnBit(uint32_t mask, int32_t column, int32_t width);
    int32_t shouldReinforce(GameBoard* b);
    int32_t spellValue();
    int32_t chooseSpellColumn(int32_t power);

    // ---- board counts ----
    static int32_t countIdleUnits(const GameBoard* b, int32_t sizeClass);
    static int32_t frontCoreCount(const GameBoard* b, int32_t colour);
    static int32_t mediumFormationUnits(const GameBoard* b, int32_t colour);
    static int32_t powerFormationUnits(const GameBoard* b, int32_t colour);
    static int32_t frontPowerCongestion(const GameBoard* b);
    static int32_t coreInFrontOfPower(const GameBoard* b, bool sameColour);
    static int32_t countLinkedFormations(const GameBoard* b, Entity* piece);
    static int32_t chargingStrengthIn(const GameBoard* b, int32_t column, int32_t width, int32_t turns);
    static int32_t columnStrength(const GameBoard* b, int32_t column, int32_t count);
    static int32_t countCoreBehind(const GameBoard* b, Entity* piece);
    static int32_t countFormationUnitsInFront(const GameBoard* b, Entity* piece, int32_t sizeClass, int32_t colour);
    static int32_t weakestWallRow(const GameBoard* b, int32_t column);
    static Entity* findFormationLeader(const GameBoard* b, int32_t column, int32_t type, int32_t colour);

    int32_t& valueMap(int32_t what, int32_t set, int32_t column, int32_t row) {
        return valueMaps[what * 2 + set][GameBoard::cellIndex(column, row)];
    }
    int32_t mapColumnSum(int32_t what, int32_t set, int32_t column) const;
    // Whether the battle has counted enough idle frames of both boards (always true outside one).
    static bool battleSettled();

    // ---- fields ----
    GameBoard* trialBoard = nullptr;
    GameBoard* referenceBoard = nullptr;
    int32_t chosenColumn = -1;
    int32_t chosenRow = -1;
    int32_t chosenCode = -1;
    int32_t state = STATE_CHOOSE;
    int32_t delay = 0;
    int32_t searchStage = 0;
    int32_t searchStepIndex = 0;
    int32_t scriptStep = 0;
    uint8_t retry = 0;
    // Retry searches started in the current turn (a retry runs at most once per turn).
    int32_t retriesThisTurn = 0;
    int32_t retryTurn = -1;
    int32_t decisionPickUp = -1, decisionDrop = -1, decisionDeleteColumn = -1, decisionDeleteRow = -1;
    int32_t decisionReinforce = -1, decisionSpell = -1;
    // The turn of the last reinforcement call queued, and the units still owed when it was queued.
    int32_t reinforceCallTurn = -1, reinforceCallOwed = -1;
    // The held spell piece last queued for a drop, the column it was queued for, and the columns
    // that refused it (a piece still held after its drop was refused there).
    const Entity* spellPiece = nullptr;
    int32_t spellDropColumn = -1;
    uint32_t refusedSpellColumns = 0;
    int32_t baselineScore = 0, bestScore = 0, worstScore = 0;
    int32_t bestPickUp = -1, bestDrop = -1, bestDeleteColumn = -1, bestDeleteRow = -1;
    int32_t bestReinforce = -1, bestSpell = -1;
    int32_t phase = PHASE_BASELINE;
    int32_t moveSource = -1, moveTarget = -1, deleteColumn = -1, deleteRow = -1;
    int32_t simulatedColumn = -1, simulatedRow = -1;
    int32_t matchedFormations = 0;
    int32_t decisivePriority = -1;
    Entity* simulatedPiece = nullptr;
    Entity* lastHeld = nullptr;
    Entity* lastHeldBefore = nullptr;
    int32_t powerCap = 0, mediumCap = 0, powerFound = 0, mediumFound = 0;
    uint32_t threatMask = 0, lethalMask = 0;
    int32_t baseFrontCores[3] = {}, baseMediumUnits[3] = {}, basePowerUnits[3] = {};
    int32_t realCongestion = 0, realSameCores = 0, realOtherCores = 0;
    int32_t thinkDelay = 16;
    int32_t difficulty = 75;
    int32_t opponentWeight = 100;
    int32_t styleBias = 0;
    int32_t mediumBase = 1, powerBase = 2;
    int32_t strikeGroupMultiplier = 2, clearingMultiplier = 2, linkMultiplier = 2;
    int32_t specialMultiplier = 2, mediumColourMultiplier = 2, powerColourMultiplier = 2;
    int32_t wallTarget = 8, wallAllowance = 12, wallBonusWeight = 7;
    uint32_t tieBreakSeed = 1337;
    int32_t valueMaps[6][BOARD_CELLS] = {};
    // Cells whose potential the current value-map pass keeps at zero.
    uint8_t noPotential[BOARD_CELLS] = {};
    // Evaluations made so far (the benchmark reads it).
    uint32_t evaluations = 0;
};
