/*
 * Runs the screen where two or four players, human or computer, pick heroes before a match.
 * preload picks the layout from match type and screen width, enter prepares the network state and
 * has buildScreen wire the windows into panels and decks, and update passes each frame to a shared
 * behaviour object that keeps one record per player. The match type lives outside the screen
 * object and must be set before preload. On re-entry the team lists are used once to bring back
 * earlier choices and are then emptied. exit undoes the wiring, after which preload and enter can
 * run again.
 */
#include "src/Game/MenuState/versus/MenuHeroSelectState.h"

#include <CEGUI/CEGUI.h>

#include <algorithm>
#include <vector>

#include "src/Game/MenuState/common/MenuPromptState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/MenuState/versus/MatchScreens.h"
#include "src/Game/MenuState/versus/MenuUnitSelect.h"
#include "engine/core/PPlatform.h"
#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Menu/CEGUIManager.h"
#include "foundation/InputMapping/InputActions.h"
#include "foundation/Network/HNetwork.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "foundation/Services/SystemPresence.h"
#include "foundation/Startup/StartupSequence.h"
#include "foundation/Util.h"
#include "src/Network/NetPackets.h"
#include "src/Network/NetworkService.h"
#include "src/Network/PacketMenuInput.h"
#include "src/Engine.h"
#include "src/Saves/Profile.h"
#include "src/Saves/SaveData.h"

namespace {
// Kept outside the object, so it outlives the screen. Layout, seats and computer players are all
// derived from it, and changing it between preload and enter would wire windows that the loaded
// layout may not have.
int32_t g_matchType = 2;
MenuHeroSelectState* g_instance = nullptr;
// Optional replacements for leaving and starting. While they are null, leaveScreen pops the state
// stack and startMatch goes on to the unit selection.
void (*g_leave)(MenuHeroSelectState*) = nullptr;
void (*g_start)(MenuHeroSelectState*) = nullptr;

// The sprite rows of the screen: background, ready icon, portraits, arrows, strip, blocks, faction
// strips, spell icon, voice icon, waiting box, loading icon, select cursor, back button, pad button.
const int32_t kSprites[] = {80, 44, 138, 141, 140, 51, 139, 133, 136, 134, 135, 137, 128, 42, 53, 46, 55, 67, 29};
constexpr int32_t kFont = 45;

// Number of heroes a faction has: factions 2 and 5 have two, the others three.
int32_t heroKinds(int32_t faction) { return Profile::makeHeroCode(faction, 2) < 0 ? 2 : 3; }

bool narrow()
{
    // With no engine the screen counts as wide, so preload still gets a usable layout name.
    IEngine* engine = getEngine();
    return engine && engine->isNarrowScreen();
}
}

void MenuHeroSelectState::setMatchType(int32_t type) { g_matchType = type; }
int32_t MenuHeroSelectState::getMatchType() { return g_matchType; }
void MenuHeroSelectState::setScreenSwitches(void (*leave)(MenuHeroSelectState*), void (*start)(MenuHeroSelectState*))
{
    g_leave = leave;
    g_start = start;
}
MenuHeroSelectState* MenuHeroSelectState::instance() { return g_instance; }
void MenuHeroSelectState::setInstance(MenuHeroSelectState* screen) { g_instance = screen; }

MenuHeroSelectState::MenuHeroSelectState()
{
    displayName = STATE_NAME;
    behaviour.setHost(this);
}

MenuHeroSelectState::~MenuHeroSelectState()
{
    // The behaviour holds plain pointers to the decks and panels, so it lets go of them before
    // they are cleared.
    behaviour.clear();
    for (DeckBehaviour& d : decks) d.clear();
    for (QELHeroPanel& p : panels) p.clear();
    // Only the registered screen clears the pointer; destroying a second instance leaves the
    // registered one reachable.
    if (g_instance == this) g_instance = nullptr;
}

// The scope operator reaches the global variable; without it the name would mean this method.
int32_t MenuHeroSelectState::gameMode() const { return ::gameMode; }

int32_t MenuHeroSelectState::playerCount() const { return g_matchType == 4 || g_matchType == 6 ? 4 : 2; }

// ---------------------------------------------------------------- the slot rule

