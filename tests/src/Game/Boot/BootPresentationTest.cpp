/*
 * Checks that the boot code joins the background effect to the game camera and to a real drawn
 * cover. The first test installs the hooks, makes a camera through them and watches a shake reach
 * it; the second builds the quad cover and records what it draws. Cover factory, camera and render
 * interface are shared by the process, so each test takes back those it set.
 */
#include <gtest/gtest.h>

#include "foundation/BgEffect.h"
#include "foundation/Camera/Camera.h"
#include "foundation/IEngine.h"
#include "foundation/Startup/StartupSequence.h"
#include "src/Game/Boot/BootPresentation.h"

namespace {

class SilentCover : public BgEffectCover {
public:
    bool lock() override { return true; }
    void unlock() override {}
    void setVisible(bool) override {}
    void setGain(float, float, float, float) override {}
    void render(ZEMA::PRenderInterface*) override {}
};

TEST(BootPresentation, CameraHooksAndTheBackgroundShakeReachTheGameCamera)
{
    installBootPresentation();
    IEngine::Hooks& h = IEngine::hooks();
    // Asserted, not merely expected, because the hook is called through this pointer just below.
    ASSERT_NE(h.createGameCamera, nullptr);
    ASSERT_NE(Startup::modules().createShaders, nullptr);
    h.createGameCamera(1200.0f);
    Camera* camera = gameCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->getZ(), 1200.0f);

    BgEffect::setCoverFactory([]() -> BgEffectCover* { return new SilentCover(); });
    ASSERT_TRUE(BgEffect::init());
    // With 2 asked for, the shake is on before any update, outlasts the first and is off after the
    // second.
    BgEffect::startCameraShake(2);
    EXPECT_TRUE(camera->shakeOn);
    EXPECT_FLOAT_EQ(camera->shakeX, 5.0f);
    BgEffect::update(0.016f);
    EXPECT_TRUE(camera->shakeOn);
    BgEffect::update(0.016f);
    EXPECT_FALSE(camera->shakeOn);
    // The effect shuts down while the camera it shook still exists.
    BgEffect::shutdown();
    BgEffect::setCoverFactory(nullptr);

    h.destroyGameCamera();
    EXPECT_EQ(gameCamera(), nullptr);
}

}  // namespace

#include "engine/utility/PEngineStartup.h"
#include "foundation/DataDigest.h"
#include "foundation/Presentation/QuadRenderer.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"
#include "src/Game/Boot/BgEffectQuad.h"
#include "tests/fixtures/RecordingRenderInterface.h"

namespace {

// The cover is built without shader files (the group cannot be made, the quad still is), shows and
// hides with the fade and draws its scene in the default target with the depth test off.
TEST(BgEffectQuad, CoverFollowsTheFadeAndDrawsItsScene)
{
    ASSERT_EQ(ZEMA::initialize(), 0);
    setDataDigestTestEnabled(false);
    ZEMA::Testing::RecordingRenderInterface ri;
    ThreadedRenderInterfaceAction::setRenderInterface(&ri);
    // Only differences count, so quads already in use do not matter: one more after init, the same
    // number again after shutdown.
    const uint32_t quadsBefore = QuadRenderer::used();

    BgEffect::setCoverFactory(&createBgEffectQuad);
    ASSERT_TRUE(BgEffect::init());
    EXPECT_EQ(QuadRenderer::used(), quadsBefore + 1);
    BgEffect::fadeToColour(1.0f, 0.0f, 0.0f, 0.0f, false);
    EXPECT_TRUE(BgEffect::isCovered());
    BgEffect::update(0.016f);
    // Emptied so that the depth test call found below can only come from this render.
    ri.calls.clear();
    BgEffect::render(&ri);
    EXPECT_FALSE(ri.callsNamed("setDepthTest").empty());
    BgEffect::fadeFromColour(0.0f, 0.0f, 0.0f, 0.0f, false, false);
    BgEffect::update(0.016f);
    EXPECT_TRUE(BgEffect::isClear());

    BgEffect::shutdown();
    EXPECT_EQ(QuadRenderer::used(), quadsBefore);
    BgEffect::setCoverFactory(nullptr);
    // The recorder is a local object, so its pointer must be withdrawn before the test returns;
    // the queue is emptied first.
    ThreadedRenderInterfaceAction::clearQueue();
    ThreadedRenderInterfaceAction::setRenderInterface(nullptr);
    Scene::releaseAll();
    setDataDigestTestEnabled(true);
}

}  // namespace
