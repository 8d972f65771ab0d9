// Reference counting and interface look-up shared by the COM-style objects of this library.
#pragma once

#include "win32_types.h"

#include <atomic>

namespace twinput {

inline constexpr GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// An object handed out with one reference; the last Release deletes it.
template <class Iface>
class ComObject : public Iface {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (riid == iid_ || riid == kIidUnknown) {
            AddRef();
            *out = static_cast<Iface*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    explicit ComObject(const GUID& iid) : iid_(iid) {}
    ~ComObject() override = default;

private:
    const GUID iid_;
    std::atomic<ULONG> refs_{1};
};

} // namespace twinput
