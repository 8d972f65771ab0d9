// The registry stand-in answers that nothing is set.
#include <gtest/gtest.h>

#include "windows.h"

// Asks for a key and a value that must be missing and checks that the outputs fit that answer.
TEST(Registry, DebugRuntimeValueIsAbsent)
{
    // Starts non-null to prove that the failed open clears it.
    HKEY key = reinterpret_cast<HKEY>(static_cast<intptr_t>(1));
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Direct3D", 0, KEY_READ, &key),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(key, nullptr);
    DWORD value = 5, size = sizeof(value), type = 0;
    EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "LoadDebugRuntime", nullptr, &type,
                               reinterpret_cast<LPBYTE>(&value), &size),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    // A failed query must leave the caller's data alone.
    EXPECT_EQ(value, 5u);
    EXPECT_NE(RegQueryValueExA(nullptr, "LoadDebugRuntime", nullptr, &type, nullptr, nullptr),
              static_cast<LSTATUS>(ERROR_SUCCESS));
}
