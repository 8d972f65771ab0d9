// The map's actors room: characters and objects, their types and services, the hero party and
// the walkers.
//
// A character or object of the adventure map: a sprite with a shadow and an optional head icon,
// standing on a node of the zone's graph. It walks the zone's spline edges along a shortest path,
// or takes short direction steps around its node (how the hero party fans its followers out),
// faces left or right by its movement, and runs the colour, alpha and scale fades scripts wait on.
//
// Actors live in fixed pools (the registry's and the party's); init and release bracket their use.
// The zone they walk is module state, set once per map with setZoneTables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/Game/MapState/actors/CameraTrackable.h"

class MapEdge;
class MapNode;
class Sprite;
class ZoneResource;

// Map direction flags; a diagonal is two neighbouring flags.
enum MapDirection : int32_t {
    DIRECTION_RIGHT = 1,
    DIRECTION_UP = 2,
    DIRECTION_LEFT = 4,
    DIRECTION_DOWN = 8,
};
constexpr int32_t FACING_RIGHT = DIRECTION_RIGHT;
constexpr int32_t FACING_LEFT = DIRECTION_LEFT;

// The bit number of the highest flag set (for a diagonal, the later flag in the order right, up,
// left, down); -1 for 0.
int32_t directionIndex(int32_t direction);
// 1 <-> 4, 2 <-> 8.
int32_t reverseDirection(int32_t direction);
// low when low >= value, else the smaller of value and high.
int32_t clampInt(int32_t value, int32_t low, int32_t high);
// The Kochanek-Bartels cubic between b and c (continuity 0), truncated to an integer. The actors
// pass tension and bias 0, which is a Catmull-Rom segment; u = 0 gives b and u = 1 gives c exactly.
int32_t splineInterpolate(int32_t a, int32_t b, int32_t c, int32_t d, float u, int32_t tension, int32_t bias);
// Length of the spline path of the edge between two neighbouring nodes of the current zone; 0 when
// either is -1 or no edge joins them.
int32_t edgePathLength(int32_t fromNode, int32_t toNode);

// A ring of edges still to walk. A full ring ignores a push.
class PathQueue {
public:
    void init(int32_t capacity);
    void clear() { m_head = m_count = 0; }
    void push(MapEdge* edge);
    // The edge at the head, null when empty.
    MapEdge* pop();
    MapEdge* front() const { return m_count > 0 ? m_items[static_cast<size_t>(m_head)] : nullptr; }
    MapEdge* back() const;
    bool empty() const { return m_count == 0; }
    int32_t size() const { return m_count; }
    int32_t capacity() const { return m_capacity; }

private:
    int32_t m_head = 0;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    std::vector<MapEdge*> m_items;
};

// Move states.
enum ActorState : int32_t {
    ACTOR_UNINITIALISED = -1,
    ACTOR_IDLE = 0,
    ACTOR_TAKE_EDGE = 1,
    ACTOR_ARRIVED = 2,
    ACTOR_WALKING = 3,
    ACTOR_STEP_START = 4,
    ACTOR_STEP_FREE = 5,
    ACTOR_STEP_LINK = 6,
    ACTOR_STEP_IMMEDIATE = 7,
    ACTOR_STEP_RETURN = 8,
    ACTOR_NEXT_EDGE = 9,
    ACTOR_WALK_REQUESTED = 10,
    ACTOR_WALK_FROM_ARRIVAL = 11,
};

class Actor : public CameraTrackable {
public:
    static constexpr int32_t DEFAULT_SPEED = 20;

    Actor();
    ~Actor() override;
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    // ---- module state ----
    // The zone every actor walks (null: none); set when a map is preloaded.
    static void setZoneTables(ZoneResource* zone);
    static ZoneResource* zone();
    // Speed of direction steps in pixels per second.
    static void setStepDistance(int32_t pixelsPerSecond);
    static int32_t stepDistance();

    // ---- set-up and release ----
    void init(int32_t id, int32_t type, MapNode* node);
    void initFollower(int32_t id, int32_t type, MapNode* node, Actor* leader);
    void release();

    // ---- camera ----
    float getTrackedX() const override;
    float getTrackedY() const override;

    // ---- queries ----
    int32_t getId() const { return m_id; }
    int32_t getType() const;   // -1 without a sprite
    int32_t getTargetNode() const { return m_targetNode; }
    int32_t getState() const { return m_state; }
    MapNode* getCurrentNode() const { return m_node; }
    int32_t getCurrentNodeIndex() const;   // -1 without a node
    MapEdge* getCurrentEdge() const { return m_edge; }
    Sprite* getSprite() const { return m_sprite; }
    Sprite* getIcon() const { return m_icon; }
    Sprite* getShadow() const { return m_shadow; }
    int32_t getFacing() const;
    float getSpriteWidth() const { return m_spriteWidth; }
    float getSpriteHeight() const { return m_spriteHeight; }
    bool isStepRequested() const { return m_stepRequested; }
    int32_t getStepDirection() const { return m_stepDirection; }
    int32_t getStepMagnitude() const { return m_stepMagnitude; }
    // The to-node of the queued head edge, else of the current edge, else -1.
    int32_t getNextNode() const;
    int32_t getPreviousNode() const { return m_previousNode; }
    void setPreviousNode(int32_t node) { m_previousNode = static_cast<int8_t>(node); }
    int32_t getPositionX() const { return m_x; }
    int32_t getPositionY() const { return m_y; }
    void setPosition(int32_t x, int32_t y);   // stored and reference position, sprites untouched
    bool isHidden() const { return m_hidden; }
    int32_t getSpeed() const { return m_speed; }
    Actor* getLeader() const { return m_leader; }
    const PathQueue& pathQueue() const { return m_queue; }
    int32_t getIconState() const { return m_iconState; }
    int32_t getPendingFacing() const { return m_pendingFacing; }
    void setPendingFacing(int32_t facing) { m_pendingFacing = facing; }

