// The options screen: a help page (tutorials, controls, settings, credits), the settings page (music
// and sound-effect volumes, full screen, resolution, stored in the user configuration) and the
// tutorial pages with their page dots.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Menu/MenuState.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

class MenuOptionState : public MenuState {
public:
    static constexpr float VOLUME_STEP = 0.0909f;

    struct Services {
        GameState* (*controlConfig)() = nullptr;
        GameState* (*credits)() = nullptr;        // made ready to return here
        // The distinct modes of the game's monitor, by width then height.
        std::vector<std::pair<int32_t, int32_t>> (*displayModes)() = nullptr;
        void (*restoreOpener)() = nullptr;        // the menu under this screen gets its windows back
        // The volumes in force (the sound system's by default).
        float (*musicVolume)() = nullptr;
        void (*setMusicVolume)(float volume) = nullptr;
        float (*sfxVolume)() = nullptr;
        void (*setSfxVolume)(float volume) = nullptr;
    };
    static Services& services();

    MenuOptionState();
    ~MenuOptionState() override;

    const char* getName() const override { return "OPTIONS MENU STATE"; }
    void preload(PreloadContext* context) override;
    void enter() override;
    void update(float frameTime) override;
    void exit() override;

    // The settings page's logic, also driven directly by tests.
    void openSettings();
    void stepVolume(bool music, int32_t direction);
    void toggleFullScreen();
    void stepResolution(int32_t direction);
    bool settingsChanged() const;
    // False (the error cue) when nothing changed by at least a tenth.
    bool applySettings();
    void goBack();
    void openTutorials();
    // The stored full-screen choice and the stored size's place among the modes (the first when none
    // matches).
    void loadDisplaySettings();
    void nextTutorial(int32_t direction);
    void setTutorialPage(int32_t page);

    int32_t tutorialIndex = 0;
    int32_t tutorialPageIndex = 0;
    int32_t resolutionIndex = 0;
    bool fullscreenChoice = false;
    bool settingsSavedNotice = false;
    float musicVolume = 0.0f;
    float sfxVolume = 0.0f;
    std::vector<std::pair<int32_t, int32_t>> displayModes;

    static int32_t tutorialPageCount(int32_t tutorial);
    // Whether page dot 1..5 ("tutorialadv_page<n>") belongs to the tutorial: 1, 3, 5 for the battle, 2, 4
    // for playing together, none for the one page of the adventure map.
    static bool isTutorialPageDot(int32_t tutorial, int32_t dot);
    CEGUI::Window* page(int32_t which) const;   // 0 help, 1 settings, 2 tutorial

private:
    bool loadWindows();
    void showResolution();
    void showFullScreen();
    void showTutorialPage();
    void refreshHints();
    void handleInput();
    void updateTutorialTexts();

    bool m_loaded = false;
    CEGUI::Window* rootWindow = nullptr;
    CEGUI::Window* helpPage = nullptr;
    CEGUI::Window* settingsPage = nullptr;
    CEGUI::Window* tutorialPage = nullptr;
    CEGUI::Window* helpEntries[4] = {};
    CEGUI::Window* settingRows[4] = {};
    CEGUI::Window* musicBar = nullptr;
    CEGUI::Window* sfxBar = nullptr;
    CEGUI::Window* fullscreenValue = nullptr;
    CEGUI::Window* resolutionValue = nullptr;
    CEGUI::Window* applyHint = nullptr;
    CEGUI::Window* backHint = nullptr;
    CEGUI::Window* reactivateWindow = nullptr;
    CEGUI::Window* savedSheet = nullptr;
    NavigateBehaviour helpNavigation;
    NavigateBehaviour settingsNavigation;
    NavigateBehaviour hintNavigation;
    NavigateBehaviour tutorialNavigation;
};

MenuOptionState* optionsMenu();
void setOptionsMenu(MenuOptionState* options);
