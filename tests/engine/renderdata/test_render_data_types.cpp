// Element types, render data types and the format conversions, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/renderdata/PFormatConverters.h"
#include "engine/renderdata/PModifierKernel.h"
#include "engine/renderdata/PRenderDataType.h"
#include "engine/scene/PTypeInfo.h"

using namespace ZEMA;

namespace {

// Copying the bytes avoids the undefined behaviour of reading a float through an integer pointer,
// and lets the tables name exact NaN and denormal patterns.
float fromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Comparing patterns tells -0 from 0 and lets NaNs match, neither of which float equality can do.
uint32_t toBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

TEST(ElementTypes, TableLookups)
{
    // Ids double as row numbers: each id must return the row that carries it, and its name must
    // lead back to the same id. A new type inserted in the wrong place breaks this.
    for (uint32_t id = 0; id < P_TYPE_BUILT_IN_COUNT; ++id) {
        const PTypeInfo* type = findTypeInfoById(id);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->id, id);
        EXPECT_EQ(findTypeIdByName(type->name), id);
        EXPECT_EQ(type->byteSize, static_cast<uint32_t>(type->componentSize) * type->componentCount) << type->name;
    }
    EXPECT_EQ(findTypeIdByName("float3"), 2u);
    // Name lookup is case-sensitive, and 37 is the answer for an unknown or null name. No type is
    // found under that id, so passing the result straight on gives null.
    EXPECT_EQ(findTypeIdByName("Float3"), 37u);
    EXPECT_EQ(findTypeIdByName(nullptr), 37u);
    EXPECT_EQ(findTypeInfoById(37), nullptr);
    EXPECT_EQ(findTypeInfoById(P_TYPE_FLOAT4X4)->byteSize, 64u);
    EXPECT_EQ(findTypeInfoById(P_TYPE_11_11_10)->scalarTypeId, static_cast<uint32_t>(P_TYPE_UINT));
    EXPECT_EQ(findTypeInfoById(P_TYPE_SHORTUN3)->scalarTypeId, static_cast<uint32_t>(P_TYPE_SHORTUN));

    static const PTypeInfo custom = {"rgb565", 2, 1, 2, 40, 40};
    // The registry links this node itself, as the lookup returning &node shows. It lives on the
    // stack, so it has to be unregistered before the test ends.
    PRegisteredTypeInfo node = {nullptr, 40, &custom};
    registerTypeInfo(&node);
    EXPECT_EQ(findTypeIdByName("rgb565"), 40u);
    EXPECT_EQ(findTypeInfoById(40), &custom);
    EXPECT_EQ(findRegisteredTypeInfo("rgb565"), &node);
    unregisterTypeInfo(&node);
    EXPECT_EQ(findTypeInfoById(40), nullptr);
}

TEST(RenderDataTypes, RegistryOfBuiltInTypes)
{
    registerBuiltInRenderDataTypes();
    registerBuiltInRenderDataTypes();   // a second start-up changes nothing
    EXPECT_EQ(PRenderDataType::find("NULL"), &RenderDataTypes::Null);
    EXPECT_EQ(PRenderDataType::find("Vertex"), &RenderDataTypes::Vertex);
    EXPECT_EQ(PRenderDataType::find("VertexIndexWithRestart"), nullptr);
    EXPECT_EQ(PRenderDataType::find("ParticlePosition"), nullptr);
    EXPECT_EQ(PRenderDataType::find(nullptr), nullptr);
    // Registration order puts the last one ("NULL") at the head, the first ("ScreenVertex") last.
    std::vector<std::string> names;
    // Each registration goes in at the head, so walking from "NULL" visits the whole list. The
    // exact count of 23 also proves that the second start-up added no duplicates, and it holds
    // only while other tests unregister whatever they add.
    for (PRenderDataType* type = PRenderDataType::find("NULL"); type; type = type->next())
        names.push_back(type->name());
    ASSERT_EQ(names.size(), 23u);
    EXPECT_EQ(names.back(), "ScreenVertex");
    EXPECT_EQ(names[1], "VertexIndex");

    PRenderDataType unnamed(nullptr, 0);
    EXPECT_EQ(PRenderDataType::registerType(&unnamed), P_ERR_INSUFFICIENT_DATA);
    // A rejected type is not linked into the list, so this local object needs no unregistering,
    // unlike the accepted one below.
    PRenderDataType duplicate("Normal", 0);
    EXPECT_EQ(PRenderDataType::registerType(&duplicate), P_ERR_NAME_EXISTS);
    PRenderDataType extra("Weights2", 0);
    EXPECT_EQ(PRenderDataType::registerType(&extra), P_OK);
    EXPECT_EQ(PRenderDataType::find("Weights2"), &extra);
    PRenderDataType::unregisterType(&extra);
    EXPECT_EQ(PRenderDataType::find("Weights2"), nullptr);
}

