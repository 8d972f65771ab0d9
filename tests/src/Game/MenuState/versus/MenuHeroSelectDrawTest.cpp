// The one-against-one hero-select screen of the sample data, entered through the state stack and
// run through the GUI frame step with labelled placeholder sprites: every window the panels drive
// exists, so the select buttons are made and driven each frame.
#include <filesystem>
#include <string>

#include <CEGUI/CEGUI.h>

#include "tests/src/Game/MenuState/SampleMenuData.h"
#include "PlaceholderSprite.h"
#include "foundation/InputMapping/MenuKeyCodes.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Menu/IMenuState.h"
#include "foundation/Presentation/Sprite.h"
#include "guirenderer/Gui07.h"
#include "src/UI/qel_behaviours/QELHeroPanel.h"
#include "src/UI/qel_behaviours/HeroSelectBehaviour.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/Menu/SpritePathTable.h"
#include "src/Game/MenuState/versus/MenuHeroSelectState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/UI/qel_behaviours/Behaviour.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"
#include "tests/fixtures/EmptyStateStack.h"
#include "tests/guirenderer/GuiScreenFixture.h"
#include "tests/fixtures/FramesUntil.h"
#include "tests/src/Game/MenuState/versus/HeroSelectStubs.h"

namespace guitest {
namespace {

int32_t silent(const char*) { return -1; }

// The host's session of a one-against-one lobby that nobody has joined yet: only the host's own
// player (controller 0, board slot 1) is in it.
class HostAloneSession final : public StubHeroSelectSession {
public:
    bool getPlayer(int32_t index, HeroSelectNetPlayer& out) override
    {
        if (index != 0) return false;
        out.controller = 0;
        out.slot = 1;
        out.local = true;
        return true;
    }
    int32_t holderOfSlot(int32_t slot) override { return slot == 1 ? 0 : -1; }
};

// The host's screen; a session player who is not there is named as the screen names him.
class HostAloneScreen final : public StubOnlineHost {
public:
    std::wstring playerDisplayName(int32_t p) override
    {
        HeroSelectNetPlayer player;
        if (net.getPlayer(p, player)) return L"Host";
        const std::u16string waiting = Locale::getString(0, 496);
        return std::wstring(waiting.begin(), waiting.end());
    }
    HeroSelectSession* session() override { return &net; }

    HostAloneSession net;
};

class HeroSelectDrawTest : public GuiScreenTest {
protected:
    void TearDown() override
    {
        twtest::emptyStateStack();
        setMenuSoundPlayer(nullptr);
        Behaviour::setSoundPlayer(nullptr);
        ClickableOverlayManager::destroyInstance();
        MenuHeroSelectState::setMatchType(2);
        gameMode = 0;
        Locale::clear();
        GuiScreenTest::TearDown();
    }

