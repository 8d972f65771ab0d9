/*
 * Keeps two pools in step by actor id: records, which describe the actors placed on all maps, and
 * live actors, which are built from the records of the current map. Adding a record for the
 * current map also spawns its actor, and restore() builds the actors that are still lacking one.
 * While a move runs, updateAll() copies positions from the actors back into their records and lets
 * checkEncounter() turn a meeting at the hero's node into a battle. Removing a record takes its
 * actor along, and the hero party too when the id is its leader's. Party followers live in the
 * party's own pool, so lookups by id may have to fall back to it.
 */
#include "src/Game/MapState/actors/MapActors.h"

#include <vector>

#include "src/Game/MapState/actors/Actor.h"
#include "src/Game/MapState/actors/ActorServices.h"
#include "src/Game/MapState/BattleReturn.h"
#include "src/Game/MapState/actors/HeroParty.h"
#include "src/Game/MapState/MapServices.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/MapState/ZoneResource.h"
#include "src/Script/Script.h"

namespace {

// Before the pools: an actor still live at exit is released by its pool's destructor and may
// still call the services then.
ActorServices s_neutralServices;
// Never null: setActorServices() puts the neutral services back when given null, so callers use
// actorServices() without a check.
ActorServices* s_services = &s_neutralServices;

FixedPool<Actor> s_actors(MAX_MAP_ACTORS);
FixedPool<MapActorRecord> s_records(MAX_ACTOR_RECORDS);
// Set by moveActorTo() for actors that have a record; cleared once updateAll() finds the current
// map's actors idle, or by clearAll().
bool s_moveInProgress = false;

// Random enemies are left out on purpose; checkEncounter() tests for them separately because their
// battle profile comes from the node and not from the record.
bool isEnemyKind(int32_t kind) { return kind == ACTOR_KIND_ENEMY || kind == ACTOR_KIND_ENEMY_B; }

Actor* findMapActor(int32_t id)
{
    for (int32_t i = 0; i < s_actors.count(); ++i)
        if (s_actors.at(i)->getId() == id) return s_actors.at(i);
    return nullptr;
}

// Returns the first match in list order, or null. As removals reorder the list, which of several
// matches comes first is not stable.
template <class Match>
MapActorRecord* firstRecord(Match match)
{
    for (int32_t i = 0; i < s_records.count(); ++i)
        if (match(*s_records.at(i))) return s_records.at(i);
    return nullptr;
}

// Ids of the records that match, so that removals (which reorder the list) can follow.
template <class Match>
std::vector<int32_t> recordIds(Match match)
{
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < s_records.count(); ++i)
        if (match(*s_records.at(i))) ids.push_back(s_records.at(i)->id);
    return ids;
}

// Captures map and node by value, so the returned predicate stays valid after this call ends.
auto at(int32_t map, int32_t node)
{
    return [map, node](const MapActorRecord& r) { return r.map == map && r.nodeIndex() == node; };
}

int32_t idOf(const MapActorRecord* r) { return r ? r->id : -1; }

void removeRandomEnemiesAt(int32_t map, int32_t node)
{
    for (int32_t id : recordIds([&](const MapActorRecord& r) { return at(map, node)(r) && r.kind == ACTOR_KIND_RANDOM_ENEMY; }))
        MapActors::removeRecord(id);
}

// Low byte first, whatever the host's byte order: 300 (0x012C) becomes 2C 01. The cast to unsigned
// before the shift keeps negative values well defined, so -2 becomes FE FF.
void put16(uint8_t* p, int16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

// Reverses put16(): FE FF combines to 65534, and the cast to int16_t brings back -2.
int16_t get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

}  // namespace

ActorServices& actorServices() { return *s_services; }

void setActorServices(ActorServices* services) { s_services = services ? services : &s_neutralServices; }

// ---- records ----

void MapActorRecord::write(uint8_t out[MAP_ACTOR_RECORD_SIZE]) const
{
    // The offsets are the saved layout, 18 bytes from 0 to 17, and must match read() exactly.
    // Fields are written singly so that struct padding and host byte order don't matter.
    put16(out, id);
    put16(out + 2, key);
    put16(out + 4, icon);
    out[6] = static_cast<uint8_t>(enemy);
    out[7] = type;
    put16(out + 8, map);
    out[10] = node;
    out[11] = visible;
    out[12] = kind;
    out[13] = static_cast<uint8_t>(leader);
    out[14] = static_cast<uint8_t>(previousNode);
    out[15] = facing;
    out[16] = animation;
    // Carried through unchanged so that a record read and written again gives the same bytes.
    out[17] = padding;
}

