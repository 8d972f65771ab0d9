#include "WinMain.h"

#include <cstdio>
#include <cstring>

#include "engine/framework/FWWindow.h"
#include "foundation/IEngine.h"
#include "steam_standin.h"

std::string joinArguments(int argumentCount, char** arguments)
{
    std::string line;
    for (int i = 0; i < argumentCount; ++i) {
        if (i > 0) line += ' ';
        const char* word = arguments[i] ? arguments[i] : "";
        if (std::strpbrk(word, " \t\n") || !word[0])
            line += std::string("\"") + word + "\"";
        else
            line += word;
    }
    return line;
}

std::string runningMutexName()
{
    // One copy per player: the platform client's user, as its stand-in picks it (an explicit id,
    // else the persona, else the login name).
    const SteamStandIn::ClientSettings settings = SteamStandIn::settingsFromEnvironment();
    std::string name = "TARNWICK_RUNNING_MUTEX";
    if (settings.userId != 0)
        name += "@id:" + std::to_string(settings.userId);
    else if (!settings.persona.empty())
        name += "@" + settings.persona;
    return name;
}

int WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    // The handle stays open: the mutex lives as long as the process.
    CreateMutexA(nullptr, TRUE, runningMutexName().c_str());
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // Said in a box, so that a player who started it from the desktop sees it too (headless the
        // box is only its text on standard error).
        MessageBoxA(nullptr,
                    "The game already runs for this player. A second player on this machine starts it with "
                    "another TARNWICK_STEAM_PERSONA.",
                    "Tarnwick", MB_OK | MB_ICONERROR);
        return ALREADY_RUNNING_EXIT_CODE;
    }

    const int32_t slots = commandLineSlots(commandLine);
    char** words = new char*[static_cast<size_t>(slots)]();
    const int32_t count = splitCommandLine(commandLine, words, slots);

    FWApplication* application = FWApplication::current();
    const FWWindowSettings settings = application ? application->windowSettings : FWWindowSettings{};
    const FWApplicationInfo info = application ? application->applicationInfo : FWApplicationInfo{};
    auto* window = new FWD3DWindow(count, words, settings, info, nullptr);

    MSG message{};
    for (;;) {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!GetMessageA(&message, nullptr, 0, 0) || message.message == WM_QUIT) break;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else {
            window->idle();
            window->tick();
        }
    }
    const bool startFailed = window->startFailed();
    delete window;
    delete[] words;
    const std::string problem = IEngine::takeDataProblem();
    if (!problem.empty()) {
        // The game stopped in order, but not because the player asked: say so where a player sees it.
        const std::string text =
            "The game cannot run on its data: " + problem + ". Build or install the game's data again.";
        MessageBoxA(nullptr, text.c_str(), "Tarnwick", MB_OK | MB_ICONERROR);
        return DAMAGED_DATA_EXIT_CODE;
    }
    return startFailed ? 2 : 0;
}
