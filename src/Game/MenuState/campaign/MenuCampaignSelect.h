// The campaign-select screen's rules: its rows, which row starts focused, the 2 x 3 grid the
// navigation walks, which buttons are enabled, the progress text of a row and the play-time text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct CampaignRow {
    const char* prefix;             // window names: prefix + "unlocked", "highlight", ...
    const char* capitalisedPrefix;  // prefix of the progress text and lock windows
    int32_t campaign;
};

constexpr int32_t CAMPAIGN_ROWS = 5;
extern const CampaignRow CAMPAIGN_ROW_TABLE[CAMPAIGN_ROWS];

// Campaigns 0..5 open or not (0 is the prologue, which has no row).
using CampaignsOpen = std::array<bool, 6>;

// "%03d:%02d:%02d" of hours, minutes and seconds.
std::u16string formatPlayTime(int32_t seconds);

// The row of the highest-numbered open campaign (row 0 when none after the first is open).
int32_t initialCampaignRow(const CampaignsOpen& open);

// The navigation's six cells, 2 rows by 3 columns, each the row of the button it holds or -1 for
// the empty cell. Closed campaigns 4 and 5 leave their cells to the buttons of rows 1 and 3.
std::array<int32_t, 6> campaignGrid(const CampaignsOpen& open);

// The cell the focus starts on: the last one holding the initial row, 0 when none does.
int32_t initialGridCell(const std::array<int32_t, 6>& grid, int32_t initialRow);

// Mode 1 enables only the initial row's button; mode 0 every open campaign's.
bool campaignButtonEnabled(int32_t mode, int32_t row, int32_t initialRow, const CampaignsOpen& open);

// Localized string of a row's progress text: 462 when the progress byte passed campaign global A,
// else 461 when the campaign is open, else -1 (the layout's text stays).
int32_t campaignProgressText(int32_t progressByte, int32_t globalA, bool open);

// ---- the screen ----------------------------------------------------------------------------------------

#include "foundation/Menu/MenuState.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

class Engine;

// The screen on which the player picks one of the five faction campaigns of the loaded save slot
// (mode 0), or sees the next chapter between two chapters (mode 1, pushed by the campaign script).
class MenuCampaignSelect : public MenuState {
public:
    static constexpr int32_t TEXT_HINT = 548, TEXT_TRANSITION_HINT = 540, TEXT_IN_PROGRESS = 461,
                             TEXT_FINISHED = 462, TEXT_TOTAL_TIME = 380;
    // The nine windows of a row, in this order.
    enum RowWindow { UNLOCKED, HIGHLIGHT, QUEST, TIME, LEVEL, QUEST_SPRITE, PROGRESS, LOCK, ANIMATION, ROW_WINDOWS };

    MenuCampaignSelect();
    ~MenuCampaignSelect() override;

    void setMode(int32_t newMode) { mode = newMode; }
    int32_t getMode() const { return mode; }

    void preload(PreloadContext* context) override;
    void enter() override;
    void update(float frameTime) override;
    void exit() override;
    const char* getName() const override { return "CAMPAIGN SELECT MENU STATE"; }

    // The title menu that "back" returns to in mode 0.
    static void setTitleState(GameState* title);

    // ---- what the tests look at ----
    int32_t focusedRow() const { return focused; }
    int32_t chosenCampaign() const { return chosen; }
    CEGUI::Window* rowWindow(int32_t row, RowWindow which) const { return rowWindows[row][which]; }
    CEGUI::Window* button(int32_t row) const { return buttons[row]; }
    NavigateBehaviour& navigation() { return campaignNav; }

private:
    void focusRow(int32_t row);
    void unfocusRow(int32_t row);
    void setupHintLine();
    void setupNavigation(int32_t initialRow);
    void updateCursor();
    void chooseCampaign();
    void goBack();
    void handleHintsAndBack();
    void clearHintButtons();
    void startChosenCampaign();

    CEGUI::Window* rowWindows[CAMPAIGN_ROWS][ROW_WINDOWS] = {};
    CEGUI::Window* buttons[CAMPAIGN_ROWS] = {};
    CEGUI::Window* totalTime = nullptr;
    CampaignsOpen open{};
    int32_t focused = 0;
    int32_t chosen = -1;
    int32_t mode = 0;
    bool chosenFlag = false;
    bool backFlag = false;
    bool animationPlayed = false;
    NavigateBehaviour campaignNav;
    NavigateBehaviour hintNav;
    CEGUI::Window* backButton = nullptr;
};

void createCampaignSelectScreen(Engine* engine);
void forgetCampaignSelectScreen(Engine* engine);
MenuCampaignSelect* campaignSelectScreen();
// The chapter transition: the screen pushed in its transition view.
void openCampaignTransition();
