// The battle game state: set-up, the preload that builds players and boards, the turn flow and the
// way out. Everything it needs of the outside world beyond the state stack goes through
// BattleServices.h, so it also runs headless.
#pragma once

#include <cstdint>
#include <memory>

#include "src/Game/PuzzleState/board/ActionQueue.h"
#include "Players/Player.h"
#include "foundation/GameStateMachine/GameState.h"

class GameBoard;
class TutorialMgr;
class Entity;
class BitmapText;

enum TurnState : int32_t {
    TS_TURN = 0, TS_SYNC = 1, TS_UNUSED_2 = 2, TS_PHASE_3 = 3, TS_PHASE_4 = 4, TS_PHASE_5 = 5,
    TS_PHASE_6 = 6, TS_PHASE_7 = 7, TS_PHASE_8 = 8, TS_PHASE_9 = 9, TS_UNUSED_10 = 10,
    TS_TURN_FINISHED = 11, TS_HANDOVER = 12, TS_OPENING = 13, TS_VICTORY = 14, TS_DEFEAT = 15,
    TS_UNUSED_16 = 16, TS_LEAVING = 17, TS_SPELL = 18, TS_AFTER_PHASE_8 = 19, TS_WAIT_20 = 20,
    TS_WAIT_21 = 21, TS_WAIT_22 = 22, TS_LEAVING_EARLY = 23, TS_WAIT_24 = 24, TS_PEER_LEFT = 25,
    TS_MESSAGES = 26, TS_NETWORK_TIMEOUT = 27, TS_START = 28, TS_WAIT_BOARDS = 29, TS_WAIT_MACHINES = 30
};

// The local side's life during and after a battle: 0 when it lost, -1 when nothing is tracked.
extern int32_t battleResultLife;

// The player index of a side's lead (0/1) or partner (2/3); -1 for other sides.
int32_t teamSlotCode(int32_t side, bool lead);
// a when a equals b, else a + next random mod (b - a).
int32_t randomRange(int32_t a, int32_t b);

class PuzzleState : public GameState {
public:
    PuzzleState();
    ~PuzzleState() override;
    PuzzleState(const PuzzleState&) = delete;
    PuzzleState& operator=(const PuzzleState&) = delete;

    // The one battle state (null before it is constructed).
    static PuzzleState* instance();
    static int32_t getPlayerIndexOnBoard(int32_t playerIndex);
    // The single-player queue the application keeps for local battles.
    static SinglePlayerActionQueue& singlePlayerQueue();

    // ---- set-up ----
    void setupBattle1vs1(int32_t kind0, int32_t kind1, ActionQueue* queue, int32_t returnState);
    void setupBattle2vs2(const int32_t kinds[4], const int32_t controllers[4], ActionQueue* queue, int32_t returnState);
    void setPlayerValue(int32_t index, int32_t controller);
    void setTurnClock(float seconds);
    void setBattleBackground(int32_t backdrop, int32_t encounter);
    void setFirstSide(int32_t value) { firstSide = (uint8_t)value; }
    void setPauseAllowed(bool allowed) { pauseAllowed = allowed ? 1 : 0; }
    void setZoomTarget(float zoom) { zoomTarget = zoom; }
    // Battle-profile record of a slot (the caller stores it before set-up).
    void setProfileRecord(int32_t slot, const BattleProfileRecord& record);
    // Battle settings bytes of a profile slot (layouts, first-side bit ...).
    void setBattleSettings(int32_t slot, const uint8_t settings[12]);
    // A board layout of a slot's settings (byte 2 own board, 3 the opposing one); -1 none.
    int32_t settingsLayout(int32_t slot, int32_t index) const;
    // Whether the abort flag of the preload is set (the state machine answers; false headless).
    void setAbortCheck(bool (*check)()) { abortCheck = check; }

    // ---- life cycle ----
    // Runs on the preload thread; the context's abort flag is read before every step.
    void preload(PreloadContext* context = nullptr) override;
    void startTurns();
    void enter() override;
    void exit() override;
    const char* getName() const override { return "PUZZLE STATE"; }
    void releaseBattle();

