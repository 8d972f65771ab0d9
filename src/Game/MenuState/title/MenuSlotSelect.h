// The save-slot screen: the four save slots of the user's remote storage, each with the portrait,
// emblem, hero name, level and play time of the last campaign played in it. One screen, three
// purposes chosen before it is pushed: save the running campaign (mode 0), load a slot or start a
// new game (mode 1, from the title), save at a chapter's end and unlock the next campaign (mode 2).
// While it checks the user, saves or loads it runs a small step machine and takes no input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Menu/MenuState.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

class MenuSlotSelect : public MenuState {
public:
    static constexpr int32_t SLOT_COUNT = 4;
    static constexpr int32_t SLOT_WINDOW_COUNT = 8;
    enum SlotWindow : int32_t { FRAME, EMBLEM, PORTRAIT, HERO_NAME, PLAY_TIME, LEVEL_NUMBER, LEVEL_CAPTION, CLOCK };
    enum Step : int32_t {
        IDLE = 0,
        USER_CHECK = 1,
        SAVING = 2,
        NEW_GAME = 4,
        LOADING = 5,
        OVERWRITE_QUESTION = 10,
        WAIT_TO_SAVE = 11,
        LOAD_FAILED = 12,
        AFTER_FAILURE = 13,
    };

    // What the screen reaches in states and services built elsewhere (each may be null).
    struct Services {
        // The user check, set up for the pad-0 user and ready to push; without one the check passes.
        GameState* (*userCheck)() = nullptr;
        bool (*userCheckPassed)() = nullptr;
        bool (*hasPadUser)() = nullptr;             // null: there is one
        bool (*isTitleActive)() = nullptr;
        // The saving message (the completion popup of kind 4, text 771).
        bool (*isSavingMessageOnTop)() = nullptr;
        void (*showSavingMessage)() = nullptr;
        void (*closeSavingMessage)() = nullptr;
        GameState* (*campaignSelect)() = nullptr;
        // Campaign 0 on the map: a new game (campaign settings, title's campaign start, map 48) or a
        // loaded prologue (its campaign script); both then change to the map.
        void (*startNewGame)() = nullptr;
        void (*continuePrologue)() = nullptr;
        void (*restoreOpener)() = nullptr;          // the screen under this one gets its windows back
    };
    static Services& services();

    // The slot chosen last, highlighted at the next visit.
    static int32_t lastSaveSlot;
    // Saves into a slot that were written without an error, since the program started: a screen
    // that counted them earlier knows whether the player has saved since.
    static uint32_t landedSaves;

    MenuSlotSelect();
    ~MenuSlotSelect() override;

    const char* getName() const override { return "SLOT SELECT MENU STATE"; }
    void preload(PreloadContext*) override {}
    void enter() override;
    void update(float frameTime) override;
    void exit() override;

    void setMode(int32_t value) { mode = value; }
    int32_t getMode() const { return mode; }
    // The screen's resources, once until unloaded; the title and the adventure map load it with their
    // own, so that it opens without a preload.
    void load();
    void unload();
    bool isLoaded() const { return loaded; }

    // The steps, also driven directly by tests.
    void buildScreen();
    void fillSlots();
    void confirm();
    void startNewGame();
    void saveIntoSelectedSlot();
    void highlight(int32_t slot, bool on);

    int32_t selectedSlot = 0;
    int32_t mode = 0;
    int32_t step = IDLE;
    bool hasProgress = false;
    bool noProgress = false;
    bool freshInSlot = false;
    std::vector<int32_t> usedSlots;
    NavigateBehaviour navigation;
    NavigateBehaviour hintNavigation;

    // What the slots show, for tests and for the windows alike.
    struct SlotView {
        bool used = false;
        bool nameShown = false;
        int32_t portraitAnimation = 8;
        int32_t emblemAnimation = -1;
        std::u16string heroName, playTime, level;
    };
    SlotView views[SLOT_COUNT];

private:
    void reset();
    void handleInput();
    void runStep();
    bool isTop() const;
    void closeScreen();

    bool loaded = false;
    bool rootShown = false;
    bool built = false;
    CEGUI::Window* slotWindows[SLOT_COUNT][SLOT_WINDOW_COUNT] = {};
    CEGUI::Window* slotButtons[SLOT_COUNT] = {};
    CEGUI::Window* newGameHint = nullptr;
    CEGUI::Window* backHint = nullptr;
    CEGUI::Window* savedSheet = nullptr;
    GameState* userCheckState = nullptr;
};

MenuSlotSelect* slotSelectMenu();
void setSlotSelectMenu(MenuSlotSelect* screen);
