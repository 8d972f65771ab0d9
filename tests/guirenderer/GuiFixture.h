// The GUI over the presentation layer's scratch application database and data folder, with a small
// scheme written in the game's GUI file format (capitalised attributes, "set:X image:Y" references)
// under res/menus/: one imageset of coloured blocks, a pixmap font, looks for every window type the game registers,
// and a layout of a panel, two buttons, a sprite window and an item.
#pragma once

#include <CEGUI/CEGUI.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/GuiLock.h"
#include "guirenderer/Gui07.h"
#include "guirenderer/GuiStartup.h"
#include "guirenderer/VorneRenderer.h"
#include "tests/foundation/Presentation/PresentationFixture.h"

namespace guitest {

using presentationtest::writeBytes;

// The path is taken relative to the working directory, and a file already there is replaced.
inline void writeFile(const std::string& path, const std::string& text)
{
    // An ofstream does not create folders, so without this the open would fail and the text would
    // be lost without an error.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Binary mode keeps the line ends as they stand in the string on every platform.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// 64 x 64 texels: each image of the imageset is a block of its own colour with a dark border.
inline std::vector<uint8_t> lookPicture()
{
    // A rectangle in texels from the picture's top left corner, with the colour of its inner
    // texels.
    struct Block {
        uint32_t x, y, w, h;
        uint8_t r, g, b;
    };
    // These rectangles must stay equal to the Image entries of kImageset, which cut the picture up
    // again by the same numbers.
    const Block blocks[] = {
        {0, 0, 16, 16, 40, 60, 140},    // Panel: blue
        {16, 0, 32, 16, 200, 200, 200}, // ButtonNormal: grey
        {16, 16, 32, 16, 240, 200, 40}, // ButtonHover: yellow
        {16, 32, 32, 16, 220, 60, 40},  // ButtonPushed: red
        {48, 0, 16, 16, 60, 200, 80},   // Item: green
    };
    // Four bytes per texel, all zero, so whatever no block covers stays transparent.
    std::vector<uint8_t> rgba(64 * 64 * 4, 0);
    for (const Block& b : blocks)
        for (uint32_t y = b.y; y < b.y + b.h; ++y)
            for (uint32_t x = b.x; x < b.x + b.w; ++x) {
                // The border is one texel wide and lies inside the block: ButtonNormal starts at x
                // 16 with width 32, so its edges are columns 16 and 47.
                const bool edge = x == b.x || y == b.y || x + 1 == b.x + b.w || y + 1 == b.y + b.h;
                // Rows are 64 texels wide without padding: the first texel of the Item block, (48,
                // 0), starts at byte 192.
                uint8_t* p = &rgba[(y * 64 + x) * 4];
                p[0] = edge ? 10 : b.r;
                p[1] = edge ? 10 : b.g;
                p[2] = edge ? 10 : b.b;
                p[3] = 255;
            }
    return rgba;
}

// Maps each TestLook type to a window class, a renderer and a look from looks(). Button and
// EquipButton differ in their window class but share one renderer and one look, so a change to
// that look shows on both.
inline const char* kScheme = R"(<?xml version="1.0" ?>
<GUIScheme Name="TestLook">
    <Imageset Name="TestLook" Filename="testlook.imageset" />
    <Font Name="TestFont" Filename="testfont.font" />
    <LookNFeel Filename="testlook.looknfeel" />
    <WindowRendererSet Filename="CEGUIFalagardWRBase" />
    <FalagardMapping WindowType="TestLook/Panel" TargetType="DefaultGUISheet" Renderer="Falagard/Default" LookNFeel="TestLook/Panel" />
    <FalagardMapping WindowType="TestLook/Button" TargetType="CEGUI/VorneButton" Renderer="Falagard/EquipButton" LookNFeel="TestLook/Button" />
    <FalagardMapping WindowType="TestLook/EquipButton" TargetType="CEGUI/EquipButton" Renderer="Falagard/EquipButton" LookNFeel="TestLook/Button" />
    <FalagardMapping WindowType="TestLook/SettingButton" TargetType="CEGUI/VorneButton" Renderer="Falagard/SettingButton" LookNFeel="TestLook/SettingButton" />
    <FalagardMapping WindowType="TestLook/Sprite" TargetType="DefaultWindow" Renderer="Falagard/Sprite" LookNFeel="TestLook/Sprite" />
    <FalagardMapping WindowType="TestLook/Item" TargetType="CEGUI/HighlightItem" Renderer="Falagard/HighlightItem" LookNFeel="TestLook/Item" />
    <FalagardMapping WindowType="TestLook/Bar" TargetType="CEGUI/ProgressBar" Renderer="Falagard/ProgressBar" LookNFeel="TestLook/Bar" />
</GUIScheme>
)";

// The names are what imagery() refers to, and the rectangles repeat those of lookPicture(). With
// AutoScaled off, an image's size does not follow the display's resolution.
inline const char* kImageset = R"(<?xml version="1.0" ?>
<Imageset Name="TestLook" Imagefile="res/menus/imagesets/TestLook.dds" NativeHorzRes="1920" NativeVertRes="1080" AutoScaled="false">
    <Image Name="Panel" XPos="0" YPos="0" Width="16" Height="16" />
    <Image Name="ButtonNormal" XPos="16" YPos="0" Width="32" Height="16" />
    <Image Name="ButtonHover" XPos="16" YPos="16" Width="32" Height="16" />
    <Image Name="ButtonPushed" XPos="16" YPos="32" Width="32" Height="16" />
    <Image Name="Item" XPos="48" YPos="0" Width="16" Height="16" />
</Imageset>
)";

