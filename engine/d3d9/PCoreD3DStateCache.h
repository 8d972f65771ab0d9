// The Direct3D 9 back end's caches of what the device has: fixed-function render states, sampler
// states and the bindings (streams, textures, indices, declaration, shaders, shader constants).
//
// Nothing reaches the device without first being compared with the cached value. Render states
// and sampler states are sent at once when they differ; bindings and shader constants collect as
// pending values and go to the device together in flushDeviceState, which every draw calls right
// before its draw call.
//
// Two pass-state records describe render states: "requested" holds what the render interface's
// setters were last asked for (so that a shader context can restore it), "applied" what the device
// has. Every send writes through the applied record; a value equal to what the device has is never
// sent twice. Both records must stay true to the device: after a device reset every field the reset
// returned to its default and that is not sent again is set back to that default.
#pragma once

#include <cstdint>

#include "d3d9.h"
#include "engine/core/PResult.h"

namespace ZEMA {

// Fixed-function render states in Direct3D terms. Shader passes hold one each; the defaults are the
// device's own after creation or reset (culling off and a zero blend factor, as this device starts).
struct PCoreD3DPassState {
    uint32_t alphaFunc = D3DCMP_ALWAYS;
    float alphaRef = 0.0f;                    // 0 to 1; the device takes value x 255
    uint32_t srcBlend = D3DBLEND_ONE;
    uint32_t destBlend = D3DBLEND_ZERO;
    uint32_t srcBlendAlpha = D3DBLEND_ONE;
    uint32_t destBlendAlpha = D3DBLEND_ZERO;
    uint32_t blendColour = 0;                 // packed ARGB
    uint32_t blendOp = D3DBLENDOP_ADD;
    uint32_t blendOpAlpha = D3DBLENDOP_ADD;
    uint32_t zFunc = D3DCMP_LESSEQUAL;
    uint32_t cullMode = D3DCULL_NONE;         // before any flip for texture targets
    uint32_t stencilMode = 0;                 // 0 off, 1 one-sided, 2 two-sided
    uint32_t stencilFunc = D3DCMP_ALWAYS;
    uint32_t stencilFail = D3DSTENCILOP_KEEP;
    uint32_t stencilZFail = D3DSTENCILOP_KEEP;
    uint32_t stencilPass = D3DSTENCILOP_KEEP;
    uint32_t ccwStencilFunc = D3DCMP_ALWAYS;
    uint32_t ccwStencilFail = D3DSTENCILOP_KEEP;
    uint32_t ccwStencilZFail = D3DSTENCILOP_KEEP;
    uint32_t ccwStencilPass = D3DSTENCILOP_KEEP;
    uint32_t stencilRef = 0;
    uint32_t stencilMask = 0xFFFFFFFFu;
    uint32_t stencilWriteMask = 0xFFFFFFFFu;
    float slopeScaleDepthBias = 0.0f;
    float depthBias = 0.0f;
    float pointSize = 1.0f;
    uint32_t pointSprite = 0;
    uint32_t fillMode = D3DFILL_SOLID;
    uint32_t colourWriteMask = 15;
    uint8_t alphaTestEnable = 0;
    uint8_t alphaToCoverage = 0;
    uint8_t blendEnable = 0;
    uint8_t zEnable = 1;
    uint8_t zWriteEnable = 1;
    uint8_t stencilEnable = 0;
    uint8_t twoSidedStencil = 0;
    uint8_t depthBiasEnable = 0;
    uint8_t normalizeNormals = 0;
    uint8_t scissorTestEnable = 0;
};

// Which groups of a pass-state record applyPassState sends (the pass state-present bits).
enum PCoreD3DStateGroup : uint32_t {
    P_D3D_GROUP_BLEND = 0x0001,
    P_D3D_GROUP_ALPHA_TEST = 0x0002,
    P_D3D_GROUP_DEPTH_TEST = 0x0004,
    P_D3D_GROUP_DEPTH_WRITE = 0x0008,
    P_D3D_GROUP_CULL = 0x0010,
    P_D3D_GROUP_FILL = 0x0020,
    P_D3D_GROUP_DEPTH_BIAS = 0x0040,
    P_D3D_GROUP_COLOUR_MASK = 0x0080,
    P_D3D_GROUP_STENCIL = 0x0100,
    P_D3D_GROUP_POINT_SIZE = 0x0200,
    P_D3D_GROUP_POINT_SPRITE = 0x0400,
    P_D3D_GROUP_NORMALIZE = 0x0800,
    P_D3D_GROUP_BLEND_COLOUR = 0x2000,
    P_D3D_GROUP_BLEND_EQUATION = 0x8000,
    P_D3D_GROUP_ALL = 0xAFFF,
};

// Sampler states as last sent to one sampler.
struct PCoreD3DSamplerState {
    uint32_t addressU = D3DTADDRESS_WRAP;
    uint32_t addressV = D3DTADDRESS_WRAP;
    uint32_t addressW = D3DTADDRESS_WRAP;
    uint32_t borderColour = 0;
    uint32_t magFilter = D3DTEXF_POINT;
    uint32_t minFilter = D3DTEXF_POINT;
    uint32_t mipFilter = D3DTEXF_NONE;
    uint32_t mipLodBias = 0;                  // bit pattern of a float
    uint32_t maxMipLevel = 0;
    uint32_t maxAnisotropy = 1;
    uint32_t srgbTexture = 0;
};

// ---- engine enumerations to Direct3D values (0: no Direct3D value) ----------------------------------
uint32_t d3dCompareFunction(uint32_t engineFunction);
uint32_t d3dBlendFactor(uint32_t engineFactor);
uint32_t d3dBlendOperation(uint32_t engineEquation);
uint32_t d3dStencilOperation(uint32_t engineOperation);
// Cull types name the winding removed in the engine's y-up clip space; the built-in vertex programs
// negate y for the back buffer, so "CCW" is D3DCULL_CW there.
uint32_t d3dCullMode(uint32_t engineCullType);
uint32_t d3dFillMode(uint32_t engineFillType);
uint32_t d3dTextureAddress(uint32_t engineWrap);
// Texture filters 0 to 5: the min/mag filter and the mip filter that the min filter implies.
uint32_t d3dTextureFilter(uint32_t engineFilter);
uint32_t d3dMipFilter(uint32_t engineFilter);
// A colour of four 0..1 floats as packed ARGB: value x 255 truncated and clamped to 0..255.
uint32_t packColour(float red, float green, float blue, float alpha);

class PCoreD3DStateCache {
public:
    static constexpr uint32_t STREAM_COUNT = 16;
    static constexpr uint32_t SAMPLER_COUNT = 16;
    static constexpr uint32_t CONSTANT_REGISTERS = 64;

