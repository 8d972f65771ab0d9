// Scripted tutorial battles: the step scripts of both sides (kept in the two board layouts), the
// gate that lets a human make only the move the script expects, the guides that point at it, and
// the short dialogue sequences of the adventure map.
#pragma once

#include <cstdint>

#include "src/Game/PuzzleState/board/Layout.h"

class Sprite;
class Player;
class PuzzleState;

class TutorialMgr {
public:
    static constexpr int32_t STOPPED = 255;

    TutorialMgr();
    ~TutorialMgr();
    TutorialMgr(const TutorialMgr&) = delete;
    TutorialMgr& operator=(const TutorialMgr&) = delete;

    // The manager the battle in progress uses (null without one).
    static TutorialMgr* current();
    static void setCurrent(TutorialMgr* manager);

    // Starts a numbered tutorial: false (reported) for a number the table lacks.
    bool startTutorial(int32_t number, int32_t returnState);
    void setupForLayouts(int32_t layout0, int32_t layout1);
    // Takes two scripts directly (the preload passes the loaded layout records).
    void setupForRecords(const Layout::Record* side0, const Layout::Record* side1);
    void onBattleStart();
    bool isActive() const { return scripts[0] && scripts[1]; }
    int32_t getStepIndex(int32_t side) const { return (side == 0 || side == 1) ? steps[side] : STOPPED; }
    bool allowAction(int32_t side, int32_t code, int32_t argument, bool advance);
    void preStep();
    void update();
    void finish();
    void clearGuides();
    void setForcedChargeTurns(int32_t turns);

    // ---- adventure map ----
    void onMapEvent(int32_t type);
    void onMapBattleEvent(int32_t kind);
    void updateMapTutorial();

    // Each guide's picture shown or hidden as its flag says.
    void showGuidesAsFlagged();
    // The animation a guide plays for the current input device kind.
    static int32_t guideAnimation(int32_t animation, int32_t deviceKind);
    // The board cell a delete step's argument names (the column count decodes it).
    static void decodeCell(int32_t argument, int32_t columns, int32_t& column, int32_t& row);

    // ---- guide state (read by tests and the HUD) ----
    struct Guide {
        Sprite* sprite = nullptr;
        bool visible = false;
        float x = 0, y = 0;
        int32_t animation = -1;
    };
    enum : int32_t { HAND_2 = 0, HAND_1 = 1, POINTER = 2, ARROW = 3, BUTTON_ARROW = 4, NUM_GUIDES = 5 };

    // ---- fields ----
    int32_t steps[2] = {STOPPED, STOPPED};
    int32_t wait = 0;
    const Layout::Record* scripts[2] = {};
    Layout::Record scriptCopies[2];
    Guide guides[NUM_GUIDES];
    int32_t arrowElement = -1;
    int32_t arrowTarget = -1;
    int32_t arrowAnimation = -1;
    float pointerAlpha = 0.0f;
    float pointerAlphaStep = 0.1f;
    int32_t handCycle = 0;
    uint8_t reinforcementAttempted = 0;
    uint8_t showHud[2] = {1, 1};
    int32_t number = -1;
    int32_t bobCounter = 0;
    uint8_t textPageClosed = 0;
    // The code of the step run last per side (the 128 wait reads it).
    int32_t previousCode[2] = {-1, -1};
    // Whose turn the script holds open (code 123), per side.
    uint8_t holdsTurn[2] = {};
    // Text pages queued for the dialogue by the last text step (ids).
    int32_t queuedPages[96] = {};
    int32_t queuedPageCount = 0;
    uint8_t battleFlag = 255;

    // Map tutorial values shared with the adventure map.
    int32_t pendingMapTutorial = 255;
    int32_t mapStep = -1;
    // The running map tutorial has shown its first pages (the log names each tutorial once a run).
    bool mapPagesShown = false;

private:
    bool runStep(int32_t side);
    void placeGuides();
    void showGuide(int32_t guide, float x, float y, int32_t animation);
};
