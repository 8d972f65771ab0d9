/*
 * Turns a binary zone stream into a graph of nodes, directed edges and points plus a list of decor
 * sprites, and supplies the integer distance and rounding helpers used with it. Loading clears the
 * old contents, reads the graph, then reads the decor from the same stream, and a failure at
 * either stage empties the zone again. Nodes refer to their neighbours and edges by raw pointers
 * into the zone's own tables, so those tables must keep their size while a zone is in use.
 * Blocking and opening a direction on a loaded node works by rewriting edge lengths in place.
 */
#include "ZoneResource.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "src/Util/DataReader.h"
#include "MapServices.h"
#include "foundation/FileAccess.h"
#include "foundation/HIOStream.h"
#include "foundation/Util.h"

namespace {

// Of these 48 bytes readGraph decodes offsets 0 to 9 and 12 to 39; the others are read but not
// used.
constexpr uint32_t NODE_RECORD_SIZE = 48;
constexpr uint32_t EDGE_RECORD_SIZE = 12;
// Node and edge ends are 16-bit signed in memory.
constexpr int32_t MAX_NODES = 32767;
// Each file edge becomes two directed ones, so 2 x 16383 = 32766 keeps directed edge numbers
// within 16-bit signed range too.
constexpr int32_t MAX_FILE_EDGES = 16383;
constexpr uint32_t MAX_DECOR_NAME = 255;
// One below the blocked value, so a measured length can never be mistaken for a blocked edge.
constexpr int32_t MAX_EDGE_LENGTH = MAP_EDGE_BLOCKED - 1;

// Each byte is widened to unsigned before shifting, so a high top byte does not shift into a sign
// bit.
int32_t le32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Reads a table's item count and checks it before the caller sizes a vector with it. itemSize is
// the number of bytes the file must still hold per item.
bool readCount(DataReader& in, int32_t& count, uint32_t itemSize, int32_t limit)
{
    if (!in.s32(count)) return false;
    if (count < 0 || count > limit) {
        logAssert("count in range", __FILE__, "ZoneResource::load", __LINE__, "Zone count %d out of range", count);
        return in.fail();
    }
    // A count the file cannot hold would read past its end.
    if (!in.holds(static_cast<uint64_t>(count), itemSize)) {
        logAssert("!EOS()", __FILE__, "ZoneResource::load", __LINE__, "End of stream reached when attempting to read.\n");
        return in.fail();
    }
    return true;
}

bool reportIndex(DataReader& in, const char* what, int64_t value)
{
    logAssert("index in range", __FILE__, "ZoneResource::load", __LINE__, "Zone %s index %lld out of range",
              what, static_cast<long long>(value));
    return in.fail();
}

}  // namespace

// Weighs the longer side by 246/256 and the shorter by 102/256. For 3 and 4: 246 x 4 + 102 x 3 =
// 1290, shifted right by 8 gives 5. Widening to 64 bits first keeps the absolute value of the
// smallest 32-bit integer defined.
int32_t approxDistance(int32_t dx, int32_t dy)
{
    const int64_t a = std::llabs(static_cast<int64_t>(dx));
    const int64_t b = std::llabs(static_cast<int64_t>(dy));
    return static_cast<int32_t>((246 * std::max(a, b) + 102 * std::min(a, b)) >> 8);
}

// Same weights as approxDistance, halved to 123/128 and 51/128, but the fraction is kept: 3 and 4
// give 645 / 128, about 5.04.
float approxDistanceF(float dx, float dy)
{
    const float a = std::fabs(dx);
    const float b = std::fabs(dy);
    return (123.0f * std::max(a, b) + 51.0f * std::min(a, b)) * 0.0078125f;
}

// The product is formed in 64 bits so it cannot overflow. 25 percent of 50 is 1250 + 50 = 1300,
// which gives 13.
int32_t percentOfRounded(int32_t a, int32_t b)
{
    return static_cast<int32_t>((static_cast<int64_t>(a) * b + 50) / 100);
}

