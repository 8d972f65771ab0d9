// Scripted tutorial battles. Each side's script is the step table of its board layout; the human's
// moves pass through allowAction, the computer opponent reads the step index and plays the
// scripted moves itself, and every other step code is carried out here.
#include "TutorialMgr.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "BattleServices.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "Entities/Entity.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "Players/Player.h"
#include "PuzzleState.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Util.h"
#include "windows.h"

namespace {
// Points at the manager the free functions below consult, without owning it. setupForRecords and
// setCurrent write it, and the destructor clears it only when it still names the manager being
// destroyed.
TutorialMgr* currentManager = nullptr;

// runStep gathers a run of these codes into one dialogue, so a code added here joins the page
// grouping as well as the test.
bool isTextCode(int32_t code) { return code == 102 || code == 114 || code == 132; }

// The tutorial table: enemy profile, then the slot-1 battle-profile stats as (stat, value) pairs.
struct TutorialEntry {
    int32_t number;
    int32_t enemyProfile;
    // Unfilled pairs are zero, which also reads as stat 0 with value 0, so the loop over them has
    // to stop at statCount. A row holds at most 13 pairs.
    int32_t stats[13][2];
    int32_t statCount;
};
// Rows are found by their number field, not by index, because the numbers jump from 7 to 15. An
// enemyProfile of -1 makes startTutorial load no enemy profile.
const TutorialEntry kTutorials[] = {
    {0, 0, {{1, 0}, {2, 10}, {0, 2}, {9, 0}, {11, 0}, {13, 0}}, 6},
    {1, 1, {{1, 0}, {2, 10}, {0, 2}, {9, 0}, {11, 0}, {13, 0}, {8, 0}, {10, 0}, {12, 0}, {14, -1}, {17, -1}}, 11},
    {2, 39, {{1, 0}, {2, 10}, {0, 2}, {9, 1}, {11, 1}, {13, 1}}, 6},
    {3, 40, {{1, 0}, {2, 10}, {0, 2}, {9, 1}, {11, 1}, {13, 1}, {15, 0}, {18, 0}}, 8},
    {4, 2, {{1, 1}, {2, 15}, {0, 2}, {7, 20}, {8, 0}, {10, 0}, {12, 0}, {9, 1}, {11, 1}, {13, 1}, {14, -1}, {17, -1}}, 12},
    {5, 42, {{1, 0}, {2, 10}, {0, 2}, {9, 1}, {11, 1}, {13, 1}, {15, 0}, {18, 0}}, 8},
    {6, 43, {{1, 0}, {2, 10}, {0, 2}, {9, 1}, {11, 1}, {13, 1}, {15, 0}, {18, 0}}, 8},
    {7, 8, {{1, 1}, {2, 15}, {0, 2}, {7, 20}, {8, 0}, {9, 1}, {10, 0}, {11, 1}, {12, 0}, {13, 1}, {14, -1}, {17, -1}}, 12},
    {15, 8, {}, 0},
    {16, -1, {}, 0},
};

// The string file of a tutorial battle's pages (-1 none), and the battle-hint dialogue's.
int32_t stringFileOf(int32_t tutorial) {
    // Battles 0 to 7 map onto consecutive files, so battle 3 reads file 34 and battle 7 reads file
    // 38.
    if (tutorial >= 0 && tutorial <= 7) return 31 + tutorial;
    if (tutorial == 15) return 43;
    if (tutorial == 16) return 45;
    return -1;
}
constexpr int32_t BATTLE_HINT_STRINGS = 40;

// The language the game runs in: the one its strings were last loaded in.
int32_t currentLanguage() {
    int32_t language = Locale::currentLanguage();
    // An out-of-range language falls back to 0, so the loads below get an index within
    // NUM_LANGUAGES.
    return language >= 0 && language < NUM_LANGUAGES ? language : 0;
}

// The run's log names every tutorial the player is shown: "tutorial shown: battle 3", "... map 13".
void logTutorialShown(const char* kind, int32_t number) {
    char line[64];
    std::snprintf(line, sizeof line, "tutorial shown: %s %d\n", kind, number);
    OutputDebugStringA(line);
}

Player* sideLead(int32_t side) {
    PuzzleState* battle = PuzzleState::instance();
    return battle ? battle->getPlayer(side) : nullptr;
}
}  // namespace

