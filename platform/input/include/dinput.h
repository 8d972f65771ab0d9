// DirectInput 8 as this program uses it: the system keyboard and mouse and attached game
// controllers, read by immediate device state. Our own Linux stand-in over SDL2.
#pragma once

#include "win32_types.h"

#ifndef DIRECTINPUT_VERSION
// An includer may set its own value first, but DirectInput8Create accepts only the number
// dinput.cpp was compiled with. A lower one gets DIERR_OLDDIRECTINPUTVERSION, a higher one
// DIERR_BETADIRECTINPUTVERSION.
#define DIRECTINPUT_VERSION 0x0800
#endif

#ifndef MAX_PATH
// Sizes the name arrays in the instance structures and so is part of their layout: code that
// exchanges these records must be compiled with the same value. Names are cut to MAX_PATH - 1
// units, 259 here, plus the terminator.
#define MAX_PATH 260
#endif

// ---- results ---------------------------------------------------------------------------------
#define DI_OK                       S_OK
// A success code, so FAILED() is false for it. Acquire on a device already held, Unacquire on one
// not held and Poll on a mouse or keyboard answer with it; a caller that compares with DI_OK would
// take these for errors.
#define DI_NOEFFECT                 S_FALSE
#define DIERR_INVALIDPARAM          E_INVALIDARG
#define DIERR_NOINTERFACE           E_NOINTERFACE
#define DIERR_OUTOFMEMORY           E_OUTOFMEMORY
#define DIERR_UNSUPPORTED           E_NOTIMPL
// SetProperty answers this when no axis of the device has the given id or offset, including when
// the id belongs to a button or hat.
#define DIERR_OBJECTNOTFOUND        static_cast<HRESULT>(0x80070002u)
#define DIERR_NOTINITIALIZED        static_cast<HRESULT>(0x80070015u)
// The device was never acquired, was released, or has already reported its loss. Acquire is needed
// before the next read.
#define DIERR_NOTACQUIRED           static_cast<HRESULT>(0x8007000Cu)
// Comes once per loss, from the first Poll or GetDeviceState that notices it; the device is then
// no longer acquired and later reads give DIERR_NOTACQUIRED until Acquire succeeds.
#define DIERR_INPUTLOST             static_cast<HRESULT>(0x8007001Eu)
// The data format and the cooperative level can only be set while the device is not acquired; call
// Unacquire first.
#define DIERR_ACQUIRED              static_cast<HRESULT>(0x800700AAu)
#define DIERR_DEVICENOTREG          static_cast<HRESULT>(0x80040154u)
// Acquire's answer for a controller that is gone. Since the device object stays bound to its old
// joystick handle, a new one has to be created from a fresh enumeration.
#define DIERR_UNPLUGGED             static_cast<HRESULT>(0x80040209u)
#define DIERR_NOAGGREGATION         static_cast<HRESULT>(0x80040110u)
#define DIERR_OLDDIRECTINPUTVERSION static_cast<HRESULT>(0x8007047Eu)
#define DIERR_BETADIRECTINPUTVERSION static_cast<HRESULT>(0x80070481u)

// ---- enumeration -------------------------------------------------------------------------------
#define DIENUM_STOP     0
// The enumerations compare the callback's answer with DIENUM_STOP only, so a nonzero value other
// than 1 continues as well.
#define DIENUM_CONTINUE 1

// The class filters lie below the DI8DEVTYPE_ codes, which start at 0x11, so EnumDevices can take
// either kind of number in the same parameter without confusing them.
#define DI8DEVCLASS_ALL      0
// Matches none of the devices enumerated here: mouse, keyboard and controllers each belong to one
// of the classes below.
#define DI8DEVCLASS_DEVICE   1
#define DI8DEVCLASS_POINTER  2
#define DI8DEVCLASS_KEYBOARD 3
#define DI8DEVCLASS_GAMECTRL 4

#define DIEDFL_ALLDEVICES   0x00000000u
#define DIEDFL_ATTACHEDONLY 0x00000001u

