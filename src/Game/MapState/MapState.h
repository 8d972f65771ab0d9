// The adventure map's game state: its life cycle (preload, enter, exit, map changes, the adventure
// reset), its frame (input, party moves, node use, the battle countdown) and its HUD, plus the
// campaign-wide tables and the queries on the current zone.
//
// The map state's campaign-wide tables and its queries on the current zone. Scripts attach
// triggers, exits, blocked directions, decor animations and camera points to map nodes of every
// area; each record names its area by map index and its node by node index, so the tables hold the
// records of every area at once and each consumer filters by the current map.
//
// The tables outlive map changes; resetTables (part of the adventure reset) empties them. Adding to
// a full pool drops the request.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "src/Util/FixedPool.h"
#include "MapDataFiles.h"
#include "foundation/GameStateMachine/GameState.h"

class Actor;
class MapCamera;
class ScriptProcess;
class MapNode;
class Sprite;
class ZoneResource;

struct UseTrigger {
    uint8_t map, node, function, flags;   // flags: bit 7 the caller's flag, bits 0-6 the priority
    uint32_t extra;
};

struct NodeTrigger {   // arrival and pass triggers
    uint8_t map, node, function, flags;   // flags: bit 7 only
};

struct ExitMarker {
    uint8_t map, node, direction;
    Sprite* sprite;
};

struct BlockedDirection {
    uint8_t map, node, direction;
};

struct DecorAnimation {
    uint8_t map, key, decor, animation;
};

struct ChoiceEntry {
    int32_t function;   // -1: none
    int32_t value;
    uint8_t key, textId;
};

struct MapNodePair {
    uint8_t map, node;
};

struct CameraStart {
    int32_t node;    // -1: the map has no start point
    float depth;
};

constexpr int32_t MAX_USE_TRIGGERS = 48;
constexpr int32_t MAX_ARRIVAL_TRIGGERS = 10;
constexpr int32_t MAX_PASS_TRIGGERS = 10;
constexpr int32_t MAX_EXIT_MARKERS = 20;
constexpr int32_t MAX_BLOCKED_DIRECTIONS = 10;
constexpr int32_t MAX_DECOR_ANIMATIONS = 24;
constexpr int32_t MAX_CHOICE_ENTRIES = 10;
constexpr int32_t MAX_RESOURCE_NODES = 20;
constexpr int32_t MAX_SAVED_CAMERA_STARTS = 15;
constexpr int32_t MAX_SAVED_FREE_CAMERA_NODES = 50;
// A trigger whose flags byte is below this fires once and is released afterwards.
constexpr uint8_t TRIGGER_KEEP_FLAGS = 16;

// Named positions of the HUD elements, computed by layoutHud.
enum HudElement : int32_t {
    HUD_PORTRAIT,
    HUD_ARTIFACT_SMALL,
    HUD_ARTIFACT_LARGE,
    HUD_ARTIFACT_ICON,
    HUD_UNIT_PANEL,
    HUD_UNIT_BACKGROUND_1,
    HUD_UNIT_BACKGROUND_2,
    HUD_CORE_SLOT_1,
    HUD_CORE_SLOT_2,
    HUD_CORE_SLOT_3,
    HUD_SPECIAL_SLOT_1,
    HUD_SPECIAL_SLOT_2,
    HUD_BACKGROUND,
    HUD_REVEAL_BUTTON,
    HUD_SPRITE_COUNT = 20,
};

enum HudText : int32_t {
    HUD_TEXT_LIFE,
    HUD_TEXT_EXPERIENCE,
    HUD_TEXT_LEVEL,
    HUD_TEXT_QUANTITY_1,
    HUD_TEXT_QUANTITY_2,
    HUD_TEXT_GOLD,
    HUD_TEXT_ORE,
    HUD_TEXT_GEMS,
    HUD_TEXT_COUNT = 9,
};

enum RevealState : int32_t { REVEAL_CLOSED = -1, REVEAL_OPENING = 0, REVEAL_OPEN = 1, REVEAL_CLOSING = 2 };

constexpr float CAMERA_WALK_SPEED = 42.666668f;
constexpr int32_t CAMERA_INSTANT = 16777215;

class MapState : public GameState {
public:
    MapState();
    ~MapState() override;

