/*
 * Turns a text table of pictures into RGBA images. parseTable checks each line and stores it as a
 * command of the latest picture; compose then carries out a picture's commands in order on a
 * transparent canvas, later ones over earlier ones. Source pictures come through a Loader, and
 * folderLoader makes one that reads DDS files below a data folder. compose reads arguments without
 * checking them again, so it depends on commands that have passed parseTable. The latest board
 * command sets the cell grid that the cell-based verbs after it use.
 */
#include "TutorialPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "ArtConvert.h"

namespace tutorialpictures {
namespace {

// Colour values are not multiplied by alpha; the default is opaque black.
struct Colour {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

std::string lineError(int line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// Accepts a text only when the whole of it is a decimal number: "12x" fails because parsing stops
// at the x. `out` stays untouched on failure.
bool parseInt(const std::string& text, int32_t& out)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || !end || *end) return false;
    out = int32_t(value);
    return true;
}

// Takes a name or three to four comma-separated values from 0 to 255. "255,0,0" gets alpha 255,
// while "255,0" and "300,0,0" are refused.
bool parseColour(const std::string& text, Colour& out)
{
    static const std::map<std::string, Colour> named = {
        {"white", {255, 255, 255, 255}}, {"gold", {255, 204, 64, 255}},  {"red", {230, 50, 40, 255}},
        {"green", {70, 200, 70, 255}},   {"blue", {60, 120, 240, 255}},  {"black", {0, 0, 0, 255}},
        {"grey", {150, 150, 150, 255}},
    };
    const auto found = named.find(text);
    if (found != named.end()) {
        out = found->second;
        return true;
    }
    std::vector<int32_t> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        int32_t v = 0;
        if (!parseInt(part, v) || v < 0 || v > 255) return false;
        parts.push_back(v);
    }
    if (parts.size() != 3 && parts.size() != 4) return false;
    out = {uint8_t(parts[0]), uint8_t(parts[1]), uint8_t(parts[2]), uint8_t(parts.size() == 4 ? parts[3] : 255)};
    return true;
}

// Each verb's argument count and which of them are numbers ('n'), colours ('c'), texts ('t').
const std::map<std::string, std::string>& shapes()
{
    // The letter at position i describes argument i, and the string's length is the argument
    // count: "nnt" means two numbers and then a text. parseTable adds one exception, the optional
    // size of a unit.
    static const std::map<std::string, std::string> s = {
        {"backdrop", "t"},      {"shade", "c"},          {"board", "nnnnnn"},    {"unit", "nnt"},
        {"tile", "nnt"},        {"icon", "nnnnt"},       {"arrow", "nnnnc"},     {"pointer", "nnnnc"},
        {"mark", "nnnnc"},      {"ring", "nnnc"},        {"disc", "nnnc"},       {"number", "nnntc"},
        {"count", "nntc"},
    };
    return s;
}

// ---- drawing ----

class Canvas {
public:
    explicit Canvas(Image& image) : img(image) {}

    // Lays a colour over one texel, its alpha scaled by `coverage`. Positions outside the image
    // are ignored, so the shapes below may run over the edges without clipping themselves.
    // Example: opaque 200 at coverage 0.5 over opaque 0 gives 100.
    void blend(int32_t x, int32_t y, Colour c, float coverage = 1.0f)
    {
        if (x < 0 || y < 0 || x >= int32_t(img.width) || y >= int32_t(img.height)) return;
        // The shape methods pass coverages below 0 and above 1 for texels well outside or inside
        // their edge; the clamp turns these into nothing and full.
        const float a = std::clamp(coverage, 0.0f, 1.0f) * c.a / 255.0f;
        if (a <= 0.0f) return;
        uint8_t* p = &img.rgba[(size_t(y) * img.width + size_t(x)) * 4];
        const float da = p[3] / 255.0f;
        const float oa = a + da * (1.0f - a);
        auto mix = [&](uint8_t src, uint8_t dst) {
            // Dividing by the resulting alpha keeps the stored colour unmultiplied: over a fully
            // transparent texel the result is the source colour itself, not a darkened one.
            return uint8_t(std::lround((src * a + dst * da * (1.0f - a)) / (oa > 0 ? oa : 1.0f)));
        };
        p[0] = mix(c.r, p[0]);
        p[1] = mix(c.g, p[1]);
        p[2] = mix(c.b, p[2]);
        p[3] = uint8_t(std::lround(oa * 255.0f));
    }

