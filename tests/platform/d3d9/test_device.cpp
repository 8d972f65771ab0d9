// The software device: clears and copies read back, texture updates, device loss and reset,
// reference counts, locks, state, shaders and draws (recorded, not rasterised).
#include <SDL.h>

#include <cstring>
#include <thread>

#include "d3dx9tex.h"
#include "raster/raster.h"
#include "test_device_fixture.h"

namespace {

using d3d9test::DeviceTest;

// Texels are row-major and tightly packed, so the index is y * width + x: with a width of 64, (10,
// 10) is element 650. There is no bounds check, so callers must know that the vector covers the
// point.
uint32_t at(const std::vector<uint32_t>& texels, UINT width, UINT x, UINT y) { return texels[y * width + x]; }

// Three clears go down in order, each smaller than the one before, and single texels on either
// side of each edge then tell which clear reached them. The order matters, because a later full
// clear would wipe the evidence of the earlier ones.
TEST_F(DeviceTest, ClearFillsTheTargetWithinViewportRectanglesAndScissor)
{
    IDirect3DSurface9* bb = backBuffer();
    ASSERT_NE(bb, nullptr);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0), D3D_OK);
    std::vector<uint32_t> texels = readTarget(bb);
    // The size is asserted before any indexing, because at() reads without checking.
    ASSERT_EQ(texels.size(), kWidth * kHeight);
    for (uint32_t t : texels) ASSERT_EQ(t, 0xFF336699u);

    // D3DRECT holds two corners, and the right and bottom edges are exclusive. The green block is
    // therefore x 10 to 19 and y 10 to 14, which makes (19, 14) its last texel and (20, 14) the
    // first one outside.
    D3DRECT rect{10, 10, 20, 15};
    ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), D3D_OK);
    D3DVIEWPORT9 left{0, 0, kWidth / 2, kHeight, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&left), D3D_OK);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    // With the viewport on the left half and the scissor on the top four rows, the red clear may
    // touch only their overlap: x below kWidth / 2 and y below 4. The green block starts at row 10
    // and so survives it.
    RECT scissor{0, 0, kWidth, 4};
    device->SetScissorRect(&scissor);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
    texels = readTarget(bb);
    EXPECT_EQ(at(texels, kWidth, 10, 10), 0xFF00FF00u);
    EXPECT_EQ(at(texels, kWidth, 19, 14), 0xFF00FF00u);
    EXPECT_EQ(at(texels, kWidth, 20, 14), 0xFF336699u);
    EXPECT_EQ(at(texels, kWidth, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(at(texels, kWidth, kWidth / 2 - 1, 3), 0xFFFF0000u);
    EXPECT_EQ(at(texels, kWidth, kWidth / 2, 3), 0xFF336699u);  // outside the viewport
    EXPECT_EQ(at(texels, kWidth, 0, 4), 0xFF336699u);           // outside the scissor rectangle

    // Depth and stencil clear independently.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.5f, 0x42), D3D_OK);
    // Depth and stencil share one D24S8 texel. This clear names depth alone, so the 0x42 from the
    // clear before must survive even though the stencil argument is 0.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0), D3D_OK);
    d3d9sw::deviceOf(device)->finishDrawing();   // clears are recorded among the draws
    d3d9sw::Image& depth = d3d9sw::deviceOf(device)->depthStencil()->image();
    // The tolerance covers storage in 24 bits, where one step is about 0.00000006. An exact
    // comparison would depend on how 0.25 rounds.
    EXPECT_NEAR(d3d9sw::decodeDepth(D3DFMT_D24S8, depth.texelAddress(1, 1)), 0.25f, 1e-6);
    EXPECT_EQ(d3d9sw::decodeStencil(D3DFMT_D24S8, depth.texelAddress(1, 1)), 0x42);
    // A clear depth must lie between 0 and 1. 1.5 is refused, not clamped.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.5f, 0), D3DERR_INVALIDCALL);
    bb->Release();
}

// Four differently coloured texels are the source, so each destination pixel shows which texel it
// was taken from. The same surfaces then serve for the refused copies and for the round trip
// through system memory.
TEST_F(DeviceTest, StretchRectScalesAndGetRenderTargetDataCopies)
{
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* small = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &small), D3D_OK);
    // Each rectangle covers exactly one texel, so the top left 2 x 2 becomes red and green over
    // blue and white.
    RECT quarter[4] = {{0, 0, 1, 1}, {1, 0, 2, 1}, {0, 1, 1, 2}, {1, 1, 2, 2}};
    const D3DCOLOR colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(device->ColorFill(small, &quarter[i], colours[i]), D3D_OK);

    // 2 x 2 texels onto 16 x 16 pixels: each texel becomes an 8 x 8 block.
    IDirect3DSurface9* bb = backBuffer();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // The scale is 8 in both directions, so point sampling takes destination x to source x / 8:
    // pixel 7 still reads texel 0 and pixel 8 reads texel 1. Pixel 16 is the first one past the
    // rectangle and must keep the black of the clear.
    RECT from{0, 0, 2, 2}, to{0, 0, 16, 16};
    ASSERT_EQ(device->StretchRect(small, &from, bb, &to, D3DTEXF_POINT), D3D_OK);
    std::vector<uint32_t> texels = readTarget(bb);
    EXPECT_EQ(at(texels, kWidth, 0, 0), colours[0]);
    EXPECT_EQ(at(texels, kWidth, 7, 7), colours[0]);
    EXPECT_EQ(at(texels, kWidth, 8, 0), colours[1]);
    EXPECT_EQ(at(texels, kWidth, 0, 8), colours[2]);
    EXPECT_EQ(at(texels, kWidth, 15, 15), colours[3]);
    EXPECT_EQ(at(texels, kWidth, 16, 0), 0xFF000000u);

    // Linear filtering blends neighbours; a same-size copy is exact.
    RECT wide{0, 0, 4, 1};
    // The red and green texels are stretched over four pixels. Pixel 1 lies between the two texel
    // centres, so it must hold some of both colours. The checks ask only for that and leave the
    // exact weights to the filter.
    RECT row{0, 0, 2, 1};
    ASSERT_EQ(device->StretchRect(small, &row, bb, &wide, D3DTEXF_LINEAR), D3D_OK);
    texels = readTarget(bb);
    uint32_t blended = at(texels, kWidth, 1, 0);
    EXPECT_GT((blended >> 16) & 0xFF, 0u);
    EXPECT_GT((blended >> 8) & 0xFF, 0u);
    RECT back{0, 0, kWidth, kHeight};
    ASSERT_EQ(device->StretchRect(bb, &to, small, nullptr, D3DTEXF_NONE), D3D_OK);

    // Refused: a managed source, an overlapping copy within one surface, a rectangle outside.
    IDirect3DTexture9* managed = nullptr;
    device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr);
    IDirect3DSurface9* managedLevel = nullptr;
    managed->GetSurfaceLevel(0, &managedLevel);
    EXPECT_EQ(device->StretchRect(managedLevel, nullptr, bb, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    // The rectangles have the same size and both fit the surface, so their shared area, 4 to 7 in
    // x and y, is the reason for the refusal.
    RECT a{0, 0, 8, 8}, b{4, 4, 12, 12};
    EXPECT_EQ(device->StretchRect(bb, &a, bb, &b, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    // One column too wide is enough: a rectangle past the edge is refused, not clipped.
    RECT outside{0, 0, kWidth + 1, 4};
    EXPECT_EQ(device->StretchRect(bb, &outside, small, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    // A null destination means the whole surface, so source and destination are the same area here
    // and overlap completely.
    EXPECT_EQ(device->StretchRect(bb, &back, bb, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);

    // The engine's frame copy: read the target back, then update a texture level with it.
    IDirect3DSurface9* staging = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr),
              D3D_OK);
    IDirect3DTexture9* copy = nullptr;
    ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &copy,
                                    nullptr),
              D3D_OK);
    IDirect3DSurface9* copyLevel = nullptr;
    copy->GetSurfaceLevel(0, &copyLevel);
    // The copy takes two steps because each call has its own pool rule: GetRenderTargetData writes
    // into system memory, and UpdateSurface goes from system memory to the default pool. The
    // staging surface has the target's size and format, so nothing needs converting.
    ASSERT_EQ(device->GetRenderTargetData(bb, staging), D3D_OK);
    ASSERT_EQ(device->UpdateSurface(staging, nullptr, copyLevel, nullptr), D3D_OK);
    EXPECT_EQ(readTarget(copyLevel), readTarget(bb));
    EXPECT_EQ(device->GetRenderTargetData(bb, small), D3DERR_INVALIDCALL);  // not system memory

    // The element type is spelled out because the pointers have different interface types, from
    // which a bare braced list could not deduce one. Each entry gives back one reference taken
    // above.
    for (IUnknown* o : std::initializer_list<IUnknown*>{copyLevel, copy, staging, managedLevel, managed, bb, small, target})
        o->Release();
}

// The source is filled with a new value while the destination still holds the old one. Whatever
// changes in the destination must then have come through the source's dirty region.
TEST_F(DeviceTest, UpdateTextureCopiesOnlyDirtyRegions)
{
    // The video player's pattern: system-memory A8 planes, dynamic default-pool copies.
    IDirect3DTexture9* decode = nullptr;
    IDirect3DTexture9* draw = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8, D3DPOOL_SYSTEMMEM, &decode, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8, D3DPOOL_DEFAULT, &draw, nullptr), D3D_OK);
    // Rows are written through Pitch, which may be larger than the 8 bytes of a row. ASSERT_EQ
    // inside a lambda returns from the lambda only, so a failed lock skips the fill but does not
    // stop the test.
    auto fill = [&](uint8_t value, DWORD flags) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(decode->LockRect(0, &locked, nullptr, flags), D3D_OK);
        for (int y = 0; y < 8; ++y) std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, value, 8);
        decode->UnlockRect(0);
    };
    // This reads one texel of the default-pool copy, which can be locked because it was created
    // dynamic. It uses EXPECT_EQ because ASSERT_EQ returns without a value and would not compile
    // in a lambda that returns one.
    auto drawn = [&](int x, int y) {
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(draw->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        uint8_t v = static_cast<const uint8_t*>(locked.pBits)[y * locked.Pitch + x];
        draw->UnlockRect(0);
        return v;
    };
    // A lock without flags marks the whole level dirty, so the next UpdateTexture copies all of it
    // and leaves the dirty region empty.
    fill(1, 0);
    ASSERT_EQ(device->UpdateTexture(decode, draw), D3D_OK);
    EXPECT_EQ(drawn(0, 0), 1);
    EXPECT_EQ(drawn(7, 7), 1);

    // From here the source holds 2 everywhere but has nothing marked, so the destination must stay
    // at 1.
    fill(2, D3DLOCK_NO_DIRTY_UPDATE);  // not marked: nothing to copy
    ASSERT_EQ(device->UpdateTexture(decode, draw), D3D_OK);
    EXPECT_EQ(drawn(0, 0), 1);

    // The region covers 0 to 3 in x and y, so (3, 3) is its last texel and (4, 4) the first beyond
    // it. The source holds 2 at both, so the 1 read at (4, 4) shows that only the marked part was
    // copied.
    RECT region{0, 0, 4, 4};
    ASSERT_EQ(decode->AddDirtyRect(&region), D3D_OK);
    ASSERT_EQ(device->UpdateTexture(decode, draw), D3D_OK);
    EXPECT_EQ(drawn(3, 3), 2);
    EXPECT_EQ(drawn(4, 4), 1);

    // Wrong pools or formats are refused.
    EXPECT_EQ(device->UpdateTexture(draw, decode), D3DERR_INVALIDCALL);
    IDirect3DTexture9* other = nullptr;
    // L8 has the same size and the same 8 bits per texel as A8, and the pool is right too. Only
    // the format itself is left as the reason to refuse.
    device->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_L8, D3DPOOL_DEFAULT, &other, nullptr);
    EXPECT_EQ(device->UpdateTexture(decode, other), D3DERR_INVALIDCALL);
    other->Release();
    draw->Release();
    decode->Release();
}

