// The game-state machine on a test clock: the moment a preload may take without a loading screen,
// the least time a loading screen stays, requests queued during a preload, use counts, the abort
// flag, a preload thread that cannot be made, and render work handed from the preload thread to the
// main thread before the state is entered.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StateTestSupport.h"
#include "engine/core/PDatabase.h"
#include "engine/materials/PTexture.h"
#include "engine/utility/PEngineStartup.h"
#include "foundation/GuiLock.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"
#include "tests/fixtures/EmptyStateStack.h"
#include "tests/fixtures/FramesUntil.h"
#include "tests/fixtures/RecordingRenderInterface.h"

using statetest::Journal;
using statetest::TestClock;
using statetest::TestScreen;
using statetest::TestState;

namespace {

class GameStateMachineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GameStateMachine::reset();
        TestClock::install();
        GameStateMachine::setDefaultLoadingScreen(&screen);
    }
    void TearDown() override
    {
        drain();
        GameStateMachine::reset();
        TestClock::uninstall();
    }
    // Lets a running preload end; a test calls it before its states go out of scope.
    void drain()
    {
        twtest::framesUntil(
            [] { return !GameStateMachine::isPreloading() && !GameStateMachine::isPreloadRunning(); },
            [this] { frame(); });
    }

    // One frame of the application: the machine, then the queued render actions. The test clock
    // keeps pace with the preload thread by itself.
    void frame()
    {
        TestClock::advance(0.01);
        GameStateMachine::update(0.01f);
        GameStateMachine::updateStates();
        ThreadedRenderInterfaceAction::processQueue();
    }
    // Frames until the state has been entered; the clock time of its entry.
    double runUntilEntered(TestState& state)
    {
        twtest::framesUntil([&] { return state.entered != 0; }, [this] { frame(); });
        return state.enterTime;
    }

    Journal journal;
    TestScreen screen{journal, "screen"};
};

TEST_F(GameStateMachineTest, APreloadWithinTheMomentEntersAtOnceWithoutALoadingScreen)
{
    TestState quick(journal, "quick");
    GameStateMachine::push(&quick);
    EXPECT_EQ(quick.entered, 1);
    EXPECT_EQ(GameStateMachine::depth(), 1);
    EXPECT_TRUE(GameStateMachine::isTop(&quick));
    EXPECT_FALSE(GameStateMachine::isBusy());
    EXPECT_EQ(screen.shows, 0);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"quick.loadOnce", "quick.preload", "quick.enter"}));
}

TEST_F(GameStateMachineTest, ALongPreloadShowsTheDefaultScreenAndEntersAfterTheLeastLoadingTime)
{
    TestState slow(journal, "slow");
    slow.preloadSeconds = 0.1;
    const double pushed = TestClock::now();
    GameStateMachine::push(&slow);
    EXPECT_EQ(slow.entered, 0);
    EXPECT_EQ(GameStateMachine::shownLoadingScreen(), &screen);
    EXPECT_TRUE(GameStateMachine::isBusy());

    const double entered = runUntilEntered(slow);
    ASSERT_EQ(slow.entered, 1);
    EXPECT_GT(entered - pushed, GameStateMachine::LEAST_LOADING_TIME);
    EXPECT_LT(entered - pushed, GameStateMachine::LEAST_LOADING_TIME + 0.05);
    EXPECT_EQ(screen.shows, 1);
    EXPECT_EQ(slow.updates, 0) << "no update while the screen is up";

    // The screen fades out; the state's updates begin only once it reports itself hidden.
    screen.hiddenAfter = 3;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(screen.hides, 1);
    EXPECT_EQ(slow.updates, 0);
    frame();
    frame();
    EXPECT_FALSE(GameStateMachine::isLoadingScreenShown());
    EXPECT_GT(slow.updates, 0);
    EXPECT_GT(slow.lateUpdates, 0);
}

