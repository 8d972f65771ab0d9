/*
 * Turns the raw input value table into pressed, released, held and hold-time state for the
 * registered input actions. Each frame the application fills the table through the hooks and then
 * runs updateInputActions, which gives each action the largest value among its codes. Pad codes in
 * an action name a player slot, while the table is laid out by controller, so each of those reads
 * goes through g_padSlots. The default actions live in g_defaults, and the update reaches them
 * through the pointers in g_registered.
 */
#include "InputActions.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/PPlatform.h"
#include "foundation/IEngine.h"
#include "foundation/HookPublish.h"

float inputValueTable[INPUT_VALUE_COUNT] = {};

namespace {

int32_t g_padSlots[4] = {-1, -1, -1, -1};
InputAction g_defaults[INPUT_ACTION_COUNT];
std::vector<InputAction*> g_registered;
double g_lastTime = 0.0;
bool g_suspended = false;
bool g_justResumed = false;
double (*g_clock)() = nullptr;

double clockNow() { return g_clock ? g_clock() : ZEMA::PTimer::getFrameTime(); }

// An analog value counts as down from 0.75 up, so a stick at 0.5 is still up.
bool isDownValue(bool analog, float value) { return analog ? value >= 0.75f : value != 0.0f; }

// The raw table entry a code reads once its player slot is translated; -1 when it reads nothing.
int32_t translateCode(int32_t code)
{
    if (code < 0 || code >= INPUT_VALUE_COUNT) return -1;
    if (code < INPUT_CODE_PAD_BASE) return code;
    // Each slot owns 32 codes, and 263 + 4 * 32 = 391 is the table size, so slot stays in 0..3.
    // Code 300 gives slot 1 and control 5; with controller 0 in slot 1 it reads entry 268.
    const int32_t slot = (code - INPUT_CODE_PAD_BASE) / 32;
    const int32_t control = (code - INPUT_CODE_PAD_BASE) % 32;
    const int32_t pad = g_padSlots[slot];
    if (pad < 0 || pad > 3) return -1;
    return INPUT_CODE_PAD_BASE + 32 * pad + control;
}

void clearRawInput() { std::fill(std::begin(inputValueTable), std::end(inputValueTable), 0.0f); }

void setRawInput(int32_t code, float value)
{
    if (code >= 0 && code < INPUT_VALUE_COUNT) inputValueTable[code] = value;
}

} // namespace

InputAction::InputAction() : id(0), value(0.0f), holdTime(0.0f), count(0), pressed(false), released(false), analog(false) {}

void InputAction::bind(const char* actionName, int32_t actionId, uint8_t codeCount, const int32_t* actionCodes,
                       bool isAnalogAction)
{
    id = 0;
    value = 0.0f;
    holdTime = 0.0f;
    count = 0;
    pressed = released = false;
    // One character short of the field, so that the name always ends.
    std::strncpy(name, actionName ? actionName : "", sizeof(name) - 1);
    name[sizeof(name) - 1] = '\0';
    id = actionId;
    count = std::min<uint8_t>(codeCount, 8);
    for (uint8_t i = 0; i < count; ++i) codes[i] = actionCodes[i];
    analog = isAnalogAction;
}

void InputAction::update(float v, float dt)
{
    const bool down = isDownValue(analog, v);
    const bool wasDown = isDownValue(analog, value);
    // Time counts from the second frame down in a row: the first gives -1, the next gives dt,
    // because max lifts the -1 to 0 before adding.
    holdTime = down && wasDown ? std::max(holdTime, 0.0f) + dt : -1.0f;
    if (analog) {
        // Edges compare with the value of the previous update, so value is overwritten last. An
        // analog move from 0.5 to 0.8 is a press; one from 0.8 to 0.9 is no edge.
        pressed = value < 0.75f && v >= 0.75f;
        released = value >= 0.75f && v < 0.75f;
    } else {
        pressed = value == 0.0f && v > 0.0f;
        released = value > 0.0f && v == 0.0f;
    }
    value = v;
}

// Keeps the bare pointer, so the action must outlive its registration. Register it once: a second
// entry would update it twice a frame, and the second pass would wipe the press.
void registerInputAction(InputAction* action) { g_registered.push_back(action); }

void unregisterInputAction(InputAction* action)
{
    auto it = std::find(g_registered.begin(), g_registered.end(), action);
    if (it != g_registered.end()) g_registered.erase(it);
}

void updateInputActions()
{
    const double now = clockNow();
    const float dt = static_cast<float>(now - g_lastTime);
    // Moved on even while suspended, so the pause is not added to the hold times on resume.
    g_lastTime = now;
    if (g_suspended) return;
    for (InputAction* action : g_registered) {
        float value = 0.0f;
        for (uint8_t i = 0; i < action->count && i < 8; ++i) value = std::max(value, getInputCodeValue(action->codes[i]));
        action->update(value, dt);
        // A button pressed during the suspension would otherwise look like a fresh press on the
        // first update after it.
        if (g_justResumed) action->pressed = false;
    }
    g_justResumed = false;
}

void suspendInputActions()
{
    g_suspended = true;
    g_justResumed = false;
    // Stored values and hold times stay; the edges go, since no update will clear them until the
    // resume.
    for (InputAction* action : g_registered) action->clearEdges();
}

void resumeInputActions()
{
    g_suspended = false;
    g_justResumed = true;
}

