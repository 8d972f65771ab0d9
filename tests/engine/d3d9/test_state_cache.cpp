// The back end's state caches against the software device: what is sent, what is skipped, and that
// the records stay true to the device (also across a reset).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "BackendFixture.h"
#include "engine/d3d9/PCoreD3DStateCache.h"
#include "engine/materials/PShaderPassStates.h"

using namespace ZEMA;
using d3d9backendtest::DeviceFixture;

namespace {

// Direct3D takes float states as the bit pattern in a 32-bit value, so 2.0f is expected as
// 0x40000000. The memcpy reads those bits without breaking the aliasing rules.
uint32_t bits(float value)
{
    uint32_t b;
    std::memcpy(&b, &value, sizeof(b));
    return b;
}

// Gives each test a cache of its own on a device that logs the calls it receives and passes them
// on to the software device.
class StateCacheTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        cache.setDevice(device);
        // Empties the log, so that calls made while the device and cache were set up do not count
        // in the tests.
        device->clear();
    }
    PCoreD3DStateCache cache;
};

// Each setter sends its states once; the same call again sends nothing (but the states it sends
// every time by design). The cases run in order on one cache.
TEST_F(StateCacheTest, SettersSendOnlyWhatDiffers)
{
    struct Case {
        const char* what;
        std::function<void(PCoreD3DStateCache&)> call;
        // The states that must be sent, without the separate-alpha switch, which the loop below
        // counts on its own.
        std::vector<std::pair<D3DRENDERSTATETYPE, uint32_t>> sent;
    };
    // Each list depends on the cases before it: "separate blend" leaves out ALPHABLENDENABLE
    // because "blend" has already switched it on. Values are converted on the way: 0.5 * 255 =
    // 127.5 is cut to 127 for the alpha reference, and the blend colour's alpha of 2.0 is limited
    // to 255, which gives 0xFFFF007F in the order alpha, red, green, blue.
    const std::vector<Case> cases = {
        {"blend", [](auto& c) { c.setBlendFunc(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA); },
         {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}},
        {"separate blend",
         [](auto& c) { c.setBlendFuncSeparate(true, P_BLEND_ONE, P_BLEND_ONE, P_BLEND_ZERO, P_BLEND_DST_ALPHA); },
         {{D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE},
          {D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO}, {D3DRS_DESTBLENDALPHA, D3DBLEND_DESTALPHA}}},
        {"alpha test", [](auto& c) { c.setAlphaTest(true, P_COMPARE_GREATER, 0.5f); },
         {{D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAREF, 127}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}}},
        {"depth test", [](auto& c) { c.setDepthTest(true, P_COMPARE_LESS); }, {{D3DRS_ZFUNC, D3DCMP_LESS}}},
        {"depth off", [](auto& c) { c.setDepthTest(false, P_COMPARE_LESS); }, {{D3DRS_ZENABLE, 0}}},
        {"depth write", [](auto& c) { c.setDepthWrite(false); }, {{D3DRS_ZWRITEENABLE, 0}}},
        {"cull", [](auto& c) { c.setCullMode(P_CULL_CCW); }, {{D3DRS_CULLMODE, D3DCULL_CW}}},
        {"fill", [](auto& c) { c.setFillMode(P_FILL_LINE); }, {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}}},
        {"bias", [](auto& c) { c.setDepthBias(true, 2.0f, 0.5f); },
         {{D3DRS_SLOPESCALEDEPTHBIAS, bits(2.0f)}, {D3DRS_DEPTHBIAS, bits(0.5f)}}},
        {"blend colour", [](auto& c) { c.setBlendColour(1.0f, 0.0f, 0.5f, 2.0f); },
         {{D3DRS_BLENDFACTOR, 0xFFFF007Fu}}},
        {"equation", [](auto& c) { c.setBlendEquation(P_BLEND_EQUATION_MAX, P_BLEND_EQUATION_SUBTRACT); },
         {{D3DRS_BLENDOP, D3DBLENDOP_MAX}, {D3DRS_BLENDOPALPHA, D3DBLENDOP_SUBTRACT}}},
        {"point size", [](auto& c) { c.setPointSize(4.0f); }, {{D3DRS_POINTSIZE, bits(4.0f)}}},
        {"point sprite", [](auto& c) { c.setPointSprite(true); }, {{D3DRS_POINTSPRITEENABLE, 1}}},
    };
    for (const Case& c : cases) {
        device->clear();
        c.call(cache);
        for (const auto& [state, value] : c.sent) {
            // Three views of the same state: it was sent exactly once, with the right value, and
            // the device now holds it.
            EXPECT_EQ(device->count("SetRenderState", state), 1u) << c.what << " state " << state;
            EXPECT_EQ(device->lastRenderState(state), value) << c.what << " state " << state;
            EXPECT_EQ(deviceRenderState(state), value) << c.what << " state " << state;
        }
        const size_t separate = device->count("SetRenderState", D3DRS_SEPARATEALPHABLENDENABLE);
        // The total must equal the listed states plus the switch, so a state sent beyond the list
        // fails here even though no line names it.
        EXPECT_EQ(device->count("SetRenderState"), c.sent.size() + separate) << c.what;
        device->clear();
        c.call(cache);
        EXPECT_EQ(device->count("SetRenderState"), separate) << c.what << " sent again";
    }
}

