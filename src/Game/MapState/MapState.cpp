/*
 * Keeps the campaign's map state in file-level tables: triggers, exit markers, blocked directions,
 * decor animations, choice entries, used resource nodes and camera settings. Records are keyed
 * mostly by map and node number, so they can describe maps that are not loaded; where a change
 * must also show on the loaded map, the code reaches it through the current map number and zone
 * pointer. The add methods ignore a request whose key is already present and drop it when a fixed
 * pool is full. Looking up a trigger does not consume it: the caller passes the found record to
 * the matching release method. Sprites are reached only through the replaceable presentation
 * object at the end.
 */
#include "MapState.h"

#include <algorithm>
#include <limits>

#include "src/Game/MapState/actors/HeroParty.h"
#include "src/Game/MapState/actors/MapActors.h"
#include "MapServices.h"
#include "ZoneResource.h"
#include "src/Script/Script.h"

namespace {

// The records of each pool fill positions 0 to count() - 1 without gaps. Because a release refills
// the freed position, a record pointer or position must not be kept across a release in the same
// pool.
FixedPool<UseTrigger> s_useTriggers(MAX_USE_TRIGGERS);
FixedPool<NodeTrigger> s_arrivalTriggers(MAX_ARRIVAL_TRIGGERS);
FixedPool<NodeTrigger> s_passTriggers(MAX_PASS_TRIGGERS);
FixedPool<ExitMarker> s_exitMarkers(MAX_EXIT_MARKERS);
FixedPool<BlockedDirection> s_blockedDirections(MAX_BLOCKED_DIRECTIONS);
FixedPool<DecorAnimation> s_decorAnimations(MAX_DECOR_ANIMATIONS);
FixedPool<ChoiceEntry> s_choiceEntries(MAX_CHOICE_ENTRIES);

// Stands in the map field of an unused slot, so a node of map 255 could not be recorded.
constexpr uint8_t FREE_RESOURCE_SLOT = 255;
MapNodePair s_resourceNodes[MAX_RESOURCE_NODES] = {};
// The zero-filled array would read as "node 0 of map 0 is used" in every slot, so resourceNodes()
// resets it before handing it out for the first time.
bool s_resourceNodesReady = false;
std::vector<MapNodePair> s_freeCameraNodes;
std::map<uint16_t, CameraStart> s_cameraStarts;
// The low four bits start set. resetTables leaves this byte alone.
uint8_t s_mapFlags = 15;

int32_t s_currentMap = 0;
// Borrowed: nothing here deletes the zone. It is set separately from the current map number, and
// the two must agree, because the code takes this zone to be that of s_currentMap.
ZoneResource* s_zone = nullptr;

bool isCurrent(int32_t map)
{
    return map == s_currentMap;
}

// Returns the first match in pool order, or null. That order is not the order of adding once a
// release has moved a record.
template <class T, class Match>
T* findRecord(FixedPool<T>& pool, Match match)
{
    for (int32_t i = 0; i < pool.count(); ++i)
        if (match(*pool.at(i))) return pool.at(i);
    return nullptr;
}

// Releases every matching record; a release moves the last record into the freed position.
template <class T, class Match, class OnRelease>
void releaseMatching(FixedPool<T>& pool, Match match, OnRelease onRelease)
{
    // The index advances only past a record that is kept. With A, B, C where A and C match,
    // releasing A brings C to position 0, which is tested again and released; B then moves to 0,
    // is kept, and the loop ends.
    for (int32_t i = 0; i < pool.count();) {
        T* record = pool.at(i);
        if (match(*record)) {
            // Must run before the release, while the record still holds its own data.
            onRelease(*record);
            pool.release(record);
        } else {
            ++i;
        }
    }
}

template <class T, class Match>
void releaseMatching(FixedPool<T>& pool, Match match)
{
    releaseMatching(pool, match, [](T&) {});
}

// Captures by value, so the returned predicate stays valid after this call. The record fields are
// bytes but are compared with the full integers, so map and node must lie in 0 to 255 to be found
// again.
auto sameNode(int32_t map, int32_t node)
{
    return [map, node](const auto& r) { return r.map == map && r.node == node; };
}

auto sameTrigger(int32_t map, int32_t node, int32_t function)
{
    return [map, node, function](const auto& r) { return r.map == map && r.node == node && r.function == function; };
}

// The flag goes to bit 7 of the stored byte: 1 gives 128, 0 gives 0. It is not part of the
// duplicate test, so adding the same trigger with another flag leaves the first record as it was.
void addNodeTrigger(FixedPool<NodeTrigger>& pool, int32_t map, int32_t node, int32_t function, int32_t flagBit)
{
    if (findRecord(pool, sameTrigger(map, node, function))) return;
    NodeTrigger* t = pool.takeOrReport("node trigger");
    if (!t) return;   // pool full: the request is dropped
    *t = NodeTrigger{static_cast<uint8_t>(map), static_cast<uint8_t>(node), static_cast<uint8_t>(function),
                     static_cast<uint8_t>((flagBit & 1) << 7)};
}

// Returns the node's index field, or -1 for a negative coordinate, no zone or no candidate.
int32_t nearestNode(int32_t x, int32_t y, bool resourcesOnly)
{
    if (x < 0 || y < 0 || !s_zone) return -1;
    int32_t best = -1;
    float bestDistance = std::numeric_limits<float>::max();
    for (const MapNode& node : s_zone->nodes()) {
        if (resourcesOnly) {
            // Resource kinds form one contiguous range with both ends included. Such a node counts
            // even when it has no neighbours.
            if (node.kind < NODE_GOLD || node.kind > NODE_GEMS) continue;
        } else if (std::all_of(std::begin(node.directionNeighbours), std::end(node.directionNeighbours),
                               [](int8_t n) { return n < 0; })) {
            // A node without a neighbour in any direction is skipped.
            continue;
        }
        const float d = approxDistanceF(static_cast<float>(node.x - x), static_cast<float>(node.y - y));
        // The strict comparison lets the earlier node win a tie.
        if (d < bestDistance) {
            bestDistance = d;
            best = node.index;
        }
    }
    return best;
}

}  // namespace

