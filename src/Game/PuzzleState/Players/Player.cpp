/*
 * Keeps one participant's battle state and answers what that state allows. init fills it from a
 * profile record and the hero tables; beginTurn, finishTurn and resetTurnState then hand moves
 * from one turn to the next, and the can-queries test hand, board, moves and turn state before an
 * action is issued. Life is pooled over the two slots of a board, so damage, healing and the team
 * sums go through the board. Reinforcements come from the army table: slots 0 to 2 hold core
 * types, slots 3 and 4 the elites whose arrival planEliteArrival schedules by random draws.
 */
#include "Player.h"

#include "src/Game/PuzzleState/board/ActionQueue.h"
#include "../BattleServices.h"
#include "../Entities/Units.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "../Hud.h"
#include "../PuzzleState.h"
#include "src/Game/PuzzleState/rules/Spell.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "foundation/Util.h"

int32_t lastBoardActor[2] = {-1, -1};

namespace {
float hudFrame[4] = {};
// Last usable pad that getControllerIndex saw in mode 2; it is returned again while the
// environment reports a negative pad or 4.
int32_t rememberedNetworkPad = 4;
}  // namespace

Player::Player() = default;
Player::~Player() = default;

void Player::setHudFrame(float width, float height, float originX, float originY) {
    hudFrame[0] = width;
    hudFrame[1] = height;
    hudFrame[2] = originX;
    hudFrame[3] = originY;
}

void Player::setHudFlags(uint32_t mask, bool on) { battleView().setHudFlags(this, mask, on); }

// Opponents should be linked and players with lower ids initialised before this runs: the cell
// sprites depend on the opponents' kinds, and padSlot counts the humans among the lower ids, where
// an uninitialised player still has the default kind, human.
void Player::init(int32_t newId, ActionQueue* queue, GameBoard* newBoard, int32_t newKind,
                  const BattleProfileRecord* record) {
    // Static because profile keeps the address after init returns. For the same reason a record
    // passed in has to outlive the player's use of it.
    static const BattleProfileRecord empty;
    if (!record) record = &empty;
    id = newId;
    actionQueue = queue;
    board = newBoard;
    kind = newKind;
    profile = record;
    padSlot = -1;
    voiceState = 3;
    talking = 0;
    BattleEnvironment& env = battleEnv();
    faction = record->faction();
    heroLevel = record->heroLevel();
    int32_t tableLife = env.getHeroProfileStat(faction, 0, heroLevel);
    // Off the server a human takes its life from the hero table. All others, or a human whose
    // table entry is negative, use the low 10 bits of the first word, so at most 1023.
    if (kind == PLAYER_HUMAN && !env.isServer() && tableLife >= 0) maxLife = tableLife;
    else maxLife = record->firstWord() & 0x3FF;
    // The full spell bar equals the starting life. A later setMaxLife doesn't move spellBarMax.
    life = displayedLife = spellBarMax = maxLife;
    spellBar = displayedSpellBar = 0;
    // The top two bits of the byte give slot 0 to 3. A byte of 130 gives slot 2, so the power is
    // read from stat 7 and the gain percent from stat 10.
    heroSpellSlot = record->bytes[4] / 64;
    spellPower = env.getHeroProfileStat(faction, heroSpellSlot + 5, heroLevel);
    armySize = record->firstWord() >> 10;
    int32_t gain = env.getHeroProfileStat(faction, heroSpellSlot + 8, heroLevel);
    // A gain of 0 from the table is kept; a negative answer means no entry and falls back to 100.
    spellGainPercent = gain >= 0 ? gain : 100;
    int32_t wall = env.getHeroProfileStat(faction, 3, heroLevel);
    // A wall strength of 0 is not taken over, while a bonus of 0 is. In both cases a rejected
    // value leaves the field as it was.
    if (wall > 0) wallStrength = wall;
    int32_t bonus = env.getHeroProfileStat(faction, 4, heroLevel);
    if (bonus >= 0) wallBonus = bonus;
    combatValue100 = 100;
    combatValue25 = 25;
    linkPercentCore = 15;
    linkPercentMedium = 25;
    linkPercentPower = 50;
    turnTimeLimit = -1.0f;
    turnTimeLeft = 0.0f;
    firstTurnMoves = movesPerTurn = 3;
    movesLeft = savedMoves = 0;
    endedTurn = 0;
    turnCounterA = turnCounterB = turnCount = 0;
    lastDropped = nullptr;
    lastMovedUnit = nullptr;
    pickUpColumn = -1;
    heldOffset = 0;
    held = nullptr;
    spellArgument = -1;
    cursorColumn = cursorRow = columnIdleFrames = rowIdleFrames = 0;
    if (board) {
        // The board hands out the slot and the id predicts it. A mismatch is reported, but init
        // goes on.
        int32_t idx = board->setPlayer(this);
        if (idx != PuzzleState::getPlayerIndexOnBoard(id))
            printAssert("idx == PuzzleState::getPlayerIndexOnBoard(_id)", __FILE__, "Player::init", __LINE__);
    }
    initArmy(record);
    perTurnValues[0] = perTurnValues[1] = perTurnValues[2] = 0.0f;
    // Boards get cell sprites when a human plays on them or faces them. Each side checks the
    // other, so the sprites are made whichever of the two is initialised last.
    if (board) {
        Player* o0 = opponents[0];
        Player* o1 = opponents[1];
        if (kind == PLAYER_HUMAN) {
            board->createCellSprites();
            if (o0 && o0->board) o0->board->createCellSprites();
        } else {
            if (o0 && o0->kind == PLAYER_HUMAN) board->createCellSprites();
            if (o1 && o1->kind == PLAYER_HUMAN) board->createCellSprites();
        }
    }
    padSlot = countLocalPlayersBefore();
    if (kind == PLAYER_AI)
        if (AI* ai = dynamic_cast<AI*>(this)) ai->createSimulationBoards();
}

