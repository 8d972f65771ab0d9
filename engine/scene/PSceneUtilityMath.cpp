// Small matrix and node helpers of the scene utilities that belong to the math and node classes.
#include "engine/core/PMatrix4.h"
#include "PNode.h"

namespace ZEMA {

// Columns are four floats apart, so elements 0-2, 4-6 and 8-10 are copied; the destination keeps
// its other seven values.
void PMatrix4::getUpper3x3(PMatrix4* destination) const
{
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            destination->m[column * 4 + row] = m[column * 4 + row];
}

PMatrix4& PMatrix4::setUpper3x3(const PMatrix4& source)
{
    source.getUpper3x3(this);
    return *this;
}

// All nine inputs are read into locals before the first write, so a matrix can be inverted in
// place. The determinant must not be zero, since its reciprocal scales every result. For a
// diagonal of 2, 4, 5 it is 40, and the first element becomes 20 / 40 = 0.5. Elements outside the
// 3x3 part stay as they were.
PMatrix4& PMatrix4::invert3x3(const PMatrix4& source)
{
    const float m00 = source.at(0, 0), m01 = source.at(0, 1), m02 = source.at(0, 2);
    const float m10 = source.at(1, 0), m11 = source.at(1, 1), m12 = source.at(1, 2);
    const float m20 = source.at(2, 0), m21 = source.at(2, 1), m22 = source.at(2, 2);
    const float det = m22 * (m00 * m11 - m01 * m10) + m12 * (m01 * m20 - m00 * m21) + m02 * (m10 * m21 - m11 * m20);
    const float t = 1.0f / det;
    // The adjugate (transposed cofactors) over the determinant.
    at(0, 0) = (m11 * m22 - m12 * m21) * t;
    at(0, 1) = (m02 * m21 - m01 * m22) * t;
    at(0, 2) = (m01 * m12 - m02 * m11) * t;
    at(1, 0) = (m12 * m20 - m10 * m22) * t;
    at(1, 1) = (m00 * m22 - m02 * m20) * t;
    at(1, 2) = (m02 * m10 - m00 * m12) * t;
    at(2, 0) = (m10 * m21 - m11 * m20) * t;
    at(2, 1) = (m01 * m20 - m00 * m21) * t;
    at(2, 2) = (m00 * m11 - m01 * m10) * t;
    return *this;
}

// Climbs to the topmost ancestor, whatever its class; a node without parent is returned itself,
// and null gives null.
PNode* PNode::getRoot(PNode* node)
{
    while (node && node->getParent())
        node = node->getParent();
    return node;
}

} // namespace ZEMA