MapActorRecord MapActorRecord::read(const uint8_t in[MAP_ACTOR_RECORD_SIZE])
{
    MapActorRecord r;
    r.id = get16(in);
    r.key = get16(in + 2);
    r.icon = get16(in + 4);
    // The cast to int8_t restores the sign: a stored 0xFF comes back as -1, the value addRecord()
    // uses for no enemy, no leader and no previous node.
    r.enemy = static_cast<int8_t>(in[6]);
    r.type = in[7];
    r.map = get16(in + 8);
    r.node = in[10];
    r.visible = in[11];
    r.kind = in[12];
    r.leader = static_cast<int8_t>(in[13]);
    r.previousNode = static_cast<int8_t>(in[14]);
    r.facing = in[15];
    r.animation = in[16];
    r.padding = in[17];
    return r;
}

// ---- lookups ----

FixedPool<MapActorRecord>& MapActors::records() { return s_records; }
FixedPool<Actor>& MapActors::actors() { return s_actors; }
bool MapActors::isMoveInProgress() { return s_moveInProgress; }

// Map actors come first, then party followers, so an id present in both pools gives the map actor.
Actor* MapActors::find(int32_t id)
{
    if (Actor* actor = findMapActor(id)) return actor;
    return heroParty().followerByActorId(id);
}

MapActorRecord* MapActors::getRecord(int32_t id)
{
    return firstRecord([id](const MapActorRecord& r) { return r.id == id; });
}

bool MapActors::hasRecord(int32_t id) { return getRecord(id) != nullptr; }

int32_t MapActors::findCharacterAt(int32_t map, int32_t node)
{
    return idOf(firstRecord([&](const MapActorRecord& r) { return at(map, node)(r) && r.kind == ACTOR_KIND_CHARACTER; }));
}

int32_t MapActors::findKind4At(int32_t map, int32_t node)
{
    return idOf(firstRecord([&](const MapActorRecord& r) { return at(map, node)(r) && r.kind == ACTOR_KIND_BYSTANDER; }));
}

// The position is written only on a hit and is an index into the record list, so it goes stale as
// soon as a record is removed.
int32_t MapActors::findEnemyAt(int32_t map, int32_t node, int32_t* position)
{
    for (int32_t i = 0; i < s_records.count(); ++i) {
        const MapActorRecord& r = *s_records.at(i);
        if (at(map, node)(r) && isEnemyKind(r.kind)) {
            if (position) *position = i;
            return r.id;
        }
    }
    return -1;
}

// Widens the search in three steps: records on the current map, records on any map, then party
// members, who may have no record. A member id of 0 or below counts as not found and gives -1.
int32_t MapActors::findIdByKey(int32_t key)
{
    const int32_t map = MapState::getCurrentMap();
    if (const MapActorRecord* r = firstRecord([&](const MapActorRecord& x) { return x.key == key && x.map == map; }))
        return r->id;
    if (const MapActorRecord* r = firstRecord([&](const MapActorRecord& x) { return x.key == key; })) return r->id;
    const int32_t member = heroParty().memberIdByKey(key);
    return member > 0 ? member : -1;
}

// ---- changes ----

void MapActors::setKey(int32_t id, int32_t key)
{
    // An id without a record is taken to be a party member, whose key is kept by the party.
    if (MapActorRecord* r = getRecord(id))
        r->key = static_cast<int16_t>(key);
    else
        heroParty().setMemberKey(id, key);
}

void MapActors::setFacing(int32_t id, int32_t facing)
{
    if (MapActorRecord* r = getRecord(id)) r->facing = static_cast<uint8_t>(facing);
    if (Actor* actor = find(id)) {
        // The pending facing is set along with the current one, so that both agree on the new
        // direction.
        actor->setPendingFacing(facing);
        actor->setFacing(facing);
    }
}

