// Small services of the campaign screens over the presentation layer, kept here so that the screens'
// sources need not see its headers.
#pragma once

#include <cstdint>

class GameState;
namespace CEGUI { class Window; }

// Gives back, newest first, every sprite set, bitmap font and texture path a state loaded and keeps
// in its lists, and empties the lists.
void releaseStateResources(GameState* state);
// The bitmap text of the window takes the font-table entry (nothing without a text).
void setWindowTextFont(CEGUI::Window* window, int32_t fontIndex);
// The window's sprite plays the animation (nothing without a sprite).
void playWindowSpriteAnimation(CEGUI::Window* window, int32_t animation);