// Lets go of the pointers without freeing anything; a piece still in the hand is not released
// here.
void Player::shutdown() {
    board = nullptr;
    actionQueue = nullptr;
    held = nullptr;
}

void Player::setOpponent(Player* player, int32_t slot) {
    if (slot < 0 || slot > 1) {
        logAssert("slot >= 0 && slot < 2", __FILE__, "Player::setOpponent", __LINE__, "slot index out of bounds!");
        return;
    }
    opponents[slot] = player;
}

// ---------------------------------------------------------------- life and spell bar

int32_t Player::getTeamLife() const {
    if (!board) return life;
    int32_t sum = 0;
    for (int32_t s = 0; s < GAMEBOARD_MAX_PLAYERS; ++s)
        if (Player* p = board->getPlayer(s)) sum += p->life;
    return sum;
}

int32_t Player::getTeamMaxLife() const {
    if (!board) return maxLife;
    int32_t sum = 0;
    for (int32_t s = 0; s < GAMEBOARD_MAX_PLAYERS; ++s)
        if (Player* p = board->getPlayer(s)) sum += p->maxLife;
    return sum;
}

// Positive amounts are damage, negative ones healing. Damage empties slot 0 before it spills into
// slot 1, and healing fills slot 1 first. With lives of 30 and 50, damage of 40 leaves 0 and 40,
// and slot 0 records 10 as excess.
void Player::changeLife(int32_t amount) {
    Player* members[2] = {board ? board->getPlayer(0) : this, board ? board->getPlayer(1) : nullptr};
    if (amount >= 1) {
        for (Player* p : members) {
            if (!p || amount <= 0) continue;
            if (p->life == 0 || amount > p->life) p->excessDamage += amount - p->life;
            int32_t take = amount < p->life ? amount : p->life;
            p->life -= take;
            if (p->life < 0) p->life = 0;
            if (p->life > p->maxLife) p->life = p->maxLife;
            // Excess counts only for a member who is down; surviving a hit clears it.
            if (p->life > 0) p->excessDamage = 0;
            if (p->kind == PLAYER_HUMAN && p->padSlot >= 0) {
                // The amount is what is left when it reaches this member, so a spill of less than
                // 10 rumbles at the lower strength even after a heavy hit.
                int32_t strengthValue = amount < 10 ? 100 : 255;
                battleView().rumblePad(p->padSlot, 0.5f, strengthValue, strengthValue);
            }
            amount -= take;
        }
    } else {
        int32_t remaining = -amount;
        for (int32_t i = 1; i >= 0; --i) {
            Player* p = members[i];
            if (!p) continue;
            int32_t room = p->maxLife - p->life;
            int32_t add = remaining < room ? remaining : room;
            if (add < 0) add = 0;
            p->life += add;
            remaining -= add;
        }
    }
    // Defeat needs both lives gone. The triggers run on each call that ends with a total of 0, so
    // a further hit on a beaten team runs them again.
    int32_t total = (members[0] ? members[0]->life : 0) + (members[1] ? members[1]->life : 0);
    if (total <= 0)
        for (Player* p : members)
            if (p) StatusEffects::processOwnerTriggerAll(p, TRIGGER_ON_DEFEAT);
}

