/*
 * Builds a GUI data tree from three source texts and an outline font. The picture table becomes a
 * list of blocks, and that one list feeds both the imageset XML and the painted sheet, so names
 * and rectangles agree in the two. The scheme and the looks are copied as read, and the scheme is
 * also searched for font entries, each of which yields a font file and a glyph imageset. Every
 * step reports through the same error string, and the first failure ends the run.
 */
#include "GuiData.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "DdsWriter.h"
#include "FontBaker.h"

namespace guidata {
namespace {

// Side of the square sheet in texels. Texel offsets are computed as (y * kSheet + x) * 4, so the
// size passed to the DDS writer has to be this same value.
constexpr uint32_t kSheet = 512;
// The base look's picture, as imagesets name it: a path in the data tree, never group-relative.
constexpr const char* kPicturePath = "res/menus/imagesets/taharezlook.dds";
constexpr const char* kGlyphPath = "res/menus/fonts/glyphs.dds";

// One row of the picture table, such as "Button 10 20 64 32 200 200 200 90 90 90 OK": name,
// rectangle, fill colour, border colour, then the label. An empty label means that no text is
// painted.
struct Block {
    std::string name;
    uint32_t x = 0, y = 0, w = 0, h = 0;
    uint8_t fill[3] = {}, border[3] = {};
    std::string label;
};

bool readText(const std::string& path, std::string* text, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot open";
        return false;
    }
    std::stringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

bool writeText(const std::string& path, const std::string& text, std::string* error)
{
    // Opening an ofstream does not create missing folders, so the parent path has to exist first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) *error = path + ": cannot write";
    return static_cast<bool>(out);
}

// Skipped blank and comment lines still count, so the number in a message matches the line in the
// file. The first damaged row ends the parse, and a table without any row fails too.
bool parseBlocks(const std::string& text, std::vector<Block>* blocks, std::string* error)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        Block b;
        // Colours are read as int because extracting into a uint8_t would take a single character
        // instead of a number. It also lets the range check see the value before it is narrowed.
        int c[6] = {};
        in >> b.name >> b.x >> b.y >> b.w >> b.h;
        for (int& v : c) in >> v;
        // Taken before the label is read: on a row that ends after the last colour, getline finds
        // nothing and sets the fail bit, which would make a valid row look damaged.
        const bool parsed = !in.fail();
        // The label is the rest of the line, so it may contain spaces; only the leading ones are
        // removed.
        std::getline(in, b.label);
        const size_t start = b.label.find_first_not_of(' ');
        b.label = start == std::string::npos ? std::string() : b.label.substr(start);
        const bool inRange = std::all_of(c, c + 6, [](int v) { return v >= 0 && v <= 255; });
        // A block may touch the sheet's edge: x 500 with width 12 ends at 512 and passes, width 13
        // is refused.
        if (!parsed || b.name.empty() || b.w == 0 || b.h == 0 || b.x + b.w > kSheet || b.y + b.h > kSheet || !inRange) {
            *error = "picture table line " + std::to_string(number) + ": damaged or outside the sheet";
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            b.fill[i] = static_cast<uint8_t>(c[i]);
            b.border[i] = static_cast<uint8_t>(c[3 + i]);
        }
        // A lone "-" is the written form of "no label".
        if (b.label == "-") b.label.clear();
        blocks->push_back(b);
    }
    if (blocks->empty()) *error = "picture table: no pictures";
    return !blocks->empty();
}

// Finds the glyph by its distance from the first character of a range: 'A' (65) in a range
// starting at 32 is index 33. The cast to unsigned char keeps bytes above 127 from becoming
// negative. The result points into the font, and is null when no range holds the character.
const fontbaker::BakedGlyph* glyphOf(const fontbaker::BakedFont& font, char c)
{
    for (const auto& range : font.ranges) {
        const int index = static_cast<unsigned char>(c) - range.first;
        if (index >= 0 && index < static_cast<int>(range.second.size())) return &range.second[index];
    }
    return nullptr;
}

