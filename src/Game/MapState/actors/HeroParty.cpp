/*
 * Runs the party that trails a leader actor over the map. Member records say who belongs to the
 * party, and follower actors are their bodies on the map; releasing the bodies keeps the records,
 * so the followers can be spawned again. When the leader takes an edge, its next node goes into a
 * trail per follower along with a shared age, and update sends a follower on once that age reaches
 * its delay. When the last one has caught up, the followers settle on their nodes and fan out
 * around them. The free functions at the end apply map events to the one shared party.
 */
#include "src/Game/MapState/actors/HeroParty.h"

#include <cmath>

#include "src/Game/MapState/actors/ActorServices.h"
#include "src/Game/MapState/actors/MapActors.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/MapState/ZoneResource.h"
#include "foundation/Util.h"

namespace {

HeroParty s_party;

// While the first follower is in one of these states, mayFollowerGo holds the whole party back.
// ACTOR_STEP_IMMEDIATE is not among them.
bool isSpreading(int32_t state)
{
    return state == ACTOR_STEP_START || state == ACTOR_STEP_FREE || state == ACTOR_STEP_LINK || state == ACTOR_STEP_RETURN;
}

}  // namespace

HeroParty& heroParty() { return s_party; }

// The gather timer starts full, at FOLLOW_DELAY, so no wait is pending until onLeaderStarts sets
// it to 0.
HeroParty::HeroParty()
    : m_leader(-1), m_expandDirection(DIRECTION_RIGHT), m_spreadEnabled(true), m_gatherTimer(FOLLOW_DELAY),
      m_catchUp(false), m_followSpacing(0.0f), m_spread{0, 0, 0, 0, 0, 0, 0, 0}, m_onlyLinkedNodes(false),
      m_movesPending(false), m_previousNode(-1), m_members(MAX_MEMBERS), m_followers(MAX_MEMBERS)
{
}

// ---- membership ----

Actor* HeroParty::leaderActor() const { return m_leader == -1 ? nullptr : MapActors::find(m_leader); }

void HeroParty::setLeader(int32_t id, float spacing)
{
    m_followSpacing = spacing;
    m_leader = id;
    // The step speed is tied to the spacing so that 100 pixels take one spacing interval: 0.5
    // seconds gives 200 pixels per second. The test also keeps a zero spacing out of the division.
    if (spacing > 0.0f) Actor::setStepDistance(static_cast<int32_t>(100.0f / spacing));
    setExpandDirections(m_expandDirection);
}

// Hands the party to another id without touching spacing or spread. The records are matched
// against the old m_leader, so it may change only after the loop.
void HeroParty::setLeaderId(int32_t id)
{
    for (int32_t i = 0; i < m_members.count(); ++i)
        if (m_members.at(i)->leaderId == m_leader) m_members.at(i)->leaderId = static_cast<int16_t>(id);
    m_leader = id;
}

// Zero entries mean that no spread has been worked out; onLeaderStarts tests for them before it
// compares nodes.
void HeroParty::resetSpread()
{
    for (uint8_t& d : m_spread) d = 0;
    m_expandDirection = DIRECTION_RIGHT;
}

void HeroParty::setLeaderPreviousNode(int32_t node)
{
    m_previousNode = node;
    if (node == -1) resetSpread();
}

// The node is checked before a pool slot is taken, so an unknown node uses up no slot. Without a
// leader actor the follower starts with previous node -1.
Actor* HeroParty::spawnFollower(int32_t actorId, int32_t type, int32_t node)
{
    MapNode* zoneNode = MapState::findNodeByIndex(node);
    if (!zoneNode) return nullptr;
    Actor* follower = m_followers.takeOrReport("party follower");
    if (!follower) return nullptr;
    Actor* leader = leaderActor();
    follower->initFollower(actorId, type, zoneNode, leader);
    follower->setPreviousNode(leader ? leader->getPreviousNode() : -1);
    return follower;
}

