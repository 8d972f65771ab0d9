// The save service over the platform's remote store: every operation and result code, the write
// check against what was asked, crashes in the middle of a write, cancelling and syncing.

#include "foundation/Services/SystemSaveLoad.h"
#include "tests/platform/steam/steam_test_support.h"

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

using namespace steamtest;

namespace {

// Byte i is the seed plus 7 * i, cut to a char, so bytesOf(3, 'a') gives "aho". Neighbouring bytes
// differ and two different seeds differ at every position, so a shifted, shortened or mixed file
// can't pass for the right one.
std::string bytesOf(size_t n, char seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + static_cast<char>(i * 7));
    return s;
}

// A remote store in memory whose writes can be told to fail, land short or land garbled.
class FakeStorage final : public ISteamRemoteStorage {
public:
    // Fail stores nothing and returns false. Short and Garbled store wrong bytes yet return true,
    // so the service can find them only by comparing what was stored.
    enum class Write { Good, Fail, Short, Garbled };

    std::vector<Write> plan;   // one entry per write, then Good
    // Counts every FileWrite, the failed ones too, and is also the index of the next entry in the
    // plan.
    int writes = 0;
    int deletes = 0;
    // Runs at the start of each FileWrite, on the thread that makes the call.
    std::function<void()> beforeWrite;

    bool FileWrite(const char* name, const void* data, int32 size) override
    {
        // Called before the mutex is taken, so a hook that blocks holds up this write without
        // locking other calls out of the store.
        if (beforeWrite) beforeWrite();
        std::lock_guard lock(mutex_);
        // With a plan of {Fail, Good}, write 0 fails, write 1 lands, and write 2 onwards is past
        // the end and lands too.
        const Write how = writes < static_cast<int>(plan.size()) ? plan[static_cast<size_t>(writes)] : Write::Good;
        ++writes;
        std::string bytes(static_cast<const char*>(data), static_cast<size_t>(size));
        switch (how) {
        // Returns before the map is touched, so an earlier file of that name keeps its old bytes.
        case Write::Fail: return false;
        case Write::Short: bytes.resize(bytes.size() / 2); break;
        // XOR with a nonzero value always changes the byte, while the size stays right: a check of
        // the size alone would miss it. An empty file has no byte to change.
        case Write::Garbled: if (!bytes.empty()) bytes[bytes.size() / 2] ^= 0x5a; break;
        case Write::Good: break;
        }
        files[name] = bytes;
        return true;   // a platform that does not notice
    }
    int32 FileRead(const char* name, void* data, int32 size) override
    {
        std::lock_guard lock(mutex_);
        auto it = files.find(name);
        // A missing file and an empty one both read as 0 bytes; only FileExists tells them apart.
        if (it == files.end() || size <= 0) return 0;
        const size_t n = std::min(it->second.size(), static_cast<size_t>(size));
        std::memcpy(data, it->second.data(), n);
        return static_cast<int32>(n);
    }
    bool FileExists(const char* name) override
    {
        std::lock_guard lock(mutex_);
        asked.emplace_back(name);
        return files.count(name) != 0;
    }
    int32 GetFileSize(const char* name) override
    {
        std::lock_guard lock(mutex_);
        auto it = files.find(name);
        return it == files.end() ? 0 : static_cast<int32>(it->second.size());
    }
    bool FileDelete(const char* name) override
    {
        std::lock_guard lock(mutex_);
        // Counted before the lookup, so a delete of a missing name counts as well.
        ++deletes;
        return files.erase(name) != 0;
    }
    bool GetQuota(uint64* total, uint64* available) override
    {
        // A negative amount means no answer: the outputs are left unwritten and the caller must go
        // by the return value.
        if (availableBytes < 0) return false;
        *total = 1u << 20;
        *available = static_cast<uint64>(availableBytes);
        return true;
    }
    bool IsCloudEnabledForAccount() override { return true; }
    bool IsCloudEnabledForApp() override { return true; }

