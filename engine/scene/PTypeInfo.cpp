// The built-in element-type table, its lookups and the scalar format conversions.
#include "PTypeInfo.h"

#include <cstring>

namespace ZEMA {

namespace {

// Each entry's id equals its position.
const PTypeInfo s_builtInTypes[P_TYPE_BUILT_IN_COUNT] = {
    {"float", 4, 1, 4, 0, 0},           {"float2", 4, 2, 8, 0, 1},
    {"float3", 4, 3, 12, 0, 2},         {"float4", 4, 4, 16, 0, 3},
    {"uint", 4, 1, 4, 4, 4},            {"uint2", 4, 2, 8, 4, 5},
    {"uint3", 4, 3, 12, 4, 6},          {"uint4", 4, 4, 16, 4, 7},
    {"short", 2, 1, 2, 8, 8},           {"short2", 2, 2, 4, 8, 9},
    {"short3", 2, 3, 6, 8, 10},         {"short4", 2, 4, 8, 8, 11},
    {"ushort", 2, 1, 2, 12, 12},        {"ushort2", 2, 2, 4, 12, 13},
    {"ushort3", 2, 3, 6, 12, 14},       {"ushort4", 2, 4, 8, 12, 15},
    {"uchar", 1, 1, 1, 16, 16},         {"uchar2", 1, 2, 2, 16, 17},
    {"uchar3", 1, 3, 3, 16, 18},        {"uchar4", 1, 4, 4, 16, 19},
    {"int", 4, 1, 4, 20, 20},           {"int2", 4, 2, 8, 20, 21},
    {"int3", 4, 3, 12, 20, 22},         {"int4", 4, 4, 16, 20, 23},
    {"half", 2, 1, 2, 24, 24},          {"half2", 2, 2, 4, 24, 25},
    {"half3", 2, 3, 6, 24, 26},         {"half4", 2, 4, 8, 24, 27},
    {"char", 1, 1, 1, 28, 28},
    {"float3x4", 4, 12, 48, 0, 29},
    {"float4x4", 4, 16, 64, 0, 30},
    {"11_11_10", 4, 1, 4, 4, 31},
    {"shortun", 2, 1, 2, 32, 32},       {"shortun2", 2, 2, 4, 32, 33},
    {"shortun3", 2, 3, 6, 32, 34},      {"shortun4", 2, 4, 8, 32, 35},
    {"NULL", 0, 1, 0, 36, 36},
};

// Head of an intrusive list. Nodes are linked, not copied, so each must stay alive until it is
// unregistered.
PRegisteredTypeInfo* s_registered = nullptr;

uint32_t floatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float bitsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

int32_t signExtend(uint32_t value, unsigned bits)
{
    // Flipping the sign bit and then subtracting it extends the field: for 11 bits, 0x7FF becomes
    // 0x3FF, and 1023 - 1024 = -1. Higher bits are masked off first, so callers may pass an
    // unmasked word.
    const uint32_t sign = 1u << (bits - 1);
    value &= (1u << bits) - 1;
    return static_cast<int32_t>(value ^ sign) - static_cast<int32_t>(sign);
}

float clampUnit(float value)
{
    if (!(value <= 1.0f))   // NaN included
        return 1.0f;
    return value < -1.0f ? -1.0f : value;
}

} // namespace

uint32_t findTypeIdByName(const char* name)
{
    if (!name)
        return P_TYPE_UNKNOWN;
    for (const PTypeInfo& type : s_builtInTypes)
        if (std::strcmp(type.name, name) == 0)
            return type.id;
    if (const PRegisteredTypeInfo* node = findRegisteredTypeInfo(name))
        return node->id;
    return P_TYPE_UNKNOWN;
}

const PTypeInfo* findTypeInfoById(uint32_t id)
{
    // Built-in ids index the table directly, which relies on each entry's position matching its
    // id. A registered record with an id below 37 would never be reached.
    if (id < P_TYPE_BUILT_IN_COUNT)
        return &s_builtInTypes[id];
    for (const PRegisteredTypeInfo* node = s_registered; node; node = node->next)
        if (node->id == id)
            return node->info;
    return nullptr;
}

PRegisteredTypeInfo* findRegisteredTypeInfo(const char* name)
{
    if (!name)
        return nullptr;
    for (PRegisteredTypeInfo* node = s_registered; node; node = node->next)
        if (node->info && node->info->name && std::strcmp(node->info->name, name) == 0)
            return node;
    return nullptr;
}

void registerTypeInfo(PRegisteredTypeInfo* node)
{
    node->next = s_registered;
    s_registered = node;
}

void unregisterTypeInfo(PRegisteredTypeInfo* node)
{
    // Walks the links rather than the nodes, so the head needs no special case. A node that is not
    // in the list leaves everything unchanged.
    for (PRegisteredTypeInfo** link = &s_registered; *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            node->next = nullptr;
            return;
        }
    }
}