// The device goes through three states: lost, ready to be reset, and working again. Each is read
// through TestCooperativeLevel, and the calls in between check what the device still accepts in
// that state.
TEST_F(DeviceTest, LostDeviceRefusesWorkUntilResetWithDefaultPoolReleased)
{
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    // A default-pool texture the application released while it is still bound does not block Reset.
    IDirect3DTexture9* bound = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &bound, nullptr), D3D_OK);
    // The binding keeps the texture alive after the Release below. Reset has to drop such bindings
    // itself, as the application has no reference left to give back.
    device->SetTexture(0, bound);
    bound->Release();

    D3D9TestHooks::loseDevice(device);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // Reset cannot end the loss by itself. Until the device is restored it keeps answering that
    // the device is lost, even with valid parameters.
    EXPECT_EQ(device->Reset(&pp), D3DERR_DEVICELOST);
    IDirect3DSurface9* staging = nullptr;
    device->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr);
    // Reading back reports the loss, because the caller would otherwise use pixels that were never
    // written. Clear, just below, has no result to hand over and can report success.
    EXPECT_EQ(device->GetRenderTargetData(target, staging), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);  // ignored, as drawing is

    D3D9TestHooks::restoreDevice(device);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);  // the render target is still held
    // A refused Reset leaves the state as it was, so the application can release what it still
    // holds and try again.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    target->Release();
    // Back buffers belong to the swap chain that Reset replaces, so a reference held by the
    // application blocks it just as the render target did.
    IDirect3DSurface9* bb = backBuffer();
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);  // so is a back buffer
    bb->Release();
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // The pointer starts as 1, which is neither null nor a real object. Reading null afterwards
    // shows that GetTexture wrote it. It must not be dereferenced or released.
    IDirect3DBaseTexture9* afterReset = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    device->GetTexture(0, &afterReset);
    EXPECT_EQ(afterReset, nullptr);  // bindings are gone

    // Managed resources live on; work is done again.
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3D_OK);
    managed->UnlockRect(0);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    staging->Release();
    managed->Release();
}

