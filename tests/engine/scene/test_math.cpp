// Matrix and vector math against hand-worked values.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/PMatrix4.h"

using namespace ZEMA;

namespace {

// Checks the matrix and vector functions against results worked out by hand. Expected matrices are
// written row by row and go through fromRows, while the storage runs column by column;
// expectMatrixNear then compares by row and column, so the layout matters only where a test reads
// m[] directly. sampleAffine is the operand shared by the product, inverse and transform tests.
// Small whole numbers are mostly compared exactly, results with roots, sines or divisions within a
// tolerance.
constexpr float kPi = 3.14159265358979f;
constexpr float kTol = 1e-5f;

// Value i goes to row i / 4, column i % 4: the seventh value (i = 6) lands in row 1, column 2,
// which is m[9] in storage. Callers pass sixteen values.
PMatrix4 fromRows(std::initializer_list<float> rowMajor)
{
    PMatrix4 m{};
    int i = 0;
    for (float v : rowMajor) {
        m.at(i / 4, i % 4) = v;
        ++i;
    }
    return m;
}

// A tolerance of 0 demands equal values; the tests use it where two ways must give the very same
// result.
void expectMatrixNear(const PMatrix4& expected, const PMatrix4& actual, float tol = kTol)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(expected.at(r, c), actual.at(r, c), tol) << "row " << r << " column " << c;
}

PMatrix4 identityMatrix()
{
    PMatrix4 m;
    return m.identity();
}

// A rotation, non-uniform scale and translation: an affine matrix with a non-trivial inverse.
PMatrix4 sampleAffine()
{
    // The upper 3x3 part has determinant 2 * 1 - 1 * 1 = 1, so the inverse has whole numbers too.
    return fromRows({2, 0, 1, 3,
                     0, 1, 0, -2,
                     1, 0, 1, 5,
                     0, 0, 0, 1});
}

} // namespace

