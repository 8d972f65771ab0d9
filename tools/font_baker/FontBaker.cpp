#include "FontBaker.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <fstream>

#include "tools/dds_writer/DdsWriter.h"

namespace fontbaker {

namespace {
void be16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

struct Rendered {
    uint32_t width = 0, height = 0;
    int32_t left = 0, top = 0;
    std::vector<uint8_t> coverage;
};
} // namespace

bool bake(const std::string& fontFile, uint32_t pixelSize, const std::vector<std::pair<uint16_t, uint16_t>>& ranges,
          BakedFont* font, std::string* error)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        if (error) *error = "FreeType cannot start";
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library, fontFile.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, pixelSize) != 0) {
        if (error) *error = "cannot open " + fontFile;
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
            glyphs.push_back(std::move(r));
        }
        rendered.push_back(std::move(glyphs));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // Shelf packing on a page 256 texels wide (wider when a glyph needs it), a texel of space around
    // every glyph.
    font->pageWidth = 256;
    for (const std::vector<Rendered>& glyphs : rendered)
        for (const Rendered& r : glyphs)
            while (r.width + 2 > font->pageWidth) font->pageWidth *= 2;
    uint32_t penX = 1, penY = 1, shelf = 0;
    font->ranges.clear();
    for (size_t i = 0; i < ranges.size(); ++i) {
        std::vector<BakedGlyph> baked;
        for (const Rendered& r : rendered[i]) {
            BakedGlyph g;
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
            g.offsetY = static_cast<int16_t>(-r.top);
            penX += r.width + 1;
            shelf = std::max(shelf, r.height);
            baked.push_back(g);
        }
        font->ranges.emplace_back(ranges[i].first, std::move(baked));
    }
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
                    texel[0] = texel[1] = texel[2] = 255;
                    texel[3] = r.coverage[y * r.width + x];
                }
        }
    return true;
}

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

bool writeFolder(const BakedFont& font, const std::string& folder)
{
    if (!ddswriter::write(folder + "/font.dds", font.pageWidth, font.pageHeight, font.rgba)) return false;
    const std::vector<uint8_t> bin = encodeFontBin(font);
    std::ofstream file(folder + "/font.bin", std::ios::binary);
    file.write(reinterpret_cast<const char*>(bin.data()), static_cast<std::streamsize>(bin.size()));
    return static_cast<bool>(file);
}

} // namespace fontbaker