TEST_F(GameStateMachineTest, RequestsDuringAPreloadRunAfterwardsInOrder)
{
    TestState bottom(journal, "bottom"), slow(journal, "slow"), second(journal, "second"), third(journal, "third");
    GameStateMachine::push(&bottom);
    slow.preloadSeconds = 0.1;
    GameStateMachine::push(&slow);
    journal.clear();

    EXPECT_EQ(GameStateMachine::pop(), &slow) << "a queued pop answers the current top";
    EXPECT_EQ(GameStateMachine::depth(), 2);
    GameStateMachine::pop();
    GameStateMachine::push(&second);
    GameStateMachine::push(&third);
    EXPECT_EQ(GameStateMachine::pendingRequestCount(), 4);

    runUntilEntered(slow);
    // The two pops run one after the other, the first push runs at once (its preload is quick) and
    // the push after it follows.
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"slow.enter", "slow.exit", "slow.unloadOnce", "bottom.exit", "bottom.unloadOnce",
                                        "second.loadOnce", "second.preload", "second.enter", "third.loadOnce",
                                        "third.preload", "third.enter"}));
    EXPECT_EQ(GameStateMachine::depth(), 2);
    EXPECT_TRUE(GameStateMachine::isTop(&third));
}

// A screen on the stack, preloading or only waiting in the ring counts as coming; one that a
// waiting pop or change takes away does not.
TEST_F(GameStateMachineTest, WillBeOnStackPlaysTheWaitingRequestsOut)
{
    TestState bottom(journal, "bottom"), slow(journal, "slow"), pause(journal, "pause"), other(journal, "other");
    EXPECT_FALSE(GameStateMachine::willBeOnStack(&pause));
    GameStateMachine::push(&bottom);
    EXPECT_TRUE(GameStateMachine::willBeOnStack(&bottom));
    slow.preloadSeconds = 0.1;
    GameStateMachine::push(&slow);
    EXPECT_TRUE(GameStateMachine::willBeOnStack(&slow)) << "preloading";
    GameStateMachine::push(&pause);
    EXPECT_TRUE(GameStateMachine::willBeOnStack(&pause)) << "queued";
    GameStateMachine::pop();
    EXPECT_FALSE(GameStateMachine::willBeOnStack(&pause)) << "queued, then taken away again";
    EXPECT_TRUE(GameStateMachine::willBeOnStack(&slow));
    GameStateMachine::change(&other);
    EXPECT_FALSE(GameStateMachine::willBeOnStack(&bottom));
    EXPECT_TRUE(GameStateMachine::willBeOnStack(&other));
    EXPECT_FALSE(GameStateMachine::willBeOnStack(nullptr));
    runUntilEntered(other);
    EXPECT_TRUE(GameStateMachine::isTop(&other));
    EXPECT_EQ(GameStateMachine::depth(), 1);
}

TEST_F(GameStateMachineTest, ASeventeenthRequestDuringOnePreloadIsLost)
{
    TestState slow(journal, "slow");
    slow.preloadSeconds = 0.1;
    std::vector<std::unique_ptr<TestState>> queued;
    GameStateMachine::push(&slow);
    for (int i = 0; i < 17; ++i) {
        queued.push_back(std::make_unique<TestState>(journal, "q" + std::to_string(i)));
        GameStateMachine::push(queued.back().get());
    }
    EXPECT_EQ(GameStateMachine::pendingRequestCount(), GameStateMachine::RING_SIZE);
    runUntilEntered(slow);
    // The sixteenth queued state entered last; none of them may be destroyed before it is.
    runUntilEntered(*queued[15]);
    drain();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(queued[i]->entered, 1) << i;
    EXPECT_EQ(queued[16]->entered, 0);
    EXPECT_EQ(GameStateMachine::depth(), GameStateMachine::CAPACITY);
    GameStateMachine::change(nullptr);
}

