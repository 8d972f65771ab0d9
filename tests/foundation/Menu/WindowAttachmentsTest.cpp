// Sprites and texts attached to GUI windows: keeping and replacing, formatting, visibility that
// follows the window tree, forced hiding, depths, hidden buttons and release with the tree.
#include "MenuFixture.h"
#include "foundation/Menu/GuiQuadRenderer.h"
#include "engine/scene/PNode.h"
#include "foundation/Presentation/Sprite.h"

namespace menutest {
namespace {

using CEGUI::Window;

// Checks how IMenuState ties a sprite and a text to a CEGUI window and keeps both in step with it.
// A test builds windows under the root, places them in pixels, attaches something and reads back
// its position, anchor, depth or visibility. Sprite and text heights are GUI y minus 1500, which
// is why that number recurs in the expectations. Attachments do not move by themselves: after a
// window has moved, syncWindowAttachments must run, and after the draw order has changed,
// updateAttachments. The counts of sprites and texts in use show whether something was given back.
class WindowAttachmentsTest : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        // Both textures and the font are prepared before the test body, so a null from an attach
        // call means that the call refused, not that test data was absent.
        spriteTexture(first);
        spriteTexture(second);
        bakeFont("basefont_steam");
    }
    const std::string first = "res/sprites/test/sprite_first/sprite.dds";
    const std::string second = "res/sprites/test/sprite_second/sprite.dds";
};

TEST_F(WindowAttachmentsTest, TheSamePathKeepsTheSpriteAnotherReplacesItAndNoneDropsIt)
{
    Window* w = window("DefaultWindow", "Icon", root);
    placeWindow(w, 100, 200, 40, 60);
    Sprite* sprite = IMenuState::attachSprite(w, first.c_str(), IMenuState::DEPTH_BY_WINDOW);
    ASSERT_NE(sprite, nullptr);
    // Without formatting the sprite stands at the window's bottom centre: x = 100 + 40 / 2 = 120,
    // GUI y = 200 + 60 = 260, stored as -1240.
    EXPECT_FLOAT_EQ(sprite->getX(), 120.0f);
    EXPECT_FLOAT_EQ(sprite->getY(), 260.0f - 1500.0f);
    // The same pointer and an unchanged count together show that no second sprite was taken and
    // handed back.
    EXPECT_EQ(IMenuState::attachSprite(w, first.c_str(), IMenuState::DEPTH_BY_WINDOW), sprite);
    EXPECT_EQ(NewSpriteManager::spritesInUse(), 1u);

    Sprite* replaced = IMenuState::attachSprite(w, second.c_str(), 0.0f);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(IMenuState::findWindowSprite(w), replaced);
    EXPECT_EQ(replaced->getLayer(), 8010) << "any request but the window's own order gives the fixed depth";
    EXPECT_EQ(NewSpriteManager::spritesInUse(), 1u) << "the old sprite went back to the manager";

    // Index -1 means no sprite: the call returns null and also removes the one the window had.
    EXPECT_EQ(IMenuState::attachSpriteByIndex(w, -1, IMenuState::DEPTH_BY_WINDOW), nullptr);
    EXPECT_EQ(IMenuState::findWindowSprite(w), nullptr);
    EXPECT_EQ(NewSpriteManager::spritesInUse(), 0u);

    // A path without a texture and a null window are both answered with null, so callers have to
    // check the result.
    EXPECT_EQ(IMenuState::attachSprite(w, "res/sprites/test/missing/sprite.dds", IMenuState::DEPTH_BY_WINDOW), nullptr);
    EXPECT_EQ(IMenuState::attachSprite(nullptr, first.c_str(), IMenuState::DEPTH_BY_WINDOW), nullptr);
}