    struct StreamSource {
        IDirect3DVertexBuffer9* buffer = nullptr;
        uint32_t offset = 0;
        uint32_t stride = 0;
        bool operator==(const StreamSource&) const = default;
    };

    PCoreD3DStateCache();

    void setDevice(IDirect3DDevice9* device) { m_device = device; }
    IDirect3DDevice9* device() const { return m_device; }
    // Alpha-to-coverage through the vendor "ATOC" value; only when the adapter accepts it.
    void setAlphaToCoverageSupported(bool supported) { m_atocSupported = supported; }
    bool alphaToCoverageSupported() const { return m_atocSupported; }

    // ---- render-state setters of the render interface (engine enumerations) -------------------------
    // 5 when an enumeration has no Direct3D value (nothing is sent then); else 0.
    PResult setBlendFunc(bool enable, uint32_t source, uint32_t destination);
    PResult setBlendFuncSeparate(bool enable, uint32_t sourceColour, uint32_t destinationColour, uint32_t sourceAlpha,
                                 uint32_t destinationAlpha);
    PResult setBlendColour(float red, float green, float blue, float alpha);
    PResult setAlphaTest(bool enable, uint32_t function, float reference);
    PResult setAlphaToCoverage(bool enable);
    PResult setBlendEquation(uint32_t colourEquation, uint32_t alphaEquation);
    PResult setDepthTest(bool enable, uint32_t function);
    PResult setDepthWrite(bool enable);
    PResult setCullMode(uint32_t cullType);
    PResult setFillMode(uint32_t fillType);
    PResult setDepthBias(bool enable, float factor, float units);
    // Sent every time; target 0 also updates the records (targets 1 to 3 have none). Another target
    // does nothing.
    PResult setColourMask(bool red, bool green, bool blue, bool alpha, uint32_t target);
    PResult setPointSize(float size);
    PResult setPointSprite(bool enable);
    // Direct3D 9 has one reference, mask and write mask: the front face's are used.
    PResult setStencilSeparate(bool enable, uint32_t frontFunction, uint32_t reference, uint32_t mask,
                               uint32_t frontFail, uint32_t frontDepthFail, uint32_t frontPass, uint32_t writeMask,
                               uint32_t backFunction, uint32_t backFail, uint32_t backDepthFail, uint32_t backPass);
    void setScissorTest(bool enable);

    // ---- pass states --------------------------------------------------------------------------------
    // Sends the groups of a record selected by the mask, each field only when it differs from the
    // applied record.
    void applyPassState(const PCoreD3DPassState& state, uint32_t groupMask);
    // Re-sends the applied blend, alpha-test, depth, cull, bias, colour-mask, normalize, point and
    // fill states unconditionally. afterReset: the device has just been reset, so every applied
    // field that is not re-sent takes the device's default first.
    void reapplyDeviceState(bool afterReset);
    // Sends the applied cull mode (swapped CW/CCW while the flip is on) when the device has another.
    void applyCullMode();
    // Set while a texture render target is bound (no y negation there); re-sends the cull mode.
    void setCullFlip(bool flip);
    bool cullFlip() const { return m_cullFlip; }
    uint32_t sentCullMode() const { return m_sentCullMode; }
    const PCoreD3DPassState& requested() const { return m_requested; }
    const PCoreD3DPassState& applied() const { return m_applied; }