TEST_F(StateCacheTest, UnsupportedFactorsAndColourMaskTargets)
{
    // A constant colour factor is refused as a whole: not even the blend enable is sent.
    EXPECT_EQ(cache.setBlendFunc(true, P_BLEND_CONSTANT_COLOR, P_BLEND_ONE), 5);
    EXPECT_EQ(device->count("SetRenderState"), 0u);

    // Direct3D 9 has colour write masks for targets 0 to 3, so index 4 is outside the range and
    // must not reach the device.
    EXPECT_EQ(cache.setColourMask(true, true, true, true, 4), 0);
    EXPECT_EQ(device->count("SetRenderState"), 0u);

    cache.setColourMask(true, false, true, false, 2);
    // Red is bit 1 and blue bit 4, together 5. The same mask is sent again below, since this
    // setter does not skip repeats.
    EXPECT_EQ(device->lastRenderState(D3DRS_COLORWRITEENABLE2), 5u);
    cache.setColourMask(true, false, true, false, 2);
    EXPECT_EQ(device->count("SetRenderState", D3DRS_COLORWRITEENABLE2), 2u);
}

// A colour mask set through the setter is what the records hold: a pass asking for all channels
// afterwards must send them.
TEST_F(StateCacheTest, ColourMaskKeepsTheRecordsTrue)
{
    cache.setColourMask(false, false, false, false, 0);
    EXPECT_EQ(cache.applied().colourWriteMask, 0u);
    device->clear();
    PCoreD3DPassState pass;
    pass.colourWriteMask = 15;
    // applyPassState sends what differs from the records. Had they still held 15 after the setter
    // wrote 0, this call would send nothing and the device would go on writing no colour.
    cache.applyPassState(pass, P_D3D_GROUP_COLOUR_MASK);
    EXPECT_EQ(device->lastRenderState(D3DRS_COLORWRITEENABLE), 15u);
    EXPECT_EQ(deviceRenderState(D3DRS_COLORWRITEENABLE), 15u);
}

TEST_F(StateCacheTest, CullModeFlipsWhileATextureTargetIsBound)
{
    cache.setCullFlip(true);
    EXPECT_EQ(device->count("SetRenderState"), 0u);   // none stays none
    cache.setCullMode(P_CULL_CCW);
    // Without the flip P_CULL_CCW is sent as D3DCULL_CW; a bound texture target turns it round.
    // Ending the flip sends the state again without a new setCullMode call.
    EXPECT_EQ(device->lastRenderState(D3DRS_CULLMODE), uint64_t{D3DCULL_CCW});
    cache.setCullFlip(false);
    EXPECT_EQ(device->lastRenderState(D3DRS_CULLMODE), uint64_t{D3DCULL_CW});
    device->clear();
    cache.setCullMode(P_CULL_CCW);
    // The record holds the mode after the flip ended, so asking for the same mode sends nothing.
    EXPECT_EQ(device->count("SetRenderState"), 0u);
}

