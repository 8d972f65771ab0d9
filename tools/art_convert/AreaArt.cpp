/*
 * Reads a zone's text into nodes and road lines, then paints an area picture from them in layers.
 * The order of the layers matters: ground and water, then woods and hills, then roads, then
 * buildings, each over what lies below, and at the end the alpha is made opaque. Distances to the
 * road and river lines decide what a cell or texel gets, and a hash of the cell's place picks
 * among the tiles, so no random state is involved.
 */
#include "AreaArt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace artconvert {
namespace {

using Point = std::pair<double, double>;

// The set's terrain pictures are hexagons 72 texels high in a 72-wide picture: columns of them sit
// 54 texels apart, every other column half a hexagon lower.
constexpr int kHex = 72, kColumn = 54;

// Projects p onto the segment and clamps to its ends: for (0,0) to (10,0) and p (13,4), t is 1.3,
// clamped to 1, and the distance is 5. A segment of no length counts as the point a.
double segmentDistance(const Point& p, const Point& a, const Point& b)
{
    const double dx = b.first - a.first, dy = b.second - a.second;
    const double length = dx * dx + dy * dy;
    double t = length > 0 ? ((p.first - a.first) * dx + (p.second - a.second) * dy) / length : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.first - (a.first + t * dx), p.second - (a.second + t * dy));
}

// A path of fewer than two points adds nothing; without any segment the result stays 1e30, beyond
// every limit used here.
double pathDistance(const Point& p, const std::vector<std::vector<Point>>& paths)
{
    double best = 1e30;
    for (const auto& path : paths)
        for (size_t i = 1; i < path.size(); ++i) best = std::min(best, segmentDistance(p, path[i - 1], path[i]));
    return best;
}

// A stable number from a cell's place, so the same table paints the same area every time.
uint32_t scatter(int column, int row)
{
    // Unsigned arithmetic makes the wrap-around well defined, also for column or row -1.
    uint32_t h = uint32_t(column) * 73856093u ^ uint32_t(row) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// Blends the tile in by its alpha and clips it, as cells at the rim hang over the edge. Colour 200
// with alpha 128 over 100 gives 38300 / 255 = 150.
void stamp(Picture& area, const Picture& tile, int x, int y)
{
    for (uint32_t ty = 0; ty < tile.height; ++ty) {
        const int dy = y + int(ty);
        if (dy < 0 || dy >= int(area.height)) continue;
        for (uint32_t tx = 0; tx < tile.width; ++tx) {
            const int dx = x + int(tx);
            if (dx < 0 || dx >= int(area.width)) continue;
            const uint8_t* s = &tile.rgba[(size_t(ty) * tile.width + tx) * 4];
            uint8_t* d = &area.rgba[(size_t(dy) * area.width + dx) * 4];
            const int a = s[3];
            for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * a + d[c] * (255 - a)) / 255);
            d[3] = uint8_t(std::max<int>(d[3], a));
        }
    }
}

} // namespace

bool parseZone(const std::string& source, Zone& zone, std::string* error)
{
    std::istringstream lines(source);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // A ";" starts a comment; without one, find gives npos and the whole line is kept.
        std::istringstream words(line.substr(0, line.find(';')));
        std::string word;
        if (!(words >> word)) continue;
        if (word == "node") {
            ZoneNode node;
            if (!(words >> node.id >> node.x >> node.y)) {
                if (error) *error = "zone line " + std::to_string(number) + ": a node needs an id and a place";
                return false;
            }
            while (words >> word)
                if (word.rfind("kind=", 0) == 0) node.kind = std::atoi(word.c_str() + 5);
            zone.nodes.push_back(node);
        } else if (word == "edge") {
            // The two ids are read only to step past them; the road is its points.
            int from = 0, to = 0;
            words >> from >> to;
            std::vector<Point> points;
            while (words >> word) {
                const size_t comma = word.find(',');
                // atof stops at the comma, so "120,45" gives 120 and then 45.
                if (comma != std::string::npos)
                    points.emplace_back(std::atof(word.c_str()), std::atof(word.c_str() + comma + 1));
            }
            zone.roads.push_back(points);
        }
    }
    if (zone.nodes.empty() && error) *error = "zone: no nodes";
    return !zone.nodes.empty();
}

