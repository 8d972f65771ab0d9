// Special battles: the set-up of a board from its layout (entities, property bits and the fixed
// extra rules of some layouts), the outcome test of the scripted goals, and the boss and target
// steps of the board's turn.
#include "src/Game/PuzzleState/rules/BattleModifiers.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Entities/Boss.h"
#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/Entities/Target.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/rules/StatusEffectKeys.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "foundation/Util.h"

namespace {

constexpr uint32_t PROP_TARGETS_GOAL = 0x20;
constexpr uint32_t PROP_UNITS_GOAL = 0x40;
constexpr uint32_t PROP_ONE_TURN_GOAL = 0x80;
constexpr uint32_t PROP_BOSS_GOAL = 0x200;
constexpr uint32_t PROP_TARGET_WATCH = 0x20000;
constexpr uint32_t PROP_NO_OUTCOME = 0x40000;
constexpr int32_t KEY_WALL_WARDENS = 44;
constexpr int32_t KEY_LAST_STAND = 113;
constexpr int32_t KEY_SECOND_LIFE = 32;

void addModifier(Player* p, int32_t unitType, int32_t kind, int32_t value, int32_t mode) {
    BattleModifiers::add(p, unitType, kind, value, mode);
    BattleModifiers::applyPlayerModifiers(p);
}

void addKey(Player* p, int32_t key, int32_t value, int32_t turns, int32_t trigger) {
    if (p) StatusEffects::addToOwner(key, value, turns, trigger, p, true);
}

// The fixed extra rules that some layouts carry on top of their records.
void applyLayoutRules(GameBoard& board, int32_t layout, int32_t slot, Player* p) {
    switch (layout) {
    case 8:
    case 105: addKey(p->getOpponent(0), KEY_LAST_STAND, 0, 255, 1); break;
    case 17:
    case 101:
        addKey(p, KEY_WALL_WARDENS, p->wallStrength, 255, 15);
        addModifier(p, 9, 10, 1000, 1);
        break;
    case 18: addModifier(p, 9, 10, 200, 1); break;
    case 33: addModifier(p, 1, 16, 200, 1); break;
    case 34: addKey(p, EFFECT_POISON, 10, 255, 2); break;
    case 35: addKey(p, EFFECT_HEAL, 10, 255, 1); break;
    case 107:
    case 108: board.setProperty(BP_NO_START_FILL, slot); break;
    case 109:
        board.setProperty(BP_THIRD_HIT_KILLS | BP_NO_SPELL_GAIN, slot);
        p->setHudFlags(2, true);
        break;
    default: break;
    }
    if (layout == 110 || layout == 111) p->setHudFlags(0x4 | 0x40 | 0x10, true);
    if (layout == 110 || layout == 112)
        for (int32_t t = 0; t < 3; ++t) addModifier(p, t, 14, -1, 0);
}

// The core unit of a colour that the player brought, or the layout's own type.
int32_t coreTypeOfColour(const Player* p, int32_t colour, int32_t layoutType) {
    for (const ArmySlot& s : p->army)
        if (s.colour == colour && s.type <= 2) return s.type;
    return layoutType;
}

// One cell code of the layout onto the board; false when nothing was placed.
bool placeCode(GameBoard& board, Player* p, int32_t code, int32_t column, int32_t row) {
    if (code == 255) return false;
    // Codes come from the data file: a code naming no entity of the tables is skipped.
    if (!Layout::isPlaceableCode(code)) {
        logAssert("Layout::isPlaceableCode(code)", __FILE__, __func__, __LINE__, "invalid layout code %d\n", code);
        return false;
    }
    int32_t kind = Layout::entityKindOfCode(code);
    int32_t type = Layout::entityTypeOfCode(code);
    int32_t colour = Layout::colourOfCode(code);
    if (kind == KIND_UNIT && type < 3 && !battleEnv().tutorialActive()) type = coreTypeOfColour(p, colour, type);
    Entity* e = board.createEntity(kind, type, colour, true, 0);
    if (!e) return false;
    if (!board.insertEntity(e, column, row, false)) {
        board.removeEntity(e);
        return false;
    }
    e->addFlags(EF_DISCARDED);
    e->setState(0);
    return true;
}

}  // namespace

void GameBoard::applySpecialBattleSetup(int32_t layoutId) { applySpecialBattleSetup(layoutId, 0); }

