/*
 * Runs the artifact choice both as a tab over the campaign map and as a step of a match, telling
 * the two apart by the game mode: 1 to 3 is a match, anything else the campaign. Preloading picks
 * the layout and, for a match, the controllers; entering wires one or two panels to the windows;
 * each update feeds the panels and then handles tabs, hints or the countdown. In a match, all
 * panels being ready starts a deadline, and its end hands over to the next screen. The campaign
 * keeps its layout between visits while a match unloads it on exit, so both loading paths check
 * what is still loaded.
 */
#include "src/Game/MenuState/versus/MenuArtifactState.h"

#include <CEGUI/CEGUI.h>

#include "src/Game/MenuState/versus/MatchScreens.h"
#include "src/Game/MenuState/versus/MenuBattleIntroState.h"
#include "src/Game/MenuState/versus/MenuHeroSelectState.h"
#include "src/Game/MenuState/adventure/MenuHeroState.h"
#include "src/Game/MenuState/common/MenuPromptState.h"
#include "src/Game/MenuState/common/MenuResources.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/MenuState/versus/MenuUnitSelect.h"
#include "engine/core/PPlatform.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Menu/CEGUIManager.h"
#include "foundation/Presentation/Sprite.h"
#include "src/Engine.h"
#include "src/Network/NetPackets.h"
#include "src/Network/NetworkService.h"
#include "src/Network/PacketMenuInput.h"
#include "src/Game/MapState/MapStateFactory.h"
#include "src/Game/MapState/MapStateHost.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Saves/Profile.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"
#include "src/UI/qel_behaviours/QELArtifactPanel.h"

namespace {

// Guards both indices of the remembered-artifact table: a lookup outside it gives -1 and a store
// outside it is dropped.
bool inTable(int32_t controller, int32_t heroCode)
{
    return controller >= 0 && controller < MenuArtifactState::CONTROLLERS && heroCode >= 0 &&
           heroCode < MenuArtifactState::HERO_CODES;
}

}  // namespace

void MenuArtifactState::clearPredeterminedArtifacts()
{
    // -1 marks a hero with no remembered artifact, because 0 would read as a stored value.
    for (auto& row : predetermined)
        for (int32_t& entry : row) entry = -1;
}

int32_t MenuArtifactState::predeterminedArtifact(int32_t controller, int32_t heroCode) const
{
    return inTable(controller, heroCode) ? predetermined[controller][heroCode] : -1;
}

void MenuArtifactState::storePredeterminedArtifact(int32_t controller, int32_t heroCode, int32_t artifact)
{
    if (inTable(controller, heroCode)) predetermined[controller][heroCode] = artifact;
}

MenuArtifactState::RandomEntry MenuArtifactState::randomEntryFor(int32_t controller, int32_t heroCode, bool online,
                                                                 int32_t sessionArtifact) const
{
    // Online the session's artifact is used and animated. Offline, a remembered artifact 7 gives
    // {7, false}, shown without the animation, and no remembered one gives {-1, true}, which
    // leaves the panel to come up with it.
    if (online) return {sessionArtifact, true};
    const int32_t remembered = predeterminedArtifact(controller, heroCode);
    return remembered != -1 ? RandomEntry{remembered, false} : RandomEntry{-1, true};
}

std::string MenuArtifactState::bindingFilePath(int32_t gameMode, int32_t faction)
{
    static const char* const WORDS[5] = {"corvale", "kazmir", "thessil", "velg", "orrath"};
    // Any other faction gives an empty path. Faction 0 in mode 0 gives artifacts_corvale.xml, and
    // faction 3 in mode 2 gives artifacts_velg_multi_ds.xml.
    if (faction < 0 || faction > 4) return {};
    const std::string word = WORDS[faction];
    return "res/menus/menudata/artifacts_" + word + (gameMode == 0 ? ".xml" : "_multi_ds.xml");
}

int32_t MenuArtifactState::artifactIconSprite(int32_t faction, int32_t artifact)
{
    return QELArtifactPanel::smallIconSprite(faction, artifact);
}

MenuArtifactState::Next MenuArtifactState::afterCountdown(bool online, int32_t matchType, int32_t newTeamInTurn)
{
    // Online there is no second turn at the same machine. Offline, match type 4 with team 1 next
    // goes back to unit selection for that team, while -1 for the team, or match type 6 or 7, goes
    // on to the battle intro.
    if (online) return Next::BattleIntro;
    if (matchType != 6 && matchType != 7 && newTeamInTurn != -1) return Next::UnitSelect;
    return Next::BattleIntro;
}

