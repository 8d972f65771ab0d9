// The behaviours' tests: the GUI as the game starts it (the GUI renderer's fixture), a full-screen
// root made the sheet, item buttons of the game's own button type, the scroll sound counted, and
// the battle environment's controller of player 0 settable.
#pragma once

#include <CEGUI/CEGUI.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/InputMapping/MenuKeyCodes.h"
#include "foundation/Menu/IMenuState.h"
#include "guirenderer/VorneWidgets.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"
#include "tests/guirenderer/GuiFixture.h"

namespace behaviourtest {

// Local multiplayer, where the menus' controller of player 0 is whatever the test says.
class ControllerEnvironment : public BattleEnvironment {
public:
    int32_t gameMode() const override { return 1; }
    int32_t localMultiplayerController(int32_t) const override { return controller; }
    int32_t controller = 0;
};

class BehaviourTest : public guitest::GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        initGui();
        ASSERT_TRUE(loadDefaultScheme());
        lock = std::make_unique<GuiLock>();
        CEGUI::WindowFactoryManager::getSingleton().addFalagardWindowMapping(
            "settingBar", CEGUI::VorneButton::WidgetTypeName, "TestLook/SettingButton", "Falagard/SettingButton");
        root = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "Root");
        place(root, 0, 0, 1920, 1080);
        gui07::setGUISheet(root);
        setBattleEnvironment(&environment);
        sounds().clear();
        Behaviour::setSoundPlayer(&countSound);
        Behaviour::setControllerQuery(&Player::getControllerIndex);
    }

    void TearDown() override
    {
        for (auto& b : behaviours) b->clear();
        behaviours.clear();
        ClickableOverlayManager::destroyInstance();
        // The attachment registries are process-wide: nothing may outlive the windows.
        IMenuState::releaseWindowTree(root);
        IMenuState::clearForcedHidden();
        Behaviour::setSoundPlayer(nullptr);
        Behaviour::setControllerQuery(nullptr);
        setBattleEnvironment(nullptr);
        lock.reset();
        GuiTest::TearDown();
    }

    static std::vector<std::string>& sounds()
    {
        static std::vector<std::string> played;
        return played;
    }
    static int32_t countSound(const char* path)
    {
        sounds().push_back(path);
        return 0;
    }

    static void place(CEGUI::Window* w, float x, float y, float width, float height)
    {
        w->setPosition(CEGUI::UVector2(CEGUI::UDim(0, x), CEGUI::UDim(0, y)));
        w->setSize(CEGUI::USize(CEGUI::UDim(0, width), CEGUI::UDim(0, height)));
    }

    CEGUI::VorneButton* button(float x, float y, const char* type = "TestLook/Button")
    {
        CEGUI::Window* w = CEGUI::WindowManager::getSingleton().createWindow(type);
        root->addChild(w);
        place(w, x, y, 200, 50);
        return static_cast<CEGUI::VorneButton*>(w);
    }

    // A behaviour owned by the test (cleared and destroyed before the GUI stops).
    NavigateBehaviour* behaviour()
    {
        behaviours.push_back(std::make_unique<NavigateBehaviour>());
        return behaviours.back().get();
    }

    // A behaviour over `count` buttons in a column 60 pixels apart, laid out rows x columns.
    NavigateBehaviour* column(int32_t count, int32_t rows = -1, int32_t columns = -1)
    {
        NavigateBehaviour* nav = behaviour();
        for (int32_t i = 0; i < count; ++i) {
            CEGUI::VorneButton* b = button(100, 100 + 60.0f * i);
            buttons.push_back(b);
            nav->addItem(b);
        }
        if (rows != -1) nav->configure(rows, columns, true);
        nav->refreshFocus();
        return nav;
    }

    // Which of the test's buttons show the focus look.
    std::vector<int32_t> lit() const
    {
        std::vector<int32_t> on;
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i]->isHovering()) on.push_back(static_cast<int32_t>(i));
        return on;
    }

    // A named menu input pressed, as the input bridge injects it, with the root holding the input.
    bool press(const char* input)
    {
        root->activate();
        return gui07::injectKeyDown(static_cast<uint32_t>(getMenuKeyCode(input)));
    }

    void click(float x, float y)
    {
        gui07::injectMousePosition(x, y);
        gui07::injectMouseButtonDown(CEGUI::LeftButton);
        gui07::injectMouseButtonUp(CEGUI::LeftButton);
    }

    std::unique_ptr<GuiLock> lock;
    CEGUI::Window* root = nullptr;
    std::vector<CEGUI::VorneButton*> buttons;
    std::vector<std::unique_ptr<NavigateBehaviour>> behaviours;
    ControllerEnvironment environment;
};

} // namespace behaviourtest
