/*
 * Moves map actors over a zone's nodes: findPath() picks a route, PathQueue holds its edges, and
 * update() takes one edge at a time and follows its spline until the queue is empty. Direction
 * steps are a second kind of movement, a short excursion from the current node, either in a
 * straight line or part of the way along an edge. Both run through m_state and m_segmentTime,
 * which update() advances once per frame before it runs the fades. All actors share the zone
 * pointer, and it has to be set before init(), which sizes the path queue from it.
 */
#include "src/Game/MapState/actors/Actor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "src/Game/MapState/actors/ActorServices.h"
#include "src/Game/MapState/actors/ActorTypes.h"
#include "src/Game/MapState/actors/MapActors.h"
#include "src/Game/MapState/MapServices.h"
#include "src/Game/MapState/ZoneResource.h"
#include "foundation/Util.h"

namespace {

// Shared by all actors and not owned here. Null is allowed: lengths become 0, node lookups give
// null and no path is planned.
ZoneResource* s_zone = nullptr;
// Speed of direction steps in pixels per second. After 0.1 s a horizontal step at 333 has covered
// 33 pixels.
int32_t s_stepDistance = 333;

constexpr const char* CLOUD_SOUND = "Orvix_SFX/Adventure/Common/BattleCloud";
constexpr float FACING_INTERVAL = 0.15f;
constexpr float FACING_MIN_SEGMENT_TIME = 0.05f;
constexpr float ICON_TIME = 0.1f;
constexpr float ICON_SMALL = 0.1f;
// Distance from the node, as approxDistance() measures it, at which direction steps stop. It
// serves both as the outer limit going out and as the line to come back to.
constexpr int32_t STEP_REACH = 100;
// Loops that walk an edge in small time steps end here should the data never let them meet their
// goal exactly.
constexpr int32_t MAX_SUBSTEPS = 200000;

constexpr float PI = 3.14159265358979f;

MapPresentation& gfx() { return mapPresentation(); }

bool hasDirectionNeighbour(const MapNode& node)
{
    // A negative entry means no neighbour that way. Nodes without one are left out of restricted
    // searches and are not remembered as the previous node.
    for (int8_t n : node.directionNeighbours)
        if (n >= 0) return true;
    return false;
}

// Truncated toward zero, as the integer halves of the tangents are.
int32_t halfOf(int32_t v) { return v / 2; }

}  // namespace

// ---- free functions ----

int32_t directionIndex(int32_t direction)
{
    // The highest set bit wins for combined directions, so 3 (bits 0 and 1) gives 1. With none of
    // the four low bits set the result is -1, which callers treat as no link.
    for (int32_t bit = 3; bit >= 0; --bit)
        if (direction & (1 << bit)) return bit;
    return -1;
}

int32_t reverseDirection(int32_t direction)
{
    // Opposite directions lie two bits apart, so turning round is a rotation of the four bits by
    // two: 1 becomes 4, 8 becomes 2, and the diagonal 3 becomes 12. The mask drops higher bits
    // first so they can't rotate in.
    const uint32_t d = static_cast<uint32_t>(direction) & 15u;
    return static_cast<int32_t>(((d << 2) | (d >> 2)) & 15u);
}

int32_t clampInt(int32_t value, int32_t low, int32_t high)
{
    // The lower bound is tested first and wins if the bounds cross: value 5 with low 10 and high 3
    // gives 10.
    if (low >= value) return low;
    return std::min(value, high);
}

int32_t splineInterpolate(int32_t a, int32_t b, int32_t c, int32_t d, float u, int32_t tension, int32_t bias)
{
    // Hermite curve from b at u = 0 to c at u = 1; a and d only shape the tangents. With tension
    // and bias 0 each tangent is half of both neighbouring differences. For 0, 10, 20, 30 both are
    // 10, and u = 0.5 gives 5 + 1.25 + 10 - 1.25 = 15.
    const int32_t t0 = halfOf((b - a) * (1 + bias) * (1 - tension)) + halfOf((c - b) * (1 - bias) * (1 - tension));
    const int32_t t1 = halfOf((c - b) * (1 + bias) * (1 - tension)) + halfOf((d - c) * (1 - bias) * (1 - tension));
    const float u2 = u * u;
    const float u3 = u2 * u;
    const float value = (2.0f * u3 - 3.0f * u2 + 1.0f) * static_cast<float>(b) + (u3 - 2.0f * u2 + u) * static_cast<float>(t0) +
                        (-2.0f * u3 + 3.0f * u2) * static_cast<float>(c) + (u3 - u2) * static_cast<float>(t1);
    // Truncates to whole pixels. The walking code relies on this when it compares a position with
    // a control point for equality.
    return static_cast<int32_t>(value);
}

int32_t edgePathLength(int32_t fromNode, int32_t toNode)
{
    // Missing nodes, a missing zone or an edge with fewer than four points all count as length 0,
    // because one spline segment needs four points.
    if (fromNode == -1 || toNode == -1 || !s_zone) return 0;
    const MapNode* from = s_zone->getNode(fromNode);
    const MapNode* to = s_zone->getNode(toNode);
    if (!from || !to) return 0;
    const MapEdge* edge = from->edgeTowards(*to);
    if (!edge || edge->pointCount < 4) return 0;
    auto point = [&](int32_t i) { return *s_zone->getPoint(edge->points[static_cast<size_t>(i)]); };
    const MapPoint last = point(edge->pointCount - 1);
    int32_t px = from->x, py = from->y, sumX = 0, sumY = 0;
    for (int32_t i = 0; i + 3 < edge->pointCount; ++i) {
        // At u = 0 and u = 1 the spline passes exactly through the segment's two inner points, so
        // this adds up straight runs between control points and not the curve itself.
        for (float u : {0.0f, 1.0f}) {
            const int32_t x = splineInterpolate(point(i).x, point(i + 1).x, point(i + 2).x, point(i + 3).x, u, 0, 0);
            const int32_t y = splineInterpolate(point(i).y, point(i + 1).y, point(i + 2).y, point(i + 3).y, u, 0, 0);
            sumX += std::abs(x - px);
            sumY += std::abs(y - py);
            px = x;
            py = y;
            // Stops at the first sample that lies on the edge's last point. With x values 0, 0,
            // 10, 30, 30 and y always 0, starting from x 0, the second segment ends on 30 and the
            // sums are 30 and 0.
            if (x == last.x && y == last.y) return approxDistance(sumX, sumY);
        }
    }
    return approxDistance(sumX, sumY);
}

// ---- PathQueue ----

void PathQueue::init(int32_t capacity)
{
    m_capacity = std::max(capacity, 0);
    // Drops whatever was queued. Capacity 0 is valid: push() and pop() then return before they
    // reach the modulo by m_capacity.
    m_items.assign(static_cast<size_t>(m_capacity), nullptr);
    m_head = m_count = 0;
}

void PathQueue::push(MapEdge* edge)
{
    // A full queue ignores the new edge without telling the caller.
    if (m_count >= m_capacity) return;
    // The ring wraps: with capacity 4, head 3 and two edges held, the next one goes to slot (3 +
    // 2) % 4 = 1.
    m_items[static_cast<size_t>((m_head + m_count) % m_capacity)] = edge;
    ++m_count;
}

