// The model of the multiplayer hero-select screen: up to four players take a place (one hero panel
// per board slot) and lock a hero there; once every panel holds a ready player the teams are fixed,
// the battle profiles written and, after a short countdown, the match starts. The panels read the
// player records kept here and forward every request back.
#pragma once

#include <cstdint>
#include <string>

#include "AdvNavigateBehaviour.h"

class DeckBehaviour;
class QELHeroPanel;

namespace CEGUI {
class EventArgs;
class Window;
}

struct HeroSelectPlayer {
    int32_t playerIndex = -1;
    int32_t state = 0;
    uint8_t leaveRequested = 0;
    uint8_t positioned = 0;
    uint8_t heroLocked = 0;
    uint8_t ready = 0;
    int32_t voiceStatus = 3;
    uint8_t voiceFlag = 0;
    int32_t focus = -1;
    int32_t hero = -1;
    int32_t requestedPanel = -1;
    uint8_t lockPending = 0;
    uint8_t quitRequested = 0;
    uint8_t computer = 0;
    uint32_t unlockMask = 0x155;
    uint8_t readySent = 0;
};

// One session player as the screen sees it (online).
struct HeroSelectNetPlayer {
    int32_t controller = 4;   // its record index; 4 none
    int32_t slot = -1;        // board slot, -1 none
    bool local = false;       // the local user's
    int32_t voiceStatus = 3;
    bool voiceFlag = false;
};

// A player's hero-select settings record as the session keeps it (one per controller index).
struct HeroSelectSettings {
    int32_t hero = 0;
    int32_t panel = -1;
    uint8_t positioned = 0;
    uint8_t heroLocked = 0;
    uint8_t lockRequest = 0;
    uint8_t decision = 0;
    uint32_t unlockMask = 0x155;
    bool operator==(const HeroSelectSettings&) const = default;
};

// What the model needs of the online session: its players, their slots, the ready bytes and the
// settings records of the menu-input packet. The screen answers it over the session service;
// tests give their own.
class HeroSelectSession {
public:
    virtual ~HeroSelectSession() = default;
    // Session player `index` (0..3); false when that record holds nobody.
    virtual bool getPlayer(int32_t index, HeroSelectNetPlayer& out) = 0;
    virtual void setPlayerSlot(int32_t index, int32_t slot) = 0;
    // The controller of the session player holding a board slot, -1 none.
    virtual int32_t holderOfSlot(int32_t slot) = 0;
    virtual int32_t maxPlayers() = 0;
    virtual bool isServer() = 0;
    virtual bool isConnected() = 0;
    virtual int32_t localController() = 0;
    virtual void sendSessionInfo() = 0;
    virtual void requestSlot(int32_t controller, int32_t slot) = 0;
    virtual bool readyByte(int32_t player) = 0;
    virtual void setReadyStatus(int32_t player, bool ready) = 0;
    virtual bool hasSettings(int32_t controller) = 0;
    virtual HeroSelectSettings settings(int32_t controller) = 0;
    // Stores the record and sends it when it changed (target 0..3 one machine, 4 everybody).
    virtual void sendSettings(int32_t controller, const HeroSelectSettings& record, int32_t target) = 0;
    virtual void resendLocalSettings() = 0;
    virtual void clearDecision(int32_t controller) = 0;
    virtual void sendVoiceState() = 0;
    // A board slot's battle profile in the player's battle-data record.
    virtual void sendProfile(int32_t player, int32_t slot) = 0;
    virtual void openInviteOverlay() = 0;
};

// What the model needs of its screen and of the match the menus set up. The screen implements it;
// tests give their own.
class HeroSelectHost {
public:
    virtual ~HeroSelectHost() = default;
    virtual int32_t matchType() const = 0;   // 2, 4, 6 or 7
    virtual int32_t gameMode() const = 0;    // 0 campaign, 1 local multiplayer, 2 and 3 online
    virtual bool isOnline() const { return gameMode() == 2; }
    virtual bool isReentry() const = 0;
    virtual int32_t assignKeySlot(int32_t controller) = 0;
    virtual void releaseKeySlot(int32_t controller) = 0;
    virtual int32_t countKeySlots() const = 0;
    // Fixing the teams when the match starts (offline: from the panels).
    virtual void setTeamInTurn(int32_t team) = 0;
    virtual void setTeams(const int32_t* team1, int32_t count1, const int32_t* team2, int32_t count2) = 0;
    virtual int32_t getPlayerSlot(int32_t controller) const = 0;
    virtual std::wstring playerDisplayName(int32_t player) = 0;
    // The yes/no question "leave the screen?": -1 while unanswered, 0 no, 1 yes; dismiss closes it.
    virtual int32_t askLeaveQuestion(int32_t player) = 0;
    virtual void dismissQuestion() = 0;
    virtual bool isInputPressed(const char* name) const = 0;
    // The screen switches: back to the menus, or on to the unit selection.
    virtual void leaveScreen() = 0;
    virtual void startMatch() = 0;
    // Online start: returns false when a player's ready byte is missing (the start waits).
    virtual bool beginOnlineStart(int32_t /*player*/) { return true; }
    // The online session; null offline.
    virtual HeroSelectSession* session() { return nullptr; }
};