void reverseBytes(void* field, int32_t length)
{
    // A null field, a length below 2 or one above 128 leaves the bytes untouched.
    if (!field || length <= 1 || length > 128) return;
    uint8_t* bytes = static_cast<uint8_t*>(field);
    std::reverse(bytes, bytes + length);
}

// ---- node helpers ----

void MapNode::resetNeighbourCursor()
{
    // The current neighbour is already the first link while the cursor stays at 0, so the first
    // nextNeighbour call returns that same link again. Past the last link the calls keep returning
    // null until the next reset.
    neighbourCursor = 0;
    currentNeighbour = links.empty() ? nullptr : links[0];
}

MapNode* MapNode::nextNeighbour()
{
    currentNeighbour = neighbourCursor < linkCount ? links[neighbourCursor++] : nullptr;
    return currentNeighbour;
}

void MapNode::resetEdgeCursor()
{
    edgeCursor = 0;
    currentEdge = edges.empty() ? nullptr : edges[0];
}

MapEdge* MapNode::nextEdge()
{
    currentEdge = edgeCursor < linkCount ? edges[edgeCursor++] : nullptr;
    return currentEdge;
}

MapEdge* MapNode::edgeTowards(const MapNode& other) const
{
    for (int32_t d = 0; d < MAP_DIRECTION_COUNT; ++d) {
        // Being linked is not enough: the other node must also be one of the four direction
        // neighbours. Negative entries mean no neighbour that way.
        if (directionNeighbours[d] < 0 || directionNeighbours[d] != other.index) continue;
        for (MapEdge* edge : edges)
            if (edge && edge->to == other.index) return edge;
    }
    return nullptr;
}

void MapNode::blockDirection(int32_t direction)
{
    if (direction < 0 || direction >= MAP_DIRECTION_COUNT) return;
    const int32_t neighbour = directionNeighbours[direction];
    // This list holds edges leaving this node, so the neighbour's own edge back is a separate
    // MapEdge and keeps its length. A direction without a neighbour is -1, which matches no edge.
    for (MapEdge* edge : edges)
        if (edge && (edge->from == neighbour || edge->to == neighbour)) edge->length = MAP_EDGE_BLOCKED;
}

void MapNode::openDirection(int32_t direction)
{
    if (direction < 0 || direction >= MAP_DIRECTION_COUNT) return;
    const int32_t neighbour = directionNeighbours[direction];
    // Blocking never touches directionLengths, so the measured length survives there to be
    // restored. A direction that got no length at load still holds the blocked value.
    for (MapEdge* edge : edges)
        if (edge && (edge->from == neighbour || edge->to == neighbour)) edge->length = directionLengths[direction];
}

// ---- zone ----

ZoneResource::~ZoneResource()
{
    release();
}

void ZoneResource::release()
{
    m_points.clear();
    m_edges.clear();
    m_nodes.clear();
    MapPresentation& presentation = mapPresentation();
    // Entries without a sprite are legal, because readDecor also keeps those whose texture was not
    // created.
    for (auto it = m_decor.rbegin(); it != m_decor.rend(); ++it)
        if (it->sprite) presentation.destroySprite(it->sprite);
    m_decor.clear();
    m_totalPathLengthSquared = 0;
}

// "Maps/Area/Forest" becomes "res/maps/area/map_forest/map.dds" and "Sprites/Tree" becomes
// "res/sprites/sprite_tree/sprite.dds". The maps test comes first, so a path containing both
// folders is treated as a map. Other names are only prefixed and lower-cased.
std::string ZoneResource::decorTexturePath(const std::string& name)
{
    std::string path = "res/" + name;
    // tolower is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t slash = path.rfind('/');
    if (path.find("/maps/", 1) != std::string::npos && slash != std::string::npos)
        return path.substr(0, slash + 1) + "map_" + path.substr(slash + 1) + "/map.dds";
    if (path.find("/sprites/") != std::string::npos && slash != std::string::npos)
        return path.substr(0, slash + 1) + "sprite_" + path.substr(slash + 1) + "/sprite.dds";
    return path;
}