// The device goes to full screen and back, then gets parameters it must refuse. Both the window's
// client area and the reported screen size have to follow each successful change.
TEST_F(DeviceTest, ResetAppliesNewParametersAndFullScreenFollowsTheWindow)
{
    D3DPRESENT_PARAMETERS full = pp;
    full.BackBufferWidth = 320;
    full.BackBufferHeight = 240;
    full.Windowed = FALSE;
    ASSERT_EQ(device->Reset(&full), D3D_OK);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
    // Index 2 is the last of the three back buffers. Asking for it shows that the whole chain was
    // built anew, not just the first buffer.
    IDirect3DSurface9* bb = backBuffer(2);
    ASSERT_NE(bb, nullptr);
    D3DSURFACE_DESC desc{};
    bb->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 320u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    bb->Release();
    // Culling reads as off after the Reset, the same default that the state test expects of a new
    // device.
    DWORD cull = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_NONE));

    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, static_cast<LONG>(kWidth));
    EXPECT_NE(GetSystemMetrics(SM_CXSCREEN), 320);
    D3DPRESENT_PARAMETERS bad = pp;
    // Four back buffers are one more than Direct3D 9 allows. The plain Reset that follows shows
    // that a refused set of parameters leaves the device able to take a valid one.
    bad.BackBufferCount = 4;
    EXPECT_EQ(device->Reset(&bad), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Reset(&pp), D3D_OK);
}

// AddRef and Release return the new count, and the test follows those numbers. References held by
// the application are counted in them. A binding is not, although it too keeps the object alive.
TEST_F(DeviceTest, ReferenceCountsKeepDevicesAndBoundObjectsAlive)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    EXPECT_EQ(texture->AddRef(), 2u);
    EXPECT_EQ(texture->Release(), 1u);
    IDirect3DSurface9* level = nullptr;
    // The count goes from 1 to 2 here, since a reference to a level is a reference to its texture.
    // The AddRef below therefore returns 3.
    ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
    EXPECT_EQ(texture->AddRef(), 3u);  // the level shares the texture's count
    texture->Release();
    IDirect3DTexture9* container = nullptr;
    // GetContainer hands out a new reference even though the caller already has the texture, so it
    // has to be released as well.
    ASSERT_EQ(level->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)), D3D_OK);
    EXPECT_EQ(container, texture);
    container->Release();
    level->Release();

    // Bound but released by the application: still usable through the device.
    device->SetTexture(3, texture);
    // The returned 0 means that the application holds nothing more, not that the object is gone.
    // The binding to stage 3 keeps it, which is why the pointer may still be compared below.
    EXPECT_EQ(texture->Release(), 0u);
    IDirect3DBaseTexture9* fetched = nullptr;
    ASSERT_EQ(device->GetTexture(3, &fetched), D3D_OK);
    EXPECT_EQ(fetched, texture);
    EXPECT_EQ(fetched->GetLevelCount(), 2u);
    fetched->Release();
    // This gives up the last hold on the texture, so its pointer must not be used after this line.
    device->SetTexture(3, nullptr);

    // A resource keeps its device: the device outlives the application's last device reference.
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    // The 1 that remains is the buffer's own reference to its device. The device pointer stays
    // valid for as long as the buffer lives.
    EXPECT_EQ(device->Release(), 1u);
    IDirect3DDevice9* owner = nullptr;
    ASSERT_EQ(buffer->GetDevice(&owner), D3D_OK);
    EXPECT_EQ(owner, device);
    owner->Release();
    EXPECT_EQ(buffer->Release(), 0u);  // ... and the device goes with it
    // The device was destroyed with the buffer, so the fixture's pointer is cleared to keep it
    // from being used again.
    device = nullptr;
}

