/*
 * Lets the players of one team, or the campaign's single player, pick core and special units for
 * their army, then hands over to the artifact step, the battle intro or the other team. Loading
 * picks a layout by game mode and faction, entering fills the navigation lists and gives their
 * pointers to the selection model, and each update runs that model before the info line and a
 * pending pop. The lists must be filled and the players registered before the model starts. Mode 0
 * keeps its windows between visits; the other modes unload them. Session seats, once assigned,
 * replace the hero screen's controller lookup.
 */
#include "src/Game/MenuState/versus/MenuUnitSelect.h"

#include <CEGUI/CEGUI.h>

#include "src/Game/MenuState/versus/MatchScreens.h"
#include "src/Game/MenuState/adventure/MenuAdvPause.h"
#include "src/Game/MenuState/versus/MenuArtifactState.h"
#include "src/Game/MenuState/adventure/MenuHeroState.h"
#include "src/Game/MenuState/common/MenuPromptState.h"
#include "src/Game/MenuState/common/MenuResources.h"
#include "src/Game/MenuState/versus/MenuBattleIntroState.h"
#include "src/Game/MenuState/versus/MenuHeroSelectState.h"
#include "src/Game/MenuState/online/MenuOnlineState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Menu/CEGUIManager.h"
#include "foundation/Presentation/Sprite.h"
#include "guirenderer/GuiStartup.h"
#include "guirenderer/VorneWidgets.h"
#include "src/Engine.h"
#include "src/Game/MapState/MapStateFactory.h"
#include "src/Game/MapState/MapStateHost.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "foundation/Network/HNetwork.h"
#include "src/Network/NetPackets.h"
#include "src/Network/NetworkService.h"
#include "src/Network/PacketMenuInput.h"
#include "foundation/Util.h"
#include "src/Saves/Profile.h"
#include "src/Saves/SaveData.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"

