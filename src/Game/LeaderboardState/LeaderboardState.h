// The online leaderboard screen: up to 100 players of the board "XP" in one of three views (around
// the user, the top of the board, friends), nine rows at a time, paging by scrolling past the first
// or last row, a statistics page for the selected player and the platform's page of a player.
// Messages replace the list when the platform cannot be reached. Created once; the title and the
// pause menu set the user index and push it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Menu/MenuState.h"
#include "guirenderer/ListboxStatic.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

class LeaderboardCacheSteam;
class LeaderboardSteam;
class PlayerLeaderboardStats;
class Sprite;

class LeaderboardState : public MenuState, private LeaderboardSource {
public:
    static constexpr const char* STATE_NAME = "LEADERBOARD";
    static constexpr int32_t ROW_COUNT = 9;
    static constexpr int32_t PAGE_SIZE = 100;

    enum Screen : int32_t {
        SCREEN_REQUEST = 1,         // ask for the current board
        SCREEN_MESSAGE_CLOSE = 3,   // 3, 4 and 5: a message shows; the screen closes after it
        SCREEN_MESSAGE_FAILED = 4,
        SCREEN_MESSAGE_LOST = 5,
        SCREEN_FAILED = 6,          // a request failed: a moment, then a message
        SCREEN_DOWNLOADING = 7,
        SCREEN_LIST = 8,
    };
    enum Board : int32_t { BOARD_AROUND_USER = 0, BOARD_TOP = 1, BOARD_FRIENDS = 2, BOARD_COUNT = 3 };
    // What the list selects once a download is in.
    enum Focus : int32_t { FOCUS_FIRST = 0, FOCUS_LAST = 1, FOCUS_OWN = 2, FOCUS_RANK = 3 };
    // The messages (group 0).
    enum Message : int32_t { TEXT_NOT_LOGGED_ON = 777, TEXT_UNREADABLE = 779, TEXT_CONNECTION_LOST = 780,
                             TEXT_EMPTY_BOARD = 639 };

    // What the screen reaches beyond the platform (each may be null; the defaults serve the program).
    struct Services {
        // Shows a message popup over the screen (the reward popup's message type by default).
        void (*showMessage)(int32_t textId) = nullptr;
        // Gives the focus back to the menu that opened the screen.
        void (*restoreOpener)() = nullptr;
        // The online names of the players of the running online battle; how many were written.
        int32_t (*battlePlayerNames)(std::array<std::string, 4>& names) = nullptr;
    };
    static Services& services();

    LeaderboardState();
    ~LeaderboardState() override;

    const char* getName() const override { return STATE_NAME; }
    void setUserIndex(int32_t user) { m_userIndex = user; }

    void loadOnce(PreloadContext* context) override;
    void enter() override;
    void update(float frameTime) override;
    void exit() override;
    void unloadOnce() override;

    void nextBoard();
    void previousBoard();
    void moveUp(float frameTime);
    void moveDown(float frameTime);
    void showPlayerStats();
    void closePlayerStats();
    void showPlayerProfile();
    void formatStats();

    int32_t screenState() const { return m_screen; }
    int32_t boardKind() const { return m_kind; }
    int32_t focusMode() const { return m_focus; }
    int32_t rankToFind() const { return m_rankToFind; }
    bool isStatsShown() const { return m_statsShown; }
    // The selected entry of the list, -1 without a list.
    int32_t selectedEntry() const;
    LeaderboardCacheSteam* cache(int32_t kind) const;
    LeaderboardListbox* list() const { return m_list.get(); }
    // The main layout; the statistics and connecting layouts lie under it while the screen shows.
    CEGUI::Window* mainWindow() const { return m_main; }
    // The disconnects the statistics page shows for an entry: a player of the running online battle
    // has that battle counted as begun, so one is taken off.
    static int32_t shownDisconnects(const PlayerLeaderboardStats& entry, bool battleRunning,
                                    const std::array<std::string, 4>& battleNames, int32_t battleNameCount);

