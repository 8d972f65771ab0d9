// The map state's life cycle: construction, the preload of an area, enter and exit, the start of a
// campaign's script, map-change requests and the reset of the whole adventure.
#include <string>

#include "src/Game/MapState/actors/Actor.h"
#include "src/Game/MapState/actors/ActorServices.h"
#include "BattleReturn.h"
#include "CampaignObjectives.h"
#include "src/Game/MapState/actors/HeroParty.h"
#include "src/Game/MapState/actors/MapActors.h"
#include "src/Game/MapState/view/MapCamera.h"
#include "src/Game/MapState/view/MapMarkers.h"
#include "MapServices.h"
#include "MapState.h"
#include "MapStateHost.h"
#include "src/Game/MapState/actors/Walker.h"
#include "ZoneResource.h"
#include "foundation/Effects/SceneActor.h"
#include "foundation/Menu/SpritePathTable.h"
#include "src/Script/Script.h"
#include "src/Saves/SaveGame.h"
#include "src/Script/ScriptProcess.h"

namespace {

// The constructor sets this, and the destructor clears it only while it still points at the state
// being destroyed, so a state made later stays registered.
MapState* s_instance = nullptr;
MapStateHost s_neutralHost;
// Never null: setMapStateHost turns null into the neutral host, so callers use mapStateHost()
// without a check. The installed host is not owned and has to outlive its use here.
MapStateHost* s_host = &s_neutralHost;

// Adventure-profile stat 0 holds the campaign; hero-profile stat 0 the faction.
constexpr int32_t ADVENTURE_CAMPAIGN = 0;
constexpr int32_t HERO_FACTION = 0;
constexpr int32_t HERO_LEVEL = 1;
constexpr int32_t HERO_LIFE = 2;
constexpr int32_t HERO_PORTRAIT = 5;
constexpr int32_t HERO_CAMPAIGN_CODE = 6;

int32_t campaign() { return actorServices().adventureProfileStat(ADVENTURE_CAMPAIGN); }

// The type byte of the registry record named by global 71; -1 when there is none.
int32_t partyObjectType()
{
    // preload asks for this before placeArea has restored the actors and after the party actor was
    // cleared, so the type is read from the registry record and not from an actor.
    const MapActorRecord* record = MapActors::getRecord(Script::getGlobal(GLOBAL_HERO_ACTOR));
    return record ? record->type : -1;
}

// Without a context the preload cannot be stopped. A context without a mutex has its flag read
// directly; with one the question goes through isAborted.
bool aborted(PreloadContext* context)
{
    if (!context) return false;
    if (!context->mutex) return context->abort;
    return context->isAborted();
}

// Indexed by campaign 0 to 5; campaigns 0 and 1 share a sprite, and campaignFadeSprite answers
// entry 0 for a number outside the range.
const char* const kFadeSprites[6] = {"sprite_fade_effect_thessil", "sprite_fade_effect_thessil",
                                     "sprite_fade_effect_corvale", "sprite_fade_effect_velg",
                                     "sprite_fade_effect_kazmir", "sprite_fade_effect_orrath"};

const char* campaignFadeSprite(int32_t c) { return c >= 0 && c < 6 ? kFadeSprites[c] : kFadeSprites[0]; }

}  // namespace

MapStateHost& mapStateHost() { return *s_host; }
void setMapStateHost(MapStateHost* host) { s_host = host ? host : &s_neutralHost; }

// The sprite-table row whose sheet folder is the name; -1 when the table has none.
int32_t spriteRowByName(const char* name)
{
    // The slashes on both sides make the whole folder name match: "/sprite_hud_units/" is not
    // found in a path holding "/sprite_hud_units_bckground/", which the bare name would hit.
    const std::string wanted = std::string("/") + name + "/";
    // The scan stops before the font rows and the first matching row wins. It builds a string for
    // each row it visits, so it suits loading and not work done on each frame.
    for (int32_t i = 0; i < SPRITE_PATH_FIRST_FONT_ROW; ++i)
        if (std::string(spritePathTable[i]).find(wanted) != std::string::npos) return i;
    return -1;
}

MapState* MapState::instance() { return s_instance; }