uint16_t floatToHalf(float value)
{
    const uint32_t bits = floatBits(value);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    const uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 255)
        return static_cast<uint16_t>(sign | 0x7C00u | (mantissa ? 1u : 0u));
    // Float subnormals lie far below 2^-24, the smallest half, so they become signed zero.
    if (exponent == 0)
        return sign;
    const int32_t unbiased = static_cast<int32_t>(exponent) - 127;
    if (unbiased < -14) {
        // Values below 2^-14 become half subnormals: the implicit leading one is made explicit and
        // shifted down. For 2^-15, k is 1 and 0x800000 >> 14 gives 512, meaning 512 * 2^-24. At k
        // = 10 only the leading one is left.
        const int32_t k = -14 - unbiased;
        if (k < 10)
            return static_cast<uint16_t>(sign | ((mantissa | 0x800000u) >> (k + 13)));
        return k == 10 ? static_cast<uint16_t>(sign | 1u) : sign;
    }
    if (unbiased > 15)
        return static_cast<uint16_t>(sign | 0x7C00u);
    // Rebiases the exponent from 127 to 15 and drops the low 13 mantissa bits: 1.0 gives 0x3C00
    // and 65535 gives 0x7BFF (65504), while 65536 has already become infinity above.
    return static_cast<uint16_t>(sign | (static_cast<uint32_t>(unbiased + 15) << 10) | (mantissa >> 13));
}

float halfToFloat(uint16_t half)
{
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    if (exponent == 0) {
        if (mantissa == 0)
            return bitsFloat(sign);
        const float magnitude = static_cast<float>(mantissa) * 5.9604644775390625e-8f;   // 2^-24
        return sign ? -magnitude : magnitude;
    }
    if (exponent == 31)
        return bitsFloat(sign | 0x7F800000u | (mantissa ? 1u : 0u));
    // 112 is the bias difference 127 - 15: 0x3C00 has exponent 15, which becomes 127 and gives
    // 1.0.
    return bitsFloat(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

uint8_t floatToUnorm8(float value)
{
    const float v = value * 255.0f;
    // The negated comparison also catches NaN. Both limits are handled before the cast, because
    // converting an out-of-range float to an integer is undefined. An input of 0.5 gives 127.5 and
    // so 127.
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<uint8_t>(v);
}

uint16_t floatToUnorm16(float value)
{
    const float v = value * 65535.0f;
    if (!(v > 0.0f))
        return 0;
    if (v >= 65535.0f)
        return 65535;
    return static_cast<uint16_t>(v);
}

int16_t floatToSnorm16(float value)
{
    const float v = value * 32768.0f;
    if (!(v > -32768.0f))
        return -32768;
    // An input of 1.0 scales to 32768, one past the range, and is held at 32767, while -1.0 maps
    // exactly to -32768.
    if (v >= 32767.0f)
        return 32767;
    return static_cast<int16_t>(v);
}

float unorm8ToFloat(uint8_t value)
{
    return static_cast<float>(value) / 255.0f;
}

float unorm16ToFloat(uint16_t value)
{
    return static_cast<float>(value) / 65535.0f;
}

float snorm16ToFloat(int16_t value)
{
    return static_cast<float>(value) * (1.0f / 32768.0f);
}

uint32_t packNormal11_11_10(const float* xyz)
{
    const int32_t x = static_cast<int32_t>(clampUnit(xyz[0]) * 1023.0f);
    const int32_t y = static_cast<int32_t>(clampUnit(xyz[1]) * 1023.0f);
    const int32_t z = static_cast<int32_t>(clampUnit(xyz[2]) * 511.0f);
    // Negative values carry sign bits above their field, so x and y are masked; z needs no mask
    // because the shift pushes its excess bits out. (-1, 0, 1) packs to 0x7FC00401.
    return (static_cast<uint32_t>(z) << 22) | ((static_cast<uint32_t>(y) & 0x7FFu) << 11) |
           (static_cast<uint32_t>(x) & 0x7FFu);
}

void unpackNormal11_11_10(uint32_t word, float* xyz)
{
    // The field 0x401 extends to -1023 and gives -1.0. A field of -1024, which the packer does not
    // produce, comes out slightly below -1.
    xyz[0] = static_cast<float>(signExtend(word, 11)) / 1023.0f;
    xyz[1] = static_cast<float>(signExtend(word >> 11, 11)) / 1023.0f;
    xyz[2] = static_cast<float>(signExtend(word >> 22, 10)) / 511.0f;
}

} // namespace ZEMA