bool ZoneResource::load(HIOStream& stream)
{
    release();
    if (stream.isEnd()) return true;
    // The order matters: the decor follows the graph in the stream, and its closing section has
    // one entry per node already read.
    if (readGraph(stream) && readDecor(stream)) return true;
    release();
    return false;
}

bool ZoneResource::readGraph(HIOStream& stream)
{
    DataReader in(stream);

    // 1. nodes and their first links
    int32_t nodeCount = 0;
    // The extra 2 bytes are each node's first-link entry, stored after all the records, so 10
    // nodes need 500 bytes.
    if (!readCount(in, nodeCount, NODE_RECORD_SIZE + 2, MAX_NODES)) return false;
    std::vector<uint8_t> records(static_cast<size_t>(nodeCount) * NODE_RECORD_SIZE);
    in.bytes(records.data(), static_cast<uint32_t>(records.size()));
    std::vector<uint16_t> firstLinks(static_cast<size_t>(nodeCount));
    for (uint16_t& f : firstLinks) in.u16(f);

    // 2. spline-point list
    int32_t splineCount = 0;
    if (!readCount(in, splineCount, 2, INT32_MAX)) return false;
    std::vector<uint16_t> splinePoints(static_cast<size_t>(splineCount));
    for (uint16_t& p : splinePoints) in.u16(p);

    // 3., 4. edges and their first spline points
    int32_t edgeCount = 0;
    if (!readCount(in, edgeCount, EDGE_RECORD_SIZE + 2, MAX_FILE_EDGES)) return false;
    std::vector<uint8_t> edgeRecords(static_cast<size_t>(edgeCount) * EDGE_RECORD_SIZE);
    in.bytes(edgeRecords.data(), static_cast<uint32_t>(edgeRecords.size()));
    std::vector<uint16_t> firstSplinePoints(static_cast<size_t>(edgeCount));
    for (uint16_t& f : firstSplinePoints) in.u16(f);

    // 5. points
    int32_t pointCount = 0;
    if (!readCount(in, pointCount, 8, INT32_MAX)) return false;
    m_points.resize(static_cast<size_t>(pointCount));
    for (MapPoint& p : m_points) {
        in.s32(p.x);
        in.s32(p.y);
    }

    // 6. link list
    int32_t linkCount = 0;
    if (!readCount(in, linkCount, 2, INT32_MAX)) return false;
    std::vector<uint16_t> linkList(static_cast<size_t>(linkCount));
    for (uint16_t& l : linkList) in.u16(l);
    // One check covers the unchecked reads above, before any of the values is used as an index.
    if (!in.ok()) return false;

    // Directed edges: i runs from -> to, E + i back over the same points reversed.
    m_edges.resize(static_cast<size_t>(edgeCount) * 2);
    for (int32_t i = 0; i < edgeCount; ++i) {
        const uint8_t* r = &edgeRecords[static_cast<size_t>(i) * EDGE_RECORD_SIZE];
        const uint16_t from = le16(r), to = le16(r + 2), count = le16(r + 4);
        if (from >= nodeCount) return reportIndex(in, "edge start", from);
        if (to >= nodeCount) return reportIndex(in, "edge end", to);
        const uint32_t first = firstSplinePoints[i];
        // An edge's points are the slice of count entries starting at first. The count must also
        // fit the signed 16-bit pointCount.
        if (first + count > static_cast<uint32_t>(splineCount) || count > INT16_MAX)
            return reportIndex(in, "spline point", first + count);
        MapEdge& forward = m_edges[i];
        MapEdge& back = m_edges[static_cast<size_t>(edgeCount) + i];
        forward.from = back.to = static_cast<int16_t>(from);
        forward.to = back.from = static_cast<int16_t>(to);
        forward.pointCount = back.pointCount = static_cast<int16_t>(count);
        forward.points.assign(splinePoints.begin() + first, splinePoints.begin() + first + count);
        // Checked here so that the length pass can index the point table directly.
        for (uint16_t point : forward.points)
            if (point >= pointCount) return reportIndex(in, "point", point);
        back.points.assign(forward.points.rbegin(), forward.points.rend());
    }

    // Nodes.
    m_nodes.resize(static_cast<size_t>(nodeCount));
    for (int32_t i = 0; i < nodeCount; ++i) {
        const uint8_t* r = &records[static_cast<size_t>(i) * NODE_RECORD_SIZE];
        MapNode& node = m_nodes[i];
        node.index = static_cast<uint16_t>(i);
        node.x = le32(r);
        node.y = le32(r + 4);
        node.linkCount = le16(r + 8);
        for (int32_t d = 0; d < MAP_DIRECTION_COUNT; ++d) {
            // The neighbour is a signed byte, so only nodes 0 to 127 can be reached by direction;
            // byte 255 reads as -1, no neighbour.
            node.directionNeighbours[d] = static_cast<int8_t>(r[12 + d]);
            if (node.directionNeighbours[d] < -1 || node.directionNeighbours[d] >= nodeCount)
                return reportIndex(in, "direction neighbour", node.directionNeighbours[d]);
        }
        node.kind = le32(r + 16);
        if (node.kind >= NODE_GOLD && node.kind <= NODE_GEMS)
            for (int32_t k = 0; k < 4; ++k) node.parameters[k] = le16(r + 20 + 2 * k);
        // Bit 0 forbids encounters, bits 1 and 2 hold the level, bits 3 to 5 the faction. A value
        // of 20 allows encounters with level 2 and faction 2.
        node.encounterFlags = static_cast<uint16_t>(le32(r + 28) & 0xFFFF);
        node.cameraDepth = static_cast<float>(le32(r + 32));
        node.cameraFocusNode = le32(r + 36);
        if (node.cameraFocusNode < -1 || node.cameraFocusNode >= nodeCount)
            return reportIndex(in, "camera focus node", node.cameraFocusNode);
        // A node without links skips the slice check, so its first-link value does not matter.
        if (node.linkCount == 0) continue;
        const uint32_t first = firstLinks[i];
        if (first + node.linkCount > static_cast<uint32_t>(linkCount))
            return reportIndex(in, "link", first + node.linkCount);
        // Entries stay null until the last pass finds the matching edge, which keeps this list
        // parallel to the links.
        node.edges.assign(node.linkCount, nullptr);
        node.links.resize(node.linkCount);
        for (uint32_t k = 0; k < node.linkCount; ++k) {
            const uint16_t target = linkList[first + k];
            if (target >= nodeCount) return reportIndex(in, "linked node", target);
            // The node table got its full size before this loop, so the address stays good;
            // resizing it later would leave these pointers dangling.
            node.links[k] = &m_nodes[target];
        }
    }

    // Edge lengths along their spline points, and the zone's total.
    int64_t total = 0;
    for (MapEdge& edge : m_edges) {
        int64_t length = 0;
        for (size_t k = 1; k < edge.points.size(); ++k) {
            const MapPoint& a = m_points[edge.points[k - 1]];
            const MapPoint& b = m_points[edge.points[k]];
            // Subtracting as unsigned makes extreme coordinates wrap instead of overflowing a
            // signed integer.
            length += approxDistance(static_cast<int32_t>(static_cast<uint32_t>(b.x) - static_cast<uint32_t>(a.x)),
                                     static_cast<int32_t>(static_cast<uint32_t>(b.y) - static_cast<uint32_t>(a.y)));
        }
        // The largest length is kept for blocked edges.
        edge.length = static_cast<int16_t>(std::min<int64_t>(length, MAX_EDGE_LENGTH));
        // Both directions count, so file edges of length 100 and 50 give a total of 300 and a
        // square of 90000.
        total += edge.length;
    }
    const int64_t squared = total * total;
    // The square stops fitting once the total reaches 46341.
    m_totalPathLengthSquared = squared > INT32_MAX ? INT32_MAX : static_cast<int32_t>(squared);

    // Each link's edge, and the length of the direction that leads along it. A link without an edge
    // keeps no edge and leaves the direction lengths alone.
    for (MapNode& node : m_nodes) {
        // Must run after the length pass, since it copies finished lengths into the direction
        // table.
        for (uint32_t k = 0; k < node.linkCount; ++k) {
            MapEdge* found = nullptr;
            for (MapEdge& edge : m_edges) {
                // The first match wins, so of several edges joining the same two nodes in this
                // direction, only the lowest-numbered is linked.
                if (edge.from == node.index && edge.to == node.links[k]->index) {
                    found = &edge;
                    break;
                }
            }
            if (!found) continue;
            for (int32_t d = 0; d < MAP_DIRECTION_COUNT; ++d) {
                const int32_t n = node.directionNeighbours[d];
                if (n == found->from || n == found->to) {
                    node.directionLengths[d] = found->length;
                    // Only the lowest matching direction receives the length; another direction
                    // naming the same neighbour keeps its blocked default.
                    break;
                }
            }
            node.edges[k] = found;
        }
    }
    return true;
}