// ---- the party actor, actor ids and the party's way ----

namespace {
Actor* s_partyActor = nullptr;
// The last two nodes passed to rememberPartyNode. After 5 and then 9, the older is 5 and the newer
// 9; both are 0 before the first call.
int32_t s_olderPartyNode = 0;
int32_t s_newerPartyNode = 0;
constexpr int32_t MAX_ACTOR_ID = 32766;
}  // namespace

void MapState::setPartyActor(Actor* actor) { s_partyActor = actor; }
Actor* MapState::getPartyActor() { return s_partyActor; }

// Finds the lowest id from 1 up that is not the hero's, a party member's or one with an actor
// record; -1 means none is left. The id is not reserved, so a second call gives the same answer
// until one of those checks changes.
int32_t MapState::newActorId()
{
    const int32_t hero = Script::getGlobal(GLOBAL_HERO_ACTOR);
    for (int32_t id = 1; id <= MAX_ACTOR_ID; ++id)
        if (id != hero && !partyIsMember(id) && !MapActors::hasRecord(id)) return id;
    return -1;
}

void MapState::rememberPartyNode(int32_t node)
{
    s_olderPartyNode = s_newerPartyNode;
    s_newerPartyNode = node;
}

int32_t MapState::olderPartyNode() { return s_olderPartyNode; }
int32_t MapState::newerPartyNode() { return s_newerPartyNode; }

// ---- current map and zone ----

void MapState::setCurrentMap(int32_t map)
{
    // An invalid map number changes nothing, neither here nor in the script global.
    if (map < 0 || map >= MAP_INDEX_COUNT) return;
    s_currentMap = map;
    // The map can be set before a MapState instance exists; the static value and the script global
    // are written either way.
    if (MapState* state = instance()) {
        state->m_mapIndex = map;
        state->m_packPortraitsNeedLoading = true;
    }
    Script::setGlobal(GLOBAL_CURRENT_MAP, map);
}

int32_t MapState::getCurrentMap() { return s_currentMap; }
void MapState::setCurrentZone(ZoneResource* zone) { s_zone = zone; }
ZoneResource* MapState::getCurrentZone() { return s_zone; }

