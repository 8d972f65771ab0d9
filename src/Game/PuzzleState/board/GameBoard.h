// The battle's board room: the boards and their layouts, updates, formations, reinforcements,
// strikes across the boards and the action queues.
//
// One side's half of the battlefield: the column grid of entities, the entity and formation lists,
// the two players of the side and their property bits. Every rule that touches cells goes through
// this class. The board borrows every pointer it holds.
#pragma once

#include <cstdint>

class Entity;
class Units;
class Wall;
class Player;
class Sprite;

constexpr int32_t GAMEBOARD_MAX_PLAYERS = 2;
constexpr int32_t PLAYERINDEXONBOARD_UNDEFINED = -1;
constexpr int32_t BARRIER_ROW = -1;
constexpr int32_t BOARD_MAX_COLUMNS = 16;
constexpr int32_t BOARD_MAX_ROWS = 12;
constexpr int32_t BOARD_CELLS = BOARD_MAX_COLUMNS * BOARD_MAX_ROWS;
constexpr int32_t BOARD_ENTITY_SLOTS = 192;
constexpr int32_t BOARD_ENTITY_LIMIT = 191;
constexpr int32_t BOARD_FORMATION_SLOTS = 96;
constexpr int32_t BOARD_FORMATION_LIMIT = 95;
constexpr int32_t BOARD_GROUPS = 10;
constexpr int32_t GROUP_LEADERS = 8;

// Board property bits (per player slot).
enum : uint32_t {
    BP_NO_REINFORCEMENTS = 0x1, BP_NO_MOVES = 0x2, BP_ATTACKS_DIE = 0x4, BP_NO_SPELL_GAIN = 0x8,
    BP_NO_BANNER = 0x10, BP_SET_NO_MOVES = 0x80, BP_THIRD_HIT_KILLS = 0x100, BP_SHORT_HUD = 0x400,
    BP_NO_FIRST_MOVE_PENALTY = 0x800, BP_NO_START_FILL = 0x1000, BP_FREE_ELITES = 0x4000,
    BP_HUD_MASK_1 = 0x8000, BP_BATTLE_FLAG = 0x10000, BP_NO_ARTIFACTS = 0x100000
};

struct FormationGroup {
    int32_t count = 0;
    Entity* leaders[GROUP_LEADERS] = {};
};

class GameBoard {
public:
    GameBoard(int32_t side, int32_t columns, int32_t rows);
    virtual ~GameBoard();
    GameBoard(const GameBoard&) = delete;
    GameBoard& operator=(const GameBoard&) = delete;

    void reset(int32_t side, int32_t columns, int32_t rows);
    void clear();

    // ---- players and properties ----
    int32_t setPlayer(Player* player);
    Player* getPlayer(int32_t slot) const;
    int32_t getPlayerIndexOnBoard(const Player* player) const;
    bool hasProperty(uint32_t bits, int32_t slot) const;
    void setProperty(uint32_t bits, int32_t slot);
    void removeProperty(uint32_t bits, int32_t slot);
    uint32_t getProperties(int32_t slot) const { return (slot == 0 || slot == 1) ? properties[slot] : 0; }
    bool getSideSetting() const;
    // The opposing board (through slot 0's player), null without one.
    GameBoard* getOpponentBoard() const;

    // ---- entities and cells ----
    Entity* createEntity(int32_t kind, int32_t type, int32_t colour, bool withSprites, int32_t slot);
    Entity* insertEntity(Entity* entity, int32_t column, int32_t row, bool keepPosition);
    void removeEntity(Entity* entity);
    void removeFromGrid(Entity* entity);
    void replaceInGrid(Entity* oldEntity, Entity* newEntity);
    void clearEntityCells(int32_t column, int32_t row);
    Entity* moveEntity(Entity* entity, int32_t column, int32_t row);
    Entity* liftEntity(Entity* entity);
    Entity* pickUpFromColumn(int32_t column, int32_t tag);
    Entity* dropEntity(Entity* entity, int32_t column, int32_t row);
    Entity* spawnEntity(int32_t kind, int32_t type, int32_t colour, int32_t column, bool withSprites, int32_t slot);
    int32_t findDropRow(int32_t width, int32_t height, int32_t column, int32_t slot, Entity* entity);
    int32_t getHeldUnitDropRow(int32_t slot);
    bool canTakeFrom(int32_t column, int32_t row, int32_t tag);
    int32_t findRowInColumn(int32_t column, int32_t tag);
    Entity* findEntityInColumn(int32_t column, int32_t tag);
    bool isRegionEmpty(Entity* const* cells, int32_t column, int32_t row, int32_t width, int32_t height) const;
    bool isBoardRegionEmpty(int32_t column, int32_t row, int32_t width, int32_t height) const;
    // Column in the low byte, row in the next; 0xFF, 0xFF when there is none.
    uint16_t findRandomFreeRegion(int32_t width, int32_t height);
    Entity* createWallAt(int32_t wallType, int32_t column, int32_t row, int32_t percent, int32_t slot);
    Entity* createProjectileAt(int32_t type, int32_t column, int32_t row, int32_t slot);
    Entity* createBlastAt(int32_t type, int32_t column, int32_t row, int32_t strength, int32_t parameter, int32_t slot);
    bool hasBlastAt(int32_t typeIndex, int32_t column, int32_t row) const;
    Entity* getCell(int32_t column, int32_t row) const;