TEST(Math, StorageIsColumnMajorWithTranslationInColumnThree)
{
    PMatrix4 m;
    // The three axes become columns 0 to 2 and the last vector column 3; the bottom row is filled
    // in as 0, 0, 0, 1.
    m.setFromAxes({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12});
    const float expected[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(expected[i], m.m[i]) << i;
    // Row 2, column 3 is m[3 * 4 + 2] = m[14], the z of the translation.
    EXPECT_EQ(12.0f, m.at(2, 3));
}

TEST(Math, RotationsAreRightHanded)
{
    struct Case {
        const char* name;
        PMatrix4& (PMatrix4::*make)(float);
        PVector3 in, out;
    };
    // Each quarter turn carries one axis onto the next in the cycle x, y, z; a turn the other way
    // would give the negative axis.
    const Case cases[] = {
        {"x: y to z", &PMatrix4::rotationX, {0, 1, 0}, {0, 0, 1}},
        {"y: z to x", &PMatrix4::rotationY, {0, 0, 1}, {1, 0, 0}},
        {"z: x to y", &PMatrix4::rotationZ, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        PMatrix4 m;
        (m.*c.make)(kPi / 2);
        const PVector3 p = m.transformPoint(c.in);
        EXPECT_NEAR(c.out.x, p.x, kTol) << c.name;
        EXPECT_NEAR(c.out.y, p.y, kTol) << c.name;
        EXPECT_NEAR(c.out.z, p.z, kTol) << c.name;
        EXPECT_EQ(1.0f, m.m[15]) << c.name;
    }
    // 30 degrees about z: columns (c, s, 0), (-s, c, 0)
    PMatrix4 z;
    // Here both sine and cosine are non-zero, so a transposed matrix would show as swapped signs
    // of the two 0.5 elements.
    z.rotationZ(kPi / 6);
    EXPECT_NEAR(0.8660254f, z.at(0, 0), kTol);
    EXPECT_NEAR(0.5f, z.at(1, 0), kTol);
    EXPECT_NEAR(-0.5f, z.at(0, 1), kTol);
}

TEST(Math, ProductAppliesRightOperandFirst)
{
    // Translate by (10, 0, 0), then rotate 90 degrees about z: (1, 0, 0) -> (11, 0, 0) -> (0, 11, 0).
    PMatrix4 rotate, translate, both;
    rotate.rotationZ(kPi / 2);
    translate.identity().at(0, 3) = 10.0f;
    both.multiplyAffine(rotate, translate);
    PVector3 p = both.transformPoint({1, 0, 0});
    EXPECT_NEAR(0.0f, p.x, kTol);
    EXPECT_NEAR(11.0f, p.y, kTol);

    // The other order rotates first: (1, 0, 0) -> (0, 1, 0) -> (10, 1, 0).
    both.multiplyAffine(translate, rotate);
    p = both.transformPoint({1, 0, 0});
    EXPECT_NEAR(10.0f, p.x, kTol);
    EXPECT_NEAR(1.0f, p.y, kTol);

    // Multiplying into an operand gives the same result.
    PMatrix4 inPlace = rotate;
    // The destination is also the right operand, so the product must not read elements it has
    // already overwritten.
    inPlace.multiplyAffine(translate, inPlace);
    expectMatrixNear(both, inPlace, 0.0f);
}

TEST(Math, AffineProductByHand)
{
    const PMatrix4 a = sampleAffine();
    const PMatrix4 b = fromRows({0, -1, 0, 1,
                                 1, 0, 0, 2,
                                 0, 0, 3, 0,
                                 0, 0, 0, 1});
    PMatrix4 p;
    // The last column, for example: 2 * 1 + 1 * 0 + 3 = 5, then 1 * 2 - 2 = 0, then 1 * 1 + 1 * 0
    // + 5 = 6.
    p.multiplyAffine(a, b);
    expectMatrixNear(fromRows({0, -2, 3, 5,
                               1, 0, 0, 0,
                               0, -1, 3, 6,
                               0, 0, 0, 1}), p);
}

TEST(Math, FullTimesAffineIgnoresBottomRowOfRightOperand)
{
    PMatrix4 projection;
    makePerspectiveMatrix(&projection, kPi / 2, 1.0f, 1.0f, 3.0f);
    PMatrix4 b = sampleAffine();
    PMatrix4 expected;
    expected.multiply(projection, b);
    // By hand: row 3 of the projection is (0, 0, -1, 0), so row 3 of the product is minus row 2 of b.
    EXPECT_NEAR(-1.0f, expected.at(3, 0), kTol);
    EXPECT_NEAR(-1.0f, expected.at(3, 2), kTol);
    EXPECT_NEAR(-5.0f, expected.at(3, 3), kTol);

    // Elements 3, 7, 11 and 15 form the bottom row in column-major storage. multiply takes that
    // row as 0, 0, 0, 1 whatever it holds, so the result must stay exactly equal.
    b.m[3] = 7; b.m[7] = -2; b.m[11] = 4; b.m[15] = 9;
    PMatrix4 withRow;
    withRow.multiply(projection, b);
    expectMatrixNear(expected, withRow, 0.0f);

    // The general product takes the row into account.
    PMatrix4 general;
    matrixTransformRows(&projection, &general, &b);
    // This element includes the bottom right value of b, which is now 9 where multiply assumes 1.
    EXPECT_NE(general.at(2, 3), withRow.at(2, 3));
}

TEST(Math, AffineInverseByHand)
{
    PMatrix4 inv;
    // The translation by hand: R' (3, -2, 5) = (3 - 5, -2, -3 + 10) = (-2, -2, 7), negated (2, 2,
    // -7).
    inv.affineInverse(sampleAffine());
    // R = [[2,0,1],[0,1,0],[1,0,1]], det 1, R' = [[1,0,-1],[0,1,0],[-1,0,2]], t' = -R' (3,-2,5)
    expectMatrixNear(fromRows({1, 0, -1, 2,
                               0, 1, 0, 2,
                               -1, 0, 2, -7,
                               0, 0, 0, 1}), inv);
    // A second check that does not depend on the numbers worked out above.
    PMatrix4 product;
    product.multiplyAffine(sampleAffine(), inv);
    expectMatrixNear(identityMatrix(), product);
}

TEST(Math, AffineInverseOfOrthonormalAxesIsTranspose)
{
    // With s = sqrt(0.5) the x and y axes have length 1 and stand at right angles, a turn of 45
    // degrees about z. Only for such axes is the transpose the inverse.
    const float s = std::sqrt(0.5f);
    const PVector3 x{s, s, 0}, y{-s, s, 0}, z{0, 0, 1}, t{4, -6, 2};
    PMatrix4 m, inv;
    m.setFromAxes(x, y, z, t);
    inv.affineInverse(m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m.at(c, r), inv.at(r, c), kTol);
    // -(R^T t): R^T t = (x.t, y.t, z.t)
    EXPECT_NEAR(-(s * 4 - s * 6), inv.at(0, 3), kTol);
    EXPECT_NEAR(-(-s * 4 - s * 6), inv.at(1, 3), kTol);
    EXPECT_NEAR(-2.0f, inv.at(2, 3), kTol);
}

TEST(Math, GeneralInverse)
{
    // Of an affine matrix it agrees with the affine inverse.
    PMatrix4 general, affine;
    invertMatrix4x4(&general, sampleAffine());
    affine.affineInverse(sampleAffine());
    expectMatrixNear(affine, general);

    // Of a projection it is the true inverse; in place too.
    PMatrix4 projection, inv;
    // The bottom row of a projection is not 0, 0, 0, 1, so this needs the general inverse.
    makePerspectiveMatrix(&projection, 1.0471976f, 1.5f, 0.5f, 100.0f);
    invertMatrix4x4(&inv, projection);
    PMatrix4 product;
    matrixTransformRows(&projection, &product, &inv);
    // The tolerance is wider because the rounding of the inverse and of the product add up.
    expectMatrixNear(identityMatrix(), product, 1e-4f);
    PMatrix4 same = projection;
    invertMatrix4x4(&same, same);
    expectMatrixNear(inv, same, 0.0f);

    // A dense matrix worked by hand: [[1,2,0,0],[3,4,0,0],[0,0,2,1],[0,0,1,1]]
    invertMatrix4x4(&inv, fromRows({1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 2, 1, 0, 0, 1, 1}));
    // The two 2x2 blocks invert separately. The first has determinant 4 - 6 = -2, giving [[-2, 1],
    // [1.5, -0.5]]; the second has 2 - 1 = 1, giving [[1, -1], [-1, 2]].
    expectMatrixNear(fromRows({-2, 1, 0, 0, 1.5f, -0.5f, 0, 0, 0, 0, 1, -1, 0, 0, -1, 2}), inv);
}

TEST(Math, VectorTransforms)
{
    PMatrix4 m = sampleAffine();
    // The changed row separates the functions that use the full matrix from those that leave the
    // bottom row out.
    m.at(3, 0) = 1.0f;   // a non-affine bottom row (1, 0, 0, 1)
    const PVector3 v{1, 2, 3};

    const PVector3 r = m.rotateVector(v);         // (2+3, 2, 1+3)
    EXPECT_EQ(5.0f, r.x); EXPECT_EQ(2.0f, r.y); EXPECT_EQ(4.0f, r.z);
    const PVector3 p = m.transformPoint(v);       // plus (3, -2, 5)
    EXPECT_EQ(8.0f, p.x); EXPECT_EQ(0.0f, p.y); EXPECT_EQ(9.0f, p.z);
    const PVector4 r4 = m.rotateVector4(v);       // full matrix: w = 1*1
    EXPECT_EQ(5.0f, r4.x); EXPECT_EQ(1.0f, r4.w);
    const PVector4 p4 = m.transformPoint4(v);     // w = 1*1 + 1
    EXPECT_EQ(8.0f, p4.x); EXPECT_EQ(2.0f, p4.w);
    // The translation counts w = 2 times: x = 5 + 2 * 3 = 11, y = 2 - 2 * 2 = -2, z = 4 + 2 * 5 =
    // 14.
    const PVector4 m4 = m.multiplyVector4({1, 2, 3, 2});   // w kept
    EXPECT_EQ(11.0f, m4.x); EXPECT_EQ(-2.0f, m4.y); EXPECT_EQ(14.0f, m4.z); EXPECT_EQ(2.0f, m4.w);

    PVector4 d;
    const PVector4 s{1, 2, 3, 2};
    // The same input through the full matrix: w becomes 1 * 1 + 1 * 2 = 3 instead of staying 2.
    // The return value is the destination pointer.
    EXPECT_EQ(&d, matrixTransformVector(&m, &d, &s));
    EXPECT_EQ(11.0f, d.x); EXPECT_EQ(3.0f, d.w);

    PVector4 sum{1, 2, 3, 4};
    // add changes the vector in place and returns it, so calls can be chained: w = 4 + 1 - 5 = 0.
    sum.add({1, 1, 1, 1}).add({0, 0, 0, -5});
    EXPECT_EQ(2.0f, sum.x); EXPECT_EQ(0.0f, sum.w);

    PVector3 n{3, 0, 4};
    // The length is 5, so the result is 3/5 and 4/5.
    normalize3(n);
    EXPECT_NEAR(0.6f, n.x, kTol); EXPECT_NEAR(0.8f, n.z, kTol);
}

TEST(Math, CopyAffineResetsBottomRow)
{
    PMatrix4 m = sampleAffine();
    // Spoils two elements of the bottom row; copyAffine must put 0 and 1 there and keep the
    // translation, while the plain copy below carries 5 and 2 over.
    m.m[3] = 5; m.m[15] = 2;
    PMatrix4 c;
    c.copyAffine(m);
    EXPECT_EQ(0.0f, c.m[3]);
    EXPECT_EQ(1.0f, c.m[15]);
    EXPECT_EQ(m.m[12], c.m[12]);
    PMatrix4 full;
    full.copy(m);
    expectMatrixNear(m, full, 0.0f);
}