// Coverage of the baked glyphs blended over the block in the border colour, centred.
void paintLabel(std::vector<uint8_t>& rgba, const Block& b, const fontbaker::BakedFont& font)
{
    // This pass must add up the same advances as the drawing loop below, or the label would sit
    // off centre.
    int width = 0;
    for (char c : b.label) {
        const fontbaker::BakedGlyph* g = glyphOf(font, c);
        width += c == ' ' || !g ? font.spaceWidth : g->width + font.letterSpacing;
    }
    // A block at x 100, 60 wide, with a 40 wide text starts the pen at 110. A text wider than its
    // block starts left of it and is cut by the clipping below.
    int penX = static_cast<int>(b.x) + (static_cast<int>(b.w) - width) / 2;
    const int top = static_cast<int>(b.y) + (static_cast<int>(b.h) - static_cast<int>(font.lineHeight)) / 2;
    for (char c : b.label) {
        const fontbaker::BakedGlyph* g = glyphOf(font, c);
        if (c == ' ' || !g) {
            penX += font.spaceWidth;
            continue;
        }
        for (int gy = 0; gy < g->height; ++gy)
            for (int gx = 0; gx < g->width; ++gx) {
                const int x = penX + gx, y = top + g->offsetY + gy;
                // Keeps the outermost ring of the block free of text: with x 100 and width 60,
                // only columns 101 to 158 are painted.
                if (x <= static_cast<int>(b.x) || y <= static_cast<int>(b.y) || x >= static_cast<int>(b.x + b.w) - 1 ||
                    y >= static_cast<int>(b.y + b.h) - 1)
                    continue;
                const uint8_t alpha = font.rgba[((g->y + gy) * font.pageWidth + g->x + gx) * 4 + 3];
                uint8_t* p = &rgba[(static_cast<size_t>(y) * kSheet + x) * 4];
                // Moves each channel towards 255 by the coverage: 100 under an alpha of 128
                // becomes (100 * 127 + 255 * 128) / 255 = 177. The alpha of the sheet is left as
                // it was.
                for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>((p[i] * (255 - alpha) + 255 * alpha) / 255);
            }
        penX += g->width + font.letterSpacing;
    }
}

// Blocks are painted in table order, so a later one covers an earlier one where they overlap.
// Texels outside the blocks stay fully transparent.
std::vector<uint8_t> paintSheet(const std::vector<Block>& blocks, const fontbaker::BakedFont& font)
{
    std::vector<uint8_t> rgba(kSheet * kSheet * 4, 0);
    for (const Block& b : blocks) {
        for (uint32_t y = b.y; y < b.y + b.h; ++y)
            for (uint32_t x = b.x; x < b.x + b.w; ++x) {
                // A border three texels wide, so that it still shows when a window shrinks the picture.
                const uint32_t edge = std::min({x - b.x, y - b.y, b.x + b.w - 1 - x, b.y + b.h - 1 - y});
                // A block of 8 texels or less in either direction is all fill. At 9 texels, two
                // borders of 3 still leave 3 of fill between them.
                const uint8_t* colour = edge < 3 && b.w > 8 && b.h > 8 ? b.border : b.fill;
                uint8_t* p = &rgba[(static_cast<size_t>(y) * kSheet + x) * 4];
                p[0] = colour[0];
                p[1] = colour[1];
                p[2] = colour[2];
                p[3] = 255;
            }
        // The label has to follow the fill, as it blends with the texels already there.
        if (!b.label.empty()) paintLabel(rgba, b, font);
    }
    return rgba;
}

std::string imagesetXml(const std::vector<Block>& blocks)
{
    std::ostringstream x;
    x << "<?xml version=\"1.0\" ?>\n<Imageset Name=\"taharezlook\" Imagefile=\"" << kPicturePath
      << "\" NativeHorzRes=\"1920\" NativeVertRes=\"1080\" AutoScaled=\"false\">\n";
    for (const Block& b : blocks)
        x << "    <Image Name=\"" << b.name << "\" XPos=\"" << b.x << "\" YPos=\"" << b.y << "\" Width=\"" << b.w
          << "\" Height=\"" << b.h << "\" />\n";
    x << "</Imageset>\n";
    return x.str();
}