// The tests' way of emptying the stack at their end lets a running preload end first (by the test's
// frames), so nothing the preload thread still uses goes away under it, and the pops then run.
TEST_F(GameStateMachineTest, EmptyingTheStackWhileAStatePreloadsLetsThePreloadEndFirst)
{
    TestState bottom(journal, "bottom"), slow(journal, "slow");
    GameStateMachine::push(&bottom);
    slow.preloadSeconds = 0.1;
    GameStateMachine::push(&slow);
    ASSERT_TRUE(GameStateMachine::isPreloadRunning());
    journal.clear();
    twtest::emptyStateStack([this] { frame(); });
    EXPECT_FALSE(GameStateMachine::isPreloadRunning());
    EXPECT_FALSE(GameStateMachine::isPreloading());
    EXPECT_EQ(GameStateMachine::depth(), 0);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"slow.enter", "slow.exit", "slow.unloadOnce", "bottom.exit",
                                                           "bottom.unloadOnce"}));
}

TEST_F(GameStateMachineTest, AStatePushedTwiceLoadsOnceAndUnloadsAfterItsLastExit)
{
    TestState state(journal, "s");
    GameStateMachine::push(&state);
    GameStateMachine::push(&state);
    EXPECT_EQ(state.useCount, 2);
    EXPECT_EQ(journal.count("s.loadOnce"), 1);
    EXPECT_EQ(journal.count("s.preload"), 2);
    GameStateMachine::pop();
    EXPECT_EQ(journal.count("s.unloadOnce"), 0);
    GameStateMachine::pop();
    EXPECT_EQ(journal.count("s.unloadOnce"), 1);
    EXPECT_EQ(state.useCount, 0);
    EXPECT_EQ(GameStateMachine::pop(), nullptr) << "an empty stack pops nothing";
    EXPECT_EQ(journal.count("s.exit"), 2);
}

TEST_F(GameStateMachineTest, AStateDestroyedWhileTheMachineHoldsItIsTakenOut)
{
    TestState bottom(journal, "bottom"), top(journal, "top"), slow(journal, "slow");
    auto middle = std::make_unique<TestState>(journal, "middle");
    GameStateMachine::push(&bottom);
    GameStateMachine::push(middle.get());
    GameStateMachine::push(&top);
    middle.reset();
    EXPECT_EQ(GameStateMachine::depth(), 2);
    EXPECT_EQ(GameStateMachine::stateAt(0), &bottom);
    EXPECT_EQ(GameStateMachine::stateAt(1), &top) << "the states above it keep their order";

    // Requests waiting for a preload: a push of the state goes, a change to it still empties the stack.
    auto pushed = std::make_unique<TestState>(journal, "pushed"), changed = std::make_unique<TestState>(journal, "changed");
    slow.preloadSeconds = 0.1;
    GameStateMachine::push(&slow);
    GameStateMachine::push(pushed.get());
    GameStateMachine::change(changed.get());
    pushed.reset();
    changed.reset();
    EXPECT_EQ(GameStateMachine::pendingRequestCount(), 1);
    journal.clear();
    runUntilEntered(slow);
    drain();
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"slow.enter", "slow.exit", "slow.unloadOnce", "top.exit",
                                                           "top.unloadOnce", "bottom.exit", "bottom.unloadOnce"}));
    EXPECT_EQ(GameStateMachine::depth(), 0);
}

// The start-up loader makes the game's states on the preload thread while the main thread makes and
// destroys its own: the list of living states must come through whole.
TEST_F(GameStateMachineTest, StatesMadeOnTwoThreadsAtOnceAreAllListed)
{
    constexpr int kEach = 400;
    const size_t before = GameStateMachine::livingStates().size();
    std::vector<std::unique_ptr<TestState>> made;
    std::atomic<bool> go{false};
    std::thread loader([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kEach; ++i) made.push_back(std::make_unique<TestState>(journal, "made"));
    });
    std::vector<std::unique_ptr<TestState>> kept;
    go = true;
    for (int i = 0; i < kEach; ++i) {
        kept.push_back(std::make_unique<TestState>(journal, "kept"));
        TestState passing(journal, "passing");
    }
    loader.join();

    const std::vector<GameState*> living = GameStateMachine::livingStates();
    auto listed = [&](const TestState* state) { return std::count(living.begin(), living.end(), state) == 1; };
    EXPECT_EQ(living.size(), before + 2u * kEach) << "the passing ones are gone";
    for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(listed(made[i].get())) << i;
        ASSERT_TRUE(listed(kept[i].get())) << i;
    }
}