    int64_t availableBytes = -1;   // what GetQuota answers; below 0 it does not answer
    std::map<std::string, std::string> files;
    std::vector<std::string> asked;   // FileExists names, in order

private:
    // Guards the map and the counters during calls from the service. The tests read those members
    // directly, without it, once the request they waited for is done.
    std::mutex mutex_;
};

// Runs the service against a started client. The helpers turn a queued request into a plain call:
// queue it, wait for it, return its result code.
class SaveLoadTest : public ClientTest {
protected:
    SaveLoadTest() { start(1001, "Saver"); }

    // Built from the current user's id and data home, so it has to be called while the client is
    // started and follows a change of user.
    std::string remotePath(const char* name) const
    {
        std::ostringstream path;
        path << dataHome() << "/tarnwick/" << SteamUser()->GetSteamID().ConvertToUint64() << "/remote/" << name;
        return path.str();
    }
    // Reads the file system directly, past both service and store. The "<missing>" text keeps a
    // file that can't be opened distinct from an empty one, which gives "".
    std::string onDisk(const char* name) const
    {
        std::ifstream in(remotePath(name), std::ios::binary);
        if (!in) return "<missing>";
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The request lives on this stack frame and the queue gets its address, so the wait must come
    // before the return. For the same reason the buffers that write and read hand over need to
    // last only as long as the call.
    static int32_t run(SystemSaveLoad&, const std::function<void(SaveLoadRequest*)>& queue)
    {
        SaveLoadRequest request;
        queue(&request);
        request.waitDone();
        EXPECT_EQ(request.inProgress.load(), 0);
        return request.getResult();
    }
    static int32_t write(SystemSaveLoad& s, const char* name, const std::string& bytes)
    {
        return run(s, [&](SaveLoadRequest* r) {
            s.requestWrite(nullptr, name, nullptr, "title", nullptr, static_cast<int32_t>(bytes.size()), bytes.data(), r);
        });
    }
    static int32_t read(SystemSaveLoad& s, const char* name, std::string& out, int32_t expected)
    {
        // The buffer gets its full size before its address is handed out. It keeps that size after
        // a short or failed read, so its length says nothing about how much arrived.
        out.assign(static_cast<size_t>(expected), '\0');
        return run(s, [&](SaveLoadRequest* r) { s.requestRead(nullptr, name, expected, out.data(), r); });
    }
    // Fills in a delete request by hand and queues it directly. The copy stops one byte before the
    // end of the name field, leaving room for the terminator.
    static int32_t erase(SystemSaveLoad& s, const char* name)
    {
        return run(s, [&](SaveLoadRequest* r) {
            r->reset();
            r->op = SaveLoadRequest::OP_DELETE;
            std::strncpy(r->fileName, name, sizeof r->fileName - 1);
            s.enqueue(r);
        });
    }
};

TEST_F(SaveLoadTest, WriteReadDeleteThroughThePlatformStoreWithEachResult)
{
    SystemSaveLoadWin32 service;
    const std::string save = bytesOf(36060, 'a');
    EXPECT_EQ(write(service, "SAVE1.SAV", save), SAVELOAD_OK);
    EXPECT_EQ(onDisk("SAVE1.SAV"), save);

    std::string back;
    EXPECT_EQ(read(service, "SAVE1.SAV", back, 36060), SAVELOAD_OK);
    EXPECT_EQ(back, save);
    // The file holds fewer bytes than the caller expects.
    EXPECT_EQ(read(service, "SAVE1.SAV", back, 40000), SAVELOAD_READ_SHORT);
    EXPECT_EQ(read(service, "SAVE2.SAV", back, 100), SAVELOAD_FILE_MISSING);
    EXPECT_EQ(write(service, "EMPTY.SAV", ""), SAVELOAD_OK);
    // An empty file was just written with success, yet reading it back gives the same result as no
    // file at all.
    EXPECT_EQ(read(service, "EMPTY.SAV", back, 100), SAVELOAD_FILE_MISSING);

    EXPECT_EQ(erase(service, "SAVE1.SAV"), SAVELOAD_OK);
    EXPECT_EQ(onDisk("SAVE1.SAV"), "<missing>");
    // A second delete finds nothing and says so; it does not count as success.
    EXPECT_EQ(erase(service, "SAVE1.SAV"), SAVELOAD_FILE_MISSING);
    // The platform refuses names that would leave the store: reported as a failed write.
    EXPECT_EQ(write(service, "../GAME.SAV", save), SAVELOAD_WRITE_FAILED);
}

// The start-up queues a delete without a file to see the worker run: it ends missing, and the
// store is never asked about a name it would refuse.
TEST_F(SaveLoadTest, ARequestWithoutAFileEndsMissingWithoutAskingTheStore)
{
    FakeStorage store;
    SystemSaveLoadWin32 service(&store);
    std::string back;
    EXPECT_EQ(erase(service, ""), SAVELOAD_FILE_MISSING);
    EXPECT_EQ(read(service, "", back, 16), SAVELOAD_FILE_MISSING);
    // Unlike the read and the delete, a write without a name is reported as failed, not as
    // missing.
    EXPECT_EQ(write(service, "", "bytes"), SAVELOAD_WRITE_FAILED);
    EXPECT_TRUE(store.asked.empty());
    EXPECT_EQ(store.writes, 0);
    EXPECT_EQ(store.deletes, 0);
}

TEST_F(SaveLoadTest, SyncIsDoneOnlyAfterEveryEarlierRequest)
{
    SystemSaveLoadWin32 service;
    std::vector<std::string> saves;
    // Sized once and never grown, because the queue holds the address of each element.
    std::vector<SaveLoadRequest> writes(8);
    // All the saves are made before the first data pointer is handed out, since growing the vector
    // moves the strings. Each has its own size and seed.
    for (size_t i = 0; i < writes.size(); ++i) saves.push_back(bytesOf(4000 + i, static_cast<char>('A' + i)));
    for (size_t i = 0; i < writes.size(); ++i) {
        // This string ends with each pass of the loop while the write may still be queued, so the
        // test relies on the service keeping its own copy of the name.
        const std::string name = "SAVE" + std::to_string(i) + ".SAV";
        service.requestWrite(nullptr, name.c_str(), nullptr, "", nullptr, static_cast<int32_t>(saves[i].size()),
                             saves[i].data(), &writes[i]);
    }
    SaveLoadRequest sync;
    service.requestSync(nullptr, &sync);
    EXPECT_EQ(sync.getOp(), SaveLoadRequest::OP_SYNC);
    // Only the sync is waited for. The writes are then checked without a wait of their own, which
    // is what shows that they were finished first.
    sync.waitDone();
    EXPECT_TRUE(sync.succeeded());
    for (const SaveLoadRequest& w : writes) EXPECT_TRUE(w.succeeded());
    EXPECT_FALSE(service.isBusy());
}

// "No room" only for lack of room: a quota short of the file says so; a store on a file system
// that reports no free blocks for another reason (a read-only pseudo file system) is a plain
// write failure.
TEST_F(SaveLoadTest, OnlyAStoreShortOfRoomSaysNoRoom)
{
    struct Case {
        const char* what;
        std::string dataHome;
        uint64 quotaBytes;
        int32_t result;
    } cases[] = {
        {"a quota short of the file", dataHome(), 4095, SAVELOAD_NO_ROOM},
        {"a store under /proc", "/proc", 0, SAVELOAD_WRITE_FAILED},
        {"a store with room", dataHome(), 4096, SAVELOAD_OK},
    };
    // 4096 bytes against quotas of 4095 and 4096: one byte too few is no room, an exact fit is
    // enough.
    const std::string save = bytesOf(4096, 's');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SteamStandIn::ClientSettings settings = settingsFor(1002, "Roomy");
        settings.dataHome = c.dataHome;
        settings.remoteQuotaBytes = c.quotaBytes;
        // Restarts the client with this case's settings before the service is made, so that the
        // write goes to the store under test.
        start(settings);
        SystemSaveLoadWin32 service;
        EXPECT_EQ(write(service, "SAVE0.SAV", save), c.result);
    }
}

