/*
 * Turns decoded Bink frames into a textured quad on a Direct3D 9 device. Once g_buffers has its
 * sizes and Allocate flags, createBinkTextures makes system-memory planes for the decoder and a
 * separate set in the default pool for drawing. For each frame, lockBinkTextures publishes the
 * plane pointers, decoding happens, uploadBinkFrame unlocks the planes and copies the changed
 * areas across, and drawBinkFrame samples the result. The device, shaders, buffer description and
 * textures are file-level state, so one video is served at a time.
 */
#include "VideoFrames.h"

#include <cstring>

#include "d3d9.h"
#include "d3dx9shader.h"

namespace {

// y, cr, cb come from the alpha channel of the A8 plane textures.
constexpr const char* kPlainSource = R"(ps_2_0
// $constant gain c0 float4
def c1, 1.164123535, 1.595794678, -0.87065506, 1.0
def c2, -0.813476563, -0.391448975, 0.529705048, 0.0
def c3, 2.017822266, -1.081668854, 0.0, 0.0
dcl t0.xy
dcl_2d s0
dcl_2d s1
dcl_2d s2
texld r0, t0, s0
texld r1, t0, s1
texld r2, t0, s2
mul r3.x, r0.w, c1.x
mad r4.x, r1.w, c1.y, r3.x
add r4.x, r4.x, c1.z
mad r4.y, r1.w, c2.x, r3.x
mad r4.y, r2.w, c2.y, r4.y
add r4.y, r4.y, c2.z
mad r4.z, r2.w, c3.x, r3.x
add r4.z, r4.z, c3.y
mov r4.w, c1.w
mul r4, r4, c0
mov oC0, r4
)";

// Same colour arithmetic as the plain program, but the output alpha is sampled from the fourth
// plane instead of being the constant 1.0.
constexpr const char* kAlphaSource = R"(ps_2_0
// $constant gain c0 float4
def c1, 1.164123535, 1.595794678, -0.87065506, 1.0
def c2, -0.813476563, -0.391448975, 0.529705048, 0.0
def c3, 2.017822266, -1.081668854, 0.0, 0.0
dcl t0.xy
dcl_2d s0
dcl_2d s1
dcl_2d s2
dcl_2d s3
texld r0, t0, s0
texld r1, t0, s1
texld r2, t0, s2
texld r5, t0, s3
mul r3.x, r0.w, c1.x
mad r4.x, r1.w, c1.y, r3.x
add r4.x, r4.x, c1.z
mad r4.y, r1.w, c2.x, r3.x
mad r4.y, r2.w, c2.y, r4.y
add r4.y, r4.y, c2.z
mad r4.z, r2.w, c3.x, r3.x
add r4.z, r4.z, c3.y
mov r4.w, r5.w
mul r4, r4, c0
mov oC0, r4
)";

constexpr int32_t kPlanes = 4;  // Y, Cr, Cb, alpha
// Index of the drawing set in g_textures; sets 0 and 1 belong to the decoder.
constexpr int32_t kDrawSet = 2;

IDirect3DDevice9* g_device = nullptr;
IDirect3DVertexDeclaration9* g_declaration = nullptr;
IDirect3DPixelShader9* g_plainShader = nullptr;
IDirect3DPixelShader9* g_alphaShader = nullptr;
// These point at the caller's text after setYuvShaderSources, so they are not necessarily the
// built-in programs.
const char* g_plainSource = kPlainSource;
const char* g_alphaSource = kAlphaSource;

BINKFRAMEBUFFERS g_buffers{};
IDirect3DTexture9* g_textures[3][kPlanes] = {};
uint32_t g_textureBytes[2][kPlanes] = {};

BINKPLANE& planeOf(int32_t set, int32_t plane)
{
    BINKFRAMEPLANESET& s = g_buffers.Frames[set];
    switch (plane) {
    case 0: return s.YPlane;
    case 1: return s.cRPlane;
    case 2: return s.cBPlane;
    default: return s.APlane;
    }
}

// Alpha has the same size as luma; the two chroma planes share their own size.
void planeSize(int32_t plane, uint32_t* width, uint32_t* height)
{
    const bool luma = plane == 0 || plane == 3;
    *width = luma ? g_buffers.YABufferWidth : g_buffers.cRcBBufferWidth;
    *height = luma ? g_buffers.YABufferHeight : g_buffers.cRcBBufferHeight;
}

// Clamped to 0..2 because only two decoder sets have slots: a TotalFrames of 3 gives 2, and -1
// gives 0.
int32_t setCount() { return g_buffers.TotalFrames < 0 ? 0 : (g_buffers.TotalFrames > 2 ? 2 : g_buffers.TotalFrames); }

