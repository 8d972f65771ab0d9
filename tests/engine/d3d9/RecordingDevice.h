// A device that forwards every call to the software device and records it (name and arguments), so
// that tests can count what the back end sent.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "d3d9.h"

namespace d3d9backendtest {

// One recorded call. The arguments are widened to 64 bits and kept in parameter order, except for
// the viewport and scissor setters, which store the fields of their struct.
struct DeviceCall {
    std::string name;
    // Pointers are kept as addresses, so an entry can show which object was passed but not what
    // the memory held at the time.
    std::vector<uint64_t> args;
};

// Objects must be created with new and given up through Release(), because the destructor is
// private. The recorder counts its own references and holds a single one on the inner device.
class RecordingDevice : public IDirect3DDevice9 {
public:
    // This reference is paired with the Release() in the destructor.
    explicit RecordingDevice(IDirect3DDevice9* inner) : m_inner(inner) { m_inner->AddRef(); }

    IDirect3DDevice9* inner() const { return m_inner; }
    // Returns the live log. The next recorded call may move its entries, so references to them
    // should not be held across device calls; callsNamed() gives copies instead.
    const std::vector<DeviceCall>& calls() const { return m_calls; }
    // Forgets the calls so far, for instance those of a setup phase, so that counting starts
    // afresh. The device state stays as it was.
    void clear() { m_calls.clear(); }
    size_t count(const std::string& name) const
    {
        size_t n = 0;
        // The comparison adds 0 or 1. A misspelt name simply gives zero, as do the methods that
        // forward without recording.
        for (const DeviceCall& c : m_calls) n += c.name == name;
        return n;
    }
    // Calls of that name whose first argument is `first` (a render state, a sampler ...).
    size_t count(const std::string& name, uint64_t first) const
    {
        size_t n = 0;
        // The empty check must come before args[0], since calls such as BeginScene are recorded
        // without arguments.
        for (const DeviceCall& c : m_calls) n += c.name == name && !c.args.empty() && c.args[0] == first;
        return n;
    }
    // The calls of that name in order.
    std::vector<DeviceCall> callsNamed(const std::string& name) const
    {
        // The entries are copied, so the result stays valid after clear() or further calls.
        std::vector<DeviceCall> out;
        for (const DeviceCall& c : m_calls)
            if (c.name == name) out.push_back(c);
        return out;
    }
    // The value of the last SetRenderState of that state, or `none`.
    uint64_t lastRenderState(D3DRENDERSTATETYPE state, uint64_t none = ~uint64_t{0}) const
    {
        // Later matches overwrite earlier ones, leaving the last. The default of 64 set bits
        // cannot be mistaken for a real value, because a 32-bit DWORD widens to at most
        // 0xFFFFFFFF. States set before the last clear(), or directly on the inner device, are not
        // seen.
        uint64_t value = none;
        for (const DeviceCall& c : m_calls)
            if (c.name == "SetRenderState" && c.args[0] == static_cast<uint64_t>(state)) value = c.args[1];
        return value;
    }

