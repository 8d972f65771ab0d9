/*
 * Finds out which Direct3D 9 formats the default adapter accepts for each engine texel format, and
 * which vertex declaration type stands for each built-in element type. One shared set of tables
 * holds the answers: it starts with default declaration types and unfilled format entries, and a
 * single probe updates it from device queries. The lookups read the same tables before and after
 * the probe, so an early call sees the defaults. Another probe can run only after the tables have
 * been reset.
 */
#include "PCoreD3DFormats.h"

#include "engine/materials/PTexelFormat.h"
#include "engine/scene/PTypeInfo.h"

namespace ZEMA {

namespace {

// Pairs an engine format with one Direct3D format to try for it. P_TEXEL_U5551, for example, asks
// for A1R5G5B5 first and takes X1R5G5B5 only if that is refused.
struct Candidate {
    uint32_t engineFormat;
    D3DFORMAT format;
};

// Tried in order: the first format the adapter accepts fills an entry, so a format listed twice
// has a fallback.
const Candidate kCandidates[] = {
    {P_TEXEL_U8, D3DFMT_A8},
    {P_TEXEL_U8X2, D3DFMT_A8L8},
    {P_TEXEL_S8X2, D3DFMT_V8U8},
    {P_TEXEL_U16, D3DFMT_L16},
    {P_TEXEL_U16X2, D3DFMT_G16R16},
    {P_TEXEL_U5551, D3DFMT_A1R5G5B5},
    {P_TEXEL_U5551, D3DFMT_X1R5G5B5},
    {P_TEXEL_U4444, D3DFMT_A4R4G4B4},
    {P_TEXEL_U565, D3DFMT_R5G6B5},
    {P_TEXEL_U8X3, D3DFMT_A8R8G8B8},
    {P_TEXEL_U8X4, D3DFMT_A8R8G8B8},
    {P_TEXEL_UI8X3, D3DFMT_A8R8G8B8},
    {P_TEXEL_UI8X4, D3DFMT_A8R8G8B8},
    {P_TEXEL_S8X4, D3DFMT_Q8W8V8U8},
    {P_TEXEL_DXT1, D3DFMT_DXT1},
    {P_TEXEL_DXT3, D3DFMT_DXT3},
    {P_TEXEL_DXT5, D3DFMT_DXT5},
    {P_TEXEL_F16X4, D3DFMT_A16B16G16R16F},
    {P_TEXEL_F32X4, D3DFMT_A32B32G32R32F},
    {P_TEXEL_F16, D3DFMT_R16F},
    {P_TEXEL_F32, D3DFMT_R32F},
    {P_TEXEL_F16X2, D3DFMT_G16R16F},
    {P_TEXEL_F32X2, D3DFMT_G32R32F},
    {P_TEXEL_DEPTH16, D3DFMT_D16},
    {P_TEXEL_DEPTH16, D3DFMT_D16},
    {P_TEXEL_DEPTH24, D3DFMT_D24S8},
    {P_TEXEL_DEPTH24, D3DFMT_D24S8},
    {P_TEXEL_DEPTH32, D3DFMT_D32},
};

// Depth formats are queried with depth-stencil usage and get neither automatic mipmaps nor volume
// textures, so a depth format added to the candidates must be added here too.
bool isDepthFormat(uint32_t engineFormat)
{
    return engineFormat == P_TEXEL_DEPTH16 || engineFormat == P_TEXEL_DEPTH24 || engineFormat == P_TEXEL_DEPTH32;
}

// Texture and render-target entries are kept apart because the adapter can accept a format for one
// use and refuse it for the other.
struct Tables {
    PCoreD3DFormatEntry texture[P_TEXEL_FORMAT_COUNT];
    PCoreD3DFormatEntry renderTarget[P_TEXEL_FORMAT_COUNT];
    uint8_t declarationType[P_TYPE_BUILT_IN_COUNT];
    bool probed = false;
    bool alphaToCoverage = false;
    bool nullTarget = false;

    Tables() { reset(); }

