// The program's entry point as the platform calls it.
#pragma once

#include <string>

#include "windows.h"

// Refuses a second instance (0), splits the command line into words, runs the framework window and
// the message loop. 1 once the loop has ended; 2 when the window could not start (no graphics device).
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

// The command-line text for a program's arguments (the program name not included): words joined
// by blanks, a word with a blank, tab or line feed in double quotes.
std::string joinArguments(int argumentCount, char** arguments);
