/*
 * Draws simple RGBA pictures in memory: a map with roads and numbered nodes, a labelled sprite, a
 * landscape and a framed panel. Each paint function sizes a buffer, wraps it in a Canvas and
 * layers shapes from back to front. Drawing replaces pixels instead of blending them, so the order
 * of the calls decides what stays visible. Larger shapes are built from single pixel writes, where
 * the clipping happens.
 */
#include "MapArt.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace mapart {
namespace {

// 3 x 5 glyphs, three bits a line, top line first.
const std::map<char, std::vector<uint8_t>>& glyphs()
{
    // Holds digits, capitals and the space only; a label with other characters, lower case
    // included, shows gaps for them.
    static const std::map<char, std::vector<uint8_t>> table = {
        {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
        {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
        {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}},
        {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}},
        {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}}, {'I', {7, 2, 2, 2, 7}}, {'J', {1, 1, 1, 5, 2}},
        {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}}, {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}},
        {'O', {2, 5, 5, 5, 2}}, {'P', {6, 5, 6, 4, 4}}, {'Q', {2, 5, 5, 6, 3}}, {'R', {6, 5, 6, 5, 5}},
        {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}}, {'U', {5, 5, 5, 5, 7}}, {'V', {5, 5, 5, 5, 2}},
        {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}}, {'Y', {5, 5, 2, 2, 2}}, {'Z', {7, 1, 2, 4, 7}},
        {' ', {0, 0, 0, 0, 0}}};
    return table;
}

// Borrows the caller's buffer, which must already hold width * height * 4 bytes and must not go
// away while the canvas is in use.
struct Canvas {
    uint32_t width, height;
    std::vector<uint8_t>& rgba;

    // Coordinates are signed so that shapes may start left of or above the picture; pixels outside
    // are dropped here, and the other methods rely on that. All four bytes are replaced, alpha
    // included.
    void put(int64_t x, int64_t y, const uint8_t c[4])
    {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &rgba[(static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 4];
        std::copy(c, c + 4, p);
    }
    void disc(double cx, double cy, double r, const uint8_t c[4])
    {
        for (int64_t y = int64_t(cy - r); y <= int64_t(cy + r); ++y)
            for (int64_t x = int64_t(cx - r); x <= int64_t(cx + r); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) put(x, y, c);
    }
    // The right and bottom edges are exclusive, so rectangles sharing an edge value do not
    // overlap. If an end is not beyond its start, nothing is drawn.
    void rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const uint8_t c[4])
    {
        for (int64_t y = y0; y < y1; ++y)
            for (int64_t x = x0; x < x1; ++x) put(x, y, c);
    }
    // Stamps discs about half a radius apart, which gives round ends and joints: length 100 with r
    // 20 makes 10 steps, so 11 discs 10 pixels apart. At least one step is taken, which keeps the
    // division valid when both ends coincide.
    void line(double x0, double y0, double x1, double y1, double r, const uint8_t c[4])
    {
        const double length = std::hypot(x1 - x0, y1 - y0);
        const int steps = std::max(1, int(length / std::max(1.0, r / 2)));
        for (int i = 0; i <= steps; ++i)
            disc(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, r, c);
    }
    // Each character takes a cell 4 dots wide, 3 for the glyph and 1 for the gap, so with a dot of
    // 5 the next one starts 20 pixels further on. The highest of the three bits is the left
    // column: a row value of 6 fills the left and middle dots.
    void text(const std::string& label, int64_t left, int64_t top, int64_t dot, const uint8_t c[4])
    {
        for (size_t i = 0; i < label.size(); ++i) {
            const auto g = glyphs().find(label[i]);
            if (g == glyphs().end()) continue;
            for (int64_t row = 0; row < 5; ++row)
                for (int64_t col = 0; col < 3; ++col)
                    if ((g->second[size_t(row)] >> (2 - col)) & 1)
                        rect(left + (int64_t(i) * 4 + col) * dot, top + row * dot, left + (int64_t(i) * 4 + col + 1) * dot,
                             top + (row + 1) * dot, c);
        }
    }
};

}  // namespace