// Changes the record alone; a live actor keeps its present facing until something such as
// restore() applies the record to it.
void MapActors::recordFacing(int32_t id, int32_t facing)
{
    if (MapActorRecord* r = getRecord(id)) r->facing = static_cast<uint8_t>(facing);
}

// The node is held in up to three places, the record, the live actor and the party when the id
// leads it, and they have to be changed together.
void MapActors::setPreviousNode(int32_t id, int32_t node)
{
    if (MapActorRecord* r = getRecord(id)) r->previousNode = static_cast<int8_t>(node);
    if (Actor* actor = find(id)) actor->setPreviousNode(node);
    if (id == heroParty().getLeader()) heroParty().setLeaderPreviousNode(node);
}

// Returns the id even when the node is not in the zone or the actor pool is full. The id is
// therefore no proof that an actor exists; callers look it up again before using it.
int32_t MapActors::spawn(int32_t id, int32_t type, int32_t node)
{
    MapNode* zoneNode = MapState::findNodeByIndex(node);
    if (!zoneNode) {
        logAssert("zoneNode", __FILE__, __func__, __LINE__, "Actor %d placed on node %d outside the zone\n", id, node);
        return id;
    }
    Actor* actor = s_actors.takeOrReport("map actor");
    if (actor) actor->init(id, type, zoneNode);
    return id;
}

int32_t MapActors::spawnNew(int32_t type, int32_t node) { return spawn(MapState::newActorId(), type, node); }

// An id of 0 asks for a new one. Returns the id used, or -1 when the record pool is full.
int32_t MapActors::addRecord(int32_t id, int32_t kind, int32_t type, int32_t map, int32_t node, int32_t enemy,
                             int32_t key, int32_t icon, bool visible, int32_t facing, int32_t animation)
{
    // Runs before the capacity test because it can free slots: with a full pool, an addition onto
    // a node held by a random enemy can still succeed.
    if (kind != ACTOR_KIND_RANDOM_ENEMY) removeRandomEnemiesAt(map, node);
    if (s_records.isFull()) {
        // Reached only with a full pool, so the call serves just to report it. Leaving before the
        // spawn avoids a live actor that no record describes.
        s_records.takeOrReport("actor record");
        return -1;
    }

    if (map != MapState::getCurrentMap()) {
        if (id == 0) id = MapState::newActorId();
    } else {
        id = id == 0 ? spawnNew(type, node) : spawn(id, type, node);
        // Spawning may have failed; the record is added all the same, and restore() can try again
        // later.
        if (Actor* actor = findMapActor(id)) {
            actor->setHidden(!visible);
            actor->setIcon(icon, false);
            actor->setFacing(facing);
        }
    }

    MapActorRecord* r = s_records.take();
    *r = MapActorRecord{};
    r->id = static_cast<int16_t>(id);
    r->key = static_cast<int16_t>(key);
    r->icon = static_cast<int16_t>(icon);
    // Any negative enemy number is stored as -1, so -5 becomes -1.
    r->enemy = static_cast<int8_t>(enemy < 0 ? -1 : enemy);
    r->type = static_cast<uint8_t>(type);
    r->map = static_cast<int16_t>(map);
    r->node = static_cast<uint8_t>(node);
    r->visible = visible ? 1 : 0;
    r->kind = static_cast<uint8_t>(kind);
    r->leader = -1;
    r->previousNode = -1;
    r->facing = static_cast<uint8_t>(facing);
    r->animation = static_cast<uint8_t>(animation);
    return id;
}

// The actor goes first, while the record still exists, and the record is released last. For the
// leader, releaseActor() drops only the followers' actors; disband() then ends the party itself.
void MapActors::removeRecord(int32_t id)
{
    MapActorRecord* r = getRecord(id);
    if (!r) return;
    releaseActor(id);
    if (id == heroParty().getLeader()) heroParty().disband();
    s_records.release(r);
}

bool MapActors::removeRecordsAt(int32_t map, int32_t node)
{
    const std::vector<int32_t> ids = recordIds(at(map, node));
    for (int32_t id : ids) removeRecord(id);
    return !ids.empty();
}

