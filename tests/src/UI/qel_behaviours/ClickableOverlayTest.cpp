// Clickable overlays: a glyph hint line split into buttons (confirmation words and dropped entries
// left out, one-attach settings), the row laid out leftwards from the anchor, buttons and glyph
// text swapped with the input device, one key handler however often a window is attached, and the
// buttons destroyed with the behaviour's clear.
#include <fstream>

#include "BehaviourFixture.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Menu/IMenuState.h"

namespace behaviourtest {
namespace {

// Private-use characters stand for the pad-button glyphs of the string file.
const std::u16string A = u"\uE000", B = u"\uE001", X = u"\uE002";

// Group 0 of the string file with the six glyph strings and nothing else.
void writeGlyphStrings()
{
    const int32_t count = 849;
    std::vector<std::u16string> strings(count);
    strings[793] = A;
    strings[794] = B;
    strings[796] = X;
    strings[795] = u"\uE003";
    strings[848] = u"\uE004";
    strings[804] = u"\uE005";
    std::u16string units;
    std::vector<uint16_t> offsets;
    for (const std::u16string& s : strings) {
        offsets.push_back(static_cast<uint16_t>(units.size()));
        units += s;
        units += u'\0';
    }
    std::filesystem::create_directories("res/locales");
    std::ofstream out("res/locales/0.en", std::ios::binary);
    const int32_t header[2] = {static_cast<int32_t>(units.size()), count};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(offsets.data()), static_cast<std::streamsize>(offsets.size() * 2));
    out.write(reinterpret_cast<const char*>(units.data()), static_cast<std::streamsize>(units.size() * 2));
}

class OverlayTest : public BehaviourTest {
protected:
    void SetUp() override
    {
        BehaviourTest::SetUp();
        bakeFont("testfont");   // the bitmap font of the GUI font "TestFont"
        writeGlyphStrings();
        Locale::setInitialised();
        ASSERT_TRUE(Locale::load(0, 0));
        CEGUI::WindowFactoryManager::getSingleton().addFalagardWindowMapping(
            "clickableButton", CEGUI::VorneButton::WidgetTypeName, "TestLook/Button", "Falagard/EquipButton");
        hint = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "hint");
        root->addChild(hint);
        place(hint, 1200, 900, 600, 60);
        overlays = ClickableOverlayManager::instance();
        activeInputKind = INPUT_KIND_MOUSE;
    }

    void TearDown() override
    {
        Locale::clear();
        BehaviourTest::TearDown();
    }

    // The hint line's text, then the overlay attached for player 0; the buttons' texts.
    std::vector<std::u16string> attach(const std::u16string& line, NavigateBehaviour* nav, bool keys = false)
    {
        IMenuState::setWindowText(hint, line);
        text = IMenuState::findWindowText(hint);
        EXPECT_NE(text, nullptr);
        overlays->attach(nullptr, root, text, nav, keys, 0);
        std::vector<std::u16string> words;
        for (int32_t i = 0; i < nav->size(); ++i) words.push_back(IMenuState::getWindowText(nav->get(i)));
        return words;
    }

    CEGUI::Window* hint = nullptr;
    BitmapText* text = nullptr;
    ClickableOverlayManager* overlays = nullptr;
};

using Words = std::vector<std::u16string>;

TEST_F(OverlayTest, AHintLineSplitsIntoTheChoicesItsGlyphsIntroduce)
{
    struct Case {
        const char* what;
        void (*settings)(ClickableOverlayManager*);
        std::u16string line;
        Words choices;
    };
    auto none = [](ClickableOverlayManager*) {};
    const Case cases[] = {
        {"two choices", none, A + u"Accept " + B + u"Back", {u"Accept", u"Back"}},
        {"a select word is dropped", none, A + u"Select " + B + u"Back", {u"Back"}},
        {"select words kept on request", [](ClickableOverlayManager* m) { m->setDropSelectWords(false); },
         A + u"Select " + B + u"Back", {u"Select", u"Back"}},
        {"the request lasted one attach", none, A + u"Select " + B + u"Back", {u"Back"}},
        {"skip words in other languages", none, A + u"\u00dcberspringen " + B + u"Omitir " + X + u"Go", {u"Go"}},
        {"words compare case and all", none, A + u"select " + B + u"Select it", {u"select", u"Select it"}},
        {"text before the first glyph, glyphs in a row", none, u"Press " + A + u" OK " + B + X + u" Back",
         {u"Press  OK", u"Back"}},
        {"no glyph: the whole text", none, u"  Just text  ", {u"Just text"}},
        {"second entry dropped", [](ClickableOverlayManager* m) { m->addDroppedEntry(2); },
         A + u"One " + B + u"Two " + X + u"Three", {u"One", u"Three"}},
        {"nothing at all", [](ClickableOverlayManager* m) { m->setSuppressAll(true); }, A + u"One " + B + u"Two",
         {}},
        {"defaults again", none, A + u"One " + B + u"Two", {u"One", u"Two"}},
    };
    NavigateBehaviour* nav = behaviour();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.settings(overlays);
        EXPECT_EQ(attach(c.line, nav), c.choices);
    }
}

