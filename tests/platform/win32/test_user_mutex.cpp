// The named single-instance mutex, within one process and across two.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

// The lock files go to a folder of the test's own, never the machine's (where a game that runs, or
// another test, holds the same names).
class UserMutex : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tw_mutex_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        const char* before = std::getenv("XDG_RUNTIME_DIR");
        previous = before ? before : "";
        hadPrevious = before != nullptr;
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    void TearDown() override
    {
        if (hadPrevious) setenv("XDG_RUNTIME_DIR", previous.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(folder);
    }
    std::string folder, previous;
    bool hadPrevious = false;
};

TEST_F(UserMutex, SecondInstanceSeesTheRunningOne)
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

TEST_F(UserMutex, NamesDoNotCollide)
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
