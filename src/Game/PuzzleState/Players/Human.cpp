/*
 * Turns a human player's buttons, mouse and voice state, read through a replaceable input port,
 * into numbered battle actions. Each frame update() sends any cursor position still unsent, maps
 * the mouse to a board cell, then lets helpers such as pickOrDrop() check what is allowed before
 * they call issueAction(). Cursor moves are applied here at once and queued at a limited rate,
 * while other actions are refused until clearPendingAction() has released the previous one. The
 * port and the pointer camera are file-wide, so all Human objects share them.
 */
#include "Human.h"

#include <cmath>

#include "src/Game/PuzzleState/board/ActionQueue.h"
#include "../BattleServices.h"
#include "../Entities/Entity.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "../Hud.h"
#include "../PuzzleState.h"
#include "engine/core/PMatrix4.h"
#include "engine/core/PPlatform.h"
#include "engine/utility/PSceneUtility.h"

namespace {
HumanInputPort gDefaultPort;
HumanInputPort* gPort = &gDefaultPort;
BattlePointerCamera gCamera;

// Indexed by the HI_ constants, so the order here must follow that enum; a missing entry would
// leave a null name at the end.
const char* const kNames[HI_ACTION_COUNT] = {"Left",         "Right",          "Up",          "Down",
                                             "ReinforceLeft", "ReinforceRight", "BattleGridLeft",
                                             "BattleGridRight", "GrabLaunch",  "DeleteUnit",  "EndTurn",
                                             "HeroSpell"};

// In the calls below, 6 carries a column, 7 a row and 8 a combined cell index.
bool isCursorCode(int32_t code) { return code == 6 || code == 7 || code == 8; }
bool isSignalCode(int32_t code) { return code == 19 || code == 20 || code == 21; }
int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
bool twoVsTwo() {
    PuzzleState* s = PuzzleState::instance();
    return s && s->isTwoVsTwo();
}
void errorCue() { battleView().playSound("Orvix_SFX/UI/Error"); }
}  // namespace

// ---------------------------------------------------------------- the input port

// Headless defaults: no input, the engine clock, the reference window. The running program installs
// the game-input front end (HumanGameInput.h).
bool HumanInputPort::pressed(const char*) const { return false; }
bool HumanInputPort::down(const char*) const { return false; }
float HumanInputPort::holdTime(const char*) const { return -1.0f; }
void HumanInputPort::mouse(float* x, float* y) const { *x = *y = -1.0f; }
bool HumanInputPort::mouseUsedLast() const { return false; }
double HumanInputPort::now() const { return ZEMA::PTimer::getFrameTime(); }
void HumanInputPort::windowSize(int32_t* width, int32_t* height) const {
    *width = 1920;
    *height = 1080;
}

// Null restores the built-in default, so humanInput() can always dereference gPort. The pointer is
// borrowed: the caller must keep the port alive while it is installed.
void setHumanInputPort(HumanInputPort* port) { gPort = port ? port : &gDefaultPort; }
HumanInputPort& humanInput() { return *gPort; }

const char* humanInputActionName(int32_t index) { return (index >= 0 && index < HI_ACTION_COUNT) ? kNames[index] : ""; }

void Human::setPointerCamera(const BattlePointerCamera& camera) { gCamera = camera; }

// ---------------------------------------------------------------- actions

Human::~Human() = default;

// The stride is the column count, and update() and pickOrDrop() build their indices the same way,
// so change them together. With 8 columns, column 3 and row 5 give 3 * 8 + 5 = 29.
int32_t Human::cursorCell() const { return cursorColumn * (board ? board->columns : 1) + cursorRow; }

