// Which pixels of a 4 x 4 block a triangle covers (lane = 4 y + x), and which blocks of a band
// of block rows it can reach at all. Pixel centres sit at integer coordinates; edges follow the
// top-left rule through Triangle::edgeBias.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pipeline.h"
#include "shader_vm.h"

namespace d3d9sw::raster {

inline uint32_t coverage(const Triangle& t, int bx, int by)
{
    uint32_t mask = kAllLanes;
    for (int e = 0; e < 3; ++e) {
        const int64_t a = t.edgeA[e], b = t.edgeB[e];
        const int64_t base = t.edgeC[e] + a * bx + b * by;
        const int64_t bias = t.edgeBias[e];
        const int64_t low = base + std::min<int64_t>(0, 3 * a) + std::min<int64_t>(0, 3 * b);
        const int64_t high = base + std::max<int64_t>(0, 3 * a) + std::max<int64_t>(0, 3 * b);
        if (high < bias) return 0;
        if (low >= bias) continue;
        uint32_t bits = 0;
        for (int l = 0; l < kLanes; ++l)
            if (base + a * (l & 3) + b * (l >> 2) >= bias) bits |= 1u << l;
        mask &= bits;
    }
    return mask;
}

inline uint32_t rectMask(int minX, int minY, int maxX, int maxY, int bx, int by)
{
    if (bx >= minX && by >= minY && bx + 3 <= maxX && by + 3 <= maxY) return kAllLanes;
    uint32_t bits = 0;
    for (int l = 0; l < kLanes; ++l) {
        const int x = bx + (l & 3), y = by + (l >> 2);
        if (x >= minX && x <= maxX && y >= minY && y <= maxY) bits |= 1u << l;
    }
    return bits;
}

// The blocks of the band at row by (a multiple of 4) that coverage() does not reject outright:
// block columns first..last (multiples of 4) within minX..maxX. False when there are none.
inline bool bandSpan(const Triangle& t, int by, int minX, int maxX, int& first, int& last)
{
    auto floorDiv = [](int64_t n, int64_t d) {
        int64_t q = n / d;
        if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
        return q;
    };
    int64_t low = minX & ~3, high = maxX;
    for (int e = 0; e < 3; ++e) {
        const int64_t a = t.edgeA[e], b = t.edgeB[e];
        // a block at bx keeps a chance while edgeC + a bx + b by + max(0, 3a) + max(0, 3b) >= bias
        const int64_t need = t.edgeBias[e] - t.edgeC[e] - b * by - std::max<int64_t>(0, 3 * a) - std::max<int64_t>(0, 3 * b);
        if (a > 0) low = std::max(low, -floorDiv(-need, a));
        else if (a < 0) high = std::min(high, floorDiv(need, a));
        else if (need > 0) return false;
    }
    low = (low + 3) & ~int64_t{3};
    high &= ~int64_t{3};
    if (low > high) return false;
    first = static_cast<int>(low);
    last = static_cast<int>(high);
    return true;
}

}  // namespace d3d9sw::raster