// Reads lines of the form "node id x y kind=n" and "edge from to x,y x,y ...", with kind optional;
// lines starting with other words are ignored. Everything is collected first and painted
// afterwards, so the order of the lines does not affect which layer is on top.
bool paintArea(const std::string& source, uint32_t width, uint32_t height, std::vector<uint8_t>& rgba,
               std::string& error)
{
    rgba.assign(size_t(width) * height * 4, 0);
    Canvas canvas{width, height, rgba};
    const uint8_t grass[4] = {74, 118, 60, 255}, meadow[4] = {92, 136, 70, 255}, road[4] = {176, 148, 102, 255},
                  kerb[4] = {120, 96, 64, 255}, stone[4] = {210, 200, 170, 255},
                  hut[4] = {140, 70, 50, 255}, roof[4] = {90, 40, 30, 255}, ink[4] = {30, 40, 30, 255};
    canvas.rect(0, 0, width, height, grass);
    // A chequer of meadow patches, so that a moving camera shows.
    for (uint32_t y = 0; y < height; y += 128)
        for (uint32_t x = (y / 128) % 2 * 128; x < width; x += 256) canvas.rect(x, y, x + 128, y + 128, meadow);

    struct Node {
        double x, y;
        int kind;
    };
    std::map<int, Node> nodes;
    std::vector<std::vector<std::pair<double, double>>> edges;
    std::istringstream lines(source);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // A semicolon starts a comment. Without one, find gives npos and substr keeps the whole
        // line.
        line = line.substr(0, line.find(';'));
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        if (word == "node") {
            int id = 0;
            Node node{0, 0, 0};
            if (!(words >> id >> node.x >> node.y)) {
                error = "line " + std::to_string(number) + ": a node needs an id and a place";
                return false;
            }
            while (words >> word)
                if (word.rfind("kind=", 0) == 0) node.kind = std::atoi(word.c_str() + 5);
            // A repeated id replaces the earlier node.
            nodes[id] = node;
        } else if (word == "edge") {
            int from = 0, to = 0;
            words >> from >> to;
            std::vector<std::pair<double, double>> points;
            while (words >> word) {
                const size_t comma = word.find(',');
                if (comma == std::string::npos) continue;
                // atof stops at the comma, so "120,340" gives 120 from the start of the word and
                // 340 from behind the comma.
                points.emplace_back(std::atof(word.c_str()), std::atof(word.c_str() + comma + 1));
            }
            edges.push_back(points);
        }
    }
    // All kerbs are drawn before any road surface; otherwise the kerb of one edge would cut across
    // the road of another where they meet. The radii of 26 and 20 leave a rim of 6 pixels.
    for (const auto& points : edges)
        for (size_t i = 1; i < points.size(); ++i)
            canvas.line(points[i - 1].first, points[i - 1].second, points[i].first, points[i].second, 26, kerb);
    for (const auto& points : edges)
        for (size_t i = 1; i < points.size(); ++i)
            canvas.line(points[i - 1].first, points[i - 1].second, points[i].first, points[i].second, 20, road);
    // Nodes come after the roads so that their discs cover the road ends. The map yields them by
    // rising id, so where two overlap the higher id is on top.
    for (const auto& [id, node] : nodes) {
        canvas.disc(node.x, node.y, 44, kerb);
        canvas.disc(node.x, node.y, 38, stone);
        canvas.text(std::to_string(id), int64_t(node.x) - 5, int64_t(node.y) - 12, 5, ink);
        if (node.kind >= 4 && node.kind <= 9) {
            // The hut stands beside its node, clear of the roads above it.
            const int64_t left = int64_t(node.x) + 70, bottom = int64_t(node.y) + 40;
            canvas.rect(left, bottom - 170, left + 180, bottom, hut);
            canvas.rect(left - 20, bottom - 230, left + 200, bottom - 170, roof);
            canvas.text("DWELLING", left + 12, bottom - 110, 5, stone);
        }
    }
    canvas.text("PROLOGUE AREA 1", 120, 160, 10, ink);
    return true;
}

std::vector<uint8_t> paintSprite(uint32_t width, uint32_t height, const uint8_t colour[4], const std::string& label)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    Canvas canvas{width, height, rgba};
    const uint8_t dark[4] = {24, 24, 28, 255};
    // A 24th of the shorter side, but at least 2: a sprite of 240 x 480 gets 10.
    const uint32_t border = std::max<uint32_t>(2, std::min(width, height) / 24);
    canvas.rect(0, 0, width, height, dark);
    canvas.rect(border, border, width - border, height - border, colour);
    if (!label.empty()) {
        // Takes the largest dot that fits both ways, counting 4 dots per character across and 7
        // down for a glyph of 5. In a 240 x 240 sprite with 5 characters, 200 / 20 = 10 and 200 /
        // 7 = 28, so the dot is 10.
        const int64_t dot = std::max<int64_t>(1, std::min<int64_t>((width - 4 * border) / (int64_t(label.size()) * 4),
                                                                   (height - 4 * border) / 7));
        // The gap after the last character is not counted, so the visible text is centred: 5
        // characters at dot 10 are 190 wide and start at 25 in a width of 240.
        const int64_t textWidth = (int64_t(label.size()) * 4 - 1) * dot;
        canvas.text(label, (int64_t(width) - textWidth) / 2, (int64_t(height) - 5 * dot) / 2, dot, dark);
    }
    return rgba;
}