void Human::issueAction(int32_t code, int32_t argument, int16_t flags) {
    const float now = (float)humanInput().now();
    if (!isCursorCode(code)) {
        // One non-cursor action may be outstanding at a time. Further ones are dropped, not
        // stored, until clearPendingAction() runs.
        if (awaitedCode != kNoAction) return;
        // The cursor travels ahead of the action so every machine applies it at the same cell.
        if (isHeld()) queueAction(6, cursorColumn, 2, true);
        else queueAction(8, cursorCell(), 2, true);
    }
    if (isSignalCode(code)) {
        // Signals have their own minimum interval, separate from the cursor's, and one that comes
        // too soon is discarded.
        if (now - lastSignalTime < kSignalInterval) return;
        lastSignalTime = now;
    }
    if (isCursorCode(code)) {
        // Applying the move locally first keeps the cursor responsive. If the rate limit then
        // stops the queued copy, the cursor has still moved here, and the resync in update() sends
        // the final position later.
        BattleAction local;
        local.code = (uint8_t)code;
        local.argument = argument;
        local.flags = (int16_t)(flags | ACTION_NO_CONFIRM);
        local.player = (int8_t)id;
        local.team = (uint8_t)(board ? board->side : 0);
        executeAction(local);
        if (now - lastQueuedTime < kCursorInterval) return;
        // Tells whoever handles the queued copy that this machine has already applied the move.
        flags = (int16_t)(flags | ACTION_APPLIED_LOCALLY | ACTION_NO_CONFIRM);
    }
    queueAction((uint8_t)code, argument, flags, false);
    lastQueuedTime = now;
    // Cursor moves do not set the awaited fields, so they neither block other actions nor wait for
    // them.
    if (!isCursorCode(code)) {
        awaitedCode = code;
        awaitedArgument = argument;
        awaitedChecksum = board ? board->computeChecksum() : -1;
    }
}

void Human::clearPendingAction() {
    awaitedCode = kNoAction;
    awaitedArgument = -1;
    awaitedChecksum = -1;
}

bool Human::matchesPendingAction(const BattleAction* action) const {
    // The checksum stored with the pending action is not compared here; code and argument decide
    // the match, and a null action does not match.
    return action && action->code == awaitedCode && action->argument == awaitedArgument;
}

void Human::setTalking(bool flag) {
    // Goes straight to the queue, bypassing issueAction(), so a talk change is not held back by a
    // pending action.
    queueAction(23, flag ? 1 : 0, 0, true);
    talking = flag ? 1 : 0;
}

// ---------------------------------------------------------------- pointer

void Human::mouseToCell(float mouseX, float mouseY, int32_t* column, int32_t* row) const {
    // Casts a ray through the mouse position and finds where it meets the battle plane. The final
    // division uses floor, so a point just left of the board gives column -1 where truncation
    // would give 0. Results are not clamped; callers must handle cells outside the board.
    int32_t w = 1920, h = 1080;
    humanInput().windowSize(&w, &h);
    // A window without area would make the aspect ratio zero or undefined, so the reference size
    // stands in.
    if (w <= 0 || h <= 0) w = 1920, h = 1080;
    const float aspect = (float)w / (float)h;
    const float fov = gCamera.fovDegrees * 0.017453292f;
    // The camera looks straight at the battle plane (z = 0) from the distance at which the
    // plane's 1080 reference rows fill the view; screen y grows downwards on both.
    const float distance = 540.0f / std::tan(fov / 2.0f);
    // Shifts the centre of the 1920 by 1080 plane, (960, 540), onto the camera axis and moves it
    // back by the computed distance. At a 90 degree field of view that distance is 540.
    ZEMA::PMatrix4 view;
    view.identity();
    view.at(0, 3) = -960.0f;
    view.at(1, 3) = -540.0f;
    view.at(2, 3) = -distance;
    ZEMA::PMatrix4 projection;
    ZEMA::makePerspectiveMatrix(&projection, fov, aspect, gCamera.nearPlane, gCamera.farPlane);
    const int32_t viewport[4] = {0, 0, w, h};
    ZEMA::PVector4 nearPoint{}, farPoint{};
    ZEMA::unprojectPoint((int32_t)mouseX, (int32_t)mouseY, 0.0f, view, projection, viewport, &nearPoint);
    ZEMA::unprojectPoint((int32_t)mouseX, (int32_t)mouseY, 1.0f, view, projection, viewport, &farPoint);
    // Solves for the ray parameter where z is 0. With near z = 500 and far z = -500, dz is -1000
    // and t is 0.5, halfway along. A ray parallel to the plane falls back to the near point.
    float dz = farPoint.z - nearPoint.z;
    float t = dz != 0.0f ? -nearPoint.z / dz : 0.0f;
    float wx = nearPoint.x + (farPoint.x - nearPoint.x) * t;
    float wy = nearPoint.y + (farPoint.y - nearPoint.y) * t;
    if (!board) {
        *column = *row = -1;
        return;
    }
    // Side 1 has its vertical axis mirrored, so the height is flipped before the row is worked
    // out.
    if (board->side == 1) wy = battleMirrorHeight - wy;
    // The limit takes in 4:3 windows, about 1.333, but not 16:10 at 1.6.
    if (twoVsTwo() && aspect < 1.34f) wy -= 1.5f * (float)CELL_HEIGHT;
    *column = (int32_t)std::floor((wx - board->getLeftEdgeX()) / (float)CELL_WIDTH);
    *row = (int32_t)std::floor((wy - board->getBoardY()) / (float)CELL_HEIGHT);
}

