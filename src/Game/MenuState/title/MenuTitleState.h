// The title room: the title menu, the save slots, the options and controls screens and the
// first run's user check.
//
// The title menu: seven entries in a vertical list (new or continued campaign, arena, multiplayer,
// leaderboard, achievements, options, leave), the quit question, the version line and the start of
// a campaign that the save-slot and campaign screens share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Menu/MenuState.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

class BitmapText;
class GameState;
class SceneActor;

class MenuTitleState : public MenuState {
public:
    static constexpr int32_t ENTRY_COUNT = 7;
    static constexpr int32_t PROLOGUE_MAP = 48;
    static constexpr const char* VERSION_TEXT = "1.0.1.1";
    static constexpr const char* ENTRY_NAMES[ENTRY_COUNT] = {
        "titlescreen/newgame",      "titlescreen/arena",   "titlescreen/multiplayer", "titlescreen/leaderboard",
        "titlescreen/achievements", "titlescreen/options", "titlescreen/exit"};

    // What the title reaches in screens and services built elsewhere (each may be null).
    struct Services {
        GameState* (*slotSelect)() = nullptr;      // the save-slot screen, already told its mode
        GameState* (*options)() = nullptr;
        GameState* (*onlineMenu)(bool againstComputer) = nullptr;
        GameState* (*leaderboard)() = nullptr;
        GameState* (*mapState)() = nullptr;        // the adventure map the prologue starts on
        void (*playCutscene)(int32_t campaign) = nullptr;
        bool (*overlayEnabled)() = nullptr;
        bool (*overlayActive)() = nullptr;
        void (*openOverlay)(const char* page) = nullptr;
        void (*setMenuPresence)() = nullptr;
        void (*setPresenceContext)(int32_t value) = nullptr;
        void (*dropNetworkSession)() = nullptr;
        void (*markTime)() = nullptr;              // the frame timer's mark, at a campaign's start
        int32_t (*remapFont)(int32_t index) = nullptr;
        void (*loadSlotSelect)() = nullptr;        // the save-slot screen's resources
        void (*unloadSlotSelect)() = nullptr;
    };
    static Services& services();

    MenuTitleState();
    ~MenuTitleState() override;

    const char* getName() const override { return "TITLE MENU"; }
    void preload(PreloadContext* context) override;
    void enter() override;
    void update(float frameTime) override;
    void exit() override;

    // The common start of campaign 0..5 (the save-slot and campaign screens use it too).
    static void startCampaign(int32_t campaign, bool fresh);
    // Hides the title's windows while a screen opened from it shows, remembering the focused entry.
    void hideMenu();
    // Shows them again and gives the remembered entry the GUI activation.
    void restoreMenu();

    // Campaign 0 on map 48 (once the fade has covered the screen).
    void startPrologue();

    NavigateBehaviour& navigation() { return m_navigation; }
    bool isQuitQuestionShowing() const { return quitRequested; }
    int32_t pendingAction = 0;

private:
    void handleEntries();
    void handleQuitQuestion();
    void releaseVersionText();

    bool actorCentred = false;
    bool quitRequested = false;
    bool questionShown = false;
    std::u16string yesLabel, noLabel, quitQuestion;
    CEGUI::Window* entryWindows[ENTRY_COUNT] = {};
    CEGUI::Window* questionWindow = nullptr;
    CEGUI::Window* rememberedItem = nullptr;
    BitmapText* versionText = nullptr;
    SceneActor* backgroundActor = nullptr;
    NavigateBehaviour m_navigation;
    NavigateBehaviour m_questionNavigation;
    std::vector<CEGUI::Window*> m_windows;
    std::vector<CEGUI::UVector2> m_windowRecords;
    float m_runningTime = 0.0f;
};

// The title menu the engine made, null before.
MenuTitleState* titleMenu();
void setTitleMenu(MenuTitleState* title);