    // ---- samplers -----------------------------------------------------------------------------------
    // Each state only when it differs from what the sampler has.
    void applySamplerStates(uint32_t sampler, const PCoreD3DSamplerState& states);
    const PCoreD3DSamplerState& samplerState(uint32_t sampler) const { return m_samplers[sampler]; }

    // ---- pending bindings ---------------------------------------------------------------------------
    // Out-of-range streams and samplers are ignored.
    void setStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t stride);
    void setPendingTexture(uint32_t sampler, IDirect3DBaseTexture9* texture);
    void setPendingIndices(IDirect3DIndexBuffer9* indices) { m_pendingIndices = indices; }
    void setPendingDeclaration(IDirect3DVertexDeclaration9* declaration) { m_pendingDeclaration = declaration; }
    void setPendingVertexShader(IDirect3DVertexShader9* shader) { m_pendingVertexShader = shader; }
    void setPendingPixelShader(IDirect3DPixelShader9* shader) { m_pendingPixelShader = shader; }
    const StreamSource& pendingStream(uint32_t stream) const { return m_pendingStreams[stream]; }
    IDirect3DBaseTexture9* pendingTexture(uint32_t sampler) const { return m_pendingTextures[sampler]; }
    IDirect3DIndexBuffer9* pendingIndices() const { return m_pendingIndices; }
    IDirect3DVertexDeclaration9* pendingDeclaration() const { return m_pendingDeclaration; }
    IDirect3DVertexShader9* pendingVertexShader() const { return m_pendingVertexShader; }
    IDirect3DPixelShader9* pendingPixelShader() const { return m_pendingPixelShader; }
    uint32_t streamDirtyMask() const { return m_streamDirty; }
    uint32_t textureDirtyMask() const { return m_textureDirty; }

    // Registers in float4 rows. A range ending at register 64 or below is cached and reaches the
    // device at the next flush; a longer one is sent at once and not cached.
    void writeVertexConstants(uint32_t first, uint32_t count, const float* values);
    void writePixelConstants(uint32_t first, uint32_t count, const float* values);

    // A device object about to be released: pending bindings that name it become empty, so that no
    // later flush sends it.
    void forgetPending(const IUnknown* object);

    // Streams, textures, declaration, indices, shaders, then each run of dirty constant registers.
    void flushDeviceState();

    // Forgets every binding (pending and applied) and constant, and gives the sampler caches the
    // device's defaults: the device forgets them on reset.
    void resetStateCaches();

private:
    struct ConstantBank {
        float values[CONSTANT_REGISTERS][4] = {};
        uint64_t dirty = 0;
        bool anyDirty = false;
    };

    // "Set": send when the applied value differs and keep it there.
    void setState(D3DRENDERSTATETYPE state, uint32_t& applied, uint32_t value);
    void setState(D3DRENDERSTATETYPE state, uint8_t& applied, uint8_t value);
    void setFloatState(D3DRENDERSTATETYPE state, float& applied, float value);
    void send(D3DRENDERSTATETYPE state, uint32_t value);
    void sendBlendFactors(uint32_t source, uint32_t destination, uint32_t sourceAlpha, uint32_t destinationAlpha);
    void setAlphaReference(float reference);
    void sendStencil(const PCoreD3DPassState& state);
    void writeConstants(ConstantBank& bank, bool vertex, uint32_t first, uint32_t count, const float* values);
    void flushConstants(ConstantBank& bank, bool vertex);
    uint32_t flippedCull(uint32_t cullMode) const;

    IDirect3DDevice9* m_device = nullptr;
    bool m_atocSupported = false;
    PCoreD3DPassState m_requested;
    PCoreD3DPassState m_applied;
    uint32_t m_sentCullMode = D3DCULL_NONE;
    bool m_cullFlip = false;

    PCoreD3DSamplerState m_samplers[SAMPLER_COUNT];

    StreamSource m_appliedStreams[STREAM_COUNT];
    StreamSource m_pendingStreams[STREAM_COUNT];
    uint32_t m_streamDirty = 0;
    IDirect3DBaseTexture9* m_appliedTextures[SAMPLER_COUNT] = {};
    IDirect3DBaseTexture9* m_pendingTextures[SAMPLER_COUNT] = {};
    uint32_t m_textureDirty = 0;
    IDirect3DIndexBuffer9* m_appliedIndices = nullptr;
    IDirect3DIndexBuffer9* m_pendingIndices = nullptr;
    IDirect3DVertexDeclaration9* m_appliedDeclaration = nullptr;
    IDirect3DVertexDeclaration9* m_pendingDeclaration = nullptr;
    IDirect3DVertexShader9* m_appliedVertexShader = nullptr;
    IDirect3DVertexShader9* m_pendingVertexShader = nullptr;
    IDirect3DPixelShader9* m_appliedPixelShader = nullptr;
    IDirect3DPixelShader9* m_pendingPixelShader = nullptr;
    ConstantBank m_vertexConstants;
    ConstantBank m_pixelConstants;
};

} // namespace ZEMA
