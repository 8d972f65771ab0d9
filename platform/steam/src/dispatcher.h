// The callback registry and delivery queue of one client.
#pragma once

#include "steam_callback.h"

#include <functional>
#include <map>
#include <mutex>
#include <type_traits>
#include <vector>

namespace SteamStandIn {

// Reaches the private owner pointer of CCallbackBase.
struct CallbackAccess {
    static Client* owner(const CCallbackBase* b) { return b->m_pOwner; }
    static void attach(CCallbackBase* b, Client* owner, int id, bool asCallback);
    static void detach(CCallbackBase* b, bool asCallback);
};

class CallbackDispatcher {
public:
    explicit CallbackDispatcher(Client* owner) : owner_(owner) {}
    ~CallbackDispatcher();   // leaves every still-registered object unregistered

    void registerCallback(CCallbackBase* cb, int id);
    void unregisterCallback(CCallbackBase* cb);
    void registerCallResult(CCallbackBase* cb, SteamAPICall_t call);
    void unregisterCallResult(CCallbackBase* cb, SteamAPICall_t call);

    // Queues a callback record; `before` runs on the delivering thread just before the record is
    // handed out (it makes the state change the record announces). Safe from any thread.
    void post(int id, const void* record, size_t size, std::function<void()> before = nullptr);
    static SteamAPICall_t newCall();
    // Queues the answer to a call.
    void complete(SteamAPICall_t call, int id, const void* record, size_t size, bool ioFailure,
                  std::function<void()> before = nullptr);

    // Hands out everything queued so far, on the calling thread. Records queued by the handlers
    // wait for the next call.
    void deliver();
    void clearQueue();

    template <class R>
    void post(const R& record, std::function<void()> before = nullptr)
    {
        static_assert(std::is_trivially_copyable_v<R>);
        post(R::k_iCallback, &record, sizeof record, std::move(before));
    }
    template <class R>
    SteamAPICall_t answer(const R& record, bool ioFailure = false, std::function<void()> before = nullptr)
    {
        static_assert(std::is_trivially_copyable_v<R>);
        const SteamAPICall_t call = newCall();
        complete(call, R::k_iCallback, &record, sizeof record, ioFailure, std::move(before));
        return call;
    }

private:
    struct Item {
        bool isResult = false;
        int id = 0;
        SteamAPICall_t call = 0;
        bool ioFailure = false;
        std::vector<unsigned char> bytes;
        std::function<void()> before;
    };

    bool isRegistered(CCallbackBase* cb, int id) const;

    Client* owner_;
    mutable std::mutex mutex_;
    std::vector<std::pair<int, CCallbackBase*>> callbacks_;   // in registration order
    std::map<SteamAPICall_t, CCallbackBase*> callResults_;
    std::vector<Item> queue_;
    bool delivering_ = false;
};

}  // namespace SteamStandIn