// Answers true whenever no tutorial is running, so ordinary battles pass through unhindered. With
// advance false the step index stays put, but a match still sets the wait and can hide guides, as
// allowAction does that before it looks at advance.
bool runningTutorialGate(int32_t side, int32_t code, int32_t argument, bool advance) {
    TutorialMgr* t = TutorialMgr::current();
    return !t || !t->isActive() || t->allowAction(side, code, argument, advance);
}

bool runningTutorialActive() {
    TutorialMgr* t = TutorialMgr::current();
    return t && t->isActive();
}

// Reads the flag that script codes 123 and 124 set and clear. The side is checked first because
// holdsTurn is indexed by it and is used for sides 0 and 1 only.
bool runningTutorialHoldsTurn(const Player* player) {
    TutorialMgr* t = TutorialMgr::current();
    GameBoard* board = player ? player->getBoard() : nullptr;
    if (!t || !t->isActive() || !board || board->side < 0 || board->side > 1) return false;
    return t->holdsTurn[board->side] != 0;
}

TutorialMgr::TutorialMgr() = default;

// The forced charge-turn count is the battle-wide byte the combat rules read.
void TutorialMgr::setForcedChargeTurns(int32_t turns) {
    // The count is narrowed to one byte, so 256 would arrive as 0. finish and clearGuides both put
    // 255 back here.
    battleFlag = (uint8_t)turns;
    setBattleFlagByte(battleFlag);
}

// The guide sprites belong to the manager and go with it. A manager that has already been replaced
// as current must leave its successor registered, hence the comparison.
TutorialMgr::~TutorialMgr() {
    for (Guide& g : guides)
        if (g.sprite) battleView().destroySprite(g.sprite);
    if (currentManager == this) currentManager = nullptr;
}

TutorialMgr* TutorialMgr::current() { return currentManager; }
void TutorialMgr::setCurrent(TutorialMgr* manager) { currentManager = manager; }

// Number 8 only opens a dialogue and returns before any battle is set up. The other numbers need a
// table row: the profile stats are written first, then the battle is built, then the HUD flags and
// boards are adjusted, and enterBattle comes last. An unknown number is logged and answers false
// with no battle state changed.
bool TutorialMgr::startTutorial(int32_t tutorialNumber, int32_t returnState) {
    BattleEnvironment& env = battleEnv();
    if (tutorialNumber == 8) {
        // A dialogue only: the two pages of the battle-hint group.
        Locale::load(BATTLE_HINT_STRINGS, currentLanguage());
        queuedPageCount = 0;
        queuedPages[queuedPageCount++] = 0;
        queuedPages[queuedPageCount++] = 1;
        // Static storage keeps the array valid after this function returns, whatever the dialogue
        // does with the pointer.
        static const int32_t pages[2] = {0, 1};
        // The pages are the hint group's; the map's own talk keeps reading the campaign's strings.
        env.setDialogueContext(4);
        env.showBattleHint(pages, 2);
        env.setDialogueContext(1);
        number = tutorialNumber;
        logTutorialShown("battle", tutorialNumber);
        return true;
    }
    const TutorialEntry* entry = nullptr;
    for (const TutorialEntry& e : kTutorials)
        if (e.number == tutorialNumber) entry = &e;
    if (!entry) {
        logAssert("tutorial in the table", "TutorialMgr", "TutorialMgr::startTutorial", __LINE__,
                  "No such tutorial #%d\n", tutorialNumber);
        return false;
    }
    number = tutorialNumber;
    handCycle = 0;
    showHud[0] = showHud[1] = 1;
    env.setProfileStat(1, 5, 11);
    // This queue is shared and is handed to setupBattle1vs1 below, so it is reset before the new
    // battle receives it.
    PuzzleState::singlePlayerQueue().reset();
    if (entry->enemyProfile >= 0) env.loadEnemyProfile(0, entry->enemyProfile);
    for (int32_t i = 0; i < entry->statCount; ++i) env.setProfileStat(1, entry->stats[i][0], entry->stats[i][1]);
    // This has to follow loadEnemyProfile, which fills the same slot 0 and could otherwise
    // overwrite the value.
    if (tutorialNumber == 7) env.setProfileStat(0, 2, 14);
    PuzzleState* battle = PuzzleState::instance();
    if (battle) battle->setupBattle1vs1(PLAYER_AI, PLAYER_HUMAN, &PuzzleState::singlePlayerQueue(), returnState);
    // Battle 0 starts with both HUD sides hidden. Script code 126 can show a side again later, and
    // code 125 can hide it.
    if (tutorialNumber == 0) showHud[0] = showHud[1] = 0;
    // The boards are reached through the battle's players, so this runs after setupBattle1vs1. A
    // player or board that is absent is skipped.
    if ((tutorialNumber == 1 || tutorialNumber == 2) && battle) {
        for (Player* p : {battle->getHudPlayer(), battle->getOpponentLead()})
            if (GameBoard* b = p ? p->getBoard() : nullptr) b->removeProperty(BP_NO_BANNER, 0);
    }
    env.enterBattle(tutorialNumber == 16);
    return true;
}