    // The one map state, null before it is made; the script commands reach it here.
    static MapState* instance();

    // ---- life cycle ----
    void update(float frameTime) override;
    void enter() override;
    void preload(PreloadContext* context) override;
    void exit() override;

    int32_t getMapIndex() const { return m_mapIndex; }
    // Campaign 0..5: the hero's campaign code and the campaign's string group.
    void applyCampaignSettings(int32_t campaign);
    void startCampaignScript();
    // Requests an area change: the HUD hides and the "loadmap" script function runs.
    void loadMap();
    void onScriptEnded(ScriptProcess* process);
    void resetAdventure();
    void unloadAll();
    void applyHeroLevel();
    bool shiftsEarlyDialogue() const;
    bool forcesDialogue34() const;
    bool forcesDialogue45(int32_t dialogueId) const;
    const MapConnections& connections() const { return m_connections; }
    const MapPacks& packs() const { return m_packs; }

    // ---- frame, node use, input ----
    void useNode(int32_t node);
    void handleInput();
    void moveParty(int32_t node);
    void controlActor(int32_t actorId, int32_t operation, int32_t value);
    void setCamera(int32_t operation, int32_t a, int32_t b, float value);
    void beginBattle(int32_t battleKind, int32_t cloudKind);
    // The hero stops where he stands and meets the enemy profile in a battle (the campaign
    // script's battles and the map lessons' practice bouts).
    void beginProfileBattle(int32_t enemyProfile, int32_t cloudKind);
    void startBattle();
    // The node under a map position, null when none.
    MapNode* pickNodeAt(float x, float y);
    MapNode* pickResourceAt(float x, float y);
    void followWalk();
    Actor* getActor(int32_t id) const;
    void removeActor(int32_t id);
    int32_t actorInfo(int32_t id, int32_t what) const;
    bool offerResourceTutorial();

    // ---- HUD ----
    void layoutHud();
    void buildHud();
    void setHudMode(int32_t mode);
    int32_t getHudMode() const { return m_hudMode; }
    void restoreHud();
    // The adventure's gold, ore and gems were changed from over the map (a reward popup): a HUD
    // that is up shows them at once; none is made here.
    void refreshResourceFigures();
    void fadeOutHud();
    void setMapVisible(bool visible);
    void resetHudState() {}
    bool requestHudRefresh() { return true; }
    int32_t heroPortraitSprite(int32_t faction) const;
    void showTalkIcon(int32_t actorId);
    void hideTalkIcon();
    void refreshTalkIcon();
    void updateTalkIcon(float dt);
    Sprite* placeSprite(int32_t spriteIndex, float x, float y, float lift, bool keepDepth);
    Sprite* showSprite(int32_t spriteIndex, int32_t node, bool keepDepth);
    void advanceHudReveal(float dt);
    int32_t revealState() const { return m_revealState; }
    Sprite* hudSprite(int32_t element) const { return m_hudSprites[element]; }
    float hudX(int32_t element) const { return m_hudX[element]; }
    float hudY(int32_t element) const { return m_hudY[element]; }
    const std::string& hudText(int32_t text) const { return m_hudTexts[text]; }
    int32_t talkIconActor() const { return m_talkActor; }
    int32_t talkIconMode() const { return m_talkMode; }
    Sprite* talkIconSprite() const { return m_talkIcon; }

    // ---- what the script commands read and set ----
    int32_t getMoveTarget() const { return m_moveTarget; }
    int32_t getMoveRequest() const { return m_moveRequest; }
    float getBattleCountdown() const { return m_battleCountdown; }
    int32_t getBattleKind() const { return m_battleKind; }
    bool isBattleReturn() const { return m_battleReturn; }
    void setBattleReturn(bool value) { m_battleReturn = value; }
    void setWhiteFade(bool value) { m_whiteFade = value; }
    bool isWhiteFade() const { return m_whiteFade; }
    void setFadeInOnEnter(bool value) { m_fadeInOnEnter = value; }
    bool isMapReady() const { return m_mapReady; }
    void setTransition(bool value) { m_transition = value; }
    void setFadeFlag(bool value) { m_fadeFlag = value; }
    void setHudWaitsForMainScript(bool value) { m_hudWaitsForMain = value; }
    void setUseOnArrival(bool value) { m_useOnArrival = value; }
    MapCamera& camera() { return *m_camera; }
    ScriptProcess* mainProcess() const { return m_mainProcess; }