TEST_F(SaveLoadTest, ACrashAtEachStepOfAWriteLeavesTheOldOrTheNewSaveWhole)
{
    const std::string oldSave = bytesOf(6008, 'o');
    const std::string newSave = bytesOf(6008, 'n');
    for (int step = 1; step <= SteamStandIn::kDurableWriteSteps; ++step) {
        SCOPED_TRACE(step);
        // What a process that died inside the first write would have left: looked at right after it.
        std::string left;
        // Forwards to the real store and lets the test look at the disk between the first write
        // and the repeat, which would otherwise cover up what the crash left.
        struct Spy final : ISteamRemoteStorage {
            ISteamRemoteStorage* real;
            std::function<void()> afterFirstWrite;
            int writes = 0;
            bool FileWrite(const char* n, const void* d, int32 s) override
            {
                const bool ok = real->FileWrite(n, d, s);
                // The look happens before the result goes back to the service, so the second write
                // can't have begun.
                if (writes++ == 0) afterFirstWrite();
                return ok;
            }
            int32 FileRead(const char* n, void* d, int32 s) override { return real->FileRead(n, d, s); }
            bool FileExists(const char* n) override { return real->FileExists(n); }
            int32 GetFileSize(const char* n) override { return real->GetFileSize(n); }
            bool FileDelete(const char* n) override { return real->FileDelete(n); }
            bool GetQuota(uint64* a, uint64* b) override { return real->GetQuota(a, b); }
            bool IsCloudEnabledForAccount() override { return true; }
            bool IsCloudEnabledForApp() override { return true; }
        } spy;
        spy.real = SteamRemoteStorage();
        spy.afterFirstWrite = [&] { left = onDisk("GAME.SAV"); };

        SystemSaveLoadWin32 plain;
        // The old save is laid down before the crash step is set, so the interruption hits the new
        // save and not this one.
        ASSERT_EQ(write(plain, "GAME.SAV", oldSave), SAVELOAD_OK);
        SystemSaveLoadWin32 service(&spy);
        SteamStandIn::setWriteCrashStep(step);
        EXPECT_EQ(write(service, "GAME.SAV", newSave), SAVELOAD_OK);
        // Both saves have 6008 bytes and differ at every position, so any mixture equals neither.
        // A plain true-or-false check keeps a failure from printing thousands of bytes.
        EXPECT_TRUE(left == oldSave || left == newSave) << "left " << left.size() << " bytes";
        // The interrupted write reports failure, so the service wrote once more.
        EXPECT_EQ(spy.writes, 2);
        EXPECT_EQ(onDisk("GAME.SAV"), newSave);
    }
}

