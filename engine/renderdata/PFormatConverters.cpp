/*
 * Converts arrays of packed values to floats and back, and lists the conversions in a table that
 * can be searched by name. Scalar and vector formats share one template, instantiated per scalar
 * routine and component count, while packed normals have two kernels of their own. Each kernel
 * reads its first input stream and writes its first output stream, and keeps no state.
 */
#include "PFormatConverters.h"

#include <cstring>

#include "engine/scene/PTypeInfo.h"

namespace ZEMA {

namespace {

// One scalar routine over n * components values.
template <typename In, typename Out, Out (*Scalar)(In), uint32_t Components>
void convertScalars(const void*, uint32_t count, const void* const* inputs,
                    void* const* outputs, const PModifierKernelArgument&)
{
    // A vector stream is treated as a flat run of scalars: 10 elements of 3 components are 30
    // conversions. This holds only for tightly packed streams.
    const In* in = static_cast<const In*>(inputs[0]);
    Out* out = static_cast<Out*>(outputs[0]);
    const uint32_t values = count * Components;
    for (uint32_t i = 0; i < values; ++i)
        out[i] = Scalar(in[i]);
}

// Three floats go into one 32-bit word, so the input advances by 3 per element and the output by
// 1.
void packNormals(const void*, uint32_t count, const void* const* inputs,
                 void* const* outputs, const PModifierKernelArgument&)
{
    const float* in = static_cast<const float*>(inputs[0]);
    uint32_t* out = static_cast<uint32_t*>(outputs[0]);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = packNormal11_11_10(in + 3 * i);
}

void unpackNormals(const void*, uint32_t count, const void* const* inputs,
                   void* const* outputs, const PModifierKernelArgument&)
{
    const uint32_t* in = static_cast<const uint32_t*>(inputs[0]);
    float* out = static_cast<float*>(outputs[0]);
    for (uint32_t i = 0; i < count; ++i)
        unpackNormal11_11_10(in[i], out + 3 * i);
}

// Expands to four rows, for 1 to 4 components. It relies on the type ids of a scalar and its 2-,
// 3- and 4-component vectors being consecutive: the third Float to Half row is named Float3ToHalf3
// and uses P_TYPE_FLOAT + 2.
#define P_CONVERTER_FAMILY(prefixIn, prefixOut, idIn, idOut, In, Out, scalar)                         \
    {prefixIn "1To" prefixOut "1", idIn, idOut, &convertScalars<In, Out, scalar, 1>},                   \
    {prefixIn "2To" prefixOut "2", idIn + 1, idOut + 1, &convertScalars<In, Out, scalar, 2>},           \
    {prefixIn "3To" prefixOut "3", idIn + 2, idOut + 2, &convertScalars<In, Out, scalar, 3>},           \
    {prefixIn "4To" prefixOut "4", idIn + 3, idOut + 3, &convertScalars<In, Out, scalar, 4>}

// Eight families of four rows and the two normal converters make up the 34 entries. The count
// constant must follow any change: surplus rows do not compile, and missing ones would leave null
// names for the search below to compare.
const PFormatConverter s_converters[P_FORMAT_CONVERTER_COUNT] = {
    P_CONVERTER_FAMILY("Float", "Half", P_TYPE_FLOAT, P_TYPE_HALF, float, uint16_t, floatToHalf),
    P_CONVERTER_FAMILY("Float", "UByte", P_TYPE_FLOAT, P_TYPE_UCHAR, float, uint8_t, floatToUnorm8),
    P_CONVERTER_FAMILY("Float", "UShort", P_TYPE_FLOAT, P_TYPE_USHORT, float, uint16_t, floatToUnorm16),
    P_CONVERTER_FAMILY("Float", "Short", P_TYPE_FLOAT, P_TYPE_SHORT, float, int16_t, floatToSnorm16),
    P_CONVERTER_FAMILY("UByte", "Float", P_TYPE_UCHAR, P_TYPE_FLOAT, uint8_t, float, unorm8ToFloat),
    P_CONVERTER_FAMILY("UShort", "Float", P_TYPE_USHORT, P_TYPE_FLOAT, uint16_t, float, unorm16ToFloat),
    P_CONVERTER_FAMILY("Short", "Float", P_TYPE_SHORT, P_TYPE_FLOAT, int16_t, float, snorm16ToFloat),
    P_CONVERTER_FAMILY("Half", "Float", P_TYPE_HALF, P_TYPE_FLOAT, uint16_t, float, halfToFloat),
    {"11_11_10ToFloat3", P_TYPE_11_11_10, P_TYPE_FLOAT3, &unpackNormals},
    {"Float3To11_11_10", P_TYPE_FLOAT3, P_TYPE_11_11_10, &packNormals},
};

#undef P_CONVERTER_FAMILY

} // namespace

const PFormatConverter* getFormatConverters()
{
    return s_converters;
}

// A linear search with an exact, case-sensitive match; a null name finds nothing.
const PFormatConverter* findFormatConverter(const char* name)
{
    if (!name)
        return nullptr;
    for (const PFormatConverter& converter : s_converters)
        if (std::strcmp(converter.name, name) == 0)
            return &converter;
    return nullptr;
}

} // namespace ZEMA