// The old script is cleared before the range check, so an invalid pair of layouts still leaves the
// previous tutorial stopped instead of running on.
void TutorialMgr::setupForLayouts(int32_t layout0, int32_t layout1) {
    clearGuides();
    bool inRange = layout0 >= 0 && layout0 < Layout::NUM_TYPES && layout1 >= 0 && layout1 < Layout::NUM_TYPES;
    if (!inRange) return;
    setupForRecords(&Layout::getRecord(0), &Layout::getRecord(1));
}

// Both records must open with code 100 to count as scripts; if either does not, both sides stay
// stopped. The records are copied into the manager and scripts points at those copies, so an
// object-level copy of the manager would still point into the old one.
void TutorialMgr::setupForRecords(const Layout::Record* side0, const Layout::Record* side1) {
    scripts[0] = scripts[1] = nullptr;
    steps[0] = steps[1] = STOPPED;
    if (!side0 || !side1 || side0->moves[0] != 100 || side1->moves[0] != 100) return;
    scriptCopies[0] = *side0;
    scriptCopies[1] = *side1;
    scripts[0] = &scriptCopies[0];
    scripts[1] = &scriptCopies[1];
    steps[0] = steps[1] = 0;
    wait = 0;
    previousCode[0] = previousCode[1] = -1;
    holdsTurn[0] = holdsTurn[1] = 0;
    // The tutorial number is the first byte of side 0's record.
    number = (int32_t)(side0->properties & 0xFF);
    // From here on the runningTutorial functions see this manager, so the scripts and step indices
    // have to be in place already.
    currentManager = this;
    logTutorialShown("battle", number);
    if (int32_t strings = stringFileOf(number); strings >= 0) Locale::load(strings, currentLanguage());
    battleEnv().setDialogueContext(4);
}

// Can be called again without harm: a guide that already has a sprite is left alone, and the last
// guide, whose id is -1, gets none here.
void TutorialMgr::onBattleStart() {
    static const int32_t ids[NUM_GUIDES] = {469, 485, 471, 469, -1};
    for (int32_t i = 0; i < NUM_GUIDES; ++i) {
        if (guides[i].sprite || ids[i] < 0) continue;
        guides[i].sprite = battleView().createSprite(ids[i], 0, 0, 12);
        // Made where nothing is yet: hidden until a step shows it (else it stands in the corner).
        battleView().setSpriteVisible(guides[i].sprite, guides[i].visible);
    }
}

void TutorialMgr::showGuidesAsFlagged() {
    for (Guide& g : guides)
        if (g.sprite) battleView().setSpriteVisible(g.sprite, g.visible);
}

// Lets the action through when the side has no script, has run past its last step or stands on
// code 255. Otherwise the action must match the current step in both code and argument, and a
// match moves the script on when advance is set.
bool TutorialMgr::allowAction(int32_t side, int32_t code, int32_t argument, bool advance) {
    if (side < 0 || side > 1 || !scripts[side] || steps[side] >= Layout::NUM_MOVES) return true;
    int32_t stepCode = scripts[side]->moves[steps[side]];
    int32_t stepArgument = scripts[side]->arguments[steps[side]];
    if (stepCode == 255) return true;
    // On step 119 the player is meant to try action 3 and see it refused. The attempt is only
    // recorded here; runStep then spends the move and advances the script.
    if (stepCode == 119 && code == 3) {
        reinforcementAttempted = 1;
        return false;
    }
    // Action 10 is compared with argument 0 whatever the caller passed. For action 0 the low three
    // bits are dropped, so 17 becomes 2, the column number that the script stores and placeGuides
    // reads.
    if (code == 10) argument = 0;
    else if (code == 0) argument /= 8;
    if (code != stepCode || argument != stepArgument) return false;
    // These waits are counted down by runStep, in a text step or after code 128, so they delay the
    // next dialogue rather than the next move.
    if (code == 0) wait = 4;
    else if (code == 1) wait = 15;
    else if (code == 10) guides[POINTER].visible = guides[ARROW].visible = guides[BUTTON_ARROW].visible = false;
    if (advance) steps[side] += 1;
    return true;
}

