// The menu layer's tests: one GUI system for the whole program (CEGUI's null renderer, the TinyXML
// parser, the core window renderers, a silent logger) over the presentation layer's scratch
// database, with a small look of our own whose window types carry the formatting properties the
// attachments read, a font named "BaseFont" and a baked bitmap font for it.
#pragma once

#include <CEGUI/CEGUI.h>
#include <CEGUI/RendererModules/Null/Renderer.h>
#include <CEGUI/WindowRendererSets/Core/Module.h>
#include <CEGUI/XMLParserModules/TinyXML/XMLParser.h>

#include <fstream>
#include <string>

#include "foundation/Menu/CEGUIManager.h"
#include "foundation/Menu/IMenuState.h"
#include "tests/foundation/Presentation/PresentationFixture.h"

namespace menutest {

// Creates one CEGUI system on first use and gives every test its own 1920 x 1080 root window in
// it. ensureGui writes the look, scheme, imageset and font texts to a temporary folder, lets CEGUI
// read them and removes the folder. MenuTest calls it after the presentation set-up and then
// installs the root as the context's sheet. Since the system outlives the tests, TearDown undoes
// their work in a fixed order: attachments first, then the windows, then the registry's entries.
class SilentLogger : public CEGUI::Logger {
public:
    void logEvent(const CEGUI::String&, CEGUI::LoggingLevel) override {}
    void setLogFilename(const CEGUI::String&, bool) override {}
};

// Every picture is one white texel: the tests never draw.
class BlankImageCodec : public CEGUI::ImageCodec {
public:
    BlankImageCodec() : ImageCodec("blank") {}
    // The incoming bytes are ignored, so a file of any content counts as a picture. The texture
    // passed in is filled and handed back.
    CEGUI::Texture* load(const CEGUI::RawDataContainer&, CEGUI::Texture* result) override
    {
        static const CEGUI::uint8 texel[4] = {255, 255, 255, 255};
        result->loadFromMemory(texel, CEGUI::Sizef(1, 1), CEGUI::Texture::PF_RGBA);
        return result;
    }
};

inline void writeText(const std::string& path, const std::string& text)
{
    // A bare name such as summary.layout has an empty parent path. The current folder stands in
    // for it, so create_directories is not given an empty path.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path().empty()
                                            ? std::filesystem::path(".")
                                            : std::filesystem::path(path).parent_path());
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // when the function returns. An existing file is overwritten.
    std::ofstream(path) << text;
}

// The first look defines the four formatting properties and the second has none of them, which
// gives tests a window type with and one without. The empty Enabled and Disabled states draw
// nothing.
inline const char* const LOOK = R"(<?xml version="1.0" ?>
<Falagard version="7">
  <WidgetLook name="MenuTest/Formatted">
    <PropertyDefinition name="HorzFormatting" initialValue="" />
    <PropertyDefinition name="VertFormatting" initialValue="" />
    <PropertyDefinition name="FontScale" initialValue="1" />
    <PropertyDefinition name="HorzFlip" initialValue="False" />
    <StateImagery name="Enabled" />
    <StateImagery name="Disabled" />
  </WidgetLook>
  <WidgetLook name="MenuTest/Plain">
    <StateImagery name="Enabled" />
    <StateImagery name="Disabled" />
  </WidgetLook>
</Falagard>
)";

// Five type names share the formatted look and taharezlook/InvisibleVorneButton gets the plain
// one. All six are DefaultWindow underneath, so the button names do not bring button behaviour
// with them.
inline const char* const SCHEME = R"(<?xml version="1.0" ?>
<GUIScheme version="5" name="MenuTestLook">
  <LookNFeel filename="menutest.looknfeel" />
  <FalagardMapping windowType="taharezlook/StaticText" targetType="DefaultWindow" renderer="Core/Default" lookNFeel="MenuTest/Formatted" />
  <FalagardMapping windowType="taharezlook/LineText" targetType="DefaultWindow" renderer="Core/Default" lookNFeel="MenuTest/Formatted" />
  <FalagardMapping windowType="test/Formatted" targetType="DefaultWindow" renderer="Core/Default" lookNFeel="MenuTest/Formatted" />
  <FalagardMapping windowType="label" targetType="DefaultWindow" renderer="Core/Default" lookNFeel="MenuTest/Formatted" />
  <FalagardMapping windowType="clickableButton" targetType="DefaultWindow" renderer="Core/Default" lookNFeel="MenuTest/Formatted" />
  <FalagardMapping windowType="taharezlook/InvisibleVorneButton" targetType="DefaultWindow" renderer="Core/Default" lookNFeel="MenuTest/Plain" />
</GUIScheme>
)";

inline const char* const IMAGESET = R"(<?xml version="1.0" ?>
<Imageset version="2" name="BaseFont" imagefile="menutestglyphs.png" nativeHorzRes="1920" nativeVertRes="1080" autoScaled="false">
  <Image name="A" xPos="0" yPos="0" width="8" height="8" />
</Imageset>
)";

