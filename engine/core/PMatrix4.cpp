#include "PMatrix4.h"

#include <cmath>

namespace ZEMA {

PMatrix4* makePerspectiveMatrix(PMatrix4* out, float fovY, float aspect, float nearZ, float farZ)
{
    const float halfPi = 1.57079632679489661923f;
    const float f = std::tan(halfPi - fovY * 0.5f);
    const float depth = nearZ - farZ;
    float* m = out->m;
    m[0] = f / aspect; m[1] = 0.0f; m[2] = 0.0f;                      m[3] = 0.0f;
    m[4] = 0.0f;       m[5] = f;    m[6] = 0.0f;                      m[7] = 0.0f;
    m[8] = 0.0f;       m[9] = 0.0f; m[10] = (nearZ + farZ) / depth;   m[11] = -1.0f;
    m[12] = 0.0f;      m[13] = 0.0f; m[14] = 2.0f * nearZ * farZ / depth; m[15] = 0.0f;
    return out;
}

} // namespace ZEMA