    // ---- commands ----
    // Walks to the node along the shortest path. A node outside the zone, or one that no open path
    // reaches (blocked edges included), is reported: the target becomes the node the actor will
    // actually stand on, so that a wait for its arrival ends. Returns false then.
    bool moveTo(int32_t node, bool onlyLinkedNodes);
    void stopAtNode();
    void stopAndSettle();
    void settleOnTarget();
    void setState(int32_t state);
    void stop(int32_t state);
    void steer(int32_t direction, int32_t magnitude, bool immediate);
    void reverseStep();
    // Drops a wanted step without moving (the actor stays where it stands).
    void clearStepRequest() { m_stepRequested = false; }
    void setFacing(int32_t facing);
    void setWalkAnimation(int32_t index) { m_walkAnimation = index; }
    void setIdleAnimation(int32_t index);
    void playAnimation(int32_t index);
    void setSpeed(int32_t value) { m_speed = value; }
    void setHidden(bool hidden);
    void setIcon(int32_t spriteIndex, bool startLarge);
    void updateIcon(bool hide);
    void setLayer(int32_t layer);
    void setGrey(float value);
    void setAlpha(float value);
    void fadeColour(float value, float seconds);
    void fadeAlpha(float value, float seconds);
    void fadeScale(float value, float seconds);
    bool isColourFadeDone() const { return m_colourTime == 0.0f; }
    bool isAlphaFadeDone() const { return m_alphaTime == 0.0f; }
    bool isScaleFadeDone() const { return m_scaleTime == 0.0f; }
    void update(float dt);
    void updateFades(float dt);
    void placeAt(int32_t x, int32_t y);
    // Catches a walk requested while not at an edge's start up with the stored position (the
    // party's followers after their leader turned back).
    void fastForward();
    void faceMovement(int32_t dx, int32_t dy);

    // ---- path search ----
    // Dijkstra over the node graph; queues the edges of the path from start to target, up to the
    // first blocked edge. Nothing is queued for an unreachable target.
    static void findPath(std::vector<MapNode>& nodes, std::vector<MapEdge>& edges, int32_t start, int32_t target,
                         int64_t unreachable, PathQueue& queue, bool onlyLinkedNodes);
    // Runs the search with the zone and this actor's queue, only when the queue is empty.
    void planPath(int32_t from, int32_t to, bool onlyLinkedNodes);
    // (dx, dy) of a step of `length` in a direction; nothing for opposite flags.
    static void directionToDelta(int32_t flags, int32_t length, int32_t& dx, int32_t& dy);

private:
    struct Point {
        int32_t x, y;
        bool operator==(const Point& o) const { return x == o.x && y == o.y; }
    };

    void initCommon(int32_t id, int32_t type, MapNode* node);
    void goIdle();
    void goIdleFacingLeader();
    void enterWalk();
    void takeEdge(MapEdge* edge);
    void showShadow();
    void applyPendingFacing();
    void faceLikeLeader();
    int32_t segmentLength(const MapEdge* edge) const;
    Point splinePoint(const MapEdge* edge, int32_t segment, float u) const;
    void advanceAlongEdge(MapEdge* edge, int32_t segment, float dt);
    void facingStep(int32_t x, int32_t y, float dt);
    Point stepToward(int32_t x, int32_t y);
    Point stepOut();
    void stepImmediate(int32_t direction);
    void updateStepStart();
    void updateStepFree();
    void updateStepLink(float dt);
    void updateStepReturn();
    void endStep();
    void placeIcon();
    void placeIconAt(int32_t x, int32_t y);
    float iconX(int32_t x) const;
    float iconY(int32_t y) const;
    Point nodePoint(const MapNode* node) const;
    int32_t distanceToNode(int32_t x, int32_t y) const;
    MapNode* nodeAt(int32_t index) const;
    void clearStepIfNotRequested();

    float m_colourTarget[3];
    float m_alphaTarget;
    float m_scaleTarget;
    float m_colourTime, m_alphaTime, m_scaleTime;
    MapEdge* m_edge;
    int32_t m_segment;
    int32_t m_id;
    int32_t m_x, m_y;
    int32_t m_state;
    float m_segmentTime;
    int32_t m_segmentLength;
    int32_t m_targetNode;
    int32_t m_speed;
    int32_t m_type;
    Sprite* m_sprite;
    Sprite* m_icon;
    Sprite* m_shadow;
    MapNode* m_node;
    bool m_hidden;
    int32_t m_walkAnimation;
    int32_t m_idleAnimation;
    int32_t m_pendingFacing;
    float m_spriteWidth, m_spriteHeight;
    bool m_stepRequested;
    int32_t m_stepMagnitude;
    uint8_t m_stepDirection;
    int8_t m_previousNode;
    PathQueue m_queue;
    float m_facingTimer;
    int32_t m_referenceX, m_referenceY;
    Actor* m_leader;
    int32_t m_iconState;
    float m_iconTime;
};