MapState::MapState()
{
    displayName = "MAP STATE";
    s_instance = this;
    resetFrameFields();
    m_mapIndex = -1;
    m_camera = new MapCamera;
    m_camera->init();
    setMapFlag(false, 0xFF);
    setMapFlag(true, 15);
    m_connections.loadFile();
    m_packs.loadFile();
}

MapState::~MapState()
{
    useTriggers().releaseAll();
    arrivalTriggers().releaseAll();
    passTriggers().releaseAll();
    delete m_camera;
    if (s_instance == this) s_instance = nullptr;
}

// Used by the constructor, preload and exit. Sprite pointers are only set to null here, not
// destroyed, so exit destroys the HUD, the fade sprites and the talk icon before it calls this.
void MapState::resetFrameFields()
{
    m_battleCountdown = 0.0f;
    m_battleFadeStarted = false;
    setPartyActor(nullptr);
    m_moveTarget = -1;
    m_targetReached = true;
    m_moveRequest = 0;
    m_useOnArrival = false;
    m_talkMode = 3;
    m_talkActor = -1;
    m_talkIcon = nullptr;
    for (Sprite*& s : m_hudSprites) s = nullptr;
    for (bool& t : m_hudTextMade) t = false;
    m_fadeSprites[0] = m_fadeSprites[1] = nullptr;
    m_whiteFade = true;
    m_fadeInOnEnter = false;
    m_hudFadeOutStarted = false;
}

// ---- current map ----

void MapState::applyCampaignSettings(int32_t c)
{
    // Indexed by campaign: campaign 3 stores code 6 in the hero profile and loads string group 4.
    // A campaign outside 0 to 5 changes neither.
    static const int32_t codes[6] = {4, 4, 0, 6, 2, 8};
    if (c < 0 || c > 5) return;
    mapStateHost().setHeroStat(HERO_CAMPAIGN_CODE, codes[c]);
    mapStateHost().loadStringGroup(c + 1);
}

// ---- hero variants ----

bool MapState::shiftsEarlyDialogue() const
{
    // For faction 0 preload turns a true answer into portrait 4 in place of portrait 0.
    return partyObjectType() >= 0 && campaign() == 2 && partyObjectType() == 123;
}

bool MapState::forcesDialogue34() const
{
    const int32_t c = campaign();
    // One of three conditions is enough: campaign 5, map 232, or campaign 3 with a party record of
    // type 10. For faction 3 preload then picks portrait 34 in place of 26.
    return c == 5 || getCurrentMap() == 232 || (partyObjectType() >= 0 && c == 3 && partyObjectType() == 10);
}

bool MapState::forcesDialogue45(int32_t dialogueId) const
{
    const int32_t c = campaign();
    // Campaign 2 is ruled out before the party type is looked at, so there a missing record does
    // not answer true as it does in the other campaigns.
    if (c == 2) return false;
    const int32_t type = partyObjectType();
    if (type < 0) return true;
    // With a record present, campaign 4 and type 5 answer true for dialogue 37 or for -1, and
    // false for, say, dialogue 12.
    return (dialogueId == -1 || dialogueId == 37) && c == 4 && type == 5;
}

void MapState::applyHeroLevel()
{
    MapStateHost& host = mapStateHost();
    // With global 73 set the hero gets the full life of his faction and level; with 0 he keeps
    // what the last battle left him. placeArea calls this only when that remainder is above zero.
    if (Script::getGlobal(73) != 0)
        host.setHeroStat(HERO_LIFE, host.heroLifeAtLevel(host.heroStat(HERO_FACTION), host.heroStat(HERO_LEVEL)));
    else
        host.setHeroStat(HERO_LIFE, host.lastBattleLife());
}

// ---- preload ----