    // The right and bottom ends are exclusive, and a width or height of zero or less draws
    // nothing. Translucent fills that overlap add up.
    void fill(int32_t x0, int32_t y0, int32_t w, int32_t h, Colour c)
    {
        for (int32_t y = y0; y < y0 + h; ++y)
            for (int32_t x = x0; x < x0 + w; ++x) blend(x, y, c);
    }

    // Another picture drawn into the rectangle (resampled to its size).
    void draw(const Image& source, int32_t x0, int32_t y0, int32_t w, int32_t h)
    {
        if (w <= 0 || h <= 0 || !source.width || !source.height) return;
        artconvert::Picture in{source.width, source.height, source.rgba};
        const artconvert::Picture sized = artconvert::resize(in, uint32_t(w), uint32_t(h));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* s = &sized.rgba[(size_t(y) * sized.width + size_t(x)) * 4];
                // Going through blend lets the transparent parts of the source show what is
                // already there, and cuts what lies outside the canvas.
                blend(x0 + x, y0 + y, {s[0], s[1], s[2], s[3]});
            }
    }

    // A thick segment with soft edges.
    void line(float x0, float y0, float x1, float y1, float width, Colour c)
    {
        // The box reaches out by the full width. Coverage ends at half the width plus half a
        // texel, so nothing is cut off for widths of 1 or more.
        const int32_t left = int32_t(std::floor(std::min(x0, x1) - width)), right = int32_t(std::ceil(std::max(x0, x1) + width));
        const int32_t top = int32_t(std::floor(std::min(y0, y1) - width)), bottom = int32_t(std::ceil(std::max(y0, y1) + width));
        const float dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
        for (int32_t y = top; y <= bottom; ++y)
            for (int32_t x = left; x <= right; ++x) {
                const float px = x + 0.5f, py = y + 0.5f;
                // `t` is the place along the segment nearest to the texel's centre, held between
                // the two ends, which rounds them off. A segment of no length becomes a dot.
                float t = length2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / length2 : 0.0f;
                t = std::clamp(t, 0.0f, 1.0f);
                const float ex = x0 + t * dx - px, ey = y0 + t * dy - py;
                const float d = std::sqrt(ex * ex + ey * ey);
                // Coverage falls from 1 to 0 across one texel at the edge. For a width of 6, a
                // distance of 2.5 gives 1, 3 gives 0.5 and 3.5 gives 0.
                blend(x, y, c, width * 0.5f + 0.5f - d);
            }
    }

    void triangle(float ax, float ay, float bx, float by, float cx, float cy, Colour c)
    {
        const int32_t left = int32_t(std::floor(std::min({ax, bx, cx}))), right = int32_t(std::ceil(std::max({ax, bx, cx})));
        const int32_t top = int32_t(std::floor(std::min({ay, by, cy}))), bottom = int32_t(std::ceil(std::max({ay, by, cy})));
        auto edge = [](float x0, float y0, float x1, float y1, float px, float py) {
            return (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0);
        };
        // Twice the signed area. Dividing the edge values by it makes them positive inside for
        // either order of the corners; a flat triangle is skipped, as it would divide by zero.
        const float area = edge(ax, ay, bx, by, cx, cy);
        if (area == 0) return;
        for (int32_t y = top; y <= bottom; ++y)
            for (int32_t x = left; x <= right; ++x) {
                // Four samples a texel, for soft edges.
                int inside = 0;
                for (float sy : {0.25f, 0.75f})
                    for (float sx : {0.25f, 0.75f}) {
                        const float px = x + sx, py = y + sy;
                        const float w0 = edge(bx, by, cx, cy, px, py) / area, w1 = edge(cx, cy, ax, ay, px, py) / area,
                                    w2 = edge(ax, ay, bx, by, px, py) / area;
                        // The three weights belong to the three corners; a sample is inside or on
                        // the border when none is negative.
                        if (w0 >= 0 && w1 >= 0 && w2 >= 0) ++inside;
                    }
                if (inside) blend(x, y, c, inside / 4.0f);
            }
    }