namespace {
// The program-wide instance, set by createUnitSelectState and deleted by forgetUnitSelectState.
// Other screens and the map's opener reach the screen through it, so it may be null before and
// after those calls.
MenuUnitSelect* g_instance = nullptr;

// Indexed by faction number 0 to 4 and built into the binding file's name. The order has to agree
// with the other faction tables here, such as the sprite rows and string files.
const char* const FACTION_WORDS[5] = {"corvale", "kazmir", "thessil", "velg", "orrath"};
constexpr float DEPTH = IMenuState::DEPTH_BY_WINDOW;

// One cell of the unit grid: the type, its deck section and its windows.
struct Cell {
    // The -1 is replaced by fifthSpecialType, 5 or 8, wherever the cells are walked while the
    // screen is built.
    int32_t type;   // -1: the faction's fifth special unit
    // Null for the fifth special, whose section name depends on its type; deckSection supplies it
    // instead.
    const char* section;
    const char* highlight;
    const char* sprite;
    const char* frame;
};
// A cell's index equals its unit type except at index 5. When the faction's fifth special is type
// 8, that cell shows type 8 and no cell shows type 5.
const Cell CELLS[8] = {
    {0, "CORE_A_SELECT", "CoreUnitSlot1Highlight", "Coreslot1Sprite", "CoreUnitSlot1Frame"},
    {1, "CORE_B_SELECT", "CoreUnitSlot2Highlight", "Coreslot2Sprite", "CoreUnitSlot2Frame"},
    {2, "CORE_C_SELECT", "CoreUnitSlot3Highlight", "Coreslot3Sprite", "CoreUnitSlot3Frame"},
    {3, "MEDIUM_A_SELECT", "SPunitSlot1Highlight", "SPslot1Sprite", "SPunitSlot1Frame"},
    {4, "MEDIUM_B_SELECT", "SPunitSlot3Highlight", "SPslot3Sprite", "SPunitSlot3Frame"},
    {-1, nullptr, "SPunitSlot5Highlight", "SPslot5Sprite", "SPunitSlot5Frame"},
    {6, "POWER_A_SELECT", "SPunitSlot2Highlight", "SPslot2Sprite", "SPunitSlot2Frame"},
    {7, "POWER_B_SELECT", "SPunitSlot4Highlight", "SPslot4Sprite", "SPunitSlot4Frame"},
};
// Grid order, three by three: the fifth special's cell covers both lower rows of the third column.
constexpr int32_t GRID_ORDER[9] = {0, 1, 2, 3, 4, 5, 6, 7, 5};

// Match types 4 and 6 put two players on a team. The match type is read without looking at the
// game mode, so callers that also run in the campaign test the mode beside it.
bool twoVsTwo()
{
    const int32_t t = MenuHeroSelectState::getMatchType();
    return t == 4 || t == 6;
}

// The faction's unit sprites: the small pictures of the grid and of the army.
int32_t unitSpriteRow(int32_t faction)
{
    // Faction 0 and any number outside 1 to 4 share the default row, so an unset faction still
    // yields a usable row.
    switch (faction) {
    case 1: return 23;
    case 2: return 19;
    case 3: return 21;
    case 4: return 28;
    default: return 26;
    }
}

// Each large sheet sits one row below the small sheet of the same faction: faction 2 has 18 here
// and 19 in unitSpriteRow. A change to one table needs the same change in the other.
int32_t largeUnitSpriteRow(int32_t faction)
{
    switch (faction) {
    case 1: return 22;
    case 2: return 18;
    case 3: return 20;
    case 4: return 27;
    default: return 25;
    }
}

constexpr int32_t HIGHLIGHT_SPRITE = 24;
constexpr int32_t DESCRIPTION_ICONS = 86;
constexpr int32_t FACTION_LOGOS = 44;
constexpr int32_t MIC_ICONS = 42;

// One wchar_t becomes one char16_t, which is exact where wchar_t is 16 bits wide, as on Windows.
std::u16string wide(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
}  // namespace

bool MenuUnitSelect::artifactsEnabled()
{
    // Without the versus menu (screens driven on their own) the artifact step is kept.
    const MenuOnlineState* versus = onlineMenu();
    return !versus || versus->areArtifactsEnabled();
}
MenuUnitSelect* MenuUnitSelect::instance() { return g_instance; }
void MenuUnitSelect::setInstance(MenuUnitSelect* screen) { g_instance = screen; }

MenuUnitSelect::MenuUnitSelect() : unitDecks{StateDeckBehaviour{this}, StateDeckBehaviour{this}}
{
    displayName = STATE_NAME;
    // The model calls back into this screen for profiles, ready states and leaving. exit() resets
    // the model and sets the host again, because the constructor runs once while the screen is
    // entered many times.
    selection.setHost(this);
}

MenuUnitSelect::~MenuUnitSelect()
{
    // The model holds pointers to this screen's lists and decks, so it lets go of them here, while
    // those members still exist.
    selection.reset();
    if (g_instance == this) g_instance = nullptr;
}

// ---------------------------------------------------------------- tables

MenuUnitSelect::Tab MenuUnitSelect::tabRequest(int32_t deviceKind, bool cycleRight, bool cycleLeft, bool cycleTabs,
                                               bool heroClicked, bool artifactsClicked, bool artifactsOpen)
{
    // Pads have one input for each direction. Other devices have a single cycling input that
    // counts as forward, so they reach the previous tab by a click or by wrapping round.
    const bool pad = deviceKind == INPUT_KIND_PAD || deviceKind == INPUT_KIND_OTHER;
    const bool next = (pad ? cycleRight : cycleTabs) || artifactsClicked;
    const bool previous = (pad && cycleLeft) || heroClicked;
    // Forward wins when both directions are asked for. With the artifacts still locked, cycling
    // forward wraps to the hero tab, while a click on the artifacts tab gives Stay, which uses up
    // the click without a switch. For example, a keyboard with cycleTabs set and artifactsOpen
    // false gets Hero.
    if (next) {
        if (artifactsOpen) return Tab::Artifacts;
        return artifactsClicked ? Tab::Stay : Tab::Hero;
    }
    return previous ? Tab::Hero : Tab::None;
}

// Mode 0 ignores the player count. The narrow suffix goes into the file name but not the scheme
// name: mode 1 with four players on a narrow screen gives unitselection_menu_SD.layout with the
// scheme unitselection_menu, no window prefix and the _multi binding suffix.
MenuUnitSelect::LayoutChoice MenuUnitSelect::chooseLayout(int32_t mode, bool fourPlayers, bool narrowScreen)
{
    const std::string sd = narrowScreen ? "_SD" : "";
    if (mode == 0) return {"unitsmenuadventure" + sd + ".layout", "unitsmenuadventure", "SPU_", ""};
    if (fourPlayers) return {"unitselection_menu" + sd + ".layout", "unitselection_menu", "", "_multi"};
    return {"unitselection_menu_1vs1" + sd + ".layout", "unitselection_menu_1vs1", "", "_multi"};
}

// Faction 1 with the suffix _multi gives res/menus/menudata/unit_equip_kazmir_multi.xml. A faction
// outside 0 to 4 gives an empty path, which loadEquipFile skips.
std::string MenuUnitSelect::equipFilePath(int32_t f, const std::string& suffix)
{
    if (f < 0 || f > 4) return {};
    return std::string("res/menus/menudata/unit_equip_") + FACTION_WORDS[f] + suffix + ".xml";
}

// The three core units sit in consecutive half bytes, starting at the upper half of the first
// byte, so the record must hold at least two bytes. The lower half of the first byte is not a core
// unit and is left alone. A negative result is taken by registerOnlinePlayers as an empty slot.
void MenuUnitSelect::coreUnitsOfTeamRecord(const uint8_t* record, int32_t out[3])
{
    out[0] = PacketBattleData::highNibble(record[0]);
    out[1] = PacketBattleData::lowNibble(record[1]);
    out[2] = PacketBattleData::highNibble(record[1]);
}

// The result is the string file that preload hands to Locale::load; -1 for an unknown faction
// makes preload skip the load.
int32_t MenuUnitSelect::factionStringFile(int32_t f)
{
    static constexpr int32_t FILES[5] = {17, 25, 13, 21, 29};
    return f >= 0 && f <= 4 ? FILES[f] : -1;
}

// Names the section of the binding file that describes a unit type, with a 2 appended for the
// second deck. Type 3 in deck 1 gives MEDIUM_A_SELECT2. Type 5 gives an empty name when the fifth
// special is 8, because no cell offers that type, and enter() then registers no section for it.
std::string MenuUnitSelect::deckSection(int32_t type, int32_t fifthSpecial, int32_t deck)
{
    std::string name;
    for (const Cell& c : CELLS)
        if (c.type == type && c.section) name = c.section;
    if (type == fifthSpecial) name = fifthSpecial == 5 ? "MEDIUM_C_SELECT" : "POWER_C_SELECT";
    if (name.empty()) return {};
    return deck == 1 ? name + "2" : name;
}

// ---------------------------------------------------------------- the host services

int32_t MenuUnitSelect::gameMode() const { return ::gameMode; }

// Session seats take precedence, since they map players to slots themselves; without them the hero
// screen's rule answers. The result is -1 when neither knows the player, so callers must test it
// before using it as an index.
int32_t MenuUnitSelect::profileSlotOf(int32_t player) const
{
    if (seats.isSeated()) return seats.slotOf(player);
    MenuHeroSelectState* hero = MenuHeroSelectState::instance();
    return hero ? hero->getPlayerSlotChecked(player) : -1;
}

int32_t MenuUnitSelect::localProfile() const
{
    MenuHeroSelectState* hero = MenuHeroSelectState::instance();
    return hero ? hero->getLocalProfile() : -1;
}

// Without a local profile the specials count as locked, and the sign test keeps -1 from being used
// as a profile index.
bool MenuUnitSelect::specialsUnlocked() const
{
    const int32_t l = localProfile();
    return l >= 0 && SaveData::isGlobalInfoBit(0, l);
}

// Counts both teams, although one team at most chooses here in local play. The code below compares
// it with 4 to decide whether a second player needs a name line and a special panel.
int32_t MenuUnitSelect::maxPlayers() const { return twoVsTwo() ? 4 : 2; }

int32_t MenuUnitSelect::lastInputDeviceKind() const { return battleEnv().lastInputDeviceKind(); }

bool MenuUnitSelect::isInputPressed(const char* name) const { return isGameInputPressed(name); }

// Decides whose faction sets the sheets, strings and binding file. The campaign reads profile slot
// 1; a connected session reads the local player's slot; local play reads the first player of the
// team in turn. A missing player or an invalid slot falls back to faction 0.
int32_t MenuUnitSelect::getChoosingFaction() const
{
    if (gameMode() == 0) return Profile::getProfileStat(1, 0);
    if (HNetwork::isConnected()) {
        // Each machine chooses for its own player: in two against two that need not be the team's
        // first player.
        NetworkService* network = getNetworkService();
        const NetPlayer* local = network ? network->getLocalPlayer() : nullptr;
        return local && local->slot >= 0 && local->slot <= 3 ? Profile::getProfileStat(local->slot, 0) : 0;
    }
    MenuHeroSelectState* hero = MenuHeroSelectState::instance();
    if (!hero) return 0;
    // The turn value can be 1, 0 or -1, and anything but 0 selects team index 1. fillPlayerLines
    // and registerPlayers use the same mapping, so names, players and faction stay on the same
    // team.
    const int32_t controller = hero->getControllerOfSlot(hero->getTeamInTurn() != 0 ? 1 : 0, 0);
    const int32_t slot = hero->getPlayerSlotChecked(controller);
    return slot < 0 ? 0 : Profile::getProfileStat(slot, 0);
}

void MenuUnitSelect::leaveBackwards()
{
    if (gameMode() == 0) {
        requestPop();
        return;
    }
    MenuHeroSelectState* hero = MenuHeroSelectState::instance();
    if (!hero) return;
    // Marked before the switch, so the hero screen already knows it is being returned to when it
    // becomes the top screen.
    hero->markReentry();
    replaceTopScreen(hero);
}

// The routes are tried in a fixed order: a seated session, then the artifact step, then the local
// turn order. With artifacts enabled the turn is left unchanged here, so this screen does not pass
// it on.
void MenuUnitSelect::leaveForwards()
{
    MenuHeroSelectState* hero = MenuHeroSelectState::instance();
    const int32_t matchType = MenuHeroSelectState::getMatchType();
    // The army has to be sent before the switch, because exit() clears the seats that
    // sendLocalArmy reads.
    if (seats.isSeated()) {
        // Online every team chooses at once on its own machines; the army as it stands now (the
        // timed step has just written its counts) is what the others build the battle from.
        sendLocalArmy();
        replaceTopScreen(artifactsEnabled() ? static_cast<GameState*>(MenuArtifactState::instance())
                                            : MenuBattleIntroState::instance());
        return;
    }
    if (artifactsEnabled()) {
        replaceTopScreen(MenuArtifactState::instance());
        return;
    }
    // Types 6 and 7 get a single pass. In the other local types team 1 chooses first: its pass
    // sets the turn to 0 and comes back here, and on the second pass 0 differs from 1, so the
    // battle intro follows.
    if (!hero || matchType == 6 || matchType == 7 || hero->getTeamInTurn() != 1) {
        replaceTopScreen(MenuBattleIntroState::instance());
        return;
    }
    // The other team chooses next on this same screen; its scheme stays loaded over the switch.
    hero->setTeamInTurn(MenuHeroSelectState::nextTeamInTurn(1));
    // Must be set before the switch: unload() passes the flag on when it releases the old layout,
    // and the following load() uses it to leave the scheme loading out, then clears it.
    setKeepScheme(true);
    replaceTopScreen(this);
}

// ---------------------------------------------------------------- online

bool MenuUnitSelect::sessionDecidesReady() const { return seats.isSeated() && connectedSession(); }

// Ready flags go out for players of this machine and no others. The 1 is the same index that
// sessionStep reads back with getReadyFlag, so the two must change together.
void MenuUnitSelect::sendReady(int32_t player, bool flag)
{
    NetworkService* net = connectedSession();
    PacketMenuInput* input = net ? net->getMenuInput() : nullptr;
    if (input && seats.isLocal(player)) input->setReadyStatus(seats.netIdOf(player), 1, flag);
}

bool MenuUnitSelect::isLocalPlayer(int32_t player) const { return !seats.isSeated() || seats.isLocal(player); }

// Does not wait for the answer: 1 means leave, 0 means stay, and -1 means the prompt has no result
// yet and the caller has to ask again. Without a prompt the answer is to leave, so the player is
// not held on the screen.
int32_t MenuUnitSelect::askLeaveQuestion()
{
    MenuPromptState* prompt = promptInstance();
    if (!prompt) return 1;
    prompt->showQuestion(528, MenuPromptState::TEXT_YES, MenuPromptState::TEXT_NO, false, Behaviour::guiPlayer());
    if (!prompt->hasResult()) return -1;
    return prompt->isYes() ? 1 : 0;
}

void MenuUnitSelect::dismissQuestion()
{
    if (MenuPromptState* prompt = promptInstance()) prompt->dismiss();
}

void MenuUnitSelect::leaveOnline()
{
    if (NetworkService* net = getNetworkService()) net->leaveSession();
    replaceTopScreen(onlineMenu());
}

// Sends the local seat's army from its profile slot. Without a session, battle data or a valid
// slot nothing is sent, so callers need no check of their own.
void MenuUnitSelect::sendLocalArmy()
{
    NetworkService* net = connectedSession();
    PacketBattleData* data = net ? net->getBattleData() : nullptr;
    const int32_t nav = seats.localNav();
    const int32_t slot = seats.slotOf(nav);
    if (data && slot >= 0) data->sendLocalProfile(seats.netIdOf(nav), slot, true);
}

// Changes made for another seat are not sent, since sending is done from the machine that player
// sits at.
void MenuUnitSelect::armyChanged(int32_t player)
{
    if (seats.isLocal(player)) sendLocalArmy();
}

// Brings the model in line with the session: ready and voice states of the seated players first,
// then the team's shared choices, then the armies of the remote players. Without seats or a
// connection it does nothing.
void MenuUnitSelect::sessionStep(UnitSelectBehaviour& model)
{
    NetworkService* net = seats.isSeated() ? connectedSession() : nullptr;
    if (!net) return;
    PacketMenuInput* input = net->getMenuInput();
    for (int32_t i = 0; i < seats.size(); ++i) {
        const int32_t nav = seats.navAt(i);
        // May be null when the session no longer has the player. The record then becomes not ready
        // with voice status 3, instead of keeping its last state.
        NetPlayer* p = net->getPlayer(seats.netIdOf(nav));
        UnitSelectBehaviour::PlayerRecord& r = model.record(nav);
        r.ready = input && p && input->getReadyFlag(p->playerId, 1);
        r.voiceStatus = p ? static_cast<int32_t>(net->getVoiceStatus(p)) : 3;
    }
    // Two seats mean a team of two, whose choices must be kept in step. The mate is whichever seat
    // is not the local one, so the local player may hold either seat.
    if (seats.size() == 2) {
        const int32_t local = seats.localNav();
        const int32_t mate = seats.navAt(0) == local ? seats.navAt(1) : seats.navAt(0);
        teamSync.step(*net, model, local, seats.slotOf(local), mate, seats.slotOf(mate));
    }
    // The other players' armies as the session last heard them. The local user's own record is not
    // taken back: an echo of an older packet would undo a choice made since.
    PacketBattleData* data = net->getBattleData();
    // The loop covers all four session ids, opponents included. An id is not a profile slot: the
    // player's own slot says where the army is written, and a slot outside 0 to 3 is skipped.
    for (int32_t id = 0; data && id < 4; ++id) {
        NetPlayer* p = net->getPlayer(id);
        if (p && p->isOccupied() && !p->isLocalUser() && p->slot >= 0 && p->slot <= 3) data->applyPlayerRecord(p->slot, id);
    }
}

// Seats must be assigned before anything else here, since the player numbers, net ids and slots
// below all come from them. If that fails, the problem is logged and no player is registered.
void MenuUnitSelect::registerOnlinePlayers()
{
    NetworkService* net = connectedSession();
    if (!net || !seats.assign(maxPlayers() == 4)) {
        logAssert("pPrimary != NULL", __FILE__, "MenuUnitSelect::enter", __LINE__, "no local session player");
        return;
    }
    PacketBattleData* data = net->getBattleData();
    teamSync.reset();
    for (int32_t i = 0; i < seats.size(); ++i) {
        const int32_t nav = seats.navAt(i);
        NetPlayer* p = net->getPlayer(seats.netIdOf(nav));
        // Index 0 is the first cell of the grid and 6 the first cell of its third row, so two
        // cursors do not start on the same unit.
        gridNavigation.setFocusIndex(i == 0 ? 0 : 6, nav);
        selection.addPlayer(nav);
        const int32_t slot = seats.slotOf(nav);
        const uint8_t* team = data && p ? data->getTeamRecord(p->getTeam()) : nullptr;
        // The player is already registered at this point, so a missing team record costs the
        // starting army but not the place on the screen.
        if (!team || slot < 0) continue;
        // A core slot the record leaves empty gets the default army's unit of that slot: the profile
        // holds no empty core slot.
        int32_t cores[3];
        coreUnitsOfTeamRecord(team, cores);
        // Cores of -1, 2 and 0 become units 0, 2 and 0: the empty first slot takes its own index
        // as its unit. The player's own record is applied afterwards, so what it writes is what
        // stands.
        for (int32_t c = 0; c < 3; ++c) selection.assignUnit(nav, c, cores[c] >= 0 ? cores[c] : c);
        data->applyPlayerRecord(slot, p->playerId);
    }
    gridNavigation.refreshFocus();
}

// ---------------------------------------------------------------- loading

void MenuUnitSelect::loadEquipFile(int32_t f, const std::string& suffix)
{
    const std::string path = equipFilePath(f, suffix);
    if (!path.empty()) m_layoutXml.load(path);
}

// Does nothing when the loaded GUI still fits. Outside the campaign the scheme name alone decides,
// while the campaign also needs the same faction because its binding file belongs to the kept GUI.
void MenuUnitSelect::load()
{
    const LayoutChoice choice = chooseLayout(gameMode(), twoVsTwo(), isNarrowDisplay());
    const int32_t choosing = getChoosingFaction();
    // The campaign's GUI stays loaded between visits; another situation or another hero's faction
    // (a new campaign) needs its own layout and binding file.
    if (loaded && schemeName == choice.name && (gameMode() != 0 || loadedFaction == choosing)) return;
    if (loaded) {
        // The keep flag is meant for the load that follows, not for the layout being dropped. It
        // is put aside so that the old scheme is released, then restored for loadScreenLayout
        // below.
        const bool keep = keepScheme;
        keepScheme = false;
        unload();
        keepScheme = keep;
    }
    windowPrefix = choice.prefix;
    schemeName = choice.name;
    faction = choosing;
    loadedFaction = choosing;
    GuiLock lock;
    loadScreenLayout(*this, schemeName, choice.layoutFile, !keepScheme);
    keepScheme = false;
    // The campaign's binding file is loaded together with its GUI, so a later visit that returns
    // early above still has it. The other modes load theirs in preload.
    if (gameMode() == 0) loadEquipFile(faction, "");
    addResource(largeUnitSpriteRow(faction));
    addResource(unitSpriteRow(faction));
    addResource(HIGHLIGHT_SPRITE);
    addResource(DESCRIPTION_ICONS);
    if (gameMode() == 0) {
        for (int32_t row : {43, 48, 38}) addResource(row);
    } else {
        addResource(FACTION_LOGOS);
        addResource(getMenuIconConstant());
    }
    for (int32_t font : {50, 45}) addResourceId(font);
    addResourceId(remapFontIndex(43));
    loaded = true;
}

// The loaded flag makes repeated calls harmless; exit(), load() and the shutdown code can all get
// here.
void MenuUnitSelect::unload()
{
    if (!loaded) return;
    releaseScreenLayout(*this, schemeName, keepScheme);
    m_layoutXml.unload();
    loaded = false;
    loadedFaction = -1;
}

// The faction must be known first, since the strings, sheets and binding file depend on it.
void MenuUnitSelect::preload(PreloadContext*)
{
    faction = getChoosingFaction();
    const int32_t strings = factionStringFile(faction);
    if (strings >= 0) Locale::load(strings, clientLanguageIndex());
    if (gameMode() != 0) {
        load();
        // Has to follow load(): when load() replaces an older GUI it calls unload(), which would
        // drop a binding file loaded earlier. exit() unloads this file, so it is loaded again on
        // each visit.
        loadEquipFile(faction, chooseLayout(gameMode(), twoVsTwo(), isNarrowDisplay()).bindingSuffix);
        return;
    }
    // The campaign's tab keeps its GUI between visits; the first visit loads it.
    load();
}

// ---------------------------------------------------------------- building the screen

CEGUI::Window* MenuUnitSelect::find(const std::string& name, bool prefixed) const
{
    // With the campaign's prefix, SpriteBox is looked up as SPU_SpriteBox. Names that are written
    // out in full, or that exist in one layout alone, are passed with prefixed set to false.
    CEGUI::Window* root = getRootWindow();
    if (!root) return nullptr;
    return root->getChildRecursive(prefixed ? windowPrefix + name : name);
}

// The cursor sprites hang from their windows' feet and light only part of a cell: a cell's mouse
// button covers the cell as it is drawn, its frame (the picture and the name under it) or, without
// one, the cell's own window.
CEGUI::Window* MenuUnitSelect::makeGridItem(const std::string& name, const std::string& frame, int32_t type)
{
    CEGUI::Window* window = find(name);
    if (!window) return nullptr;
    Sprite* sprite = findWindowSprite(window);
    // A sprite may already be there: the fifth special's cell is built twice in one pass, and the
    // campaign's windows outlive a visit.
    if (!sprite) sprite = attachSpriteByIndex(window, HIGHLIGHT_SPRITE, DEPTH);
    if (sprite) {
        sprite->playAnimation(8);
        sprite->setVisible(false);
    }
    CEGUI::Window* cell = find(frame);
    CEGUI::Window* button = windowButtonRect(getRootWindow(), cell ? cell : window);
    // The button carries the cursor sprite and the unit type. A window of another kind is still
    // returned as a list item, but without them.
    if (auto* vorne = dynamic_cast<CEGUI::VorneButton*>(button)) {
        vorne->setItemSprite(sprite);
        vorne->setItemValue(type);
    }
    return button;
}

// Works like makeGridItem, but the button covers the window itself, holds no unit type, and the
// sprite's animation and visibility are left as they are.
CEGUI::Window* MenuUnitSelect::makeArmyItem(const std::string& name)
{
    CEGUI::Window* window = find(name);
    if (!window) return nullptr;
    Sprite* sprite = findWindowSprite(window);
    if (!sprite) sprite = attachSpriteByIndex(window, HIGHLIGHT_SPRITE, DEPTH);
    CEGUI::Window* button = windowButtonRect(getRootWindow(), window);
    if (auto* vorne = dynamic_cast<CEGUI::VorneButton*>(button)) vorne->setItemSprite(sprite);
    return button;
}

// Needs fifthSpecialType to be set already, because it takes the place of the -1 in the cell
// table.
void MenuUnitSelect::buildGridNavigation()
{
    // Eight cells fill nine places: cell 5 is added at places 5 and 8, so both lower places of the
    // third column lead to the fifth special.
    for (int32_t index : GRID_ORDER) {
        const Cell& c = CELLS[index];
        gridNavigation.addItem(makeGridItem(c.highlight, c.frame, c.type == -1 ? fifthSpecialType : c.type));
    }
    gridNavigation.configure(3, 3, true);
    gridNavigation.refreshFocus();
}

void MenuUnitSelect::buildArmyPanels()
{
    for (const char* n : {"Core1Highlight", "Core2Highlight", "Core3Highlight"}) coreHighlightPanel.addItem(makeArmyItem(n));
    coreHighlightPanel.configure(1, 3, true);
    for (const char* n : {"LeftSP1Highlight", "LeftSP2Highlight"}) specialHighlightPanels[0].addItem(makeArmyItem(n));
    specialHighlightPanels[0].configure(1, 2, true);
    // The second pair of special slots belongs to the second player of a team. In the campaign a
    // match type left from an earlier match must not switch it on, hence the mode test.
    const bool four = gameMode() != 0 && twoVsTwo();
    if (four) {
        for (const char* n : {"RightSP1Highlight", "RightSP2Highlight"})
            specialHighlightPanels[1].addItem(makeArmyItem(n));
        specialHighlightPanels[1].configure(1, 2, true);
    }
    coreHighlightPanel.setFocusIndex(0, 0);
    specialHighlightPanels[0].setFocusIndex(0, 0);
    // The second argument is the player: the right-hand pair takes player 1's focus, while the
    // core row and the left pair take player 0's.
    if (four) specialHighlightPanels[1].setFocusIndex(0, 1);
    coreHighlightPanel.refreshFocus();
    specialHighlightPanels[0].refreshFocus();
    if (four) specialHighlightPanels[1].refreshFocus();

    // The army pictures show the faction's units; the slot rule picks their frames.
    const int32_t row = unitSpriteRow(faction);
    // A sprite already on the window is reused. load() rebuilds the GUI when the campaign's
    // faction changes, so a kept sprite comes from the right sheet.
    auto picture = [this, row](NavigateBehaviour& list, const char* name) {
        CEGUI::Window* w = find(name);
        if (w && !findWindowSprite(w)) attachSpriteByIndex(w, row, DEPTH);
        list.addItem(w);
    };
    for (const char* n : {"PlayersCoreUnit1Sprite", "PlayersCoreUnit2Sprite", "PlayersCoreUnit3Sprite"})
        picture(coreSpritePanel, n);
    coreSpritePanel.configure(1, 3, true);
    for (const char* n : {"LPlayerSPslot1Sprite", "LPlayerSPslot2Sprite"}) picture(specialSpritePanels[0], n);
    for (const char* n : {"RPlayerSPslot1Sprite", "RPlayerSPslot2Sprite"}) picture(specialSpritePanels[1], n);
    specialSpritePanels[0].configure(1, 2, true);
    specialSpritePanels[1].configure(1, 2, true);
    // The order is part of the arrangement with the model, which receives this list as its info
    // windows: the two ready marks come first, then the two sprite boxes.
    readyPanel.addItem(find("unitselection_player1_ready", false));
    readyPanel.addItem(find("unitselection_player2_ready", false));
    readyPanel.addItem(find("SpriteBox"));
    readyPanel.addItem(find("SpriteBox2"));
    readyPanel.configure(1, 4, true);
}

// Also stores the windows and controllers in playerNameWindows and playerIds, which update() uses
// to refresh the names. Without the hero screen the ids stay -1 and the name texts are left alone.
void MenuUnitSelect::fillPlayerLines()
{
    MenuHeroSelectState* hero = MenuHeroSelectState::instance();
    const bool online = isOnlineGameMode();
    if (hero) {
        const int32_t team = hero->getTeamInTurn() != 0 ? 1 : 0;
        playerIds[0] = hero->getControllerOfSlot(team, 0);
        if (maxPlayers() == 4) playerIds[1] = hero->getControllerOfSlot(team, 1);
    }
    const char* names[2] = {online ? "top_left_name" : "top_left_PlayerOffline",
                            online ? "top_right_name" : "top_right_PlayerOffline"};
    for (int32_t side = 0; side < (maxPlayers() == 4 ? 2 : 1); ++side) {
        playerNameWindows[side] = find(names[side]);
        if (hero && playerIds[side] != -1)
            setWindowText(playerNameWindows[side], wide(hero->getPlayerDisplayName(playerIds[side])));
    }
    setWindowText(find("infos"), Locale::getString(0, online ? 554 : 552));
}

// The campaign registers player 0 alone, a connected match goes by session seats, and local play
// takes the team in turn from the hero screen. enter() calls this after the lists are handed to
// the model and before the model starts.
void MenuUnitSelect::registerPlayers()
{
    MenuHeroSelectState* hero = MenuHeroSelectState::instance();
    if (gameMode() == 0) {
        selection.addPlayer(0);
        return;
    }
    if (gameMode() == 2 && connectedSession()) {
        registerOnlinePlayers();
        return;
    }
    if (!hero) return;
    const int32_t team = hero->getTeamInTurn() != 0 ? 1 : 0;
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t controller = hero->getControllerOfSlot(team, i);
        // A team of one leaves its second entry negative, which is skipped.
        if (controller < 0) continue;
        gridNavigation.setFocusIndex(i == 0 ? 0 : 6, controller);
        selection.addPlayer(controller);
        const int32_t slot = Profile::artifactSlotIndex(hero->getPlayerSlot(controller));
        if (slot < 0) continue;
        const int32_t first = Profile::getProfileStat(slot, 8);
        // An empty first entry stands for an army not chosen yet, and core slots 0, 1 and 2 then
        // get units 0, 1 and 2. Otherwise the profile's army is kept, so returning to the screen
        // does not undo earlier choices.
        if (first == UnitSelectBehaviour::EMPTY_TYPE || first == -1)
            for (int32_t core = 0; core < 3; ++core) selection.assignUnit(controller, core, core);
    }
    gridNavigation.refreshFocus();
}

