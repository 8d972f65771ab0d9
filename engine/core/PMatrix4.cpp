/*
 * Builds 4 x 4 float matrices, multiplies and inverts them, and applies them to vectors. The
 * rotation builders start from identity() and overwrite the four elements of their plane; the
 * affine routines fill the upper three rows and then write the bottom row as constants. Products
 * and inverses are gathered in locals before they are stored, so writing m earlier would break
 * calls such as a.multiply(a, b). Nothing is kept between calls.
 */
#include "PMatrix4.h"

#include <cmath>

namespace ZEMA {

PMatrix4& PMatrix4::identity()
{
    // Element (d, d) sits at index d * 4 + d = 5d, so the multiples of 5 (0, 5, 10, 15) are the
    // diagonal.
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    return *this;
}

PMatrix4& PMatrix4::rotationX(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    // The reset comes first because it writes all sixteen elements. At angle pi/2, c is 0 and s is
    // 1, so column 1 becomes (0, 0, 1) and the y axis lands on z.
    identity();
    m[5] = c;  m[6] = s;
    m[9] = -s; m[10] = c;
    return *this;
}

PMatrix4& PMatrix4::rotationY(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    identity();
    // The minus sign sits on the other sine than in rotationX and rotationZ: at pi/2 column 2
    // becomes (1, 0, 0) and column 0 becomes (0, 0, -1).
    m[0] = c; m[2] = -s;
    m[8] = s; m[10] = c;
    return *this;
}

PMatrix4& PMatrix4::rotationZ(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    identity();
    m[0] = c;  m[1] = s;
    m[4] = -s; m[5] = c;
    return *this;
}

PMatrix4& PMatrix4::setColumns(const PVector4& c0, const PVector4& c1, const PVector4& c2, const PVector4& c3)
{
    const PVector4* columns[4] = {&c0, &c1, &c2, &c3};
    float out[16];
    for (int c = 0; c < 4; ++c) {
        out[c * 4 + 0] = columns[c]->x;
        out[c * 4 + 1] = columns[c]->y;
        out[c * 4 + 2] = columns[c]->z;
        out[c * 4 + 3] = columns[c]->w;
    }
    for (int i = 0; i < 16; ++i)
        m[i] = out[i];
    return *this;
}

PMatrix4& PMatrix4::setFromAxes(const PVector3& x, const PVector3& y, const PVector3& z, const PVector3& t)
{
    return setColumns({x.x, x.y, x.z, 0.0f}, {y.x, y.y, y.z, 0.0f}, {z.x, z.y, z.z, 0.0f}, {t.x, t.y, t.z, 1.0f});
}

PMatrix4& PMatrix4::assign(const PMatrix4& source)
{
    for (int i = 0; i < 16; ++i)
        m[i] = source.m[i];
    return *this;
}

PMatrix4& PMatrix4::copyAffine(const PMatrix4& source)
{
    assign(source);
    m[3] = 0.0f; m[7] = 0.0f; m[11] = 0.0f; m[15] = 1.0f;
    return *this;
}

PMatrix4& PMatrix4::affineInverse(const PMatrix4& s)
{
    const float m00 = s.at(0, 0), m01 = s.at(0, 1), m02 = s.at(0, 2);
    const float m10 = s.at(1, 0), m11 = s.at(1, 1), m12 = s.at(1, 2);
    const float m20 = s.at(2, 0), m21 = s.at(2, 1), m22 = s.at(2, 2);
    const float tx = s.at(0, 3), ty = s.at(1, 3), tz = s.at(2, 3);

    // Determinant expanded along the third column.
    const float det = m22 * (m00 * m11 - m01 * m10) + m12 * (m01 * m20 - m00 * m21) + m02 * (m10 * m21 - m11 * m20);
    // A zero determinant makes this infinite. For a uniform scale of 2, det is 8 and inv 0.125, so
    // r00 is (2 * 2 - 0) * 0.125 = 0.5.
    const float inv = 1.0f / det;

    // R'(r, c) = cofactor(c, r) / det
    const float r00 = (m11 * m22 - m12 * m21) * inv;
    const float r01 = (m02 * m21 - m01 * m22) * inv;
    const float r02 = (m01 * m12 - m02 * m11) * inv;
    const float r10 = (m12 * m20 - m10 * m22) * inv;
    const float r11 = (m00 * m22 - m02 * m20) * inv;
    const float r12 = (m02 * m10 - m00 * m12) * inv;
    const float r20 = (m10 * m21 - m11 * m20) * inv;
    const float r21 = (m01 * m20 - m00 * m21) * inv;
    const float r22 = (m00 * m11 - m01 * m10) * inv;

    at(0, 0) = r00; at(0, 1) = r01; at(0, 2) = r02;
    at(1, 0) = r10; at(1, 1) = r11; at(1, 2) = r12;
    at(2, 0) = r20; at(2, 1) = r21; at(2, 2) = r22;
    // From p = R x + t follows x = R' p - R' t. With a scale of 2 and tx = 4 the new translation
    // is -(0.5 * 4) = -2, which takes 6 back to 1.
    at(0, 3) = -(r00 * tx + r01 * ty + r02 * tz);
    at(1, 3) = -(r10 * tx + r11 * ty + r12 * tz);
    at(2, 3) = -(r20 * tx + r21 * ty + r22 * tz);
    m[3] = 0.0f; m[7] = 0.0f; m[11] = 0.0f; m[15] = 1.0f;
    return *this;
}

PMatrix4& PMatrix4::multiplyAffine(const PMatrix4& a, const PMatrix4& b)
{
    // The upper three rows are those of the general product; the bottom row is taken as affine.
    multiply(a, b);
    m[3] = 0.0f; m[7] = 0.0f; m[11] = 0.0f; m[15] = 1.0f;
    return *this;
}

PMatrix4& PMatrix4::multiply(const PMatrix4& a, const PMatrix4& b)
{
    float out[16];
    for (int c = 0; c < 4; ++c) {
        const float x = b.m[c * 4 + 0], y = b.m[c * 4 + 1], z = b.m[c * 4 + 2];
        // Used in place of b's bottom row, so a's translation enters column 3 alone: without
        // rotation, translations of 5 in a and 1 in b give 1 * 1 + 5 * 1 = 6.
        const float w = (c == 3) ? 1.0f : 0.0f;
        for (int r = 0; r < 4; ++r)
            out[c * 4 + r] = a.m[r] * x + a.m[4 + r] * y + a.m[8 + r] * z + a.m[12 + r] * w;
    }
    for (int i = 0; i < 16; ++i)
        m[i] = out[i];
    return *this;
}

PVector3 PMatrix4::rotateVector(const PVector3& v) const
{
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z,
            m[1] * v.x + m[5] * v.y + m[9] * v.z,
            m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

PVector3 PMatrix4::transformPoint(const PVector3& p) const
{
    // The bottom row is not read and nothing is divided by w, so a perspective matrix needs
    // transformPoint4() instead.
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
            m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

PVector4 PMatrix4::rotateVector4(const PVector3& v) const
{
    const PVector4 v4{v.x, v.y, v.z, 0.0f};
    PVector4 out;
    matrixTransformVector(this, &out, &v4);
    return out;
}

PVector4 PMatrix4::transformPoint4(const PVector3& p) const
{
    // out.w is 1 for an affine matrix and -p.z for one made by makePerspectiveMatrix(); any divide
    // is left to the caller.
    const PVector4 p4{p.x, p.y, p.z, 1.0f};
    PVector4 out;
    matrixTransformVector(this, &out, &p4);
    return out;
}

PVector4 PMatrix4::multiplyVector4(const PVector4& v) const
{
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
            m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
            m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
            v.w};
}

PMatrix4* invertMatrix4x4(PMatrix4* result, const PMatrix4& matrix)
{
    // Laplace expansion by 2 x 2 minors of the upper two and lower two rows.
    const PMatrix4& a = matrix;
    // s0 to s5 are the minors of rows 0 and 1, c0 to c5 those of rows 2 and 3, both over the
    // column pairs 01, 02, 03, 12, 13, 23 in that order.
    const float s0 = a.at(0, 0) * a.at(1, 1) - a.at(1, 0) * a.at(0, 1);
    const float s1 = a.at(0, 0) * a.at(1, 2) - a.at(1, 0) * a.at(0, 2);
    const float s2 = a.at(0, 0) * a.at(1, 3) - a.at(1, 0) * a.at(0, 3);
    const float s3 = a.at(0, 1) * a.at(1, 2) - a.at(1, 1) * a.at(0, 2);
    const float s4 = a.at(0, 1) * a.at(1, 3) - a.at(1, 1) * a.at(0, 3);
    const float s5 = a.at(0, 2) * a.at(1, 3) - a.at(1, 2) * a.at(0, 3);
    const float c5 = a.at(2, 2) * a.at(3, 3) - a.at(3, 2) * a.at(2, 3);
    const float c4 = a.at(2, 1) * a.at(3, 3) - a.at(3, 1) * a.at(2, 3);
    const float c3 = a.at(2, 1) * a.at(3, 2) - a.at(3, 1) * a.at(2, 2);
    const float c2 = a.at(2, 0) * a.at(3, 3) - a.at(3, 0) * a.at(2, 3);
    const float c1 = a.at(2, 0) * a.at(3, 2) - a.at(3, 0) * a.at(2, 2);
    const float c0 = a.at(2, 0) * a.at(3, 1) - a.at(3, 0) * a.at(2, 1);

    // Each upper minor meets the lower one over the two remaining columns, so the indices add up
    // to 5. For the identity only s0 and c5 are nonzero, and det is 1.
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    const float inv = 1.0f / det;

    float o[4][4];   // o[row][column]
    // Inverse element (r, c) is the cofactor of (c, r) over det. Columns 0 and 1 combine the
    // remaining upper row with the lower minors; columns 2 and 3 combine the remaining lower row
    // with the upper minors.
    o[0][0] = (a.at(1, 1) * c5 - a.at(1, 2) * c4 + a.at(1, 3) * c3) * inv;
    o[0][1] = (-a.at(0, 1) * c5 + a.at(0, 2) * c4 - a.at(0, 3) * c3) * inv;
    o[0][2] = (a.at(3, 1) * s5 - a.at(3, 2) * s4 + a.at(3, 3) * s3) * inv;
    o[0][3] = (-a.at(2, 1) * s5 + a.at(2, 2) * s4 - a.at(2, 3) * s3) * inv;
    o[1][0] = (-a.at(1, 0) * c5 + a.at(1, 2) * c2 - a.at(1, 3) * c1) * inv;
    o[1][1] = (a.at(0, 0) * c5 - a.at(0, 2) * c2 + a.at(0, 3) * c1) * inv;
    o[1][2] = (-a.at(3, 0) * s5 + a.at(3, 2) * s2 - a.at(3, 3) * s1) * inv;
    o[1][3] = (a.at(2, 0) * s5 - a.at(2, 2) * s2 + a.at(2, 3) * s1) * inv;
    o[2][0] = (a.at(1, 0) * c4 - a.at(1, 1) * c2 + a.at(1, 3) * c0) * inv;
    o[2][1] = (-a.at(0, 0) * c4 + a.at(0, 1) * c2 - a.at(0, 3) * c0) * inv;
    o[2][2] = (a.at(3, 0) * s4 - a.at(3, 1) * s2 + a.at(3, 3) * s0) * inv;
    o[2][3] = (-a.at(2, 0) * s4 + a.at(2, 1) * s2 - a.at(2, 3) * s0) * inv;
    o[3][0] = (-a.at(1, 0) * c3 + a.at(1, 1) * c1 - a.at(1, 2) * c0) * inv;
    o[3][1] = (a.at(0, 0) * c3 - a.at(0, 1) * c1 + a.at(0, 2) * c0) * inv;
    o[3][2] = (-a.at(3, 0) * s3 + a.at(3, 1) * s1 - a.at(3, 2) * s0) * inv;
    o[3][3] = (a.at(2, 0) * s3 - a.at(2, 1) * s1 + a.at(2, 2) * s0) * inv;

    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result->at(r, c) = o[r][c];
    return result;
}

PVector3& normalize3(PVector3& v)
{
    // (3, 0, 4) has length 5, so scale is 0.2 and the result (0.6, 0, 0.8). For a zero vector
    // scale is infinite and 0 * infinity gives NaN.
    const float scale = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    v.x *= scale; v.y *= scale; v.z *= scale;
    return v;
}

PVector4* matrixTransformVector(const PMatrix4* m, PVector4* destination, const PVector4* source)
{
    const float* a = m->m;
    const PVector4& v = *source;
    // v still refers to *source while the components are written: were destination the same
    // vector, the y line would already use the new x.
    destination->x = a[0] * v.x + a[4] * v.y + a[8] * v.z + a[12] * v.w;
    destination->y = a[1] * v.x + a[5] * v.y + a[9] * v.z + a[13] * v.w;
    destination->z = a[2] * v.x + a[6] * v.y + a[10] * v.z + a[14] * v.w;
    destination->w = a[3] * v.x + a[7] * v.y + a[11] * v.z + a[15] * v.w;
    return destination;
}

PMatrix4* matrixTransformRows(const PMatrix4* a, PMatrix4* destination, const PMatrix4* b)
{
    for (int c = 0; c < 4; ++c) {
        // The copied column lets destination overwrite b, since later rounds read only later
        // columns. a is read whole in each round, so writing into it would spoil columns 1 to 3.
        const PVector4 column{b->m[c * 4], b->m[c * 4 + 1], b->m[c * 4 + 2], b->m[c * 4 + 3]};
        PVector4 out;
        matrixTransformVector(a, &out, &column);
        destination->m[c * 4 + 0] = out.x;
        destination->m[c * 4 + 1] = out.y;
        destination->m[c * 4 + 2] = out.z;
        destination->m[c * 4 + 3] = out.w;
    }
    return destination;
}

PMatrix4* makePerspectiveMatrix(PMatrix4* out, float fovY, float aspect, float nearZ, float farZ)
{
    const float halfPi = 1.57079632679489661923f;
    // tan(pi/2 - x) is the cotangent of x: f is 1 at a 90 degree field of view and grows as the
    // view narrows.
    const float f = std::tan(halfPi - fovY * 0.5f);
    const float depth = nearZ - farZ;
    float* m = out->m;
    m[0] = f / aspect; m[1] = 0.0f; m[2] = 0.0f;                      m[3] = 0.0f;
    m[4] = 0.0f;       m[5] = f;    m[6] = 0.0f;                      m[7] = 0.0f;
    // The -1 makes the resulting w equal to -z. With near 1 and far 3, m[10] is -2 and m[14] is
    // -3: z = -1 gives -1 / 1 = -1 and z = -3 gives 3 / 3 = 1, so depth runs from -1 to 1 after
    // the divide.
    m[8] = 0.0f;       m[9] = 0.0f; m[10] = (nearZ + farZ) / depth;   m[11] = -1.0f;
    m[12] = 0.0f;      m[13] = 0.0f; m[14] = 2.0f * nearZ * farZ / depth; m[15] = 0.0f;
    return out;
}

} // namespace ZEMA