    // An arrow with a dark outline, its head at the end.
    void arrow(float x0, float y0, float x1, float y1, Colour c)
    {
        const float dx = x1 - x0, dy = y1 - y0, length = std::sqrt(dx * dx + dy * dy);
        // Shorter than a texel there is no useful direction, and a length of zero would divide by
        // zero below.
        if (length < 1.0f) return;
        // The head takes 22 texels but at most half the arrow, so a shaft remains: a length of 100
        // gives 22, a length of 20 gives 10.
        const float ux = dx / length, uy = dy / length, head = std::min(22.0f, length * 0.5f);
        // The shaft stops at the base of the head; drawn to the tip, its thickness would blunt the
        // point.
        const float bx = x1 - ux * head, by = y1 - uy * head;
        const Colour outline{0, 0, 0, 200};
        // The outline goes first and is larger: a shaft of 10 under one of 6 shows 2 texels on
        // each side, and its head is wider and reaches 3 texels past the tip.
        line(x0, y0, bx, by, 10.0f, outline);
        triangle(x1 + ux * 3, y1 + uy * 3, bx - uy * (head * 0.75f), by + ux * (head * 0.75f), bx + uy * (head * 0.75f),
                 by - ux * (head * 0.75f), outline);
        line(x0, y0, bx, by, 6.0f, c);
        triangle(x1, y1, bx - uy * (head * 0.6f), by + ux * (head * 0.6f), bx + uy * (head * 0.6f), by - ux * (head * 0.6f), c);
    }

    // The band lies half inside and half outside the radius: radius 20 with width 4 covers about
    // 18 to 22, with edges softened as in line.
    void ring(float cx, float cy, float radius, float width, Colour c)
    {
        const int32_t r = int32_t(std::ceil(radius + width));
        for (int32_t y = int32_t(cy) - r; y <= int32_t(cy) + r; ++y)
            for (int32_t x = int32_t(cx) - r; x <= int32_t(cx) + r; ++x) {
                const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
                blend(x, y, c, width * 0.5f + 0.5f - std::fabs(d - radius));
            }
    }

    // The edge is softened over one texel centred on the radius, which is why the box is one texel
    // larger.
    void disc(float cx, float cy, float radius, Colour c)
    {
        const int32_t r = int32_t(std::ceil(radius + 1));
        for (int32_t y = int32_t(cy) - r; y <= int32_t(cy) + r; ++y)
            for (int32_t x = int32_t(cx) - r; x <= int32_t(cx) + r; ++x)
                blend(x, y, c, radius + 0.5f - std::hypot(x + 0.5f - cx, y + 0.5f - cy));
    }

