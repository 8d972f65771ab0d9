// Zone files: the node graph, directed edges and their twins, lengths, decor and node decor links,
// the distance measure, the builder's check, and damaged files.
#include <array>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "MapArt.h"
#include "MapTestSupport.h"

using namespace maptest;

namespace {

class Zone : public testing::Test {
protected:
    void SetUp() override { setMapPresentation(&presentation); }
    void TearDown() override { setMapPresentation(nullptr); }

    bool load(ZoneResource& zone, const std::vector<uint8_t>& bytes)
    {
        HIOStream stream = streamOver(bytes);
        return zone.load(stream);
    }

    FakePresentation presentation;
};

}  // namespace

TEST_F(Zone, DistanceMeasures)
{
    EXPECT_EQ(approxDistance(100, 0), 96);              // (246 * 100) >> 8
    EXPECT_EQ(approxDistance(-30, 40), (246 * 40 + 102 * 30) >> 8);
    EXPECT_EQ(approxDistance(INT32_MIN, 0), static_cast<int32_t>((246LL << 31) >> 8));
    EXPECT_FLOAT_EQ(approxDistanceF(-3.0f, 4.0f), (123.0f * 4 + 51.0f * 3) * 0.0078125f);
    EXPECT_EQ(percentOfRounded(200, 50), 100);
    EXPECT_EQ(percentOfRounded(3, 50), 2);
    EXPECT_EQ(percentOfRounded(-3, 50), -1);
    uint8_t field[4] = {1, 2, 3, 4};
    reverseBytes(field, 4);
    EXPECT_EQ(field[0], 4);
    EXPECT_EQ(field[3], 1);
}

TEST_F(Zone, GraphEdgesAndLengths)
{
    ZoneResource zone;
    ASSERT_TRUE(load(zone, build(kSmallMap)));
    ASSERT_EQ(zone.getNodeCount(), 5);
    ASSERT_EQ(zone.getEdgeCount(), 6);
    EXPECT_EQ(zone.getPointCount(), 8);

    // Edge i runs as written, edge E + i back over the same points reversed.
    const MapEdge& up = *zone.getEdge(2);
    const MapEdge& down = *zone.getEdge(5);
    EXPECT_EQ(up.from, 3);
    EXPECT_EQ(up.to, 1);
    EXPECT_EQ(down.from, 1);
    EXPECT_EQ(down.to, 3);
    ASSERT_EQ(up.points.size(), 3u);
    EXPECT_EQ(down.points, std::vector<uint16_t>(up.points.rbegin(), up.points.rend()));
    const int32_t upLength = approxDistance(10, -150) + approxDistance(-10, -150);
    EXPECT_EQ(up.length, upLength);
    EXPECT_EQ(down.length, upLength);
    EXPECT_EQ(zone.getEdge(1)->length, approxDistance(200, 20));

    // Node 1 links to 0, 2 and 3 (edge order), each with its directed edge, and each direction
    // takes the length of the edge that leads along it.
    const MapNode& n1 = *zone.getNode(1);
    ASSERT_EQ(n1.linkCount, 3);
    EXPECT_EQ(n1.links[0]->index, 0);
    EXPECT_EQ(n1.links[2]->index, 3);
    EXPECT_EQ(n1.edges[2], zone.getEdge(5));
    EXPECT_EQ(n1.directionLengths[3], upLength);
    EXPECT_EQ(n1.directionLengths[1], MAP_EDGE_BLOCKED);
    EXPECT_EQ(n1.edgeTowards(*zone.getNode(2)), zone.getEdge(1));
    EXPECT_EQ(n1.edgeTowards(*zone.getNode(4)), nullptr);

    // Resource parameters, the low 16 encounter bits, camera depth and focus.
    const MapNode& gold = *zone.getNode(3);
    EXPECT_EQ(gold.kind, NODE_GOLD);
    EXPECT_EQ(gold.parameters[3], 50);
    EXPECT_FALSE(gold.encountersAllowed());
    EXPECT_EQ(gold.encounterLevel(), 1);
    EXPECT_EQ(gold.encounterFaction(), 5);
    EXPECT_FLOAT_EQ(gold.cameraDepth, 900.0f);
    EXPECT_EQ(gold.cameraFocusNode, 1);
    EXPECT_EQ(gold.decorIndex, 1);
    EXPECT_FLOAT_EQ(gold.getTrackedX(), 300.0f);

    // A node without links has no arrays and keeps its blocked lengths.
    const MapNode& alone = *zone.getNode(4);
    EXPECT_TRUE(alone.links.empty());
    EXPECT_EQ(alone.directionLengths[0], MAP_EDGE_BLOCKED);
    EXPECT_EQ(alone.directionNeighbours[2], -1);

    int64_t total = 0;
    for (int32_t i = 0; i < zone.getEdgeCount(); ++i) total += zone.getEdge(i)->length;
    EXPECT_EQ(zone.getTotalPathLengthSquared(), total * total);

    // Blocking direction "down" of node 1 blocks the edges to and from node 3; opening restores them.
    MapNode& n1m = *zone.getNode(1);
    n1m.blockDirection(3);
    EXPECT_EQ(zone.getEdge(5)->length, MAP_EDGE_BLOCKED);
    n1m.openDirection(3);
    EXPECT_EQ(zone.getEdge(5)->length, upLength);

    n1m.resetNeighbourCursor();
    EXPECT_EQ(n1m.currentNeighbour->index, 0);
    EXPECT_EQ(n1m.nextNeighbour()->index, 0);
    EXPECT_EQ(n1m.nextNeighbour()->index, 2);
    EXPECT_EQ(n1m.nextNeighbour()->index, 3);
    EXPECT_EQ(n1m.nextNeighbour(), nullptr);
}

