// The user's remote file store: round trips, refused names, threads and interrupted writes.

#include "steam_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>

using namespace steamtest;
using SteamStandIn::Client;

namespace {

std::string readAll(const char* name)
{
    const int32 size = SteamRemoteStorage()->GetFileSize(name);
    std::string data(static_cast<size_t>(size), '\0');
    if (size > 0) data.resize(static_cast<size_t>(SteamRemoteStorage()->FileRead(name, data.data(), size)));
    return data;
}

bool write(const char* name, const std::string& data)
{
    return SteamRemoteStorage()->FileWrite(name, data.data(), static_cast<int32>(data.size()));
}

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.emplace_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

}  // namespace

class SteamRemoteStorageTest : public ClientTest {};

TEST_F(SteamRemoteStorageTest, WriteReadExistsSizeDelete)
{
    start(3001, "saver");
    ISteamRemoteStorage* rs = SteamRemoteStorage();
    EXPECT_FALSE(rs->FileExists("profile0.sav"));
    EXPECT_EQ(rs->GetFileSize("profile0.sav"), 0);
    char buffer[64] = {};
    EXPECT_EQ(rs->FileRead("profile0.sav", buffer, sizeof buffer), 0);
    EXPECT_FALSE(rs->FileDelete("profile0.sav"));

    const std::string data("first save, with\0a zero inside", 30);
    ASSERT_TRUE(write("profile0.sav", data));
    EXPECT_TRUE(rs->FileExists("profile0.sav"));
    EXPECT_EQ(rs->GetFileSize("profile0.sav"), static_cast<int32>(data.size()));
    EXPECT_EQ(readAll("profile0.sav"), data);
    EXPECT_EQ(rs->FileRead("profile0.sav", buffer, 5), 5);   // a short buffer gets the start
    EXPECT_EQ(std::string(buffer, 5), "first");
    EXPECT_EQ(rs->FileRead("profile0.sav", buffer, sizeof buffer), static_cast<int32>(data.size()));

    ASSERT_TRUE(write("profile0.sav", "second"));
    EXPECT_EQ(readAll("profile0.sav"), "second");

    ASSERT_TRUE(write("empty.sav", ""));
    EXPECT_TRUE(rs->FileExists("empty.sav"));
    EXPECT_EQ(rs->GetFileSize("empty.sav"), 0);

    uint64 total = 0, available = 0;
    ASSERT_TRUE(rs->GetQuota(&total, &available));
    EXPECT_EQ(total - available, 6u);

    EXPECT_TRUE(rs->FileDelete("profile0.sav"));
    EXPECT_FALSE(rs->FileExists("profile0.sav"));
    EXPECT_FALSE(rs->FileDelete("profile0.sav"));
}

TEST_F(SteamRemoteStorageTest, EachUserHasOwnStore)
{
    Client* a = start(3001, "alpha");
    ASSERT_TRUE(write("slot.sav", "alpha's"));
    Client* b = start(3002, "beta");
    EXPECT_FALSE(SteamRemoteStorage()->FileExists("slot.sav"));
    ASSERT_TRUE(write("slot.sav", "beta's"));
    SteamStandIn::ScopedClient scope(a);
    EXPECT_EQ(readAll("slot.sav"), "alpha's");
    (void)b;
}

TEST_F(SteamRemoteStorageTest, NamesThatWouldLeaveTheStoreAreRefused)
{
    start(3001, "saver");
    const char* refused[] = {"", "/etc/passwd", "../outside", "..", ".", "a/b", "a\\b", "C:evil", ".hidden",
                             "up..and", "tab\tname"};
    for (const char* name : refused) {
        EXPECT_FALSE(write(name, "x")) << name;
        EXPECT_FALSE(SteamRemoteStorage()->FileExists(name)) << name;
        EXPECT_FALSE(SteamRemoteStorage()->FileDelete(name)) << name;
    }
    EXPECT_FALSE(SteamRemoteStorage()->FileWrite(nullptr, "x", 1));
    EXPECT_FALSE(SteamRemoteStorage()->FileWrite("ok.sav", "x", -1));
    EXPECT_EQ(filesIn(dataHome()), std::vector<std::string>{}) << "something was written";
    EXPECT_TRUE(write("fine-name_1.sav", "x"));
    EXPECT_EQ(filesIn(dataHome()), std::vector<std::string>{"tarnwick"});
}

// Two threads (the save worker and another caller) replace files at once; every read sees one
// whole version.
TEST_F(SteamRemoteStorageTest, WritesFromTwoThreads)
{
    start(3001, "saver");
    ISteamRemoteStorage* rs = SteamRemoteStorage();
    constexpr int kRounds = 25;
    constexpr size_t kSize = 3000;
    auto writer = [rs](char mark, const char* own) {
        for (int i = 0; i < kRounds; ++i) {
            const std::string data(kSize + static_cast<size_t>(i), static_cast<char>(mark + i % 10));
            EXPECT_TRUE(rs->FileWrite("shared.sav", data.data(), static_cast<int32>(data.size())));
            EXPECT_TRUE(rs->FileWrite(own, data.data(), static_cast<int32>(data.size())));
        }
    };
    std::thread first(writer, 'a', "first.sav");
    std::thread second(writer, 'A', "second.sav");
    for (int i = 0; i < kRounds; ++i) {
        std::string data(kSize + kRounds, '\0');
        const int32 n = rs->FileRead("shared.sav", data.data(), static_cast<int32>(data.size()));
        if (n == 0) continue;
        data.resize(static_cast<size_t>(n));
        ASSERT_GE(data.size(), kSize);
        EXPECT_EQ(data.find_first_not_of(data[0]), std::string::npos) << "a torn file was read";
    }
    first.join();
    second.join();
    EXPECT_EQ(readAll("first.sav"), std::string(kSize + kRounds - 1, static_cast<char>('a' + (kRounds - 1) % 10)));
    EXPECT_EQ(readAll("second.sav"), std::string(kSize + kRounds - 1, static_cast<char>('A' + (kRounds - 1) % 10)));
}

// A write that dies at any step leaves the old or the new file whole, and the next process cleans
// up after it.
TEST_F(SteamRemoteStorageTest, InterruptedWriteLeavesOldOrNewFile)
{
    Client* c = start(3001, "saver");
    const std::string oldData(5000, 'o');
    const std::string newData(7000, 'n');
    for (int step = 1; step <= SteamStandIn::kDurableWriteSteps; ++step) {
        SCOPED_TRACE("crash after step " + std::to_string(step));
        ASSERT_TRUE(write("slot.sav", oldData));
        SteamStandIn::setWriteCrashStep(step);
        EXPECT_FALSE(write("slot.sav", newData));
        restart(c);
        const std::string seen = readAll("slot.sav");
        if (step <= 5) EXPECT_EQ(seen, oldData);    // not renamed yet
        else EXPECT_EQ(seen, newData);
    }
    // The switch is spent; writes work again.
    ASSERT_TRUE(write("slot.sav", "after"));
    EXPECT_EQ(readAll("slot.sav"), "after");
}

TEST_F(SteamRemoteStorageTest, LeftoversOfDeadProcessesAreRemovedAtStart)
{
    Client* c = start(3001, "saver");
    ASSERT_TRUE(write("slot.sav", "kept"));
    const std::string folder = dataHome() + "/tarnwick/" + std::to_string(SteamStandIn::userIdOf(c).ConvertToUint64()) +
                               "/remote";
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    const std::string stray = folder + "/.tw-tmp-" + std::to_string(dead) + "-0-slot.sav";
    const int fd = ::open(stray.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    restart(c);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"slot.sav"});
}