// The test goes through the conditions for a lock: the pool and usage, the rectangle or byte
// range, the level, and a matching number of unlocks.
TEST_F(DeviceTest, LocksFollowPoolUsageAndBounds)
{
    IDirect3DTexture9* plain = nullptr;
    device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(plain->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // default pool, not dynamic
    plain->Release();
    IDirect3DTexture9* managed = nullptr;
    // A level count of 0 asks for the full chain: 8, 4, 2 and 1 texels wide, which makes four
    // levels. Level 3 is then the last one, and locking level 4 below is refused.
    device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr);
    EXPECT_EQ(managed->GetLevelCount(), 4u);
    // The right edge of 9 is one past the width of 8. As with copies, the rectangle is refused and
    // not clipped.
    RECT outside{4, 4, 9, 8};
    EXPECT_EQ(managed->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(managed->LockRect(4, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    RECT inside{4, 2, 8, 8};
    // The returned pointer is that of the rectangle's first texel, not of the level: two rows down
    // and four texels of 4 bytes across. With a pitch of 32 that is 2 * 32 + 16 = byte 80.
    ASSERT_EQ(managed->LockRect(0, &locked, &inside, 0), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(locked.pBits),
              d3d9sw::textureData(managed)->image(0, 0).bits() + 2 * locked.Pitch + 4 * 4);
    EXPECT_EQ(managed->UnlockRect(0), D3D_OK);
    EXPECT_EQ(managed->UnlockRect(0), D3DERR_INVALIDCALL);
    managed->Release();

    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                        &indices, nullptr),
              D3D_OK);
    void* data = nullptr;
    // 60 + 8 = 68 runs past the 64 bytes of the buffer.
    EXPECT_EQ(indices->Lock(60, 8, &data, 0), D3DERR_INVALIDCALL);
    // A size of 0 locks the whole buffer. The lock below starts at 32 and ends exactly at 64, so
    // it still fits. Two locks need two unlocks, and the third unlock has nothing left to match.
    EXPECT_EQ(indices->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_EQ(indices->Lock(32, 32, &data, 0), D3D_OK);  // locks nest
    EXPECT_EQ(indices->Unlock(), D3D_OK);
    EXPECT_EQ(indices->Unlock(), D3D_OK);
    EXPECT_EQ(indices->Unlock(), D3DERR_INVALIDCALL);
    D3DINDEXBUFFER_DESC desc{};
    indices->GetDesc(&desc);
    EXPECT_EQ(desc.Format, D3DFMT_INDEX16);
    EXPECT_EQ(desc.Size, 64u);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    indices->Release();
    IDirect3DVertexBuffer9* vb = nullptr;
    // Dynamic usage and the managed pool exclude each other, so creation fails and there is
    // nothing to release.
    EXPECT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_MANAGED, &vb, nullptr), D3DERR_INVALIDCALL);
}

