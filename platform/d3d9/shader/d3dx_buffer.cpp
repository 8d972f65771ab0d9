/*
 * Creates zero-filled, reference-counted memory blocks and copies the caller's bytes or text into
 * them when there are any. The object and its storage are allocated separately, so the storage is
 * checked before use and a failure of either one comes back as null.
 */
#include <cstring>
#include <memory>
#include <new>

#include "d3dx_internal.h"

namespace d3d9sw {

namespace {

class Buffer final : public D3DXObject<ID3DXBuffer> {
public:
    // Rounds up to whole DWORDs and adds one: 5 bytes get (5 + 3) / 4 + 1 = 3 DWORDs, and size 0
    // still has one.
    explicit Buffer(size_t size) : size_(size), data_(new (std::nothrow) DWORD[(size + 3) / 4 + 1]())
    {
    }
    bool valid() const { return data_ != nullptr; }

    LPVOID GetBufferPointer() override { return data_.get(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(size_); }

private:
    size_t size_;
    std::unique_ptr<DWORD[]> data_;   // DWORD-aligned, so byte code can be read in place
};

}  // namespace

ID3DXBuffer* createD3DXBuffer(const void* bytes, size_t size)
{
    if (size > 0xFFFFFFFFu) return nullptr;
    Buffer* buffer = new (std::nothrow) Buffer(size);
    if (!buffer) return nullptr;
    if (!buffer->valid()) {
        buffer->Release();
        return nullptr;
    }
    if (bytes && size) std::memcpy(buffer->GetBufferPointer(), bytes, size);
    return buffer;
}

ID3DXBuffer* createD3DXTextBuffer(const std::string& text)
{
    return createD3DXBuffer(text.c_str(), text.size() + 1);
}

}  // namespace d3d9sw

HRESULT D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer)
{
    if (!ppBuffer) return D3DERR_INVALIDCALL;
    *ppBuffer = d3d9sw::createD3DXBuffer(nullptr, NumBytes);
    return *ppBuffer ? S_OK : E_OUTOFMEMORY;
}