// The game draws every text itself with the bitmap font a window's font name picks; the GUI's
// fonts only need names and metrics, so every character maps to one blank glyph. The library finds
// a pixmap font's glyphs in the imageset of the font's own name.
std::string fontXml(const std::string& name)
{
    std::ostringstream x;
    x << "<?xml version=\"1.0\" ?>\n<Font Name=\"" << name << "\" Filename=\"" << name
      << "_glyphs.imageset\" ResourceGroup=\"fonts\" Type=\"Pixmap\" NativeHorzRes=\"1920\" "
         "NativeVertRes=\"1080\" AutoScaled=\"false\">\n";
    // The image name has to match the single "glyph" entry that generate writes into the font's
    // imageset.
    for (int c = 32; c <= 126; ++c) x << "    <Mapping Codepoint=\"" << c << "\" Image=\"glyph\" HorzAdvance=\"12\" />\n";
    x << "</Font>\n";
    return x.str();
}

} // namespace

// Reads and checks the sources and bakes the font before the first write, so a bad table or font
// file leaves the output folder untouched. A later failure leaves the files written so far in
// place.
bool generate(const std::string& sourceFolder, const std::string& outFolder, const std::string& fontFile,
              std::string* error, bool placeholderPicture)
{
    std::string scheme, looks, table;
    if (!readText(sourceFolder + "/taharezlook.scheme", &scheme, error) ||
        !readText(sourceFolder + "/taharezlook.looknfeel", &looks, error) ||
        !readText(sourceFolder + "/taharezlook.images", &table, error))
        return false;
    std::vector<Block> blocks;
    if (!parseBlocks(table, &blocks, error)) return false;
    fontbaker::BakedFont font;
    // The font is baked even when no placeholder picture is asked for, so the font file must open
    // in either case.
    if (!fontbaker::bake(fontFile, 20, {{32, 126}}, &font, error)) return false;

    const std::string out = outFolder + "/";
    if (!writeText(out + "schemes/taharezlook.scheme", scheme, error) ||
        !writeText(out + "looknfeel/taharezlook.looknfeel", looks, error) ||
        !writeText(out + "imagesets/taharezlook.imageset", imagesetXml(blocks), error))
        return false;
    if (placeholderPicture &&
        !ddswriter::write(out + "imagesets/taharezlook.dds", kSheet, kSheet, paintSheet(blocks, font))) {
        *error = out + "imagesets/taharezlook.dds: cannot write";
        return false;
    }

    // One font file for every font the scheme names.
    const std::regex fontEntry("<Font\\s+Name=\"([A-Za-z0-9_]+)\"\\s+Filename=\"([A-Za-z0-9_.]+)\"");
    // The pattern expects Filename directly after Name. An entry with Name="Title"
    // Filename="Title.font" yields fonts/Title.font and fonts/Title_glyphs.imageset. The iterator
    // refers to both the scheme and the regex, so they must outlive the loop.
    for (auto it = std::sregex_iterator(scheme.begin(), scheme.end(), fontEntry); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1].str();
        const std::string glyphs = "<?xml version=\"1.0\" ?>\n<Imageset Name=\"" + name + "\" Imagefile=\"" +
                                   kGlyphPath +
                                   "\" NativeHorzRes=\"1920\" NativeVertRes=\"1080\" AutoScaled=\"false\">\n"
                                   "    <Image Name=\"glyph\" XPos=\"0\" YPos=\"0\" Width=\"1\" Height=\"20\" "
                                   "YOffset=\"-16\" />\n</Imageset>\n";
        if (!writeText(out + "fonts/" + (*it)[2].str(), fontXml(name), error) ||
            !writeText(out + "fonts/" + name + "_glyphs.imageset", glyphs, error))
            return false;
    }
    // One transparent texture of 4 x 20 serves every font; the 1 x 20 glyph image lies inside it.
    if (!ddswriter::write(out + "fonts/glyphs.dds", 4, 20, std::vector<uint8_t>(4 * 20 * 4, 0))) {
        *error = out + "fonts/glyphs.dds: cannot write";
        return false;
    }
    return true;
}

} // namespace guidata
