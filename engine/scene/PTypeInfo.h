// Element types: how one element of a stream of render data is stored ("float3", "ushort",
// "half2" ...), and the scalar conversions between packed formats and floats.
//
// The scene-file parsers read and write element data by these records, which is why they live
// below the render-data layer that gives the values their meaning (PRenderDataType).
#pragma once

#include <cstdint>

namespace ZEMA {

struct PTypeInfo {
    const char* name;
    uint16_t componentSize;    // bytes of one component
    uint16_t componentCount;
    uint32_t byteSize;         // bytes of one element
    uint32_t scalarTypeId;     // id of the one-component type of the same kind
    uint32_t id;
};

// Ids of the built-in element types; within a family of four the n-th member has n components.
enum PTypeId : uint32_t {
    P_TYPE_FLOAT = 0, P_TYPE_FLOAT2, P_TYPE_FLOAT3, P_TYPE_FLOAT4,
    P_TYPE_UINT = 4, P_TYPE_UINT2, P_TYPE_UINT3, P_TYPE_UINT4,
    P_TYPE_SHORT = 8, P_TYPE_SHORT2, P_TYPE_SHORT3, P_TYPE_SHORT4,
    P_TYPE_USHORT = 12, P_TYPE_USHORT2, P_TYPE_USHORT3, P_TYPE_USHORT4,
    P_TYPE_UCHAR = 16, P_TYPE_UCHAR2, P_TYPE_UCHAR3, P_TYPE_UCHAR4,
    P_TYPE_INT = 20, P_TYPE_INT2, P_TYPE_INT3, P_TYPE_INT4,
    P_TYPE_HALF = 24, P_TYPE_HALF2, P_TYPE_HALF3, P_TYPE_HALF4,
    P_TYPE_CHAR = 28,
    P_TYPE_FLOAT3X4 = 29,
    P_TYPE_FLOAT4X4 = 30,
    P_TYPE_11_11_10 = 31,
    P_TYPE_SHORTUN = 32, P_TYPE_SHORTUN2, P_TYPE_SHORTUN3, P_TYPE_SHORTUN4,
    P_TYPE_NULL = 36,
    P_TYPE_BUILT_IN_COUNT = 37,
    P_TYPE_UNKNOWN = 37
};

// A further element type beyond the built-in table (nothing in the program adds one, but the
// lookups search them).
struct PRegisteredTypeInfo {
    PRegisteredTypeInfo* next;
    uint32_t id;
    const PTypeInfo* info;
};

// The first built-in id whose name matches exactly, else a registered type's id, else 37.
uint32_t findTypeIdByName(const char* name);
// The built-in record for ids 0..36, a registered record by id, or null (id 37 gives null).
const PTypeInfo* findTypeInfoById(uint32_t id);
// The registered list's node of that type name, or null.
PRegisteredTypeInfo* findRegisteredTypeInfo(const char* name);
// Pushes a node at the head of the registered list (not locked: start-up only).
void registerTypeInfo(PRegisteredTypeInfo* node);
void unregisterTypeInfo(PRegisteredTypeInfo* node);

// ---- scalar conversions (bit-exact; no rounding where truncation is stated) ---------------------

// IEEE binary16. Every discarded bit is truncated; a NaN keeps its sign with mantissa 1.
uint16_t floatToHalf(float value);
float halfToFloat(uint16_t half);

// Normalised integers: x * 255 (65535, 32768) in single precision, clamped (NaN to the low end)
// and truncated toward zero.
uint8_t floatToUnorm8(float value);
uint16_t floatToUnorm16(float value);
int16_t floatToSnorm16(float value);
float unorm8ToFloat(uint8_t value);      // x / 255
float unorm16ToFloat(uint16_t value);    // x / 65535
float snorm16ToFloat(int16_t value);     // x * 2^-15, not clamped

// Three signed fixed-point fields in one word: x bits 0-10 and y bits 11-21 scaled by 1023, z bits
// 22-31 scaled by 511; inputs are clamped to [-1, 1] (NaN to 1).
uint32_t packNormal11_11_10(const float* xyz);
void unpackNormal11_11_10(uint32_t word, float* xyz);

} // namespace ZEMA