// Device type word: type in the low byte, subtype in the next, DIDEVTYPE_HID for HID devices.
#define DI8DEVTYPE_DEVICE   0x11
#define DI8DEVTYPE_MOUSE    0x12
#define DI8DEVTYPE_KEYBOARD 0x13
#define DI8DEVTYPE_JOYSTICK 0x14
#define DI8DEVTYPE_GAMEPAD  0x15
#define DI8DEVTYPEMOUSE_TRADITIONAL   2
#define DI8DEVTYPEKEYBOARD_PCENH      4
#define DI8DEVTYPEJOYSTICK_STANDARD   2
#define DI8DEVTYPEGAMEPAD_STANDARD    2
// Bit 16, above the type and subtype bytes, so it can be combined with them. A game pad's word is
// 0x15 | (2 << 8) | 0x00010000 = 0x00010215.
#define DIDEVTYPE_HID 0x00010000u
// Drops the subtype and the HID flag: 0x00010215 gives 0x15, DI8DEVTYPE_GAMEPAD, and the subtype
// macro below gives 2.
#define GET_DIDEVICE_TYPE(dwDevType)    static_cast<BYTE>((dwDevType) & 0xff)
#define GET_DIDEVICE_SUBTYPE(dwDevType) static_cast<BYTE>(((dwDevType) >> 8) & 0xff)

// ---- cooperative level ---------------------------------------------------------------------------
#define DISCL_EXCLUSIVE    0x00000001u
// SetCooperativeLevel wants exactly one of the two access flags and exactly one of the two focus
// flags. None or both of a pair is DIERR_INVALIDPARAM.
#define DISCL_NONEXCLUSIVE 0x00000002u
// Needs a window handle, and ties the acquisition to the focus: once a focus loss has been
// counted, the next read reports DIERR_INPUTLOST.
#define DISCL_FOREGROUND   0x00000004u
#define DISCL_BACKGROUND   0x00000008u
#define DISCL_NOWINKEY     0x00000010u

// ---- device objects ------------------------------------------------------------------------------
#define DIDFT_ALL       0x00000000u
#define DIDFT_RELAXIS   0x00000001u
#define DIDFT_ABSAXIS   0x00000002u
// Both axis bits together (1 | 2). As an EnumObjects filter it matches an object that has either
// bit, so it finds relative mouse axes and absolute joystick axes alike.
#define DIDFT_AXIS      0x00000003u
#define DIDFT_PSHBUTTON 0x00000004u
#define DIDFT_TGLBUTTON 0x00000008u
#define DIDFT_BUTTON    0x0000000Cu
#define DIDFT_POV       0x00000010u
// Covers bits 8 to 23, the field that DIDFT_MAKEINSTANCE fills.
#define DIDFT_ANYINSTANCE 0x00FFFF00u
// Puts the object's number above the kind byte. The second axis of a joystick is DIDFT_ABSAXIS |
// DIDFT_MAKEINSTANCE(1) = 0x102. The WORD cast keeps a larger number from spilling into the top
// byte.
#define DIDFT_MAKEINSTANCE(n) (static_cast<DWORD>(static_cast<WORD>(n)) << 8)
#define DIDFT_GETINSTANCE(n)  static_cast<WORD>((static_cast<DWORD>(n) >> 8) & 0xffff)
// EnumObjects reduces its flags with this, so instance bits in a filter have no influence on which
// objects are listed.
#define DIDFT_GETTYPE(n)      static_cast<BYTE>((n) & 0xff)

// Beware of the order: here absolute is 1 and relative 2, while in the DIDFT_ kinds relative is 1
// and absolute 2. The two sets must not be mixed.
#define DIDF_ABSAXIS 0x00000001u
#define DIDF_RELAXIS 0x00000002u

// ---- properties ----------------------------------------------------------------------------------
#define DIPH_DEVICE   0
// dwObj is the byte offset of the axis in the joystick state: 4 selects lY.
#define DIPH_BYOFFSET 1
// dwObj is the dwType that EnumObjects reported for the axis: 0x102 selects the second one.
#define DIPH_BYID     2

// Common head of the property structures. SetProperty receives a pointer to it and casts it to the
// full structure, after the two sizes have shown that the full structure is there.
typedef struct DIPROPHEADER {
    // Size of the whole property structure, 24 for DIPROPRANGE, whereas dwHeaderSize is that of
    // the head alone, 16. SetProperty refuses other values.
    DWORD dwSize;
    DWORD dwHeaderSize;
    // Read according to dwHow: an offset or an id, and with DIPH_DEVICE it must be 0.
    DWORD dwObj;
    DWORD dwHow;
} DIPROPHEADER, *LPDIPROPHEADER;
typedef const DIPROPHEADER* LPCDIPROPHEADER;