TEST(Conversions, FloatToHalfTruncates)
{
    // Halves near 1 are 2^-10 apart, so 1 + 2^-11 + 2^-12 lies three quarters of the way to 0x3C01
    // and still gives 0x3C00. Denormals count units of 2^-24: 1.75 * 2^-20 is 28 units, or 0x001C.
    // A NaN keeps its sign but loses its payload.
    const struct {
        float value;
        uint16_t half;
    } cases[] = {
        {65504.0f, 0x7BFF},
        {65536.0f, 0x7C00},
        {65519.0f, 0x7BFF},                          // would round up to infinity; truncation keeps it
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.5f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000},
        {-0.0f, 0x8000},
        {0.0f, 0x0000},
        {1.0f + std::ldexp(1.0f, -10), 0x3C01},
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},
        {1.0f + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -12), 0x3C00},
        {std::ldexp(1.0f, -14), 0x0400},             // smallest normal
        {std::ldexp(1.0f, -15), 0x0200},             // denormal
        {std::ldexp(1.75f, -20), 0x001C},
        {-2.0f, 0xC000},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
        {fromBits(0x7FC00000u), 0x7C01},             // NaN: exponent 31, mantissa 1
        {fromBits(0xFF812345u), 0xFC01},
        {fromBits(0x00000001u), 0x0000},             // float denormal
        {std::ldexp(1.0f, 16), 0x7C00},
    };
    // Printed in hexadecimal because neighbouring inputs would look the same in rounded decimal.
    for (const auto& c : cases)
        EXPECT_EQ(floatToHalf(c.value), c.half) << std::hexfloat << c.value;
}

TEST(Conversions, HalfToFloatIsExact)
{
    const struct {
        uint16_t half;
        uint32_t bits;
    } cases[] = {
        {0x0001, toBits(5.9604645e-8f)},
        {0x8001, toBits(-5.9604645e-8f)},
        {0x03FF, toBits(1023.0f * 5.9604644775390625e-8f)},
        {0x0400, toBits(std::ldexp(1.0f, -14))},
        {0x3C00, toBits(1.0f)},
        {0x3C01, toBits(1.0f + std::ldexp(1.0f, -10))},
        {0x7BFF, toBits(65504.0f)},
        {0x7C00, 0x7F800000u},
        {0xFC00, 0xFF800000u},
        {0x7E00, 0x7F800001u},   // NaN: exponent 255, mantissa 1
        {0x8000, 0x80000000u},
        {0x0000, 0x00000000u},
    };
    // Compared as bits, since a NaN never equals itself and -0 would pass for 0.
    for (const auto& c : cases)
        EXPECT_EQ(toBits(halfToFloat(c.half)), c.bits) << std::hex << c.half;
    EXPECT_EQ(halfToFloat(0x0001), 5.9604645e-8f);
    // Every finite half survives a trip through float.
    for (uint32_t h = 0; h < 0x10000; ++h) {
        // The counter is wider than 16 bits because a uint16_t would wrap to 0 after 0xFFFF and
        // the loop would never end.
        const uint16_t half = static_cast<uint16_t>(h);
        // NaNs cannot make the trip, as both directions reduce the mantissa to 1: 0x7E00 would
        // come back as 0x7C01. Infinities have a zero mantissa and are still checked.
        if ((half & 0x7C00) == 0x7C00 && (half & 0x3FF))
            continue;
        ASSERT_EQ(floatToHalf(halfToFloat(half)), half) << std::hex << h;
    }
}