MapEdge* PathQueue::pop()
{
    if (m_count <= 0) return nullptr;
    MapEdge* edge = m_items[static_cast<size_t>(m_head)];
    m_head = (m_head + 1) % m_capacity;
    --m_count;
    return edge;
}

MapEdge* PathQueue::back() const
{
    // The edge added last, which is where the queued walk ends. moveTo() uses it to learn the real
    // destination.
    return m_count > 0 ? m_items[static_cast<size_t>((m_head + m_count - 1) % m_capacity)] : nullptr;
}

// ---- module state ----

void Actor::setZoneTables(ZoneResource* zone) { s_zone = zone; }
ZoneResource* Actor::zone() { return s_zone; }
void Actor::setStepDistance(int32_t pixelsPerSecond) { s_stepDistance = pixelsPerSecond; }
int32_t Actor::stepDistance() { return s_stepDistance; }

// ---- set-up and release ----

Actor::Actor()
    : m_colourTarget{1.0f, 1.0f, 1.0f}, m_alphaTarget(1.0f), m_scaleTarget(0.0f), m_colourTime(0.0f),
      m_alphaTime(0.0f), m_scaleTime(0.0f), m_edge(nullptr), m_segment(0), m_id(0), m_x(0), m_y(0),
      m_state(ACTOR_UNINITIALISED), m_segmentTime(0.0f), m_segmentLength(0), m_targetNode(-1),
      m_speed(DEFAULT_SPEED), m_type(-1), m_sprite(nullptr), m_icon(nullptr), m_shadow(nullptr), m_node(nullptr),
      m_hidden(false), m_walkAnimation(-1), m_idleAnimation(-1), m_pendingFacing(-1), m_spriteWidth(0.0f),
      m_spriteHeight(0.0f), m_stepRequested(false), m_stepMagnitude(0), m_stepDirection(0), m_previousNode(-1),
      m_facingTimer(0.0f), m_referenceX(0), m_referenceY(0), m_leader(nullptr), m_iconState(0), m_iconTime(0.0f)
{
}

// May follow an explicit release(): the sprite pointers are null by then, so nothing is destroyed
// twice and no cue is played again.
Actor::~Actor() { release(); }

void Actor::init(int32_t id, int32_t type, MapNode* node)
{
    initCommon(id, type, node);
}

void Actor::initFollower(int32_t id, int32_t type, MapNode* node, Actor* leader)
{
    // Set before the common set-up, which leaves m_leader untouched. The leader is not owned;
    // release() merely forgets it.
    m_leader = leader;
    initCommon(id, type, node);
}

void Actor::initCommon(int32_t id, int32_t type, MapNode* node)
{
    // Expects an actor without sprites, either new or released, since the pointers are overwritten
    // below and release() is what destroys the old ones.
    MapPresentation& p = gfx();
    m_id = id;
    m_type = type;
    m_x = node ? node->x : 0;
    m_y = node ? node->y : 0;
    if (type == ACTOR_TYPE_SMALL_CLOUD) m_y += 1;
    if (isCloudActorType(type)) actorServices().playJingle(CLOUD_SOUND);

    // The lift applies to the created sprites alone and is not stored in m_y, which later
    // placements use.
    const int32_t lift = isCloudActorType(type) ? 1 : 0;
    m_sprite = p.createSpriteFromTable(actorTypeSprite(type), static_cast<float>(m_x), static_cast<float>(m_y + lift), 1);
    if (m_sprite && !p.hasAnimationController(m_sprite)) p.setAnchor(m_sprite, 7);
    const int32_t shadow = actorTypeShadowSprite(type);
    if (shadow != -1)
        m_shadow = p.createSpriteFromTable(shadow, static_cast<float>(m_x), static_cast<float>(m_y + lift), 0);

    m_node = node;
    m_state = ACTOR_UNINITIALISED;
    m_segmentLength = 0;
    m_hidden = false;
    m_stepRequested = false;
    m_targetNode = node ? node->index : -1;
    // A route that visits no node twice has fewer edges than the zone has nodes, so this capacity
    // holds it. Without a zone the capacity is 0 and nothing can be queued.
    m_queue.init(s_zone ? s_zone->getNodeCount() : 0);
    m_walkAnimation = m_idleAnimation = m_pendingFacing = -1;
    m_previousNode = -1;
    m_colourTarget[0] = m_colourTarget[1] = m_colourTarget[2] = 1.0f;
    m_alphaTarget = 1.0f;
    m_scaleTarget = 0.0f;
    m_colourTime = m_alphaTime = m_scaleTime = 0.0f;
    m_iconState = 0;
    m_iconTime = 0.0f;
    m_spriteWidth = p.getWidth(m_sprite);
    m_spriteHeight = p.getHeight(m_sprite);
    m_referenceX = m_x;
    m_referenceY = m_y;
    // Goes through setState() so that the idle animation and the shadow are set up too; idle is
    // the one state that is entered even when it is already current.
    setState(ACTOR_IDLE);
}

void Actor::release()
{
    MapPresentation& p = gfx();
    // Tested before the loop below clears m_sprite, so an actor that never had a sprite or was
    // already released stays silent.
    if (isCloudActorType(m_type) && m_sprite) actorServices().playUniqueCue(CLOUD_SOUND, 30);
    for (Sprite** s : {&m_sprite, &m_icon, &m_shadow}) {
        if (*s) p.destroySprite(*s);
        *s = nullptr;
    }
    m_speed = DEFAULT_SPEED;
    m_edge = nullptr;
    m_node = nullptr;
    m_leader = nullptr;
    m_stepRequested = false;
    m_iconState = 0;
    m_colourTarget[0] = m_colourTarget[1] = m_colourTarget[2] = 1.0f;
    m_alphaTarget = 1.0f;
    m_scaleTarget = 0.0f;
    m_colourTime = m_alphaTime = m_scaleTime = 0.0f;
    m_queue.init(0);
    m_state = ACTOR_UNINITIALISED;
}

// ---- queries ----

float Actor::getTrackedX() const { return m_sprite ? gfx().getX(m_sprite) : -1.0f; }
float Actor::getTrackedY() const { return m_sprite ? gfx().getY(m_sprite) : -1.0f; }

// An actor without a sprite reports -1 even though m_type keeps its value after release().
int32_t Actor::getType() const { return m_sprite ? m_type : -1; }

int32_t Actor::getCurrentNodeIndex() const { return m_node ? m_node->index : -1; }

// A negative x scale means facing right. Without a sprite the answer is left.
int32_t Actor::getFacing() const { return m_sprite && gfx().getScaleX(m_sprite) < 0.0f ? FACING_RIGHT : FACING_LEFT; }

int32_t Actor::getNextNode() const
{
    // The queue comes first, so during a walk 2, 5, 7 an actor still on the edge from 2 to 5
    // answers 7. On the last edge, and after arriving, it answers that edge's end.
    if (const MapEdge* e = m_queue.front()) return e->to;
    if (m_edge) return m_edge->to;
    return -1;
}

