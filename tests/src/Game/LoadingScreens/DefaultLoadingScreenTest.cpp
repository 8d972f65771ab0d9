/*
 * Drives the loading screen through simulated time and checks its fade states, its tip order and
 * the text it leaves in the shared overlay. The fixture writes small textures, points the screen's
 * static services at local stub functions and only then builds the screen. Tests step it with
 * fixed updates and read its fields directly. Services and overlay text outlive a single screen,
 * so they are put back after each test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/TextOverlay/TextOverlay.h"
#include "src/Game/LoadingScreens/DefaultLoadingScreen.h"
#include "tests/foundation/Presentation/PresentationFixture.h"
#include "tools/locale_compiler/LocaleCompiler.h"

namespace {

// Held at file scope because the service callback is a free function without access to the
// fixture. SetUp zeroes it, so a value of 4 set by one test doesn't reach the next.
int32_t g_deviceKind = 0;
bool ready() { return true; }
// Returns the id's own digits as the text, so an expected u"715" shows directly which id was asked
// for.
std::u16string tip(int32_t id)
{
    const std::string text = std::to_string(id);
    return std::u16string(text.begin(), text.end());
}
int32_t deviceKind() { return g_deviceKind; }

class LoadingScreenTest : public presentationtest::PresentationTest {
protected:
    void SetUp() override
    {
        PresentationTest::SetUp();
        using presentationtest::writeTexture;
        writeTexture("res/loading_screens/background_loading.dds", 64, 36);
        writeTexture("res/loading_screens/loading.dds", 16, 4);
        writeTexture("res/loading_screens/icon.dds", 8, 8);
        writeTexture("res/loading_screens/loading_text_en/texture.dds", 16, 4);
        writeTexture("res/loading_screens/background_loading_velg.dds", 64, 36);
        g_deviceKind = 0;
        DefaultLoadingScreen::services() = DefaultLoadingScreen::Services{};
        DefaultLoadingScreen::services().stringsReady = &ready;
        DefaultLoadingScreen::services().tipText = &tip;
        DefaultLoadingScreen::services().inputDeviceKind = &deviceKind;
        // Built last, so the textures and the stub services are already in place for it.
        screen = new DefaultLoadingScreen(&ri);
    }
    void TearDown() override
    {
        delete screen;
        // The overlay text is shared state, so a tip left by one test would otherwise still be
        // there in the next.
        TextOverlay::setText(u"", 500, 500, 0.0f, false, false);
        DefaultLoadingScreen::services() = DefaultLoadingScreen::Services{};
        PresentationTest::TearDown();
    }
    void run(float seconds, float dt = 0.05f)
    {
        // The small tolerance absorbs rounding in the summed steps: run(0.3f) makes six updates of
        // 0.05, not a seventh.
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt) screen->update(dt);
    }
    DefaultLoadingScreen* screen = nullptr;
};

TEST_F(LoadingScreenTest, AShortPreloadUncoversAndCoversInAQuarterSecondWithoutATip)
{
    EXPECT_EQ(screen->fadeState, DefaultLoadingScreen::COVERED);
    screen->show();
    EXPECT_EQ(screen->fadeState, DefaultLoadingScreen::UNCOVERING);
    run(0.3f);
    EXPECT_EQ(screen->fadeState, DefaultLoadingScreen::CLEAR);
    EXPECT_FALSE(screen->cover->visible);
    screen->hide();
    // Covering is still under way here, so the screen doesn't report itself hidden until the cover
    // is complete.
    EXPECT_FALSE(screen->isHidden());
    run(0.3f);
    EXPECT_EQ(screen->fadeState, DefaultLoadingScreen::COVERED);
    EXPECT_TRUE(screen->cover->visible);
    EXPECT_TRUE(screen->tipText.empty());
    EXPECT_TRUE(screen->isHidden());
}

TEST_F(LoadingScreenTest, TipsFollowEverySevenSecondsWithTheKeyboardTipInSeventhPlace)
{
    screen->show();
    // The first tip is expected between 4.9 and 5.2 seconds after show(), and by 6.4 seconds it is
    // fully opaque.
    run(4.9f);
    EXPECT_TRUE(screen->tipText.empty());
    run(0.3f);
    EXPECT_EQ(screen->tipText, u"715");
    run(1.2f);
    EXPECT_EQ(screen->tipState, DefaultLoadingScreen::TIP_SHOWN);
    EXPECT_EQ(TextOverlay::sharedText().text, u"715");
    EXPECT_FLOAT_EQ(TextOverlay::sharedText().alpha, 1.0f);
    EXPECT_TRUE(TextOverlay::sharedText().lineCentring);
    run(7.0f);
    EXPECT_EQ(screen->tipText, u"716");

    std::vector<std::u16string> ids;
    // Two tips are already used, so ids[n] holds index n + 2. The list wraps after ten: ids[8] is
    // index 10, which is the first tip, 715, again.
    for (int i = 0; i < 11; ++i) ids.push_back(screen->nextTip());
    EXPECT_EQ(ids[4], u"770");  // index 6 after the two already shown
    EXPECT_EQ(ids[5], u"722");
    EXPECT_EQ(ids[8], u"715");
    g_deviceKind = 4;
    for (int i = 0; i < 3; ++i) screen->nextTip();  // indices 3, 4, 5
    // The sixteen earlier calls bring the cycle back to index 6, where device kind 4 gives 721 in
    // place of 770.
    EXPECT_EQ(screen->nextTip(), u"721");
}

// The strings the tips come from, as the sample data ships them; an id without a line reads "#<id>".
std::vector<std::u16string>& sampleStrings()
{
    // Static storage lets the free function sampleTip read the strings that the test body fills.
    static std::vector<std::u16string> strings;
    return strings;
}
std::u16string sampleTip(int32_t id)
{
    const auto& strings = sampleStrings();
    // The sign is tested before the cast, since a negative id would turn into a huge index. Ids
    // out of range give an empty string, which the test reports as a failure.
    return id >= 0 && static_cast<size_t>(id) < strings.size() ? strings[static_cast<size_t>(id)] : std::u16string();
}

TEST_F(LoadingScreenTest, EveryTipTheScreenAsksForHasTextInTheSampleStrings)
{
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/tools/locale_compiler/samples/0.en.txt");
    const std::string source((std::istreambuf_iterator<char>(in)), {});
    std::string error;
    ASSERT_TRUE(parseLocaleSource(source, sampleStrings(), error)) << error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(buildLocaleFile(sampleStrings(), 0, bytes, error)) << error;
    DefaultLoadingScreen::services().tipText = &sampleTip;

    // Two rounds, with the keyboard and with a pad, reach every id the screen can ask for.
    for (int32_t kind : {0, 4}) {
        g_deviceKind = kind;
        // Ten calls make one full cycle, so each device kind meets each position once.
        for (int i = 0; i < 10; ++i) {
            const std::u16string text = screen->nextTip();
            EXPECT_FALSE(text.empty()) << "device " << kind << ", tip " << i;
            EXPECT_NE(text.front(), u'#') << "device " << kind << ", tip " << i << " has no line";
        }
    }
}

TEST_F(LoadingScreenTest, AClearScreenIsHiddenAtOnceAndClearsTheOverlayText)
{
    screen->show();
    run(0.3f);
    // No tip is due after 0.3 seconds, so text is placed by hand to give isHidden() something to
    // clear. The call is more than a query: it also moves the overlay's x to 100.
    TextOverlay::setText(u"tip", 1, 1, 1.0f, false, true);
    EXPECT_TRUE(screen->isHidden());
    EXPECT_TRUE(TextOverlay::sharedText().text.empty());
    EXPECT_EQ(TextOverlay::sharedText().x, 100);
}

TEST_F(LoadingScreenTest, FactionBackgroundIsShownAndAnUnknownFactionLeavesNone)
{
    screen->setFactionBackground(3);
    ASSERT_NE(screen->factionBackground, nullptr);
    screen->show();
    EXPECT_EQ(screen->background->texture, screen->factionBackground);
    screen->setFactionBackground(5);
    EXPECT_EQ(screen->factionBackground, nullptr);
    // The background texture is chosen in show(), so a changed faction is checked after showing
    // the screen again.
    screen->show();
    EXPECT_EQ(screen->background->texture, screen->defaultBackground);
    EXPECT_STREQ(DefaultLoadingScreen::localizedTextPath(9), "res/loading_screens/loading_text_en/texture.dds");
}

}  // namespace
