// Binding files: sections, conditions with else, created and disabled windows, rich-text items on
// the bound windows, and files that are missing or broken.
#include "MenuFixture.h"
#include "foundation/Menu/MenuLayoutXml.h"
#include "foundation/Menu/RichText.h"
#include "foundation/Menu/SpritePathTable.h"
#include "foundation/Menu/TextVariables.h"
#include "foundation/Presentation/Sprite.h"

namespace menutest {
namespace {

using CEGUI::Window;

// Applies small binding texts to real windows and checks the enabled state, texts and sprites that
// result. Game supplies the values: the fixture installs it as the variable source and
// resolveTextVariable as the resolver, so an item such as Stat::HeroLevel ends up in its answers.
// The fixture's load writes the text to a file and parses it, and applySection then binds one
// named section below a given window. Parsing and binding are separate, so a test can change
// Game's fields and apply the same section again.
class Game : public TextVariableSource {
public:
    bool isNarrowScreen() const override { return narrow; }
    int32_t profileFromName(const char*) const override { return 1; }
    // The stored number is one less than the level. For level 3 this answers 2, yet
    // Stat::HeroLevel still meets a minimum of 3 in the bounds test. Slot 1 is what
    // profileFromName returns.
    int32_t profileStat(int32_t slot, int32_t stat) const override { return slot == 1 && stat == 1 ? level - 1 : 0; }
    int32_t unitTypeFromName(const char* name) const override { return std::string(name) == "TYPE_CORE_A" ? 0 : 255; }
    // Stat 4 is 50 and stat 5 is 120, the two numbers behind the progress bar value checked below.
    int32_t unitStat(int32_t, int32_t, int32_t stat) const override { return stat == 4 ? 50 : stat == 5 ? 120 : 0; }
    int32_t profileStatFaction = 0;
    bool narrow = false;
    int32_t level = 1;
};

class MenuLayoutXmlTest : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        setTextVariableSource(&game);
        RichText::setTextVariableResolver(&resolveTextVariable);
        sd = window("DefaultWindow", "sd", root);
        wide = window("DefaultWindow", "wide", root);
        // This one is a child of wide and not of the root, matching the nested widget in the
        // bindings.
        inner = window("DefaultWindow", "inner", wide);
    }
    void TearDown() override
    {
        // Both hooks are global while game belongs to the fixture, so they are cleared before it
        // goes away and cannot point to a dead object in the next test.
        RichText::setTextVariableResolver(nullptr);
        setTextVariableSource(nullptr);
        MenuTest::TearDown();
    }
    void load(const std::string& xml)
    {
        writeText("res/menus/menudata/test.xml", xml);
        bindings.load("res/menus/menudata/test.xml");
    }

    Game game;
    MenuLayoutXml bindings;
    Window *sd = nullptr, *wide = nullptr, *inner = nullptr;
};

// There are two init sections, and the second would disable both windows. The test expects exactly
// one of them disabled, so the first section of a name is the one that counts.
const char* const SCREEN_BINDINGS = R"(<menu>
  <init>
    <if condition="Stat::Screen_SD"><widget name="sd" state="disable"/></if>
    <else><widget name="wide" state="disable"><widget name="inner" state="disable"/></widget></else>
  </init>
  <init><widget name="sd" state="disable"/><widget name="wide" state="disable"/></init>
  <enable><widget name="sd"/><widget name="wide"/><widget name="inner"/></enable>
</menu>)";

TEST_F(MenuLayoutXmlTest, ScreenConditionBindsEitherTheIfOrTheElseWindows)
{
    load(SCREEN_BINDINGS);
    ASSERT_TRUE(bindings.hasSection("init"));
    for (bool narrow : {true, false}) {
        game.narrow = narrow;
        // The enable section comes first in each round because init only disables, and the windows
        // switched off in the previous round would otherwise stay off.
        bindings.applySection(root, "enable");
        bindings.applySection(root, "init");
        EXPECT_EQ(sd->isDisabled(), narrow);
        EXPECT_EQ(wide->isDisabled(), !narrow);
        // isDisabled reports the window's own setting and not one inherited from a disabled
        // parent, so this proves that the nested widget was bound itself.
        EXPECT_EQ(inner->isDisabled(), !narrow) << "children bind inside their widget";
    }
    // A widget without "state" enables again; an unknown section binds nothing.
    bindings.applySection(root, "enable");
    EXPECT_FALSE(wide->isDisabled());
    bindings.applySection(root, "nowhere");
    EXPECT_FALSE(wide->isDisabled());
}

