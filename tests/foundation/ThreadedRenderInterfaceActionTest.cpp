// Threaded render-interface actions without a preload thread: work done at once outside a preload,
// queued uploads served one per frame, a released texture taking its queued upload with it, large
// uploads waiting for the end of a video, and the report of a recursive request.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/PDatabase.h"
#include "engine/materials/PTexture.h"
#include "engine/utility/PEngineStartup.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"
#include "tests/fixtures/RecordingRenderInterface.h"
#include "tests/fixtures/FramesUntil.h"

namespace {

using TRIA = ThreadedRenderInterfaceAction;

// Each test gets a reset state machine, an initialised engine, its own resource database and a
// recording render interface handed to the static render actions. The queue and the interface
// pointer outlive a test, so TearDown has to undo both by hand.
class RenderActionUnitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GameStateMachine::reset();
        ASSERT_EQ(ZEMA::initialize(), 0);
        ZEMA::PResult result = 0;
        databaseId = ZEMA::PDatabase::create("renderActionUnitTest", nullptr, &result);
        ASSERT_NE(databaseId, 0u);
        TRIA::setRenderInterface(&ri);
    }
    void TearDown() override
    {
        // The queue is emptied first, while the interface and the textures that its entries name
        // still exist.
        TRIA::clearQueue();
        TRIA::setRenderInterface(nullptr);
        ZEMA::PDatabase::deleteDatabase(databaseId);
        GameStateMachine::reset();
    }
    // The lock is held only while the texture is made. The database keeps the texture after that,
    // so tests use the bare pointer and do not free it. The texture is square with four bytes a
    // texel: size 4 gives 64 bytes.
    ZEMA::PTexture* texture(const char* name, uint32_t size)
    {
        ZEMA::PDatabaseLock lock(databaseId, false);
        ZEMA::PResult result = 0;
        ZEMA::PTexture* made = ZEMA::createTexture(lock.get(), name, &result);
        EXPECT_NE(made, nullptr);
        EXPECT_EQ(made->setFormat2D(size, size, ZEMA::P_TEXEL_U8X4, 0, true), 0);
        return made;
    }
    // Looks for a binding under this interface's identity, so it tells whether an upload really
    // ran, however it was requested.
    bool bound(ZEMA::PTexture* t) { return t->findBinding(ri.identity()) != nullptr; }

    ZEMA::Testing::RecordingRenderInterface ri;
    uint32_t databaseId = 0;
};

TEST_F(RenderActionUnitTest, OutsideAPreloadEveryOperationWorksAtOnce)
{
    ZEMA::PTexture* t = texture("t", 4);
    // Set beforehand so that the later check can show the upload clearing it.
    t->setFlag(ZEMA::PRenderInterfaceBound::DISCARD_LOCAL_AFTER_BIND, true);
    TRIA::uploadTexture(t, true);
    EXPECT_TRUE(bound(t));
    EXPECT_TRUE(TRIA::isQueueEmpty()) << "the queue flag matters only during a preload";
    EXPECT_FALSE(t->flags() & ZEMA::PRenderInterfaceBound::DISCARD_LOCAL_AFTER_BIND) << "pixel data is kept";
    TRIA::uploadTexture(t, false);
    EXPECT_EQ(ri.count("createTextureData"), 1u) << "binding a bound texture makes nothing new";
    TRIA::releaseTexture(t);
    EXPECT_FALSE(bound(t));
}

// A preload in progress as the render actions see it: the machine's preloading flag is set by a
// push whose preload outlasts the push's wait.
class DuringPreloadTest : public RenderActionUnitTest {
protected:
    // A state whose preload ends only on an abort, so the push gives up waiting and the machine
    // still counts as preloading when SetUp goes on.
    class Holding : public GameState {
    public:
        void update(float) override {}
        void preload(PreloadContext* context) override
        {
            while (!context->isAborted()) ZEMA::PThread::sleep(1);
        }
    };
    void SetUp() override
    {
        RenderActionUnitTest::SetUp();
        GameStateMachine::push(&holding);
        ASSERT_TRUE(GameStateMachine::isPreloading());
    }
    void TearDown() override
    {
        // The abort ends the loop in Holding::preload. Frames then run until the machine drops its
        // preloading flag, each one also serving the queue so that no requester is left waiting.
        // This must come before the base TearDown, because the preload thread still uses the
        // holding member.
        GameStateMachine::setAbort(true);
        twtest::framesUntil([] { return !GameStateMachine::isPreloading(); }, [] {
            TRIA::processQueue();
            GameStateMachine::update(0.01f);
        });
        RenderActionUnitTest::TearDown();
    }
    Holding holding;
};