TEST(Conversions, NormalisedIntegers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(floatToUnorm8(1.0f), 255);
    // 0.999 * 255 is 254.745, and the fraction is dropped, so only inputs of 1 or more reach 255.
    EXPECT_EQ(floatToUnorm8(0.999f), 254);
    EXPECT_EQ(floatToUnorm8(-0.5f), 0);
    EXPECT_EQ(floatToUnorm8(nan), 0);
    EXPECT_EQ(floatToUnorm8(2.0f), 255);
    EXPECT_EQ(floatToUnorm8(0.5f), 127);   // 127.5 truncated
    EXPECT_EQ(floatToUnorm16(1.0f), 65535);
    EXPECT_EQ(floatToUnorm16(0.5f), 32767);
    EXPECT_EQ(floatToUnorm16(nan), 0);
    EXPECT_EQ(floatToSnorm16(-1.0f), -32768);
    EXPECT_EQ(floatToSnorm16(1.0f), 32767);
    // NaN lands on the lowest value of the target format: 0 for the unsigned conversions, -32768
    // here.
    EXPECT_EQ(floatToSnorm16(nan), -32768);
    EXPECT_EQ(floatToSnorm16(-0.5f), -16384);
    EXPECT_EQ(floatToSnorm16(-0.99999f), -32767);   // -32767.67 truncated toward zero

    EXPECT_EQ(unorm8ToFloat(255), 1.0f);
    EXPECT_EQ(unorm8ToFloat(1), 1.0f / 255.0f);
    EXPECT_EQ(unorm16ToFloat(65535), 1.0f);
    EXPECT_EQ(unorm16ToFloat(3), 3.0f / 65535.0f);
    EXPECT_EQ(snorm16ToFloat(-32768), -1.0f);
    // The way back divides by 32768 for both signs, so -1 survives a round trip while 1, clamped
    // to 32767 on the way in, comes back slightly smaller.
    EXPECT_EQ(snorm16ToFloat(32767), 32767.0f / 32768.0f);
}

TEST(Conversions, Pack11_11_10)
{
    const float a[3] = {1.0f, -1.0f, 1.0f};
    // x occupies the low 11 bits, y the next 11 and z the top 10, each in two's complement. The
    // scales are 1023 and 511, so -1 in y becomes -1023, which is 0x401 in 11 bits.
    const uint32_t word = packNormal11_11_10(a);
    EXPECT_EQ(word & 0x7FFu, 0x3FFu);
    EXPECT_EQ((word >> 11) & 0x7FFu, 0x401u);
    EXPECT_EQ(word >> 22, 0x1FFu);
    const float b[3] = {2.0f, std::numeric_limits<float>::quiet_NaN(), -2.0f};
    const float c[3] = {1.0f, 1.0f, -1.0f};
    // Out-of-range components clamp to -1 or 1. NaN becomes 1 here, the upper end, whereas the
    // normalised integer conversions send it to the lowest value.
    EXPECT_EQ(packNormal11_11_10(b), packNormal11_11_10(c));

    float xyz[3];
    unpackNormal11_11_10(word, xyz);
    EXPECT_EQ(xyz[0], 1.0f);
    EXPECT_EQ(xyz[1], -1.0f);
    EXPECT_EQ(xyz[2], 1.0f);
    // Packing never produces these fields, because -1 maps to -1023 and -511. A word from
    // elsewhere can hold them, and it unpacks to slightly less than -1 since no clamp is applied.
    unpackNormal11_11_10(0x400u | (0x400u << 11) | (0x200u << 22), xyz);   // the most negative fields
    EXPECT_EQ(xyz[0], -1024.0f / 1023.0f);
    EXPECT_EQ(xyz[2], -512.0f / 511.0f);
    const float half[3] = {0.5f, -0.25f, 0.75f};
    // Truncation is toward zero for both signs: -0.25 * 1023 is -255.75 and is stored as -255,
    // while 0.75 * 511 is 383.25 and is stored as 383.
    unpackNormal11_11_10(packNormal11_11_10(half), xyz);
    EXPECT_EQ(xyz[0], 511.0f / 1023.0f);   // 511.5 truncated
    EXPECT_EQ(xyz[1], -255.0f / 1023.0f);
    EXPECT_EQ(xyz[2], 383.0f / 511.0f);
}