typedef struct DIPROPRANGE {
    // Has to stay the first member, because SetProperty turns the header's address into the
    // address of this structure.
    DIPROPHEADER diph;
    // Must be strictly less than lMax; an equal or reversed pair is refused. Negative bounds are
    // fine, for example -1000..1000 to have the centre at 0.
    LONG lMin;
    LONG lMax;
} DIPROPRANGE, *LPDIPROPRANGE;

// Axis range of one object or of every axis of the device (DIPROPRANGE). Axes start at 0..65535.
inline constexpr GUID DIPROP_RANGE = {0x6f1d2b60, 0xa7c1, 0x4c3e, {0x91, 0x0d, 0x2e, 0x57, 0x00, 0x01, 0x44, 0x10}};

// ---- well-known GUIDs ----------------------------------------------------------------------------
inline constexpr GUID IID_IDirectInput8A = {0x6f1d2b61, 0xa7c1, 0x4c3e, {0x91, 0x0d, 0x2e, 0x57, 0x00, 0x02, 0x44, 0x10}};
inline constexpr GUID IID_IDirectInput8W = {0x6f1d2b62, 0xa7c1, 0x4c3e, {0x91, 0x0d, 0x2e, 0x57, 0x00, 0x03, 0x44, 0x10}};
inline constexpr GUID IID_IDirectInputDevice8A = {0x6f1d2b63, 0xa7c1, 0x4c3e, {0x91, 0x0d, 0x2e, 0x57, 0x00, 0x04, 0x44, 0x10}};
inline constexpr GUID IID_IDirectInputDevice8W = {0x6f1d2b64, 0xa7c1, 0x4c3e, {0x91, 0x0d, 0x2e, 0x57, 0x00, 0x05, 0x44, 0x10}};
inline constexpr GUID GUID_SysMouse    = {0x6f1d2b70, 0xa7c1, 0x4c3e, {0x91, 0x0d, 0x2e, 0x57, 0x00, 0x10, 0x44, 0x10}};
inline constexpr GUID GUID_SysKeyboard = {0x6f1d2b71, 0xa7c1, 0x4c3e, {0x91, 0x0d, 0x2e, 0x57, 0x00, 0x11, 0x44, 0x10}};
inline constexpr GUID GUID_XAxis  = {0x6f1d2b80, 0xa7c1, 0x4c3e, {0x91, 0x0d, 0x2e, 0x57, 0x00, 0x20, 0x44, 0x10}};
inline constexpr GUID GUID_YAxis  = {0x6f1d2b81, 0xa7c1, 0x4c3e, {0x91, 0x0d, 0x2e, 0x57, 0x00, 0x21, 0x44, 0x10}};
inline constexpr GUID GUID_ZAxis  = {0x6f1d2b82, 0xa7c1, 0x4c3e, {0x91, 0x0d, 0x2e, 0x57, 0x00, 0x22, 0x44, 0x10}};
inline constexpr GUID GUID_RxAxis = {0x6f1d2b83, 0xa7c1, 0x4c3e, {0x91, 0x0d, 0x2e, 0x57, 0x00, 0x23, 0x44, 0x10}};
inline constexpr GUID GUID_RyAxis = {0x6f1d2b84, 0xa7c1, 0x4c3e, {0x91, 0x0d, 0x2e, 0x57, 0x00, 0x24, 0x44, 0x10}};
inline constexpr GUID GUID_RzAxis = {0x6f1d2b85, 0xa7c1, 0x4c3e, {0x91, 0x0d, 0x2e, 0x57, 0x00, 0x25, 0x44, 0x10}};
// Both sliders carry this GUID, so a callback tells them apart by offset (24 and 28) or by the
// number in dwType.
inline constexpr GUID GUID_Slider = {0x6f1d2b86, 0xa7c1, 0x4c3e, {0x91, 0x0d, 0x2e, 0x57, 0x00, 0x26, 0x44, 0x10}};
inline constexpr GUID GUID_Button = {0x6f1d2b87, 0xa7c1, 0x4c3e, {0x91, 0x0d, 0x2e, 0x57, 0x00, 0x27, 0x44, 0x10}};
inline constexpr GUID GUID_Key    = {0x6f1d2b88, 0xa7c1, 0x4c3e, {0x91, 0x0d, 0x2e, 0x57, 0x00, 0x28, 0x44, 0x10}};
inline constexpr GUID GUID_POV    = {0x6f1d2b89, 0xa7c1, 0x4c3e, {0x91, 0x0d, 0x2e, 0x57, 0x00, 0x29, 0x44, 0x10}};