    // Digits, "/" and "+" of a 5 x 7 grid, each grid cell height / 7 texels, with a dark outline.
    // Returns the width drawn.
    int32_t number(int32_t x0, int32_t y0, int32_t height, const std::string& text, Colour c)
    {
        // Each glyph holds 35 characters, row by row from the top, five to a row; a '1' is a
        // filled cell.
        static const std::map<char, const char*> glyphs = {
            {'0', "01110100011001110101110011000101110"}, {'1', "00100011000010000100001000010001110"},
            {'2', "01110100010000100110010001000011111"}, {'3', "11110000010000101110000010000111110"},
            {'4', "00010001100101010010111110001000010"}, {'5', "11111100001111000001000011000101110"},
            {'6', "00110010001000011110100011000101110"}, {'7', "11111000010001000100010000100001000"},
            {'8', "01110100011000101110100011000101110"}, {'9', "01110100011000101111000010001001100"},
            {'/', "00001000010001000100010001000010000"}, {'+', "00000001000010011111001000010000000"},
        };
        // Whole texels per grid cell, at least 1. A height of 30 gives 4, so the digits come out
        // 28 high.
        const int32_t unit = std::max(1, height / 7);
        int32_t x = x0;
        // All outlines are drawn before any digit; in a single pass the outline of one character
        // would darken the edge of the character before it.
        for (int pass = 0; pass < 2; ++pass) {
            x = x0;
            for (char ch : text) {
                const auto found = glyphs.find(ch);
                if (found != glyphs.end())
                    for (int32_t gy = 0; gy < 7; ++gy)
                        for (int32_t gx = 0; gx < 5; ++gx)
                            if (found->second[gy * 5 + gx] == '1') {
                                if (pass == 0)
                                    fill(x + gx * unit - 2, y0 + gy * unit - 2, unit + 4, unit + 4, {0, 0, 0, 110});
                                else
                                    fill(x + gx * unit, y0 + gy * unit, unit, unit, c);
                            }
                // Five cells of glyph and one of gap. A character without a glyph advances as well
                // and leaves a blank.
                x += 6 * unit;
            }
        }
        return x - x0 - unit;
    }

private:
    // Borrowed, so the image must outlive the canvas, and its pixels must fit its width and height
    // before anything is drawn.
    Image& img;
};

// The cell grid in texels. Columns and rows may be fractional to reach a point within a cell: with
// x 100 and cellW 40, cellX(2.5) is 200.
struct Board {
    int32_t x = 0, y = 0, columns = 0, rows = 0, cellW = 0, cellH = 0;
    // False until a board command has run; compose refuses the verbs placed by cells until then.
    bool present = false;
    float cellX(float column) const { return x + column * cellW; }
    float cellY(float row) const { return y + row * cellH; }
};

// Yields 0 for a text that is no number, without reporting it. That is enough because parseTable
// has already refused such arguments; `i` must be a valid index.
int32_t num(const Command& c, size_t i)
{
    int32_t v = 0;
    parseInt(c.args[i], v);
    return v;
}

Colour colourArg(const Command& c, size_t i)
{
    Colour colour;
    parseColour(c.args[i], colour);
    return colour;
}

} // namespace

