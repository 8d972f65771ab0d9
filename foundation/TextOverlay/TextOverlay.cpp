/*
 * Keeps the one overlay text in a file-local object that the setters overwrite as a whole and
 * readers see by reference.
 */
#include "TextOverlay.h"

#include "foundation/Presentation/BitmapText.h"

namespace {
TextOverlayText g_text;
}

namespace TextOverlay {

const TextOverlayText& sharedText() { return g_text; }

void setText(const std::u16string& text, int32_t x, int32_t y, float alpha, bool blockCentring, bool lineCentring)
{
    g_text.text = text;
    g_text.x = x;
    g_text.y = y;
    g_text.alpha = alpha;
    g_text.blockCentring = blockCentring;
    g_text.lineCentring = lineCentring;
}

void setTextUtf8(const char* text, int32_t x, int32_t y, float alpha, bool blockCentring)
{
    // A null pointer becomes an empty text, which makes the overlay screen hide its glyphs.
    setText(text ? Utf8::toWide(text) : std::u16string(), x, y, alpha, blockCentring, false);
}

}  // namespace TextOverlay