    // ---- queries ----
    int32_t countEntities(int32_t kind, int32_t type, int32_t slot) const;
    int32_t countEntitiesOfKind(int32_t kind, int32_t slot) const { return countEntities(kind, -1, slot); }
    int32_t countLivingEntities(int32_t kind, int32_t type, int32_t slot) const;
    int32_t countLivingEntitiesOfKind(int32_t kind, int32_t slot) const { return countLivingEntities(kind, -1, slot); }
    Entity* getEntityByIndex(int32_t kind, int32_t type, int32_t n, int32_t slot) const;
    int32_t countCharging(int32_t sizeClass, int32_t slot) const;
    int32_t countWalls(int32_t slot) const;
    int32_t countThreats(int32_t slot) const;
    bool hasBoss() const;
    int32_t firstWallRow(int32_t column, int32_t width) const;
    int32_t firstChargingRow(int32_t column, int32_t width) const;
    int32_t getColumnHeight(int32_t column) const;
    int32_t computeChecksum() const;
    int32_t computeColumnChecksum(int32_t column) const;
    // The back-most piece of a column that the board player may take, or null.
    Entity* getTopPiece(int32_t column, int32_t slot) const;

    // ---- drawing and copies ----
    // x of the middle of column 0, and of the board's left edge.
    float getBoardX() const;
    float getLeftEdgeX() const;
    float getBoardY() const;
    float getColumnX(int32_t column) const { return getBoardX() + (float)(column * 95); }
    void createCellSprites();
    void layoutCellSprites();
    void setCellGridVisible(bool visible) { cellGridVisible = visible ? 1 : 0; }
    // The cell frames: the grid the battle-grid key shows (its own frame in a short window), and the
    // board's resting ground that dims the scenery under it otherwise (the local side's and the other
    // side's).
    static constexpr int32_t kGridFrame = 12, kShortWindowGridFrame = 13, kOwnGroundFrame = 4, kOtherGroundFrame = 5;
    // The frame's edge sprites: the local side's board and the other side's.
    static constexpr int32_t kOwnEdgeSprite = 423, kOtherEdgeSprite = 426;
    static constexpr float kEdgeThickness = 6.0f;
    // Whether this board is the local side's (its ground and frame colours).
    bool isLocalBoard() const;
    void setStrengthLabelsShown(bool shown);
    bool areStrengthLabelsShown() const { return strengthLabelsShown != 0; }
    void setShake(int32_t frames);
    void copyFrom(const GameBoard& source);

    // ---- formation and wall recognition ----
    void clearMarkGrid();
    void markFormations();
    void buildScanGrid(int32_t mask);
    int32_t matchFormationPattern(Entity** scan, int32_t type, uint8_t columnMask);
    int32_t createFormations();
    Entity* addFormation(Entity* leader, int32_t type, int32_t column, int32_t row);
    void createWall(int32_t type, int32_t column, int32_t row);
    void stackWalls();
    void resolveWallType2();

    // ---- settling, groups, reinforcements and special battles (their own modules) ----
    // The per-frame step in a phase, and in the board's own phase (what the battle state calls).
    void update(int32_t phaseValue, float frameTime);
    void updateInPhase(float frameTime) { update(phase, frameTime); }
    // Entering a phase runs the status-effect steps that belong to it (ordered passes in 3 and 4,
    // the turn tick in 5, the end-of-turn effects in 9); the frame step then fires the ordered
    // passes one entity every 3 phase frames.
    void setPhase(int32_t newPhase);
    void stepPhaseEffects();
    bool orderedEffectsDone() const;
    bool isSettled() const;
    bool isIdle() const { return settledFrames > 0; }
    bool isIdleFor(int32_t frames) const { return settledFrames >= frames; }
    // Pieces of the board are still moving or resolving (as of its last update): players wait.
    bool isBusy() const { return busy != 0; }
    // Every target has had its turn in phase 9.
    bool hasFinishedPhaseWork() const { return targetIndex == -1; }
    void removeFormation(Entity* leader);
    Entity* findFusionTarget(Entity* leader);
    void rebuildFormationGroups();
    FormationGroup* findFormationGroup(const Entity* leader) const;
    void compactBehindWalls();
    // Up to count units for the slot (-1: the slots alternate); percent is always 100.
    void callReinforcements(int32_t count, int32_t percent, int32_t slot);
    // The battle-start fill.
    void refillBoard(int32_t count, int32_t slot);
    void applySpecialBattleSetup(int32_t layoutId);
    // The layout's entities, property bits and extra rules for the player of a slot.
    void applySpecialBattleSetup(int32_t layoutId, int32_t slot);
    void restartSpecialSetup(int32_t slot);
    // The boss step of phase 8 and the target step of phase 9.
    void stepBossPhase();
    void stepTargetPhase();
    // The outcome code of a slot, 0 while nothing is decided.
    int32_t checkSpecialOutcome(int32_t slot);
    void killAllUnits();
    // Frames since the board was last idle reset by the battle flow.
    void resetIdle() { settledFrames = 0; }