TEST_F(GameStateMachineTest, TheAbortFlagEndsAPreloadUnenteredAndDropsTheRing)
{
    TestState slow(journal, "slow"), queued(journal, "queued");
    slow.preloadSeconds = 0.1;
    GameStateMachine::push(&slow);
    GameStateMachine::push(&queued);
    GameStateMachine::setAbort(true);
    const double aborted = TestClock::now();
    twtest::framesUntil([] { return !GameStateMachine::isPreloading(); }, [this] { frame(); });
    EXPECT_FALSE(GameStateMachine::isPreloading());
    EXPECT_LT(TestClock::now() - aborted, 0.2) << "no wait for the least loading time";
    EXPECT_EQ(slow.entered, 0);
    EXPECT_EQ(queued.entered, 0);
    EXPECT_FALSE(GameStateMachine::isAbortSet());
    EXPECT_EQ(GameStateMachine::pendingRequestCount(), 0);
    EXPECT_EQ(GameStateMachine::depth(), 1) << "the state stays on the stack";
}

TEST_F(GameStateMachineTest, APreloadThreadThatCannotBeMadeRunsThePreloadHere)
{
    TestState state(journal, "s"), next(journal, "next");
    GameStateMachine::failNextThreadCreation();
    GameStateMachine::push(&state);
    EXPECT_EQ(state.entered, 1);
    EXPECT_FALSE(GameStateMachine::isBusy());
    GameStateMachine::push(&next);
    EXPECT_EQ(next.entered, 1) << "the machine is not left waiting";
}

TEST_F(GameStateMachineTest, WhileAVideoPlaysAFinishedPreloadWaitsForItsEnd)
{
    statetest::TestVideo video;
    GameStateMachine::setVideoPlayer(&video);
    TestState slow(journal, "slow");
    slow.preloadSeconds = 0.1;
    GameStateMachine::push(&slow);
    EXPECT_TRUE(GameStateMachine::playVideo("intro.bik"));
    for (int i = 0; i < 80; ++i) frame();
    EXPECT_EQ(slow.entered, 0);
    EXPECT_GT(video.updates, 0);
    GameStateMachine::clearVideoFlag();
    frame();
    EXPECT_EQ(slow.entered, 1);
}

// ---- scripted playback ---------------------------------------------------------------------------------

// The engine's clock follows a script for the length of a test.
struct ScriptClock {
    ScriptClock() { ZEMA::PTimer::followScript(true); }
    ~ScriptClock() { ZEMA::PTimer::followScript(false); }
    ScriptClock(const ScriptClock&) = delete;
    ScriptClock& operator=(const ScriptClock&) = delete;
};

// Where the push cannot wait for its preload (the GUI lock that preload may need is held, or a video
// holds back the render work), the next update without them waits for it, still without a screen.
TEST_F(GameStateMachineTest, InScriptedPlaybackAPushThatCannotWaitIsWaitedForByTheNextUpdate)
{
    statetest::TestVideo video;
    GameStateMachine::setVideoPlayer(&video);
    ScriptClock script;
    for (const bool underVideo : {false, true}) {
        SCOPED_TRACE(underVideo ? "a video plays" : "the GUI lock is held");
        TestState state(journal, "s");
        state.preloadSeconds = 0.1;
        if (underVideo) {
            ASSERT_TRUE(GameStateMachine::playVideo("intro.bik"));
            GameStateMachine::push(&state);
        } else {
            GuiLock lock;
            GameStateMachine::push(&state);
        }
        EXPECT_EQ(state.entered, 0);
        EXPECT_TRUE(GameStateMachine::isPreloading());
        for (int i = 0; underVideo && i < 20; ++i) frame();
        EXPECT_EQ(state.entered, 0) << "not while the video plays";
        GameStateMachine::clearVideoFlag();
        frame();
        EXPECT_EQ(state.entered, 1);
        EXPECT_EQ(state.updates, 1) << "entered and updated in the same frame";
        EXPECT_EQ(screen.shows, 0);
        EXPECT_FALSE(GameStateMachine::isBusy());
        GameStateMachine::change(nullptr);
    }
}

