/*
 * Translates shader vocabulary into engine terms: Direct3D usage numbers and vertex-input words
 * into render data types, and parameter names into parameter kinds. The exact lookups scan
 * constant tables from the first row and ignore letter case. parseUsageSemantic instead matches
 * usage names as case-sensitive prefixes and reads the number behind them.
 * PUtilitySemantic::matchSemantic uses no table: it searches the lowercased name for fragments,
 * with the light rules ahead of the eye and camera rules. A failed lookup gives null, the unknown
 * kind, or usage 0 with index 0.
 */
#include "PCoreD3DSemantic.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "engine/materials/PShaderParameterKind.h"
#include "engine/renderdata/PRenderDataType.h"

namespace ZEMA {

namespace {

struct Usage {
    const char* name;
    const PRenderDataType* renderType;
};

// Indexed by the Direct3D declaration usage.
const Usage s_usages[P_D3D_USAGE_COUNT] = {
    {"POSITION", &RenderDataTypes::Vertex},        {"BLENDWEIGHT", &RenderDataTypes::SkinWeights},
    {"BLENDINDICES", &RenderDataTypes::SkinIndices}, {"NORMAL", &RenderDataTypes::Normal},
    {"PSIZE", &RenderDataTypes::ST},               {"TEXCOORD", &RenderDataTypes::ST},
    {"TANGENT", &RenderDataTypes::Tangent},        {"BINORMAL", &RenderDataTypes::Binormal},
    {"TESSFACTOR", &RenderDataTypes::ST},          {"POSITIONT", &RenderDataTypes::ScreenVertex},
    {"COLOR", &RenderDataTypes::Color},            {"FOG", &RenderDataTypes::ST},
    {"DEPTH", &RenderDataTypes::ST},               {"SAMPLE", &RenderDataTypes::ST},
};

struct Semantic {
    const char* word;
    const PRenderDataType* renderType;
};

// Whole words are compared, so each numbered form needs a row of its own: TEXCOORD9 is found,
// TEXCOORD10 is not.
const Semantic s_semantics[] = {
    {"POSITION", &RenderDataTypes::Vertex},
    {"VERTEX", &RenderDataTypes::Vertex},
    {"ATTR0", &RenderDataTypes::Vertex},
    {"NORMAL", &RenderDataTypes::Normal},
    {"ATTR2", &RenderDataTypes::Normal},
    {"TEXCOORD", &RenderDataTypes::ST},
    {"TEXCOORD0", &RenderDataTypes::ST},
    {"TEXCOORD1", &RenderDataTypes::ST},
    {"TEXCOORD2", &RenderDataTypes::ST},
    {"TEXCOORD3", &RenderDataTypes::ST},
    {"TEXCOORD4", &RenderDataTypes::ST},
    {"TEXCOORD5", &RenderDataTypes::ST},
    {"TEXCOORD6", &RenderDataTypes::ST},
    {"TEXCOORD7", &RenderDataTypes::ST},
    {"TEXCOORD8", &RenderDataTypes::ST},
    {"TEXCOORD9", &RenderDataTypes::ST},
    {"TEX0", &RenderDataTypes::ST},
    {"TEX1", &RenderDataTypes::ST},
    {"TEX2", &RenderDataTypes::ST},
    {"TEX3", &RenderDataTypes::ST},
    {"TEX4", &RenderDataTypes::ST},
    {"TEX5", &RenderDataTypes::ST},
    {"TEX6", &RenderDataTypes::ST},
    {"TEX7", &RenderDataTypes::ST},
    {"TEX8", &RenderDataTypes::ST},
    {"TEX9", &RenderDataTypes::ST},
    {"UV", &RenderDataTypes::ST},
    {"FACE", &RenderDataTypes::ST},
    {"SPECULAR", &RenderDataTypes::Color},
    {"COLOR", &RenderDataTypes::Color},
    {"COLOR0", &RenderDataTypes::Color},
    {"COLOR1", &RenderDataTypes::Color},
    {"COLORRGB", &RenderDataTypes::Color},
    {"ATTR3", &RenderDataTypes::Color},
    {"ATTR4", &RenderDataTypes::Color},
    {"TANGENT", &RenderDataTypes::Tangent},
    {"ATTR14", &RenderDataTypes::Tangent},
    {"TEXTANGENT", &RenderDataTypes::Tangent},
    {"BINORMAL", &RenderDataTypes::Binormal},
    {"BITANGENT", &RenderDataTypes::Binormal},
    {"ATTR15", &RenderDataTypes::Binormal},
    {"TEXBINORMAL", &RenderDataTypes::Binormal},
    {"TEXBITANGENT", &RenderDataTypes::Binormal},
    {"WEIGHT", &RenderDataTypes::SkinWeights},
    {"JOINTS_AND_WEIGHTS", &RenderDataTypes::SkinWeights},
    {"ATTR1", &RenderDataTypes::SkinWeights},
    {"JOINT", &RenderDataTypes::SkinIndices},
    {"ATTR7", &RenderDataTypes::SkinIndices},
    {"BIND_SHAPE_POSITION", &RenderDataTypes::SkinnableVertex},
    {"BIND_SHAPE_NORMAL", &RenderDataTypes::SkinnableNormal},
    {"WPOS", &RenderDataTypes::ScreenVertex},
    {"HPOS", &RenderDataTypes::ScreenVertex},
};

struct Alias {
    const char* name;
    uint32_t kind;
};

// Several names may share a kind: "specularpower" gives P_INPUT_COLOR just as "diffuse" does, and
// the short and long spellings of worldviewprojection give the same matrix.
const Alias s_aliases[] = {
    {"world", P_INPUT_MODEL},
    {"worldinverse", P_INPUT_MODELI},
    {"worldinversetranspose", P_INPUT_MODELIT},
    {"worldview", P_INPUT_MODELVIEW},
    {"worldviewinverse", P_INPUT_MODELVIEWI},
    {"worldviewinversetranspose", P_INPUT_MODELVIEWIT},
    {"worldviewproj", P_INPUT_MODELVIEWPROJ},
    {"worldviewprojection", P_INPUT_MODELVIEWPROJ},
    {"worldviewprojectioninverse", P_INPUT_MODELVIEWPROJI},
    {"worldviewprojectioninversetranspose", P_INPUT_MODELVIEWPROJIT},
    {"projection", P_INPUT_PROJECTION},
    {"texturematrix", P_INPUT_TEXTURE_MATRIX},
    {"worldtranspose", P_INPUT_MODELT},
    {"diffuse", P_INPUT_COLOR},
    {"specular", P_INPUT_COLOR},
    {"ambient", P_INPUT_COLOR},
    {"specularpower", P_INPUT_COLOR},
    {"emissive", P_INPUT_COLOR},
    {"view", P_INPUT_VIEW},
    {"viewprojection", P_INPUT_VIEWPROJECTION},
    {"viewinverse", P_INPUT_VIEWI},
    {"viewinversetranspose", P_INPUT_VIEWIT},
    {"worldviewtranspose", P_INPUT_MODELVIEWT},
};

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// World space for "ws"/"world", camera space for "cs"/"cam", object space otherwise.
uint32_t bySpace(const std::string& text, uint32_t world, uint32_t camera, uint32_t object)
{
    // World is tested first, so a text with marks of both spaces counts as world space. The text
    // must already be lowercase, because the search respects case. "lightposcs" has no world mark
    // but contains "cs", so it gives the camera value.
    if (contains(text, "ws") || contains(text, "world")) return world;
    if (contains(text, "cs") || contains(text, "cam")) return camera;
    return object;
}

// Binding this reference calls instance() during static initialisation, so the utility is
// constructed without waiting for a first caller.
PUtilitySemantic& s_registered = PUtilitySemantic::instance();

}  // namespace

const char* usageName(uint32_t usage) { return usage < P_D3D_USAGE_COUNT ? s_usages[usage].name : nullptr; }

const PRenderDataType* usageRenderType(uint32_t usage)
{
    return usage < P_D3D_USAGE_COUNT ? s_usages[usage].renderType : nullptr;
}

const PRenderDataType* findSemanticRenderType(const char* semantic)
{
    if (!semantic) return nullptr;
    for (const Semantic& row : s_semantics)
        if (strcasecmp(row.word, semantic) == 0) return row.renderType;
    return nullptr;
}

uint32_t findParameterAlias(const char* name)
{
    if (!name) return P_INPUT_UNKNOWN;
    for (const Alias& row : s_aliases)
        if (strcasecmp(row.name, name) == 0) return row.kind;
    return P_INPUT_UNKNOWN;
}

void parseUsageSemantic(const char* semantic, uint32_t* usage, uint32_t* usageIndex)
{
    *usage = 0;
    *usageIndex = 0;
    // The outputs are set before this return, so a null text reads the same as "POSITION0".
    if (!semantic) return;
    // Names are tried in usage order and letter case counts. "TEXCOORD3" fails for usages 0 to 4,
    // matches usage 5 over 8 characters and leaves "3" for the index; "texcoord3" matches no
    // usage.
    for (uint32_t u = 0; u < P_D3D_USAGE_COUNT; ++u) {
        const size_t length = std::strlen(s_usages[u].name);
        if (std::strncmp(semantic, s_usages[u].name, length) != 0) continue;
        *usage = u;
        uint32_t index = 0;
        // Reading stops once the index reaches 65536, so the arithmetic cannot overflow: the
        // largest result is 65535 * 10 + 9 = 655359. Further digits are ignored.
        for (const char* digit = semantic + length; *digit >= '0' && *digit <= '9' && index < 0x10000; ++digit)
            index = index * 10 + static_cast<uint32_t>(*digit - '0');
        *usageIndex = index;
        return;
    }
}

PUtilitySemantic::PUtilitySemantic() : PUtility("Semantic", UTILITY_PRIORITY) {}

PUtilitySemantic& PUtilitySemantic::instance()
{
    // Constructed on the first call, so a static initialiser in another file can use it even if
    // this file's own statics have not been set up yet.
    static PUtilitySemantic s_utility;
    return s_utility;
}

uint32_t PUtilitySemantic::matchSemantic(const char* name)
{
    if (!name) return P_INPUT_UNKNOWN;
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    if (const size_t light = lower.find("light"); light != std::string::npos) {
        // Colour, position and direction are looked for from "light" onwards. In "spotLightDir"
        // the "po" of "spot" is thereby cut off, and the tail "lightdir" gives an object-space
        // direction.
        const std::string tail = lower.substr(light);
        if (contains(tail, "col")) return P_INPUT_LIGHT_COLOR;
        if (contains(tail, "po"))
            return bySpace(tail, P_INPUT_LIGHT_POSITION_WS, P_INPUT_LIGHT_POSITION_CS, P_INPUT_LIGHT_POSITION_OS);
        if (contains(tail, "dir"))
            return bySpace(tail, P_INPUT_LIGHT_DIRECTION_WS, P_INPUT_LIGHT_DIRECTION_CS, P_INPUT_LIGHT_DIRECTION_OS);
        // Attenuation and cone are searched in the whole name, so they may also stand before
        // "light".
        if (contains(lower, "att")) return P_INPUT_LIGHT_ATTENUATION;
        if (contains(lower, "cone"))
            return contains(lower, "inner") ? P_INPUT_LIGHT_INNER_CONE_ANGLE : P_INPUT_LIGHT_OUTER_CONE_ANGLE;
        // A name with "light" in it ends here and does not reach the eye and camera rules.
        return P_INPUT_UNKNOWN;
    }
    // "eye" takes precedence over "cam" wherever both occur, and the text before the match is
    // dropped: "worldEyePos" leaves "eyepos" and counts as object space.
    size_t eye = lower.find("eye");
    if (eye == std::string::npos) eye = lower.find("cam");
    if (eye == std::string::npos) return P_INPUT_UNKNOWN;
    const std::string tail = lower.substr(eye);
    // Just world and object space are told apart here. The tail may itself begin with "cam", so
    // that word says nothing about the space.
    const bool world = contains(tail, "ws") || contains(tail, "world");
    if (contains(tail, "po")) return world ? P_INPUT_EYE_POSITION_WS : P_INPUT_EYE_POSITION_OS;
    if (contains(tail, "dir")) return world ? P_INPUT_EYE_DIRECTION_WS : P_INPUT_EYE_DIRECTION_OS;
    return P_INPUT_UNKNOWN;
}

} // namespace ZEMA