void Player::addSpellPoints(int32_t points) {
    if (board && board->hasProperty(BP_NO_SPELL_GAIN, getBoardPlayerIndex() < 0 ? 0 : getBoardPlayerIndex())) return;
    // Wide intermediates: the bar is kept within 0..maximum, so no sum may wrap on the way there.
    int64_t gain = ((int64_t)points * spellGainPercent + 50) / 100;
    // Rounding must not swallow a small gain: 3 points at 10 percent give (30 + 50) / 100 = 0,
    // which becomes 1.
    if (gain == 0) gain = 1;
    int64_t bar = (int64_t)spellBar + gain;
    // Tests the crossing, so a bar that is already full doesn't repeat the sound and the markers.
    if (spellBar < spellBarMax && bar >= spellBarMax && battleView().isHudElementShown(this, HUD_SPELL_BUTTON)) {
        battleView().playSound("Orvix_SFX/Battle/Common/FullSpellBar");
        battleView().spawnHudElementPopup(this, HUD_SPELL_BUTTON, 422);
        battleView().spawnFloatingMarker(this, 490);
    }
    if (bar > spellBarMax) bar = spellBarMax;
    if (bar < 0) bar = 0;
    spellBar = (int32_t)bar;
}

void Player::addSpellPercent(int32_t percent) {
    // This is a share of the full bar, and addSpellPoints then applies spellGainPercent to it.
    // With a bar of 200 and a gain of 50, 10 percent makes 20 points and adds 10.
    int64_t points = (int64_t)spellBarMax * percent / 100;
    if (points > INT32_MAX) points = INT32_MAX;
    if (points < INT32_MIN) points = INT32_MIN;
    addSpellPoints((int32_t)points);
}

// Splits the points evenly over the occupied slots. The division drops the remainder: 7 points for
// two players pass 3 to each.
void Player::addSpellPointsShared(int32_t points) {
    if (!board) return;
    int32_t n = (board->getPlayer(0) ? 1 : 0) + (board->getPlayer(1) ? 1 : 0);
    if (n == 0) return;
    for (int32_t s = 0; s < GAMEBOARD_MAX_PLAYERS; ++s)
        if (Player* p = board->getPlayer(s)) p->addSpellPoints(points / n);
}

// ---------------------------------------------------------------- moves and turns

int32_t Player::getMovesLeft() const {
    // The property hides the moves without clearing movesLeft, so they reappear if it is lifted.
    // Code that reads movesLeft directly doesn't see the block.
    if (board && board->hasProperty(BP_NO_MOVES, 0)) return 0;
    return movesLeft;
}

void Player::spendMove() {
    if (movesLeft > 0) movesLeft -= 1;
}

void Player::grantMove() {
    movesLeft += 1;
    battleView().spawnFloatingMarker(this, 489);
}