// ---- device and object descriptions ----------------------------------------------------------------
// guidProduct of a game controller carries MAKELONG(vendor id, product id) in Data1.
typedef struct DIDEVICEINSTANCEA {
    DWORD dwSize;
    // What CreateDevice takes. For a controller it holds SDL's instance id, which SDL assigns anew
    // on each connection, so it is no key for settings kept between runs.
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    // Receives the same text as tszProductName.
    CHAR tszInstanceName[MAX_PATH];
    CHAR tszProductName[MAX_PATH];
    // The enumeration clears the record first and does not set this field, so it stays all zero.
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
} DIDEVICEINSTANCEA, *LPDIDEVICEINSTANCEA;
typedef const DIDEVICEINSTANCEA* LPCDIDEVICEINSTANCEA;

// Same fields with UTF-16 names. The size differs from the A structure, so a callback has to match
// the interface it is passed to.
typedef struct DIDEVICEINSTANCEW {
    DWORD dwSize;
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    WCHAR tszInstanceName[MAX_PATH];
    WCHAR tszProductName[MAX_PATH];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
} DIDEVICEINSTANCEW, *LPDIDEVICEINSTANCEW;
typedef const DIDEVICEINSTANCEW* LPCDIDEVICEINSTANCEW;

typedef struct DIDEVICEOBJECTINSTANCEA {
    DWORD dwSize;
    GUID guidType;
    DWORD dwOfs;        // offset of the object's field in the device's data format
    DWORD dwType;       // DIDFT_* kind | DIDFT_MAKEINSTANCE(number): the id DIPH_BYID takes
    // Stays 0, as do the force, collection, designator, usage, dimension, exponent and report
    // fields: EnumObjects clears the record and fills in only size, type GUID, offset, id, name
    // and usage page.
    DWORD dwFlags;
    CHAR tszName[MAX_PATH];
    DWORD dwFFMaxForce;
    DWORD dwFFForceResolution;
    WORD wCollectionNumber;
    WORD wDesignatorIndex;
    WORD wUsagePage;
    WORD wUsage;
    DWORD dwDimension;
    WORD wExponent;
    WORD wReportId;
} DIDEVICEOBJECTINSTANCEA, *LPDIDEVICEOBJECTINSTANCEA;
typedef const DIDEVICEOBJECTINSTANCEA* LPCDIDEVICEOBJECTINSTANCEA;

typedef struct DIDEVICEOBJECTINSTANCEW {
    DWORD dwSize;
    GUID guidType;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
    WCHAR tszName[MAX_PATH];
    DWORD dwFFMaxForce;
    DWORD dwFFForceResolution;
    WORD wCollectionNumber;
    WORD wDesignatorIndex;
    WORD wUsagePage;
    WORD wUsage;
    DWORD dwDimension;
    WORD wExponent;
    WORD wReportId;
} DIDEVICEOBJECTINSTANCEW, *LPDIDEVICEOBJECTINSTANCEW;
typedef const DIDEVICEOBJECTINSTANCEW* LPCDIDEVICEOBJECTINSTANCEW;

// The record is a local of the enumeration loop and ends with the callback's return; copy what is
// needed later, guidInstance above all, instead of keeping the pointer.
typedef BOOL (CALLBACK* LPDIENUMDEVICESCALLBACKA)(LPCDIDEVICEINSTANCEA, LPVOID);
typedef BOOL (CALLBACK* LPDIENUMDEVICESCALLBACKW)(LPCDIDEVICEINSTANCEW, LPVOID);
typedef BOOL (CALLBACK* LPDIENUMDEVICEOBJECTSCALLBACKA)(LPCDIDEVICEOBJECTINSTANCEA, LPVOID);
typedef BOOL (CALLBACK* LPDIENUMDEVICEOBJECTSCALLBACKW)(LPCDIDEVICEOBJECTINSTANCEW, LPVOID);

