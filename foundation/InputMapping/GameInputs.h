// The game-input front end: where game code asks for named inputs (pressed, held, released, hold
// time), the pointer in client pixels and in the 1920 x 1080 reference frame, whether any action
// was pressed, and which device family the player used last. It also starts the input-mapping
// library (types, device classes, file loaders, the mapping files with their fallback).
#pragma once

#include <cstdint>
#include <string>

// Which device family was used last: 1 the pointer moved, 2 keyboard, 4 pad button, 8 another
// device input (sticks, pointer, wheel). 4 and 8 mean play with a pad.
enum ActiveInputKind : int32_t {
    INPUT_KIND_MOUSE = 1,
    INPUT_KIND_KEYBOARD = 2,
    INPUT_KIND_PAD = 4,
    INPUT_KIND_OTHER = 8,
};
extern int32_t activeInputKind;
// Set while the pad's two motors rumble with separate strengths (the last device used was a pad
// button); the rumble manager reads it.
extern bool padRumbleSplit;

extern const char* const USER_INPUT_SETTINGS_DIRECTORY;      // "res\input_settings\"
extern const char* const DEFAULT_INPUT_SETTINGS_DIRECTORY;   // "res\default_input_settings\"

// Registers the game input types and device classes with the library (results ignored).
void registerGameInputTypes();
void initGameInputMappings();
void releaseInputMappingLibrary();
bool areGameInputsInitialised();

void updateGameInputs(double frameTime);

bool isGameInputPressed(const std::string& name);
bool isGameInputDown(const std::string& name);
bool isGameInputReleased(const std::string& name);
float getGameInputHoldTime(const std::string& name);
bool wasAnyActionPressed();
void getMousePosition(float* x, float* y);
void getMouseFramePosition(float* x, float* y);
float getMouseScrollValue();

// What the front end asks its surroundings; each has a default over the running program (the
// platform overlay, the game window's client area, the application's cursor) and tests replace them.
void setOverlayQuery(bool (*query)());
void setClientSizeQuery(bool (*query)(int32_t* width, int32_t* height));
void setCursorVisibleHandler(void (*handler)(bool visible));
// Back to the state at load (not initialised, timers and flags cleared); for tests and reloads of
// the whole front end.
void resetGameInputFrontEnd();
