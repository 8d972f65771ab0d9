/*
 * Removes triangles that face away from the eye or lie outside the view, then shrinks each packet
 * to the vertices still in use. The constants hold the eye, the view projection, a box and a
 * matrix that brings eye and planes into the space of the positions, so one kernel body serves
 * world-space and local-space input. A packet flows through triangle culling, index compaction,
 * gathering of the vertex streams and a final shift of the indices by a base vertex. The
 * descriptors and kernel objects at the end bind this body to index widths, texture coordinates
 * and spaces.
 */
#include "PKernelCull.h"

#include <cmath>
#include <cstring>

namespace ZEMA {

// ---- planes, boxes and small helpers ------------------------------------------------------------

void extractFrustumPlanes(float planes[6][4], const PMatrix4& matrix)
{
    // Each plane is the fourth row plus or minus one of the first three. Normalising with a
    // negative scale turns the planes outwards, so a positive distance means outside. For an
    // identity matrix the first plane becomes (-1, 0, 0, -1), and a point at x = -2 has distance 2
    // - 1 = 1.
    const float* m = matrix.m;
    // Row i of the column-major matrix is (m[i], m[4 + i], m[8 + i], m[12 + i]).
    static const int rows[6] = {0, 0, 1, 1, 2, 2};
    static const float signs[6] = {1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f};
    for (int p = 0; p < 6; ++p) {
        const int r = rows[p];
        const float s = signs[p];
        for (int c = 0; c < 4; ++c)
            planes[p][c] = m[c * 4 + 3] + s * m[c * 4 + r];
        // Only the normal's three parts count towards the length; the distance term is then scaled
        // along with them.
        const float length = std::sqrt(planes[p][0] * planes[p][0] + planes[p][1] * planes[p][1] +
                                       planes[p][2] * planes[p][2]);
        const float scale = -1.0f / length;
        for (int c = 0; c < 4; ++c)
            planes[p][c] *= scale;
    }
}

void transformPlanes(float planes[6][4], const PMatrix4& space)
{
    for (int p = 0; p < 6; ++p) {
        const float d = planes[p][3];
        const PVector3 normal{planes[p][0], planes[p][1], planes[p][2]};
        // The point -d * normal lies on the plane only if the normal has unit length, so this has
        // to run on normalised planes. The point is moved with the full matrix and the normal
        // without translation, and d is rebuilt from the two. Plane (1, 0, 0, -5) has the point
        // (5, 0, 0); a shift by 2 along x moves it to 7 and gives d = -7.
        const PVector3 point = space.transformPoint(PVector3{-d * normal.x, -d * normal.y, -d * normal.z});
        const PVector3 n = space.rotateVector(normal);
        planes[p][0] = n.x;
        planes[p][1] = n.y;
        planes[p][2] = n.z;
        planes[p][3] = -(n.x * point.x + n.y * point.y + n.z * point.z);
    }
}

// Sets bit 5 for the first plane down to bit 0 for the last. A point exactly on a plane counts as
// inside. Only the sign of the distance matters, so the planes need not be of unit length here.
uint32_t computeOutcode(const float planes[6][4], const float* point)
{
    uint32_t code = 0;
    for (int p = 0; p < 6; ++p) {
        const float distance = planes[p][0] * point[0] + planes[p][1] * point[1] + planes[p][2] * point[2] + planes[p][3];
        if (distance > 0.0f)
            code |= 1u << (5 - p);
    }
    return code;
}

// In this and the three helpers below a failed comparison picks b, so b is also the result where a
// component is not a number.
PVector3 vectorMax3(const PVector3& a, const PVector3& b)
{
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}

PVector3 vectorMin3(const PVector3& a, const PVector3& b)
{
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}

PVector4 vectorMax4(const PVector4& a, const PVector4& b)
{
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z, a.w > b.w ? a.w : b.w};
}

PVector4 vectorMin4(const PVector4& a, const PVector4& b)
{
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z, a.w < b.w ? a.w : b.w};
}

void computeBoxCorners(PVector4 corners[8], const PVector4& first, const PVector4& second)
{
    // The bits of the corner number choose between the two points: 4 for x, 2 for y, 1 for z.
    // Corner 5 takes x and z from the second point and y from the first.
    for (int i = 0; i < 8; ++i) {
        corners[i].x = (i & 4) ? second.x : first.x;
        corners[i].y = (i & 2) ? second.y : first.y;
        corners[i].z = (i & 1) ? second.z : first.z;
        corners[i].w = first.w;
    }
}

