// The save service: every saved file lives in the platform's per-user remote store. Callers fill a
// request record they own, queue it, and poll it; one worker thread ("Save/Load Worker") serves the
// queue oldest first.
//
//   SaveLoadRequest request;                       // must outlive the request
//   SystemSaveLoad::getInstance().requestWrite(this, "SAVE1.SAV", nullptr, "", nullptr, size, data, &request);
//   ... each frame: if (request.isDone()) ok = request.succeeded();   // or request.getResult()
//
// A write is read back and compared byte for byte with what was asked; a mismatch is written once
// more, and the result is that of the last write; a write that fails while the store's quota is
// shorter than the file ends SAVELOAD_NO_ROOM. A sync request proves that every request queued
// before it has been served.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "QueueWorker.h"

class ISteamRemoteStorage;

constexpr size_t SAVELOAD_NAME_SIZE = 42;

// Results of a request.
enum SaveLoadResult : int32_t {
    SAVELOAD_OK = 0,
    SAVELOAD_DELETE_FAILED = 1,
    SAVELOAD_WRITE_FAILED = 2,
    SAVELOAD_READ_SHORT = 3,        // the file does not hold the number of bytes expected
    SAVELOAD_FILE_MISSING = 5,      // missing, empty or unreadable
    SAVELOAD_CANCELLED = 6,         // removed from the queue by cancelPending before it was served
    SAVELOAD_NO_ROOM = 7,           // a write failed while the store had no room for it
};

struct SaveLoadRequest {
    enum Op : int32_t { OP_WRITE = 0, OP_READ = 1, OP_DELETE = 2, OP_SYNC = 4 };

    int32_t op = OP_SYNC;
    void* owner = nullptr;                     // the caller's; not used by the service
    char fileName[SAVELOAD_NAME_SIZE] = {};
    void* extra = nullptr;                     // write: the caller's; not used by the service
    char displayName[SAVELOAD_NAME_SIZE] = {}; // write: not used on this platform
    void* extra2 = nullptr;                    // write: not used on this platform
    void* data = nullptr;                      // write: the bytes; read: the buffer to fill
    int32_t size = 0;                          // bytes to write, or expected and buffer size
    int32_t result = SAVELOAD_OK;
    std::atomic<uint8_t> done{0};
    std::atomic<uint8_t> inProgress{0};

    // Back to an empty record (a caller reusing its records clears them this way).
    void reset();
    int32_t getOp() const { return op; }
    bool isDone() const { return done.load(std::memory_order_acquire) != 0; }
    // Read the result only once the request is done.
    int32_t getResult() const { return result; }
    bool succeeded() const { return isDone() && result == SAVELOAD_OK; }
    // Sleeps in 10 ms steps until the request is done.
    void waitDone() const;
};

class SystemSaveLoad : public QueueWorker {
public:
    // The process's service and its worker, made on first call.
    static SystemSaveLoad& getInstance();

    ~SystemSaveLoad() override;

    virtual bool isReady() const { return true; }
    virtual bool isSignedIn() const { return false; }
    virtual int32_t getDeviceId() const { return 0; }

    // Names are cut to fit their fields. Each returns true: the result comes in the request.
    bool requestWrite(void* owner, const char* fileName, void* extra, const char* displayName, void* extra2,
                      int32_t size, const void* data, SaveLoadRequest* request);
    bool requestRead(void* owner, const char* fileName, int32_t size, void* buffer, SaveLoadRequest* request);
    bool requestSync(void* owner, SaveLoadRequest* request);
    // Queues a filled record as it is (a delete request is op OP_DELETE with its file name).
    void enqueue(SaveLoadRequest* request);
    // Takes every request that has not started out of the queue; each ends done with
    // SAVELOAD_CANCELLED, so that nobody waits on it for ever.
    void cancelPending();
    bool isBusy();

protected:
    SystemSaveLoad() = default;
    // Serves the queue once woken; false when the worker is to end.
    bool processQueue() { return serveQueue(); }
    virtual void processRequest(SaveLoadRequest* request) = 0;

private:
    bool queueEmpty() const override { return m_queue.empty(); }
    void takeFront() override;
    void serveFront() override { processRequest(m_current); }
    void finishFront() override;

    std::vector<SaveLoadRequest*> m_queue;
    SaveLoadRequest* m_current = nullptr;
};

class SystemSaveLoadWin32 final : public SystemSaveLoad {
public:
    // storage: the platform store to use; null for the current client's (SteamRemoteStorage()).
    explicit SystemSaveLoadWin32(ISteamRemoteStorage* storage = nullptr);
    ~SystemSaveLoadWin32() override;

protected:
    void processRequest(SaveLoadRequest* request) override;

private:
    ISteamRemoteStorage* storage() const;
    // Writes and reads back; true when the stored file is exactly the request's bytes.
    bool writeAndVerify(ISteamRemoteStorage* storage, const SaveLoadRequest* request);

    ISteamRemoteStorage* m_storage;
};