// Defaults are read first, before the test changes anything. The setters are then tried at the
// last value that fits and just beyond it, and a state block finally has to bring back what was
// changed after its capture.
TEST_F(DeviceTest, StateDefaultsSettersAndStateBlocks)
{
    DWORD value = 0;
    const std::pair<D3DRENDERSTATETYPE, DWORD> defaults[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},          {D3DRS_CULLMODE, D3DCULL_NONE},       {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_COLORWRITEENABLE, 0xF},        {D3DRS_SRCBLEND, D3DBLEND_ONE},       {D3DRS_STENCILMASK, 0xFFFFFFFFu},
        {D3DRS_BLENDFACTOR, 0},               {D3DRS_LIGHTING, TRUE},               {D3DRS_SCISSORTESTENABLE, FALSE},
    };
    for (auto [state, expected] : defaults) {
        ASSERT_EQ(device->GetRenderState(state, &value), D3D_OK);
        EXPECT_EQ(value, expected) << state;
    }
    EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(400), 1), D3DERR_INVALIDCALL);
    device->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_WRAP));
    // Pixel samplers are numbered 0 to 15, so 16 is refused. The vertex samplers have a separate
    // range that starts at D3DVERTEXTEXTURESAMPLER0, and the numbers between the two ranges are
    // not valid.
    EXPECT_EQ(device->SetSamplerState(16, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), D3D_OK);

    float constants[8 * 4] = {1.0f, 2.0f};
    // Eight registers from 248 end exactly at the limit of 256. From 250 they would reach 258, and
    // for the pixel shader 220 + 8 = 228 exceeds its 224 registers. The whole call is refused,
    // with no partial write reported as success.
    EXPECT_EQ(device->SetVertexShaderConstantF(248, constants, 8), D3D_OK);
    EXPECT_EQ(device->SetVertexShaderConstantF(250, constants, 8), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetPixelShaderConstantF(220, constants, 8), D3DERR_INVALIDCALL);
    float back[4] = {};
    device->GetVertexShaderConstantF(248, back, 1);
    EXPECT_EQ(back[1], 2.0f);
    // Any value other than zero counts as true, and the device stores it as TRUE: the 5 reads back
    // as 1. There are 16 boolean registers, so two of them fit from 14 but not from 15.
    BOOL flags[2] = {5, 0};
    EXPECT_EQ(device->SetPixelShaderConstantB(14, flags, 2), D3D_OK);
    EXPECT_EQ(device->SetPixelShaderConstantB(15, flags, 2), D3DERR_INVALIDCALL);
    // The 7s are neither TRUE nor FALSE, so a call that wrote nothing would be noticed.
    BOOL flagsBack[2] = {7, 7};
    device->GetPixelShaderConstantB(14, flagsBack, 2);
    EXPECT_EQ(flagsBack[0], TRUE);
    EXPECT_EQ(flagsBack[1], FALSE);
    // Stream 0 cannot carry per-instance data. It takes the indexed data and the number of
    // instances, 4 in the last call, while stream 1 may advance once per instance.
    EXPECT_EQ(device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INSTANCEDATA | 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1), D3D_OK);
    EXPECT_EQ(device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 4), D3D_OK);

    // A whole-state block restores what it captured, bindings included.
    IDirect3DTexture9* texture = nullptr;
    device->CreateTexture(2, 2, 1, 0, D3DFMT_A8, D3DPOOL_MANAGED, &texture, nullptr);
    device->SetTexture(0, texture);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    IDirect3DStateBlock9* block = nullptr;
    // The state is captured when the block is created, so the two changes below do not reach it
    // until Apply overwrites them.
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetTexture(0, nullptr);
    texture->Release();  // the block still holds it
    ASSERT_EQ(block->Apply(), D3D_OK);
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));
    IDirect3DBaseTexture9* restored = nullptr;
    device->GetTexture(0, &restored);
    // The comparison is by pointer: the block must bring back the same object, not a copy of it.
    EXPECT_EQ(restored, texture);
    restored->Release();
    block->Release();
    // Apply bound the texture again, so it has to be unbound here for its last hold to go.
    device->SetTexture(0, nullptr);
    // This device does not offer blocks for the pixel state alone and refuses them, so callers
    // have to capture the whole state.
    EXPECT_EQ(device->CreateStateBlock(D3DSBT_PIXELSTATE, &block), D3DERR_INVALIDCALL);
}

// Refused bindings come first, while the fixture's own targets are still bound. The rest changes
// targets in an order that matters, because binding colour target 0 also resets the viewport.
TEST_F(DeviceTest, TargetsBindWithTheirRules)
{
    IDirect3DSurface9* bb = backBuffer();
    IDirect3DSurface9* target = nullptr;
    device->CreateRenderTarget(32, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr);
    IDirect3DSurface9* plain = nullptr;
    device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr);
    // There are four colour slots, 0 to 3. Slot 0 may never be empty, a plain surface lacks render
    // target usage, and a colour format cannot serve as depth.
    EXPECT_EQ(device->SetRenderTarget(4, target), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(1, plain), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetDepthStencilSurface(target), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 32u);  // the viewport follows the new target
    EXPECT_EQ(vp.Height, 16u);
    IDirect3DSurface9* current = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &current), D3D_OK);
    EXPECT_EQ(current, target);
    current->Release();
    // Nothing was bound to slot 1. The call also has to write null, or the caller would be left
    // with the pointer to the target released just above.
    EXPECT_EQ(device->GetRenderTarget(1, &current), D3DERR_NOTFOUND);
    EXPECT_EQ(current, nullptr);
    // A colour target without memory stands beside a larger depth texture: the viewport may
    // cover the depth texture.
    IDirect3DSurface9* nullTarget = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(1, 1, static_cast<D3DFORMAT>(MAKEFOURCC('N', 'U', 'L', 'L')),
                                         D3DMULTISAMPLE_NONE, 0, FALSE, &nullTarget, nullptr),
              D3D_OK);
    IDirect3DTexture9* shadow = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &shadow, nullptr),
              D3D_OK);
    IDirect3DSurface9* shadowLevel = nullptr;
    shadow->GetSurfaceLevel(0, &shadowLevel);
    ASSERT_EQ(device->SetDepthStencilSurface(shadowLevel), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, nullTarget), D3D_OK);
    // The viewport has to be set after the target, since binding the 1 x 1 target shrinks the
    // viewport to that size. The far corner (31, 31) read below then shows that the depth clear
    // followed the viewport and not the colour target.
    D3DVIEWPORT9 shadowViewport{0, 0, 32, 32, 0.0f, 1.0f};
    EXPECT_EQ(device->SetViewport(&shadowViewport), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 0.5f, 0), D3D_OK);
    d3d9sw::deviceOf(device)->finishDrawing();   // clears are recorded among the draws
    EXPECT_NEAR(d3d9sw::decodeDepth(D3DFMT_D24S8, d3d9sw::textureData(shadow)->image(0, 0).texelAddress(31, 31)), 0.5f,
                1e-6);
    shadowLevel->Release();
    shadow->Release();
    nullTarget->Release();
    device->SetRenderTarget(0, bb);
    IDirect3DSurface9* depth = nullptr;
    // The surface fetched here is the shadow texture's level, which lives on through its binding
    // after the releases above. The new reference keeps it alive while the slot is empty.
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    device->SetDepthStencilSurface(nullptr);
    // Clearing depth without a depth surface is an error, not a call that does nothing.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    device->SetDepthStencilSurface(depth);
    depth->Release();
    plain->Release();
    target->Release();
    bb->Release();
}

