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
// - a weights object (weightArray non-null, weightCount entries): target t takes
//   weightArray[targetWeightIndex[t]]; an unmapped target (index < 0) takes 1, an index beyond the
//   array 0;
// - the four floats of the instance's "weights" shader parameter;
// - 1 for every weight.
// At most four targets are used; weights beyond the target count are 1.
void selectMorphWeights(PMorphConstants* out, uint32_t targetCount, const float* weightArray, uint32_t weightCount,
                        const int32_t* targetWeightIndex, const float* weightsParameter);

// The nine morph kernels in registration order: Morph22, 32, 42, 23, 33, 43, 24, 34, 44 (inputs,
// then components).
extern PModifierType g_morph22, g_morph32, g_morph42, g_morph23, g_morph33, g_morph43, g_morph24, g_morph34,
    g_morph44;

} // namespace ZEMA