int32_t MenuHeroSelectState::getPlayerSlot(int32_t c) const
{
    // A connected session decides the slot, provided it knows the player and gives 0 to 3.
    // Otherwise the team lists decide, where slot = 2 * entry + team: the leaders hold 0 and 1,
    // the partners 2 and 3. The second entry of team 2 is therefore slot 2 * 1 + 1 = 3. A
    // controller in neither list gives -1.
    if (HNetwork::isConnected()) {
        NetworkService* net = getNetworkService();
        NetPlayer* p = net ? net->getPlayer(c) : nullptr;
        if (p && p->slot >= 0 && p->slot <= 3) return p->slot;
    }
    if (!team1.empty() && team1[0] == c) return 0;
    if (!team2.empty() && team2[0] == c) return 1;
    if (team1.size() > 1 && team1[1] == c) return 2;
    if (team2.size() > 1 && team2[1] == c) return 3;
    return -1;
}

int32_t MenuHeroSelectState::getPlayerSlotChecked(int32_t c) const
{
    const int32_t slot = getPlayerSlot(c);
    return slot >= 0 && slot <= 3 ? slot : -1;
}

int32_t MenuHeroSelectState::getControllerOfSlot(int32_t team, int32_t index) const
{
    // The inverse of getPlayerSlot, using the same numbering: team 1, index 1 looks up slot 3
    // online. Online, any index other than 0 means the partner, while the offline path checks the
    // index against the list and returns -1 outside it.
    if (gameMode() == 2) {
        NetworkService* net = getNetworkService();
        NetPlayer* p = net ? net->findPlayerBySlot(2 * (index != 0) + team) : nullptr;
        return p ? p->playerId : -1;
    }
    const std::vector<int32_t>& list = team == 0 ? team1 : team2;
    return index >= 0 && index < static_cast<int32_t>(list.size()) ? list[static_cast<size_t>(index)] : -1;
}

int32_t MenuHeroSelectState::getLocalProfile() const
{
    // Despite its name this returns profile stat 0 of the leader of the team in turn, the value
    // restorePlayer uses as the faction. A teamInTurn of -1 selects team 2, which is empty after
    // clearTeams, so the answer is then -1.
    if (gameMode() == 0) return -1;
    const std::vector<int32_t>& list = teamInTurn != 0 ? team2 : team1;
    if (list.empty()) return -1;
    const int32_t slot = getPlayerSlot(list[0]);
    return slot < 0 ? -1 : Profile::getProfileStat(slot, 0);
}

void MenuHeroSelectState::clearTeams()
{
    team1.clear();
    team2.clear();
    teamInTurn = -1;
}

void MenuHeroSelectState::setTeams(const int32_t* t1, int32_t n1, const int32_t* t2, int32_t n2)
{
    // The entries are copied in order, and order matters: entry 0 becomes the team's leader and
    // entry 1 the partner.
    team1.assign(t1, t1 + n1);
    team2.assign(t2, t2 + n2);
}

void MenuHeroSelectState::setPlayerValue(int32_t controller, int32_t value)
{
    // Controllers outside 0 to 3 are ignored, which keeps the write inside the array.
    if (controller >= 0 && controller < 4) playerValues[controller] = value;
}

int32_t MenuHeroSelectState::getTeamLeaderValue() const
{
    // Any teamInTurn other than 0, including the unset -1, reads team 1. A missing leader gives 0,
    // which a caller cannot tell from a stored 0.
    const int32_t c = getControllerOfSlot(teamInTurn == 0 ? 0 : 1, 0);
    return c >= 0 && c < 4 ? playerValues[c] : 0;
}

int32_t MenuHeroSelectState::getTeamPartnerValue() const
{
    const int32_t c = getControllerOfSlot(teamInTurn == 0 ? 0 : 1, 1);
    return c >= 0 && c < 4 ? playerValues[c] : 0;
}

// ---------------------------------------------------------------- key slots

int32_t MenuHeroSelectState::findKeySlot(int32_t controller) const
{
    // -1 marks a free slot, so searching for -1 finds the first free one instead of failing.
    for (int32_t i = 0; i < 4; ++i)
        if (keySlots[i] == controller) return i;
    return -1;
}