// Shader code has to be checked when the shader is created, so that a bad one never reaches a
// draw. The declarations at the end are checked at the same point.
TEST_F(DeviceTest, ShadersAndDeclarationsAreValidatedAndKept)
{
    const DWORD vs[] = {0xFFFE0200, 0x02000001, 0x800F0000, 0xA0E40001, 0x0000FFFF};
    const DWORD ps[] = {0xFFFF0200, 0x02000001, 0x800F0800, 0xA0E40000, 0x0000FFFF};
    // This differs from vs in its second word only, so the refusal below must come from checking
    // the instructions and not just the first word.
    const DWORD broken[] = {0xFFFE0200, 0x05000001, 0x800F0000, 0xA0E40001, 0x0000FFFF};
    IDirect3DVertexShader9* vertex = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs, &vertex), D3D_OK);
    UINT size = 0;
    // A null buffer asks for the size alone, in bytes: 5 words give 20. The second call then fills
    // a buffer of exactly that size.
    vertex->GetFunction(nullptr, &size);
    EXPECT_EQ(size, sizeof(vs));
    std::vector<DWORD> code(size / 4);
    vertex->GetFunction(code.data(), &size);
    EXPECT_EQ(std::memcmp(code.data(), vs, sizeof(vs)), 0);
    IDirect3DPixelShader9* pixel = nullptr;
    // A vertex shader's code is refused as a pixel shader, and the output pointer stays null, so
    // there is nothing to release.
    EXPECT_EQ(device->CreatePixelShader(vs, &pixel), D3DERR_INVALIDCALL);
    EXPECT_EQ(pixel, nullptr);
    ASSERT_EQ(device->CreatePixelShader(ps, &pixel), D3D_OK);
    IDirect3DVertexShader9* bad = nullptr;
    EXPECT_EQ(device->CreateVertexShader(broken, &bad), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateVertexShader(nullptr, &bad), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetVertexShader(vertex), D3D_OK);
    EXPECT_EQ(device->SetPixelShader(pixel), D3D_OK);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    pixel->Release();
    vertex->Release();

    // The four floats of the position take 16 bytes, so the texture coordinate starts at offset
    // 16. The count of 3 read below includes the end marker.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    UINT count = 0;
    declaration->GetDeclaration(nullptr, &count);
    EXPECT_EQ(count, 3u);
    declaration->Release();
    // The two elements lie in different streams and do not overlap. They are refused because both
    // claim the same usage with the same index, which would leave a shader input with two sources.
    const D3DVERTEXELEMENT9 twice[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        D3DDECL_END()};
    EXPECT_EQ(device->CreateVertexDeclaration(twice, &declaration), D3DERR_INVALIDCALL);
}

// Each refused draw is missing one more piece than the next, so the pieces are added one at a time
// until a draw succeeds. The device's draw count must rise for accepted draws only.
TEST_F(DeviceTest, DrawsAreCheckedAndRecorded)
{
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    device->CreateVertexDeclaration(elements, &declaration);
    IDirect3DVertexBuffer9* buffer = nullptr;
    // Six vertices of 16 bytes, numbered 0 to 5, are just enough for a list of two triangles. The
    // range checks below all depend on this size.
    device->CreateVertexBuffer(16 * 6, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &buffer, nullptr);
    d3d9sw::Device* inside = d3d9sw::deviceOf(device);

    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // outside a scene
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // no declaration
    device->SetVertexDeclaration(declaration);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // no stream
    device->SetStreamSource(0, buffer, 0, 16);
    // Positions that still need the transform, and no vertex shader to do it: refused, never drawn
    // as if transformed.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(inside->drawCount(), 0u);
    const DWORD vs[] = {0xFFFE0200, 0x0200001F, 0x80000000, 0x900F0000,   // dcl_position v0
                        0x02000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};  // mov oPos, v0
    IDirect3DVertexShader9* vertex = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs, &vertex), D3D_OK);
    device->SetVertexShader(vertex);
    // The device's binding keeps the shader alive for the draws that follow.
    vertex->Release();
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    // Two triangles from vertex 1 need vertices 1 to 6, and 5 is the last. The strip below needs
    // only 2 + 2 = 4 vertices, so from 2 it ends exactly at 5.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 2), D3DERR_INVALIDCALL);  // a vertex past the end
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 2, 2), D3D_OK);
    EXPECT_EQ(inside->drawCount(), 2u);
    EXPECT_EQ(inside->lastDraw().primitiveType, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(inside->lastDraw().startVertex, 2u);

    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL);  // no indices
    IDirect3DIndexBuffer9* indices = nullptr;
    // The buffer holds six 16-bit indices, enough for two triangles from index 0. From index 3 the
    // same draw would need indices 3 to 8.
    device->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr);
    device->SetIndices(indices);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 2), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 3, 2), D3DERR_INVALIDCALL);  // indices past the end
    // The base vertex 2 is added to the declared range 0 to 5, which then reaches vertex 7. One
    // triangle's indices do fit, so the refusal comes from the declared vertex range.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 6, 0, 1), D3DERR_INVALIDCALL);  // vertices past the end

    // Drawing from memory leaves stream 0 unbound, as Direct3D 9 does.
    const float quad[4 * 6] = {};
    // A strip of two triangles takes four vertices of 24 bytes, which is exactly the 24 floats of
    // the array.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 24), D3D_OK);
    EXPECT_EQ(inside->lastDraw().kind, d3d9sw::DrawCall::PrimitiveUP);
    // The odd starting values make sure that the null stream read below was written by the call.
    IDirect3DVertexBuffer9* stream = reinterpret_cast<IDirect3DVertexBuffer9*>(1);
    UINT offset = 1, stride = 1;
    device->GetStreamSource(0, &stream, &offset, &stride);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(device->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(9), 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);

    D3D9TestHooks::loseDevice(device);
    device->BeginScene();
    // The count is read after the loss and compared after the draw, because a dropped draw reports
    // success just like a recorded one.
    uint64_t before = inside->drawCount();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 24), D3D_OK);  // silently dropped
    EXPECT_EQ(inside->drawCount(), before);
    device->EndScene();
    D3D9TestHooks::restoreDevice(device);

    // The indices and the declaration are unbound before their release. Stream 0 needs no such
    // step, since the draws from memory have already emptied it.
    device->SetIndices(nullptr);
    device->SetVertexDeclaration(nullptr);
    indices->Release();
    buffer->Release();
    declaration->Release();
    // After the restore the device still waits for a Reset, and this one puts it back into working
    // order.
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
}