TEST_F(Zone, DecorSpritesAndPaths)
{
    presentation.animatedSprites = true;
    {
        ZoneResource zone;
        ASSERT_TRUE(load(zone, build(kSmallMap)));
        ASSERT_EQ(zone.decor().size(), 3u);
        ASSERT_EQ(presentation.sprites.size(), 3u);
        EXPECT_EQ(presentation.sprites[0]->path, "res/maps/forest/map_tree/map.dds");
        EXPECT_EQ(presentation.sprites[1]->path, "res/sprites/a/sprite_b/sprite.dds");
        EXPECT_EQ(presentation.sprites[2]->path, "res/other/thing");
        EXPECT_EQ(presentation.sprites[1]->layer, 4);
        EXPECT_EQ(presentation.sprites[1]->anchor, 0);
        EXPECT_EQ(presentation.sprites[1]->animation, 0);
        EXPECT_EQ(zone.decor()[1].x, 30);
    }
    // Releasing the zone destroys every decor sprite.
    EXPECT_EQ(presentation.destroyed, 3);
    EXPECT_EQ(ZoneResource::decorTexturePath("Maps/Forest/Tree"), "res/maps/forest/map_tree/map.dds");
}

TEST_F(Zone, EmptyStreamIsAnEmptyZone)
{
    ZoneResource zone;
    EXPECT_TRUE(load(zone, {}));
    EXPECT_EQ(zone.getNodeCount(), 0);
}

TEST_F(Zone, ACountBeyondTheFilesEndIsReportedAsAReadPastTheEnd)
{
    std::vector<uint8_t> bytes = build(kSmallMap);
    bytes[0] = 40;   // forty nodes, in a file that holds five
    testing::internal::CaptureStdout();
    ZoneResource zone;
    EXPECT_FALSE(load(zone, bytes));
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("End of stream reached when attempting to read."), std::string::npos) << report;
    EXPECT_EQ(report.find("does not fit"), std::string::npos) << report;
}

