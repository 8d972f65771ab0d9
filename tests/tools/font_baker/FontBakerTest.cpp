// Baked glyphs against FreeType's own rendering: every texel of a glyph's cell on the page carries
// FreeType's coverage, the glyph offsets put the bitmap where FreeType places it, and no two cells
// overlap.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FontBaker.h"
#include "LocaleCompiler.h"

namespace {

// All zero, with no coverage, means FreeType gave nothing. Otherwise coverage holds width * height
// bytes, row after row without padding.
struct Reference {
    uint32_t width = 0, height = 0;
    int32_t left = 0, top = 0;
    std::vector<uint8_t> coverage;
};

// Opens its own library and face on each call, so the result owes nothing to the baker. A failure
// at any step yields the empty Reference, which the caller must rule out before comparing.
Reference renderWithFreeType(const std::string& file, uint32_t size, uint32_t character)
{
    Reference r;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) return r;
    // The steps stop at the first failure, since each needs the one before it. Width 0 tells
    // FreeType to use the same pixel size as the height, and FT_LOAD_RENDER leaves a bitmap in the
    // glyph slot.
    if (FT_New_Face(library, file.c_str(), 0, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, size) == 0 &&
        FT_Load_Char(face, character, FT_LOAD_RENDER) == 0) {
        // The bitmap belongs to the face, so its texels are copied out before the face is released
        // below.
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        r.width = bitmap.width;
        r.height = bitmap.rows;
        r.left = face->glyph->bitmap_left;
        r.top = face->glyph->bitmap_top;
        // Rows in the buffer are pitch bytes apart, which can be more than width. Copying only
        // width bytes of each lets the test index coverage as y * width + x.
        for (uint32_t y = 0; y < r.height; ++y)
            for (uint32_t x = 0; x < r.width; ++x) r.coverage.push_back(bitmap.buffer[y * bitmap.pitch + static_cast<int>(x)]);
    }
    // The face is still null if FT_New_Face failed. It goes before the library, which would take
    // its faces with it.
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return r;
}

TEST(FontBaker, BakedGlyphsAreFreeTypesOwnRenderingPlacedWhereFreeTypePutsThem)
{
    struct Case {
        const char* what;
        const char* file;
        uint32_t size;
    };
    const Case faces[] = {{"text face", TW_TEXT_FONT_FILE, 24}, {"title face", TW_TITLE_FONT_FILE, 24},
                          {"text face, glyphs wider than a 256 page", TW_TEXT_FONT_FILE, 300}};
    const char16_t probes[] = {u'A', u'g', u'W', u'j', u'%', u'\u00e9'};
    for (const Case& c : faces) {
        fontbaker::BakedFont font;
        std::string error;
        ASSERT_TRUE(fontbaker::bake(c.file, c.size, {{33, 126}, {161, 255}}, &font, &error)) << c.what << ": " << error;
        ASSERT_EQ(font.rgba.size(), size_t(font.pageWidth) * font.pageHeight * 4) << c.what;
        for (char16_t probe : probes) {
            // The ranges come back in the order they were asked for, each with its first
            // character. 'A' (65) is entry 65 - 33 = 32 of the first range; é (233) is entry 233 -
            // 161 = 72 of the second.
            const auto& range = probe < 161 ? font.ranges[0] : font.ranges[1];
            const fontbaker::BakedGlyph& g = range.second[probe - range.first];
            const Reference r = renderWithFreeType(c.file, c.size, probe);
            // An empty reference would let the texel loop below pass without comparing anything.
            ASSERT_GT(r.width, 0u) << c.what << " " << char(probe);
            ASSERT_EQ(g.width, r.width) << c.what;
            ASSERT_EQ(g.height, r.height) << c.what;
            // These bounds and the equal sizes above are asserted, not just expected, because the
            // texel loop indexes the page and the coverage by them.
            ASSERT_LE(g.x + g.width, font.pageWidth) << c.what << ": the cell lies on the page";
            ASSERT_LE(g.y + g.height, font.pageHeight) << c.what;
            // The layout centres a glyph at pen + (width / 2 + offset x, -(height / 2 + offset y)).
            EXPECT_EQ(g.offsetX + int(g.width / 2), r.left) << c.what << " " << char(probe);
            // bitmap_top counts up from the baseline and offsetY counts down, hence the sign: a
            // glyph whose top is 17 above the baseline has offsetY -17.
            EXPECT_EQ(g.offsetY, -r.top) << c.what << " " << char(probe);
            int differing = 0;
            for (uint32_t y = 0; y < r.height; ++y)
                for (uint32_t x = 0; x < r.width; ++x) {
                    // Four bytes per texel, page rows first: on a page 256 wide, texel (3, 2) of a
                    // cell at (10, 20) starts at (22 * 256 + 13) * 4 = 22580.
                    const uint8_t* texel = &font.rgba[(size_t(g.y + y) * font.pageWidth + g.x + x) * 4];
                    // Counts a texel once whether its alpha or its red is wrong, so a bad glyph
                    // gives one failure with a total instead of one per texel.
                    differing += texel[3] != r.coverage[y * r.width + x] || texel[0] != 255;
                }
            EXPECT_EQ(differing, 0) << c.what << " " << char(probe);
        }
        // No two cells share a texel.
        std::vector<fontbaker::BakedGlyph> cells;
        // Glyphs without texels are left out: a cell of zero width lying inside another would
        // count as overlapping in the test below.
        for (const auto& range : font.ranges)
            for (const fontbaker::BakedGlyph& g : range.second)
                if (g.width && g.height) cells.push_back(g);
        // Cells cover x up to but not including x + width, so neighbours may touch: one at 0 with
        // width 10 and one at 10 do not overlap, as 10 < 10 is false.
        int overlapping = 0;
        for (size_t i = 0; i < cells.size(); ++i)
            for (size_t k = i + 1; k < cells.size(); ++k)
                overlapping += cells[i].x < cells[k].x + cells[k].width && cells[k].x < cells[i].x + cells[i].width &&
                               cells[i].y < cells[k].y + cells[k].height && cells[k].y < cells[i].y + cells[i].height;
        EXPECT_EQ(overlapping, 0) << c.what;
    }
}

