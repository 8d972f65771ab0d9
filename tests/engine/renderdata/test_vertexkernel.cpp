// Vertex transform, skinning and lighting kernels against values worked out by hand, and the vector
// path against the plain path. Arrays are allocated at their exact size, so an address sanitizer
// build catches any access past the last element.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/PMemory.h"
#include "engine/renderdata/PVertexKernel.h"

using namespace ZEMA;

namespace {

using Kernel = PModifierStreamFunction;

PMatrix4 identity()
{
    PMatrix4 m;
    m.identity();
    return m;
}

// Columns given as rows of the initialiser for readability: c0, c1, c2, c3.
PMatrix4 columns(std::initializer_list<float> values)
{
    // Starts out all zero, so a short list leaves the remaining elements 0. More than 16 values
    // would write past the matrix. Element r of column c is m[4 * c + r], which puts a translation
    // in m[12] to m[14].
    PMatrix4 m{};
    int i = 0;
    for (float v : values)
        m.m[i++] = v;
    return m;
}

// The block comes from alignedMalloc16, so it must go back through alignedFree. The default
// deleter would call delete on memory that new did not supply.
struct JointBlockDeleter {
    void operator()(PJointBlock* block) const { alignedFree(block); }
};
using JointBlockPtr = std::unique_ptr<PJointBlock, JointBlockDeleter>;

// Builds a palette in a block whose size depends on the number of joints. Callers pass a temporary
// list that is gone when the block is used, so the block must hold the matrices themselves and not
// the pointers.
JointBlockPtr makeJointBlock(const std::vector<PMatrix4>& joints)
{
    const uint32_t count = static_cast<uint32_t>(joints.size());
    JointBlockPtr block(static_cast<PJointBlock*>(alignedMalloc16(PJointBlock::bytesFor(count))));
    std::vector<const PMatrix4*> pointers;
    for (const PMatrix4& m : joints)
        pointers.push_back(&m);
    buildJointBlock(block.get(), count, pointers.data(), nullptr, 0);
    return block;
}

// Suits kernels with a single output, since one output pointer is passed. Kernels that also write
// normals or tangents need their own output array, as in the skinning test. The caller states the
// output size in floats, so 2 points of 4 floats need 8.
std::vector<float> run(Kernel kernel, const void* constants, uint32_t count, std::vector<const void*> inputs,
                       size_t outputFloats)
{
    // The filler makes a float that the kernel left unwritten stand out in the comparison.
    std::vector<float> out(outputFloats, -99.0f);
    void* outputs[1] = {out.data()};
    kernel(constants, count, inputs.data(), outputs, {});
    return out;
}

// A translation by (10, 20, 30) after scaling by 2, with a w row that copies z.
const PMatrix4 SCREEN = columns({2, 0, 0, 0, /**/ 0, 2, 0, 0, /**/ 0, 0, 2, 1, /**/ 10, 20, 30, 0});

} // namespace

TEST(VertexKernels, ScreenTransformMapsPointsByTheColumns)
{
    const PMatrix4 id = identity();
    const float one[3] = {1, 2, 3};
    std::vector<float> out = run(transformPointsToScreen, &id, 1, {one}, 4);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 1}));

    // x c0 + y c1 + z c2 + c3 with w = z.
    const float points[6] = {1, 2, 3, -1, 0.5f, 4};
    // For the first point, x is 2 * 1 + 10 = 12, y is 2 * 2 + 20 = 24, z is 2 * 3 + 30 = 36, and w
    // is the untransformed z, 3.
    out = run(transformPointsToScreen, &SCREEN, 2, {points}, 8);
    EXPECT_EQ(out, (std::vector<float>{12, 24, 36, 3, 8, 21, 38, 4}));
}