    void reset()
    {
        for (uint32_t i = 0; i < P_TEXEL_FORMAT_COUNT; ++i) {
            texture[i] = PCoreD3DFormatEntry{i};
            renderTarget[i] = PCoreD3DFormatEntry{i};
        }
        for (uint8_t& type : declarationType) type = D3DDECLTYPE_UNUSED;
        declarationType[P_TYPE_FLOAT] = D3DDECLTYPE_FLOAT1;
        declarationType[P_TYPE_FLOAT2] = D3DDECLTYPE_FLOAT2;
        declarationType[P_TYPE_FLOAT3] = D3DDECLTYPE_FLOAT3;
        declarationType[P_TYPE_FLOAT4] = D3DDECLTYPE_FLOAT4;
        // Direct3D 9 has no one- or three-component 16-bit declarations, so those types borrow the
        // next wider one. A SHORT3 element is declared as four shorts and so spans 8 bytes instead
        // of 6.
        declarationType[P_TYPE_SHORT] = declarationType[P_TYPE_SHORT2] = D3DDECLTYPE_SHORT2N;
        declarationType[P_TYPE_SHORT3] = declarationType[P_TYPE_SHORT4] = D3DDECLTYPE_SHORT4N;
        declarationType[P_TYPE_USHORT] = declarationType[P_TYPE_USHORT2] = D3DDECLTYPE_USHORT2N;
        declarationType[P_TYPE_USHORT3] = declarationType[P_TYPE_USHORT4] = D3DDECLTYPE_USHORT4N;
        declarationType[P_TYPE_UCHAR4] = D3DDECLTYPE_UBYTE4N;
        declarationType[P_TYPE_HALF] = declarationType[P_TYPE_HALF2] = D3DDECLTYPE_FLOAT16_2;
        declarationType[P_TYPE_HALF3] = declarationType[P_TYPE_HALF4] = D3DDECLTYPE_FLOAT16_4;
        declarationType[P_TYPE_SHORTUN] = declarationType[P_TYPE_SHORTUN2] = D3DDECLTYPE_SHORT2;
        declarationType[P_TYPE_SHORTUN3] = declarationType[P_TYPE_SHORTUN4] = D3DDECLTYPE_SHORT4;
        probed = false;
        alphaToCoverage = false;
        nullTarget = false;
    }

