// The layout and scheme registry: counted references, prefixed layouts, schemes released by their
// declared name, and files that cannot be loaded.
#include "MenuFixture.h"

namespace menutest {
namespace {

// Exercises the registry through its static functions and compares what they return with the
// reference counts and with what CEGUI's own window and scheme managers still hold. Before a test
// runs, the fixture writes one layout file and one scheme file. Loading something already
// registered hands back the same object and counts it once more, so it takes as many releases as
// loads to destroy it. Layouts are released by window pointer and schemes by declared name,
// whereas both counts are looked up by file name.
const char* const LAYOUT = R"(<?xml version="1.0" ?>
<GUILayout version="4">
  <Window type="DefaultWindow" name="summary">
    <Window type="DefaultWindow" name="XPGained" />
  </Window>
</GUILayout>
)";

// The declared name RegistryLook differs from the file name registry_file.scheme, so a release by
// the wrong one shows up as an unchanged count. The alias is a visible trace of loaded resources.
const char* const SCHEME = R"(<?xml version="1.0" ?>
<GUIScheme version="5" name="RegistryLook">
  <WindowAlias alias="registry/Plain" target="DefaultWindow" />
</GUIScheme>
)";

class CEGUIManagerTest : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        writeText("summary.layout", LAYOUT);
        writeText("registry_file.scheme", SCHEME);
    }
    // The window manager compares the pointer with its list of live windows and does not follow
    // it, so a window that has already been destroyed may be passed in.
    static bool alive(CEGUI::Window* w) { return CEGUI::WindowManager::getSingleton().isAlive(w); }
};

TEST_F(CEGUIManagerTest, ALayoutLoadedTwiceSurvivesOneRelease)
{
    CEGUI::Window* first = CEGUIManager::createLayout("summary.layout");
    ASSERT_NE(first, nullptr);
    // The second call builds no new tree. It returns the registered one and raises its count from
    // 1 to 2.
    EXPECT_EQ(CEGUIManager::createLayout("summary.layout"), first);
    EXPECT_EQ(CEGUIManager::layoutReferences("summary.layout"), 2);
    spriteTexture("res/sprites/test/sprite_xp/sprite.dds");
    // The sprite hangs on a child rather than on the root, so its later disappearance shows that
    // the release walks down the tree.
    IMenuState::attachSprite(first->getChildRecursive("XPGained"), "res/sprites/test/sprite_xp/sprite.dds",
                             IMenuState::DEPTH_BY_WINDOW);
    // This takes the count from 2 to 1, and the tree keeps both its windows and its sprite.
    CEGUIManager::destroyLayout(first);
    EXPECT_TRUE(alive(first));
    EXPECT_EQ(IMenuState::attachedSpriteCount(), 1u);
    CEGUIManager::destroyLayout(first);
    EXPECT_FALSE(alive(first));
    EXPECT_EQ(IMenuState::attachedSpriteCount(), 0u) << "the tree's attachments go with it";
    EXPECT_EQ(NewSpriteManager::spritesInUse(), 0u);
    EXPECT_EQ(CEGUIManager::layoutReferences("summary.layout"), 0);
    CEGUIManager::destroyLayout(first);   // no longer registered: nothing happens
}

TEST_F(CEGUIManagerTest, PrefixedLayoutsAreSeparateWindowTrees)
{
    // The prefix goes in front of the bare file name, after the last separator of either kind, and
    // the folder part stays as it was.
    EXPECT_EQ(CEGUIManager::prefixedLayoutKey("layouts/summary.layout", "p1_"), "layouts/p1_summary.layout");
    EXPECT_EQ(CEGUIManager::prefixedLayoutKey("menus\\summary.layout", "p1_"), "menus\\p1_summary.layout");
    CEGUI::Window* left = CEGUIManager::createLayoutWithPrefix("summary.layout", "L_");
    CEGUI::Window* right = CEGUIManager::createLayoutWithPrefix("summary.layout", "R_");
    ASSERT_TRUE(left && right);
    EXPECT_NE(left, right);
    EXPECT_EQ(left->getName(), "L_summary");
    // The prefix is put before the names of child windows too, so a lookup in a prefixed tree has
    // to include it.
    EXPECT_NE(left->getChildRecursive("L_XPGained"), nullptr);
    EXPECT_NE(right->getChildRecursive("R_XPGained"), nullptr);
    // The count is filed under the prefixed key, which is why the same file can be registered once
    // for L_ and once for R_.
    EXPECT_EQ(CEGUIManager::layoutReferences("L_summary.layout"), 1);
    EXPECT_EQ(CEGUIManager::createLayoutWithPrefix("summary.layout", "L_"), left);
}