// ---- data formats and device states ------------------------------------------------------------------
typedef struct DIOBJECTDATAFORMAT {
    const GUID* pguid;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
} DIOBJECTDATAFORMAT, *LPDIOBJECTDATAFORMAT;
typedef const DIOBJECTDATAFORMAT* LPCDIOBJECTDATAFORMAT;

typedef struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    // GetDeviceState demands exactly this many bytes: 256 for the keyboard, 16 or 20 for the
    // mouse, 80 or 272 for a joystick.
    DWORD dwDataSize;
    // 0 in the predefined formats, with rgodf null. Code that wants a device's objects has to ask
    // EnumObjects.
    DWORD dwNumObjs;
    LPDIOBJECTDATAFORMAT rgodf;
} DIDATAFORMAT, *LPDIDATAFORMAT;
typedef const DIDATAFORMAT* LPCDIDATAFORMAT;

// The predefined formats; a device takes the ones of its own kind (recognised by identity).
extern const DIDATAFORMAT c_dfDIKeyboard;   // 256 key bytes indexed by DIK_ code, 0x80 while down
extern const DIDATAFORMAT c_dfDIMouse;      // DIMOUSESTATE
extern const DIDATAFORMAT c_dfDIMouse2;     // DIMOUSESTATE2
extern const DIDATAFORMAT c_dfDIJoystick;   // DIJOYSTATE
extern const DIDATAFORMAT c_dfDIJoystick2;  // DIJOYSTATE2

// Mouse axes are relative: the movement since the previous read. The wheel counts 120 per notch.
typedef struct DIMOUSESTATE {
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[4];
} DIMOUSESTATE, *LPDIMOUSESTATE;

// Begins exactly like DIMOUSESTATE. GetDeviceState fills this larger one and copies only the first
// 16 bytes for the smaller format, so the fields up to the fourth button must keep their places.
typedef struct DIMOUSESTATE2 {
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[8];
} DIMOUSESTATE2, *LPDIMOUSESTATE2;

typedef struct DIJOYSTATE {
    LONG lX;
    LONG lY;
    LONG lZ;
    LONG lRx;
    LONG lRy;
    LONG lRz;
    // The seventh and eighth axis of the device, at offsets 24 and 28.
    LONG rglSlider[2];
    // The value 0 means up, so test for 0xFFFFFFFF, not for 0, to find a centred hat. A hat the
    // device lacks also reads 0xFFFFFFFF.
    DWORD rgdwPOV[4];     // hundredths of a degree clockwise from up; 0xFFFFFFFF when centred
    BYTE rgbButtons[32];
} DIJOYSTATE, *LPDIJOYSTATE;

// The first 80 bytes match DIJOYSTATE, whose 32 buttons are the first 32 of the 128 here. Reads
// for the smaller format depend on this.
typedef struct DIJOYSTATE2 {
    LONG lX;
    LONG lY;
    LONG lZ;
    LONG lRx;
    LONG lRy;
    LONG lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE rgbButtons[128];
    // This field and those after it are always 0 in a read; only positions, hats and buttons are
    // filled in.
    LONG lVX, lVY, lVZ, lVRx, lVRy, lVRz;
    LONG rglVSlider[2];
    LONG lAX, lAY, lAZ, lARx, lARy, lARz;
    LONG rglASlider[2];
    LONG lFX, lFY, lFZ, lFRx, lFRy, lFRz;
    LONG rglFSlider[2];
} DIJOYSTATE2, *LPDIJOYSTATE2;

// Three 4-byte axes plus 4 or 8 buttons. The sizes serve as dwDataSize and as copy lengths, so
// padding or a wider LONG must stop the build.
static_assert(sizeof(DIMOUSESTATE) == 16 && sizeof(DIMOUSESTATE2) == 20);
// 32 bytes of axes, 16 of hats and 32 buttons make 80; with 128 buttons and 24 more LONGs it is 32
// + 16 + 128 + 96 = 272.
static_assert(sizeof(DIJOYSTATE) == 80 && sizeof(DIJOYSTATE2) == 272);

