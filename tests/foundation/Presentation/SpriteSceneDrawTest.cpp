// A sprite scene drawn through the engine onto the software device: the shader programs built from
// the shader assembly by the shader manager, two sprites (one picture, one animated sheet, half
// transparent) under the world layer, the frame compared with a stored picture. When they differ, the
// frame is written next to the test's log.
#include <Cg/cgD3D9.h>

#include <cmath>

#include "PresentationFixture.h"
#include "ShaderBuilder.h"
#include "d3d9.h"
#include "engine/core/PDatabase.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PRootNode.h"
#include "foundation/Presentation/Sprite.h"
#include "tests/fixtures/PngPicture.h"
#include "tests/fixtures/SoftwareDevice.h"
#include "windows.h"

namespace presentationtest {
namespace {

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 90;

class SpriteSceneDrawTest : public PresentationTest {
protected:
    void SetUp() override
    {
        PresentationTest::SetUp();
        ASSERT_TRUE(screen.open("SpriteSceneWindow", "sprites", kWidth, kHeight));
        renderInterface = screen.renderInterface;
        ThreadedRenderInterfaceAction::setRenderInterface(renderInterface);
    }

    void TearDown() override
    {
        PresentationTest::TearDown();
        screen.close();
    }

    // The four sprite programs from their assembly, through the shader manager, in place of the
    // fixture's empty groups.
    void buildShaders()
    {
        std::string error;
        ASSERT_TRUE(writeSpritePrograms(&error)) << error;
        ZEMA::PDatabaseLock lock(databaseId, false);
        for (const char* name : {"Passthrough", "SpriteShader"}) {
            ZEMA::PObject* old = lock->findObject(name);
            delete old;
        }
        const char* folder = "res/shaders_win32";
        ASSERT_NE(ShaderManager::createSinglePassShader(lock.get(), "Passthrough", "pass_vert.cg", "main",
                                                        "pass_frag.cg", "main", folder),
                  nullptr);
        ASSERT_NE(ShaderManager::createSinglePassShader(lock.get(), "SpriteShader", "pass_vert.cg", "main",
                                                        "sprite_frag.cg", "main", folder),
                  nullptr);
        EXPECT_EQ(ShaderManager::createSinglePassShader(lock.get(), "Missing", "none.cg", "main", "pass_frag.cg",
                                                        "main", folder),
                  nullptr);
        EXPECT_EQ(ShaderManager::pendingCount(), 2u);
        ShaderManager::compilePendingShaders();
        EXPECT_EQ(ShaderManager::pendingCount(), 0u);
        ShaderManager::setDefaultShader(lock.get(), "Passthrough");
    }

    // The fixed HUD camera of the application: the 1920 x 1080 frame, one unit a pixel at z = 0.
    ZEMA::PCameraNode* hudCamera()
    {
        ZEMA::PDatabaseLock lock(databaseId, false);
        ZEMA::PResult result = 0;
        auto* camera = static_cast<ZEMA::PCameraNode*>(
            lock->createNewObject(&ZEMA::PCameraNode::s_typeRecord, "hudCameraFixed", &result));
        camera->setIsPerspective(true);
        camera->setAspect(16.0f / 9.0f);
        camera->setNearPlane(100.0f);
        camera->setFarPlane(10000.0f);
        camera->localMatrix.identity();
        camera->localMatrix.at(0, 3) = 960.0f;
        camera->localMatrix.at(1, 3) = -540.0f;
        camera->localMatrix.at(2, 3) = 540.0f / std::tan(camera->fov * 3.14159265f / 360.0f);
        return camera;
    }

    twtest::SoftwareDevice screen;
    ZEMA::PCoreD3DRenderInterface* renderInterface = nullptr;
};

TEST_F(SpriteSceneDrawTest, TwoSpritesOnTheSoftwareDevice)
{
    buildShaders();
    writeTexture("res/sprites/test/red/sprite.dds", 8, 8, 230, 40, 40);
    // A sheet of two frames: green on the left, blue on the right; the animation shows the blue one.
    {
        std::vector<uint8_t> rgba;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                rgba.insert(rgba.end(), {uint8_t(0), uint8_t(x < 16 ? 200 : 0), uint8_t(x < 16 ? 0 : 220), uint8_t(255)});
        writeBytes("res/sprites/test/sheet/sprite.dds", ddswriter::encode(32, 16, rgba));
        spriteanim::CoordSet coord;
        coord.sheetWidth = 32;
        coord.sheetHeight = 16;
        coord.frames = {{0, 0, 0, 0, 0, 16, 16}, {0, 0, 0, 16, 0, 16, 16}};
        writeBytes("res/sprites/test/sheet/sprite.coord", spriteanim::encodeCoord(coord));
        writeBytes("res/sprites/test/sheet/sprite.anim", spriteanim::encodeAnim({animation(2, {1}, 1.0f)}));
    }
    Sprite* red = NewSpriteManager::createSprite("res/sprites/test/red/sprite.dds", 300, 200, 1, true);
    Sprite* sheet = NewSpriteManager::createSprite("res/sprites/test/sheet/sprite.dds", 1000, 500, 2, true);
    ASSERT_NE(red, nullptr);
    ASSERT_NE(sheet, nullptr);
    red->setScale(60, 40);     // 480 x 320 pixels of the frame
    sheet->setScale(30, 30);   // 480 x 480
    sheet->setColor(1, 1, 1, 0.5f);
    NewSpriteManager::updateAll();

    ZEMA::PCameraNode* camera = hudCamera();
    renderInterface->setViewport(0, 0, kWidth, kHeight);
    renderInterface->setClearColour(0.1f, 0.1f, 0.1f, 1.0f);
    ASSERT_TRUE(renderInterface->beginScene(ZEMA::PRenderInterface::CLEAR_COLOUR | ZEMA::PRenderInterface::CLEAR_DEPTH));
    EXPECT_EQ(renderSceneFast(camera, renderInterface, worldScene->root), 0);
    ASSERT_TRUE(renderInterface->endScene());

    std::vector<uint8_t> frame;
    ASSERT_TRUE(screen.readFrame(&frame));

    const std::string expectedPath = std::string(TW_SOURCE_DIR) + "/tests/foundation/Presentation/expected/sprite_scene.png";
    const std::string actual = (previous / "sprite_scene_actual.png").string();
    const std::string failure = twtest::compareWithStoredPng(expectedPath, actual, frame, kWidth, kHeight, 6, 40);
    EXPECT_TRUE(failure.empty()) << failure;
}

} // namespace
} // namespace presentationtest