TEST(SaveLoadWriteCheck, ComparesSizeAndBytesWithTheRequestAndReportsTheLastWrite)
{
    using W = FakeStorage::Write;
    struct Case {
        const char* what;
        std::vector<W> plan;
        int32_t result;
        int writes;
    } cases[] = {
        {"good", {W::Good}, SAVELOAD_OK, 1},
        {"short, then good", {W::Short, W::Good}, SAVELOAD_OK, 2},
        {"garbled (same size), then good", {W::Garbled, W::Good}, SAVELOAD_OK, 2},
        {"failed, then good", {W::Fail, W::Good}, SAVELOAD_OK, 2},
        {"good first try is not repeated", {W::Good, W::Fail}, SAVELOAD_OK, 1},
        {"garbled twice", {W::Garbled, W::Garbled}, SAVELOAD_WRITE_FAILED, 2},
        {"short, then failed", {W::Short, W::Fail}, SAVELOAD_WRITE_FAILED, 2},
    };
    // 396 bytes: a short write stores 198 of them, a garbled one changes the byte at index 198.
    const std::string save = bytesOf(132 * 3, 'g');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeStorage store;
        store.plan = c.plan;
        // Declared after the store it points to, so it is destroyed first.
        SystemSaveLoadWin32 service(&store);
        SaveLoadRequest request;
        service.requestWrite(nullptr, "GAME.SAV", nullptr, "", nullptr, static_cast<int32_t>(save.size()), save.data(),
                             &request);
        request.waitDone();
        EXPECT_EQ(request.getResult(), c.result);
        // Tells a repeat from a first success, which the result alone can't: a bad first write
        // costs exactly one more, and a second bad one ends the request.
        EXPECT_EQ(store.writes, c.writes);
        // The store replaces files whole: nothing is deleted on the way.
        EXPECT_EQ(store.deletes, 0);
    }
}

