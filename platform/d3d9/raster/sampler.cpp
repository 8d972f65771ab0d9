// Filtering follows Direct3D 9: texel centres at (i + 0.5) / size, the level of detail from the
// screen-space derivatives of each 2x2 quad, MAGFILTER when magnifying and MINFILTER when
// minifying, MIPFILTER between levels, MAXMIPLEVEL (and the texture's LOD) as the largest level
// used, and the five address modes per axis.
// Row values travel between always-inlined functions only; their by-value ABI never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "sampler.h"

#include "lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3d9sw::raster {

namespace {

// Texel coordinates beyond this are all the same for every address mode that can meet them;
// keeping them small keeps the float-to-int conversions defined (NaN lands at the low end).
inline float tameScalar(float x)
{
    // The outer test asks whether x is above the low limit, and a NaN fails that comparison, which
    // is what sends it to -1.0e7. Testing for "below the limit" instead would let a NaN through to
    // the int conversion.
    return x > -1.0e7f ? (x < 1.0e7f ? x : 1.0e7f) : -1.0e7f;
}

// Floor of a tamed value, without a library call.
inline int floorTamed(float x)
{
    // The cast truncates toward zero, which is already the floor for positive values. For -1.25 it
    // gives -1, and since -1.25 < -1 one more is taken off to reach -2. The input has to be tamed
    // first, because casting a float outside the int range is undefined.
    const int t = static_cast<int>(x);
    return t - (x < static_cast<float>(t) ? 1 : 0);
}

// Texel index along one axis, or -1 for the border colour.
inline int addressAxis(int i, int size, uint8_t mode)
{
    switch (mode) {
    case D3DTADDRESS_WRAP: {
        // The remainder keeps the sign of i, so negative indices need one size added: with size 4,
        // -1 gives -1 and then 3.
        int m = i % size;
        return m < 0 ? m + size : m;
    }
    case D3DTADDRESS_MIRROR: {
        // One period is the image followed by its mirror. With size 4, index 5 lies in the
        // mirrored half and becomes 8 - 1 - 5 = 2, while -1 becomes 7 and then 0, so the edge
        // texel appears twice in a row.
        const int period = 2 * size;
        int m = i % period;
        if (m < 0) m += period;
        return m < size ? m : period - 1 - m;
    }
    // The -1 is a marker that fetch turns into the border colour; no other mode here returns a
    // negative index.
    case D3DTADDRESS_BORDER: return (i < 0 || i >= size) ? -1 : i;
    case D3DTADDRESS_MIRRORONCE: {
        // Reflects once around zero and clamps after that. -1 maps to 0 and -2 to 1; with size 4,
        // -6 maps to 5 and is held at 3.
        int m = i < 0 ? -i - 1 : i;
        return m >= size ? size - 1 : m;
    }
    case D3DTADDRESS_CLAMP:
    default: return i < 0 ? 0 : (i >= size ? size - 1 : i);
    }
}

// Reads one texel as float RGBA from whichever storage the level has, converting from sRGB when
// the sampler asks for it. The coordinates must already have gone through addressAxis, so each is
// either inside the level or -1.
inline void fetch(const SamplerView& s, const MipImage& m, int x, int y, int z, float out[4])
{
    // One axis outside is enough to select the border colour. It is returned as stored, without
    // the sRGB conversion below.
    if (x < 0 || y < 0 || z < 0) {
        for (int c = 0; c < 4; ++c) out[c] = s.border[c];
        return;
    }
    // Slices, then rows, then texels; z is widened first so that the products are computed in
    // size_t. In a level 4 wide and 2 high, z = 1, y = 1, x = 3 gives (1 * 2 + 1) * 4 + 3 = 15.
    const size_t index = (static_cast<size_t>(z) * m.height + y) * m.width + x;
    float unpacked[4];
    const float* t = unpacked;
    if (!m.packed) {
        t = m.texels + index * 4;
    } else {
        // the same values the float copy of the image would hold
        uint32_t c;
        // The index is scaled by four in both branches, but here it counts bytes and above it
        // counts floats. Copying the bytes avoids any alignment demand on the packed data.
        std::memcpy(&c, m.packed + index * 4, 4);
        unpacked[0] = ((c >> 16) & 0xFF) / 255.0f;
        unpacked[1] = ((c >> 8) & 0xFF) / 255.0f;
        unpacked[2] = (c & 0xFF) / 255.0f;
        unpacked[3] = (c >> 24) / 255.0f;
    }
    // The conversion is done per texel, before bilinear and the mip blend weight anything, so
    // filtering works on linear values. Alpha is passed through unchanged.
    if (s.srgb) {
        out[0] = srgbToLinear(t[0]);
        out[1] = srgbToLinear(t[1]);
        out[2] = srgbToLinear(t[2]);
        out[3] = t[3];
    } else {
        out[0] = t[0];
        out[1] = t[1];
        out[2] = t[2];
        out[3] = t[3];
    }
}

// The four texels around a point of one slice, weighted.
inline void bilinear(const SamplerView& s, const MipImage& m, int xa, int xb, int ya, int yb, int z, float ax, float ay,
                     float out[4])
{
    // The two rows are blended along x and the results along y. Indices arrive already addressed,
    // so the border marker can appear in some taps and not in others, and the border colour then
    // blends in by weight.
    float t00[4], t10[4], t01[4], t11[4];
    fetch(s, m, xa, ya, z, t00);
    fetch(s, m, xb, ya, z, t10);
    fetch(s, m, xa, yb, z, t01);
    fetch(s, m, xb, yb, z, t11);
    for (int c = 0; c < 4; ++c) {
        const float top = t00[c] + (t10[c] - t00[c]) * ax;
        const float bottom = t01[c] + (t11[c] - t01[c]) * ax;
        out[c] = top + (bottom - top) * ay;
    }
}

// One level, one lane: point or (bi/tri)linear.
void sampleLevel(const SamplerView& s, const MipImage& m, bool volume, bool linear, const uint8_t address[3], float u,
                 float v, float w, float out[4])
{
    // Point sampling takes the texel whose cell contains the coordinate: with width 4, u = 0.6
    // gives 2.4 and so texel 2. No half-texel shift is wanted here.
    if (!linear) {
        const int x = addressAxis(floorTamed(tameScalar(u * m.width)), m.width, address[0]);
        const int y = addressAxis(floorTamed(tameScalar(v * m.height)), m.height, address[1]);
        const int z = volume ? addressAxis(floorTamed(tameScalar(w * m.depth)), m.depth, address[2]) : 0;
        fetch(s, m, x, y, z, out);
        return;
    }
    // Subtracting half a texel puts whole numbers on texel centres. With width 4, u = 0.5 gives
    // 1.5, so texels 1 and 2 get equal weight.
    const float fx = tameScalar(u * m.width - 0.5f), fy = tameScalar(v * m.height - 0.5f);
    const int x0 = floorTamed(fx), y0 = floorTamed(fy);
    const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
    // The right neighbour is addressed from x0 + 1 and not from xa + 1, so that wrapping joins the
    // last texel to the first: with width 4 and x0 = 3 the pair is 3 and 0.
    const int xa = addressAxis(x0, m.width, address[0]), xb = addressAxis(x0 + 1, m.width, address[0]);
    const int ya = addressAxis(y0, m.height, address[1]), yb = addressAxis(y0 + 1, m.height, address[1]);
    int za = 0, zb = 0;
    float az = 0.0f;
    if (volume) {
        const float fz = tameScalar(w * m.depth - 0.5f);
        const int z0 = floorTamed(fz);
        az = fz - static_cast<float>(z0);
        za = addressAxis(z0, m.depth, address[2]);
        zb = addressAxis(z0 + 1, m.depth, address[2]);
    }
    bilinear(s, m, xa, xb, ya, yb, za, ax, ay, out);
    // When the point lies exactly on a slice centre the second slice would have weight zero, so
    // its four fetches are skipped.
    if (volume && az != 0.0f) {
        float back[4];
        bilinear(s, m, xa, xb, ya, yb, zb, ax, ay, back);
        for (int c = 0; c < 4; ++c) out[c] += (back[c] - out[c]) * az;
    }
}

// Cube direction to face and face coordinates (0..1).
inline void cubeFace(float x, float y, float z, int& face, float& s, float& t)
{
    // The largest component picks the face. Ties go to x first and then to y, so edges and corners
    // resolve the same way each time. For (2, 1, -1) the face is 0, sc = 1, tc = -1 and ma = 2,
    // which gives s = 0.75 and t = 0.25.
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    float sc, tc, ma;
    if (ax >= ay && ax >= az) {
        face = x >= 0 ? 0 : 1;
        sc = x >= 0 ? -z : z;
        tc = -y;
        ma = ax;
    } else if (ay >= az) {
        face = y >= 0 ? 2 : 3;
        sc = x;
        tc = y >= 0 ? z : -z;
        ma = ay;
    } else {
        face = z >= 0 ? 4 : 5;
        sc = z >= 0 ? x : -x;
        tc = -y;
        ma = az;
    }
    // A zero vector would divide by zero; with inv at 0 it reads the middle of face 0 instead. The
    // 0.5 in the numerator already maps -1..1 to a width of one, so adding 0.5 finishes the move
    // to 0..1.
    const float inv = ma > 0.0f ? 0.5f / ma : 0.0f;
    s = sc * inv + 0.5f;
    t = tc * inv + 0.5f;
}

RASTER_INLINE uint32_t packedTexel(const uint8_t* texels, int32_t index)
{
    uint32_t t;
    std::memcpy(&t, texels + static_cast<size_t>(index) * 4, 4);
    return t;
}

// Texel index along one axis for every lane (clamp or wrap; the fast paths take no others).
RASTER_INLINE VI addressRow(const VI& index, int size, uint8_t mode)
{
    // Anything other than clamp is treated as wrap, so callers must have ruled out the remaining
    // modes, as the test for the simple case in sampleLanes does.
    VI i = index;
    if (mode == D3DTADDRESS_CLAMP) {
        i = select(i < 0, splatI(0), i);
        return select(i >= size, splatI(size - 1), i);
    }
    // For power-of-two sizes a mask wraps negative indices too: -1 & 7 is 7. Other sizes need the
    // remainder and the sign correction below.
    if ((size & (size - 1)) == 0) return i & (size - 1);
    const VI r = i % size;
    return select(r < 0, r + size, r);
}

// The common case: a 2-D texture read from one level with one filter, wrapping or clamping, no
// sRGB conversion. No level of detail is needed. Packed 8-bit texels are unpacked after the
// taps are fetched; float texels are fetched as they are.
RASTER_INLINE void sampleSimple2D(const SamplerView& s, const MipImage& m, const float* uRow, const float* vRow, float out[4][kLanes])
{
    // The magnification filter stands for both, since the caller takes this path when the two are
    // equal. Anisotropic compares above linear and is filtered as linear.
    const bool linear = s.magFilter >= D3DTEXF_LINEAR;
    const int width = m.width, height = m.height;
    VF fx = tame(loadF(uRow) * static_cast<float>(width));
    VF fy = tame(loadF(vRow) * static_cast<float>(height));
    if (linear) {
        fx -= 0.5f;
        fy -= 0.5f;
    }
    const VI x0 = floorInt(fx), y0 = floorInt(fy);
    const VI xa = addressRow(x0, width, s.address[0]), ya = addressRow(y0, height, s.address[1]);
    alignas(32) int32_t i00[kLanes];
    // The texel numbers of the upper left tap serve the point paths and the float path; the packed
    // linear path works out its own, because it may move the left column.
    storeI(i00, ya * width + xa);
    const float scale = 1.0f / 255.0f;
    if (!linear) {
        if (m.packed) {
            alignas(32) uint32_t texels[kLanes];
            for (int l = 0; l < kLanes; ++l) texels[l] = packedTexel(m.packed, i00[l]);
            const VU t = loadU(texels);
            storeF(out[0], toFloat((t >> 16) & 255u) * scale);
            storeF(out[1], toFloat((t >> 8) & 255u) * scale);
            storeF(out[2], toFloat(t & 255u) * scale);
            storeF(out[3], toFloat(t >> 24) * scale);
        } else {
            for (int l = 0; l < kLanes; ++l)
                for (int c = 0; c < 4; ++c) out[c][l] = m.texels[static_cast<size_t>(i00[l]) * 4 + c];
        }
        return;
    }
    VF ax = fx - toFloat(x0);
    const VF ay = fy - toFloat(y0);
    const VI yb = addressRow(y0 + 1, height, s.address[1]);
    if (m.packed) {
        // Horizontal neighbours are fetched as one pair of texels where they are adjacent in
        // memory. Clamping is turned into a pair at the edge with the weight on one side.
        VI left = xa, right = addressRow(x0 + 1, width, s.address[0]);
        // With width 4, x0 = -1 becomes the pair 0, 1 with weight 0, and x0 = 3 becomes the pair
        // 2, 3 with weight 1, so the result is the edge texel in both cases. A one-texel row has
        // no pair, so it keeps the addressed indices.
        if (s.address[0] == D3DTADDRESS_CLAMP && width >= 2) {
            ax = select(x0 < 0, splat(0.0f), select(x0 > width - 2, splat(1.0f), ax));
            left = select(x0 < 0, splatI(0), select(x0 > width - 2, splatI(width - 2), x0));
            right = left + 1;
        }
        alignas(32) int32_t top[kLanes], bottom[kLanes], apart[kLanes], step[kLanes];
        storeI(top, ya * width + left);
        storeI(bottom, yb * width + left);
        // Nonzero marks lanes whose two columns are not neighbours, as when wrapping at the right
        // edge: width 4 and x0 = 3 give left 3, right 0 and a step of -3.
        storeI(apart, right != left + 1);
        storeI(step, right - left);
        alignas(32) uint32_t g00[kLanes], g10[kLanes], g01[kLanes], g11[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            const uint8_t* p0 = m.packed + static_cast<size_t>(top[l]) * 4;
            const uint8_t* p1 = m.packed + static_cast<size_t>(bottom[l]) * 4;
            if (!apart[l]) {
                uint32_t pair[2];
                // Eight bytes stay inside the row because right = left + 1 is itself a valid
                // column in this branch.
                std::memcpy(pair, p0, 8);
                g00[l] = pair[0];
                g10[l] = pair[1];
                std::memcpy(pair, p1, 8);
                g01[l] = pair[0];
                g11[l] = pair[1];
            } else {
                std::memcpy(&g00[l], p0, 4);
                // The step can be negative, so it has to be widened as a signed value before it is
                // scaled to bytes.
                std::memcpy(&g10[l], p0 + static_cast<ptrdiff_t>(step[l]) * 4, 4);
                std::memcpy(&g01[l], p1, 4);
                std::memcpy(&g11[l], p1 + static_cast<ptrdiff_t>(step[l]) * 4, 4);
            }
        }
        const VU t00 = loadU(g00), t10 = loadU(g10), t01 = loadU(g01), t11 = loadU(g11);
        // Bit positions of red, green, blue and alpha in 0xAARRGGBB, in the order of the output
        // rows.
        const unsigned shifts[4] = {16, 8, 0, 24};
        for (int c = 0; c < 4; ++c) {
            const unsigned sh = shifts[c];
            // The blend runs on values of 0 to 255 and the division by 255 is applied once at the
            // end.
            const VF a = toFloat((t00 >> sh) & 255u), b = toFloat((t10 >> sh) & 255u);
            const VF e = toFloat((t01 >> sh) & 255u), f = toFloat((t11 >> sh) & 255u);
            const VF upper = a + (b - a) * ax, lower = e + (f - e) * ax;
            storeF(out[c], (upper + (lower - upper) * ay) * scale);
        }
        return;
    }
    // Float texels are fetched one by one, so no adjacent pair is needed. Under clamp both columns
    // can be the same texel, and then the weight has no effect.
    const VI xb = addressRow(x0 + 1, width, s.address[0]);
    alignas(32) int32_t i10[kLanes], i01[kLanes], i11[kLanes];
    storeI(i10, ya * width + xb);
    storeI(i01, yb * width + xa);
    storeI(i11, yb * width + xb);
    for (int c = 0; c < 4; ++c) {
        alignas(32) float a[kLanes], b[kLanes], e[kLanes], f[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            a[l] = m.texels[static_cast<size_t>(i00[l]) * 4 + c];
            b[l] = m.texels[static_cast<size_t>(i10[l]) * 4 + c];
            e[l] = m.texels[static_cast<size_t>(i01[l]) * 4 + c];
            f[l] = m.texels[static_cast<size_t>(i11[l]) * 4 + c];
        }
        const VF va = loadF(a), vb = loadF(b), ve = loadF(e), vf = loadF(f);
        const VF top = va + (vb - va) * ax, bottom = ve + (vf - ve) * ax;
        storeF(out[c], top + (bottom - top) * ay);
    }
}

}  // namespace

