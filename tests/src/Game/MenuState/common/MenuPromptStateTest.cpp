// The prompt and critical-message popups on the real state stack: the show-every-frame protocol,
// answers by key, mouse and pad, the reveal delay, the priority of the critical message and its
// callback.
#include "tests/src/Game/MenuState/PopupFixture.h"

#include <filesystem>

#include "PlaceholderSprite.h"
#include "foundation/Menu/SpritePathTable.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Presentation/TextureManager/TextureManager_v2.h"

namespace popuptest {
namespace {

using Answer = void (*)(PopupTest*, bool yes);

void byKey(PopupTest* t, bool yes)
{
    if (!yes) t->keyPress("Right");
    t->keyPress("MenuOkContinue");
}
void byMouse(PopupTest* t, bool yes) { t->click(yes ? "yesbutton" : "nobutton"); }
void byPad(PopupTest* t, bool yes)
{
    // No pad assigned to a player slot: the popup reads the pads' raw buttons.
    t->holdRaw(INPUT_CODE_PAD_BASE + 32 * 1 + (yes ? 18 : 19));
    t->frame();
    t->releaseRaw();
    t->holdRaw(INPUT_CODE_PAD_BASE + 32 * 1 + 0);
}

TEST_F(PopupTest, AQuestionAnsweredByKeyMouseOrPadGivesTheSameResultCodes)
{
    const struct {
        const char* name;
        Answer answer;
    } ways[] = {{"key", &byKey}, {"mouse", &byMouse}, {"pad", &byPad}};
    for (const auto& way : ways) {
        for (bool yes : {true, false}) {
            SCOPED_TRACE(std::string(way.name) + (yes ? " yes" : " no"));
            prompt.showYesNoText(u"Leave?", false, 0);
            frame();
            ASSERT_TRUE(GameStateMachine::isTop(&prompt));
            EXPECT_FALSE(prompt.isRevealed()) << "a sheet was up: the popup shows one frame later";
            frame();
            ASSERT_TRUE(prompt.isRevealed());
            prompt.showYesNoText(u"Leave?", false, 0);   // asked again every frame: opens once
            EXPECT_EQ(GameStateMachine::depth(), 1);
            EXPECT_FALSE(prompt.hasResult());

            way.answer(this, yes);
            frame();
            ASSERT_TRUE(prompt.hasResult());
            EXPECT_EQ(prompt.getResult(), yes ? MenuPromptState::RESULT_YES : MenuPromptState::RESULT_NO);
            EXPECT_EQ(prompt.isYes(), yes);
            EXPECT_FALSE(prompt.isAcknowledged());
            EXPECT_EQ(GameStateMachine::depth(), 0) << "answered: popped, the answer waits for dismiss";
            EXPECT_TRUE(prompt.isOpen());
            EXPECT_EQ(gui07::getGUISheet(), screen) << "the caller's sheet is back";
            prompt.dismiss();
            EXPECT_FALSE(prompt.hasResult());
            EXPECT_FALSE(prompt.isOpen());
            releaseRaw();
        }
    }
}

// Every opening preloads the black fade's texture: each must give its reference back, or a game
// asking many questions keeps piling references on it.
TEST_F(PopupTest, EveryOpeningGivesTheFadeTextureBack)
{
    const int32_t row = MenuPromptState::BLACK_FADE_SPRITE;
    const char* path = spritePathOfRow(row);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    guitest::writeBytes(path, ddswriter::encode(64, 64, battlesprites::paint(row, 64)));
    const char* previous = spriteTable[row];
    spriteTable[row] = path;
    int32_t whileOpen = -1;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        prompt.showMessageText(u"Saved.", u"", 0);
        frame();
        frame();
        ASSERT_TRUE(GameStateMachine::isTop(&prompt));
        // The preload's reference and the fade sprite's.
        if (whileOpen < 0) whileOpen = TextureManager_v2::referenceCount(path);
        EXPECT_GT(whileOpen, 0);
        EXPECT_EQ(TextureManager_v2::referenceCount(path), whileOpen);
        input.down = {"MenuCancelBack"};
        frame();
        input.down.clear();
        ASSERT_TRUE(prompt.isAcknowledged());
        prompt.dismiss();
        EXPECT_EQ(TextureManager_v2::referenceCount(path), 0);
    }
    spriteTable[row] = previous;
}

TEST_F(PopupTest, AMessageIsAcknowledgedOnceAndDismissAllowsTheNext)
{
    for (int i = 0; i < 3; ++i) {
        prompt.showMessageText(u"Saved.", u"unused", 0);
        frame();
    }
    EXPECT_EQ(GameStateMachine::depth(), 1);
    EXPECT_TRUE(prompt.isRevealed());
    EXPECT_FALSE(prompt.isQuestion());
    {
        GuiLock lock;
        EXPECT_FALSE(popupWindow("nobutton")->isVisible());
        EXPECT_FALSE(popupWindow("background_yesno")->isVisible());
    }
    input.down = {"MenuCancelBack"};
    frame();
    EXPECT_TRUE(prompt.hasResult());
    EXPECT_TRUE(prompt.isAcknowledged());
    EXPECT_FALSE(prompt.isYes());
    EXPECT_EQ(prompt.getResult(), 3);
    prompt.dismiss();
    EXPECT_FALSE(prompt.hasResult());

    prompt.showMessageText(u"Again.", u"", 0);
    frame();
    EXPECT_TRUE(GameStateMachine::isTop(&prompt));
    EXPECT_EQ(prompt.getText(), u"Again.");
}

TEST_F(PopupTest, FocusNoAnswersNoAtOnceAndCancelAnswersNo)
{
    prompt.showYesNoText(u"Overwrite?", true, 0);
    frame();
    frame();
    keyPress("MenuOkContinue");
    frame();
    EXPECT_EQ(prompt.getResult(), MenuPromptState::RESULT_NO);
    prompt.dismiss();

    prompt.showYesNoText(u"Overwrite?", false, 0);
    frame();
    frame();
    input.down = {"MenuCancelBackAlt"};
    frame();
    EXPECT_EQ(prompt.getResult(), MenuPromptState::RESULT_NO);
    EXPECT_EQ(sounds().back(), "Orvix_SFX/UI/Menu_Back");
    prompt.dismiss();

    // Held keyboard keys without any pad: C confirms a message, X answers a question with no.
    prompt.showMessageText(u"Hi.", u"", 0);
    frame();
    frame();
    holdRaw(0x2E);
    frame();
    EXPECT_TRUE(prompt.isAcknowledged());
    prompt.dismiss();
    releaseRaw();
    prompt.showYesNoText(u"Quit?", false, 0);
    frame();
    frame();
    holdRaw(0x2D);
    frame();
    EXPECT_EQ(prompt.getResult(), MenuPromptState::RESULT_NO);
    prompt.dismiss();
}

// The right button asks the battle's end-turn question (over the launcher) and is also a back press:
// the question opened by that click must wait for a new press, or it answers "no" as it appears. The
// battle shows no sheet of its own, so there the question is revealed in the very frame it is asked.
TEST_F(PopupTest, ThePressThatAsksAQuestionDoesNotAnswerIt)
{
    for (bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "over a sheet" : "over the battle");
        {
            GuiLock lock;
            gui07::setGUISheet(sheet ? screen : nullptr);
        }
        input.down = {"RightSelect", "MenuCancelBackAlt"};   // the click that asks
        prompt.showYesNoText(u"End your turn?", false, 0);
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_TRUE(prompt.isRevealed());
        EXPECT_FALSE(prompt.hasResult()) << "the asking press is still down";
        input.down.clear();
        frame();
        EXPECT_FALSE(prompt.hasResult());
        input.down = {"MenuCancelBackAlt"};   // a new right click answers no
        frame();
        EXPECT_EQ(prompt.getResult(), MenuPromptState::RESULT_NO);
        prompt.dismiss();
        input.down.clear();
    }
    // A question asked with nothing held still takes the first back press.
    prompt.showYesNoText(u"End your turn?", false, 0);
    frame();
    frame();
    input.down = {"MenuCancelBack"};
    frame();
    EXPECT_EQ(prompt.getResult(), MenuPromptState::RESULT_NO);
    prompt.dismiss();
}

