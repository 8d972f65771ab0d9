// The kinds of shader parameters ("shader input types"): literal values, textures, light values,
// matrices and camera, viewport and screen values computed per draw, and named parameter sources.
// Scene files name a kind by its text, matched without regard to case.
#pragma once

#include <cstdint>

namespace ZEMA {

enum PShaderInputType : uint32_t {
    P_INPUT_CONSTANT = 0,
    P_INPUT_COLOR = 1,
    P_INPUT_TEXTURE_MATRIX = 2,
    P_INPUT_TEXTURE = 3,
    P_INPUT_LIGHT_COLOR = 4,
    P_INPUT_LIGHT_ATTENUATION = 5,
    P_INPUT_LIGHT_INNER_CONE_ANGLE = 6,
    P_INPUT_LIGHT_OUTER_CONE_ANGLE = 7,
    P_INPUT_LIGHT_DIRECTION_OS = 8,
    P_INPUT_LIGHT_POSITION_OS = 9,
    P_INPUT_LIGHT_DIRECTION_WS = 10,
    P_INPUT_LIGHT_POSITION_WS = 11,
    P_INPUT_LIGHT_DIRECTION_CS = 12,
    P_INPUT_LIGHT_POSITION_CS = 13,
    P_INPUT_EYE_DIRECTION_OS = 14,
    P_INPUT_EYE_POSITION_OS = 15,
    P_INPUT_EYE_DIRECTION_WS = 16,
    P_INPUT_EYE_POSITION_WS = 17,
    P_INPUT_MODEL = 18,
    P_INPUT_MODELVIEW = 19,
    P_INPUT_MODELVIEWPROJ = 20,
    P_INPUT_MODELI = 21,
    P_INPUT_MODELVIEWI = 22,
    P_INPUT_MODELVIEWPROJI = 23,
    P_INPUT_MODELIT = 24,
    P_INPUT_MODELVIEWIT = 25,
    P_INPUT_MODELVIEWPROJIT = 26,
    P_INPUT_MODELT = 27,
    P_INPUT_MODELVIEWT = 28,
    P_INPUT_MODELVIEWPROJT = 29,
    P_INPUT_PROJECTION = 30,
    P_INPUT_VIEW = 31,
    P_INPUT_VIEWI = 32,
    P_INPUT_VIEWIT = 33,
    P_INPUT_VIEWPROJECTION = 34,
    P_INPUT_CAMERA_NEAR = 35,
    P_INPUT_CAMERA_FAR = 36,
    P_INPUT_CAMERA_NEAR_FAR = 37,
    P_INPUT_CAMERA_FAR_MINUS_NEAR = 38,
    P_INPUT_CAMERA_FAR_MINUS_NEAR_I = 39,
    P_INPUT_VIEWPORT_WIDTH = 40,
    P_INPUT_VIEWPORT_HEIGHT = 41,
    P_INPUT_VIEWPORT_WIDTH_INV = 42,
    P_INPUT_VIEWPORT_HEIGHT_INV = 43,
    P_INPUT_SCREEN_WIDTH = 44,
    P_INPUT_SCREEN_HEIGHT = 45,
    P_INPUT_SCREEN_WIDTH_INV = 46,
    P_INPUT_SCREEN_HEIGHT_INV = 47,
    P_INPUT_BONE_COUNT = 48,
    P_INPUT_CUSTOM = 49,
    P_INPUT_UNKNOWN = 50,
    // Parameter declarations of program code start out with this kind until a handler fills them.
    P_INPUT_UNDECLARED = 51,
};

constexpr uint32_t P_SHADER_INPUT_TYPE_COUNT = 51;

// The kind's scene-file name; "" for kinds above P_INPUT_UNKNOWN.
const char* getShaderInputTypeName(uint32_t kind);
// The kind of a name, compared without regard to case; P_INPUT_UNKNOWN for null or any other name.
uint32_t findShaderInputType(const char* name);

// Kinds whose value is a literal payload (one float, a vector or a matrix).
inline bool isLiteralInput(uint32_t kind) { return kind <= P_INPUT_TEXTURE_MATRIX; }
// Kinds whose value links a light node.
inline bool isLightInput(uint32_t kind) { return kind >= P_INPUT_LIGHT_COLOR && kind <= P_INPUT_LIGHT_POSITION_CS; }

} // namespace ZEMA