bool ZoneResource::readDecor(HIOStream& stream)
{
    DataReader in(stream);
    // A file that ends after the graph is a valid zone without decor.
    if (in.atEnd()) return true;

    MapPresentation& presentation = mapPresentation();
    int32_t groups = 0;
    if (!in.s32(groups)) return false;
    // Groups are not kept: entries land in one flat list, so after a first group of 2 the next
    // group starts at decor 2.
    for (int32_t g = 0; g < groups; ++g) {
        int32_t entries = 0;
        if (!in.s32(entries)) return false;
        for (int32_t e = 0; e < entries; ++e) {
            int32_t length = 0;
            if (!in.s32(length)) return false;
            if (length < 0 || static_cast<uint32_t>(length) > MAX_DECOR_NAME || !in.holds(length, 1))
                return reportIndex(in, "decor name length", length);
            std::string name(static_cast<size_t>(length), '\0');
            in.bytes(name.data(), static_cast<uint32_t>(length));
            int16_t x = 0, y = 0, layer = 0;
            if (!in.s16(x) || !in.s16(y) || !in.s16(layer)) return false;

            MapDecor decor;
            decor.x = x;
            decor.y = y;
            decor.layer = layer;
            // Names come from the data file: nothing outside the data tree is ever opened.
            const std::string path = decorTexturePath(name.c_str());
            if (path.find("..") == std::string::npos && path.find('\\') == std::string::npos) {
                decor.sprite = presentation.createSprite(path.c_str(), x, y, layer + 1);
                if (decor.sprite) {
                    presentation.setAnchor(decor.sprite, presentation.hasAnimationController(decor.sprite) ? 0 : 7);
                    presentation.playAnimation(decor.sprite, 0);
                }
            }
            // The entry is added even without a sprite, because nodes refer to decor by its
            // position in the file.
            m_decor.push_back(decor);
        }
    }

    // The node-to-decor section is optional; without it every node keeps decorIndex -1.
    if (in.atEnd()) return true;
    for (MapNode& node : m_nodes) {
        uint32_t link = 0;
        if (!in.u32(link)) return false;
        // Read as unsigned and reinterpreted, so 0xFFFFFFFF becomes -1, meaning no decor.
        const int32_t index = static_cast<int32_t>(link);
        if (index < -1 || index >= static_cast<int32_t>(m_decor.size())) return reportIndex(in, "decor", index);
        node.decorIndex = index;
    }
    return true;
}

// The caller owns the returned zone and must delete it.
ZoneResource* ZoneResource::loadFile(const char* path)
{
    // Little-endian matches the byte order that le16 and le32 assume for the raw records.
    std::unique_ptr<HIOStream> stream(openHIOStream(path, byteOrderLittle));
    if (!stream) return nullptr;
    auto zone = std::make_unique<ZoneResource>();
    if (!zone->load(*stream)) return nullptr;
    // This is the smart pointer's release, which hands over ownership; ZoneResource::release would
    // empty the zone instead.
    return zone.release();
}