TEST_F(OverlayTest, ButtonsEndAtTheAnchorAndGrowLeftwardsInTheOrderOfTheText)
{
    NavigateBehaviour* nav = behaviour();
    ASSERT_EQ(attach(A + u"Accept " + B + u"Back", nav), (Words{u"Accept", u"Back"}));
    const ClickableOverlayManager::Registration reg = overlays->registrationOf(nav);
    EXPECT_EQ(reg.text, text);
    const CEGUI::Rectf accept = nav->get(0)->getUnclippedOuterRect().get();
    const CEGUI::Rectf back = nav->get(1)->getUnclippedOuterRect().get();
    EXPECT_NEAR(back.right(), reg.x, 0.5f);   // the library places windows on whole pixels
    EXPECT_LT(accept.right(), back.left());
    // Each button holds a whole line of its label with room above and below, stands on the hint
    // line's middle, and its label sits centred on it both ways.
    const BitmapText* backText = IMenuState::findWindowText(nav->get(1));
    ASSERT_NE(backText->getFont(), nullptr);
    EXPECT_GT(accept.getHeight(), static_cast<float>(backText->getFont()->lineHeight));
    EXPECT_FLOAT_EQ(back.getHeight(), accept.getHeight());
    EXPECT_NEAR((back.top() + back.bottom()) * 0.5f, reg.y + text->getHeight() * 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(backText->getX(), (back.left() + back.right()) * 0.5f);
    EXPECT_FLOAT_EQ(backText->getY(), (back.top() + back.bottom()) * 0.5f - IMenuState::GUI_Y_ORIGIN);
    EXPECT_EQ(backText->getAlignment(), 0);   // the middle of the line at its place
}

TEST_F(OverlayTest, ThePadShowsTheGlyphLineAndMouseOrKeyboardTheButtons)
{
    NavigateBehaviour* nav = behaviour();
    attach(A + u"Accept " + B + u"Back", nav);
    auto state = [&] { return std::make_pair(nav->get(0)->isVisible(), hint->isVisible()); };
    EXPECT_EQ(state(), std::make_pair(true, false));
    activeInputKind = INPUT_KIND_PAD;
    ClickableOverlayManager::updateInstance(0.016f);
    EXPECT_EQ(state(), std::make_pair(false, true));
    activeInputKind = INPUT_KIND_KEYBOARD;
    ClickableOverlayManager::updateInstance(0.016f);
    EXPECT_EQ(state(), std::make_pair(true, false));
    overlays->setBehaviourEnabled(nav, false);
    ClickableOverlayManager::updateInstance(0.016f);
    EXPECT_EQ(state(), std::make_pair(false, false));
}

// A screen covered and hidden by another (a pause menu over it) has its hint line turned off with
// it, whatever the device; turned on again, the line comes back. Lines elsewhere are not touched.
TEST_F(OverlayTest, TheHintLineOfACoveredScreenStaysHidden)
{
    NavigateBehaviour* nav = behaviour();
    attach(A + u"Ready " + B + u"Back", nav);
    CEGUI::Window* elsewhere = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "elsewhere");
    auto state = [&] { return std::make_pair(nav->get(0)->isVisible(), hint->isVisible()); };
    for (int32_t kind : {INPUT_KIND_MOUSE, INPUT_KIND_PAD}) {
        SCOPED_TRACE(kind);
        activeInputKind = kind;
        ClickableOverlayManager::updateInstance(0.016f);
        overlays->setEnabledUnder(elsewhere, false);
        ClickableOverlayManager::updateInstance(0.016f);
        EXPECT_EQ(state(), std::make_pair(kind != INPUT_KIND_PAD, kind == INPUT_KIND_PAD));
        overlays->setEnabledUnder(root, false);
        ClickableOverlayManager::updateInstance(0.016f);
        EXPECT_EQ(state(), std::make_pair(false, false));
        overlays->setEnabledUnder(root, true);
        ClickableOverlayManager::updateInstance(0.016f);
        EXPECT_EQ(state(), std::make_pair(kind != INPUT_KIND_PAD, kind == INPUT_KIND_PAD));
    }
    CEGUI::WindowManager::getSingleton().destroyWindow(elsewhere);
}