    // The sample one-against-one screen's files, the GUI and a quiet program.
    void prepareOneAgainstOne()
    {
        buildShaders();
        generateSampleLook();
        bakeFont("basefont_steam");
        const std::string data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/heroselect/";
        std::filesystem::copy_file(data + "heroselectmenu_1vs1.layout", "res/menus/layouts/heroselectmenu_1vs1.layout");
        std::filesystem::create_directories("res/menus/menudata");
        std::filesystem::copy_file(data + "heroselectmenu.xml", "res/menus/menudata/heroselectmenu.xml");
        for (int32_t row : {80, 44, 138, 141, 139, 133, 136, 134, 135, 137, 128, 67, 55, 29}) {
            const std::string path = spritePathOfRow(row);
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            writeBytes(path, ddswriter::encode(64, 64, battlesprites::paint(row, 64)));
        }
        compileSampleStrings(0);
        initGui();
        ASSERT_TRUE(loadDefaultScheme());
        Locale::setInitialised();
        ASSERT_TRUE(Locale::load(0, 0));
        setMenuSoundPlayer(&silent);
        Behaviour::setSoundPlayer(&silent);
        gameMode = 1;
        MenuHeroSelectState::setMatchType(2);
    }
};

TEST_F(HeroSelectDrawTest, OneAgainstOneSampleScreenRunsItsPanelsEveryFrame)
{
    prepareOneAgainstOne();
    if (HasFatalFailure()) return;
    MenuHeroSelectState screen;
    GameStateMachine::push(&screen);
    ASSERT_TRUE(twtest::framesUntilSettled([] {
        GameStateMachine::update(0.016f);
        ThreadedRenderInterfaceAction::processQueue();
    }));
    for (int frame = 0; frame < 3; ++frame) {
        GameStateMachine::update(0.016f);
        ASSERT_TRUE(renderGuiFrame());
    }
    ASSERT_TRUE(GameStateMachine::isTop(&screen));
    EXPECT_EQ(screen.model().getPanelOfPlayer(1), 0);

    EXPECT_EQ(screen.model().getPanelOfPlayer(0), 1);
    // Both players chose in their panels and the frames go on.
    for (int32_t p : {0, 1}) screen.model().requestHeroLock(p);
    for (int frame = 0; frame < 2; ++frame) {
        GameStateMachine::update(0.016f);
        ASSERT_TRUE(renderGuiFrame());
    }
    EXPECT_TRUE(screen.isHeroLocked(0));
    EXPECT_TRUE(screen.isHeroLocked(1));
    // Off the stack while it exists: its exit releases its windows' attachments.
    GameStateMachine::pop();
}

// The screen holds the mouse on its root, yet a click over a panel's arrow, portrait or back button
// reaches that button, and the keys still reach the panels between and after the clicks.
TEST_F(HeroSelectDrawTest, ClicksReachThePanelButtonsAndTheKeysStillWork)
{
    prepareOneAgainstOne();
    if (HasFatalFailure()) return;
    MenuHeroSelectState screen;
    GameStateMachine::push(&screen);
    ASSERT_TRUE(twtest::framesUntilSettled([] {
        GameStateMachine::update(0.016f);
        ThreadedRenderInterfaceAction::processQueue();
    }));
    auto frames = [](int count) {
        for (int frame = 0; frame < count; ++frame) GameStateMachine::update(0.016f);
    };
    frames(3);
    ASSERT_TRUE(GameStateMachine::isTop(&screen));
    ASSERT_EQ(screen.model().getPanelOfPlayer(0), 1) << "player 1 chooses in the lower panel";
    CEGUI::Window* root = CEGUI::System::getSingleton().getDefaultGUIContext().getRootWindow();
    ASSERT_NE(root, nullptr);
    auto click = [&](const char* window) {
        CEGUI::Window* w = root->getChildRecursive(window);
        Sprite* sprite = w ? IMenuState::findWindowSprite(w) : nullptr;
        ASSERT_NE(sprite, nullptr) << window;
        const CEGUI::Rectf area = IMenuState::spriteGuiArea(*sprite);
        gui07::injectMousePosition(area.left() + area.getWidth() * 0.5f, area.top() + area.getHeight() * 0.5f);
        gui07::injectMouseButtonDown(CEGUI::LeftButton);
        gui07::injectMouseButtonUp(CEGUI::LeftButton);
        frames(2);
    };
    const HeroSelectPlayer& player = screen.model().record(0);
    const int32_t first = player.hero;
    QELHeroPanel& panel = *screen.model().panel(1);

    click("bot_left_arrowright");
    EXPECT_EQ(player.hero, panel.stepHero(first, 1));
    click("bot_left_arrowleft");
    EXPECT_EQ(player.hero, first);
    click("bot_left_portrait");
    EXPECT_TRUE(player.heroLocked);
    click("bot_left_backb");
    EXPECT_FALSE(player.heroLocked) << "back unlocks the hero";
    gui07::injectKeyDown(static_cast<uint32_t>(getMenuKeyCode("Right")));
    gui07::injectKeyUp(static_cast<uint32_t>(getMenuKeyCode("Right")));
    EXPECT_EQ(player.hero, panel.stepHero(first, 1)) << "a key after the clicks";

    // The portrait locks the hero; the panel's button then says what a click on it does: ready.
    click("bot_left_portrait");
    ASSERT_TRUE(player.heroLocked);
    CEGUI::Window* select = panel.getSelectButton();
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(IMenuState::getWindowText(select), u"Ready");
    const CEGUI::Rectf area = select->getUnclippedOuterRect().get();
    gui07::injectMousePosition(area.left() + area.getWidth() * 0.5f, area.top() + area.getHeight() * 0.5f);
    gui07::injectMouseButtonDown(CEGUI::LeftButton);
    gui07::injectMouseButtonUp(CEGUI::LeftButton);
    frames(2);
    EXPECT_TRUE(player.ready) << "the mouse alone readies the hero";
    GameStateMachine::pop();
}

// Online, the host waits alone on the screen: the opponent's place names no button to press (the
// other player joins the lobby, not this screen) and its waiting box says a player is awaited.
TEST_F(HeroSelectDrawTest, OnlineHostAloneSeesTheOpponentsPlaceAwaitAPlayer)
{
    prepareOneAgainstOne();
    if (HasFatalFailure()) return;
    compileSampleStrings(0);
    Locale::setInitialised();
    ASSERT_TRUE(Locale::load(0, 0));
    CEGUI::Window* root = nullptr;
    {
        GuiLock lock;
        root = gui07::loadWindowLayout("heroselectmenu_1vs1.layout");
        ASSERT_NE(root, nullptr);
        CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(root);
    }
    HostAloneScreen host;
    HeroSelectBehaviour model;
    QELHeroPanel panels[2];
    model.setHost(&host);
    const char* const prefixes[2] = {"top", "bot"};
    for (int32_t k = 0; k < 2; ++k) {
        const std::string x = prefixes[k];
        panels[k].setBehaviour(&model);
        panels[k].setPanelIndex(k);
        panels[k].setNameWindow(root->getChildRecursive(x + "_left_name"));
        panels[k].setWaitingWindows(root->getChildRecursive(x + "_waitingplayerbox"),
                                    root->getChildRecursive(x + "_waitingplayertext"));
        model.addPanel(&panels[k]);
    }
    model.configure(2, 1, true);
    model.addPlayer(1, 0xFFFF, false);
    model.addPlayer(0, 0xFFFF, false);
    for (int i = 0; i < 4; ++i) model.update(0.0f);
    ASSERT_EQ(model.getPanelOfPlayer(0), 1) << "the host takes the lower place";
    ASSERT_FALSE(model.record(1).positioned) << "nobody holds the upper place";
    panels[0].update(0.016f);
    panels[1].update(0.016f);

    std::u16string openName = IMenuState::getWindowText(root->getChildRecursive("top_left_name"));
    for (char16_t& c : openName)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    EXPECT_FALSE(openName.empty());
    EXPECT_EQ(openName.find(u"press"), std::u16string::npos) << "no button of this screen brings the other player";
    EXPECT_TRUE(root->getChildRecursive("top_waitingplayerbox")->isVisible());
    EXPECT_EQ(IMenuState::getWindowText(root->getChildRecursive("top_waitingplayertext")), Locale::getString(0, 496));
    EXPECT_FALSE(root->getChildRecursive("bot_waitingplayerbox")->isVisible()) << "the host's own place is held";

    model.clear();
    for (QELHeroPanel& panel : panels) panel.clear();
    {
        GuiLock lock;
        IMenuState::releaseWindowTree(root);
        CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(nullptr);
        CEGUI::WindowManager::getSingleton().destroyWindow(root);
    }
    Locale::clear();
}

} // namespace
} // namespace guitest