    // ---- queries ----
    Player* getPlayer(int32_t index) const;
    GameBoard* getBoard(int32_t side) const { return (side == 0 || side == 1) ? boards[side] : nullptr; }
    int32_t getLocalTeam() const;
    int32_t getLocalSide() const;
    int32_t getOpponentSide() const;
    bool isLocalSide(int32_t side) const { return side == getLocalSide(); }
    Player* getActivePlayer() const;
    Player* getActiveSidePlayer(int32_t partner) const;
    Player* getHudPlayer() const;
    Player* getOpponentLead() const;
    Player* getOpponentBoardPlayer() const;
    Player* getHudBoardPlayer(int32_t index) const;
    void rumbleHumanPlayers(float low, float high, int32_t lowStrength, int32_t highStrength);
    void updatePresence();
    bool isTutorialRunning() const;
    // The battle's own tutorial manager (inactive unless the layouts carry a script).
    TutorialMgr* getTutorial() const { return tutorial.get(); }
    void useSinglePlayerQueue();
    void resetBattleGlobals();
    void detachQueue() { queue = nullptr; }
    ActionQueue* getQueue() const { return queue; }
    int32_t getTurnState() const { return turnState; }
    int32_t getNextTurnState() const { return nextTurnState; }
    int32_t getActiveSide() const { return activeSide; }
    bool isTwoVsTwo() const { return twoVsTwo != 0; }
    bool isTopState() const { return topOfStack != 0; }
    void setTopState(bool top) { topState = top; }
    bool isPromptPending() const { return promptPending != 0; }
    void clearPromptPending() { promptPending = 0; }
    int32_t getEndResult() const { return endResult; }

    // ---- turn flow ----
    void update(float frameTime) override;
    void setState(int32_t state);
    int32_t checkOutcome() const;
    void setResultState(int32_t state);
    void requestEndTurn(int32_t playerIndex, int32_t padSlot);
    void onTurnClockExpired();
    void onSpellCast(int32_t boardPosition);
    void endBattleNow();
    void restartBattle();
    void quitBattle();
    void onPauseClosed();
    void showCampaignHint();
    static void resolveCrossings(GameBoard* own, GameBoard* opposing);

    // ---- fields ----
    int32_t endResult = 0;
    int32_t framesInState = 0;
    float secondsInState = 0;
    int32_t returnState = -1;
    float zoomTarget = 1.1f;
    float zoom = 1.1f;
    int32_t turnState = TS_START;
    int32_t nextTurnState = TS_START;
    int32_t previousTurnState = TS_START;
    int32_t resultState = -1;
    uint8_t firstSide = 1;
    int32_t activeSide = 0;
    float turnClock = -1.0f;
    int32_t idleCounter = 0;
    // Whether the boards were settled (idle for 6 frames; exactly 6) as this frame began.
    bool settledNow = false;
    bool justSettledNow = false;
    float tickAccumulator = 0;
    int32_t lastAcknowledged = -1;
    int32_t lastAckSent = -1;
    float lastAckTime = 0;
    ActionQueue* queue = nullptr;
    GameBoard* boards[2] = {};
    BattleAction currentActions[2];
    Player* players[4] = {};
    BattleProfileRecord profiles[4];
    uint8_t battleSettings[4][12] = {};
    int32_t kinds[4] = {-1, -1, -1, -1};
    int32_t controllers[4] = {-1, -1, -1, -1};
    int32_t defaultBackdrop = 190;
    int32_t specialBackdrop = 190;
    int32_t specialEncounter = -1;
    int32_t backdropInUse = -1;
    uint8_t pauseAllowed = 1;
    uint8_t started = 0;
    uint8_t topOfStack = 0;
    uint8_t twoVsTwo = 0;
    int32_t playerCount = 2;
    uint8_t endRequested = 0;
    uint8_t promptPending = 0;
    int32_t promptPlayer = -1;
    int32_t promptController = -1;
    int32_t spellCasterPosition = 0;
    uint8_t updatedOnce = 0;
    uint8_t shortBoard = 0;
    // Whether this battle was left by the local player's own quit (not by a remote leave).
    uint8_t localQuit = 0;
    int32_t age = 0;
    float onlineTime = 0;
    int32_t lastChecksumSent = 0;
    float lastChecksumTime = -1.0f;
    bool topState = true;
    // Sequence number of the last action carried out per team (-1 none yet).
    int32_t lastExecuted[2] = {-1, -1};
    // Actions refused because a field was out of range (kept for diagnostics and tests).
    int32_t refusedActions = 0;
    uint8_t handedOver = 0;
    float currentFrameTime = 0;
    BitmapText* messageText = nullptr;
    bool (*abortCheck)() = nullptr;
    PreloadContext* preloadContext = nullptr;
    std::unique_ptr<TutorialMgr> tutorial;

private:
    void enterStateActions(int32_t state);
    void carryOutActions();
    void tick(float frameTime);
    void stepState();
    void stepTurn();
    void handOver();
    bool bannerShowing();
    void stepLeaving();
    bool settled() const { return settledNow; }
    bool justSettled() const { return justSettledNow; }
    bool aborted() const {
        return (abortCheck && abortCheck()) || (preloadContext && preloadContext->isAborted());
    }
    void setBoardPhases(int32_t phaseA, int32_t phaseB);
    Player* sideLead(int32_t side) const;
    int32_t defeatReason(int32_t side) const;
};
