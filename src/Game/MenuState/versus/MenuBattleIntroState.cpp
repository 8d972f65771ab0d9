/*
 * Runs the screen between choosing the armies and the battle, in a campaign (gameMode 0), a local
 * match (1) or an online one (2). preload loads the layout, enter fills it, update drives it and
 * exit releases it. In matches, seats from the hero-select screen are registered in playerMap and
 * ready, and updateVisuals reads these each frame together with the profile stats to fill the
 * windows. Once every key is ready a countdown runs, then the screen fades out and the battle
 * starts. The campaign has no countdown: the player picks fight or retreat, and update changes
 * state when the fade covers the screen.
 */
#include "src/Game/MenuState/versus/MenuBattleIntroState.h"

#include <CEGUI/CEGUI.h>

#include <cmath>

#include "src/Game/MenuState/versus/MatchScreens.h"
#include "src/Game/MenuState/versus/MenuHeroSelectState.h"
#include "src/Game/MenuState/online/MenuOnlineState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "src/Game/MenuState/versus/MenuUnitSelect.h"
#include "src/Game/MenuState/versus/VersusBattleSetup.h"
#include "engine/core/PPlatform.h"
#include "foundation/BgEffect.h"
#include "foundation/Effects/SceneActor.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/InputMapping/DeviceHints.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Managers/MusicDirector.h"
#include "foundation/Menu/CEGUIManager.h"
#include "foundation/Presentation/Sprite.h"
#include "src/Engine.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/MapState/MapStateFactory.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/MenuState/online/OnlineMatchSeats.h"
#include "src/Network/NetworkService.h"
#include "src/Saves/Profile.h"