MenuArtifactState::Next MenuArtifactState::tabChange(bool next, bool previous, bool previousByClick,
                                                     bool anyUnitUnlocked)
{
    // Next wins when both are asked for. With no unit unlocked, a click on the units header stays
    // here, but the pad's step back goes round to the hero screen.
    if (next) return Next::HeroScreen;
    if (!previous) return Next::Stay;
    if (anyUnitUnlocked) return Next::UnitSelect;
    return previousByClick ? Next::Stay : Next::HeroScreen;
}

// ---------------------------------------------------------------- the screen

namespace {
MenuArtifactState* g_artifactScreen = nullptr;
double frameTimer() { return ZEMA::PTimer::getFrameTime(); }
// Read for the countdown only through this pointer, so setClock can put another clock in its
// place; null restores the frame timer.
double (*g_artifactClock)() = &frameTimer;

constexpr float DEPTH = IMenuState::DEPTH_BY_WINDOW;
constexpr int32_t MULTIPLAYER_ICONS[3] = {579, 580, 581};

int32_t factionIcon(int32_t faction, const int32_t (&rows)[5], int32_t otherwise)
{
    // Gives the fallback for a faction outside 0 to 4; callers pass -1 where the row is to be left
    // out.
    return faction >= 0 && faction < 5 ? rows[faction] : otherwise;
}

// Copies one character unit at a time, which keeps the text intact where wchar_t is 16 bits wide,
// as on Windows.
std::u16string wide(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// The list's entries (the random one of a match, the artifacts the adventure gave in the campaign):
// one row each across the list, an icon at the left, clear of the list's border.
void layOutItems(CEGUI::Window* list)
{
    if (!list) return;
    float row = 0.0f;
    for (size_t n = 0; n < list->getChildCount(); ++n) {
        CEGUI::Window* entry = list->getChildAtIdx(n);
        // A child without a text part is no list entry and takes up no row. The part is looked for
        // under both its prefixed and its short name.
        if (!entry->isChild(entry->getName() + "__auto__text") && !entry->isChild("__auto__text")) continue;
        // Rows are 64 pixels high and counted by entries, not by children: the third entry starts
        // at 128 even if other children stand before it.
        entry->setArea(CEGUI::UDim(0, 0), CEGUI::UDim(0, 64 * row), CEGUI::UDim(1, 0), CEGUI::UDim(0, 64));
        row += 1.0f;
        // The item look places its own icon and text; a plain window's parts are placed here.
        if (entry->getType() != "DefaultWindow") continue;
        for (size_t i = 0; i < entry->getChildCount(); ++i) {
            CEGUI::Window* part = entry->getChildAtIdx(i);
            const bool icon = part->getName().find("__auto__icon") != CEGUI::String::npos;
            if (icon) {
                // The row's small picture, attached before the row had its place, follows it.
                part->setArea(CEGUI::UDim(0, 8), CEGUI::UDim(0, 0), CEGUI::UDim(0, 64), CEGUI::UDim(0, 64));
                IMenuState::syncWindowAttachments(part);
            } else {
                // Starts right of the 64-pixel icon at 8 and takes the remaining width: in a row
                // 400 wide the text runs from 80 for 320 pixels, up to the right edge.
                part->setArea(CEGUI::UDim(0, 80), CEGUI::UDim(0, 16), CEGUI::UDim(1, -80), CEGUI::UDim(0, 48));
            }
            // A text written before the row was placed is written again where the row now is.
            if (!icon && IMenuState::findWindowText(part)) {
                // Read out first, because the release that follows takes the old text away.
                const std::u16string text = IMenuState::getWindowText(part);
                IMenuState::releaseWindowSubtree(part);
                IMenuState::createWindowText(part, text);
            }
        }
    }
}
}  // namespace

MenuArtifactState* MenuArtifactState::instance() { return g_artifactScreen; }
void MenuArtifactState::setInstance(MenuArtifactState* screen) { g_artifactScreen = screen; }
void MenuArtifactState::setClock(double (*now)()) { g_artifactClock = now ? now : &frameTimer; }

MenuArtifactState::MenuArtifactState()
{
    displayName = STATE_NAME;
    // Only the remembered artifacts are cleared here and not in reset, so they last from one visit
    // to the next.
    clearPredeterminedArtifacts();
    reset();
}

MenuArtifactState::~MenuArtifactState()
{
    reset();
    // A screen that is not the published one leaves the pointer alone.
    if (g_artifactScreen == this) g_artifactScreen = nullptr;
}

int32_t MenuArtifactState::gameMode() const { return ::gameMode; }

int32_t MenuArtifactState::getPlayerSlot(int32_t player) const
{
    // Seats, when assigned, decide the slot; otherwise hero select does, and without it the answer
    // is -1.
    if (seats.isSeated()) return seats.slotOf(player);
    MenuHeroSelectState* hero = MenuHeroSelectState::instance();
    return hero ? hero->getPlayerSlot(player) : -1;
}

int32_t MenuArtifactState::localProfile() const
{
    MenuHeroSelectState* hero = MenuHeroSelectState::instance();
    const int32_t profile = hero ? hero->getLocalProfile() : -1;
    // An unknown profile falls back to 0, so callers get an index that is not negative.
    return profile < 0 ? 0 : profile;
}

int32_t MenuArtifactState::localNetworkSlot() const { return seats.slotOf(seats.localNav()); }

bool MenuArtifactState::networkReady(int32_t player) const
{
    NetworkService* net = connectedSession();
    PacketMenuInput* input = net ? net->getMenuInput() : nullptr;
    const int32_t id = seats.netIdOf(player);
    // The id is tested before it is used to read a flag; without a session or a known id the
    // player counts as not ready.
    return input && id >= 0 && input->getReadyFlag(id, 2);
}

void MenuArtifactState::sendReady(int32_t player, bool flag)
{
    NetworkService* net = connectedSession();
    PacketMenuInput* input = net ? net->getMenuInput() : nullptr;
    // Only a player seated at this machine may have a ready flag sent from here.
    if (input && seats.isLocal(player)) input->setReadyStatus(seats.netIdOf(player), 2, flag);
}

void MenuArtifactState::sendProfile(int32_t slot)
{
    NetworkService* net = connectedSession();
    PacketBattleData* data = net ? net->getBattleData() : nullptr;
    // The sign test keeps an unknown slot from matching an unknown local slot; other players'
    // profiles are not sent from this machine.
    if (data && slot >= 0 && slot == localNetworkSlot()) data->sendLocalProfile(seats.netIdOf(seats.localNav()), slot, true);
}

std::wstring MenuArtifactState::playerName(int32_t controller) const
{
    MenuHeroSelectState* hero = MenuHeroSelectState::instance();
    if (!hero || controller < 0) return {};
    // With seats, the number passed in is a navigation index and has to be turned into the network
    // id first; offline it is used as it is.
    return hero->getPlayerDisplayName(seats.isSeated() ? seats.netIdOf(controller) : controller);
}

bool MenuArtifactState::fourPlayers() const
{
    const int32_t t = MenuHeroSelectState::getMatchType();
    // These two match types put two players of a team on the screen, which decides the layout and
    // the number of panels.
    return t == 4 || t == 6;
}

// Brings the screen back to its unwired state: no controllers, no pending clicks, no countdown. A
// match does not call it on entry, since preload has already filled in the controllers by then.
void MenuArtifactState::reset()
{
    for (QELArtifactPanel& p : panels) {
        p.clear();
        p.setHost(this);
    }
    panelsEnabled = false;
    nameWindows[0] = nameWindows[1] = nullptr;
    controllers[0] = controllers[1] = -1;
    nextTabClicked = previousTabClicked = false;
    deadline = 0.0;
}

CEGUI::Window* MenuArtifactState::find(const std::string& name) const
{
    CEGUI::Window* root = getRootWindow();
    // Gives null both without a layout and for a name the layout lacks, so the narrow, wide and
    // one-player layouts can share the wiring code.
    return root ? root->getChildRecursive(name) : nullptr;
}

namespace {
constexpr int32_t SMALL_ICONS[5] = {585, 582, 573, 576, 588};
constexpr int32_t LARGE_ICONS[5] = {587, 584, 575, 578, 590};
constexpr int32_t MEDIUM_ICONS[5] = {586, 583, 574, 577, 589};
constexpr int32_t STRING_FILES[5] = {16, 24, 12, 20, 28};
constexpr int32_t CAMPAIGN_SLOT = 1;
}  // namespace

void MenuArtifactState::loadCampaignLayout()
{
    // A new campaign may have a hero of another faction: its binding file replaces the old one.
    const int32_t heroFaction = Profile::getProfileStat(CAMPAIGN_SLOT, 0);
    // The kept layout is reused only when it belongs to the same faction and its root still
    // exists.
    if (campaignFaction != -1 && campaignFaction == heroFaction && getRootWindow()) return;
    if (campaignFaction != -1) unload();
    faction = heroFaction;
    schemeName = "artifacts_adventure";
    GuiLock lock;
    // The small icon falls back to 573 for an unknown faction, while the other two become -1 and
    // are skipped below.
    for (int32_t row : {factionIcon(faction, SMALL_ICONS, 573), factionIcon(faction, LARGE_ICONS, -1),
                        factionIcon(faction, MEDIUM_ICONS, -1), 68, 69, 49, 39})
        if (row >= 0) addResource(row);
    if (!loadScreenLayout(*this, schemeName,
                          isNarrowDisplay() ? "artifacts_adventure_SD.layout" : "artifacts_adventure.layout", true))
        return;
    const std::string binding = bindingFilePath(0, faction);
    if (!binding.empty()) m_layoutXml.load(binding);
    // Recorded only after the layout has loaded, so after a failure the next visit tries again.
    campaignFaction = faction;
}

void MenuArtifactState::loadLayouts()
{
    // A campaign layout may still be loaded from an earlier visit. It has to go before schemeName
    // is overwritten below, because unload releases the scheme by that name.
    if (campaignFaction != -1) unload();
    MenuHeroSelectState* hero = MenuHeroSelectState::instance();
    const int32_t team = hero && hero->getTeamInTurn() != 0 ? 1 : 0;
    const int32_t first = hero ? hero->getControllerOfSlot(team, 0) : -1;
    const int32_t slot = Profile::artifactSlotIndex(getPlayerSlot(first));
    // The screen takes the faction of the first player of the team in turn; without a profile slot
    // it uses faction 0.
    faction = slot < 0 ? 0 : Profile::getProfileStat(slot, 0);
    std::string layout;
    if (fourPlayers()) {
        schemeName = "artifacts";
        layout = isNarrowDisplay() ? "artifacts_select_menu_SD.layout" : "artifactsSelectMenu_duallist.layout";
    } else {
        schemeName = "artifacts_1vs1";
        layout = isNarrowDisplay() ? "artifacts_select_menu_1vs1_SD.layout" : "artifacts_select_menu_1vs1.layout";
    }
    GuiLock lock;
    for (int32_t row : {factionIcon(faction, SMALL_ICONS, 573), factionIcon(faction, LARGE_ICONS, -1), factionIcon(faction, MEDIUM_ICONS, -1)})
        if (row >= 0) addResource(row);
    for (int32_t row : MULTIPLAYER_ICONS) addResource(row);
    for (int32_t row : {68, 69, 44, 42, static_cast<int32_t>(QELArtifactPanel::RANDOM_ICON), getMenuIconConstant()})
        addResource(row);
    loadScreenLayout(*this, schemeName, layout, true);
}

void MenuArtifactState::unload()
{
    // Works on the current schemeName and root, so it must run before either is replaced.
    releaseScreenLayout(*this, schemeName, false);
    m_layoutXml.unload();
    // Marks that no campaign layout is held, which makes the next campaign visit load one.
    campaignFaction = -1;
}

void MenuArtifactState::preload(PreloadContext*)
{
    if (gameMode() < 1 || gameMode() > 3) {
        // The campaign's tab keeps its GUI between visits; the first visit loads it.
        const int32_t heroFaction = Profile::getProfileStat(CAMPAIGN_SLOT, 0);
        if (heroFaction >= 0 && heroFaction < 5) Locale::load(STRING_FILES[heroFaction], clientLanguageIndex());
        loadCampaignLayout();
        return;
    }
    loadLayouts();
    MenuHeroSelectState* hero = MenuHeroSelectState::instance();
    const int32_t team = hero && hero->getTeamInTurn() != 0 ? 1 : 0;
    controllers[0] = hero ? hero->getControllerOfSlot(team, 0) : -1;
    // Stays -1 unless two players share the screen, and enterMatch then leaves the second panel
    // unwired.
    controllers[1] = hero && fourPlayers() ? hero->getControllerOfSlot(team, 1) : -1;
    profileSlots[0] = Profile::artifactSlotIndex(getPlayerSlot(controllers[0]));
    profileSlots[1] = Profile::artifactSlotIndex(getPlayerSlot(controllers[1]));
    const int32_t strings = faction >= 0 && faction < 5 ? STRING_FILES[faction] : -1;
    if (strings >= 0) Locale::load(strings, clientLanguageIndex());
    m_layoutXml.load(bindingFilePath(gameMode(), faction));
}

void MenuArtifactState::createRandomArtifact(QELArtifactPanel& target, const std::string& prefix, int32_t controller)
{
    const int32_t slot = Profile::artifactSlotIndex(getPlayerSlot(controller));
    // Without a controller or a profile slot there is no hero to make an entry for, and the list
    // simply goes without it.
    if (controller < 0 || slot < 0) return;
    const int32_t hero = Profile::makeHeroCode(Profile::getProfileStat(slot, 0), Profile::getProfileStat(slot, 3));
    const RandomEntry entry = randomEntryFor(controller, hero, isOnline(), -1);
    target.createCEGUI_RandomArtifactEntry(prefix, entry.artifact, entry.animated);
    // Stores what the panel ended up with. When the same controller comes back offline with the
    // same hero, randomEntryFor finds it and the entry appears without the animation.
    storePredeterminedArtifact(controller, hero, target.getRandomArtifact());
}

// Ties one panel to its half of the layout. The list is created before the random entry is added
// and bound only at the end, once that entry exists and has its place.
void MenuArtifactState::wirePanel(int32_t index, int32_t controller)
{
    QELArtifactPanel& p = panels[index];
    const std::string x = index == 0 ? "dualLP1" : "dualLP2";
    p.setHost(this);
    Sprite* ready = attachSpriteByIndex(find(x + "ReadyIcon"), 44, DEPTH);
    Sprite* hint = attachSpriteByIndex(find(index == 0 ? "top_left_Yicon" : "top_right_Yicon"), getMenuIconConstant(), DEPTH);
    p.activate(controller);
    CEGUI::Window* list = find(x + "Artifact_list");
    p.createList(list, find(x + "artifacts_remain_nbr"));
    p.setEquippedNameWindow(find(x + "EquippedArtName"));
    p.setCursorWindows(find(x + "description_title"), find(index == 0 ? "dualLP1artifact_text" : "dualLP2artifact_text"),
                       index == 0 ? find("artifact_description") : nullptr);
    p.setEquippedIconWindow(find(x + "artifact_highlight"));
    if (CEGUI::Window* root = getRootWindow()) {
        // Both panels listen on the one root, because the root captures the input; each panel
        // therefore receives the keys of both players.
        root->subscribeEvent(CEGUI::Window::EventKeyUp, CEGUI::Event::Subscriber(&QELArtifactPanel::onKeyUpEvent, &p));
        root->subscribeEvent(CEGUI::Window::EventKeyDown,
                             CEGUI::Event::Subscriber(&QELArtifactPanel::onKeyDownEvent, &p));
    }
    p.setReadySprite(ready);
    p.setPadHintSprite(hint);
    createRandomArtifact(p, index == 0 ? "Artifact_list_box" : "Artifact2_list_box", controller);
    layOutItems(list);
    p.bindList();
}

void MenuArtifactState::enterMatch()
{
    CEGUI::Window* root = getRootWindow();
    if (!root) return;
    showRootAsSheet();
    m_layoutXml.applySection(root, "init");
    showWindow(root, true);
    wirePanel(0, controllers[0]);
    if (fourPlayers() && controllers[1] >= 0) {
        wirePanel(1, controllers[1]);
    } else {
        // With a single player the second panel is never wired, so its highlight and list are
        // hidden instead of standing empty.
        showWindow(find("dualLP2artifact_highlight"), false);
        showWindow(find("dualLP2Artifact_list"), false);
    }
    const bool online = isOnlineGameMode();
    for (int32_t i = 0; i < (fourPlayers() ? 2 : 1); ++i) {
        const std::string x = i == 0 ? "dualLP1" : "dualLP2";
        // Online and offline use different name windows; the one chosen is kept because
        // updateMatch writes the name again each frame.
        nameWindows[i] = find(online ? x + "_name" : (i == 0 ? "top_left_PlayerOffline" : "top_right_PlayerOffline"));
        if (controllers[i] >= 0) setWindowText(nameWindows[i], wide(playerName(controllers[i])));
        if (Sprite* mic = attachSpriteByIndex(find(i == 0 ? "Lplayervoicechat" : "Rplayervoicechat"), 42, DEPTH)) {
            mic->playAnimation(3);
            mic->setVisible(true);
        }
    }
    root->captureInput();
    // One pass of the frame's work right away, so the panels and names are up to date before the
    // first update.
    updateMatch();
    if (fourPlayers())
        attachSpriteByIndex(find("dualLartifact_background"), isNarrowDisplay() ? 83 : 84, DEPTH);
    else
        attachSpriteByIndex(find("artifact_background"), 85, DEPTH);
}

void MenuArtifactState::enter()
{
    MenuState::enter();
    panelsEnabled = false;
    deadline = 0.0;
    GuiLock lock;
    if (gameMode() < 1 || gameMode() > 3) {
        enterSingle();
        return;
    }
    // Online the panels belong to the local team's players as the screen's navigation knows them.
    if (seats.assign(fourPlayers())) {
        // These replace what preload took from hero select. When no seats are assigned, as in a
        // match on one machine, preload's values stay.
        controllers[0] = seats.navAt(0);
        controllers[1] = seats.navAt(1);
        profileSlots[0] = Profile::artifactSlotIndex(seats.slotOf(controllers[0]));
        profileSlots[1] = Profile::artifactSlotIndex(seats.slotOf(controllers[1]));
    }
    enterMatch();
    panels[0].startRoll();
    if (fourPlayers()) panels[1].startRoll();
    CEGUI::Window* hints = find("dualLartifactmulti_infos");
    setWindowText(hints, Locale::getString(0, isOnlineGameMode() ? 554 : 552));
    if (BitmapText* text = findWindowText(hints)) {
        attachClickableOverlay(getRootWindow(), text, &hintNavigation, 0, Behaviour::guiPlayer());
        // The first clickable piece of the hint text serves as the Ready button; without one the
        // pointer stays null and no click can match it.
        readyButton = hintNavigation.size() > 0 ? hintNavigation.get(0) : nullptr;
    }
    // The capture takes keys only on an active root: the screen before (the unit selection) left
    // its own root active, and no key reached the panels. The root holds the mouse too, but hands
    // each click on to the window under the pointer, or the hint line's Ready could not be clicked.
    if (CEGUI::Window* root = getRootWindow()) {
        root->activate();
        root->setDistributesCapturedInputs(true);
        root->captureInput();
    }
}

void MenuArtifactState::enterSingle()
{
    // Clears what the last visit left, which matters because the campaign's windows outlive the
    // visit.
    reset();
    profileSlots[0] = CAMPAIGN_SLOT;
    profileSlots[1] = -1;
    CEGUI::Window* root = getRootWindow();
    if (!root) return;
    showRootAsSheet();
    showWindow(root, true);
    m_layoutXml.applySection(root, "init");
    QELArtifactPanel& p = panels[0];
    p.setHost(this);
    // The binding file made an entry for each artifact the adventure gave.
    layOutItems(find("artifactsel_Artifact_list"));
    // The entries come from the binding applied above and are laid out first, so the panel builds
    // its list over rows that are already in place.
    p.createList(find("artifactsel_Artifact_list"), find("artifactsel_remain_nbr"));
    p.activate(0);
    p.setEquippedNameWindow(find("dualLP1EquippedArtName"));
    p.setCursorWindows(find("artifactsel_title"), find("artifactsel_desc_text"), find("artifactsel_artifact1_description"));
    p.setEquippedIconWindow(find("artifactsel_Lrgartifacts_highlight"));
    root->subscribeEvent(CEGUI::Window::EventKeyUp, CEGUI::Event::Subscriber(&QELArtifactPanel::onKeyUpEvent, &p));
    root->subscribeEvent(CEGUI::Window::EventKeyDown, CEGUI::Event::Subscriber(&QELArtifactPanel::onKeyDownEvent, &p));
    p.bindList();
    if (isAnyUnitUnlocked()) showWindow(find("artifactsel_unit_lock"), false);
    // The hero tab header goes on (the tabs cycle), the units header goes back.
    addTabButton(root, 700.0f, 170.0f, 130.0f, 100.0f, nextTabClicked);
    addTabButton(root, 850.0f, 170.0f, 200.0f, 100.0f, previousTabClicked);
    showShoulderHints(root, "artifactsel_LB", "artifactsel_RB");
    CEGUI::Window* hints = find("artifactsel_infos");
    setWindowText(hints, Locale::getString(0, 533));
    if (BitmapText* text = findWindowText(hints)) {
        attachClickableOverlay(root, text, &hintNavigation, 0, 0);
        // In the campaign the clickable part of the hint leads back, so it is kept as the back
        // button; readyButton stays null.
        backButton = hintNavigation.size() > 0 ? hintNavigation.get(0) : nullptr;
    }
    root->activate();
    root->setDistributesCapturedInputs(true);
    root->captureInput();
}

void MenuArtifactState::updateTabs()
{
    panels[0].applyPending(true);
    panels[0].update();
    // Other modes outside 1 to 3 still run the panel above but have no tabs to change to.
    if (gameMode() != 0) return;
    const bool pad = activeInputKind == INPUT_KIND_PAD || activeInputKind == INPUT_KIND_OTHER;
    // The pad has a button for each direction. Other input has one key that only goes forward, so
    // there the way back is by clicking the header.
    const bool next = (pad ? menuInputPressed("CycleRight") : menuInputPressed("CycleTabs")) || nextTabClicked;
    const bool previous = (pad && menuInputPressed("CycleLeft")) || previousTabClicked;
    showShoulderHints(getRootWindow(), "artifactsel_LB", "artifactsel_RB");
    if (!next && !previous) return;
    const Next target = tabChange(next, previous, previousTabClicked, isAnyUnitUnlocked());
    // Used up even when the target is to stay; otherwise one click on a locked header would be
    // handled again every frame.
    nextTabClicked = previousTabClicked = false;
    GameState* screen = target == Next::HeroScreen ? static_cast<GameState*>(heroMenu())
                        : target == Next::UnitSelect ? static_cast<GameState*>(MenuUnitSelect::instance())
                                                     : nullptr;
    if (screen) replaceTopScreen(screen);
    playMenuScrollSound();
}

void MenuArtifactState::handleHintButtons()
{
    const int32_t player = Behaviour::guiPlayer();
    // Without a GUI player there is nobody whose activation could be read.
    if (player >= 0 && hintNavigation.wasActivated(player)) {
        CEGUI::Window* item = hintNavigation.getFocusedItem(player);
        // The item is tested first because either button pointer may be null, and a missing item
        // would otherwise match it.
        if (item && item == backButton) {
            requestPop();
            playWindowPopDownSound();
        }
        if (item && item == readyButton)
            for (QELArtifactPanel& p : panels) p.setReady(true);
        // Without this the same click would count again next frame. The return after it keeps a
        // key press in the same frame from asking for a second pop.
        hintNavigation.resetActivation(player);
        return;
    }
    // Only the campaign's tab can be left by a cancel key; a match goes on through the countdown.
    if (gameMode() == 0 &&
        (menuInputPressed("MenuCancelBack") || menuInputPressed("MenuCancelBackAlt") || menuInputPressed("HeroMenu"))) {
        requestPop();
        playWindowPopDownSound();
    }
}

void MenuArtifactState::moveOn()
{
    MenuHeroSelectState* hero = MenuHeroSelectState::instance();
    // Stays -1 online, where the turn is left alone and afterCountdown does not look at the team.
    int32_t team = -1;
    if (hero && !isOnlineGameMode()) {
        // Advances the turn before the next screen is chosen, so a unit selection opened from here
        // finds the new team already in turn.
        team = MenuHeroSelectState::nextTeamInTurn(hero->getTeamInTurn());
        hero->setTeamInTurn(team);
    }
    // The chosen artifact as it stands now is what the other machines build the battle from.
    if (seats.isSeated()) sendProfile(localNetworkSlot());
    const Next next = afterCountdown(isOnlineGameMode(), MenuHeroSelectState::getMatchType(), team);
    GameState* target = nullptr;
    if (next == Next::UnitSelect) target = MenuUnitSelect::instance();
    else target = MenuBattleIntroState::instance();
    replaceTopScreen(target);
}

// One frame of a match: pending changes, names, panels, then either the running countdown, its
// start, or the exchange of cursors with the teammate.
void MenuArtifactState::updateMatch()
{
    const int32_t count = fourPlayers() ? 2 : 1;
    for (int32_t i = 0; i < count; ++i) panels[i].applyPending(true);
    for (int32_t i = 0; i < count; ++i)
        if (nameWindows[i] && controllers[i] >= 0) setWindowText(nameWindows[i], wide(playerName(controllers[i])));
    bool allReady = true;
    for (int32_t i = 0; i < count; ++i) {
        // Updated before the readiness test and for each panel in turn, so one player being
        // undecided does not hold up the other's panel.
        panels[i].update();
        allReady = allReady && panels[i].isReady();
    }
    // A deadline of 0 means that no countdown runs. Once one does, readiness is no longer looked
    // at and cursors are no longer exchanged, so it cannot be called off here.
    if (deadline != 0.0) {
        if (g_artifactClock() >= deadline) {
            // Cleared before moving on, so the hand-over happens once for each countdown.
            deadline = 0.0;
            moveOn();
        }
        return;
    }
    if (allReady) {
        // With the clock at 100.0 the screen moves on in the first frame at or after 100.0 plus
        // COUNTDOWN_SECONDS.
        deadline = g_artifactClock() + COUNTDOWN_SECONDS;
        if (CEGUI::Window* root = getRootWindow()) root->activate();
        return;
    }
    syncTeammateCursors();
}

void MenuArtifactState::syncTeammateCursors()
{
    // Only two seated players have a teammate to follow; otherwise no session is fetched and the
    // method ends at the null test.
    NetworkService* net = seats.size() == 2 ? connectedSession() : nullptr;
    PacketMenuInput* input = net ? net->getMenuInput() : nullptr;
    if (!input) return;
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t nav = seats.navAt(i);
        const int32_t id = seats.netIdOf(nav);
        if (id < 0) continue;
        if (seats.isLocal(nav)) {
            // A local player's cursor is sent out in the first value of the record, the same place
            // from which a remote player's is read below.
            const int32_t values[4] = {panels[i].getListCursor(), 0, 0, 0};
            input->sendPlayerSettings(id, values, 0, false);
            continue;
        }
        const int32_t cursor = input->getRecord61(id).values[0];
        // An unchanged cursor is skipped so the sound plays only on a move. The range test keeps a
        // received value inside this list: with 5 items, 0 to 4 are taken and -1 or 5 is ignored.
        if (cursor == panels[i].getListCursor() || cursor < 0 || cursor >= panels[i].getItemCount()) continue;
        Behaviour::playSound("Orvix_SFX/UI/Menu_Scroll");
        panels[i].moveListCursorTo(cursor);
    }
}

