// The game's fixed vocabulary of action names: game code names an action by its index here or by
// the same string. The program-wide lookup by index, inputActionName, is the game object's
// (src/Engine.h); it reads this table through the input-action port, which answers "" for an
// index outside the table.
#pragma once

#include <cstdint>

constexpr int32_t INPUT_ACTION_NAME_COUNT = 44;

extern const char* const InputActionNames[INPUT_ACTION_NAME_COUNT];

// The name at 0..43; "" for any other index (-1 is the usual "no action").
const char* inputActionNameAt(int32_t index);
