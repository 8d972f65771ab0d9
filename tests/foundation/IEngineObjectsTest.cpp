// The application database's named engine objects: a compiled program loaded once per path, a shader
// group found again by name, render targets named apart and clamped.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "StateTestSupport.h"
#include "d3dx9shader.h"
#include "engine/core/PDatabase.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderProgram.h"
#include "engine/materials/PTexelFormat.h"
#include "engine/materials/PTexture.h"
#include "engine/utility/PEngineStartup.h"
#include "foundation/DataDigest.h"
#include "foundation/IEngine.h"
#include "tests/fixtures/HeadlessShell.h"

namespace {

// Assembles shader source into byte code and writes it to the path, making the parent folders
// first. The ASSERT needs a void function and on failure returns only from this helper, not from
// the test that called it.
void writeProgram(const std::string& path, const char* text)
{
    LPD3DXBUFFER code = nullptr;
    ASSERT_EQ(D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr), S_OK);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before a caller loads it. The bytes come straight from the buffer, which
    // must therefore be released only afterwards.
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(code->GetBufferPointer()),
                                               static_cast<std::streamsize>(code->GetBufferSize()));
    code->Release();
}

TEST(IEngineObjects, ProgramsLoadOnceGroupsAreFoundByNameAndTargetsAreNamedApart)
{
    // mkdtemp writes the folder's real name over the X's, so this has to be a writable array; the
    // same array later names the folder to enter and to remove.
    char pattern[] = "/tmp/tw_objects_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(pattern);
    setDataDigestTestEnabled(false);
    ASSERT_EQ(ZEMA::initialize(), ZEMA::P_OK);
    {
        // The inner scope destroys the application before the engine is terminated below.
        twtest::HeadlessApplication application;
        ZEMA::PResult result = ZEMA::P_OK;
        application.applicationDatabase = ZEMA::PDatabase::create("appdb.hier", nullptr, &result);
        ASSERT_NE(application.applicationDatabase, 0u);

        writeProgram("res/shaders/quad.vpo", "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n");
        writeProgram("res/shaders/quad.fpo", "ps_3_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n");
        // Starts at -1 so that the 0 expected after the first load must have been written by the
        // call.
        int32_t code = -1;
        ZEMA::PShaderProgram* vertex = application.loadObjectByPath("./res\\shaders\\quad.vpo", 1, &code);
        ASSERT_NE(vertex, nullptr) << code;
        EXPECT_EQ(code, 0);
        // The second call finds the program by its normalised name and never reads the file again.
        std::filesystem::remove("res/shaders/quad.vpo");
        EXPECT_EQ(application.loadObjectByPath("res/shaders/quad.vpo", 1), vertex);
        ZEMA::PShaderProgram* pixel = application.loadObjectByPath("res/shaders/quad.fpo", 2);
        ASSERT_NE(pixel, nullptr);
        // The two loads before this one were given no code, so it still holds 0 and the 10 can
        // only come from this failure.
        EXPECT_EQ(application.loadObjectByPath("res/shaders/missing.fpo", 2, &code), nullptr);
        EXPECT_EQ(code, 10);

        ZEMA::PShaderGroup* group = application.getShaderGroup("QuadGroup", vertex, pixel);
        ASSERT_NE(group, nullptr);
        // With both programs null, the group can only come from the lookup by name.
        EXPECT_EQ(application.getShaderGroup("QuadGroup", nullptr, nullptr), group);
        EXPECT_NE(application.createShaderInstance("QuadInstance", group), nullptr);

        const uint32_t format = ZEMA::findTexelFormat("u8x4");
        ZEMA::PTexture* first = application.createRenderTarget(64, 32, format, ZEMA::PTexture::FILTER_NEAREST);
        // Same arguments as the first target, so the names must be told apart by the call itself.
        ZEMA::PTexture* second = application.createRenderTarget(64, 32, format, ZEMA::PTexture::FILTER_NEAREST);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(std::string(first->getName()), std::string(second->getName()));
        // Searching backwards from position 0 can match only at the start: 0 means the name begins
        // with the prefix.
        EXPECT_EQ(std::string(first->getName()).rfind("RenderTarget", 0), 0u);

        ZEMA::PDatabase::deleteDatabase(application.applicationDatabase);
        application.applicationDatabase = 0;
    }
    ZEMA::terminate();
    setDataDigestTestEnabled(true);
    // The working folder is process-wide, so it is put back for later tests, and before the
    // temporary folder is removed.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(pattern);
}

}  // namespace