void MenuArtifactState::update(float)
{
    GuiLock lock;
    if (gameMode() < 1 || gameMode() > 3) {
        // Input is switched on by the first update and not by enter, so the panels take none
        // before the screen runs.
        if (!panelsEnabled) {
            panelsEnabled = true;
            panels[0].setInputEnabled(true);
        }
        if (!GameStateMachine::isTop(this)) return;
        updateTabs();
        // Asked again because updateTabs may have replaced this screen; the back button and the
        // pending pop would then act on its successor.
        if (!GameStateMachine::isTop(this)) return;
        handleHintButtons();
        processPendingPop();
        return;
    }
    if (!panelsEnabled) {
        panelsEnabled = true;
        panels[0].setInputEnabled(true);
        if (fourPlayers()) panels[1].setInputEnabled(true);
    }
    const bool top = GameStateMachine::isTop(this);
    for (QELArtifactPanel& p : panels) {
        // The arrows follow the top state, so they disappear while a pause menu or question covers
        // the screen and return after it.
        if (top) p.showListArrows();
        else p.hideListArrows();
    }
    if (!top) return;
    updateMatch();
    // Once the pause menu is over the screen, the rest of the frame is skipped, so the same press
    // cannot also reach the hint buttons or a pop.
    if (openMatchPause(this)) return;
    handleHintButtons();
    processPendingPop();
}

