// What the screens that stay loaded across visits (the map's hero and quest screens) share: their
// scheme and layout loaded once and kept hidden, the way they hide again and give the GUI sheet
// back, and the sprites and fonts they recorded given back at the end.
#pragma once

#include <cstdint>
#include <string>

class GameState;
namespace CEGUI {
class Window;
}

// Loads the scheme "<scheme>.scheme" (unless the GUI holds it) and the layout "<layout>.layout",
// or "<layout>_SD.layout" on a narrow screen. The layout comes back hidden and the GUI sheet as it
// was; null when the layout does not load.
CEGUI::Window* loadKeptLayout(const std::string& scheme, const std::string& layout);
// Drops the scheme when the GUI holds it.
void destroyKeptScheme(const std::string& scheme);
// A kept screen leaving: the attachments of the root's descendants dropped, its hidden buttons
// destroyed, the root hidden without input, and the sheet given back.
void hideKeptScreen(CEGUI::Window* root, CEGUI::Window* previousSheet);
// The hidden button over another tab's title in the map's three tabs (hero, units, artifacts): a
// press sets the flag and stays unhandled. Positions and sizes are pixels.
CEGUI::Window* addTabButton(CEGUI::Window* root, float x, float y, float width, float height, bool& clicked);
// The shoulder-button hints beside the tab titles (direct children of the root) show only while
// the pad was used last.
void showShoulderHints(CEGUI::Window* root, const char* left, const char* right);
// The bitmap text of the window takes the font of the font table (nothing without a text).
void setWindowTextFont(CEGUI::Window* window, int32_t fontIndex);
// The window's sprite plays the animation (nothing without a sprite).
void playWindowSpriteAnimation(CEGUI::Window* window, int32_t animation);
