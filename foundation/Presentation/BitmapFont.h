// Bitmap fonts: one texture with every glyph and a big-endian "font.bin" beside it that says where
// each glyph lies and how to place it. Fonts are shared, counted and found by their texture path;
// the pool of 32 is locked per operation so that a preload thread may load while the main thread
// releases.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RenderWrappers.h"

struct BitmapGlyph {
    uint16_t x = 0, y = 0, width = 0, height = 0;
    int16_t offsetX = 0, offsetY = 0;
};

struct BitmapGlyphRange {
    uint16_t first = 0;
    uint16_t count = 0;
    std::vector<BitmapGlyph> glyphs;
};

class BitmapFont : public ITexture {
public:
    static constexpr uint32_t POOL_SIZE = 32;
    static constexpr int32_t TABLE_SIZE = 51;

    ~BitmapFont() override = default;

    // Null when the texture is missing, the pool is full or "font.bin" is missing or damaged.
    static BitmapFont* load(const char* texturePath);
    static BitmapFont* loadByIndex(int32_t tableIndex);
    static void release(BitmapFont* font);
    static void releaseAll();
    static uint32_t inUse();
    // The table's texture path ("" for -1 or outside the table).
    static const char* tablePath(int32_t index);

    void unload();
    // 0, or -1 when the file is missing or damaged (the font is then unloaded).
    int32_t readFontBin(const char* path);
    // Whole-file parse of "font.bin"; false for a damaged file.
    bool parseFontBin(const uint8_t* data, uint32_t size);

    const BitmapGlyph* findGlyph(uint16_t character) const;
    float getAdvance(uint16_t character) const;
    float getSpaceWidth() const { return spaceWidth; }
    void getGlyphOffset(uint16_t character, float* x, float* y) const;
    // Left, right, top, bottom texture coordinates with a half-texel correction; zeros without a glyph.
    void getGlyphUV(uint16_t character, float* uLeft, float* uRight, float* vTop, float* vBottom) const;
    float measureText(const std::u16string& text) const;
    int32_t countFitting(const std::u16string& text, float width) const;

    ZEMA::PTexture* fontTexture = nullptr;
    uint16_t spaceWidth = 0;
    uint16_t lineHeight = 0;
    int16_t letterSpacing = 0;
    uint16_t rangeCount = 0;
    std::vector<BitmapGlyphRange> ranges;
    int32_t referenceCount = 0;
    float textureWidth = 0.0f, textureHeight = 0.0f;
    char path[64] = {};
};