// Accepts null and clears the caller's pointer, so releasing twice is harmless and the "create if
// missing" tests work again afterwards.
template <typename T>
void releaseCom(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

// Builds one pixel shader; a program that does not assemble leaves it absent (reported as
// "not built"), a device that refuses it is a failure.
enum class Build { Made, NotAssembled, Refused };
Build buildShader(const char* source, IDirect3DPixelShader9** shader)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT compiled = D3DXCompileShader(source, static_cast<UINT>(std::strlen(source)), nullptr, nullptr,
                                               "main", "ps_2_0", 0, &code, &errors, nullptr);
    releaseCom(errors);
    if (FAILED(compiled) || !code) {
        releaseCom(code);
        return Build::NotAssembled;
    }
    const HRESULT made =
        g_device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader);
    releaseCom(code);
    return SUCCEEDED(made) && *shader ? Build::Made : Build::Refused;
}

}  // namespace

// The pointer is stored without taking a reference. Textures and shaders stay tied to the device
// that made them, so release them before switching to another.
void setVideoDevice(IDirect3DDevice9* device) { g_device = device; }
IDirect3DDevice9* videoDevice() { return g_device; }
const char* yuvShaderSource(bool withAlpha) { return withAlpha ? g_alphaSource : g_plainSource; }
// Only the pointers are kept, so the texts must outlive their use. Shaders that already exist are
// unaffected: a new text counts only after releaseYuvShaders and another createYuvShaders.
void setYuvShaderSources(const char* plain, const char* withAlpha)
{
    g_plainSource = plain ? plain : kPlainSource;
    g_alphaSource = withAlpha ? withAlpha : kAlphaSource;
}

