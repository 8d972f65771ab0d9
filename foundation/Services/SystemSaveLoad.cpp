#include "SystemSaveLoad.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "steam_api.h"

namespace {

void copyName(char (&field)[SAVELOAD_NAME_SIZE], const char* name)
{
    std::memset(field, 0, sizeof field);
    if (name) std::strncpy(field, name, sizeof field - 1);
}

// False only when the store answers that it cannot take size more bytes; a store that does not
// answer is taken to have room.
bool hasRoomFor(ISteamRemoteStorage* store, int32_t size)
{
    uint64 total = 0, available = 0;
    if (!store->GetQuota(&total, &available)) return true;
    return available >= static_cast<uint64>(std::max<int32_t>(size, 0));
}

}  // namespace

// ---- the request record ------------------------------------------------------------------------

void SaveLoadRequest::reset()
{
    op = OP_SYNC;
    owner = extra = extra2 = data = nullptr;
    std::memset(fileName, 0, sizeof fileName);
    std::memset(displayName, 0, sizeof displayName);
    size = 0;
    result = SAVELOAD_OK;
    done.store(0);
    inProgress.store(0);
}

void SaveLoadRequest::waitDone() const
{
    while (!isDone()) ZEMA::PThread::sleep(10);
}

// ---- the queue and its worker ------------------------------------------------------------------

SystemSaveLoad& SystemSaveLoad::getInstance()
{
    static SystemSaveLoadWin32 instance;
    return instance;
}

SystemSaveLoad::~SystemSaveLoad()
{
    stopWorker();
}

void SystemSaveLoad::takeFront()
{
    m_current = m_queue.front();
    // Marked under the lock, so that cancelPending never takes the request being served.
    m_current->inProgress.store(1);
    m_current->result = SAVELOAD_OK;
}

void SystemSaveLoad::finishFront()
{
    m_queue.erase(m_queue.begin());
    // Done is the last word the service writes: the caller may free the record after it.
    m_current->inProgress.store(0);
    m_current->done.store(1, std::memory_order_release);
    m_current = nullptr;
}

void SystemSaveLoad::enqueue(SaveLoadRequest* request)
{
    if (!request) return;
    ScopedLock lock(m_mutex);
    request->inProgress.store(0);
    m_queue.push_back(request);
    wakeWorker();
}

bool SystemSaveLoad::requestWrite(void* owner, const char* fileName, void* extra, const char* displayName,
                                  void* extra2, int32_t size, const void* data, SaveLoadRequest* request)
{
    if (!request) return true;
    request->op = SaveLoadRequest::OP_WRITE;
    request->owner = owner;
    copyName(request->fileName, fileName);
    request->extra = extra;
    copyName(request->displayName, displayName);
    request->extra2 = extra2;
    request->data = const_cast<void*>(data);
    request->size = size;
    request->result = SAVELOAD_OK;
    request->done.store(0);
    enqueue(request);
    return true;
}

bool SystemSaveLoad::requestRead(void* owner, const char* fileName, int32_t size, void* buffer,
                                 SaveLoadRequest* request)
{
    if (!request) return true;
    request->op = SaveLoadRequest::OP_READ;
    request->owner = owner;
    copyName(request->fileName, fileName);
    request->extra = request->extra2 = nullptr;
    copyName(request->displayName, nullptr);
    request->data = buffer;
    request->size = size;
    request->result = SAVELOAD_OK;
    request->done.store(0);
    enqueue(request);
    return true;
}

bool SystemSaveLoad::requestSync(void* owner, SaveLoadRequest* request)
{
    if (!request) return true;
    request->op = SaveLoadRequest::OP_SYNC;
    request->owner = owner;
    copyName(request->fileName, nullptr);
    copyName(request->displayName, nullptr);
    request->extra = request->extra2 = request->data = nullptr;
    request->size = 0;
    request->result = SAVELOAD_OK;
    request->done.store(0);
    enqueue(request);
    return true;
}

void SystemSaveLoad::cancelPending()
{
    ScopedLock lock(m_mutex);
    std::vector<SaveLoadRequest*> kept;
    for (SaveLoadRequest* request : m_queue) {
        if (request->inProgress.load() || request->isDone()) {
            kept.push_back(request);
            continue;
        }
        request->result = SAVELOAD_CANCELLED;
        request->done.store(1, std::memory_order_release);
    }
    m_queue.swap(kept);
    if (m_queue.empty()) queueEmptied();
}

bool SystemSaveLoad::isBusy()
{
    return hasQueued();
}

// ---- the platform's store ----------------------------------------------------------------------

SystemSaveLoadWin32::SystemSaveLoadWin32(ISteamRemoteStorage* storage) : m_storage(storage)
{
    startWorker("Save/Load Worker");
}

SystemSaveLoadWin32::~SystemSaveLoadWin32()
{
    stopWorker();
}

ISteamRemoteStorage* SystemSaveLoadWin32::storage() const
{
    return m_storage ? m_storage : SteamRemoteStorage();
}

bool SystemSaveLoadWin32::writeAndVerify(ISteamRemoteStorage* store, const SaveLoadRequest* request)
{
    const int32_t size = std::max<int32_t>(request->size, 0);
    if (!store->FileWrite(request->fileName, request->data, size)) return false;
    // The platform's own idea of the size proves nothing: the stored bytes must be the request's.
    if (!store->FileExists(request->fileName) || store->GetFileSize(request->fileName) != size) return false;
    if (size == 0) return true;
    std::vector<unsigned char> back(static_cast<size_t>(size));
    if (store->FileRead(request->fileName, back.data(), size) != size) return false;
    return std::memcmp(back.data(), request->data, static_cast<size_t>(size)) == 0;
}

void SystemSaveLoadWin32::processRequest(SaveLoadRequest* request)
{
    ISteamRemoteStorage* store = storage();
    const char* name = request->fileName;
    // A request without a file (the start-up's check that the worker runs) has nothing to ask the
    // store about: it ends as a missing file would.
    const bool named = name[0] != '\0';
    switch (request->op) {
    case SaveLoadRequest::OP_WRITE:
        if (!store || !named || (request->size > 0 && !request->data)) {
            request->result = SAVELOAD_WRITE_FAILED;
            break;
        }
        // One more write when the first did not land whole. The store replaces files whole, so the
        // old file is not deleted first: a second failure then still leaves the previous save.
        if (writeAndVerify(store, request) || writeAndVerify(store, request))
            request->result = SAVELOAD_OK;
        else
            request->result = hasRoomFor(store, request->size) ? SAVELOAD_WRITE_FAILED : SAVELOAD_NO_ROOM;
        break;
    case SaveLoadRequest::OP_READ: {
        request->result = SAVELOAD_FILE_MISSING;
        if (!store || !named || !store->FileExists(name) || store->GetFileSize(name) == 0) break;
        const int32 read = request->data && request->size > 0 ? store->FileRead(name, request->data, request->size) : 0;
        if (read == request->size && read > 0)
            request->result = SAVELOAD_OK;
        else if (read != 0)
            request->result = SAVELOAD_READ_SHORT;
        break;
    }
    case SaveLoadRequest::OP_DELETE:
        if (!store || !named || !store->FileExists(name))
            request->result = SAVELOAD_FILE_MISSING;
        else if (!store->FileDelete(name))
            request->result = SAVELOAD_DELETE_FAILED;
        break;
    default:
        break;   // sync: nothing to do, its place in the queue is the point
    }
}