// Only a write that fails while the store has no room for the file says so; a store that does
// not answer, or that has room, keeps the plain write failure.
TEST(SaveLoadWriteCheck, AFailedWriteIntoAFullStoreReportsNoRoom)
{
    using W = FakeStorage::Write;
    const std::string save = bytesOf(4096, 'q');
    struct Case {
        const char* what;
        int64_t available;
        std::vector<W> plan;
        int32_t result;
    } cases[] = {
        {"full store", 100, {W::Fail, W::Fail}, SAVELOAD_NO_ROOM},
        {"one byte short", 4095, {W::Fail, W::Fail}, SAVELOAD_NO_ROOM},
        {"room for it", 4096, {W::Fail, W::Fail}, SAVELOAD_WRITE_FAILED},
        {"garbled with room", 1 << 20, {W::Garbled, W::Garbled}, SAVELOAD_WRITE_FAILED},
        {"no quota answer", -1, {W::Fail, W::Fail}, SAVELOAD_WRITE_FAILED},
        {"full store, second write lands", 0, {W::Fail, W::Good}, SAVELOAD_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeStorage store;
        store.plan = c.plan;
        // Changes only what GetQuota answers. FileWrite never looks at it, so the plan alone
        // decides which writes fail, and a write can land with 0 bytes available.
        store.availableBytes = c.available;
        SystemSaveLoadWin32 service(&store);
        SaveLoadRequest request;
        service.requestWrite(nullptr, "SAVE0.SAV", nullptr, "", nullptr, static_cast<int32_t>(save.size()), save.data(),
                             &request);
        request.waitDone();
        EXPECT_EQ(request.getResult(), c.result);
    }
}

TEST(SaveLoadQueue, CancelledRequestsEndDoneWithTheCancelResult)
{
    FakeStorage store;
    std::mutex gateMutex;
    std::condition_variable gate;
    bool inside = false, open = false;
    // Holds the first write inside the store until the test opens the gate, so the later requests
    // are sure to be still queued when they are cancelled. Waiting releases gateMutex, which lets
    // the test take it to change the flag.
    store.beforeWrite = [&] {
        std::unique_lock lock(gateMutex);
        inside = true;
        gate.notify_all();
        gate.wait(lock, [&] { return open; });
    };
    SystemSaveLoadWin32 service(&store);
    const std::string save = bytesOf(64, 'c');
    SaveLoadRequest first, second, third;
    service.requestWrite(nullptr, "A.SAV", nullptr, "", nullptr, 64, save.data(), &first);
    {
        std::unique_lock lock(gateMutex);
        // Without this wait the cancel might come while the first request is still queued and end
        // it too.
        gate.wait(lock, [&] { return inside; });
    }
    service.requestWrite(nullptr, "B.SAV", nullptr, "", nullptr, 64, save.data(), &second);
    // The null buffer is never filled, because this read is cancelled before its turn comes.
    service.requestRead(nullptr, "A.SAV", 64, nullptr, &third);
    service.cancelPending();

    // Nobody waits for ever on a request that will never be served.
    second.waitDone();
    third.waitDone();
    // These checks must not leave the test early: until the gate opens, the first write stays
    // blocked.
    EXPECT_EQ(second.getResult(), SAVELOAD_CANCELLED);
    EXPECT_EQ(third.getResult(), SAVELOAD_CANCELLED);
    EXPECT_FALSE(second.succeeded());
    // The request being served is not touched.
    EXPECT_FALSE(first.isDone());
    {
        std::lock_guard lock(gateMutex);
        // Set under the mutex, so the change can't fall between the hook's test of the flag and
        // its going to sleep, where the notify would be lost.
        open = true;
    }
    gate.notify_all();
    first.waitDone();
    EXPECT_TRUE(first.succeeded());
    // The cancelled write never reached the store.
    EXPECT_EQ(store.files.count("B.SAV"), 0u);
    EXPECT_FALSE(service.isBusy());
}

}  // namespace
