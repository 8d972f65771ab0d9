// The lower-level input path of the four local players: input actions bound directly to codes of
// the raw input value table, 25 defaults per player, with pad codes that name a player slot and
// are translated through the pad slots table.
#pragma once

#include <cstdint>

constexpr int32_t INPUT_VALUE_COUNT = 391;
constexpr int32_t INPUT_CODE_PAD_BASE = 263;
constexpr int32_t INPUT_ACTION_COUNT = 100;
constexpr int32_t INPUT_ACTIONS_PER_PLAYER = 25;

// The raw input value table, filled by the application every frame.
extern float inputValueTable[INPUT_VALUE_COUNT];

struct InputAction {
    InputAction();

    // Names longer than 255 characters are cut (the field keeps its terminator).
    void bind(const char* actionName, int32_t actionId, uint8_t codeCount, const int32_t* actionCodes, bool isAnalogAction);
    void update(float newValue, float frameTime);
    float getValue() const { return value; }
    bool wasPressed() const { return pressed; }
    bool isAnalog() const { return analog; }
    void clearEdges() { pressed = released = false; }
    // The application's own test on the stored value.
    bool isDown() const { return analog ? value >= 0.75f : value != 0.0f; }

    char name[256];
    int32_t codes[8];
    int32_t id;
    float value;
    float holdTime;
    uint8_t count;
    bool pressed;
    bool released;
    bool analog;
};

void registerInputAction(InputAction* action);
void unregisterInputAction(InputAction* action);
void updateInputActions();
void suspendInputActions();
void resumeInputActions();

void resetPadSlots();
int32_t findFreePadSlot();
int32_t findPadSlot(int32_t controller);
bool isPadSlotValid(int32_t slot);
int32_t getPadInSlot(int32_t slot);
void setPadInSlot(int32_t slot, int32_t controller);
float getInputCodeValue(int32_t code);
bool isInputCodeDown(int32_t code);
bool isRawInputDown(int32_t code);

// The default table, indexed by id.
InputAction* getDefaultInputAction(int32_t id);
void defineDefaultInputActions();
void releaseGameInputActions();

// What the clock of the per-frame update reads (seconds); the engine clock unless a test sets one.
void setInputActionClock(double (*clock)());