// Two frames in different colours go through the chain, so each buffer can be told by its colour.
// With three back buffers and one front buffer, the red one needs two presents to reach the last
// place.
TEST_F(DeviceTest, PresentShowsTheFrameAndRotatesTheFlipChain)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    d3d9sw::deviceOf(device)->finishDrawing();   // the presented frame is drawn while the caller goes on
    d3d9sw::Image& front = d3d9sw::deviceOf(device)->swapChain()->frontBuffer();
    float rgba[4];
    // readTexel returns red, green, blue and alpha as floats, so full red reads as 1 and 0 in the
    // first two.
    front.readTexel(3, 3, 0, rgba);
    EXPECT_EQ(rgba[0], 1.0f);
    EXPECT_EQ(rgba[1], 0.0f);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The previous front buffer (red) comes back as the last back buffer.
    IDirect3DSurface9* last = backBuffer(2);
    // The first Present brings the red buffer to the front. The second replaces it with the green
    // one, and the red one joins the end of the queue at index 2.
    std::vector<uint32_t> texels = readTarget(last);
    EXPECT_EQ(texels.at(0), 0xFFFF0000u);
    last->Release();
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(device->GetSwapChain(0, &chain), D3D_OK);
    D3DPRESENT_PARAMETERS current{};
    chain->GetPresentParameters(&current);
    EXPECT_EQ(current.BackBufferCount, 3u);
    chain->Release();
}

// Back buffers of several shapes are presented into one window. Each window pixel must then be red
// inside the expected picture and black outside it.
TEST_F(DeviceTest, PresentFitsThePictureIntoTheWindowBetweenEvenBars)
{
    // The window's surface is 64 x 48; the back buffer's shape decides where the picture goes.
    struct Case {
        UINT width, height;
        SDL_Rect picture;
    };
    // The picture takes the largest size that fits with its shape kept, and the rest is split
    // evenly. For 64 x 36 the scale is 1 and 48 - 36 = 12 rows remain, 6 on each side. For 128 x
    // 96 the scale is one half and nothing remains.
    const Case cases[] = {
        {64, 48, {0, 0, 64, 48}},    // the window's shape: the whole window
        {64, 36, {0, 6, 64, 36}},    // wider: bars above and below
        {32, 48, {16, 0, 32, 48}},   // taller: bars left and right
        {128, 96, {0, 0, 64, 48}},   // larger, same shape: scaled down to the whole window
    };
    SDL_Surface* surface = SDL_GetWindowSurface(Win32GetSDLWindow(window));
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->w, 64);
    ASSERT_EQ(surface->h, 48);
    for (const Case& c : cases) {
        D3DPRESENT_PARAMETERS shaped = pp;
        shaped.BackBufferWidth = c.width;
        shaped.BackBufferHeight = c.height;
        ASSERT_EQ(device->Reset(&shaped), D3D_OK);
        // The blue shows whether the bars are really painted: a bar left alone would stay blue and
        // be counted as wrong.
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 255));   // what an earlier frame left
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        d3d9sw::deviceOf(device)->finishDrawing();
        // The surface is fetched again after the Reset and Present, since SDL may replace a
        // window's surface and the old pointer would then be invalid.
        surface = SDL_GetWindowSurface(Win32GetSDLWindow(window));
        ASSERT_EQ(SDL_LockSurface(surface), 0);
        int wrong = 0;
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x) {
                Uint32 pixel = 0;
                // This assumes 4 bytes per pixel. The channel order is left to SDL_GetRGB, which
                // reads it from the surface's format.
                std::memcpy(&pixel, static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x * 4, 4);
                Uint8 r = 0, g = 0, b = 0;
                SDL_GetRGB(pixel, surface->format, &r, &g, &b);
                const SDL_Point at{x, y};
                const bool inside = SDL_PointInRect(&at, &c.picture);
                // Mismatches are counted and checked once per case, so a wrong picture gives one
                // message with its size and not thousands.
                if (r != (inside ? 255 : 0) || g != 0 || b != 0) ++wrong;
            }
        SDL_UnlockSurface(surface);
        EXPECT_EQ(wrong, 0) << c.width << " x " << c.height;
    }
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
}