int32_t MenuHeroSelectState::assignKeySlot(int32_t controller)
{
    // Looking for a held slot first makes repeated calls harmless: a controller keeps its slot and
    // never takes a second. With four other controllers seated the result is -1 and nothing
    // changes.
    const int32_t held = findKeySlot(controller);
    if (held >= 0) return held;
    for (int32_t i = 0; i < 4; ++i)
        if (keySlots[i] == -1) {
            keySlots[i] = controller;
            return i;
        }
    return -1;
}

void MenuHeroSelectState::releaseKeySlot(int32_t controller)
{
    const int32_t slot = findKeySlot(controller);
    if (slot >= 0) keySlots[slot] = -1;
}

int32_t MenuHeroSelectState::countKeySlots() const
{
    int32_t n = 0;
    for (int32_t s : keySlots) n += s != -1 ? 1 : 0;
    return n;
}

uint32_t MenuHeroSelectState::humanHeroMask()
{
    // The base mask lacks bits 1, 3, 5, 7 and 9, and each faction's global info bit adds its own,
    // 2 * f + 1. With only faction 2's bit set the result is 0xFD55 | 0x0020 = 0xFD75; with all
    // five it is 0xFFFF.
    static const uint32_t second[5] = {0x0002, 0x0008, 0x0020, 0x0080, 0x0200};
    uint32_t mask = 0xFD55;
    for (int32_t f = 0; f < 5; ++f)
        if (SaveData::isGlobalInfoBit(0, f)) mask |= second[f];
    return mask;
}

// ---------------------------------------------------------------- names

std::wstring MenuHeroSelectState::getPlayerDisplayName(int32_t p)
{
    auto wide = [](const std::u16string& s) { return std::wstring(s.begin(), s.end()); };
    std::wstring name;
    const int32_t t = g_matchType;
    // These are the seats setupComputerPlayers fills, named after their hero. They are tested
    // before the connection, so a computer seat is never shown as a place waiting for somebody.
    if (t == 6 && (p == 2 || p == 3)) {
        name = wide(Locale::getString(0, Profile::heroNameTextId(behaviour.record(p).hero)));
    } else if (t == 7 && p == 1) {
        name = wide(Locale::getString(0, Profile::heroNameTextId(behaviour.record(p).hero)));
    } else if (HNetwork::isConnected()) {
        // Online a player goes by his platform name; a place the session has nobody for yet waits.
        NetworkService* net = getNetworkService();
        const NetPlayer* player = net && p >= 0 && p < 4 ? net->getPlayer(p) : nullptr;
        name = wide(player ? fitTextToWidth(player->name) : Locale::getString(0, 496));
    } else if (p >= 0 && p < 4) {
        // Seats 0 to 3 use texts 519 to 522, unless the record is in state 1, which shows text
        // 644. Text 523 is left for an index outside the seats.
        name = wide(Locale::getString(0, behaviour.record(p).state == 1 ? 644 : 519 + p));
    } else {
        name = wide(Locale::getString(0, 523));
    }
    // The cached name limits presence updates to real changes, however often the name is asked
    // for. enter empties the cache, so the first request after it counts as a change.
    if (p >= 0 && p < 4 && playerNames[p] != name) {
        playerNames[p] = name;
        updatePresence();
    }
    return name;
}

// ---------------------------------------------------------------- host services

int32_t MenuHeroSelectState::askLeaveQuestion(int32_t player)
{
    // Meant to be polled: -1 while the question is open, then 1 for yes or 0 for no. Without a
    // prompt screen the answer is yes, so the player can still leave.
    MenuPromptState* prompt = promptInstance();
    if (!prompt) return 1;
    prompt->showQuestion(528, MenuPromptState::TEXT_YES, MenuPromptState::TEXT_NO, false, player);
    if (!prompt->hasResult()) return -1;
    return prompt->isYes() ? 1 : 0;
}

void MenuHeroSelectState::dismissQuestion()
{
    if (MenuPromptState* prompt = promptInstance()) prompt->dismiss();
}

bool MenuHeroSelectState::isInputPressed(const char* name) const { return isGameInputPressed(name); }

void MenuHeroSelectState::leaveScreen()
{
    if (g_leave)
        g_leave(this);
    else if (GameStateMachine::isTop(this))
        GameStateMachine::pop();
}