    // Only removes or replaces types, so it must start from the defaults set by reset(); a type
    // withdrawn for one device would otherwise stay withdrawn for the next.
    void patchDeclarationTypes(DWORD caps)
    {
        struct Bit {
            DWORD cap;
            uint8_t type;
        };
        static const Bit bits[] = {
            {D3DDTCAPS_UBYTE4, D3DDECLTYPE_UBYTE4},       {D3DDTCAPS_UBYTE4N, D3DDECLTYPE_UBYTE4N},
            {D3DDTCAPS_SHORT2N, D3DDECLTYPE_SHORT2N},     {D3DDTCAPS_SHORT4N, D3DDECLTYPE_SHORT4N},
            {D3DDTCAPS_USHORT2N, D3DDECLTYPE_USHORT2N},   {D3DDTCAPS_USHORT4N, D3DDECLTYPE_USHORT4N},
            {D3DDTCAPS_UDEC3, D3DDECLTYPE_UDEC3},         {D3DDTCAPS_DEC3N, D3DDECLTYPE_DEC3N},
            {D3DDTCAPS_FLOAT16_2, D3DDECLTYPE_FLOAT16_2}, {D3DDTCAPS_FLOAT16_4, D3DDECLTYPE_FLOAT16_4},
        };
        for (const Bit& bit : bits) {
            if (caps & bit.cap) continue;
            for (uint8_t& type : declarationType)
                if (type == bit.type) type = D3DDECLTYPE_UNUSED;
        }
        // This must follow the loop, which has just set the unsigned types to UNUSED. With SHORT2N
        // but no USHORT2N, USHORT and USHORT2 go from USHORT2N to UNUSED and end as SHORT2N; with
        // neither they stay UNUSED.
        if (!(caps & D3DDTCAPS_USHORT2N) && (caps & D3DDTCAPS_SHORT2N))
            declarationType[P_TYPE_USHORT] = declarationType[P_TYPE_USHORT2] = D3DDECLTYPE_SHORT2N;
        if (!(caps & D3DDTCAPS_USHORT4N) && (caps & D3DDTCAPS_SHORT4N))
            declarationType[P_TYPE_USHORT3] = declarationType[P_TYPE_USHORT4] = D3DDECLTYPE_SHORT4N;
    }
};

Tables& tables()
{
    static Tables s_tables;
    return s_tables;
}

const PCoreD3DFormatEntry kEmptyEntry{P_TEXEL_NONE};

}  // namespace

const PCoreD3DFormatEntry& textureFormatEntry(uint32_t engineFormat)
{
    // The reference points into the shared tables, so what it shows changes when they are probed
    // or reset. An index out of range gets the empty entry instead.
    return engineFormat < P_TEXEL_FORMAT_COUNT ? tables().texture[engineFormat] : kEmptyEntry;
}

const PCoreD3DFormatEntry& renderTargetFormatEntry(uint32_t engineFormat)
{
    return engineFormat < P_TEXEL_FORMAT_COUNT ? tables().renderTarget[engineFormat] : kEmptyEntry;
}

uint8_t d3dDeclarationType(uint32_t elementTypeId)
{
    return elementTypeId < P_TYPE_BUILT_IN_COUNT ? tables().declarationType[elementTypeId]
                                                 : static_cast<uint8_t>(D3DDECLTYPE_UNUSED);
}

bool formatTablesProbed() { return tables().probed; }
bool alphaToCoverageSupported() { return tables().alphaToCoverage; }
bool nullRenderTargetSupported() { return tables().nullTarget; }

void forgetFormatTables() { tables().reset(); }

// Returns true only from the call that does the probing; false means the tables were already
// filled or there was no interface, and nothing was changed.
bool probeFormatTables(IDirect3D9* direct3D, D3DFORMAT adapterFormat)
{
    Tables& t = tables();
    if (t.probed || !direct3D) return false;
    t.alphaToCoverage = direct3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_SURFACE,
                                                    D3DFMT_ATOC) == D3D_OK;
    D3DCAPS9 caps{};
    // Without caps the default declaration types stay and automatic mipmaps are left off.
    const bool haveCaps = SUCCEEDED(direct3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps));
    if (haveCaps) t.patchDeclarationTypes(caps.DeclTypes);
    const bool canAutoMipmap = haveCaps && (caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP);

    for (uint32_t i = 0; i < P_TEXEL_FORMAT_COUNT; ++i) {
        t.texture[i] = PCoreD3DFormatEntry{i};
        t.renderTarget[i] = PCoreD3DFormatEntry{i};
    }
    auto check = [&](DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
        // Compare with D3D_OK, not SUCCEEDED: for an automatic mipmap query Direct3D can answer
        // D3DOK_NOAUTOGEN, a success code that means the mipmaps will not be generated.
        return direct3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, usage, type, format) == D3D_OK;
    };
    for (const Candidate& candidate : kCandidates) {
        const bool depth = isDepthFormat(candidate.engineFormat);
        const DWORD usage = depth ? D3DUSAGE_DEPTHSTENCIL : 0;
        PCoreD3DFormatEntry& texture = t.texture[candidate.engineFormat];
        if (texture.d3dFormat == D3DFMT_UNKNOWN && check(usage, D3DRTYPE_TEXTURE, candidate.format)) {
            texture.d3dFormat = candidate.format;
            texture.autoMipmap =
                canAutoMipmap && !depth && check(usage | D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, candidate.format);
            texture.volume = !depth && check(usage, D3DRTYPE_VOLUMETEXTURE, candidate.format);
        }
        // Chosen independently of the texture entry, so U5551 may end up as A1R5G5B5 for textures
        // and X1R5G5B5 for targets.
        PCoreD3DFormatEntry& target = t.renderTarget[candidate.engineFormat];
        if (target.d3dFormat == D3DFMT_UNKNOWN &&
            check(depth ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, candidate.format))
            target.d3dFormat = candidate.format;
    }
    t.nullTarget = check(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_NULL_TARGET);
    t.probed = true;
    return true;
}

} // namespace ZEMA