    // ---- the tables and zone (module-wide) ----
    // ---- current map and zone ----
    // Sets the current map index and mirrors it into script global 59.
    static void setCurrentMap(int32_t map);
    static int32_t getCurrentMap();
    static void setCurrentZone(ZoneResource* zone);
    static ZoneResource* getCurrentZone();

    // ---- the party actor, actor ids and the party's way ----
    // The actor the player controls (script global 71's), null when the map has no party.
    static void setPartyActor(Actor* actor);
    static Actor* getPartyActor();
    // The first id from 1 upwards that is not the hero's (global 71), no party member's and not in
    // the actor registry; ids run up to 32766 (-1 when every one is taken).
    static int32_t newActorId();
    // The party actor's last two previous nodes: the older one takes the newer, the newer the node.
    static void rememberPartyNode(int32_t node);
    static int32_t olderPartyNode();
    static int32_t newerPartyNode();

    // ---- queries on the current zone ----
    static MapNode* findNodeByIndex(int32_t index);
    // Among the nodes with at least one direction neighbour, the nearest to (x, y); -1 when x or y
    // is negative or there is none. Ties keep the earlier node.
    static int32_t nearestLinkedNode(int32_t x, int32_t y);
    // The same over the resource nodes (kinds 1..3).
    static int32_t nearestResourceNode(int32_t x, int32_t y);

    // ---- use, arrival and pass triggers ----
    static void addUseTrigger(int32_t map, int32_t node, int32_t function, int32_t flagBit,
                              int32_t priority, int32_t highExtra, int32_t lowExtra);
    static void addArrivalTrigger(int32_t map, int32_t node, int32_t function, int32_t flagBit);
    static void addPassTrigger(int32_t map, int32_t node, int32_t function, int32_t flagBit);
    static void removeNodeTriggers(int32_t map, int32_t node, int32_t function);
    static bool hasNodeTrigger(int32_t map, int32_t node, int32_t function);
    // The use trigger a use of the node runs: the first record of the node unless a later one has
    // a strictly higher priority (then the first such later record). Null when none.
    static UseTrigger* findUseTrigger(int32_t map, int32_t node);
    static NodeTrigger* findArrivalTrigger(int32_t map, int32_t node);
    static NodeTrigger* findPassTrigger(int32_t map, int32_t node);
    // After a trigger fired: released unless its flags keep it.
    static void releaseFiredUseTrigger(UseTrigger* trigger);
    static void releaseFiredArrivalTrigger(NodeTrigger* trigger);
    static void releaseFiredPassTrigger(NodeTrigger* trigger);

    // ---- exit markers ----
    static void addExitMarker(int32_t map, int32_t node, int32_t direction);
    static void removeExitMarkers(int32_t map, int32_t node);
    static bool hasExitMarker(int32_t map, int32_t node, int32_t direction, bool anyDirection);
    static int32_t exitMarkerDirection(int32_t map, int32_t node);

    // ---- blocked directions ----
    static void setDirectionBlocked(int32_t map, int32_t node, int32_t direction, bool blocked);

    // ---- decor animations ----
    static Sprite* setDecorAnimation(int32_t map, int32_t key, int32_t decor, int32_t animation);
    static int32_t getDecorAnimation(int32_t map, int32_t key, int32_t decor);
    static Sprite* getDecorSprite(int32_t map, int32_t decor);

    // ---- choice entries ----
    // The position of the entry with that key (existing or new); -1 when the pool is full.
    static int32_t addChoiceEntry(int32_t key, int32_t textId, int32_t function, int32_t value);
    static void takeChoiceEntry(int32_t key);
    static int32_t choiceEntryKey(int32_t position);
    static int32_t choiceEntryValue(int32_t key);

    // ---- used resource nodes ----
    static bool isResourceNodeUsed(int32_t map, int32_t node);
    // Records the pair in the first free slot; false when all 20 are taken.
    static bool markResourceNodeUsed(int32_t map, int32_t node);
    static void resetResourceNodes();
    static MapNodePair* resourceNodes();   // MAX_RESOURCE_NODES pairs, free slots have map 255

