// A menu screen of the sample data (layouts, bindings, schemes and the common strings) on the
// software device, its menu inputs held by the test and its sounds silent.
#pragma once

#include <set>
#include <string>

#include "SampleMenuData.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Presentation/RenderWrappers.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/UI/qel_behaviours/Behaviour.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"
#include "tests/fixtures/EmptyStateStack.h"
#include "tests/guirenderer/GuiScreenFixture.h"

namespace guitest {

class SampleScreenTest : public GuiScreenTest {
protected:
    void SetUp() override
    {
        GuiScreenTest::SetUp();
        {
            // Screens of many rows and labels need more letters than the fixture's small pool.
            ZEMA::PDatabaseLock lock(databaseId, false);
            ASSERT_TRUE(QuadMeshPool::init(lock.get(), 1536));
        }
        buildShaders();
        generateSampleLook();
        bakeFont("basefont_steam");
        copySampleMenuScreens();
        compileSampleStrings(0);
        writeFixtureFiles();
        initGui();
        ASSERT_TRUE(loadDefaultScheme());
        Locale::setInitialised();
        ASSERT_TRUE(Locale::load(0, 0));
        setMenuSoundPlayer(&silent);
        Behaviour::setSoundPlayer(&silent);
        MenuPolling::setInputReader(&isHeld, &noPointer);
        held().clear();
    }

    void TearDown() override
    {
        twtest::emptyStateStack();
        forgetScreens();
        MenuPolling::setInputReader(nullptr, nullptr);
        setMenuSoundPlayer(nullptr);
        Behaviour::setSoundPlayer(nullptr);
        ClickableOverlayManager::destroyInstance();
        Locale::clear();
        GuiScreenTest::TearDown();
    }

    // Files the screen reads, written before the GUI starts.
    virtual void writeFixtureFiles() {}
    // The test's screens, destroyed once off the stack and before the GUI goes.
    virtual void forgetScreens() {}

    // One frame of the state stack with the menu input held.
    static void press(const char* action, float step)
    {
        held() = {action};
        GameStateMachine::update(step);
        held().clear();
    }

private:
    static std::set<std::string>& held()
    {
        static std::set<std::string> actions;
        return actions;
    }
    static bool isHeld(const char* action) { return held().count(action) != 0; }
    static bool noPointer(float*, float*) { return false; }
    static int32_t silent(const char*) { return -1; }
};

}  // namespace guitest
