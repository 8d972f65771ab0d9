// Shader groups built from programs, and their passes through both scene-file encodings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/PContainers.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PTexture.h"
#include "test_shader_fixture.h"

using namespace ZEMA;

namespace materialstest {
namespace {

// "color" and "IN.TexCoord" appear again in the fragment declarations with the same kind or render
// type, so that merging has something to join. "transform" stands before "color" although the
// sorted result puts it after.
const char* const VERTEX_DECLARATIONS =
    "p transform modelviewproj float4x4\n"
    "p color constant float4\n"
    "s IN.Position ScreenVertex float3\n"
    "s IN.TexCoord ST float2\n";
// "tex" uses "-" for its format, and "Tint" has no '.' in its name, so it must pass through whole.
const char* const FRAGMENT_DECLARATIONS =
    "p tex texture -\n"
    "p color constant float4\n"
    "p gain color float4\n"
    "s IN.TexCoord ST float2\n"
    "s Tint Color float4\n";

class ShaderGroupTest : public MaterialsTest {
protected:
    // The program names are fixed, and creation fails when a name is taken, so call this once for
    // each database.
    PShaderGroup* buildFromPrograms(PDatabase* db, const char* name)
    {
        PShaderProgram* vertex = makeProgram(db, "vertexProgram", VERTEX_DECLARATIONS);
        PShaderProgram* fragment = makeProgram(db, "fragmentProgram", FRAGMENT_DECLARATIONS);
        PResult result = P_ERR_SYSTEM;
        PShaderGroup* group = PShaderGroup::createFromPrograms(vertex, fragment, db, name, &result);
        EXPECT_EQ(result, P_OK);
        return group;
    }

