// Parameter kinds, render-state name tables and the pass element's attributes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/core/PTypeRecord.h"
#include "engine/materials/PShaderParameterKind.h"
#include "engine/materials/PShaderPassStates.h"

using namespace ZEMA;

// Checks the tables that turn names in scene files into numbers and back: shader input kinds,
// render-state values and the attributes of the pass element. Input kinds ignore case and report a
// miss as unknown, while a render-state table answers a miss with a default of its own. The last
// test looks up the pass element's record and compares its attributes with the slots that hold
// their indexes.
TEST(ShaderInputType, NamesRoundTripWithoutRegardToCase)
{
    std::set<std::string> names;
    for (uint32_t kind = 0; kind < P_SHADER_INPUT_TYPE_COUNT; ++kind) {
        const char* name = getShaderInputTypeName(kind);
        names.insert(name);
        EXPECT_EQ(findShaderInputType(name), kind) << name;
        std::string upper(name);
        for (char& c : upper)
            c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        EXPECT_EQ(findShaderInputType(upper.c_str()), kind) << upper;
    }
    // A set drops duplicates, so a size of 51 proves that the names are distinct as well as
    // present.
    EXPECT_EQ(names.size(), 51u);
    EXPECT_STREQ(getShaderInputTypeName(P_INPUT_MODELVIEWPROJ), "modelviewproj");
    EXPECT_STREQ(getShaderInputTypeName(P_INPUT_CAMERA_FAR_MINUS_NEAR_I), "cameraFarMinusNearI");
    EXPECT_STREQ(getShaderInputTypeName(P_INPUT_CUSTOM), "custom");
    // The first number past the end gives an empty string, not null.
    EXPECT_STREQ(getShaderInputTypeName(51), "");
    EXPECT_EQ(findShaderInputType(nullptr), P_INPUT_UNKNOWN);
    // Names are not trimmed, so one trailing space is enough to miss.
    EXPECT_EQ(findShaderInputType("texture "), P_INPUT_UNKNOWN);
    EXPECT_EQ(findShaderInputType("colour"), P_INPUT_UNKNOWN);
}

TEST(PassStateTables, LookUpsAndDefaults)
{
    struct Row { const PEnumEntry* table; const char* name; int32_t value; };
    const Row rows[] = {
        {g_compareFunctionNames, "LEQUAL", 2},     {g_compareFunctionNames, "ALWAYS ", 7},
        {g_compareFunctionNames, "never", 7},      {g_blendFactorNames, "SRC_ALPHA_SATURATE", 14},
        {g_blendFactorNames, "one", 1},            {g_blendFactorNames, "ZERO", 0},
        {g_blendEquationNames, "REVERSE_SUBTRACT", 2}, {g_blendEquationNames, "max", 0},
        {g_cullTypeNames, "CW", 2},                {g_cullTypeNames, "BOTH", 0},
        {g_fillTypeNames, "LINE", 1},              {g_fillTypeNames, nullptr, 2},
        {g_stencilOperationNames, "DECR_WRAP", 6}, {g_stencilOperationNames, "", 0},
        {g_stencilModeNames, "TWOSIDEDSTENCILTEST", 2}, {g_stencilModeNames, "STENCIL", 0},
    };
    // The fallback depends on the table: a null name gives 2 for fill types, while an empty name
    // gives 0 for stencil operations.
    for (const Row& row : rows)
        EXPECT_EQ(PEnumTable::getValue(row.table, row.name), row.value) << (row.name ? row.name : "(null)");

    EXPECT_STREQ(PEnumTable::getName(g_blendFactorNames, 7), "ONE_MINUS_SRC_ALPHA");
    EXPECT_STREQ(PEnumTable::getName(g_stencilOperationNames, 7), "INVERT");
    // In this direction there is no default value: 8 and -1 both give the text "UNKNOWN".
    EXPECT_STREQ(PEnumTable::getName(g_compareFunctionNames, 8), "UNKNOWN");
    EXPECT_STREQ(PEnumTable::getName(g_fillTypeNames, -1), "UNKNOWN");
}

TEST(PassStateTables, PassElementCarriesEveryStateAttribute)
{
    PTypeRecord* pass = findClassByName("SHADERGROUPPASS");
    ASSERT_EQ(pass, &Element::SHADERGROUPPASS);
    EXPECT_EQ(pass->parent, nullptr);
    EXPECT_EQ(pass->create, nullptr);
    EXPECT_EQ(pass->attributeCount, 51u);
    // A sample of eleven names, two of them starting with a digit; the count above covers the full
    // number.
    const char* names[] = {"vertexProgram", "blendSourceAlpha", "alphaToDitherLevel", "polyFillType",
                           "colorMaskAlpha", "2SidedStencilFrontZPassOp", "2SidedStencilBackStencilMask",
                           "pointTexCoordMask", "lineWidth", "clearMask", "blendConstantColor"};
    std::set<int32_t> indexes;
    for (const char* name : names) {
        const PAttributeDefinition* definition = PTypeRecord::findAttribute(pass, name);
        ASSERT_NE(definition, nullptr) << name;
        EXPECT_GT(*definition->index, 0) << name;
        indexes.insert(*definition->index);
    }
    // Two attributes sharing an index would shrink the set below eleven.
    EXPECT_EQ(indexes.size(), std::size(names));
    // Comparing addresses shows that the definition writes its index into this exact slot of the
    // stencil array.
    EXPECT_EQ(PTypeRecord::findAttribute(pass, "2SidedStencilBackRef")->index, &Attr::SHADERGROUPPASS_stencil[1][1]);
    EXPECT_EQ(PTypeRecord::findAttribute(pass, "alphaTestRef")->type, uint32_t(P_ATTR_FLOAT));
}
