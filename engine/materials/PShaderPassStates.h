// The fixed-function render states a shader pass carries: their enumerations with the names scene
// files use, the bits that say which state groups a pass sets, and the "SHADERGROUPPASS" element
// with its attributes.
#pragma once

#include <cstdint>

#include "engine/core/PEnumTable.h"
#include "engine/core/PTypeRecord.h"

namespace ZEMA {

enum PCompareFunction : uint32_t {
    P_COMPARE_NEVER = 0, P_COMPARE_LESS = 1, P_COMPARE_LEQUAL = 2, P_COMPARE_EQUAL = 3,
    P_COMPARE_GREATER = 4, P_COMPARE_NOTEQUAL = 5, P_COMPARE_GEQUAL = 6, P_COMPARE_ALWAYS = 7,
};

enum PBlendFactor : uint32_t {
    P_BLEND_ZERO = 0, P_BLEND_ONE = 1, P_BLEND_SRC_COLOR = 2, P_BLEND_ONE_MINUS_SRC_COLOR = 3,
    P_BLEND_DST_COLOR = 4, P_BLEND_ONE_MINUS_DST_COLOR = 5, P_BLEND_SRC_ALPHA = 6,
    P_BLEND_ONE_MINUS_SRC_ALPHA = 7, P_BLEND_DST_ALPHA = 8, P_BLEND_ONE_MINUS_DST_ALPHA = 9,
    P_BLEND_CONSTANT_COLOR = 10, P_BLEND_ONE_MINUS_CONSTANT_COLOR = 11, P_BLEND_CONSTANT_ALPHA = 12,
    P_BLEND_ONE_MINUS_CONSTANT_ALPHA = 13, P_BLEND_SRC_ALPHA_SATURATE = 14,
};

enum PBlendEquation : uint32_t {
    P_BLEND_EQUATION_ADD = 0, P_BLEND_EQUATION_SUBTRACT = 1, P_BLEND_EQUATION_REVERSE_SUBTRACT = 2,
    P_BLEND_EQUATION_MIN = 3, P_BLEND_EQUATION_MAX = 4,
};

enum PCullType : uint32_t { P_CULL_NONE = 0, P_CULL_CCW = 1, P_CULL_CW = 2 };

enum PFillType : uint32_t { P_FILL_POINT = 0, P_FILL_LINE = 1, P_FILL_SOLID = 2 };

enum PStencilOperation : uint32_t {
    P_STENCIL_KEEP = 0, P_STENCIL_ZERO = 1, P_STENCIL_REPLACE = 2, P_STENCIL_INCR_NO_WRAP = 3,
    P_STENCIL_DECR_NO_WRAP = 4, P_STENCIL_INCR_WRAP = 5, P_STENCIL_DECR_WRAP = 6, P_STENCIL_INVERT = 7,
};

enum PStencilMode : uint32_t {
    P_STENCIL_MODE_NONE = 0, P_STENCIL_MODE_TEST = 1, P_STENCIL_MODE_TWO_SIDED = 2,
};

// Name tables; a name outside a table reads as its end value (ALWAYS, ONE, ADD, NONE, SOLID, KEEP,
// NONE), a value outside it writes "UNKNOWN".
extern const PEnumEntry g_compareFunctionNames[];
extern const PEnumEntry g_blendFactorNames[];
extern const PEnumEntry g_blendEquationNames[];
extern const PEnumEntry g_cullTypeNames[];
extern const PEnumEntry g_fillTypeNames[];
extern const PEnumEntry g_stencilOperationNames[];
extern const PEnumEntry g_stencilModeNames[];

// Which state groups a pass sets; the back end applies only those.
enum PPassStateBits : uint32_t {
    P_PASS_STATE_BLEND = 0x1,
    P_PASS_STATE_ALPHA_TEST = 0x2,
    P_PASS_STATE_DEPTH_TEST = 0x4,
    P_PASS_STATE_DEPTH_MASK = 0x8,
    P_PASS_STATE_CULL = 0x10,
    P_PASS_STATE_FILL = 0x20,
    P_PASS_STATE_POLYGON_OFFSET = 0x40,
    P_PASS_STATE_COLOUR_MASK = 0x80,
    P_PASS_STATE_STENCIL = 0x100,
    P_PASS_STATE_POINT_SIZE = 0x200,
    P_PASS_STATE_POINT_TEXCOORD = 0x400,
    P_PASS_STATE_NORMALIZE = 0x800,
    P_PASS_STATE_LINE_WIDTH = 0x1000,
    P_PASS_STATE_BLEND_COLOUR = 0x2000,
    P_PASS_STATE_ALPHA_TO_DITHER = 0x4000,
    P_PASS_STATE_BLEND_EQUATION = 0x8000,
};

constexpr uint32_t P_PASS_RENDER_TARGET_COUNT = 5;

namespace Element {
extern PTypeRecord SHADERGROUPPASS;
}

namespace Attr {
extern int32_t SHADERGROUPPASS_vertexProgram, SHADERGROUPPASS_fragmentProgram;
extern int32_t SHADERGROUPPASS_blendEnable, SHADERGROUPPASS_blendSource, SHADERGROUPPASS_blendDest,
    SHADERGROUPPASS_blendSourceColor, SHADERGROUPPASS_blendDestColor, SHADERGROUPPASS_blendSourceAlpha,
    SHADERGROUPPASS_blendDestAlpha;
// The constant blend colour: the only pass state without a traditional attribute name.
extern int32_t SHADERGROUPPASS_blendConstantColor;
extern int32_t SHADERGROUPPASS_blendEquationColor, SHADERGROUPPASS_blendEquationAlpha;
extern int32_t SHADERGROUPPASS_alphaTestEnable, SHADERGROUPPASS_alphaTestFunc, SHADERGROUPPASS_alphaTestRef;
extern int32_t SHADERGROUPPASS_alphaToDitherEnable, SHADERGROUPPASS_alphaToDitherLevel;
extern int32_t SHADERGROUPPASS_depthTestEnable, SHADERGROUPPASS_depthTestFunc, SHADERGROUPPASS_depthMaskEnable;
extern int32_t SHADERGROUPPASS_cullFaceType, SHADERGROUPPASS_polyFillType;
extern int32_t SHADERGROUPPASS_polyOffsetEnable, SHADERGROUPPASS_polyOffsetFactor, SHADERGROUPPASS_polyOffsetUnits;
extern int32_t SHADERGROUPPASS_colorMaskRed, SHADERGROUPPASS_colorMaskGreen, SHADERGROUPPASS_colorMaskBlue,
    SHADERGROUPPASS_colorMaskAlpha;
extern int32_t SHADERGROUPPASS_stencilMode;
// Front face [0] and back face [1]: function, reference, mask, fail op, depth-fail op, pass op,
// write mask.
extern int32_t SHADERGROUPPASS_stencil[2][7];
extern int32_t SHADERGROUPPASS_pointSize, SHADERGROUPPASS_pointTexCoordMask, SHADERGROUPPASS_normalizeEnable,
    SHADERGROUPPASS_lineWidth;
extern int32_t SHADERGROUPPASS_passConfigMask, SHADERGROUPPASS_renderTargetMask, SHADERGROUPPASS_clearMask;
} // namespace Attr

} // namespace ZEMA
