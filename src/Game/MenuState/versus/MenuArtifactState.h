// The artifact screen. In a match each player of the team in turn gets a randomly rolled artifact,
// equips it (or not) and declares himself ready; a second after everyone is ready the screen moves
// on to the other team's unit selection or to the battle intro. In the campaign it is the last of
// the map's three tabs (hero, units, artifacts): the hero equips one of the artifacts the adventure
// gave, the GUI stays loaded between visits and the tab requests move between the three. The screen also keeps the rules the
// other screens ask of it: the random artifacts already rolled per controller and hero (kept across
// visits so that coming back shows the same artifact without the roulette), the binding file of a
// faction, the icons, and where the screen goes when its countdown or a tab change ends it.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Menu/MenuState.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"
#include "src/UI/qel_behaviours/QELArtifactPanel.h"
#include "src/Game/MenuState/online/OnlineMatchSeats.h"

class MenuArtifactState : public MenuState, public ArtifactPanelHost {
public:
    static constexpr const char* STATE_NAME = "ARTIFACT MENU";
    static constexpr float COUNTDOWN_SECONDS = 1.0f;

    static constexpr int32_t CONTROLLERS = 4;
    // Every hero code (0..15) has its own remembered artifact.
    static constexpr int32_t HERO_CODES = 16;

    MenuArtifactState();
    ~MenuArtifactState() override;

    void preload(PreloadContext* context) override;
    void enter() override;
    void update(float frameTime) override;
    void exit() override;
    const char* getName() const override { return STATE_NAME; }

    static MenuArtifactState* instance();
    static void setInstance(MenuArtifactState* screen);
    // The engine clock of the countdown; tests put their own in.
    static void setClock(double (*now)());

    QELArtifactPanel& panel(int32_t index) { return panels[index & 1]; }
    int32_t controllerOf(int32_t index) const { return controllers[index & 1]; }
    bool isCountingDown() const { return deadline != 0.0; }

    // ---- ArtifactPanelHost ----
    int32_t gameMode() const override;
    int32_t getPlayerSlot(int32_t player) const override;
    int32_t rollFaction() const override { return faction; }
    int32_t localProfile() const override;
    int32_t localNetworkSlot() const override;
    bool networkReady(int32_t player) const override;
    void sendReady(int32_t player, bool flag) override;
    void sendProfile(int32_t slot) override;

    // Gives back the GUI, the binding file and the resources (the campaign's tab keeps them until
    // the program ends or a match needs the screen).
    void unload();

    void clearPredeterminedArtifacts();
    // -1 when none is remembered or the controller or hero code is out of range.
    int32_t predeterminedArtifact(int32_t controller, int32_t heroCode) const;
    // Out-of-range controllers and hero codes are ignored.
    void storePredeterminedArtifact(int32_t controller, int32_t heroCode, int32_t artifact);

    // The artifact and roulette flag the random entry of a controller gets: offline a remembered
    // artifact shows at once and none rolls (-1, animated); online the session's artifact always rolls.
    struct RandomEntry {
        int32_t artifact;
        bool animated;
    };
    RandomEntry randomEntryFor(int32_t controller, int32_t heroCode, bool online, int32_t sessionArtifact) const;

    // "res/menus/menudata/..." for the faction (0..4) and game mode; empty outside 0..4.
    static std::string bindingFilePath(int32_t gameMode, int32_t faction);
    // Sprite path table entry of an artifact's small icon.
    static int32_t artifactIconSprite(int32_t faction, int32_t artifact);

    enum class Next { UnitSelect, BattleIntro, HeroScreen, Stay };
    // Where the match moves once everyone is ready and the second has passed; offline the team in
    // turn has already been advanced (newTeamInTurn -1: both teams have chosen).
    static Next afterCountdown(bool online, int32_t matchType, int32_t newTeamInTurn);
    // Campaign tab change: next goes to the hero screen; previous to the unit screen when a unit is
    // unlocked, else to the hero screen unless a click on the previous-tab area asked for it.
    static Next tabChange(bool next, bool previous, bool previousByClick, bool anyUnitUnlocked);

private:
    void reset();
    void loadLayouts();
    void loadCampaignLayout();
    void enterSingle();
    void updateTabs();
    void enterMatch();
    void wirePanel(int32_t index, int32_t controller);
    void createRandomArtifact(QELArtifactPanel& target, const std::string& prefix, int32_t controller);
    void updateMatch();
    // Two against two online: the local panel's list cursor goes to the teammate's machine and the
    // teammate's panel follows the cursor heard from it.
    void syncTeammateCursors();
    void moveOn();
    void handleHintButtons();
    CEGUI::Window* find(const std::string& name) const;
    bool fourPlayers() const;

    // The display name of a panel's player (online the session's name of the seated player).
    std::wstring playerName(int32_t controller) const;

    int32_t predetermined[CONTROLLERS][HERO_CODES];
    // Online: the local team's players, by navigation index.
    OnlineMatchSeats seats;
    QELArtifactPanel panels[2];
    double deadline = 0.0;
    bool panelsEnabled = false;
    int32_t profileSlots[2] = {1, -1};
    CEGUI::Window* nameWindows[2] = {};
    int32_t controllers[2] = {-1, -1};
    int32_t faction = 0;
    std::string schemeName;
    // The campaign's GUI and the faction whose binding file it holds (-1: not loaded).
    int32_t campaignFaction = -1;
    bool nextTabClicked = false;
    bool previousTabClicked = false;
    // The clickable choices of the hint line.
    NavigateBehaviour hintNavigation;
    CEGUI::Window* backButton = nullptr;
    CEGUI::Window* readyButton = nullptr;
};

void createArtifactState(class Engine* engine);
void forgetArtifactState(class Engine* engine);