// Bounds the transformed box without transforming all eight corners. It starts at the transformed
// minimum corner and adds each edge to the low side if it points down an axis, otherwise to the
// high side. An edge of length 2 along a matrix entry of -1 lowers the minimum by 2 and leaves the
// maximum alone.
void computeWorldBox(PVector4* worldMin, PVector4* worldMax, const PVector4& localMin, const PVector4& localMax,
                     const PMatrix4& world)
{
    const PVector3 origin = world.transformPoint(PVector3{localMin.x, localMin.y, localMin.z});
    float low[3] = {origin.x, origin.y, origin.z};
    float high[3] = {origin.x, origin.y, origin.z};
    const float extent[3] = {localMax.x - localMin.x, localMax.y - localMin.y, localMax.z - localMin.z};
    for (int axis = 0; axis < 3; ++axis)
        for (int r = 0; r < 3; ++r) {
            const float step = world.at(r, axis) * extent[axis];
            if (step < 0.0f)
                low[r] += step;
            else
                high[r] += step;
        }
    *worldMin = PVector4{low[0], low[1], low[2], 1.0f};
    *worldMax = PVector4{high[0], high[1], high[2], 1.0f};
}

int compareSortKeys(const void* a, const void* b)
{
    const auto* x = static_cast<const PSortKeyEntry*>(a);
    const auto* y = static_cast<const PSortKeyEntry*>(b);
    // The type id takes the top 8 bits and the index the lower 24, so entries sort by type first;
    // the index must stay below 2 to the 24th. Type 1 with index 5 gives 0x01000005 and comes
    // after every entry of type 0.
    const uint32_t kx = (x->typeId << 24) | x->index;
    const uint32_t ky = (y->typeId << 24) | y->index;
    // The keys are compared, not subtracted, because the difference of two unsigned keys need not
    // fit an int.
    return kx < ky ? -1 : (kx > ky ? 1 : 0);
}

void buildCullingConstants(PCullingConstants* out, const PVector4& eye, const PMatrix4& viewProjection,
                           const PMatrix4& world, const PMatrix4& inverseWorld, const PVector4& boxMin,
                           const PVector4& boxMax, bool localSpace)
{
    out->eye = PVector4{eye.x, eye.y, eye.z, 1.0f};
    out->viewProjection = viewProjection;
    // Local-space positions are tested where they are: the inverse world matrix brings the eye and
    // planes to them, and the box is already local. World-space positions need no such matrix, but
    // the local box must be carried into the world.
    if (localSpace) {
        out->space = inverseWorld;
        out->boxMin = PVector4{boxMin.x, boxMin.y, boxMin.z, 1.0f};
        out->boxMax = PVector4{boxMax.x, boxMax.y, boxMax.z, 1.0f};
    } else {
        out->space.identity();
        computeWorldBox(&out->boxMin, &out->boxMax, boxMin, boxMax, world);
    }
}

// ---- culling ---------------------------------------------------------------------------------------

