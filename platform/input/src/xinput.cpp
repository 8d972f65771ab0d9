// XInput over SDL game controllers. A controller takes the lowest free pad number when we first
// see it and keeps it until it is unplugged.

#include "xinput.h"

#include "sdl_input.h"

#include <algorithm>

namespace {

using namespace twinput;

struct Pad {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
    bool seen = false;
    XINPUT_GAMEPAD last{};
    DWORD packet = 0;
};

Pad g_pads[XUSER_MAX_COUNT];
uint32_t g_padGeneration = 0;

bool sameGamepad(const XINPUT_GAMEPAD& a, const XINPUT_GAMEPAD& b)
{
    return a.wButtons == b.wButtons && a.bLeftTrigger == b.bLeftTrigger && a.bRightTrigger == b.bRightTrigger &&
           a.sThumbLX == b.sThumbLX && a.sThumbLY == b.sThumbLY && a.sThumbRX == b.sThumbRX &&
           a.sThumbRY == b.sThumbRY;
}

// Brings the pad table up to date with the attached controllers. Call with inputMutex() held.
void syncPads()
{
    if (!ensureSdl())
        return;
    if (g_padGeneration != sdlGeneration()) {
        for (Pad& p : g_pads)
            p = Pad{};   // their handles went with the old SDL
        g_padGeneration = sdlGeneration();
    }
    const std::vector<JoystickInfo> joysticks = attachedJoysticks();
    for (Pad& p : g_pads) {
        if (p.controller && !SDL_GameControllerGetAttached(p.controller)) {
            SDL_GameControllerClose(p.controller);
            p.controller = nullptr;
            p.id = -1;
        }
    }
    for (const JoystickInfo& j : joysticks) {
        if (!j.gameController)
            continue;
        if (std::any_of(std::begin(g_pads), std::end(g_pads), [&](const Pad& p) { return p.controller && p.id == j.id; }))
            continue;
        Pad* free = std::find_if(std::begin(g_pads), std::end(g_pads), [](const Pad& p) { return !p.controller; });
        if (free == std::end(g_pads))
            break;
        if (SDL_GameController* c = SDL_GameControllerOpen(j.deviceIndex)) {
            free->controller = c;
            free->id = j.id;
            free->seen = false;
        }
    }
}

SHORT invertAxis(Sint16 v)
{
    // SDL's y grows downwards, XInput's upwards; -32768 has no positive twin.
    return static_cast<SHORT>(std::min(32767, -static_cast<int>(v)));
}

BYTE triggerOf(Sint16 v)
{
    return static_cast<BYTE>(std::clamp(static_cast<int>(v), 0, 32767) * 255 / 32767);
}

XINPUT_GAMEPAD readGamepad(SDL_GameController* c, uint32_t taps)
{
    static const struct {
        SDL_GameControllerButton button;
        WORD bit;
    } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
        {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
        {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
        {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
        {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
    };
    XINPUT_GAMEPAD g{};
    for (const auto& b : kButtons)
        if (SDL_GameControllerGetButton(c, b.button) || (taps & (1u << b.button)) != 0)
            g.wButtons = static_cast<WORD>(g.wButtons | b.bit);
    g.bLeftTrigger = triggerOf(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    g.bRightTrigger = triggerOf(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    g.sThumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    g.sThumbLY = invertAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    g.sThumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    g.sThumbRY = invertAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return g;
}

// Runs use(pad) on the connected pad with that number, under the input lock.
template <typename Use>
DWORD withPad(DWORD userIndex, const void* argument, Use use)
{
    if (userIndex >= XUSER_MAX_COUNT || !argument)
        return ERROR_BAD_ARGUMENTS;
    std::lock_guard<std::mutex> lock(inputMutex());
    syncPads();
    Pad& pad = g_pads[userIndex];
    if (!pad.controller)
        return ERROR_DEVICE_NOT_CONNECTED;
    use(pad);
    return ERROR_SUCCESS;
}

} // namespace

DWORD WINAPI XInputGetState(DWORD userIndex, XINPUT_STATE* state)
{
    return withPad(userIndex, state, [&](Pad& pad) {
        // A button pressed and let go since the last read shows as down in this one, so that the
        // game, which reads once a frame, never misses a quick tap.
        const XINPUT_GAMEPAD now = readGamepad(pad.controller, takeControllerTaps(pad.id));
        if (!pad.seen || !sameGamepad(now, pad.last)) {
            ++pad.packet;
            pad.last = now;
            pad.seen = true;
        }
        state->dwPacketNumber = pad.packet;
        state->Gamepad = now;
    });
}

DWORD WINAPI XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration)
{
    // Duration 0: no expiry; an XInput vibration lasts until the next one. A pad without motors
    // still answers success, as XInput does.
    return withPad(userIndex, vibration, [&](Pad& pad) {
        SDL_GameControllerRumble(pad.controller, vibration->wLeftMotorSpeed, vibration->wRightMotorSpeed, 0);
    });
}
