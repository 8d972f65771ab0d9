// Single-precision vector and matrix math shared by the scene graph, the cameras and the visible
// traversal.
//
// PMatrix4 is 16 floats, column-major, 16-byte aligned: element (row r, column c) is m[c * 4 + r]
// and column 3 holds the translation. Vectors are columns and are transformed as matrix x vector,
// so the product A x B applies B first. An affine matrix has the bottom row (0, 0, 0, 1). Angles are
// radians; rotations are right-handed.
//
// The types are plain aggregates (no constructors, so `PMatrix4 m;` is uninitialised and
// `PMatrix4 m{}` is all zeros). Operations that fill a matrix write *this and return it so calls
// chain; every one of them may be given *this as an operand. No operation checks its input:
// inverses of singular matrices and normalising a zero vector give non-finite values.
#pragma once

namespace ZEMA {

struct PVector3 {
    float x, y, z;
};

struct alignas(16) PVector4 {
    float x, y, z, w;

    // Component-wise sum of all four components, in place.
    PVector4& add(const PVector4& v)
    {
        x += v.x; y += v.y; z += v.z; w += v.w;
        return *this;
    }
};

struct alignas(16) PMatrix4 {
    float m[16];

    float& at(int row, int column) { return m[column * 4 + row]; }
    float at(int row, int column) const { return m[column * 4 + row]; }

    PMatrix4& identity();
    PMatrix4& rotationX(float angle);   // turns y towards z
    PMatrix4& rotationY(float angle);   // turns z towards x
    PMatrix4& rotationZ(float angle);   // turns x towards y
    PMatrix4& setColumns(const PVector4& c0, const PVector4& c1, const PVector4& c2, const PVector4& c3);
    // Columns (x, 0), (y, 0), (z, 0), (t, 1).
    PMatrix4& setFromAxes(const PVector3& x, const PVector3& y, const PVector3& z, const PVector3& t);
    PMatrix4& assign(const PMatrix4& source);
    PMatrix4& copy(const PMatrix4& source) { return assign(source); }
    // The upper three rows of source with the bottom row (0, 0, 0, 1).
    PMatrix4& copyAffine(const PMatrix4& source);
    // The inverse of an affine matrix: the 3 x 3 part inverted by cofactors, translation -R' t.
    PMatrix4& affineInverse(const PMatrix4& source);
    // A x B for two affine matrices (bottom rows taken as (0, 0, 0, 1)).
    PMatrix4& multiplyAffine(const PMatrix4& a, const PMatrix4& b);
    // A x B with A a full 4 x 4 matrix (a projection, say) and B taken as affine: B's bottom row is
    // ignored.
    PMatrix4& multiply(const PMatrix4& a, const PMatrix4& b);

    // 3 x 3 part times v.
    PVector3 rotateVector(const PVector3& v) const;
    // 3 x 3 part times p plus the translation.
    PVector3 transformPoint(const PVector3& p) const;
    // The full matrix times (v, 0).
    PVector4 rotateVector4(const PVector3& v) const;
    // The full matrix times (p, 1).
    PVector4 transformPoint4(const PVector3& p) const;
    // The upper three rows times v; the result keeps v's w (the bottom row is not used).
    PVector4 multiplyVector4(const PVector4& v) const;

    // Upper 3 x 3 (rows 0-2 of columns 0-2): copied into the same places of destination; overwritten
    // with source's; overwritten with the inverse of source's (no singularity test). Row 3 and
    // column 3 are never touched.
    void getUpper3x3(PMatrix4* destination) const;
    PMatrix4& setUpper3x3(const PMatrix4& source);
    PMatrix4& invert3x3(const PMatrix4& source);
};

// The general inverse of a full 4 x 4 matrix (any bottom row), written to result, which may be the
// matrix itself. Returns result.
PMatrix4* invertMatrix4x4(PMatrix4* result, const PMatrix4& matrix);

// v multiplied by 1 / sqrt(x² + y² + z²), in place.
PVector3& normalize3(PVector3& v);

// M x v with v a column 4-vector; destination must not be the source. Returns destination.
PVector4* matrixTransformVector(const PMatrix4* m, PVector4* destination, const PVector4* source);
// The full 4 x 4 product A x B (B's bottom row included), column by column through
// matrixTransformVector. destination may be B but not A. Returns destination.
PMatrix4* matrixTransformRows(const PMatrix4* a, PMatrix4* destination, const PMatrix4* b);

// Perspective projection with the vertical field of view fovY (radians); writes and returns out.
// With f = tan(pi/2 - fovY/2) the columns are (f/aspect, 0, 0, 0), (0, f, 0, 0),
// (0, 0, (n+f)/(n-f), -1) and (0, 0, 2nf/(n-f), 0). No argument is checked.
PMatrix4* makePerspectiveMatrix(PMatrix4* out, float fovY, float aspect, float nearZ, float farZ);

} // namespace ZEMA