namespace {

template <typename Index>
uint32_t cullTriangles(const PCullingConstants& constants, const float* positions, uint32_t vertexCount,
                       const Index* indices, uint32_t indexCount, Index* out)
{
    if (indexCount < 3)
        return 0;

    // The eye's w of 1 lets the matrix's translation apply. Eye, planes and box all have to be in
    // the space of the positions before any triangle is tested.
    const PVector4 eye = constants.space.multiplyVector4(constants.eye);
    float planes[6][4];
    extractFrustumPlanes(planes, constants.viewProjection);
    transformPlanes(planes, constants.space);

    PVector4 corners[8];
    computeBoxCorners(corners, constants.boxMin, constants.boxMax);
    // If no corner of the box is outside any plane, the whole packet is in view, and the plane
    // test per triangle can be skipped.
    uint32_t boxCode = 0;
    for (const PVector4& corner : corners)
        boxCode |= computeOutcode(planes, &corner.x);
    const bool straddles = boxCode != 0;

    uint32_t written = 0;
    for (uint32_t t = 0; t + 3 <= indexCount; t += 3) {
        const Index i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
        // Indices come from scene data: a vertex outside the packet is never read.
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
            continue;
        const float* p0 = positions + 3 * static_cast<size_t>(i0);
        const float* p1 = positions + 3 * static_cast<size_t>(i1);
        const float* p2 = positions + 3 * static_cast<size_t>(i2);
        // The normal is the cross product of the edges from p1 to p0 and from p1 to p2. For
        // (0,0,0), (1,0,0), (0,1,0) it is (0,0,-1); seen from an eye at (0,0,5) the offset to p0
        // is (0,0,-5) and facing is 5, so this counter-clockwise triangle stays. Edge-on and
        // zero-area triangles give 0 and stay as well.
        const float a[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
        const float b[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
        const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        const float e[3] = {p0[0] - eye.x, p0[1] - eye.y, p0[2] - eye.z};
        const float facing = ((e[0] * n[0] + e[1] * n[1]) + e[2] * n[2]) * eye.w;
        if (facing < 0.0f)
            continue;
        // The codes are combined with AND, so a triangle goes only when all three corners are
        // outside the same plane. Codes 32, 16 and 32 give 0: the corners are outside different
        // planes and the triangle might still cross the view, so it is kept.
        if (straddles &&
            (computeOutcode(planes, p0) & computeOutcode(planes, p1) & computeOutcode(planes, p2)) != 0)
            continue;
        // The output never runs ahead of the input, and the three indices were read before this
        // write.
        out[written] = i0;
        out[written + 1] = i1;
        out[written + 2] = i2;
        written += 3;
    }
    return written;
}

template <typename Index>
uint32_t compactIndices(Index* indices, uint32_t count, uint32_t vertexCount, uint16_t* remapTable,
                        uint16_t* remapList)
{
    // Renumbers the vertices in order of first use, in place: 7, 3, 7, 9 become 0, 1, 0, 2, the
    // list holds 7, 3, 9, and the result is 3. Every index must be below the vertex count, which
    // cullTriangles ensures. With at most 0xFFFF vertices, new numbers end at 0xFFFE and cannot be
    // mistaken for the marker.
    for (uint32_t v = 0; v < vertexCount; ++v)
        remapTable[v] = 0xFFFF;
    uint32_t next = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Index old = indices[i];
        if (remapTable[old] == 0xFFFF) {
            remapTable[old] = static_cast<uint16_t>(next);
            remapList[next] = static_cast<uint16_t>(old);
            ++next;
        }
        indices[i] = static_cast<Index>(remapTable[old]);
    }
    return next;
}

template <uint32_t Components>
void gather(float* out, const float* in, const uint16_t* remapList, uint32_t count)
{
    // Copies the surviving vertices in their new order, so that output vertex i is the one the
    // compacted indices call i.
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t c = 0; c < Components; ++c)
            out[i * Components + c] = in[static_cast<size_t>(remapList[i]) * Components + c];
}

uint32_t roundUp8(uint32_t n)
{
    // Rounds up to a multiple of 8, for example 13 to 16; a multiple of 8 stays as it is.
    return (n + 7u) & ~7u;
}

// Inputs: positions, normals, [texture coordinates,] indices. Outputs: the same vertex streams.
// The packet scratch holds the header, the remap table and the remap list (16 bits per entry).
template <typename Index, bool Textured>
PModifierPacketResult cullPacket(const void* constants, const PModifierPacket* packet, const void* const* inputs,
                                 void* const* outputs, void* packetScratch)
{
    const auto& c = *static_cast<const PCullingConstants*>(constants);
    const auto* positions = static_cast<const float*>(inputs[0]);
    const auto* normals = static_cast<const float*>(inputs[1]);
    // The index stream follows the vertex inputs, so its position depends on whether there are
    // texture coordinates. The indices are written through the packet, not through the outputs
    // array.
    const auto* indices = static_cast<const Index*>(inputs[Textured ? 3 : 2]);
    auto* out = static_cast<Index*>(packet->indexOutput);
    // 0xFFFF marks an unused remap entry, so a packet addresses at most 0xFFFF vertices.
    const uint32_t vertexCount = packet->vertexCount < 0xFFFFu ? packet->vertexCount : 0xFFFFu;

    const uint32_t kept = cullTriangles<Index>(c, positions, vertexCount, indices, packet->indexCount, out);
    // With nothing left, the packet ends before the scratch or the vertex outputs are touched.
    if (kept == 0)
        return {0, 0};

    auto* header = static_cast<PModifierPacketScratch*>(packetScratch);
    auto* remapTable = reinterpret_cast<uint16_t*>(header + 1);
    // The list starts after the table's rounded length; packetSize reserves room for both with the
    // same rounding.
    uint16_t* remapList = remapTable + roundUp8(vertexCount);
    const uint32_t distinct = compactIndices<Index>(out, kept, vertexCount, remapTable, remapList);

    gather<3>(static_cast<float*>(outputs[0]), positions, remapList, distinct);
    gather<3>(static_cast<float*>(outputs[1]), normals, remapList, distinct);
    if (Textured)
        gather<2>(static_cast<float*>(outputs[2]), static_cast<const float*>(inputs[2]), remapList, distinct);
    // The compacted indices start at 0 for each packet. The header's base vertex, which must be in
    // place before the kernel runs, is added last, because compaction needs plain table positions.
    const Index base = static_cast<Index>(header->baseVertex);
    for (uint32_t i = 0; i < kept; ++i)
        out[i] = static_cast<Index>(out[i] + base);
    return {distinct, kept};
}

} // namespace