// ---- keyboard scan codes -----------------------------------------------------------------------------
#define DIK_ESCAPE      0x01
#define DIK_1           0x02
#define DIK_2           0x03
#define DIK_3           0x04
#define DIK_4           0x05
#define DIK_5           0x06
#define DIK_6           0x07
#define DIK_7           0x08
#define DIK_8           0x09
#define DIK_9           0x0A
// Follows 9, as on the key row, so a digit's code is digit + 1 only for 1 to 9.
#define DIK_0           0x0B
#define DIK_MINUS       0x0C
#define DIK_EQUALS      0x0D
#define DIK_BACK        0x0E
#define DIK_TAB         0x0F
// Letters are numbered by their place on the keyboard, not by the alphabet; a loop from DIK_A to
// DIK_Z would run over other keys.
#define DIK_Q           0x10
#define DIK_W           0x11
#define DIK_E           0x12
#define DIK_R           0x13
#define DIK_T           0x14
#define DIK_Y           0x15
#define DIK_U           0x16
#define DIK_I           0x17
#define DIK_O           0x18
#define DIK_P           0x19
#define DIK_LBRACKET    0x1A
#define DIK_RBRACKET    0x1B
#define DIK_RETURN      0x1C
#define DIK_LCONTROL    0x1D
#define DIK_A           0x1E
#define DIK_S           0x1F
#define DIK_D           0x20
#define DIK_F           0x21
#define DIK_G           0x22
#define DIK_H           0x23
#define DIK_J           0x24
#define DIK_K           0x25
#define DIK_L           0x26
#define DIK_SEMICOLON   0x27
#define DIK_APOSTROPHE  0x28
#define DIK_GRAVE       0x29
#define DIK_LSHIFT      0x2A
#define DIK_BACKSLASH   0x2B
#define DIK_Z           0x2C
#define DIK_X           0x2D
#define DIK_C           0x2E
#define DIK_V           0x2F
#define DIK_B           0x30
#define DIK_N           0x31
#define DIK_M           0x32
#define DIK_COMMA       0x33
#define DIK_PERIOD      0x34
#define DIK_SLASH       0x35
#define DIK_RSHIFT      0x36
#define DIK_MULTIPLY    0x37
#define DIK_LMENU       0x38
#define DIK_SPACE       0x39
#define DIK_CAPITAL     0x3A
#define DIK_F1          0x3B
#define DIK_F2          0x3C
#define DIK_F3          0x3D
#define DIK_F4          0x3E
#define DIK_F5          0x3F
#define DIK_F6          0x40
#define DIK_F7          0x41
#define DIK_F8          0x42
#define DIK_F9          0x43
#define DIK_F10         0x44
#define DIK_NUMPAD7     0x47
#define DIK_NUMPAD8     0x48
#define DIK_NUMPAD9     0x49
#define DIK_SUBTRACT    0x4A
#define DIK_NUMPAD4     0x4B
#define DIK_NUMPAD5     0x4C
#define DIK_NUMPAD6     0x4D
#define DIK_ADD         0x4E
#define DIK_NUMPAD1     0x4F
#define DIK_NUMPAD2     0x50
#define DIK_NUMPAD3     0x51
#define DIK_NUMPAD0     0x52
#define DIK_DECIMAL     0x53
// Does not follow F10 (0x44), so F1 to F12 are no single run of codes.
#define DIK_F11         0x57
#define DIK_F12         0x58
// From here on the codes have bit 0x80 set, marking the second key of a pair: 0x9C is DIK_RETURN
// (0x1C) | 0x80. They need the full 256-byte state; a table of 128 would be overrun.
#define DIK_NUMPADENTER 0x9C
#define DIK_RCONTROL    0x9D
#define DIK_DIVIDE      0xB5
#define DIK_RMENU       0xB8
#define DIK_HOME        0xC7
#define DIK_UP          0xC8
#define DIK_PRIOR       0xC9
#define DIK_LEFT        0xCB
#define DIK_RIGHT       0xCD
#define DIK_END         0xCF
#define DIK_DOWN        0xD0
#define DIK_NEXT        0xD1
#define DIK_INSERT      0xD2
#define DIK_DELETE      0xD3
#define DIK_LWIN        0xDB
#define DIK_RWIN        0xDC