// Device kind 4 uses the numbers as they are. For other kinds 5 becomes 18, 6 becomes 16 and the
// rest shift by 12, so 10 becomes 22. Pass unmapped numbers only, since a second pass would shift
// them again.
int32_t TutorialMgr::guideAnimation(int32_t animation, int32_t deviceKind) {
    if (deviceKind == 4) return animation;
    if (animation == 5) return 18;
    if (animation == 6) return 16;
    return animation + 12;
}

void TutorialMgr::decodeCell(int32_t argument, int32_t columns, int32_t& column, int32_t& row) {
    // Cells are numbered column by column with the column count, as every other decoder does.
    int32_t n = columns > 0 ? columns : 1;
    // With 8 columns, argument 19 gives column 2 and row 3. A column count of zero or less is
    // treated as 1 above to avoid dividing by zero.
    column = argument / n;
    row = argument % n;
}

// placeGuides calls this on each frame, so the animation is started only when its number changes;
// otherwise it would restart constantly. A negative number leaves the picture as it is but is
// still stored, so the next real number starts playing.
void TutorialMgr::showGuide(int32_t guide, float x, float y, int32_t animation) {
    Guide& g = guides[guide];
    g.visible = true;
    g.x = x;
    g.y = y;
    BattlePresentation& view = battleView();
    if (animation >= 0 && animation != g.animation) view.playSpriteAnimation(g.sprite, animation);
    g.animation = animation;
    view.setSpritePosition(g.sprite, x, y, 0.0f);
    view.setSpriteVisible(g.sprite, true);
}

void TutorialMgr::preStep() {
    if (!isActive()) return;
    bobCounter += 1;
    PuzzleState* battle = PuzzleState::instance();
    Guide& arrow = guides[ARROW];
    if (arrow.visible && arrowElement >= 0) {
        // One full swing takes about 50 calls (2π / 0.125). The arrow moves between 24 and 40 for
        // target 0 and between -72 and -56 otherwise.
        float bob = 8.0f * std::cos((float)bobCounter * 0.125f);
        arrow.y = (arrowTarget == 0 ? 32.0f : -64.0f) + bob;
        battleView().setSpritePosition(arrow.sprite, arrow.x, arrow.y, 0.0f);
    } else if (guides[BUTTON_ARROW].visible && battle) {
        Guide& b = guides[BUTTON_ARROW];
        // The mapped number is played but not stored in the guide, because mapping it again would
        // give a wrong one: 6 becomes 16, and 16 would become 28.
        int32_t animation = guideAnimation(b.animation, battleEnv().lastInputDeviceKind());
        if (animation != b.animation) battleView().playSpriteAnimation(b.sprite, animation);
    }
}

// Ends the tutorial and the battle with it. Unlike clearGuides, which only hides the sprites, this
// destroys them and resets each guide, so onBattleStart has to make new ones. The script pointers
// become null, so nothing may read a step after this call.
void TutorialMgr::finish() {
    setForcedChargeTurns(255);
    steps[0] = steps[1] = STOPPED;
    scripts[0] = scripts[1] = nullptr;
    for (Guide& g : guides) {
        if (g.sprite) battleView().destroySprite(g.sprite);
        g = Guide();
    }
    pointerAlpha = 0.0f;
    pointerAlphaStep = 0.1f;
    handCycle = 0;
    arrowElement = arrowTarget = arrowAnimation = -1;
    BattleEnvironment& env = battleEnv();
    env.setProfileStat(1, 22, -1);
    if (PuzzleState* battle = PuzzleState::instance()) {
        // Battles 0, 1 and 4 leave by TS_LEAVING in campaign mode; the other numbers, and play
        // outside the campaign, use TS_LEAVING_EARLY.
        bool campaignEnd = env.campaignMode() && (number == 0 || number == 1 || number == 4);
        battle->nextTurnState = campaignEnd ? TS_LEAVING : TS_LEAVING_EARLY;
    }
}