MapNode* MapState::findNodeByIndex(int32_t index)
{
    if (!s_zone) return nullptr;
    // Matches the node's own index field, not its position in the list.
    for (MapNode& node : s_zone->nodes())
        if (node.index == index) return &node;
    return nullptr;
}

int32_t MapState::nearestLinkedNode(int32_t x, int32_t y) { return nearestNode(x, y, false); }
int32_t MapState::nearestResourceNode(int32_t x, int32_t y) { return nearestNode(x, y, true); }

// ---- triggers ----

void MapState::addUseTrigger(int32_t map, int32_t node, int32_t function, int32_t flagBit, int32_t priority,
                             int32_t highExtra, int32_t lowExtra)
{
    // Priority keeps seven bits, so 130 becomes 2. It is part of the duplicate key: one function
    // may sit on a node several times with different priorities, while a differing flag or extra
    // value does not make a new record.
    const int32_t p = priority & 127;
    const auto match = [&](const UseTrigger& t) {
        return t.map == map && t.node == node && t.function == function && (t.flags & 127) == p;
    };
    if (findRecord(s_useTriggers, match)) return;
    // Flag 1 with priority 3 is stored as 131. The extras share one 32-bit word, high half first:
    // 2 and 5 give 0x00020005. The low one is masked so that a negative value cannot spill into
    // the high half.
    UseTrigger* t = s_useTriggers.takeOrReport("use trigger");
    if (!t) return;
    *t = UseTrigger{static_cast<uint8_t>(map), static_cast<uint8_t>(node), static_cast<uint8_t>(function),
                    static_cast<uint8_t>(((flagBit & 1) << 7) | p),
                    (static_cast<uint32_t>(highExtra) << 16) | (static_cast<uint32_t>(lowExtra) & 0xFFFF)};
}

void MapState::addArrivalTrigger(int32_t map, int32_t node, int32_t function, int32_t flagBit)
{
    addNodeTrigger(s_arrivalTriggers, map, node, function, flagBit);
}

void MapState::addPassTrigger(int32_t map, int32_t node, int32_t function, int32_t flagBit)
{
    addNodeTrigger(s_passTriggers, map, node, function, flagBit);
}

// Flags and priority are not compared, so triggers that survive firing are removed too, as are all
// priorities of a use trigger.
void MapState::removeNodeTriggers(int32_t map, int32_t node, int32_t function)
{
    releaseMatching(s_arrivalTriggers, sameTrigger(map, node, function));
    releaseMatching(s_passTriggers, sameTrigger(map, node, function));
    releaseMatching(s_useTriggers, sameTrigger(map, node, function));
}

bool MapState::hasNodeTrigger(int32_t map, int32_t node, int32_t function)
{
    return findRecord(s_arrivalTriggers, sameTrigger(map, node, function)) ||
           findRecord(s_passTriggers, sameTrigger(map, node, function)) ||
           findRecord(s_useTriggers, sameTrigger(map, node, function));
}

UseTrigger* MapState::findUseTrigger(int32_t map, int32_t node)
{
    UseTrigger* chosen = nullptr;
    for (int32_t i = 0; i < s_useTriggers.count(); ++i) {
        UseTrigger* t = s_useTriggers.at(i);
        if (t->map != map || t->node != node) continue;
        // Bit 7 is masked out so that it cannot outrank a priority: flags 131 mean priority 3 and
        // lose to a plain 5. On a tie the earlier record in the pool stays chosen.
        if (!chosen || (t->flags & 127) > (chosen->flags & 127)) chosen = t;
    }
    return chosen;
}

NodeTrigger* MapState::findArrivalTrigger(int32_t map, int32_t node)
{
    return findRecord(s_arrivalTriggers, sameNode(map, node));
}

NodeTrigger* MapState::findPassTrigger(int32_t map, int32_t node)
{
    return findRecord(s_passTriggers, sameNode(map, node));
}