    static LeaderboardState* instance();

private:
    // LeaderboardSource
    bool ready() override;
    void entry(int32_t item, LeaderboardRow* row) override;
    Sprite* rowBackground(int32_t row) override;
    std::u16string fit(const std::u16string& name) override;

    void loadGui();
    CEGUI::Window* find(CEGUI::Window* root, const std::string& name) const;
    void setupInfoClicks();
    void setupStatsClicks();
    void setupBumpers();
    void handleInput(float frameTime);
    void handleStatsInput();
    void handleInfoClicks();
    void requestBoard();
    void showConnecting(bool show);
    void showMessage(int32_t textId);
    void finishDownload(LeaderboardCacheSteam* board);
    void selectByFocus(LeaderboardCacheSteam* board);
    int32_t findLocalUserRow(LeaderboardCacheSteam* board) const;
    bool isUserLoggedOn() const;
    bool isTopState() const;
    void leave();
    void releaseCache(int32_t kind);
    const PlayerLeaderboardStats* selectedStats() const;

    static bool onRowClicked(const CEGUI::EventArgs& args);
    static bool onUpArrow(const CEGUI::EventArgs& args);
    static bool onDownArrow(const CEGUI::EventArgs& args);
    bool onLeftBumper(const CEGUI::EventArgs& args);
    bool onRightBumper(const CEGUI::EventArgs& args);
    bool onBumperEnter(const CEGUI::EventArgs& args);
    bool onBumperLeave(const CEGUI::EventArgs& args);

    std::unique_ptr<LeaderboardSteam> m_board;
    std::array<LeaderboardCacheSteam*, BOARD_COUNT> m_caches{};
    int32_t m_screen = SCREEN_LIST;
    int32_t m_kind = BOARD_AROUND_USER;
    int32_t m_focus = FOCUS_OWN;
    int32_t m_rankToFind = 0;
    float m_repeatTimer = 0.0f;
    float m_stateTimer = 0.0f;
    int32_t m_userIndex = 0;
    bool m_statsShown = false;

    CEGUI::Window* m_main = nullptr;
    CEGUI::Window* m_stats = nullptr;
    CEGUI::Window* m_connecting = nullptr;
    CEGUI::Window* m_filter = nullptr;
    CEGUI::Window* m_infos = nullptr;
    CEGUI::Window* m_statsInfos = nullptr;
    std::array<CEGUI::Window*, ROW_COUNT> m_rows{};
    std::array<CEGUI::Window*, ROW_COUNT> m_icons{};
    CEGUI::Window* m_arrowUp = nullptr;
    CEGUI::Window* m_arrowDown = nullptr;
    CEGUI::Window* m_bumperLeft = nullptr;
    CEGUI::Window* m_bumperRight = nullptr;
    CEGUI::Window* m_statsWindows[7] = {};
    CEGUI::Window* m_connectingBack = nullptr;
    CEGUI::Window* m_connectingText = nullptr;
    CEGUI::Window* m_loadingIcon = nullptr;

    std::array<Sprite*, ROW_COUNT> m_iconSprites{};
    Sprite* m_loadingSprite = nullptr;
    float m_loadingAngle = 0.0f;
    NavigateBehaviour m_infoNav;
    NavigateBehaviour m_statsNav;
    std::array<std::u16string, BOARD_COUNT> m_headers;
    std::unique_ptr<LeaderboardListbox> m_list;
    // Clicks arrive in GUI events and act in the frame.
    int32_t m_clickedRow = -1;
    int32_t m_clickedArrow = 0;
    int32_t m_clickedBumper = 0;
};

// The state factory the program registers; it also puts the screen behind the title's and the
// pause menu's leaderboard entries.
void createLeaderboardState(class Engine* engine);
void forgetLeaderboardState(class Engine* engine);