void resetPadSlots() { std::fill(std::begin(g_padSlots), std::end(g_padSlots), -1); }

int32_t findFreePadSlot()
{
    for (int32_t i = 0; i < 4; ++i)
        if (g_padSlots[i] == -1) return i;
    return -1;
}

int32_t findPadSlot(int32_t controller)
{
    for (int32_t i = 0; i < 4; ++i)
        if (g_padSlots[i] == controller) return i;
    return -1;
}

bool isPadSlotValid(int32_t slot) { return slot != -1; }
int32_t getPadInSlot(int32_t slot) { return slot >= 0 && slot < 4 ? g_padSlots[slot] : -1; }

void setPadInSlot(int32_t slot, int32_t controller)
{
    if (slot >= 0 && slot < 4) g_padSlots[slot] = controller;
}

float getInputCodeValue(int32_t code)
{
    const int32_t entry = translateCode(code);
    return entry < 0 ? 0.0f : inputValueTable[entry];
}

bool isInputCodeDown(int32_t code) { return getInputCodeValue(code) != 0.0f; }

// Reads the entry directly, so a pad code here means a controller, not a player slot.
bool isRawInputDown(int32_t code) { return code >= 0 && code < INPUT_VALUE_COUNT && inputValueTable[code] != 0.0f; }

InputAction* getDefaultInputAction(int32_t id) { return id >= 0 && id < INPUT_ACTION_COUNT ? &g_defaults[id] : nullptr; }

void setInputActionClock(double (*clock)()) { g_clock = clock; }

void defineDefaultInputActions()
{
    struct Control {
        const char* name;
        int32_t offset;
        int32_t pad;
        int32_t keys[4];   // per player; 0: pad only (an analog stick direction)
    };
    static const Control controls[] = {
        {"A", 0, 0, {46, 25, 17, 35}},       {"B", 1, 1, {45, 39, 47, 36}},
        {"X", 20, 2, {32, 24, 34, 37}},      {"Y", 21, 3, {31, 38, 33, 210}},
        {"L1", 17, 6, {30, 26, 50, 44}},     {"R1", 16, 7, {19, 27, 51, 12}},
        {"L2", 19, 8, {2, 23, 48, 13}},      {"R2", 18, 9, {18, 37, 49, 14}},
        {"UP", 6, 16, {200, 72, 79, 201}},   {"DOWN", 7, 17, {208, 76, 81, 209}},
        {"LEFT", 5, 18, {203, 75, 71, 211}}, {"RIGHT", 4, 19, {205, 77, 73, 207}},
        {"LS UP", 10, 20, {}},               {"LS DOWN", 11, 21, {}},
        {"LS LEFT", 9, 22, {}},              {"LS RIGHT", 8, 23, {}},
        {"RS UP", 14, 24, {}},               {"RS DOWN", 15, 25, {}},
        {"RS LEFT", 13, 26, {}},             {"RS RIGHT", 12, 27, {}},
        {"START", 3, 14, {57, 59, 61, 63}},  {"SELECT", 2, 15, {28, 60, 62, 64}},
    };
    for (int32_t player = 0; player < 4; ++player) {
        const std::string prefix = "Player " + std::to_string(player + 1) + " - ";
        const int32_t padBase = INPUT_CODE_PAD_BASE + 32 * player;
        for (const Control& control : controls) {
            const int32_t key = control.keys[player];
            const int32_t codes[2] = {key, padBase + control.pad};
            const std::string name = prefix + control.name;
            // Player 2's A gets id 25 * 1 + 0 = 25, with key 25 and pad code 263 + 32 + 0 = 295.
            const int32_t id = INPUT_ACTIONS_PER_PLAYER * player + control.offset;
            if (key)
                g_defaults[id].bind(name.c_str(), id, 2, codes, false);
            else
                g_defaults[id].bind(name.c_str(), id, 1, &codes[1], true);
        }
        const int32_t id = INPUT_ACTIONS_PER_PLAYER * player + 24;
        const std::string name = prefix + "DPAD";
        // The four directions share one action, which takes their largest value: rolling from one
        // to another without letting go gives no new press. Player 1's pad codes 279..282 are 263
        // + 16..19.
        if (player == 0) {
            const int32_t codes[8] = {200, 279, 208, 280, 203, 281, 205, 282};
            g_defaults[id].bind(name.c_str(), id, 8, codes, false);
        } else {
            const int32_t codes[4] = {padBase + 16, padBase + 17, padBase + 18, padBase + 19};
            g_defaults[id].bind(name.c_str(), id, 4, codes, false);
        }
    }
    // Offsets 22 and 23 of each player get no binding above; with a count of 0 they read 0 in each
    // update.
    for (InputAction& action : g_defaults) registerInputAction(&action);

    // The application fills the raw table through its hooks and runs the update right after. This
    // runs on the start-up preload thread while frames go on: the hooks go out only once the actions
    // above are registered, so the first frame that sees them sees the whole table.
    IEngine::Hooks& hooks = IEngine::hooks();
    publishHook(hooks.clearRawInput, &clearRawInput);
    publishHook(hooks.setRawInput, &setRawInput);
    publishHook(hooks.updateInputActions, &updateInputActions);
}

void releaseGameInputActions()
{
    // The actions keep their bindings and last values, and getDefaultInputAction still returns
    // them, but updates no longer reach them.
    for (InputAction& action : g_defaults) unregisterInputAction(&action);
}