namespace {
MenuBattleIntroState* g_instance = nullptr;
double frameTimer() { return ZEMA::PTimer::getFrameTime(); }
// Time source of the countdown, replaceable through setClock; passing null there brings frameTimer
// back.
double (*g_clock)() = &frameTimer;

constexpr float DEPTH = IMenuState::DEPTH_BY_WINDOW;
constexpr float WAITING_TURN = 0.7853981852531433f;   // an eighth of a turn per second
const char* const BACKGROUND = "res/maps/prebattlescreen_backg_mp/map_prebattlescreen_backg_mp/map.dds";
const char* const UNKNOWN_UNIT = "res/sprites/menu_common/sprite_battlescreen_unknown_unit/sprite.dds";
const char* const FACTION_LOGOS = "res/sprites/menu_common/sprite_menus_factionlogos/sprite.dds";
const char* const MIC_ICONS = "res/sprites/menu_common/sprite_mics_icons/sprite.dds";
const char* const WAITING_ICON = "res/sprites/menu_common/sprite_loading_icon_prompt/sprite.dds";
const char* const PORTRAITS = "res/sprites/heroselectmenu_portraits/sprite_portraits/sprite.dds";
const char* const HERO_SPELLS = "res/sprites/herospells/sprite_herospells/sprite.dds";
const char* const FACTION_WORDS[5] = {"corvale", "kazmir", "thessil", "velg", "orrath"};
constexpr int32_t TEXT_DEFAULT_OBJECTIVE = 273;
constexpr int32_t TEXT_FIGHT_OR_RETREAT = 538;
constexpr int32_t TEXT_FIGHT = 539;
constexpr int32_t CHOOSING_PLAYER = 0;
// Board layouts whose armies stay secret: 54 to 93 both, these the enemy's.
constexpr int32_t ENEMY_SECRET_LAYOUTS[] = {8, 10, 14, 21, 28, 36, 37, 41, 42, 46, 47, 96, 105};

std::string campaignBackground(int32_t faction)
{
    // A faction outside 0..4 falls back to the thessil picture, so a profile without a valid
    // faction still yields a usable path.
    const std::string word = faction >= 0 && faction < 5 ? FACTION_WORDS[faction] : "thessil";
    return "res/maps/prebattlescreen_backg_" + word + "/map_prebattlescreen_backg_" + word + "/map.dds";
}

// Board slots 0..3: team 1 leader, team 2 leader, team 1 partner, team 2 partner. Team 1 is drawn on
// the right, team 2 on the left.
struct SlotNames {
    const char* name;
    // Offline the player's name goes into this window and the one called name is blanked; online
    // name itself is used.
    const char* offlineName;
    const char* level;
    const char* readyIcon;
    const char* portrait;
    const char* spell;
    const char* special1;
    const char* special2;
    const char* artifact;
    const char* voice;
    const char* artifactBackground;
};
// The window names number the players differently from the slots: slot 0 fills the P2 windows,
// slot 1 P1, slot 2 P4 and slot 3 P3. find puts the layout's prefix in front, so "P2_name" is
// looked up as "v_P2_name" or "c_P2_name". The strings must match the layout files exactly,
// irregular ones such as "P3EnemySP1" included.
const SlotNames SLOT_NAMES[4] = {
    {"P2_name", "top_right_PlayerOffline", "P2_LV", "P2_readyicon", "portraitP2", "P2herospell", "P3EnemySP1",
     "P3EnemySP2", "P2artifact", "P2voicechat", "artifact_backg_h"},
    {"P1_name", "top_left_PlayerOffline", "P1_LV", "P1_readyicon", "portraitP1", "P1herospell", "P1PlayerSP1",
     "P1PlayerSP2", "P1artifact", "P1voicechat", "artifact_backg"},
    {"P4_name", "bot_right_PlayerOffline", "P4_LV", "P4_readyicon", "portraitP4", "P4herospell", "P4EnemySP1",
     "P4EnemySP2", "P4artifact", "P4voicechat", "artifact2_backg_h"},
    {"P3_name", "bot_left_PlayerOffline", "P3_LV", "P3_readyicon", "portraitP3", "P3herospell", "P3PlayerSP1",
     "P3PlayerSP2", "P3artifact", "P3voicechat", "artifact2_backg"},
};

// Copies one code unit at a time, which keeps the text intact where wchar_t has 16 bits, as on
// Windows; a wider wchar_t would lose characters above 0xFFFF.
std::u16string wide(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

std::u16string seatName(MenuHeroSelectState& hero, int32_t key, int32_t heroCode)
{
    // A computer's seat reads the name of the hero its battle profile fights with, as its portrait
    // shows it: the hero-select screen's own record of the computer's choice is gone by now.
    const int32_t t = MenuHeroSelectState::getMatchType();
    // The computer sits at key 1 in match type 7 and at keys 2 and 3 in type 6. With a hero code
    // of -1 even these seats fall back to the hero-select name.
    const bool computer = (t == 7 && key == 1) || (t == 6 && (key == 2 || key == 3));
    if (computer && heroCode != -1) return Locale::getString(0, Profile::heroNameTextId(heroCode));
    return wide(hero.getPlayerDisplayName(key));
}

std::string unitPicturePath(int32_t faction)
{
    const std::string word = faction >= 0 && faction < 5 ? FACTION_WORDS[faction] : "thessil";
    return "res/sprites/adventure_" + word + "/sprite_score_" + word + "_units/sprite.dds";
}

std::string artifactIconPath(int32_t faction, int32_t artifact)
{
    // Artifacts from 10 up share one sheet for all factions, so callers subtract 10 to get the
    // frame: artifact 12 is frame 2 of the multiplayer sheet, while artifact 7 is frame 7 of the
    // faction's own.
    if (artifact >= 10) return "res/sprites/artifact_icons/sprite_artifact_multiplayer_small/sprite.dds";
    // Faction 2 is left out of the test because its word is the fallback anyway; it and any value
    // outside 0..4 give thessil.
    const std::string word = faction == 0 || faction == 1 || faction == 3 || faction == 4 ? FACTION_WORDS[faction] : "thessil";
    return "res/sprites/artifact_icons/sprite_artifact_" + word + "_small/sprite.dds";
}

bool twoVsTwo()
{
    const int32_t t = MenuHeroSelectState::getMatchType();
    return t == 4 || t == 6;
}

// Without a ready BgEffect both this and fadeClear answer true, so code that waits for a fade goes
// straight on instead of waiting for one that can't run.
bool fadeCovered() { return !BgEffect::isReady() || BgEffect::isCovered(); }
bool fadeClear() { return !BgEffect::isReady() || BgEffect::isClear(); }

// The match's battle set-up from the hero-select screen's teams, into the program's battle.
void setUpMatchBattle(int32_t matchType)
{
    // Without a battle object nothing is set up, and the match settings are dropped.
    PuzzleState* battle = PuzzleState::instance();
    if (!battle) return;
    VersusSettings settings;
    settings.matchType = matchType;
    settings.artifactsEnabled = MenuUnitSelect::artifactsEnabled();
    if (const MenuOnlineState* versus = onlineMenu()) settings.turnSeconds = versus->getTurnSeconds(versus->isClockEnabled());
    if (MenuHeroSelectState* hero = MenuHeroSelectState::instance()) {
        for (int32_t i = 0; i < 2; ++i) {
            // Two lookups are needed: getControllerOfSlot turns team and position into a
            // controller, and getPlayerSlot turns that controller into the slot the battle
            // settings hold.
            settings.team1[i] = hero->getPlayerSlot(hero->getControllerOfSlot(0, i));
            settings.team2[i] = hero->getPlayerSlot(hero->getControllerOfSlot(1, i));
        }
    }
    setupVersusBattle(settings, *battle);
}
void (*g_startBattle)(int32_t) = &setUpMatchBattle;
}  // namespace

MenuBattleIntroState* MenuBattleIntroState::instance() { return g_instance; }
void MenuBattleIntroState::setInstance(MenuBattleIntroState* screen) { g_instance = screen; }
void MenuBattleIntroState::setClock(double (*now)()) { g_clock = now ? now : &frameTimer; }
void MenuBattleIntroState::setBattleStarter(void (*start)(int32_t)) { g_startBattle = start ? start : &setUpMatchBattle; }

MenuBattleIntroState::MenuBattleIntroState()
{
    displayName = STATE_NAME;
    reset();
}

MenuBattleIntroState::~MenuBattleIntroState()
{
    // Clears the shared pointer only if it still names this object, so destroying an old screen
    // leaves a newer instance registered.
    if (g_instance == this) g_instance = nullptr;
}

int32_t MenuBattleIntroState::maxPlayers() const
{
    // A connected session decides the number of players; otherwise match types 4 and 6 mean four
    // and the others two. allKeysReady and registerTeam rely on this count.
    if (NetworkService* net = connectedSession()) return net->getMaxPlayers();
    return twoVsTwo() ? 4 : 2;
}

int32_t MenuBattleIntroState::keyOfSlot(int32_t slot) const
{
    // playerMap goes from board slot to controller key, and -1 means that nobody is registered in
    // the slot yet. The window code takes that -1 as "absent" and shows the unknown pictures.
    auto it = playerMap.find(slot);
    return it == playerMap.end() ? -1 : it->second;
}

void MenuBattleIntroState::reset()
{
    const bool connected = isOnlineGameMode();
    for (int32_t k = 0; k < 4; ++k) {
        // Offline every key starts ready, so the countdown only has to wait for the fade. Online
        // the keys start at 0 and are raised by registerPlayer or the ready flags of the session.
        ready[k] = connected ? 0 : 1;
        voiceStates[k] = 3;
        playerMap[k] = -1;
    }
    waitingAngle = 0.0f;
    // The overlay manager may still hold this navigation from an earlier visit, so it is
    // unregistered before its items are cleared.
    if (ClickableOverlayManager* manager = ClickableOverlayManager::existing()) manager->unregister(&navigation);
    navigation.clear();
    fightItem = retreatItem = nullptr;
    objectiveTextId = -1;
    retreating = 0;
    retreatAllowed = false;
    fight = 0;
    lastCountdown = 0;
    // The aux flag is the gate for input: while it is set the campaign choice, the pause and the
    // start of a local countdown are possible. Choosing fight or retreat, or the countdown
    // reaching zero, clears it.
    setAuxFlag(1);
    countdownEnd = 0.0;
    introSync.reset();
    loadingStep = 0.0f;
    // Drops the window and sprite pointers, which would dangle once the layout they came from is
    // released.
    for (SlotRecord& s : slots) s = SlotRecord{};
    for (TeamRecord& t : teams) t = TeamRecord{};
}

// ---------------------------------------------------------------- the countdown texts

void MenuBattleIntroState::countdownTexts(int32_t seconds, std::u16string& label, std::u16string& number)
{
    // Only 0 to 5 have a text. 3 gives the label and the digit '3', 0 gives another label and no
    // digit, and 6 or -1 gives a blank for both. The single-character conversion depends on this
    // range.
    if (seconds < 0 || seconds > 5) {
        label = number = u" ";
    } else if (seconds == 0) {
        label = Locale::getString(1, 509);
        number.clear();
    } else {
        label = Locale::getString(1, 497);
        number = std::u16string(1, static_cast<char16_t>(u'0' + seconds));
    }
}

int32_t MenuBattleIntroState::unitFrame(int32_t stat, int32_t type, int32_t faction)
{
    // Picks the frame of a unit picture. Units that are not core take their colour slot for the
    // faction. For a core unit the stat decides: type 2 is frame 2 under stat 8, frame 13 (2*2+9)
    // under stat 10 and frame 14 (2*2+10) under any other stat.
    if (!Units::isCore(type)) return Units::colourSlot(type, faction);
    if (stat == 8) return type;
    return stat == 10 ? 2 * type + 9 : 2 * type + 10;
}

void MenuBattleIntroState::showCountdown(int32_t seconds)
{
    std::u16string label, number;
    countdownTexts(seconds, label, number);
    setWindowText(find("countdown"), label);
    setWindowText(find("countdownNum"), number);
    // Zero is shown for the whole last second, so from then on the pause can't be opened over the
    // starting battle.
    if (seconds == 0) setAuxFlag(0);
}

void MenuBattleIntroState::clearCountdown()
{
    countdownEnd = 0.0;
    setWindowText(find("countdown"), u" ");
    setWindowText(find("countdownNum"), u" ");
}

bool MenuBattleIntroState::allKeysReady() const
{
    // Looks at the keys below maxPlayers, capped at 4 because ready has four entries. Keys beyond
    // the count are ignored, so a two-player match doesn't wait for keys 2 and 3.
    for (int32_t k = 0; k < maxPlayers() && k < 4; ++k)
        if (!ready[k]) return false;
    return true;
}

void MenuBattleIntroState::updateCountdown()
{
    // A deadline of 0.0 means that no countdown runs.
    if (countdownEnd == 0.0) return;
    // A key that is no longer ready cancels the countdown, and a new one gets a full deadline.
    if (!allKeysReady()) {
        clearCountdown();
        return;
    }
    const double left = countdownEnd - g_clock();
    // Truncates to whole seconds: with 2.9 left the screen shows 2, with 0.4 left it shows 0. A
    // deadline already passed also counts as 0, not as a negative that would blank the text.
    const int32_t remaining = left > 0.0 ? static_cast<int32_t>(left) : 0;
    showCountdown(remaining);
    // The -1 set when a countdown starts is replaced by the first value seen, so the scroll sound
    // plays only when the number drops afterwards, not on the first frame.
    if (lastCountdown < 0) lastCountdown = remaining;
    if (remaining < lastCountdown) playMenuScrollSound();
    lastCountdown = remaining;
}

// ---------------------------------------------------------------- loading the face

CEGUI::Window* MenuBattleIntroState::find(const std::string& name) const
{
    CEGUI::Window* root = getRootWindow();
    // Names are given without the face's prefix, which loadFace sets; the result is null when no
    // layout is loaded or the window isn't in this face.
    return root ? root->getChildRecursive(prefix + name) : nullptr;
}

bool MenuBattleIntroState::loadFace()
{
    // Loading again while a layout is present does nothing, which also keeps prefix and schemeName
    // matched to the loaded face.
    if (getRootWindow()) return true;
    if (gameMode == 0) {
        // The adventure face: only it has a scheme of its own for narrow displays.
        prefix = "a_";
        schemeName = isNarrowDisplay() ? "battleintro_SD" : "battleintro";
        const bool loadedLayout =
            loadScreenLayout(*this, schemeName, isNarrowDisplay() ? "battle_intro_SD.layout" : "battle_intro.layout", true);
        m_layoutXml.load("res/menus/menudata/battle_intro_adv.xml");
        return loadedLayout;
    }
    const bool coop = twoVsTwo();
    prefix = coop ? "c_" : "v_";
    schemeName = coop ? "battle_intro_coop" : "battle_intro_1vs1";
    const std::string layout = schemeName + (isNarrowDisplay() ? "_SD.layout" : ".layout");
    const bool loadedLayout = loadScreenLayout(*this, schemeName, layout, true);
    m_layoutXml.load(std::string("res/menus/menudata/") + schemeName + ".xml");
    return loadedLayout;
}

void MenuBattleIntroState::releaseFace()
{
    // Needs the schemeName that loadFace chose, so that name has to survive reset.
    releaseScreenLayout(*this, schemeName, false);
    m_layoutXml.unload();
}

void MenuBattleIntroState::preload(PreloadContext*)
{
    loadFace();
    for (int32_t row : {573, 576, 579, 582, 585, 588}) addResource(row);
    addResourceId(remapFontIndex(45));
}

// ---------------------------------------------------------------- players

void MenuBattleIntroState::registerPlayer(int32_t key)
{
    MenuHeroSelectState* hero = MenuHeroSelectState::instance();
    if (!hero || key < 0 || key > 3) return;
    // Goes from the controller key to its board slot. Keys and slots outside 0..3 are ignored,
    // which keeps the writes to ready in bounds, also for a seat with no valid controller.
    // Registering the same player again just stores the same values, so updateOnline can repeat it
    // each frame.
    const int32_t slot = hero->getPlayerSlot(key);
    if (slot < 0 || slot > 3) return;
    playerMap[slot] = key;
    ready[key] = 1;
}

void MenuBattleIntroState::registerTeam(int32_t team)
{
    MenuHeroSelectState* hero = MenuHeroSelectState::instance();
    if (!hero) return;
    registerPlayer(hero->getControllerOfSlot(team, 0));
    // The partner's seat is registered only with four players.
    if (maxPlayers() == 4) registerPlayer(hero->getControllerOfSlot(team, 1));
}

void MenuBattleIntroState::enter()
{
    MenuState::enter();
    reset();
    GuiLock lock;
    CEGUI::Window* root = getRootWindow();
    // Without a loaded layout there are no windows to fill, so enter stops here with only the
    // state reset.
    if (!root) return;
    m_layoutXml.applySection(root, "init");
    showRootAsSheet();
    showWindow(root, true);
    if (gameMode == 0) {
        // The battle intro cue moves on to the battle's music (or the node's own goes on).
        MusicDirector::enterMapMusic();
        enterCampaign();
        BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
        return;
    }
    background = SceneActorPool::load(BACKGROUND, 0.0f, 0.0f);
    setWindowText(find("infos"), u"");
    showWindow(find("infos_backg"), false);
    const bool online = isOnlineGameMode();
    for (int32_t s = 0; s < 4; ++s) {
        const SlotNames& n = SLOT_NAMES[s];
        SlotRecord& r = slots[s];
        r.readyIcon = find(n.readyIcon);
        if (Sprite* logo = attachSprite(r.readyIcon, FACTION_LOGOS, DEPTH)) logo->setVisible(false);
        if (!online) setWindowText(find(n.name), u"");
        r.name = find(online ? n.name : n.offlineName);
        r.level = find(n.level);
        r.portrait = find(n.portrait);
        r.heroSpell = find(n.spell);
        r.special1 = find(n.special1);
        r.special2 = find(n.special2);
        r.artifact = find(n.artifact);
        r.artifactBackground = find(n.artifactBackground);
        // The portrait and spell sprites are attached once here with no frame chosen;
        // updatePlayerWindows later finds them and sets the hero's frame.
        attachSprite(r.portrait, PORTRAITS, DEPTH);
        attachSprite(r.heroSpell, HERO_SPELLS, DEPTH);
        if ((r.voice = attachSprite(find(n.voice), MIC_ICONS, DEPTH))) {
            r.voice->playAnimation(3);
            r.voice->setVisible(true);
        }
    }
    const char* cores[2][3] = {{"EnemyCore1", "EnemyCore2", "EnemyCore3"}, {"PlayerCore1", "PlayerCore2", "PlayerCore3"}};
    for (int32_t t = 0; t < 2; ++t) {
        for (int32_t i = 0; i < 3; ++i) teams[t].cores[i] = find(cores[t][i]);
        teams[t].waitingIcon = find(t == 0 ? "loadiconRight" : "loadiconLeft");
        attachSprite(teams[t].waitingIcon, WAITING_ICON, DEPTH);
    }
    MenuHeroSelectState* hero = MenuHeroSelectState::instance();
    const int32_t matchType = MenuHeroSelectState::getMatchType();
    if (hero && (matchType == 6 || matchType == 7)) {
        // The computer's army is made here, from the human team's slot.
        const int32_t s = Profile::artifactSlotIndex(hero->getPlayerSlot(hero->getControllerOfSlot(0, 0)));
        const int32_t u = Profile::artifactSlotIndex(hero->getPlayerSlot(hero->getControllerOfSlot(1, 0)));
        if (s >= 0) {
            Profile::createQuickPlayEnemyProfile(s, 3, u, false, MenuUnitSelect::artifactsEnabled());
            if (twoVsTwo()) {
                const int32_t v = Profile::artifactSlotIndex(hero->getPlayerSlot(hero->getControllerOfSlot(0, 1)));
                if (v >= 0) {
                    Profile::createQuickPlayEnemyProfile(v, 3, u, false, MenuUnitSelect::artifactsEnabled());
                    // Gives the first team's partner the same core units as its leader. The screen
                    // shows one set of cores per team, read from the leader's slot.
                    for (int32_t stat : {8, 10, 12}) Profile::setProfileStat(v, stat, Profile::getProfileStat(s, stat));
                }
            }
        }
    }
    clearCountdown();
    if (NetworkService* net = connectedSession()) {
        // Online the local team shows at once; the others appear as their ready flags arrive.
        registerTeam(net->getLocalPlayerTeam() == 1 ? 1 : 0);
        CEGUI::Window* loading = find("textloading");
        setWindowText(loading, Locale::getString(0, 379));
        // The loading text starts invisible; pulseLoadingText brings it up once all keys are
        // ready.
        setTextAlpha(findWindowText(loading), 0.0f);
        loadingStep = 0.0f;
    } else {
        registerTeam(0);
        registerTeam(1);
    }
    for (const char* w : {"artifact_backg", "artifact_backg_h", "artifact2_backg", "artifact2_backg_h"})
        showWindow(find(w), false);
    // A step of zero fills the slots from the profiles without turning the waiting icons, ahead of
    // the fade from black.
    updateVisuals(0.0f);
    BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
}

// ---------------------------------------------------------------- the campaign face

MenuBattleIntroState::CampaignMask MenuBattleIntroState::campaignMask(int32_t boardLayout)
{
    // Decides from the board layout what the campaign player may see. Layout 60 hides both armies
    // and the artifacts, 21 hides only the enemy's army, and 5 hides nothing. The range is tested
    // first, so it wins over the list.
    if (boardLayout >= 54 && boardLayout <= 93) return {false, true, true};
    for (int32_t layout : ENEMY_SECRET_LAYOUTS)
        if (layout == boardLayout) return {true, true, false};
    return {true, false, false};
}

// Slot 0 is the opponent ("Enemy" windows), slot 1 the campaign's player ("Player" windows).
void MenuBattleIntroState::showArmy(bool enemy, bool masked)
{
    const std::string side = enemy ? "Enemy" : "Player";
    const int32_t slot = enemy ? 0 : 1;
    for (const char* level : {"LVSP1", "LVSP2", "LVcore1", "LVcore2", "LVcore3"})
        showWindow(find(side + level), !masked);
    for (const char* level : {"SP1_lvl", "SP2_lvl", "Core1_lvl", "Core2_lvl", "Core3_lvl"})
        showWindow(find(side + level), !masked);
    const struct {
        const char* window;
        int32_t stat;
    } pictures[5] = {{"Core1", 8}, {"Core2", 10}, {"Core3", 12}, {"SP1", 14}, {"SP2", 17}};
    // A key of -1 makes showUnitWindow draw the unknown picture. Unmasked, the slot number is
    // passed only because it differs from -1.
    for (const auto& p : pictures) showUnitWindow(find(side + p.window), p.stat, slot, masked ? -1 : slot);
    if (masked) return;
    // A special unit that isn't there has its picture hidden by showUnitWindow, so its level
    // window goes too. Masked armies return earlier, as their level windows are already hidden.
    if (Profile::getProfileStat(slot, 14) == -1) showWindow(find(side + "LVSP1"), false);
    if (Profile::getProfileStat(slot, 17) == -1) showWindow(find(side + "LVSP2"), false);
}

void MenuBattleIntroState::enterCampaign()
{
    background = SceneActorPool::load(campaignBackground(Profile::getProfileStat(1, 0)).c_str(), 0.0f, 0.0f);
    const int32_t boardLayout = Profile::getProfileStat(0, 22);
    // The layout has to be loaded into record 0 before its goal text is read from there. A
    // negative goal text id falls back to the default objective.
    Layout::load(0, boardLayout);
    objectiveTextId = Layout::getRecord(0).goalTextId;
    if (objectiveTextId < 0) objectiveTextId = TEXT_DEFAULT_OBJECTIVE;
    setWindowText(find("BattleObjective"), Locale::getString(0, objectiveTextId));
    setupCampaignChoices();
    const CampaignMask mask = campaignMask(boardLayout);
    const struct {
        int32_t slot;
        const char* icon;
        const char* frame;
    } artifacts[2] = {{1, "artifactPlayer", "artifact_frame_player"}, {0, "artifactEnemy", "artifact_frame_enemy"}};
    for (const auto& a : artifacts) {
        const int32_t artifact = Profile::getProfileStat(a.slot, 4);
        CEGUI::Window* icon = find(a.icon);
        // The artifact and its frame appear only if the profile has one and the layout doesn't
        // hide artifacts; for hidden layouts both sides lose them.
        const bool shown = mask.artifactFrames && artifact != -1;
        showWindow(find(a.frame), shown);
        if (!shown) {
            showWindow(icon, false);
            continue;
        }
        Sprite* sprite = attachSprite(icon, artifactIconPath(Profile::getProfileStat(a.slot, 0), artifact).c_str(), DEPTH);
        if (sprite) sprite->playAnimation(artifact >= 10 ? artifact - 10 : artifact);
        showWindow(icon, true);
    }
    showArmy(true, mask.enemyMasked);
    showArmy(false, mask.playerMasked);
}

void MenuBattleIntroState::setupCampaignChoices()
{
    retreatAllowed = Profile::getProfileStat(0, 25) != 0;
    CEGUI::Window* infos = find("infos");
    setWindowText(infos, hintGlyphsForActiveDevice(Locale::getString(0, retreatAllowed ? TEXT_FIGHT_OR_RETREAT : TEXT_FIGHT)));
    // Fills navigation with the clickable parts of the hint text, which is why the text is set
    // first. The items come by position: 0 is fight, and 1 is retreat when allowed, so both texts
    // must keep that order.
    attachClickableOverlay(getRootWindow(), findWindowText(infos), &navigation, 0, CHOOSING_PLAYER);
    fightItem = navigation.size() > 0 ? navigation.get(0) : nullptr;
    retreatItem = retreatAllowed && navigation.size() > 1 ? navigation.get(1) : nullptr;
    if (CEGUI::Window* root = getRootWindow()) root->captureInput();
}

void MenuBattleIntroState::handleCampaignInput()
{
    // A click on the hint line goes before the buttons; with no click, the OK and back inputs make
    // the same two choices.
    if (!navigation.wasActivated(CHOOSING_PLAYER)) {
        if (MenuPolling::pressed("MenuOkContinue"))
            startCampaignBattle();
        else if (MenuPolling::backPressed())
            retreat();
        return;
    }
    CEGUI::Window* chosen = navigation.getFocusedItem(CHOOSING_PLAYER);
    // The focused item is read first, then the activation is cleared so that one click isn't
    // handled again in the next frame.
    navigation.resetActivation(CHOOSING_PLAYER);
    // The null test matters because retreatItem is null when retreat isn't allowed, and a missing
    // focus would otherwise equal it.
    if (chosen && chosen == fightItem)
        startCampaignBattle();
    else if (chosen && chosen == retreatItem)
        retreat();
}

void MenuBattleIntroState::startCampaignBattle()
{
    BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, 1.0f, false);
    // Only marks the battle as due; update makes the change once the fade covers the screen.
    // Clearing the aux flag stops a second choice in the meantime.
    fight = 1;
    setAuxFlag(0);
    playMenuSelectSound();
}