// Finds the key pictures by their first character, so their place among the ranges doesn't matter;
// null if the font was baked without them. The pointer reaches into the font and lasts no longer
// than its ranges.
const std::vector<fontbaker::BakedGlyph>* keyRange(const fontbaker::BakedFont& font)
{
    for (const auto& range : font.ranges)
        if (range.first == fontbaker::kKeyCapFirst) return &range.second;
    return nullptr;
}

// x and y count from the cell's own corner and are not checked against its size; beyond it they
// read whatever lies next on the page.
uint8_t alphaAt(const fontbaker::BakedFont& font, const fontbaker::BakedGlyph& g, uint32_t x, uint32_t y)
{
    return font.rgba[(size_t(g.y + y) * font.pageWidth + g.x + x) * 4 + 3];
}

// The index serves both keyCaps() and the baked key range, which run in parallel. Label and arrow
// must both match, as an arrow key has an empty label. Without a match the result is one past the
// last picture, not a usable index.
size_t capIndex(const char* label, fontbaker::CapArrow arrow = fontbaker::CapArrow::None)
{
    const auto& caps = fontbaker::keyCaps();
    for (size_t i = 0; i < caps.size(); ++i)
        if (std::string(caps[i].label) == label && caps[i].arrow == arrow) return i;
    return caps.size();
}

TEST(FontBaker, KeyPicturesAreFramedNamesWiderThanALetter)
{
    fontbaker::BakedFont font;
    std::string error;
    ASSERT_TRUE(fontbaker::bake(TW_TEXT_FONT_FILE, 24, {{33, 126}}, &font, &error, true)) << error;
    const std::vector<fontbaker::BakedGlyph>* keys = keyRange(font);
    ASSERT_NE(keys, nullptr);
    // One picture per cap is what lets capIndex pick from this range.
    ASSERT_EQ(keys->size(), fontbaker::keyCaps().size());
    const fontbaker::BakedGlyph& letter = font.ranges[0].second['W' - 33];

    const fontbaker::BakedGlyph& space = (*keys)[capIndex("Space")];
    EXPECT_GT(space.width, letter.width * 3 / 2) << "a key's name sits inside its frame";
    EXPECT_GE(space.height, letter.height);
    // The frame: the outer columns and rows are opaque at their middles, the inside between the
    // frame and the name is clear, and the name is drawn.
    const uint32_t midX = space.width / 2, midY = space.height / 2;
    EXPECT_GE(alphaAt(font, space, 0, midY), 200);
    EXPECT_GE(alphaAt(font, space, space.width - 1u, midY), 200);
    EXPECT_GE(alphaAt(font, space, midX, 0), 200);
    EXPECT_GE(alphaAt(font, space, midX, space.height - 1u), 200);
    EXPECT_EQ(alphaAt(font, space, 4, midY), 0);
    // The margin of 4 keeps the frame out of the count. Writing x + 4 < width, not x < width - 4,
    // avoids unsigned wrap on a tiny picture.
    int nameTexels = 0;
    for (uint32_t x = 4; x + 4 < space.width; ++x)
        for (uint32_t y = 4; y + 4 < space.height; ++y) nameTexels += alphaAt(font, space, x, y) > 128;
    EXPECT_GT(nameTexels, 30);
    // Glyph colour is white, coverage in alpha, as for the letters.
    EXPECT_EQ(font.rgba[(size_t(space.y + midY) * font.pageWidth + space.x) * 4], 255);

    // A face button is a ring as wide as high; an arrow key's arrow fills its middle.
    const fontbaker::BakedGlyph& a = (*keys)[capIndex("A")];
    EXPECT_EQ(a.width, a.height);
    EXPECT_EQ(alphaAt(font, a, 0, 0), 0) << "the ring's corner is outside it";
    EXPECT_GE(alphaAt(font, a, 0, a.height / 2), 128);
    const fontbaker::BakedGlyph& up = (*keys)[capIndex("", fontbaker::CapArrow::Up)];
    EXPECT_GE(alphaAt(font, up, up.width / 2, up.height / 2), 200);
    // Every picture sits on the line like a capital: its middle close to the capitals' middle.
    const fontbaker::BakedGlyph& h = font.ranges[0].second['H' - 33];
    // offsetY leads from the baseline to the top edge, so half the height more reaches the middle:
    // an H 17 high standing on the baseline gives -17 + 8 = -9.
    const int capsMiddle = h.offsetY + h.height / 2;
    for (const fontbaker::BakedGlyph& g : *keys) EXPECT_NEAR(g.offsetY + g.height / 2, capsMiddle, 2);
}