namespace {

// Goes from a at t = 0 to b at t = 1, and clamps t outside that span: 100 and 200 at 0.35 give
// 135.
uint8_t mix(uint8_t a, uint8_t b, double t) { return uint8_t(std::lround(a + (b - a) * std::clamp(t, 0.0, 1.0))); }

// Clamps before narrowing, so a factor above 1 saturates at 255 instead of wrapping. The result is
// opaque whatever alpha came in.
void shade(const uint8_t colour[4], double factor, uint8_t out[4])
{
    for (int i = 0; i < 3; ++i) out[i] = uint8_t(std::clamp(std::lround(colour[i] * factor), 0L, 255L));
    out[3] = 255;
}

}  // namespace

std::vector<uint8_t> paintScene(uint32_t width, uint32_t height, const uint8_t skyTop[4], const uint8_t skyLow[4],
                                const uint8_t hill[4], const std::string& label)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    Canvas canvas{width, height, rgba};
    // The sky gradient ends at 62 percent of the height. Below it t exceeds 1 and mix clamps it,
    // so those rows keep the low sky colour until the hills cover them.
    const double horizon = height * 0.62;
    for (uint32_t y = 0; y < height; ++y) {
        const double t = y / horizon;
        const uint8_t c[4] = {mix(skyTop[0], skyLow[0], t), mix(skyTop[1], skyLow[1], t), mix(skyTop[2], skyLow[2], t),
                              255};
        canvas.rect(0, y, width, y + 1, c);
    }
    uint8_t sun[4];
    for (int i = 0; i < 3; ++i) sun[i] = mix(skyLow[i], 255, 0.6);
    sun[3] = 255;
    canvas.disc(width * 0.72, horizon * 0.55, height * 0.07, sun);

    // Two ranges of hills, the far one paler, each a sum of slow waves across the width.
    struct Range {
        // Base and amplitude are fractions of the height, measured from the top, so a smaller base
        // means a higher ridge. For the first range at height 1000, the waves add at most 60 and
        // 24 to 580, keeping the ridge between 496 and 664.
        double base, amplitude, frequency, phase, shadeFactor;
    };
    // The far range comes first, so that the near one covers its lower part.
    const Range ranges[] = {{0.58, 0.06, 2.3, 0.7, 0.75}, {0.74, 0.05, 3.7, 2.1, 1.0}};
    for (const Range& r : ranges) {
        uint8_t c[4];
        shade(hill, r.shadeFactor, c);
        // Only the far range has a factor below 1; it is darkened by that factor and then moved 35
        // percent towards the low sky colour.
        if (r.shadeFactor < 1.0)
            for (int i = 0; i < 3; ++i) c[i] = mix(c[i], skyLow[i], 0.35);
        for (uint32_t x = 0; x < width; ++x) {
            const double u = double(x) / width * 6.2831853;
            const double top = height * (r.base + r.amplitude * std::sin(u * r.frequency / 2.0 + r.phase) +
                                         r.amplitude * 0.4 * std::sin(u * r.frequency * 1.7 + r.phase * 2.0));
            canvas.rect(x, int64_t(top), x + 1, height, c);
        }
    }

    if (!label.empty()) {
        // Height 720 gives a dot of 8. The text starts 9 dots above the bottom edge and is 5 dots
        // tall, which leaves 4 dots below it.
        const int64_t dot = std::max<int64_t>(2, height / 90);
        // Clear of the strips a 4:3 display leaves out at each side of a 16:9 picture.
        const int64_t left = int64_t(width) * 7 / 50 + dot * 2, top = int64_t(height) - dot * 9;
        const uint8_t shadow[4] = {20, 20, 24, 255}, ink[4] = {244, 238, 220, 255};
        // The shadow is shifted by half a dot and drawn first, so the ink covers all but its lower
        // right rim.
        canvas.text(label, left + dot / 2, top + dot / 2, dot, shadow);
        canvas.text(label, left, top, dot, ink);
    }
    return rgba;
}

std::vector<uint8_t> paintPanel(uint32_t width, uint32_t height, const uint8_t fill[4], const uint8_t frame[4])
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    Canvas canvas{width, height, rgba};
    const int64_t w = width, h = height;
    const int64_t outer = std::max<int64_t>(2, std::min(w, h) / 16), gap = outer, inner = std::max<int64_t>(1, outer / 2);
    canvas.rect(0, 0, w, h, frame);
    canvas.rect(outer, outer, w - outer, h - outer, fill);
    canvas.rect(outer + gap, outer + gap, w - outer - gap, h - outer - gap, frame);
    canvas.rect(outer + gap + inner, outer + gap + inner, w - outer - gap - inner, h - outer - gap - inner, fill);
    return rgba;
}

}  // namespace mapart