void MenuBattleIntroState::retreat()
{
    // The back input reaches this even when the battle can't be left, so the refusal has to be
    // here.
    if (!retreatAllowed) return;
    battleResultLife = -1;
    // Back on the map its own music takes over again.
    const MusicMapEntry* entry = MusicDirector::findCurrentMapEntry();
    MusicDirector::enterMapAmbience(entry ? entry->music.c_str() : "");
    BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, 1.0f, false);
    retreating = 1;
    setAuxFlag(0);
    playMenuBackSound();
}

// ---------------------------------------------------------------- the windows of the slots

void MenuBattleIntroState::showUnitWindow(CEGUI::Window* window, int32_t stat, int32_t slot, int32_t key)
{
    if (!window) return;
    // The unknown picture is checked before the profile, so an empty place in a hidden army looks
    // like any other and gives nothing away. Only a visible army hides the window of a missing
    // unit (type -1).
    if (key == -1) {
        attachSprite(window, UNKNOWN_UNIT, DEPTH);
        showWindow(window, true);
        return;
    }
    const int32_t type = Profile::getProfileStat(slot, stat);
    if (type == -1) {
        showWindow(window, false);
        return;
    }
    const int32_t faction = Profile::getProfileStat(slot, 0);
    Sprite* sprite = attachSprite(window, unitPicturePath(faction).c_str(), DEPTH);
    if (!sprite) return;
    sprite->playAnimation(unitFrame(stat, type, faction));
    showWindow(window, true);
}