TEST_F(WindowAttachmentsTest, FormattingPropertiesChooseAnchorFlipAndScale)
{
    // Anchors count row by row from the top left, three to a row: top right is 2, the centre 4,
    // bottom left 6 and bottom centre 7.
    struct Case {
        const char* horizontal;
        const char* vertical;
        uint32_t anchor;
    };
    const Case cases[] = {{"RightAligned", "TopAligned", 2}, {"LeftAligned", "BottomAligned", 6},
                          {"HorzCentred", "VertCentred", 4}, {"CentreAligned", "CentreAligned", 4}};
    int n = 0;
    for (const Case& c : cases) {
        // Each case needs a window of its own, because attaching the same path to the same window
        // again would return the existing sprite. The counter keeps the sibling names distinct, as
        // CEGUI requires.
        Window* w = window("test/Formatted", ("F" + std::to_string(n++)).c_str(), root);
        w->setProperty("HorzFormatting", c.horizontal);
        w->setProperty("VertFormatting", c.vertical);
        Sprite* sprite = IMenuState::attachSprite(w, first.c_str(), IMenuState::DEPTH_BY_WINDOW);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->anchor, c.anchor) << c.horizontal << " " << c.vertical;
    }

    // This window type has no formatting properties, so the defaults show: bottom centre, scale 1,
    // not mirrored.
    Window* plain = window("DefaultWindow", "Plain", root);
    Sprite* bottomCentre = IMenuState::attachSprite(plain, first.c_str(), IMenuState::DEPTH_BY_WINDOW);
    ASSERT_NE(bottomCentre, nullptr);
    EXPECT_EQ(bottomCentre->anchor, 7u);
    EXPECT_FLOAT_EQ(bottomCentre->getScaleX(), 1.0f);
    EXPECT_FALSE(bottomCentre->isFlippedX());

    Window* scaled = window("test/Formatted", "Scaled", root);
    // A scale of 0 taken literally would make the sprite vanish, hence the reading as 1 that is
    // checked below.
    scaled->setProperty("FontScale", "0");
    scaled->setProperty("HorzFlip", "True");
    Sprite* mirrored = IMenuState::attachSprite(scaled, first.c_str(), IMenuState::DEPTH_BY_WINDOW);
    ASSERT_NE(mirrored, nullptr);
    EXPECT_FLOAT_EQ(mirrored->getScaleY(), 1.0f) << "a scale of 0 reads as 1";
    EXPECT_TRUE(mirrored->isFlippedX());
}

TEST_F(WindowAttachmentsTest, TextsTakeTheWindowFontAndAlignment)
{
    Window* box = window("taharezlook/StaticText", "Box", root);
    placeWindow(box, 10, 20, 300, 100);
    box->setProperty("VertFormatting", "TopAligned");
    // Gives the window a caption of its own, so the empty text checked below proves that it was
    // removed and not that it was never there.
    box->setText("gui text");
    BitmapText* text = IMenuState::createWindowText(box, u"Hello");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getAlignment(), 1);
    EXPECT_EQ(text->getHorizontalAlignment(), 1) << "an empty formatting value reads as left";
    EXPECT_EQ(text->getFont()->path, std::string("res/fonts/basefont_steam/font.dds"));
    EXPECT_EQ(text->getText(), u"Hello");
    EXPECT_EQ(box->getText(), "") << "the library draws no text of its own";
    EXPECT_EQ(IMenuState::findTextWindow(text), box);

    // The same TopAligned gives alignment 3 on this window type and 1 on the static text above:
    // the alignment depends on the type of window as well as on its properties.
    Window* line = window("test/Formatted", "Line", root);
    line->setProperty("VertFormatting", "TopAligned");
    ASSERT_NE(IMenuState::createWindowText(line, u"Hi"), nullptr);
    EXPECT_EQ(IMenuState::findWindowText(line)->getAlignment(), 3);

    // A label takes the size of its text and keeps its centre.
    Window* label = window("label", "Label", root);
    // The window starts 100 wide at x 500, so its centre is x = 550; that centre must survive the
    // fit although the width changes.
    placeWindow(label, 500, 500, 100, 10);
    IMenuState::setWindowText(label, u"Wide label text");
    BitmapText* fitted = IMenuState::findWindowText(label);
    ASSERT_NE(fitted, nullptr);
    // Measured after the fit. The width should be the text's own plus five spaces, and the height
    // one line, whatever the 10 pixels given above.
    const float width = label->getPixelSize().d_width;
    // The library rounds window areas to whole pixels.
    EXPECT_NEAR(width, fitted->getWidth() + 5.0f * fitted->getFont()->spaceWidth, 0.5f);
    EXPECT_NEAR(label->getPixelSize().d_height, fitted->getFont()->lineHeight, 0.5f);
    EXPECT_NEAR(label->getUnclippedOuterRect().get().left() + width / 2, 550.0f, 0.5f);
    EXPECT_EQ(fitted->getAlignment(), 3);

    IMenuState::setWindowText(label, u"Other");
    EXPECT_EQ(IMenuState::findWindowText(label), fitted) << "a second text replaces the characters";
    EXPECT_EQ(IMenuState::getWindowText(label), u"Other");
    // An empty string makes no text at all, so the result is null and not an empty attachment.
    EXPECT_EQ(IMenuState::createWindowText(window("DefaultWindow", "Empty", root), u""), nullptr);
}

