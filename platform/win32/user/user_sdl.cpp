// SDL start-up for the user-interface stand-in, shared helpers and the display override.
#include "user_internal.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

namespace win32user {

namespace {

// Function-local so that a caller running before this file's static initialisation (the game's
// application object) finds it ready.
struct VideoState {
    std::once_flag once;
    std::atomic<bool> ready{false};
    std::thread::id thread;
};
VideoState& video()
{
    static VideoState state;
    return state;
}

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
    video().thread = std::this_thread::get_id();
    video().ready.store(true, std::memory_order_release);
}

std::map<int, DisplayOverride>& overrides()
{
    static std::map<int, DisplayOverride> table;
    return table;
}

}  // namespace

bool ensureVideo()
{
    std::call_once(video().once, startVideo);
    return video().ready.load(std::memory_order_acquire);
}

bool isVideoThread()
{
    return video().ready.load(std::memory_order_acquire) && std::this_thread::get_id() == video().thread;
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
