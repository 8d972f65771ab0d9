/*
 * Blends two to four float streams into one by a weighted sum, after settling the four weights it
 * multiplies by. One template body serves nine pairs of input and component count; the macro near
 * the end defines a global kernel object for each pair, and all of them name morphConstants as the
 * source of their constant block. The weight choice works on plain values passed in, so it depends
 * on no instance or shared state.
 */
#include "PKernelMorph.h"

namespace ZEMA {

void selectMorphWeights(PMorphConstants* out, uint32_t targetCount, bool fromObject, const float* weightArray,
                        uint32_t weightCount, const int32_t* targetWeightIndex, const float* weightsParameter)
{
    // Filling all four slots first lets the object branch simply skip unmapped targets and stop
    // early at the target count.
    for (float& w : out->weights)
        w = 1.0f;
    if (fromObject) {
        const uint32_t targets = targetCount < 4 ? targetCount : 4;
        for (uint32_t t = 0; t < targets; ++t) {
            const int32_t index = targetWeightIndex ? targetWeightIndex[t] : -1;
            if (index < 0)
                continue;
            // Negative indices are gone by now, so one unsigned comparison bounds the read. With
            // weightCount 3, index 2 reads the array and index 3 yields 0, as does a null array.
            out->weights[t] = weightArray && static_cast<uint32_t>(index) < weightCount ? weightArray[index] : 0.0f;
        }
    } else if (weightsParameter) {
        for (int i = 0; i < 4; ++i)
            out->weights[i] = weightsParameter[i];
    }
}

namespace {

// Accumulated left to right in single precision, the same on every thread count.
template <uint32_t Inputs, uint32_t Components>
void morph(const void* constants, uint32_t count, const void* const* inputs,
           void* const* outputs, const PModifierKernelArgument&)
{
    const float* w = static_cast<const PMorphConstants*>(constants)->weights;
    const float* in[Inputs];
    for (uint32_t k = 0; k < Inputs; ++k)
        in[k] = static_cast<const float*>(inputs[k]);
    float* out = static_cast<float*>(outputs[0]);
    // Elements are flattened to floats: 10 float3 elements make 30 independent sums, so the inputs
    // must be tightly packed.
    const uint32_t values = count * Components;
    for (uint32_t i = 0; i < values; ++i) {
        // Weights are not normalised: inputs 2 and 2 with weights 1 and 0.5 give 3.
        float sum = w[0] * in[0][i];
        for (uint32_t k = 1; k < Inputs; ++k)
            sum += w[k] * in[k][i];
        out[i] = sum;
    }
}

constexpr PModifierStreamDescription any(uint32_t typeId)
{
    return {nullptr, typeId, 0};
}

const PModifierStreamDescription s_float2[4] = {any(P_TYPE_FLOAT2), any(P_TYPE_FLOAT2), any(P_TYPE_FLOAT2),
                                                any(P_TYPE_FLOAT2)};
const PModifierStreamDescription s_float3[4] = {any(P_TYPE_FLOAT3), any(P_TYPE_FLOAT3), any(P_TYPE_FLOAT3),
                                                any(P_TYPE_FLOAT3)};
const PModifierStreamDescription s_float4[4] = {any(P_TYPE_FLOAT4), any(P_TYPE_FLOAT4), any(P_TYPE_FLOAT4),
                                                any(P_TYPE_FLOAT4)};

} // namespace

#define P_MORPH_KERNEL(inputs, components, streams)                                                      \
    PModifierType g_morph##inputs##components("Morph" #inputs #components, &morphConstants,                   \
                                              &morph<inputs, components>,                                        \
                                              inputs, 1, streams, streams, 1, &P_MODIFIER_USER_DATA_WEIGHTS)

P_MORPH_KERNEL(2, 2, s_float2);
P_MORPH_KERNEL(3, 2, s_float2);
P_MORPH_KERNEL(4, 2, s_float2);
P_MORPH_KERNEL(2, 3, s_float3);
P_MORPH_KERNEL(3, 3, s_float3);
P_MORPH_KERNEL(4, 3, s_float3);
P_MORPH_KERNEL(2, 4, s_float4);
P_MORPH_KERNEL(3, 4, s_float4);
P_MORPH_KERNEL(4, 4, s_float4);

#undef P_MORPH_KERNEL

} // namespace ZEMA