// Reads the enabled flag of the scene node at the text's root branch. The text is dereferenced at
// once, so it must not be null.
bool textShown(BitmapText* text) { return text->rootBranch()->node->enabled != 0; }

TEST_F(WindowAttachmentsTest, AttachmentsFollowTheVisibilityOfEveryAncestor)
{
    // Only the panel is hidden and shown below, while the attachments sit one and two levels
    // beneath it, so the change has to travel down the tree.
    Window* panel = window("DefaultWindow", "Panel", root);
    Window* row = window("DefaultWindow", "Row", panel);
    Window* leaf = window("taharezlook/StaticText", "Leaf", row);
    placeWindow(leaf, 0, 0, 200, 50);
    Sprite* rowSprite = IMenuState::attachSprite(row, first.c_str(), IMenuState::DEPTH_BY_WINDOW);
    BitmapText* leafText = IMenuState::createWindowText(leaf, u"Leaf");
    ASSERT_TRUE(rowSprite && leafText);

    IMenuState::showWindow(panel, false);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(rowSprite->isVisible());
    EXPECT_FALSE(textShown(leafText));
    IMenuState::showWindow(panel, true);
    EXPECT_TRUE(rowSprite->isVisible());
    EXPECT_TRUE(textShown(leafText));

    // A text made under a hidden ancestor starts hidden.
    IMenuState::showWindow(panel, false);
    // Neither this window nor its row was hidden itself; only by looking further up, to the panel,
    // can the new text know that it must start hidden.
    Window* late = window("taharezlook/StaticText", "Late", row);
    EXPECT_FALSE(textShown(IMenuState::createWindowText(late, u"Late")));
    IMenuState::showWindow(panel, true);

    // A forced show brings back only what the forced hide turned off.
    rowSprite->setVisible(false);
    // Here the row's sprite is off and the leaf's text is on, which tells a show that restores the
    // earlier state from one that simply turns everything on.
    IMenuState::hideWindowForced(panel);
    EXPECT_FALSE(textShown(leafText));
    IMenuState::showWindowForced(panel);
    EXPECT_FALSE(rowSprite->isVisible()) << "hidden before the forced hide, so it stays hidden";
    EXPECT_TRUE(textShown(leafText));
    // The matching show must also forget what the hide had noted, or a later show could bring back
    // the wrong things.
    EXPECT_EQ(IMenuState::forcedHiddenCount(), 0u);
}

// A renderer that reports one chosen index and quad count for every buffer. It counts the depth
// refreshes and keeps the flag of each visibility call in order, so a test can check both what was
// asked and how often.
class FixedDrawOrder : public GuiQuadRenderer {
public:
    int32_t drawIndex(const CEGUI::GeometryBuffer&) override { return index; }
    uint32_t quadCount(const CEGUI::GeometryBuffer&) override { return quads; }
    void setQuadsVisible(CEGUI::GeometryBuffer&, bool visible) override { shown.push_back(visible); }
    void refreshDepths() override { ++refreshes; }
    int32_t index = 2;
    uint32_t quads = 0;
    int refreshes = 0;
    std::vector<bool> shown;
};

