// UTF-8 to UTF-16 for file names (the engine's wide file calls take UTF-16).
#include "PShaderProgram.h"

namespace ZEMA {

int32_t utf8ToUtf16(char16_t* out, const char* source, const char16_t* end)
{
    if (!out || !source || !end || end < out)
        return 0;
    const auto* in = reinterpret_cast<const uint8_t*>(source);
    char16_t* cursor = out;
    auto stop = [&](bool error) -> int32_t {
        if (cursor < end)
            *cursor++ = 0;
        const auto written = static_cast<int32_t>(cursor - out);
        return error ? -written : written;
    };
    while (*in) {
        if (cursor >= end)
            return static_cast<int32_t>(cursor - out);   // full before the terminator
        const uint8_t lead = *in++;
        uint32_t code;
        int extra;
        if (lead < 0xC0) {
            code = lead;
            extra = 0;
        } else if (lead < 0xE0) {
            code = lead & 0x1Fu;
            extra = 1;
        } else if (lead < 0xF0) {
            code = lead & 0x0Fu;
            extra = 2;
        } else if (lead < 0xF8) {
            code = lead & 0x07u;
            extra = 3;
        } else if (lead < 0xFC) {
            code = lead & 0x03u;
            extra = 4;
        } else {
            code = lead & 0x01u;
            extra = 5;
        }
        // A sequence cut short by the terminator (or by a byte that does not continue it) must
        // never read past the end of the text.
        for (int k = 0; k < extra; ++k, ++in) {
            if ((*in & 0xC0u) != 0x80u)
                return stop(true);
            code = (code << 6) | (*in & 0x3Fu);
        }
        if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return stop(true);
        if (code > 0xFFFF) {
            if (end - cursor < 2)
                return stop(true);
            code -= 0x10000;
            *cursor++ = static_cast<char16_t>(0xD800 + (code >> 10));
            *cursor++ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            *cursor++ = static_cast<char16_t>(code);
        }
    }
    return stop(false);
}

} // namespace ZEMA
