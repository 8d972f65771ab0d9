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
    ASSERT_NE(h.createGameCamera, nullptr);
    ASSERT_NE(Startup::modules().createShaders, nullptr);
    h.createGameCamera(1200.0f);
    Camera* camera = gameCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->getZ(), 1200.0f);

    BgEffect::setCoverFactory([]() -> BgEffectCover* { return new SilentCover(); });
    ASSERT_TRUE(BgEffect::init());
    BgEffect::startCameraShake(2);
    EXPECT_TRUE(camera->shakeOn);
    EXPECT_FLOAT_EQ(camera->shakeX, 5.0f);
    BgEffect::update(0.016f);
    EXPECT_TRUE(camera->shakeOn);
    BgEffect::update(0.016f);
    EXPECT_FALSE(camera->shakeOn);
    BgEffect::shutdown();
    BgEffect::setCoverFactory(nullptr);

    h.destroyGameCamera();
    EXPECT_EQ(gameCamera(), nullptr);
}

}  // namespace
