// The per-vertex stream kernels of modifier networks: transforming positions to screen space and
// normals to world space, skinning with four joint influences and lighting with the four nearest
// lights.
//
// Each kernel pairs a constants function (one small block of matrices or light data per evaluation
// pass and node) with an element function over tightly packed arrays (float3 = 12 bytes, float4 =
// 16 bytes, uchar4 = 4 bytes). Element functions follow the stream-kernel convention of
// PModifierKernel.h and are pure over their arrays, so they run on worker threads; the order of
// every sum is fixed, so the vector path and the plain path give the same values (lighting only
// differs by the reciprocal square root estimate, which keeps at least 12 bits).
//
// The vector loops load and store 16 bytes at each 12-byte element except the last one, which is
// read and written with exact-size accesses: arrays need no room after their last element.
#pragma once

#include <cstdint>

#include "engine/core/PMatrix4.h"
#include "engine/renderdata/PModifierKernel.h"

namespace ZEMA {

class PLightNode;

// ---- constant blocks --------------------------------------------------------------------------

// Four lights, one per lane: positions transposed into three rows, then one rgba colour per light.
// Missing lights have position 0 and colour 0.
struct alignas(16) PLightBlock {
    float x[4];
    float y[4];
    float z[4];
    float color[4][4];
};
static_assert(sizeof(PLightBlock) == 112, "the light block is 28 floats");

// Joint palette of the skinning kernels. The header carries the joint count; matrices[k] is joint
// k's matrix and matrices[jointCount] is the identity, which a vertex whose joint index lies outside
// the palette uses (vertex data comes from files and is never trusted as an index).
struct alignas(16) PJointBlock {
    uint32_t jointCount;
    uint32_t reserved[3];
    PMatrix4 matrices[1];   // jointCount + 1 matrices follow the header

