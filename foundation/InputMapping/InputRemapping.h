// What the controls screen and the GUI need beyond plain queries: saving, reloading and resetting
// the player's mapping, capturing a new input for an action, the names of an action's bindings, the
// glyph shown for a device input, and the GUI key code of each action.
#pragma once

#include <cstdint>
#include <string>

#include "InputMapping.h"

// Device mask bits of a capture.
constexpr int32_t CAPTURE_KEYBOARD = 1;
constexpr int32_t CAPTURE_MOUSE = 2;
constexpr int32_t CAPTURE_PAD = 4;

InputResult saveUserInputMapping();
InputResult reloadGameInputMappings();
InputResult resetInputMappingToDefaults();
bool captureGameInputBinding(int32_t deviceMask, const std::string& gameInputName);
std::string getKeyboardMouseBindingName(const std::string& gameInputName);
std::string getPadBindingName(const std::string& gameInputName);

void buildHardwareGlyphTable();
void buildActionGuiKeyTable();
void buildInputGlyphTables();
int32_t getInputNameGlyph(const std::string& inputName);
int32_t getActionGuiKey(const std::string& actionName);