void Actor::setPosition(int32_t x, int32_t y)
{
    // Changes the logical position and the reference for facing, but not the sprites. placeAt() is
    // the counterpart that moves the sprites and leaves m_x and m_y alone.
    m_x = m_referenceX = x;
    m_y = m_referenceY = y;
}

MapNode* Actor::nodeAt(int32_t index) const { return s_zone ? s_zone->getNode(index) : nullptr; }

Actor::Point Actor::nodePoint(const MapNode* node) const
{
    // Without a node the actor's own position stands in, so its distance to the node comes out as
    // that of zero offsets.
    return node ? Point{node->x, node->y} : Point{m_x, m_y};
}

int32_t Actor::distanceToNode(int32_t x, int32_t y) const
{
    const Point n = nodePoint(m_node);
    return approxDistance(x - n.x, y - n.y);
}

// ---- states ----

void Actor::showShadow()
{
    // A hidden actor keeps its shadow hidden too.
    if (m_shadow && !m_hidden) gfx().setVisible(m_shadow, true);
}

void Actor::applyPendingFacing()
{
    // A pending facing is used once, on the next change to idle, and then dropped.
    if (m_pendingFacing == -1) return;
    setFacing(m_pendingFacing);
    m_pendingFacing = -1;
}

void Actor::faceLikeLeader()
{
    if (m_leader) setFacing(m_leader->getFacing());
}

void Actor::goIdle()
{
    m_state = ACTOR_IDLE;
    gfx().playAnimation(m_sprite, m_idleAnimation == -1 ? 0 : m_idleAnimation);
    applyPendingFacing();
    showShadow();
}

void Actor::goIdleFacingLeader()
{
    // Idle first: goIdle() may apply a pending facing, and the leader's facing has to win over it.
    goIdle();
    faceLikeLeader();
}

void Actor::enterWalk()
{
    m_state = ACTOR_WALKING;
    if (m_walkAnimation != -1) gfx().playAnimation(m_sprite, m_walkAnimation);
    // Starts with a full timer so that the first facing check of the walk does not have to wait
    // for another interval.
    m_facingTimer = FACING_INTERVAL;
    if (m_sprite) {
        // Taken from the sprite, because a straight step moves the sprite ahead of m_x and m_y
        // until it ends.
        m_referenceX = static_cast<int32_t>(gfx().getX(m_sprite));
        m_referenceY = static_cast<int32_t>(gfx().getY(m_sprite));
    }
    showShadow();
    // A follower heading for the same node as its leader turns the same way at once.
    if (m_leader && m_leader->m_targetNode == m_targetNode) faceLikeLeader();
}

void Actor::setState(int32_t state)
{
    // Entering the current state again does nothing, so a running step keeps its elapsed time.
    // Idle is exempt, so its animation and facing are refreshed.
    if (state == m_state && state != ACTOR_IDLE) return;
    switch (state) {
    case ACTOR_IDLE:
        goIdle();
        return;
    case ACTOR_ARRIVED:
        m_state = state;
        // Reads m_node, so whoever reports an arrival must update m_node before calling
        // setState().
        m_targetNode = getCurrentNodeIndex();
        return;
    case ACTOR_WALKING:
    case ACTOR_NEXT_EDGE:
        // enterWalk() sets the state to walking itself, so the requested state has to be written
        // after it.
        enterWalk();
        m_state = state;
        return;
    case ACTOR_STEP_START:
    case ACTOR_STEP_FREE:
    case ACTOR_STEP_LINK:
    case ACTOR_STEP_IMMEDIATE:
    case ACTOR_STEP_RETURN:
        m_state = state;
        // The step's reach is computed from this time, and updateStepLink() takes zero as the sign
        // of its first frame.
        m_segmentTime = 0.0f;
        return;
    default:
        m_state = state;
        return;
    }
}

void Actor::stop(int32_t state)
{
    stopAtNode();
    setState(state);
}

// ---- path search ----

void Actor::findPath(std::vector<MapNode>& nodes, std::vector<MapEdge>& edges, int32_t start, int32_t target,
                     int64_t unreachable, PathQueue& queue, bool onlyLinkedNodes)
{
    const int32_t count = static_cast<int32_t>(nodes.size());
    if (start < 0 || start >= count || target < 0 || target >= count) return;
    // Every node starts at this value and a route must be strictly shorter to be accepted, so it
    // also caps the length of any route found.
    std::vector<int64_t> distance(static_cast<size_t>(count), unreachable);
    std::vector<int32_t> predecessor(static_cast<size_t>(count), -1);
    std::vector<bool> open(static_cast<size_t>(count), false);
    distance[static_cast<size_t>(start)] = 0;
    std::vector<int32_t> openList;
    for (int32_t i = 0; i < count; ++i) {
        // A node left out here is neither expanded nor reached. If that is the start or the
        // target, the result is an empty path.
        if (onlyLinkedNodes && !hasDirectionNeighbour(nodes[static_cast<size_t>(i)])) continue;
        openList.push_back(i);
        open[static_cast<size_t>(i)] = true;
    }

    while (!openList.empty()) {
        // Dijkstra's search with a linear scan for the nearest open node. On equal distances the
        // one earlier in the list is taken.
        size_t best = 0;
        for (size_t k = 1; k < openList.size(); ++k)
            if (distance[static_cast<size_t>(openList[k])] < distance[static_cast<size_t>(openList[best])]) best = k;
        const int32_t current = openList[best];
        openList.erase(openList.begin() + static_cast<std::ptrdiff_t>(best));
        open[static_cast<size_t>(current)] = false;

        const MapNode& node = nodes[static_cast<size_t>(current)];
        for (size_t k = 0; k < node.links.size(); ++k) {
            const MapEdge* edge = k < node.edges.size() ? node.edges[k] : nullptr;
            if (!edge || !node.links[k]) continue;
            // Node indexes are used as positions in the nodes array, so the two must agree.
            const int32_t n = node.links[k]->index;
            if (n < 0 || n >= count || !open[static_cast<size_t>(n)]) continue;
            const int64_t sum = distance[static_cast<size_t>(current)] + edge->length;
            if (sum < distance[static_cast<size_t>(n)]) {
                distance[static_cast<size_t>(n)] = sum;
                predecessor[static_cast<size_t>(n)] = current;
                // Leaves just this node's link loop. The search goes on, and a shorter way to the
                // target found later still replaces this one.
                if (n == target) break;
            }
        }
    }

    // Follows the predecessors back from the target. An unreached target, or one equal to the
    // start, leaves a chain of one node and nothing to queue. The size limit ends the walk back
    // whatever the table holds.
    std::vector<int32_t> chain{target};
    for (int32_t n = predecessor[static_cast<size_t>(target)]; n != -1 && static_cast<int32_t>(chain.size()) <= count;
         n = predecessor[static_cast<size_t>(n)])
        chain.push_back(n);
    std::reverse(chain.begin(), chain.end());

    for (size_t k = 0; k + 1 < chain.size(); ++k) {
        for (MapEdge& edge : edges) {
            if (edge.from != chain[k] || edge.to != chain[k + 1]) continue;
            // Edges before the blocked one stay queued. For 2, 5, 7 with 5 to 7 blocked, the actor
            // still walks to 5, and moveTo() reports that it ends there.
            if (edge.length == MAP_EDGE_BLOCKED) return;
            queue.push(&edge);
        }
    }
}