void MapState::preload(PreloadContext* context)
{
    MapStateHost& host = mapStateHost();
    // These resets and the portrait stat below come before the first abort check, so they take
    // effect even in a preload that is stopped at once. A later stop keeps the steps already done.
    resetFrameFields();
    m_fadeFlag = false;
    m_transition = false;
    m_firstFrameDone = false;
    m_cameraPlaced = false;
    m_useOnArrival = false;

    const int32_t faction = host.heroStat(HERO_FACTION);
    const int32_t c = campaign();
    int32_t portrait = 0;
    switch (faction) {
    case 0: portrait = shiftsEarlyDialogue() ? 4 : 0; break;
    case 1:
        // The same choice as forcesDialogue45(-1): campaign 2 gives 37, a missing party record or
        // type 5 in campaign 4 gives 45, and the rest give 37.
        if (c == 2) portrait = 37;
        else portrait = (partyObjectType() < 0 || (c == 4 && partyObjectType() == 5)) ? 45 : 37;
        break;
    case 2: portrait = 11; break;
    case 3: portrait = (c == 5 || forcesDialogue34()) ? 34 : 26; break;
    case 4: portrait = 19; break;
    default: break;
    }
    host.setHeroStat(HERO_PORTRAIT, portrait);

    // Step 0: the zone beside the area's picture.
    if (aborted(context)) return;
    // A preload over one that no exit ended loads the area anew: the actors standing on the old zone
    // go with it, and the restore below places them again.
    if (ZoneResource* previous = getCurrentZone()) {
        MapActors::releaseAllActors();
        // Both references to the old zone are dropped before it is deleted, so neither the map nor
        // the actors' tables point at freed memory if the load below fails.
        setCurrentZone(nullptr);
        Actor::setZoneTables(nullptr);
        delete previous;
    }
    std::string folder = mapPicturePath(m_mapIndex);
    // The zone file lies beside the picture: "a/b/pic.png" gives the folder "a/b/" and so
    // "a/b/map.spl". A path without a slash gives an empty folder and no zone.
    const size_t slash = folder.find_last_of("/\\");
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    ZoneResource* zone = folder.empty() ? nullptr : ZoneResource::loadFile((folder + "map.spl").c_str());
    // The preload ends here without a zone: the current zone stays null, and no background, actors
    // or HUD are made.
    if (!zone) return;
    setCurrentZone(zone);
    Actor::setZoneTables(zone);

    // Step 1: the background.
    if (aborted(context)) return;
    host.createBackground(m_mapIndex);
    m_firstFrameDone = false;
    m_startDelayDone = false;

    // Step 2: the area's actors, party, camera and decor.
    if (aborted(context)) return;
    placeArea();

    // Step 3: the HUD, built unseen.
    if (aborted(context)) return;
    host.setHudFadeLevel(0.0f, 0.0f);
    buildHud();

    // Step 4: the area's resources.
    if (aborted(context)) return;
    loadPortraits();

    // Step 5: the map's menus.
    if (aborted(context)) return;
    host.loadMapMenus(faction, m_mapIndex);
    // Cleared once the menus are loaded; resetAdventure sets it again when it unloads them.
    m_packPortraitsNeedLoading = false;

    // Step 6: the fade sprites.
    if (aborted(context)) return;
    MapPresentation& p = mapPresentation();
    // Both fade sprites use rows that loadPortraits asked for in step 4, so this step has to stay
    // after it.
    m_fadeSprites[0] = p.createSpriteFromTable(spriteRowByName("sprite_fade_effect_adv_hud"), 0, 0, 0);
    m_fadeSprites[1] = p.createSpriteFromTable(spriteRowByName(campaignFadeSprite(c)), 0, 0, 0);
    host.setOverlayFadeLevel(0.0f, 0.0f);
}

