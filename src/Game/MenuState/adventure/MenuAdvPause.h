// The adventure room: the screens over the map (hero, quests, dwelling, pause, game over) and the
// links the campaign scripts open them through.
//
// The pause menu of the whole game, over the adventure map, a battle or the screens before a battle.
// Two faces share the state: the adventure face (resume, save, options, leaderboard, achievements,
// exit, with a hint line) and the online face (the four session players with their level and name,
// the selected player's statistics and a hint line of kick, profile and back).
//
// Its GUI is loaded once, at construction; sub-screens (options, leaderboard, save slots) open over
// it and give the input back through returnFromSubScreen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Menu/MenuState.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

class Engine;
class NetPlayer;
class OnlineStatsRecords;
class PlayerLeaderboardStats;

class MenuAdvPause : public MenuState {
public:
    enum Item { RESUME, SAVE, OPTIONS, LEADERBOARD, ACHIEVEMENTS, EXIT, ITEM_COUNT };

    static constexpr int32_t TEXT_YES = 145, TEXT_NO = 146, TEXT_END_BATTLE = 587, TEXT_END_NETWORK_BATTLE = 588,
                             TEXT_EXIT = 711, TEXT_KICK = 713, TEXT_QUIT = 405;

    MenuAdvPause();
    ~MenuAdvPause() override;

    void loadOnce(PreloadContext* context) override;
    void unloadOnce() override;
    void enter() override;
    void update(float frameTime) override;
    void exit() override;
    const char* getName() const override { return "MENU ADVENTURE PAUSE STATE"; }

    void setPausingController(int32_t controller) { pausingController = controller; }
    void setOnlineLayout(bool online) { onlineLayout = online; }
    bool isOnlineLayout() const { return onlineLayout; }
    // A sub-screen closed over the pause menu.
    void returnFromSubScreen();

    // The screens the items open; null leaves the item with its cue only.
    struct SubScreens {
        GameState* saveSlots = nullptr;
        void (*setSaveMode)(int32_t mode) = nullptr;
        GameState* leaderboard = nullptr;
        GameState* title = nullptr;
        GameState* online = nullptr;   // where a multiplayer game's quit goes (the online menu when null)
    };
    static SubScreens& subScreens();

    // The online face's statistics of a player, in the order rank, wins, losses, disconnections,
    // win streak; the player's own running online battle does not count as a disconnection.
    static std::array<std::u16string, 5> statisticTexts(const PlayerLeaderboardStats& record, bool ownRunningBattle);
    // The host quits a multiplayer session: what that does to the local statistics record, by
    // whether the match began and the seconds since it began.
    static void settleQuitStatistics(OnlineStatsRecords& records, bool matchStarted, float elapsed);
    // The exit item's question: the warning about lost progress only where there is progress to
    // lose (an adventure on the stack) and the player has not saved since the menu opened.
    static int32_t exitQuestionText(bool adventureOnStack, bool savedSinceOpened);

    // ---- what the tests look at ----
    CEGUI::Window* item(Item which) const { return items[which]; }
    NavigateBehaviour& menuNavigation() { return menuNav; }
    bool isQuitting() const { return quitting; }
    bool isQuestionPending() const { return questionPending; }
    int32_t currentQuestion() const { return questionId; }
    const std::u16string& currentQuestionText() const { return questionText; }
    CEGUI::Window* adventureFace() const { return adventure; }
    CEGUI::Window* onlineFace() const { return online; }

private:
    void reset();
    void destroyHints();
    bool battleOnStack() const;
    // The unit, hero-select, artifact or battle-intro screen is under the menu.
    bool preBattleScreenOnStack() const;
    bool onStack(const GameState* state) const;
    // A screen before a battle stays in sight under the menu while the menu is the sheet: the GUI
    // draws the menu and leaves the screen's pieces where they were, behind it. A popup or a
    // sub-screen that takes the sheet leaves both undrawn, and the screen (made after the menu)
    // would then lie over the menu: it is hidden until the menu is the sheet again.
    void syncCoveredScreen();
    void handleItems();
    void handleBack();
    void relightFocusedItem();
    void resume();
    void openSubScreen(CEGUI::Window* itemWindow);
    void askQuestion();
    void finishQuit();
    void refreshPlayerRow(int32_t slot);
    void refreshInfoLine();
    void kickSelectedPlayer();
    void openProfile();
    bool onPlayerListKey(const CEGUI::EventArgs& args);

    CEGUI::Window* adventure = nullptr;
    CEGUI::Window* online = nullptr;
    std::array<CEGUI::Window*, ITEM_COUNT> items{};
    CEGUI::Window* infos = nullptr;
    std::array<CEGUI::Window*, 4> rows{}, levels{}, names{};
    std::array<CEGUI::Window*, 5> stats{};
    std::array<uint64_t, 4> userIds{};
    CEGUI::Window* returnItem = nullptr;
    CEGUI::Window* backButton = nullptr;
    CEGUI::Window* kickButton = nullptr;
    CEGUI::Window* profileButton = nullptr;
    CEGUI::Event::Connection keyConnection;
    std::vector<CEGUI::Window*> collected;
    std::vector<CEGUI::UVector2> savedPositions;
    NetPlayer* kickTarget = nullptr;
    std::u16string yesLabel, noLabel, questionText;
    int32_t questionId = -1;
    int32_t selectedSlot = 0;
    int32_t pausingController = 0;
    int32_t messageId = -1;
    int32_t messageArgument = 0;
    uint32_t savesAtOpen = 0;
    bool quitting = false;
    bool questionPending = false;
    bool backFromSave = false;
    bool onlineLayout = false;
    bool kickAllowed = false;
    bool subScreenOpen = false;
    bool openingFrame = false;
    // Whether the sheet under the pause was showing: a hidden one is not shown when the pause closes.
    bool savedSheetShown = false;
    // The screen under the menu is kept in sight and is hidden for now (see syncCoveredScreen).
    bool coveredKept = false;
    bool coveredHidden = false;
    NavigateBehaviour menuNav;
    NavigateBehaviour hintNav;
    NavigateBehaviour playerNav;
};

void createPauseScreen(Engine* engine);
void forgetPauseScreen(Engine* engine);
MenuAdvPause* pauseScreen();
// Whoever opens the pause menu: the pausing controller and the face, then the push.
void openPauseMenu(int32_t controller, bool onlineLayout);
