// The map's hold on the game camera, over a camera made by the application's hooks (no window).
#include <gtest/gtest.h>

#include <string>

#include "engine/scene/PCameraNode.h"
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

// A 16:10 window shows the frame in its middle rows: the HUD's frame is the frame's, beginning at its
// first row, and the pointer over it reads as over a 16:9 window.
TEST_F(GameCameraBridge, TheHudsFrameIsTheFramesRowsOfAWindowTallerThan16To9)
{
    struct Case {
        int32_t width, height;
        float hudHeight;
        float windowX, windowY, hudX, hudY;
    };
    const Case cases[] = {
        {1280, 720, 1080.0f, 640.0f, 0.0f, 960.0f, 0.0f},
        {1280, 720, 1080.0f, 1280.0f, 720.0f, 1920.0f, 1080.0f},
        {1280, 800, 1080.0f, 640.0f, 40.0f, 960.0f, 0.0f},
        {1280, 800, 1080.0f, 1280.0f, 760.0f, 1920.0f, 1080.0f},
        {1280, 800, 1080.0f, 0.0f, 0.0f, 0.0f, -60.0f},   // the black rows above the frame
    };
    for (const Case& c : cases) {
        const float aspect = static_cast<float>(c.width) / static_cast<float>(c.height);
        ZEMA::PCameraNode main{nullptr, "camera"}, hudFixed{nullptr, "hudCameraFixed"}, hudMoving{nullptr, "hudCameraMoving"};
        for (ZEMA::PCameraNode* node : {&main, &hudFixed, &hudMoving}) {
            node->setAspect(aspect);
            node->setNearPlane(100.0f);
            node->setFarPlane(10000.0f);
            node->localMatrix.at(2, 3) = IEngine::frameDistance(node->fov, aspect);
            ZEMA::PNode::updateWorldMatrix(node);
            node->updateViewMatrices();
        }
        camera->attach(&main, &hudFixed, &hudMoving, static_cast<float>(c.width), static_cast<float>(c.height));
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_NEAR(MapGameCamera::hudViewWidth(), 1920.0f, 0.5f) << what;
        EXPECT_NEAR(MapGameCamera::hudViewHeight(), c.hudHeight, 0.5f) << what;
        float x = 0, y = 0;
        ASSERT_TRUE(MapGameCamera::windowToHud(c.windowX, c.windowY, c.width, c.height, x, y));
        EXPECT_NEAR(x, c.hudX, 0.5f) << what;
        EXPECT_NEAR(y, c.hudY, 0.5f) << what;
        camera->attach(nullptr, nullptr, nullptr, 0.0f, 0.0f);
    }
}

}  // namespace