void Player::beginTurn() {
    turnTimeLeft = turnTimeLimit;
    // An AI with a time limit gets 20 seconds whatever the limit is, except during a tutorial.
    if (kind == PLAYER_AI && turnTimeLimit > 0.0f && !battleEnv().tutorialActive()) turnTimeLeft = 20.0f;
    movesLeft = turnCount == 0 ? firstTurnMoves : movesPerTurn;
    // With status 98 the moves left at the last finishTurn are added: 2 saved and 3 per turn make
    // 5.
    if (StatusEffects::has(this, 98, false)) movesLeft += savedMoves;
    if (board && board->getPlayer(0)) {
        uint32_t props = board->getProperties(0);
        // All bits of either mask must be set. This has to follow the lines above, since it
        // overrides both the first-turn count and the saved moves.
        if ((props & 0x114891u) == 0x114891u || (props & 0x11c85fu) == 0x11c85fu) movesLeft = movesPerTurn;
    }
    // Raised after the first-turn test above, which relies on the count still being 0.
    turnCount += 1;
    turnCounterA = turnCounterB = 0;
    chainsThisTurn = 0;
    perTurnValues[0] = perTurnValues[1] = perTurnValues[2] = 0.0f;
}

void Player::finishTurn() {
    // Saved before movesLeft is cleared. endedTurn then tells resetTurnState that these moves were
    // left over by a proper end of turn and may be kept.
    savedMoves = movesLeft;
    endedTurn = 1;
    movesLeft = 0;
}

void Player::resetTurnState() {
    if (!endedTurn) savedMoves = 0;
    movesLeft = 0;
    lastDropped = nullptr;
    // Turns the pending property into the real block at the turn change, so it doesn't cut into
    // the turn that set it.
    if (board && board->hasProperty(BP_SET_NO_MOVES, 0)) board->setProperty(BP_NO_MOVES, 0);
    endedTurn = 0;
}

// ---------------------------------------------------------------- army

void Player::initArmy(const BattleProfileRecord* record) {
    for (ArmySlot& s : army) s = ArmySlot();
    if (!record) return;
    uint16_t w = record->firstWord();
    // Works out to about five sixths of the army size, and each core slot gets that number. An
    // army size of 24 gives (12 + 48) / 3 = 20.
    int32_t coreCount = (w / 2048 + (w / 1024) * 2) / 3;
    for (int32_t i = 0; i < 3; ++i) {
        uint8_t code = record->bytes[6 + i];
        int32_t type = code >> 4, level = code & 15;
        // Codes come from saves and from peers: only core types. The level keeps its whole nibble;
        // a unit made from the slot reads its level tables no higher than their top level.
        if (type > 2) continue;
        army[i].type = (uint8_t)type;
        army[i].level = (uint8_t)level;
        army[i].colour = (uint8_t)i;
        army[i].count = (uint8_t)(coreCount > 255 ? 255 : coreCount);
        army[i].weight = 0;
        army[i].spacing = 255;
    }
    for (int32_t k = 0; k < 2; ++k) {
        uint8_t code = record->bytes[9 + k];
        // 48 to 143 covers types 3 to 8 with any level nibble. Another code leaves the slot at
        // type 255, which the elite code skips.
        if (code < 48 || code > 143) continue;
        int32_t type = code >> 4, level = code & 15;
        ArmySlot& s = army[3 + k];
        s.type = (uint8_t)type;
        s.level = (uint8_t)level;
        s.colour = 255;
        // The two elite counts share a byte, high nibble first, so neither exceeds 15: 0x52 means
        // 5 and 2.
        s.count = (uint8_t)(k == 0 ? (record->bytes[11] >> 4) : (record->bytes[11] & 15));
        if (type == 3 || type == 4) { s.weight = 20; s.spacing = 14; }
        else if (type == 5) { s.weight = 10; s.spacing = 18; }
        else if (type == 6 || type == 7) { s.weight = 10; s.spacing = 26; }
        else { s.weight = 5; s.spacing = 30; }
    }
    // Has to come last, as it chooses by the weights and counts just filled in.
    planEliteArrival();
}

