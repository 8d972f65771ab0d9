// The controls screen: the player rebinds the game's inputs for keyboard, mouse and pad, one page
// of at most twelve rows at a time (battle, adventure). Each row shows the action's label, the glyph
// of its keyboard-or-mouse binding and the glyph of its pad binding. Selecting a row captures the
// next input as its new binding at once; save writes the user's mapping, reset restores and saves
// the defaults, and leaving reloads the saved mapping so that unsaved changes go.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/Menu/MenuState.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

struct ControlBindingEntry {
    int32_t actionIndex = -1;
    int32_t partnerIndex = -1;   // a second action the row shows (and the player uses) alike, -1 none
    std::u16string label;
    int32_t rowIndex = -1;
};

class MenuControlConfig : public MenuState {
public:
    static constexpr int32_t ROW_COUNT = 12;
    // Strings (group 0): the pause row's label, and the prompt of a row waiting for its new input (a
    // key or a pad button; a key alone for a direction).
    static constexpr int32_t PAUSE_LABEL = 701;
    static constexpr int32_t CAPTURE_PROMPT = 702;
    static constexpr int32_t CAPTURE_KEY_PROMPT = 703;
    static constexpr int32_t PAGE_COUNT = 2;
    static constexpr float ROW_HEIGHT = 62.0f;
    static constexpr float CELL_WIDTH = 116.0f;
    static constexpr float INITIAL_ALPHA_STEP = -0.065f;
    enum CaptureState : int32_t { BROWSING = 0, CAPTURING = 1, WAITING_RELEASE = 2 };
    enum MessageState : int32_t { NO_MESSAGE = 0, SAVED = 1, SAVE_FAILED = 2, LOAD_FAILED = 3 };

    MenuControlConfig();
    ~MenuControlConfig() override;

    const char* getName() const override { return "CONTROL CONFIG MENU STATE"; }
    void preload(PreloadContext*) override {}
    void enter() override;
    void update(float frameTime) override;
    void exit() override;

    // The action of a row: its name, or "<undefined>" when the page is missing.
    std::string rowActionName(int32_t page, int32_t row) const;
    static bool isDirectionAction(const std::string& name);
    bool isFocusedRowDirection() const;
    int32_t rowCountOf(int32_t page) const;

    void setCaptureState(int32_t state);
    void changePage(int32_t delta);
    void saveBindings();
    void resetToDefaults();
    void leave();
    // The glyphs a row shows (its keyboard-or-mouse cell, and its pad cell; 0 when hidden).
    char16_t primaryGlyph(int32_t row) const;
    char16_t alternativeGlyph(int32_t row) const;
    // What a row shows: its label (or, while it waits for its new input, the prompt saying so) and the
    // glyphs of every key and of every pad button of its actions.
    std::u16string rowLabel(int32_t row) const;
    std::u16string primaryText(int32_t row) const;
    std::u16string alternativeText(int32_t row) const;

    int32_t captureState = BROWSING;
    int32_t currentPage = -1;
    int32_t focusedRow = -1;
    int32_t messageState = NO_MESSAGE;
    float highlightAlpha = 1.0f;
    float alphaStep = INITIAL_ALPHA_STEP;
    NavigateBehaviour rowsNavigation;
    NavigateBehaviour infosNavigation;
    NavigateBehaviour defaultNavigation;

private:
    struct RowRecord {
        CEGUI::Window* text = nullptr;
        CEGUI::Window* button = nullptr;
        CEGUI::Window* primary = nullptr;
        CEGUI::Window* alternative = nullptr;
        char16_t primaryGlyph = 0;
        char16_t alternativeGlyph = 0;
        std::u16string label, primaryText, alternativeText;
    };

    void addPageEntry(std::map<int32_t, ControlBindingEntry>& page, int32_t labelId, const char* action,
                      const char* partner = nullptr);
    void loadLayout();
    void reset();
    void setupScreen();
    void setupRows();
    void showPage();
    void hideRows();
    void refreshRow(int32_t row);
    void showCapturePrompt();
    void refreshRows();
    void updateHighlight(int32_t row);
    void updateBrowse();
    void handleInfosAndPaging();
    void updateCapture();
    void updateWaitRelease();
    void updateMessage();
    bool clickedOn(CEGUI::Window* window) const;

    std::map<int32_t, std::map<int32_t, ControlBindingEntry>> pages;
    std::vector<RowRecord> rows;
    CEGUI::Window* rootWindow = nullptr;
    CEGUI::Window* savedSheet = nullptr;
    CEGUI::Window* highlight = nullptr;
    CEGUI::Window* highlightAnchor = nullptr;
    CEGUI::Window* saveItem = nullptr;
    CEGUI::Window* backItem = nullptr;
    CEGUI::Window* filterPrev = nullptr;
    CEGUI::Window* filterNext = nullptr;
    CEGUI::Window* defaultButton = nullptr;
    bool pointerClick = false;
    float clickX = 0.0f, clickY = 0.0f;
};

MenuControlConfig* controlConfigMenu();
void setControlConfigMenu(MenuControlConfig* screen);