TEST_F(Zone, ShortFilesAndBadIndicesLeaveNoZone)
{
    const std::vector<uint8_t> good = build(kSmallMap);
    const size_t linkList = 4 + 5 * 48 + 5 * 2 + 4 + 8 * 2 + 4 + 3 * 12 + 3 * 2 + 4 + 8 * 8 + 4;
    // The decor and the node decor links are read only when data remains: the file may end right
    // behind the link list or behind the decor. Every other cut fails and leaves no zone.
    const size_t graphEnd = linkList + 6 * 2;
    const size_t decorEnd = good.size() - 5 * 4;
    testing::internal::CaptureStdout();
    for (size_t cut = 1; cut < good.size(); ++cut) {
        ZoneResource zone;
        const bool loaded = load(zone, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
        EXPECT_EQ(loaded, cut == graphEnd || cut == decorEnd) << cut;
        EXPECT_EQ(zone.getNodeCount(), loaded ? 5 : 0);
    }
    // A link to a node that does not exist (the first link-list entry, node 1, made 9).
    std::vector<uint8_t> badLink = good;
    EXPECT_EQ(badLink[linkList], 1);
    badLink[linkList] = 9;
    // A direction neighbour beyond the nodes (node 0's "right").
    std::vector<uint8_t> badDirection = good;
    badDirection[4 + 12] = 40;
    // An edge end beyond the nodes.
    std::vector<uint8_t> badEdge = good;
    badEdge[4 + 5 * 48 + 5 * 2 + 4 + 8 * 2 + 4] = 77;
    for (const auto* bytes : {&badLink, &badDirection, &badEdge}) {
        ZoneResource zone;
        EXPECT_FALSE(load(zone, *bytes));
    }
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("End of stream reached when attempting to read."), std::string::npos);
}

TEST_F(Zone, SeededMutationsNeverReadOutOfBounds)
{
    const std::vector<uint8_t> good = build(kSmallMap);
    std::mt19937 random(7);
    testing::internal::CaptureStdout();
    int loaded = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes = good;
        for (int m = 0, n = 1 + static_cast<int>(random() % 6); m < n; ++m) {
            const size_t at = random() % bytes.size();
            if (random() % 5 == 0) bytes.resize(at);
            else bytes[at] = static_cast<uint8_t>(random());
            if (bytes.empty()) break;
        }
        ZoneResource zone;
        if (!load(zone, bytes)) continue;
        ++loaded;
        // Every pointer and index the zone hands out lies inside it.
        for (const MapNode& node : zone.nodes()) {
            for (size_t k = 0; k < node.links.size(); ++k) {
                ASSERT_GE(node.links[k], &zone.nodes().front());
                ASSERT_LE(node.links[k], &zone.nodes().back());
            }
            for (int8_t d : node.directionNeighbours) ASSERT_LT(d, zone.getNodeCount());
        }
        for (const MapEdge& edge : zone.edges())
            for (uint16_t p : edge.points) ASSERT_LT(p, zone.getPointCount());
    }
    testing::internal::GetCapturedStdout();
    EXPECT_GT(loaded, 0);
}