// Leaves the record in place, so restore() can build the actor again. Followers are released with
// their leader even when the leader has no live actor.
void MapActors::releaseActor(int32_t id)
{
    if (Actor* actor = findMapActor(id)) {
        actor->release();
        s_actors.release(actor);
    }
    if (id == heroParty().getLeader()) heroParty().releaseFollowers();
}

void MapActors::releaseAllActors()
{
    // Each actor gives up what it holds before the pool takes back all slots at once.
    for (int32_t i = 0; i < s_actors.count(); ++i) s_actors.at(i)->release();
    s_actors.releaseAll();
    heroParty().releaseFollowers();
}

void MapActors::clearAll()
{
    releaseAllActors();
    heroParty().disband();
    s_records.releaseAll();
    s_moveInProgress = false;
}

// Safe to repeat: records on other maps and records whose actor is already live are skipped.
void MapActors::restore()
{
    const int32_t map = MapState::getCurrentMap();
    for (int32_t i = 0; i < s_records.count(); ++i) {
        MapActorRecord& r = *s_records.at(i);
        if (r.map != map || findMapActor(r.id)) continue;
        if (r.id != 0)
            spawn(r.id, r.type, r.nodeIndex());
        else
            r.id = static_cast<int16_t>(spawnNew(r.type, r.nodeIndex()));
        Actor* actor = findMapActor(r.id);
        if (!actor) continue;
        actor->setHidden(!r.visible);
        actor->setPreviousNode(r.previousNode);
        actor->setFacing(r.facing);
        actor->playAnimation(r.animation);
        if (r.visible) actor->setIcon(r.icon, true);
        // A leader value of 0 or more marks the record of a party leader. The leader is set only
        // if it differs, then the followers are spawned at the node where its actor now stands.
        if (r.leader >= 0) {
            HeroParty& party = heroParty();
            if (party.getLeader() != r.id) party.setLeader(r.id, HeroParty::FOLLOW_SPACING);
            party.respawnFollowers(actor->getCurrentNodeIndex());
            party.setLeaderId(r.id);
        }
    }
}

bool MapActors::moveActorTo(int32_t id, int32_t node, bool onlyLinked)
{
    Actor* actor = find(id);
    if (!actor) return false;
    const bool reachable = actor->moveTo(node, onlyLinked);
    // Set whatever moveTo() returned; if nothing started to move, the next updateAll() finds
    // everyone idle and clears it. Actors without a record don't count, as there is no record to
    // keep in step.
    if (hasRecord(id)) s_moveInProgress = true;
    return reachable;
}

// ---- frame update ----

void MapActors::updateAll(float dt)
{
    for (int32_t i = 0; i < s_actors.count(); ++i) s_actors.at(i)->update(dt);
    if (!s_moveInProgress) return;

    const int32_t map = MapState::getCurrentMap();
    bool allIdle = true;
    // Works on a copied list of ids and looks each one up again, because an encounter in the
    // middle of the loop can remove records, including ones still to come.
    for (int32_t id : recordIds([map](const MapActorRecord& r) { return r.map == map; })) {
        MapActorRecord* r = getRecord(id);
        Actor* actor = findMapActor(id);
        if (!r || !actor) continue;
        const int32_t state = actor->getState();
        // Arriving counts as not idle, so the flag lasts at least one more frame after the last
        // arrival.
        if (state != ACTOR_IDLE) allIdle = false;
        // Nodes passed on the way count like the final one, so a longer walk can be cut short by
        // an encounter at any node along it.
        if (state == ACTOR_ARRIVED || state == ACTOR_NEXT_EDGE) {
            r->node = static_cast<uint8_t>(actor->getCurrentNodeIndex());
            r->previousNode = static_cast<int8_t>(actor->getPreviousNode());
            if (r->kind != ACTOR_KIND_BYSTANDER) {
                // Copied before checkEncounter(), which may remove the very record r points to.
                const int32_t node = r->nodeIndex();
                // Without a battle, whoever stepped here clears the node of random enemies;
                // bystanders neither trigger a battle nor clear the node.
                if (!checkEncounter()) removeRandomEnemiesAt(map, node);
            }
        } else if (state == ACTOR_WALKING && actorServices().talkIconActor() == id) {
            actorServices().refreshTalkIcon();
        }
    }
    if (allIdle) s_moveInProgress = false;
}

