// SDL start-up for the user-interface stand-in, shared helpers and the display override.
#include "user_internal.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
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

// Said once when no display was found and nobody chose a driver: the game would otherwise wait at
// its title for a key that nobody can press, and say nothing. A run that asked for no screen
// (SDL_VIDEODRIVER=dummy, as the tests and roads do) hears nothing.
void sayNoDisplay(const char* reason)
{
    std::fprintf(stderr,
                 "video: no display found (%s): the game runs without a screen, where nobody can see or play it; "
                 "start it on a display, or on a virtual one with `xvfb-run make run`\n",
                 reason);
}

bool isScreenlessDriver(const char* driver)
{
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

void startVideo()
{
    // The window's close button is one window's WM_CLOSE; SDL must not also announce a quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const bool driverChosen = asked && asked[0];
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        const std::string reason = SDL_GetError();
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            const std::string both = reason + "; " + SDL_GetError();
            if (driverChosen)
                std::fprintf(stderr, "video: %s\n", both.c_str());
            else
                sayNoDisplay(both.c_str());
            return;
        }
        if (driverChosen)
            std::fprintf(stderr, "video: %s; running without a screen\n", reason.c_str());
        else
            sayNoDisplay(reason.c_str());
    } else if (!driverChosen && isScreenlessDriver(SDL_GetCurrentVideoDriver())) {
        // SDL falls back to a driver without a screen by itself when it finds no display.
        sayNoDisplay("SDL chose its screenless driver");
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
