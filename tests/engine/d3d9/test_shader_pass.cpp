// Compiled shaders and their passes: states restored between passes, the programs each pass binds,
// its own render targets, the maps to the group's definitions, the one shader context, and the
// scene-file form.
#include "test_shader_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/PLinkService.h"
#include "engine/materials/PShaderPassStates.h"
#include "engine/materials/PTexture.h"
#include "engine/renderdata/PRenderDataType.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PDatabaseLoad.h"
#include "engine/scene/PStream.h"

namespace shadertest {
namespace {

// Smallest programs that can draw: the vertex code passes the position through, the pixel code
// writes constant red.
const char* const kVertex = "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n";
// Multiplies the position by (1, -1, 1, 1), so a y of 0.5 becomes -0.5. Its byte code differs from
// kVertex, which lets a test tell the two shaders apart.
const char* const kVertexFlipped = "vs_3_0\ndef c0, 1, -1, 1, 1\ndcl_position v0\ndcl_position o0\nmul o0, v0, c0\n";
const char* const kPixel = "ps_3_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n";

// Adds a group with two drawable passes and a texture that can be rendered into to the shared
// shader fixture.
class ShaderPassTest : public ShaderFixture {
protected:
    // The group starts with one pass that has both programs; the second pass is added empty and
    // gets the same two. The checks are EXPECT because the fatal ASSERT forms cannot be used in a
    // function that returns a value.
    PShaderGroup* twoPassGroup()
    {
        PShaderProgram* vertex = program("vertex", kVertex, VS30, 1);
        PShaderProgram* pixel = program("pixel", kPixel, PS30, 2);
        PShaderGroup* made = group("twoPasses", vertex, pixel);
        EXPECT_EQ(made->setPassCount(2), P_OK);
        EXPECT_EQ(made->getPass(1)->setVertexProgram(vertex), P_OK);
        EXPECT_EQ(made->getPass(1)->setFragmentProgram(pixel), P_OK);
        return made;
    }