// Loading frames: a preload that outlasts the moment runs beside frames drawn as a player's machine
// draws them (the screen shown and stepped, the frame drawn), as many as asked for and no more; the
// push still returns with the state entered and the screen gone, so the script's next frame shows
// what it shows without them.
struct LoadingFrameRecord {
    static inline int drawn = 0, drawnBesidePreload = 0, drawnWithScreen = 0;
    static void draw()
    {
        ++drawn;
        drawnBesidePreload += GameStateMachine::isPreloadRunning();
        drawnWithScreen += GameStateMachine::isLoadingScreenShown();
    }
};

TEST_F(GameStateMachineTest, InScriptedPlaybackLoadingFramesAreDrawnBesideAPreloadAndTheScreenIsGoneAfterIt)
{
    GameStateMachine::Services services;
    services.drawLoadingFrame = &LoadingFrameRecord::draw;
    GameStateMachine::setServices(services);
    GameStateMachine::setLoadingFrames(3);
    ScriptClock script;
    frame();   // the machine's first frame: the start-up's preload waits without frames
    TestState state(journal, "s");
    state.preloadSeconds = 0.1;   // on the test's clock, which stands still while the frames are drawn
    GameStateMachine::push(&state);
    EXPECT_EQ(state.entered, 1);
    EXPECT_FALSE(GameStateMachine::isBusy());
    EXPECT_EQ(GameStateMachine::shownLoadingScreen(), nullptr);
    EXPECT_EQ(LoadingFrameRecord::drawn, 3);
    EXPECT_EQ(LoadingFrameRecord::drawnBesidePreload, 3);
    EXPECT_EQ(LoadingFrameRecord::drawnWithScreen, 3);
    EXPECT_EQ(screen.shows, 1);
    EXPECT_GE(screen.updates, 3);
    EXPECT_EQ(screen.hides, 1);
    frame();
    EXPECT_EQ(state.updates, 1) << "the next frame is the state's";
    GameStateMachine::change(nullptr);
}

TEST_F(GameStateMachineTest, APreloadWithoutAScreenYetDrawsAnEmptyBlackFrame)
{
    ZEMA::Testing::RecordingRenderInterface ri;
    GameStateMachine::renderLoadingScreen(&ri);
    EXPECT_TRUE(ri.calls.empty()) << "nothing loads";
    GameStateMachine::setDefaultLoadingScreen(nullptr);
    TestState slow(journal, "slow");
    slow.preloadSeconds = 0.1;
    GameStateMachine::push(&slow);
    GameStateMachine::renderLoadingScreen(&ri);
    EXPECT_EQ(ri.names(), (std::vector<std::string>{"setRenderTarget", "setClearColour", "beginScene", "resetDevice",
                                                    "clear", "endScene"}));
    ASSERT_EQ(ri.callsNamed("setClearColour").size(), 1u);
    EXPECT_EQ(ri.callsNamed("setClearColour")[0].real(3), 1.0);
    // A screen set while the preload runs is shown and drawn from then on.
    GameStateMachine::setDefaultLoadingScreen(&screen);
    ri.clearCalls();
    GameStateMachine::renderLoadingScreen(&ri);
    EXPECT_EQ(screen.renders, 1);
    EXPECT_TRUE(ri.calls.empty());
    drain();
}

