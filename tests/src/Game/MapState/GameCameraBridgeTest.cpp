// The map's hold on the game camera, over a camera made by the application's hooks (no window).
#include <gtest/gtest.h>

#include "foundation/Camera/Camera.h"
#include "foundation/IEngine.h"
#include "src/Game/MapState/view/GameCameraBridge.h"

namespace {

struct Point {
    float x, y;
};
float pointX(const void* p) { return static_cast<const Point*>(p)->x; }
float pointY(const void* p) { return static_cast<const Point*>(p)->y; }

class GameCameraBridge : public testing::Test {
protected:
    void SetUp() override
    {
        installGameCameraHooks();
        IEngine::hooks().createGameCamera(1000.0f);
        camera = gameCamera();
        ASSERT_NE(camera, nullptr);
    }
    void TearDown() override
    {
        MapGameCamera::follow(nullptr, nullptr, nullptr);
        IEngine::hooks().destroyGameCamera();
    }
    Camera* camera = nullptr;
};

TEST_F(GameCameraBridge, FollowsThroughTheReadersAndFollowingIsNoMove)
{
    Point hero{300.0f, 200.0f};
    MapGameCamera::follow(&hero, &pointX, &pointY);
    ASSERT_NE(camera->followTarget, nullptr);
    hero.x = 640.0f;
    EXPECT_FLOAT_EQ(camera->followTarget->getX(), 640.0f);
    EXPECT_FLOAT_EQ(camera->followTarget->getY(), 200.0f);
    // Following alone leaves the script's "camera moving" wait free; a queued glide holds it.
    camera->following = true;
    EXPECT_FALSE(MapGameCamera::isPlayingMove());
    MapGameCamera::moveDepthBy(50.0f, 1.0f);
    EXPECT_TRUE(MapGameCamera::isPlayingMove());

    MapGameCamera::follow(nullptr, &pointX, &pointY);
    EXPECT_EQ(camera->followTarget, nullptr);
}

TEST_F(GameCameraBridge, DepthIsTheFollowOffsetAndAFitClearsIt)
{
    MapGameCamera::setDepth(120.0f, 0.0f);
    EXPECT_FLOAT_EQ(camera->offset.z, 120.0f);
    EXPECT_FLOAT_EQ(MapGameCamera::depth(), 120.0f);

    MapGameCamera::fitToPicture(2048.0f, 1152.0f);
    EXPECT_FLOAT_EQ(camera->offset.z, 0.0f);
    EXPECT_FLOAT_EQ(MapGameCamera::depth(), 0.0f);
    float left = 0, top = 0, right = 0, bottom = 0;
    MapGameCamera::getBounds(left, top, right, bottom);
    EXPECT_FLOAT_EQ(right - left, 2048.0f);
    EXPECT_FLOAT_EQ(bottom - top, 1152.0f);
    // The map's HUD stands in place, not slid out as the battle leaves it.
    EXPECT_EQ(hudSlideState, 1);
}

}  // namespace
