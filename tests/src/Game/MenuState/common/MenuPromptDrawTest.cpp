// The question popup of the sample data drawn through the GUI frame step and the menu camera onto
// the software device: the frame, narrowed around its short text (and given back its size when the
// popup goes), the two labelled buttons with the
// focus on "yes", and the hint line, as in the stored picture.
#include <filesystem>

#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/InputMapping/InputActions.h"
#include "src/Game/MenuState/common/MenuCriticalMessageState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/UI/qel_behaviours/Behaviour.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"
#include "tests/fixtures/EmptyStateStack.h"
#include "tests/guirenderer/GuiScreenFixture.h"

namespace guitest {
namespace {

int32_t silent(const char*) { return -1; }

class PromptDrawTest : public GuiScreenTest {
protected:
    // The sample look and popup layout, the GUI started, no pad and silent cues.
    void startPopupGui()
    {
        generateSampleLook();
        bakeFont("basefont_steam");
        std::filesystem::copy_file(std::string(TW_SOURCE_DIR) + "/tools/gui_data/src/layouts/messages_popup.layout",
                                   "res/menus/layouts/messages_popup.layout");
        initGui();
        ASSERT_TRUE(loadDefaultScheme());
        resetPadSlots();
        setMenuSoundPlayer(&silent);
        Behaviour::setSoundPlayer(&silent);
    }

    void TearDown() override
    {
        twtest::emptyStateStack();
        setPopupInstances(nullptr, nullptr, nullptr);
        setMenuSoundPlayer(nullptr);
        Behaviour::setSoundPlayer(nullptr);
        ClickableOverlayManager::destroyInstance();
        GuiScreenTest::TearDown();
    }
};

TEST_F(PromptDrawTest, AQuestionPopupMatchesItsPicture)
{
    buildShaders();
    startPopupGui();

    MenuPromptState prompt;
    setPopupInstances(&prompt, nullptr, nullptr);
    prompt.showQuestionText(u"Leave the battle?", u"Yes", u"No", false, 0);
    runUntilShown();
    ASSERT_TRUE(prompt.isRevealed());

    const std::string failure = drawAndCompare("tests/src/Game/MenuState/expected/prompt_question.png", "prompt_question_actual.png");
    EXPECT_TRUE(failure.empty()) << failure;

    // The short question narrowed the frame by the most allowed; popping gives the layout its size back.
    GuiLock lock;
    CEGUI::Window* popupFrame = prompt.getPopupRoot()->getChildRecursive("messagepopup_frame");
    EXPECT_NEAR(popupFrame->getPosition().d_x.d_scale, 0.25f + 0.06f, 1e-5f);
    EXPECT_NEAR(popupFrame->getSize().d_width.d_scale, 0.5f - 0.12f, 1e-5f);
    GameStateMachine::pop();
    EXPECT_NEAR(popupFrame->getPosition().d_x.d_scale, 0.25f, 1e-5f);
    EXPECT_NEAR(popupFrame->getSize().d_width.d_scale, 0.5f, 1e-5f);
}

// The GUI keeps a window's quads until it draws the window again, so a popup that is only hidden
// would leave its frame on screen behind the menu it returns to.
TEST_F(PromptDrawTest, AnsweredQuestionLeavesNoneOfItsImageryOnScreen)
{
    startPopupGui();
    auto shownQuads = [] {
        int shown = 0;
        for (const CEGUI::VorneGeometryBuffer* buffer : guiRenderer()->buffers())
            for (const auto& quad : buffer->quads()) shown += quad.visible ? 1 : 0;
        return shown;
    };

    MenuPromptState prompt;
    setPopupInstances(&prompt, nullptr, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        prompt.showQuestionText(u"Quit?", u"Yes", u"No", false, 0);
        runUntilShown();
        ASSERT_TRUE(prompt.isRevealed());
        EXPECT_GT(shownQuads(), 0);

        GameStateMachine::pop();
        prompt.dismiss();
        ASSERT_TRUE(renderGuiFrame());
        EXPECT_EQ(shownQuads(), 0);
    }
}

} // namespace
} // namespace guitest
