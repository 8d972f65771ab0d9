// A run that ends on the title menu deletes the menu without its exit. Its windows' handlers point
// into the menu (its navigation), so the windows must go with it and the GUI must not keep showing
// them: a pointer that leaves an entry afterwards would otherwise call into the deleted menu.
#include <memory>

#include "tests/src/Game/MenuState/SampleScreenFixture.h"
#include "foundation/GuiLock.h"
#include "guirenderer/Gui07.h"
#include "src/Game/MenuState/title/MenuTitleState.h"

namespace guitest {
namespace {

class TitleMenuLifetimeTest : public SampleScreenTest {
protected:
    void forgetScreens() override { title.reset(); }

    std::unique_ptr<MenuTitleState> title;
};

TEST_F(TitleMenuLifetimeTest, AMenuDeletedStillUpTakesItsWindowsAndGivesTheSheetBack)
{
    CEGUI::Window* before = nullptr;
    {
        GuiLock lock;
        before = gui07::getGUISheet();
    }
    // Loaded here on the main thread: the menu shows its windows as the sheet.
    title = std::make_unique<MenuTitleState>();
    title->preload(nullptr);

    CEGUI::Window* root = title->getRootWindow();
    ASSERT_NE(root, nullptr);
    CEGUI::Window* entry = findWindow(root, MenuTitleState::ENTRY_NAMES[0]);
    ASSERT_NE(entry, nullptr);
    {
        GuiLock lock;
        ASSERT_EQ(gui07::getGUISheet(), root);
        // The pointer rests on the first entry, which the navigation follows.
        const CEGUI::Rectf area = entry->getUnclippedOuterRect().get();
        gui07::injectMousePosition(area.left() + area.getWidth() / 2, area.top() + area.getHeight() / 2);
        ASSERT_EQ(CEGUI::System::getSingleton().getDefaultGUIContext().getWindowContainingMouse(), entry);
    }

    title.reset();   // deleted still up, as the application does at the end of a run

    GuiLock lock;
    EXPECT_FALSE(CEGUI::WindowManager::getSingleton().isAlive(root));
    EXPECT_EQ(gui07::getGUISheet(), before);
    // The pointer moves on: nothing may reach the deleted menu's navigation.
    gui07::injectMousePosition(0.0f, 0.0f);
    gui07::injectMousePosition(1.0f, 1.0f);
}

} // namespace
} // namespace guitest