TEST(VertexKernels, FourAndFiveElementsAgreeOnTheFirstFour)
{
    std::vector<float> points;
    for (int i = 0; i < 15; ++i)
        points.push_back(0.37f * static_cast<float>(i) - 1.1f);
    const PMatrix4 m = columns({0.3f, 1.7f, -0.2f, 0.01f, -1.3f, 0.9f, 0.4f, 0.02f, 0.6f, -0.5f, 1.1f, -1.0f, 3, -2, 7, 5});
    for (Kernel kernel : {Kernel(transformPointsToScreen), Kernel(VertexKernelsPlain::transformPointsToScreen)}) {
        const std::vector<float> four(points.begin(), points.begin() + 12);
        const std::vector<float> a = run(kernel, &m, 4, {four.data()}, 16);
        // The fifth point leaves a remainder of one after a group of four. It must not disturb the
        // first four results, though their rounding may differ, hence the relative tolerance.
        const std::vector<float> b = run(kernel, &m, 5, {points.data()}, 20);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(a[i], b[i], 1e-5f * (1.0f + std::fabs(b[i]))) << i;
        // The fourth element of four is the scalar sum ((c0 x + c1 y) + c2 z) + c3.
        const float x = four[9], y = four[10], z = four[11];
        // The comparison is exact and float addition is not associative, so the brackets matter: a
        // kernel that adds the columns in another order can fail here.
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(a[12 + r], ((m.m[r] * x + m.m[4 + r] * y) + m.m[8 + r] * z) + m.m[12 + r]);
    }
}

TEST(VertexKernels, Points4IgnoreWAndNormalsIgnoreTranslation)
{
    // The w values 77 and -5 would show at once if they were used: the first x would be 2 + 10 *
    // 77 = 772 instead of 12.
    const float points[8] = {1, 2, 3, 77, -1, 0.5f, 4, -5};
    EXPECT_EQ(run(transformPoints4ToScreen, &SCREEN, 2, {points}, 8),
              (std::vector<float>{12, 24, 36, 3, 8, 21, 38, 4}));

    const float normals[6] = {1, 0, 0, 0, 0.5f, -1};
    std::vector<float> out(6);
    void* outputs[1] = {out.data()};
    const void* inputs[1] = {normals};
    transformNormals(&SCREEN, 2, inputs, outputs, {});
    // The scale of 2 stays in the result, so the normals are not brought back to unit length. The
    // translation (10, 20, 30) leaves no trace.
    EXPECT_EQ(out, (std::vector<float>{2, 0, 0, 0, 1, -2}));
}

TEST(VertexKernels, SkinningWeighsPositionsAndTurnsNormalsByTheFirstJoint)
{
    const PMatrix4 j0 = columns({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1});     // move x by 1
    const PMatrix4 j1 = columns({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 3, 0, 1});     // move y by 3
    const PMatrix4 j2 = columns({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 5, 5, 1});    // turn about z, move
    JointBlockPtr block = makeJointBlock({j0, j1, j2});

    const float position[6] = {1, 2, 3, 1, 2, 3};
    const float normal[6] = {1, 0, 0, 0, 1, 0};
    // Four weights per vertex that sum to 1. Unused places have weight 0, so the joint 0 named
    // there adds nothing to the position.
    const float weights[8] = {1, 0, 0, 0, 0.5f, 0.5f, 0, 0};
    const uint8_t indices[8] = {2, 0, 0, 0, 0, 1, 0, 0};
    for (Kernel kernel : {Kernel(skinPositionsNormals), Kernel(VertexKernelsPlain::skinPositionsNormals)}) {
        std::vector<float> outPosition(6), outNormal(6);
        const void* inputs[4] = {position, normal, weights, indices};
        void* outputs[2] = {outPosition.data(), outNormal.data()};
        // The input order is fixed by the kernel: positions, normals, weights, then joint indices.
        // The outputs follow as positions, then normals.
        kernel(block.get(), 2, inputs, outputs, {});
        // Vertex 0: joint 2 alone: (-y, x, z) + (5, 5, 5); its normal (1, 0, 0) turns to (0, 1, 0).
        // Vertex 1: half (2, 2, 3) plus half (1, 5, 3); the normal follows joint 0 only.
        EXPECT_EQ(outPosition, (std::vector<float>{3, 6, 8, 1.5f, 3.5f, 3}));
        EXPECT_EQ(outNormal, (std::vector<float>{0, 1, 0, 0, 1, 0}));
    }
}