// The order matters: the faction and fifth special come first, then the windows and lists, then
// the model's pointers, then the players, and last the model's start. If the layout has no root
// window, the rest is skipped.
void MenuUnitSelect::enter()
{
    MenuState::enter();
    playerNameWindows[0] = playerNameWindows[1] = nullptr;
    playerIds[0] = playerIds[1] = -1;
    if (gameMode() == 0) faction = Profile::getProfileStat(1, 0);
    windowPrefix = chooseLayout(gameMode(), twoVsTwo(), isNarrowDisplay()).prefix;
    // A unit count of 5 makes type 5 the fifth special; other counts make it type 8. The grid, the
    // cell pictures and the deck sections below depend on this value.
    fifthSpecialType = factionUnitCount(faction) == 5 ? 5 : 8;
    GuiLock lock;
    CEGUI::Window* root = getRootWindow();
    if (!root) return;
    if (gameMode() != 0) {
        if (twoVsTwo())
            attachSpriteByIndex(find("unitselection_background", false), isNarrowDisplay() ? 72 : 73, DEPTH);
        else
            attachSpriteByIndex(find("unitselect1vs1_background", false), isNarrowDisplay() ? 74 : 75, DEPTH);
    }
    showRootAsSheet();
    m_layoutXml.applySection(root, "init");
    showWindow(root, true);
    buildGridNavigation();
    // Each cell shows its own type from the first visit on: a cell without its faction's sheet (the
    // first visit, or another faction's sheet from an earlier one) gets it before its frame is chosen.
    for (const Cell& c : CELLS) {
        const int32_t type = c.type == -1 ? fifthSpecialType : c.type;
        if (Sprite* s = attachSpriteByIndex(find(c.sprite), unitSpriteRow(faction), DEPTH))
            s->playAnimation(Units::colourSlot(type, faction));
    }
    if (gameMode() != 0) fillPlayerLines();
    // Follows the cell table rather than the grid order, so it holds eight entries where the grid
    // list has nine, and the fifth special appears once.
    for (int32_t i = 0; i < 8; ++i) frameNavigation.addItem(find(CELLS[i].frame));
    frameNavigation.configure(3, 3, true);
    frameNavigation.refreshFocus();
    for (int32_t deck = 0; deck < 2; ++deck) {
        unitDecks[deck].setTargetWindow(root);
        // Types run from 0 to 8 to cover both possible fifth specials. The one this faction lacks
        // has an empty section name and is left out.
        for (int32_t type = 0; type < 9; ++type) {
            const std::string section = deckSection(type, fifthSpecialType, deck);
            if (!section.empty()) unitDecks[deck].setSectionName(type, section);
        }
    }
    buildArmyPanels();

    // The model receives pointers to members of this screen, so the lists have to stay in place
    // until exit() resets it.
    selection.setUnitList(&gridNavigation);
    selection.setUnitBadges(&frameNavigation);
    selection.setSectionDecks(&unitDecks[0], &unitDecks[1]);
    selection.setCorePanel(&coreHighlightPanel);
    selection.setCoreIcons(&coreSpritePanel);
    selection.setSpecialPanelA(&specialHighlightPanels[0]);
    selection.setSpecialIconsA(&specialSpritePanels[0]);
    if (gameMode() != 0 && maxPlayers() == 4) selection.setSpecialPanelB(&specialHighlightPanels[1]);
    selection.setSpecialIconsB(&specialSpritePanels[1]);
    selection.setInfoWindows(&readyPanel);
    selection.setRootWindow(root);
    if (gameMode() != 0) {
        Sprite* readyA = attachSpriteByIndex(find("unitselection_player1_ready", false), FACTION_LOGOS, DEPTH);
        Sprite* readyB = attachSpriteByIndex(find("unitselection_player2_ready", false), FACTION_LOGOS, DEPTH);
        Sprite* hintA = attachSpriteByIndex(find("top_left_Yicon"), getMenuIconConstant(), DEPTH);
        Sprite* hintB = attachSpriteByIndex(find("top_right_Yicon"), getMenuIconConstant(), DEPTH);
        selection.setPlayerSprites(readyA, readyB, hintA, hintB);
        if (gameMode() == 2)
            selection.setVoiceSprites(attachSpriteByIndex(find("Lplayervoicechat"), MIC_ICONS, DEPTH),
                                      attachSpriteByIndex(find("Rplayervoicechat"), MIC_ICONS, DEPTH));
    }
    // Active, the root gets the keys; activating ends the capture the previous screen held, and
    // the mouse reaches the buttons laid over the unit cells and the army.
    root->activate();
    root->subscribeEvent(CEGUI::Window::EventKeyDown,
                         CEGUI::Event::Subscriber(&UnitSelectBehaviour::onKeyDown, &selection));
    unitDecks[0].setState(0);
    registerPlayers();
    selection.start();
    // One step is run at once, so the windows show the registered players' state before the first
    // regular update.
    selection.update(1.0f);
    if (adventureArtifactsUnlocked()) showWindow(find("SPU_artifact_lock", false), false);
    if (gameMode() == 0) {
        // Cleared before the buttons are tied to the flags; a click left from an earlier visit
        // would otherwise change the tab on the first update.
        heroTabClicked = artifactsTabClicked = false;
        addTabButton(root, 700.0f, 170.0f, 130.0f, 100.0f, heroTabClicked);
        addTabButton(root, 1080.0f, 170.0f, 130.0f, 100.0f, artifactsTabClicked);
        showShoulderHints(root, "SPU_LB", "SPU_RB");
    }
    attachInfoLine();
    // Activated again after the tab buttons and the info line were added, so that the root still
    // receives the keys.
    root->activate();
}