    // ---- free-camera nodes ----
    static void addFreeCameraNode(int32_t map, int32_t node);
    static void removeFreeCameraNode(int32_t map, int32_t node);
    static bool isFreeCameraNode(int32_t map, int32_t node);
    static const std::vector<MapNodePair>& freeCameraNodes();
    static void clearFreeCameraNodes();

    // ---- camera start points ----
    static void setCameraStart(int32_t map, int32_t node, float depth);
    static CameraStart getCameraStart(int32_t map);
    static const std::map<uint16_t, CameraStart>& cameraStarts();
    static void clearCameraStarts();

    // ---- map-state flag byte (HUD options; bit 3 shows the HUD's unit slots) ----
    static void setMapFlag(bool set, int32_t bits);
    static uint8_t getMapFlags();

    // ---- the pools, for the campaign save ----
    static FixedPool<UseTrigger>& useTriggers();
    static FixedPool<NodeTrigger>& arrivalTriggers();
    static FixedPool<NodeTrigger>& passTriggers();
    static FixedPool<ExitMarker>& exitMarkers();
    static FixedPool<BlockedDirection>& blockedDirections();
    static FixedPool<DecorAnimation>& decorAnimations();
    static FixedPool<ChoiceEntry>& choiceEntries();

    // Empties every pool and list, clears the camera start points and the used-resource table.
    static void resetTables();

private:
    void resetFrameFields();
    void placeArea();
    void placeCameraOnFirstFrame();
    void loadPortraits();
    bool fireArrivalTriggers(Actor* actor, bool settle);
    bool firePassTriggers(Actor* actor);
    void updateParty();
    bool tryDirection(Actor* party);
    void hideHudForScript();
    void destroyHud();
    Sprite* makeHudSprite(int32_t element, const char* name, bool visible);
    void setHudText(int32_t text, const std::string& value);
    void serveDrawer(bool& inputEnds);

    float m_hudX[HUD_SPRITE_COUNT] = {};
    float m_hudY[HUD_SPRITE_COUNT] = {};
    float m_hudTextX[HUD_TEXT_COUNT] = {};
    float m_hudTextY[HUD_TEXT_COUNT] = {};
    int32_t m_hudMode = 0;
    int32_t m_mapIndex = -1;
    int32_t m_moveTarget = -1;
    bool m_targetReached = true;
    int32_t m_moveRequest = 0;
    bool m_useOnArrival = false;
    float m_battleCountdown = 0.0f;
    // The countdown's fade starts once: restarted every frame it would never cover the screen.
    bool m_battleFadeStarted = false;
    bool m_firstFrameDone = false;
    bool m_cameraPlaced = false;
    bool m_mapReady = false;
    bool m_hudFadeOutStarted = false;
    int32_t m_talkActor = -1;
    int32_t m_talkMode = 3;
    float m_talkTime = 0.0f;
    float m_talkTargetX = 0.0f, m_talkTargetY = 0.0f;
    Sprite* m_talkIcon = nullptr;
    bool m_battleReturn = false;
    int32_t m_battleKind = 0;
    bool m_whiteFade = true;
    bool m_fadeInOnEnter = false;
    bool m_fadeFlag = false;
    bool m_transition = false;
    bool m_hudWaitsForMain = false;
    bool m_depthToggle = false;
    bool m_headIconPhase = false;
    float m_startDelay = 0.0f;
    bool m_startDelayDone = false;
    int32_t m_revealState = REVEAL_CLOSED;
    float m_revealTimer = 0.0f;
    MapCamera* m_camera = nullptr;
    MapConnections m_connections;
    MapPacks m_packs;
    Sprite* m_hudSprites[HUD_SPRITE_COUNT] = {};
    std::string m_hudTexts[HUD_TEXT_COUNT];
    bool m_hudTextMade[HUD_TEXT_COUNT] = {};
    bool m_packPortraitsNeedLoading = true;
    Sprite* m_fadeSprites[2] = {};
    Sprite* m_battleCloud = nullptr;
    ScriptProcess* m_mainProcess = nullptr;
    int32_t m_lastFaction = -1;
};
