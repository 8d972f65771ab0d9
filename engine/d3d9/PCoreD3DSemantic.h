// The semantic vocabulary the shader code handlers share: Direct3D declaration usages with the
// render data types they carry, the words that name vertex inputs, the parameter-name aliases of
// common effect files, and the rules that guess a parameter's kind from its name.
#pragma once

#include <cstdint>

#include "engine/core/PEngine.h"

namespace ZEMA {

class PRenderDataType;

// Direct3D declaration usages 0 (POSITION) to 13 (SAMPLE).
constexpr uint32_t P_D3D_USAGE_COUNT = 14;

// The usage's name ("POSITION", "TEXCOORD" ...) and the render data type its values are; null for
// a usage above 13.
const char* usageName(uint32_t usage);
const PRenderDataType* usageRenderType(uint32_t usage);

// The render data type a vertex-input word names ("TEXCOORD3", "uv", "HPOS" ...), compared without
// regard to case; null for a missing or unknown word.
const PRenderDataType* findSemanticRenderType(const char* semantic);

// The parameter kind an effect-file name stands for ("worldViewProjection", "diffuse" ...),
// compared without regard to case; P_INPUT_UNKNOWN when the name is no alias.
uint32_t findParameterAlias(const char* name);

// Splits an input semantic into a usage and a usage index: the first usage (in usage order) whose
// name begins the text, and the decimal number after it (0 when none follows). "POSITIONT" reads as
// POSITION; a text no usage begins gives usage 0, index 0.
void parseUsageSemantic(const char* semantic, uint32_t* usage, uint32_t* usageIndex);

// The engine utility "Semantic" (priority 255): nothing to start or stop; it carries the kind
// guesses from parameter names.
class PUtilitySemantic : public PUtility {
public:
    static constexpr uint32_t UTILITY_PRIORITY = 255;

    PUtilitySemantic();
    static PUtilitySemantic& instance();

    // The light, eye and camera kinds a parameter name suggests ("g_LightPosWS" is a world-space
    // light position, "eyeDir" an object-space eye direction); P_INPUT_UNKNOWN for a missing name
    // or one no rule covers.
    static uint32_t matchSemantic(const char* name);
};

} // namespace ZEMA
