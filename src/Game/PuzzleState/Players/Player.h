// One participant of a battle: life pooled with the partner on the same board, spell bar, moves
// per turn, the army that feeds reinforcements, the held piece and the cursor. Human, AI and
// NetworkPlayer derive from it.
#pragma once

#include <cstdint>

class GameBoard;
class ActionQueue;
class Entity;
struct BattleAction;

enum PlayerKind : int32_t { PLAYER_HUMAN = 0, PLAYER_AI = 1, PLAYER_EMPTY = 2, PLAYER_NETWORK = 3 };

struct ArmySlot {
    uint8_t type = 255;
    uint8_t level = 0;
    uint8_t colour = 255;
    uint8_t count = 0;
    uint8_t weight = 0;
    uint8_t spacing = 255;
};

// The battle-profile record of a player slot as the battle reads it: the first 16-bit word (life in
// the low 10 bits, army size above), the faction, hero level, spell slot byte and the army codes.
struct BattleProfileRecord {
    uint8_t bytes[14] = {};
    uint16_t firstWord() const { return (uint16_t)(bytes[0] | (bytes[1] << 8)); }
    int32_t faction() const { return bytes[2]; }
    int32_t heroLevel() const { return bytes[3]; }
};

struct ReinforcementDraw {
    int32_t kind = 0;
    int32_t type = 0;
    int32_t colour = 0;
};

class Player {
public:
    Player();
    virtual ~Player();
    virtual void update(float frameTime);
    virtual void shutdown();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void init(int32_t id, ActionQueue* queue, GameBoard* board, int32_t kind, const BattleProfileRecord* record);
    void setActionQueue(ActionQueue* queue) { actionQueue = queue; }
    void setOpponent(Player* player, int32_t slot);
    Player* getOpponent(int32_t slot) const { return (slot == 0 || slot == 1) ? opponents[slot] : nullptr; }

    // ---- life ----
    int32_t getLife() const { return life; }
    int32_t getMaxLife() const { return maxLife; }
    void setLife(int32_t value) { life = value; }
    void setMaxLife(int32_t value) { maxLife = value; }
    int32_t getTeamLife() const;
    int32_t getTeamMaxLife() const;
    void changeLife(int32_t amount);

    // ---- spell bar ----
    void addSpellPoints(int32_t points);
    void addSpellPercent(int32_t percent);
    void addSpellPointsShared(int32_t points);

    // ---- moves and turns ----
    int32_t getMovesLeft() const;
    void spendMove();
    void grantMove();
    void beginTurn();
    void finishTurn();
    void resetTurnState();

    // ---- army ----
    void initArmy(const BattleProfileRecord* record);
    void planEliteArrival();
    ReinforcementDraw drawReinforcement();
    int32_t pickReinforcementColour(int32_t type);
    void takeArmyUnit(int32_t type);
    void returnArmyUnit(int32_t type);
    void storeSurvivingElites();
    int32_t getReinforcementCount() const;

    // ---- queries ----
    GameBoard* getBoard() const { return board; }
    Player* getPartner() const;
    int32_t getBoardPlayerIndex() const;
    int32_t countLocalPlayersBefore() const;
    int32_t getDropRow(int32_t column);
    bool isBoardReady() const;
    bool canAct() const;
    bool canDropHeldUnit() const;
    bool canCastSpell() const;
    bool canCallReinforcements() const;
    bool canPickUpInColumn(int32_t column) const;
    bool canDeleteCell(int32_t column, int32_t row) const;
    bool canSignalColumn(int32_t column) const;
    bool canSignalCell(int32_t column, int32_t row) const;
    static int32_t getControllerIndex(int32_t playerIndex);
    static void setHudFrame(float width, float height, float originX, float originY);
    // Switches HUD elements of this player (the HUD draws them).
    void setHudFlags(uint32_t mask, bool on);

    // ---- actions ----
    void queueAction(uint8_t code, int32_t argument, int16_t flags, bool immediate);
    bool validateAction(int32_t code, int32_t argument, int32_t check) const;
    // Whether the rules let this player issue the code with the argument (see executeAction).
    bool argumentAllowed(int32_t code, int32_t argument) const;
    void executeAction(const BattleAction& action);
    void updateTurnClock(float frameTime);
    void pickUpCell(int32_t column, int32_t row);
    void pickUpFromColumn(Entity* piece);
    void dropHeldUnit(int32_t column, int32_t row);
    void returnHeldUnit();
    void spawnHeldProjectile(int32_t type, int32_t strength, int32_t boardPlayerIndex);

    // ---- fields ----
    int32_t excessDamage = 0;
    int32_t frameCounter = 0;
    GameBoard* board = nullptr;
    const BattleProfileRecord* profile = nullptr;
    Entity* lastDropped = nullptr;
    int32_t pickUpColumn = -1;
    int32_t heldOffset = 0;
    Entity* held = nullptr;
    int32_t spellArgument = -1;
    int32_t id = 0;
    int32_t kind = PLAYER_HUMAN;
    uint8_t talking = 0;
    // Actions refused because their argument broke the rules (kept for diagnostics and tests).
    int32_t refusedActions = 0;
    int32_t padSlot = -1;
    int32_t voiceState = 3;
    int32_t spellBar = 0;
    int32_t spellBarMax = 0;
    int32_t faction = 0;
    int32_t displayedSpellSlot = 0;
    int32_t heroLevel = 0;
    int32_t heroSpellSlot = 0;
    int32_t spellPower = 0;
    int32_t displayedLife = 0;
    int32_t displayedSpellBar = 0;
    int32_t armySize = 0;
    // The two hero-table values the board rules read: the base strength of a wall segment and the
    // wall bonus a segment copies at set-up.
    int32_t wallStrength = 10;
    int32_t wallBonus = 0;
    int32_t combatValue100 = 100;
    int32_t combatValue25 = 25;
    // Link percents by size class (core, medium, power) and the fusion percent.
    int32_t linkPercentCore = 15;
    int32_t linkPercentMedium = 25;
    int32_t linkPercentPower = 50;
    int32_t fusionPercent = 25;
    int32_t spellGainPercent = 100;
    int32_t turnCounterA = 0;
    int32_t turnCounterB = 0;
    int32_t turnCount = 0;
    int32_t firstTurnMoves = 3;
    int32_t movesPerTurn = 3;
    int32_t movesLeft = 0;
    int32_t savedMoves = 0;
    uint8_t endedTurn = 0;
    float turnTimeLimit = -1.0f;
    float turnTimeLeft = 0.0f;
    float perTurnValues[3] = {};
    int32_t eliteType = 255;
    int32_t eliteDraws = 0;
    int32_t eliteSpacingLeft = 0;
    ArmySlot army[5];
    int32_t cursorColumn = 0;
    int32_t cursorRow = 0;
    int32_t columnIdleFrames = 0;
    int32_t rowIdleFrames = 0;
    int32_t framesSinceAction = 0;
    uint8_t freeAction = 0;
    ActionQueue* actionQueue = nullptr;
    int32_t life = 0;
    int32_t maxLife = 0;
    Player* opponents[2] = {};
    int32_t chainsThisTurn = 0;
    int32_t damageDealt = 0;
    int32_t hitsByColour[3] = {};
    int32_t controller = -1;
    // Last unit this player moved (formation creation tells direct windows from chains).
    Entity* lastMovedUnit = nullptr;
};

#include "Human.h"

class NetworkPlayer : public Player {};

#include "AI.h"

// Index of the last player who dropped or deleted a unit, per side (-1 none).
extern int32_t lastBoardActor[2];
