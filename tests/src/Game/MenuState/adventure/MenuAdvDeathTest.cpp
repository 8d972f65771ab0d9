// The game-over screen through the real state stack: continue pops back to the map; quit asks
// through the prompt, and only a yes fades to black and changes to the title menu.
#include "tests/src/Game/MenuState/PopupFixture.h"
#include "foundation/BgEffect.h"
#include "src/Game/MenuState/adventure/MenuAdvDeath.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "tests/fixtures/HeadlessShell.h"

namespace popuptest {
namespace {

// Drives the game-over state with key presses over a plain map state and follows it to one of two
// ends. Continue leaves the map alone on the stack; quit goes through the shared prompt, whose
// answer the screen reads a step after the prompt has popped. The layout is written to disk before
// the state is pushed, and the background effect is advanced with each step because the change to
// the title waits for its fade.
inline const char* kGameOverLayout = R"(<?xml version="1.0" ?>
<GUILayout>
    <Window Type="DefaultWindow" Name="gameover">
        <Property Name="UnifiedAreaRect" Value="{{0,0},{0,0},{1,0},{1,0}}" />
        <Window Type="TestLook/Button" Name="continue">
            <Property Name="UnifiedAreaRect" Value="{{0,760},{0,500},{0,1160},{0,580}}" />
        </Window>
        <Window Type="TestLook/Button" Name="quit">
            <Property Name="UnifiedAreaRect" Value="{{0,760},{0,620},{0,1160},{0,700}}" />
        </Window>
    </Window>
</GUILayout>
)";

// Adds the fade and the title target to the popup fixture. The map is pushed first, so continue
// has something to return to.
class MenuAdvDeathTest : public PopupTest {
public:
    void SetUp() override
    {
        PopupTest::SetUp();
        guitest::writeFile("res/menus/layouts/gameover.layout", kGameOverLayout);
        BgEffect::setCoverFactory([]() -> BgEffectCover* { return new QuietCover; });
        ASSERT_TRUE(BgEffect::init());
        MenuAdvDeath::setTitleState(&title);
        GameStateMachine::push(&map);
        frame();
    }
    void TearDown() override
    {
        // The base is torn down first, while the title pointer and the effect are still in place;
        // the effect is shut down before its cover factory goes.
        PopupTest::TearDown();
        MenuAdvDeath::setTitleState(nullptr);
        BgEffect::shutdown();
        BgEffect::setCoverFactory(nullptr);
    }
    // One 16 ms tick: the fade moves before the states see the frame.
    void step()
    {
        BgEffect::update(0.016f);
        frame();
    }
    // Quit chosen, then the question answered.
    void answerQuit(bool yes)
    {
        keyPress("Down");
        keyPress("MenuOkContinue");
        step();
        ASSERT_TRUE(death.isConfirmingQuit());
        ASSERT_TRUE(GameStateMachine::isTop(&prompt));
        step();
        step();
        ASSERT_TRUE(prompt.isRevealed());
        // The prompt opens with yes selected, so only a no has to move the selection.
        if (!yes) keyPress("Right");
        keyPress("MenuOkContinue");
        step();   // the prompt answers and pops
        step();   // the screen reads the answer
    }

    PlainState map, title;
    MenuAdvDeath death;
};

TEST_F(MenuAdvDeathTest, ContinuePopsBackToTheMap)
{
    GameStateMachine::push(&death);
    step();
    ASSERT_TRUE(GameStateMachine::isTop(&death));
    ASSERT_NE(death.getContinueItem(), nullptr);
    // No Down before it: continue is the item selected on entry.
    keyPress("MenuOkContinue");
    step();
    EXPECT_TRUE(GameStateMachine::isTop(&map));
    EXPECT_EQ(GameStateMachine::depth(), 1);
    EXPECT_EQ(sounds().back(), "Orvix_SFX/UI/Menu_Select");
}

TEST_F(MenuAdvDeathTest, QuitAsksAndOnlyAYesFadesToTheTitle)
{
    // A known value other than the -1 expected after a yes, so the check after the no can tell
    // that nothing was written.
    battleResultLife = 0;
    GameStateMachine::push(&death);
    step();

    answerQuit(false);
    EXPECT_FALSE(death.isConfirmingQuit());
    EXPECT_FALSE(death.isQuitting());
    EXPECT_FALSE(prompt.isOpen()) << "the screen dismissed the answered question";
    EXPECT_TRUE(GameStateMachine::isTop(&death));
    EXPECT_EQ(battleResultLife, 0) << "a no leaves the adventure alone";

    answerQuit(true);
    EXPECT_TRUE(death.isQuitting());
    EXPECT_TRUE(GameStateMachine::isTop(&death)) << "the change waits for the fade to cover the screen";
    // Bounded at 100 steps, 1.6 seconds of fade, so a change that never comes fails the next check
    // instead of hanging.
    for (int i = 0; i < 100 && !GameStateMachine::isTop(&title); ++i) step();
    EXPECT_TRUE(GameStateMachine::isTop(&title));
    // The title replaced both the map and this screen rather than being pushed over them.
    EXPECT_EQ(GameStateMachine::depth(), 1);
    EXPECT_EQ(battleResultLife, -1);
}

} // namespace
} // namespace popuptest
