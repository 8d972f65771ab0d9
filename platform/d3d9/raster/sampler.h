// Texture sampling for the interpreter: a draw's view of one bound texture and its sampler
// states, and the filtering that texld and its variants do.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "d3d9types.h"
#include "half_texels.h"
#include "shader_vm.h"

namespace d3d9sw::raster {

// One level of one face: float RGBA texels, rows top to bottom, slices in order.
struct MipImage {
    // Float RGBA texels, for formats that are not held packed (below); null when packed is set.
    const float* texels = nullptr;
    // The texels packed 0xAARRGGBB, for 8-bit formats that store them so (rows without padding)
    // and decoded DXT levels; null otherwise. Every sampling path reads these when they are set,
    // so a texture drawn into every frame is not copied to floats every frame.
    const uint8_t* packed = nullptr;
    int width = 1, height = 1, depth = 1;
    // The packed texels filtered at half a texel each way, made as draws need them: set in a
    // draw's own copy of the level (FastDraw::image) when its kernel can read them
    // (readsHalfTexels), from TextureView::halfOf; null otherwise. The view owns them.
    HalfTexels* half = nullptr;
};

// The levels of a texture as a draw sees them (face-major: face * levelCount + level).
struct TextureView {
    uint8_t type = 2;               // D3DSTT_* >> 27: 2 = 2-D, 3 = cube, 4 = volume
    int levelCount = 0;
    int faceCount = 1;
    int firstLevel = 0;             // the texture's LOD setting
    std::vector<MipImage> images;
    const MipImage& image(int face, int level) const { return images[static_cast<size_t>(face * levelCount + level)]; }
    // A level's half-filtered texels, built at the first call; null when the level does not suit
    // them. Only the thread that records the view's batch calls it, while the batch is recorded
    // (no tile thread reads the view before it is launched), so building needs no lock.
    HalfTexels* halfOf(int face, int level) const;

private:
    // by image, as images; built by halfOf
    mutable std::vector<std::unique_ptr<HalfTexels>> m_halves;
};

struct SamplerView {
    std::shared_ptr<const TextureView> texture;   // null: the sampler reads (0, 0, 0, 1)
    uint8_t address[3] = {1, 1, 1};               // D3DTADDRESS_*
    float border[4] = {0, 0, 0, 0};
    uint8_t magFilter = 1, minFilter = 1, mipFilter = 0;   // D3DTEXF_*
    float lodBias = 0.0f;
    int maxMipLevel = 0;
    bool srgb = false;
};

// Samples every lane. coord holds the rows u, v, w (or a cube direction) and q. For pixel
// programs (quads) the level of detail comes from the differences across each 2x2 quad; lodArg
// is the bias (Bias) or the level (Lod) per lane, ddx/ddy the gradients (Grad). Projection
// divides u, v, w by q first. Vertex programs sample level 0 unless given a level.
void sampleLanes(const SamplerView& sampler, const float* const coord[4], TexMode mode, bool quads,
                 const float* const ddx[4], const float* const ddy[4], float out[4][kLanes]);

// sRGB <-> linear, as sRGB reads and writes convert.
float srgbToLinear(float c);
float linearToSrgb(float c);

}  // namespace d3d9sw::raster
