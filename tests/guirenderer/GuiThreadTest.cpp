// A preload thread loads layouts into the shown sheet while the main thread draws GUI frames: both
// follow the one GUI lock, so neither sees the other's half-done work (the thread sanitizer build
// of this program checks it), and once both are done the quads are exactly those of the windows
// that remain.
#include <thread>

#include "GuiFixture.h"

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

} // namespace
} // namespace guitest
