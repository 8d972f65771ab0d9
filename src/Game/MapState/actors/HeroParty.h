// The hero's party: a leader known by actor id and up to five followers that replay the leader's
// moves one after another (each 0.3 s behind the one before), and that fan out around the
// leader's node once the party has come to rest, first toward the way the party came.
//
// There is one party for the whole run (heroParty()); the party* functions are what the script
// commands, the script waits and the map state call.
#pragma once

#include <cstdint>

#include "src/Game/MapState/actors/Actor.h"
#include "src/Util/FixedPool.h"

struct MapActorRecord;

struct PartyMember {
    int16_t actorId = 0;
    int16_t type = 0;
    int16_t leaderId = 0;
    int16_t key = 0;
};

class HeroParty {
public:
    static constexpr int32_t MAX_MEMBERS = 5;
    static constexpr int32_t TRAIL_CAPACITY = 3;
    static constexpr float FOLLOW_DELAY = 0.3f;
    static constexpr float FOLLOW_SPACING = 0.3f;
    static constexpr int32_t SPREAD_MAGNITUDE = 100;

    HeroParty();
    HeroParty(const HeroParty&) = delete;
    HeroParty& operator=(const HeroParty&) = delete;

    // ---- membership ----
    void setLeader(int32_t id, float spacing);
    void setLeaderId(int32_t id);
    void setLeaderPreviousNode(int32_t node);
    void setSpreadEnabled(bool flag) { m_spreadEnabled = flag; }
    // Returns the member's actor id; -1 when a pool is full (nothing is added then).
    int32_t addMember(int32_t leaderId, int32_t actorId, int32_t type, int32_t node, int32_t key);
    int32_t addMemberFromActor(int32_t leaderId, Actor& actor, int32_t node, int32_t key);
    void respawnFollowers(int32_t node);
    void removeMember(int32_t actorId);
    void releaseFollowers();
    void disband();
    void reset();

    // ---- queries ----
    int32_t getLeader() const { return m_leader; }
    Actor* leaderActor() const;
    bool isMember(int32_t actorId) const;
    int32_t memberIdByKey(int32_t key) const;
    int32_t memberIdByType(int32_t type) const;
    int32_t memberType(int32_t index) const;
    int32_t memberKey(int32_t index) const;
    int32_t memberCount() const { return m_members.count(); }
    // The member record at that position (the campaign save's order); null past the end.
    const PartyMember* member(int32_t index) const { return m_members.at(index); }
    void setMemberKey(int32_t actorId, int32_t key);
    Actor* followerByActorId(int32_t id) const;
    Actor* follower(int32_t index) const { return m_followers.at(index); }
    int32_t followerCount() const { return m_followers.count(); }
    int32_t getExpandDirection() const { return m_expandDirection; }
    int32_t spreadDirection(int32_t slot) const { return slot >= 0 && slot < 8 ? m_spread[slot] : 0; }
    int32_t getPreviousNode() const { return m_previousNode; }
    bool isSpreadEnabled() const { return m_spreadEnabled; }
    bool areMovesPending() const { return m_movesPending; }

    // ---- movement ----
    void setExpandDirections(int32_t direction);
    void setFollowersHidden(bool hidden);
    void setDirection(int32_t direction, bool immediate);
    void regroup();
    void reverseSteps();
    void onLeaderStarts(bool onlyLinked);
    void update(float dt);
    bool isGathered() const;
    bool isSpreadDone() const;
    bool isAtLeaderNode() const;

private:
    struct Ring {
        int32_t head = 0, count = 0;
        int32_t items[TRAIL_CAPACITY] = {0, 0, 0};
        void clear() { head = count = 0; }
        void push(int32_t v)
        {
            if (count >= TRAIL_CAPACITY) return;
            items[(head + count) % TRAIL_CAPACITY] = v;
            ++count;
        }
        int32_t front() const { return items[head]; }
        void pop()
        {
            if (count <= 0) return;
            head = (head + 1) % TRAIL_CAPACITY;
            --count;
        }
    };
    struct TimeRing {
        int32_t head = 0, count = 0;
        float items[TRAIL_CAPACITY] = {0.0f, 0.0f, 0.0f};
        void clear() { head = count = 0; }
    };

    Actor* spawnFollower(int32_t actorId, int32_t type, int32_t node);
    void recordLeaderMove();
    void recomputeExpandDirection();
    void spreadFollowers(bool immediate);
    bool mayFollowerGo(int32_t index) const;
    void clearTrails();
    void resetSpread();

    int32_t m_leader;
    int32_t m_expandDirection;
    bool m_spreadEnabled;
    float m_gatherTimer;
    bool m_catchUp;
    float m_followSpacing;
    uint8_t m_spread[8];
    bool m_onlyLinkedNodes;
    bool m_movesPending;
    int32_t m_previousNode;
    FixedPool<PartyMember> m_members;
    FixedPool<Actor> m_followers;
    Ring m_trails[MAX_MEMBERS];
    TimeRing m_times;
};

HeroParty& heroParty();

// ---- the party as the script commands, script waits and the map state see it ----
void partyUpdate(float dt);
bool partyIsMember(int32_t id);
void partyRenameLeader(int32_t oldId, int32_t newId);
bool partyIsGathered();
bool partyIsSpreadDone();
void partySetDirection(int32_t direction);
void partySetDirectionImmediate(int32_t direction);
int32_t partyGetExpandDirection();
bool partyIsAtLeaderNode();
void partyRegroup(int32_t id);
void partySetSpreadEnabled(bool flag, int32_t leaderId);
int32_t partyMemberIdByType(int32_t type, int32_t leaderId);
bool partyIsGatheredFor(int32_t id);
void partyRespawnFor(const MapActorRecord& record);
void partyOnLeaderStarts(bool onlyLinked);
// The actor joins the leader's party; returns the follower's id, or -1 when the leader or the
// joining actor has no record or actor.
int32_t partyJoin(int32_t actorId, int32_t key, int32_t leaderId);
// The member leaves; with a node it becomes a map character again and walks onto that node.
void partyLeave(int32_t actorId, int32_t newLeaderId, int32_t node);
