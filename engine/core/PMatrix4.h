// The engine's 4 x 4 matrix: 16 floats, column-major, 16-byte aligned. Element (row r, column c)
// is m[c * 4 + r]; column 3 holds the translation. Vectors are columns, so A * B applies B first.
#pragma once

namespace ZEMA {

struct alignas(16) PMatrix4 {
    float m[16];
};

// Perspective projection with the vertical field of view fovY (radians); writes and returns out.
// With f = tan(pi/2 - fovY/2) the columns are (f/aspect, 0, 0, 0), (0, f, 0, 0),
// (0, 0, (n+f)/(n-f), -1) and (0, 0, 2nf/(n-f), 0). No argument is checked.
PMatrix4* makePerspectiveMatrix(PMatrix4* out, float fovY, float aspect, float nearZ, float farZ);

} // namespace ZEMA
