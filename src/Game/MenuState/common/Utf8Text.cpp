/*
 * Decodes UTF-8 by taking each sequence's length from its lead byte and joining the low bits of
 * its last bytes into one 16-bit unit.
 */
#include "src/Game/MenuState/common/Utf8Text.h"

#include <cstdint>

std::u16string utf8ToWide(const char* text, size_t capacity)
{
    std::u16string out;
    if (!text) return out;
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    size_t i = 0;
    while (i < capacity && s[i] != 0) {
        const uint8_t lead = s[i];
        // Bytes below 192 count as single, stray continuation bytes included. The bytes E2 82 AC
        // have lead 226, so length 3, and give 0x20AC.
        size_t length = lead < 192 ? 1 : lead < 224 ? 2 : lead < 240 ? 3 : lead < 248 ? 4 : lead < 252 ? 5 : 6;
        // The whole sequence must lie before the end of the text.
        for (size_t k = 1; k < length; ++k)
            if (i + k >= capacity || s[i + k] == 0) return out;
        const uint8_t* b = s + i;
        uint32_t unit = 0;
        switch (length) {
        case 1: unit = lead; break;
        case 2: unit = (lead & 0x1Fu) << 6 | (b[1] & 0x3Fu); break;
        case 3: unit = (lead & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu); break;
        // The lead's bits would fall above bit 15 and are left out: F0 9F 98 80 gives 0xF600.
        case 4: unit = (b[1] & 0x0Fu) << 12 | (b[2] & 0x3Fu) << 6 | (b[3] & 0x3Fu); break;
        case 5: unit = (b[2] & 0x0Fu) << 12 | (b[3] & 0x3Fu) << 6 | (b[4] & 0x3Fu); break;
        default: unit = (b[3] & 0x0Fu) << 12 | (b[4] & 0x3Fu) << 6 | (b[5] & 0x3Fu); break;
        }
        out.push_back(static_cast<char16_t>(unit));
        i += length;
    }
    return out;
}