void GameBoard::applySpecialBattleSetup(int32_t layoutId, int32_t slot) {
    Player* p = getPlayer(slot);
    if (layoutId <= 0 || !p) return;
    layout = layoutId;
    properties[0] = 0;
    applyLayoutRules(*this, layoutId, slot, p);
    // Without a cached layout the record may be left over from an earlier battle: place nothing.
    if (Layout::getCachedLayout(side) < 0) {
        update(0, 0.1f);
        return;
    }
    const Layout::Record& r = Layout::getRecord(side);
    bool barrierUsed = false;
    for (int32_t c = 0; c < Layout::GRID_COLUMNS && c < columns; ++c)
        barrierUsed |= placeCode(*this, p, r.barrier[c], c, BARRIER_ROW);
    for (int32_t row = 0; row < Layout::GRID_ROWS && row < rows; ++row)
        for (int32_t c = 0; c < Layout::GRID_COLUMNS && c < columns; ++c)
            placeCode(*this, p, r.cell(c, row), c, row);
    setProperty(r.properties, slot);
    update(0, 0.1f);
    // A barrier row needs the wider view of the board.
    if (barrierUsed)
        if (PuzzleState* state = PuzzleState::instance()) state->setZoomTarget(1.05f);
}

void GameBoard::restartSpecialSetup(int32_t slot) {
    while (entityCount > 0) removeEntity(entities[0]);
    applySpecialBattleSetup(layout, slot);
}

int32_t GameBoard::checkSpecialOutcome(int32_t slot) {
    Player* p = getPlayer(slot);
    if (!p || hasProperty(PROP_NO_OUTCOME, slot)) return 0;
    if (hasProperty(PROP_TARGETS_GOAL, slot) && countLivingEntitiesOfKind(KIND_TARGET, -1) == 0) return 1;
    if (hasProperty(PROP_UNITS_GOAL, slot) && countEntitiesOfKind(KIND_UNIT, -1) == 0) return 2;
    if (hasProperty(PROP_BOSS_GOAL, slot) && countLivingEntitiesOfKind(KIND_BOSS, -1) == 0) return 3;
    if (hasProperty(PROP_ONE_TURN_GOAL, slot) && p->turnCount > 1) return 4;
    if (hasProperty(PROP_TARGET_WATCH, slot) && countEntitiesOfKind(KIND_TARGET, -1) == 0) return 0;
    if (hasProperty(BP_THIRD_HIT_KILLS, slot)) return 0;
    Player* opponent = p->getOpponent(0);
    GameBoard* other = opponent ? opponent->getBoard() : nullptr;
    if (other && other->hasProperty(PROP_TARGET_WATCH, 0) && other->countEntitiesOfKind(KIND_TARGET, -1) == 0)
        return 5;
    if (opponent && opponent->getTeamLife() > 0 && StatusEffects::find(opponent, KEY_LAST_STAND, false) &&
        countEntitiesOfKind(KIND_UNIT, -1) == 0)
        return 6;
    bool anyAlive = false;
    for (int32_t s = 0; s < GAMEBOARD_MAX_PLAYERS; ++s) {
        Player* q = getPlayer(s);
        if (q && (StatusEffects::find(q, KEY_SECOND_LIFE, false) || q->getTeamLife() > 0)) anyAlive = true;
    }
    return anyAlive ? 0 : 7;
}

void GameBoard::stepBossPhase() {
    Player* first = getPlayer(0);
    Player* opponent = first ? first->getOpponent(0) : nullptr;
    GameBoard* other = opponent ? opponent->getBoard() : nullptr;
    if (other && other->checkSpecialOutcome(0) != 0) return;
    int32_t bosses = countEntitiesOfKind(KIND_BOSS, -1);
    if (bosses == 0 || bossIndex < 0 || bossIndex >= bosses) return;
    Boss* boss = static_cast<Boss*>(getEntityByIndex(KIND_BOSS, -1, bossIndex, -1));
    if (!boss) return;
    bool again = false;
    if (bossStep == 0) {
        boss->chargeParts();
    } else {
        again = boss->partCount > 0 ? boss->releaseChargedParts() : boss->runScriptStep();
    }
    bossStep += 1;
    if (bossStep > 1) {
        bossStep = 0;
        bossIndex += 1;
        settleDelay = 5;
        // A boss acts again at most once per command of its script in one phase: a raider whose
        // move fails (units stand on its board) skips to the jump back to that move, and would
        // otherwise hold the phase for ever.
        if (again && bossRepeats < Boss::SCRIPT_LENGTH) {
            bossIndex -= 1;
            bossRepeats += 1;
        } else {
            bossRepeats = 0;
        }
    }
}

void GameBoard::stepTargetPhase() {
    if (targetIndex == -1) return;
    Target* t = static_cast<Target*>(getEntityByIndex(KIND_TARGET, -1, targetIndex, -1));
    if (!t) {
        targetIndex = -1;
        return;
    }
    if (!t->act()) targetIndex += 1;
}