TEST_F(DuringPreloadTest, QueuedUploadsAreServedOnePerFrameAndAReleaseTakesItsQueuedUpload)
{
    // What a preload's loaders do on the preload thread.
    ZEMA::PTexture* a = texture("a", 4);
    ZEMA::PTexture* b = texture("b", 4);
    ZEMA::PTexture* c = texture("c", 4);
    size_t queued = 0;
    // Uploads are requested from a second thread, as loaders would do. The join returns before any
    // processQueue call, which shows that neither a queued upload nor the release of a merely
    // queued texture waits for the main thread.
    std::thread([&] {
        TRIA::uploadTexture(a, true);
        TRIA::uploadTexture(b, true);
        TRIA::uploadTexture(c, true);
        queued = TRIA::queuedCount();
        TRIA::releaseTexture(b);
    }).join();
    EXPECT_EQ(queued, 3u);
    EXPECT_EQ(TRIA::queuedCount(), 2u);
    // The queue now holds a and c. The first call serves a and the second c; the third finds
    // nothing and would have bound b had its entry been left behind.
    TRIA::processQueue();
    EXPECT_TRUE(bound(a));
    EXPECT_FALSE(bound(c));
    TRIA::processQueue();
    TRIA::processQueue();
    EXPECT_TRUE(bound(c));
    EXPECT_FALSE(bound(b)) << "the released texture's upload never runs";
}

TEST_F(DuringPreloadTest, DuringAVideoLargeUploadsWaitForItsEndAndSmallOnesAreServed)
{
    // A player that opens anything and never finishes, so the video counts as playing until the
    // test clears the flag itself.
    class Video : public StateVideoPlayer {
    public:
        bool open(const char*) override { return true; }
        void playList(const std::vector<std::string>&, uint8_t) override {}
        void update(float) override {}
        void draw(ZEMA::PRenderInterface*) override {}
        void close() override {}
    } video;
    GameStateMachine::setVideoPlayer(&video);
    ASSERT_TRUE(GameStateMachine::playVideo("v.bik"));
    ZEMA::PTexture* large = texture("large", 1024);   // 4 MiB
    ZEMA::PTexture* small = texture("small", 512);    // 1 MiB
    // The queue argument is false, yet the call returns unserved: a large upload during a video is
    // put in the queue instead. If it waited, this join would never return.
    std::thread([&] { TRIA::uploadTexture(large, false); }).join();
    EXPECT_EQ(TRIA::queuedCount(), 1u) << "queued without waiting";
    // The small upload does wait to be served, so it needs a thread of its own. The loop below
    // waits until the request is posted; joining before processQueue would block for ever.
    std::thread requester([&] { TRIA::uploadTexture(small, false); });
    while (TRIA::pendingRequest() == TRIA::NONE) ZEMA::PThread::sleep(1);
    TRIA::processQueue();
    requester.join();
    EXPECT_TRUE(bound(small));
    EXPECT_FALSE(bound(large));
    TRIA::processQueue();
    EXPECT_FALSE(bound(large)) << "the queue waits while the video plays";
    GameStateMachine::clearVideoFlag();
    TRIA::processQueue();
    EXPECT_TRUE(bound(large));
    // The player is local to this test, so the machine must let go of it before it goes out of
    // scope.
    GameStateMachine::setVideoPlayer(nullptr);
}

TEST_F(DuringPreloadTest, TheServingThreadDoesItsOwnDirectRequestAtOnce)
{
    // It would otherwise wait for itself for ever.
    ZEMA::PTexture* t = texture("t", 4);
    // Called on the test's own thread, the one that also calls processQueue, so there is nobody
    // else to serve the request.
    TRIA::uploadTexture(t, false);
    EXPECT_TRUE(bound(t));
    TRIA::releaseTexture(t);
    EXPECT_FALSE(bound(t));
    EXPECT_EQ(TRIA::pendingRequest(), TRIA::NONE);
}

TEST_F(DuringPreloadTest, ARequestWhileAnotherIsPendingIsReported)
{
    // A request stands pending until the main thread serves it; a second one is reported.
    ZEMA::PTexture* t = texture("t", 4);
    testing::internal::CaptureStdout();
    TRIA::assertReady();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::thread requester([&] { TRIA::uploadTexture(t, false); });
    while (TRIA::pendingRequest() == TRIA::NONE) ZEMA::PThread::sleep(1);
    // Capturing starts only once the request is known to be pending, so the text holds just what
    // this second assertReady prints.
    testing::internal::CaptureStdout();
    TRIA::assertReady();
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("ThreadedRenderInterfaceAction::ERROR! Recursive render interface request!"),
              std::string::npos)
        << report;
    // The report does not cancel the pending request: it is still served here, which lets the
    // requester finish.
    TRIA::processQueue();
    requester.join();
    EXPECT_TRUE(bound(t));
    EXPECT_EQ(TRIA::pendingRequest(), TRIA::NONE);
}

}  // namespace