HeroSelectSession* MenuHeroSelectState::session()
{
    NetworkService* net = getNetworkService();
    // A null result means there is no running session. The returned object is a member of this
    // screen, so callers must not delete it or keep it longer than the screen.
    return gameMode() == 2 && net && net->isActive() ? &netSession : nullptr;
}

bool MenuHeroSelectState::beginOnlineStart(int32_t)
{
    NetworkService* net = getNetworkService();
    if (!net) return true;
    // Until every panel has ready flag 0 set, this returns false before changing anything, so it
    // can be asked again. The steps below run on each call that gets past this point.
    if (PacketMenuInput* input = net->getMenuInput())
        for (int32_t i = 0; i < behaviour.panelCount(); ++i)
            if (!input->getReadyFlag(i, 0)) return false;
    net->markMatchStarting();
    // The battle's seed comes from the clock, not from the shared generator, so no draw that the
    // menus made before changes it; every machine seeds the battle from the server's value.
    if (HNetwork::isServer()) {
        // All 64 bytes are hashed, not just the text, so the zero fill is needed: without it the
        // seed would depend on whatever the stack held behind the stamp.
        char stamp[64] = {};
        ZEMA::PPlatform::formatTimeStamp(stamp, sizeof(stamp));
        if (PacketBattleData* data = net->getBattleData()) data->setSeed(static_cast<int32_t>(Startup::hashBytes(stamp, sizeof(stamp))));
    }
    // Ends the muting that enter switched on.
    net->setMuteAll(false);
    return true;
}

void MenuHeroSelectState::startMatch()
{
    if (g_start) {
        g_start(this);
        return;
    }
    // Online each machine goes on with its own team: both teams choose their armies at once.
    NetworkService* net = gameMode() == 2 ? getNetworkService() : nullptr;
    // A negative team leaves the turn as it was.
    if (net && net->isActive() && net->getLocalPlayerTeam() >= 0) setTeamInTurn(net->getLocalPlayerTeam());
    replaceTopScreen(MenuUnitSelect::instance());
}

// ---------------------------------------------------------------- lifecycle

void MenuHeroSelectState::preload(PreloadContext*)
{
    GuiLock lock;
    // wirePanel, buildScreen and setupFactionDecks attach sprites by these same row numbers, so a
    // row newly used there belongs in kSprites too.
    for (int32_t row : kSprites) addResource(row);
    addResourceId(kFont);
    std::string layout;
    // Four players share one scheme for both screen widths and only the layout differs; two
    // players have a scheme for each width. The name is kept because exit unloads the scheme by
    // it.
    if (playerCount() == 4) {
        schemeName = "heroselect";
        layout = narrow() ? "heroSelectMenu_SD.layout" : "heroSelectMenu.layout";
    } else {
        schemeName = narrow() ? "heroselect_1vs1_SD" : "heroselect_1vs1";
        layout = narrow() ? "heroSelectMenu_1vs1_SD.layout" : "heroSelectMenu_1vs1.layout";
    }
    CEGUIManager::loadScheme(schemeName + ".scheme", true);
    try {
        setRootWindow(CEGUI::WindowManager::getSingleton().loadLayoutFromFile(layout));
    } catch (const CEGUI::Exception&) {
        // A layout that fails to load leaves no root. find then returns null for every name, and
        // buildScreen skips showing the sheet and capturing input.
        setRootWindow(nullptr);
    }
    m_layoutXml.load("res/menus/menudata/heroSelectMenu.xml");
    if (getRootWindow()) m_layoutXml.applySection(getRootWindow(), "init");
}

CEGUI::Window* MenuHeroSelectState::find(const std::string& name) const
{
    // Null is an ordinary answer here, since the layouts do not hold the same windows. Code that
    // uses the result directly has to check it.
    CEGUI::Window* root = getRootWindow();
    if (!root) return nullptr;
    return root->getChildRecursive(name);
}