void Actor::planPath(int32_t from, int32_t to, bool onlyLinkedNodes)
{
    // Edges still waiting in the queue suppress the new plan, so a caller that wants to re-plan
    // must empty the queue first.
    if (!s_zone || !m_queue.empty()) return;
    findPath(s_zone->nodes(), s_zone->edges(), from, to, s_zone->getTotalPathLengthSquared(), m_queue, onlyLinkedNodes);
}

// ---- commands ----

bool Actor::moveTo(int32_t node, bool onlyLinkedNodes)
{
    // Shrinks the head icon away for the walk; updateIcon() refuses to show it again while edges
    // are queued.
    updateIcon(true);
    const int32_t count = s_zone ? s_zone->getNodeCount() : 0;
    if (node < 0 || node >= count) {
        logAssert("node >= 0 && node < nodeCount", __FILE__, __func__, __LINE__,
                  "Actor %d told to walk to node %d outside the zone\n", m_id, node);
        return false;
    }
    m_targetNode = node;

    int32_t start;
    if (m_state == ACTOR_WALKING || m_state == ACTOR_NEXT_EDGE) {
        // The walk finishes its edge and continues from there.
        m_queue.clear();
        // An actor can't leave an edge halfway, so the new route begins at the end of the current
        // one. If that is already the goal, the queue stays empty and the walk ends there.
        start = m_edge ? m_edge->to : getCurrentNodeIndex();
        planPath(start, node, onlyLinkedNodes);
    } else {
        start = getCurrentNodeIndex();
        planPath(start, node, onlyLinkedNodes);
        if (m_state == ACTOR_ARRIVED) {
            if (!m_queue.empty()) {
                // An actor that has just arrived takes its first edge right here, without passing
                // through idle, so the walk continues with no idle animation in between.
                m_edge = m_queue.pop();
                m_state = ACTOR_WALK_FROM_ARRIVAL;
                m_segmentTime = 0.0f;
                m_segment = 0;
                // Measured after m_segment is reset, since segmentLength() reads it.
                m_segmentLength = segmentLength(m_edge);
            } else {
                updateIcon(m_hidden);
                setState(ACTOR_IDLE);
            }
        } else if (!m_queue.empty()) {
            // The first edge stays in the queue for now. This is the state in which fastForward()
            // can still act before update() takes the edge.
            m_state = ACTOR_WALK_REQUESTED;
        } else {
            setState(ACTOR_IDLE);
        }
    }

    // Where the queued walk really ends: a target no open path reaches would otherwise stay the
    // target for ever, and whoever waits for the arrival would wait with it.
    const MapEdge* last = m_queue.back();
    // The only edge may already have been popped above, leaving the queue empty. For a single edge
    // from 3 to 4 the end is then read from m_edge and is 4, not the start.
    if (m_state == ACTOR_WALK_FROM_ARRIVAL && !last) last = m_edge;
    const int32_t end = last ? last->to : start;
    if (end != node) {
        logAssert("end == node", __FILE__, __func__, __LINE__,
                  "Actor %d can not reach node %d; it stops at node %d\n", m_id, node, end);
        m_targetNode = end;
        return false;
    }
    return true;
}

void Actor::stopAtNode()
{
    // While the actor is still between nodes this branch is skipped: only the queue is emptied,
    // and the walk runs to the end of its edge and arrives there.
    if (m_edge && (m_node == nodeAt(m_edge->to) || m_state != ACTOR_WALKING)) {
        actorServices().clearInputEdges();
        goIdle();
        m_targetNode = m_edge->to;
    } else if (!m_edge) {
        m_targetNode = getCurrentNodeIndex();
    }
    m_queue.clear();
}

void Actor::stopAndSettle()
{
    // Unlike stopAtNode() this idles at once, even in the middle of an edge, and makes the last
    // node reached the target. The position stays as it is.
    actorServices().clearInputEdges();
    goIdle();
    m_targetNode = getCurrentNodeIndex();
    m_queue.clear();
}

void Actor::settleOnTarget()
{
    actorServices().clearInputEdges();
    goIdle();
    // Saved before m_node is replaced. The value is narrowed to int8_t like the direction links it
    // is compared with, so node indexes must stay below 128.
    m_previousNode = static_cast<int8_t>(getCurrentNodeIndex());
    if (MapNode* target = nodeAt(m_targetNode)) m_node = target;
    m_queue.clear();
}

void Actor::setFacing(int32_t facing)
{
    // Other values, such as the -1 that stands for no pending facing, leave the sprite as it is.
    if (facing == FACING_RIGHT)
        gfx().setFlip(m_sprite, true, false);
    else if (facing == FACING_LEFT)
        gfx().setFlip(m_sprite, false, false);
}

void Actor::setIdleAnimation(int32_t index)
{
    m_idleAnimation = index;
    goIdle();
}

void Actor::playAnimation(int32_t index)
{
    gfx().playAnimation(m_sprite, index);
    // Animation 2 is shown without a shadow; any other brings the shadow back unless the actor is
    // hidden.
    if (index == 2) {
        if (m_shadow) gfx().setVisible(m_shadow, false);
    } else {
        showShadow();
    }
}

void Actor::setHidden(bool hidden)
{
    gfx().setVisible(m_sprite, !hidden);
    gfx().setVisible(m_shadow, !hidden);
    // Set before the icon is updated, because updateIcon() will not show an icon while m_hidden is
    // true.
    m_hidden = hidden;
    updateIcon(hidden);
}

void Actor::setLayer(int32_t layer) { gfx().setLayer(m_sprite, layer); }

void Actor::setGrey(float value)
{
    float c[4];
    gfx().getColour(m_sprite, c);
    // Passes the current alpha through, so a running alpha fade is not disturbed.
    gfx().setColour(m_sprite, value, value, value, c[3]);
}

void Actor::setAlpha(float value)
{
    for (Sprite* s : {m_sprite, m_shadow}) {
        if (!s) continue;
        float c[4];
        gfx().getColour(s, c);
        gfx().setColour(s, c[0], c[1], c[2], value);
    }
}

void Actor::fadeColour(float value, float seconds)
{
    m_colourTarget[0] = m_colourTarget[1] = m_colourTarget[2] = value;
    // With zero or negative seconds no fade runs: the target is stored, but updateFades() leaves
    // the colour alone. The same holds for the alpha and scale fades.
    m_colourTime = std::max(seconds, 0.0f);
}

void Actor::fadeAlpha(float value, float seconds)
{
    m_alphaTarget = value;
    m_alphaTime = std::max(seconds, 0.0f);
}

void Actor::fadeScale(float value, float seconds)
{
    m_scaleTarget = value;
    m_scaleTime = std::max(seconds, 0.0f);
}

void Actor::placeAt(int32_t x, int32_t y)
{
    gfx().setPosition(m_sprite, static_cast<float>(x), static_cast<float>(y), 0.0f);
    gfx().setPosition(m_shadow, static_cast<float>(x), static_cast<float>(y), 0.0f);
    placeIconAt(x, y);
}

// ---- head icon ----

