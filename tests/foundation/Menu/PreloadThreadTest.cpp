// A screen's preload builds its GUI on the preload thread while the main thread keeps calling into
// the GUI under the same lock and serves the texture uploads the preload waits for.
#include "MenuFixture.h"
#include "engine/core/PPlatform.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/Menu/MenuState.h"
#include "foundation/Presentation/Sprite.h"
#include "tests/fixtures/FramesUntil.h"

namespace menutest {
namespace {

class BindingScreen : public MenuState {
public:
    void preload(PreloadContext*) override
    {
        // A screen holds the GUI lock for the whole of its GUI work, loads of pictures included.
        GuiLock lock;
        setRootWindow(CEGUIManager::createLayout("screen.layout"));
        showRootAsSheet();
        m_layoutXml.load("res/menus/menudata/screen.xml");
        m_layoutXml.applySection(getRootWindow(), "init");
    }
    void enter() override
    {
        MenuState::enter();
        ++entered;
    }
    void exit() override
    {
        MenuState::exit();
        CEGUIManager::destroyLayout(getRootWindow());
    }
    std::atomic<int> entered{0};
};

TEST_F(MenuTest, APreloadThatLoadsPicturesLetsTheMainThreadUseTheGui)
{
    writeText("screen.layout", R"(<?xml version="1.0" ?>
<GUILayout version="4"><Window type="DefaultWindow" name="screen">
  <Window type="DefaultWindow" name="icon" /><Window type="taharezlook/StaticText" name="title" />
</Window></GUILayout>)");
    spriteTexture("res/sprites/menu_common/sprite_backbutton/sprite.dds");
    spriteTexture("res/sprites/menu_common/sprite_ready_icon/sprite.dds");
    bakeFont("basefont_steam");
    writeText("res/menus/menudata/screen.xml", R"(<screen><init>
      <widget name="icon" data="Sprite::menu_common+backbutton"/>
      <widget name="title" data="Title|Sprite::menu_common+ready_icon"/>
    </init></screen>)");

    BindingScreen screen;
    GameStateMachine::push(&screen);
    twtest::framesUntil([&] { return screen.entered != 0; }, [&] {
        {
            GuiLock lock;
            context().injectTimePulse(0.001f);
            IMenuState::updateAttachments();
        }
        GameStateMachine::update(0.001f);
        GameStateMachine::updateStates();
        ThreadedRenderInterfaceAction::processQueue();
    });
    ASSERT_EQ(screen.entered, 1);
    CEGUI::Window* root = screen.getRootWindow();
    ASSERT_NE(root, nullptr);
    EXPECT_NE(IMenuState::findWindowSprite(root->getChildRecursive("icon")), nullptr);
    EXPECT_EQ(IMenuState::getWindowText(root->getChildRecursive("title")), u"Title");
    EXPECT_NE(IMenuState::findWindowSprite(root->getChildRecursive("title")), nullptr);

    GameStateMachine::pop();
    EXPECT_EQ(IMenuState::attachedSpriteCount(), 0u);
    EXPECT_EQ(IMenuState::attachedTextCount(), 0u);
}

} // namespace
} // namespace menutest