void MenuHeroSelectState::enter()
{
    NetworkService* net = gameMode() == 2 ? getNetworkService() : nullptr;
    PacketMenuInput* input = net ? net->getMenuInput() : nullptr;
    if (net) {
        // A client asks the host for the screen's shared state as it stands.
        if (!HNetwork::isServer()) {
            if (input) input->sendSelection(net->getLocalPlayerPad(), 0);
            if (input) input->requestMenuState();
        }
        if (PacketBattleData* data = net->getBattleData()) data->resetForOnline();
        net->setMuteAll(true);
        if (input) {
            // Coming back, only this machine's own entry is cleared and the others' choices stay;
            // a first visit resets everything. This must run before buildScreen, which sets
            // reentry back to 0.
            if (reentry) {
                input->clearPlayer(net->getLocalPlayerPad());
            } else {
                input->resetState();
            }
        }
    }
    buildScreen();
    // Asked for after buildScreen, when the players and panels have been added to the behaviour.
    if (input && !HNetwork::isServer()) input->requestPlayerSettings();
    for (std::wstring& n : playerNames) n.clear();
    for (int i = 0; i < 4; ++i) behaviour.update(0.0f);
    updatePresence();
    BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
    GuiLock lock;
    showWindow(find("infos"), false);
    showWindow(find("infos_backg"), false);
}

void MenuHeroSelectState::wirePanel(const char* prefix, int32_t index)
{
    // Binds the windows whose names start with the prefix to one panel. Panels 0 and 1 are the
    // left side, top and bottom, and 2 and 3 the right side. The panel joins the behaviour on the
    // last line, once it is fully wired.
    QELHeroPanel& p = panels[index];
    const std::string x = prefix;
    // A window missing from the layout yields a null sprite, so one wiring routine serves all the
    // layouts.
    auto sprite = [this](const std::string& name, int32_t row) -> Sprite* {
        CEGUI::Window* w = find(name);
        return w ? attachSpriteByIndex(w, row, DEPTH_BY_WINDOW) : nullptr;
    };
    p.setBehaviour(&behaviour);
    p.setPanelIndex(index);
    p.setPortraitSprites(sprite(x + "_portrait_greyL", 138), sprite(x + "_portrait", 138),
                         sprite(x + "_portrait_greyR", 138));
    p.setArrowSprites(sprite(x + "_arrowleft", 141), sprite(x + "_arrowright", 141));
    if (g_matchType == 4) {
        CEGUI::Window* names[4];
        for (int i = 0; i < 4; ++i) names[i] = find(x + "_name" + std::to_string(i + 1));
        p.setNameWindows(sprite("blackstripes_" + x, 140), names);
    }
    p.setReadyIconSprite(sprite(x + "_readyicon", 44));
    p.setButtonIconSprite(sprite(x + "_Yicon", 29));
    if (gameMode() == 2) p.setVoiceSprite(sprite(x + "_voicechat", 42));
    p.setBlockSprites(sprite(x + "_Block_greyL", 139), sprite(x + "_Block", 139), sprite(x + "_Block_greyR", 139));
    p.setBackButton(find(x + "_backb"));
    p.createSelectButton(getRootWindow(), find(x + "_readyb"));
    p.setPortraitNameWindow(find(x + "_portrait_name"));
    // Online and offline names use different windows, so only the one for the current mode is
    // handed over.
    p.setNameWindow(find(x + (gameMode() == 2 ? "_name" : "_PlayerOffline")));
    p.setLevelWindow(find(x + "_LV"));
    p.setLoadingWindow(find(x + "_loading"));
    // The two left panels have fixed title names and a spell description; the right ones build the
    // title name from their prefix and get no description. The spell frame goes to the right
    // panels, and to the left ones only in two against two.
    const bool left = index < 2;
    const char* title = index == 0 ? "TL_HeroS_title" : index == 1 ? "BL_HeroS_title" : nullptr;
    p.setSpellWindows(find(x + "_HeroSpell"), !left || behaviour.isTwoVsTwo() ? find(x + "_HeroSpellframe") : nullptr,
                      title ? find(title) : find(x + "_HeroS_title"), left ? find(x + "_Spell_desc") : nullptr);
    // Type 4 gives each panel four name frames in place of a waiting box. In type 6 panel 2 gets
    // neither, as it belongs to a computer player.
    if (g_matchType == 4) {
        CEGUI::Window* frames[4];
        for (int i = 0; i < 4; ++i) frames[i] = find(x + "_frame_name" + std::to_string(i + 1));
        p.setNameFrameWindows(frames);
    } else if (index == 0) {
        p.setWaitingWindows(find("top_waitingplayerbox"), find("top_waitingplayertext"));
    } else if (index == 1) {
        p.setWaitingWindows(find("bot_waitingplayerbox"), find("bot_waitingplayertext"));
    } else if (index == 3 && g_matchType == 6) {
        p.setWaitingWindows(find("right_2vsAI_waitingplayerbox"), find("right_2vsAI_waitingtext"));
    }
    p.createButtons(getRootWindow());
    behaviour.addPanel(&p);
}