void MenuBattleIntroState::updatePlayerWindows(int32_t s)
{
    const SlotRecord& r = slots[s];
    const int32_t key = keyOfSlot(s);
    // The board slot s and the profile slot are different numbers: the first indexes slots and
    // playerMap, the second the profile stats.
    const int32_t slot = Profile::artifactSlotIndex(s);
    const int32_t faction = Profile::getProfileStat(slot, 0);
    const int32_t kind = Profile::getProfileStat(slot, 3);
    const int32_t artifact = Profile::getProfileStat(slot, 4);
    const bool present = key != -1;
    showWindow(r.readyIcon, present && ready[key & 3]);
    if (Sprite* logo = findWindowSprite(r.readyIcon)) {
        logo->setVisible(true);
        // The logo frames for the factions start at 5, so faction 2 shows frame 7.
        logo->playAnimation(faction + 5);
    }
    if (r.voice) {
        r.voice->playAnimation(present ? voiceStates[key & 3] : 3);
        r.voice->setVisible(true);
    }
    showUnitWindow(r.special1, 14, slot, key);
    showUnitWindow(r.special2, 17, slot, key);
    const int32_t heroCode = Profile::makeHeroCode(faction, kind);
    for (CEGUI::Window* w : {r.portrait, r.heroSpell}) {
        Sprite* sprite = findWindowSprite(w);
        if (!sprite) continue;
        // An invalid hero code leaves the old frame in place; visibility depends only on whether a
        // player is registered.
        if (heroCode != -1) sprite->playAnimation(heroCode);
        sprite->setVisible(present);
    }
    showWindow(r.artifactBackground, present && artifact != -1);
    if (r.artifact) {
        Sprite* icon = attachSprite(r.artifact, artifactIconPath(faction, artifact).c_str(), DEPTH);
        if (icon && artifact >= 0) icon->playAnimation(artifact >= 10 ? artifact - 10 : artifact);
        // Hides a leftover icon when the player is absent or has no artifact, since the sprite is
        // attached in either case.
        if (icon) icon->setVisible(present && artifact >= 0);
    }
    MenuHeroSelectState* hero = MenuHeroSelectState::instance();
    if (r.name) setWindowText(r.name, present && hero ? seatName(*hero, key, heroCode) : Locale::getString(0, 496));
}


