// What the menu screens read of the player's input each frame: the named menu inputs (keys and
// pads through the input mapping) and a click of the pointer on one of a navigation's items. The
// screens poll these themselves, so a screen works with nothing injected into the GUI.
#pragma once

#include <cstdint>
#include <string>

class NavigateBehaviour;
namespace CEGUI { class Window; }

namespace MenuPolling {

// A named input (e.g. "MenuOkContinue") pressed this frame.
bool pressed(const char* action);
// "MenuCancelBack" or "MenuCancelBackAlt" pressed this frame.
bool backPressed();

// The pointer position in GUI pixels, and whether its button went down this frame.
bool pointerClicked(float* x, float* y);
// True when the point lies inside the window's outer rectangle (and the window is visible).
bool windowContains(const CEGUI::Window* window, float x, float y);

// One frame of player 0's navigation: "Up"/"Down" (one column) or "Left"/"Right" (one row) move the
// focus, "MenuOkContinue" or a click on an item confirms it (the navigation's activation flag).
// Returns the side of a "Left"/"Right" press on a one-column list, or of a click on a setting row's
// arrows (-1 or +1, 0 when neither), for setting screens.
int32_t step(NavigateBehaviour& navigation, int32_t player);

// Test seam: how pressed() and the pointer are read (null restores the game's input).
void setInputReader(bool (*isPressed)(const char* action), bool (*pointer)(float* x, float* y));

} // namespace MenuPolling

// A window below the root by its full name (names may hold "/"); null when none.
CEGUI::Window* findWindow(CEGUI::Window* root, const std::string& name);
