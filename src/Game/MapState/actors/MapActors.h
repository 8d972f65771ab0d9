// The registry of the adventure map's characters. One record per character (who, which type, on
// which map and node, facing, visibility, head icon, which enemy it stands for) outlives the map's
// actors: leaving a map releases the actors, entering it spawns them again from the records, and
// the campaign save stores the 50 records. The registry also owns the pool of 50 map actors and the
// encounter check that turns an enemy standing on the hero's node into a battle.
#pragma once

#include <cstdint>

#include "src/Util/FixedPool.h"

class Actor;
class MapNode;

constexpr int32_t MAX_MAP_ACTORS = 50;
constexpr int32_t MAX_ACTOR_RECORDS = 50;
constexpr int32_t MAP_ACTOR_RECORD_SIZE = 18;

enum ActorKind : int32_t {
    ACTOR_KIND_CHARACTER = 0,
    ACTOR_KIND_ENEMY = 1,
    ACTOR_KIND_ENEMY_B = 2,
    ACTOR_KIND_RANDOM_ENEMY = 3,
    ACTOR_KIND_BYSTANDER = 4,   // a character that never starts an encounter
};

struct MapActorRecord {
    int16_t id = -1;
    int16_t key = -1;
    int16_t icon = -1;
    int8_t enemy = -1;
    uint8_t type = 0;
    int16_t map = 0;
    uint8_t node = 0;        // read as a signed byte: registry nodes lie below 128
    uint8_t visible = 0;
    uint8_t kind = 0;
    int8_t leader = -1;      // the record's own id while it leads a party
    int8_t previousNode = -1;
    uint8_t facing = 0;
    uint8_t animation = 0;
    uint8_t padding = 0;

    int32_t nodeIndex() const { return static_cast<int8_t>(node); }
    // The 18 bytes of the campaign save, little-endian.
    void write(uint8_t out[MAP_ACTOR_RECORD_SIZE]) const;
    static MapActorRecord read(const uint8_t in[MAP_ACTOR_RECORD_SIZE]);
};

class MapActors {
public:
    // ---- lookups ----
    // The map actor with that id, else the party follower with that member id, else null.
    static Actor* find(int32_t id);
    static MapActorRecord* getRecord(int32_t id);
    static bool hasRecord(int32_t id);
    static int32_t findCharacterAt(int32_t map, int32_t node);
    static int32_t findKind4At(int32_t map, int32_t node);
    // The first kind-1 or kind-2 record there; its position in the record list when asked.
    static int32_t findEnemyAt(int32_t map, int32_t node, int32_t* position = nullptr);
    // The current map first, then anywhere, then the party's members; -1 when none.
    static int32_t findIdByKey(int32_t key);

    // ---- changes ----
    static void setKey(int32_t id, int32_t key);
    static void setFacing(int32_t id, int32_t facing);
    static void setPreviousNode(int32_t id, int32_t node);
    // An actor's own turn, kept in its record.
    static void recordFacing(int32_t id, int32_t facing);
    // A map actor on the zone's node; -1 when the pool is full or the node is not in the zone.
    static int32_t spawn(int32_t id, int32_t type, int32_t node);
    static int32_t spawnNew(int32_t type, int32_t node);
    // Returns the record's id; -1 when the registry is full (nothing is added then).
    static int32_t addRecord(int32_t id, int32_t kind, int32_t type, int32_t map, int32_t node, int32_t enemy,
                             int32_t key, int32_t icon, bool visible, int32_t facing, int32_t animation);
    static void removeRecord(int32_t id);
    static bool removeRecordsAt(int32_t map, int32_t node);
    static void releaseActor(int32_t id);
    static void releaseAllActors();
    static void clearAll();
    // Spawns the current map's actors from their records.
    static void restore();
    // Sends the actor to the node; false when it has no actor or can not reach it.
    static bool moveActorTo(int32_t id, int32_t node, bool onlyLinked);

    // ---- frame update ----
    static void updateAll(float dt);
    static void updateAllFades(float dt);
    static void updateAllIcons(bool hide);
    // The current node of the last actor with a head icon under the mouse; null while actors move.
    static MapNode* actorUnderMouse();
    // Starts the battle of the first enemy record at the hero's node; true when one started.
    static bool checkEncounter();
    static bool isMoveInProgress();

    // ---- the pools, for the campaign save and the tests ----
    static FixedPool<MapActorRecord>& records();
    static FixedPool<Actor>& actors();
};