// The head icon sits at the type's offset above the sprite, mirrored while the actor faces right.
float Actor::iconX(int32_t x) const
{
    const int32_t offsetX = actorTypeIconOffsetX(m_type);
    return static_cast<float>(x + (getFacing() == FACING_RIGHT ? -offsetX : offsetX));
}

// Uses the height measured in initCommon(), so fading the scale does not move the icon. With y
// 200, offset -4 and height 60 the icon sits at 136.
float Actor::iconY(int32_t y) const { return static_cast<float>(y + actorTypeIconOffsetY(m_type)) - m_spriteHeight; }

void Actor::placeIconAt(int32_t x, int32_t y)
{
    if (m_icon) gfx().setPosition(m_icon, iconX(x), iconY(y), 0.0f);
}

void Actor::placeIcon() { placeIconAt(m_x, m_y); }

void Actor::setIcon(int32_t spriteIndex, bool startLarge)
{
    MapPresentation& p = gfx();
    if (spriteIndex < 0) {
        if (m_icon) {
            // The icon is not destroyed yet. State 1 lets updateFades() shrink it first and then
            // remove it; state 2 grows it, and state 3 shrinks and hides it but keeps the sprite.
            m_iconState = 1;
            m_iconTime = ICON_TIME;
        }
        return;
    }
    float scale = startLarge ? 1.0f : ICON_SMALL;
    if (m_icon) {
        // A replacement takes over the old icon's size, so a change in the middle of growing shows
        // no jump.
        scale = std::fabs(p.getScaleX(m_icon));
        p.destroySprite(m_icon);
        m_icon = nullptr;
    }
    m_icon = p.createSpriteFromTable(spriteIndex, iconX(m_x), iconY(m_y), 4);
    if (!m_icon) return;
    if (!p.hasAnimationController(m_icon)) p.setAnchor(m_icon, 7);
    updateIcon(m_hidden);
    p.setScale(m_icon, scale, scale);
    m_iconState = 2;
    p.setVisible(m_icon, true);
    m_iconTime = ICON_TIME;
}

void Actor::updateIcon(bool hide)
{
    if (!m_icon) return;
    // Hiding always goes through, but showing has to wait until the actor is visible and has no
    // edges left to walk.
    if (!hide && (m_hidden || !m_queue.empty())) return;
    placeIcon();
    if (hide) {
        // An icon being removed stays in state 1. Switching it to 3 would hide it and keep the
        // sprite.
        if (m_iconState != 1 && m_iconState != 3) {
            m_iconState = 3;
            m_iconTime = ICON_TIME;
        }
    } else {
        if (m_iconState != 2) {
            m_iconState = 2;
            m_iconTime = ICON_TIME;
        }
        gfx().setVisible(m_icon, true);
    }
}

// ---- fades ----

namespace {

// One frame of a linear approach to the target over the time left.
float approach(float current, float target, float timeLeft, float dt)
{
    // Callers pass a time left above zero. Since that time shrinks along with the distance, the
    // steps are even: from 0 to 1 with 0.1 s left and frames of 0.025 s the values are 0.25, 0.5,
    // 0.75. The clamp below returns the target itself when a frame oversteps.
    const float next = current + (target - current) / timeLeft * dt;
    return target >= current ? std::min(next, target) : std::max(next, target);
}

}  // namespace

void Actor::updateFades(float dt)
{
    MapPresentation& p = gfx();
    if (m_colourTime > 0.0f) {
        float c[4];
        p.getColour(m_sprite, c);
        for (int32_t i = 0; i < 3; ++i) c[i] = approach(c[i], m_colourTarget[i], m_colourTime, dt);
        p.setColour(m_sprite, c[0], c[1], c[2], c[3]);
        m_colourTime = std::max(m_colourTime - dt, 0.0f);
    }
    if (m_alphaTime > 0.0f) {
        float c[4];
        p.getColour(m_sprite, c);
        // Read from the sprite but written to sprite and shadow, so the two fade together.
        setAlpha(approach(c[3], m_alphaTarget, m_alphaTime, dt));
        m_alphaTime = std::max(m_alphaTime - dt, 0.0f);
    }
    if (m_scaleTime > 0.0f) {
        const float scale = approach(std::fabs(p.getScaleY(m_sprite)), m_scaleTarget, m_scaleTime, dt);
        // The facing lives in the sign of the x scale and survives the fade.
        p.setScale(m_sprite, p.getScaleX(m_sprite) < 0.0f ? -scale : scale, scale);
        m_scaleTime = std::max(m_scaleTime - dt, 0.0f);
    }
    if (m_icon && m_iconTime > 0.0f && (m_iconState == 1 || m_iconState == 2 || m_iconState == 3)) {
        const float target = m_iconState == 2 ? 1.0f : ICON_SMALL;
        const float scale = approach(std::fabs(p.getScaleX(m_icon)), target, m_iconTime, dt);
        p.setScale(m_icon, scale, scale);
        m_iconTime = std::max(m_iconTime - dt, 0.0f);
        // The exact comparison works because approach() returns the target value itself once it is
        // reached or passed.
        if (scale == ICON_SMALL && m_iconState == 1) {
            p.destroySprite(m_icon);
            m_icon = nullptr;
            m_iconState = 0;
        } else if (scale == ICON_SMALL && m_iconState == 3) {
            p.setVisible(m_icon, false);
        }
    }
}

// ---- walking ----

Actor::Point Actor::splinePoint(const MapEdge* edge, int32_t segment, float u) const
{
    auto point = [&](int32_t i) { return *s_zone->getPoint(edge->points[static_cast<size_t>(i)]); };
    // Segment n runs from point n + 1 to point n + 2. Callers must have a zone and make sure that
    // segment + 3 is still inside the edge.
    const MapPoint a = point(segment), b = point(segment + 1), c = point(segment + 2), d = point(segment + 3);
    return {splineInterpolate(a.x, b.x, c.x, d.x, u, 0, 0), splineInterpolate(a.y, b.y, c.y, d.y, u, 0, 0)};
}

int32_t Actor::segmentLength(const MapEdge* edge) const
{
    if (!edge || !s_zone || m_segment < 0 || m_segment + 3 >= edge->pointCount) return 0;
    // Begins at the sprite's present position, so any gap between it and the start of the curve is
    // part of the length.
    Point previous = m_sprite ? Point{static_cast<int32_t>(gfx().getX(m_sprite)), static_cast<int32_t>(gfx().getY(m_sprite))}
                              : Point{m_x, m_y};
    int32_t sumX = 0, sumY = 0;
    for (int32_t k = 0; k < 10; ++k) {
        // Samples run from u = 0 to 0.9, so the last tenth is not counted. 0 means there is no
        // segment to measure, and advanceAlongEdge() then jumps straight to the segment's end.
        const Point p = splinePoint(edge, m_segment, static_cast<float>(k) * 0.1f);
        sumX += std::abs(p.x - previous.x);
        sumY += std::abs(p.y - previous.y);
        previous = p;
    }
    return approxDistance(sumX, sumY);
}

