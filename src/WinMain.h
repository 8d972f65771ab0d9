// The program's entry point as the platform calls it.
#pragma once

#include <string>

#include "windows.h"

// The exit code of a copy that did not start because the same player's game already runs.
constexpr int ALREADY_RUNNING_EXIT_CODE = 3;
// The exit code of a run that stopped because data it cannot run without was missing or damaged.
constexpr int DAMAGED_DATA_EXIT_CODE = 4;

// Refuses a second copy for the same player (saying why; ALREADY_RUNNING_EXIT_CODE), splits the
// command line into words, runs the framework window and the message loop. 0 once the loop has
// ended; 2 when the window could not start (no graphics device); DAMAGED_DATA_EXIT_CODE, said in a
// box, when missing or damaged data stopped the game (IEngine::stopForData).
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

// The command-line text for a program's arguments (the program name not included): words joined
// by blanks, a word with a blank, tab or line feed in double quotes.
std::string joinArguments(int argumentCount, char** arguments);

// The single-instance mutex's name, scoped to the platform client's user of this process.
std::string runningMutexName();
