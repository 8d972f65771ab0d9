// Filtering follows Direct3D 9: texel centres at (i + 0.5) / size, the level of detail from the
// screen-space derivatives of each 2x2 quad, MAGFILTER when magnifying and MINFILTER when
// minifying, MIPFILTER between levels, MAXMIPLEVEL (and the texture's LOD) as the largest level
// used, and the five address modes per axis.
#include "sampler.h"

#include <algorithm>
#include <cmath>

namespace d3d9sw::raster {

namespace {

// Texel coordinates beyond this are all the same for every address mode that can meet them;
// keeping them small keeps the float-to-int conversions defined (NaN lands at the low end).
inline float tame(float x)
{
    return x > -1.0e7f ? (x < 1.0e7f ? x : 1.0e7f) : -1.0e7f;
}

// Texel index along one axis, or -1 for the border colour.
inline int addressAxis(int i, int size, uint8_t mode)
{
    switch (mode) {
    case D3DTADDRESS_WRAP: {
        int m = i % size;
        return m < 0 ? m + size : m;
    }
    case D3DTADDRESS_MIRROR: {
        const int period = 2 * size;
        int m = i % period;
        if (m < 0) m += period;
        return m < size ? m : period - 1 - m;
    }
    case D3DTADDRESS_BORDER: return (i < 0 || i >= size) ? -1 : i;
    case D3DTADDRESS_MIRRORONCE: {
        int m = i < 0 ? -i - 1 : i;
        return m >= size ? size - 1 : m;
    }
    case D3DTADDRESS_CLAMP:
    default: return i < 0 ? 0 : (i >= size ? size - 1 : i);
    }
}

inline void fetch(const SamplerView& s, const MipImage& m, int x, int y, int z, float out[4])
{
    if (x < 0 || y < 0 || z < 0) {
        for (int c = 0; c < 4; ++c) out[c] = s.border[c];
        return;
    }
    const float* t = m.texels + ((static_cast<size_t>(z) * m.height + y) * m.width + x) * 4;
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

// One level, one lane: point or (bi/tri)linear.
void sampleLevel(const SamplerView& s, const MipImage& m, bool volume, bool linear, const uint8_t address[3], float u,
                 float v, float w, float out[4])
{
    if (!linear) {
        const int x = addressAxis(static_cast<int>(std::floor(tame(u * m.width))), m.width, address[0]);
        const int y = addressAxis(static_cast<int>(std::floor(tame(v * m.height))), m.height, address[1]);
        const int z = volume ? addressAxis(static_cast<int>(std::floor(tame(w * m.depth))), m.depth, address[2]) : 0;
        fetch(s, m, x, y, z, out);
        return;
    }
    const float fx = tame(u * m.width - 0.5f), fy = tame(v * m.height - 0.5f);
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const float ax = fx - x0f, ay = fy - y0f;
    const int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
    const int xa = addressAxis(x0, m.width, address[0]), xb = addressAxis(x0 + 1, m.width, address[0]);
    const int ya = addressAxis(y0, m.height, address[1]), yb = addressAxis(y0 + 1, m.height, address[1]);
    int za = 0, zb = 0;
    float az = 0.0f;
    if (volume) {
        const float fz = tame(w * m.depth - 0.5f);
        const float z0f = std::floor(fz);
        az = fz - z0f;
        za = addressAxis(static_cast<int>(z0f), m.depth, address[2]);
        zb = addressAxis(static_cast<int>(z0f) + 1, m.depth, address[2]);
    }
    float t00[4], t10[4], t01[4], t11[4];
    fetch(s, m, xa, ya, za, t00);
    fetch(s, m, xb, ya, za, t10);
    fetch(s, m, xa, yb, za, t01);
    fetch(s, m, xb, yb, za, t11);
    for (int c = 0; c < 4; ++c) {
        const float top = t00[c] + (t10[c] - t00[c]) * ax;
        const float bottom = t01[c] + (t11[c] - t01[c]) * ax;
        out[c] = top + (bottom - top) * ay;
    }
    if (volume && az != 0.0f) {
        fetch(s, m, xa, ya, zb, t00);
        fetch(s, m, xb, ya, zb, t10);
        fetch(s, m, xa, yb, zb, t01);
        fetch(s, m, xb, yb, zb, t11);
        for (int c = 0; c < 4; ++c) {
            const float top = t00[c] + (t10[c] - t00[c]) * ax;
            const float bottom = t01[c] + (t11[c] - t01[c]) * ax;
            const float back = top + (bottom - top) * ay;
            out[c] += (back - out[c]) * az;
        }
    }
}

// Cube direction to face and face coordinates (0..1).
inline void cubeFace(float x, float y, float z, int& face, float& s, float& t)
{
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
    const float inv = ma > 0.0f ? 0.5f / ma : 0.0f;
    s = sc * inv + 0.5f;
    t = tc * inv + 0.5f;
}

// The common case: a 2-D texture read from one level with one filter, wrapping or clamping, no
// sRGB conversion. No level of detail is needed.
bool sampleSimple2D(const SamplerView& s, const MipImage& m, const float* u, const float* v, float out[4][kLanes])
{
    const bool linear = s.magFilter >= D3DTEXF_LINEAR;
    const int width = m.width, height = m.height;
    const uint8_t au = s.address[0], av = s.address[1];
    const float* texels = m.texels;
    const bool pow2 = (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
    auto axis = [pow2](int i, int size, uint8_t mode) {
        if (mode == D3DTADDRESS_CLAMP) return i < 0 ? 0 : (i >= size ? size - 1 : i);
        if (pow2) return i & (size - 1);
        int r = i % size;
        return r < 0 ? r + size : r;
    };
    for (int l = 0; l < kLanes; ++l) {
        if (!linear) {
            const int x = axis(static_cast<int>(std::floor(tame(u[l] * width))), width, au);
            const int y = axis(static_cast<int>(std::floor(tame(v[l] * height))), height, av);
            const float* t = texels + (static_cast<size_t>(y) * width + x) * 4;
            for (int c = 0; c < 4; ++c) out[c][l] = t[c];
            continue;
        }
        const float fx = tame(u[l] * width - 0.5f), fy = tame(v[l] * height - 0.5f);
        const float x0f = std::floor(fx), y0f = std::floor(fy);
        const float ax = fx - x0f, ay = fy - y0f;
        const int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
        const int xa = axis(x0, width, au), xb = axis(x0 + 1, width, au);
        const int ya = axis(y0, height, av), yb = axis(y0 + 1, height, av);
        const float* r0 = texels + static_cast<size_t>(ya) * width * 4;
        const float* r1 = texels + static_cast<size_t>(yb) * width * 4;
        const float* t00 = r0 + xa * 4;
        const float* t10 = r0 + xb * 4;
        const float* t01 = r1 + xa * 4;
        const float* t11 = r1 + xb * 4;
        for (int c = 0; c < 4; ++c) {
            const float top = t00[c] + (t10[c] - t00[c]) * ax;
            const float bottom = t01[c] + (t11[c] - t01[c]) * ax;
            out[c][l] = top + (bottom - top) * ay;
        }
    }
    return true;
}

}  // namespace

float srgbToLinear(float c)
{
    if (c <= 0.04045f) return c / 12.92f;
    return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float c)
{
    if (!(c > 0.0f)) return 0.0f;
    if (c >= 1.0f) return 1.0f;
    if (c <= 0.0031308f) return c * 12.92f;
    return 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

void sampleLanes(const SamplerView& s, const float* const coord[4], TexMode mode, bool quads, const float* const ddx[4],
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
    const int base = std::clamp(std::max(s.maxMipLevel, view->firstLevel), 0, view->levelCount - 1);
    const bool cube = view->type == 3;
    const bool volume = view->type == 4;

    // Coordinates after projection.
    alignas(64) float uv[3][kLanes];
    for (int c = 0; c < 3; ++c) {
        if (mode == TexMode::Project) {
            for (int l = 0; l < kLanes; ++l) uv[c][l] = coord[3][l] != 0.0f ? coord[c][l] / coord[3][l] : coord[c][l];
        } else {
            for (int l = 0; l < kLanes; ++l) uv[c][l] = coord[c][l];
        }
    }

    const bool singleLevel = s.mipFilter == D3DTEXF_NONE || view->levelCount - base == 1;
    if (!cube && !volume && singleLevel && s.magFilter == s.minFilter && s.magFilter <= D3DTEXF_ANISOTROPIC &&
        s.magFilter >= D3DTEXF_POINT && !s.srgb &&
        (s.address[0] == D3DTADDRESS_WRAP || s.address[0] == D3DTADDRESS_CLAMP) &&
        (s.address[1] == D3DTADDRESS_WRAP || s.address[1] == D3DTADDRESS_CLAMP)) {
        sampleSimple2D(s, view->image(0, base), uv[0], uv[1], out);
        return;
    }

    int face[kLanes] = {};
    if (cube) {
        for (int l = 0; l < kLanes; ++l) {
            float fs, ft;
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
        for (int q = 0; q < kLanes; q += 4) {
            float dx[3], dy[3];
            for (int c = 0; c < 3; ++c) {
                dx[c] = uv[c][q + 1] - uv[c][q];
                dy[c] = uv[c][q + 2] - uv[c][q];
            }
            const float value = lodOf(dx, dy);
            for (int k = 0; k < 4; ++k) lod[q + k] = value;
        }
    } else {
        for (int l = 0; l < kLanes; ++l) lod[l] = 0.0f;
    }
    for (int l = 0; l < kLanes; ++l) {
        lod[l] += s.lodBias;
        if (mode == TexMode::Bias) lod[l] += coord[3][l];
    }

    for (int l = 0; l < kLanes; ++l) {
        const float d = lod[l];
        const bool minify = d > 0.0f;
        const bool linear = (minify ? s.minFilter : s.magFilter) >= D3DTEXF_LINEAR;
        const int f = cube ? face[l] : 0;
        float result[4];
        if (s.mipFilter == D3DTEXF_NONE || !minify) {
            sampleLevel(s, view->image(f, base), volume, linear, s.address, uv[0][l], uv[1][l], uv[2][l], result);
        } else if (s.mipFilter == D3DTEXF_POINT) {
            const int level = std::min(base + static_cast<int>(std::floor(std::min(d, 64.0f) + 0.5f)), view->levelCount - 1);
            sampleLevel(s, view->image(f, level), volume, linear, s.address, uv[0][l], uv[1][l], uv[2][l], result);
        } else {
            const float clamped = std::min(d, 64.0f);
            const int whole = static_cast<int>(std::floor(clamped));
            const float frac = clamped - static_cast<float>(whole);
            const int l0 = std::min(base + whole, view->levelCount - 1);
            const int l1 = std::min(l0 + 1, view->levelCount - 1);
            sampleLevel(s, view->image(f, l0), volume, linear, s.address, uv[0][l], uv[1][l], uv[2][l], result);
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
