// The GUI key codes of the named game inputs that drive the menus. The GUI input bridge injects an
// input's code as a key press while the input is pressed; widgets, behaviours and screens compare
// the code of a "KeyDown" or "KeyUp" event with getMenuKeyCode of the input they react to.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t MENU_KEY_CODE_BASE = 255;

// 255 + the input's number in the menu key table ("Right" 4, "Left" 5, "Up" 6, "Down" 7,
// "MenuOkContinue" 22 ...); -1 for a name the table does not hold.
int32_t getMenuKeyCode(const std::string& actionName);