void MenuBattleIntroState::updateTeamWindows(int32_t t)
{
    // Team t has its leader in slot t and its partner in slot t + 2, so team 1 (t = 1) uses slots
    // 1 and 3.
    const int32_t leader = keyOfSlot(t), partner = keyOfSlot(t + 2);
    updatePlayerWindows(t);
    updatePlayerWindows(t + 2);
    const int32_t stats[3] = {8, 10, 12};
    for (int32_t i = 0; i < 3; ++i) showUnitWindow(teams[t].cores[i], stats[i], Profile::artifactSlotIndex(t), leader);
    // The icon turns until the leader is registered and, in two against two, the partner as well.
    const bool waiting = leader == -1 || (twoVsTwo() && partner == -1);
    showWindow(teams[t].waitingIcon, waiting);
    if (Sprite* icon = findWindowSprite(teams[t].waitingIcon)) {
        icon->setVisible(waiting);
        if (waiting) icon->setRotation(waitingAngle);
    }
}

void MenuBattleIntroState::updateVisuals(float frameTime)
{
    // Under another state, such as the pause, nothing is redrawn and the countdown text stays as
    // it was.
    if (!GameStateMachine::isTop(this)) return;
    // At an eighth of a turn per second the waiting icon needs eight seconds for a full turn;
    // subtracting reverses its direction.
    waitingAngle -= frameTime * WAITING_TURN;
    updateCountdown();
    updateTeamWindows(0);
    updateTeamWindows(1);
    pulseLoadingText();
}