void MapActors::updateAllFades(float dt)
{
    for (int32_t i = 0; i < s_actors.count(); ++i) s_actors.at(i)->updateFades(dt);
}

void MapActors::updateAllIcons(bool hide)
{
    for (int32_t i = 0; i < s_actors.count(); ++i) s_actors.at(i)->updateIcon(hide);
}

// Gives no node while a move is running. Actors without an icon are ignored, and where several
// overlap, the last one in the list wins.
MapNode* MapActors::actorUnderMouse()
{
    if (s_moveInProgress) return nullptr;
    float x = 0.0f, y = 0.0f;
    if (!actorServices().mouseWorldPoint(x, y)) return nullptr;
    MapPresentation& p = mapPresentation();
    MapNode* found = nullptr;
    for (int32_t i = 0; i < s_actors.count(); ++i) {
        const Actor* actor = s_actors.at(i);
        if (!actor->getIcon()) continue;
        if (p.containsPoint(actor->getSprite(), x, y) || p.containsPoint(actor->getIcon(), x, y))
            found = actor->getCurrentNode();
    }
    return found;
}

// Looks at the hero's node no matter who has just moved, so an enemy walking onto the hero starts
// a battle as well. Returns true only when a battle was begun.
bool MapActors::checkEncounter()
{
    if (Script::getGlobal(GLOBAL_ENCOUNTERS_ON) == 0) return false;
    Actor* hero = find(Script::getGlobal(GLOBAL_HERO_ACTOR));
    if (!hero || !hero->getCurrentNode()) return false;
    const int32_t map = MapState::getCurrentMap();
    const int32_t heroNode = hero->getCurrentNodeIndex();
    const MapActorRecord* first = firstRecord([&](const MapActorRecord& r) {
        return at(map, heroNode)(r) && (isEnemyKind(r.kind) || r.kind == ACTOR_KIND_RANDOM_ENEMY);
    });
    if (!first) return false;
    // A copy, since the record itself is removed below while its values are still needed.
    const MapActorRecord encounter = *first;

    ActorServices& services = actorServices();
    if (encounter.kind == ACTOR_KIND_RANDOM_ENEMY) {
        // The profile is loaded only for a node with a nonzero level; the battle begins either
        // way.
        if (const MapNode* node = MapState::findNodeByIndex(heroNode); node && node->encounterLevel() != 0)
            services.loadRandomProfile(0, node->encounterFaction(), encounter.map, node->encounterLevel());
    } else {
        services.loadEnemyProfile(0, encounter.enemy);
    }

    // Enemies closing in on the same node join the battle, as many as the extra-enemy list holds.
    for (int32_t id : recordIds([&](const MapActorRecord& r) {
             // The enemy already met is excluded so that it isn't added a second time.
             if (r.id == encounter.id || r.map != map) return false;
             if (r.kind == ACTOR_KIND_CHARACTER || r.kind == ACTOR_KIND_BYSTANDER) return false;
             const Actor* actor = findMapActor(r.id);
             // Compares the target, not the present position, so an enemy still on its way to the
             // hero's node joins too.
             return actor && actor->getTargetNode() == heroNode;
         })) {
        const MapActorRecord* r = getRecord(id);
        if (!Script::addExtraEnemy(static_cast<uint8_t>(r->enemy))) {
            logAssert("extraEnemyCount < SCRIPT_MAX_EXTRA_ENEMIES", __FILE__, __func__, __LINE__,
                      "No room for enemy %d in the extra-enemy list; it stays on the map\n", id);
            continue;
        }
        // Having joined the battle, the enemy leaves the map along with its actor; one that found
        // no room keeps its record.
        removeRecord(id);
    }

    // A random enemy passes null, so no record is kept pending for it.
    setPendingEncounter(encounter.kind == ACTOR_KIND_RANDOM_ENEMY ? nullptr : &encounter);
    removeRecord(encounter.id);

    // Ends the rest of the hero's walk before the battle begins.
    hero->stop(ACTOR_IDLE);
    services.beginBattle(0, -1);
    const Actor* party = MapState::getPartyActor();
    heroParty().setLeaderPreviousNode(party ? party->getPreviousNode() : -1);
    return true;
}
