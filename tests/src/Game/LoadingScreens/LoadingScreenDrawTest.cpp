// The default loading screen drawn on the software device once its cover has faded: the background,
// the title, the word for loading and the icon are on the frame, not a black screen, and the picture
// is the right way round.
#include <gtest/gtest.h>

#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "foundation/TextOverlay/TextOverlay.h"
#include "src/Game/LoadingScreens/DefaultLoadingScreen.h"
#include "tests/fixtures/PngPicture.h"
#include "tests/fixtures/SoftwareDevice.h"
#include "tests/foundation/Presentation/PresentationFixture.h"

namespace {

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 90;

class LoadingScreenDraw : public presentationtest::PresentationTest {
protected:
    void SetUp() override
    {
        PresentationTest::SetUp();
        ASSERT_TRUE(screen.open("LoadingScreenWindow", "loading", kWidth, kHeight));
        ThreadedRenderInterfaceAction::setRenderInterface(screen.renderInterface);
        std::string error;
        ASSERT_TRUE(presentationtest::writeSpritePrograms(&error)) << error;
        using presentationtest::writeTexture;
        writeTexture("res/loading_screens/background_loading.dds", 480, 270, 40, 90, 160);
        writeTexture("res/loading_screens/loading.dds", 160, 40, 250, 220, 60);
        writeTexture("res/loading_screens/icon.dds", 64, 64, 240, 240, 240);
        writeTexture("res/loading_screens/loading_text_en/texture.dds", 120, 30, 200, 40, 40);
        DefaultLoadingScreen::services() = DefaultLoadingScreen::Services{};
    }
    void TearDown() override
    {
        TextOverlay::setText(u"", 500, 500, 0.0f, false, false);
        PresentationTest::TearDown();
        screen.close();
    }
    // Shows a loading screen, lets its cover fade and draws it over a black frame.
    bool drawShownScreen(std::vector<uint8_t>* frame)
    {
        auto* loading = new DefaultLoadingScreen(screen.renderInterface);
        loading->show();
        for (int i = 0; i < 10; ++i) loading->update(0.05f);
        ZEMA::PCoreD3DRenderInterface* ri = screen.renderInterface;
        ri->setViewport(0, 0, kWidth, kHeight);
        ri->setClearColour(0.0f, 0.0f, 0.0f, 1.0f);
        bool drawn = ri->beginScene(ZEMA::PRenderInterface::CLEAR_COLOUR | ZEMA::PRenderInterface::CLEAR_DEPTH);
        drawn = ri->endScene() && drawn;
        loading->render(ri);
        drawn = screen.readFrame(frame) && drawn;
        delete loading;
        return drawn;
    }
    twtest::SoftwareDevice screen;
};

TEST_F(LoadingScreenDraw, AShownScreenDrawsItsPicturesOnceTheCoverHasFaded)
{
    std::vector<uint8_t> frame;
    ASSERT_TRUE(drawShownScreen(&frame));

    const size_t centre = (size_t(kHeight / 2) * kWidth + kWidth / 2) * 3;
    EXPECT_GT(int(frame[centre]) + frame[centre + 1] + frame[centre + 2], 100) << "the middle of the background";
    const std::string expected = std::string(TW_SOURCE_DIR) + "/tests/src/Game/LoadingScreens/expected/loading_screen.png";
    const std::string failure = twtest::compareWithStoredPng(
        expected, (std::filesystem::current_path().parent_path() / "loading_screen_actual.png").string(), frame,
        kWidth, kHeight, 6, 40);
    EXPECT_TRUE(failure.empty()) << failure;
}

TEST_F(LoadingScreenDraw, TheBackgroundIsNeitherMirroredNorFlipped)
{
    // Quarters of the picture: red top left, green top right, blue bottom left, white bottom right.
    // The picture is drawn at its own size in the 1920 x 1080 frame: 960 x 540 fills the middle half.
    constexpr uint32_t w = 960, h = 540;
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const bool right = x >= w / 2, bottom = y >= h / 2;
            const uint8_t r = right == bottom ? 255 : 0;
            const uint8_t g = right ? 255 : 0;
            const uint8_t b = bottom ? 255 : 0;
            rgba.insert(rgba.end(), {r, g, b, 255});
        }
    presentationtest::writeBytes("res/loading_screens/background_loading.dds", ddswriter::encode(w, h, rgba));
    std::vector<uint8_t> frame;
    ASSERT_TRUE(drawShownScreen(&frame));
    struct Corner {
        uint32_t x, y;
        uint8_t r, g, b;
    };
    constexpr uint32_t cx = kWidth / 2, cy = kHeight / 2, dx = kWidth * 3 / 16, dy = kHeight * 3 / 16;
    for (const Corner& c : {Corner{cx - dx, cy - dy, 255, 0, 0}, Corner{cx + dx, cy - dy, 0, 255, 0},
                            Corner{cx - dx, cy + dy, 0, 0, 255}, Corner{cx + dx, cy + dy, 255, 255, 255}}) {
        const size_t at = (size_t(c.y) * kWidth + c.x) * 3;
        EXPECT_NEAR(frame[at], c.r, 40) << "at " << c.x << ", " << c.y;
        EXPECT_NEAR(frame[at + 1], c.g, 40) << "at " << c.x << ", " << c.y;
        EXPECT_NEAR(frame[at + 2], c.b, 40) << "at " << c.x << ", " << c.y;
    }
}

} // namespace
