// Triangle culling of mesh packets (back faces, and triangles outside the view when the packet's
// box straddles it), index compaction, and the small box and plane helpers that culling, portal
// and shadow code share.
#pragma once

#include <cstdint>

#include "engine/core/PMatrix4.h"
#include "engine/renderdata/PModifierKernel.h"

namespace ZEMA {

// The culling kernels' constant block (176 bytes). The eye, planes and box are all expressed in
// the space of the packet's vertices: world space with the identity as space matrix, or the
// node's local space with its inverse world matrix.
struct PCullingConstants {
    PVector4 eye;                  // world-space eye, w = 1
    PMatrix4 viewProjection;
    PMatrix4 space;
    PVector4 boxMin;               // w = 1
    PVector4 boxMax;               // w = 1
};
static_assert(sizeof(PCullingConstants) == 176, "the culling constant block is 44 floats");

// World-space variants take the identity and the node's world-space box; local-space variants the
// node's inverse world matrix and its local box.
void buildCullingConstants(PCullingConstants* out, const PVector4& eye, const PMatrix4& viewProjection,
                           const PMatrix4& world, const PMatrix4& inverseWorld, const PVector4& boxMin,
                           const PVector4& boxMax, bool localSpace);

// The six frustum planes (a, b, c, d) of a view-projection matrix, in the order left, right, top,
// bottom, near, far, normalised so that a positive distance lies outside.
void extractFrustumPlanes(float planes[6][4], const PMatrix4& matrix);
// Carries the planes by a rigid transform: a point on each plane as a point, its normal as a
// direction.
void transformPlanes(float planes[6][4], const PMatrix4& space);
// Bit 5 for plane 0 down to bit 0 for plane 5, set when the point lies outside that plane.
uint32_t computeOutcode(const float planes[6][4], const float* point);

// Component-wise maximum and minimum; the second argument wins ties.
PVector3 vectorMax3(const PVector3& a, const PVector3& b);
PVector3 vectorMin3(const PVector3& a, const PVector3& b);
PVector4 vectorMax4(const PVector4& a, const PVector4& b);
PVector4 vectorMin4(const PVector4& a, const PVector4& b);

// Corner i takes x from the first point unless bit 2 of i is set, y unless bit 1, z unless bit 0;
// w from the first point.
void computeBoxCorners(PVector4 corners[8], const PVector4& first, const PVector4& second);
// The axis-aligned world box of a local box under an affine world matrix.
void computeWorldBox(PVector4* worldMin, PVector4* worldMax, const PVector4& localMin, const PVector4& localMax,
                     const PMatrix4& world);

// Orders entries by (type id << 24) | index, unsigned; a qsort comparator.
struct PSortKeyEntry {
    uint32_t typeId;
    uint32_t index;
};
int compareSortKeys(const void* a, const void* b);

// Writes the kept triangles of a packet to out in input order and returns the number of indices
// written. A triangle is kept when it faces the eye and, when the box straddles the view, when its
// vertices do not all lie outside one plane. Triangles that name a vertex at or beyond vertexCount
// are dropped; a trailing partial triangle is ignored.
uint32_t cullTrianglesUShort(const PCullingConstants& constants, const float* positions, uint32_t vertexCount,
                             const uint16_t* indices, uint32_t indexCount, uint16_t* out);
uint32_t cullTrianglesUInt(const PCullingConstants& constants, const float* positions, uint32_t vertexCount,
                           const uint32_t* indices, uint32_t indexCount, uint32_t* out);

// Renumbers indices in order of first use. remapTable has vertexCount entries (every index must be
// below vertexCount, and vertexCount at most 0xFFFF); remapList receives, for each new number, the
// index it replaces. Returns the number of distinct vertices.
uint32_t compactIndicesUShort(uint16_t* indices, uint32_t count, uint32_t vertexCount, uint16_t* remapTable,
                              uint16_t* remapList);
uint32_t compactIndicesUInt(uint32_t* indices, uint32_t count, uint32_t vertexCount, uint16_t* remapTable,
                            uint16_t* remapList);

// out[i] = in[remapList[i]] for i below count.
void gatherFloat3(float* out, const float* in, const uint16_t* remapList, uint32_t count);
void gatherFloat2(float* out, const float* in, const uint16_t* remapList, uint32_t count);

// Constants functions of the world-space and local-space variants: the eye and view-projection of
// the render context, the node's matrices and box.
const void* worldCullingConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode* context,
                                  uint32_t* size);
const void* localCullingConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode* context,
                                  uint32_t* size);

// The eight culling kernels, in registration order. Their packet size function gives the largest
// vertex input count, scratch of (largest rounded up to 8) x 4 + 16 bytes and the index count.
extern PModifierType g_cullTriUShortWSTex, g_cullTriUIntWSTex, g_cullTriUShortLSTex, g_cullTriUIntLSTex,
    g_cullTriUShortWSUntex, g_cullTriUIntWSUntex, g_cullTriUShortLSUntex, g_cullTriUIntLSUntex;

} // namespace ZEMA