TEST_F(OverlayTest, AttachingAgainKeepsOneKeyHandlerAndClearDestroysTheButtons)
{
    NavigateBehaviour* nav = behaviour();
    attach(A + u"One " + B + u"Two " + X + u"Three", nav, true);
    attach(A + u"One " + B + u"Two " + X + u"Three", nav, true);
    ASSERT_EQ(nav->size(), 3);
    EXPECT_EQ(overlays->getRegistrations().size(), 1u);
    press("Down");
    EXPECT_EQ(nav->getFocusIndex(0), 1);

    const size_t children = root->getChildCount();
    nav->clear();
    EXPECT_EQ(root->getChildCount(), children - 3);
    EXPECT_TRUE(overlays->getRegistrations().empty());
    press("Down");   // the parent's handler went with the registration
    EXPECT_EQ(nav->getFocusIndex(0), -1);
}

TEST_F(OverlayTest, AnAttachWithoutParentOrTextChangesNothing)
{
    NavigateBehaviour* nav = behaviour();
    overlays->setSuppressAll(true);
    IMenuState::setWindowText(hint, A + u"One");
    overlays->attach(nullptr, nullptr, IMenuState::findWindowText(hint), nav, false, 0);
    overlays->attach(nullptr, root, nullptr, nav, false, 0);
    EXPECT_TRUE(overlays->getRegistrations().empty());
    EXPECT_EQ(attach(A + u"One", nav), Words{});   // the setting still holds for this attach
    EXPECT_EQ(attach(A + u"One", nav), Words{u"One"});
}

// A screen takes the GUI's input on its root or on the panel that holds its hint line, so that its
// keys come through there: a click on a hint button must reach the button all the same.
TEST_F(OverlayTest, AClickReachesAHintButtonWhicheverWindowOfItsScreenHoldsTheInput)
{
    CEGUI::Window* panel = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "panel");
    root->addChild(panel);
    place(panel, 0, 0, 1920, 1080);
    IMenuState::setWindowText(hint, A + u"One " + B + u"Two");
    text = IMenuState::findWindowText(hint);
    ASSERT_NE(text, nullptr);
    for (CEGUI::Window* holder : {static_cast<CEGUI::Window*>(nullptr), panel, root}) {
        SCOPED_TRACE(holder ? holder->getName().c_str() : "nothing");
        NavigateBehaviour* nav = behaviour();
        overlays->attach(nullptr, panel, text, nav, false, 0);
        ASSERT_EQ(nav->size(), 2);
        if (holder) holder->captureInput();
        const CEGUI::Rectf r = nav->get(1)->getUnclippedOuterRect().get();
        click((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
        EXPECT_TRUE(nav->wasActivated(0));
        EXPECT_EQ(nav->getFocusIndex(0), 1);
        if (holder) holder->releaseInput();
        nav->clear();
    }
}

class NamedState : public GameState {
public:
    explicit NamedState(const char* stateName) : name(stateName) {}
    void update(float) override {}
    const char* getName() const override { return name; }
    const char* name;
};

TEST_F(OverlayTest, TheAnchorIsTheRightEndOfTheTextInTheAttachmentsFrame)
{
    NavigateBehaviour* nav = behaviour();
    IMenuState::setWindowText(hint, A + u"One");
    text = IMenuState::findWindowText(hint);
    ASSERT_NE(text, nullptr);
    NamedState menu("MENU STATE"), dialogue("DIALOGUE STATE");
    struct Case {
        int32_t horizontal;
        GameState* state;
        float dx, dy;   // from the text's x, and from its y less its height
    };
    const float w = text->getWidth();
    for (const Case& c : {Case{1, &menu, w, 1500}, Case{0, &menu, w * 0.5f, 1500}, Case{2, &menu, 0, 1500},
                          Case{1, &dialogue, w, 0}}) {
        SCOPED_TRACE(c.horizontal);
        text->setAlignment(c.horizontal, 0);
        overlays->attach(c.state, root, text, nav, false, 0);
        const ClickableOverlayManager::Registration reg = overlays->registrationOf(nav);
        EXPECT_FLOAT_EQ(reg.x, text->getX() + c.dx);
        EXPECT_FLOAT_EQ(reg.y, text->getY() - text->getHeight() + c.dy);
    }
}

} // namespace
} // namespace behaviourtest
