// WMI as this program uses it: the local "root\cimv2" namespace and its "Win32_PNPEntity"
// instances with their "DeviceID", enough to tell which game controllers are XInput pads.
// Our own Linux stand-in: the instances are the system keyboard and mouse and every attached
// SDL joystick; an SDL game controller's id reads like an XInput pad's
// ("HID\VID_045E&PID_028E&IG_00\..."), any other joystick's has no "IG_".
#pragma once

#include "com_wmi.h"

typedef LONG CIMTYPE;

#define WBEM_S_NO_ERROR  static_cast<HRESULT>(0)
#define WBEM_S_FALSE     static_cast<HRESULT>(1)
#define WBEM_E_FAILED            static_cast<HRESULT>(0x80041001u)
#define WBEM_E_NOT_FOUND         static_cast<HRESULT>(0x80041002u)
#define WBEM_E_INVALID_PARAMETER static_cast<HRESULT>(0x80041008u)
#define WBEM_E_INVALID_NAMESPACE static_cast<HRESULT>(0x8004100Eu)
#define WBEM_E_INVALID_CLASS     static_cast<HRESULT>(0x80041010u)

#define WBEM_INFINITE static_cast<LONG>(0xFFFFFFFFu)
#define WBEM_FLAG_RETURN_IMMEDIATELY 0x10
#define WBEM_FLAG_FORWARD_ONLY       0x20

#define CIM_STRING 8

inline constexpr GUID CLSID_WbemLocator = {0x3c2a9e10, 0x58d4, 0x4f7b, {0xa2, 0x61, 0x0c, 0x9e, 0x77, 0x01, 0x30, 0x5a}};
inline constexpr GUID IID_IWbemLocator = {0x3c2a9e11, 0x58d4, 0x4f7b, {0xa2, 0x61, 0x0c, 0x9e, 0x77, 0x02, 0x30, 0x5a}};
inline constexpr GUID IID_IWbemServices = {0x3c2a9e12, 0x58d4, 0x4f7b, {0xa2, 0x61, 0x0c, 0x9e, 0x77, 0x03, 0x30, 0x5a}};
inline constexpr GUID IID_IEnumWbemClassObject = {0x3c2a9e13, 0x58d4, 0x4f7b, {0xa2, 0x61, 0x0c, 0x9e, 0x77, 0x04, 0x30, 0x5a}};
inline constexpr GUID IID_IWbemClassObject = {0x3c2a9e14, 0x58d4, 0x4f7b, {0xa2, 0x61, 0x0c, 0x9e, 0x77, 0x05, 0x30, 0x5a}};

struct IWbemContext;

struct IWbemClassObject : IUnknown {
    // Fills value (which the caller then clears) with the property; WBEM_E_NOT_FOUND for a
    // property the class does not have.
    virtual HRESULT Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) = 0;
};

struct IEnumWbemClassObject : IUnknown {
    // Hands out up to count objects (each to be released by the caller): WBEM_S_NO_ERROR when
    // count were returned, WBEM_S_FALSE when fewer (0 at the end). timeout: ms or WBEM_INFINITE.
    virtual HRESULT Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) = 0;
};

struct IWbemServices : IUnknown {
    // The instances as they are when called.
    virtual HRESULT CreateInstanceEnum(const BSTR className, LONG flags, IWbemContext* context,
                                       IEnumWbemClassObject** result) = 0;
};

struct IWbemLocator : IUnknown {
    virtual HRESULT ConnectServer(const BSTR networkResource, const BSTR user, const BSTR password,
                                  const BSTR locale, LONG securityFlags, const BSTR authority,
                                  IWbemContext* context, IWbemServices** services) = 0;
};