// ---- render work from the preload thread --------------------------------------------------------------

thread_local bool t_mainThread = false;

class ThreadCheckingInterface : public ZEMA::Testing::RecordingRenderInterface {
public:
    ZEMA::PRenderInterfaceBoundData* createTextureData(ZEMA::PTexture* texture) override
    {
        if (!t_mainThread) offMainThread = true;
        ++made;
        return RecordingRenderInterface::createTextureData(texture);
    }
    std::atomic<int> made{0};
    std::atomic<bool> offMainThread{false};
};

class RenderActionTest : public GameStateMachineTest {
protected:
    void SetUp() override
    {
        GameStateMachineTest::SetUp();
        t_mainThread = true;
        ASSERT_EQ(ZEMA::initialize(), 0);
        ZEMA::PResult result = 0;
        databaseId = ZEMA::PDatabase::create("renderActionTest", nullptr, &result);
        ASSERT_NE(databaseId, 0u);
        ZEMA::PDatabaseLock lock(databaseId, false);
        texture = ZEMA::createTexture(lock.get(), "texture", &result);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->setFormat2D(4, 4, ZEMA::P_TEXEL_U8X4, 0, true), 0);
        ThreadedRenderInterfaceAction::setRenderInterface(&ri);
    }
    void TearDown() override
    {
        GameStateMachineTest::TearDown();
        ThreadedRenderInterfaceAction::clearQueue();
        ThreadedRenderInterfaceAction::setRenderInterface(nullptr);
        ZEMA::PDatabase::deleteDatabase(databaseId);
    }

    ThreadCheckingInterface ri;
    uint32_t databaseId = 0;
    ZEMA::PTexture* texture = nullptr;
};

TEST_F(RenderActionTest, AnUploadOnThePreloadThreadIsDoneByTheMainThreadBeforeEnter)
{
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "direct");
        ZEMA::unbindFromInterface(texture, &ri);
        TestState state(journal, "s");
        state.preloadSeconds = 0.1;
        state.onPreload = [&] { ThreadedRenderInterfaceAction::uploadTexture(texture, queued); };
        bool boundAtEnter = false;
        state.onEnter = [&] { boundAtEnter = texture->findBinding(ri.identity()) != nullptr; };
        GameStateMachine::push(&state);
        runUntilEntered(state);
        EXPECT_TRUE(boundAtEnter);
        EXPECT_FALSE(ri.offMainThread.load());
        EXPECT_TRUE(ThreadedRenderInterfaceAction::isQueueEmpty());
        GameStateMachine::change(nullptr);
    }
    EXPECT_EQ(ri.made.load(), 2);
}

// In scripted playback a preload takes no time on the script's clock: however long it takes on the
// machine's, and whatever render work it hands to the main thread, the push returns with the state
// entered, and no loading screen ever shows.
TEST_F(RenderActionTest, InScriptedPlaybackAPushReturnsWithItsPreloadAndRenderWorkDone)
{
    ScriptClock script;
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "direct");
        ZEMA::unbindFromInterface(texture, &ri);
        TestState state(journal, "s");
        state.preloadSeconds = 0.2;
        state.onPreload = [&] { ThreadedRenderInterfaceAction::uploadTexture(texture, queued); };
        bool boundAtEnter = false;
        state.onEnter = [&] { boundAtEnter = texture->findBinding(ri.identity()) != nullptr; };
        GameStateMachine::push(&state);
        EXPECT_EQ(state.entered, 1);
        EXPECT_TRUE(boundAtEnter);
        EXPECT_FALSE(ri.offMainThread.load());
        EXPECT_FALSE(GameStateMachine::isBusy());
        frame();
        EXPECT_EQ(screen.shows, 0);
        EXPECT_EQ(state.updates, 1);
        GameStateMachine::change(nullptr);
    }
}

}  // namespace