TEST(Conversions, ConverterKernelsInRegistrationOrder)
{
    const PFormatConverter* converters = getFormatConverters();
    EXPECT_STREQ(converters[0].name, "Float1ToHalf1");
    EXPECT_STREQ(converters[31].name, "Half4ToFloat4");
    EXPECT_STREQ(converters[32].name, "11_11_10ToFloat3");
    EXPECT_STREQ(converters[33].name, "Float3To11_11_10");
    for (uint32_t i = 0; i < P_FORMAT_CONVERTER_COUNT; ++i) {
        // Getting the same row back also proves that no two converters share a name.
        EXPECT_EQ(findFormatConverter(converters[i].name), &converters[i]);
        const PTypeInfo* in = findTypeInfoById(converters[i].inputTypeId);
        const PTypeInfo* out = findTypeInfoById(converters[i].outputTypeId);
        ASSERT_TRUE(in && out);
        // A packed word carries three values in one element, so its component count need not match
        // that of the float3 on the other side.
        const bool packed = in->id == P_TYPE_11_11_10 || out->id == P_TYPE_11_11_10;
        if (!packed) {
            EXPECT_EQ(in->componentCount, out->componentCount) << converters[i].name;
        }
    }

    // Three elements of three components: nine scalars, and nothing past them.
    const float input[9] = {0.0f, 1.0f, -1.0f, 0.5f, 2.0f, -0.5f, 1.0f, 0.25f, 65504.0f};
    // The tenth entry is a guard: it must still hold 0xABCD after nine halves have been written.
    uint16_t output[10];
    std::fill(std::begin(output), std::end(output), 0xABCD);
    const void* inputs[1] = {input};
    void* outputs[1] = {output};
    // The count is in elements, not scalars: 3 elements of 3 components convert 9 values.
    findFormatConverter("Float3ToHalf3")->function(nullptr, 3, inputs, outputs, PModifierKernelArgument{});
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(output[i], floatToHalf(input[i]));
    EXPECT_EQ(output[9], 0xABCD);
    findFormatConverter("Float3ToHalf3")->function(nullptr, 0, inputs, outputs, PModifierKernelArgument{});   // n = 0 does nothing

    uint32_t words[3];
    void* wordOut[1] = {words};
    findFormatConverter("Float3To11_11_10")->function(nullptr, 3, inputs, wordOut, PModifierKernelArgument{});
    // Each word consumes three floats, so the second word comes from input[3] to input[5].
    EXPECT_EQ(words[1], packNormal11_11_10(input + 3));
    float back[9];
    const void* wordIn[1] = {words};
    void* backOut[1] = {back};
    findFormatConverter("11_11_10ToFloat3")->function(nullptr, 3, wordIn, backOut, PModifierKernelArgument{});
    // Checks y of the first element, which survives exactly because 1 packs to 1023 and 1023 /
    // 1023 is 1. A value such as 0.5 would come back truncated.
    EXPECT_EQ(back[1], 1.0f);

    const uint8_t bytes[2] = {255, 0};
    float floats[2];
    const void* byteIn[1] = {bytes};
    void* floatOut[1] = {floats};
    findFormatConverter("UByte2ToFloat2")->function(nullptr, 1, byteIn, floatOut, PModifierKernelArgument{});
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[1], 0.0f);
}

} // namespace