TEST(MapBuilder, ConsistencyCheck)
{
    struct Case {
        const char* source;
        const char* error;   // part of the message
    } cases[] = {
        {"node 0 0 0 right=1\nnode 1 9 0\nedge 0 1 0,0 9,0\n", "no direction back"},
        {"node 0 0 0 right=1\nnode 1 9 0 left=0\n", "without an edge"},
        {"node 0 0 0 right=0\n", "leads to itself"},
        {"node 0 0 0\nnode 2 0 0\n", "1 is missing"},
        {"node 0 0 0\nnode 1 0 0\nedge 0 1\nedge 1 0\n", "two edges join"},
        {"node 0 0 0 focus=5\n", "focuses on a missing node"},
        {"node 0 0 0\nnodedecor 0 3\n", "out of range"},
        {"node 0 0 0 sideways=1\n", "unknown node option"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(buildMap(c.source, bytes, error)) << c.source;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST_F(Zone, SamplePrologueAreaBuildsAndLoads)
{
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/tools/map_builder/samples/prologue_area1.map");
    std::stringstream text;
    text << in.rdbuf();
    ZoneResource zone;
    ASSERT_TRUE(load(zone, build(text.str())));
    ASSERT_EQ(zone.getNodeCount(), 6);
    EXPECT_EQ(zone.getNode(3)->kind, NODE_GOLD);
    EXPECT_EQ(zone.getNode(3)->parameters[3], 50);
    EXPECT_EQ(zone.getNode(5)->kind, NODE_DWELLING_FIRST);
    // Every direction of every node leads along an edge with a length.
    for (const MapNode& node : zone.nodes())
        for (int d = 0; d < MAP_DIRECTION_COUNT; ++d)
            if (node.directionNeighbours[d] >= 0) {
                EXPECT_LT(node.directionLengths[d], MAP_EDGE_BLOCKED);
                EXPECT_NE(node.edgeTowards(*zone.getNode(node.directionNeighbours[d])), nullptr);
            }
}

TEST(MapArt, AreaPictureShowsTheRoadsAndNodesOfItsSource)
{
    const auto texel = [](const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y) {
        const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
        return std::array<uint8_t, 3>{p[0], p[1], p[2]};
    };
    std::vector<uint8_t> rgba;
    std::string error;
    ASSERT_TRUE(mapart::paintArea("node 0 100 400\nnode 1 500 400 kind=4\nedge 0 1 100,400 500,400\n", 800, 600,
                                  rgba, error))
        << error;
    ASSERT_EQ(rgba.size(), size_t(800) * 600 * 4);
    const auto grass = texel(rgba, 800, 790, 590);
    const auto road = texel(rgba, 800, 300, 400);
    const auto node = texel(rgba, 800, 100 + 20, 400 + 20);
    EXPECT_NE(road, grass);
    EXPECT_NE(node, road);
    // The dwelling's hut stands beside its node, off the road.
    EXPECT_NE(texel(rgba, 800, 500 + 150, 400 - 40), grass);

    EXPECT_FALSE(mapart::paintArea("node 0 100 400\nnode 1 five 400\n", 64, 64, rgba, error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

TEST(MapArt, SpriteIsABorderedRectangleWithItsLabel)
{
    const uint8_t colour[4] = {200, 100, 50, 255};
    const std::vector<uint8_t> plain = mapart::paintSprite(64, 32, colour, "");
    const std::vector<uint8_t> labelled = mapart::paintSprite(64, 32, colour, "GOLD");
    ASSERT_EQ(plain.size(), size_t(64) * 32 * 4);
    EXPECT_LT(plain[0], 50);                                      // the border
    EXPECT_EQ(plain[(size_t(16) * 64 + 32) * 4], 200);            // the inside
    EXPECT_NE(plain, labelled);
}

TEST(MapArt, SceneHasASkyHillsAndItsLabelInTheCorner)
{
    const uint8_t top[4] = {20, 40, 100, 255}, low[4] = {240, 180, 120, 255}, hill[4] = {60, 120, 60, 255};
    const std::vector<uint8_t> plain = mapart::paintScene(320, 180, top, low, hill, "");
    const std::vector<uint8_t> labelled = mapart::paintScene(320, 180, top, low, hill, "TITLE");
    ASSERT_EQ(plain.size(), size_t(320) * 180 * 4);
    const auto at = [](const std::vector<uint8_t>& rgba, uint32_t x, uint32_t y) { return &rgba[(size_t(y) * 320 + x) * 4]; };
    EXPECT_EQ(at(plain, 5, 0)[2], 100);                   // the sky's top
    EXPECT_GT(at(plain, 5, 100)[0], at(plain, 5, 0)[0]);  // warmer towards the horizon
    EXPECT_EQ(at(plain, 160, 179)[1], 120);               // the near hills at the bottom
    EXPECT_EQ(at(plain, 319, 179)[3], 255);
    // The label sits in the bottom left corner and nowhere else.
    size_t differing = 0, outside = 0;
    for (uint32_t y = 0; y < 180; ++y)
        for (uint32_t x = 0; x < 320; ++x)
            if (std::memcmp(at(plain, x, y), at(labelled, x, y), 4) != 0) {
                ++differing;
                outside += x > 160 || y < 120;
            }
    EXPECT_GT(differing, 50u);
    EXPECT_EQ(outside, 0u);
}

TEST(MapArt, PanelIsFramedTwiceAroundItsFill)
{
    const uint8_t fill[4] = {30, 32, 56, 220}, frame[4] = {206, 170, 92, 255};
    const std::vector<uint8_t> panel = mapart::paintPanel(160, 64, fill, frame);
    ASSERT_EQ(panel.size(), size_t(160) * 64 * 4);
    const auto at = [&](uint32_t x, uint32_t y) { return std::vector<uint8_t>(&panel[(size_t(y) * 160 + x) * 4], &panel[(size_t(y) * 160 + x) * 4] + 4); };
    const std::vector<uint8_t> f(fill, fill + 4), r(frame, frame + 4);
    // Across the left edge at mid height: frame, fill, frame, then the fill inside.
    EXPECT_EQ(at(0, 32), r);
    EXPECT_EQ(at(5, 32), f);
    EXPECT_EQ(at(9, 32), r);
    EXPECT_EQ(at(80, 32), f);
    EXPECT_EQ(at(159, 63), r);
}
