// The popups over the GUI as the game starts it (the GUI renderer's fixture), with a message-popup
// layout of the fixture's looks, the real state stack, scripted named inputs and counted cues.
#pragma once

#include <CEGUI/CEGUI.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/core/PPlatform.h"
#include "foundation/BgEffect.h"
#include "tests/fixtures/EmptyStateStack.h"
#include "tests/fixtures/HeadlessShell.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/GuiLock.h"
#include "foundation/InputMapping/InputActions.h"
#include "foundation/InputMapping/MenuKeyCodes.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"
#include "guirenderer/Gui07.h"
#include "src/Game/MenuState/common/MenuCriticalMessageState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/UI/qel_behaviours/Behaviour.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"
#include "tests/guirenderer/GuiFixture.h"
#include "tests/fixtures/FramesUntil.h"

namespace popuptest {

// Each area lists left, top, right and bottom as {scale, offset} pairs. The frame scales with the
// screen, while its text and buttons use pixel offsets from its corner: the yes button runs from
// 100 to 400 across and 380 to 460 down, so it is 300 by 80. The labels cover their whole buttons
// and must pass the mouse through, or a click in the middle would land on the label.
inline const char* kPopupLayout = R"(<?xml version="1.0" ?>
<GUILayout>
    <Window Type="DefaultWindow" Name="messages_popup">
        <Property Name="UnifiedAreaRect" Value="{{0,0},{0,0},{1,0},{1,0}}" />
        <Window Type="TestLook/Panel" Name="messagepopup_blackfade">
            <Property Name="UnifiedAreaRect" Value="{{0,0},{0,0},{1,0},{1,0}}" />
        </Window>
        <Window Type="TestLook/Panel" Name="messagepopup_frame">
            <Property Name="UnifiedAreaRect" Value="{{0.25,0},{0.25,0},{0.75,0},{0.75,0}}" />
            <Window Type="TestLook/Panel" Name="background_yesno">
                <Property Name="UnifiedAreaRect" Value="{{0,0},{0.7,0},{1,0},{1,0}}" />
            </Window>
            <Window Type="TestLook/Panel" Name="messagepopup_infos_backg">
                <Property Name="UnifiedAreaRect" Value="{{0,0},{0.9,0},{1,0},{1,0}}" />
            </Window>
            <Window Type="TestLook/Sprite" Name="messagepopup_text">
                <Property Name="UnifiedAreaRect" Value="{{0,40},{0,40},{0,920},{0,300}}" />
            </Window>
            <Window Type="TestLook/Button" Name="yesbutton">
                <Property Name="UnifiedAreaRect" Value="{{0,100},{0,380},{0,400},{0,460}}" />
                <Window Type="TestLook/Sprite" Name="yesbutton__auto__text">
                    <Property Name="UnifiedAreaRect" Value="{{0,0},{0,0},{1,0},{1,0}}" />
                    <Property Name="MousePassThroughEnabled" Value="true" />
                </Window>
            </Window>
            <Window Type="TestLook/Button" Name="nobutton">
                <Property Name="UnifiedAreaRect" Value="{{0,560},{0,380},{0,860},{0,460}}" />
                <Window Type="TestLook/Sprite" Name="nobutton__auto__text">
                    <Property Name="UnifiedAreaRect" Value="{{0,0},{0,0},{1,0},{1,0}}" />
                    <Property Name="MousePassThroughEnabled" Value="true" />
                </Window>
            </Window>
            <Window Type="TestLook/Sprite" Name="messagepopup_infos_ok">
                <Property Name="UnifiedAreaRect" Value="{{0,600},{0,480},{0,900},{0,520}}" />
            </Window>
            <Window Type="TestLook/Sprite" Name="messagepopup_infos_yesno">
                <Property Name="UnifiedAreaRect" Value="{{0,600},{0,480},{0,900},{0,520}}" />
            </Window>
        </Window>
    </Window>
</GUILayout>
)";

using twtest::QuietCover;

// A state that only stands on the stack (the map, the title, the next state of a screen). A test's
// local state dies before the fixture's TearDown empties the stack: it takes itself (and whatever
// stands over it) off first, so no later pop calls into a dead state and the next test starts clean.
class PlainState : public GameState {
public:
    ~PlainState() override
    {
        // Searches from the top down and does nothing when the state is not on the stack. Found at
        // index 1 of a stack of depth 3, it pops twice and leaves depth 1.
        for (int32_t i = GameStateMachine::depth() - 1; i >= 0; --i) {
            if (GameStateMachine::stateAt(i) != this) continue;
            // A pop queued behind a running preload leaves the depth as it is.
            for (int32_t d = GameStateMachine::depth(); d > i; d = GameStateMachine::depth()) {
                GameStateMachine::pop();
                // Without this exit an unchanged depth would keep the loop popping forever.
                if (GameStateMachine::depth() == d) break;
            }
            break;
        }
    }
    void update(float) override {}
};