// Stops the scripts but lets the battle go on and keeps the sprites for a later script. It serves
// both script code 113 and the start of setupForLayouts.
void TutorialMgr::clearGuides() {
    setForcedChargeTurns(255);
    for (Guide& g : guides) {
        g.visible = false;
        battleView().setSpriteVisible(g.sprite, false);
    }
    if (PuzzleState* battle = PuzzleState::instance()) {
        for (int32_t side = 0; side < 2; ++side)
            if (Player* lead = battle->getPlayer(side); lead && lead->getBoard()) {
                lead->getBoard()->removeProperty(16, 0);
                lead->getBoard()->removeProperty(266256, 0);
            }
        // update waits until this counter reaches 8, so a script set up next does not begin before
        // a fresh idle stretch.
        battle->idleCounter = 0;
    }
    scripts[0] = scripts[1] = nullptr;
    handCycle = 0;
    steps[0] = steps[1] = STOPPED;
}

// One side's current step; false when the side waits this frame.
bool TutorialMgr::runStep(int32_t side) {
    Player* lead = sideLead(side);
    if (!scripts[side] || steps[side] > 95) return false;
    if (lead && lead->held && lead->held->state == 3) return false;
    // The delay of code 128 is served here, before the next step is looked at. previousCode must
    // stay 128 until the counter reaches zero, which is why it is written only after the early
    // returns.
    if (previousCode[side] == 128 && wait > 0) {
        wait -= 1;
        return false;
    }
    int32_t step = steps[side];
    int32_t code = scripts[side]->moves[step];
    int32_t argument = scripts[side]->arguments[step];
    if (textPageClosed && isTextCode(code)) return false;
    textPageClosed = 0;
    if (lead && !lead->canAct()) return false;
    GameBoard* board = lead ? lead->getBoard() : nullptr;
    auto next = [&]() { steps[side] += 1; };
    previousCode[side] = code;
    switch (code) {
    case 11:
        if (board) board->setProperty((uint32_t)argument, 0);
        next();
        break;
    case 12:
        if (board) board->removeProperty((uint32_t)argument, 0);
        next();
        break;
    case 100: wait = 30, next(); break;
    case 101: finish(); break;
    case 102:
    case 114:
    case 132: {
        // With wait at 30 the pages open on the 30th run of this step; with wait at 0 or 1 they
        // open at once.
        wait -= 1;
        if (wait < 1) {
            wait = 30;
            queuedPageCount = 0;
            int32_t s = step;
            // Consecutive text steps become one dialogue and the index jumps past them all. Codes
            // 102, 114 and 132 with arguments 0, 1 and 2 queue pages 0, 1 and 4 when the input
            // device is not kind 4, and 0, 1 and 2 when it is.
            while (s < Layout::NUM_MOVES && isTextCode(scripts[side]->moves[s])) {
                int32_t c = scripts[side]->moves[s], a = scripts[side]->arguments[s];
                queuedPages[queuedPageCount++] = c == 132 && battleEnv().lastInputDeviceKind() != 4 ? a + 2 : a;
                s += 1;
            }
            battleEnv().showBattleHint(queuedPages, queuedPageCount);
            steps[side] = s;
        }
        break;
    }
    case 103:
    case 108: {
        // The two codes mirror each other: 103 from side 0 and 108 from side 1 choose the same
        // target, which preStep turns into the arrow's height.
        bool atOpponent = (code == 103 && side == 0) || (code == 108 && side == 1);
        arrowTarget = atOpponent ? 0 : 1;
        arrowAnimation = atOpponent ? 1 : 3;
        static const int32_t elements[7] = {-1, 4, 18, 12, 4, 16, 0};
        // Arguments 1 to 6 choose an element, so 3 gives 12. Any other argument gives -1, which
        // hides the arrow.
        arrowElement = argument >= 1 && argument <= 6 ? elements[argument] : -1;
        guides[ARROW].visible = arrowElement >= 0;
        next();
        break;
    }
    case 104:
        guides[POINTER].visible = guides[ARROW].visible = guides[BUTTON_ARROW].visible = false;
        next();
        break;
    case 105:
        wait = 30;
        for (int32_t i = 0; lead && i < argument; ++i) lead->grantMove();
        next();
        break;
    case 106:
        wait = 30;
        if (PuzzleState* battle = PuzzleState::instance()) battle->nextTurnState = TS_PHASE_6;
        next();
        break;
    case 111:
    case 121: {
        wait = 30;
        int32_t s = step;
        do {
            int32_t a = scripts[side]->arguments[s];
            // The argument packs the unit code above a three-bit column: 85 is unit code 10 in
            // column 5.
            int32_t unitCode = a >> 3, column = a & 7;
            if (board && Layout::isPlaceableCode(unitCode))
                board->spawnEntity(Layout::entityKindOfCode(unitCode), Layout::entityTypeOfCode(unitCode),
                                   Layout::colourOfCode(unitCode), column, true, 0);
            s += 1;
        } while (s < Layout::NUM_MOVES && scripts[side]->moves[s] == 121);
        steps[side] = s;
        battleView().playSound("Orvix_SFX/Battle/Common/CallReinforcement");
        break;
    }
    case 113: clearGuides(); break;
    case 116: wait = 30, setForcedChargeTurns(argument), next(); break;
    case 117:
    case 118: {
        int32_t column = (argument >> 3) & 3, row = argument & 7;
        if (board) {
            float x = board->getColumnX(column);
            float y = board->getBoardY() + (float)(row * CELL_HEIGHT);
            // The script's side owns this board, so code 117 mirrors for side 1 and code 118 for
            // side 0.
            bool mirror = code == 117 ? side == 1 : side == 0;
            // The order around the mirroring matters. For code 118 the shift of -29 turns into +29
            // when mirrored, so the total offset is 101 there and 43 otherwise.
            if (code == 118) y -= 29.0f;
            if (mirror) y = battleMirrorHeight - y;
            if (code == 118) y += 72.0f;
            showGuide(POINTER, x, y, -1);
        }
        next();
        break;
    }
    case 119:
        // The step stays here until allowAction has recorded an attempt. Because that attempt was
        // refused, its move is spent by hand, and the flag is cleared so that a later 119 step
        // waits again.
        if (reinforcementAttempted) {
            if (lead) lead->spendMove();
            reinforcementAttempted = 0;
            next();
        }
        break;
    case 120:
        wait = 30;
        if (lead) lead->finishTurn();
        next();
        break;
    case 122:
        wait = 30;
        for (int32_t i = 0; lead && i < argument; ++i) lead->spendMove();
        next();
        break;
    case 123: holdsTurn[side] = 1, next(); break;
    case 124: holdsTurn[side] = 0, next(); break;
    case 125: showHud[side] = 0, next(); break;
    case 126: showHud[side] = 1, next(); break;
    case 127: {
        Guide& b = guides[BUTTON_ARROW];
        if (argument >= 1 && argument <= 3) {
            static const int32_t animations[4] = {-1, 6, 6, 10};
            // preStep takes the visible flag as proof that a sprite exists, so it is set only when
            // one does. Arguments 4 to 6 leave the guide as it was, and anything else outside 1 to
            // 3 hides it.
            b.visible = b.sprite != nullptr;
            b.animation = animations[argument];
        } else if (argument < 4 || argument > 6) {
            b.visible = false;
        }
        next();
        break;
    }
    // Adds to whatever wait is left: an argument of 2 adds 60 runs, counted down at the top of
    // this function.
    case 128: wait += argument * 30, next(); break;
    case 129:
        if (lead) lead->armySize = argument;
        next();
        break;
    case 130:
        if (lead) lead->setLife(argument), lead->setMaxLife(argument);
        next();
        break;
    case 131:
        if (Player* o = lead ? lead->getOpponent(0) : nullptr) o->setLife(argument), o->setMaxLife(argument);
        next();
        break;
    // The index is not moved, so the script rests here, and allowAction lets the side play freely
    // from now on.
    case 255: wait = 30; break;
    default: break;  // a move: the human makes it, or the computer opponent plays it
    }
    return true;
}