// Expects the new zone to be current. The actors are restored first, because the camera below
// looks for the hero among them; then the map's remembered changes are laid over the freshly
// loaded nodes and decor.
void MapState::placeArea()
{
    MapPresentation& p = mapPresentation();
    const int32_t map = getCurrentMap();
    for (int32_t i = 0; i < exitMarkers().count(); ++i) {
        ExitMarker* m = exitMarkers().at(i);
        // The marker's direction, 0 to 3, is also its animation number. Markers of other maps and
        // those without a sprite are passed over.
        if (m->map == map && m->sprite && m->direction < 4) p.playAnimation(m->sprite, m->direction);
    }

    if (m_battleReturn) {
        MapStateHost& host = mapStateHost();
        // Life left means the battle was won and the hero keeps his result. With none left
        // BattleReturn decides where things stand again, and the hero is given full life further
        // down.
        if (host.lastBattleLife() > 0) {
            MapActors::restore();
            applyHeroLevel();
        } else {
            BattleReturn::restore();
            const int32_t noFade = Script::getGlobal(72);
            // Global 72 holds a map number or -1 for none. If it names this map it is used up
            // here, so it does not affect a later return.
            if (noFade != -1) {
                m_fadeInOnEnter = true;
                if (noFade == map) Script::setGlobal(72, -1);
            }
            // The death screen needs return mode 1 and a life of exactly 0; a negative life
            // restores the area without it.
            if (BattleReturn::getReturnMode() == 1 && host.lastBattleLife() == 0)
                host.pushScreen(MAP_SCREEN_DEATH, 0, 0);
            host.setHeroStat(HERO_LIFE, host.heroLifeAtLevel(host.heroStat(HERO_FACTION), host.heroStat(HERO_LEVEL)));
        }
        // A main script that is running and not yet paused is put on hold before mapInit starts
        // below; one that has ended is left alone.
        if (m_mainProcess && m_mainProcess->running && !m_mainProcess->paused) m_mainProcess->paused = true;
        // After a win the fade is left out only if global 72 names this map: with 12 there on map
        // 12 the flag keeps the false from resetFrameFields. After a loss on map 12 the same value
        // has just become -1, so the fade is asked for.
        if (Script::getGlobal(72) != map) m_fadeInOnEnter = true;
        // The return stays pending only if global 74 is set, the hero lived and the battle kind
        // was not 1. The kind is read here, so it may be cleared only afterwards.
        if (Script::getGlobal(74) == 0 || host.lastBattleLife() < 1 || m_battleKind == 1) m_battleReturn = false;
        m_battleKind = 0;
        Script::startProcessByName("mapInit", false);
    } else {
        MapActors::restore();
    }

    heroParty().setDirection(-1, false);
    for (int32_t i = 0; i < blockedDirections().count(); ++i) {
        const BlockedDirection* b = blockedDirections().at(i);
        if (b->map != map) continue;
        // The nodes come new from the zone file on each load, so the blocks kept in the table have
        // to be applied again each time.
        if (MapNode* node = findNodeByIndex(b->node)) node->blockDirection(b->direction);
    }

    const CameraStart start = getCameraStart(map);
    // A negative node means the map has no camera start of its own, and the camera goes to the
    // hero if he was restored on this map. Otherwise nothing is placed here and m_cameraPlaced
    // stays false.
    if (start.node < 0) {
        const int32_t hero = Script::getGlobal(GLOBAL_HERO_ACTOR);
        if (hero >= 0 && MapActors::find(hero)) {
            controlActor(hero, 3, 0);
            setCamera(0, hero, CAMERA_INSTANT, 0.0f);
            // Asked for after controlActor, because preload cleared the party actor at its start.
            if (Actor* party = getPartyActor())
                actorServices().setCameraPosition(party->getTrackedX(), party->getTrackedY());
            m_cameraPlaced = true;
        }
    }

    ZoneResource* zone = getCurrentZone();
    for (int32_t i = 0; i < MAX_RESOURCE_NODES; ++i) {
        const MapNodePair& used = resourceNodes()[i];
        if (used.map != map) continue;
        const MapNode* node = findNodeByIndex(used.node);
        // A node may have no decor, with a negative index, and an index past the zone's list is
        // skipped as well.
        if (node && zone && node->decorIndex >= 0 && node->decorIndex < static_cast<int32_t>(zone->decor().size()))
            p.playAnimation(zone->decor()[static_cast<size_t>(node->decorIndex)].sprite, 2);
    }
    for (int32_t i = 0; i < decorAnimations().count(); ++i) {
        const DecorAnimation* d = decorAnimations().at(i);
        if (d->map == map) setDecorAnimation(d->map, d->key, d->decor, d->animation);
    }
    // Set last, once actors, camera and decor are in place; exit clears it.
    m_mapReady = true;
}