void Actor::advanceAlongEdge(MapEdge* edge, int32_t segment, float dt)
{
    if (!edge || !s_zone) return;
    // An edge of n points has n - 3 segments: with 5 points, 0 and 1 are valid and 2 is past the
    // end.
    if (segment >= edge->pointCount - 3) {
        if (m_queue.empty()) {
            setState(ACTOR_ARRIVED);
        } else {
            setState(ACTOR_NEXT_EDGE);
        }
        return;
    }
    // u is the share of the segment covered so far. Speed 5, 0.5 s and length 100 give 5 * 0.5 *
    // 20 / 100 = 0.5. The time itself is advanced by the caller; dt serves the facing timer here.
    float u = 1.0f;
    if (m_segmentLength > 0)
        u = std::min(static_cast<float>(m_speed) * m_segmentTime * 20.0f / static_cast<float>(m_segmentLength), 1.0f);
    const Point p = splinePoint(edge, segment, u);
    const MapPoint end = *s_zone->getPoint(edge->points[static_cast<size_t>(segment + 2)]);
    // The segment is done as soon as the truncated position matches its end point, which can
    // happen before u is 1. Time left over is not carried into the next segment.
    if (p.x == end.x && p.y == end.y && segment < edge->pointCount - 1) {
        ++m_segment;
        m_segmentTime = 0.0f;
        // The sprite has not been moved yet in this call, so the new length is measured from where
        // it stood before.
        if (m_segment < edge->pointCount - 3) m_segmentLength = segmentLength(edge);
    }
    const MapPoint last = *s_zone->getPoint(edge->points.back());
    if (p.x == last.x && p.y == last.y) {
        const MapNode* from = nodeAt(edge->from);
        // Remembers where the actor came from, for updateStepStart(). Nodes without direction
        // links are skipped, so the last linked node stays remembered.
        if (from && hasDirectionNeighbour(*from)) m_previousNode = static_cast<int8_t>(edge->from);
        // Has to precede setState(), which copies the current node into the target on arrival.
        m_node = nodeAt(edge->to);
        setState(m_queue.empty() ? ACTOR_ARRIVED : ACTOR_NEXT_EDGE);
    }
    facingStep(p.x, p.y, dt);
    gfx().setPosition(m_sprite, static_cast<float>(p.x), static_cast<float>(p.y), 0.0f);
    gfx().setPosition(m_shadow, static_cast<float>(p.x), static_cast<float>(p.y), 0.0f);
    m_x = p.x;
    m_y = p.y;
    placeIcon();
}

void Actor::facingStep(int32_t x, int32_t y, float dt)
{
    // Facing follows the net movement since the last check, about every 0.15 s and not in the
    // first 0.05 s of a segment, so single-pixel wobbles of the curve don't turn the actor.
    if (m_segmentTime > FACING_MIN_SEGMENT_TIME && m_facingTimer >= FACING_INTERVAL && m_state != ACTOR_WALK_FROM_ARRIVAL) {
        faceMovement(x - m_referenceX, y - m_referenceY);
        m_referenceX = x;
        m_referenceY = y;
        m_facingTimer = 0.0f;
    } else {
        m_facingTimer += dt;
    }
}

void Actor::faceMovement(int32_t dx, int32_t dy)
{
    if (dx == 0 && dy == 0) return;
    // An actor with its own walk animation keeps its facing and is not switched to animation 1.
    if (m_walkAnimation != -1) return;
    MapPresentation& p = gfx();
    const float angle = std::atan2(static_cast<float>(dy), static_cast<float>(dx));
    const int32_t before = getFacing();
    // Starting to move splits left and right at vertical. Once moving, the actor turns only when
    // clearly past it, below 78.75 or above 101.25 degrees: a movement of 1 across and 11 down is
    // about 85 degrees and changes nothing.
    if (p.getAnimation(m_sprite) != 1) {
        p.playAnimation(m_sprite, 1);
        setFacing(angle > -PI / 2.0f && angle <= PI / 2.0f ? FACING_RIGHT : FACING_LEFT);
    } else if (before == FACING_LEFT && angle > -7.0f * PI / 16.0f && angle < 7.0f * PI / 16.0f) {
        setFacing(FACING_RIGHT);
    } else if (before == FACING_RIGHT && std::fabs(angle) > 9.0f * PI / 16.0f) {
        setFacing(FACING_LEFT);
    }
    if (getFacing() != before) MapActors::recordFacing(m_id, getFacing());
    showShadow();
}

void Actor::takeEdge(MapEdge* edge)
{
    if (!edge) {
        // A walk re-planned at a node with nowhere left to go ends there instead of walking no edge.
        setState(ACTOR_ARRIVED);
        return;
    }
    // m_node still names the node being left; it changes when the edge's last point is reached.
    m_edge = edge;
    enterWalk();
    m_segmentTime = 0.0f;
    m_segment = 0;
    m_segmentLength = segmentLength(edge);
}

void Actor::fastForward()
{
    // Serves an actor that is asked to walk while it stands away from its node. It runs the first
    // edge ahead to where the actor stands, so the walk does not begin back at the node.
    if (m_state != ACTOR_WALK_REQUESTED) return;
    const Point node = nodePoint(m_node);
    if (m_x == node.x && m_y == node.y) return;
    if (m_queue.empty()) {
        goIdle();
        return;
    }
    const int32_t startX = m_x, startY = m_y;
    m_edge = m_queue.pop();
    enterWalk();
    m_segment = 0;
    m_segmentTime = 0.0f;
    m_segmentLength = segmentLength(m_edge);
    m_facingTimer = FACING_INTERVAL;
    m_referenceX = node.x;
    m_referenceY = node.y;
    // Steps of 1 ms, at most 200 s of walking.
    for (int32_t i = 0; i < MAX_SUBSTEPS; ++i) {
        advanceAlongEdge(m_edge, m_segment, 0.001f);
        m_segmentTime += 0.001f;
        // The edge ended before coming near the start. Walking is restored so that the next
        // update() deals with the end of the edge.
        if (m_state != ACTOR_WALKING) {
            m_state = ACTOR_WALKING;
            break;
        }
        // Near enough means within 20 pixels on each axis.
        if (std::abs(m_x - startX) <= 20 && std::abs(m_y - startY) <= 20) break;
    }
}

// ---- direction steps ----

void Actor::directionToDelta(int32_t flags, int32_t length, int32_t& dx, int32_t& dy)
{
    dx = dy = 0;
    // 46340 / 65536 is about 0.7071, so a diagonal is as long as a straight step: length 100 gives
    // 70 on each axis. The product is taken in 64 bits because lengths above roughly 46000 would
    // overflow 32.
    const int32_t diagonal = static_cast<int32_t>((static_cast<int64_t>(length) * 46340) >> 16);
    switch (flags) {
    case DIRECTION_RIGHT: dx = length; break;
    case DIRECTION_UP: dy = -length; break;
    case DIRECTION_LEFT: dx = -length; break;
    case DIRECTION_DOWN: dy = length; break;
    case DIRECTION_RIGHT | DIRECTION_UP: dx = diagonal; dy = -diagonal; break;
    case DIRECTION_UP | DIRECTION_LEFT: dx = -diagonal; dy = -diagonal; break;
    case DIRECTION_LEFT | DIRECTION_DOWN: dx = -diagonal; dy = diagonal; break;
    case DIRECTION_DOWN | DIRECTION_RIGHT: dx = diagonal; dy = diagonal; break;
    default: break;
    }
}

