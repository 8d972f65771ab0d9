// SDL start-up for the user-interface stand-in, shared helpers and the display override.
#include "user_internal.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

namespace win32user {

namespace {

std::once_flag g_videoOnce;
std::atomic<bool> g_videoReady{false};
std::thread::id g_videoThread;

void startVideo()
{
    // The window's close button is one window's WM_CLOSE; SDL must not also announce a quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "video: %s; running without a screen\n", SDL_GetError());
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            std::fprintf(stderr, "video: %s\n", SDL_GetError());
            return;
        }
    }
    g_videoThread = std::this_thread::get_id();
    g_videoReady.store(true, std::memory_order_release);
}

std::map<int, DisplayOverride>& overrides()
{
    static std::map<int, DisplayOverride> table;
    return table;
}

}  // namespace

bool ensureVideo()
{
    std::call_once(g_videoOnce, startVideo);
    return g_videoReady.load(std::memory_order_acquire);
}

bool isVideoThread()
{
    return g_videoReady.load(std::memory_order_acquire) && std::this_thread::get_id() == g_videoThread;
}

std::recursive_mutex& userLock()
{
    static std::recursive_mutex lock;
    return lock;
}

DWORD tickCount()
{
    static const auto start = std::chrono::steady_clock::now();
    auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::string utf16ToUtf8(const char16_t* text)
{
    std::string out;
    if (!text) return out;
    for (size_t i = 0; text[i]; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // a lone surrogate
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        uint32_t c = 0xFFFD;
        size_t extra = 0;
        if (b < 0x80) { c = b; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; }
        ++i;
        for (size_t k = 0; k < extra; ++k, ++i) {
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) { c = 0xFFFD; break; }
            c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c);
        }
    }
    return out;
}

DisplayOverride displayOverride(int displayIndex)
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    auto it = overrides().find(displayIndex);
    return it == overrides().end() ? DisplayOverride{} : it->second;
}

void setDisplayOverride(int displayIndex, DisplayOverride value)
{
    std::lock_guard<std::recursive_mutex> guard(userLock());
    if (value.width <= 0 || value.height <= 0)
        overrides().erase(displayIndex);
    else
        overrides()[displayIndex] = value;
}

bool displayBounds(int displayIndex, SDL_Rect& bounds)
{
    if (!ensureVideo() || displayIndex < 0 || displayIndex >= SDL_GetNumVideoDisplays()) return false;
    if (SDL_GetDisplayBounds(displayIndex, &bounds) != 0) return false;
    DisplayOverride o = displayOverride(displayIndex);
    if (o.width > 0) {
        bounds.w = o.width;
        bounds.h = o.height;
    }
    return true;
}

}  // namespace win32user