// Shows side 1 how to make its current move. The hands are hidden first and shown again only if
// this frame needs them; the pointer is not reset, so it stays until code 104, an accepted action
// 10 or clearGuides hides it.
void TutorialMgr::placeGuides() {
    guides[HAND_1].visible = guides[HAND_2].visible = false;
    if (!scripts[1] || steps[1] >= Layout::NUM_MOVES) return;
    Player* lead = sideLead(1);
    if (!lead || !lead->canAct()) return;
    GameBoard* board = lead->getBoard();
    if (!board) return;
    int32_t code = scripts[1]->moves[steps[1]], argument = scripts[1]->arguments[steps[1]];
    int32_t device = battleEnv().lastInputDeviceKind();
    switch (code) {
    case 0:
    case 1: {
        float x = board->getColumnX(argument);
        // The hands appear only once the cursor stands on the wanted column, while the pointer
        // below marks that column in any case.
        if (lead->cursorColumn == argument) {
            showGuide(HAND_1, x, 875.0f, guideAnimation(5, device));
            handCycle = (handCycle + 1) % 60;
            // The second hand shows for the later half of a 60-frame cycle, while handCycle runs
            // from 31 to 59. It slides from 901 to 929 for code 0 and from 839 to 811 for code 1.
            if (handCycle > 30) showGuide(HAND_2, x, code == 0 ? 870.0f + (float)handCycle : 870.0f - (float)handCycle, code == 0 ? 3 : 1);
        }
        // Code 0 marks the row one past the drop row, code 1 the drop row itself.
        int32_t row = lead->getDropRow(argument) + (code == 0 ? 1 : 0);
        float y = board->getBoardY() + (float)(row * CELL_HEIGHT);
        if (board->side == 1) y = battleMirrorHeight - y;
        showGuide(POINTER, x, y, -1);
        break;
    }
    case 2: {
        int32_t column, row;
        decodeCell(argument, board->columns, column, row);
        float x = board->getColumnX(column);
        float y = board->getBoardY() + (float)(row * CELL_HEIGHT);
        if (board->side == 1) y = battleMirrorHeight - y;
        showGuide(POINTER, x, y, -1);
        showGuide(HAND_1, x, y, guideAnimation(4, device));
        break;
    }
    case 3:
    // Step 119 shares the hand of action 3, as that is the action the player has to attempt.
    case 119: showGuide(HAND_1, 68.0f, -167.0f, guideAnimation(10, device)); break;
    case 4: showGuide(HAND_1, -262.0f, -128.0f, guideAnimation(6, device)); break;
    case 10: showGuide(HAND_1, 187.0f, -167.0f, guideAnimation(6, device)); break;
    default: break;
    }
}

