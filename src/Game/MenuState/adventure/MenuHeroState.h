// The adventure hero screen and its rules: the experience bar's fill, the frame of the hero portrait by
// campaign, and where a tab request leads (the units or artifacts tab, or nowhere).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Menu/MenuState.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

// Experience over the level's threshold (0 when the threshold is not positive).
float heroXpProgress(int32_t experience, int32_t level);
// The figures written on the experience bar: the experience, "/", the level's threshold.
std::u16string heroXpFigures(int32_t experience, int32_t level);

// The map state's portrait tests and the campaign-5 companion check, as the screen asks them.
struct HeroPortraitTests {
    bool shiftsEarlyDialogue = false;
    bool forcesDialogue34 = false;
    bool forcesDialogue45 = false;   // asked with -1
    bool companionOfType37 = false;  // the registry record of script global 71's actor is of type 37
};
int32_t heroPortraitAnimation(int32_t campaign, int32_t faction, const HeroPortraitTests& tests);

enum class HeroTab { Stay, Units, Artifacts };

struct HeroTabInput {
    int32_t deviceKind = 1;
    bool cycleRight = false, cycleLeft = false, cycleTabs = false;
    bool unitsTabClicked = false, artifactsTabClicked = false;
};
// Where this frame's tab request leads; `requested` tells whether there was one (the scroll cue
// plays for every request, whether or not the screen changes).
HeroTab heroTabTarget(const HeroTabInput& in, bool anyUnitUnlocked, bool artifactsUnlocked, bool* requested);

// The artifacts tab is open once the adventure has given an artifact (adventure-profile stat 13).
bool adventureArtifactsUnlocked();

// The string file of the hero screen for a faction (-1: none).
int32_t heroScreenStringFile(int32_t faction);

// The adventure hero screen, the first of the three tabs opened from the map: the hero's portrait,
// experience bar, spell and wall icons, the tab headers and the way back.
class MenuHeroState : public MenuState {
public:
    MenuHeroState();
    ~MenuHeroState() override;

    const char* getName() const override { return "HERO MENU"; }
    void preload(PreloadContext* context) override;
    void enter() override;
    void update(float frameTime) override;
    void exit() override;

    // The scheme, layout, binding file, fonts and sprites; the map's preload asks for them.
    void load();
    void unload();
    bool isLoaded() const { return m_loaded; }
    // The states a tab request leads to (null: not built, the request stays).
    static void setTabScreens(GameState* units, GameState* artifacts);

    CEGUI::Window* xpBar() const { return m_xpBar; }

private:
    void releaseNavigation();
    void updateShoulderHints();

    bool m_loaded = false;
    CEGUI::Window* m_xpBar = nullptr;
    CEGUI::Window* m_portrait = nullptr;
    CEGUI::Window* m_heroSpellIcon = nullptr;
    CEGUI::Window* m_wallIcon = nullptr;
    bool m_unitsTabClicked = false;
    bool m_artifactsTabClicked = false;
    NavigateBehaviour* m_navigation = nullptr;
    CEGUI::Window* m_backItem = nullptr;
    CEGUI::Window* m_previousSheet = nullptr;
};

MenuHeroState* heroMenu();
void setHeroMenu(MenuHeroState* screen);