void Actor::steer(int32_t direction, int32_t magnitude, bool immediate)
{
    m_stepRequested = true;
    // Direction and magnitude stay set while the step is held; reverseStep() ends the hold.
    m_stepDirection = static_cast<uint8_t>(direction);
    m_stepMagnitude = magnitude;
    if (immediate) {
        stepImmediate(direction);
    } else {
        // Written directly and not through setState(), so steering again restarts the step even if
        // it is already starting.
        m_state = ACTOR_STEP_START;
        m_segmentTime = 0.0f;
    }
}

Actor::Point Actor::stepToward(int32_t x, int32_t y)
{
    const float angle = std::atan2(static_cast<float>(y - m_y), static_cast<float>(x - m_x));
    // Measured from m_x and m_y, which stay at the step's starting point while only the sprites
    // move. The caller stores the position when the step ends.
    const float reach = static_cast<float>(s_stepDistance) * m_segmentTime;
    const int32_t limitX = static_cast<int32_t>(std::cos(angle) * reach);
    const int32_t limitY = static_cast<int32_t>(std::sin(angle) * reach);
    auto along = [](int32_t from, int32_t to, int32_t limit) {
        // From 10 to 40 a limit of 12 gives 22, and 30 or more gives exactly 40. Landing exactly
        // on the goal is what lets callers test for equality.
        const int32_t want = to - from;
        if (limit == 0) return from;
        return std::abs(want) <= std::abs(limit) ? to : from + limit;
    };
    const Point p{along(m_x, x, limitX), along(m_y, y, limitY)};
    MapPresentation& g = gfx();
    g.setPosition(m_sprite, static_cast<float>(p.x), static_cast<float>(p.y), 0.0f);
    g.setPosition(m_shadow, static_cast<float>(p.x), static_cast<float>(p.y), 0.0f);
    if ((p.x != m_x || p.y != m_y) && g.getAnimation(m_sprite) != 1) playAnimation(1);
    faceMovement(p.x - m_x, p.y - m_y);
    return p;
}

Actor::Point Actor::stepOut()
{
    int32_t dx = 0, dy = 0;
    directionToDelta(m_stepDirection, m_stepMagnitude, dx, dy);
    const Point n = nodePoint(m_node);
    // The goal is relative to the node, not to the actor: node (200, 300), right, magnitude 50
    // gives (250, 300).
    return stepToward(n.x + dx, n.y + dy);
}

void Actor::clearStepIfNotRequested()
{
    // A step still held keeps its direction and magnitude, so it can be taken up again after the
    // actor goes idle.
    if (m_stepRequested) return;
    m_stepMagnitude = 0;
    m_stepDirection = 0;
}

void Actor::stepImmediate(int32_t direction)
{
    const int32_t index = directionIndex(direction);
    const int32_t link = m_node && index >= 0 ? m_node->directionNeighbours[index] : -1;
    if (link < 0) {
        int32_t dx = 0, dy = 0;
        directionToDelta(m_stepDirection, m_stepMagnitude, dx, dy);
        const Point n = nodePoint(m_node);
        const Point target{n.x + dx, n.y + dy};
        Point reached{m_x, m_y};
        for (int32_t i = 0; i < MAX_SUBSTEPS; ++i) {
            // Plays the straight step through in 0.01 s slices within one call. At 333 pixels per
            // second, 100 pixels to the right of the node are reached at slice 31.
            m_segmentTime = static_cast<float>(i) * 0.01f;
            reached = stepOut();
            if (reached == target) break;
        }
        goIdleFacingLeader();
        setPosition(reached.x, reached.y);
        return;
    }

    planPath(getCurrentNodeIndex(), link, false);
    MapEdge* edge = m_queue.pop();
    if (edge) {
        m_edge = edge;
        m_segment = 0;
        m_segmentTime = 0.0f;
        m_segmentLength = segmentLength(edge);
        MapNode* const linked = nodeAt(link);
        for (int32_t i = 0; i < MAX_SUBSTEPS && m_node != linked; ++i) {
            // Everything needed to take back one slice is saved, because advanceAlongEdge() can
            // change the position, the segment, its time and the node.
            const int32_t x = m_x, y = m_y, segment = m_segment;
            const float time = m_segmentTime;
            MapNode* const node = m_node;
            m_segmentTime += 0.03f;
            advanceAlongEdge(m_edge, m_segment, 0.03f);
            // Measured from m_node, which becomes the linked node on arrival, so a completed edge
            // does not count as too far.
            if (distanceToNode(m_x, m_y) >= STEP_REACH) {
                // That step went too far: undo it.
                m_x = x;
                m_y = y;
                m_segment = segment;
                m_segmentTime = time;
                m_node = node;
                break;
            }
            if (m_segment >= m_edge->pointCount - 3) break;
        }
    }
    // After an undone slice the sprites are still ahead of m_x and m_y; this brings them back.
    placeAt(m_x, m_y);
    m_referenceX = m_x;
    m_referenceY = m_y;
    m_queue.clear();
    // Also replaces the arrived or next-edge state that advanceAlongEdge() may have set on the
    // way.
    goIdleFacingLeader();
}

void Actor::reverseStep()
{
    // A second call does nothing, so the direction can't be turned round twice.
    if (!m_stepRequested) return;
    if (m_state == ACTOR_STEP_START) {
        int32_t dx = 0, dy = 0;
        directionToDelta(m_stepDirection, s_stepDistance, dx, dy);
        // In this state the distance covered is derived from the elapsed time: 0.2 s to the right
        // at 333 gives 66.
        m_stepMagnitude = static_cast<int32_t>(std::fabs(static_cast<float>(dx) * m_segmentTime +
                                                         static_cast<float>(dy) * m_segmentTime));
        if (m_sprite) {
            // The way back is measured from m_x and m_y, so they must first catch up with the
            // sprite.
            m_x = static_cast<int32_t>(gfx().getX(m_sprite));
            m_y = static_cast<int32_t>(gfx().getY(m_sprite));
        }
    }
    m_stepDirection = static_cast<uint8_t>(reverseDirection(m_stepDirection));
    m_stepRequested = false;
    m_state = ACTOR_STEP_RETURN;
    m_segmentTime = 0.0f;
}

void Actor::endStep()
{
    m_referenceX = m_x;
    m_referenceY = m_y;
    goIdleFacingLeader();
    clearStepIfNotRequested();
}

void Actor::updateStepStart()
{
    const int32_t index = directionIndex(m_stepDirection);
    const int32_t link = m_node && index >= 0 ? m_node->directionNeighbours[index] : -1;
    // With no link in this direction, or no previous node known, the step is a straight line away
    // from the node.
    if (link < 0 || m_previousNode < 0) {
        setState(ACTOR_STEP_FREE);
        return;
    }
    // Heading back the way the actor came can follow the link at once. For another link the actor
    // first returns to the node, which succeeds immediately if it already stands there.
    if (link == m_previousNode) {
        setState(ACTOR_STEP_LINK);
        return;
    }
    const Point n = nodePoint(m_node);
    const Point p = stepToward(n.x, n.y);
    if (p == n) {
        setPosition(p.x, p.y);
        setState(ACTOR_STEP_LINK);
    }
}

