// The default loading screen drawn on the software device once its cover has faded: the background,
// the title, the word for loading and the icon are on the frame, not a black screen.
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
    twtest::SoftwareDevice screen;
};

TEST_F(LoadingScreenDraw, AShownScreenDrawsItsPicturesOnceTheCoverHasFaded)
{
    auto* loading = new DefaultLoadingScreen(screen.renderInterface);
    loading->show();
    for (int i = 0; i < 10; ++i) loading->update(0.05f);
    ZEMA::PCoreD3DRenderInterface* ri = screen.renderInterface;
    ri->setViewport(0, 0, kWidth, kHeight);
    ri->setClearColour(0.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(ri->beginScene(ZEMA::PRenderInterface::CLEAR_COLOUR | ZEMA::PRenderInterface::CLEAR_DEPTH));
    ASSERT_TRUE(ri->endScene());
    loading->render(ri);
    std::vector<uint8_t> frame;
    ASSERT_TRUE(screen.readFrame(&frame));
    delete loading;

    const size_t centre = (size_t(kHeight / 2) * kWidth + kWidth / 2) * 3;
    EXPECT_GT(int(frame[centre]) + frame[centre + 1] + frame[centre + 2], 100) << "the middle of the background";
    const std::string expected = std::string(TW_SOURCE_DIR) + "/tests/src/Game/LoadingScreens/expected/loading_screen.png";
    const std::string failure = twtest::compareWithStoredPng(
        expected, (std::filesystem::current_path().parent_path() / "loading_screen_actual.png").string(), frame,
        kWidth, kHeight, 6, 40);
    EXPECT_TRUE(failure.empty()) << failure;
}

} // namespace
