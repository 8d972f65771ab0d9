// Debugger output and message boxes.
#include "user_internal.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

void OutputDebugStringA(LPCSTR text)
{
    if (!text) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}

namespace {

int showWithSdl(const char* caption, const char* text, UINT type)
{
    const Uint32 flags = (type & 0xF0u) == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                         : (type & 0xF0u) == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                            : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, caption, text, nullptr);
    return IDOK;
}

Win32TestHooks::MessageBoxPresenter g_presenter = nullptr;

// A termination request (SIGINT, SIGTERM) that arrived while a box was up. The handler passes the
// signal on to whoever handled it before (SDL turns it into a quit event, which closes the windows
// once the message loop runs again).
std::atomic<int> g_terminationSignal{0};
struct sigaction g_previous[2];
constexpr int kSignals[2] = {SIGINT, SIGTERM};

void onTermination(int signal)
{
    g_terminationSignal.store(signal);
    for (int i = 0; i < 2; ++i) {
        if (kSignals[i] != signal) continue;
        const struct sigaction& before = g_previous[i];
        if (before.sa_flags & SA_SIGINFO) {
            if (before.sa_sigaction) before.sa_sigaction(signal, nullptr, nullptr);
        } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN && before.sa_handler) {
            before.sa_handler(signal);
        }
    }
}

bool passedOnToAHandler(int signal)
{
    for (int i = 0; i < 2; ++i)
        if (kSignals[i] == signal)
            return (g_previous[i].sa_flags & SA_SIGINFO) ||
                   (g_previous[i].sa_handler != SIG_DFL && g_previous[i].sa_handler != SIG_IGN);
    return false;
}

// A box waits for a person; a termination request must still end the program. The box therefore
// runs beside the caller, which returns IDCANCEL as soon as such a request arrives (the box is left
// to go with the process).
int showUntilAnswerOrTermination(Win32TestHooks::MessageBoxPresenter presenter, const char* caption, const char* text,
                                 UINT type)
{
    struct Box {
        std::atomic<bool> answered{false};
        std::atomic<int> answer{IDOK};
        std::string caption, text;
    };
    auto box = std::make_shared<Box>();
    box->caption = caption;
    box->text = text;
    g_terminationSignal.store(0);
    struct sigaction handler{};
    handler.sa_handler = &onTermination;
    sigemptyset(&handler.sa_mask);
    for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &handler, &g_previous[i]);
    std::thread([box, presenter, type] {
        box->answer.store(presenter(box->caption.c_str(), box->text.c_str(), type));
        box->answered.store(true);
    }).detach();
    while (!box->answered.load() && g_terminationSignal.load() == 0) SDL_Delay(10);
    for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    const int signal = g_terminationSignal.load();
    if (signal == 0) return box->answer.load();
    // Nobody else handles it: the request takes its default course now that the box is out of the way.
    if (!passedOnToAHandler(signal)) std::raise(signal);
    return IDCANCEL;
}

}  // namespace

void Win32TestHooks::setMessageBoxPresenter(MessageBoxPresenter presenter) { g_presenter = presenter; }

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "Message", text ? text : "");
    std::fflush(stderr);
    Win32TestHooks::MessageBoxPresenter presenter = g_presenter;
    if (!presenter) {
        // A box needs a screen; headless (the dummy driver, no display) the text on standard error
        // is all, and the call returns at once.
        if (!win32user::ensureVideo()) return IDOK;
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0) return IDOK;
        presenter = &showWithSdl;
    }
    return showUntilAnswerOrTermination(presenter, caption ? caption : "", text ? text : "", type);
}