void Actor::updateStepFree()
{
    const int32_t d = distanceToNode(m_x, m_y);
    // The distance is that of the step's starting point, not of the moving sprite. From beyond the
    // reach the actor comes back until it is within it, exactly on it there is nothing to do, and
    // from inside it steps out.
    if (d >= STEP_REACH + 1) {
        const Point n = nodePoint(m_node);
        const Point p = stepToward(n.x, n.y);
        if (distanceToNode(p.x, p.y) <= STEP_REACH) {
            goIdleFacingLeader();
            m_x = p.x;
            m_y = p.y;
        }
    } else if (d == STEP_REACH) {
        goIdle();
    } else {
        int32_t dx = 0, dy = 0;
        directionToDelta(m_stepDirection, m_stepMagnitude, dx, dy);
        const Point n = nodePoint(m_node);
        const Point p = stepOut();
        if (p == Point{n.x + dx, n.y + dy}) {
            goIdleFacingLeader();
            if (m_sprite) {
                m_x = static_cast<int32_t>(gfx().getX(m_sprite));
                m_y = static_cast<int32_t>(gfx().getY(m_sprite));
            }
            clearStepIfNotRequested();
        }
    }
}

void Actor::updateStepLink(float dt)
{
    const int32_t f = distanceToNode(m_x, m_y);
    const int32_t index = directionIndex(m_stepDirection);
    const int32_t link = m_node && index >= 0 ? m_node->directionNeighbours[index] : -1;
    if (link < 0) {
        setState(ACTOR_IDLE);
        return;
    }
    // First frame of the step: chooses the edge. Later frames have a time above zero as long as dt
    // is.
    if (m_segmentTime == 0.0f) {
        // Already off the node but within reach: the excursion has been made.
        if (f >= 1 && f <= STEP_REACH) {
            setState(ACTOR_IDLE);
            return;
        }
        if (f == 0)
            planPath(getCurrentNodeIndex(), link, false);
        else
            planPath(link, getCurrentNodeIndex(), true);
        if (m_queue.empty()) {
            setState(ACTOR_IDLE);
            return;
        }
        m_edge = m_queue.pop();
        m_segment = 0;
        m_segmentLength = segmentLength(m_edge);
        m_facingTimer = FACING_INTERVAL;
        if (f > STEP_REACH) {
            // Start the walk back where the actor already stands.
            const Point start{m_x, m_y};
            for (int32_t i = 0; i < MAX_SUBSTEPS; ++i) {
                m_segmentTime += 0.001f;
                advanceAlongEdge(m_edge, m_segment, 0.001f);
                // The end of the edge came first; the step state is restored so that the following
                // frames still belong to this step.
                if (m_state != ACTOR_STEP_LINK) {
                    m_state = ACTOR_STEP_LINK;
                    break;
                }
                if (Point{m_x, m_y} == start) break;
            }
        }
        if (gfx().getAnimation(m_sprite) != 1) playAnimation(1);
        m_segmentTime += dt;
        return;
    }

    const int32_t x = m_x, y = m_y;
    advanceAlongEdge(m_edge, m_segment, dt);
    // Reaching a node ends the step: a step never carries an actor past one.
    const bool arrived = m_state != ACTOR_STEP_LINK;
    m_state = ACTOR_STEP_LINK;
    const int32_t h = distanceToNode(m_x, m_y);
    bool over = arrived;
    // Going out, the step ends on reaching 100. From 97 to 103 is too far and the actor returns to
    // the point at 97, while exactly 100 is kept. Coming back, from 104 to 98, the new position
    // stays.
    if (f <= STEP_REACH - 1 && h >= STEP_REACH) {
        if (h > STEP_REACH) {
            m_x = x;
            m_y = y;
            placeAt(x, y);
        }
        over = true;
    } else if (f >= STEP_REACH + 1 && h <= STEP_REACH) {
        over = true;
    }
    if (over) {
        // The plan may hold further edges, and left in the queue they would block the next
        // planPath().
        m_queue.clear();
        endStep();
    } else {
        m_segmentTime += dt;
    }
}

void Actor::updateStepReturn()
{
    const Point n = nodePoint(m_node);
    const Point p = stepToward(n.x, n.y);
    if (!(p == n)) return;
    // A follower whose leader is walking goes straight on to its queued edges instead of idling
    // first.
    if (!m_leader || m_leader->m_state != ACTOR_WALKING)
        setState(ACTOR_IDLE);
    else
        m_state = ACTOR_TAKE_EDGE;
    m_x = p.x;
    m_y = p.y;
    clearStepIfNotRequested();
}

// ---- frame update ----

void Actor::update(float dt)
{
    // Most states hand over to the next one and leave its work to the following frame, so others
    // can observe each of them for a frame.
    switch (m_state) {
    case ACTOR_TAKE_EDGE:
        if (!m_queue.empty()) {
            takeEdge(m_queue.pop());
        } else {
            updateIcon(m_hidden);
            setState(ACTOR_IDLE);
        }
        break;
    case ACTOR_ARRIVED:
        if (m_queue.empty()) {
            updateIcon(m_hidden);
            // A direction still held when the walk ends starts its step now.
            if (m_stepRequested) {
                m_state = ACTOR_STEP_START;
                m_segmentTime = 0.0f;
            } else {
                setState(ACTOR_IDLE);
            }
        } else {
            m_state = ACTOR_TAKE_EDGE;
        }
        break;
    case ACTOR_WALK_REQUESTED:
        m_state = ACTOR_TAKE_EDGE;
        break;
    case ACTOR_WALKING:
        // Position first, time second, so a new segment's first frame is drawn at its start.
        advanceAlongEdge(m_edge, m_segment, dt);
        m_segmentTime += dt;
        break;
    case ACTOR_NEXT_EDGE:
        takeEdge(m_queue.pop());
        break;
    case ACTOR_WALK_FROM_ARRIVAL:
        // The first frame places the actor at the start of the edge, and the next one switches to
        // the normal walk.
        if (m_segmentTime == 0.0f) {
            advanceAlongEdge(m_edge, m_segment, dt);
            m_segmentTime += dt;
        } else {
            enterWalk();
        }
        break;
    case ACTOR_STEP_START: {
        const int32_t before = m_state;
        updateStepStart();
        // Added only if the state is unchanged. A new step state has just set its time to zero,
        // and updateStepLink() needs that zero to recognise its first frame.
        if (m_state == before) m_segmentTime += dt;
        break;
    }
    case ACTOR_STEP_FREE: {
        updateStepFree();
        if (m_state == ACTOR_STEP_FREE) m_segmentTime += dt;
        break;
    }
    case ACTOR_STEP_LINK:
        updateStepLink(dt);
        break;
    case ACTOR_STEP_IMMEDIATE:
        stepImmediate(m_stepDirection);
        break;
    case ACTOR_STEP_RETURN:
        updateStepReturn();
        if (m_state == ACTOR_STEP_RETURN) m_segmentTime += dt;
        break;
    default:
        break;
    }
    // Fades run in every state, idle and uninitialised included.
    updateFades(dt);
}
