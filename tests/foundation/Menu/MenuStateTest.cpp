// The menu-state base: packing a row of windows, the deferred pop, and exit with its GUI sheet.
#include "MenuFixture.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/Menu/MenuState.h"
#include "foundation/Presentation/Sprite.h"

namespace menutest {
namespace {

using CEGUI::UDim;
using CEGUI::UVector2;
using CEGUI::Window;

class MenuStateTest : public MenuTest {};

UVector2 at(float x) { return UVector2(UDim(0.1f, x), UDim(0, 5)); }

TEST_F(MenuStateTest, VisibleWindowsCloseUpOntoTheFirstPlacesAndGoBack)
{
    Window* a = window("DefaultWindow", "A", root);
    Window* b = window("DefaultWindow", "B", root);
    Window* c = window("DefaultWindow", "C", root);
    a->setPosition(at(0));
    b->setPosition(at(100));
    c->setPosition(at(200));
    b->setVisible(false);

    MenuState state;
    std::vector<Window*> windows{a, b, c};
    std::vector<UVector2> saved;
    state.collectWindows(windows, saved);
    EXPECT_EQ(a->getPosition(), at(0));
    EXPECT_EQ(c->getPosition(), at(100)) << "C takes the hidden B's place";
    EXPECT_EQ(b->getPosition(), at(100));
    state.restoreWindows(windows, saved);
    EXPECT_EQ(c->getPosition(), at(200));
    EXPECT_TRUE(windows.empty());
    EXPECT_TRUE(saved.empty());

    // Everything visible: nothing moves.
    b->setVisible(true);
    windows = {a, b, c};
    state.collectWindows(windows, saved);
    EXPECT_EQ(b->getPosition(), at(100));
    EXPECT_EQ(c->getPosition(), at(200));
}

TEST_F(MenuStateTest, TwoPopRequestsBeforeAnUpdatePopOneState)
{
    // A clock that stands still: each push waits for its preload to end instead of going on behind
    // a loading screen once the machine has taken too long (a busy or sanitised run), which would
    // queue the second push.
    GameStateMachine::setClock([] { return 0.0; });
    struct ClockBack {
        ~ClockBack() { GameStateMachine::setClock(nullptr); }
    } clockBack;
    MenuState bottom, top;
    EXPECT_STREQ(top.getName(), "IMenuState");
    EXPECT_STREQ(top.displayName, "MENU STATE");
    EXPECT_EQ(top.getAuxFlag(), 1);
    GameStateMachine::push(&bottom);
    GameStateMachine::push(&top);
    ASSERT_EQ(GameStateMachine::depth(), 2);
    top.requestPop();
    top.requestPop();
    EXPECT_TRUE(top.processPendingPop());
    EXPECT_FALSE(top.processPendingPop());
    EXPECT_EQ(GameStateMachine::depth(), 1);

    bottom.requestPop();
    bottom.enter();
    EXPECT_FALSE(bottom.isPopPending()) << "entering clears a stale request";
    GameStateMachine::pop();
}

TEST_F(MenuStateTest, ExitReleasesTheRootTreeAndRestoresTheSheetItReplaced)
{
    spriteTexture("res/sprites/test/sprite_icon/sprite.dds");
    MenuState state;
    Window* screen = window("DefaultWindow", "Screen");
    Window* icon = window("DefaultWindow", "Icon", screen);
    IMenuState::attachSprite(icon, "res/sprites/test/sprite_icon/sprite.dds", IMenuState::DEPTH_BY_WINDOW);
    state.setRootWindow(screen);
    state.showRootAsSheet();
    EXPECT_EQ(context().getRootWindow(), screen);
    EXPECT_EQ(state.getSavedSheet(), root);

    state.exit();
    EXPECT_EQ(context().getRootWindow(), root);
    EXPECT_EQ(state.getRootWindow(), nullptr);
    EXPECT_EQ(state.getSavedSheet(), nullptr);
    EXPECT_FALSE(CEGUI::WindowManager::getSingleton().isAlive(screen));
    EXPECT_EQ(IMenuState::attachedSpriteCount(), 0u);
    EXPECT_EQ(NewSpriteManager::spritesInUse(), 0u);
}

} // namespace
} // namespace menutest