void MenuBattleIntroState::pulseLoadingText()
{
    if (!connectedSession() || !allKeysReady()) return;
    pulseTextAlpha(findWindowText(find("textloading")), loadingStep);
}

// ---------------------------------------------------------------- online

bool MenuBattleIntroState::updateOnline(float frameTime)
{
    NetworkService* net = getNetworkService();
    if (!net) return false;
    if (!net->isConnectedToSession()) {
        if (net->getState() == 0) BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 1.0f, false, false);
        return false;
    }
    const double now = g_clock();
    // The step works on the ready array, so the loop below must follow it: each key that is ready
    // gets its slot registered, and its windows change from unknown to the player's. The countdown
    // starts only when the step reports true.
    const bool locked = introSync.step(*net, now, ready);
    for (int32_t key = 0; key < 4; ++key) {
        if (ready[key]) registerPlayer(key);
        voiceStates[key] = static_cast<int32_t>(net->getVoiceStatus(net->getPlayer(key)));
    }
    if (!locked) return false;
    const bool top = GameStateMachine::isTop(this);
    if (countdownEnd == 0.0) {
        lastCountdown = -1;
        countdownEnd = now + COUNTDOWN_SECONDS;
    } else if (now < countdownEnd) {
        if (top) updateVisuals(frameTime);
    } else if (top) {
        // At the deadline the fade to black starts once, while the screen is still clear. The
        // following frames wait until it is covered and then start the battle. Without a ready
        // effect this branch is skipped and the battle starts at once.
        if (fadeClear() && BgEffect::isReady()) {
            BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, 1.0f, false);
            return true;
        }
        if (fadeCovered()) {
            countdownEnd = 0.0;
            OutputDebugStringA("Battle intro: the online battle begins.\n");
            OnlineIntroSync::startBattle(*net);
        }
        // True tells update to leave out the rest of the frame, so nothing local runs while the
        // online battle is about to begin.
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- the frame

