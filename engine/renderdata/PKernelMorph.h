// Morph kernels: a weighted sum of two to four streams of float2, float3 or float4 elements, and
// the choice of the four weights they use.
#pragma once

#include <cstdint>

#include "engine/renderdata/PModifierKernel.h"

namespace ZEMA {

// The morph constant block: weights w0 to w3.
struct PMorphConstants {
    float weights[4];
};

// Where an instance's morph weights come from, in order of preference:
// - a weights object (fromObject; weightArray holds weightCount entries): target t takes
//   weightArray[targetWeightIndex[t]]; an unmapped target (index < 0) takes 1, an index beyond the
//   array 0;
// - the four floats of the instance's "weights" shader parameter;
// - 1 for every weight.
// At most four targets are used; weights beyond the target count are 1.
void selectMorphWeights(PMorphConstants* out, uint32_t targetCount, bool fromObject, const float* weightArray,
                        uint32_t weightCount, const int32_t* targetWeightIndex, const float* weightsParameter);

class PMorphModifierWeightsUserDataObject;

// What the morph constants read of an instance for the network entry a morph kernel runs as: the
// weights object linked to it as user data (null when none) and, per target, the index of its
// weight in that object (-1 when not mapped). The modifier-network instance lives above this library
// and installs the reader.
struct PMorphTargets {
    const PMorphModifierWeightsUserDataObject* weights;
    uint32_t targetCount;
    int32_t weightIndex[4];
};
using PMorphTargetReader = bool (*)(PModifierNetworkInstance* instance, uint32_t entry, PMorphTargets* out);
void setMorphTargetReader(PMorphTargetReader reader);

// The morph kernels' constants function: the size word comes in holding the entry index.
const void* morphConstants(uint32_t pass, PModifierNetworkInstance* instance, PCameraNode* context, uint32_t* size);

// The nine morph kernels in registration order: Morph22, 32, 42, 23, 33, 43, 24, 34, 44 (inputs,
// then components).
extern PModifierType g_morph22, g_morph32, g_morph42, g_morph23, g_morph33, g_morph43, g_morph24, g_morph34,
    g_morph44;

} // namespace ZEMA
