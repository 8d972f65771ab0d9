// How the GUI reads its files: group folders, file names, whole files through the game's file layer
// with the data-file digest test, and the conversion of the older GUI file format as files are read.
#include "DigestManifest.h"
#include "GuiFixture.h"
#include "foundation/IEngine.h"
#include "guirenderer/Legacy07Xml.h"
#include "guirenderer/VorneResourceProvider.h"

namespace guitest {
namespace {

using CEGUI::VorneResourceProvider;

// The size is passed explicitly, so zero bytes inside the data survive the copy. Call it only
// while the container holds a loaded file; after an unload its pointer is null.
std::string contents(const CEGUI::RawDataContainer& data)
{
    return std::string(reinterpret_cast<const char*>(data.getDataPtr()), data.getSize());
}

TEST(GuiResourceProvider, GroupFoldersAndFinalNames)
{
    // One provider serves the whole test, so groups set in the table loop stay registered for the
    // checks after it.
    VorneResourceProvider provider;
    const struct {
        const char* group;
        const char* directory;
        const char* expected;   // the final name of "f.xml" in that group
    } cases[] = {
        {"plain", "res/menus/layouts", "res/menus/layouts/f.xml"},
        {"slash", "res/menus/schemes/", "res/menus/schemes/f.xml"},
        {"backslash", "res\\menus\\", "res\\menus\\f.xml"},
        {"empty", "", "f.xml"},   // ignored: the group has no entry
        {"unknown", nullptr, "f.xml"},
    };
    for (const auto& c : cases) {
        // A null directory marks a group that is never registered, so the lookup meets a name it
        // has no entry for and returns the bare file name.
        if (c.directory) provider.setResourceGroupDirectory(c.group, c.directory);
        EXPECT_EQ(provider.getFinalFilename("f.xml", c.group), c.expected) << c.group;
    }
    // An empty group means the provider's default group, "VorneResourceProvider".
    EXPECT_EQ(provider.getFinalFilename("f.xml", ""), "f.xml");
    // The check above has to come first: once the default group has a folder, an empty group name
    // picks up "base/" as well.
    provider.setResourceGroupDirectory("VorneResourceProvider", "base");
    EXPECT_EQ(provider.getFinalFilename("f.xml", ""), "base/f.xml");
    // Setting a group again replaces its folder: "plain" went from "res/menus/layouts" to "other",
    // with no trace of the first.
    provider.setResourceGroupDirectory("plain", "other");
    EXPECT_EQ(provider.getFinalFilename("f.xml", "plain"), "other/f.xml");

    std::vector<CEGUI::String> names;
    // "plain" has a folder at this point, yet listing it still reports no files and leaves the
    // vector alone.
    EXPECT_EQ(provider.getResourceGroupFileNames(names, "*", "plain"), 0u);
    EXPECT_TRUE(names.empty());
}

// The handler takes no arguments, so its count lives outside the test and is set to zero before
// use.
int g_quits = 0;
void countQuit() { ++g_quits; }

TEST_F(GuiTest, FilesArriveWholeAndOnlyWhenTheirDigestMatches)
{
    VorneResourceProvider provider;
    provider.setResourceGroupDirectory("data", "res/menus/menudata");
    // The length is needed because of the zero byte: 6 for "binary", 1 for the zero, 4 for "data"
    // and 1 for the last byte make 12. Without it the string would end after 6.
    const std::string bytes("binary\0data\x01", 12);
    writeFile("res/menus/menudata/blob.bin", bytes);
    // This file really exists, so when it fails to load later the cause is its absence from the
    // manifest, not from the disk.
    writeFile("res/menus/menudata/other.bin", "unlisted");

    CEGUI::RawDataContainer data;
    provider.loadRawDataContainer("blob.bin", data, "data");
    EXPECT_EQ(data.getSize(), bytes.size());
    EXPECT_EQ(contents(data), bytes);
    provider.unloadRawDataContainer(data);
    EXPECT_EQ(data.getDataPtr(), nullptr);
    EXPECT_EQ(data.getSize(), 0u);

    // The container was emptied just above, so a null pointer here means that a missing file put
    // nothing into it.
    provider.loadRawDataContainer("missing.bin", data, "data");
    EXPECT_EQ(data.getDataPtr(), nullptr);

    // With the digest test on, a listed file whose bytes match arrives; an unlisted one does not,
    // and the program is asked to quit.
    IEngine::setQuitHandler(&countQuit);
    g_quits = 0;
    clearDataDigestManifest();
    // The record carries the full path, group folder included, and is made from the same bytes
    // that were written to disk.
    const std::string manifest =
        digestmanifest::record("res/menus/menudata/blob.bin", bytes.data(), static_cast<uint32_t>(bytes.size()));
    const uint32_t length = static_cast<uint32_t>(manifest.size());
    loadDataDigestManifest(reinterpret_cast<const uint8_t*>(manifest.data()), &length);
    setDataDigestTestEnabled(true);
    provider.loadRawDataContainer("blob.bin", data, "data");
    EXPECT_EQ(contents(data), bytes);
    // Emptied again so that the null pointer checked after the next load cannot be mistaken for
    // leftover data.
    provider.unloadRawDataContainer(data);
    provider.loadRawDataContainer("other.bin", data, "data");
    EXPECT_EQ(data.getDataPtr(), nullptr);
    // Exactly one request: the listed file added none, the unlisted one added one.
    EXPECT_EQ(g_quits, 1);
    // The digest switch, manifest and quit handler outlive this test's objects, so they are put
    // back here; otherwise later tests would load their files under this manifest.
    setDataDigestTestEnabled(false);
    clearDataDigestManifest();
    IEngine::setQuitHandler(nullptr);
}

// Each row holds one kind of root element and the fragments its converted text must contain. For
// example "set:Look image:Panel" becomes "Look/Panel", and "HorzCentred" becomes "CentreAligned".
// Only presence is checked, not position or order.
TEST(GuiFileFormat, OlderFilesAreConvertedAsTheyAreRead)
{
    const struct {
        const char* before;
        std::vector<const char*> after;
    } cases[] = {
        {R"(<GUILayout><Window Type="GUISheet" Name="a/b"><Property Name="UnifiedAreaRect" Value="{{0,1},{0,2},{0,3},{0,4}}" /><Property Name="HorzFormatting" Value="HorzCentred" /><Property Name="Image" Value="set:Look image:Panel" /><AutoWindow NameSuffix="__auto__bar" /></Window></GUILayout>)",
         {"version=\"4\"", "type=\"GUISheet\"", "name=\"a/b\"", "name=\"Area\"", "value=\"CentreAligned\"",
          "value=\"Look/Panel\"", "namePath=\"__auto__bar\""}},
        {R"(<GUIScheme Name="S"><WindowRendererSet Filename="CEGUIFalagardWRBase" /><FalagardMapping WindowType="S/Root" TargetType="DefaultGUISheet" Renderer="Falagard/Default" LookNFeel="S/Root" /><FalagardMapping WindowType="S/B" TargetType="CEGUI/VorneButton" Renderer="Falagard/EquipButton" LookNFeel="S/B" /></GUIScheme>)",
         {"version=\"5\"", "targetType=\"DefaultWindow\"", "renderer=\"Core/Default\"",
          "renderer=\"Falagard/EquipButton\"", "lookNFeel=\"S/B\""}},
        {R"(<Imageset Name="I" Imagefile="res/a.dds" AutoScaled="false"><Image Name="x" XPos="1" YPos="2" Width="3" Height="4" /></Imageset>)",
         {"version=\"2\"", "imagefile=\"res/a.dds\"", "xPos=\"1\"", "autoScaled=\"false\""}},
        {R"(<Falagard><WidgetLook name="L"><ImagerySection name="m"><FrameComponent><Image imageset="I" image="x" type="TopLeftCorner" /></FrameComponent><TextComponent><HorzFormat type="HorzCentred" /></TextComponent></ImagerySection></WidgetLook></Falagard>)",
         {"version=\"7\"", "name=\"I/x\"", "component=\"TopLeftCorner\"", "type=\"CentreAligned\""}},
    };
    for (const auto& c : cases) {
        std::string xml = c.before;
        // The text is converted in place and the result tells whether anything was converted; on
        // failure the fragment checks would be pointless, so the test stops.
        ASSERT_TRUE(migrateLegacy07Xml(xml)) << c.before;
        for (const char* expected : c.after) EXPECT_NE(xml.find(expected), std::string::npos) << expected << "\n" << xml;
        // Only the scheme row starts with this element, which conversion must drop; the other rows
        // pass without effect.
        EXPECT_EQ(xml.find("WindowRendererSet"), std::string::npos);
        // Converting twice changes nothing the second time.
        std::string again = xml;
        EXPECT_FALSE(migrateLegacy07Xml(again));
    }
    // Three inputs to leave alone: a foreign root, a layout that already carries its version, and
    // text that merely mentions a layout tag after other words.
    for (const char* untouched : {"<root><init/></root>", "<GUILayout version=\"4\"/>", "not xml <GUILayout"}) {
        std::string xml = untouched;
        EXPECT_FALSE(migrateLegacy07Xml(xml));
        EXPECT_EQ(xml, untouched);
    }
}

} // namespace
} // namespace guitest
