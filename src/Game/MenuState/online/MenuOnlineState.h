// The online room: the multiplayer menu, lobbies and matchmaking, seats, the online summary and
// its experience rules, and the online playback conditions.
//
// The multiplayer screen: every kind of versus match starts here (two players at one machine, one
// player against the computer, and the online matches). Its thirteen pages are GUI layouts shown one
// at a time inside this one game state; a page change never changes the game state. Besides the
// pages it answers what the rest of the game asks about the chosen match: its type, the number of
// players, whether artifacts and the turn clock are on.
//
// The online flows (entry checks, quick match, hosting, lobby list, invitations, the connecting
// popup and its prompts) are not written here: they plug in through OnlineMenuFlows, and the screen
// calls them at the points where an online page needs them.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/Menu/MenuState.h"
#include "guirenderer/ListboxStatic.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

class MenuOnlineState;
class SceneActor;

// Match types of the screen (the set-ups of VersusBattleSetup.h share the values).
enum OnlineMatchType : int32_t {
    MATCHTYPE_LOBBY_ANY = -1,   // the lobby page's filter for every size
    MATCHTYPE_QUICK_ANY = 0,
    MATCHTYPE_1VS1 = 2,
    MATCHTYPE_2VS2 = 4,
    MATCHTYPE_2VS_COMPUTER = 6,
    MATCHTYPE_1VS_COMPUTER = 7,
};

// The online pages' behaviour. Every call has a default that does nothing, so the screen runs
// offline with no online flows installed.
class OnlineMenuFlows {
public:
    virtual ~OnlineMenuFlows() = default;
    // Page 0's online button: the checks before matchmaking (page 1, 2 or a prompt).
    virtual void openOnline(MenuOnlineState&) {}
    // "start_game" on page 5 (host) or page 9 (quick match).
    virtual void startOnline(MenuOnlineState&, int32_t /*page*/) {}
    virtual void searchLobbies(MenuOnlineState&) {}
    // A click on a row of the lobby list.
    virtual void joinLobby(MenuOnlineState&) {}
    // The invite button: the platform overlay's friends page.
    virtual void inviteFriends(MenuOnlineState&) {}
    // The hint bar's refresh and profile items of the lobby page and the popup's cancel item; true
    // when one of them took the frame.
    virtual bool handleHintBar(MenuOnlineState&) { return false; }
    // One frame of a waiting or online page (2, 3, 4, 6, 7, 11, 12).
    virtual void updatePage(MenuOnlineState&, int32_t /*page*/, float /*frameTime*/) {}
    // The pending prompt (shown until acknowledged); true while it holds the frame.
    virtual bool updatePrompt(MenuOnlineState&) { return false; }
    // On entry with an invitation pending: page 12 or page 0.
    virtual void checkInvitation(MenuOnlineState&) {}
    // The connecting popup with a text id; hidden again by hideConnecting.
    virtual void showConnecting(MenuOnlineState&, int32_t /*textId*/) {}
    virtual void hideConnecting(MenuOnlineState&) {}
    virtual bool isConnectingShown(const MenuOnlineState&) const { return false; }
    // Offline page 8 asks the leaderboard for entries of value 0.
    virtual void requestLeaderboardEntries() {}
    // The experience rules, read again by the online summary at every visit.
    virtual void reloadXpRules() {}
};

class MenuOnlineState : public MenuState {
public:
    static constexpr const char* STATE_NAME = "ONLINE MENU STATE";
    static constexpr int32_t PAGE_COUNT = 13;
    static constexpr int32_t PAGE_ENTRY = 0;
    static constexpr int32_t PAGE_MATCHMAKING = 1;
    static constexpr int32_t PAGE_USER_CHECK = 2;
    static constexpr int32_t PAGE_SEARCHING = 3;
    static constexpr int32_t PAGE_LOBBY = 4;
    static constexpr int32_t PAGE_HOST_SETTINGS = 5;
    static constexpr int32_t PAGE_HOST_WAITING = 6;
    static constexpr int32_t PAGE_CONNECTING = 7;
    static constexpr int32_t PAGE_OFFLINE = 8;
    static constexpr int32_t PAGE_QUICK = 9;
    static constexpr int32_t PAGE_VS_COMPUTER = 10;
    static constexpr int32_t PAGE_FAILED = 11;
    static constexpr int32_t PAGE_INVITE_JOIN = 12;

    struct PageInfo {
        const char* layout;        // "" for a page without a window
        const char* narrowLayout;
        const char* infoWindow;    // "" for none
    };
    static const PageInfo PAGES[PAGE_COUNT];

    // What the screen reaches elsewhere; each may be null.
    struct Services {
        GameState* (*heroSelect)() = nullptr;   // the hero-select screen, made ready for a fresh match
        void (*clearArtifactChoices)() = nullptr;
        GameState* (*titleMenu)() = nullptr;
        void (*hideTitleMenu)() = nullptr;
        void (*restoreTitleMenu)() = nullptr;
        bool (*sessionConnected)() = nullptr;   // the transport has a session
        const uint8_t* (*matchSettings)() = nullptr;   // the session's match settings (8 bytes)
        void (*leaveSession)() = nullptr;
        void (*setSessionFlag)(bool flag) = nullptr;
        bool (*isConnectedToSession)() = nullptr;
    };
    static Services& services();
    static void setOnlineFlows(OnlineMenuFlows* flows);
    static OnlineMenuFlows& onlineFlows();