class HeroSelectBehaviour : public AdvNavigateBehaviour {
public:
    static constexpr int32_t MAX_PLAYERS = 4;
    static constexpr float START_DELAY = 1.0f;

    HeroSelectBehaviour();
    ~HeroSelectBehaviour() override;

    void clear() override;

    void setHost(HeroSelectHost* screen) { host = screen; }
    HeroSelectHost* getHost() const { return host; }

    // ---- set-up ----
    void addPanel(QELHeroPanel* panel);
    void setTopFactionDeck(DeckBehaviour* deck);
    void setBottomFactionDeck(DeckBehaviour* deck);
    void setWaitingWindows(CEGUI::Window* box, CEGUI::Window* text);
    void addPlayer(int32_t player, uint32_t mask, bool computer);
    void clearPlayer(int32_t player);

    // ---- per frame and keys ----
    void update(float frameTime);
    bool onKeyDown(const CEGUI::EventArgs& args);
    bool onKeyUp(const CEGUI::EventArgs& args);
    void handleKeyCode(int32_t code);
    void handleKeyUpCode(int32_t code);

    // ---- queries ----
    int32_t getLocalPlayer() const;
    bool getActiveSide() const { return activeSide != 0; }
    int32_t findPlayerOnPanel(int32_t panel, bool positionedOnly) const;
    int32_t getPanelOfPlayer(int32_t player) const;
    int32_t lockedFactionOfPanel(int32_t panel) const;
    bool isBlinkOn() const { return blinkCounter < 30; }
    int32_t panelCount() const { return size(); }
    std::wstring playerName(int32_t player);
    QELHeroPanel* panel(int32_t index) const;
    HeroSelectPlayer& record(int32_t player) { return players[player & 3]; }
    const HeroSelectPlayer& record(int32_t player) const { return players[player & 3]; }
    int32_t firstFreePanel() const;
    int32_t partnerPlayer(int32_t player) const;
    bool allReady() const;
    bool isOfflineOneVsOne() const;
    bool isTwoVsTwo() const;
    bool isMatchType6or7() const;
    int32_t maxPlayers() const;

    static int32_t teammatePanel(int32_t panel);
    static int32_t mirrorPanel(int32_t panel);

    // ---- requests from panels and keys ----
    void setPlayerState(int32_t player, int32_t state);
    void requestPanel(int32_t player, int32_t panel);
    void moveFocus(int32_t player, int32_t target);
    void claimPanel(int32_t player, bool pushOthers);
    void lockPosition(int32_t player);
    void requestHeroLock(int32_t player);
    void unlockHero(int32_t player);
    void setReady(int32_t player);
    void withdrawReady(int32_t player);
    void requestLeave(int32_t player);
    void setActiveSide(bool side);
    void applyHeroToProfile(int32_t player);
    void writeBattleProfiles(int32_t player, int32_t partner);

    // ---- online ----
    // Every frame online: the session's players, slots, ready bytes and settings records into the
    // player records, the local record out; the server then arbitrates both teams' hero locks.
    void updateNetPlayerState();
    void applyLocalHeroLock();

    // The frame timer the countdowns read; tests put their own clock in.
    static void setClock(double (*now)());

private:
    void updateView();
    void updateWaitingText();
    bool updatePlayer(int32_t player);   // false ends the loop
    void updateJoining(int32_t player);
    void updatePositioning(int32_t player);
    void updateChoosing(int32_t player);
    void updateReady(int32_t player);
    void confirmPendingHero(int32_t player);
    void askQuit(int32_t player, bool leaveState);
    void fixTeams(int32_t player);
    void writeBattleProfile(int32_t player);
    void startCountdown(int32_t player, int32_t state);
    bool isCancelKey(int32_t code) const;
    static double now();
    HeroSelectSession* net() const;
    void updateNetPlayer(int32_t index, HeroSelectSession& session);
    void chooseLocalSlot(int32_t controller, const HeroSelectNetPlayer& q, HeroSelectSession& session);
    void arbitrateTeam(int32_t leaderSlot, int32_t partnerSlot, HeroSelectSession& session);

    HeroSelectPlayer players[MAX_PLAYERS];
    uint8_t activeSide = 1;
    float delay = START_DELAY;
    double deadline = 0.0;
    int32_t blinkCounter = 0;
    DeckBehaviour* topDeck = nullptr;
    DeckBehaviour* bottomDeck = nullptr;
    CEGUI::Window* waitingBox = nullptr;
    CEGUI::Window* waitingText = nullptr;
    HeroSelectHost* host = nullptr;
};

// The server's decision when two teammates ask to lock heroes at once: one board, one faction.
struct TeamLockRequest {
    bool present = false;   // the player's settings record exists
    int32_t hero = -1;
    bool locked = false;
    bool asking = false;    // lock request set
};
struct TeamLockDecision {
    bool leaderGranted = false;
    bool partnerGranted = false;
};
TeamLockDecision arbitrateTeamHeroes(const TeamLockRequest& leader, const TeamLockRequest& partner);
