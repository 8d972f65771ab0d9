/*
 * Steps the screen fades and the camera shake of BgEffect frame by frame and checks its state
 * queries against what reached a fake cover and a fake shake handler. The fixture installs both
 * fakes before BgEffect is initialised, and they write into two global logs that are cleared for
 * each test. One test blocks a game state's preload to show that fades stand still meanwhile. The
 * last test uses no fixture and leaves BgEffect without a cover.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/Util.h"
#include "tests/fixtures/FramesUntil.h"

namespace {

// Kept outside the cover because the factory hands the object to BgEffect and the tests hold no
// pointer to it. lockFails is set by a test to steer the cover; the other fields record what it
// was told.
struct CoverLog {
    bool visible = false;
    float gain[4] = {};
    bool lockFails = false;
    int32_t deleted = 0;
};
CoverLog g_log;

class FakeCover : public BgEffectCover {
public:
    ~FakeCover() override { ++g_log.deleted; }
    bool lock() override { return !g_log.lockFails; }
    void unlock() override {}
    void setVisible(bool visible) override { g_log.visible = visible; }
    void setGain(float r, float g, float b, float a) override
    {
        g_log.gain[0] = r;
        g_log.gain[1] = g;
        g_log.gain[2] = b;
        g_log.gain[3] = a;
    }
    void render(ZEMA::PRenderInterface*) override {}
};

struct ShakeLog {
    int32_t on = 0;
    int32_t off = 0;
};
ShakeLog g_shake;

class BgEffectTest : public ::testing::Test {
protected:
    // The factory must be in place before init, which fails without one.
    void SetUp() override
    {
        g_log = CoverLog{};
        g_shake = ShakeLog{};
        BgEffect::setCoverFactory([]() -> BgEffectCover* { return new FakeCover; });
        BgEffect::setShakeHandler([](bool on, float, float) { ++(on ? g_shake.on : g_shake.off); });
        ASSERT_TRUE(BgEffect::init());
    }
    // The factory and handler are static, so they are taken out again to keep them from reaching
    // the next test.
    void TearDown() override
    {
        BgEffect::shutdown();
        BgEffect::setCoverFactory(nullptr);
        BgEffect::setShakeHandler(nullptr);
    }
    static void run(int32_t frames, float frameTime)
    {
        for (int32_t i = 0; i < frames; ++i) BgEffect::update(frameTime);
    }
};

TEST_F(BgEffectTest, CoverInHalfASecondIgnoringASecondRequestThenUncover)
{
    EXPECT_TRUE(BgEffect::isClear());
    BgEffect::fadeToColour(0.0f, 0.0f, 0.0f, 0.5f, false);
    EXPECT_TRUE(BgEffect::isFading());
    // Ten frames of 0.025 s are 0.25 s, half of the 0.5 s fade, hence the alpha of 0.5 below.
    run(10, 0.025f);
    BgEffect::fadeToColour(1.0f, 1.0f, 1.0f, 2.0f, false);   // ignored while covering
    EXPECT_NEAR(BgEffect::alpha(), 0.5f, 1e-4f);
    EXPECT_TRUE(g_log.visible);
    run(10, 0.025f);
    // Twenty float steps of 0.025 may add up to just under 0.5, so one more short frame carries
    // the fade past its end.
    run(1, 0.001f);
    EXPECT_TRUE(BgEffect::isCovered());
    EXPECT_FLOAT_EQ(g_log.gain[3], 1.0f);
    EXPECT_FLOAT_EQ(g_log.gain[0], 0.0f);

    // The colour argument of the uncover is not used: the cover stays black.
    BgEffect::fadeFromColour(1.0f, 1.0f, 1.0f, 0.5f, false, false);
    EXPECT_TRUE(BgEffect::isUncovering());
    run(25, 0.025f);
    EXPECT_TRUE(BgEffect::isClear());
    EXPECT_FALSE(g_log.visible);
    EXPECT_FLOAT_EQ(g_log.gain[0], 0.0f);
}

TEST_F(BgEffectTest, UncoverWhileClearNeedsForceAndAZeroTimeJumps)
{
    BgEffect::fadeFromColour(0, 0, 0, 0.5f, false, false);
    EXPECT_TRUE(BgEffect::isClear());
    BgEffect::fadeFromColour(0, 0, 0, 0.0f, true, false);
    EXPECT_TRUE(BgEffect::isClear());
    // With a time of zero the cover is complete within the call: no update runs before the checks.
    BgEffect::fadeToColour(0.2f, 0.3f, 0.4f, 0.0f, false);
    EXPECT_TRUE(BgEffect::isCovered());
    EXPECT_TRUE(g_log.visible);
    EXPECT_FLOAT_EQ(g_log.gain[3], 1.0f);
    // A skipped request and a request while the lock fails do nothing.
    BgEffect::fadeFromColour(0, 0, 0, 0.5f, false, true);
    g_log.lockFails = true;
    BgEffect::fadeFromColour(0, 0, 0, 0.5f, false, false);
    EXPECT_TRUE(BgEffect::isCovered());
    g_log.lockFails = false;
}

TEST_F(BgEffectTest, ShakeEndsByItselfAfterItsFrames)
{
    BgEffect::startCameraShake(30);
    EXPECT_EQ(g_shake.on, 1);
    // The shake is counted in frames: 29 updates leave it on, the 30th ends it, and later ones
    // must not report the end again.
    run(29, 0.016f);
    EXPECT_EQ(g_shake.off, 0);
    run(1, 0.016f);
    EXPECT_EQ(g_shake.off, 1);
    run(5, 0.016f);
    EXPECT_EQ(g_shake.off, 1);
}

// Its preload waits until the test sets release. It has to run on another thread, since push
// returns while the preload is still waiting; that is why the flag is atomic.
class BlockingState : public GameState {
public:
    void preload(PreloadContext*) override
    {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    void update(float) override {}
    std::atomic<bool> release{false};
};

TEST_F(BgEffectTest, FadesHoldDuringAPreloadAndGoOnAfterwards)
{
    BgEffect::fadeToColour(0, 0, 0, 0.5f, false);
    run(10, 0.025f);
    BlockingState state;
    GameStateMachine::push(&state);
    ASSERT_TRUE(GameStateMachine::isPreloading());
    // Forty frames are a full second, enough to finish the remaining 0.25 s several times over if
    // the fade were not held.
    run(40, 0.025f);
    EXPECT_TRUE(BgEffect::isFading());
    EXPECT_NEAR(BgEffect::alpha(), 0.5f, 1e-4f);
    state.release.store(true);
    twtest::framesUntilSettled([] { GameStateMachine::update(0.02f); });
    ASSERT_FALSE(GameStateMachine::isPreloading());
    // Eleven frames give 0.275 s, just over the 0.25 s that were left when the preload began.
    run(11, 0.025f);
    EXPECT_TRUE(BgEffect::isCovered());
    // The state is a local object, so the machine has to let go of it before the test returns.
    GameStateMachine::reset();
}

TEST(BgEffectWithoutCover, NotReadyDoesNothingAndAnswersFalse)
{
    BgEffect::setCoverFactory(nullptr);
    EXPECT_FALSE(BgEffect::init());
    BgEffect::fadeToColour(0, 0, 0, 0.0f, false);
    // Without a cover both queries answer false, so "not clear" does not imply "covered".
    EXPECT_FALSE(BgEffect::isCovered());
    EXPECT_FALSE(BgEffect::isClear());
    EXPECT_FALSE(BgEffect::isFadeTimeOver());
}

}  // namespace