    // Saves the database in one encoding and loads it into a fresh database; the group read back.
    PShaderGroup* roundTrip(uint32_t identity, bool binary, const char* groupName, uint32_t* loaded)
    {
        // The group belongs to the loaded database, so the returned pointer is good only until the
        // caller deletes `loaded`. It is null when the group is not found, which is why callers
        // assert on it first.
        const std::string bytes = save(identity, binary);
        EXPECT_EQ(load(bytes, binary ? "fromBinary" : "fromXml", loaded), P_OK);
        PDatabase* db = database(*loaded);
        return db ? static_cast<PShaderGroup*>(db->findObject(groupName)) : nullptr;
    }
};

// Compares field by field, so a failure names the state that was lost. A field added to the pass
// needs a line here, or the round-trip tests will not notice when it is dropped.
void expectSamePass(const PShaderPass& a, const PShaderPass& b)
{
    EXPECT_EQ(a.statePresent, b.statePresent);
    EXPECT_EQ(a.passConfigMask, b.passConfigMask);
    EXPECT_EQ(a.blendEnable, b.blendEnable);
    EXPECT_EQ(a.blendSourceColor, b.blendSourceColor);
    EXPECT_EQ(a.blendDestColor, b.blendDestColor);
    EXPECT_EQ(a.blendSourceAlpha, b.blendSourceAlpha);
    EXPECT_EQ(a.blendDestAlpha, b.blendDestAlpha);
    // The bytes are compared, which is stricter than comparing floats: 0.0 and -0.0 would differ.
    EXPECT_EQ(0, std::memcmp(a.blendColor, b.blendColor, sizeof(a.blendColor)));
    EXPECT_EQ(a.blendEquationColor, b.blendEquationColor);
    EXPECT_EQ(a.blendEquationAlpha, b.blendEquationAlpha);
    EXPECT_EQ(a.alphaTestEnable, b.alphaTestEnable);
    EXPECT_EQ(a.alphaTestFunc, b.alphaTestFunc);
    EXPECT_EQ(a.alphaTestRef, b.alphaTestRef);
    EXPECT_EQ(a.alphaToDitherEnable, b.alphaToDitherEnable);
    EXPECT_EQ(a.alphaToDitherLevel, b.alphaToDitherLevel);
    EXPECT_EQ(a.depthTestEnable, b.depthTestEnable);
    EXPECT_EQ(a.depthTestFunc, b.depthTestFunc);
    EXPECT_EQ(a.depthMaskEnable, b.depthMaskEnable);
    EXPECT_EQ(a.cullFaceType, b.cullFaceType);
    EXPECT_EQ(a.polyFillType, b.polyFillType);
    EXPECT_EQ(a.polyOffsetEnable, b.polyOffsetEnable);
    EXPECT_EQ(a.polyOffsetFactor, b.polyOffsetFactor);
    EXPECT_EQ(a.polyOffsetUnits, b.polyOffsetUnits);
    EXPECT_EQ(0, std::memcmp(a.colorMask, b.colorMask, sizeof(a.colorMask)));
    EXPECT_EQ(a.stencilMode, b.stencilMode);
    // Both sides are compared even when the mode is not two-sided, so values in an unused side
    // must survive as well.
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(a.stencil[side].function, b.stencil[side].function) << side;
        EXPECT_EQ(a.stencil[side].reference, b.stencil[side].reference) << side;
        EXPECT_EQ(a.stencil[side].mask, b.stencil[side].mask) << side;
        EXPECT_EQ(a.stencil[side].fail, b.stencil[side].fail) << side;
        EXPECT_EQ(a.stencil[side].depthFail, b.stencil[side].depthFail) << side;
        EXPECT_EQ(a.stencil[side].pass, b.stencil[side].pass) << side;
        EXPECT_EQ(a.stencil[side].writeMask, b.stencil[side].writeMask) << side;
    }
    EXPECT_EQ(a.pointSize, b.pointSize);
    EXPECT_EQ(a.pointTexCoordMask, b.pointTexCoordMask);
    EXPECT_EQ(a.renderTargetMask, b.renderTargetMask);
    EXPECT_EQ(a.clearMask, b.clearMask);
    EXPECT_EQ(a.normalizeEnable, b.normalizeEnable);
    EXPECT_EQ(a.lineWidth, b.lineWidth);
    // The two passes belong to different databases, so their programs and textures can never be
    // the same objects. Names are compared instead, and "(none)" makes two empty links equal but
    // an empty one differ from a named one.
    auto nameOf = [](const PObject* object) { return std::string(object ? object->getName() : "(none)"); };
    EXPECT_EQ(nameOf(a.vertexProgram()), nameOf(b.vertexProgram()));
    EXPECT_EQ(nameOf(a.fragmentProgram()), nameOf(b.fragmentProgram()));
    // All slots are visited, so a target that turns up in a slot that was empty is caught too.
    for (uint32_t slot = 0; slot < P_PASS_RENDER_TARGET_COUNT; ++slot) {
        EXPECT_EQ(nameOf(a.renderTarget(slot).texture), nameOf(b.renderTarget(slot).texture)) << slot;
        EXPECT_EQ(a.renderTarget(slot).face, b.renderTarget(slot).face) << slot;
        EXPECT_EQ(a.renderTarget(slot).mip, b.renderTarget(slot).mip) << slot;
    }
}

// Checks the order and the merging, which everything that addresses parameters or streams by index
// depends on.
TEST_F(ShaderGroupTest, GroupFromTwoProgramsMergesParametersAndStreams)
{
    const uint32_t identity = makeDatabase("materials");
    PDatabaseLock db(identity, false);
    PShaderGroup* group = buildFromPrograms(db.get(), "effect");
    ASSERT_NE(group, nullptr);

    // Each program's declarations are sorted by kind; a name declared twice becomes one parameter.
    const char* names[] = {"color", "transform", "gain", "tex"};
    const uint32_t kinds[] = {P_INPUT_CONSTANT, P_INPUT_MODELVIEWPROJ, P_INPUT_COLOR, P_INPUT_TEXTURE};
    // The vertex program sorts to color, transform and the fragment program to color, gain, tex.
    // The second "color" joins the first, which leaves four of the five declarations in the order
    // color, transform, gain, tex.
    ASSERT_EQ(group->parameterCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(group->getParameterDefinition(i)->name, names[i]) << i;
        EXPECT_EQ(group->getParameterDefinition(i)->kind, kinds[i]) << i;
    }
    EXPECT_EQ(group->getParameterDefinition(1)->format, uint32_t(P_TYPE_FLOAT4X4));
    // The "-" in the declaration of "tex" arrives here as the unknown type.
    EXPECT_EQ(group->getParameterDefinition(3)->format, uint32_t(P_TYPE_UNKNOWN));

    // Streams are named by the part after the last '.', one per name and render type.
    ASSERT_EQ(group->streamCount(), 3u);
    EXPECT_STREQ(group->streamDefinition(0)->name, "Position");
    EXPECT_EQ(group->streamDefinition(0)->renderType, &RenderDataTypes::ScreenVertex);
    EXPECT_STREQ(group->streamDefinition(1)->name, "TexCoord");
    EXPECT_EQ(group->streamDefinition(1)->renderType, &RenderDataTypes::ST);
    EXPECT_STREQ(group->streamDefinition(2)->name, "Tint");
    // The declaration names float4 for this stream, but the group's definition does not carry an
    // element type over from it.
    EXPECT_EQ(group->streamDefinition(2)->dataType, uint32_t(P_TYPE_UNKNOWN));

    ASSERT_EQ(group->passCount(), 1u);
    EXPECT_STREQ(group->getPass(0)->vertexProgram()->getName(), "vertexProgram");
    // Only the fragment program's name enters the default priority, so renaming that program
    // changes how its groups sort.
    EXPECT_EQ(group->defaultRenderSortPriority, 0x80000000u ^ hashName("fragmentProgram"));
}

TEST_F(ShaderGroupTest, CreationFailuresLeaveNothingBehind)
{
    const uint32_t identity = makeDatabase("materials");
    PDatabaseLock db(identity, false);
    PResult result = P_OK;
    PShaderProgram* program = makeProgram(db.get(), "program", "p a constant float4\n");
    ASSERT_NE(program, nullptr);
    // Names are unique in a database across types: "program" is refused here for a second program
    // and below for a group.
    EXPECT_EQ(PShaderProgram::create(db.get(), "program", "x", nullptr, 0, 0, nullptr, &result, 0), nullptr);
    EXPECT_EQ(result, P_ERR_NAME_EXISTS);
    EXPECT_EQ(PShaderGroup::createFromPrograms(program, program, db.get(), "program", &result), nullptr);
    EXPECT_EQ(result, P_ERR_NAME_EXISTS);
    // Only the first program is counted. A failed creation must not leave a half-made object in
    // the database.
    EXPECT_EQ(db->objectCount(), 1u);

    // A text record with code length 0 keeps its terminator.
    EXPECT_EQ(program->getCode(0)->codeSize(), std::strlen("p a constant float4\n") + 1);
    // The text has 20 characters, so codeSize is 21 and the byte at index 20 is the zero that the
    // handler leaves out when it parses.
    EXPECT_EQ(program->getCode(0)->code()[program->getCode(0)->codeSize() - 1], 0);
}

TEST_F(ShaderGroupTest, PassStatesRoundTripThroughBothEncodings)
{
    const uint32_t identity = makeDatabase("materials");
    {
        // The block ends the lock before save() takes its own on the same database.
        PDatabaseLock db(identity, false);
        PShaderGroup* group = buildFromPrograms(db.get(), "effect");
        ASSERT_NE(group, nullptr);
        PTexture* target = createTexture(db.get(), "target", nullptr);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(target->setFormat2D(8, 8, P_TEXEL_U8X4, 0, true), P_OK);
        // Growing to two passes must keep the first one, and the next line checks that it still
        // has its program.
        ASSERT_EQ(group->setPassCount(2), P_OK);
        EXPECT_STREQ(group->getPass(0)->fragmentProgram()->getName(), "fragmentProgram");

        // The values are chosen to differ from one another within a state, such as the four blend
        // factors or the two stencil masks, so that fields swapped in the file form would show.
        PShaderPass& first = *group->getPass(0);
        first.setBlendSeparate(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE, P_BLEND_ZERO, P_BLEND_DST_ALPHA);
        first.setDepthTest(true, P_COMPARE_LEQUAL);
        first.setDepthWrite(false);
        first.setStencil(true, P_COMPARE_EQUAL, 3, 0xF0, P_STENCIL_ZERO, P_STENCIL_INCR_WRAP, P_STENCIL_REPLACE, 0x0F);
        first.blendColor[0] = 0.25f;
        first.blendColor[3] = 1.0f;
        first.blendEquationColor = P_BLEND_EQUATION_MAX;
        first.blendEquationAlpha = P_BLEND_EQUATION_REVERSE_SUBTRACT;
        first.alphaTestEnable = true;
        first.alphaTestFunc = P_COMPARE_GREATER;
        first.alphaTestRef = 0.5f;
        first.cullFaceType = P_CULL_CW;
        first.colorMask[1] = 0;
        first.pointSize = 3.5f;
        first.lineWidth = 2.0f;
        first.passConfigMask = 6;
        first.clearMask = 3;
        // Writing a field directly sets no state bit, so the bits for the fields above are added
        // by hand. The |= keeps the ones already there from the setter calls for blend, depth and
        // stencil.
        first.statePresent |= P_PASS_STATE_BLEND_COLOUR | P_PASS_STATE_BLEND_EQUATION | P_PASS_STATE_ALPHA_TEST |
                              P_PASS_STATE_CULL | P_PASS_STATE_COLOUR_MASK | P_PASS_STATE_POINT_SIZE |
                              P_PASS_STATE_LINE_WIDTH;
        // Slots 1 and 4 leave gaps, so targets that were renumbered in reading order would be
        // caught. Slot 4 also uses a face and a mip other than 0, to show that both are stored.
        ASSERT_EQ(first.setRenderTarget(1, target, 0, 0), P_OK);
        ASSERT_EQ(first.setRenderTarget(4, target, 3, 2), P_OK);

        PShaderPass& second = *group->getPass(1);
        second.alphaToDitherEnable = true;
        second.alphaToDitherLevel = 4;
        second.polyFillType = P_FILL_LINE;
        second.polyOffsetEnable = true;
        second.polyOffsetFactor = -1.5f;
        second.polyOffsetUnits = 8.0f;
        second.stencilMode = P_STENCIL_MODE_TWO_SIDED;
        // Only side 1 is changed, so the two sides differ and mixing them up would show.
        second.stencil[1].function = P_COMPARE_NOTEQUAL;
        second.stencil[1].fail = P_STENCIL_INVERT;
        second.pointTexCoordMask = 5;
        second.normalizeEnable = true;
        // A plain assignment this time: the second pass ends up with these bits and no others, and
        // together the two passes cover different states.
        second.statePresent = P_PASS_STATE_ALPHA_TO_DITHER | P_PASS_STATE_FILL | P_PASS_STATE_POLYGON_OFFSET |
                              P_PASS_STATE_STENCIL | P_PASS_STATE_POINT_TEXCOORD | P_PASS_STATE_NORMALIZE;
    }
    // Both encodings start from the same saved database, so a failure under only one trace points
    // to that encoding.
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        uint32_t loaded = 0;
        PShaderGroup* copy = roundTrip(identity, binary, "effect", &loaded);
        ASSERT_NE(copy, nullptr);
        // The original is fetched again by name under a new lock, because the pointers from the
        // block above went out of scope with it.
        PDatabaseLock original(identity, false);
        const PShaderGroup* group = static_cast<PShaderGroup*>(original->findObject("effect"));
        ASSERT_EQ(copy->passCount(), 2u);
        expectSamePass(*group->getPass(0), *copy->getPass(0));
        expectSamePass(*group->getPass(1), *copy->getPass(1));
        // The texture link must resolve inside the loaded database. Comparing names in
        // expectSamePass could not tell it from the original texture.
        EXPECT_EQ(copy->getPass(0)->renderTarget(4).texture->getDatabase(), database(loaded));
        // The first pass brings 6, binary 110. The mask of the second was never set, so bit 0,
        // which makes the union 7, comes from its initial value.
        EXPECT_EQ(copy->passConfigUnion(), 7u);
        EXPECT_EQ(copy->defaultRenderSortPriority, group->defaultRenderSortPriority);
        ASSERT_EQ(copy->parameterCount(), 4u);
        EXPECT_STREQ(copy->getParameterDefinition(3)->name, "tex");
        EXPECT_EQ(copy->streamCount(), 3u);
        EXPECT_STREQ(copy->streamDefinition(2)->name, "Tint");
        // Everything that `copy` points to goes away here, so it must stay the last step of the
        // round.
        EXPECT_EQ(PDatabase::deleteDatabase(loaded), P_OK);
    }
}

