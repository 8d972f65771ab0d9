// A picture-form scene actor drawn through the engine onto the software device: the picture on its
// world quad, centred on the frame; the frame is compared with a stored picture and written out when
// they differ.
#include <Cg/cgD3D9.h>

#include <cmath>
#include <cstring>

#include "DdsWriter.h"
#include "foundation/Effects/SceneActor.h"
#include "foundation/Presentation/RenderWrappers.h"
#include "DrawnFrame.h"
#include "d3d9.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/scene/PRootNode.h"
#include "tests/fixtures/SoftwareDevice.h"
#include "windows.h"

namespace effectstest {
namespace {

// One twelfth of the 1920 x 1080 frame in each direction, so the proportions match and the 640 x
// 320 picture covers about 53 x 27 pixels.
constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 90;

class SceneActorDrawTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        ASSERT_TRUE(screen.open("SceneActorWindow", "actor", kWidth, kHeight));
        device3d = screen.renderInterface;
        // The device is handed over in two places, the threaded render actions and the effect
        // code, and both need it before any resource is made.
        ThreadedRenderInterfaceAction::setRenderInterface(device3d);
        setFxRenderInterface(device3d);

        // The program files have to be on disk before the shader that names them is compiled
        // below.
        writeProgram("res/shaders_win32", "pass_vert", builderProgram("pass_vert"), true);
        writeProgram("res/shaders_win32", "pass_frag", builderProgram("pass_frag"), false);
        // The lock is held to the end of SetUp, because the shader, the quad pool and the scenes
        // are all created through it.
        ZEMA::PDatabaseLock lock(databaseId, false);
        ASSERT_NE(ShaderManager::createSinglePassShader(lock.get(), "Passthrough", "pass_vert.cg", "main",
                                                        "pass_frag.cg", "main", "res/shaders_win32"),
                  nullptr);
        // Compiles now, so that the shader is ready before the first actor is drawn.
        ShaderManager::compilePendingShaders();
        ASSERT_TRUE(QuadMeshPool::init(lock.get(), 4));
        ASSERT_TRUE(createApplicationScenes(lock.get()));
    }

    void TearDown() override
    {
        // Actors go first, since their quads come from the pool and hang in the world scene, both
        // of which are released next.
        SceneActorPool::releaseAll();
        {
            ZEMA::PDatabaseLock lock(databaseId, false);
            QuadMeshPool::releaseAll();
            Scene::releaseAll();
        }
        EffectsTest::TearDown();
        // The window closes last, so the device outlives everything the base fixture still has to
        // let go.
        screen.close();
    }

    twtest::SoftwareDevice screen;
    // Borrowed from screen, so it is usable only between open and close.
    ZEMA::PCoreD3DRenderInterface* device3d = nullptr;
};

TEST_F(SceneActorDrawTest, PictureFormOnTheSoftwareDevice)
{
    // A picture of 8 x 4 texels: red on the left half, blue on the right.
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            rgba.insert(rgba.end(), {uint8_t(x < 4 ? 220 : 20), uint8_t(30), uint8_t(x < 4 ? 20 : 220), uint8_t(255)});
    const std::vector<uint8_t> dds = ddswriter::encode(8, 4, rgba);
    writeText("res/maps/testarea/map_plain/map.dds", std::string(dds.begin(), dds.end()));
    // No scene file is written for testarea, so load falls back to the picture form and quad is
    // set.
    SceneActor* actor = SceneActorPool::load("res/maps/testarea/map_plain/map.dds", 0, 0);
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(actor->quad, nullptr);
    actor->setScale(80.0f, 80.0f);      // 640 x 320 units
    actor->setPosition(960.0f, 540.0f);  // centred on the 1920 x 1080 frame

    ZEMA::PCameraNode* camera = frameCamera(databaseId, "actorCamera");
    device3d->setViewport(0, 0, kWidth, kHeight);
    // Dark grey differs from both picture colours, so the edges of the quad show up in the
    // comparison.
    device3d->setClearColour(0.1f, 0.1f, 0.1f, 1.0f);
    ASSERT_TRUE(device3d->beginScene(ZEMA::PRenderInterface::CLEAR_COLOUR | ZEMA::PRenderInterface::CLEAR_DEPTH));
    // The actor is not passed in: it is drawn because its quad belongs to the world scene's tree.
    EXPECT_EQ(renderSceneFast(camera, device3d, worldScene->root), 0);
    ASSERT_TRUE(device3d->endScene());

    std::vector<uint8_t> frame;
    ASSERT_TRUE(screen.readFrame(&frame));

    expectStoredFrame(frame, "scene_actor_picture", kWidth, kHeight, previous);
}

} // namespace
} // namespace effectstest
