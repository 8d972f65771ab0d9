/*
 * Drives the modifier kernels directly on small hand-made arrays, from the type registry through
 * plane and box arithmetic to triangle culling and weighted morph sums. The culling checks build
 * on each other: outcodes come first, then whole triangles, and last the packet kernel, which
 * culls, renumbers the surviving vertices and gathers their streams in one call. cubeView supplies
 * constants with an identity view-projection, so expected results can be worked out by hand from
 * the cube between -1 and 1. The registry is global and keeps pointers to its types, so it has to
 * be filled before a lookup by name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/renderdata/PKernelCull.h"
#include "engine/renderdata/PKernelMorph.h"
#include "engine/renderdata/PModifierKernel.h"

using namespace ZEMA;

namespace {

PMatrix4 identity()
{
    PMatrix4 m;
    return m.identity();
}

// The translation sits in elements 12 to 14, the same place the culling checks read from the space
// matrix.
PMatrix4 translation(float x, float y, float z)
{
    PMatrix4 m = identity();
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// Identity view-projection: the view is the cube [-1, 1]^3; the eye looks down -z from z = 5.
PCullingConstants cubeView(const PVector4& boxMin, const PVector4& boxMax)
{
    PCullingConstants c;
    const PMatrix4 id = identity();
    // World and inverse world are both the identity here, so world and local space coincide and
    // the box is used as given.
    buildCullingConstants(&c, PVector4{0, 0, 5, 1}, id, id, id, boxMin, boxMax, false);
    return c;
}

} // namespace

// ---- registry ---------------------------------------------------------------------------------------

TEST(ModifierKernelRegistry, BuiltInKernelsRegisterOnceAndFindIsCaseSensitive)
{
    registerBuiltInModifierTypes();
    registerBuiltInModifierTypes();   // names already there are skipped
    uint32_t count = 0;
    PModifierType* const* types = builtInModifierTypes(&count);
    // The types come in four groups of 14, 9, 34 and 8. The indices below are sums of these sizes,
    // so a kernel added to one group moves the checks of the groups after it.
    ASSERT_EQ(count, 14u + 9u + 34u + 8u);
    EXPECT_STREQ(types[0]->name(), "ScreenTransform");
    EXPECT_STREQ(types[14]->name(), "Morph22");
    // The third group starts at 14 + 9 = 23 and has 34 members, so 32 and 33 are its last two.
    EXPECT_STREQ(types[14 + 9 + 32]->name(), "Float3To11_11_10");
    EXPECT_STREQ(types[14 + 9 + 33]->name(), "11_11_10ToFloat3");
    EXPECT_STREQ(types[count - 1]->name(), "CullTriUIntLSUntex");
    // The list is pushed front first: the last registered leads.
    EXPECT_EQ(PModifierType::first(), types[count - 1]);

    EXPECT_EQ(PModifierType::find("Morph34"), &g_morph34);
    EXPECT_EQ(PModifierType::find("morph34"), nullptr);
    // A null name is a valid question and simply finds nothing.
    EXPECT_EQ(PModifierType::find(nullptr), nullptr);
    PModifierType* half = PModifierType::find("Float2ToHalf2");
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->inputs()[0].elementTypeId, P_TYPE_FLOAT2);
    EXPECT_EQ(half->outputs()[0].elementTypeId, P_TYPE_HALF2);
    EXPECT_EQ(half->outputPrimitive(), P_MODIFIER_PRIMITIVE_NONE);

    // This type and the unnamed one are locals, while the registry links types by pointer. Both
    // must be refused, or the list would point at dead objects once the test ends.
    PModifierType duplicate("Morph22", nullptr, static_cast<PModifierStreamFunction>(nullptr), 0, 0, nullptr,
                            nullptr, 0, nullptr);
    EXPECT_EQ(PModifierType::registerType(&duplicate), P_ERR_NAME_EXISTS);
    PModifierType unnamed(nullptr, nullptr, static_cast<PModifierStreamFunction>(nullptr), 0, 0, nullptr, nullptr, 0,
                          nullptr);
    // A missing name has its own error code, apart from that of a name already taken.
    EXPECT_EQ(PModifierType::registerType(&unnamed), P_ERR_INSUFFICIENT_DATA);

    const PModifierType* cull = PModifierType::find("CullTriUShortLSTex");
    ASSERT_NE(cull, nullptr);
    EXPECT_TRUE(cull->isPacketKernel());
    EXPECT_EQ(cull->outputPrimitive(), P_MODIFIER_PRIMITIVE_TRIANGLES);
    // The four inputs are three vertex streams and the index stream. Only the vertex streams have
    // counterparts in the outputs, as the indices leave through the packet.
    EXPECT_EQ(cull->inputCount(), 4u);
    EXPECT_EQ(cull->outputCount(), 3u);
    EXPECT_EQ(cull->inputs()[3].elementTypeId, P_TYPE_USHORT);
    EXPECT_EQ(cull->indexStream()->renderDataType, &RenderDataTypes::VertexIndex);
    // The output descriptions must equal the first three input descriptions byte for byte, because
    // culling drops vertices but does not change their format.
    EXPECT_EQ(std::memcmp(cull->outputs(), cull->inputs(), 3 * sizeof(PModifierStreamDescription)), 0);
}

// A key other than 0 ties an output to the input it corresponds to, so it must occur exactly once
// on each side. 0 means no pairing and may be repeated.
TEST(ModifierKernelRegistry, PairingKeysMustPairOneOutputWithOneInput)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> inputKeys, outputKeys;
        bool valid;
    };
    const Case cases[] = {
        {"no keys", {0, 0}, {0}, true},
        {"one pair", {0, 7}, {7}, true},
        {"key on no input", {0, 0}, {7}, false},
        {"key on two inputs", {7, 7}, {7}, false},
        {"key on two outputs", {7}, {7, 7}, false},
    };
    for (const Case& c : cases) {
        std::vector<PModifierStreamDescription> in, out;
        for (uint32_t key : c.inputKeys)
            in.push_back({nullptr, P_TYPE_FLOAT3, key});
        for (uint32_t key : c.outputKeys)
            out.push_back({nullptr, P_TYPE_FLOAT3, key});
        // Only the descriptions matter for validate(), so the type is built without a kernel
        // function and is not registered.
        PModifierType type("Paired", nullptr, static_cast<PModifierStreamFunction>(nullptr),
                           static_cast<uint32_t>(in.size()), static_cast<uint32_t>(out.size()), in.data(), out.data(),
                           0, nullptr);
        EXPECT_EQ(type.validate(), c.valid) << c.what;
    }
}

// ---- planes and boxes -------------------------------------------------------------------------------

TEST(KernelGeometry, FrustumPlanesOfTheIdentityAndOutcodes)
{
    // Each plane is four numbers a, b, c, d, and a point is outside when a*x + b*y + c*z + d is
    // above 0. Plane 1 is {1, 0, 0, -1}, so it rejects x > 1.
    float planes[6][4];
    extractFrustumPlanes(planes, identity());
    const float expected[6][4] = {{-1, 0, 0, -1}, {1, 0, 0, -1}, {0, 1, 0, -1},
                                  {0, -1, 0, -1}, {0, 0, -1, -1}, {0, 0, 1, -1}};
    for (int p = 0; p < 6; ++p)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(planes[p][c], expected[p][c]) << "plane " << p;

    // For the point at x = 2 plane 1 gives 2 - 1 = 1, which is outside. Plane p sets bit 5 - p, so
    // the outcode is 1 << 4. The far corner fails planes 0, 2 and 4 and gets bits 5, 3 and 1.
    const float origin[3] = {0, 0, 0}, right[3] = {2, 0, 0}, farCorner[3] = {-2, 2, -2};
    EXPECT_EQ(computeOutcode(planes, origin), 0u);
    EXPECT_EQ(computeOutcode(planes, right), 1u << 4);                              // plane 1
    EXPECT_EQ(computeOutcode(planes, farCorner), (1u << 5) | (1u << 3) | (1u << 1));   // planes 0, 2, 4

    // Carried into a space shifted by +3 in x, the right plane lies at x = -2.
    transformPlanes(planes, translation(-3, 0, 0));
    // In the original space this point lies at -1.5 + 3 = 1.5, beyond x = 1. With the planes left
    // as they were, -1.5 would have failed the left plane instead.
    const float shifted[3] = {-1.5f, 0, 0};
    EXPECT_EQ(computeOutcode(planes, shifted), 1u << 4);
}

TEST(KernelGeometry, BoxCornersWorldBoxAndTies)
{
    PVector4 corners[8];
    // The corner number encodes the choice of side: bit 2 picks the x side, bit 1 the y side and
    // bit 0 the z side. Corner 5 (binary 101) therefore has high x, low y and high z.
    computeBoxCorners(corners, PVector4{0, 0, 0, 1}, PVector4{1, 2, 3, 1});
    EXPECT_EQ(corners[0].x, 0.0f);
    EXPECT_EQ(corners[3].x, 0.0f);
    EXPECT_EQ(corners[4].x, 1.0f);
    EXPECT_EQ(corners[5].y, 0.0f);
    EXPECT_EQ(corners[6].y, 2.0f);
    EXPECT_EQ(corners[2].z, 0.0f);
    EXPECT_EQ(corners[7].z, 3.0f);

    // A quarter turn about z plus a shift: x extent becomes y extent.
    PMatrix4 world;
    world.rotationZ(1.5707963705062866f);
    world.m[12] = 10;
    PVector4 low, high;
    // The rotation takes (x, y) to (-y, x), and then 10 is added to x. With y from 0 to 1 this
    // gives x from 9 to 10, and the old x extent of 0 to 2 becomes y.
    computeWorldBox(&low, &high, PVector4{0, 0, 0, 1}, PVector4{2, 1, 1, 1}, world);
    // The cosine of the rounded angle is not exactly 0, hence the tolerance.
    EXPECT_NEAR(low.x, 9.0f, 1e-5f);
    EXPECT_NEAR(high.x, 10.0f, 1e-5f);
    EXPECT_NEAR(low.y, 0.0f, 1e-5f);
    EXPECT_NEAR(high.y, 2.0f, 1e-5f);

    const PVector3 plusZero{0.0f, 1, 1}, minusZero{-0.0f, 1, 1};
    // Plus and minus zero compare as equal, so the sign of the result reveals which of the two
    // arguments was returned.
    EXPECT_TRUE(std::signbit(vectorMax3(plusZero, minusZero).x));   // the second wins ties
    EXPECT_FALSE(std::signbit(vectorMin3(minusZero, plusZero).x));

    // The first field decides the order. The second is far larger in b, but it must not outweigh
    // the 1 against 0 in the first.
    PSortKeyEntry a{1, 5}, b{0, 0x00FFFFFF};
    EXPECT_GT(compareSortKeys(&a, &b), 0);
    EXPECT_EQ(compareSortKeys(&a, &a), 0);
}

// ---- culling ----------------------------------------------------------------------------------------

TEST(KernelCulling, IndexCompactionRenumbersInOrderOfFirstUse)
{
    // Both work arrays have room for all 10 vertices that the indices may name. The table is
    // looked up by old vertex number, and the list collects the old numbers in their new order.
    uint16_t table[10], list[10];
    uint16_t shortIndices[] = {5, 9, 5, 7};
    // The indices are rewritten in place: 5 becomes 0, 9 becomes 1, the second 5 finds its 0 again
    // and 7 becomes 2. The return value is the number of distinct vertices.
    EXPECT_EQ(compactIndicesUShort(shortIndices, 4, 10, table, list), 3u);
    EXPECT_EQ(std::vector<uint16_t>(shortIndices, shortIndices + 4), (std::vector<uint16_t>{0, 1, 0, 2}));
    EXPECT_EQ(std::vector<uint16_t>(list, list + 3), (std::vector<uint16_t>{5, 9, 7}));

    // The 32-bit form works with the same 16-bit table and list, so its vertex numbers have to fit
    // in 16 bits too.
    uint32_t intIndices[] = {5, 9, 5, 7};
    EXPECT_EQ(compactIndicesUInt(intIndices, 4, 10, table, list), 3u);
    EXPECT_EQ(std::vector<uint32_t>(intIndices, intIndices + 4), (std::vector<uint32_t>{0, 1, 0, 2}));

    // Each float equals its own index, so the output shows where it came from: vertex 5 starts at
    // 15 in a float3 stream and at 10 in a float2 stream.
    const float in[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                        20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
    const uint16_t remap[] = {5, 9, 7};
    float out3[9], out2[6];
    gatherFloat3(out3, in, remap, 3);
    gatherFloat2(out2, in, remap, 3);
    EXPECT_EQ(std::vector<float>(out3, out3 + 9), (std::vector<float>{15, 16, 17, 27, 28, 29, 21, 22, 23}));
    EXPECT_EQ(std::vector<float>(out2, out2 + 6), (std::vector<float>{10, 11, 18, 19, 14, 15}));
}

TEST(KernelCulling, TrianglesKeptByFacingAndFrustum)
{
    // Vertices 0-2 face the eye inside the view, 3-5 lie beyond x = 1, 6-8 straddle x = 1.
    const float positions[] = {
        0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0,          // inside, counter-clockwise from +z
        2, 0, 0, 3, 0, 0, 2, 1, 0,                // outside the right plane
        0.5f, 0, 0, 3, 0, 0, 0.5f, 0.5f, 0,       // straddling
    };
    struct Case {
        const char* what;
        std::vector<uint16_t> indices;
        // Chooses between the two boxes below. When the box lies wholly in view the frustum test
        // is skipped and only facing counts, which is why the same outside triangle is kept in one
        // case and dropped in the other.
        bool boxInside;
        std::vector<uint16_t> kept;
    };
    const Case cases[] = {
        {"front face kept", {0, 1, 2}, true, {0, 1, 2}},
        {"back face dropped", {0, 2, 1}, true, {}},
        {"outside kept when the box lies inside", {3, 4, 5}, true, {3, 4, 5}},
        {"outside dropped when the box straddles", {3, 4, 5}, false, {}},
        {"straddling triangle kept", {6, 7, 8}, false, {6, 7, 8}},
        {"input order kept", {6, 7, 8, 0, 2, 1, 0, 1, 2}, false, {6, 7, 8, 0, 1, 2}},
        {"vertex beyond the packet dropped", {0, 1, 9, 0, 1, 2}, true, {0, 1, 2}},
        {"fewer than three indices", {0, 1}, true, {}},
        {"trailing partial triangle ignored", {0, 1, 2, 0, 1}, true, {0, 1, 2}},
    };
    // This box stays within the cube on every side. The next one reaches x = 3 and crosses the
    // right plane, which switches on the test of single triangles.
    const PCullingConstants inside = cubeView(PVector4{-0.5f, -0.5f, -0.5f, 1}, PVector4{0.5f, 0.5f, 0.5f, 1});
    const PCullingConstants straddling = cubeView(PVector4{-1, -1, -1, 1}, PVector4{3, 1, 1, 1});
    for (const Case& c : cases) {
        // The extra slot keeps out[n] valid even when all indices are kept, and the marker value
        // in it shows that nothing is written past the returned count.
        std::vector<uint16_t> out(c.indices.size() + 1, 0xABCD);
        const uint32_t n = cullTrianglesUShort(c.boxInside ? inside : straddling, positions, 9, c.indices.data(),
                                               static_cast<uint32_t>(c.indices.size()), out.data());
        ASSERT_EQ(n, c.kept.size()) << c.what;
        EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + n), c.kept) << c.what;
        EXPECT_EQ(out[n], 0xABCD) << c.what;

        // The 32-bit form runs on the same indices widened and must keep the same number of them.
        std::vector<uint32_t> wide(c.indices.begin(), c.indices.end()), wideOut(wide.size() + 1);
        EXPECT_EQ(cullTrianglesUInt(c.boxInside ? inside : straddling, positions, 9, wide.data(),
                                    static_cast<uint32_t>(wide.size()), wideOut.data()),
                  n)
            << c.what;
    }
}

TEST(KernelCulling, LocalSpaceKernelCullsInTheNodesSpace)
{
    // The node sits at x = +0.5: local x 0.6..0.9 lands beyond the right plane, local 0 inside.
    const PMatrix4 world = translation(0.5f, 0, 0);
    PMatrix4 inverse;
    // The kernel needs both directions: the inverse carries the eye into the node's space, and the
    // world matrix places the box against the view.
    inverse.affineInverse(world);
    PCullingConstants c;
    buildCullingConstants(&c, PVector4{0, 0, 5, 1}, identity(), world, inverse, PVector4{-1, -1, -1, 1},
                          PVector4{1, 1, 1, 1}, true);
    // The space matrix is the inverse world matrix, so the node's +0.5 turns up as -0.5, while the
    // box keeps its local extent.
    EXPECT_EQ(c.space.m[12], -0.5f);
    EXPECT_EQ(c.boxMax.x, 1.0f);

    // Vertices 3 to 5 land at x = 1.1 and more once 0.5 is added, past the right plane. Vertices 0
    // to 2 reach 0.7 at most. All six would pass if the node's position were ignored.
    const float positions[] = {0, 0, 0, 0.2f, 0, 0, 0, 0.2f, 0, 0.6f, 0, 0, 0.9f, 0, 0, 0.6f, 0.2f, 0};
    // The triangle to be dropped comes first, so the kept one must also move to the front of the
    // output.
    const uint16_t indices[] = {3, 4, 5, 0, 1, 2};
    uint16_t out[6];
    ASSERT_EQ(cullTrianglesUShort(c, positions, 6, indices, 6, out), 3u);
    EXPECT_EQ(out[0], 0);

    // The same box in world space is shifted, not re-centred.
    buildCullingConstants(&c, PVector4{0, 0, 5, 1}, identity(), world, inverse, PVector4{-1, -1, -1, 1},
                          PVector4{1, 1, 1, 1}, false);
    // Here both ends of the box move by 0.5, from -1 and 1 to -0.5 and 1.5.
    EXPECT_FLOAT_EQ(c.boxMin.x, -0.5f);
    EXPECT_FLOAT_EQ(c.boxMax.x, 1.5f);
    EXPECT_EQ(c.space.m[12], 0.0f);
}

TEST(KernelCulling, PacketKernelCompactsGathersAndOffsetsIndices)
{
    const PModifierType& kernel = g_cullTriUShortWSTex;
    // The counts follow the order of the inputs: positions, normals, texture coordinates and then
    // indices.
    const uint32_t counts[] = {5, 5, 4, 6};
    PModifierPacketSize size{};
    ASSERT_EQ(kernel.packetSizeFunction()(nullptr, counts, &size), P_OK);
    // The 6 of the index stream does not count here, since this is a number of vertices.
    EXPECT_EQ(size.maximumInputCount, 5u);
    EXPECT_EQ(size.scratchBytes, 8u * 4 + 16);
    // Room is asked for every input index, as culling may turn out to drop nothing.
    EXPECT_EQ(size.indexCount, 6u);

    // Triangle (4, 1, 3) runs counter-clockwise seen from the eye and is kept; (0, 1, 2) is not.
    const float positions[] = {9, 9, 0, 0.5f, 0, 0, 0, -0.5f, 0, 0, 0.5f, 0, 0, 0, 0};
    // Normals and texture coordinates repeat their vertex number in each component, so the
    // gathered output names the vertex it was taken from.
    const float normals[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    const float st[] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    const uint16_t indices[] = {4, 1, 3, 0, 1, 2};
    const void* inputs[] = {positions, normals, st, indices};
    float outPositions[15], outNormals[15], outSt[10];
    void* outputs[] = {outPositions, outNormals, outSt};
    uint16_t outIndices[6];
    // The size is the one the kernel asked for above, and the array is aligned to 16 bytes.
    alignas(16) uint8_t scratch[8 * 4 + 16];
    // The caller stores the base vertex at the start of the scratch memory before the call, and
    // the kernel adds it to each index it writes.
    reinterpret_cast<PModifierPacketScratch*>(scratch)->baseVertex = 100;
    // The packet holds the vertex count, the index count and the destination of the indices, which
    // are not among the three vertex outputs.
    PModifierPacket packet{5, 6, outIndices};
    const PCullingConstants c = cubeView(PVector4{-0.5f, -0.5f, -0.5f, 1}, PVector4{0.5f, 0.5f, 0.5f, 1});

    const PModifierPacketResult result = kernel.packetFunction()(&c, &packet, inputs, outputs, scratch);
    EXPECT_EQ(result.vertexCount, 3u);
    ASSERT_EQ(result.indexCount, 3u);
    // Vertices 4, 1 and 3 are renumbered 0, 1 and 2 in order of first use, and the base of 100 is
    // then added. The gathered streams below follow the same order 4, 1, 3.
    EXPECT_EQ(std::vector<uint16_t>(outIndices, outIndices + 3), (std::vector<uint16_t>{100, 101, 102}));
    EXPECT_EQ(std::vector<float>(outPositions, outPositions + 9),
              (std::vector<float>{0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0}));
    EXPECT_EQ(std::vector<float>(outNormals, outNormals + 9), (std::vector<float>{4, 4, 4, 1, 1, 1, 3, 3, 3}));
    EXPECT_EQ(std::vector<float>(outSt, outSt + 6), (std::vector<float>{4, 4, 1, 1, 3, 3}));

    // Every triangle facing away: nothing written anywhere.
    const uint16_t away[] = {0, 1, 2, 4, 3, 1};
    inputs[3] = away;
    // Neither marker occurs in the input data, so a stray write would show.
    outPositions[0] = -7;
    outIndices[0] = 0xABCD;
    const PModifierPacketResult none = kernel.packetFunction()(&c, &packet, inputs, outputs, scratch);
    EXPECT_EQ(none.vertexCount, 0u);
    EXPECT_EQ(none.indexCount, 0u);
    EXPECT_EQ(outPositions[0], -7.0f);
    EXPECT_EQ(outIndices[0], 0xABCD);
}

// ---- morph ------------------------------------------------------------------------------------------

TEST(KernelMorph, WeightedSumsOfTwoToFourStreams)
{
    PMorphConstants w{{0.25f, 0.75f, 0, 0}};
    const float a[] = {4, 8}, b[] = {8, 4};
    float out[2];
    const void* inputs[] = {a, b};
    void* outputs[] = {out};
    // One float2 element: 4 * 0.25 + 8 * 0.75 = 7 and 8 * 0.25 + 4 * 0.75 = 5.
    g_morph22.streamFunction()(&w, 1, inputs, outputs, {});
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(out[1], 5.0f);

    // Without weights object and without a "weights" parameter: the plain sum.
    PMorphConstants plain;
    // With nothing to choose from, all four weights become 1, so the kernel below adds its inputs
    // unchanged.
    selectMorphWeights(&plain, 4, false, nullptr, 0, nullptr, nullptr);
    const float x[] = {1, 2, 3, 4, 5, 6, 7, 8}, y[] = {10, 20, 30, 40, 50, 60, 70, 80},
                z[] = {100, 200, 300, 400, 500, 600, 700, 800}, u[] = {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000};
    float sum[8] = {};
    const void* four[] = {x, y, z, u};
    void* sumOut[] = {sum};
    // Two float4 elements cover all eight floats. The first sum is 1 + 10 + 100 + 1000 = 1111.
    g_morph44.streamFunction()(&plain, 2, four, sumOut, {});
    EXPECT_EQ(sum[0], 1111.0f);
    EXPECT_EQ(sum[7], 8888.0f);
    sum[0] = -1;
    // A count of 0 must leave the output alone, which the -1 written just before makes visible.
    g_morph44.streamFunction()(&plain, 0, four, sumOut, {});
    EXPECT_EQ(sum[0], -1.0f);

    // In these names the first digit is the number of input streams and the second the number of
    // floats in an element.
    EXPECT_EQ(g_morph32.inputCount(), 3u);
    EXPECT_EQ(g_morph32.inputs()[2].elementTypeId, P_TYPE_FLOAT2);
    // The inputs are not tied to a render data type, so a morph can run on positions as well as on
    // normals.
    EXPECT_EQ(g_morph32.inputs()[0].renderDataType, nullptr);
    ASSERT_EQ(g_morph43.userDataCount(), 1u);
    // The name matters: it is the parameter that is asked for when there is no weights object.
    EXPECT_STREQ(g_morph43.userData()[0].name, "weights");
}

TEST(KernelMorph, WeightSelection)
{
    const float objectWeights[] = {0.5f, 0.25f};
    // The entries cover the possible outcomes for an object with two weights: 1 and 0 pick a
    // weight, -1 means unmapped and gives 1, and 7 lies past the end and gives 0 without being
    // read.
    const int32_t mapping[] = {1, -1, 7, 0};
    const float parameter[] = {2, 3, 4, 5};
    struct Case {
        const char* what;
        // Weights from this number on are not taken from the object and stay at 1, as the case
        // with two targets shows.
        uint32_t targets;
        const float* object;
        const float* parameter;
        PMorphConstants expected;
    };
    const Case cases[] = {
        {"object through the mapping", 4, objectWeights, parameter, {{0.25f, 1, 0, 0.5f}}},
        {"object, two targets", 2, objectWeights, nullptr, {{0.25f, 1, 1, 1}}},
        {"parameter", 4, nullptr, parameter, {{2, 3, 4, 5}}},
        {"neither", 3, nullptr, nullptr, {{1, 1, 1, 1}}},
    };
    for (const Case& c : cases) {
        PMorphConstants w;
        // A weights object takes precedence over the parameter, so the first case ignores the 2,
        // 3, 4, 5 it is also given.
        selectMorphWeights(&w, c.targets, c.object != nullptr, c.object, 2, mapping, c.parameter);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(w.weights[i], c.expected.weights[i]) << c.what << " weight " << i;
    }
}