bool Human::isMouseOverSprite(float x, float y, const Sprite* sprite) {
    if (!sprite) return false;
    return Hud::spriteContains(sprite, x, y);
}

bool Human::isMouseOverHudElement(float x, float y, int32_t element) const {
    const Player* owner = this;
    // The player with board index 1 is tested against player 0's HUD elements, except for the
    // spell button, which is their own.
    if (board && getBoardPlayerIndex() == 1 && element != HUD_SPELL_BUTTON) owner = board->getPlayer(0);
    return owner && isMouseOverSprite(x, y, Hud::elementSprite(owner, element));
}

// ---------------------------------------------------------------- per frame

void Human::castOrRefuse() {
    // When the player cannot act the request is ignored silently; the error sound is for a player
    // who can act but cannot cast.
    if (!canAct()) return;
    if (canCastSpell()) {
        // The column goes ahead of the spell so that the cast follows the cursor position it was
        // aimed with.
        issueAction(6, cursorColumn, 0);
        issueAction(4, heroSpellSlot, 0);
    } else {
        errorCue();
    }
}

void Human::reinforceOrRefuse() {
    if (!canAct()) return;
    if (canCallReinforcements()) issueAction(3, 0, 0);
    else errorCue();
}

void Human::pickOrDrop() {
    // The order sets the priority: signalling wins over picking up, and picking up over dropping.
    if (twoVsTwo() && canSignalColumn(cursorColumn)) {
        issueAction(19, cursorColumn, 0);
    } else if (canAct() && canPickUpInColumn(cursorColumn)) {
        // The piece comes from the row found for this column, which may differ from the cursor's
        // row.
        int32_t row = board->findRowInColumn(cursorColumn, getBoardPlayerIndex());
        issueAction(0, cursorColumn * board->columns + row, 0);
    } else if (canAct() && canDropHeldUnit()) {
        issueAction(1, cursorColumn, 0);
    }
}

void Human::signalOrDelete() {
    if (twoVsTwo() && canSignalCell(cursorColumn, cursorRow)) issueAction(20, cursorCell(), 0);
    else if (canAct() && canDeleteCell(cursorColumn, cursorRow)) issueAction(2, cursorCell(), 0);
}

void Human::moveRow(int32_t direction) {
    int32_t row = cursorRow + direction;
    // Needs a board; update() returns before reaching this when there is none.
    Entity* piece = board->inside(cursorColumn, cursorRow) ? board->getCell(cursorColumn, cursorRow) : nullptr;
    if (piece && piece->height != 3) {
        // Skip over the piece under the cursor to the first row beyond it.
        int32_t first = piece->getRow();
        int32_t last = first + piece->height - 1;
        int32_t beyond = direction > 0 ? last + 1 : first - 1;
        // For a piece on rows 3 and 4, moving by +1 lands on row 5. On a board of 5 rows that is
        // outside, so the cursor stops on the piece's last row, 4.
        row = (beyond < 0 || beyond >= board->rows) ? (direction > 0 ? last : first) : beyond;
    }
    // Row -1, one step before the first board row, is a permitted cursor position.
    row = clampTo(row, -1, board->rows - 1);
    if (row != cursorRow) issueAction(7, row, 0);
}

void Human::updateHighlight() {
    HumanInputPort& in = humanInput();
    uint8_t now = (in.down(kNames[HI_GRID_LEFT]) || in.down(kNames[HI_GRID_RIGHT]) || in.down("MiddleSelect")) ? 1 : 0;
    // Refreshes the army details when the combined button state changes, not on every frame a
    // button is held.
    if (now == highlight) return;
    highlight = now;
    Hud::applyArmyDetails(this);
}