TEST(VertexKernels, JointIndicesOutsideThePaletteUseTheIdentity)
{
    JointBlockPtr block = makeJointBlock({columns({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 9, 9, 1})});
    const float position[3] = {1, 2, 3};
    const float weights[4] = {1, 0, 0, 0};
    // The palette has one joint, so index 200 lies far outside it. Falling back to joint 0 would
    // give (10, 11, 12), and using the index unchecked would read past the block. The identity
    // leaves the point where it is.
    const uint8_t indices[4] = {200, 0, 0, 0};
    for (Kernel kernel : {Kernel(skinPositions), Kernel(VertexKernelsPlain::skinPositions)})
        EXPECT_EQ(run(kernel, block.get(), 1, {position, weights, indices}, 3), (std::vector<float>{1, 2, 3}));
}

TEST(VertexKernels, LightingSumsClampedCosinesOfFourLights)
{
    // Light 0 straight above the origin, light 1 along +x; lights 2 and 3 missing.
    const PVector4 positions[2] = {{0, 0, 10, 1}, {10, 0, 0, 1}};
    const PVector4 colors[2] = {{1, 0.5f, 0.25f, 1}, {0.5f, 0.5f, 0.5f, 0.5f}};
    const uint32_t selected[2] = {0, 1};
    PLightBlock block;
    buildLightBlock(&block, positions, colors, selected, 2, nullptr);
    // Missing lights have colour zero, so the kernel can add up four lights without knowing how
    // many are real.
    for (int l = 2; l < 4; ++l)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(block.color[l][c], 0.0f);

    // The first two vertices are at the origin, the third is at the position of light 0.
    const float position[9] = {0, 0, 0, 0, 0, 0, 0, 0, 10};
    const float normal[9] = {0, 0, 1, 0.6f, 0, 0.8f, -1, 0, 0};
    for (Kernel kernel : {Kernel(lightVertices), Kernel(VertexKernelsPlain::lightVertices)}) {
        const std::vector<float> out = run(kernel, &block, 3, {position, normal}, 12);
        // Facing light 0 only; then 0.8 C0 + 0.6 C1 clamped to 1; the last vertex sits on light 0
        // (no direction, so no contribution) and faces away from light 1.
        const float expected[12] = {1, 0.5f, 0.25f, 1, 1, 0.7f, 0.5f, 1, 0, 0, 0, 0};
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(out[i], expected[i], 1e-3f) << i;
        // The upper limit has no tolerance, so clamping has to come after any estimated value has
        // entered the sum.
        for (float v : out)
            EXPECT_LE(v, 1.0f);
    }
}