// Leader, type and key together identify a member; the actorId passed in is ignored when such a
// record exists, and the recorded id is returned. A negative node records the member without a
// body. Returns -1 when the member pool is full.
int32_t HeroParty::addMember(int32_t leaderId, int32_t actorId, int32_t type, int32_t node, int32_t key)
{
    PartyMember* existing = nullptr;
    for (int32_t i = 0; i < m_members.count() && !existing; ++i) {
        PartyMember* m = m_members.at(i);
        if (m->leaderId == leaderId && m->type == type && m->key == key) existing = m;
    }
    if (existing) {
        bool typePresent = false;
        for (int32_t i = 0; i < m_followers.count(); ++i)
            if (m_followers.at(i)->getType() == type) typePresent = true;
        // A known member gets a new body only when no follower of its type is on the map, so
        // repeated calls do not double it.
        if (node >= 0 && !typePresent) spawnFollower(existing->actorId, type, node);
        return existing->actorId;
    }
    if (m_members.isFull()) {
        m_members.takeOrReport("party member");
        return -1;
    }
    // Zero or a negative id asks for a fresh one.
    if (actorId <= 0) actorId = MapState::newActorId();
    if (node >= 0) spawnFollower(actorId, type, node);
    PartyMember* m = m_members.take();
    *m = PartyMember{static_cast<int16_t>(actorId), static_cast<int16_t>(type), static_cast<int16_t>(leaderId),
                     static_cast<int16_t>(key)};
    return actorId;
}