    // Bytes of a block of `jointCount` joints.
    static constexpr uint32_t bytesFor(uint32_t jointCount) { return 16 + 64 * (jointCount + 1); }
};

// ---- element functions --------------------------------------------------------------------------
// (constant block, element count, inputs, outputs); n = 0 does nothing.

// in: float3 positions; out: float4 = (x c0 + y c1) + (z c2 + c3). With n a multiple of 4 the last
// element is ((c0 x + c1 y) + c2 z) + c3. Constants: one PMatrix4.
void transformPointsToScreen(const void* constants, uint32_t count, const void* const* inputs,
                             void* const* outputs, const PModifierKernelArgument&);
// in: float4 (w ignored); out: float4 = ((y c1 + x c0) + z c2) + c3. Constants: one PMatrix4.
void transformPoints4ToScreen(const void* constants, uint32_t count, const void* const* inputs,
                              void* const* outputs, const PModifierKernelArgument&);
// in: float3; out: float3 = (y c1 + x c0) + z c2, no translation and no renormalisation.
void transformNormals(const void* constants, uint32_t count, const void* const* inputs,
                      void* const* outputs, const PModifierKernelArgument&);
// in: position float3, weights float4, joint indices uchar4; out: position float3. Constants:
// PJointBlock.
void skinPositions(const void* constants, uint32_t count, const void* const* inputs,
                   void* const* outputs, const PModifierKernelArgument&);
// in: position, normal (float3), weights, indices; out: position, normal.
void skinPositionsNormals(const void* constants, uint32_t count, const void* const* inputs,
                          void* const* outputs, const PModifierKernelArgument&);
// in: position, normal, tangent (float3), weights, indices; out: position, normal, tangent.
void skinPositionsNormalsTangents(const void* constants, uint32_t count, const void* const* inputs,
                                  void* const* outputs, const PModifierKernelArgument&);
// in: position float3, normal float3; out: colour float4, the clamped sum of the four lights'
// colours weighted by max(cos, 0). No attenuation, no ambient term. Constants: PLightBlock.
void lightVertices(const void* constants, uint32_t count, const void* const* inputs,
                   void* const* outputs, const PModifierKernelArgument&);

// The same functions without vector instructions, element by element in the same order of
// operations (the reciprocal square root is exact here).
namespace VertexKernelsPlain {
void transformPointsToScreen(const void* constants, uint32_t count, const void* const* inputs,
                             void* const* outputs, const PModifierKernelArgument&);
void transformPoints4ToScreen(const void* constants, uint32_t count, const void* const* inputs,
                              void* const* outputs, const PModifierKernelArgument&);
void transformNormals(const void* constants, uint32_t count, const void* const* inputs,
                      void* const* outputs, const PModifierKernelArgument&);
void skinPositions(const void* constants, uint32_t count, const void* const* inputs,
                   void* const* outputs, const PModifierKernelArgument&);
void skinPositionsNormals(const void* constants, uint32_t count, const void* const* inputs,
                          void* const* outputs, const PModifierKernelArgument&);
void skinPositionsNormalsTangents(const void* constants, uint32_t count, const void* const* inputs,
                                  void* const* outputs, const PModifierKernelArgument&);
void lightVertices(const void* constants, uint32_t count, const void* const* inputs,
                   void* const* outputs, const PModifierKernelArgument&);
} // namespace VertexKernelsPlain

// ---- constant builders ----------------------------------------------------------------------------

// view-projection x world (world applied first).
void buildScreenMatrix(PMatrix4* out, const PMatrix4& viewProjection, const PMatrix4& world);

// Fills a joint block: matrix k = affine product jointMatrices[k] x inverseBind[k] (a null joint
// matrix, or k at or past inverseBindCount, counts as the identity), then the identity after the
// last joint.
void buildJointBlock(PJointBlock* out, uint32_t jointCount, const PMatrix4* const* jointMatrices,
                     const PMatrix4* inverseBind, uint32_t inverseBindCount);

// Picks up to four lights for a point (world space): with at most four lights, all in list order;
// otherwise the four nearest by squared distance dz² + (dy² + dx²), nearest first, a distance equal
// to an earlier one placed after it. Writes the chosen indices and returns their number.
uint32_t selectNearestLights(const PVector4* positions, uint32_t count, const PVector4& point, uint32_t selected[4]);

// A light block of the chosen lights; positions are transformed (as 4-vectors) by toSpace when it is
// given. Unused lanes stay 0.
void buildLightBlock(PLightBlock* out, const PVector4* positions, const PVector4* colors, const uint32_t* selected,
                     uint32_t selectedCount, const PMatrix4* toSpace);

// Multiplies every light colour component-wise by the material colour.
void applyMaterialColor(PLightBlock* block, const float materialColor[4]);

// The point lights are chosen for: the centre of the node's local box, moved by its world matrix.
PVector4 lightSelectionPoint(const PMatrix4& world, const PVector3& boundsMin, const PVector3& boundsMax);

// ---- constants functions --------------------------------------------------------------------------
// (pass, instance, render context, size in/out). Each keeps its last block and returns it again
// while the pass, the node and (screen and view-projection blocks) the render context stay the same;
// the material variants recompute every call. Called from one thread at a time.

const void* screenMatrixConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode* context,
                                  uint32_t* size);
const void* viewProjectionConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode* context,
                                    uint32_t* size);
const void* worldMatrixConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode* context,
                                 uint32_t* size);
const void* worldJointConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode* context,
                                uint32_t* size);
const void* localJointConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode* context,
                                uint32_t* size);
const void* worldLightConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode* context,
                                uint32_t* size);
const void* objectLightConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode* context,
                                 uint32_t* size);
const void* worldMaterialLightConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode* context,
                                        uint32_t* size);
const void* objectMaterialLightConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode* context,
                                         uint32_t* size);

// Forgets the blocks the constants functions keep (the scratch they came from is reused).
void resetVertexKernelConstants();

// ---- the kernels --------------------------------------------------------------------------------

// The fourteen kernels in registration order: "ScreenTransform", "ScreenTransform4f",
// "objectToWorldNormals", "WorldScreenTransform", "Skin", "SkinLocal", "SkinLocalTangent",
// "SkinVertex", "SkinVertexLocal", "BasicLight", "BasicWorldLight", "BasicMaterialLight",
// "BasicWorldMaterialLight", "SkinToScreenTransform".
PModifierType* const* vertexModifierTypes(uint32_t* count);

} // namespace ZEMA