TEST_F(CEGUIManagerTest, ALayoutThatCannotBeLoadedIsReportedAndNotRegistered)
{
    // The capture ends before the checks begin, so that their own failure messages still reach the
    // console.
    testing::internal::CaptureStdout();
    EXPECT_EQ(CEGUIManager::createLayout("missing.layout"), nullptr);
    EXPECT_EQ(CEGUIManager::createLayoutWithPrefix("missing.layout", "P_"), nullptr);
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("Failed to load window layout missing.layout"), std::string::npos) << report;
    EXPECT_NE(report.find("with prefix P_"), std::string::npos) << report;
    EXPECT_EQ(CEGUIManager::layoutReferences("missing.layout"), 0);
}

TEST_F(CEGUIManagerTest, ASchemeLoadedTwiceSurvivesOneReleaseByItsDeclaredName)
{
    CEGUI::SchemeManager& schemes = CEGUI::SchemeManager::getSingleton();
    // With the flag false the scheme object exists and is counted, but its alias and other
    // resources are not loaded yet.
    CEGUI::Scheme* deferred = CEGUIManager::loadScheme("registry_file.scheme", false);
    ASSERT_NE(deferred, nullptr);
    EXPECT_FALSE(deferred->resourcesLoaded()) << "the flag clear defers the scheme's resources";
    // A later load with the flag true returns the same scheme, catches up on the deferred
    // resources and raises the count to 2.
    EXPECT_EQ(CEGUIManager::loadScheme("registry_file.scheme", true), deferred);
    EXPECT_TRUE(deferred->resourcesLoaded());
    EXPECT_TRUE(CEGUI::WindowFactoryManager::getSingleton().isFactoryPresent("registry/Plain"));
    EXPECT_EQ(CEGUIManager::schemeReferences("registry_file.scheme"), 2);

    CEGUIManager::unloadScheme("registry_file.scheme");   // the file name, not the declared name
    EXPECT_EQ(CEGUIManager::schemeReferences("registry_file.scheme"), 2);
    // The declared name matches, so the count drops from 2 to 1 and the scheme stays defined. The
    // call by string below takes the last reference.
    CEGUIManager::unloadScheme("RegistryLook");
    EXPECT_TRUE(schemes.isDefined("RegistryLook"));
    CEGUIManager::unloadSchemeByString("RegistryLook");
    EXPECT_FALSE(schemes.isDefined("RegistryLook"));
    EXPECT_EQ(CEGUIManager::schemeReferences("registry_file.scheme"), 0);

    EXPECT_EQ(CEGUIManager::loadScheme("missing.scheme", true), nullptr);
    EXPECT_EQ(CEGUIManager::schemeReferences("missing.scheme"), 0);
}

TEST_F(CEGUIManagerTest, EntriesWhoseObjectsTheLibraryDestroyedAreLoadedAgain)
{
    // What a shut-down and restarted GUI system leaves behind.
    CEGUI::Window* layout = CEGUIManager::createLayout("summary.layout");
    ASSERT_NE(layout, nullptr);
    // The window is destroyed without telling the registry, whose entry still holds the old
    // pointer with a count of 1.
    CEGUI::WindowManager::getSingleton().destroyWindow(layout);
    CEGUI::Window* again = CEGUIManager::createLayout("summary.layout");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(alive(again));
    // The count is 1 and not 2 because the dead entry was replaced by a new load instead of being
    // counted up.
    EXPECT_EQ(CEGUIManager::layoutReferences("summary.layout"), 1);

    ASSERT_NE(CEGUIManager::loadScheme("registry_file.scheme", true), nullptr);
    // The scheme manager knows schemes by their declared name, so that name is used here and not
    // the file name.
    CEGUI::SchemeManager::getSingleton().destroy("RegistryLook");
    CEGUI::Scheme* scheme = CEGUIManager::loadScheme("registry_file.scheme", true);
    ASSERT_NE(scheme, nullptr);
    EXPECT_TRUE(CEGUI::SchemeManager::getSingleton().isDefined("RegistryLook"));
    // As with the layout, the count starts over at 1, so the single release below is enough to
    // remove the scheme.
    EXPECT_EQ(CEGUIManager::schemeReferences("registry_file.scheme"), 1);
    CEGUIManager::unloadScheme("RegistryLook");
    EXPECT_FALSE(CEGUI::SchemeManager::getSingleton().isDefined("RegistryLook"));
}

} // namespace
} // namespace menutest