    // ---- compaction (gravity toward the front row, rows - 1) ----
    void compactColumns(int32_t count, int32_t distance);
    void compactRows(int32_t count, int32_t distance);
    void shiftEntities(int32_t direction, int32_t distance);
    void shiftAll(int32_t direction);
    void liftBlock(int32_t column, int32_t row, int32_t width, int32_t height);
    void placeBlock(int32_t column, int32_t row, int32_t width, int32_t height);
    bool packBlocksInto(Entity** source, Entity** target);
    void compactMovable();
    void settleRegion(int32_t column, int32_t row, int32_t width, int32_t height);
    void settleFormation(Entity* leader);
    void settleAllFormations();
    void lockHeldColumns();
    void updateTargetPositions();
    void tickFormationCharges();
    void completeFormationCharges();

    // ---- groups, fusion, attacks ----
    void pulseFormationGroups();
    void fuseFormations();
    void launchChargedFormations();
    void pruneFormations();
    Entity* createFormationEntity(int32_t type, int32_t colour, int32_t column, int32_t row, bool fixed, int32_t slot);
    Entity* convertToFormation(Entity* entity);
    Entity* splitFormation(Entity* leader, bool all);
    Entity* launchProjectile(Entity* entity);

    // ---- reinforcements ----
    Entity* fillEntity(int32_t kind, int32_t type, int32_t colour, int32_t slot);
    void setupDemoBoard();

    // ---- fields ----
    Entity* entities[BOARD_ENTITY_SLOTS] = {};
    int32_t entityCount = 0;
    Entity* formations[BOARD_FORMATION_SLOTS] = {};
    int32_t formationCount = 0;
    int32_t bossIndex = -1;
    int32_t bossStep = -1;
    // How often the current boss has acted again in a row in this boss phase.
    int32_t bossRepeats = 0;
    int32_t targetIndex = -1;
    FormationGroup* groups[BOARD_GROUPS] = {};
    int32_t groupCount = 0;
    int32_t groupPulseFrames = 0;
    int32_t attackColour = -1;
    int32_t side = 0;
    int32_t layout = -1;
    int32_t columns = 8;
    int32_t rows = 6;
    Entity* grid[BOARD_CELLS] = {};
    Entity* barrier[BOARD_MAX_COLUMNS] = {};
    uint8_t cellGridVisible = 0;
    Sprite* cellSprites[BOARD_CELLS] = {};
    // The board's frame: its top, bottom, left and right edges, in the colour of its side.
    Sprite* edgeSprites[4] = {};
    int32_t markGrid[BOARD_CELLS] = {};
    Entity* scanGrid[BOARD_CELLS] = {};
    int32_t settledFrames = 0;
    int32_t settleDelay = 0;
    uint8_t busy = 0;
    uint8_t reinforcementCuePending = 0;
    int8_t shakeX = 0;
    int8_t shakeY = 0;
    int8_t shakeFrames = 0;
    int16_t enabledFormationTypes[65] = {};
    int16_t enabledFormationTypeCount = 0;
    uint32_t properties[2] = {};
    Entity* blocker = nullptr;
    Entity* scratchBlock[BOARD_CELLS] = {};
    int32_t phase = 2;
    int32_t phaseFrames = 0;
    int32_t phaseOrderCounts[2] = {};
    uint8_t strengthLabelsShown = 0;
    Player* players[GAMEBOARD_MAX_PLAYERS] = {};

    static int32_t cellIndex(int32_t column, int32_t row) { return column * BOARD_MAX_ROWS + row; }
    bool inside(int32_t column, int32_t row) const {
        return column >= 0 && row >= 0 && column < columns && row < rows;
    }

private:
    void applyHudMirror(uint32_t bits, int32_t slot, bool set);
};
