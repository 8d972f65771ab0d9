// The presentation layer over a scratch application database in a temporary data folder: the
// engine started, render actions going to a recording render interface, the quad-mesh pool, the
// six layers, the sprite pools and two stand-in shader groups ("Passthrough", "SpriteShader").
// Helpers write sprite folders and fonts in the game's own formats.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DdsWriter.h"
#include "FontBaker.h"
#include "ShaderBuilder.h"
#include "SpriteAnimWriter.h"
#include "engine/core/PDatabase.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/utility/PEngineStartup.h"
#include "foundation/DataDigest.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/Presentation/BitmapFont.h"
#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/NewSpriteManager.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/QuadRenderer.h"
#include "foundation/Presentation/RenderWrappers.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/Presentation/SpriteAnimation.h"
#include "foundation/Presentation/TextureManager/TextureManager_v2.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"
#include "tests/fixtures/RecordingRenderInterface.h"
#include "tests/fixtures/ScratchFolder.h"

namespace presentationtest {

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A DDS picture of one colour.
inline void writeTexture(const std::string& path, uint32_t width, uint32_t height, uint8_t r = 255, uint8_t g = 255,
                         uint8_t b = 255, uint8_t a = 255)
{
    std::vector<uint8_t> rgba;
    for (uint32_t i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {r, g, b, a});
    writeBytes(path, ddswriter::encode(width, height, rgba));
}

// An animation of the play mode whose frames show the coord frames given, each for `duration`.
inline spriteanim::Animation animation(uint16_t mode, std::vector<int32_t> coords, float duration,
                                       uint16_t loopFrame = 0)
{
    spriteanim::Animation made;
    made.playMode = mode;
    made.loopFrame = loopFrame;
    for (int32_t c : coords) made.frames.push_back({c, duration});
    return made;
}

#ifdef TW_SOURCE_DIR
// The sprite programs (pass_vert, fullscreen_vert, pass_frag, sprite_frag) assembled from their
// sources in tools/, written as the shader archive holds them (res/shaders_win32/<name>.cg with its
// compiled .cgvpo / .cgfpo). False, with the assembler's message, when one does not assemble.
inline bool writeSpritePrograms(std::string* error)
{
    for (const char* name : {"pass_vert", "fullscreen_vert", "pass_frag", "sprite_frag"}) {
        std::ifstream in(std::string(TW_SOURCE_DIR) + "/tools/shader_builder/src/" + name + ".asm", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::vector<uint8_t> code = shaderbuilder::assemble(text, error);
        if (code.empty()) {
            *error = std::string(name) + ": " + *error;
            return false;
        }
        const bool vertex = std::string(name).find("vert") != std::string::npos;
        writeBytes(std::string("res/shaders_win32/") + name + ".cg", std::vector<uint8_t>(text.begin(), text.end()));
        writeBytes(std::string("res/shaders_win32/") + name + (vertex ? ".cgvpo" : ".cgfpo"), code);
    }
    return true;
}
#endif

struct SoundLog {
    static inline std::vector<std::string> played;
    static inline std::vector<int32_t> stopped;
    static int32_t play(const char* name)
    {
        played.emplace_back(name);
        return static_cast<int32_t>(played.size());
    }
    static void stop(int32_t handle) { stopped.push_back(handle); }
};

class PresentationTest : public testing::Test {
protected:
    static constexpr uint32_t QUADS = 128;
    // The quads the pool holds: a few for the drawing tests; a fixture showing whole sample screens
    // asks for the game's own pool.
    virtual uint32_t quadCapacity() const { return QUADS; }

    void SetUp() override
    {
        GameStateMachine::reset();
        ASSERT_EQ(ZEMA::initialize(), 0);
        setDataDigestTestEnabled(false);
        folder = twtest::enterScratchFolder("tw_presentation_", &previous);
        ZEMA::PResult result = 0;
        databaseId = ZEMA::PDatabase::create("appdb.hier", nullptr, &result);
        ASSERT_NE(databaseId, 0u);
        setPresentationDatabase(databaseId);
        ThreadedRenderInterfaceAction::setRenderInterface(&ri);
        {
            ZEMA::PDatabaseLock lock(databaseId, false);
            ASSERT_TRUE(lock);
            for (const char* name : {"Passthrough", "SpriteShader"}) {
                ZEMA::PShaderGroup* group = ZEMA::PShaderGroup::createNew(lock.get(), name, &result);
                ASSERT_NE(group, nullptr);
                group->setPassCount(1);
            }
            ShaderManager::setDefaultShader(lock.get(), "Passthrough");
            ASSERT_TRUE(QuadMeshPool::init(lock.get(), quadCapacity()));
            ASSERT_TRUE(createApplicationScenes(lock.get()));
        }
        initSpriteResourcePools();
        NewSpriteManager::init();
        SoundLog::played.clear();
        SoundLog::stopped.clear();
        presentationServices().playSoundEvent = &SoundLog::play;
        presentationServices().stopSoundEvent = &SoundLog::stop;
    }

    void TearDown() override
    {
        {
            ZEMA::PDatabaseLock lock(databaseId, false);
            BitmapTextPool::destroyAll();
            NewSpriteManager::shutdown();
            shutdownSpriteResourcePools();
            BitmapFont::releaseAll();
            QuadRenderer::destroyAll();
            QuadMeshPool::releaseAll();
            FullscreenQuadMeshPool::releaseAll();
            SceneBranchPool::releaseAll();
            Scene::releaseAll();
            ShaderManager::shutdown();
        }
        TextureManager_v2::dropUnreferenced();
        presentationServices() = PresentationServices{};
        ThreadedRenderInterfaceAction::clearQueue();
        ThreadedRenderInterfaceAction::setRenderInterface(nullptr);
        ZEMA::PDatabase::deleteDatabase(databaseId);
        setPresentationDatabase(0);
        twtest::leaveScratchFolder(folder, previous);
        setDataDigestTestEnabled(true);
        GameStateMachine::reset();
    }

    // A sprite folder: a sheet of 128 x 64 texels in four frames of 32 x 64, with the files given.
    std::string spriteFolder(const std::string& name, const std::vector<spriteanim::Animation>& animations,
                             const std::vector<std::string>& sounds = {}, int32_t parts = 1)
    {
        const std::string dir = "res/sprites/test/" + name + "/";
        writeTexture(dir + "sprite.dds", 128, 64);
        spriteanim::CoordSet coord;
        coord.sheetWidth = 128;
        coord.sheetHeight = 64;
        coord.partCount = parts;
        for (int32_t i = 0; i < 4; ++i) coord.frames.push_back({i, -i, 250, i * 32, 0, 32, 64});
        writeBytes(dir + "sprite.coord", spriteanim::encodeCoord(coord));
        writeBytes(dir + "sprite.anim", spriteanim::encodeAnim(animations));
        for (int32_t p = 0; p + 1 < parts; ++p)
            writeBytes(dir + std::to_string(p) + ".anim", spriteanim::encodeAnim(animations));
        if (!sounds.empty()) writeBytes(dir + "sprite.sound", spriteanim::encodeSound(sounds));
        return dir;
    }

    // A font baked from DejaVu Sans at 16 pixels into res/fonts/<name>/.
    std::string bakeFont(const std::string& name)
    {
        fontbaker::BakedFont font;
        std::string error;
        EXPECT_TRUE(fontbaker::bake("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 16, {{33, 126}}, &font, &error))
            << error;
        const std::string dir = "res/fonts/" + name;
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(fontbaker::writeFolder(font, dir));
        return dir + "/font.dds";
    }

    ZEMA::Testing::RecordingRenderInterface ri;
    uint32_t databaseId = 0;
    std::filesystem::path previous, folder;
};

} // namespace presentationtest