TEST_F(ShaderGroupTest, PassElementsAsFilesWriteThem)
{
    const uint32_t identity = makeDatabase("materials");
    {
        PDatabaseLock db(identity, false);
        PShaderGroup* group = buildFromPrograms(db.get(), "effect");
        ASSERT_NE(group, nullptr);
        group->getPass(0)->setBlend(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA);
        group->getPass(0)->setDepthTest(true, P_COMPARE_LESS);
        group->getPass(0)->alphaTestRef = 0.25f;
        group->getPass(0)->statePresent |= P_PASS_STATE_ALPHA_TEST;
    }
    // Saved once, and each edit below starts again from this text, so the edits do not add up.
    const std::string xml = save(identity, false);
    // setBlend takes one pair of factors, and the file must show that pair twice, for colour and
    // for alpha.
    for (const char* text : {"blendEnable=\"1\"", "blendSourceColor=\"SRC_ALPHA\"", "blendDestColor=\"ONE_MINUS_SRC_ALPHA\"",
                             "blendSourceAlpha=\"SRC_ALPHA\"", "blendDestAlpha=\"ONE_MINUS_SRC_ALPHA\""})
        EXPECT_NE(xml.find(text), std::string::npos) << text;

    // The third edit replaces only blendSourceColor with the short forms blendSource and
    // blendDest. The other three long attributes stay in the text, and the checks below expect the
    // short forms to win over them. In the mask edits, 2 is bit 1, a slot for which the file gives
    // no target, and 64 is bit 6, which lies past the last slot.
    const TextEdit edits[] = {
        {"depth test without its function", "depthTestFunc=\"LESS\"", "", P_OK},
        {"a compare name with a trailing blank", "alphaTestFunc=\"ALWAYS\"", "alphaTestFunc=\"ALWAYS \"", P_OK},
        {"a factor name in lower case", "blendSourceColor=\"SRC_ALPHA\"", "blendSource=\"one\" blendDest=\"ZERO\"", P_OK},
        {"no pass count", "passCount=\"1\"", "", P_ERR_CORRUPT_DATA},
        {"a target bit without its target", "renderTargetMask=\"0\"", "renderTargetMask=\"2\"", P_ERR_CORRUPT_DATA},
        {"a target slot that does not exist", "renderTargetMask=\"0\"", "renderTargetMask=\"64\"", P_ERR_CORRUPT_DATA},
        {"no clear mask", "clearMask=\"0\"", "", P_ERR_CORRUPT_DATA},
    };
    for (const TextEdit& edit : edits) {
        SCOPED_TRACE(edit.what);
        uint32_t loaded = 0;
        EXPECT_EQ(loadEdited(xml, edit, &loaded), edit.result);
        // Only edits that load are looked into. A failed load has also made a database, so the
        // deletion at the end of the loop runs for every edit.
        if (edit.result == P_OK) {
            PDatabaseLock db(loaded, false);
            const PShaderPass* pass = static_cast<PShaderGroup*>(db->findObject("effect"))->getPass(0);
            // The checks are picked by a word in the description, so rewording `what` can send an
            // edit to the wrong branch.
            if (std::strstr(edit.what, "depth")) {
                // Without its function the whole depth state is dropped: the bit is clear and the
                // test is off. The file no longer names LESS, so the function seen here is the
                // pass's initial value.
                EXPECT_EQ(pass->statePresent & P_PASS_STATE_DEPTH_TEST, 0u);
                EXPECT_FALSE(pass->depthTestEnable);
                EXPECT_EQ(pass->depthTestFunc, uint32_t(P_COMPARE_LESS));
            } else if (std::strstr(edit.what, "blank")) {
                EXPECT_EQ(pass->alphaTestFunc, uint32_t(P_COMPARE_ALWAYS));
                // The reference value shows that the rest of the alpha test is still read after
                // the name with the blank.
                EXPECT_EQ(pass->alphaTestRef, 0.25f);
            } else {
                EXPECT_EQ(pass->blendSourceColor, uint32_t(P_BLEND_ONE));
                // The file still has SRC_ALPHA for this factor, so ONE can only come from the
                // short form, which covers colour and alpha together.
                EXPECT_EQ(pass->blendSourceAlpha, uint32_t(P_BLEND_ONE));
                EXPECT_EQ(pass->blendDestColor, uint32_t(P_BLEND_ZERO));
            }
        }
        EXPECT_EQ(PDatabase::deleteDatabase(loaded), P_OK);
    }
}