// This and the functions below give the file-local templates names with a fixed index width that
// other code can call.
uint32_t cullTrianglesUShort(const PCullingConstants& constants, const float* positions, uint32_t vertexCount,
                             const uint16_t* indices, uint32_t indexCount, uint16_t* out)
{
    return cullTriangles<uint16_t>(constants, positions, vertexCount, indices, indexCount, out);
}

uint32_t cullTrianglesUInt(const PCullingConstants& constants, const float* positions, uint32_t vertexCount,
                           const uint32_t* indices, uint32_t indexCount, uint32_t* out)
{
    return cullTriangles<uint32_t>(constants, positions, vertexCount, indices, indexCount, out);
}

// The same preconditions hold as in the packet path: indices below the vertex count, at most
// 0xFFFF vertices, and room for one entry per vertex in both table and list.
uint32_t compactIndicesUShort(uint16_t* indices, uint32_t count, uint32_t vertexCount, uint16_t* remapTable,
                              uint16_t* remapList)
{
    return compactIndices<uint16_t>(indices, count, vertexCount, remapTable, remapList);
}

uint32_t compactIndicesUInt(uint32_t* indices, uint32_t count, uint32_t vertexCount, uint16_t* remapTable,
                            uint16_t* remapList)
{
    return compactIndices<uint32_t>(indices, count, vertexCount, remapTable, remapList);
}

void gatherFloat3(float* out, const float* in, const uint16_t* remapList, uint32_t count)
{
    gather<3>(out, in, remapList, count);
}

void gatherFloat2(float* out, const float* in, const uint16_t* remapList, uint32_t count)
{
    gather<2>(out, in, remapList, count);
}

// ---- descriptors ------------------------------------------------------------------------------------

