// The map's parts of a campaign save (the program's start-up wiring is in the menus' ProgramSaveHooks).
#include <cstring>
#include <iterator>

#include "CampaignObjectives.h"
#include "src/Game/MapState/actors/HeroParty.h"
#include "src/Game/MapState/actors/MapActors.h"
#include "src/Game/MapState/view/MapMarkers.h"
#include "MapState.h"
#include "ProgramSaves.h"

namespace {

// Reads four bytes with the lowest first, so 01 02 00 00 gives 0x0201, which is 513. Each byte is
// widened to unsigned before its shift, so a top byte of 0x80 or more cannot land in the sign bit
// of an int.
uint32_t load32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void store32(uint8_t* p, uint32_t v)
{
    for (int32_t i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Takes a slot from the pool and copies the record into it. False means the pool had no slot to
// give and the record was not stored.
template <typename Record>
bool addTo(FixedPool<Record>& pool, const Record& r)
{
    Record* slot = pool.take();
    if (!slot) return false;
    *slot = r;
    return true;
}

FixedPool<NodeTrigger>& triggersOf(MapList list)
{
    // Anything but NodeFlagsA ends up at the pass triggers, so callers must have narrowed the list
    // to the two node flag lists first.
    return list == MapList::NodeFlagsA ? MapState::arrivalTriggers() : MapState::passTriggers();
}

}  // namespace

int32_t MapSaveHooks::listCount(MapList list)
{
    switch (list) {
    case MapList::Walkers: return MapActors::records().count();
    case MapList::ChangedObjects: return MapState::blockedDirections().count();
    case MapList::NodeStates: return MapState::useTriggers().count();
    case MapList::NodeFlagsA: case MapList::NodeFlagsB: return triggersOf(list).count();
    case MapList::MapObjects: return MapState::decorAnimations().count();
    case MapList::Markers: return MapMarkers::markers().count();
    }
    // A list value that matches no case counts as empty.
    return 0;
}

// Writes one record in its saved byte layout. The buffer must hold mapListRecordSize(list) bytes,
// and listAdd has to read the same positions, so a change to one layout needs the same change in
// the other.
void MapSaveHooks::listRecord(MapList list, int32_t index, uint8_t* out)
{
    // Zeroing comes first, so an index without a record yields all zeros and bytes that a case
    // does not fill have a fixed value.
    std::memset(out, 0, static_cast<size_t>(mapListRecordSize(list)));
    switch (list) {
    case MapList::Walkers:
        if (const MapActorRecord* r = MapActors::records().at(index)) r->write(out);
        break;
    case MapList::ChangedObjects:
        if (const BlockedDirection* r = MapState::blockedDirections().at(index)) {
            out[0] = r->map;
            out[1] = r->node;
            out[2] = r->direction;
        }
        break;
    case MapList::NodeStates:
        if (const UseTrigger* r = MapState::useTriggers().at(index)) {
            out[0] = r->map;
            out[1] = r->node;
            out[2] = r->function;
            out[3] = r->flags;
            // The 32-bit field takes bytes 4 to 7, lowest byte first, as load32 expects it in
            // listAdd.
            store32(out + 4, r->extra);
        }
        break;
    case MapList::NodeFlagsA:
    case MapList::NodeFlagsB:
        if (const NodeTrigger* r = triggersOf(list).at(index)) {
            out[0] = r->map;
            out[1] = r->node;
            out[2] = r->function;
            out[3] = r->flags;
        }
        break;
    case MapList::MapObjects:
        if (const DecorAnimation* r = MapState::decorAnimations().at(index)) {
            out[0] = r->map;
            out[1] = r->key;
            out[2] = r->decor;
            out[3] = r->animation;
        }
        break;
    case MapList::Markers:
        if (const MapMarker* r = MapMarkers::markers().at(index)) r->write(out);
        break;
    }
}

// listAdd only appends, so a list that is to be replaced by saved records has to be cleared here
// before the first one is added.
void MapSaveHooks::listClear(MapList list)
{
    switch (list) {
    case MapList::Walkers: MapActors::clearAll(); break;
    case MapList::ChangedObjects: MapState::blockedDirections().releaseAll(); break;
    case MapList::NodeStates: MapState::useTriggers().releaseAll(); break;
    case MapList::NodeFlagsA: case MapList::NodeFlagsB: triggersOf(list).releaseAll(); break;
    case MapList::MapObjects: MapState::decorAnimations().releaseAll(); break;
    case MapList::Markers: MapMarkers::clear(); break;
    }
}

// Rebuilds one record from the bytes listRecord wrote. False means the pool was full or the list
// is unknown.
bool MapSaveHooks::listAdd(MapList list, const uint8_t* in)
{
    switch (list) {
    case MapList::Walkers: return addTo(MapActors::records(), MapActorRecord::read(in));
    case MapList::ChangedObjects: return addTo(MapState::blockedDirections(), BlockedDirection{in[0], in[1], in[2]});
    case MapList::NodeStates:
        return addTo(MapState::useTriggers(), UseTrigger{in[0], in[1], in[2], in[3], load32(in + 4)});
    case MapList::NodeFlagsA:
    case MapList::NodeFlagsB: return addTo(triggersOf(list), NodeTrigger{in[0], in[1], in[2], in[3]});
    case MapList::MapObjects: return addTo(MapState::decorAnimations(), DecorAnimation{in[0], in[1], in[2], in[3]});
    case MapList::Markers: return addTo(MapMarkers::markers(), MapMarker::read(in));
    }
    return false;
}

// ---- the hero party ----

int32_t MapSaveHooks::partyCount() { return heroParty().memberCount(); }

void MapSaveHooks::partyMember(int32_t index, int16_t out[4])
{
    const PartyMember* m = heroParty().member(index);
    // With no such member the output stays untouched, so the caller should keep the index below
    // partyCount or fill the array itself.
    if (!m) return;
    out[0] = m->actorId;
    out[1] = m->type;
    out[2] = m->leaderId;
    out[3] = m->key;
}

void MapSaveHooks::partyClear() { heroParty().disband(); }

// The saved member comes back as a record only: its follower is spawned when the map is entered.
void MapSaveHooks::partyAdd(int16_t leaderId, int16_t actorId, int16_t type, void*, int16_t key)
{
    heroParty().addMember(leaderId, actorId, type, -1, key);
}

// A negative direction survives the trip through the unsigned save value: -1 is stored as
// 0xFFFFFFFF and setWalkerState casts it back to -1.
uint32_t MapSaveHooks::getWalkerState() { return static_cast<uint32_t>(heroParty().getExpandDirection()); }

void MapSaveHooks::setWalkerState(uint32_t state) { heroParty().setDirection(static_cast<int32_t>(state), true); }

// ---- camera start points and free-camera nodes ----

int32_t MapSaveHooks::nodeValueCount() { return static_cast<int32_t>(MapState::cameraStarts().size()); }

NodeValue MapSaveHooks::nodeValue(int32_t index)
{
    const auto& starts = MapState::cameraStarts();
    // An index outside the table gives a default NodeValue instead of stepping the iterator past
    // the end.
    if (index < 0 || index >= static_cast<int32_t>(starts.size())) return {};
    // Entries are numbered by their place in iteration order, so an index is only meaningful while
    // the table stays unchanged between calls.
    const auto it = std::next(starts.begin(), index);
    return NodeValue{it->first, it->second.node, it->second.depth};
}

void MapSaveHooks::nodeValuesClear() { MapState::clearCameraStarts(); }

void MapSaveHooks::nodeValueSet(const NodeValue& v) { MapState::setCameraStart(v.key, v.value, v.fvalue); }

int32_t MapSaveHooks::visitedCount() { return static_cast<int32_t>(MapState::freeCameraNodes().size()); }

void MapSaveHooks::visitedPair(int32_t index, uint8_t* key, uint8_t* value)
{
    const auto& nodes = MapState::freeCameraNodes();
    // Out of range, neither pointer is written, so the caller's old values remain.
    if (index < 0 || index >= static_cast<int32_t>(nodes.size())) return;
    *key = nodes[static_cast<size_t>(index)].map;
    *value = nodes[static_cast<size_t>(index)].node;
}

void MapSaveHooks::visitedAdd(uint8_t key, uint8_t value) { MapState::addFreeCameraNode(key, value); }

// ---- used resource nodes and objectives ----

void MapSaveHooks::getUsedNodes(uint8_t out[40])
{
    const MapNodePair* pairs = MapState::resourceNodes();
    // The buffer has room for 20 pairs of map and node: pair 3 goes to bytes 6 and 7. The loop
    // stops at the smaller of the table size and 20, so neither side is overrun.
    for (int32_t i = 0; i < MAX_RESOURCE_NODES && i < 20; ++i) {
        out[2 * i] = pairs[i].map;
        out[2 * i + 1] = pairs[i].node;
    }
}

void MapSaveHooks::setUsedNodes(const uint8_t* in)
{
    MapNodePair* pairs = MapState::resourceNodes();
    // Uses the same pair layout and double limit as getUsedNodes, overwriting the table in place.
    for (int32_t i = 0; i < MAX_RESOURCE_NODES && i < 20; ++i) pairs[i] = MapNodePair{in[2 * i], in[2 * i + 1]};
}

void MapSaveHooks::getQuestStates(uint8_t out[20])
{
    // One byte is copied per objective, so OBJECTIVE_COUNT must not grow beyond the 20 bytes of
    // the buffer.
    std::memcpy(out, CampaignObjectives::table(), OBJECTIVE_COUNT);
}

void MapSaveHooks::setQuestStates(const uint8_t* in)
{
    std::memcpy(CampaignObjectives::table(), in, OBJECTIVE_COUNT);
}
