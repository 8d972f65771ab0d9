// Registry look-ups. This program only asks whether optional values are set; our stand-in has no
// registry, so every key is absent and callers take their defaults.
#pragma once

#include "win32_types.h"

typedef LONG LSTATUS;
typedef DWORD REGSAM;
typedef HKEY* PHKEY;

#define HKEY_CLASSES_ROOT   (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER   (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE  (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS          (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

#define KEY_QUERY_VALUE 0x0001u
#define KEY_READ        0x20019u

#define REG_NONE   0u
#define REG_SZ     1u
#define REG_BINARY 3u
#define REG_DWORD  4u

// ERROR_FILE_NOT_FOUND for every key; the out key is set to null.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
// ERROR_FILE_NOT_FOUND (no value exists), or ERROR_INVALID_HANDLE for a null key.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize);
LSTATUS RegCloseKey(HKEY key);