TEST_F(WindowAttachmentsTest, DepthsFollowTheRenderersDrawOrder)
{
    Window* w = window("taharezlook/StaticText", "Deep", root);
    CEGUI::GeometryBuffer* buffer = &w->getGeometryBuffer();
    // Depth is 8000 minus the draw index minus 0.01 for each quad up to and including this one, so
    // quad 0 at index 0 lies at 7999.99.
    EXPECT_FLOAT_EQ(IMenuState::quadDepth(0, buffer), 8000.0f - 0.01f) << "without a renderer every index is 0";

    FixedDrawOrder order;
    setGuiQuadRenderer(&order);
    // Index 2 and quad 0 give 8000 - 2 - 0.01 = 7997.99.
    EXPECT_FLOAT_EQ(IMenuState::quadDepth(0, buffer), 7997.99f);
    order.index = -5;
    EXPECT_FLOAT_EQ(IMenuState::quadDepth(1, buffer), 8000.0f - 0.02f) << "a negative index counts as 0";
    order.index = 3000;
    order.quads = 3;
    // The window's depth lies one step past its last quad: with 3 quads it is 8000 - 3000 - 0.04 =
    // 4999.96.
    EXPECT_FLOAT_EQ(IMenuState::windowDepth(buffer), 4999.96f);

    Sprite* sprite = IMenuState::attachSprite(w, first.c_str(), IMenuState::DEPTH_BY_WINDOW);
    BitmapText* text = IMenuState::createWindowText(w, u"Deep");
    ASSERT_TRUE(sprite && text);
    // The index changes after the attachments were made, so only a fresh reading in
    // updateAttachments can give the new depths. The window comes to 8000 - 3010 - 0.04 = 4989.96
    // and its text, 1 nearer, to 4988.96. The sprite's whole-numbered layer 4989 falls just behind
    // that, since larger values lie further back.
    order.index = 3010;
    IMenuState::updateAttachments();
    EXPECT_EQ(order.refreshes, 1);
    EXPECT_FLOAT_EQ(text->depth, 8000.0f - 3010.0f - 0.04f - 1.0f);
    EXPECT_EQ(sprite->getLayer(), 4989) << "just behind the window's text";

    IMenuState::showWindow(w, false);
    // Hiding the window has to reach its quads as well, through exactly one call with false.
    EXPECT_EQ(order.shown, std::vector<bool>{false});
    // The renderer is a local object, so it is taken out before it goes out of scope and leaves a
    // dangling pointer.
    setGuiQuadRenderer(nullptr);
}

TEST_F(WindowAttachmentsTest, HiddenButtonsCoverTheirRectangleAndLetOtherClicksThrough)
{
    Window* panel = window("DefaultWindow", "Panel", root);
    placeWindow(panel, 0, 0, 1920, 1080);
    // Lies under the hidden buttons and fills the panel, so it should receive the clicks that miss
    // every button.
    Window* below = window("DefaultWindow", "Below", panel);
    placeWindow(below, 0, 0, 1920, 1080);
    int clicks = 0;
    Window* button = IMenuState::addHiddenButton(panel, 100, 100, 50, 40,
                                                 CEGUI::Event::Subscriber([&](const CEGUI::EventArgs&) {
                                                     ++clicks;
                                                     return true;
                                                 }));
    ASSERT_NE(button, nullptr);
    Window* container = button->getParent();
    EXPECT_EQ(container->getName(), "HiddenButtonsRoot_Panel");
    // The container must not catch the mouse itself, or it would keep clicks from the windows
    // beneath it.
    EXPECT_TRUE(container->isMousePassThroughEnabled());
    EXPECT_EQ(IMenuState::createHiddenButton(panel, 300, 300, 10, 10)->getParent(), container) << "one container";

    // The first button spans x 100 to 150 and y 100 to 140, so (120, 120) hits it. The point (400,
    // 400) misses it and the small one at (300, 300), and falls through the container.
    EXPECT_EQ(root->getTargetChildAtPosition(CEGUI::Vector2f(120, 120)), button);
    EXPECT_EQ(root->getTargetChildAtPosition(CEGUI::Vector2f(400, 400)), below);
    context().injectMousePosition(120, 120);
    // Only the press is injected and no release follows, so the handler has to run on button down.
    context().injectMouseButtonDown(CEGUI::LeftButton);
    EXPECT_EQ(clicks, 1);

    Window* labelButton = IMenuState::createLabelButton(panel, 700, 700, u"Go");
    ASSERT_NE(labelButton, nullptr);
    EXPECT_EQ(labelButton->getParent(), container);
    EXPECT_NE(IMenuState::findWindowText(labelButton), nullptr);
    // No hidden button was ever created on this window, so it has no container; a label button
    // does not make one by itself.
    EXPECT_EQ(IMenuState::createLabelButton(below, 0, 0, u"None"), nullptr) << "no container, no button";
}

