// What the stages of the rasteriser hand each other: a draw's pixel-stage state, shaded and
// clipped vertices, set-up primitives binned into screen tiles, and the batch that holds them
// until the tiles are drawn.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "device/d3d9_internal.h"
#include "sampler.h"
#include "shader_vm.h"

namespace d3d9sw::raster {

constexpr int kMaxVaryings = 12;
constexpr int kTileSize = 64;           // pixels; a multiple of the 4 x 4 pixel block
constexpr int kSubpixelBits = 8;
constexpr int kSubpixel = 1 << kSubpixelBits;

// One pixel-program input fed from a vertex output.
struct Varying {
    uint16_t slot = 0;          // the pixel machine's input slot
    uint8_t mask = 0xF;
    bool flat = false;          // colours under flat shading take the first vertex's value
    bool saturate = false;      // ps 1.x / 2.x colour inputs are clamped to 0..1
    bool sprite = false;        // texture coordinates a point sprite replaces
};

// A vertex after the vertex stage: clip-space position and the varyings in the draw's order.
struct ClipVertex {
    float pos[4];
    float attr[kMaxVaryings][4];
    float pointSize;
};

// A vertex in screen space (after the perspective divide and the viewport).
struct ScreenVertex {
    float x, y, z, invW;
    float attr[kMaxVaryings][4];
};

struct StencilFace {
    uint8_t func = D3DCMP_ALWAYS;
    uint8_t fail = D3DSTENCILOP_KEEP, depthFail = D3DSTENCILOP_KEEP, pass = D3DSTENCILOP_KEEP;
};

// The fused pixel path of a draw (see FastProgram): when `on`, colour = texel x factor goes
// straight into an 8-bit BGRA first target. Plane offsets are relative to Triangle::planes.
struct FastDraw {
    bool on = false;
    bool textured = false;
    int coordPlanes[2] = {-1, -1};      // u and v
    bool linear = false;
    uint8_t address[2] = {D3DTADDRESS_WRAP, D3DTADDRESS_WRAP};
    MipImage image;                     // the one level read (packed texels)
    enum Factor : uint8_t { None, Varying, Constant } factor = None;
    int colorPlanes[4] = {-1, -1, -1, -1};
    bool saturateColor = false;
    float constant[4] = {1, 1, 1, 1};
    bool blendOver = false;             // SRCALPHA, INVSRCALPHA, ADD for colour and alpha
    // The fixed-point form (fixed_pixels.h) serves: the processor has it and every factor stays
    // within 0..1 (a colour factor that is not saturated is checked per triangle).
    bool fixed = false;
    bool wide = true;                   // setWidePixels
    int factorVarying = -1;             // the varying a colour factor comes from
    uint16_t constant16[4] = {65535, 65535, 65535, 65535};   // the constant in blue, green, red, alpha order
};

// Everything the pixel stage of one draw reads, copied when the draw is recorded.
struct DrawState {
    std::shared_ptr<const ShaderCode> pixelShader;   // null: texture stage 0 times the diffuse colour
    std::vector<std::array<float, 4>> constants;
    std::array<std::array<int, 4>, kConstantsI> intConstants{};
    std::array<int, kConstantsB> boolConstants{};
    std::array<SamplerView, 16> samplers;
    ShaderEnvironment environment() const
    {
        ShaderEnvironment env;
        env.constants = constants.data();
        env.constantCount = static_cast<unsigned>(constants.size());
        env.intConstants = intConstants.data();
        env.boolConstants = boolConstants.data();
        env.samplers = samplers.data();
        env.samplerCount = 16;
        return env;
    }

    int varyingCount = 0;
    Varying varyings[kMaxVaryings];
    // Fixed-function pixel stage: which varyings hold the diffuse colour and texture coordinate 0.
    int ffColor = -1, ffTexcoord = -1;

    RECT clip{};                // viewport, scissor and target bounds, in pixels
    bool depthTest = false, depthWrite = false;
    uint8_t depthFunc = D3DCMP_LESSEQUAL;
    bool stencil = false, twoSided = false;
    StencilFace front, back;
    uint8_t stencilRef = 0, stencilMask = 0xFF, stencilWriteMask = 0xFF;
    bool alphaTest = false;
    uint8_t alphaFunc = D3DCMP_ALWAYS;
    uint8_t alphaRef = 0;
    bool blend = false, separateAlpha = false;
    uint8_t srcBlend = D3DBLEND_ONE, dstBlend = D3DBLEND_ZERO, blendOp = D3DBLENDOP_ADD;
    uint8_t srcBlendAlpha = D3DBLEND_ONE, dstBlendAlpha = D3DBLEND_ZERO, blendOpAlpha = D3DBLENDOP_ADD;
    float blendFactor[4] = {0, 0, 0, 0};
    // What blending does, resolved once: factors and operation for colour [0] and alpha [1]
    // (separate alpha and the "both" factors already applied).
    uint8_t blendSrc[2] = {D3DBLEND_ONE, D3DBLEND_ONE}, blendDst[2] = {D3DBLEND_ZERO, D3DBLEND_ZERO};
    uint8_t blendOps[2] = {D3DBLENDOP_ADD, D3DBLENDOP_ADD};
    uint8_t colorWrite[kMaxRenderTargets] = {0xF, 0xF, 0xF, 0xF};
    bool srgbWrite = false;
    bool earlyDepth = false;    // depth and stencil before the pixel program
    bool straight = false;      // the pixel program runs in its decoded form (Machine::runStraight)
    FastDraw fast;
};

// A triangle ready for scan conversion. Edge functions are in fixed point (kSubpixelBits);
// attribute planes are value = a * (x - originX) + b * (y - originY) + c over pixel centres.
struct Triangle {
    uint32_t draw = 0;
    int64_t edgeC[3];           // edge value at pixel (0, 0)
    int64_t edgeA[3], edgeB[3]; // change per pixel step in x and y
    int64_t edgeBias[3];        // 0 for top-left edges, 1 otherwise: inside is value >= bias
    int minX, minY, maxX, maxY; // pixel centres that may be covered
    float originX, originY;
    float z[3];                 // plane of screen depth
    float invW[3];              // plane of 1 / w (perspective only)
    uint32_t planes = 0;        // offset of the varying planes in Batch::planes (3 floats per component)
    bool perspective = false;
    bool front = true;          // vFace: positive for front faces
    bool backStencil = false;   // counter-clockwise: two-sided stencil uses the CCW operations
    bool fixedOk = true;        // the draw's colour factor stays within 0..1 over the triangle
    // It and the triangle emitted just before it, of the same draw, split an axis-aligned
    // rectangle along a diagonal: together they cover exactly the pixels pairMinX..pairMaxX,
    // pairMinY..pairMaxY (inclusive; none when the minimum passes the maximum).
    bool pairsWithPrevious = false;
    int pairMinX = 0, pairMinY = 0, pairMaxX = -1, pairMaxY = -1;
};

struct Batch;

}  // namespace d3d9sw::raster
