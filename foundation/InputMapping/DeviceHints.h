// Button hints follow the device the player used last. A hint is written with the pad's glyphs
// ("A Next  B End"); while the keyboard or the mouse is in use, each glyph of a pad button that a
// menu action is bound to becomes the glyph of that action's key (Enter, Escape, P, Tab).
#pragma once

#include <string>

// The hint for the device in use (activeInputKind: 4 and 8 are a pad's).
std::u16string hintGlyphsForActiveDevice(const std::u16string& hint);
std::string hintGlyphsForActiveDeviceUtf8(const std::string& hint);

// The hint with the pad's glyphs of the menu actions replaced by their keys' glyphs.
std::u16string keyboardHintGlyphs(const std::u16string& hint);
