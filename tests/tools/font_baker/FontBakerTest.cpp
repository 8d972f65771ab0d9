// Baked glyphs against FreeType's own rendering: every texel of a glyph's cell on the page carries
// FreeType's coverage, the glyph offsets put the bitmap where FreeType places it, and no two cells
// overlap.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "FontBaker.h"

namespace {

struct Reference {
    uint32_t width = 0, height = 0;
    int32_t left = 0, top = 0;
    std::vector<uint8_t> coverage;
};

Reference renderWithFreeType(const std::string& file, uint32_t size, uint32_t character)
{
    Reference r;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) return r;
    if (FT_New_Face(library, file.c_str(), 0, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, size) == 0 &&
        FT_Load_Char(face, character, FT_LOAD_RENDER) == 0) {
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        r.width = bitmap.width;
        r.height = bitmap.rows;
        r.left = face->glyph->bitmap_left;
        r.top = face->glyph->bitmap_top;
        for (uint32_t y = 0; y < r.height; ++y)
            for (uint32_t x = 0; x < r.width; ++x) r.coverage.push_back(bitmap.buffer[y * bitmap.pitch + static_cast<int>(x)]);
    }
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
            const auto& range = probe < 161 ? font.ranges[0] : font.ranges[1];
            const fontbaker::BakedGlyph& g = range.second[probe - range.first];
            const Reference r = renderWithFreeType(c.file, c.size, probe);
            ASSERT_GT(r.width, 0u) << c.what << " " << char(probe);
            ASSERT_EQ(g.width, r.width) << c.what;
            ASSERT_EQ(g.height, r.height) << c.what;
            ASSERT_LE(g.x + g.width, font.pageWidth) << c.what << ": the cell lies on the page";
            ASSERT_LE(g.y + g.height, font.pageHeight) << c.what;
            // The layout centres a glyph at pen + (width / 2 + offset x, -(height / 2 + offset y)).
            EXPECT_EQ(g.offsetX + int(g.width / 2), r.left) << c.what << " " << char(probe);
            EXPECT_EQ(g.offsetY, -r.top) << c.what << " " << char(probe);
            int differing = 0;
            for (uint32_t y = 0; y < r.height; ++y)
                for (uint32_t x = 0; x < r.width; ++x) {
                    const uint8_t* texel = &font.rgba[(size_t(g.y + y) * font.pageWidth + g.x + x) * 4];
                    differing += texel[3] != r.coverage[y * r.width + x] || texel[0] != 255;
                }
            EXPECT_EQ(differing, 0) << c.what << " " << char(probe);
        }
        // No two cells share a texel.
        std::vector<fontbaker::BakedGlyph> cells;
        for (const auto& range : font.ranges)
            for (const fontbaker::BakedGlyph& g : range.second)
                if (g.width && g.height) cells.push_back(g);
        int overlapping = 0;
        for (size_t i = 0; i < cells.size(); ++i)
            for (size_t k = i + 1; k < cells.size(); ++k)
                overlapping += cells[i].x < cells[k].x + cells[k].width && cells[k].x < cells[i].x + cells[i].width &&
                               cells[i].y < cells[k].y + cells[k].height && cells[k].y < cells[i].y + cells[i].height;
        EXPECT_EQ(overlapping, 0) << c.what;
    }
}

TEST(FontBaker, AMissingFontFileIsReportedAndBakesNothing)
{
    fontbaker::BakedFont font;
    std::string error;
    EXPECT_FALSE(fontbaker::bake("/nonexistent/face.ttf", 24, {{33, 126}}, &font, &error));
    EXPECT_NE(error.find("/nonexistent/face.ttf"), std::string::npos);
}

} // namespace
