// Bakes a bitmap font from an outline font through FreeType: one texture page with every glyph of
// the character ranges (white, coverage in alpha) as "font.dds", and the big-endian "font.bin" that
// places them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fontbaker {

struct BakedGlyph {
    uint16_t x = 0, y = 0, width = 0, height = 0;
    int16_t offsetX = 0, offsetY = 0;
};

struct BakedFont {
    uint16_t spaceWidth = 0, lineHeight = 0;
    int16_t letterSpacing = 1;
    // Inclusive ranges of UTF-16 code units, each with one glyph per character.
    std::vector<std::pair<uint16_t, std::vector<BakedGlyph>>> ranges;
    uint32_t pageWidth = 0, pageHeight = 0;
    std::vector<uint8_t> rgba;
};

// The pictures texts show for a key or pad button: a frame around the key's name (or an arrow),
// baked as one more range of glyphs at code points of the Private Use Area, the first at
// kKeyCapFirst, in the order of keyCaps(). The string table names them by these code points.
enum class CapShape : uint8_t { Key, Pill, Circle };
enum class CapArrow : uint8_t { None, Up, Down, Left, Right };
struct KeyCap {
    const char* label;
    CapShape shape;
    CapArrow arrow;
};
constexpr uint16_t kKeyCapFirst = 0xE000;
const std::vector<KeyCap>& keyCaps();

// Characters first..last of each range, at pixelSize, and with keyCapRange the key pictures after
// them; false with a message when FreeType cannot open the font.
bool bake(const std::string& fontFile, uint32_t pixelSize, const std::vector<std::pair<uint16_t, uint16_t>>& ranges,
          BakedFont* font, std::string* error, bool keyCapRange = false);
std::vector<uint8_t> encodeFontBin(const BakedFont& font);
// font.dds and font.bin in the folder.
bool writeFolder(const BakedFont& font, const std::string& folder);

}
