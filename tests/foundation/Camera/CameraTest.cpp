/*
 * Drives Camera by queueing moves, setting targets or bounds and stepping time with update, then
 * compares the resulting pixel position and the matrices of the attached camera nodes. The fixture
 * attaches three nodes and backs the camera off until 1080 pixels of height are visible, so test
 * coordinates are plain screen pixels. Camera positions count y downwards while the node matrices
 * hold it negated, so a y of 540 shows up as -540. The HUD slide variables live outside the
 * camera, so the fixture resets them before each test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/PCameraNode.h"
#include "foundation/Camera/Camera.h"

namespace {

// A follow target that the test moves by writing x and y between updates.
struct Point : CameraTrackable {
    float x = 0.0f, y = 0.0f;
    float getX() const override { return x; }
    float getY() const override { return y; }
};

// Keeps the last position it was given, so a test can read where the camera put it.
struct Backdrop : CameraSceneActor {
    float width, height, x = 0.0f, y = 0.0f;
    Backdrop(float w, float h) : width(w), height(h) {}
    float getWidth() const override { return width; }
    float getHeight() const override { return height; }
    void setPosition(float px, float py) override { x = px; y = py; }
};

// A 16:9 main camera whose picture plane shows exactly 1920 x 1080 pixels.
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main.setAspect(1920.0f / 1080.0f);
        hudFixed.setAspect(1920.0f / 1080.0f);
        hudMoving.setAspect(1920.0f / 1080.0f);
        camera.attach(&main, &hudFixed, &hudMoving, 1920.0f, 1080.0f);
        // The returned distance has to be positive. A failed assertion here also keeps the test
        // body from running on a camera without a usable view.
        const float distance = camera.setVisibleHeight(1080.0f);
        ASSERT_GT(distance, 0.0f);
        ZEMA::PNode::updateWorldMatrix(&main);
        main.updateViewMatrices();
        // Neither 0, the value during which the slide test keeps stepping, nor 1, the value it
        // ends on. The amount 0.6 is where a finished slide rests.
        hudSlideState = -1;
        hudSlideAmount = 0.6f;
    }

    void runUpdates(int count, float dt)
    {
        for (int i = 0; i < count; ++i) camera.update(dt);
    }

    ZEMA::PCameraNode main{nullptr, "camera"};
    ZEMA::PCameraNode hudFixed{nullptr, "hudCameraFixed"};
    ZEMA::PCameraNode hudMoving{nullptr, "hudCameraMoving"};
    Camera camera;
};

TEST(CameraSpeed, ModesGivePixelsPerSecond)
{
    // The speeds are proportional to the mode at 9.375 pixels per second per unit: 32 * 9.375 =
    // 300 and 30 * 9.375 = 281.25. Mode 0 therefore stands still.
    const struct {
        float mode, speed;
    } cases[] = {{32.0f, 300.0f}, {30.0f, 281.25f}, {64.0f, 600.0f}, {128.0f, 1200.0f}, {0.0f, 0.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(Camera::speedOf(c.mode), c.speed) << c.mode;
}

TEST_F(CameraTest, GlideOfSixHundredPixelsTakesOneSecondAndEndsExactly)
{
    camera.setPosition(960.0f, 540.0f);
    // No speed has been set, so this runs at the default: 600 pixels in 1 second is 600 pixels per
    // second, the speed of mode 64.
    camera.movePosition(1560.0f, 540.0f, 0.0f);
    ASSERT_EQ(camera.queued, 1);
    EXPECT_FLOAT_EQ(camera.ring[camera.head].duration, 1.0f);
    // The position trails the summed time by one step: three updates of 0.25 show the glide at 0,
    // 0.25 and 0.5 seconds. That is why the halfway point is expected here and the end only after
    // the fifth update.
    runUpdates(3, 0.25f);
    EXPECT_FLOAT_EQ(camera.position.x, 960.0f + 600.0f * 0.5f);
    EXPECT_TRUE(camera.isMoving());
    runUpdates(1, 0.25f);
    EXPECT_TRUE(camera.isMoving());
    runUpdates(1, 0.25f);
    EXPECT_FLOAT_EQ(camera.position.x, 1560.0f);
    EXPECT_FLOAT_EQ(camera.position.y, 540.0f);
    EXPECT_FALSE(camera.isMoving());
}

TEST_F(CameraTest, InstantModeReachesTheTargetInTheNextUpdateAndZeroSpeedQueuesNothing)
{
    camera.setPosition(100.0f, 100.0f);
    camera.setMoveSpeed(Camera::INSTANT_MODE);
    camera.movePosition(700.0f, 300.0f, 0.0f);
    // One short update both reaches the target and retires the move, unlike a glide, which needs
    // an update for its starting point.
    camera.update(0.016f);
    EXPECT_FLOAT_EQ(camera.position.x, 700.0f);
    EXPECT_FLOAT_EQ(camera.position.y, 300.0f);
    EXPECT_FALSE(camera.isMoving());

    // At zero speed a move would never end, so it has to be refused instead of blocking the queue.
    camera.setMoveSpeed(0.0f);
    camera.movePosition(10.0f, 10.0f, 0.0f);
    EXPECT_EQ(camera.queued, 0);
}

TEST_F(CameraTest, SeventeenthMoveOfAFrameIsDroppedAndMovesChain)
{
    camera.setPosition(0.0f, 0.0f);
    // No update runs between the calls, so no slot is freed. The ring takes the moves to 100 up to
    // 1600, and the one to 1700 finds it full.
    for (int i = 1; i <= 17; ++i) camera.movePosition(100.0f * i, 0.0f, 0.0f);
    EXPECT_EQ(camera.queued, Camera::RING_SIZE);
    // Each move starts where the one before it ends.
    for (int i = 1; i < Camera::RING_SIZE; ++i) EXPECT_FLOAT_EQ(camera.ring[i].start.x, camera.ring[i - 1].end.x);
    EXPECT_FLOAT_EQ(camera.ring[Camera::RING_SIZE - 1].end.x, 1600.0f);
}

TEST_F(CameraTest, TimedMovesOfDepthAndTurn)
{
    const float z = camera.getZ();
    // moveBy takes an offset in depth while moveTo takes an absolute depth, so the three moves go
    // back 100, turn in place, and return to z.
    camera.moveBy(-100.0f, 0.5f);
    camera.queueMoveBy(ZEMA::PVector4{0.0f, 0.0f, 0.0f, 0.0f}, 0.5f, 90.0f);
    camera.moveTo(z, 0.5f);
    ASSERT_EQ(camera.queued, 3);
    // The second move starts from the planned end of the first, although no update has run yet and
    // the camera is still at z.
    EXPECT_FLOAT_EQ(camera.ring[1].start.z, z - 100.0f);
    // Two updates show the first move at 0.25 of its 0.5 seconds, half of -100. The third update
    // completes it, and the next three do the same for the turn.
    runUpdates(2, 0.25f);
    EXPECT_FLOAT_EQ(camera.getZ(), z - 50.0f);
    runUpdates(1, 0.25f);
    EXPECT_FLOAT_EQ(camera.getZ(), z - 100.0f);
    runUpdates(3, 0.25f);
    EXPECT_FLOAT_EQ(camera.angle, 90.0f);
    runUpdates(4, 0.25f);
    EXPECT_FLOAT_EQ(camera.getZ(), z);
    EXPECT_FALSE(camera.isMoving());
}

TEST_F(CameraTest, FollowMovesAtTheModeSpeedAndSnapsWhenClose)
{
    // Bounds this wide keep clamping out of the result, so only the follow speed decides the
    // position.
    camera.setBounds(-10000.0f, -10000.0f, 10000.0f, 10000.0f);
    camera.setPosition(1000.0f, 1000.0f);
    Point point;
    point.x = 1100.0f;
    point.y = 1000.0f;
    camera.setFollowTarget(&point);
    camera.update(0.1f);
    // The gap of 100 is larger than the step of 600 * 0.1 = 60, so the camera stops at 1060 and is
    // still moving.
    EXPECT_NEAR(camera.position.x, 1000.0f + 600.0f * 0.1f, 1e-3f);
    EXPECT_TRUE(camera.isMoving());

    camera.setPosition(1000.0f, 1000.0f);
    // Half a pixel is less than one step, so the camera must land on the target instead of passing
    // it.
    point.x = 1000.5f;
    camera.update(0.1f);
    EXPECT_FLOAT_EQ(camera.position.x, 1000.5f);
    EXPECT_FALSE(camera.isMoving());
}

TEST_F(CameraTest, BoundsKeepTheViewInside)
{
    // The bounds are exactly one screen, so the only centre that keeps the view inside is 960,
    // whatever x is asked for.
    camera.setBounds(0.0f, 0.0f, 1920.0f, 1080.0f);
    for (float x : {0.0f, 500.0f, 5000.0f}) {
        float cx = x, cy = 540.0f;
        camera.clampToBounds(&cx, &cy);
        EXPECT_NEAR(camera.visibleWidth, 1920.0f, 0.5f);
        EXPECT_NEAR(cx, 960.0f, 0.5f) << x;
    }
    // With 3000 pixels of width and half a screen of 960, the centre may range from 960 to 3000 -
    // 960 = 2040. The cases lie below, inside and above that range.
    camera.setBounds(0.0f, 0.0f, 3000.0f, 1080.0f);
    const struct {
        float in, out;
    } cases[] = {{0.0f, 960.0f}, {1500.0f, 1500.0f}, {2900.0f, 2040.0f}};
    for (const auto& c : cases) {
        float cx = c.in, cy = 540.0f;
        camera.clampToBounds(&cx, &cy);
        EXPECT_NEAR(cx, c.out, 0.5f) << c.in;
    }
}

TEST_F(CameraTest, SmallBoundsWidenToTheScreen)
{
    camera.setPosition(5000.0f, -900.0f);
    // Each side smaller than the screen grows about its own centre: 500 - 960 = -460 and 500 + 960
    // = 1460 across, 250 - 540 = -290 and 250 + 540 = 790 down. The position set before is then
    // pulled to the nearest edge of the widened rectangle.
    camera.setBounds(0.0f, 0.0f, 1000.0f, 500.0f);
    EXPECT_FLOAT_EQ(camera.bounds[0], -460.0f);
    EXPECT_FLOAT_EQ(camera.bounds[2], 1460.0f);
    EXPECT_FLOAT_EQ(camera.bounds[1], -290.0f);
    EXPECT_FLOAT_EQ(camera.bounds[3], 790.0f);
    EXPECT_FLOAT_EQ(camera.position.x, 1460.0f);
    EXPECT_FLOAT_EQ(camera.position.y, -290.0f);
}

TEST_F(CameraTest, HudSlideEndsInAndThenTheMovingHudSitsAtTheAppliedPoint)
{
    hudSlideState = 0;
    hudSlideAmount = 0.0f;
    int frames = 0;
    // The frame limit ends the loop even if the slide never leaves state 0. The slide itself
    // should take less than 30 frames, one second.
    while (hudSlideState == 0 && frames < 100) {
        stepHudSlide(1.0f / 30.0f);
        ++frames;
    }
    EXPECT_EQ(hudSlideState, 1);
    EXPECT_LT(frames, 30);
    EXPECT_FLOAT_EQ(hudSlideAmount, 0.6f);
    // This call takes y in the sign of the node matrices, so -540 is the middle of the screen.
    applyCameraPosition(ZEMA::PVector4{960.0f, -540.0f, 1000.0f, 0.0f}, &camera);
    camera.update(0.016f);
    EXPECT_FLOAT_EQ(hudMoving.localMatrix.at(1, 3), -540.0f);
    EXPECT_FLOAT_EQ(hudFixed.localMatrix.at(1, 3), -540.0f);
}

TEST_F(CameraTest, FitToBackdropCentresAndShakeStaysWithinItsAmplitude)
{
    Backdrop backdrop(1920.0f, 1080.0f);
    camera.centerOnSceneActor(&backdrop);
    EXPECT_EQ(camera.mode, 0);
    EXPECT_FLOAT_EQ(backdrop.x, 960.0f);
    camera.update(0.016f);
    // Column 3 of the matrix holds the translation. These resting values are the reference for the
    // shake.
    const float restX = main.localMatrix.at(0, 3), restY = main.localMatrix.at(1, 3);
    EXPECT_NEAR(restX, 960.0f, 0.5f);
    EXPECT_NEAR(restY, -540.0f, 0.5f);
    camera.setShake(true, 5.0f, 5.0f);
    // Repeated updates would expose offsets that add up: every frame has to stay within 5 of the
    // resting place, not of the frame before.
    for (int i = 0; i < 50; ++i) {
        camera.update(0.016f);
        EXPECT_LE(std::fabs(main.localMatrix.at(0, 3) - restX), 5.0f);
        EXPECT_LE(std::fabs(main.localMatrix.at(1, 3) - restY), 5.0f);
    }
    camera.setShake(false, 5.0f, 5.0f);
    camera.update(0.016f);
    EXPECT_FLOAT_EQ(main.localMatrix.at(0, 3), restX);
    camera.fitToSceneActor(nullptr);  // a missing backdrop changes nothing
    EXPECT_EQ(camera.mode, 0);
}

// A full-screen backdrop fills a 16:9 window; a 16:10 window shows its whole width with even bars
// above and below it, a 4:3 one its central 1536 columns (as the menus show them) with even bars.
TEST_F(CameraTest, AFittedBackdropShowsAsTheMenusShowTheFrame)
{
    struct Case {
        float aspect, width, height;
    };
    // The 16:10 window shows 1920 / 1.6 = 1200 rows, leaving bars of 60 above and below. The 4:3
    // window shows 1536 * 3 / 4 = 1152 rows, leaving bars of 36.
    const Case cases[] = {{1920.0f / 1080.0f, 1920.0f, 1080.0f}, {1.6f, 1920.0f, 1200.0f}, {4.0f / 3.0f, 1536.0f, 1152.0f}};
    for (const Case& c : cases) {
        // The aspect has to change before the backdrop is fitted, since the visible size expected
        // below depends on it.
        main.setAspect(c.aspect);
        Backdrop backdrop(1920.0f, 1080.0f);
        camera.centerOnSceneActor(&backdrop);
        camera.update(0.016f);
        EXPECT_NEAR(camera.visibleWidth, c.width, 1.0f) << c.aspect;
        EXPECT_NEAR(camera.visibleHeight, c.height, 1.0f) << c.aspect;
        EXPECT_NEAR(main.localMatrix.at(0, 3), 960.0f, 0.5f) << c.aspect;
        EXPECT_NEAR(main.localMatrix.at(1, 3), -540.0f, 0.5f) << "centred between the bars, " << c.aspect;
    }
}

}  // namespace