    // Makes a texture in the test's database, of the size kWidth by kHeight, and turns it into a
    // render target so that it can be bound as one.
    PTexture* target(const char* name)
    {
        PResult result = P_OK;
        PTexture* texture = createTexture(database, name, &result);
        EXPECT_EQ(result, P_OK);
        EXPECT_EQ(texture->makeRenderTarget(kWidth, kHeight, P_TEXEL_U8X4, PTexture::FILTER_NEAREST), P_OK);
        return texture;
    }
};

// Pass 0 changes only blending and pass 1 only the depth comparison, so each state seen on the
// device can be traced to one pass.
TEST_F(ShaderPassTest, ALaterPassGivesBackWhatTheEarlierOneChanged)
{
    PShaderGroup* shaderGroup = twoPassGroup();
    shaderGroup->getPass(0)->setBlend(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA);
    shaderGroup->getPass(1)->setDepthTest(true, P_COMPARE_LESS);
    PCoreD3DShader* shader = createCoreD3DShader(shaderGroup);
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(shader->passCount(), 2u);

    PShaderContext* context = ri->createShaderContext(nullptr, 1);
    ASSERT_NE(context, nullptr);
    // beginShader returns the number of passes, and it has to come before the first beginPass.
    ASSERT_EQ(shader->beginShader(context, 0), 2u);
    ASSERT_TRUE(shader->beginPass(context, 0));
    EXPECT_FALSE(shader->beginPass(context, 1));   // one pass at a time
    EXPECT_EQ(deviceRenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(deviceRenderState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
    shader->endPass(context, 0);

    ASSERT_TRUE(shader->beginPass(context, 1));
    // Pass 1 says nothing about blending, so FALSE here can only come from undoing what pass 0
    // switched on.
    EXPECT_EQ(deviceRenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(deviceRenderState(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_LESS));
    // Refused on two counts: pass 1 is still active, and the shader has only passes 0 and 1.
    EXPECT_FALSE(shader->beginPass(context, 2));
    shader->endPass(context, 1);
    shader->endShader(context);
    // The last pass's states go back to what the application asked for with the context.
    EXPECT_TRUE(ri->destroyShaderContext(context));
    // The test never set a depth comparison outside the pass, so the expected value is the
    // Direct3D default, LESSEQUAL.
    EXPECT_EQ(deviceRenderState(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_LESSEQUAL));
}

TEST_F(ShaderPassTest, ProgramsOfAPass)
{
    // No fragment program: the null pixel shader.
    PShaderGroup* vertexOnly = group("vertexOnly", program("vertexA", kVertex, VS30, 1), nullptr);
    PCoreD3DShader* shader = createCoreD3DShader(vertexOnly);
    PShaderContext* context = ri->createShaderContext(nullptr, 1);
    // The && keeps beginPass from running when beginShader reports no passes.
    ASSERT_TRUE(shader->beginShader(context, 0) && shader->beginPass(context, 0));
    // The shaders are read from the cache as pending: beginPass records them there, and nothing
    // has to be drawn or flushed for the check.
    EXPECT_EQ(ri->stateCache().pendingPixelShader(), ri->builtInPixelShader(P_D3D_NULL_PIXEL));
    EXPECT_NE(ri->stateCache().pendingVertexShader(), nullptr);
    shader->endPass(context, 0);
    EXPECT_EQ(ri->stateCache().pendingVertexShader(), nullptr);
    shader->endShader(context);

    // With a texture target bound the inverted vertex code is drawn.
    PShaderProgram* vertex = program("vertexB", kVertex, VS30, 1);
    const std::vector<DWORD> inverted = assemble(kVertexFlipped);
    // The inverted code is a second code record on the same program, told apart by its code type,
    // with its size given in bytes. It is added before the compiled shader is made, which then
    // keeps it in its pass as invertedVertexCode.
    ASSERT_EQ(vertex->addCode(inverted.data(), nullptr, VS30, 1, findCodeType("HLSLProgramInverted"),
                              static_cast<uint32_t>(inverted.size() * sizeof(DWORD))),
              P_OK);
    shader = createCoreD3DShader(group("withInverted", vertex, program("pixelB", kPixel, PS30, 2)));
    ASSERT_NE(shader->pass(0)->invertedVertexCode, nullptr);
    // Gives the device shader that belongs to a code record. The cast holds only for vertex code,
    // because pixel code has another kind of binding.
    auto vertexShaderOf = [&](PShaderProgramCode* code) {
        return static_cast<PCoreD3DCgVertexBinding*>(getProgramBinding(ri, code))->shader;
    };
    ASSERT_TRUE(shader->beginShader(context, 0) && shader->beginPass(context, 0));
    EXPECT_EQ(ri->stateCache().pendingVertexShader(), vertexShaderOf(shader->pass(0)->vertexCode));
    shader->endPass(context, 0);
    // The target changes between two runs of the same pass, without a new beginShader. The choice
    // between normal and inverted code is therefore made in each beginPass and not once per
    // shader.
    ASSERT_EQ(ri->setRenderTarget(0, target("texture"), 0, 0), P_OK);
    ASSERT_TRUE(shader->beginPass(context, 0));
    EXPECT_EQ(ri->stateCache().pendingVertexShader(), vertexShaderOf(shader->pass(0)->invertedVertexCode));
    shader->endPass(context, 0);
    shader->endShader(context);
    ri->destroyShaderContext(context);
    ASSERT_EQ(ri->setRenderTarget(0, nullptr, 0, 0), P_OK);
}

// The pass has a render target of its own. It must be bound for as long as the pass is active and
// no longer, since what is drawn afterwards belongs to the target that was bound before.
TEST_F(ShaderPassTest, APassDrawsIntoItsOwnTargetAndGivesTheOldOneBack)
{
    PShaderGroup* shaderGroup = group("ownTarget", program("vertex", kVertex, VS30, 1), program("pixel", kPixel, PS30, 2));
    PTexture* texture = target("passTarget");
    ASSERT_EQ(shaderGroup->getPass(0)->setRenderTarget(0, texture, 0, 0), P_OK);
    PCoreD3DShader* shader = createCoreD3DShader(shaderGroup);
    PShaderContext* context = ri->createShaderContext(nullptr, 1);
    ASSERT_TRUE(shader->beginShader(context, 0) && shader->beginPass(context, 0));
    PRenderTargetBinding bound;
    ASSERT_EQ(ri->getRenderTarget(0, &bound), P_OK);
    EXPECT_EQ(bound.texture, texture);
    EXPECT_TRUE(ri->anyTextureTargetBound());
    shader->endPass(context, 0);
    ASSERT_EQ(ri->getRenderTarget(0, &bound), P_OK);
    // A null texture means that no texture target is bound, which was the state before the pass
    // began.
    EXPECT_EQ(bound.texture, nullptr);
    EXPECT_FALSE(ri->anyTextureTargetBound());
    shader->endShader(context);
    ri->destroyShaderContext(context);
}

TEST_F(ShaderPassTest, APassThatCannotDrawLeavesNothingActive)
{
    PShaderGroup* shaderGroup = twoPassGroup();
    // Pass 0 loses its programs; pass 1 keeps them.
    ASSERT_EQ(shaderGroup->getPass(0)->setVertexProgram(nullptr), P_OK);
    ASSERT_EQ(shaderGroup->getPass(0)->setFragmentProgram(nullptr), P_OK);
    // The target makes the failure harder to undo: a beginPass that bound it before finding out
    // that there are no programs would leave it bound.
    ASSERT_EQ(shaderGroup->getPass(0)->setRenderTarget(0, target("unused"), 0, 0), P_OK);
    PCoreD3DShader* shader = createCoreD3DShader(shaderGroup);
    PShaderContext* context = ri->createShaderContext(nullptr, 1);
    // The pass that cannot draw is still counted; only its beginPass fails.
    ASSERT_EQ(shader->beginShader(context, 0), 2u);
    EXPECT_FALSE(shader->beginPass(context, 0));
    EXPECT_FALSE(shader->isPassActive(context, nullptr));
    EXPECT_FALSE(ri->anyTextureTargetBound());
    // This would be refused if pass 0 had been left active, since only one pass can be active at a
    // time.
    EXPECT_TRUE(shader->beginPass(context, 1));
    shader->endPass(context, 1);
    shader->endShader(context);
    ri->destroyShaderContext(context);
}

TEST_F(ShaderPassTest, InputsMatchTheNameAfterTheLastDot)
{
    PShaderProgram* vertex = program("structInputs", kVertex, VS30, 1);
    PShaderProgramCode* code = codeOf(vertex);
    // Replaces the single input that the byte code declares with four named as members of a
    // structure, so that the matching can be tested without such a program.
    ASSERT_EQ(code->setStreamCount(4), P_OK);
    ASSERT_EQ(code->setStream(0, "IN.normal", &RenderDataTypes::Normal, P_TYPE_FLOAT3), P_OK);
    ASSERT_EQ(code->setStream(1, "IN.uv", &RenderDataTypes::ST, P_TYPE_FLOAT2), P_OK);
    ASSERT_EQ(code->setStream(2, "IN.second", &RenderDataTypes::ST, P_TYPE_FLOAT2), P_OK);
    ASSERT_EQ(code->setStream(3, "IN.colour", &RenderDataTypes::Color, P_TYPE_FLOAT4), P_OK);
    PResult result = P_OK;
    PShaderGroup* shaderGroup = PShaderGroup::createNew(database, "inputs", &result);
    ASSERT_EQ(shaderGroup->setPassCount(1), P_OK);
    ASSERT_EQ(shaderGroup->setStreamCount(3), P_OK);
    // "Normal" stands before "normal" and has the same type. A comparison that ignored letter
    // case, or a match by type alone, would give 0 instead of 1.
    ASSERT_EQ(shaderGroup->setStreamDefinition(0, "Normal", &RenderDataTypes::Normal), P_OK);
    ASSERT_EQ(shaderGroup->setStreamDefinition(1, "normal", &RenderDataTypes::Normal), P_OK);
    ASSERT_EQ(shaderGroup->setStreamDefinition(2, "uv", &RenderDataTypes::ST), P_OK);
    ASSERT_EQ(shaderGroup->getPass(0)->setVertexProgram(vertex), P_OK);
    PCoreD3DShader* shader = createCoreD3DShader(shaderGroup);
    const PCoreD3DIndexMap& map = shader->pass(0)->inputMap;
    ASSERT_EQ(map.count, 4u);
    // One entry per program input, holding the index of the group's definition. "IN.uv" finds
    // definition 2 by name, "IN.second" gets the same one because it is the first of type ST, and
    // the colour input has no definition of its type, which gives -1.
    EXPECT_EQ(map.entries[0], 1);    // "normal", letter case counting
    EXPECT_EQ(map.entries[1], 2);
    EXPECT_EQ(map.entries[2], 2);    // no such name: the first definition of its type
    EXPECT_EQ(map.entries[3], -1);
    EXPECT_EQ(shader->onLinksResolved(), P_OK);
    // The same shader serves the group again; its passes follow the group's changes.
    EXPECT_EQ(createCoreD3DShader(shaderGroup), shader);
    ASSERT_EQ(code->setStreamCount(3), P_OK);
    // The map still has four entries while the code now has three inputs. onLinksResolved reports
    // the mismatch, and the createCoreD3DShader call below brings the passes up to date.
    EXPECT_EQ(shader->onLinksResolved(), P_ERR_LINK_MODIFIED);
    // This drops "uv", so the group has changed as well as the code; one rebuild has to take in
    // both changes.
    ASSERT_EQ(shaderGroup->setStreamCount(2), P_OK);
    createCoreD3DShader(shaderGroup);
    EXPECT_EQ(shader->onLinksResolved(), P_OK);
}

TEST_F(ShaderPassTest, AClonedGroupTakesItsCompiledShaderAlong)
{
    PShaderGroup* shaderGroup = twoPassGroup();
    // Set before the compiled shader is made, so that the state is part of what the clone has to
    // carry over.
    shaderGroup->getPass(1)->setDepthTest(true, P_COMPARE_GREATER);
    PCoreD3DShader* shader = createCoreD3DShader(shaderGroup);
    PResult result = P_OK;
    auto* copy = static_cast<PShaderGroup*>(shaderGroup->clone(database, &result));
    ASSERT_NE(copy, nullptr) << result;
    PShader* compiled = copy->firstCompiledShader();
    ASSERT_NE(compiled, nullptr);
    // The type is checked first because the static_cast below does no check of its own.
    ASSERT_TRUE(compiled->isA(&PCoreD3DShader::s_typeRecord));
    auto* cloned = static_cast<PCoreD3DShader*>(compiled);
    EXPECT_NE(cloned, shader);
    ASSERT_EQ(cloned->passCount(), 2u);
    EXPECT_EQ(cloned->pass(1)->passState.zFunc, static_cast<uint32_t>(D3DCMP_GREATER));
    // The clone has its own shader and passes but points to the same vertex code record; the
    // program is shared and not copied along.
    EXPECT_EQ(cloned->pass(1)->vertexCode, shader->pass(1)->vertexCode);
    EXPECT_EQ(cloned->pass(0)->vertexParameterMap.count, shader->pass(0)->vertexParameterMap.count);
}

TEST_F(ShaderPassTest, OneShaderContextAtATime)
{
    PShaderContext* first = ri->createShaderContext(nullptr, 1);
    ASSERT_NE(first, nullptr);
    // While one context exists the interface gives no second one, and returns null instead of
    // replacing the first.
    EXPECT_EQ(ri->createShaderContext(nullptr, 1), nullptr);
    EXPECT_TRUE(ri->destroyShaderContext(first));
    // The context is already gone, so a second destroy reports false and has no other effect on
    // the next creation.
    EXPECT_FALSE(ri->destroyShaderContext(first));
    PShaderContext* second = ri->createShaderContext(nullptr, 2);
    ASSERT_NE(second, nullptr);
    // The second argument of createShaderContext is the pass mask.
    EXPECT_EQ(second->passMask(), 2u);
    EXPECT_TRUE(ri->destroyShaderContext(second));
}

TEST_F(ShaderPassTest, SceneFilesKeepThePassCount)
{
    PShaderGroup* shaderGroup = twoPassGroup();
    // The compiled shader has to exist before the save, because the D3DSHADER and D3DPASS elements
    // looked for below are written from it.
    ASSERT_NE(createCoreD3DShader(shaderGroup), nullptr);
    // The process id keeps test runs at the same time out of each other's directory.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tw_shader_pass_" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    {
        PFileStream stream("shaders.xml", root.c_str(), false);
        ASSERT_EQ(stream.status(), P_OK);
        ASSERT_EQ(saveDatabase(database, &stream, false), P_OK);
        // Closed before the file is read back, so that everything written is in it.
        stream.close();
    }
    std::ifstream in(root / "shaders.xml", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Removed as soon as the text is in memory, before a failing check below can end the test and
    // leave the directory behind.
    std::filesystem::remove_all(root);
    ASSERT_NE(text.find("<D3DSHADER"), std::string::npos);
    ASSERT_NE(text.find("<D3DPASS"), std::string::npos);

    // Loads the text into a new database and returns the result of loadDatabase. The identity is
    // set before loading, so the caller can delete the database even when the load fails. The lock
    // ends with the call, which leaves the database free to be locked again or deleted.
    auto load = [](const std::string& bytes, const char* name, uint32_t* identity) {
        *identity = PDatabase::create(name, nullptr, nullptr);
        void* copy = alignedMalloc16(bytes.size() + 1);
        std::memcpy(copy, bytes.data(), bytes.size());
        PMemoryStream stream(copy, static_cast<uint32_t>(bytes.size()), true, name);
        PDatabaseLock lock(*identity, false);
        PResult result = loadDatabase(lock.get(), &stream);
        // Services the load queue until it returns something other than 0. The limit of 1000 keeps
        // a load that never finishes from hanging the test, and a failed load skips the loop.
        for (int i = 0; i < 1000 && result == P_OK && PLoadQueue::service(false) == 0; ++i) {
        }
        return result;
    };
    uint32_t loaded = 0;
    ASSERT_EQ(load(text, "loadedShaders", &loaded), P_OK);
    {
        // The block ends the lock before deleteDatabase is called.
        PDatabaseLock lock(loaded, false);
        auto* loadedGroup = static_cast<PShaderGroup*>(lock->findObject("twoPasses"));
        ASSERT_NE(loadedGroup, nullptr);
        PShader* compiled = loadedGroup->firstCompiledShader();
        ASSERT_NE(compiled, nullptr);
        ASSERT_TRUE(compiled->isA(&PCoreD3DShader::s_typeRecord));
        EXPECT_EQ(static_cast<PCoreD3DShader*>(compiled)->passCount(), 2u);
    }
    PDatabase::deleteDatabase(loaded);

    // A pass without its state element is damaged data.
    std::string damaged = text;
    const size_t state = damaged.find("<D3DSTATE");
    ASSERT_NE(state, std::string::npos);
    // The 9 characters of the first "<D3DSTATE" are replaced, which turns the state of one pass
    // into another element and leaves the rest of the text as it was.
    damaged.replace(state, 9, "<D3DPASS");
    EXPECT_EQ(load(damaged, "damagedShaders", &loaded), P_ERR_CORRUPT_DATA);
    PDatabase::deleteDatabase(loaded);

    // A pass count no element of a sound file comes near is refused before passes are made for it.
    std::string inflated = text;
    // The search starts at the shader element, so a pass count in an earlier element, such as the
    // group's own, is not the one changed. The attribute is 13 characters long, the length
    // replaced below.
    const size_t count = inflated.find("passCount=\"2\"", inflated.find("<D3DSHADER"));
    ASSERT_NE(count, std::string::npos);
    inflated.replace(count, 13, "passCount=\"99999999\"");
    EXPECT_EQ(load(inflated, "inflatedShaders", &loaded), P_ERR_CORRUPT_DATA);
    PDatabase::deleteDatabase(loaded);
}

} // namespace
} // namespace shadertest