// Starts from an empty list and stops at the first bad line. The pictures read before that line
// stay in `pictures`, so the result counts only when true is returned.
bool parseTable(const std::string& text, std::vector<Picture>& pictures, std::string* error)
{
    pictures.clear();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& what) {
        if (error) *error = lineError(number, what);
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        // A '#' cuts the line wherever it stands, so no argument can contain one.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        Command command;
        if (!(words >> command.verb)) continue;
        for (std::string w; words >> w;) command.args.push_back(w);
        command.line = number;
        if (command.verb == "picture") {
            Picture p;
            unsigned w = 0, h = 0;
            char x = 0, rest = 0;
            // `rest` is there to catch trailing text. "640x480" converts exactly three items,
            // while "640x480p" converts four and is refused.
            if (command.args.size() != 2 || std::sscanf(command.args[1].c_str(), "%u%c%u%c", &w, &x, &h, &rest) != 3 ||
                x != 'x' || !w || !h || w > 2048 || h > 2048)
                return fail("picture needs a path and a size <width>x<height> up to 2048");
            if (command.args[0].find("..") != std::string::npos || command.args[0].rfind("res/", 0) != 0)
                return fail("a picture's path lies below res/ of the data folder");
            p.path = command.args[0];
            p.width = w;
            p.height = h;
            p.line = number;
            pictures.push_back(p);
            continue;
        }
        if (pictures.empty()) return fail("a drawing line before the first picture");
        const auto shape = shapes().find(command.verb);
        if (shape == shapes().end()) return fail("unknown line \"" + command.verb + "\"");
        const std::string& kinds = shape->second;
        const bool optionalSize = command.verb == "unit";
        // A unit may carry a fourth value, its size, so three or four are accepted; the other
        // verbs must match their count exactly.
        if (command.args.size() != kinds.size() && !(optionalSize && command.args.size() == kinds.size() + 1))
            return fail(command.verb + " takes " + std::to_string(kinds.size()) + " values");
        // The converted values are thrown away. Converting them here reports a bad argument with
        // its line before anything is drawn; compose converts them again.
        for (size_t i = 0; i < kinds.size(); ++i) {
            int32_t v = 0;
            Colour c;
            if (kinds[i] == 'n' && !parseInt(command.args[i], v)) return fail("\"" + command.args[i] + "\" is not a number");
            if (kinds[i] == 'c' && !parseColour(command.args[i], c)) return fail("\"" + command.args[i] + "\" is not a colour");
        }
        if (optionalSize && command.args.size() == 4 && command.args[3] != "tall" && command.args[3] != "big")
            return fail("a unit is tall or big, or one cell");
        // Has to follow the loop above, since num would turn an unreadable value into 0.
        if (command.verb == "board" && (num(command, 2) <= 0 || num(command, 3) <= 0 || num(command, 4) <= 0 || num(command, 5) <= 0))
            return fail("a board has columns, rows and cells of some size");
        pictures.back().commands.push_back(command);
    }
    return true;
}

// Reads the top image of an uncompressed 32-bit DDS file into RGBA. Data after that image, such as
// smaller mip levels, is ignored.
bool decodeDds(const std::vector<uint8_t>& bytes, Image& out, std::string* error)
{
    // Assembles a little-endian value byte by byte. It does not check its range, so the size tests
    // must come before the reads they cover.
    auto u32 = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24;
    };
    // The magic word and the header take 128 bytes together, which covers the header reads below.
    if (bytes.size() < 128 || std::memcmp(bytes.data(), "DDS ", 4) != 0) {
        if (error) *error = "not a DDS file";
        return false;
    }
    const uint32_t height = u32(12), width = u32(16), bits = u32(88), flags = u32(80);
    // Limiting both sides to 8192 comes before the size product, which is worked out as size_t.
    // The flag 0x40 marks uncompressed RGB data in the DDS pixel format.
    if (!width || !height || width > 8192 || height > 8192 || !(flags & 0x40) || bits != 32 ||
        bytes.size() < 128 + size_t(width) * height * 4) {
        if (error) *error = "not an uncompressed 32-bit DDS file";
        return false;
    }
    const uint32_t red = u32(92), green = u32(96), blue = u32(100), alpha = u32(104);
    // The masks say where each channel sits, so different channel orders work. Mask 0x00FF0000 on
    // texel 0x80402010 moves down by 16 bits and gives 0x40.
    auto channel = [](uint32_t texel, uint32_t mask) -> uint8_t {
        // A file without an alpha mask comes out opaque. The test also protects the loop below,
        // which would find no set bit in a zero mask.
        if (!mask) return 255;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        return uint8_t((texel & mask) >> shift);
    };
    out.width = width;
    out.height = height;
    out.rgba.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        const uint32_t texel = u32(128 + i * 4);
        out.rgba[i * 4] = channel(texel, red);
        out.rgba[i * 4 + 1] = channel(texel, green);
        out.rgba[i * 4 + 2] = channel(texel, blue);
        out.rgba[i * 4 + 3] = channel(texel, alpha);
    }
    return true;
}