void MenuHeroSelectState::buildScreen()
{
    MenuState::enter();
    GuiLock lock;
    if (getRootWindow()) showRootAsSheet();
    if (CEGUI::Window* bg = find(behaviour.isTwoVsTwo() ? "heroselect_background" : "heroselect1vs1_background"))
        attachSpriteByIndex(bg, 80, DEPTH_BY_WINDOW);
    connected = 0;
    showWindow(find("controller_backg"), false);

    wirePanel("top_left", 0);
    wirePanel("bot_left", 1);
    behaviour.configure(2, 1, true);
    // Only the four-player layouts are wired for the right-hand panels; the second configure call
    // replaces the one-per-side setting with two per side.
    if (playerCount() == 4) {
        wirePanel("top_right", 2);
        wirePanel("bot_right", 3);
        behaviour.configure(2, 2, true);
    }
    behaviour.setWaitingWindows(find("top_waitingplayerbox"), find("top_waitingplayertext"));
    // Players are added before anything fills in their records: setupComputerPlayers and
    // restorePlayer below both write to records of players added here.
    addPlayers();
    setupFactionDecks();
    behaviour.refreshFocus();
    if (CEGUI::Window* root = getRootWindow()) {
        // Only an active window takes the capture, and the keys go to the active window. The root
        // holds the mouse, but hands each click and move on to the panel buttons under the pointer.
        root->activate();
        root->setDistributesCapturedInputs(true);
        root->captureInput();
        root->subscribeEvent(CEGUI::Window::EventKeyDown,
                             CEGUI::Event::Subscriber(&HeroSelectBehaviour::onKeyDown, &behaviour));
        root->subscribeEvent(CEGUI::Window::EventKeyUp,
                             CEGUI::Event::Subscriber(&HeroSelectBehaviour::onKeyUp, &behaviour));
    }
    // Cleared before the restore below, which may store a faction again.
    storedTeamFactions[0] = storedTeamFactions[1] = -1;
    if (reentry) {
        reentry = 0;
        const int32_t t = g_matchType;
        // Against the computer, team 1 is the computer's side. Its hero is drawn anew on each
        // visit, and only the humans in team 2 get their earlier choice back.
        if (t == 6 || t == 7) {
            setupComputerPlayers();
            for (size_t i = 0; i < team2.size() && i < 2; ++i) restorePlayer(team2[i]);
        } else {
            for (size_t i = 0; i < team1.size() && i < 2; ++i) restorePlayer(team1[i]);
            for (size_t i = 0; i < team2.size() && i < 2; ++i) restorePlayer(team2[i]);
        }
    } else {
        setupComputerPlayers();
    }
    // Has to stay last: addPlayers and restorePlayer still read the team lists and the team in
    // turn on re-entry.
    clearTeams();
}

void MenuHeroSelectState::addPlayers()
{
    const int32_t t = g_matchType;
    const uint32_t human = humanHeroMask(), computer = computerHeroMask();
    if (reentry) {
        // Walks the slots in order 0, 1, 2, 3, so with two players the first two rows cover just
        // the leaders of both teams.
        const int32_t order[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};   // team, entry
        const int32_t count = playerCount();
        for (int32_t k = 0; k < count; ++k) {
            const int32_t c = getControllerOfSlot(order[k][0], order[k][1]);
            if (c < 0) continue;
            const bool isComputer = (t == 6 && order[k][0] == 0) || (t == 7 && order[k][0] == 0);
            behaviour.addPlayer(c, isComputer ? computer : human, isComputer);
        }
        // Returning here keeps the key slots and profiles on re-entry. The reset below would wipe
        // the stats from which restorePlayer rebuilds the heroes.
        return;
    }
    for (int32_t& s : keySlots) s = -1;
    for (int32_t slot = 0; slot < 4; ++slot) Profile::resetProfile(slot);
    if (playerCount() == 4) {
        for (int32_t p : {2, 0, 3, 1}) {
            const bool isComputer = t == 6 && (p == 2 || p == 3);
            behaviour.addPlayer(p, isComputer ? computer : human, isComputer);
        }
    } else {
        behaviour.addPlayer(1, t == 7 ? computer : human, t == 7);
        behaviour.addPlayer(0, human, false);
    }
    // All slots were just freed, so controller 0 gets key slot 0 and the others must join by
    // themselves.
    assignKeySlot(0);
}