// Only the space and "A" have glyphs. The space image has no width, so its advance of 8 must be
// given; "A" has none given and takes it from its image, which is 8 wide as well.
inline const char* kFont = R"(<?xml version="1.0" ?>
<Font Name="TestFont" Filename="testglyphs.imageset" ResourceGroup="fonts" Type="Pixmap" NativeHorzRes="1920" NativeVertRes="1080" AutoScaled="false">
    <Mapping Codepoint="32" Image="space" HorzAdvance="8" />
    <Mapping Codepoint="65" Image="A" />
</Font>
)";

// "A" covers the whole 8 x 8 glyph picture, and its offset of -8 lifts it so that it stands on the
// baseline instead of hanging below it.
inline const char* kGlyphs = R"(<?xml version="1.0" ?>
<Imageset Name="TestFont" Imagefile="res/menus/fonts/testglyphs.dds" NativeHorzRes="1920" NativeVertRes="1080" AutoScaled="false">
    <Image Name="space" XPos="0" YPos="0" Width="0" Height="0" />
    <Image Name="A" XPos="0" YPos="0" Width="8" Height="8" YOffset="-8" />
</Imageset>
)";

// Builds a section with a single image, stretched both ways so that a 16 x 16 block fills a window
// of any size. The image must be one of kImageset's names.
inline std::string imagery(const char* name, const char* image)
{
    return std::string("<ImagerySection name=\"") + name + "\"><ImageryComponent><Image imageset=\"TestLook\" image=\"" +
           image + "\" /><VertFormat type=\"Stretched\" /><HorzFormat type=\"Stretched\" /></ImageryComponent></ImagerySection>";
}

// Builds a state that draws one section, which must be defined in the same WidgetLook. Since a
// section holds one image, a window in such a state yields one quad; tests that count quads in the
// pool rely on this.
inline std::string state(const char* name, const char* section)
{
    return std::string("<StateImagery name=\"") + name + "\"><Layer><Section section=\"" + section +
           "\" /></Layer></StateImagery>";
}

// Joins one WidgetLook for each look name that kScheme maps. The state names are those the mapped
// renderers ask for, so they differ from look to look and must not be made uniform.
inline std::string looks()
{
    std::string x = "<?xml version=\"1.0\" ?>\n<Falagard>\n";
    x += "<WidgetLook name=\"TestLook/Panel\">" + imagery("main", "Panel") + state("Enabled", "main") +
         state("Disabled", "main") + "</WidgetLook>\n";
    // PushedOff, a press with the pointer moved off the button, borrows the hover block, and
    // Disabled looks like Normal, so a picture cannot tell these pairs apart.
    x += "<WidgetLook name=\"TestLook/Button\">" + imagery("normal", "ButtonNormal") + imagery("hover", "ButtonHover") +
         imagery("pushed", "ButtonPushed") + state("Normal", "normal") + state("Hover", "hover") +
         state("Pushed", "pushed") + state("PushedOff", "hover") + state("Disabled", "normal") + "</WidgetLook>\n";
    // A setting button is pushed to one side or the other, so it has LeftPush and RightPush in
    // place of Pushed; both show the same red block.
    x += "<WidgetLook name=\"TestLook/SettingButton\">" + imagery("normal", "ButtonNormal") +
         imagery("hover", "ButtonHover") + imagery("push", "ButtonPushed") + state("Normal", "normal") +
         state("Hover", "hover") + state("LeftPush", "push") + state("RightPush", "push") + "</WidgetLook>\n";
    // Both states exist but are empty, so the look itself adds no quad for a sprite window. That
    // is why the test layout, with five windows below its root, draws only four images.
    x += "<WidgetLook name=\"TestLook/Sprite\"><StateImagery name=\"Enabled\" /><StateImagery name=\"Disabled\" />"
         "</WidgetLook>\n";
    // The plain states show the green block, while selected and equipped ones share the yellow
    // ButtonHover block.
    x += "<WidgetLook name=\"TestLook/Item\">" + imagery("n", "Item") + imagery("s", "ButtonHover") +
         state("Enabled", "n") + state("Disabled", "n") + state("SelectedEnabled", "s") +
         state("SelectedDisabled", "s") + state("Equip", "s") + state("SelectedEquip", "s") + "</WidgetLook>\n";
    // ProgressArea spans the whole window: its edges are at 0 and both its sizes have scale 1. The
    // Enabled and Disabled states draw nothing, so only the filled part of the bar is visible.
    x += "<WidgetLook name=\"TestLook/Bar\">"
         "<NamedArea name=\"ProgressArea\"><Area><Dim type=\"LeftEdge\"><AbsoluteDim value=\"0\" /></Dim>"
         "<Dim type=\"TopEdge\"><AbsoluteDim value=\"0\" /></Dim><Dim type=\"Width\"><UnifiedDim scale=\"1\" "
         "type=\"Width\" /></Dim><Dim type=\"Height\"><UnifiedDim scale=\"1\" type=\"Height\" /></Dim></Area>"
         "</NamedArea>" +
         imagery("fill", "Item") +
         "<StateImagery name=\"Enabled\" /><StateImagery name=\"Disabled\" />" + state("EnabledProgress", "fill") +
         state("DisabledProgress", "fill") + "</WidgetLook>\n";
    x += "</Falagard>\n";
    return x;
}

