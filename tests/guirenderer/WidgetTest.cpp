// The game's widgets and the menu-key side channel: menu keys reach handlers with their real codes
// (the library only ever sees an in-range key), buttons take their looks from focus and held menu
// inputs, setting buttons push only while their bar can move, equipped items notify twice; the
// older calls (sheet, visibility with ancestors, "MouseEnter", prefixed layouts); start-up steps
// that run twice or out of order.
#include "GuiFixture.h"
#include "foundation/InputMapping/InputActions.h"
#include "guirenderer/GuiKeys.h"
#include "guirenderer/VorneTexture.h"
#include "guirenderer/VorneWidgets.h"

namespace guitest {
namespace {

using CEGUI::VorneButton;

class WidgetTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        root = startWithLayout();
        ASSERT_NE(root, nullptr);
        lock = std::make_unique<GuiLock>();
    }

    void TearDown() override
    {
        lock.reset();
        GuiTest::TearDown();
    }

    VorneButton* button(const char* name) { return static_cast<VorneButton*>(gui07::findChild(root, name)); }
    CEGUI::String look(CEGUI::Window* w)
    {
        return CEGUI::equipButtonState(*w, w->getWindowRenderer()->getLookNFeel());
    }

    CEGUI::Window* root = nullptr;
    std::unique_ptr<GuiLock> lock;
};

TEST_F(WidgetTest, MenuKeysReachHandlersWithTheirCodesOnTheSideChannel)
{
    VorneButton* play = button("menu/play");
    play->activate();
    std::vector<uint32_t> codes;
    std::vector<int> scans;
    play->subscribeEvent(CEGUI::Window::EventKeyDown, [&](const CEGUI::EventArgs& e) {
        const auto& key = static_cast<const CEGUI::KeyEventArgs&>(e);
        codes.push_back(GuiKeys::keyCode(key));
        scans.push_back(static_cast<int>(key.scancode));
        return true;
    });
    for (uint32_t code : {255u, 289u, 297u, 0x1Cu}) gui07::injectKeyDown(code);
    EXPECT_EQ(codes, (std::vector<uint32_t>{255, 289, 297, 0x1C}));
    // Menu keys arrive as a key of the library's own range; ordinary keys as themselves.
    EXPECT_EQ(scans, (std::vector<int>{0, 0, 0, 0x1C}));
    EXPECT_EQ(GuiKeys::pendingMenuKey(), 0u);
}

TEST_F(WidgetTest, HeldMenuInputsGiveTheButtonLooks)
{
    VorneButton* play = button("menu/play");
    EXPECT_EQ(look(play), "Normal");
    play->activate();
    EXPECT_EQ(look(play), "Hover");

    struct Case {
        uint32_t code;
        const char* look;
        bool left, right;
    };
    const Case cases[] = {
        {255 + 0, "Pushed", false, false},    // "GrabLaunch"
        {255 + 25, "Pushed", false, false},   // "HeroMenu"
        {255 + 33, "Hover", false, true},     // "NewGame" folds onto index 29: right push
        {255 + 34, "Hover", true, false},     // "KickPlayer" folds onto 30: left push
        {255 + 5, "Hover", true, false},      // "Left"
        {255 + 7, "Hover", false, false},     // "Down"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        gui07::injectKeyDown(c.code);
        EXPECT_EQ(look(play), c.look);
        EXPECT_EQ(play->isLeftPush(), c.left);
        EXPECT_EQ(play->isRightPush(), c.right);
        gui07::injectKeyUp(255 + 7);   // any key released ends every push
        EXPECT_EQ(look(play), "Hover");
        EXPECT_FALSE(play->isLeftPush() || play->isRightPush() || play->isPushed());
    }

    // The pointer leaving does not take the focus look away; unhighlight does.
    gui07::injectMousePosition(1900, 1000);
    EXPECT_EQ(look(play), "Hover");
    EXPECT_TRUE(play->highlight());
    EXPECT_TRUE(play->unhighlight());
    EXPECT_FALSE(play->unhighlight());
    EXPECT_EQ(look(play), "Normal");
    EXPECT_EQ(play->getItemValue(), -1);
}

TEST_F(WidgetTest, SettingButtonPushesOnlyWhileItsBarCanMove)
{
    CEGUI::WindowManager& windows = CEGUI::WindowManager::getSingleton();
    auto* setting = static_cast<VorneButton*>(windows.createWindow("TestLook/SettingButton", "volume"));
    auto* bar = static_cast<CEGUI::ProgressBar*>(windows.createWindow("TestLook/Bar", "volume__auto__bar"));
    setting->addChild(bar);
    root->addChild(setting);
    const auto& looks = setting->getWindowRenderer()->getLookNFeel();
    setting->activate();

    const struct {
        float progress;
        uint32_t key;
        const char* look;
    } cases[] = {
        {0.0f, 255 + 5, "Hover"}, {0.5f, 255 + 5, "LeftPush"},
        {1.0f, 255 + 4, "Hover"}, {0.5f, 255 + 4, "RightPush"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.look);
        bar->setProgress(c.progress);
        gui07::injectKeyDown(c.key);
        EXPECT_EQ(CEGUI::settingButtonState(*setting, looks), c.look);
        gui07::injectKeyUp(c.key);
    }
    // A disabled, focused setting has no such look: "Normal" shows instead.
    setting->disable();
    EXPECT_EQ(CEGUI::settingButtonState(*setting, looks), "Normal");
}