void MenuHeroSelectState::setupFactionDecks()
{
    // The three arrays run in parallel: entry 1 is the corvale window, with sprite row 136 and
    // card number 0. Reordering one means reordering all three.
    const char* factions[5] = {"thessil", "corvale", "velg", "kazmir", "orrath"};
    const int32_t sprites[5] = {133, 136, 134, 135, 137};
    const int32_t cards[5] = {2, 0, 3, 1, 4};
    for (int32_t team = 0; team < 2; ++team) {
        DeckBehaviour& deck = decks[team];
        bool complete = true;
        for (int32_t i = 0; i < 5 && complete; ++i) {
            CEGUI::Window* w = find(std::string(team == 0 ? "top_strip_" : "bot_strip_") + factions[i]);
            if (!w) {
                complete = false;
                break;
            }
            attachSpriteByIndex(w, sprites[i], DEPTH_BY_WINDOW);
            deck.addCard(cards[i], w);
        }
        // A deck is handed over only with all five cards. One missing window leaves that team
        // without a deck, while the other team is still tried.
        if (!complete) continue;
        if (team == 0)
            behaviour.setTopFactionDeck(&deck);
        else
            behaviour.setBottomFactionDeck(&deck);
    }
}

void MenuHeroSelectState::setupComputerPlayers()
{
    const int32_t t = g_matchType;
    if (t != 6 && t != 7) return;
    // One faction for the match, so that the two computer teammates of a 2-against-2 share a board.
    const int32_t faction = Profile::randomFaction();
    struct Seat { int32_t player, panel; };
    // Each pair is a player and the panel he takes. The computer gets the top row: panels 0 and 2
    // in type 6, panel 0 in type 7.
    const Seat six[2] = {{2, 0}, {3, 2}}, seven[1] = {{1, 0}};
    const Seat* seats = t == 6 ? six : seven;
    const int32_t n = t == 6 ? 2 : 1;
    for (int32_t i = 0; i < n; ++i) {
        // A faction with two heroes draws from two kinds only, so the hero always exists.
        const int32_t kind = static_cast<int32_t>(randomNext() % static_cast<uint32_t>(heroKinds(faction)));
        HeroSelectPlayer& r = behaviour.record(seats[i].player);
        r.hero = Profile::makeHeroCode(faction, kind);
        // The record is filled in as a finished choice, so a computer player needs no input to be
        // ready.
        r.positioned = 1;
        r.lockPending = 1;
        r.ready = 1;
        r.requestedPanel = seats[i].panel;
    }
}

void MenuHeroSelectState::restorePlayer(int32_t c)
{
    if (c < 0 || c > 3) return;
    const int32_t slot = getPlayerSlot(c);
    if (slot < 0) return;
    // The hero is rebuilt from the profile, stat 0 being the faction and stat 3 the kind.
    const int32_t hero = Profile::makeHeroCode(Profile::getProfileStat(slot, 0), Profile::getProfileStat(slot, 3));
    if (teamInTurn == 0 || teamInTurn == 1) storedTeamFactions[teamInTurn] = Profile::getProfileStat(slot, 0);
    HeroSelectPlayer& r = behaviour.record(c);
    r.positioned = 1;
    // Unlike a computer player, a restored human is neither ready nor waiting to be locked, so he
    // can change the hero before confirming again.
    r.lockPending = 0;
    // Slots and panels share their numbering, so the player returns to the panel of his slot.
    r.requestedPanel = slot;
    r.hero = hero;
    r.ready = 0;
    behaviour.setPlayerState(c, 3);
}