void MapState::loadPortraits()
{
    std::vector<int32_t> rows;
    std::vector<int32_t> fonts;
    // A name the sprite table does not have is left out, so no row of -1 reaches the host.
    const auto add = [&rows](const char* name) {
        const int32_t row = spriteRowByName(name);
        if (row >= 0) rows.push_back(row);
    };
    // Pack entries already carry row and font numbers and need no lookup by name; entries of other
    // types are ignored. Rows and fonts are not checked for duplicates.
    for (const PackEntry& e : m_packs.entriesFor(m_mapIndex))
        if (e.type == PACK_SPRITE || e.type == PACK_SPRITE_B) rows.push_back(e.id);
        else if (e.type == PACK_FONT || e.type == PACK_FONT_B) fonts.push_back(e.id);
    for (const char* name : {"sprite_hud_artefact", "sprite_hud_large_artefact", "sprite_hud_units",
                             "sprite_hud_units_bckground"})
        add(name);
    const int32_t faction = mapStateHost().heroStat(HERO_FACTION);
    static const char* const portraits[5][2] = {
        {"sprite_advhud_portrait_galdrum", "sprite_advhud_portrait_tavrin"},
        {"sprite_advhud_portrait_rovan", "sprite_advhud_portrait_kazmirrovan"},
        {"sprite_advhud_portrait_mirell", nullptr},
        {"sprite_advhud_portrait_elsveth", "sprite_advhud_portrait_velgelsveth"},
        {"sprite_advhud_portrait_ilvessa", nullptr}};
    static const char* const artifacts[5] = {"sprite_artifact_corvale_small", "sprite_artifact_kazmir_small",
                                             "sprite_artifact_thessil_small", "sprite_artifact_velg_small",
                                             "sprite_artifact_orrath_small"};
    static const char* const units[5] = {"sprite_corvale_units_hud", "sprite_kazmir_units_hud",
                                         "sprite_thessil_units_hud", "sprite_velg_units_hud",
                                         "sprite_orrath_units_hud"};
    if (faction >= 0 && faction < 5) {
        // The second portrait is null for factions that have only one.
        for (const char* name : portraits[faction])
            if (name) add(name);
        add(units[faction]);
    }
    // An unknown faction gets no portrait or unit sheets but still gets artifact sheet 2.
    add(faction >= 0 && faction < 5 ? artifacts[faction] : artifacts[2]);
    add(campaignFadeSprite(campaign()));
    for (const char* name :
         {"sprite_fade_effect_adv_hud", "sprite_shadow_core", "sprite_shadow_elite", "sprite_shadow_champion",
          "sprite_adventure_poof", "sprite_portalpoof_effect", "sprite_enemy_teleport",
          "sprite_battle_cloud_small", "sprite_battle_cloud_big", "sprite_dialoguebox_frame",
          "sprite_dialoguebox_arrow_up", "sprite_dialoguebox_arrow_down", "sprite_left_piece_tab",
          "sprite_right_piece_tab", "sprite_middle_piece_tab", "sprite_icon_talk", "sprite_icon_sidequest",
          "sprite_icon_shield_xbox"})
        add(name);
    for (int32_t f : {34, 10, 6, 46, 25, 21, 19}) fonts.push_back(f);
    mapStateHost().loadResources(rows, fonts);
}

// ---- enter, exit ----

void MapState::enter()
{
    // Only the sounds are left for entering, since preload has built the rest; exit unloads them
    // again.
    mapStateHost().loadSoundGroups(campaign());
}

void MapState::exit()
{
    MapStateHost& host = mapStateHost();
    // The camera lets go of its target before the actors are released further down.
    actorServices().setCameraFollowTarget(nullptr);
    host.unloadSoundGroups();
    destroyHud();
    MapPresentation& p = mapPresentation();
    for (Sprite*& s : m_fadeSprites) {
        p.destroySprite(s);
        s = nullptr;
    }
    p.destroySprite(m_battleCloud);
    m_battleCloud = nullptr;
    p.destroySprite(m_talkIcon);
    m_talkIcon = nullptr;
    host.releaseBackground();
    ZoneResource* zone = getCurrentZone();
    for (int32_t i = 0; i < exitMarkers().count(); ++i) {
        ExitMarker* m = exitMarkers().at(i);
        p.destroySprite(m->sprite);
        // The marker itself stays in its table, as it belongs to the adventure and not to the
        // visit; only its sprite goes.
        m->sprite = nullptr;
    }
    // The actors go before the zone they stand on. The registry is kept, unlike in unloadAll, so a
    // later preload can restore them.
    MapActors::releaseAllActors();
    setCurrentZone(nullptr);
    Actor::setZoneTables(nullptr);
    delete zone;
    m_mapReady = false;
    resetFrameFields();
    // The sheets are released after the sprites drawn from them have been destroyed.
    host.releaseResources();
    // preload set the HUD level to 0, so it is put back to full for whatever state comes next.
    host.setHudFadeLevel(1.0f, 0.0f);
}

