// The COM run-time as far as the WMI query needs it, BSTR and VARIANT.

#include "com_wmi.h"

#include "com_wmi_internal.h"

#include <cstdlib>
#include <cstring>

namespace {

// COM is started per thread: counted, in one apartment kind until the count drops to 0.
struct ThreadCom {
    // Successful CoInitializeEx calls not yet undone on this thread. CoCreateInstance refuses to
    // work while it is 0.
    ULONG count = 0;
    DWORD model = 0;
};
thread_local ThreadCom t_com;

// The one flag that tells the apartment kinds apart; other COINIT bits are masked off and cannot
// cause a mode conflict.
constexpr DWORD kModelBits = COINIT_APARTMENTTHREADED;

} // namespace

HRESULT WINAPI CoInitialize(LPVOID reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD coInit)
{
    const DWORD model = coInit & kModelBits;
    // Refused without counting, so a caller that gets RPC_E_CHANGED_MODE must not call
    // CoUninitialize for it.
    if (t_com.count > 0 && t_com.model != model)
        return RPC_E_CHANGED_MODE;
    t_com.model = model;
    // S_FALSE on a repeated start is still a success and needs its own CoUninitialize.
    return t_com.count++ == 0 ? S_OK : S_FALSE;
}

void WINAPI CoUninitialize()
{
    if (t_com.count > 0)
        --t_com.count;
}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (t_com.count == 0)
        return CO_E_NOTINITIALIZED;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (clsid != CLSID_WbemLocator || !(clsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    IWbemLocator* locator = twinput::createWbemLocator();
    const HRESULT hr = locator->QueryInterface(riid, out);
    // The locator starts with one reference and a successful QueryInterface adds the caller's.
    // Dropping ours leaves the caller as sole owner, or deletes the object if riid was not
    // supported.
    locator->Release();
    return hr;
}

HRESULT WINAPI CoSetProxyBlanket(IUnknown* proxy, DWORD, DWORD, OLECHAR*, DWORD, DWORD, RPC_AUTH_IDENTITY_HANDLE,
                                 DWORD)
{
    // Everything is in this process: there is no proxy whose security could matter.
    return proxy ? S_OK : E_INVALIDARG;
}

BSTR WINAPI SysAllocString(const OLECHAR* text)
{
    if (!text)
        return nullptr;
    size_t length = 0;
    while (text[length])
        ++length;
    const size_t bytes = length * sizeof(OLECHAR);
    // Keeps the byte count within its 32-bit prefix.
    if (bytes > 0xFFFFFFF0u)
        return nullptr;
    // A 32-bit byte count, the characters, a terminating 0.
    auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const uint32_t prefix = static_cast<uint32_t>(bytes);
    std::memcpy(block, &prefix, sizeof prefix);
    auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
    std::memcpy(chars, text, bytes);
    chars[length] = 0;
    return chars;
}

void WINAPI SysFreeString(BSTR text)
{
    // The string pointer lies just behind the count; the block that malloc returned starts four
    // bytes earlier.
    if (text)
        std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

UINT WINAPI SysStringLen(BSTR text)
{
    if (!text)
        return 0;
    uint32_t bytes;
    // Uses the stored count, not a search for the terminator.
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t), sizeof bytes);
    return bytes / sizeof(OLECHAR);
}

void WINAPI VariantInit(VARIANTARG* value)
{
    if (!value)
        return;
    value->vt = VT_EMPTY;
    value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
}

HRESULT WINAPI VariantClear(VARIANTARG* value)
{
    if (!value)
        return E_INVALIDARG;
    if (value->vt == VT_BSTR)
        SysFreeString(value->bstrVal);
    else if (value->vt == VT_UNKNOWN && value->punkVal)
        value->punkVal->Release();
    // Marks the value as empty so that a second VariantClear does not free the string or release
    // the object again.
    value->vt = VT_EMPTY;
    return S_OK;
}