// Returns true when a tab request was used up, even if no screen changed; update() then skips the
// rest of the frame.
bool MenuUnitSelect::updateTabs()
{
    const Tab tab = tabRequest(activeInputKind, menuInputPressed("CycleRight"), menuInputPressed("CycleLeft"),
                               menuInputPressed("CycleTabs"), heroTabClicked, artifactsTabClicked,
                               adventureArtifactsUnlocked());
    showShoulderHints(getRootWindow(), "SPU_LB", "SPU_RB");
    if (tab == Tab::None) return false;
    GameState* target = nullptr;
    // Stay, or a target screen that does not exist, leaves the target null: the clicks are cleared
    // and the sound plays, but this screen remains.
    if (tab == Tab::Artifacts) target = MenuArtifactState::instance();
    else if (tab == Tab::Hero) target = heroMenu();
    heroTabClicked = artifactsTabClicked = false;
    if (target) replaceTopScreen(target);
    playMenuScrollSound();
    return true;
}

void MenuUnitSelect::attachInfoLine()
{
    CEGUI::Window* root = getRootWindow();
    BitmapText* text = findWindowText(find(gameMode() == 0 ? "SPU_infos" : "infos", false));
    if (!root || !text) return;
    // The overlay adds the clickable parts of the line to the navigation list in order. The first
    // is the way back in the campaign and the ready button elsewhere; a second one opens the pause
    // menu.
    attachClickableOverlay(root, text, &navigation, 0, Behaviour::guiPlayer());
    CEGUI::Window* first = navigation.size() > 0 ? navigation.get(0) : nullptr;
    if (gameMode() == 0) {
        backItem = first;
        return;
    }
    readyItem = first;
    pauseItem = navigation.size() > 1 ? navigation.get(1) : nullptr;
}