void MenuHeroSelectState::update(float frameTime)
{
    // Runs before the test for the top screen because a pending pop can change which screen that
    // is.
    processPendingPop();
    if (!GameStateMachine::isTop(this)) return;
    // The screen arrives under the versus menu's fade to black.
    if (BgEffect::isCovered()) BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
    // When the pause opens, the frame ends here and the behaviour does not see this frame's input.
    if (hasPausingPlayer() && openMatchPause(this)) return;
    // At one machine every pad may join: a pad that holds no slot yet is offered one.
    if (gameMode() == 1)
        for (int32_t pad = 0; pad < 4; ++pad)
            if (findPadSlot(pad) == -1) SystemEventProcessorWin32::getInstance().broadcast3(pad);
    behaviour.update(frameTime);
}

bool MenuHeroSelectState::hasPausingPlayer() const
{
    // Online only this machine's own player may pause.
    NetworkService* net = HNetwork::isConnected() ? getNetworkService() : nullptr;
    // Connected but without a service this stays -1, which no valid player index equals, so nobody
    // can pause.
    const int32_t local = net ? net->getLocalPlayerPad() : -1;
    for (int32_t i = 0; i < behaviour.panelCount() && i < 4; ++i) {
        const int32_t index = behaviour.record(i).playerIndex;
        if (index >= 0 && index <= 3 && (!HNetwork::isConnected() || index == local)) return true;
    }
    return false;
}

void MenuHeroSelectState::updatePresence()
{
    SystemEventProcessorWin32& events = SystemEventProcessorWin32::getInstance();
    SystemPresenceWin32& presence = SystemPresenceWin32::getInstance();
    auto choosing = [&](SystemUserInfo* user, int32_t value) {
        // Pads without a platform user give null and are skipped.
        if (!user) return;
        presence.setContext(user, 8);
        presence.setProperty(user, 21, value);
    };
    // Online, in type 7 and with four players only user 0 is reported. Just the local two-player
    // match goes through the pads one by one.
    if (HNetwork::isConnected()) {
        choosing(events.getUserInfo(0), playerCount() == 4 ? 4 : 3);
    } else if (g_matchType == 7) {
        choosing(events.getUserInfo(0), 5);
    } else if (playerCount() == 4) {
        choosing(events.getUserInfo(0), 2);
    } else {
        // Several pads may share one platform user: a user already shown choosing stays so.
        std::vector<SystemUserInfo*> shown;
        for (int32_t user = 0; user < 4; ++user)
            if (findKeySlot(user) >= 0) {
                choosing(events.getUserInfo(user), 2);
                shown.push_back(events.getUserInfo(user));
            }
        // Runs after the first loop has collected every choosing user. If pads 0 and 1 share a
        // user and only pad 0 holds a key slot, resetting by pad alone would undo at pad 1 what
        // pad 0 had just set.
        for (int32_t user = 0; user < 4; ++user) {
            SystemUserInfo* info = events.getUserInfo(user);
            if (info && findKeySlot(user) < 0 && std::find(shown.begin(), shown.end(), info) == shown.end())
                presence.setContext(info, 0);
        }
    }
}

void MenuHeroSelectState::exit()
{
    freshEntry = 1;
    behaviour.clear();
    // Connects the host again after the clear, as the constructor did, so the same object is ready
    // for its next visit.
    behaviour.setHost(this);
    for (DeckBehaviour& d : decks) d.clear();
    for (QELHeroPanel& p : panels) p.clear();
    MenuState::exit();
    // The scheme is unloaded only after the base class has left the screen, because the layout's
    // windows draw on it.
    CEGUIManager::unloadScheme(schemeName);
    m_layoutXml.unload();
}

void createHeroSelectState(Engine* engine)
{
    keepMatchScreenSpritesUnderPopups();
    auto* screen = new MenuHeroSelectState;
    screen->engine = engine;
    // The registered pointer is the only one kept to this allocation; forgetHeroSelectState
    // deletes whatever screen is registered at that time.
    MenuHeroSelectState::setInstance(screen);
}

void forgetHeroSelectState(Engine*)
{
    // Deleting null does nothing, so this also works when no screen was created or it has already
    // been forgotten.
    delete MenuHeroSelectState::instance();
    MenuHeroSelectState::setInstance(nullptr);
}
