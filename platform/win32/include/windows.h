// The Windows API as this program uses it, served by our Linux stand-in.
// Each part of the API lives in its own header; this one gathers what exists.
#pragma once

#include "win32_types.h"
#if __has_include("win32_kernel.h")
#include "win32_kernel.h"
#endif
#if __has_include("win32_file.h")
#include "win32_file.h"
#endif
#if __has_include("win32_user.h")
#include "win32_user.h"
#endif
#if __has_include("win32_registry.h")
#include "win32_registry.h"
#endif
#if __has_include("win32_crypt.h")
#include "win32_crypt.h"
#endif