TEST_F(StateCacheTest, PassGroupsSendOnlyTheirFieldsAndOnlyChanges)
{
    PCoreD3DPassState pass;
    pass.blendEnable = 1;
    pass.srcBlend = pass.srcBlendAlpha = D3DBLEND_SRCALPHA;
    pass.destBlend = pass.destBlendAlpha = D3DBLEND_INVSRCALPHA;
    pass.zEnable = 0;
    pass.stencilMode = 1;
    pass.stencilEnable = 1;
    pass.stencilRef = 3;
    // Set to something other than the default on purpose: its group is not in the mask below, so
    // it must not be sent.
    pass.fillMode = D3DFILL_POINT;
    cache.applyPassState(pass, P_D3D_GROUP_BLEND | P_D3D_GROUP_DEPTH_TEST | P_D3D_GROUP_STENCIL);
    EXPECT_EQ(deviceRenderState(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(deviceRenderState(D3DRS_ZENABLE), 0u);
    EXPECT_EQ(deviceRenderState(D3DRS_STENCILENABLE), 1u);
    EXPECT_EQ(deviceRenderState(D3DRS_STENCILREF), 3u);
    EXPECT_EQ(device->count("SetRenderState", D3DRS_FILLMODE), 0u);   // group not selected
    device->clear();
    cache.applyPassState(pass, P_D3D_GROUP_BLEND | P_D3D_GROUP_DEPTH_TEST | P_D3D_GROUP_STENCIL);
    // Only the uncached separate-alpha switch goes again.
    EXPECT_EQ(device->count("SetRenderState"), 1u);
    EXPECT_EQ(device->count("SetRenderState", D3DRS_SEPARATEALPHABLENDENABLE), 1u);
}

// After a reset the device is back at its defaults; states that are not re-sent must be sent again
// when asked for, or the device keeps the defaults.
TEST_F(StateCacheTest, RecordsFollowADeviceReset)
{
    cache.setAlphaTest(true, P_COMPARE_GREATER, 0.5f);
    cache.setStencilSeparate(true, P_COMPARE_EQUAL, 7, 0xFF, P_STENCIL_KEEP, P_STENCIL_KEEP, P_STENCIL_REPLACE, 0xFF,
                             P_COMPARE_EQUAL, P_STENCIL_KEEP, P_STENCIL_KEEP, P_STENCIL_REPLACE);
    cache.setScissorTest(true);
    cache.setBlendFunc(false, P_BLEND_SRC_ALPHA, P_BLEND_ONE);
    cache.setCullMode(P_CULL_CW);

    // A copy, because Reset takes a pointer it may write through.
    D3DPRESENT_PARAMETERS pp = presentParameters;
    // The order matters: the caches are reset first, then the device, and only then are states
    // sent again, since anything sent before Reset would be lost with it.
    cache.resetStateCaches();
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    cache.reapplyDeviceState(true);
    // P_CULL_CW maps to D3DCULL_CCW, the opposite of the case in the setter test.
    EXPECT_EQ(deviceRenderState(D3DRS_CULLMODE), uint32_t{D3DCULL_CCW});
    EXPECT_EQ(deviceRenderState(D3DRS_ALPHATESTENABLE), 1u);

    device->clear();
    // The same calls as before the reset. Records that still held the old values would skip them
    // and leave the device at its defaults.
    cache.setAlphaTest(true, P_COMPARE_GREATER, 0.5f);
    cache.setStencilSeparate(true, P_COMPARE_EQUAL, 7, 0xFF, P_STENCIL_KEEP, P_STENCIL_KEEP, P_STENCIL_REPLACE, 0xFF,
                             P_COMPARE_EQUAL, P_STENCIL_KEEP, P_STENCIL_KEEP, P_STENCIL_REPLACE);
    cache.setScissorTest(true);
    EXPECT_EQ(deviceRenderState(D3DRS_ALPHAREF), 127u);
    EXPECT_EQ(deviceRenderState(D3DRS_STENCILENABLE), 1u);
    EXPECT_EQ(deviceRenderState(D3DRS_STENCILREF), 7u);
    EXPECT_EQ(deviceRenderState(D3DRS_STENCILFUNC), uint32_t{D3DCMP_EQUAL});
    EXPECT_EQ(deviceRenderState(D3DRS_SCISSORTESTENABLE), 1u);
    EXPECT_EQ(device->count("SetRenderState", D3DRS_ALPHAFUNC), 0u);   // re-sent by the reset already

    // Blend factors that were not re-sent (blending off) read as the defaults now.
    cache.setBlendFunc(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE);
    EXPECT_EQ(deviceRenderState(D3DRS_SRCBLEND), uint32_t{D3DBLEND_SRCALPHA});
    EXPECT_EQ(deviceRenderState(D3DRS_DESTBLEND), uint32_t{D3DBLEND_ONE});
}

TEST_F(StateCacheTest, ConstantRunsAndBindings)
{
    float rows[16][4] = {};
    // Row r has r in its first component, so a value read back from a register shows which row was
    // written there.
    for (int r = 0; r < 16; ++r) rows[r][0] = static_cast<float>(r);
    // Registers 28 to 31 and 32 to 35 touch and must go out as one run of 8 from 28, while 60 to
    // 63 stay a run of their own.
    cache.writeVertexConstants(28, 4, rows[0]);
    cache.writeVertexConstants(32, 4, rows[4]);
    cache.writeVertexConstants(60, 4, rows[8]);
    cache.writePixelConstants(2, 1, rows[1]);
    // Covers registers 62 to 65. The write to register 2 above still waits for the flush, so only
    // this one is in the log so far.
    cache.writePixelConstants(62, 4, rows[0]);   // beyond register 64: at once
    EXPECT_EQ(device->count("SetPixelShaderConstantF"), 1u);
    cache.flushDeviceState();
    auto vs = device->callsNamed("SetVertexShaderConstantF");
    ASSERT_EQ(vs.size(), 2u);
    EXPECT_EQ(vs[0].args[0], 28u);
    EXPECT_EQ(vs[0].args[2], 8u);
    EXPECT_EQ(vs[1].args[0], 60u);
    EXPECT_EQ(vs[1].args[2], 4u);
    EXPECT_EQ(device->count("SetPixelShaderConstantF"), 2u);
    float got[4];
    // Register 33 is the second one of the write that began at 32, which took its data from row 4;
    // row 5 is expected there.
    realDevice->GetVertexShaderConstantF(33, got, 1);
    EXPECT_EQ(got[0], 5.0f);

    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    device->clear();
    cache.setStreamSource(1, buffer, 16, 16);
    cache.flushDeviceState();
    EXPECT_EQ(device->count("SetStreamSource"), 1u);
    // The change and its reversal both come before a flush. The cache compares with what the
    // device has, clears the dirty bit again, and the flush sends nothing.
    cache.setStreamSource(1, buffer, 0, 16);
    cache.setStreamSource(1, buffer, 16, 16);   // back to what the device has
    EXPECT_EQ(cache.streamDirtyMask(), 0u);
    cache.flushDeviceState();
    EXPECT_EQ(device->count("SetStreamSource"), 1u);
    // Unbinding is a change like any other and must be sent. It also takes the buffer off the
    // device before the test releases it.
    cache.setStreamSource(1, nullptr, 0, 0);
    cache.flushDeviceState();
    EXPECT_EQ(device->count("SetStreamSource"), 2u);
    buffer->Release();
}

} // namespace