// A button made for a label is fitted around it with a margin and keeps its middle where it was
// made, also when its label changes; the letters stand inside it, centred (a label window keeps
// its pen line on its lower edge).
TEST_F(WindowAttachmentsTest, ALabelButtonHoldsItsLabelCentredWithinItsEdges)
{
    Window* panel = window("DefaultWindow", "Panel", root);
    placeWindow(panel, 0, 0, 1920, 1080);
    IMenuState::createHiddenButton(panel, 0, 0, 1, 1);   // the container
    Window* button = IMenuState::createLabelButton(panel, 700, 500, u"Select");
    ASSERT_NE(button, nullptr);
    // The second label is longer than the first, so the button has to be fitted again around the
    // same middle, (700, 500).
    for (const char16_t* label : {u"Select", u"Change hero"}) {
        IMenuState::setWindowText(button, label);
        BitmapText* text = IMenuState::findWindowText(button);
        ASSERT_NE(text, nullptr);
        const CEGUI::Rectf& r = button->getUnclippedOuterRect().get();
        EXPECT_NEAR((r.left() + r.right()) / 2, 700.0f, 0.5f);
        EXPECT_NEAR((r.top() + r.bottom()) / 2, 500.0f, 0.5f) << "the button keeps its middle";
        const float middle = 1500.0f + text->getY();   // GUI y of the text's place
        const float half = text->getHeight() * text->getScale() / 2;
        // Alignment 0 centres the text on its point, so middle minus half and middle plus half are
        // its upper and lower edges. A label window has alignment 3 instead.
        EXPECT_EQ(text->getAlignment(), 0);
        EXPECT_NEAR(middle, 500.0f, 0.5f);
        EXPECT_GE(middle - half, r.top()) << "the letters leave the button's upper edge";
        EXPECT_LE(middle + half, r.bottom()) << "the letters run past the button's lower edge";
        EXPECT_LE(text->getWidth() * text->getScale(), r.getWidth());
    }
}

// A sprite placed over the GUI holds GUI y - 1500; the button laid over it must cover the sprite
// where it is drawn, so that a click on the sprite reaches the button.
TEST_F(WindowAttachmentsTest, ASpriteButtonCoversTheSpriteWhereItIsDrawn)
{
    Window* panel = window("DefaultWindow", "Panel", root);
    placeWindow(panel, 0, 0, 1920, 1080);
    IMenuState::createHiddenButton(panel, 0, 0, 1, 1);   // the container
    struct Case {
        uint32_t anchor;
        float x, y, offsetY;   // the sprite's position in GUI pixels
        float left, top;
    };
    // The size is 80 x 60 throughout. For the arrow, anchor 3 takes nothing off x and half the
    // height off y: 890 - 30 = 860.
    const Case cases[] = {
        {4, 300, 800, 0, 260, 770},    // centred: half the size up and left
        {0, 1000, 200, 0, 1000, 200},
        {0, 1000, 200, 30, 1000, 230},   // the extra offset moves it down the screen too
        {3, 1542, 890, 0, 1542, 860},    // left edge, middle: a list's arrow
        {8, 500, 500, 0, 420, 440},      // bottom right: the whole size up and left
        {2, 500, 500, 0, 420, 500},      // top right
        {9, 700, 300, 0, 700, 300},      // no such anchor: the top left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        // This sprite belongs to no window, so the rectangle can come only from its own size,
        // anchor, position and offset.
        Sprite sprite;
        sprite.setSize(80, 60);
        sprite.setAnchor(c.anchor);
        sprite.setPosition(c.x, c.y - IMenuState::GUI_Y_ORIGIN);
        sprite.setOffsetY(c.offsetY);
        Window* button = IMenuState::spriteButtonRect(panel, &sprite);
        ASSERT_NE(button, nullptr);
        const CEGUI::Rectf area = button->getUnclippedOuterRect().get();
        EXPECT_FLOAT_EQ(area.left(), c.left);
        EXPECT_FLOAT_EQ(area.top(), c.top);
        EXPECT_FLOAT_EQ(area.getWidth(), 80);
        EXPECT_FLOAT_EQ(area.getHeight(), 60);
        // The offset (40, 30) is half the size, so the point tested is the middle of the expected
        // rectangle.
        EXPECT_EQ(root->getTargetChildAtPosition(CEGUI::Vector2f(c.left + 40, c.top + 30)), button);
        // The next case may cover the same area, as the second and third do, and a button left
        // behind could take its hit.
        CEGUI::WindowManager::getSingleton().destroyWindow(button);
    }
}