TEST_F(PopupTest, InputOfAnotherControllerOrBeforeTheRevealIsIgnored)
{
    prompt.showYesNoText(u"Quit?", false, 1);   // player 0's controller is 0
    frame();
    input.down = {"MenuCancelBack"};
    frame();   // the reveal frame takes no input
    EXPECT_FALSE(prompt.hasResult());
    input.down = {"MenuCancelBack"};
    frame();
    EXPECT_FALSE(prompt.hasResult());
    prompt.dismiss();
    EXPECT_EQ(GameStateMachine::depth(), 0) << "dismissing an unanswered popup pops it";
}

std::vector<std::pair<int32_t, int32_t>> g_calls;
void recordCall(int32_t controller, int32_t result) { g_calls.push_back({controller, result}); }

TEST_F(PopupTest, TheCriticalMessageClearsOrdinaryPopupsAndKeepsThemOut)
{
    g_calls.clear();
    prompt.showYesNoText(u"Quit?", false, 0);
    frame();
    critical.showWithCallback(u"Connection lost.", u"", &recordCall, 0);
    frame();
    EXPECT_EQ(GameStateMachine::depth(), 1);
    EXPECT_TRUE(GameStateMachine::isTop(&critical));
    EXPECT_FALSE(prompt.isOpen()) << "the ordinary popup was popped first";

    prompt.showYesNoText(u"Quit?", false, 0);
    EXPECT_TRUE(GameStateMachine::isTop(&critical)) << "no ordinary popup over a critical one";
    // A second critical message while open: texts kept, callback replaced.
    critical.showWithCallback(u"Other.", u"", nullptr, 0);
    EXPECT_EQ(critical.getText(), u"Connection lost.");
    critical.showWithCallback(u"Other.", u"", &recordCall, 0);

    frame();
    input.down = {"MenuOkContinue"};
    frame();
    EXPECT_EQ(g_calls, (std::vector<std::pair<int32_t, int32_t>>{{0, MenuPromptState::RESULT_NONE}}))
        << "an acknowledged message is closed for good: no result";
    EXPECT_FALSE(critical.isOpen()) << "an acknowledged critical message is closed for good";
    EXPECT_FALSE(critical.hasResult());
    EXPECT_EQ(GameStateMachine::depth(), 0);

    // A critical question keeps its answer until dismissed; its dismiss pops it while on top.
    critical.showQuestionWithCallback(u"Retry?", u"Yes", u"No", false, &recordCall, 0);
    frame();
    critical.dismiss();
    EXPECT_EQ(GameStateMachine::depth(), 0);
    EXPECT_FALSE(critical.isOpen());
    critical.showQuestionWithCallback(u"Retry?", u"Yes", u"No", false, &recordCall, 0);
    frame();
    frame();
    keyPress("MenuOkContinue");
    frame();
    EXPECT_EQ(g_calls.back(), std::make_pair(0, int32_t(MenuPromptState::RESULT_YES)));
    EXPECT_TRUE(critical.isYes());
    critical.dismiss();
    EXPECT_FALSE(critical.isOpen());
}

} // namespace
} // namespace popuptest