// Chooses the next elite by weight and splits its spacing into the draws before it arrives and the
// rest after. If no elite is left, eliteType stays 255 and draws stay core units.
void Player::planEliteArrival() {
    eliteType = 255;
    eliteDraws = 0;
    eliteSpacingLeft = 0;
    int32_t total = 0;
    for (int32_t i = 3; i < 5; ++i)
        if (army[i].type != 255 && army[i].count > 0) total += army[i].weight;
    uint32_t r = total > 0 ? randomNext() % (uint32_t)total : 0u;
    PuzzleState* battle = PuzzleState::instance();
    for (int32_t i = 3; i < 5; ++i) {
        const ArmySlot& s = army[i];
        if (s.type == 255 || s.count == 0) continue;
        // Walks the weights: with 20 and 10, a roll of 25 passes slot 3, drops to 5 and lands in
        // slot 4.
        if (r < s.weight) {
            eliteType = s.type;
            int32_t spacing = s.spacing;
            if (battle && battle->isTwoVsTwo()) spacing = (spacing * 75 + 50) / 100;
            // The roll places the arrival 15 to 79 percent into the spacing. A spacing of 14 and a
            // roll of 50 give (700 + 50) / 100 = 7 draws before and 7 after.
            eliteDraws = (spacing * (int32_t)(randomNext() % 65u + 15u) + 50) / 100;
            eliteSpacingLeft = spacing - eliteDraws;
            return;
        }
        r -= s.weight;
    }
}

// Returns a core unit unless the planned elite is due. With 7 draws before and 7 after, seven core
// draws pass, the eighth is the elite and the thirteenth plans the next one. Army counts are not
// touched here; takeArmyUnit lowers them.
ReinforcementDraw Player::drawReinforcement() {
    // The board's matching-row query that opens every draw has no effect the draw relies on.
    int32_t c = pickReinforcementColour(-1);
    if (c < 0 || c > 2) c = 0;
    ReinforcementDraw result;
    result.kind = 0;
    result.type = army[c].type == 255 ? -1 : army[c].type;
    result.colour = army[c].colour == 255 ? c : army[c].colour;
    if (eliteType != 255 && eliteDraws <= 0) {
        const ArmySlot* slot = nullptr;
        for (int32_t i = 3; i < 5; ++i)
            if (army[i].type == eliteType) slot = &army[i];
        // The elite may have run out since it was planned. A new plan is made and the core unit
        // chosen above is returned.
        if (!slot || slot->count == 0) {
            planEliteArrival();
            return result;
        }
        result.type = eliteType;
        result.colour = pickReinforcementColour(eliteType);
        // Marks the elite as delivered. The remaining spacing still runs down before another is
        // planned.
        eliteType = 255;
    }
    if (eliteDraws > 0) eliteDraws -= 1;
    if (eliteDraws <= 0) {
        eliteSpacingLeft -= 1;
        if (eliteSpacingLeft <= 0) planEliteArrival();
    }
    return result;
}

// Favours colours that are scarce: every unit counted adds 3 to the two colours it doesn't have,
// so a single unit of colour 0 makes the weights 1, 4 and 4. Type -1 counts all units on the
// board, another type only those of this player's slot.
int32_t Player::pickReinforcementColour(int32_t type) {
    int32_t weight[3] = {1, 1, 1};
    int32_t total = 0;
    auto consider = [&](const Entity* e) {
        int32_t own = e->getColour();
        for (int32_t c = 0; c < 3; ++c)
            if (c != own) {
                weight[c] += 3;
                total += 3;
            }
    };
    if (board) {
        if (type == -1) {
            for (int32_t i = 0; i < board->entityCount; ++i)
                if (board->entities[i] && board->entities[i]->kind == KIND_UNIT) consider(board->entities[i]);
        } else {
            int32_t slot = getBoardPlayerIndex();
            for (int32_t n = 0;; ++n) {
                Entity* e = board->getEntityByIndex(KIND_UNIT, type, n, slot);
                if (!e) break;
                consider(e);
            }
        }
    }
    if (total > 0) {
        uint32_t r = randomNext() % (uint32_t)total;
        for (int32_t c = 0; c < 3; ++c) {
            if (r < (uint32_t)weight[c]) return c;
            r -= (uint32_t)weight[c];
        }
    }
    // With no unit to count, the three colours are equally likely.
    return (int32_t)(randomNext() % 3u);
}