void MenuBattleIntroState::startLocalBattle()
{
    // The battle is set up while this screen is still visible; the change to it follows in update
    // when the fade has covered everything.
    g_startBattle(MenuHeroSelectState::getMatchType());
    BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, 1.0f, false);
    fight = 1;
    playMenuSelectSound();
}

void MenuBattleIntroState::update(float frameTime)
{
    // A pending battle or retreat is handled first, ahead of any input. The flag is cleared before
    // the state change, so it is acted on only once.
    if (fight && fadeCovered()) {
        fight = 0;
        if (PuzzleState* battle = PuzzleState::instance()) {
            OutputDebugStringA("Battle intro: the battle begins.\n");
            GameStateMachine::change(battle);
        }
        return;
    }
    if (retreating && fadeCovered()) {
        retreating = 0;
        if (MapState* map = MapState::instance()) GameStateMachine::change(map);
        return;
    }
    GuiLock lock;
    if (gameMode == 0) {
        if (getAuxFlag() && fadeClear()) handleCampaignInput();
        return;
    }
    // False from updateOnline lets the frame go on, so the windows are still refreshed while
    // players join.
    if (gameMode == 2 && updateOnline(frameTime)) return;
    updateVisuals(frameTime);
    const bool top = GameStateMachine::isTop(this);
    // An opened pause ends the frame, so the countdown can't start in the same frame.
    if (getAuxFlag() && fadeClear() && openMatchPause(this)) return;
    if (getAuxFlag() && fadeClear() && gameMode == 1 && allKeysReady() && countdownEnd == 0.0) {
        lastCountdown = -1;
        countdownEnd = g_clock() + COUNTDOWN_SECONDS;
    }
    // The deadline is an absolute clock time, but the battle starts only while this screen is on
    // top; if it passes under another state, the start waits until the screen is on top again.
    if (gameMode == 1 && countdownEnd != 0.0 && g_clock() >= countdownEnd && top) {
        startLocalBattle();
        // The countdown doesn't start again during the fade, because showing zero has already
        // cleared the aux flag.
        countdownEnd = 0.0;
    }
}

