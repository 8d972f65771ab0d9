/*
 * Maps shader input kinds to their scene-file names and back through one table indexed by kind.
 * Both directions read that table, so a name written for a kind finds the same kind again,
 * whatever its case.
 */
#include "PShaderParameterKind.h"


namespace ZEMA {

namespace {

// Position is the kind's number, so the order must follow PShaderInputType: "texture" sits at 3,
// "custom" at 49. An entry left out would shift the later names and leave a null at the end for
// the search to read.
const char* const s_inputTypeNames[P_SHADER_INPUT_TYPE_COUNT] = {
    "constant", "color", "textureMatrix", "texture", "lightColor", "lightAttenuation",
    "lightInnerConeAngle", "lightOuterConeAngle", "lightDirectionOS", "lightPositionOS",
    "lightDirectionWS", "lightPositionWS", "lightDirectionCS", "lightPositionCS",
    "eyeDirectionOS", "eyePositionOS", "eyeDirectionWS", "eyePositionWS", "model", "modelview",
    "modelviewproj", "modeli", "modelviewi", "modelviewproji", "modelit", "modelviewit",
    "modelviewprojit", "modelt", "modelviewt", "modelviewprojt", "projection", "view", "viewi",
    "viewit", "viewprojection", "cameraNear", "cameraFar", "cameraNearFar", "cameraFarMinusNear",
    "cameraFarMinusNearI", "viewportWidth", "viewportHeight", "viewportWidthInv",
    "viewportHeightInv", "screenWidth", "screenHeight", "screenWidthInv", "screenHeightInv",
    "boneCount", "custom", "unknown",
};

// Scene files come from tools that did not agree on the case of kind names; ASCII folding only.
bool equalsIgnoringCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char ca = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
        char cb = (*b >= 'A' && *b <= 'Z') ? char(*b - 'A' + 'a') : *b;
        // Also stops at unequal lengths: "view" against "viewi" differs at index 4, 0 against 'i',
        // so neither pointer passes its terminator.
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

} // namespace

const char* getShaderInputTypeName(uint32_t kind)
{
    return kind < P_SHADER_INPUT_TYPE_COUNT ? s_inputTypeNames[kind] : "";
}

uint32_t findShaderInputType(const char* name)
{
    if (name == nullptr)
        return P_INPUT_UNKNOWN;
    for (uint32_t kind = 0; kind < P_SHADER_INPUT_TYPE_COUNT; ++kind)
        if (equalsIgnoringCase(s_inputTypeNames[kind], name))
            return kind;
    return P_INPUT_UNKNOWN;
}

} // namespace ZEMA