// Runs only while the battle is the top state and has been idle for 8 counts, so steps do not
// overlap battle activity. The order is steps, then guide placement, then sprite visibility, since
// each stage uses the flags the one before it left.
void TutorialMgr::update() {
    if (!isActive()) return;
    PuzzleState* battle = PuzzleState::instance();
    if (battle && (!battle->isTopState() || battle->idleCounter < 8)) return;
    // Side 0's step may end or clear the tutorial for both sides, so the state is checked before
    // side 1 runs and again before the guides are placed.
    for (int32_t side = 0; side < 2 && isActive(); ++side) runStep(side);
    if (!isActive()) return;
    placeGuides();
    // The steps and the placing above set the guides' flags; the pictures follow them (a hand not
    // placed this frame, a pointer or arrow a step hid).
    showGuidesAsFlagged();
    pointerAlpha += pointerAlphaStep;
    // The pointer fades in steps of 0.1 and turns round at either end, so one full pulse takes
    // about 20 updates. Clamping stops rounding from carrying the alpha outside 0 to 1.
    if (pointerAlpha >= 1.0f) pointerAlpha = 1.0f, pointerAlphaStep = -0.1f;
    if (pointerAlpha <= 0.0f) pointerAlpha = 0.0f, pointerAlphaStep = 0.1f;
    battleView().setSpriteAlpha(guides[POINTER].sprite, pointerAlpha);
}

// ---------------------------------------------------------------- adventure map

void TutorialMgr::onMapEvent(int32_t type) {
    BattleEnvironment& env = battleEnv();
    if (env.currentCampaign() != 1 || pendingMapTutorial != 255) return;
    // With once set, the feature bit is tested and then set as the lesson begins, so it does not
    // start a second time even if it was not finished. Without it the bit is not consulted here.
    auto start = [&](int32_t step, bool once) {
        if (once && isBattleFeatureBitSet(type)) return;
        if (once) setBattleFeatureBit(type);
        pendingMapTutorial = type;
        mapStep = step;
        mapPagesShown = false;
    };
    switch (type) {
    case 2:
    case 3: start(1, false); break;
    case 9: start(20, true); break;
    case 11: start(16, true); break;
    case 12: start(26, false); break;
    case 13: start(6, false); break;
    case 14: start(10, false); break;
    case 17: start(22, false); break;
    case 18: start(24, false); break;
    default: break;
    }
}