TEST(VertexKernels, NearestLightsAreChosenByDistanceWithTiesInListOrder)
{
    const PVector4 point{0, 0, 0, 1};
    const PVector4 few[3] = {{9, 0, 0, 1}, {1, 0, 0, 1}, {5, 0, 0, 1}};
    uint32_t selected[4];
    // Up to four lights fit, so these three are returned in list order and not sorted, although
    // light 1 is the nearest.
    ASSERT_EQ(selectNearestLights(few, 3, point, selected), 3u);
    EXPECT_EQ(std::vector<uint32_t>(selected, selected + 3), (std::vector<uint32_t>{0, 1, 2}));

    const PVector4 many[6] = {{9, 0, 0, 1}, {0, 2, 0, 1}, {0, 0, 7, 1}, {-2, 0, 0, 1}, {1, 0, 0, 1}, {0, 3, 0, 1}};
    // The distances are 9, 2, 7, 2, 1 and 3. Light 4 comes first, lights 1 and 3 tie at 2 and keep
    // their list order, and light 5 takes the last place.
    ASSERT_EQ(selectNearestLights(many, 6, point, selected), 4u);
    EXPECT_EQ(std::vector<uint32_t>(selected, selected + 4), (std::vector<uint32_t>{4, 1, 3, 5}));

    // Object space: positions move by the given matrix; material colour scales every light.
    PMatrix4 toObject;
    toObject.identity();
    toObject.m[12] = -1.0f;
    const PVector4 colors[6] = {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}};
    PLightBlock block;
    // Starting at the second selected entry with a count of 1 picks light 1 at (0, 2, 0). The
    // matrix moves it by -1 in x, giving (-1, 2, 0).
    buildLightBlock(&block, many, colors, selected + 1, 1, &toObject);
    EXPECT_EQ(block.x[0], -1.0f);
    EXPECT_EQ(block.y[0], 2.0f);
    const float material[4] = {0.5f, 1, 2, 0};
    // Multiplies each channel into the stored light colour: 0.5 * 0.5 = 0.25 for red, 0.5 * 2 = 1
    // for blue, and 0 for alpha.
    applyMaterialColor(&block, material);
    EXPECT_EQ(block.color[0][0], 0.25f);
    EXPECT_EQ(block.color[0][2], 1.0f);
    EXPECT_EQ(block.color[0][3], 0.0f);

    PMatrix4 world;
    world.identity();
    world.m[13] = 4.0f;
    // The box centre is (1, 0, 2), halfway between the corners, and the world matrix then lifts it
    // by 4 in y.
    const PVector4 centre = lightSelectionPoint(world, PVector3{-1, -1, -1}, PVector3{3, 1, 5});
    EXPECT_EQ(centre.x, 1.0f);
    EXPECT_EQ(centre.y, 4.0f);
    EXPECT_EQ(centre.z, 2.0f);
}

// Every count from 1 to 13 (covering each remainder of 4) on random data: the vector path equals
// the plain path exactly, lighting within the 12-bit estimate.
TEST(VertexKernels, VectorPathMatchesPlainPath)
{
    // A fixed seed gives the same data on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    auto fill = [&](size_t n) {
        std::vector<float> v(n);
        for (float& x : v)
            x = value(random);
        return v;
    };
    PMatrix4 m;
    for (float& x : m.m)
        x = value(random);
    std::vector<PMatrix4> joints(3);
    for (PMatrix4& j : joints)
        for (float& x : j.m)
            x = value(random);
    JointBlockPtr jointBlock = makeJointBlock(joints);
    PLightBlock lights;
    // 28 floats fill the whole block: four each for x, y and z, and four colours of four channels.
    // The copy takes its length from the block, so this number must grow with it or the copy reads
    // past the vector.
    const std::vector<float> lightValues = fill(28);
    std::memcpy(&lights, lightValues.data(), sizeof(lights));
    // Brings the colours into the range 0 to 0.6. Negative ones would be no use as light, and
    // larger ones would hide differences behind the clamp at 1.
    for (auto& colour : lights.color)
        for (float& c : colour)
            c = std::fabs(c) * 0.3f;

    struct Case {
        Kernel vector, plain;
        const void* constants;
        std::vector<int> inputFloats;    // floats per element of each input (-4: uchar4 indices)
        std::vector<int> outputFloats;
        // Zero asks for exact equality; any other value is the allowed absolute difference.
        float tolerance;
    };
    const std::vector<Case> cases = {
        {transformPointsToScreen, VertexKernelsPlain::transformPointsToScreen, &m, {3}, {4}, 0},
        {transformPoints4ToScreen, VertexKernelsPlain::transformPoints4ToScreen, &m, {4}, {4}, 0},
        {transformNormals, VertexKernelsPlain::transformNormals, &m, {3}, {3}, 0},
        {skinPositions, VertexKernelsPlain::skinPositions, jointBlock.get(), {3, 4, -4}, {3}, 0},
        {skinPositionsNormals, VertexKernelsPlain::skinPositionsNormals, jointBlock.get(), {3, 3, 4, -4}, {3, 3}, 0},
        {skinPositionsNormalsTangents, VertexKernelsPlain::skinPositionsNormalsTangents, jointBlock.get(),
         {3, 3, 3, 4, -4}, {3, 3, 3}, 0},
        {lightVertices, VertexKernelsPlain::lightVertices, &lights, {3, 3}, {4}, 2e-3f},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        const Case& k = cases[c];
        for (uint32_t n = 1; n <= 13; ++n) {
            // The outer vectors may reallocate as they grow, but moving an inner vector keeps its
            // buffer, so the pointers collected in inputs stay valid.
            std::vector<std::vector<float>> inputData;
            std::vector<std::vector<uint8_t>> indexData;
            std::vector<const void*> inputs;
            for (int floats : k.inputFloats) {
                if (floats < 0) {
                    indexData.emplace_back(4 * n);
                    for (uint8_t& index : indexData.back())
                        index = static_cast<uint8_t>(random() % 4);   // 3 is outside the palette
                    inputs.push_back(indexData.back().data());
                } else {
                    inputData.push_back(fill(static_cast<size_t>(floats) * n));
                    inputs.push_back(inputData.back().data());
                }
            }
            std::vector<std::vector<float>> a, b;
            std::vector<void*> outA, outB;
            for (int floats : k.outputFloats) {
                // Each output has exactly the floats that n elements need, with no padding up to a
                // multiple of four.
                a.emplace_back(static_cast<size_t>(floats) * n);
                b.emplace_back(static_cast<size_t>(floats) * n);
            }
            for (size_t o = 0; o < a.size(); ++o) {
                outA.push_back(a[o].data());
                outB.push_back(b[o].data());
            }
            // Both paths read the same inputs and constants but write to separate outputs, so
            // neither can cover for the other.
            k.vector(k.constants, n, inputs.data(), outA.data(), {});
            k.plain(k.constants, n, inputs.data(), outB.data(), {});
            for (size_t o = 0; o < a.size(); ++o)
                for (size_t i = 0; i < a[o].size(); ++i) {
                    if (k.tolerance == 0)
                        ASSERT_EQ(a[o][i], b[o][i]) << "case " << c << " n " << n << " output " << o << " at " << i;
                    else
                        ASSERT_NEAR(a[o][i], b[o][i], k.tolerance) << "case " << c << " n " << n << " at " << i;
                }
        }
    }
}