// Goes further than exit: it also empties the actor registry and the map markers, so a later
// restore finds nothing from this adventure.
void MapState::unloadAll()
{
    destroyHud();
    MapPresentation& p = mapPresentation();
    p.destroySprite(m_talkIcon);
    m_talkIcon = nullptr;
    p.destroySprite(m_battleCloud);
    m_battleCloud = nullptr;
    mapStateHost().releaseBackground();
    for (int32_t i = 0; i < exitMarkers().count(); ++i) {
        p.destroySprite(exitMarkers().at(i)->sprite);
        exitMarkers().at(i)->sprite = nullptr;
    }
    ZoneResource* zone = getCurrentZone();
    setCurrentZone(nullptr);
    Actor::setZoneTables(nullptr);
    delete zone;
    setPartyActor(nullptr);
    MapActors::clearAll();
    MapMarkers::clearWidgets();
    MapMarkers::clear();
}

// ---- campaign script, map changes, reset ----

void MapState::startCampaignScript()
{
    const int32_t c = campaign();
    // Read before the campaign script is loaded, because loading may give the globals new starting
    // values.
    const int32_t remembered = Script::getGlobal(GLOBAL_CURRENT_MAP);
    applyCampaignSettings(c);
    Script::loadCampaignScript(c);
    if (Script::isLevelLoaded()) {
        // A loaded save's chapter globals replace the starting values the part has just been given.
        SaveGame::restoreCampaignPartGlobals(c);
        // A remembered number outside the map range is ignored and the current map stays as it is.
        if (remembered >= 0 && remembered < MAP_INDEX_COUNT) setCurrentMap(remembered);
        // Started after the globals and the current map are in place, so the main script finds
        // them from its first step.
        m_mainProcess = Script::startProcessByName("main", false);
    }
    m_hudMode = 1;
    // Global 65 becomes a plain 1 or 0 from global 66, which resetAdventure sets to 0.
    Script::setGlobal(65, Script::getGlobal(66) != 0 ? 1 : 0);
}

void MapState::hideHudForScript()
{
    m_hudMode = 0;
    // The flag keeps a second call from starting the one-second fade again. Off the stack only the
    // mode changes and the flag stays clear, so a later call can still fade.
    if (mapStateHost().isMapOnStack() && !m_hudFadeOutStarted) {
        mapStateHost().setHudFadeLevel(0.0f, 1.0f);
        m_hudFadeOutStarted = true;
    }
}

// The HUD comes back through onScriptEnded, which the script services call when a triggered script
// ends.
void MapState::loadMap()
{
    hideHudForScript();
    Script::startProcessByName("loadmap", true);
}

void MapState::onScriptEnded(ScriptProcess* process)
{
    // While the HUD waits for the main script, the end of another script is ignored; the end of
    // main clears the wait and falls through to show the HUD.
    if (m_hudWaitsForMain) {
        if (process != m_mainProcess) return;
        m_hudWaitsForMain = false;
    }
    m_hudMode = 1;
    restoreHud();
}

void MapState::resetAdventure()
{
    MapStateHost& host = mapStateHost();
    host.unloadMapMenus();
    m_packPortraitsNeedLoading = true;
    host.stopCameraShake();
    m_battleReturn = false;
    Script::setGlobal(66, 0);
    Script::setGlobal(64, 1);
    Script::setGlobal(72, -1);
    resetTables();
    MapActors::clearAll();
    heroParty().reset();
    MapMarkers::clear();
    BattleReturn::reset();
    resetResourceNodes();
    CampaignObjectives::reset();
    // The pointer is dropped before the level is unloaded, so it does not outlast the script it
    // refers to; startCampaignScript sets it anew.
    m_mainProcess = nullptr;
    Script::unloadLevel();
}