void MenuUnitSelect::handleInfoButtons()
{
    const bool back = menuInputPressed("HeroMenu") || menuInputPressed("MenuCancelBack") ||
                      menuInputPressed("MenuCancelBackAlt");
    const int32_t player = Behaviour::guiPlayer();
    // An activated item ends the function early, so a click and a back key in the same frame
    // cannot both request a pop.
    if (player >= 0 && navigation.wasActivated(player)) {
        CEGUI::Window* item = navigation.getFocusedItem(player);
        if (item && item == backItem) {
            requestPop();
            playWindowPopDownSound();
        }
        if (item && item == readyItem) selection.setReady(true);
        if (item && item == pauseItem) openPauseMenu(0, true);
        // Without this the same activation would be found again on the next frame and its action
        // repeated.
        navigation.resetActivation(player);
        return;
    }
    if (gameMode() == 0 && back) {
        requestPop();
        playWindowPopDownSound();
    }
}

void MenuUnitSelect::update(float frameTime)
{
    // While a prompt or the pause menu lies on top, the screen stands still and its model takes no
    // input.
    if (!GameStateMachine::isTop(this)) return;
    if (gameMode() == 0 && updateTabs()) return;
    if (gameMode() == 1) markTeamControllersUsed();
    // Comes before the model's step, so nothing is chosen in the frame that opens the pause.
    if (gameMode() != 0 && openMatchPause(this)) return;
    if (gameMode() != 0) {
        MenuHeroSelectState* hero = MenuHeroSelectState::instance();
        for (int32_t side = 0; side < 2; ++side)
            if (hero && playerNameWindows[side] && playerIds[side] != -1)
                setWindowText(playerNameWindows[side], wide(hero->getPlayerDisplayName(playerIds[side])));
    }
    selection.update(frameTime);
    handleInfoButtons();
    // Comes last, so that a pop requested by the model or the info line is carried out after both
    // have finished with the windows.
    processPendingPop();
}

