/*
 * Renders ranges of characters with FreeType, adds drawn pictures of keys and buttons as one more
 * range, and packs them all on a single texture page. Baking runs in two stages: every glyph is
 * first rendered into its own coverage buffer, then placed and copied, since the page width
 * depends on the widest of them. The result is saved as a DDS page and a big-endian metrics file.
 * A glyph is found by its range and its position in it, so the order and number of glyphs must
 * stay the same through all the steps.
 */
#include "FontBaker.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <fstream>

#include "tools/dds_writer/DdsWriter.h"

namespace fontbaker {

namespace {
// High byte first, unlike the DDS file written beside it.
void be16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// One glyph off the page. The coverage holds width x height bytes, row by row without padding;
// left runs from the pen to the first column, and top is the height of the first row above the
// baseline. An all-zero one stands for a glyph without a picture.
struct Rendered {
    uint32_t width = 0, height = 0;
    int32_t left = 0, top = 0;
    std::vector<uint8_t> coverage;
};

// Inside a rectangle of w x h with corners rounded by radius r (a circle or pill when r is h / 2).
bool inRoundedRect(float x, float y, float w, float h, float r)
{
    if (x < 0 || y < 0 || x > w || y > h) return false;
    // Takes the nearest point of the rectangle shrunk by r on all sides and asks whether it lies
    // within r. Along the straight edges only one axis differs, so the test bites only in the
    // corners. The clamp needs r to be no more than half of w and of h.
    const float cx = std::clamp(x, r, w - r), cy = std::clamp(y, r, h - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

bool inTriangle(float x, float y, const float (&p)[6])
{
    // p holds x, y pairs, so a corner's index is 0, 2 or 4. The sign tells on which side of an
    // edge the point lies; three equal signs mean inside, and taking both signs makes the corners'
    // direction irrelevant.
    auto side = [&](int a, int b) {
        return (p[b] - p[a]) * (y - p[a + 1]) - (p[b + 1] - p[a + 1]) * (x - p[a]);
    };
    const float d1 = side(0, 2), d2 = side(2, 4), d3 = side(4, 0);
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

// A key picture: the frame (and arrow) sampled 4 x 4 times a texel, then the label rendered by
// FreeType at the face's current (smaller) size and centred in the frame.
Rendered renderKeyCap(FT_Face face, uint32_t pixelSize, const KeyCap& cap)
{
    // The frame follows the full font size, not the smaller one set for the label: size 48 gives a
    // height of 52 and a stroke of 4, while size 12 gives 13 and the least stroke of 1.5.
    const uint32_t height = pixelSize + pixelSize / 12;
    const float stroke = std::max(1.5f, static_cast<float>(pixelSize) / 12.0f);

    struct Ink {
        int32_t x, top;
        uint32_t width, height;
        std::vector<uint8_t> coverage;
    };
    // FreeType reuses the face's single glyph slot at each load, so every letter is copied before
    // the next one is loaded.
    std::vector<Ink> label;
    int32_t pen = 0, inkLeft = 0, inkRight = 0;
    for (const char* c = cap.label; *c; ++c) {
        // A letter that cannot be loaded is left out and takes no room.
        if (FT_Load_Char(face, static_cast<unsigned char>(*c), FT_LOAD_RENDER) != 0) continue;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        Ink ink{pen + face->glyph->bitmap_left, face->glyph->bitmap_top, bitmap.width, bitmap.rows, {}};
        for (uint32_t y = 0; y < ink.height; ++y)
            for (uint32_t x = 0; x < ink.width; ++x)
                ink.coverage.push_back(bitmap.buffer[y * bitmap.pitch + static_cast<int32_t>(x)]);
        if (label.empty() || ink.x < inkLeft) inkLeft = ink.x;
        inkRight = std::max(inkRight, ink.x + static_cast<int32_t>(ink.width));
        // Advances are in 1/64 texel and are rounded up: 577 gives 10.
        pen += static_cast<int32_t>((face->glyph->advance.x + 63) >> 6);
        label.push_back(std::move(ink));
    }
    const uint32_t inkWidth = label.empty() ? 0 : static_cast<uint32_t>(inkRight - inkLeft);

    Rendered r;
    r.height = height;
    // A circle keeps its width whatever the label. The others grow with it: at height 52, 60
    // texels of ink give a pill of 60 + 39 = 99 and a key of 60 + 34 = 94, and a short or empty
    // label gives 52.
    if (cap.shape == CapShape::Circle)
        r.width = height;
    else
        r.width = std::max(height, inkWidth + (cap.shape == CapShape::Pill ? height * 3 / 4 : height * 2 / 3));
    const float w = static_cast<float>(r.width), h = static_cast<float>(r.height);
    const float radius = cap.shape == CapShape::Key ? h * 0.22f : h / 2;

    // The arrow's corners, pointing the arrow's way, about half the frame's height.
    float arrow[6] = {};
    // Rows count downwards, so the tip of Up lies at cy - a. The base is 0.7 a beyond the centre,
    // which makes the arrow 1.7 x 0.24, or about 0.41, of the height long.
    const float a = h * 0.24f, cx = w / 2, cy = h / 2;
    switch (cap.arrow) {
    case CapArrow::Up: arrow[0] = cx; arrow[1] = cy - a; arrow[2] = cx + a; arrow[3] = cy + a * 0.7f; arrow[4] = cx - a; arrow[5] = cy + a * 0.7f; break;
    case CapArrow::Down: arrow[0] = cx; arrow[1] = cy + a; arrow[2] = cx - a; arrow[3] = cy - a * 0.7f; arrow[4] = cx + a; arrow[5] = cy - a * 0.7f; break;
    case CapArrow::Left: arrow[0] = cx - a; arrow[1] = cy; arrow[2] = cx + a * 0.7f; arrow[3] = cy - a; arrow[4] = cx + a * 0.7f; arrow[5] = cy + a; break;
    case CapArrow::Right: arrow[0] = cx + a; arrow[1] = cy; arrow[2] = cx - a * 0.7f; arrow[3] = cy + a; arrow[4] = cx - a * 0.7f; arrow[5] = cy - a; break;
    case CapArrow::None: break;
    }

    r.coverage.assign(static_cast<size_t>(r.width) * r.height, 0);
    for (uint32_t y = 0; y < r.height; ++y)
        for (uint32_t x = 0; x < r.width; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const float px = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4.0f;
                    const float py = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4.0f;
                    // The frame is the outer shape less the same shape moved in by the stroke,
                    // which leaves a ring. The inner radius shrinks by the stroke too, keeping the
                    // ring equally thick round the corners.
                    const bool frame = inRoundedRect(px, py, w, h, radius) &&
                                       !inRoundedRect(px - stroke, py - stroke, w - 2 * stroke, h - 2 * stroke,
                                                      std::max(0.0f, radius - stroke));
                    // Without an arrow its corners are all zero and inTriangle would hold
                    // everywhere, filling the whole picture, so the arrow kind is tested first.
                    hits += frame || (cap.arrow != CapArrow::None && inTriangle(px, py, arrow));
                }
            // Sixteen samples map to 0..255: 8 hits give 127 and 16 give 255.
            r.coverage[y * r.width + x] = static_cast<uint8_t>(hits * 255 / 16);
        }

    // The label's capitals centred on the frame's middle.
    const int32_t capTop = FT_Load_Char(face, 'H', FT_LOAD_DEFAULT) == 0 ? (face->glyph->metrics.horiBearingY + 63) >> 6 : 0;
    // The baseline lies half a capital's height below the middle: height 52 and capitals of 20
    // give row 26 + 10 = 36. Measuring an H instead of the label itself gives all labels of one
    // size the same baseline.
    const int32_t baseline = static_cast<int32_t>(height / 2) + capTop / 2;
    const int32_t shift = static_cast<int32_t>(r.width - inkWidth) / 2 - inkLeft;
    for (const Ink& ink : label)
        for (uint32_t y = 0; y < ink.height; ++y)
            for (uint32_t x = 0; x < ink.width; ++x) {
                const int32_t tx = ink.x + shift + static_cast<int32_t>(x);
                const int32_t ty = baseline - ink.top + static_cast<int32_t>(y);
                // A label wider than its circle, or a descender, can reach past the picture and is
                // cut here.
                if (tx < 0 || ty < 0 || tx >= static_cast<int32_t>(r.width) || ty >= static_cast<int32_t>(r.height)) continue;
                uint8_t& texel = r.coverage[static_cast<size_t>(ty) * r.width + static_cast<size_t>(tx)];
                // The larger value wins, so the soft edge of a letter never erases the frame or a
                // neighbouring letter.
                texel = std::max(texel, ink.coverage[y * ink.width + x]);
            }
    // Centred on the text's capitals, a texel of room on the left.
    r.left = 1;
    // Size 48 gives 17 + 26 = 43, which puts the middle of the frame 17 texels above the baseline.
    r.top = static_cast<int32_t>(pixelSize * 36 / 100 + height / 2);
    return r;
}
} // namespace

// The position in this list is the character code: bake gives entry i the code kKeyCapFirst + i.
// An entry put in the middle moves the codes of all that follow. The list is built once, so the
// reference stays valid while the program runs.
const std::vector<KeyCap>& keyCaps()
{
    static const std::vector<KeyCap> caps = {
        {"A", CapShape::Circle, CapArrow::None},      {"B", CapShape::Circle, CapArrow::None},
        {"X", CapShape::Circle, CapArrow::None},      {"Y", CapShape::Circle, CapArrow::None},
        {"LB", CapShape::Pill, CapArrow::None},       {"RB", CapShape::Pill, CapArrow::None},
        {"LT", CapShape::Pill, CapArrow::None},       {"RT", CapShape::Pill, CapArrow::None},
        {"Start", CapShape::Pill, CapArrow::None},    {"Back", CapShape::Pill, CapArrow::None},
        {"", CapShape::Circle, CapArrow::Up},         {"", CapShape::Circle, CapArrow::Down},
        {"", CapShape::Circle, CapArrow::Left},       {"", CapShape::Circle, CapArrow::Right},
        {"Esc", CapShape::Key, CapArrow::None},       {"Shift", CapShape::Key, CapArrow::None},
        {"Space", CapShape::Key, CapArrow::None},     {"Enter", CapShape::Key, CapArrow::None},
        {"Ctrl", CapShape::Key, CapArrow::None},      {"Alt", CapShape::Key, CapArrow::None},
        {"", CapShape::Key, CapArrow::Up},            {"", CapShape::Key, CapArrow::Down},
        {"", CapShape::Key, CapArrow::Left},          {"", CapShape::Key, CapArrow::Right},
        {"`", CapShape::Key, CapArrow::None},         {"Tab", CapShape::Key, CapArrow::None},
        {"Del", CapShape::Key, CapArrow::None},       {"Bksp", CapShape::Key, CapArrow::None},
        {"F1", CapShape::Key, CapArrow::None},        {"F2", CapShape::Key, CapArrow::None},
        {"F3", CapShape::Key, CapArrow::None},        {"F4", CapShape::Key, CapArrow::None},
        {"F5", CapShape::Key, CapArrow::None},        {"F6", CapShape::Key, CapArrow::None},
        {"F7", CapShape::Key, CapArrow::None},        {"F8", CapShape::Key, CapArrow::None},
        {"F9", CapShape::Key, CapArrow::None},        {"F10", CapShape::Key, CapArrow::None},
        {"F11", CapShape::Key, CapArrow::None},       {"F12", CapShape::Key, CapArrow::None},
    };
    return caps;
}

// Both ends of a requested range are included. The font must not be null, but error may be. Both
// failures come before the font is touched; after that a character that cannot be loaded leaves an
// empty glyph and the bake goes on.
bool bake(const std::string& fontFile, uint32_t pixelSize, const std::vector<std::pair<uint16_t, uint16_t>>& requested,
          BakedFont* font, std::string* error, bool keyCapRange)
{
    // A copy, because the key pictures may add a range of their own.
    std::vector<std::pair<uint16_t, uint16_t>> ranges = requested;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        if (error) *error = "FreeType cannot start";
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library, fontFile.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, pixelSize) != 0) {
        if (error) *error = "cannot open " + fontFile;
        // The face is set when the file opened but the size was refused, and must then be released
        // before the library.
        if (face) FT_Done_Face(face);
        FT_Done_FreeType(library);
        return false;
    }
    font->lineHeight = static_cast<uint16_t>((face->size->metrics.height + 63) >> 6);
    font->spaceWidth = FT_Load_Char(face, ' ', FT_LOAD_DEFAULT) == 0
                           ? static_cast<uint16_t>((face->glyph->advance.x + 63) >> 6)
                           : static_cast<uint16_t>(pixelSize / 3);

