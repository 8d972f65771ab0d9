// The zone of one map area, read from its "map.spl": the node graph the actors walk, the directed
// edges between nodes with their spline points, and the decor sprites of the area.
//
// The file is data: every count is checked against what the file holds and every node, link, edge
// and point index against its table, and a damaged file loads as no zone at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/Game/MapState/actors/CameraTrackable.h"

class HIOStream;
class Sprite;

// Distance measure of all map code: about the Euclidean length, in integers.
int32_t approxDistance(int32_t dx, int32_t dy);
float approxDistanceF(float dx, float dy);
// (a x b + 50) / 100, truncated toward zero.
int32_t percentOfRounded(int32_t a, int32_t b);
// Reverses the bytes of a field of up to 128 bytes in place.
void reverseBytes(void* field, int32_t length);

constexpr int16_t MAP_EDGE_BLOCKED = 32767;
constexpr int32_t MAP_DIRECTION_COUNT = 4;   // 0 right, 1 up, 2 left, 3 down

enum MapNodeKind : int32_t {
    NODE_PLAIN = 0,
    NODE_GOLD = 1,
    NODE_ORE = 2,
    NODE_GEMS = 3,
    NODE_DWELLING_FIRST = 4,
    NODE_DWELLING_LAST = 9,
    NODE_CAMERA_DEPTH = 11,
};

struct MapPoint {
    int32_t x;
    int32_t y;
};

// One direction of a file edge: number i runs from -> to over the spline points in file order,
// number E + i runs back over the same points reversed.
struct MapEdge {
    int16_t from = 0;
    int16_t to = 0;
    int16_t pointCount = 0;
    int16_t length = 0;
    std::vector<uint16_t> points;   // indices into the zone's point table
};

struct MapDecor {
    int32_t x = 0;
    int32_t y = 0;
    int32_t layer = 0;
    Sprite* sprite = nullptr;
};

class MapNode : public CameraTrackable {
public:
    float getTrackedX() const override { return static_cast<float>(x); }
    float getTrackedY() const override { return static_cast<float>(y); }

    int32_t x = 0;
    int32_t y = 0;
    int32_t parameters[4] = {0, 0, 0, 0};   // kinds 1..3 only; parameter 3 is the resource amount
    uint16_t encounterFlags = 0;
    float cameraDepth = 0.0f;
    int32_t cameraFocusNode = -1;           // -1: the camera follows the party
    MapNode* currentNeighbour = nullptr;
    MapEdge* currentEdge = nullptr;
    uint16_t linkCount = 0;
    uint16_t index = 255;
    int8_t directionNeighbours[MAP_DIRECTION_COUNT] = {-1, -1, -1, -1};
    int16_t directionLengths[MAP_DIRECTION_COUNT] = {MAP_EDGE_BLOCKED, MAP_EDGE_BLOCKED,
                                                      MAP_EDGE_BLOCKED, MAP_EDGE_BLOCKED};
    std::vector<MapEdge*> edges;            // parallel to links; an entry may be null (no such edge)
    std::vector<MapNode*> links;
    int32_t kind = NODE_PLAIN;
    int32_t decorIndex = -1;
    int32_t neighbourCursor = 0;
    int32_t edgeCursor = 0;

    bool isSameNode(const MapNode& other) const { return index == other.index; }
    void resetNeighbourCursor();
    MapNode* nextNeighbour();
    void resetEdgeCursor();
    MapEdge* nextEdge();
    // The edge from this node to the other along one of the four directions, null when none.
    MapEdge* edgeTowards(const MapNode& other) const;
    // Blocks or opens direction 0..3: every edge to or from the direction's neighbour gets the
    // blocked length, or back the direction's length.
    void blockDirection(int32_t direction);
    void openDirection(int32_t direction);
    bool encountersAllowed() const { return (encounterFlags & 1) == 0; }
    int32_t encounterLevel() const { return (encounterFlags >> 1) & 3; }
    int32_t encounterFaction() const { return (encounterFlags >> 3) & 7; }
    int32_t getKind() const { return kind; }
    float getCameraDepth() const { return cameraDepth; }
    int32_t getX() const { return x; }
    int32_t getY() const { return y; }
};

class ZoneResource {
public:
    ZoneResource() = default;
    virtual ~ZoneResource();
    ZoneResource(const ZoneResource&) = delete;
    ZoneResource& operator=(const ZoneResource&) = delete;

    // Reads a zone file. A stream already at its end reads nothing (an empty zone, true). A file
    // shorter than its counts or with an index outside its table is reported and leaves the zone
    // empty (false).
    bool load(HIOStream& stream);
    // Loads "map.spl" through the file layer; null when the file is missing or damaged.
    static ZoneResource* loadFile(const char* path);
    // Frees points, edges, nodes, then the decor entries last to first (destroying their sprites).
    void release();

    int32_t getNodeCount() const { return static_cast<int32_t>(m_nodes.size()); }
    int32_t getEdgeCount() const { return static_cast<int32_t>(m_edges.size()); }   // 2 x file edges
    int32_t getPointCount() const { return static_cast<int32_t>(m_points.size()); }
    MapNode* getNode(int32_t i) { return i >= 0 && i < getNodeCount() ? &m_nodes[i] : nullptr; }
    const MapNode* getNode(int32_t i) const { return i >= 0 && i < getNodeCount() ? &m_nodes[i] : nullptr; }
    MapEdge* getEdge(int32_t i) { return i >= 0 && i < getEdgeCount() ? &m_edges[i] : nullptr; }
    const MapPoint* getPoint(int32_t i) const {
        return i >= 0 && i < getPointCount() ? &m_points[i] : nullptr;
    }
    std::vector<MapNode>& nodes() { return m_nodes; }
    std::vector<MapEdge>& edges() { return m_edges; }
    const std::vector<MapPoint>& points() const { return m_points; }
    std::vector<MapDecor>& decor() { return m_decor; }
    // Square of the summed length of every directed edge: the path search's "unreachable" distance
    // (held at the largest 32-bit value when the square does not fit).
    int32_t getTotalPathLengthSquared() const { return m_totalPathLengthSquared; }

    // "res/" + name, lower case, with the map or sprite texture file name made from the last part.
    static std::string decorTexturePath(const std::string& name);

private:
    bool readGraph(HIOStream& stream);
    bool readDecor(HIOStream& stream);

    std::vector<MapNode> m_nodes;
    std::vector<MapEdge> m_edges;
    std::vector<MapPoint> m_points;
    std::vector<MapDecor> m_decor;
    int32_t m_totalPathLengthSquared = 0;
};