TEST_F(ShaderGroupTest, DefaultGroupsOfTheInternalDatabase)
{
    ASSERT_EQ(createDefaultShaderGroups(), P_OK);
    // A null `parameter` means that the group has no parameters at all.
    struct Row { const char* name; uint32_t priority; bool sorting; uint32_t streams; const char* parameter; };
    // The rows follow the index of getDefaultShaderGroup, which is not the order of priorities:
    // index 3 has 0xA0000000 and index 4 the lower 0x80000000. The two groups with transparency
    // are the ones that require sorting.
    const Row rows[] = {
        {"DefaultUntexturedShader", 0x20000000u, false, 1, "diffuse"},
        {"DefaultPrelitUntexturedShader", 0x40000000u, false, 2, nullptr},
        {"DefaultTexturedShader", 0x60000000u, false, 2, "texture"},
        {"DefaultPrelitTexturedShader", 0xA0000000u, false, 3, "texture"},
        {"DefaultTexturedWithTransparencyShader", 0x80000000u, true, 2, "texture"},
        {"DefaultPrelitTexturedWithTransparencyShader", 0xC0000000u, true, 3, "texture"},
    };
    for (uint32_t i = 0; i < P_DEFAULT_SHADER_GROUP_COUNT; ++i) {
        const PShaderGroup* group = getDefaultShaderGroup(i);
        ASSERT_NE(group, nullptr) << i;
        EXPECT_STREQ(group->getName(), rows[i].name);
        // The database is compared by its identity, since getInternalDatabase returns an identity
        // and not a pointer.
        EXPECT_EQ(group->getDatabase()->identity(), PDatabase::getInternalDatabase());
        EXPECT_EQ(group->defaultRenderSortPriority, rows[i].priority);
        EXPECT_EQ(group->instancesRequireSorting, rows[i].sorting);
        EXPECT_EQ(group->passCount(), 1u);
        ASSERT_EQ(group->streamCount(), rows[i].streams);
        EXPECT_STREQ(group->streamDefinition(0)->name, "ScreenVertex");
        EXPECT_EQ(group->parameterCount(), rows[i].parameter ? 1u : 0u);
        if (rows[i].parameter) {
            EXPECT_STREQ(group->getParameterDefinition(0)->name, rows[i].parameter);
        }
    }
    EXPECT_STREQ(getDefaultShaderGroup(P_DEFAULT_PRELIT_TEXTURED)->streamDefinition(1)->name, "TexCoord");
    EXPECT_STREQ(getDefaultShaderGroup(P_DEFAULT_PRELIT_TEXTURED)->streamDefinition(2)->name, "Color");
    const PShaderParameterValue* diffuse = getDefaultShaderGroup(P_DEFAULT_UNTEXTURED)->getValue(0);
    EXPECT_EQ(diffuse->kind, uint32_t(P_INPUT_CONSTANT));
    // Component 3 of the default "diffuse" value is 0.5, so the group carries a usable value
    // before an instance sets one.
    EXPECT_EQ(diffuse->payload.floats[3], 0.5f);
    // The six groups have indices 0 to 5, so 6 is the first one past the end and must give null.
    EXPECT_EQ(getDefaultShaderGroup(6), nullptr);
}

TEST_F(ShaderGroupTest, ParameterHashTableLookUp)
{
    // The effect shaders' parameter index: open addressing by the parameter-name hash.
    PParameterHashEntry entries[4];
    for (PParameterHashEntry& entry : entries)
        entry = {0, P_PARAMETER_HASH_EMPTY};
    const uint32_t hash = hashParameterName("gain");
    // The table has four entries, so the low two bits of the hash choose the home slot. An entry
    // holds the value and the full hash but no name, so a hit is decided by the hash.
    entries[hash & 3] = {7, hash};
    // The 3 is the mask for the four entries, one less than their count, so the size must be a
    // power of two.
    const PParameterHashTable table = {entries, 3, 4};
    int32_t value = -1;
    EXPECT_TRUE(PShaderGroup::findParameterByHash("gain", &table, &value));
    EXPECT_EQ(value, 7);
    // Three of the four entries are empty, so wherever the search for "zOffset" starts, it meets
    // an empty entry and ends without a hit.
    EXPECT_FALSE(PShaderGroup::findParameterByHash("zOffset", &table, &value));
}

} // namespace
} // namespace materialstest