// The returned function keeps its own copy of the folder name, so it may outlive the argument. It
// reads from disk on each call and keeps nothing between calls.
Loader folderLoader(const std::string& dataFolder)
{
    return [dataFolder](const std::string& path, Image& out, std::string* error) {
        // Refuses two dots anywhere in the path, even within a file name such as "a..b".
        if (path.find("..") != std::string::npos) {
            if (error) *error = "a path leaves the data folder";
            return false;
        }
        const std::filesystem::path file = std::filesystem::path(dataFolder) / path;
        auto read = [](const std::filesystem::path& p, std::vector<uint8_t>& bytes) {
            std::ifstream in(p, std::ios::binary);
            if (!in) return false;
            bytes.assign(std::istreambuf_iterator<char>(in), {});
            return true;
        };
        std::vector<uint8_t> bytes;
        if (!read(file, bytes)) {
            if (error) *error = "cannot read " + file.string();
            return false;
        }
        Image sheet;
        if (!decodeDds(bytes, sheet, error)) return false;
        // A sheet: its first frame, by the frame file's rectangle in drawn units.
        std::vector<uint8_t> coord;
        // Without a frame file, or with one too short for the 16-byte header and one 28-byte
        // frame, the whole picture is the result.
        if (!read(file.parent_path() / "sprite.coord", coord) || coord.size() < 16 + 28) {
            out = sheet;
            return true;
        }
        auto i32 = [&](size_t at) {
            return int32_t(uint32_t(coord[at]) | uint32_t(coord[at + 1]) << 8 | uint32_t(coord[at + 2]) << 16 |
                           uint32_t(coord[at + 3]) << 24);
        };
        const int32_t drawnW = i32(0), drawnH = i32(4);
        // The frame starts at byte 16, and its two offsets and z take the first 12 bytes, so the
        // rectangle begins at byte 28.
        const int32_t fx = i32(16 + 12), fy = i32(16 + 16), fw = i32(16 + 20), fh = i32(16 + 24);
        if (drawnW <= 0 || drawnH <= 0 || fw <= 0 || fh <= 0) {
            out = sheet;
            return true;
        }
        // The rectangle is scaled from drawn units to the sheet's real size: with a drawn width of
        // 512 and a sheet of 1024, an x of 10 becomes 20.
        const double sx = double(sheet.width) / drawnW, sy = double(sheet.height) / drawnH;
        const uint32_t x0 = uint32_t(std::lround(fx * sx)), y0 = uint32_t(std::lround(fy * sy));
        // The inner min keeps the unsigned subtraction from wrapping when the frame starts beyond
        // the sheet; the width then becomes 0 and the error below reports it. A negative start
        // turns into a huge unsigned number and ends the same way.
        const uint32_t w = std::min(sheet.width - std::min(x0, sheet.width), uint32_t(std::lround(fw * sx)));
        const uint32_t h = std::min(sheet.height - std::min(y0, sheet.height), uint32_t(std::lround(fh * sy)));
        if (!w || !h) {
            if (error) *error = "the sheet's first frame lies outside it";
            return false;
        }
        out.width = w;
        out.height = h;
        out.rgba.resize(size_t(w) * h * 4);
        // Copies row by row, as the rows of the sheet are longer than those of the frame. The
        // clamping above keeps each row within the sheet.
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(&out.rgba[size_t(y) * w * 4], &sheet.rgba[(size_t(y0 + y) * sheet.width + x0) * 4], size_t(w) * 4);
        return true;
    };
}

