// The unit-selection screen: the team in turn picks its army on a grid of the faction's eight units
// (three core units shared by the team, two special units per player). The screen loads the layout
// and the faction's binding file, builds the grid, decks and panels, registers the players of the
// team and runs the selection model every frame; the model decides where the screen leads once the
// choice is done. In the campaign it is the middle one of the map's three tabs (hero, units,
// artifacts): its GUI stays loaded between visits and the tab requests move between the three.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Menu/MenuState.h"
#include "src/UI/qel_behaviours/DeckBehaviour.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"
#include "src/UI/qel_behaviours/QELInventoryPanel.h"
#include "src/UI/qel_behaviours/UnitSelectBehaviour.h"
#include "src/Game/MenuState/online/OnlineMatchSeats.h"

class MenuUnitSelect : public MenuState, public UnitSelectHost {
public:
    static constexpr const char* STATE_NAME = "UNIT_SELECT MENU";

    struct LayoutChoice {
        std::string layoutFile;
        std::string name;      // scheme name
        std::string prefix;    // put in front of every window name
        std::string bindingSuffix;
    };

    MenuUnitSelect();
    ~MenuUnitSelect() override;

    void preload(PreloadContext* context) override;
    void enter() override;
    void update(float frameTime) override;
    void exit() override;
    const char* getName() const override { return STATE_NAME; }

    enum class Tab { None, Hero, Artifacts, Stay };
    // Where a campaign frame's tab request leads. On a pad (device kinds 4 and 8) the shoulders
    // cycle, elsewhere the tab key goes on; a click on a tab header asks for that tab. The artifacts
    // tab is closed until the adventure has given an artifact: a next request then goes to the hero
    // screen, unless it came from a click on the closed tab.
    static Tab tabRequest(int32_t deviceKind, bool cycleRight, bool cycleLeft, bool cycleTabs, bool heroClicked,
                          bool artifactsClicked, bool artifactsOpen);

    static LayoutChoice chooseLayout(int32_t gameMode, bool twoVsTwo, bool narrow);
    // "res/menus/menudata/unit_equip_<faction word><suffix>.xml"; empty outside factions 0..4.
    static std::string equipFilePath(int32_t faction, const std::string& suffix);
    // The three core unit types of a team record of the battle data: the high half of its first byte,
    // the low and the high half of its second; a half of 15 is no unit (-1).
    static void coreUnitsOfTeamRecord(const uint8_t* record, int32_t out[3]);
    // The string file of a faction's unit texts; -1 outside factions 0..4.
    static int32_t factionStringFile(int32_t faction);
    // The deck section of a unit type for the first (0) or second (1) player; empty for an unused type.
    static std::string deckSection(int32_t type, int32_t fifthSpecial, int32_t deck);

    int32_t getChoosingFaction() const;
    void setKeepScheme(bool flag) { keepScheme = flag; }
    bool isLoaded() const { return loaded; }
    int32_t getFaction() const { return faction; }

    UnitSelectBehaviour& model() { return selection; }
    NavigateBehaviour& grid() { return gridNavigation; }
    QELInventoryPanel& corePanel() { return coreHighlightPanel; }
    QELInventoryPanel& specialPanel(int32_t side) { return specialHighlightPanels[side & 1]; }

    // Whether the match equips artifacts (the artifact screen follows), as the versus menu says.
    static bool artifactsEnabled();
    static MenuUnitSelect* instance();
    static void setInstance(MenuUnitSelect* screen);

    // ---- UnitSelectHost ----
    int32_t gameMode() const override;
    int32_t profileSlotOf(int32_t player) const override;
    int32_t localProfile() const override;
    bool specialsUnlocked() const override;
    int32_t maxPlayers() const override;
    int32_t lastInputDeviceKind() const override;
    bool isInputPressed(const char* name) const override;
    void leaveBackwards() override;
    void leaveForwards() override;
    bool sessionDecidesReady() const override;
    void sendReady(int32_t player, bool flag) override;
    void sessionStep(UnitSelectBehaviour& model) override;
    void armyChanged(int32_t player) override;
    bool isLocalPlayer(int32_t player) const override;
    int32_t askLeaveQuestion() override;
    void dismissQuestion() override;
    void leaveOnline() override;
    const OnlineMatchSeats& onlineSeats() const { return seats; }

    // The campaign's screen is loaded and released by whoever opens it over the map.
    void load();
    void unload();

private:
    void loadEquipFile(int32_t faction, const std::string& suffix);
    CEGUI::Window* find(const std::string& name, bool prefixed = true) const;
    CEGUI::Window* makeGridItem(const std::string& name, const std::string& frame, int32_t type);
    CEGUI::Window* makeArmyItem(const std::string& name);
    void buildGridNavigation();
    void buildArmyPanels();
    void registerPlayers();
    void registerOnlinePlayers();
    void sendLocalArmy();
    void fillPlayerLines();
    void attachInfoLine();
    void handleInfoButtons();
    // The campaign's tab step; true when it changed the screen and the frame ends.
    bool updateTabs();
    // At one machine: the input slots of both teams' players are marked in use.
    void markTeamControllersUsed() const;

    NavigateBehaviour gridNavigation;
    NavigateBehaviour frameNavigation;
    StateDeckBehaviour unitDecks[2];
    QELInventoryPanel coreHighlightPanel;
    NavigateBehaviour coreSpritePanel;
    QELInventoryPanel specialHighlightPanels[2];
    NavigateBehaviour specialSpritePanels[2];
    NavigateBehaviour readyPanel;
    // Online: the local team's players, by navigation index.
    OnlineMatchSeats seats;
    UnitTeamSync teamSync;
    UnitSelectBehaviour selection;
    bool keepScheme = false;
    bool loaded = false;
    int32_t faction = 0;
    int32_t fifthSpecialType = 8;
    std::string windowPrefix;
    std::string schemeName;
    // The faction whose binding file the campaign's loaded GUI holds.
    int32_t loadedFaction = -1;
    bool heroTabClicked = false;
    bool artifactsTabClicked = false;
    CEGUI::Window* playerNameWindows[2] = {};
    int32_t playerIds[2] = {-1, -1};
    // The clickable choices of the info line.
    NavigateBehaviour navigation;
    CEGUI::Window* backItem = nullptr;
    CEGUI::Window* readyItem = nullptr;
    CEGUI::Window* pauseItem = nullptr;
};

void createUnitSelectState(class Engine* engine);
void forgetUnitSelectState(class Engine* engine);