TEST(VertexKernels, FourteenKernelsWithTheirSignatures)
{
    uint32_t count = 0;
    PModifierType* const* types = vertexModifierTypes(&count);
    // The order of the types is checked as well as their number, and the lookups by position
    // further down depend on it.
    ASSERT_EQ(count, 14u);
    const char* names[14] = {"ScreenTransform",  "ScreenTransform4f", "objectToWorldNormals", "WorldScreenTransform",
                             "Skin",             "SkinLocal",         "SkinLocalTangent",     "SkinVertex",
                             "SkinVertexLocal",  "BasicLight",        "BasicWorldLight",      "BasicMaterialLight",
                             "BasicWorldMaterialLight", "SkinToScreenTransform"};
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_STREQ(types[i]->name(), names[i]);
        EXPECT_TRUE(types[i]->validate());
        // Each type must bring a function for its constants, and none of the types may be a packet
        // kernel.
        EXPECT_NE(types[i]->constantsFunction(), nullptr);
        EXPECT_FALSE(types[i]->isPacketKernel());
    }
    // Position 11 is BasicMaterialLight, which takes the material colour as its one piece of user
    // data.
    const PModifierType* material = types[11];
    ASSERT_EQ(material->userDataCount(), 1u);
    EXPECT_STREQ(material->userData()[0].name, "color");
    // Position 6 is SkinLocalTangent. Its five inputs end with the joint indices, four bytes per
    // vertex, and its third output is the tangent.
    const PModifierType* skinTangent = types[6];
    ASSERT_EQ(skinTangent->inputCount(), 5u);
    EXPECT_EQ(skinTangent->inputs()[4].elementTypeId, static_cast<uint32_t>(P_TYPE_UCHAR4));
    EXPECT_EQ(skinTangent->outputs()[2].renderDataType, &RenderDataTypes::Tangent);
}