void MapState::releaseFiredUseTrigger(UseTrigger* trigger)
{
    // The whole byte is compared, priority bits included. After a release the pointer may refer to
    // another trigger, so the caller must read what it needs first.
    if (trigger && trigger->flags < TRIGGER_KEEP_FLAGS) s_useTriggers.release(trigger);
}

void MapState::releaseFiredArrivalTrigger(NodeTrigger* trigger)
{
    if (trigger && trigger->flags < TRIGGER_KEEP_FLAGS) s_arrivalTriggers.release(trigger);
}

void MapState::releaseFiredPassTrigger(NodeTrigger* trigger)
{
    if (trigger && trigger->flags < TRIGGER_KEEP_FLAGS) s_passTriggers.release(trigger);
}

// ---- exit markers ----

void MapState::addExitMarker(int32_t map, int32_t node, int32_t direction)
{
    const auto match = [&](const ExitMarker& m) { return m.map == map && m.node == node && m.direction == direction; };
    if (findRecord(s_exitMarkers, match)) return;
    // A new marker has no sprite.
    ExitMarker* m = s_exitMarkers.takeOrReport("exit marker");
    if (!m) return;
    *m = ExitMarker{static_cast<uint8_t>(map), static_cast<uint8_t>(node), static_cast<uint8_t>(direction), nullptr};
}

void MapState::removeExitMarkers(int32_t map, int32_t node)
{
    // The marker's sprite goes with its record, since the pool slot is about to be reused and the
    // pointer would be lost.
    releaseMatching(s_exitMarkers, sameNode(map, node), [](ExitMarker& m) {
        if (m.sprite) mapPresentation().destroySprite(m.sprite);
        m.sprite = nullptr;
    });
}

bool MapState::hasExitMarker(int32_t map, int32_t node, int32_t direction, bool anyDirection)
{
    return findRecord(s_exitMarkers, [&](const ExitMarker& m) {
               return m.map == map && m.node == node && (anyDirection || m.direction == direction);
           }) != nullptr;
}

int32_t MapState::exitMarkerDirection(int32_t map, int32_t node)
{
    const ExitMarker* m = findRecord(s_exitMarkers, sameNode(map, node));
    return m ? m->direction : -1;
}

// ---- blocked directions ----

void MapState::setDirectionBlocked(int32_t map, int32_t node, int32_t direction, bool blocked)
{
    // A loaded zone's node is changed at once, and before the table, so it follows the request
    // even when the record already exists or the pool is full.
    if (isCurrent(map) && s_zone && node >= 0 && node < s_zone->getNodeCount()) {
        MapNode* n = s_zone->getNode(node);
        if (blocked)
            n->blockDirection(direction);
        else
            n->openDirection(direction);
    }
    const auto match = [&](const BlockedDirection& b) {
        return b.map == map && b.node == node && b.direction == direction;
    };
    BlockedDirection* existing = findRecord(s_blockedDirections, match);
    if (blocked) {
        if (existing) return;
        BlockedDirection* b = s_blockedDirections.takeOrReport("blocked direction");
        if (!b) return;
        *b = BlockedDirection{static_cast<uint8_t>(map), static_cast<uint8_t>(node), static_cast<uint8_t>(direction)};
    } else if (existing) {
        s_blockedDirections.release(existing);
    }
}

// ---- decor animations ----

Sprite* MapState::setDecorAnimation(int32_t map, int32_t key, int32_t decor, int32_t animation)
{
    const auto match = [&](const DecorAnimation& d) { return d.map == map && d.key == key && d.decor == decor; };
    DecorAnimation* record = findRecord(s_decorAnimations, match);
    if (!record) {
        record = s_decorAnimations.takeOrReport("decor animation");
        if (record)
            *record = DecorAnimation{static_cast<uint8_t>(map), static_cast<uint8_t>(key), static_cast<uint8_t>(decor), 0};
    }
    if (!record) return nullptr;   // pool full: the request is dropped
    // The value is stored as a byte. A negative animation is recorded but not played.
    record->animation = static_cast<uint8_t>(animation);
    // The record is kept for any map, but a sprite is found only on the current one. A null result
    // therefore does not mean that the request was dropped.
    Sprite* sprite = getDecorSprite(map, decor);
    if (sprite && animation >= 0) mapPresentation().playAnimation(sprite, animation);
    return sprite;
}

