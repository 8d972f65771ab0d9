/*
 * Turns the pad glyphs in a button hint into key glyphs when the keyboard or mouse is in use. The
 * UTF-8 entry point decodes to UTF-16, lets the device check choose between the untouched hint and
 * the replaced one, and encodes the result again. The pad-to-key table is rebuilt from the current
 * bindings on each replacement, so a changed binding shows the next time a hint is requested.
 */
#include "DeviceHints.h"

#include <map>

#include "GameInputs.h"
#include "InputRemapping.h"

namespace {

// These are '-' and '?'. A binding that yields either is left out of the table, since mapping it
// would also replace ordinary hyphens or question marks in the hint's text.
constexpr char16_t kGlyphNone = 45, kGlyphUnknown = 63;

// Decodes sequences of one to three bytes into single UTF-16 units: E2 86 B5 gives 0x2000 | 0x180
// | 0x35 = 0x21B5. The index checks keep the continuation reads inside the string.
std::u16string fromUtf8(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t code = c;
        size_t length = 1;
        if (c >= 0xE0 && i + 2 < text.size()) {
            code = (c & 0x0Fu) << 12 | (text[i + 1] & 0x3Fu) << 6 | (text[i + 2] & 0x3Fu);
            length = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            code = (c & 0x1Fu) << 6 | (text[i + 1] & 0x3Fu);
            length = 2;
        }
        out += static_cast<char16_t>(code);
        i += length;
    }
    return out;
}

// Encodes each unit by its size: below 0x80 one byte, below 0x800 two, otherwise three, so 0x21B5
// becomes E2 86 B5 again.
std::string toUtf8(const std::u16string& text)
{
    std::string out;
    for (char16_t unit : text) {
        const uint32_t c = unit;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

std::u16string keyboardHintGlyphs(const std::u16string& hint)
{
    // The menu actions a hint names, the first one bound to a pad button keeping that button's glyph.
    std::map<char16_t, char16_t> keyOf;
    for (const char* action : {"MenuOkContinue", "MenuCancelBack", "Start", "Select"}) {
        const auto pad = static_cast<char16_t>(getInputNameGlyph(getPadBindingName(action)));
        const auto key = static_cast<char16_t>(getInputNameGlyph(getKeyboardMouseBindingName(action)));
        if (pad == kGlyphNone || pad == kGlyphUnknown || key == kGlyphNone || key == kGlyphUnknown) continue;
        keyOf.emplace(pad, key);
    }
    std::u16string out = hint;
    // Each character is looked up once and swapped one for one, so the length stays the same and a
    // key glyph just written is not itself replaced.
    for (char16_t& c : out) {
        const auto found = keyOf.find(c);
        if (found != keyOf.end()) c = found->second;
    }
    return out;
}

std::u16string hintGlyphsForActiveDevice(const std::u16string& hint)
{
    const bool pad = activeInputKind == INPUT_KIND_PAD || activeInputKind == INPUT_KIND_OTHER;
    return pad ? hint : keyboardHintGlyphs(hint);
}

std::string hintGlyphsForActiveDeviceUtf8(const std::string& hint) { return toUtf8(hintGlyphsForActiveDevice(fromUtf8(hint))); }