    std::vector<std::vector<Rendered>> rendered;
    for (const auto& range : ranges) {
        std::vector<Rendered> glyphs;
        // The counter is wider than the 16-bit codes, so a range ending at 65535 still ends; a
        // 16-bit counter would wrap to 0.
        for (uint32_t c = range.first; c <= range.second; ++c) {
            Rendered r;
            if (FT_Load_Char(face, c, FT_LOAD_RENDER) == 0) {
                const FT_Bitmap& bitmap = face->glyph->bitmap;
                r.width = bitmap.width;
                r.height = bitmap.rows;
                r.left = face->glyph->bitmap_left;
                r.top = face->glyph->bitmap_top;
                r.coverage.resize(static_cast<size_t>(r.width) * r.height);
                for (uint32_t y = 0; y < r.height; ++y)
                    for (uint32_t x = 0; x < r.width; ++x)
                        r.coverage[y * r.width + x] = bitmap.buffer[y * bitmap.pitch + static_cast<int32_t>(x)];
            }
            // Pushed even when the load failed, since the place in the list stands for the code:
            // dropping one would shift all later characters.
            glyphs.push_back(std::move(r));
        }
        rendered.push_back(std::move(glyphs));
    }
    // Only the labels use this smaller size, 28 for a font of 48, so it is set once the plain
    // characters are done. If it is refused, the font is baked without the key pictures.
    if (keyCapRange && FT_Set_Pixel_Sizes(face, 0, std::max(4u, pixelSize * 3 / 5)) == 0) {
        std::vector<Rendered> glyphs;
        for (const KeyCap& cap : keyCaps()) glyphs.push_back(renderKeyCap(face, pixelSize, cap));
        rendered.push_back(std::move(glyphs));
        // ranges and rendered grow together, because the loops below pair them by index.
        ranges.emplace_back(kKeyCapFirst, static_cast<uint16_t>(kKeyCapFirst + keyCaps().size() - 1));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // Shelf packing on a page 256 texels wide (wider when a glyph needs it), a texel of space around
    // every glyph.
    font->pageWidth = 256;
    // Settled before any glyph is placed. A glyph 300 texels wide needs 302 with its margins, so
    // the page becomes 512.
    for (const std::vector<Rendered>& glyphs : rendered)
        for (const Rendered& r : glyphs)
            while (r.width + 2 > font->pageWidth) font->pageWidth *= 2;
    uint32_t penX = 1, penY = 1, shelf = 0;
    font->ranges.clear();
    for (size_t i = 0; i < ranges.size(); ++i) {
        std::vector<BakedGlyph> baked;
        for (const Rendered& r : rendered[i]) {
            BakedGlyph g;
            // Starts a new shelf below the tallest glyph of the current one. With the pen at 200,
            // a glyph of 60 would need 261 of the 256 texels and moves down.
            if (penX + r.width + 1 > font->pageWidth) {
                penX = 1;
                penY += shelf + 1;
                shelf = 0;
            }
            g.x = static_cast<uint16_t>(penX);
            g.y = static_cast<uint16_t>(penY);
            g.width = static_cast<uint16_t>(r.width);
            g.height = static_cast<uint16_t>(r.height);
            // The layout puts a glyph's centre at pen + (width / 2 + offset x, -(height / 2 + offset y)).
            g.offsetX = static_cast<int16_t>(r.left - static_cast<int32_t>(r.width / 2));
            // For a top of 43 and a height of 52 that formula gives -(26 - 43) = 17, the glyph's
            // middle above the baseline.
            g.offsetY = static_cast<int16_t>(-r.top);
            penX += r.width + 1;
            shelf = std::max(shelf, r.height);
            baked.push_back(g);
        }
        font->ranges.emplace_back(ranges[i].first, std::move(baked));
    }
    // The height is the next power of two that holds the last shelf and its margin: 100 + 40 + 1 =
    // 141 gives 256.
    uint32_t height = 1;
    while (height < penY + shelf + 1) height *= 2;
    font->pageHeight = height;
    font->rgba.assign(static_cast<size_t>(font->pageWidth) * height * 4, 0);
    for (size_t i = 0; i < ranges.size(); ++i)
        for (size_t k = 0; k < rendered[i].size(); ++k) {
            const Rendered& r = rendered[i][k];
            const BakedGlyph& g = font->ranges[i].second[k];
            for (uint32_t y = 0; y < r.height; ++y)
                for (uint32_t x = 0; x < r.width; ++x) {
                    uint8_t* texel = &font->rgba[((g.y + y) * font->pageWidth + g.x + x) * 4];
                    // The colour is plain white and the shape lies in the alpha alone.
                    texel[0] = texel[1] = texel[2] = 255;
                    texel[3] = r.coverage[y * r.width + x];
                }
        }
    return true;
}

// Eight bytes of header, then four for each range and twelve for each glyph: one range of 95
// glyphs makes 8 + 4 + 1140 = 1152. Signed values go out as two's complement, so an offset of -43
// becomes FF D5. The letter spacing is whatever the caller set, since bake leaves it alone.
std::vector<uint8_t> encodeFontBin(const BakedFont& font)
{
    std::vector<uint8_t> out;
    be16(out, font.spaceWidth);
    be16(out, font.lineHeight);
    be16(out, static_cast<uint16_t>(font.letterSpacing));
    be16(out, static_cast<uint16_t>(font.ranges.size()));
    for (const auto& range : font.ranges) {
        be16(out, range.first);
        be16(out, static_cast<uint16_t>(range.second.size()));
        for (const BakedGlyph& g : range.second) {
            be16(out, g.x);
            be16(out, g.y);
            be16(out, g.width);
            be16(out, g.height);
            be16(out, static_cast<uint16_t>(g.offsetX));
            be16(out, static_cast<uint16_t>(g.offsetY));
        }
    }
    return out;
}

// The folder must exist already, as nothing here creates it. If the picture cannot be written, the
// metrics file is left as it was.
bool writeFolder(const BakedFont& font, const std::string& folder)
{
    if (!ddswriter::write(folder + "/font.dds", font.pageWidth, font.pageHeight, font.rgba)) return false;
    const std::vector<uint8_t> bin = encodeFontBin(font);
    std::ofstream file(folder + "/font.bin", std::ios::binary);
    file.write(reinterpret_cast<const char*>(bin.data()), static_cast<std::streamsize>(bin.size()));
    return static_cast<bool>(file);
}

} // namespace fontbaker
