// The one text the full-screen text overlay prints (loading tips, video subtitles). Writers set it
// whole; the overlay lays it out again every frame. Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct TextOverlayText {
    std::u16string text;
    int32_t x = 500;            // reference-frame pixels, y downwards
    int32_t y = 500;
    float alpha = 0.0f;
    bool blockCentring = false;  // centre the lines vertically on y
    bool lineCentring = false;   // centre each line horizontally on the screen
};

namespace TextOverlay {
const TextOverlayText& sharedText();
void setText(const std::u16string& text, int32_t x, int32_t y, float alpha, bool blockCentring, bool lineCentring);
// UTF-8 in; line centring is cleared.
void setTextUtf8(const char* text, int32_t x, int32_t y, float alpha, bool blockCentring);
}  // namespace TextOverlay
