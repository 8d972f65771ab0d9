// The registry: no key exists, so every optional setting takes its default.
#include "win32_registry.h"
#include "win32_kernel.h"

LSTATUS RegOpenKeyExA(HKEY, LPCSTR, DWORD, REGSAM, PHKEY result)
{
    if (result) *result = nullptr;
    return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD)
{
    return static_cast<LSTATUS>(key ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_HANDLE);
}

LSTATUS RegCloseKey(HKEY key)
{
    return static_cast<LSTATUS>(key ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}
