#include "dispatcher.h"

#include <atomic>

namespace SteamStandIn {

void CallbackAccess::attach(CCallbackBase* b, Client* owner, int id, bool asCallback)
{
    b->m_pOwner = owner;
    if (asCallback) {
        b->m_iCallback = id;
        b->m_nCallbackFlags |= CCallbackBase::k_ECallbackFlagsRegistered;
    }
}

void CallbackAccess::detach(CCallbackBase* b, bool asCallback)
{
    b->m_pOwner = nullptr;
    if (asCallback) b->m_nCallbackFlags &= static_cast<uint8>(~CCallbackBase::k_ECallbackFlagsRegistered);
}

CallbackDispatcher::~CallbackDispatcher()
{
    std::lock_guard lock(mutex_);
    for (auto& [id, cb] : callbacks_) CallbackAccess::detach(cb, true);
    for (auto& [call, cb] : callResults_) CallbackAccess::detach(cb, false);
}

void CallbackDispatcher::registerCallback(CCallbackBase* cb, int id)
{
    std::lock_guard lock(mutex_);
    CallbackAccess::attach(cb, owner_, id, true);
    callbacks_.emplace_back(id, cb);
}

void CallbackDispatcher::unregisterCallback(CCallbackBase* cb)
{
    std::lock_guard lock(mutex_);
    std::erase_if(callbacks_, [cb](const auto& e) { return e.second == cb; });
    CallbackAccess::detach(cb, true);
}

void CallbackDispatcher::registerCallResult(CCallbackBase* cb, SteamAPICall_t call)
{
    std::lock_guard lock(mutex_);
    CallbackAccess::attach(cb, owner_, 0, false);
    callResults_[call] = cb;
}

void CallbackDispatcher::unregisterCallResult(CCallbackBase* cb, SteamAPICall_t call)
{
    std::lock_guard lock(mutex_);
    auto it = callResults_.find(call);
    if (it != callResults_.end() && it->second == cb) callResults_.erase(it);
    // A callback object registered as such keeps its owner.
    if (!cb->IsRegistered()) CallbackAccess::detach(cb, false);
}

void CallbackDispatcher::post(int id, const void* record, size_t size, std::function<void()> before)
{
    Item item;
    item.id = id;
    item.bytes.assign(static_cast<const unsigned char*>(record), static_cast<const unsigned char*>(record) + size);
    item.before = std::move(before);
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
}

SteamAPICall_t CallbackDispatcher::newCall()
{
    static std::atomic<SteamAPICall_t> next{1};
    return next.fetch_add(1);
}

void CallbackDispatcher::complete(SteamAPICall_t call, int id, const void* record, size_t size, bool ioFailure,
                                  std::function<void()> before)
{
    Item item;
    item.isResult = true;
    item.id = id;
    item.call = call;
    item.ioFailure = ioFailure;
    item.bytes.assign(static_cast<const unsigned char*>(record), static_cast<const unsigned char*>(record) + size);
    item.before = std::move(before);
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
}

bool CallbackDispatcher::isRegistered(CCallbackBase* cb, int id) const
{
    for (const auto& e : callbacks_)
        if (e.first == id && e.second == cb) return true;
    return false;
}

void CallbackDispatcher::deliver()
{
    std::vector<Item> items;
    {
        std::lock_guard lock(mutex_);
        if (delivering_) return;   // a handler pumping again gets nothing new
        delivering_ = true;
        items.swap(queue_);
    }
    for (Item& item : items) {
        if (item.before) item.before();
        void* record = item.bytes.data();
        if (item.isResult) {
            CCallbackBase* target = nullptr;
            {
                std::lock_guard lock(mutex_);
                auto it = callResults_.find(item.call);
                if (it != callResults_.end()) {
                    target = it->second;
                    callResults_.erase(it);
                }
            }
            if (target) target->Run(record, item.ioFailure, item.call);
            continue;
        }
        std::vector<CCallbackBase*> targets;
        {
            std::lock_guard lock(mutex_);
            for (const auto& e : callbacks_)
                if (e.first == item.id) targets.push_back(e.second);
        }
        for (CCallbackBase* cb : targets) {
            // A handler may have unregistered (and destroyed) a later one.
            {
                std::lock_guard lock(mutex_);
                if (!isRegistered(cb, item.id)) continue;
            }
            cb->Run(record);
        }
    }
    std::lock_guard lock(mutex_);
    delivering_ = false;
}

void CallbackDispatcher::clearQueue()
{
    std::lock_guard lock(mutex_);
    queue_.clear();
}

}  // namespace SteamStandIn