// Must share its guards with returnArmyUnit. If free elites skipped only one of the two, counts
// would drift with each unit taken and returned.
void Player::takeArmyUnit(int32_t type) {
    if (type < 3 || type > 8 || (board && board->hasProperty(BP_FREE_ELITES, 0))) return;
    for (ArmySlot& s : army)
        if (s.type == type) {
            if (s.count > 0) s.count -= 1;
            return;
        }
}

void Player::returnArmyUnit(int32_t type) {
    if (type < 3 || type > 8 || (board && board->hasProperty(BP_FREE_ELITES, 0))) return;
    for (ArmySlot& s : army)
        if (s.type == type) {
            // The type's value caps the count, so returning units can't grow the slot beyond it.
            if (s.count < Units::getTypeValue(type)) s.count += 1;
            return;
        }
}

void Player::storeSurvivingElites() {
    if (board)
        for (int32_t i = 0; i < board->entityCount; ++i) {
            Entity* e = board->entities[i];
            // Discarded units don't come back. The returns must be done before the counts are
            // written to the profile below.
            if (e && e->kind == KIND_UNIT && e->controller == this && !(e->flags & EF_DISCARDED)) returnArmyUnit(e->type);
        }
    if (kind != PLAYER_HUMAN) return;
    if (army[3].type != 255) battleEnv().setProfileStat(1, 16, army[3].count);
    if (army[4].type != 255) battleEnv().setProfileStat(1, 19, army[4].count);
}

// Army size less the threats on the board, both pooled in two against two. The result can be
// negative, so callers test for more than 0.
int32_t Player::getReinforcementCount() const {
    if (!board) return 0;
    PuzzleState* battle = PuzzleState::instance();
    if (battle && battle->isTwoVsTwo()) {
        int32_t sum = 0;
        for (int32_t s = 0; s < GAMEBOARD_MAX_PLAYERS; ++s)
            if (Player* p = board->getPlayer(s)) sum += p->armySize;
        return sum - board->countThreats(-1);
    }
    return armySize - board->countThreats(getBoardPlayerIndex());
}

// ---------------------------------------------------------------- queries

int32_t Player::getBoardPlayerIndex() const { return board ? board->getPlayerIndexOnBoard(this) : -1; }

Player* Player::getPartner() const {
    if (!board) return nullptr;
    int32_t idx = getBoardPlayerIndex();
    return idx < 0 ? nullptr : board->getPlayer((idx + 1) % 2);
}

int32_t Player::countLocalPlayersBefore() const {
    PuzzleState* battle = PuzzleState::instance();
    if (!battle) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < id && i < 4; ++i) {
        Player* p = battle->getPlayer(i);
        if (p && p->kind == PLAYER_HUMAN) ++n;
    }
    return n;
}

// Measures with the held piece's size, or one cell for an empty hand, so the row changes when a
// piece is picked up. Projectiles use row 0 whatever is in the column.
int32_t Player::getDropRow(int32_t column) {
    if (!board) return -1;
    if (held && held->kind == KIND_PROJECTILE) return 0;
    int32_t w = held ? held->width : 1, h = held ? held->height : 1;
    return board->findDropRow(w, h, column, getBoardPlayerIndex(), held);
}

bool Player::isBoardReady() const { return board && board->isIdleFor(6); }