void MenuUnitSelect::markTeamControllersUsed() const
{
    // Every player of both teams is at this machine: their input slots count as in use.
    MenuHeroSelectState* hero = MenuHeroSelectState::instance();
    if (!hero) return;
    for (int32_t team = 0; team < 2; ++team)
        for (int32_t entry = 0; entry < 2; ++entry) {
            const int32_t slot = MenuHeroSelectState::checkSlot(hero->getControllerOfSlot(team, entry));
            if (slot >= 0) markControllerUsed(slot);
        }
}

void MenuUnitSelect::exit()
{
    GuiLock lock;
    rebuildMapHudIfStacked();
    if (CEGUI::Window* root = getRootWindow()) {
        releaseWindowTree(root);
        showWindow(root, false);
        root->deactivate();
    }
    // The overlay manager knows the navigation list by address and has to forget it before the
    // list is emptied.
    if (ClickableOverlayManager* overlays = ClickableOverlayManager::existing()) overlays->unregister(&navigation);
    navigation.clear();
    backItem = readyItem = pauseItem = nullptr;
    gridNavigation.clear();
    frameNavigation.clear();
    coreHighlightPanel.clear();
    coreSpritePanel.clear();
    readyPanel.clear();
    // The reset drops the pointers to the lists, and the host is set again so that the next
    // enter() finds the model ready to use.
    selection.reset();
    selection.setHost(this);
    // Once cleared, the screen no longer counts as seated, so a local match after an online one
    // goes by the hero screen's slots again.
    seats.clear();
    for (int32_t side = 0; side < 2; ++side) {
        unitDecks[side].clear();
        specialHighlightPanels[side].clear();
        specialSpritePanels[side].clear();
    }
    // Returning here skips MenuState::exit() and unload(), which is why the next campaign load()
    // can find its GUI still loaded.
    if (gameMode() == 0) {
        // The campaign's tab keeps its GUI for the next visit: only the sheet goes back.
        hideKeptScreen(getRootWindow(), getSavedSheet());
        return;
    }
    MenuState::exit();
    m_layoutXml.unload();
    unload();
}