    // ---- IUnknown ----------------------------------------------------------------------------------
    HRESULT QueryInterface(REFIID riid, void** object) override { return m_inner->QueryInterface(riid, object); }
    // Counts references to the recorder alone; the inner device's count does not change.
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override
    {
        // The new count is copied to a local because the member no longer exists after the delete.
        ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

// Builds one recording override. The parameter list comes in its own parentheses so that its
// commas do not split the macro argument, and the bare argument names follow, used once for the
// log and once for the call. Recording comes before forwarding, so a call that fails is logged
// too, and an output parameter appears as the address passed in, not as the result.
#define TW_FORWARD(name, params, ...)         \
    HRESULT name params override              \
    {                                         \
        record(#name, toWords(__VA_ARGS__));   \
        return m_inner->name(__VA_ARGS__);    \
    }

    HRESULT TestCooperativeLevel() override
    {
        record("TestCooperativeLevel", {});
        return m_inner->TestCooperativeLevel();
    }
    // This and the next method forward without recording, so count() gives zero for them however
    // often they are called.
    UINT GetAvailableTextureMem() override { return m_inner->GetAvailableTextureMem(); }
    HRESULT EvictManagedResources() override { return m_inner->EvictManagedResources(); }
    TW_FORWARD(GetDirect3D, (IDirect3D9 * *d), d)
    TW_FORWARD(GetDeviceCaps, (D3DCAPS9 * caps), caps)
    TW_FORWARD(GetDisplayMode, (UINT s, D3DDISPLAYMODE* m), s, m)
    TW_FORWARD(GetCreationParameters, (D3DDEVICE_CREATION_PARAMETERS * p), p)
    TW_FORWARD(GetSwapChain, (UINT s, IDirect3DSwapChain9** r), s, r)
    UINT GetNumberOfSwapChains() override { return m_inner->GetNumberOfSwapChains(); }
    TW_FORWARD(Reset, (D3DPRESENT_PARAMETERS * p), p)
    TW_FORWARD(Present, (const RECT* a, const RECT* b, HWND w, const void* r), a, b, w, r)
    TW_FORWARD(GetBackBuffer, (UINT s, UINT b, D3DBACKBUFFER_TYPE t, IDirect3DSurface9** o), s, b, t, o)
    TW_FORWARD(CreateTexture, (UINT w, UINT h, UINT l, DWORD u, D3DFORMAT f, D3DPOOL p, IDirect3DTexture9** t, HANDLE* s),
               w, h, l, u, f, p, t, s)
    TW_FORWARD(CreateVolumeTexture,
               (UINT w, UINT h, UINT d, UINT l, DWORD u, D3DFORMAT f, D3DPOOL p, IDirect3DVolumeTexture9** t, HANDLE* s),
               w, h, d, l, u, f, p, t, s)
    TW_FORWARD(CreateCubeTexture, (UINT e, UINT l, DWORD u, D3DFORMAT f, D3DPOOL p, IDirect3DCubeTexture9** t, HANDLE* s),
               e, l, u, f, p, t, s)
    TW_FORWARD(CreateVertexBuffer, (UINT n, DWORD u, DWORD f, D3DPOOL p, IDirect3DVertexBuffer9** b, HANDLE* s), n, u,
               f, p, b, s)
    TW_FORWARD(CreateIndexBuffer, (UINT n, DWORD u, D3DFORMAT f, D3DPOOL p, IDirect3DIndexBuffer9** b, HANDLE* s), n,
               u, f, p, b, s)
    TW_FORWARD(CreateRenderTarget,
               (UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE m, DWORD q, BOOL l, IDirect3DSurface9** o, HANDLE* s),
               w, h, f, m, q, l, o, s)
    TW_FORWARD(CreateDepthStencilSurface,
               (UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE m, DWORD q, BOOL d, IDirect3DSurface9** o, HANDLE* s),
               w, h, f, m, q, d, o, s)
    TW_FORWARD(CreateOffscreenPlainSurface, (UINT w, UINT h, D3DFORMAT f, D3DPOOL p, IDirect3DSurface9** o, HANDLE* s),
               w, h, f, p, o, s)
    TW_FORWARD(UpdateSurface, (IDirect3DSurface9 * a, const RECT* r, IDirect3DSurface9* b, const POINT* p), a, r, b, p)
    TW_FORWARD(UpdateTexture, (IDirect3DBaseTexture9 * a, IDirect3DBaseTexture9* b), a, b)
    TW_FORWARD(GetRenderTargetData, (IDirect3DSurface9 * a, IDirect3DSurface9* b), a, b)
    TW_FORWARD(StretchRect,
               (IDirect3DSurface9 * a, const RECT* r, IDirect3DSurface9* b, const RECT* q, D3DTEXTUREFILTERTYPE f), a,
               r, b, q, f)
    TW_FORWARD(ColorFill, (IDirect3DSurface9 * s, const RECT* r, D3DCOLOR c), s, r, c)
    TW_FORWARD(SetRenderTarget, (DWORD i, IDirect3DSurface9* s), i, s)
    TW_FORWARD(GetRenderTarget, (DWORD i, IDirect3DSurface9** s), i, s)
    TW_FORWARD(SetDepthStencilSurface, (IDirect3DSurface9 * s), s)
    TW_FORWARD(GetDepthStencilSurface, (IDirect3DSurface9 * *s), s)
    HRESULT BeginScene() override
    {
        record("BeginScene", {});
        return m_inner->BeginScene();
    }
    HRESULT EndScene() override
    {
        record("EndScene", {});
        return m_inner->EndScene();
    }
    // The depth is the fifth word and holds the bits of the float: clearing to 1.0f records
    // 0x3F800000, not 1.
    TW_FORWARD(Clear, (DWORD n, const D3DRECT* r, DWORD f, D3DCOLOR c, float z, DWORD s), n, r, f, c, z, s)
    HRESULT SetViewport(const D3DVIEWPORT9* v) override
    {
        // Stores the rectangle by value, as the address of a caller's local struct would tell a
        // test nothing. The depth range is passed on but not recorded. The pointer is read here,
        // so it must not be null, whatever the inner device accepts.
        record("SetViewport", {v->X, v->Y, v->Width, v->Height});
        return m_inner->SetViewport(v);
    }
    TW_FORWARD(GetViewport, (D3DVIEWPORT9 * v), v)
    HRESULT SetScissorRect(const RECT* r) override
    {
        // The edges are signed, and braces do not allow an implicit conversion to unsigned, hence
        // the casts. An edge of -1 is recorded as 0xFFFFFFFFFFFFFFFF. As with the viewport, the
        // pointer must not be null.
        record("SetScissorRect", {static_cast<uint64_t>(r->left), static_cast<uint64_t>(r->top),
                                  static_cast<uint64_t>(r->right), static_cast<uint64_t>(r->bottom)});
        return m_inner->SetScissorRect(r);
    }
    TW_FORWARD(GetScissorRect, (RECT * r), r)
    TW_FORWARD(SetRenderState, (D3DRENDERSTATETYPE s, DWORD v), s, v)
    TW_FORWARD(GetRenderState, (D3DRENDERSTATETYPE s, DWORD* v), s, v)
    TW_FORWARD(CreateStateBlock, (D3DSTATEBLOCKTYPE t, IDirect3DStateBlock9** b), t, b)
    TW_FORWARD(SetTexture, (DWORD s, IDirect3DBaseTexture9* t), s, t)
    TW_FORWARD(GetTexture, (DWORD s, IDirect3DBaseTexture9** t), s, t)
    TW_FORWARD(SetSamplerState, (DWORD s, D3DSAMPLERSTATETYPE t, DWORD v), s, t, v)
    TW_FORWARD(GetSamplerState, (DWORD s, D3DSAMPLERSTATETYPE t, DWORD* v), s, t, v)
    TW_FORWARD(DrawPrimitive, (D3DPRIMITIVETYPE t, UINT s, UINT n), t, s, n)
    TW_FORWARD(DrawIndexedPrimitive, (D3DPRIMITIVETYPE t, INT b, UINT m, UINT n, UINT s, UINT c), t, b, m, n, s, c)
    TW_FORWARD(DrawPrimitiveUP, (D3DPRIMITIVETYPE t, UINT n, const void* d, UINT s), t, n, d, s)
    TW_FORWARD(DrawIndexedPrimitiveUP,
               (D3DPRIMITIVETYPE t, UINT m, UINT n, UINT c, const void* i, D3DFORMAT f, const void* d, UINT s), t, m, n,
               c, i, f, d, s)
    TW_FORWARD(CreateVertexDeclaration, (const D3DVERTEXELEMENT9* e, IDirect3DVertexDeclaration9** d), e, d)
    TW_FORWARD(SetVertexDeclaration, (IDirect3DVertexDeclaration9 * d), d)
    TW_FORWARD(GetVertexDeclaration, (IDirect3DVertexDeclaration9 * *d), d)
    TW_FORWARD(CreateVertexShader, (const DWORD* f, IDirect3DVertexShader9** s), f, s)
    TW_FORWARD(SetVertexShader, (IDirect3DVertexShader9 * s), s)
    TW_FORWARD(GetVertexShader, (IDirect3DVertexShader9 * *s), s)
    TW_FORWARD(SetVertexShaderConstantF, (UINT r, const float* d, UINT n), r, d, n)
    TW_FORWARD(GetVertexShaderConstantF, (UINT r, float* d, UINT n), r, d, n)
    TW_FORWARD(SetVertexShaderConstantI, (UINT r, const int* d, UINT n), r, d, n)
    TW_FORWARD(GetVertexShaderConstantI, (UINT r, int* d, UINT n), r, d, n)
    TW_FORWARD(SetVertexShaderConstantB, (UINT r, const BOOL* d, UINT n), r, d, n)
    TW_FORWARD(GetVertexShaderConstantB, (UINT r, BOOL* d, UINT n), r, d, n)
    TW_FORWARD(SetStreamSource, (UINT n, IDirect3DVertexBuffer9* b, UINT o, UINT s), n, b, o, s)
    TW_FORWARD(GetStreamSource, (UINT n, IDirect3DVertexBuffer9** b, UINT* o, UINT* s), n, b, o, s)
    TW_FORWARD(SetStreamSourceFreq, (UINT n, UINT s), n, s)
    TW_FORWARD(GetStreamSourceFreq, (UINT n, UINT* s), n, s)
    TW_FORWARD(SetIndices, (IDirect3DIndexBuffer9 * i), i)
    TW_FORWARD(GetIndices, (IDirect3DIndexBuffer9 * *i), i)
    TW_FORWARD(CreatePixelShader, (const DWORD* f, IDirect3DPixelShader9** s), f, s)
    TW_FORWARD(SetPixelShader, (IDirect3DPixelShader9 * s), s)
    TW_FORWARD(GetPixelShader, (IDirect3DPixelShader9 * *s), s)
    TW_FORWARD(SetPixelShaderConstantF, (UINT r, const float* d, UINT n), r, d, n)
    TW_FORWARD(GetPixelShaderConstantF, (UINT r, float* d, UINT n), r, d, n)
    TW_FORWARD(SetPixelShaderConstantI, (UINT r, const int* d, UINT n), r, d, n)
    TW_FORWARD(GetPixelShaderConstantI, (UINT r, int* d, UINT n), r, d, n)
    TW_FORWARD(SetPixelShaderConstantB, (UINT r, const BOOL* d, UINT n), r, d, n)
    TW_FORWARD(GetPixelShaderConstantB, (UINT r, BOOL* d, UINT n), r, d, n)
#undef TW_FORWARD

private:
    // Private, so that Release() is the way to destroy the recorder. It gives back the reference
    // taken in the constructor, which means the inner device outlives every call forwarded to it.
    ~RecordingDevice() override { m_inner->Release(); }

    // Turns one argument into a log word. Signed integers are sign-extended, so an INT of -1
    // becomes 64 set bits; a test must cast its expected value the same way to get a match.
    template <typename T>
    static uint64_t word(T value)
    {
        // The choice is made at compile time because static_cast from a pointer to an integer does
        // not compile; the branches not taken are dropped for each type.
        if constexpr (std::is_pointer_v<T>) return reinterpret_cast<uint64_t>(value);
        else if constexpr (std::is_same_v<T, float>) {
            // Keeps the exact bit pattern, since converting the value would lose the fraction:
            // 0.5f would become 0, while its bits are 0x3F000000. Copying the bytes avoids reading
            // a float through an integer pointer.
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof(bits));
            return bits;
        } else
            return static_cast<uint64_t>(value);
    }
    template <typename... T>
    static std::vector<uint64_t> toWords(T... values)
    {
        // The braces keep the words in argument order, which count() and lastRenderState() rely on
        // when they index args. With no arguments the list is empty.
        return {word(values)...};
    }
    // The name is copied into a string, and the argument list is moved in to spare a second copy.
    void record(const char* name, std::vector<uint64_t> args) { m_calls.push_back({name, std::move(args)}); }

    IDirect3DDevice9* m_inner;
    // Starts at one for whoever created the recorder, so a single Release() without further
    // AddRef() calls destroys it.
    ULONG m_references = 1;
    // Grows with each recorded call until clear(), in the order the calls were made.
    std::vector<DeviceCall> m_calls;
};

}  // namespace d3d9backendtest