void MenuArtifactState::exit()
{
    GuiLock lock;
    // The equipped artifact may have changed, and the map's HUD shows it.
    rebuildMapHudIfStacked();
    if (CEGUI::Window* root = getRootWindow()) releaseWindowTree(root);
    // Taken off the overlay manager before it is emptied, so the manager does not go on serving a
    // list without items. The manager is not created just for this.
    if (ClickableOverlayManager* overlays = ClickableOverlayManager::existing()) overlays->unregister(&hintNavigation);
    hintNavigation.clear();
    // These point at windows belonging to the overlays released above and must not outlast them.
    backButton = readyButton = nullptr;
    reset();
    seats.clear();
    if (gameMode() < 1 || gameMode() > 3) {
        // The campaign's tab keeps its GUI for the next visit: only the sheet goes back.
        hideKeptScreen(getRootWindow(), getSavedSheet());
        return;
    }
    MenuState::exit();
    unload();
}

namespace {
// The artifact icon of the map's HUD opens the artifacts tab.
void openArtifactsTab(int32_t, int32_t)
{
    // Does nothing when the screen has not been made or has already been dropped.
    if (MenuArtifactState* screen = MenuArtifactState::instance()) GameStateMachine::push(screen);
}
}  // namespace

void createArtifactState(Engine* engine)
{
    auto* screen = new MenuArtifactState;
    screen->engine = engine;
    MenuArtifactState::setInstance(screen);
    // Hands the hero screen both of its neighbouring tabs. The unit screen is taken as it is at
    // this moment, so it has to be made before this step for its tab to work.
    MenuHeroState::setTabScreens(MenuUnitSelect::instance(), screen);
    setMapScreenOpener(MAP_SCREEN_ARTIFACT, &openArtifactsTab);
}

void forgetArtifactState(Engine*)
{
    // The ways into the screen are closed before it is deleted, so neither the map's icon nor the
    // hero screen keeps a pointer to it.
    setMapScreenOpener(MAP_SCREEN_ARTIFACT, nullptr);
    MenuHeroState::setTabScreens(MenuUnitSelect::instance(), nullptr);
    // Leaving the campaign's tab keeps its layout loaded, so the last one is released here while
    // the screen still exists.
    if (MenuArtifactState* screen = MenuArtifactState::instance())
        if (screen->getRootWindow()) screen->unload();
    delete MenuArtifactState::instance();
    MenuArtifactState::setInstance(nullptr);
}
