// The online half of the versus menu: the checks before going online, quick match (hosting a public
// lobby when none is found), hosting, the lobby list with its filters, joining, invitations, the
// connecting popup and the failure messages. It drives the session service and watches its state
// each frame; the menu calls it at the points where an online page needs it.
#pragma once

#include <cstdint>

#include "src/Game/MenuState/online/MenuOnlineState.h"

class SystemUserInfo;
class Sprite;

// What the flows reach outside the menu library; each may be null (no user check, the leaderboard
// always idle).
struct OnlineMatchmakingServices {
    void (*pushUserCheck)(SystemUserInfo* user) = nullptr;
    bool (*userCheckActive)() = nullptr;
    void (*requestLeaderboardEntries)() = nullptr;
    bool (*leaderboardIdle)() = nullptr;
};

class OnlineMatchmaking final : public OnlineMenuFlows {
public:
    // Texts of the connecting popup and the messages.
    static constexpr int32_t TEXT_HOSTING = 509;
    static constexpr int32_t TEXT_JOINING = 510;
    static constexpr int32_t TEXT_SEARCHING = 659;
    static constexpr int32_t TEXT_FAILED = 692;
    static constexpr int32_t TEXT_NOT_LOGGED_ON = 781;
    static constexpr int32_t TEXT_MAY_NOT_PLAY = 783;
    static constexpr int32_t QUICK_SEARCH_EXTRA = 50;

    OnlineMatchmakingServices& services() { return m_services; }
    // The platform user the checks ask (the process's own when null).
    void setUser(SystemUserInfo* user) { m_user = user; }

    // The message of a client's leave reason.
    static int32_t leaveReasonText(int32_t reason);

    void openOnline(MenuOnlineState& screen) override;
    void startOnline(MenuOnlineState& screen, int32_t page) override;
    void searchLobbies(MenuOnlineState& screen) override;
    void joinLobby(MenuOnlineState& screen) override;
    void inviteFriends(MenuOnlineState& screen) override;
    bool handleHintBar(MenuOnlineState& screen) override;
    void updatePage(MenuOnlineState& screen, int32_t page, float frameTime) override;
    bool updatePrompt(MenuOnlineState& screen) override;
    void checkInvitation(MenuOnlineState& screen) override;
    void showConnecting(MenuOnlineState& screen, int32_t textId) override;
    void hideConnecting(MenuOnlineState& screen) override;
    bool isConnectingShown(const MenuOnlineState& screen) const override;
    void requestLeaderboardEntries() override;
    // The battle scores a match with the summary's rules before the summary is entered.
    void reloadXpRules() override;

    // The lobby page's operations.
    void nextLobby(MenuOnlineState& screen);
    void previousLobby(MenuOnlineState& screen);
    void filterLeft(MenuOnlineState& screen);
    void filterRight(MenuOnlineState& screen);
    void refreshLobbies(MenuOnlineState& screen);
    void showLobbyHostProfile(MenuOnlineState& screen);
    void showFailurePrompt(MenuOnlineState& screen);

private:
    SystemUserInfo& user();
    void showMessage(MenuOnlineState& screen, int32_t textId);
    void hostWaiting(MenuOnlineState& screen);
    void searching(MenuOnlineState& screen);
    void lobbyPage(MenuOnlineState& screen);
    void connecting(MenuOnlineState& screen);
    void inviteJoin(MenuOnlineState& screen);
    void showLobbyPage(MenuOnlineState& screen);
    void fillLobbyList(MenuOnlineState& screen, int32_t count);
    void clearLobbyList(MenuOnlineState& screen);
    void changeFilter(MenuOnlineState& screen, int32_t next);
    void startHosting(MenuOnlineState& screen, int32_t maxPlayers, bool friendsOnly);
    void lobbyKeys(MenuOnlineState& screen);
    void turnSpinner(float frameTime);
    bool leaderboardIdle() const;
    bool userCheckActive() const;

    OnlineMatchmakingServices m_services;
    SystemUserInfo* m_user = nullptr;
    bool m_connectingShown = false;
    Sprite* m_spinner = nullptr;
    float m_spinnerAngle = 0.0f;
};

class OnlineStatsRecords;
// The local player's online statistics records of the program (made on first use, with the
// platform's "XP" leaderboard), and their per-frame poll.
OnlineStatsRecords& programStatsRecords();
void pollProgramStatsRecords();

// The program's flows, installed into the versus menu by installOnlineMatchmaking.
OnlineMatchmaking& onlineMatchmaking();
// Also gives the platform event listener the versus menu, so that an accepted invitation opens it
// on its invitation page.
void installOnlineMatchmaking();
