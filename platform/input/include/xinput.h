// XInput 1.3 as this program uses it: state and vibration of the four game pads.
// Our own Linux stand-in over SDL2 game controllers: the first four controllers take the
// lowest free pad numbers as they connect and keep them until they disconnect.
#pragma once

#include "win32_types.h"

typedef int16_t SHORT;

#ifndef ERROR_BAD_ARGUMENTS
#define ERROR_BAD_ARGUMENTS 160u
#endif
#ifndef ERROR_DEVICE_NOT_CONNECTED
#define ERROR_DEVICE_NOT_CONNECTED 1167u
#endif

#define XUSER_MAX_COUNT 4

#define XINPUT_GAMEPAD_DPAD_UP        0x0001
#define XINPUT_GAMEPAD_DPAD_DOWN      0x0002
#define XINPUT_GAMEPAD_DPAD_LEFT      0x0004
#define XINPUT_GAMEPAD_DPAD_RIGHT     0x0008
#define XINPUT_GAMEPAD_START          0x0010
#define XINPUT_GAMEPAD_BACK           0x0020
#define XINPUT_GAMEPAD_LEFT_THUMB     0x0040
#define XINPUT_GAMEPAD_RIGHT_THUMB    0x0080
#define XINPUT_GAMEPAD_LEFT_SHOULDER  0x0100
#define XINPUT_GAMEPAD_RIGHT_SHOULDER 0x0200
#define XINPUT_GAMEPAD_A              0x1000
#define XINPUT_GAMEPAD_B              0x2000
#define XINPUT_GAMEPAD_X              0x4000
#define XINPUT_GAMEPAD_Y              0x8000

// Thumbs -32768..32767 with y positive up; triggers 0..255.
typedef struct XINPUT_GAMEPAD {
    WORD wButtons;
    BYTE bLeftTrigger;
    BYTE bRightTrigger;
    SHORT sThumbLX;
    SHORT sThumbLY;
    SHORT sThumbRX;
    SHORT sThumbRY;
} XINPUT_GAMEPAD, *PXINPUT_GAMEPAD;

// dwPacketNumber changes whenever the pad's state changes.
typedef struct XINPUT_STATE {
    DWORD dwPacketNumber;
    XINPUT_GAMEPAD Gamepad;
} XINPUT_STATE, *PXINPUT_STATE;

// Left: the low-frequency motor, right: the high-frequency motor; 0..65535 each. A vibration
// lasts until the next one is set.
typedef struct XINPUT_VIBRATION {
    WORD wLeftMotorSpeed;
    WORD wRightMotorSpeed;
} XINPUT_VIBRATION, *PXINPUT_VIBRATION;

// Both answer ERROR_SUCCESS, ERROR_DEVICE_NOT_CONNECTED for a pad number with no pad, or
// ERROR_BAD_ARGUMENTS for a pad number above 3 or a null pointer.
DWORD WINAPI XInputGetState(DWORD userIndex, XINPUT_STATE* state);
DWORD WINAPI XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration);