// Can be called repeatedly, since each object is made only when absent. An alpha program that was
// not built is tried again on the next call.
bool createYuvShaders()
{
    if (!g_device) return false;
    if (!g_declaration) {
        // POSITIONT marks positions as already in screen space, so no vertex transform applies.
        // Four position floats and two texture floats make 24 bytes, which must match the
        // six-float rows in drawBinkFrame.
        static const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
            {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        if (FAILED(g_device->CreateVertexDeclaration(elements, &g_declaration)) || !g_declaration) return false;
    }
    // The frames cannot be drawn without the plain program, so a program that does not build is
    // a failure rather than a silent success; the alpha program is only needed by videos with alpha.
    if (!g_plainShader && buildShader(g_plainSource, &g_plainShader) != Build::Made) {
        releaseYuvShaders();
        return false;
    }
    if (!g_alphaShader) {
        const Build built = buildShader(g_alphaSource, &g_alphaShader);
        if (built == Build::Refused) {
            releaseYuvShaders();
            return false;
        }
    }
    return true;
}

void releaseYuvShaders()
{
    releaseCom(g_alphaShader);
    releaseCom(g_plainShader);
    releaseCom(g_declaration);
}

// The alpha shader is left out on purpose, because drawBinkFrame falls back to the plain one
// without it.
bool yuvShadersReady() { return g_plainShader && g_declaration; }

BINKFRAMEBUFFERS& binkFrameBuffers() { return g_buffers; }

bool createBinkTextures()
{
    if (!g_device) return false;
    for (int32_t set = 0; set < setCount(); ++set) {
        for (int32_t plane = 0; plane < kPlanes; ++plane) {
            BINKPLANE& p = planeOf(set, plane);
            if (!p.Allocate) continue;
            uint32_t w = 0, h = 0;
            planeSize(plane, &w, &h);
            IDirect3DTexture9*& texture = g_textures[set][plane];
            D3DLOCKED_RECT locked{};
            if (FAILED(g_device->CreateTexture(w, h, 1, 0, D3DFMT_A8, D3DPOOL_SYSTEMMEM, &texture, nullptr)) ||
                !texture || FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
                releaseBinkTextures();
                return false;
            }
            // This lock serves to learn the address and pitch; lockBinkTextures refreshes both
            // before the decoder writes.
            p.Buffer = locked.pBits;
            p.BufferPitch = static_cast<uint32_t>(locked.Pitch);
            texture->UnlockRect(0);
            g_textureBytes[set][plane] = w * h;
        }
    }
    for (int32_t plane = 0; plane < kPlanes; ++plane) {
        if (!planeOf(0, plane).Allocate) continue;
        uint32_t w = 0, h = 0;
        planeSize(plane, &w, &h);
        // UpdateTexture needs a system-memory source and a default-pool destination, hence this
        // separate set. Default-pool textures must be released before a device reset.
        if (FAILED(g_device->CreateTexture(w, h, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8, D3DPOOL_DEFAULT,
                                           &g_textures[kDrawSet][plane], nullptr)) ||
            !g_textures[kDrawSet][plane]) {
            releaseBinkTextures();
            return false;
        }
    }
    return true;
}

void releaseBinkTextures()
{
    for (auto& set : g_textures)
        for (auto& texture : set) releaseCom(texture);
    std::memset(g_textureBytes, 0, sizeof(g_textureBytes));
}

void lockBinkTextures()
{
    for (int32_t set = 0; set < setCount(); ++set) {
        // Neither flag marks the texture dirty. A plain lock would mark all of it, and
        // UpdateTexture would then copy whole planes instead of the rectangles added in
        // uploadBinkFrame.
        const DWORD flags = static_cast<uint32_t>(set) == g_buffers.FrameNum ? D3DLOCK_NO_DIRTY_UPDATE : D3DLOCK_READONLY;
        for (int32_t plane = 0; plane < kPlanes; ++plane) {
            IDirect3DTexture9* texture = g_textures[set][plane];
            if (!texture) continue;
            D3DLOCKED_RECT locked{};
            if (FAILED(texture->LockRect(0, &locked, nullptr, flags))) continue;
            planeOf(set, plane).Buffer = locked.pBits;
            planeOf(set, plane).BufferPitch = static_cast<uint32_t>(locked.Pitch);
        }
    }
}

void uploadBinkFrame(HBINK video)
{
    // Unlocking comes before the early returns, so the locks are ended even without a video or
    // changed areas, and UpdateTexture needs its source unlocked. Clearing Buffer keeps a stale
    // address from being used between frames.
    for (int32_t set = 0; set < setCount(); ++set) {
        for (int32_t plane = 0; plane < kPlanes; ++plane) {
            if (!g_textures[set][plane]) continue;
            g_textures[set][plane]->UnlockRect(0);
            planeOf(set, plane).Buffer = nullptr;
        }
    }
    if (!video || !g_device) return;
    const int32_t rects = BinkGetRects(video, BINKSURFACEFAST);
    // With nothing changed, the drawing set keeps the previous picture.
    if (rects <= 0) return;
    const uint32_t decoded = video->FrameBuffers ? video->FrameBuffers->FrameNum : g_buffers.FrameNum;
    const int32_t set = decoded < 2 ? static_cast<int32_t>(decoded) : 0;
    IDirect3DTexture9** source = g_textures[set];
    for (int32_t i = 0; i < rects && i < BINKMAXDIRTYRECTS; ++i) {
        const BINKRECT& r = video->FrameRects[i];
        RECT full{r.Left, r.Top, r.Left + r.Width, r.Top + r.Height};
        if (source[0]) source[0]->AddDirtyRect(&full);
        if (source[3]) source[3]->AddDirtyRect(&full);
        // Chroma is addressed at half scale: a luma span of 16 to 48 becomes 8 to 24.
        RECT half{full.left >> 1, full.top >> 1, full.right >> 1, full.bottom >> 1};
        if (source[1]) source[1]->AddDirtyRect(&half);
        if (source[2]) source[2]->AddDirtyRect(&half);
    }
    for (int32_t plane = 0; plane < kPlanes; ++plane) {
        if (source[plane] && g_textures[kDrawSet][plane])
            g_device->UpdateTexture(source[plane], g_textures[kDrawSet][plane]);
    }
}

void drawBinkFrame(int32_t width, int32_t height, float x, float y, float scaleX, float scaleY, float alpha)
{
    if (!g_device || !g_declaration || !g_plainShader) return;
    for (DWORD stage = 0; stage < 4; ++stage) {
        g_device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        g_device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        g_device->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        g_device->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        g_device->SetSamplerState(stage, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    }
    g_device->SetRenderState(D3DRS_ZENABLE, FALSE);
    g_device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    g_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (DWORD plane = 0; plane < 3; ++plane) g_device->SetTexture(plane, g_textures[kDrawSet][plane]);
    // The gain scales colour and alpha alike, so a fade suits the ONE / INVSRCALPHA blend below:
    // at 0.25, a quarter of the picture is added to three quarters of the background.
    const float gain[4] = {alpha, alpha, alpha, alpha};
    g_device->SetPixelShaderConstantF(0, gain, 1);
    const bool withAlpha = g_textures[kDrawSet][3] && g_alphaShader;
    if (withAlpha) {
        g_device->SetTexture(3, g_textures[kDrawSet][3]);
        g_device->SetPixelShader(g_alphaShader);
    } else {
        g_device->SetPixelShader(g_plainShader);
    }
    // An opaque picture at practically full gain skips blending and overwrites the target.
    const bool blend = withAlpha || alpha < 0.999f;
    g_device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend ? TRUE : FALSE);
    if (blend) {
        g_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        g_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    // Direct3D 9 puts pixel centres on whole coordinates, so the half-pixel shift lines texels up
    // with pixels. At x 0, width 640 and scale 1, the quad runs from -0.5 to 639.5.
    const float right = x + static_cast<float>(width) * scaleX - 0.5f;
    const float bottom = y + static_cast<float>(height) * scaleY - 0.5f;
    const float left = x - 0.5f, top = y - 0.5f;
    const float vertices[4][6] = {{left, top, 0.0f, 1.0f, 0.0f, 0.0f},
                                  {right, top, 0.0f, 1.0f, 1.0f, 0.0f},
                                  {left, bottom, 0.0f, 1.0f, 0.0f, 1.0f},
                                  {right, bottom, 0.0f, 1.0f, 1.0f, 1.0f}};
    g_device->SetVertexDeclaration(g_declaration);
    g_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(vertices[0]));
    // Unbinding drops the device's references, so releaseBinkTextures can really free the
    // textures.
    for (DWORD stage = 0; stage < 4; ++stage) g_device->SetTexture(stage, nullptr);
}
