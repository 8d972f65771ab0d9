// The semantic vocabulary of the code handlers: kind guesses from parameter names, vertex-input
// words, declaration usages and the effect-file aliases.
#include <gtest/gtest.h>

#include "engine/d3d9/PCoreD3DCgHandler.h"
#include "engine/d3d9/PCoreD3DSemantic.h"
#include "engine/materials/PShaderParameterKind.h"
#include "engine/renderdata/PRenderDataType.h"

using namespace ZEMA;

namespace {

// Checks the naming rules that turn text into engine meanings, and the order of the utilities that
// apply them. Parameter names are guessed from parts of words: the light tests accept prefixes and
// mixed case, a World or WS ending selects world space, Cam or CS camera space, and no ending
// object space. Vertex inputs and declaration usages go through separate lookups, and effect-file
// names through an alias table. Unrecognised text gives an unknown kind, a null type or usage 0,
// depending on the function, so callers have to know which one they are asking.
TEST(SemanticTest, KindsFromParameterNames)
{
    const struct {
        const char* name;
        uint32_t kind;
    } cases[] = {
        {"g_LightPosWS", P_INPUT_LIGHT_POSITION_WS},
        {"lightPositionWorld", P_INPUT_LIGHT_POSITION_WS},
        {"LightPosCam", P_INPUT_LIGHT_POSITION_CS},
        {"lightPos", P_INPUT_LIGHT_POSITION_OS},
        {"keyLightColour", P_INPUT_LIGHT_COLOR},
        {"lightDirWS", P_INPUT_LIGHT_DIRECTION_WS},
        {"lightDirCS", P_INPUT_LIGHT_DIRECTION_CS},
        {"lightDir", P_INPUT_LIGHT_DIRECTION_OS},
        {"lightAtten", P_INPUT_LIGHT_ATTENUATION},
        {"lightConeInner", P_INPUT_LIGHT_INNER_CONE_ANGLE},
        {"spotLightCone", P_INPUT_LIGHT_OUTER_CONE_ANGLE},
        {"lightIntensity", P_INPUT_UNKNOWN},
        {"eyePosWorld", P_INPUT_EYE_POSITION_WS},
        {"EyePos", P_INPUT_EYE_POSITION_OS},
        {"camDirWS", P_INPUT_EYE_DIRECTION_WS},
        {"cameraDir", P_INPUT_EYE_DIRECTION_OS},
        {"eyeScale", P_INPUT_UNKNOWN},
        {"diffuse", P_INPUT_UNKNOWN},
        {nullptr, P_INPUT_UNKNOWN},
    };
    // The table ends with a null name, which must give the unknown kind. The message replaces it
    // with text because streaming a null string is not allowed.
    for (const auto& c : cases)
        EXPECT_EQ(PUtilitySemantic::matchSemantic(c.name), c.kind) << (c.name ? c.name : "(null)");
}

TEST(SemanticTest, VertexInputWordsAndUsages)
{
    // The number after the word does not matter to the type: texcoord3 and Tex9 both give ST. A
    // generic name such as ATTR5 says nothing about its content and gives null.
    EXPECT_EQ(findSemanticRenderType("texcoord3"), &RenderDataTypes::ST);
    EXPECT_EQ(findSemanticRenderType("Tex9"), &RenderDataTypes::ST);
    EXPECT_EQ(findSemanticRenderType("HPOS"), &RenderDataTypes::ScreenVertex);
    EXPECT_EQ(findSemanticRenderType("bind_shape_normal"), &RenderDataTypes::SkinnableNormal);
    EXPECT_EQ(findSemanticRenderType("ATTR5"), nullptr);
    EXPECT_EQ(findSemanticRenderType(nullptr), nullptr);

    // The numbers are Direct3D 9 declaration usages, which run from 0 to 13, so 14 is the first
    // without a name or a type.
    EXPECT_STREQ(usageName(0), "POSITION");
    EXPECT_STREQ(usageName(9), "POSITIONT");
    EXPECT_EQ(usageRenderType(9), &RenderDataTypes::ScreenVertex);
    EXPECT_EQ(usageRenderType(10), &RenderDataTypes::Color);
    EXPECT_EQ(usageName(14), nullptr);
    EXPECT_EQ(usageRenderType(14), nullptr);

    // The first usage whose name begins the semantic, and the number after it.
    const struct {
        const char* semantic;
        uint32_t usage, index;
    } semantics[] = {
        {"POSITIONT", 0, 0}, {"TEXCOORD3", 5, 3}, {"COLOR1", 10, 1}, {"NORMAL", 3, 0}, {"WPOS", 0, 0}, {nullptr, 0, 0},
    };
    // POSITIONT gives usage 0, not 9, because POSITION comes first and already begins it; the T
    // left over is no number, so the index is 0. WPOS and null match nothing and also give 0, so
    // the result alone cannot be told from POSITION.
    for (const auto& s : semantics) {
        // Starting at 99, a value no case expects, exposes a call that leaves its outputs
        // unwritten.
        uint32_t usage = 99, index = 99;
        parseUsageSemantic(s.semantic, &usage, &index);
        EXPECT_EQ(usage, s.usage) << (s.semantic ? s.semantic : "(null)");
        EXPECT_EQ(index, s.index) << (s.semantic ? s.semantic : "(null)");
    }
}

TEST(SemanticTest, EffectFileAliases)
{
    // Case is ignored, as worldtranspose shows, but an extra prefix is not: mWorld stays unknown,
    // unlike the looser guesses of matchSemantic.
    EXPECT_EQ(findParameterAlias("WorldViewProjection"), P_INPUT_MODELVIEWPROJ);
    EXPECT_EQ(findParameterAlias("worldtranspose"), P_INPUT_MODELT);
    EXPECT_EQ(findParameterAlias("SpecularPower"), P_INPUT_COLOR);
    EXPECT_EQ(findParameterAlias("viewInverseTranspose"), P_INPUT_VIEWIT);
    EXPECT_EQ(findParameterAlias("mWorld"), P_INPUT_UNKNOWN);
}

TEST(SemanticTest, UtilitiesRunInPriorityOrder)
{
    // Both singletons are fetched before the list is walked, so that each exists by the time its
    // place is looked up.
    PUtilityCg::instance();
    PUtilitySemantic::instance();
    EXPECT_STREQ(PUtilityCg::instance().name(), "Cg");
    EXPECT_EQ(PUtilityCg::instance().priority(), 64u);
    EXPECT_STREQ(PUtilitySemantic::instance().name(), "Semantic");
    EXPECT_EQ(PUtilitySemantic::instance().priority(), 255u);
    int cg = -1, semantic = -1, position = 0;
    // Records the place of each utility in the list. The one with the smaller priority number, 64,
    // has to come before the one with 255.
    for (PUtility* utility = PUtility::first(); utility; utility = utility->next(), ++position) {
        if (utility == &PUtilityCg::instance()) cg = position;
        if (utility == &PUtilitySemantic::instance()) semantic = position;
    }
    // The start value -1 means not found. Once cg is known to be 0 or more, the next check also
    // fails for a missing semantic utility.
    ASSERT_GE(cg, 0);
    EXPECT_GT(semantic, cg);
    EXPECT_EQ(PUtilityCg::instance().initialize(), P_OK);
    EXPECT_EQ(PUtilitySemantic::instance().terminate(), P_OK);
}

} // namespace
