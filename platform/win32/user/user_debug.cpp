// Debugger output and message boxes.
#include "user_internal.h"

#include <cstdio>
#include <cstring>

void OutputDebugStringA(LPCSTR text)
{
    if (!text) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "Message", text ? text : "");
    std::fflush(stderr);
    // A box needs a screen; headless (the dummy driver) the text on standard error is all.
    if (win32user::ensureVideo()) {
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0) {
            Uint32 flags = (type & 0xF0u) == MB_ICONERROR ? SDL_MESSAGEBOX_ERROR
                           : (type & 0xF0u) == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                              : SDL_MESSAGEBOX_INFORMATION;
            SDL_ShowSimpleMessageBox(flags, caption ? caption : "", text ? text : "", nullptr);
        }
    }
    return IDOK;
}