namespace {

using namespace RenderDataTypes;

// The order of the entries is the order in which cullPacket picks its inputs: positions, normals,
// texture coordinates if present, indices last. The index type must agree with the template's
// index width.
const PModifierStreamDescription s_worldTexUShort[4] = {
    {&WorldVertex, P_TYPE_FLOAT3, 0}, {&WorldNormal, P_TYPE_FLOAT3, 0}, {&ST, P_TYPE_FLOAT2, 0},
    {&TriangleVertexIndex, P_TYPE_USHORT, 0}};
const PModifierStreamDescription s_worldTexUInt[4] = {
    {&WorldVertex, P_TYPE_FLOAT3, 0}, {&WorldNormal, P_TYPE_FLOAT3, 0}, {&ST, P_TYPE_FLOAT2, 0},
    {&TriangleVertexIndex, P_TYPE_UINT, 0}};
const PModifierStreamDescription s_localTexUShort[4] = {
    {&Vertex, P_TYPE_FLOAT3, 0}, {&Normal, P_TYPE_FLOAT3, 0}, {&ST, P_TYPE_FLOAT2, 0},
    {&TriangleVertexIndex, P_TYPE_USHORT, 0}};
const PModifierStreamDescription s_localTexUInt[4] = {
    {&Vertex, P_TYPE_FLOAT3, 0}, {&Normal, P_TYPE_FLOAT3, 0}, {&ST, P_TYPE_FLOAT2, 0},
    {&TriangleVertexIndex, P_TYPE_UINT, 0}};
const PModifierStreamDescription s_worldUShort[3] = {
    {&WorldVertex, P_TYPE_FLOAT3, 0}, {&WorldNormal, P_TYPE_FLOAT3, 0}, {&TriangleVertexIndex, P_TYPE_USHORT, 0}};
const PModifierStreamDescription s_worldUInt[3] = {
    {&WorldVertex, P_TYPE_FLOAT3, 0}, {&WorldNormal, P_TYPE_FLOAT3, 0}, {&TriangleVertexIndex, P_TYPE_UINT, 0}};
const PModifierStreamDescription s_localUShort[3] = {
    {&Vertex, P_TYPE_FLOAT3, 0}, {&Normal, P_TYPE_FLOAT3, 0}, {&TriangleVertexIndex, P_TYPE_USHORT, 0}};
const PModifierStreamDescription s_localUInt[3] = {
    {&Vertex, P_TYPE_FLOAT3, 0}, {&Normal, P_TYPE_FLOAT3, 0}, {&TriangleVertexIndex, P_TYPE_UINT, 0}};

// The index output is described apart from the vertex streams, matching its separate pointer in
// the packet.
const PModifierStreamDescription s_indexUShort = {&VertexIndex, P_TYPE_USHORT, 0};
const PModifierStreamDescription s_indexUInt = {&VertexIndex, P_TYPE_UINT, 0};

template <uint32_t VertexInputs>
PResult packetSize(const void*, const uint32_t* inputCounts, PModifierPacketSize* result)
{
    // The count after the vertex inputs belongs to the index stream. Scratch is 4 bytes per
    // rounded vertex, 2 for the table and 2 for the list, plus 16 in front for the header: 100
    // vertices round to 104 and need 432 bytes.
    uint32_t largest = 0;
    for (uint32_t i = 0; i < VertexInputs; ++i)
        if (inputCounts[i] > largest)
            largest = inputCounts[i];
    result->maximumInputCount = largest;
    result->scratchBytes = roundUp8(largest) * 4 + 16;
    result->indexCount = inputCounts[VertexInputs];
    return P_OK;
}

} // namespace

// One macro line per kernel keeps the eight signatures side by side.
#define P_CULL_KERNEL(variable, name, streams, index, Index, textured, constants)                       \
    PModifierType variable(name, constants, &cullPacket<Index, textured>, (textured) ? 4 : 3, (textured) ? 3 : 2, \
                           streams, streams, &index, 0, nullptr, 0, &packetSize<(textured) ? 3 : 2>,            \
                           P_MODIFIER_PRIMITIVE_TRIANGLES)

// The same stream array serves as inputs and outputs. The output count is one lower, which leaves
// out the index entry at the end.
P_CULL_KERNEL(g_cullTriUShortWSTex, "CullTriUShortWSTex", s_worldTexUShort, s_indexUShort, uint16_t, true,
              &worldCullingConstants);
P_CULL_KERNEL(g_cullTriUIntWSTex, "CullTriUIntWSTex", s_worldTexUInt, s_indexUInt, uint32_t, true,
              &worldCullingConstants);
// The local-space kernels must pair the local streams with the local constants; world constants
// would leave the eye and planes in the wrong space.
P_CULL_KERNEL(g_cullTriUShortLSTex, "CullTriUShortLSTex", s_localTexUShort, s_indexUShort, uint16_t, true,
              &localCullingConstants);
P_CULL_KERNEL(g_cullTriUIntLSTex, "CullTriUIntLSTex", s_localTexUInt, s_indexUInt, uint32_t, true,
              &localCullingConstants);
// Without texture coordinates there are three inputs and two vertex outputs, and the indices move
// up to input 2.
P_CULL_KERNEL(g_cullTriUShortWSUntex, "CullTriUShortWSUntex", s_worldUShort, s_indexUShort, uint16_t, false,
              &worldCullingConstants);
P_CULL_KERNEL(g_cullTriUIntWSUntex, "CullTriUIntWSUntex", s_worldUInt, s_indexUInt, uint32_t, false,
              &worldCullingConstants);
P_CULL_KERNEL(g_cullTriUShortLSUntex, "CullTriUShortLSUntex", s_localUShort, s_indexUShort, uint16_t, false,
              &localCullingConstants);
P_CULL_KERNEL(g_cullTriUIntLSUntex, "CullTriUIntLSUntex", s_localUInt, s_indexUInt, uint32_t, false,
              &localCullingConstants);

#undef P_CULL_KERNEL

} // namespace ZEMA