void Human::update(float frameTime) {
    updateTurnClock(frameTime);
    HumanInputPort& in = humanInput();
    PuzzleState* battle = PuzzleState::instance();
    if (battleEnv().isServer()) {
        bool state = in.voiceTalking(*this);
        if (state != (talking != 0)) setTalking(state);
    }
    const int32_t team = board ? board->side : -1;
    // While an action 10 or 17 from this player is queued, no further input is read.
    if (actionQueue && (actionQueue->hasAction(team, id, 10) || actionQueue->hasAction(team, id, 17))) return;
    if (!board) return;

    const float now = (float)in.now();
    // Catches up moves that issueAction() applied locally but did not queue. Waiting for the same
    // interval means this send is not rate-limited away too. It stands before the later returns,
    // so the last position goes out even when input is then ignored.
    if (now - lastQueuedTime > kCursorInterval && (cursorColumn != syncedColumn || cursorRow != syncedRow)) {
        if (isHeld()) issueAction(6, cursorColumn, 2);
        else issueAction(8, cursorCell(), 2);
        syncedColumn = cursorColumn;
        syncedRow = cursorRow;
    }

    float mx = 0.0f, my = 0.0f;
    in.mouse(&mx, &my);
    int32_t mouseColumn = -1, mouseRow = -1;
    mouseToCell(mx, my, &mouseColumn, &mouseRow);

    // The HUD hit tests work in the reference frame.
    int32_t ww = 1920, wh = 1080;
    in.windowSize(&ww, &wh);
    // In a window 1280 wide, x = 640 becomes 960.
    const float fx = ww > 0 ? mx * 1920.0f / (float)ww : mx;
    const float fy = wh > 0 ? my * 1080.0f / (float)wh : my;

    if (battle && (battle->getTurnState() == 20 || !battle->isTopState())) return;
    // In offline one-versus-one, input goes to whichever player the HUD currently shows.
    if (battle && in.offlineOneVsOne() && battle->getHudPlayer() != this) return;

    if (in.pressed("LeftSelect")) {
        // Buttons are tested before the board, so a click on one does not also pick up or drop a
        // unit.
        if (isMouseOverHudElement(fx, fy, HUD_SPELL_BUTTON)) castOrRefuse();
        else if (isMouseOverHudElement(fx, fy, HUD_REINFORCE_BUTTON)) reinforceOrRefuse();
        else pickOrDrop();
    }
    if (in.pressed("RightSelect")) {
        Player* hudPlayer = battle ? battle->getHudPlayer() : this;
        if (hudPlayer && isMouseOverSprite(fx, fy, Hud::launcherSprite(hudPlayer))) {
            if (canAct() && isBoardReady()) issueAction(17, padSlot, 0);
        } else if (mouseColumn == cursorColumn && mouseRow == cursorRow) {
            // Reached when the mouse cell equals the cursor cell, because signalOrDelete() acts on
            // the cursor and not on the mouse.
            signalOrDelete();
        }
    }
    if (in.pressed(kNames[HI_GRAB_LAUNCH])) pickOrDrop();
    if (in.pressed(kNames[HI_DELETE_UNIT])) signalOrDelete();
    grabHoldTime = in.down(kNames[HI_GRAB_LAUNCH]) ? in.holdTime(kNames[HI_GRAB_LAUNCH]) : -1.0f;

    int32_t column = cursorColumn;
    if (in.pressed(kNames[HI_LEFT])) column -= 1;
    else if (in.pressed(kNames[HI_RIGHT])) column += 1;
    column = clampTo(column, 0, board->columns - 1);
    // At the board's edge the clamp leaves the column unchanged, so no action is issued.
    if (column != cursorColumn) issueAction(6, column, 0);

    // Up means a lower row on side 0 and a higher row on the other side, matching the mirroring in
    // mouseToCell().
    const int32_t up = board->side == 0 ? -1 : 1;
    if (in.pressed(kNames[HI_UP])) moveRow(up);
    else if (in.pressed(kNames[HI_DOWN])) moveRow(-up);

    if (in.mouseUsedLast()) {
        int32_t c = clampTo(mouseColumn, 0, board->columns - 1);
        int32_t r = mouseRow;
        // The lower bound is applied last, so it wins over the upper one if the two conflict.
        int32_t lowest = getDropRow(c) + 1;
        if (r > board->rows - 1) r = board->rows - 1;
        if (r < lowest) r = lowest;
        // With a unit held, the column alone matters, so vertical mouse movement issues nothing.
        if (isHeld()) {
            if (c != cursorColumn) issueAction(6, c, 0);
        } else if (c != cursorColumn || r != cursorRow) {
            issueAction(8, c * board->columns + r, 0);
        }
    }

    if (in.pressed(kNames[HI_HERO_SPELL])) castOrRefuse();
    if (in.pressed(kNames[HI_END_TURN]) && canAct() && isBoardReady()) issueAction(17, padSlot, 0);
    updateHighlight();
    if (in.pressed(kNames[HI_REINFORCE_LEFT]) || in.pressed(kNames[HI_REINFORCE_RIGHT])) reinforceOrRefuse();
    // Runs on frames that passed all the early returns above.
    Player::update(frameTime);
}