TEST_F(WindowAttachmentsTest, ReleasingATreeDropsItsAttachmentsSubscriptionsAndHiddenButtons)
{
    // Spreads the things to release over three levels: a sprite here, a text and a hidden button
    // on the child, and a sprite, an event handler and a forced hide on the grandchild.
    Window* panel = window("DefaultWindow", "Panel", root);
    Window* child = window("taharezlook/StaticText", "Child", panel);
    Window* grandchild = window("DefaultWindow", "Grandchild", child);
    IMenuState::attachSprite(panel, first.c_str(), IMenuState::DEPTH_BY_WINDOW);
    IMenuState::attachSprite(grandchild, second.c_str(), IMenuState::DEPTH_BY_WINDOW);
    IMenuState::createWindowText(child, u"Child");
    IMenuState::createHiddenButton(child, 0, 0, 10, 10);
    int fired = 0;
    grandchild->subscribeEvent("Poke", CEGUI::Event::Subscriber([&](const CEGUI::EventArgs&) { return ++fired > 0; }));
    IMenuState::hideWindowForced(grandchild);
    // Confirms that there is something to release, without which the zero counts afterwards would
    // prove nothing.
    ASSERT_EQ(IMenuState::attachedSpriteCount(), 2u);
    ASSERT_EQ(IMenuState::attachedTextCount(), 1u);

    IMenuState::releaseWindowTree(panel);
    EXPECT_EQ(IMenuState::attachedSpriteCount(), 0u);
    EXPECT_EQ(IMenuState::attachedTextCount(), 0u);
    EXPECT_EQ(IMenuState::forcedHiddenCount(), 0u);
    EXPECT_EQ(NewSpriteManager::spritesInUse(), 0u);
    EXPECT_EQ(BitmapTextPool::used(0), 0u);
    CEGUI::WindowEventArgs args(grandchild);
    // The windows themselves outlive the release, so the event can still be fired; only the
    // handler must be gone.
    grandchild->fireEvent("Poke", args);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(child->getChildCount(), 1u) << "only the grandchild is left; the container went";
}

TEST_F(WindowAttachmentsTest, SyncMovesASpriteWithItsWindowAndKeepsItsLayer)
{
    Window* panel = window("DefaultWindow", "Panel", root);
    Window* item = window("DefaultWindow", "Item", panel);
    placeWindow(item, 0, 0, 100, 50);
    // At first the sprite stands at the item's bottom centre, (50, 50). Moving the panel by (300,
    // 400) should bring it to (350, 450), though the item's own place in the panel stays the same.
    Sprite* sprite = IMenuState::attachSprite(item, first.c_str(), IMenuState::DEPTH_BY_WINDOW);
    ASSERT_NE(sprite, nullptr);
    // Noted before the move, because the sync should change the position and leave the depth
    // alone.
    const int32_t layer = sprite->getLayer();
    placeWindow(panel, 300, 400, 500, 500);
    IMenuState::syncWindowAttachments(panel);
    EXPECT_FLOAT_EQ(sprite->getX(), 350.0f);
    EXPECT_FLOAT_EQ(sprite->getY(), 450.0f - 1500.0f);
    EXPECT_EQ(sprite->getLayer(), layer);
}