// Answers the menus' input queries from a set of action names that the test fills. A press and a
// hold read the same set, so an action in it counts as both, and a release is never reported.
class ScriptedInput : public MenuInputSource {
public:
    bool inputsReady() override { return true; }
    bool screenClear() override { return clear; }
    bool pressed(const char* action) override { return down.count(action) != 0; }
    bool isDown(const char* action) override { return down.count(action) != 0; }
    bool released(const char*) override { return false; }
    void pointer(float* x, float* y) override { *x = *y = 0.0f; }
    float wheel() override { return 0.0f; }
    // Holds strings rather than pointers, so a lookup compares the text of the action name.
    std::set<std::string> down;
    bool clear = true;   // false: a background fade runs, and the menus take no input
};

// A test fills the input's set, calls frame() and then checks the stack, the windows or the
// recorded sounds. The fixture lends its popups and input to global registries by address, so
// TearDown has to withdraw them before the members die.
class PopupTest : public guitest::GuiTest {
public:
    void SetUp() override
    {
        GuiTest::SetUp();
        guitest::writeFile("res/menus/layouts/messages_popup.layout", kPopupLayout);
        initGui();
        // A failure here leaves SetUp at once: googletest skips the test body but still runs
        // TearDown, which therefore has to work on a partly built fixture.
        ASSERT_TRUE(loadDefaultScheme());
        {
            GuiLock lock;
            screen = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "Screen");
            gui07::setGUISheet(screen);
        }
        // The raw input table is global, so values left in it would carry over into the next test.
        std::memset(inputValueTable, 0, sizeof(inputValueTable));
        resetPadSlots();
        setMenuInputSource(&input);
        setMenuSoundPlayer(&countSound);
        Behaviour::setSoundPlayer(&countSound);
        sounds().clear();
        setPopupInstances(&prompt, &critical, nullptr);
    }

    void TearDown() override
    {
        // Comes first, while the popups, input source and sound players are still registered,
        // because states leaving the stack may still reach them.
        twtest::emptyStateStack();
        setPopupInstances(nullptr, nullptr, nullptr);
        setMenuInputSource(nullptr);
        setMenuSoundPlayer(nullptr);
        Behaviour::setSoundPlayer(nullptr);
        ClickableOverlayManager::destroyInstance();
        std::memset(inputValueTable, 0, sizeof(inputValueTable));
        GuiTest::TearDown();
    }

    static std::vector<std::string>& sounds()
    {
        // Static because the sound players are plain function pointers with no fixture to reach.
        // The list therefore outlives each test, and SetUp has to clear it.
        static std::vector<std::string> played;
        return played;
    }
    static int32_t countSound(const char* path)
    {
        sounds().push_back(path);
        return 0;
    }

    // One frame of the game: GUI time pulse, the states' updates, then pending render work; a
    // running preload is waited for.
    void frame()
    {
        // Every turn also drains the render queue, so that work queued there during a preload gets
        // done while the loop waits.
        twtest::framesUntil([] { return !GameStateMachine::isPreloading(); }, [] {
            GameStateMachine::update(0.016f);
            ThreadedRenderInterfaceAction::processQueue();
        });
        {
            // The lock's scope ends before the states update, so they do not run with it held by
            // this frame.
            GuiLock lock;
            gui07::injectTimePulse(0.016f);
        }
        GameStateMachine::update(0.016f);
        GameStateMachine::updateStates();
        // A scripted action lasts for one frame; a test that wants it held has to insert it again
        // before each call.
        input.down.clear();
    }

public:
    // A named input as the bridge injects it.
    void keyPress(const char* action)
    {
        // Goes to the GUI as a key code and leaves the scripted input set untouched. Down and up
        // are injected under one lock, with no frame between them.
        GuiLock lock;
        gui07::injectKeyDown(static_cast<uint32_t>(getMenuKeyCode(action)));
        gui07::injectKeyUp(static_cast<uint32_t>(getMenuKeyCode(action)));
    }

    // Unlike a scripted action, this value survives frame() and stays until releaseRaw() or
    // TearDown. The code must be a valid index of the table, as nothing checks it here.
    void holdRaw(int32_t code) { inputValueTable[code] = 1.0f; }
    void releaseRaw() { std::memset(inputValueTable, 0, sizeof(inputValueTable)); }

    void click(const char* name)
    {
        CEGUI::Window* window = popupWindow(name);
        // Ends only this helper when the window is missing; the calling test records the failure
        // and carries on.
        ASSERT_NE(window, nullptr) << name;
        GuiLock lock;
        // Aims at the middle of the window. For the yes button that is 250 right of and 420 below
        // the frame's corner, from (100 + 400) / 2 and (380 + 460) / 2.
        const CEGUI::Rectf r = window->getUnclippedOuterRect().get();
        gui07::injectMousePosition((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
        gui07::injectMouseButtonDown(CEGUI::LeftButton);
        gui07::injectMouseButtonUp(CEGUI::LeftButton);
    }

    // Searches the prompt's windows only, not those of the critical message. The result is null
    // while the prompt has no root window or when no descendant has that name.
    CEGUI::Window* popupWindow(const char* name)
    {
        GuiLock lock;
        return prompt.getPopupRoot() ? prompt.getPopupRoot()->getChildRecursive(name) : nullptr;
    }

    MenuPromptState prompt;
    MenuCriticalMessageState critical;
    ScriptedInput input;
    // CEGUI's window manager owns this window, so the fixture keeps a plain pointer and does not
    // delete it. Tests compare it with the current sheet to see that a closed screen gave the GUI
    // back.
    CEGUI::Window* screen = nullptr;
};

} // namespace popuptest