Picture paintArea(const Zone& zone, uint32_t width, uint32_t height, const AreaPictures& art)
{
    Picture area;
    area.width = width;
    area.height = height;
    area.rgba.assign(size_t(width) * height * 4, 0);
    // A stream across the far corner, clear of every place and road.
    const std::vector<std::vector<Point>> river = {
        {{width * 0.72, -40.0}, {width * 0.78, height * 0.35}, {width * 0.93, height * 0.6}, {width + 40.0, height * 0.66}}};
    // For a width of 540 this is 12, so columns -1 to 11 are drawn and the hexagons cut by the
    // edges are covered.
    const int columns = int(width) / kColumn + 2, rows = int(height) / kHex + 2;
    // Neighbouring cells overlap (72 wide, 54 apart), so all ground must be down before the first
    // wood, or later ground would paint over it.
    for (int pass = 0; pass < 2; ++pass)
        for (int c = -1; c < columns; ++c)
            for (int r = -1; r < rows; ++r) {
                const int x = c * kColumn, y = r * kHex + (c & 1 ? kHex / 2 : 0);
                const Point centre{x + kHex / 2.0, y + kHex / 2.0};
                const uint32_t n = scatter(c, r);
                if (pass == 0) {
                    const bool water = !art.water.rgba.empty() && pathDistance(centre, river) < 40.0;
                    // The ground list must not be empty, as the modulo would divide by zero.
                    const Picture& ground = water ? art.water : art.ground[n % art.ground.size()];
                    stamp(area, ground, x, y);
                    continue;
                }
                // Woods and hills only where nothing of the zone stands.
                double clearance = pathDistance(centre, zone.roads);
                for (const ZoneNode& node : zone.nodes)
                    clearance = std::min(clearance, std::hypot(centre.first - node.x, centre.second - node.y) - 60.0);
                // With the 60 taken off above, a cell's middle stays 170 from a node, 110 from a
                // road and 60 from the river.
                if (clearance < 110.0 || pathDistance(centre, river) < 60.0) continue;
                // The last two digits decide the kind, the rest the tile: 4517 has 17, below 22,
                // so it is a wood, picked by 45. Without wood pictures those cells fall through to
                // the hills.
                if (n % 100 < 22 && !art.forest.empty()) stamp(area, art.forest[n / 100 % art.forest.size()], x, y);
                else if (n % 100 < 32 && !art.hills.empty()) stamp(area, art.hills[n / 100 % art.hills.size()], x, y);
            }
    // Roads: the dirt picture's middle, repeated, inside a band along each edge with a soft rim.
    if (!art.road.rgba.empty()) {
        // A 64-wide picture gives inset 16 and size 32, so texels 16 to 47 repeat. The width
        // serves for both axes, so the picture must be at least three quarters as high as wide.
        const uint32_t inset = art.road.width / 4, size = art.road.width / 2;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const double d = pathDistance({x + 0.5, y + 0.5}, zone.roads);
                if (d > 26.0) continue;
                const uint8_t* s = &art.road.rgba[(size_t(inset + y % size) * art.road.width + inset + x % size) * 4];
                uint8_t* t = &area.rgba[(size_t(y) * width + x) * 4];
                // Full strength up to 20 from the line, then fading to nothing at 26: at 23 it is
                // one half.
                const double a = d < 20.0 ? 1.0 : (26.0 - d) / 6.0;
                for (int ch = 0; ch < 3; ++ch) t[ch] = uint8_t(s[ch] * a + t[ch] * (1.0 - a));
            }
    }
    // Each place its building, standing on its node.
    for (const ZoneNode& node : zone.nodes) {
        // The kind is tested before the place in the list, so a first node of kind 1 is a cache
        // and not the tower.
        const Picture& place = node.kind >= 4 && node.kind <= 9 ? art.dwelling
                               : node.kind == 1                 ? art.cache
                               : node.id == zone.nodes.front().id ? art.tower
                                                                   : art.village;
        if (place.rgba.empty()) continue;
        // Half as large again as a terrain cell, so that a place reads at the map's distance.
        const Picture big = resize(place, place.width * 3 / 2, place.height * 3 / 2);
        // The node lies three quarters down the building: one 108 high starts 81 above it.
        stamp(area, big, int(node.x) - int(big.width) / 2, int(node.y) - int(big.height) * 3 / 4);
    }
    for (size_t i = 3; i < area.rgba.size(); i += 4) area.rgba[i] = 255;
    return area;
}

} // namespace artconvert