TEST_F(MenuLayoutXmlTest, BoundsOfAConditionNeedBothEnds)
{
    load(R"(<menu>
      <range><if condition="Stat::HeroLevel" min="3" max="5"><widget name="sd" state="disable"/></if></range>
      <onlymin><if condition="Stat::HeroLevel" min="3"><widget name="sd" state="disable"/></if></onlymin>
    </menu>)");
    // Each row holds the level, the result with both bounds and the result with the minimum alone.
    // At level 2 the lone minimum of 3 is ignored and the condition holds because the value is not
    // zero.
    const std::tuple<int32_t, bool, bool> cases[] = {{2, false, true}, {3, true, true}, {5, true, true}, {6, false, true}};
    for (const auto& [level, inRange, nonZero] : cases) {
        game.level = level;
        // Neither section can enable the window, so it is reset before each one.
        sd->setEnabled(true);
        bindings.applySection(root, "range");
        EXPECT_EQ(sd->isDisabled(), inRange) << level;
        sd->setEnabled(true);
        bindings.applySection(root, "onlymin");
        EXPECT_EQ(sd->isDisabled(), nonZero) << level;
    }
}

TEST_F(MenuLayoutXmlTest, WidgetsAreCreatedWithATypeAndShowTheirData)
{
    spriteTexture("res/sprites/menu_common/sprite_backbutton/sprite.dds");
    bakeFont("basefont_steam");
    Window* bar = window("CEGUI/ProgressBar", "bar", root);
    load(R"(<menu><init>
      <widget name="made" type="taharezlook/StaticText" data="Hello|Sprite::menu_common+backbutton">
        <widget name="nested" type="DefaultWindow"/>
      </widget>
      <widget name="absent"><widget name="sd" state="disable"/></widget>
      <widget name="bar" data="Stat::UnitXpBar" handle="TYPE_CORE_A"/>
      <widget name="wide" data="|Hello"/>
    </init></menu>)");
    wide->setText("old");
    bindings.applySection(root, "init");

    Window* made = root->getChildRecursive("made");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getType(), "taharezlook/StaticText");
    EXPECT_NE(made->getChildRecursive("nested"), nullptr);
    // Data texts are kept as attachments beside the window's own GUI text, so they are looked up
    // through IMenuState. The part after the bar becomes the sprite.
    ASSERT_NE(IMenuState::findWindowText(made), nullptr);
    EXPECT_EQ(IMenuState::getWindowText(made), u"Hello");
    ASSERT_NE(IMenuState::findWindowSprite(made), nullptr);
    EXPECT_STREQ(IMenuState::findWindowSprite(made)->name, "res/sprites/menu_common/sprite_backbutton/sprite.dds");

    EXPECT_TRUE(sd->isDisabled()) << "a missing window without type binds its children in the current one";
    // 50 / 120 is 0.41666..., which misses 0.4167 by more than the tolerance of 1e-6. The bar
    // therefore has to receive the value rounded to four decimals.
    EXPECT_NEAR(static_cast<CEGUI::ProgressBar*>(bar)->getProgress(), 0.4167f, 1e-6f);
    EXPECT_EQ(wide->getText(), "") << "data beginning with | only clears the GUI text";
    // The Hello after the leading bar is not attached either.
    EXPECT_EQ(IMenuState::findWindowText(wide), nullptr);
}

void answerSeven(const char*, const char*, std::u16string& out, CEGUI::Window*) { out.assign(1, u'7'); }

TEST_F(MenuLayoutXmlTest, PortraitKeysAttachTheirRowWhileAOneDigitUnitSpriteShowsAsText)
{
    bakeFont("basefont_steam");
    // Row 7 of the path table gets a real texture, so a sprite could be attached if the answer 7
    // were taken as a row number.
    spriteTexture(spritePathOfRow(7));
    // This replaces the fixture's resolver, so both keys below get the same answer and the key
    // alone decides between text and sprite.
    RichText::setTextVariableResolver(&answerSeven);
    Window* unit = window("taharezlook/StaticText", "unit", root);
    Window* portrait = window("taharezlook/StaticText", "portrait", root);
    RichText::build(unit, "Stat::UnitSprite", "");
    RichText::build(portrait, "Stat::HeroIntroPortrait", "");
    EXPECT_EQ(IMenuState::findWindowSprite(unit), nullptr);
    EXPECT_EQ(IMenuState::getWindowText(unit), u"7");
    ASSERT_NE(IMenuState::findWindowSprite(portrait), nullptr);
    EXPECT_STREQ(IMenuState::findWindowSprite(portrait)->name, spritePathOfRow(7));
    EXPECT_EQ(IMenuState::findWindowText(portrait), nullptr);
}

TEST_F(MenuLayoutXmlTest, ABrokenFileIsReportedAndBindsNothing)
{
    testing::internal::CaptureStdout();
    // The text breaks off inside the second section, after a complete init section that would
    // disable sd if it were kept.
    load(R"(<menu><init><widget name="sd" state="disable"/></init><second><widget name="wide" state="disable")");
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("res/menus/menudata/test.xml"), std::string::npos) << report;
    EXPECT_FALSE(bindings.hasSection("init")) << "nothing the parser built before the error is used";
    bindings.applySection(root, "init");
    EXPECT_FALSE(sd->isDisabled());

    bindings.load("res/menus/menudata/missing.xml");
    EXPECT_FALSE(bindings.hasSection("init"));
    // Applying a section when no file could be loaded is allowed and leaves the windows as they
    // are.
    bindings.applySection(root, "init");
    EXPECT_FALSE(sd->isDisabled());
}

} // namespace
} // namespace menutest