int32_t MapState::getDecorAnimation(int32_t map, int32_t key, int32_t decor)
{
    const DecorAnimation* d = findRecord(s_decorAnimations, [&](const DecorAnimation& r) {
        return r.map == map && r.key == key && r.decor == decor;
    });
    // 0 means either that animation 0 was recorded or that there is no record.
    return d ? d->animation : 0;
}

Sprite* MapState::getDecorSprite(int32_t map, int32_t decor)
{
    if (!isCurrent(map) || !s_zone || decor < 0 || decor >= static_cast<int32_t>(s_zone->decor().size())) return nullptr;
    return s_zone->decor()[static_cast<size_t>(decor)].sprite;
}

// ---- choice entries ----

int32_t MapState::addChoiceEntry(int32_t key, int32_t textId, int32_t function, int32_t value)
{
    // Keys are compared as bytes, so 257 and 1 are the same key. An existing entry keeps its text,
    // function and value, and its position is returned.
    for (int32_t i = 0; i < s_choiceEntries.count(); ++i)
        if (s_choiceEntries.at(i)->key == static_cast<uint8_t>(key)) return i;
    ChoiceEntry* entry = s_choiceEntries.takeOrReport("choice entry");
    if (!entry) return -1;
    *entry = ChoiceEntry{function, value, static_cast<uint8_t>(key), static_cast<uint8_t>(textId)};
    return s_choiceEntries.count() - 1;
}

void MapState::takeChoiceEntry(int32_t key)
{
    ChoiceEntry* entry = findRecord(s_choiceEntries, [&](const ChoiceEntry& c) { return c.key == static_cast<uint8_t>(key); });
    if (!entry) return;
    // Copied first because the release may put another entry in this place. The entry is gone
    // before the process starts, so its key is free by then. A function of -1 starts nothing.
    const int32_t function = entry->function;
    s_choiceEntries.release(entry);
    if (function != -1) Script::startProcess(function, false);
}

int32_t MapState::choiceEntryKey(int32_t position)
{
    const ChoiceEntry* entry = s_choiceEntries.at(position);
    return entry ? entry->key : -1;
}

int32_t MapState::choiceEntryValue(int32_t key)
{
    const ChoiceEntry* entry = findRecord(s_choiceEntries, [&](const ChoiceEntry& c) { return c.key == static_cast<uint8_t>(key); });
    return entry ? entry->value : -1;
}

// ---- used resource nodes ----

void MapState::resetResourceNodes()
{
    for (MapNodePair& p : s_resourceNodes) p = MapNodePair{FREE_RESOURCE_SLOT, 0};
    s_resourceNodesReady = true;
}

MapNodePair* MapState::resourceNodes()
{
    if (!s_resourceNodesReady) resetResourceNodes();
    return s_resourceNodes;
}

bool MapState::isResourceNodeUsed(int32_t map, int32_t node)
{
    const MapNodePair* pairs = resourceNodes();
    for (int32_t i = 0; i < MAX_RESOURCE_NODES; ++i)
        if (pairs[i].map == map && pairs[i].node == node) return true;
    return false;
}

// Takes the first free slot and returns false when the table is full. It does not look for
// duplicates, so call isResourceNodeUsed first or the same node will occupy a second slot.
bool MapState::markResourceNodeUsed(int32_t map, int32_t node)
{
    MapNodePair* pairs = resourceNodes();
    for (int32_t i = 0; i < MAX_RESOURCE_NODES; ++i) {
        if (pairs[i].map == FREE_RESOURCE_SLOT) {
            pairs[i] = MapNodePair{static_cast<uint8_t>(map), static_cast<uint8_t>(node)};
            return true;
        }
    }
    return false;
}

// ---- free-camera nodes ----

void MapState::addFreeCameraNode(int32_t map, int32_t node)
{
    if (!isFreeCameraNode(map, node))
        s_freeCameraNodes.push_back(MapNodePair{static_cast<uint8_t>(map), static_cast<uint8_t>(node)});
}

