#pragma once
// Hooks that the start-up preload thread installs while the main thread already runs frames: the
// installer publishes each one after the tables behind it are complete, and the frame reads it
// through loadHook, so the first frame that sees a hook also sees everything it uses.
#include <atomic>

template <class Hook>
inline Hook loadHook(Hook& slot)
{
    return std::atomic_ref<Hook>(slot).load(std::memory_order_acquire);
}

template <class Hook>
inline void publishHook(Hook& slot, Hook value)
{
    std::atomic_ref<Hook>(slot).store(value, std::memory_order_release);
}
