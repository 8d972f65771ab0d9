// A preload thread loads layouts into the shown sheet while the main thread draws GUI frames: both
// follow the one GUI lock, so neither sees the other's half-done work (the thread sanitizer build
// of this program checks it), and once both are done the quads are exactly those of the windows
// that remain. While a state's preload runs, the frame's GUI work is skipped rather than waited for.
#include <thread>

#include "engine/core/PPlatform.h"

#include "GuiFixture.h"
#include "tests/fixtures/FramesUntil.h"

namespace guitest {
namespace {

TEST_F(GuiTest, PreloadThreadLoadsLayoutsWhileTheMainThreadDraws)
{
    CEGUI::Window* root = startWithLayout();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(renderGuiFrame());

    constexpr int kLayouts = 16;
    std::atomic<bool> done{false};
    std::thread preload([&] {
        std::vector<CEGUI::Window*> loaded;
        for (int i = 0; i < kLayouts; ++i) {
            GuiLock lock;
            CEGUI::Window* layout = gui07::loadWindowLayout("test.layout", "T" + CEGUI::PropertyHelper<int>::toString(i) + "_");
            root->addChild(layout);
            loaded.push_back(layout);
            // Two at a time stay shown; older ones go again.
            if (loaded.size() > 2) {
                gui07::destroyWindow(loaded.front());
                loaded.erase(loaded.begin());
            }
        }
        done = true;
    });
    int frames = 0;
    while (!done || frames < 8) {
        EXPECT_TRUE(renderGuiFrame());
        ++frames;
    }
    preload.join();
    {
        GuiLock lock;
        CEGUI::WindowManager::getSingleton().cleanDeadPool();
    }
    ASSERT_TRUE(renderGuiFrame());
    // The sheet's own four images and four for each of the two layouts left.
    EXPECT_EQ(QuadMeshPool::used(), 12u);
    EXPECT_EQ(root->getChildCount(), 5u);
}

// A state whose preload loads a layout and then holds the GUI lock until the test lets it go.
class LayoutPreloadState : public GameState {
public:
    explicit LayoutPreloadState(CEGUI::Window* sheet) : m_sheet(sheet) {}
    void update(float) override {}
    void preload(PreloadContext*) override
    {
        GuiLock lock;
        CEGUI::Window* layout = gui07::loadWindowLayout("test.layout", "L_");
        loaded = true;
        while (!release) ZEMA::PThread::sleep(1);
        m_sheet->addChild(layout);
    }

    std::atomic<bool> loaded{false};
    std::atomic<bool> release{false};

private:
    CEGUI::Window* m_sheet;
};

TEST_F(GuiTest, FrameSkipsTheGuiWhileAPreloadRuns)
{
    CEGUI::Window* root = startWithLayout();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(renderGuiFrame());

    LayoutPreloadState state(root);
    GameStateMachine::push(&state);
    while (!state.loaded) ZEMA::PThread::sleep(1);
    ASSERT_TRUE(GameStateMachine::isPreloading());
    // Neither waits for the preload's lock: the frame goes on without its GUI work.
    EXPECT_FALSE(renderGuiFrame());
    EXPECT_FALSE(beginGuiInput(1.0f / 60.0f));

    state.release = true;
    twtest::framesUntil([] { return !GameStateMachine::isPreloading(); },
                        [] { GameStateMachine::update(1.0f / 60.0f); });
    ASSERT_FALSE(GameStateMachine::isPreloading());
    ASSERT_TRUE(beginGuiInput(1.0f / 60.0f));
    endGuiInput();
    ASSERT_TRUE(renderGuiFrame());
    EXPECT_EQ(QuadMeshPool::used(), 8u);   // the sheet's images and the preloaded layout's
    GameStateMachine::reset();
}

} // namespace
} // namespace guitest