    MenuOnlineState();
    ~MenuOnlineState() override;

    const char* getName() const override { return STATE_NAME; }
    void update(float frameTime) override;
    void enter() override;
    void preload(PreloadContext* context) override;
    void exit() override;
    void loadOnce(PreloadContext* context) override;
    void unloadOnce() override;

    // ---- queries the rest of the game reads ----
    int32_t getMatchType() const { return matchType; }
    int32_t getMaxPlayers() const;
    bool isTwoVsTwo() const { return matchType == 4 || matchType == 6; }
    bool isMatchType6or7() const { return matchType == 6 || matchType == 7; }
    static bool isMultiplayerMode();
    static bool isOnlineMode();
    bool isOfflineOneVsOne() const;
    bool areArtifactsEnabled() const;
    int32_t getTurnSeconds(bool clockOn) const;
    bool isClockEnabled() const { return clockEnabled != 0; }

    // ---- operations of other screens ----
    void setArtifactsEnabled(uint8_t flag) { artifactsEnabled = flag; }
    // The settings page's own choice, whatever a running session says.
    bool artifactsChosen() const { return artifactsEnabled != 0; }
    void requestOneVsComputerPage() { openVersusComputerPage = 1; }
    bool isOneVsComputerPageRequested() const { return openVersusComputerPage != 0; }
    // The entry page's item focused when it opens: Offline after an offline match was left,
    // Online otherwise.
    int32_t getEntryFocus() const { return entryFocus; }
    void setInvitationJoin(bool join, uint64_t lobbyId, bool needsUserCheck);

    // ---- pages ----
    void showPage(int32_t page);
    void goBack();
    // The next match type of a "gametype" press on the current page.
    void cycleMatchType();
    static int32_t nextMatchType(int32_t page, int32_t type);
    // The focused window is the page's window for a logical setting name ("start_game", ...).
    bool isSettingWindow(const CEGUI::Window* window, const char* name) const;
    // The page's window for a logical setting name; null when the page has none.
    static const char* settingWindowName(int32_t page, const char* name);
    // The "__auto__value" text of each setting of the page, as the labels show it.
    void refreshLabels();

    int32_t getPage() const { return page; }
    CEGUI::Window* pageWindow(int32_t p) const { return p >= 0 && p < PAGE_COUNT ? pageWindows[p] : nullptr; }
    CEGUI::Window* getConnectingWindow() const { return connectingWindow; }
    NavigateBehaviour& navigation() { return mainNavigation; }
    NavigateBehaviour& hints() { return hintNavigation; }
    NavigateBehaviour& popupItems() { return popupNavigation; }
    LobbyListbox* getLobbyList() const { return lobbyList; }
    bool isStartRequested() const { return startRequest != 0; }
    float getPageTime() const { return pageTime; }

    // Fields the online flows read and write.
    void setMatchType(int32_t type) { matchType = type; }
    int32_t selectedLobby = -1;
    uint8_t inviteOnly = 0;
    uint8_t quickSearchPending = 0;
    uint8_t lobbyListPending = 0;
    uint8_t invitePending = 0;
    uint8_t inviteNeedsUserCheck = 0;
    uint64_t inviteLobbyId = 0;
    struct PendingPrompt {
        uint8_t shown = 0;
        int32_t textId = -1;
        int32_t controller = 0;
    } pendingPrompt;
    CEGUI::Window* hintBackItem = nullptr;
    CEGUI::Window* hintRefreshItem = nullptr;
    CEGUI::Window* hintProfileItem = nullptr;

    // "start_game" on page 8 or 10: the fade to the hero-select screen.
    void startOfflineMatch();
    // An online match found or hosted: the same fade, in the online game mode.
    void startOnlineMatch();
    void setClockEnabled(bool flag) { clockEnabled = flag ? 1 : 0; }

private:
    void loadLayouts();
    void releaseLayouts();
    void buildItems();
    void showHintBar();
    void applyPageSettings(int32_t p);
    void onActivate();
    bool finishStart();
    void openSettingsPage(int32_t p);

    int32_t startRequest = 0;
    int32_t page = 0;
    CEGUI::Window* pageWindows[PAGE_COUNT] = {};
    CEGUI::Window* currentWindow = nullptr;
    int32_t matchType = 2;
    uint8_t clockEnabled = 0;
    uint8_t artifactsEnabled = 0;
    float pageTime = 0.0f;
    float clock = 0.0f;
    uint8_t openVersusComputerPage = 0;
    int32_t entryFocus = 0;
    LobbyListbox* lobbyList = nullptr;
    std::optional<LobbyListbox> lobbyStorage;
    NavigateBehaviour mainNavigation;
    NavigateBehaviour hintNavigation;
    NavigateBehaviour popupNavigation;
    SceneActor* backgroundActor = nullptr;
    CEGUI::Window* connectingWindow = nullptr;
    CEGUI::Window* savedSheet = nullptr;
    bool layoutsLoaded = false;
    bool resourcesLoaded = false;
    bool entered = false;
};

// The screen the engine made, null before.
MenuOnlineState* onlineMenu();
void setOnlineMenu(MenuOnlineState* screen);
// The state factory the program registers: makes the one instance and deletes it at shutdown.
void createOnlineMenuState(class Engine* engine);
void forgetOnlineMenuState(class Engine* engine);