// ---- interfaces ------------------------------------------------------------------------------------
struct IDirectInputDevice8A : IUnknown {
    // Compares the pointer, not the contents: pass the address of a c_df format that suits the
    // device. Required before Acquire.
    virtual HRESULT SetDataFormat(LPCDIDATAFORMAT format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) = 0;
    virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, DWORD flags) = 0;
    // Only DIPROP_RANGE on a joystick is supported. It may be called while the device is acquired
    // and affects the following reads.
    virtual HRESULT SetProperty(REFGUID property, LPCDIPROPHEADER header) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT Poll() = 0;
    // Reading a mouse uses up its movement, so two readers of one device object would each see
    // only part of it.
    virtual HRESULT GetDeviceState(DWORD size, LPVOID data) = 0;
};

struct IDirectInputDevice8W : IUnknown {
    virtual HRESULT SetDataFormat(LPCDIDATAFORMAT format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) = 0;
    virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW callback, LPVOID ref, DWORD flags) = 0;
    virtual HRESULT SetProperty(REFGUID property, LPCDIPROPHEADER header) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT Poll() = 0;
    virtual HRESULT GetDeviceState(DWORD size, LPVOID data) = 0;
};

// Callbacks may create devices; the enumeration holds no lock while it calls them.
struct IDirectInput8A : IUnknown {
    // On success the caller owns one reference to the device. On failure *device is null, provided
    // device itself was not null.
    virtual HRESULT CreateDevice(REFGUID instance, IDirectInputDevice8A** device, LPUNKNOWN outer) = 0;
    virtual HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref, DWORD flags) = 0;
};

struct IDirectInput8W : IUnknown {
    virtual HRESULT CreateDevice(REFGUID instance, IDirectInputDevice8W** device, LPUNKNOWN outer) = 0;
    virtual HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKW callback, LPVOID ref, DWORD flags) = 0;
};

typedef IDirectInput8A* LPDIRECTINPUT8A;
typedef IDirectInput8W* LPDIRECTINPUT8W;
typedef IDirectInputDevice8A* LPDIRECTINPUTDEVICE8A;
typedef IDirectInputDevice8W* LPDIRECTINPUTDEVICE8W;

#ifdef UNICODE
// The neutral names follow the includer's UNICODE setting. Interface, callback, record and IID
// switch together, so a callback written with neutral names fits the neutral interface.
typedef IDirectInput8W IDirectInput8;
typedef IDirectInputDevice8W IDirectInputDevice8;
typedef DIDEVICEINSTANCEW DIDEVICEINSTANCE;
typedef DIDEVICEOBJECTINSTANCEW DIDEVICEOBJECTINSTANCE;
typedef LPDIENUMDEVICESCALLBACKW LPDIENUMDEVICESCALLBACK;
typedef LPDIENUMDEVICEOBJECTSCALLBACKW LPDIENUMDEVICEOBJECTSCALLBACK;
#define IID_IDirectInput8 IID_IDirectInput8W
#else
typedef IDirectInput8A IDirectInput8;
typedef IDirectInputDevice8A IDirectInputDevice8;
typedef DIDEVICEINSTANCEA DIDEVICEINSTANCE;
typedef DIDEVICEOBJECTINSTANCEA DIDEVICEOBJECTINSTANCE;
typedef LPDIENUMDEVICESCALLBACKA LPDIENUMDEVICESCALLBACK;
typedef LPDIENUMDEVICEOBJECTSCALLBACKA LPDIENUMDEVICEOBJECTSCALLBACK;
#define IID_IDirectInput8 IID_IDirectInput8A
#endif
typedef IDirectInput8* LPDIRECTINPUT8;
typedef IDirectInputDevice8* LPDIRECTINPUTDEVICE8;
typedef const DIDEVICEINSTANCE* LPCDIDEVICEINSTANCE;
typedef const DIDEVICEOBJECTINSTANCE* LPCDIDEVICEOBJECTINSTANCE;

// version must be DIRECTINPUT_VERSION; riid IID_IDirectInput8A or IID_IDirectInput8W.
HRESULT WINAPI DirectInput8Create(HINSTANCE instance, DWORD version, REFIID riid, LPVOID* out, LPUNKNOWN outer);