// A text stands at the point of its window that its alignment names, when it is made and again
// after its menu moved the window: a button's label stays centred on the button. A scaled text box
// wraps its text in a box of its own unscaled units, (right - left) / scale wide from the window's
// left edge: right-aligned, it ends at that box's edge.
TEST_F(WindowAttachmentsTest, TextsStandWhereTheirAlignmentSaysWhenMadeAndAfterTheirWindowMoves)
{
    struct Case {
        const char* type;
        const char* horizontal; // null: no formatting properties at all
        const char* vertical;
        float x, y;             // GUI pixels of the window at (100, 200), 200 x 80
        const char* scale = nullptr;
    };
    // The window spans x 100 to 300 and y 200 to 280. At scale 2 the box is (300 - 100) / 2 = 100
    // units wide, so right-aligned text ends at 100 + 100 = 200 and not at 300; left-aligned text
    // stays at 100.
    const Case cases[] = {
        {"DefaultWindow", nullptr, nullptr, 200, 240},
        {"test/Formatted", "HorzCentred", "VertCentred", 200, 240},
        {"test/Formatted", "LeftAligned", "TopAligned", 100, 280}, // first line on the bottom edge
        {"test/Formatted", "RightAligned", "BottomAligned", 300, 280},
        {"taharezlook/StaticText", "HorzCentred", "VertCentred", 200, 240},
        {"taharezlook/StaticText", "LeftAligned", "TopAligned", 100, 200},
        {"taharezlook/StaticText", "RightAligned", "BottomAligned", 300, 280},
        {"taharezlook/StaticText", "RightAligned", "BottomAligned", 200, 280, "2"},
        {"taharezlook/StaticText", "LeftAligned", "TopAligned", 100, 200, "2"},
    };
    Window* panel = window("DefaultWindow", "Menu", root);
    placeWindow(panel, 0, 0, 1920, 1080);
    // Numbers the windows T0, T1 and so on. The second loop starts again at 0 and finds them by
    // the same names, so both loops must run through the cases in the same order.
    int n = 0;
    for (const Case& c : cases) {
        Window* w = window(c.type, ("T" + std::to_string(n++)).c_str(), panel);
        placeWindow(w, 100, 200, 200, 80);
        if (c.horizontal) {
            w->setProperty("HorzFormatting", c.horizontal);
            w->setProperty("VertFormatting", c.vertical);
        }
        if (c.scale) w->setProperty("FontScale", c.scale);
        BitmapText* text = IMenuState::createWindowText(w, u"Resume");
        ASSERT_NE(text, nullptr);
        EXPECT_FLOAT_EQ(text->getX(), c.x) << c.type << " " << (c.horizontal ? c.horizontal : "-") << " scale "
                                           << (c.scale ? c.scale : "1");
        EXPECT_FLOAT_EQ(text->getY(), c.y - 1500.0f) << c.type << " " << (c.vertical ? c.vertical : "-");
    }

    Window* label = window("label", "Caption", panel);
    placeWindow(label, 500, 500, 100, 10);
    IMenuState::setWindowText(label, u"Caption");

    // Moves only the panel, by (30, 40). The child windows follow it in the GUI, but their texts
    // stay behind until the sync below.
    placeWindow(panel, 30, 40, 1920, 1080);
    IMenuState::syncWindowAttachments(panel);
    n = 0;
    for (const Case& c : cases) {
        BitmapText* text = IMenuState::findWindowText(panel->getChild("T" + std::to_string(n++)));
        EXPECT_FLOAT_EQ(text->getX(), c.x + 30.0f) << c.type << " " << (c.scale ? c.scale : "1") << " moved";
        EXPECT_FLOAT_EQ(text->getY(), c.y + 40.0f - 1500.0f) << c.type << " moved";
    }
    // Read back from the window and not written as numbers, because the fitted size depends on the
    // font. With alignment 3 the text stands at the middle of the lower edge.
    const CEGUI::Rectf& moved = label->getUnclippedOuterRect().get();
    BitmapText* caption = IMenuState::findWindowText(label);
    EXPECT_FLOAT_EQ(caption->getX(), (moved.left() + moved.right()) / 2) << "a fitted label stays centred";
    EXPECT_FLOAT_EQ(caption->getY(), moved.bottom() - 1500.0f);
    EXPECT_EQ(caption->getAlignment(), 3);
}

} // namespace
} // namespace menutest
