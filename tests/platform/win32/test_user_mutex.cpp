// The named single-instance mutex, within one process and across two.
#include <gtest/gtest.h>

#include <spawn.h>
#include <string>
#include <sys/wait.h>

#include "windows.h"

extern char** environ;

namespace {

// Runs the helper, which creates the named mutex and exits 3 when it already existed, 0 when
// it made it.
int childResult(const char* name)
{
    const char* argv[] = {TW_MUTEX_CHILD, name, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, TW_MUTEX_CHILD, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UserMutex, SecondInstanceSeesTheRunningOne)
{
    const char* name = "TARNWICK_RUNNING_MUTEX";
    HANDLE first = CreateMutexA(nullptr, TRUE, name);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(childResult(name), 3);

    // A second create in the same process finds the same object.
    HANDLE again = CreateMutexA(nullptr, TRUE, name);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(again));
    EXPECT_EQ(childResult(name), 3);  // still held by the first handle

    EXPECT_TRUE(CloseHandle(first));
    EXPECT_EQ(childResult(name), 0);  // gone with its last handle
}

TEST(UserMutex, NamesDoNotCollide)
{
    HANDLE a = CreateMutexA(nullptr, TRUE, "tw test/mutex a");
    ASSERT_NE(a, nullptr);
    HANDLE b = CreateMutexA(nullptr, TRUE, "tw test_mutex a");  // same safe spelling, other name
    ASSERT_NE(b, nullptr);
    EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(a);
    CloseHandle(b);
}

}  // namespace
