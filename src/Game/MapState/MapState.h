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
#include <vector>

#include "FixedPool.h"

class Actor;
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

class MapState {
public:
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

    // ---- camera start points ----
    static void setCameraStart(int32_t map, int32_t node, float depth);
    static CameraStart getCameraStart(int32_t map);
    static const std::map<uint16_t, CameraStart>& cameraStarts();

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
};