// The straight segment near zero also takes zero and negative input, which keeps pow away from
// them.
float srgbToLinear(float c)
{
    if (c <= 0.04045f) return c / 12.92f;
    return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float c)
{
    // Written as a negated comparison so that NaN gives 0 along with zero and negative values.
    if (!(c > 0.0f)) return 0.0f;
    if (c >= 1.0f) return 1.0f;
    if (c <= 0.0031308f) return c * 12.92f;
    return 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// Works in stages: settle the base level, take sampleSimple2D if the states allow it, and
// otherwise project, map cube directions to faces, find a level of detail per lane and call
// sampleLevel lane by lane. Here coord[3] is read for Project, Bias and Lod, and the gradients for
// Grad.
RASTER_HOT void sampleLanes(const SamplerView& s, const float* const coord[4], TexMode mode, bool quads, const float* const ddx[4],
                 const float* const ddy[4], float out[4][kLanes])
{
    const TextureView* view = s.texture.get();
    if (!view || view->levelCount == 0) {
        for (int l = 0; l < kLanes; ++l) {
            out[0][l] = out[1][l] = out[2][l] = 0.0f;
            out[3][l] = 1.0f;
        }
        return;
    }
    // The more restrictive of the sampler's and the texture's limit wins, held to an existing
    // level: with 3 levels, a limit of 5 gives level 2.
    const int base = std::clamp(std::max(s.maxMipLevel, view->firstLevel), 0, view->levelCount - 1);
    const bool cube = view->type == 3;
    const bool volume = view->type == 4;

    const bool singleLevel = s.mipFilter == D3DTEXF_NONE || view->levelCount - base == 1;
    // Equal filters matter because without a level of detail it is unknown whether a lane
    // magnifies or minifies. With a single usable level and one filter, that answer cannot change
    // the result.
    const bool simple = !cube && !volume && singleLevel && s.magFilter == s.minFilter && s.magFilter <= D3DTEXF_ANISOTROPIC &&
                        !s.srgb && (s.address[0] == D3DTADDRESS_WRAP || s.address[0] == D3DTADDRESS_CLAMP) &&
                        (s.address[1] == D3DTADDRESS_WRAP || s.address[1] == D3DTADDRESS_CLAMP);
    if (simple && mode != TexMode::Project) {
        sampleSimple2D(s, view->image(0, base), coord[0], coord[1], out);
        return;
    }

    // Coordinates after projection.
    alignas(64) float uv[3][kLanes];
    for (int c = 0; c < 3; ++c) {
        VF v = loadF(coord[c]);
        if (mode == TexMode::Project) {
            const VF q = loadF(coord[3]);
            // Lanes with q = 0 keep their coordinates undivided instead of turning into infinities
            // or NaN.
            v = select(q != 0.0f, v / q, v);
        }
        storeF(uv[c], v);
    }
    if (simple) {
        sampleSimple2D(s, view->image(0, base), uv[0], uv[1], out);
        return;
    }

    int face[kLanes] = {};
    if (cube) {
        for (int l = 0; l < kLanes; ++l) {
            float fs, ft;
            // The face coordinates overwrite the direction, so the quad differences below are
            // taken in face space, where the level's width and height apply.
            cubeFace(uv[0][l], uv[1][l], uv[2][l], face[l], fs, ft);
            uv[0][l] = fs;
            uv[1][l] = ft;
        }
    }

    // Level of detail, relative to the base level.
    const MipImage& top = view->image(0, base);
    alignas(64) float lod[kLanes];
    const int dims = volume ? 3 : 2;
    const float size[3] = {static_cast<float>(top.width), static_cast<float>(top.height), static_cast<float>(top.depth)};
    // Measures the step in texels of the base level and takes the longer of the two directions. On
    // a 256 wide level, a u step of 1/64 is 4 texels, so rho2 = 16 and the result is 0.5 * 4 = 2.
    // No movement at all gives -128, which counts as magnifying unless a large bias is added.
    auto lodOf = [&](const float* dx, const float* dy) {
        float lx = 0.0f, ly = 0.0f;
        for (int c = 0; c < dims; ++c) {
            lx += dx[c] * dx[c] * size[c] * size[c];
            ly += dy[c] * dy[c] * size[c] * size[c];
        }
        const float rho2 = std::max(lx, ly);
        return rho2 > 0.0f ? 0.5f * std::log2(rho2) : -128.0f;
    };
    if (mode == TexMode::Lod) {
        for (int l = 0; l < kLanes; ++l) lod[l] = coord[3][l];
    } else if (mode == TexMode::Grad) {
        for (int l = 0; l < kLanes; ++l) {
            const float dx[3] = {ddx[0][l], ddx[1][l], ddx[2][l]};
            const float dy[3] = {ddy[0][l], ddy[1][l], ddy[2][l]};
            lod[l] = lodOf(dx, dy);
        }
    } else if (quads) {
        // Within a quad, q + 1 is the x neighbour and q + 4 the y neighbour. The differences from
        // lane q serve all four lanes, so a quad shares one level before any per-lane bias.
        for (int q : kQuadLanes) {
            float dx[3], dy[3];
            for (int c = 0; c < 3; ++c) {
                dx[c] = uv[c][q + 1] - uv[c][q];
                dy[c] = uv[c][q + 4] - uv[c][q];
            }
            const float value = lodOf(dx, dy);
            lod[q] = lod[q + 1] = lod[q + 4] = lod[q + 5] = value;
        }
    } else {
        for (int l = 0; l < kLanes; ++l) lod[l] = 0.0f;
    }
    for (int l = 0; l < kLanes; ++l) {
        // The sampler's bias applies in every mode, after the mode has set its starting level.
        lod[l] += s.lodBias;
        if (mode == TexMode::Bias) lod[l] += coord[3][l];
    }

    for (int l = 0; l < kLanes; ++l) {
        const float d = lod[l];
        // The level is counted from the base, so 0 is the boundary. A NaN fails the test and reads
        // the base level with the magnification filter.
        const bool minify = d > 0.0f;
        const bool linear = (minify ? s.minFilter : s.magFilter) >= D3DTEXF_LINEAR;
        const int f = cube ? face[l] : 0;
        float result[4];
        if (s.mipFilter == D3DTEXF_NONE || !minify) {
            sampleLevel(s, view->image(f, base), volume, linear, s.address, uv[0][l], uv[1][l], uv[2][l], result);
        } else if (s.mipFilter == D3DTEXF_POINT) {
            // Rounds to the nearest level: 1.4 gives 1 and 1.5 gives 2. The cap of 64 keeps the
            // int conversion defined for huge or infinite values, and the last level bounds the
            // sum.
            const int level = std::min(base + static_cast<int>(std::floor(std::min(d, 64.0f) + 0.5f)), view->levelCount - 1);
            sampleLevel(s, view->image(f, level), volume, linear, s.address, uv[0][l], uv[1][l], uv[2][l], result);
        } else {
            const float clamped = std::min(d, 64.0f);
            const int whole = static_cast<int>(std::floor(clamped));
            const float frac = clamped - static_cast<float>(whole);
            const int l0 = std::min(base + whole, view->levelCount - 1);
            const int l1 = std::min(l0 + 1, view->levelCount - 1);
            sampleLevel(s, view->image(f, l0), volume, linear, s.address, uv[0][l], uv[1][l], uv[2][l], result);
            // The second sample is skipped when it would have no weight or when l0 is already the
            // last level. With base 0 and d = 2.25, levels 2 and 3 are blended with 0.25 of the
            // latter.
            if (l1 != l0 && frac > 0.0f) {
                float next[4];
                sampleLevel(s, view->image(f, l1), volume, linear, s.address, uv[0][l], uv[1][l], uv[2][l], next);
                for (int c = 0; c < 4; ++c) result[c] += (next[c] - result[c]) * frac;
            }
        }
        for (int c = 0; c < 4; ++c) out[c][l] = result[c];
    }
}

}  // namespace d3d9sw::raster
