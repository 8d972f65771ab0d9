// The game's one listener of platform and online-session events: a pad that asks to become active,
// the loss of the connection to the platform's servers, the loss of an online session or of one of
// its players, and an accepted lobby invitation (from the platform overlay or the command line).
// Each becomes the prompt, message or state change the player should see, from whatever screen is
// open. Main thread only: platform events arrive inside the platform's callback pump, the session
// service and the battle call in from their per-frame updates.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Services/SystemEventProcessor.h"
#include "steam_api.h"

class GameState;
class NetPlayer;

// Set when the title starts or continues the campaign, and when it opens the online menus for an
// online game; the listener reads and clears them.
extern uint8_t campaignSessionFlag;
extern uint8_t onlineSessionFlag;

class QELEventListener final : public SystemEventListener {
public:
    // The screens and services of other parts of the game the reactions reach (each may be null:
    // then that part is not running).
    struct Services {
        GameState* (*onlineMenu)() = nullptr;
        bool (*isOnlineSummaryActive)() = nullptr;
        bool (*isIntroActive)() = nullptr;
        bool (*isStartupActive)() = nullptr;        // the pre-loading or init state
        bool (*isHeroSelectActive)() = nullptr;
        GameState* (*heroSelect)() = nullptr;
        bool (*isPuzzleActive)() = nullptr;
        int32_t (*battleState)() = nullptr;
        void (*requestBattleLeave)() = nullptr;     // the battle ends itself at its next update
        void (*computeOnlineResults)() = nullptr;   // and the battle's running minimum to -1
        void (*resetHeroSelections)() = nullptr;
        void (*setPendingLobbyJoin)(bool join, uint64_t lobby, bool fresh) = nullptr;
        void (*countBattleEnd)() = nullptr;
        void (*resetAdventure)() = nullptr;
        bool (*isGlobalInfoRequested)() = nullptr;
        bool (*hasCommandLineJoin)() = nullptr;
        uint64_t (*currentLobby)() = nullptr;
        SystemUserInfo* (*user)() = nullptr;        // user 0 (the event processor's by default)
    };
    static Services& services();

    // Made on first use; registers the invitation callback.
    static QELEventListener& getInstance();
    ~QELEventListener() override;

    void onPadActivated(int32_t pad) override;
    void onConnectionLost(int32_t user, int32_t reason) override;
    void onSessionLost(NetPlayer* player) override;
    void onPlayerLeft(NetPlayer* player, int32_t reason) override;

    // A lobby from the command line.
    void requestLobbyJoin(uint64_t lobby);
    void joinRequestedLobby();
    static void onJoinLobbyAnswer(int32_t controller, int32_t answer);

    // Follow-ups handed to the popups and the session service.
    static void goToOnlineMenu();
    static void endBattleAtNextUpdate();
    static void returnToSessionMenu();

    static std::u16string formatPlayerText(NetPlayer* player, int32_t textId);
    void showSessionEndMessage(bool endSession, const std::u16string& message);
    // Takes the completion popup, the prompt and the critical message off the top of the stack.
    static void closePopupsOnTop();

    static uint64_t pendingLobbyId;

private:
    QELEventListener();
    STEAM_CALLBACK(QELEventListener, onGameLobbyJoinRequested, GameLobbyJoinRequested_t, m_lobbyJoinCallback);
};

// Adds the listener to the platform's event processor (once).
void installSystemEventListener();