void TutorialMgr::onMapBattleEvent(int32_t kind) {
    BattleEnvironment& env = battleEnv();
    if (env.currentCampaign() != 1 || pendingMapTutorial != 255) return;
    // Kind 4 becomes lesson 5 and kind 7 becomes lesson 6; other kinds are ignored. Both begin at
    // step 3, the offer, without the hint page that lessons 2 and 3 show first.
    int32_t type = kind == 4 ? 5 : kind == 7 ? 6 : -1;
    if (type < 0) return;
    setBattleFeatureBit(type);
    pendingMapTutorial = type;
    mapStep = 3;
    mapPagesShown = false;
}

// Advances the pending lesson by at most one step per call. A step opens its pages and names the
// step that waits for the map to be on top again. Lesson 2 goes 1, 2, 3, 4, 5 and ends if
// accepted; lesson 14 goes 10, 11, 12, 15.
void TutorialMgr::updateMapTutorial() {
    if (pendingMapTutorial == 255 || mapStep < 0) return;
    BattleEnvironment& env = battleEnv();
    bool pad = env.lastInputDeviceKind() == 4;
    // The lessons from step 6 on read their pages from a string file of their own, in the
    // dialogue's tutorial mode; the earlier ones show hint pages of the map's own strings.
    auto announce = [&]() {
        // The flag limits the log to one line per lesson, although a lesson can open several
        // dialogues.
        if (!mapPagesShown) logTutorialShown("map", pendingMapTutorial);
        mapPagesShown = true;
    };
    auto pages = [&](std::initializer_list<int32_t> ids, int32_t nextStep, int32_t strings = -1) {
        // Holds 16 pages with no check; the longest list passed below has 8.
        int32_t list[16];
        int32_t n = 0;
        for (int32_t id : ids) list[n++] = id;
        announce();
        if (strings < 0) {
            env.showBattleHint(list, n);
        } else {
            Locale::load(strings, currentLanguage());
            env.showTutorialPages(list, n);
        }
        mapStep = nextStep;
    };
    auto end = [&]() {
        // The offer's pages were hint pages: the map's talk after them is ordinary talk again.
        if (mapStep == 4 || mapStep == 5) env.endBattleHint();
        pendingMapTutorial = 255;
        mapStep = -1;
    };
    bool mapOnTop = env.mapOnTop();
    switch (mapStep) {
    case 1:
        setBattleFeatureBit(pendingMapTutorial);
        pages({pendingMapTutorial == 2 ? 159 : 158}, 2);
        break;
    case 3:
        // The offer: its last page asks whether the player takes the lesson's battle.
        announce();
        env.askBattleHint(pendingMapTutorial == 2 ? 161 : pendingMapTutorial == 3 ? 160 : 162);
        mapStep = 4;
        break;
    case 4:
        // The answer is read only when the map is back on top. Choice 1 leads to the battle on the
        // next call, and any other choice ends the lesson.
        if (mapOnTop) {
            if (env.lastDialogueChoice() == 1) mapStep = 5;
            else end();
        }
        break;
    case 5: {
        // These profiles match the kTutorials rows of the same numbers: 2 with 39, 3 with 40, 5
        // with 42 and 6 with 43.
        const int32_t profile = pendingMapTutorial == 2 ? 39 : pendingMapTutorial == 3 ? 40
                              : pendingMapTutorial == 5 ? 42 : 43;
        env.startMapBattle(profile);
        end();
        break;
    }
    case 6: pad ? pages({0, 1}, 9, 39) : pages({3, 4}, 9, 39); break;
    case 10: pages({0}, 11, 42); break;
    case 12: pages({pad ? 1 : 3}, 15, 42); break;
    case 16: pages({0, 1, 2, 3}, 19, 41); break;
    case 20: pages({0, 1, 2, 3, 4, 5, 6, 7}, 21, 44); break;
    case 22: pages({pad ? 0 : 2}, 23, 46); break;
    case 24: pages({0, 1, 2, 3, 4, 5}, 25, 47); break;
    case 2:
    case 11:
        // Moves step 2 on to the offer at 3, and step 11 on to the second set of pages at 12.
        if (mapOnTop) mapStep += 1;
        break;
    default:
        // A step number without a case of its own ends the lesson here, so a new step that should
        // lead somewhere needs its own case.
        if (mapOnTop) end();
        break;
    }
}