// A presented frame is drawn on the tile threads while the application records the next; the
// window shows it once it is drawn, and only the presenting thread draws into the window (another
// thread that waits for the pixels leaves that to the next Present).
TEST_F(DeviceTest, APresentedFrameReachesTheWindowFromThePresentingThreadOnly)
{
    // The thread count applies to the whole rasteriser, not to this device, so it is saved here
    // and put back at the end for the tests that follow.
    const unsigned before = d3d9sw::raster::threadCount();
    d3d9sw::raster::setThreadCount(2);
    SDL_Surface* surface = SDL_GetWindowSurface(Win32GetSDLWindow(window));
    ASSERT_NE(surface, nullptr);
    // This reads the middle pixel of the window as 0xRRGGBB. It fetches the surface each time, and
    // it reads only what has been drawn into the window, without waiting for the device.
    auto windowColour = [&] {
        surface = SDL_GetWindowSurface(Win32GetSDLWindow(window));
        SDL_LockSurface(surface);
        Uint32 pixel = 0;
        std::memcpy(&pixel, static_cast<uint8_t*>(surface->pixels) + (surface->h / 2) * surface->pitch + (surface->w / 2) * 4, 4);
        SDL_UnlockSurface(surface);
        Uint8 r = 0, g = 0, b = 0;
        SDL_GetRGB(pixel, surface->format, &r, &g, &b);
        return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
    };
    // Blue is used by neither frame, so finding it later means that nothing has been drawn into
    // the window yet.
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 255));

    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The join makes the order certain: the frame is finished before the checks run, and it was a
    // thread other than the presenting one that waited for it.
    std::thread([&] { d3d9sw::deviceOf(device)->finishDrawing(); }).join();
    float rgba[4];
    d3d9sw::deviceOf(device)->swapChain()->frontBuffer().readTexel(3, 3, 0, rgba);
    EXPECT_EQ(rgba[0], 1.0f);                    // drawn and in the front buffer
    EXPECT_EQ(windowColour(), 0x0000FFu);        // not drawn into the window by another thread

    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The window shows red although green was presented last, so the picture in the window can be
    // one frame behind until this thread waits or presents again.
    EXPECT_EQ(windowColour(), 0xFF0000u);        // the next Present shows the frame before
    d3d9sw::deviceOf(device)->finishDrawing();
    EXPECT_EQ(windowColour(), 0x00FF00u);        // waiting on the presenting thread shows the new one
    d3d9sw::raster::setThreadCount(before);
}

// The level contents are chosen so that an average and a single picked texel give different
// results. Levels made by the filter call and levels the texture makes itself are checked in turn.
TEST_F(DeviceTest, FilterTextureBuildsMipLevels)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    texture->LockRect(0, &locked, nullptr, 0);
    // In this checkerboard each 2 x 2 block has two white texels and two zero ones. Their average
    // is 510 / 4 = 127.5 per channel, which rounds to 128, or 0x80. Averaging four equal texels
    // then gives 0x80 again on level 2.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                ((x + y) & 1) ? 0xFFFFFFFFu : 0x00000000u;
    texture->UnlockRect(0);
    // Only the first texel of a level is read, which is enough here because each smaller level has
    // a single colour.
    auto texel = [&](UINT level) {
        D3DLOCKED_RECT l{};
        texture->LockRect(level, &l, nullptr, D3DLOCK_READONLY);
        uint32_t v = *static_cast<uint32_t*>(l.pBits);
        texture->UnlockRect(level);
        return v;
    };
    ASSERT_EQ(D3DXFilterTexture(texture, nullptr, 0, D3DX_DEFAULT), D3D_OK);
    EXPECT_EQ(texel(1), 0x80808080u);  // half of each 2 x 2, rounded
    EXPECT_EQ(texel(2), 0x80808080u);
    ASSERT_EQ(D3DXFilterTexture(texture, nullptr, 0, D3DX_FILTER_POINT), D3D_OK);
    // Point filtering takes one texel and does not mix, so the result is one of the zero texels,
    // such as (0, 0), and not the 0x80 left by the call before.
    EXPECT_EQ(texel(1), 0x00000000u);
    // The texture has levels 0 to 2, so there is no level 3 to start from.
    EXPECT_EQ(D3DXFilterTexture(texture, nullptr, 3, D3DX_DEFAULT), D3DERR_INVALIDCALL);
    texture->Release();

    IDirect3DTexture9* compressed = nullptr;
    device->CreateTexture(8, 8, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &compressed, nullptr);
    // Block-compressed formats are not filtered here. The error differs from that of a bad
    // argument, so a caller can tell the two apart.
    EXPECT_EQ(D3DXFilterTexture(compressed, nullptr, 0, D3DX_DEFAULT), D3DERR_NOTAVAILABLE);
    compressed->Release();

    // Generated mipmaps: one visible level, the rest built when sampling asks for them.
    IDirect3DTexture9* automatic = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &automatic, nullptr),
              D3D_OK);
    EXPECT_EQ(automatic->GetLevelCount(), 1u);
    automatic->LockRect(0, &locked, nullptr, 0);
    // Each row is four texels of 4 bytes, so 16 bytes fill it without touching any padding.
    for (int y = 0; y < 4; ++y) std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 0x40, 16);
    automatic->UnlockRect(0);
    d3d9sw::TextureData* data = d3d9sw::textureData(automatic);
    // This builds the hidden levels at once instead of waiting for a draw to sample them. Level 2
    // is the 1 x 1 end of the chain 4, 2, 1. Filtering a single colour keeps it, so its red is
    // still 64 / 255, about 0.251.
    data->ensureMips();
    EXPECT_NEAR(data->image(0, 2).rgba()[0], 0x40 / 255.0f, 1e-6);
    automatic->Release();
}

// Begin returns the depth at which the event opens, counted from 0, and End returns the depth of
// the event it closes. A marker leaves the depth alone, and an End with nothing open gives -1. The
// numbers hold only if no event is open when the test starts.
TEST(ProfilerMarkers, EventsNest)
{
    EXPECT_EQ(D3DPERF_BeginEvent(0x00FF0000u, u"frame"), 0);
    EXPECT_EQ(D3DPERF_BeginEvent(0x00FF0000u, u"pass"), 1);
    D3DPERF_SetMarker(0x00FF0000u, u"marker");
    EXPECT_EQ(D3DPERF_EndEvent(), 1);
    EXPECT_EQ(D3DPERF_EndEvent(), 0);
    EXPECT_EQ(D3DPERF_EndEvent(), -1);
}

}  // namespace