// Turns a map actor into a member without a visible jump: the follower belongs to the given node
// but is drawn where the actor stood. A grown follower count is the sign that addMember really
// spawned a body, and the new one is then read from the last place in the pool.
int32_t HeroParty::addMemberFromActor(int32_t leaderId, Actor& actor, int32_t node, int32_t key)
{
    const int32_t before = m_followers.count();
    const float x = actor.getTrackedX(), y = actor.getTrackedY();
    const int32_t id = addMember(leaderId, actor.getId(), actor.getType(), node, key);
    if (m_followers.count() > before) {
        Actor* follower = m_followers.at(m_followers.count() - 1);
        follower->placeAt(static_cast<int32_t>(x), static_cast<int32_t>(y));
        follower->setPosition(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
    return id;
}

// Brings back the bodies of recorded members after releaseFollowers. Going through addMember adds
// no records, because it finds an existing one for each leader, type and key.
void HeroParty::respawnFollowers(int32_t node)
{
    if (m_members.count() <= m_followers.count()) return;
    for (int32_t i = 0; i < m_members.count(); ++i) {
        const PartyMember m = *m_members.at(i);
        addMember(m.leaderId, m.actorId, m.type, node, m.key);
    }
}

// Takes out both the body and the record; either may be absent. Each loop breaks right after its
// release, so it does not go on over a pool that has just changed.
void HeroParty::removeMember(int32_t actorId)
{
    for (int32_t i = 0; i < m_followers.count(); ++i) {
        Actor* f = m_followers.at(i);
        if (f->getId() == actorId) {
            f->release();
            m_followers.release(f);
            break;
        }
    }
    for (int32_t i = 0; i < m_members.count(); ++i) {
        if (m_members.at(i)->actorId == actorId) {
            m_members.release(m_members.at(i));
            break;
        }
    }
    // With nobody left, the spread and the previous node would describe a party that is gone, so
    // the next one starts from the defaults.
    if (m_followers.count() == 0 && m_members.count() == 0) {
        resetSpread();
        m_previousNode = -1;
    }
}

void HeroParty::clearTrails()
{
    for (Ring& t : m_trails) t.clear();
    m_times.clear();
}

// Member records stay, so respawnFollowers can restore the party. The trails and the pending flag
// are dropped with the bodies, since the queued nodes belonged to them.
void HeroParty::releaseFollowers()
{
    for (int32_t i = 0; i < m_followers.count(); ++i) m_followers.at(i)->release();
    m_followers.releaseAll();
    clearTrails();
    m_movesPending = false;
}

// Unlike reset, this keeps the follow spacing, the spread settings and the gather state.
void HeroParty::disband()
{
    releaseFollowers();
    m_members.releaseAll();
    m_leader = -1;
    m_previousNode = -1;
}

void HeroParty::reset()
{
    releaseFollowers();
    m_members.releaseAll();
    m_followSpacing = 0.0f;
    m_expandDirection = DIRECTION_RIGHT;
    m_previousNode = -1;
    m_leader = -1;
    m_spreadEnabled = true;
    m_onlyLinkedNodes = false;
    m_gatherTimer = FOLLOW_DELAY;
    m_catchUp = false;
    for (uint8_t& d : m_spread) d = 0;
}

// ---- queries ----

bool HeroParty::isMember(int32_t actorId) const
{
    for (int32_t i = 0; i < m_members.count(); ++i)
        if (m_members.at(i)->actorId == actorId) return true;
    return false;
}

int32_t HeroParty::memberIdByKey(int32_t key) const
{
    for (int32_t i = 0; i < m_members.count(); ++i)
        if (m_members.at(i)->key == key) return m_members.at(i)->actorId;
    return -1;
}

int32_t HeroParty::memberIdByType(int32_t type) const
{
    for (int32_t i = 0; i < m_members.count(); ++i)
        if (m_members.at(i)->type == type) return m_members.at(i)->actorId;
    return -1;
}

int32_t HeroParty::memberType(int32_t index) const
{
    const PartyMember* m = m_members.at(index);
    return m ? m->type : -1;
}

int32_t HeroParty::memberKey(int32_t index) const
{
    const PartyMember* m = m_members.at(index);
    return m ? m->key : -1;
}

void HeroParty::setMemberKey(int32_t actorId, int32_t key)
{
    for (int32_t i = 0; i < m_members.count(); ++i)
        if (m_members.at(i)->actorId == actorId) m_members.at(i)->key = static_cast<int16_t>(key);
}

// Finds the index among the member records and uses it on the follower pool, so it relies on both
// pools holding the same person at the same place. update pairs them the same way.
Actor* HeroParty::followerByActorId(int32_t id) const
{
    for (int32_t i = 0; i < m_members.count(); ++i)
        if (m_members.at(i)->actorId == id) return m_followers.at(i);
    return nullptr;
}

// ---- movement ----

void HeroParty::setExpandDirections(int32_t direction)
{
    if (direction != DIRECTION_DOWN && direction != DIRECTION_LEFT && direction != DIRECTION_UP &&
        direction != DIRECTION_RIGHT)
        logAssert("(direction == Wend::DIRECTION_DOWN || direction == Wend::DIRECTION_LEFT || "
                  "direction == Wend::DIRECTION_UP || direction == Wend::DIRECTION_RIGHT)",
                  __FILE__, __func__, __LINE__, "Invalid input expansion direction!\n");
    // For a valid direction k is its bit number. Any other value has been reported above and is
    // used as k itself; the mask below keeps the result a legal flag, so -1 acts as 3, which is
    // down.
    int32_t k = directionIndex(direction);
    if (direction != 1 && direction != 2 && direction != 4 && direction != 8) k = direction;
    // Turns the direction by j quarter steps, wrapping after down. With up (2), k is 1 and the
    // spread becomes 2, 4, 8, 1 and then the diagonals 6, 12, 9, 3: the first four followers take
    // the straight directions and the next four the gaps between them.
    auto d = [k](int32_t j) { return static_cast<uint8_t>(1u << (static_cast<uint32_t>(k + j) & 3u)); };
    m_spread[0] = d(0);
    m_spread[1] = d(1);
    m_spread[2] = d(2);
    m_spread[3] = d(3);
    m_spread[4] = d(0) | d(1);
    m_spread[5] = d(1) | d(2);
    m_spread[6] = d(2) | d(3);
    m_spread[7] = d(3) | d(0);
}

// Points the spread at the node the leader came from, seen from the last follower's node. The
// neighbour's index is the bit number, so a match at index 2 gives 4, left. With no previous node
// or no match the old direction stays.
void HeroParty::recomputeExpandDirection()
{
    if (m_followers.count() == 0 || m_previousNode < 0) return;
    const MapNode* node = m_followers.at(m_followers.count() - 1)->getCurrentNode();
    if (!node) return;
    for (int32_t i = 0; i < MAP_DIRECTION_COUNT; ++i) {
        if (node->directionNeighbours[i] == m_previousNode) {
            m_expandDirection = 1 << i;
            return;
        }
    }
}

void HeroParty::spreadFollowers(bool immediate)
{
    setExpandDirections(m_expandDirection);
    for (int32_t i = 0; i < m_followers.count(); ++i) m_followers.at(i)->steer(m_spread[i], SPREAD_MAGNITUDE, immediate);
}

// Hiding works at any time, but showing is skipped until the first follower has a step requested,
// so followers do not appear while they have not been told to fan out.
void HeroParty::setFollowersHidden(bool hidden)
{
    if (m_followers.count() == 0) return;
    if (!hidden && !m_followers.at(0)->isStepRequested()) return;
    for (int32_t i = 0; i < m_followers.count(); ++i) m_followers.at(i)->setHidden(hidden);
}

// A value that is not a single direction flag, such as the -1 partyJoin passes, means that the
// direction is worked out from the nodes. It is stored even when spreading is disabled.
void HeroParty::setDirection(int32_t direction, bool immediate)
{
    if (direction == 1 || direction == 2 || direction == 4 || direction == 8)
        m_expandDirection = direction;
    else
        recomputeExpandDirection();
    if (m_spreadEnabled) spreadFollowers(immediate);
}

// Ends a march at once: the queued nodes are forgotten before the followers settle, so update has
// nothing left to send them to.
void HeroParty::regroup()
{
    clearTrails();
    m_movesPending = false;
    for (int32_t i = 0; i < m_followers.count(); ++i) m_followers.at(i)->settleOnTarget();
    recomputeExpandDirection();
    if (m_spreadEnabled) spreadFollowers(false);
}

void HeroParty::reverseSteps()
{
    for (int32_t i = 0; i < m_followers.count(); ++i)
        if (m_followers.at(i)->isStepRequested()) m_followers.at(i)->reverseStep();
}

// Every follower gets the node in its own trail, but they share one age, which starts at 0 here.
// The newest node of a trail therefore belongs to the newest age, and mayFollowerGo counts back
// from that end.
void HeroParty::recordLeaderMove()
{
    const Actor* leader = leaderActor();
    const int32_t n = leader ? leader->getNextNode() : -1;
    if (n < 0) return;
    for (int32_t i = 0; i < m_followers.count(); ++i) m_trails[i].push(n);
    if (m_times.count < TRAIL_CAPACITY) {
        m_times.items[(m_times.head + m_times.count) % TRAIL_CAPACITY] = 0.0f;
        ++m_times.count;
    }
    m_movesPending = true;
}

void HeroParty::onLeaderStarts(bool onlyLinked)
{
    if (m_followers.count() == 0) return;
    m_onlyLinkedNodes = onlyLinked;
    Actor* leader = leaderActor();
    if (!leader) return;
    Actor* first = m_followers.at(0);
    const int32_t n = leader->getNextNode();
    const int32_t s0 = m_spread[0];
    const int32_t index = directionIndex(s0);
    const MapNode* node = first->getCurrentNode();
    // The node that lies where the first follower was fanned out to; if the leader is heading
    // there too, the two share the same way.
    const int32_t l = node && index >= 0 ? node->directionNeighbours[index] : -1;
    if (s0 != 0 && n == l) {
        // The first follower stands in the leader's way: it stays, and the others catch up.
        first->clearStepRequest();
        // The flag makes the first follower sent off call fastForward, and the zeroed timer makes
        // update wait FOLLOW_DELAY before it sends anyone.
        m_catchUp = true;
        m_gatherTimer = 0.0f;
    } else {
        first->reverseStep();
        m_gatherTimer = FOLLOW_DELAY;
    }
    // update records a move only in ACTOR_NEXT_EDGE, so the first edge of a walk has to be
    // recorded here.
    if (leader->getState() == ACTOR_WALK_FROM_ARRIVAL || leader->getState() == ACTOR_TAKE_EDGE) recordLeaderMove();
}

// Follower 0 waits one spacing after the leader's move, follower 1 two, and so on: at 0.4 seconds
// the third leaves after 1.2. The trail must not be empty, because the age looked up would then
// lie past the newest one; update checks that first.
bool HeroParty::mayFollowerGo(int32_t index) const
{
    if (m_gatherTimer < FOLLOW_DELAY) return false;
    if (m_followers.count() > 0 && isSpreading(m_followers.at(0)->getState())) return false;
    if (m_times.count == 0) return false;
    const int32_t queued = m_trails[index].count;
    // Finds the age of the oldest node still in this trail. With three ages and two queued nodes
    // it is entry 1 from the head, as this follower has already used entry 0. Adding the capacity
    // keeps the index from going negative.
    const float time = m_times.items[((m_times.head + m_times.count - queued) % TRAIL_CAPACITY + TRAIL_CAPACITY) % TRAIL_CAPACITY];
    return static_cast<float>(index + 1) * m_followSpacing <= time;
}

void HeroParty::update(float dt)
{
    const int32_t talkActor = actorServices().talkIconActor();
    for (int32_t i = 0; i < m_followers.count(); ++i) {
        m_followers.at(i)->update(dt);
        const PartyMember* m = m_members.at(i);
        if (talkActor != -1 && m && m->actorId == talkActor) actorServices().showTalkIcon(talkActor);
    }
    Actor* leader = leaderActor();
    if (!leader) return;
    // Must come before the pending test, since recording a move is what sets the flag.
    if (leader->getState() == ACTOR_NEXT_EDGE) recordLeaderMove();
    if (!m_movesPending) return;

    // The return leaves the ages below untouched, so the gather wait comes on top of each
    // follower's own delay. Once full, the timer is set back to FOLLOW_DELAY each time and holds
    // nothing up.
    if (m_gatherTimer >= 0.0f) {
        m_gatherTimer += dt;
        if (m_gatherTimer < FOLLOW_DELAY) return;
        m_gatherTimer = FOLLOW_DELAY;
    }
    for (int32_t k = 0; k < m_times.count; ++k) m_times.items[(m_times.head + k) % TRAIL_CAPACITY] += dt;
    // The oldest age can go once every trail is shorter than the list of ages, as no follower
    // still needs it. With two ages and trails of 1 and 2 it stays; with 1 and 1 it is dropped.
    bool allBehind = true;
    for (int32_t i = 0; i < m_followers.count(); ++i)
        if (m_trails[i].count >= m_times.count) allBehind = false;
    if (allBehind && m_times.count > 0) {
        m_times.head = (m_times.head + 1) % TRAIL_CAPACITY;
        --m_times.count;
    }

    if (isGathered()) {
        // The previous node has to be set before recomputeExpandDirection, which reads it. If it
        // is -1, the spread falls back to the right.
        setLeaderPreviousNode(leader->getPreviousNode());
        m_movesPending = false;
        for (int32_t i = 0; i < m_followers.count(); ++i) m_followers.at(i)->settleOnTarget();
        recomputeExpandDirection();
        if (m_spreadEnabled) spreadFollowers(false);
        return;
    }

    for (int32_t i = 0; i < m_followers.count(); ++i) {
        Ring& trail = m_trails[i];
        if (trail.count == 0 || !mayFollowerGo(i)) continue;
        Actor* f = m_followers.at(i);
        f->moveTo(trail.front(), m_onlyLinkedNodes);
        if (m_catchUp) {
            m_catchUp = false;
            f->fastForward();
        }
        // The node is removed after the move is ordered, because mayFollowerGo uses the trail's
        // length to find the matching age. At most one node per follower is used in an update.
        trail.pop();
    }
}

// Looks at the last follower alone, whose delay is the longest. It need not have arrived: an empty
// trail and a distance under 101 to its target are enough. A missing leader, no followers or an
// unknown target count as gathered, so a wait on this can end.
bool HeroParty::isGathered() const
{
    const Actor* leader = leaderActor();
    if (!leader || m_followers.count() == 0) return true;
    if (leader->getState() != ACTOR_IDLE || m_gatherTimer < FOLLOW_DELAY || m_catchUp) return false;
    const int32_t last = m_followers.count() - 1;
    if (m_trails[last].count > 0) return false;
    const Actor* f = m_followers.at(last);
    const MapNode* target = MapState::findNodeByIndex(f->getTargetNode());
    if (!target) return true;
    return approxDistanceF(f->getTrackedX() - static_cast<float>(target->x), f->getTrackedY() - static_cast<float>(target->y)) <
           101.0f;
}

// An idle first follower is not enough; it must also have a step requested, which tells a finished
// fan-out from standing at the node.
bool HeroParty::isSpreadDone() const
{
    if (m_followers.count() == 0 || !m_spreadEnabled) return true;
    const Actor* first = m_followers.at(0);
    return first->isStepRequested() && first->getState() == ACTOR_IDLE;
}

// Stricter than isGathered: the last follower must stand exactly on its target node, and an
// unknown target gives false rather than true.
bool HeroParty::isAtLeaderNode() const
{
    if (!isGathered()) return false;
    if (m_followers.count() == 0) return true;
    const Actor* f = m_followers.at(m_followers.count() - 1);
    const MapNode* target = MapState::findNodeByIndex(f->getTargetNode());
    return target && f->getTrackedX() == static_cast<float>(target->x) && f->getTrackedY() == static_cast<float>(target->y);
}

// ---- module functions ----

void partyUpdate(float dt)
{
    if (s_party.followerCount() > 0) s_party.update(dt);
}

bool partyIsMember(int32_t id) { return s_party.isMember(id); }

void partyRenameLeader(int32_t oldId, int32_t newId)
{
    if (oldId == s_party.getLeader()) s_party.setLeaderId(newId);
}

bool partyIsGathered()
{
    if (s_party.memberCount() == 0 || s_party.followerCount() == 0) return true;
    return s_party.isGathered();
}

bool partyIsSpreadDone() { return s_party.isSpreadDone(); }
void partySetDirection(int32_t direction) { s_party.setDirection(direction, false); }
void partySetDirectionImmediate(int32_t direction) { s_party.setDirection(direction, true); }
int32_t partyGetExpandDirection() { return s_party.getExpandDirection(); }
bool partyIsAtLeaderNode() { return s_party.isAtLeaderNode(); }

void partyRegroup(int32_t id)
{
    if (MapActors::hasRecord(id) && id == s_party.getLeader()) s_party.regroup();
}

void partySetSpreadEnabled(bool flag, int32_t leaderId)
{
    if (leaderId == s_party.getLeader()) s_party.setSpreadEnabled(flag);
}

int32_t partyMemberIdByType(int32_t type, int32_t leaderId)
{
    return leaderId == s_party.getLeader() ? s_party.memberIdByType(type) : -1;
}

bool partyIsGatheredFor(int32_t id)
{
    if (!MapActors::hasRecord(id) || id != s_party.getLeader()) return true;
    return s_party.isGathered();
}

// Does nothing unless the record is the party leader's and its actor is on the map, since the
// followers are spawned at that actor's node.
void partyRespawnFor(const MapActorRecord& record)
{
    if (record.id != s_party.getLeader()) return;
    if (const Actor* actor = MapActors::find(record.id)) s_party.respawnFollowers(actor->getCurrentNodeIndex());
}

void partyOnLeaderStarts(bool onlyLinked)
{
    const Actor* leader = s_party.leaderActor();
    if (leader && leader->getState() != ACTOR_IDLE) s_party.onLeaderStarts(onlyLinked);
}

// Moves a map actor into the party and returns its member id, or -1 when a record or the actor is
// missing. The first to join also sets the leader and the spacing.
int32_t partyJoin(int32_t actorId, int32_t key, int32_t leaderId)
{
    MapActorRecord* leaderRecord = MapActors::getRecord(leaderId);
    Actor* joining = MapActors::find(actorId);
    if (!leaderRecord || !joining || !MapActors::hasRecord(actorId)) return -1;
    if (s_party.getLeader() == -1) s_party.setLeader(leaderId, HeroParty::FOLLOW_SPACING);
    const Actor* leader = MapActors::find(leaderId);
    const int32_t node = leader ? leader->getCurrentNodeIndex() : joining->getCurrentNodeIndex();
    // The joining actor is read here, so its record may be removed only afterwards.
    const int32_t id = s_party.addMemberFromActor(leaderId, *joining, node, key);
    MapActors::removeRecord(actorId);
    // Looked up afresh because removeRecord ran in between; the pointer from the start is not used
    // beyond it.
    leaderRecord = MapActors::getRecord(leaderId);
    if (leaderRecord && leaderRecord->leader != leaderId) {
        leaderRecord->leader = static_cast<int8_t>(leaderId);
        s_party.setLeaderId(leaderId);
    }
    s_party.setDirection(-1, false);
    return id;
}

// Takes a member out and, when node is 0 or more, puts it back on the map as a character of its
// own. Type, key, position and facing are read first, because removeMember releases the body and
// the record.
void partyLeave(int32_t actorId, int32_t newLeaderId, int32_t node)
{
    int32_t type = -1, key = -1, facing = FACING_LEFT;
    float x = 0.0f, y = 0.0f;
    if (node >= 0) {
        // The first member's type and key stand for the leaving one (as the party always did).
        type = s_party.memberType(0);
        key = s_party.memberKey(0);
        if (const Actor* actor = MapActors::find(actorId)) {
            x = actor->getTrackedX();
            y = actor->getTrackedY();
            facing = actor->getFacing();
        }
    }
    s_party.removeMember(actorId);
    // The lead passes on only while followers remain; otherwise -1 leaves the party free for
    // partyJoin to set a new leader.
    s_party.setLeaderId(s_party.followerCount() > 0 ? newLeaderId : -1);
    if (node < 0) return;
    const int32_t id = MapActors::addRecord(actorId, ACTOR_KIND_CHARACTER, type, MapState::getCurrentMap(), node, -1, key,
                                            -1, true, facing, 0);
    Actor* actor = MapActors::find(id);
    if (!actor) return;
    // The new actor belongs to the given node but is put where the member stood, so leaving shows
    // no jump.
    actor->placeAt(static_cast<int32_t>(x), static_cast<int32_t>(y));
    actor->setPosition(static_cast<int32_t>(x), static_cast<int32_t>(y));
    actor->setFacing(facing);
    actor->steer(DIRECTION_RIGHT, 0, false);
    actor->reverseStep();
}
