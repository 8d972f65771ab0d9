// The sample data's base look as the game loads it: every window type its scheme maps can be made,
// navigable types are the game's buttons, and a small screen of it (a panel, a focused button, a
// plain one, a setting button with its bar, an item) drawn through the GUI frame step and the
// engine's menu camera onto the software device matches its stored picture.
#include <cmath>

#include "GuiScreenFixture.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PRootNode.h"
#include "MenuCamera.h"
#include "guirenderer/VorneWidgets.h"
#include "tests/fixtures/PngPicture.h"
#include "tests/fixtures/SoftwareDevice.h"

namespace guitest {
namespace {

TEST_F(GuiTest, SampleLookMakesEveryTypeItMaps)
{
    generateSampleLook();
    initGui();
    ASSERT_TRUE(loadDefaultScheme());
    GuiLock lock;
    CEGUI::WindowManager& windows = CEGUI::WindowManager::getSingleton();
    const struct {
        const char* type;
        bool navigable;
    } types[] = {
        {"taharezlook/Panel", false},       {"taharezlook/Button", true},        {"taharezlook/EquipButton", true},
        {"clickableButton", true},          {"taharezlook/InvisibleVorneButton", true},
        {"taharezlook/SettingButton", true}, {"taharezlook/Sprite", false},      {"taharezlook/StaticText", false},
        {"taharezlook/LineText", false},    {"label", false},                    {"taharezlook/ProgressBar", false},
        {"taharezlook/HighlightItem", false}, {"artifacts/item", false},
    };
    for (const auto& t : types) {
        SCOPED_TRACE(t.type);
        CEGUI::Window* window = nullptr;
        CEGUI_TRY { window = windows.createWindow(t.type); }
        CEGUI_CATCH(const CEGUI::Exception& e) { ADD_FAILURE() << e.getMessage().c_str(); }
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(dynamic_cast<CEGUI::VorneButton*>(window) != nullptr, t.navigable);
        windows.destroyWindow(window);
    }
    // A list item carries the icon and text windows the list code fills.
    CEGUI::Window* item = windows.createWindow("artifacts/item", "item");
    EXPECT_NE(gui07::findDirectChild(item, "__auto__icon"), nullptr);
    EXPECT_NE(gui07::findDirectChild(item, "__auto__text"), nullptr);
    windows.destroyWindow(item);
    // The first font of the scheme is the default, and the sprite windows carry the game's properties.
    EXPECT_EQ(CEGUI::System::getSingleton().getDefaultGUIContext().getDefaultFont()->getName(), "basefont");
    CEGUI::Window* sprite = windows.createWindow("label");
    EXPECT_TRUE(sprite->isPropertyPresent("HorzFlip"));
    EXPECT_TRUE(sprite->isPropertyPresent("HorzFormatting"));
    windows.destroyWindow(sprite);
}

const char* kScreen = R"(<?xml version="1.0" ?>
<GUILayout>
    <Window Type="GUISheet" Name="Screen">
        <Property Name="UnifiedAreaRect" Value="{{0,0},{0,0},{1,0},{1,0}}" />
        <Window Type="taharezlook/Panel" Name="screen/panel">
            <Property Name="UnifiedAreaRect" Value="{{0,160},{0,90},{0,1760},{0,990}}" />
            <Window Type="taharezlook/Button" Name="screen/play">
                <Property Name="UnifiedAreaRect" Value="{{0,100},{0,100},{0,740},{0,260}}" />
            </Window>
            <Window Type="taharezlook/Button" Name="screen/options">
                <Property Name="UnifiedAreaRect" Value="{{0,100},{0,320},{0,740},{0,480}}" />
            </Window>
            <Window Type="taharezlook/SettingButton" Name="screen/music">
                <Property Name="UnifiedAreaRect" Value="{{0,100},{0,540},{0,740},{0,700}}" />
                <Window Type="taharezlook/ProgressBar" Name="screen/music__auto__bar">
                    <Property Name="UnifiedAreaRect" Value="{{0,40},{0,110},{0,600},{0,140}}" />
                    <Property Name="CurrentProgress" Value="0.5" />
                </Window>
            </Window>
            <Window Type="taharezlook/HighlightItem" Name="screen/item">
                <Property Name="UnifiedAreaRect" Value="{{0,860},{0,100},{0,1500},{0,260}}" />
            </Window>
            <Window Type="taharezlook/Sprite" Name="screen/title">
                <Property Name="UnifiedAreaRect" Value="{{0,860},{0,320},{0,1500},{0,480}}" />
            </Window>
        </Window>
    </Window>
</GUILayout>
)";

TEST_F(GuiScreenTest, SampleScreenMatchesItsPicture)
{
    buildShaders();
    generateSampleLook();
    writeFile("res/menus/layouts/screen.layout", kScreen);
    initGui();
    ASSERT_TRUE(loadDefaultScheme());
    {
        GuiLock lock;
        CEGUI::Window* root = gui07::loadWindowLayout("screen.layout");
        ASSERT_NE(root, nullptr);
        gui07::setGUISheet(root);
        // The focus look on "play", the right push on "music" (its bar can still move right).
        static_cast<CEGUI::VorneButton*>(gui07::findChild(root, "screen/play"))->highlight();
        auto* music = static_cast<CEGUI::VorneButton*>(gui07::findChild(root, "screen/music"));
        music->highlight();
        music->activate();
        gui07::injectKeyDown(255 + 4);
    }
    // Two frames: the first builds the quads, the second runs with last frame's drawing order.
    ASSERT_TRUE(renderGuiFrame());
    ASSERT_TRUE(renderGuiFrame());

    const std::string failure = drawAndCompare("tests/guirenderer/expected/sample_screen.png", "sample_screen_actual.png");
    EXPECT_TRUE(failure.empty()) << failure;
}

} // namespace
} // namespace guitest