bool Player::canAct() const {
    PuzzleState* battle = PuzzleState::instance();
    if (!board || board->isBusy()) return false;
    if (getMovesLeft() <= 0 && !freeAction) return false;
    // The exact comparison works because updateTurnClock stores 0 when time runs out; a turn
    // without a limit holds -1 and passes.
    if (turnTimeLeft == 0.0f) return false;
    return !(battle && battle->getTurnState() == TS_SPELL);
}

// lastDropped blocks a second drop until an action such as a pick-up clears it.
bool Player::canDropHeldUnit() const { return held && !lastDropped && isBoardReady(); }

bool Player::canCastSpell() const {
    return !held && isBoardReady() && spellBar >= spellBarMax &&
           Spell::activate(board, faction, heroSpellSlot, getBoardPlayerIndex(), false) > 0;
}

bool Player::canCallReinforcements() const {
    return !held && isBoardReady() && !board->hasProperty(BP_NO_REINFORCEMENTS, 0) && getReinforcementCount() > 0;
}

bool Player::canPickUpInColumn(int32_t column) const {
    PuzzleState* battle = PuzzleState::instance();
    if (held || !isBoardReady()) return false;
    if (battle && (battle->getTurnState() == TS_SPELL || battle->getNextTurnState() == TS_SPELL)) return false;
    Entity* top = board->getTopPiece(column, getBoardPlayerIndex());
    if (!top) return false;
    if (top->controller == this) return true;
    // Another player's piece may be lifted unless it is a unit with a size class of 0 or more.
    return !(top->kind == KIND_UNIT && static_cast<Units*>(top)->sizeClass >= 0);
}

bool Player::canDeleteCell(int32_t column, int32_t row) const {
    if (!board || !board->inside(column, row) || held || !isBoardReady()) return false;
    Entity* e = board->getCell(column, row);
    if (!e || !e->hasFlags(EF_DELETABLE)) return false;
    // The partner's units can't be deleted. The last test matters without a partner, when a unit
    // with no controller would otherwise match the null partner.
    return !(e->kind == KIND_UNIT && e->controller == getPartner() && e->controller);
}

bool Player::canSignalColumn(int32_t column) const {
    if (!board || held) return false;
    Player* partner = getPartner();
    if (!partner) return false;
    for (int32_t r = 0; r < board->rows; ++r) {
        Entity* e = board->getCell(column, r);
        // The first occupied cell from row 0 decides; pieces behind it are not looked at.
        if (e) return e->kind == KIND_UNIT && e->state == 0 && e->controller == partner;
    }
    return false;
}

bool Player::canSignalCell(int32_t column, int32_t row) const {
    if (!board || !board->inside(column, row) || held) return false;
    Entity* e = board->getCell(column, row);
    if (!e || !e->hasFlags(EF_DELETABLE)) return false;
    Player* partner = getPartner();
    if (e->kind == KIND_UNIT && e->state == 0 && partner && e->controller == partner) return true;
    // Walls can be signalled once this player has no moves left.
    return e->kind == KIND_WALL && movesLeft <= 0;
}

int32_t Player::getControllerIndex(int32_t playerIndex) {
    BattleEnvironment& env = battleEnv();
    switch (env.gameMode()) {
    case 2: {
        // In mode 2 only player 0 has a pad on this machine.
        if (playerIndex != 0) return -1;
        int32_t pad = env.padForController(0);
        if (pad >= 0 && pad != 4) rememberedNetworkPad = pad;
        return rememberedNetworkPad;
    }
    case 1:
        return env.localMultiplayerController(playerIndex);
    default:
        return playerIndex;
    }
}

// ---------------------------------------------------------------- per-frame update

void Player::update(float) {
    frameCounter += 1;
    framesSinceAction += 1;
    // Idle frames count only while the board rests. executeAction also resets them when the cursor
    // really moves, one counter for each axis.
    if (board && board->isIdle()) {
        columnIdleFrames += 1;
        rowIdleFrames += 1;
    } else {
        columnIdleFrames = rowIdleFrames = 0;
    }
}