void MapState::removeFreeCameraNode(int32_t map, int32_t node)
{
    // Erasing one element is enough, since addFreeCameraNode does not add a pair that is already
    // listed.
    const auto it = std::find_if(s_freeCameraNodes.begin(), s_freeCameraNodes.end(), sameNode(map, node));
    if (it != s_freeCameraNodes.end()) s_freeCameraNodes.erase(it);
}

bool MapState::isFreeCameraNode(int32_t map, int32_t node)
{
    return std::any_of(s_freeCameraNodes.begin(), s_freeCameraNodes.end(), sameNode(map, node));
}

const std::vector<MapNodePair>& MapState::freeCameraNodes() { return s_freeCameraNodes; }
void MapState::clearFreeCameraNodes() { s_freeCameraNodes.clear(); }

// ---- camera start points ----

void MapState::setCameraStart(int32_t map, int32_t node, float depth)
{
    // Unlike the add methods, this replaces an earlier entry for the map.
    s_cameraStarts[static_cast<uint16_t>(map)] = CameraStart{node, depth};
}

CameraStart MapState::getCameraStart(int32_t map)
{
    // Uses find because operator[] would insert an entry for each map asked about, which
    // cameraStarts() would then expose. Node -1 marks a map without a start point.
    const auto it = s_cameraStarts.find(static_cast<uint16_t>(map));
    return it == s_cameraStarts.end() ? CameraStart{-1, 0.0f} : it->second;
}

const std::map<uint16_t, CameraStart>& MapState::cameraStarts() { return s_cameraStarts; }
void MapState::clearCameraStarts() { s_cameraStarts.clear(); }

// ---- flag byte ----

void MapState::setMapFlag(bool set, int32_t bits)
{
    // Several bits can change in one call. From the initial 15, clearing 2 gives 13; setting 16 in
    // that gives 29. Bits above the low eight are lost.
    s_mapFlags = static_cast<uint8_t>(set ? (s_mapFlags | bits) : (s_mapFlags & ~bits));
}

uint8_t MapState::getMapFlags() { return s_mapFlags; }

// ---- pools ----

FixedPool<UseTrigger>& MapState::useTriggers() { return s_useTriggers; }
FixedPool<NodeTrigger>& MapState::arrivalTriggers() { return s_arrivalTriggers; }
FixedPool<NodeTrigger>& MapState::passTriggers() { return s_passTriggers; }
FixedPool<ExitMarker>& MapState::exitMarkers() { return s_exitMarkers; }
FixedPool<BlockedDirection>& MapState::blockedDirections() { return s_blockedDirections; }
FixedPool<DecorAnimation>& MapState::decorAnimations() { return s_decorAnimations; }
FixedPool<ChoiceEntry>& MapState::choiceEntries() { return s_choiceEntries; }

// Empties the tables only: the current map and zone, the party actor and its remembered nodes
// stay, and directions already blocked on a loaded zone's nodes are not reopened.
void MapState::resetTables()
{
    s_useTriggers.releaseAll();
    s_arrivalTriggers.releaseAll();
    s_passTriggers.releaseAll();
    // The sprites must be destroyed while the records still hold their pointers, so this comes
    // before releaseAll.
    for (int32_t i = 0; i < s_exitMarkers.count(); ++i)
        if (s_exitMarkers.at(i)->sprite) mapPresentation().destroySprite(s_exitMarkers.at(i)->sprite);
    s_exitMarkers.releaseAll();
    s_blockedDirections.releaseAll();
    s_decorAnimations.releaseAll();
    s_choiceEntries.releaseAll();
    s_freeCameraNodes.clear();
    s_cameraStarts.clear();
    resetResourceNodes();
}

// ---- presentation ----

namespace {
MapPresentation s_neutralPresentation;
// Never null, which is why mapPresentation() can dereference it without a check.
MapPresentation* s_presentation = &s_neutralPresentation;
}  // namespace

MapPresentation& mapPresentation() { return *s_presentation; }

void setMapPresentation(MapPresentation* presentation)
{
    // Only the pointer is stored. The caller keeps ownership and must install another
    // presentation, or null, before destroying this one.
    s_presentation = presentation ? presentation : &s_neutralPresentation;
}
