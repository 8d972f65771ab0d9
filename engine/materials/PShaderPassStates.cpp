/*
 * Describes the SHADERGROUPPASS element to the parser: the names its enumerated attributes may
 * take, the index variables of its attributes and the table that ties each attribute name to its
 * variable and type. The registrar at the end hands the table over during static initialisation.
 * PShaderPass::read and write then address attributes through these variables and translate
 * enumerated values with the name tables, so a new attribute needs a variable, a table row and a
 * line in both methods.
 */
#include "PShaderPassStates.h"

namespace ZEMA {

// Used for the alpha, depth and stencil tests. Callers pass only a pointer with no length, so the
// entry with the null name has to stay last to mark the end; the other name tables are built the
// same way. That entry carries a value too, here ALWAYS.
const PEnumEntry g_compareFunctionNames[] = {
    {"NEVER", P_COMPARE_NEVER}, {"LESS", P_COMPARE_LESS}, {"LEQUAL", P_COMPARE_LEQUAL},
    {"EQUAL", P_COMPARE_EQUAL}, {"GREATER", P_COMPARE_GREATER}, {"NOTEQUAL", P_COMPARE_NOTEQUAL},
    {"GEQUAL", P_COMPARE_GEQUAL}, {"ALWAYS", P_COMPARE_ALWAYS}, {nullptr, P_COMPARE_ALWAYS},
};

// Serves both blend spellings, the source and destination pair and the four separate factors. The
// names are what gets stored, so renaming one would stop existing data from matching it.
const PEnumEntry g_blendFactorNames[] = {
    {"ZERO", P_BLEND_ZERO},
    {"ONE", P_BLEND_ONE},
    {"SRC_COLOR", P_BLEND_SRC_COLOR},
    {"ONE_MINUS_SRC_COLOR", P_BLEND_ONE_MINUS_SRC_COLOR},
    {"DST_COLOR", P_BLEND_DST_COLOR},
    {"ONE_MINUS_DST_COLOR", P_BLEND_ONE_MINUS_DST_COLOR},
    {"SRC_ALPHA", P_BLEND_SRC_ALPHA},
    {"ONE_MINUS_SRC_ALPHA", P_BLEND_ONE_MINUS_SRC_ALPHA},
    {"DST_ALPHA", P_BLEND_DST_ALPHA},
    {"ONE_MINUS_DST_ALPHA", P_BLEND_ONE_MINUS_DST_ALPHA},
    {"CONSTANT_COLOR", P_BLEND_CONSTANT_COLOR},
    {"ONE_MINUS_CONSTANT_COLOR", P_BLEND_ONE_MINUS_CONSTANT_COLOR},
    {"CONSTANT_ALPHA", P_BLEND_CONSTANT_ALPHA},
    {"ONE_MINUS_CONSTANT_ALPHA", P_BLEND_ONE_MINUS_CONSTANT_ALPHA},
    {"SRC_ALPHA_SATURATE", P_BLEND_SRC_ALPHA_SATURATE},
    {nullptr, P_BLEND_ONE},
};

// Colour and alpha equations share this table; its end entry carries ADD, which is also what a new
// pass starts with.
const PEnumEntry g_blendEquationNames[] = {
    {"ADD", P_BLEND_EQUATION_ADD}, {"SUBTRACT", P_BLEND_EQUATION_SUBTRACT},
    {"REVERSE_SUBTRACT", P_BLEND_EQUATION_REVERSE_SUBTRACT}, {"MIN", P_BLEND_EQUATION_MIN},
    {"MAX", P_BLEND_EQUATION_MAX}, {nullptr, P_BLEND_EQUATION_ADD},
};

const PEnumEntry g_cullTypeNames[] = {
    {"NONE", P_CULL_NONE}, {"CCW", P_CULL_CCW}, {"CW", P_CULL_CW}, {nullptr, P_CULL_NONE},
};

const PEnumEntry g_fillTypeNames[] = {
    {"POINT", P_FILL_POINT}, {"LINE", P_FILL_LINE}, {"SOLID", P_FILL_SOLID}, {nullptr, P_FILL_SOLID},
};

// Used for all three operations of a stencil face: fail, depth fail and pass. The end entry
// carries KEEP, the operation that leaves the stencil value unchanged.
const PEnumEntry g_stencilOperationNames[] = {
    {"KEEP", P_STENCIL_KEEP}, {"ZERO", P_STENCIL_ZERO}, {"REPLACE", P_STENCIL_REPLACE},
    {"INCR_NO_WRAP", P_STENCIL_INCR_NO_WRAP}, {"DECR_NO_WRAP", P_STENCIL_DECR_NO_WRAP},
    {"INCR_WRAP", P_STENCIL_INCR_WRAP}, {"DECR_WRAP", P_STENCIL_DECR_WRAP},
    {"INVERT", P_STENCIL_INVERT}, {nullptr, P_STENCIL_KEEP},
};

// The mode also decides which face attributes belong to the element: none for NONE, the front set
// for STENCILTEST, and both sets for TWOSIDEDSTENCILTEST.
const PEnumEntry g_stencilModeNames[] = {
    {"NONE", P_STENCIL_MODE_NONE}, {"STENCILTEST", P_STENCIL_MODE_TEST},
    {"TWOSIDEDSTENCILTEST", P_STENCIL_MODE_TWO_SIDED}, {nullptr, P_STENCIL_MODE_NONE},
};

namespace Element {
// constinit has the record initialised at compile time, so it is ready before any constructor of a
// static object runs, among them the registrar below that takes its address.
constinit PTypeRecord SHADERGROUPPASS;
}

namespace Attr {
// These variables hold attribute indexes, not attribute values. They are zero until registration,
// so they mean nothing to a parser before that. Both programs are listed as strings in the table,
// and read fetches them as textual references.
int32_t SHADERGROUPPASS_vertexProgram, SHADERGROUPPASS_fragmentProgram;
// blendSource and blendDest are the short spelling that read accepts; write uses only the four
// separate factors.
int32_t SHADERGROUPPASS_blendEnable, SHADERGROUPPASS_blendSource, SHADERGROUPPASS_blendDest,
    SHADERGROUPPASS_blendSourceColor, SHADERGROUPPASS_blendDestColor, SHADERGROUPPASS_blendSourceAlpha,
    SHADERGROUPPASS_blendDestAlpha;
int32_t SHADERGROUPPASS_blendConstantColor;
int32_t SHADERGROUPPASS_blendEquationColor, SHADERGROUPPASS_blendEquationAlpha;
int32_t SHADERGROUPPASS_alphaTestEnable, SHADERGROUPPASS_alphaTestFunc, SHADERGROUPPASS_alphaTestRef;
int32_t SHADERGROUPPASS_alphaToDitherEnable, SHADERGROUPPASS_alphaToDitherLevel;
int32_t SHADERGROUPPASS_depthTestEnable, SHADERGROUPPASS_depthTestFunc, SHADERGROUPPASS_depthMaskEnable;
int32_t SHADERGROUPPASS_cullFaceType, SHADERGROUPPASS_polyFillType;
int32_t SHADERGROUPPASS_polyOffsetEnable, SHADERGROUPPASS_polyOffsetFactor, SHADERGROUPPASS_polyOffsetUnits;
int32_t SHADERGROUPPASS_colorMaskRed, SHADERGROUPPASS_colorMaskGreen, SHADERGROUPPASS_colorMaskBlue,
    SHADERGROUPPASS_colorMaskAlpha;
int32_t SHADERGROUPPASS_stencilMode;
// First index is the face, 0 front and 1 back; the second is the value within it. Both stencilFace
// helpers take a row and rely on its order, so the table rows below must keep it: [1][4], for
// example, is the back face's depth-fail operation.
int32_t SHADERGROUPPASS_stencil[2][7];
int32_t SHADERGROUPPASS_pointSize, SHADERGROUPPASS_pointTexCoordMask, SHADERGROUPPASS_normalizeEnable,
    SHADERGROUPPASS_lineWidth;
int32_t SHADERGROUPPASS_passConfigMask, SHADERGROUPPASS_renderTargetMask, SHADERGROUPPASS_clearMask;
} // namespace Attr

namespace {

using namespace Attr;

// Each row gives the stored name, the variable for its index and the value type. The type has to
// agree with the calls in PShaderPass: flags and masks are integers, enumerated values are
// strings. The one-sided stencil test uses the 2SidedStencilFront rows as well. Fifty rows come
// before blendConstantColor, which puts it at position 50 counted from zero; a new row belongs
// after it, so that no earlier one moves.
const PAttributeDefinition s_passAttributes[] = {
    {"vertexProgram", &SHADERGROUPPASS_vertexProgram, P_ATTR_STRING},
    {"fragmentProgram", &SHADERGROUPPASS_fragmentProgram, P_ATTR_STRING},
    {"blendEnable", &SHADERGROUPPASS_blendEnable, P_ATTR_INT},
    {"blendSource", &SHADERGROUPPASS_blendSource, P_ATTR_STRING},
    {"blendDest", &SHADERGROUPPASS_blendDest, P_ATTR_STRING},
    {"blendSourceColor", &SHADERGROUPPASS_blendSourceColor, P_ATTR_STRING},
    {"blendDestColor", &SHADERGROUPPASS_blendDestColor, P_ATTR_STRING},
    {"blendSourceAlpha", &SHADERGROUPPASS_blendSourceAlpha, P_ATTR_STRING},
    {"blendDestAlpha", &SHADERGROUPPASS_blendDestAlpha, P_ATTR_STRING},
    {"blendEquationColor", &SHADERGROUPPASS_blendEquationColor, P_ATTR_STRING},
    {"blendEquationAlpha", &SHADERGROUPPASS_blendEquationAlpha, P_ATTR_STRING},
    {"alphaTestEnable", &SHADERGROUPPASS_alphaTestEnable, P_ATTR_INT},
    {"alphaTestFunc", &SHADERGROUPPASS_alphaTestFunc, P_ATTR_STRING},
    {"alphaTestRef", &SHADERGROUPPASS_alphaTestRef, P_ATTR_FLOAT},
    {"alphaToDitherEnable", &SHADERGROUPPASS_alphaToDitherEnable, P_ATTR_INT},
    {"alphaToDitherLevel", &SHADERGROUPPASS_alphaToDitherLevel, P_ATTR_INT},
    {"depthTestEnable", &SHADERGROUPPASS_depthTestEnable, P_ATTR_INT},
    {"depthTestFunc", &SHADERGROUPPASS_depthTestFunc, P_ATTR_STRING},
    {"depthMaskEnable", &SHADERGROUPPASS_depthMaskEnable, P_ATTR_INT},
    {"cullFaceType", &SHADERGROUPPASS_cullFaceType, P_ATTR_STRING},
    {"polyFillType", &SHADERGROUPPASS_polyFillType, P_ATTR_STRING},
    {"polyOffsetEnable", &SHADERGROUPPASS_polyOffsetEnable, P_ATTR_INT},
    {"polyOffsetFactor", &SHADERGROUPPASS_polyOffsetFactor, P_ATTR_FLOAT},
    {"polyOffsetUnits", &SHADERGROUPPASS_polyOffsetUnits, P_ATTR_FLOAT},
    {"colorMaskRed", &SHADERGROUPPASS_colorMaskRed, P_ATTR_INT},
    {"colorMaskGreen", &SHADERGROUPPASS_colorMaskGreen, P_ATTR_INT},
    {"colorMaskBlue", &SHADERGROUPPASS_colorMaskBlue, P_ATTR_INT},
    {"colorMaskAlpha", &SHADERGROUPPASS_colorMaskAlpha, P_ATTR_INT},
    {"stencilMode", &SHADERGROUPPASS_stencilMode, P_ATTR_STRING},
    {"2SidedStencilFrontFunc", &SHADERGROUPPASS_stencil[0][0], P_ATTR_STRING},
    {"2SidedStencilFrontRef", &SHADERGROUPPASS_stencil[0][1], P_ATTR_INT},
    {"2SidedStencilFrontMask", &SHADERGROUPPASS_stencil[0][2], P_ATTR_INT},
    {"2SidedStencilFrontFailOp", &SHADERGROUPPASS_stencil[0][3], P_ATTR_STRING},
    {"2SidedStencilFrontZFailOp", &SHADERGROUPPASS_stencil[0][4], P_ATTR_STRING},
    {"2SidedStencilFrontZPassOp", &SHADERGROUPPASS_stencil[0][5], P_ATTR_STRING},
    {"2SidedStencilFrontStencilMask", &SHADERGROUPPASS_stencil[0][6], P_ATTR_INT},
    {"2SidedStencilBackFunc", &SHADERGROUPPASS_stencil[1][0], P_ATTR_STRING},
    {"2SidedStencilBackRef", &SHADERGROUPPASS_stencil[1][1], P_ATTR_INT},
    {"2SidedStencilBackMask", &SHADERGROUPPASS_stencil[1][2], P_ATTR_INT},
    {"2SidedStencilBackFailOp", &SHADERGROUPPASS_stencil[1][3], P_ATTR_STRING},
    {"2SidedStencilBackZFailOp", &SHADERGROUPPASS_stencil[1][4], P_ATTR_STRING},
    {"2SidedStencilBackZPassOp", &SHADERGROUPPASS_stencil[1][5], P_ATTR_STRING},
    {"2SidedStencilBackStencilMask", &SHADERGROUPPASS_stencil[1][6], P_ATTR_INT},
    {"pointSize", &SHADERGROUPPASS_pointSize, P_ATTR_FLOAT},
    {"pointTexCoordMask", &SHADERGROUPPASS_pointTexCoordMask, P_ATTR_INT},
    {"normalizeEnable", &SHADERGROUPPASS_normalizeEnable, P_ATTR_INT},
    {"lineWidth", &SHADERGROUPPASS_lineWidth, P_ATTR_FLOAT},
    {"passConfigMask", &SHADERGROUPPASS_passConfigMask, P_ATTR_INT},
    {"renderTargetMask", &SHADERGROUPPASS_renderTargetMask, P_ATTR_INT},
    {"clearMask", &SHADERGROUPPASS_clearMask, P_ATTR_INT},
    // Kept last so that the traditional fifty keep their relative indexes.
    {"blendConstantColor", &SHADERGROUPPASS_blendConstantColor, P_ATTR_FLOAT4},
};

// Nothing refers to this object by name; constructing it is what registers the element, before
// main starts in an ordinary program. It must stay in the same file as the table it is given,
// which is local to this file.
PTypeRegistrar s_passRegistrar(&Element::SHADERGROUPPASS, "SHADERGROUPPASS", nullptr, nullptr, s_passAttributes);

} // namespace

} // namespace ZEMA