void MenuBattleIntroState::exit()
{
    GuiLock lock;
    if (CEGUI::Window* root = getRootWindow()) {
        showWindow(root, false);
        releaseWindowTree(root);
    }
    // The window pointers and the navigation are dropped here, before releaseFace gives back the
    // layout they point into.
    reset();
    if (background) SceneActorPool::release(background);
    background = nullptr;
    MenuState::exit();
    releaseFace();
}

void createBattleIntroState(Engine* engine)
{
    auto* screen = new MenuBattleIntroState;
    screen->engine = engine;
    MenuBattleIntroState::setInstance(screen);
    // A campaign battle the map begins opens on the intro's adventure face.
    setMapBattleOpener([](int32_t) {
        // The instance is looked up when the map calls, not captured, so a missing screen simply
        // opens nothing.
        if (MenuBattleIntroState* intro = MenuBattleIntroState::instance()) GameStateMachine::change(intro);
    });
}

void forgetBattleIntroState(Engine*)
{
    // The opener is removed before the screen is deleted, so the map can't ask for it afterwards.
    // The instance owns the screen made in createBattleIntroState, and deleting it here is what
    // frees it.
    setMapBattleOpener(nullptr);
    delete MenuBattleIntroState::instance();
    MenuBattleIntroState::setInstance(nullptr);
}