// Code point 65 is the letter A, the single character this font maps. Its advance of 8 equals the
// width of image A in the imageset.
inline const char* const FONT = R"(<?xml version="1.0" ?>
<Font version="3" name="BaseFont" filename="menutestglyphs.imageset" type="Pixmap" nativeHorzRes="1920" nativeVertRes="1080" autoScaled="disabled">
  <Mapping codepoint="65" image="A" horzAdvance="8" />
</Font>
)";

// Once per program: the system, the look and the font. Files are written to a folder of their own.
inline void ensureGui()
{
    // A static inside an inline function is one object for the whole program, so test files that
    // include this header share the flag and the system is built once.
    static bool made = false;
    if (made) return;
    made = true;
    // CEGUI exceptions otherwise print themselves to standard error when constructed, even where
    // the caller catches them, as with files missing on purpose.
    CEGUI::Exception::setStdErrEnabled(false);
    // The logger registers itself as CEGUI's singleton and must exist before System::create, which
    // would otherwise make its default logger.
    new SilentLogger();
    CEGUI::NullRenderer& renderer = CEGUI::NullRenderer::create();
    renderer.setDisplaySize(CEGUI::Sizef(1920, 1080));
    auto* provider = new CEGUI::DefaultResourceProvider();
    CEGUI::System::create(renderer, provider, new CEGUI::TinyXMLParser(), new BlankImageCodec());
    CEGUI::System::getSingleton().notifyDisplaySizeChanged(CEGUI::Sizef(1920, 1080));
    // The scheme below maps its types to Core/Default but names no renderer module to load, so the
    // factories have to be registered before it is read.
    getWindowRendererFactoryModule().registerAllFactories();

    // The process id keeps test programs that run at the same time from sharing a folder and
    // deleting each other's files.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("tw_menu_look_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    writeText((folder / "menutest.looknfeel").string(), LOOK);
    writeText((folder / "menutest.scheme").string(), SCHEME);
    writeText((folder / "menutestglyphs.imageset").string(), IMAGESET);
    // The imageset needs this file to exist, but BlankImageCodec never looks at its content.
    writeText((folder / "menutestglyphs.png").string(), "-");
    writeText((folder / "menutest.font").string(), FONT);
    provider->setResourceGroupDirectory("look", folder.string() + "/");
    // The scheme and the font name their files without a resource group, so these defaults must be
    // set before either of them is loaded.
    CEGUI::WidgetLookManager::setDefaultResourceGroup("look");
    CEGUI::ImageManager::setImagesetDefaultResourceGroup("look");
    CEGUI::Font::setDefaultResourceGroup("look");
    CEGUI::SchemeManager::getSingleton().createFromFile("menutest.scheme", "look");
    CEGUI::FontManager::getSingleton().createFromFile("menutest.font", "look");
    CEGUI::System::getSingleton().getDefaultGUIContext().setDefaultFont("BaseFont");
    // Both files and what they refer to have been read into memory by now, so the folder is no
    // longer needed.
    std::filesystem::remove_all(folder);
}

class MenuTest : public presentationtest::PresentationTest {
protected:
    void SetUp() override
    {
        PresentationTest::SetUp();
        ensureGui();
        root = window("DefaultWindow", "Root");
        placeWindow(root, 0, 0, 1920, 1080);
        context().setRootWindow(root);
    }

    void TearDown() override
    {
        // Attachments are released while the root's tree still exists, because they are found
        // through its windows.
        IMenuState::releaseWindowTree(root);
        IMenuState::clearForcedHidden();
        // The context lets go of the root before the windows are destroyed.
        context().setRootWindow(nullptr);
        CEGUI::WindowManager::getSingleton().destroyAllWindows();
        // Destroyed windows are only moved to a dead pool, and this call is what deletes them.
        CEGUI::WindowManager::getSingleton().cleanDeadPool();
        // A test may end with references still held, as the prefixed layout test does, and this
        // drops them before the next one.
        CEGUIManager::forgetAll();
        PresentationTest::TearDown();
    }

    static CEGUI::GUIContext& context() { return CEGUI::System::getSingleton().getDefaultGUIContext(); }

    // Without a parent the window stays outside any tree, as a root or separate sheet needs.
    // TearDown destroys it either way, so tests need not.
    static CEGUI::Window* window(const char* type, const char* name, CEGUI::Window* parent = nullptr)
    {
        CEGUI::Window* made = CEGUI::WindowManager::getSingleton().createWindow(type, name);
        if (parent) parent->addChild(made);
        return made;
    }

    // The scale parts are 0, so position and size are plain pixels and do not change with the
    // parent's size.
    static void placeWindow(CEGUI::Window* w, float x, float y, float width, float height)
    {
        w->setPosition(CEGUI::UVector2(CEGUI::UDim(0, x), CEGUI::UDim(0, y)));
        w->setSize(CEGUI::USize(CEGUI::UDim(0, width), CEGUI::UDim(0, height)));
    }

    // A plain one-frame sprite sheet of 64 x 32 texels at the path.
    static void spriteTexture(const std::string& path) { presentationtest::writeTexture(path, 64, 32); }

    CEGUI::Window* root = nullptr;
};

} // namespace menutest