namespace {
// The army slots of the map's HUD open the units tab.
void openUnitsTab(int32_t, int32_t)
{
    // Pushed on top of the map rather than replacing it, so popping the tab leads back to the map.
    if (MenuUnitSelect* screen = MenuUnitSelect::instance()) GameStateMachine::push(screen);
}
}  // namespace

void createUnitSelectState(Engine* engine)
{
    auto* screen = new MenuUnitSelect;
    screen->engine = engine;
    // Set before the opener is registered, because openUnitsTab looks the screen up through the
    // instance at the time of the click.
    MenuUnitSelect::setInstance(screen);
    // Both tab screens are passed in one call, so the artifact screen's current instance is handed
    // over again to keep it from being lost.
    MenuHeroState::setTabScreens(screen, MenuArtifactState::instance());
    setMapScreenOpener(MAP_SCREEN_UNITS, &openUnitsTab);
}

void forgetUnitSelectState(Engine*)
{
    // The map opener and the hero screen's tab are detached first, so neither can reach the screen
    // once it is deleted.
    setMapScreenOpener(MAP_SCREEN_UNITS, nullptr);
    MenuHeroState::setTabScreens(nullptr, MenuArtifactState::instance());
    // The campaign's GUI can still be loaded after exit(), and the destructor does not unload it,
    // so it is released here while the screen exists.
    if (MenuUnitSelect* screen = MenuUnitSelect::instance()) screen->unload();
    delete MenuUnitSelect::instance();
    MenuUnitSelect::setInstance(nullptr);
}