// Stops at the first command that fails, leaving in `out` what was drawn up to then.
bool compose(const Picture& picture, const Loader& load, Image& out, std::string* error)
{
    out.width = picture.width;
    out.height = picture.height;
    out.rgba.assign(size_t(picture.width) * picture.height * 4, 0);
    Canvas canvas(out);
    Board board;
    for (const Command& c : picture.commands) {
        auto fail = [&](const std::string& what) {
            if (error) *error = lineError(c.line, what);
            return false;
        };
        // The loader knows only the path, so its reason gets the table's line number here.
        auto source = [&](const std::string& path, Image& image) {
            std::string why;
            if (load(path, image, &why)) return true;
            if (error) *error = lineError(c.line, why);
            return false;
        };
        // These verbs give their position in cells; icon, pointer, ring, disc and number give
        // theirs in texels and work without a board.
        const bool onCells = c.verb == "unit" || c.verb == "tile" || c.verb == "arrow" || c.verb == "mark" || c.verb == "count";
        if (onCells && !board.present) return fail(c.verb + " needs a board before it");
        if (c.verb == "backdrop") {
            Image image;
            if (!source(c.args[0], image)) return false;
            // Cover: the picture's shape kept, what overflows cut evenly.
            const double scale = std::max(double(out.width) / image.width, double(out.height) / image.height);
            // Rounding up keeps a strip at the edge from staying uncovered.
            const int32_t w = int32_t(std::ceil(image.width * scale)), h = int32_t(std::ceil(image.height * scale));
            // The offsets are zero or negative, and blend drops the overflow. A 400 x 400 picture
            // on an 800 x 600 canvas is scaled by 2 to 800 x 800 and starts at y -100.
            canvas.draw(image, (int32_t(out.width) - w) / 2, (int32_t(out.height) - h) / 2, w, h);
        } else if (c.verb == "shade") {
            canvas.fill(0, 0, int32_t(out.width), int32_t(out.height), colourArg(c, 0));
        } else if (c.verb == "board") {
            // Replaces any earlier board, so later cell positions refer to this one.
            board = {num(c, 0), num(c, 1), num(c, 2), num(c, 3), num(c, 4), num(c, 5), true};
            const int32_t w = board.columns * board.cellW, h = board.rows * board.cellH;
            canvas.fill(board.x - 6, board.y - 6, w + 12, h + 12, {20, 16, 10, 150});
            canvas.fill(board.x, board.y, w, h, {10, 14, 24, 120});
            // One line more than there are columns closes the grid; the last one falls just past
            // the cells, in the margin.
            for (int32_t col = 0; col <= board.columns; ++col)
                canvas.fill(board.x + col * board.cellW, board.y, 1, h, {255, 255, 255, 40});
            for (int32_t row = 0; row <= board.rows; ++row)
                canvas.fill(board.x, board.y + row * board.cellH, w, 1, {255, 255, 255, 40});
            const Colour frame{200, 160, 80, 255};
            // The frame fills the outer 3 texels of the 6-texel margin, leaving 3 between it and
            // the cells.
            canvas.fill(board.x - 6, board.y - 6, w + 12, 3, frame);
            canvas.fill(board.x - 6, board.y + h + 3, w + 12, 3, frame);
            canvas.fill(board.x - 6, board.y - 6, 3, h + 12, frame);
            canvas.fill(board.x + w + 3, board.y - 6, 3, h + 12, frame);
        } else if (c.verb == "unit") {
            Image image;
            if (!source(c.args[2], image)) return false;
            const bool big = c.args.size() == 4 && c.args[3] == "big";
            // A tall unit takes 1 x 2 cells and a big one 2 x 2, reaching right and down from the
            // cell given.
            const bool tall = big || (c.args.size() == 4 && c.args[3] == "tall");
            const float cw = float(board.cellW * (big ? 2 : 1)), ch = float(board.cellH * (tall ? 2 : 1));
            // The figure a little larger than its cells, standing on their lower edge, as on the board.
            const float scale = std::min(cw * 1.1f / image.width, ch * 1.25f / image.height);
            const int32_t w = std::max(1, int32_t(std::lround(image.width * scale)));
            const int32_t h = std::max(1, int32_t(std::lround(image.height * scale)));
            const float left = board.cellX(float(num(c, 0))), bottom = board.cellY(float(num(c, 1))) + ch;
            // Centred across the cells, with the feet 8 percent of the height below their lower
            // edge: 16 texels for a height of 200.
            canvas.draw(image, int32_t(std::lround(left + (cw - w) / 2)), int32_t(std::lround(bottom - h + ch * 0.08f)), w, h);
        } else if (c.verb == "tile") {
            Image image;
            if (!source(c.args[2], image)) return false;
            // Two texels are left free on each side so that the grid stays visible. The picture is
            // stretched to the cell without keeping its shape.
            canvas.draw(image, int32_t(board.cellX(float(num(c, 0)))) + 2, int32_t(board.cellY(float(num(c, 1)))) + 2,
                        board.cellW - 4, board.cellH - 4);
        } else if (c.verb == "icon") {
            Image image;
            if (!source(c.args[4], image)) return false;
            const int32_t bw = num(c, 2), bh = num(c, 3);
            // Fits the whole picture into the box and centres it: 128 x 64 in a box of 64 x 64
            // becomes 64 x 32, placed 16 down.
            const double scale = std::min(double(bw) / image.width, double(bh) / image.height);
            const int32_t w = std::max(1, int32_t(std::lround(image.width * scale)));
            const int32_t h = std::max(1, int32_t(std::lround(image.height * scale)));
            canvas.draw(image, num(c, 0) + (bw - w) / 2, num(c, 1) + (bh - h) / 2, w, h);
        } else if (c.verb == "arrow") {
            // Moves both ends to the centres of their cells: column 2 becomes 2.5.
            const float half = 0.5f;
            canvas.arrow(board.cellX(num(c, 0) + half), board.cellY(num(c, 1) + half), board.cellX(num(c, 2) + half),
                         board.cellY(num(c, 3) + half), colourArg(c, 4));
        } else if (c.verb == "pointer") {
            canvas.arrow(float(num(c, 0)), float(num(c, 1)), float(num(c, 2)), float(num(c, 3)), colourArg(c, 4));
        } else if (c.verb == "mark") {
            const float x0 = board.cellX(float(num(c, 0))), y0 = board.cellY(float(num(c, 1)));
            // The third and fourth values are a size in cells, so column 1 with a width of 2 ends
            // at the left edge of column 3.
            const float x1 = board.cellX(float(num(c, 0) + num(c, 2))), y1 = board.cellY(float(num(c, 1) + num(c, 3)));
            const Colour colour = colourArg(c, 4);
            for (float inset : {0.0f}) {
                canvas.line(x0 + inset, y0, x1, y0, 4.0f, colour);
                canvas.line(x0, y1, x1, y1, 4.0f, colour);
                canvas.line(x0, y0, x0, y1, 4.0f, colour);
                canvas.line(x1, y0, x1, y1, 4.0f, colour);
            }
        } else if (c.verb == "ring") {
            canvas.ring(float(num(c, 0)), float(num(c, 1)), float(num(c, 2)), 4.0f, colourArg(c, 3));
        } else if (c.verb == "disc") {
            canvas.disc(float(num(c, 0)), float(num(c, 1)), float(num(c, 2)), colourArg(c, 3));
        } else if (c.verb == "number") {
            canvas.number(num(c, 0), num(c, 1), num(c, 2), c.args[3], colourArg(c, 4));
        } else if (c.verb == "count") {
            // Two fifths of the cell, rounded down to a multiple of 7 so that the glyph grid fills
            // it exactly: a cell of 100 gives 40 and then 35.
            const int32_t height = std::max(7, board.cellH * 2 / 5 / 7 * 7);
            const int32_t width = int32_t(c.args[2].size()) * (height / 7) * 6 + 6;
            // Set against the cell's right edge, 2 texels in, so longer texts grow to the left.
            const int32_t x = int32_t(board.cellX(float(num(c, 0) + 1))) - width - 2, y = int32_t(board.cellY(float(num(c, 1)))) + 2;
            canvas.fill(x, y, width, height + 6, {0, 0, 0, 170});
            // For "12" at height 35 the box is 66 wide; the digits start 8 in and take 55, which
            // leaves 3 on the right.
            canvas.number(x + 3 + height / 7, y + 3, height, c.args[2], colourArg(c, 3));
        }
    }
    return true;
}

} // namespace tutorialpictures
