// Details shared between the kernel stand-in's sources (and its tests).
#pragma once

#include "windows.h"

namespace Win32Kernel {

// Processors this process may run on (at least 1), and the mask of that many low bits.
DWORD processorCount();
DWORD_PTR processAffinityMask();

// The stack size a thread really gets for a CreateThread request: 0 keeps the system default,
// anything else is raised to the system minimum (and at least 64 KiB) and rounded to pages.
size_t threadStackSize(SIZE_T requested);

} // namespace Win32Kernel