// A panel, two buttons over it, a sprite window and an item, in drawing order.
inline const char* kLayout = R"(<?xml version="1.0" ?>
<GUILayout>
    <Window Type="GUISheet" Name="Root">
        <Property Name="UnifiedAreaRect" Value="{{0,0},{0,0},{1,0},{1,0}}" />
        <Window Type="TestLook/Panel" Name="menu/panel">
            <Property Name="UnifiedAreaRect" Value="{{0,200},{0,100},{0,1000},{0,800}}" />
            <Window Type="TestLook/Button" Name="menu/play">
                <Property Name="UnifiedAreaRect" Value="{{0,100},{0,100},{0,500},{0,200}}" />
            </Window>
            <Window Type="TestLook/EquipButton" Name="menu/quit">
                <Property Name="UnifiedAreaRect" Value="{{0,100},{0,300},{0,500},{0,400}}" />
            </Window>
        </Window>
        <Window Type="TestLook/Sprite" Name="Label">
            <Property Name="UnifiedAreaRect" Value="{{0,1200},{0,100},{0,1500},{0,150}}" />
            <Property Name="HorzFormatting" Value="HorzCentred" />
            <Property Name="FontScale" Value="1.5" />
        </Window>
        <Window Type="TestLook/Item" Name="Item">
            <Property Name="UnifiedAreaRect" Value="{{0,1200},{0,600},{0,1800},{0,900}}" />
        </Window>
    </Window>
</GUILayout>
)";

// The fixture's GUI files under res/menus/ of the working directory.
inline void writeGuiFiles()
{
    // The file bears the name of the game's own scheme, although the scheme inside is called
    // TestLook, so loadDefaultScheme() finds it without being told about the test.
    writeFile("res/menus/schemes/taharezlook.scheme", kScheme);
    writeFile("res/menus/imagesets/testlook.imageset", kImageset);
    // The size given here must match the buffer: 64 * 64 * 4 bytes from lookPicture().
    writeBytes("res/menus/imagesets/testlook.dds", ddswriter::encode(64, 64, lookPicture()));
    writeFile("res/menus/fonts/testfont.font", kFont);
    writeFile("res/menus/fonts/testglyphs.imageset", kGlyphs);
    // The glyph picture is 8 x 8 texels of opaque white.
    writeBytes("res/menus/fonts/testglyphs.dds", ddswriter::encode(8, 8, std::vector<uint8_t>(8 * 8 * 4, 255)));
    writeFile("res/menus/looknfeel/testlook.looknfeel", looks());
    writeFile("res/menus/layouts/test.layout", kLayout);
}

// Set-up only writes the files and leaves the GUI unstarted, so a test or derived fixture can
// still add or replace files before it calls initGui().
class GuiTest : public presentationtest::PresentationTest {
protected:
    void SetUp() override
    {
        PresentationTest::SetUp();
        writeGuiFiles();
    }

    // Takes things down in the reverse order of their making: the GUI, then CEGUI, then what the
    // base fixture set up. A fixture that holds the GUI lock gives it up before calling this.
    void TearDown() override
    {
        shutdownGui();
        shutdownCEGUI();
        PresentationTest::TearDown();
    }

    // The GUI started as the start-up loader starts it, the test layout made the sheet.
    CEGUI::Window* startWithLayout()
    {
        // The checks are EXPECT because ASSERT cannot be used in a function that returns a value;
        // callers check the returned root themselves. The lock covers only the layout and the
        // sheet and is released on return, so a caller takes its own before touching windows.
        initGui();
        EXPECT_TRUE(isGuiInitialised());
        EXPECT_TRUE(loadDefaultScheme());
        GuiLock lock;
        CEGUI::Window* root = gui07::loadWindowLayout("test.layout");
        gui07::setGUISheet(root);
        return root;
    }

    // Dereferences the global renderer, so call it only between initGui() and the tear-down.
    CEGUI::VorneRenderer& renderer() { return *guiRenderer(); }

};

} // namespace guitest