TEST_F(WidgetTest, EquippingAnItemNotifiesTwiceAndKeepsItsSelection)
{
    auto* item = static_cast<CEGUI::HighlightItem*>(gui07::findChild(root, "Item"));
    item->setSelectable(true);
    int changes = 0;
    item->subscribeEvent(CEGUI::ItemEntry::EventSelectionChanged, [&changes](const CEGUI::EventArgs&) {
        ++changes;
        return true;
    });
    item->setEquipped(true);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(item->isSelected());
    EXPECT_EQ(CEGUI::highlightItemState(*item), "Equip");

    CEGUI::Window* label = gui07::findChild(root, "Label");
    EXPECT_EQ(label->getProperty("FontScale"), "1.5");
    EXPECT_EQ(label->getProperty("HorzFlip"), "");   // never set: empty, not the default
    EXPECT_EQ(gui07::formatting07(label, "HorzFormatting"), "HorzCentred");
}

TEST_F(WidgetTest, OlderCallsKeepTheirMeaning)
{
    CEGUI::Window* panel = gui07::findChild(root, "menu/panel");
    CEGUI::Window* play = gui07::findChild(root, "menu/play");
    EXPECT_EQ(gui07::findDirectChild(panel, "menu/play"), play);
    EXPECT_EQ(gui07::findDirectChild(root, "menu/play"), nullptr);

    panel->hide();
    EXPECT_TRUE(play->isVisible());
    EXPECT_FALSE(gui07::isVisible(play));
    panel->show();

    int entered = 0;
    play->subscribeEvent(gui07::EVENT_MOUSE_ENTER, [&entered](const CEGUI::EventArgs&) {
        ++entered;
        return true;
    });
    gui07::injectMousePosition(400, 250);   // inside "menu/play"
    EXPECT_EQ(entered, 1);

    // The same layout again, its windows under a prefix; the sheet set returns the one it replaced.
    CEGUI::Window* second = gui07::loadWindowLayout("test.layout", "P1_");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getName(), "P1_Root");
    EXPECT_NE(gui07::findChild(second, "P1_menu/play"), nullptr);
    EXPECT_EQ(gui07::setGUISheet(second), root);
    EXPECT_EQ(gui07::setGUISheet(root), second);
    gui07::destroyWindow(second);
}

TEST_F(WidgetTest, SchemeTexturesGoAndComeBackByUseCount)
{
    ASSERT_TRUE(renderGuiFrame());
    EXPECT_EQ(QuadMeshPool::used(), 4u);
    auto& texture = static_cast<CEGUI::VorneTexture&>(renderer().getTexture("TestLook"));
    const int cached = TextureManager_v2::referenceCount("res/menus/imagesets/testlook.dds");
    ASSERT_GT(cached, 0);

    gui07::acquireSchemeTextures("TestLook");
    gui07::acquireSchemeTextures("TestLook");
    int invalidated = 0;
    for (CEGUI::Window* w : {root, gui07::findChild(root, "menu/panel"), gui07::findChild(root, "menu/play")})
        w->subscribeEvent(gui07::EVENT_TEXTURES_INVALIDATED, [&invalidated](const CEGUI::EventArgs&) {
            ++invalidated;
            return true;
        });
    gui07::notifyTexturesInvalidated(root);
    EXPECT_EQ(invalidated, 3);
    EXPECT_EQ(QuadMeshPool::used(), 0u);   // the windows' geometry went with their textures

    gui07::releaseSchemeTextures("TestLook");
    EXPECT_NE(texture.engineTexture(), nullptr);   // still one use
    gui07::releaseSchemeTextures("TestLook");
    EXPECT_EQ(texture.engineTexture(), nullptr);
    EXPECT_EQ(TextureManager_v2::referenceCount("res/menus/imagesets/testlook.dds"), cached - 1);
    gui07::releaseSchemeTextures("TestLook");   // no use left: nothing
    EXPECT_EQ(gui07::schemeTextureUses("TestLook"), 0);

    gui07::acquireSchemeTextures("TestLook");
    EXPECT_NE(texture.engineTexture(), nullptr);
    EXPECT_EQ(texture.getSize(), CEGUI::Sizef(64, 64));
    lock.reset();
    ASSERT_TRUE(renderGuiFrame());
    EXPECT_EQ(QuadMeshPool::used(), 4u);
    lock = std::make_unique<GuiLock>();
    gui07::releaseSchemeTextures("TestLook");
    gui07::acquireSchemeTextures("TestLook");
}

TEST_F(GuiTest, StartUpStepsRunOnceAndInOrder)
{
    shutdownGui();   // before initGui: nothing
    EXPECT_FALSE(isGuiInitialised());
    EXPECT_FALSE(loadDefaultScheme());   // no system yet
    initGui();
    initGui();
    EXPECT_TRUE(isGuiInitialised());
    EXPECT_TRUE(CEGUI::WindowFactoryManager::getSingleton().isFactoryPresent("CEGUI/EquipButton"));
    EXPECT_TRUE(loadDefaultScheme());
    // The library's logger is the program's silent one: no log file appears.
    EXPECT_FALSE(std::filesystem::exists("CEGUI.log"));
    shutdownGui();
    EXPECT_FALSE(isCEGUIInitialised());
    EXPECT_EQ(CEGUI::System::getSingletonPtr(), nullptr);
    initGui();   // and again from the start
    EXPECT_TRUE(isGuiInitialised());
}

} // namespace
} // namespace guitest

namespace guitest {
namespace {

TEST(GuiControllers, MarkingASlotMarksThePadInIt)
{
    setPadInSlot(1, 3);
    setPadInSlot(2, 7);   // not a pad the menus count
    markControllerUsed(1);
    markControllerUsed(2);
    markControllerUsed(9);
    EXPECT_TRUE(isControllerUsed(3));
    EXPECT_FALSE(isControllerUsed(1));
    EXPECT_FALSE(isControllerUsed(7));
    setPadInSlot(1, -1);
    setPadInSlot(2, -1);
}

} // namespace
} // namespace guitest
