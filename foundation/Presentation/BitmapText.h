// A wide string drawn in a bitmap font as one textured quad per character, laid out here: advances
// from the font metrics, optional word wrapping within a width, a height limit, alignment, uniform
// scale, colour through the shader parameter "gain", and a typewriter print-out with a ticking
// sound. Texts come from five fixed pools and hang under the moving HUD scene until their owner
// attaches them elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RenderWrappers.h"

class BitmapFont;

namespace Utf8 {
// Decodes by lead byte (up to six-byte sequences); characters beyond U+FFFF keep their low 16 bits.
// A sequence cut short by the terminator ends the text.
std::u16string toWide(const char* text);
}

struct BitmapGlyphEntry {
    uint32_t character = 0;
    QuadMesh* quad = nullptr;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

class BitmapText : public IShaderInstance {
public:
    static constexpr float PRINT_OUT_SOUND_INTERVAL = 0.07f;

    int32_t setShaderInstance(ZEMA::PShaderInstance* instance) override;

    int32_t init(BitmapFont* font, ZEMA::PDatabase* database, float depth);
    void release();
    void setText(const std::u16string& text);
    void setTextUtf8(const char* text);
    std::u16string getText() const { return m_text; }
    void rebuild();
    // A replaced font's reference is given back.
    void setFont(BitmapFont* font);
    void setFontByIndex(int32_t tableIndex);
    BitmapFont* getFont() const { return m_font; }
    void attachTo(ZEMA::PNode* node);
    void setVisible(bool visible);
    void setPosition(float x, float y);
    float getX() const { return m_x; }
    float getY() const { return -m_y; }
    void setScale(float scale);
    float getScale() const;
    void setAlignment(int32_t horizontal, int32_t vertical);
    int32_t getAlignment() const { return m_verticalAlign; }
    int32_t getHorizontalAlignment() const { return m_horizontalAlign; }
    void setWrap(bool wrap, float width, float heightLimit);
    float getWidth() const { return m_width; }
    float getHeight() const { return m_height; }
    float getTop() const { return m_layoutTop; }
    void setRGB(float r, float g, float b);
    void setAlpha(float a);
    float getAlpha() const { return m_colour[3]; }
    void clear();

    void startPrintOut(bool reveal, float delayPerCharacter);
    void updatePrintOut(float frameTime);
    void finishPrintOut();
    bool isPrintOutDone() const;
    void showChars(int32_t count);

    void calcPosition();
    void calcBounds();
    void buildGlyphs();

    // Inspection.
    const std::vector<BitmapGlyphEntry>& glyphs() const { return m_glyphs; }
    int32_t charsUsed() const { return m_charsUsed; }
    int32_t shownChars() const { return m_shown; }
    SceneBranch* rootBranch() const { return m_root; }
    SceneBranch* glyphBranch() const { return m_glyphBranch; }
    int32_t poolIndex = 0;
    float depth = 0.0f;

private:
    // Hides, unlinks and gives back the glyph's quad (lock held).
    void dropGlyph(BitmapGlyphEntry& entry);
    // Everything but the font, with the presentation lock held.
    void releaseLocked();

    SceneBranch* m_root = nullptr;
    SceneBranch* m_glyphBranch = nullptr;
    BitmapFont* m_font = nullptr;
    std::u16string m_text;
    float m_centre[3] = {};
    float m_layoutTop = 0.0f;
    int32_t m_horizontalAlign = 0, m_verticalAlign = 0;
    float m_width = 0.0f, m_height = 0.0f;
    float m_x = 0.0f, m_y = 0.0f;
    bool m_wrap = false;
    float m_wrapWidth = 0.0f, m_heightLimit = 0.0f;
    std::vector<BitmapGlyphEntry> m_glyphs;
    int32_t m_charCount = 0, m_charsUsed = 0;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_delay = 0.0f, m_charTimer = 0.0f, m_soundInterval = 0.0f, m_soundTimer = 0.0f;
    int32_t m_shown = 0;
};

namespace BitmapTextPool {
constexpr int32_t POOL_COUNT = 5;
// Null without a font or with a full pool.
BitmapText* create(int32_t poolIndex, const char* fontPath, float depth);
BitmapText* createByFontIndex(int32_t fontIndex, int32_t poolIndex, float depth);
void destroy(BitmapText* text);
void destroyAll();
bool createPool(uint32_t capacity, int32_t poolIndex);
uint32_t used(int32_t poolIndex);
}