TEST(FontBaker, TheSampleKeyStringsNameBakedKeyPictures)
{
    std::ifstream file(TW_SAMPLE_STRINGS, std::ios::binary);
    std::stringstream source;
    source << file.rdbuf();
    std::vector<std::u16string> strings;
    std::string error;
    ASSERT_TRUE(parseLocaleSource(source.str(), strings, error)) << error;
    fontbaker::BakedFont font;
    ASSERT_TRUE(fontbaker::bake(TW_TEXT_FONT_FILE, 24, {{33, 126}, {161, 255}}, &font, &error, true)) << error;
    const std::vector<fontbaker::BakedGlyph>* keys = keyRange(font);
    ASSERT_NE(keys, nullptr);
    // Ids 793-850 name the keys and pad buttons; those without a line read "#<id>".
    int named = 0;
    // A table that ends early stops the loop instead of being read past its end; the count after
    // the loop then shows the missing names.
    for (size_t id = 793; id <= 850 && id < strings.size(); ++id) {
        const std::u16string& text = strings[id];
        // Only the "#" placeholder is skipped. An empty string goes on and fails the length check.
        if (!text.empty() && text[0] == u'#') continue;
        ASSERT_EQ(text.size(), 1u) << "string " << id << " is one character";
        ASSERT_GE(text[0], fontbaker::kKeyCapFirst) << "string " << id << " names a picture, not a text character";
        ASSERT_LT(size_t(text[0] - fontbaker::kKeyCapFirst), keys->size()) << "string " << id;
        EXPECT_GT((*keys)[text[0] - fontbaker::kKeyCapFirst].width, 0) << "string " << id;
        ++named;
    }
    // Of the 58 ids, 40 must name a picture, so a key that falls back to its placeholder is
    // noticed although the loop skips it.
    EXPECT_EQ(named, 40);
    // The pictures the strings pick are the ones their keys show.
    auto labelOf = [&](size_t id) { return std::string(fontbaker::keyCaps()[strings[id][0] - fontbaker::kKeyCapFirst].label); };
    EXPECT_EQ(labelOf(793), "A");
    EXPECT_EQ(labelOf(795), "Y");
    EXPECT_EQ(labelOf(796), "X");
    EXPECT_EQ(labelOf(831), "Space");
    EXPECT_EQ(labelOf(842), "Del");
    EXPECT_EQ(labelOf(849), "LB");
    EXPECT_EQ(labelOf(812), "LT");
    EXPECT_EQ(labelOf(813), "F1");
    EXPECT_EQ(labelOf(824), "F12");
}

TEST(FontBaker, AMissingFontFileIsReportedAndBakesNothing)
{
    fontbaker::BakedFont font;
    std::string error;
    EXPECT_FALSE(fontbaker::bake("/nonexistent/face.ttf", 24, {{33, 126}}, &font, &error));
    // Looks for the path alone, so the rest of the message can be reworded freely.
    EXPECT_NE(error.find("/nonexistent/face.ttf"), std::string::npos);
}

} // namespace
