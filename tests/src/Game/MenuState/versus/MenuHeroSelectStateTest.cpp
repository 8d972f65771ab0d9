// The hero-select screen entered through the state stack as the versus menu enters it: places of
// the players, computer players of one faction, the slot rule after the start, key slots and masks.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include <tinyxml.h>

#include "GuiData.h"
#include "tests/src/Game/MenuState/PopupFixture.h"
#include "tests/src/Game/MenuState/SampleMenuData.h"
#include "foundation/InputMapping/InputActions.h"
#include "foundation/Services/SystemEventProcessor.h"
#include "foundation/Services/SystemPresence.h"
#include "src/Game/MenuState/versus/MatchScreens.h"
#include "src/Game/MenuState/adventure/MenuAdvPause.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/Util.h"
#include "src/Game/MenuState/versus/MenuHeroSelectState.h"
#include "src/Game/MenuState/common/MenuServices.h"
#include "src/Game/MenuState/online/OnlinePlayback.h"
#include "src/Saves/Profile.h"
#include "PlaceholderSprite.h"
#include "foundation/Menu/SpritePathTable.h"
#include "foundation/Presentation/NewSpriteManager.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/Sprite.h"
#include "tests/fixtures/EmptyStateStack.h"

namespace {

using popuptest::PopupTest;

// The panels' windows of one prefix, each a small sprite window of the test look.
std::string panelWindows(const std::string& x, int top)
{
    // Eighteen suffixes are laid out nine to a row, so one prefix takes two rows.
    std::string s;
    int i = 0;
    for (const char* suffix : {"_portrait_greyL", "_portrait", "_portrait_greyR", "_arrowleft", "_arrowright",
                               "_readyicon", "_Yicon", "_Block_greyL", "_Block", "_Block_greyR", "_backb", "_readyb",
                               "_portrait_name", "_PlayerOffline", "_LV", "_loading", "_HeroSpell", "_Spell_desc"}) {
        // Boxes are 90 by 100 on a grid of 100 by 120, so no two overlap. For example "_backb" has
        // i = 10: left is 40 + 1 * 100 = 140 and, with top 60, y is 60 + 1 * 120 = 180.
        const int left = 40 + (i % 9) * 100, y = top + (i / 9) * 120;
        s += "<Window Type=\"TestLook/Sprite\" Name=\"" + x + suffix + "\"><Property Name=\"UnifiedAreaRect\" "
             "Value=\"{{0," + std::to_string(left) + "},{0," + std::to_string(y) + "},{0," + std::to_string(left + 90) +
             "},{0," + std::to_string(y + 100) + "}}\" /></Window>\n";
        ++i;
    }
    return s;
}

std::string oneVsOneLayout()
{
    // The root stretches over the whole area by scale, while the panel windows sit at fixed pixel
    // offsets. The second row of the upper panel ends at 60 + 120 + 100 = 280, well above the
    // lower panel's start at 560.
    return "<?xml version=\"1.0\" ?>\n<GUILayout>\n<Window Type=\"DefaultWindow\" Name=\"heroselect1vs1\">\n"
           "<Property Name=\"UnifiedAreaRect\" Value=\"{{0,0},{0,0},{1,0},{1,0}}\" />\n" +
           panelWindows("top_left", 60) + panelWindows("bot_left", 560) + "</Window>\n</GUILayout>\n";
}

// Owns the screen that the tests push on the state stack. The stack holds only its address, so the
// screen has to be off the stack before the fixture is destroyed. The match type, the screen
// switches and gameMode live outside the fixture and are put back after each test.
class HeroSelectScreenTest : public PopupTest {
public:
    void SetUp() override
    {
        PopupTest::SetUp();
        // The same layout is written under two spellings that differ in one capital letter, so
        // that either name is found on a file system that tells case apart.
        guitest::writeFile("res/menus/layouts/heroselectmenu_1vs1.layout", oneVsOneLayout());
        guitest::writeFile("res/menus/layouts/heroSelectMenu_1vs1.layout", oneVsOneLayout());
        // A test below compares profile stats with exact values, so nothing from an earlier test
        // may remain in them.
        Profile::resetModuleForTests();
        gameMode = 1;
    }
    void TearDown() override
    {
        // The stack is emptied first, while the base fixture is still set up, because states may
        // still run their exit here. The base teardown comes last.
        twtest::emptyStateStack();
        MenuHeroSelectState::setScreenSwitches(nullptr, nullptr);
        MenuHeroSelectState::setMatchType(2);
        gameMode = 0;
        PopupTest::TearDown();
    }
    // The match type is set before the push because the screen is built for it on entry. The push
    // may need some frames before the screen is on top, so up to five are run, and then one more
    // with the screen there. A failed assertion ends this helper but not the test that called it.
    void enterScreen(int32_t matchType)
    {
        MenuHeroSelectState::setMatchType(matchType);
        GameStateMachine::push(&screen);
        for (int i = 0; i < 5 && !GameStateMachine::isTop(&screen); ++i) frame();
        frame();
        ASSERT_TRUE(GameStateMachine::isTop(&screen));
    }
    static void started(MenuHeroSelectState*) { ++startCount(); }
    // The count is static because the switch is a plain function pointer and carries no fixture.
    // It outlives a single test, so a test that reads it sets it to zero first.
    static int& startCount()
    {
        static int n = 0;
        return n;
    }

    MenuHeroSelectState screen;
};

// Walks the whole choice: enter, lock both heroes, make both ready, then wait for the start
// switch. Player 1 gets panel 0 and player 0 panel 1, and the same order comes back as slots after
// the start.
TEST_F(HeroSelectScreenTest, OneAgainstOneEnteredThroughTheStackPutsPlayerOneOnTop)
{
    startCount() = 0;
    MenuHeroSelectState::setScreenSwitches(nullptr, &started);
    enterScreen(2);
    HeroSelectBehaviour& model = screen.model();
    EXPECT_EQ(model.panelCount(), 2);
    EXPECT_EQ(model.getPanelOfPlayer(1), 0);
    EXPECT_EQ(model.getPanelOfPlayer(0), 1);
    // Two players are on the screen but a single key slot is taken, the one of controller 0.
    EXPECT_EQ(screen.countKeySlots(), 1);
    EXPECT_EQ(screen.findKeySlot(0), 0);

    for (int32_t p : {0, 1}) {
        // The hero is written straight into the record, so the choice does not depend on stepping
        // through a panel.
        model.record(p).hero = p == 0 ? 6 : 2;
        model.requestHeroLock(p);
    }
    // The locks are requests, so a frame runs to take them up before the players are made ready.
    frame();
    for (int32_t p : {0, 1}) model.setReady(p);
    // The start does not have to follow readiness at once, so frames run until the switch has been
    // called.
    twtest::framesUntil([] { return startCount() != 0; }, [this] { frame(); });
    EXPECT_EQ(startCount(), 1);
    EXPECT_EQ(screen.getTeamInTurn(), 1);
    EXPECT_EQ(screen.getPlayerSlot(0), 1);
    EXPECT_EQ(screen.getPlayerSlot(1), 0);
    // The first argument is the team and the second the place in its list: team 0 holds just
    // controller 1, so place 1 gives -1.
    EXPECT_EQ(screen.getControllerOfSlot(0, 0), 1);
    EXPECT_EQ(screen.getControllerOfSlot(0, 1), -1) << "past the end of a team list";
    EXPECT_EQ(Profile::getProfileStat(1, 0), 3);
    EXPECT_EQ(Profile::getProfileStat(0, 0), 1);
}

// Plays one choice to its start, leaves the screen, marks a return and enters again with the same
// object. Places and heroes must survive this, while readiness and the team lists must not.
TEST_F(HeroSelectScreenTest, ReentryAfterAMatchRestoresPlacesAndHeroesNotReadiness)
{
    MenuHeroSelectState::setScreenSwitches(nullptr, &started);
    enterScreen(2);
    HeroSelectBehaviour& model = screen.model();
    // The two heroes differ, so a return that swapped the players would be noticed.
    model.record(0).hero = 12;
    model.record(1).hero = 4;
    for (int32_t p : {0, 1}) model.requestHeroLock(p);
    frame();
    for (int32_t p : {0, 1}) model.setReady(p);
    // The start is seen by the team in turn and not by startCount(), which may still hold an
    // earlier test's count. The loop stops after 100 frames, so a start that fails to come ends in
    // a failed assertion below, not in a hang.
    for (int i = 0; i < 100 && screen.getTeamInTurn() != 1; ++i) frame();
    ASSERT_EQ(screen.getPlayerSlot(0), 1);
    GameStateMachine::pop();
    frame();

    // Back from the battle: the same players, places and heroes, choosing again.
    screen.markReentry();
    enterScreen(2);
    // Entering uses up the return mark, so a later entry would count as a fresh one.
    EXPECT_FALSE(screen.isReentry());
    EXPECT_EQ(model.getPanelOfPlayer(1), 0);
    EXPECT_EQ(model.getPanelOfPlayer(0), 1);
    for (int32_t p : {0, 1}) {
        EXPECT_EQ(model.record(p).state, 3) << p;
        EXPECT_FALSE(model.record(p).ready) << p;
    }
    EXPECT_EQ(model.record(0).hero, 12);
    EXPECT_EQ(model.record(1).hero, 4);
    EXPECT_EQ(screen.getTeamInTurn(), -1) << "the team lists are emptied at the end of the build";
}

// Enters the screen once for each of thirty seeds and gathers the factions drawn. Players 2 and 3
// are the computer teammates, whose heroes must be set and locked by the entry alone.
TEST_F(HeroSelectScreenTest, ComputerTeammatesShareOneRandomFaction)
{
    std::set<int32_t> factions;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        // A fixed seed for each round makes the draws repeatable while still trying thirty
        // different ones.
        seedRandom(seed);
        enterScreen(6);
        HeroSelectBehaviour& model = screen.model();
        EXPECT_EQ(model.getPanelOfPlayer(2), 0);
        EXPECT_EQ(model.getPanelOfPlayer(3), 2);
        const int32_t a = model.record(2).hero, b = model.record(3).hero;
        // Both heroes are checked for -1 before their factions are compared, since two missing
        // heroes could otherwise pass as a match.
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0) << "a faction with two heroes never draws a third";
        EXPECT_EQ(Profile::heroFaction(a), Profile::heroFaction(b));
        EXPECT_TRUE(model.record(2).heroLocked && model.record(3).heroLocked);
        factions.insert(Profile::heroFaction(a));
        // The same screen object is entered again in the next round, so it has to leave the stack
        // first, and the frame lets that finish.
        GameStateMachine::pop();
        frame();
    }
    // More than two factions over the thirty rounds shows that the draw really varies and that
    // sharing a faction is not due to a fixed choice.
    EXPECT_GT(factions.size(), 2u);
    // Faction 5's two heroes have no army: a computer player never draws it.
    EXPECT_FALSE(factions.count(5));
}

// The pause inputs are function pointers that are asked for their state. This one says pressed
// each time, so a test has to unhook it after the frame in which it should count.
bool pressedInput() { return true; }
bool idleInput() { return false; }

// Keeps the offered pads in the order they arrive, so that a repeated or misplaced offer shows up.
// The event processor refers to the listener from outside the test, so it has to be removed before
// it goes out of scope.
struct PadListener final : SystemEventListener {
    std::vector<int32_t> pads;
    void onPadActivated(int32_t pad) override { pads.push_back(pad); }
};

TEST_F(HeroSelectScreenTest, AtOneMachineUnslottedPadsAreOfferedAndThePresenceShowsTheChoice)
{
    SystemEventProcessorWin32& events = SystemEventProcessorWin32::getInstance();
    SystemPresenceWin32& presence = SystemPresenceWin32::getInstance();
    // A context other than the expected 8 is set beforehand, so the check below passes only if the
    // screen changed it.
    presence.setContext(events.getUserInfo(0), 3);
    PadListener listener;
    events.addListener(&listener);
    resetPadSlots();
    setPadInSlot(0, 0);   // pad 0 signed in
    enterScreen(2);
    // Offers made during the entry are thrown away, which leaves exactly those of the one frame
    // that follows.
    listener.pads.clear();
    frame();
    // Pad 0 already has a slot and is left out; the other three are offered once each, in rising
    // order.
    EXPECT_EQ(listener.pads, (std::vector<int32_t>{1, 2, 3}));
    // Both values begin at -1, so a lookup that succeeds without writing them cannot pass.
    int32_t context = -1, property = -1;
    ASSERT_TRUE(presence.getContext(events.getUserInfo(0), &context));
    EXPECT_EQ(context, 8);
    ASSERT_TRUE(presence.getProperty(events.getUserInfo(0), 21, &property));
    EXPECT_EQ(property, 2);
    events.removeListener(&listener);
    resetPadSlots();
}

// Online, the other machine locks its hero while this one's hero select may still fade in, when
// keys are dropped. A script presses its key once its wait for the other's lock holds: so the wait
// holds only once the screen takes input, or the key is lost and both machines wait for ever.
TEST_F(HeroSelectScreenTest, AScriptedWaitForALockedHeroHoldsOnlyOnceTheScreenTakesInput)
{
    // The condition takes no argument, so it can reach the screen only through the published
    // instance. The instance is cleared at the end because the screen goes away with the fixture.
    MenuHeroSelectState::setInstance(&screen);
    enterScreen(2);
    HeroSelectBehaviour& model = screen.model();
    model.record(0).hero = 6;
    model.requestHeroLock(0);
    frame();
    // The lock is known to hold before the input is blocked, so the false below can come only from
    // the blocked input.
    ASSERT_TRUE(screen.isHeroLocked(0));

    input.clear = false;   // the screen's fade-in still runs
    EXPECT_FALSE(otherHeroLockedCondition());
    input.clear = true;
    EXPECT_TRUE(otherHeroLockedCondition());
    MenuHeroSelectState::setInstance(nullptr);
}

// The application's sprite bookkeeping as the program wires it: every entry and exit moves the
// sprites' state count, and a return to a single state wipes them.
class SpriteCountingApplication : public twtest::HeadlessApplication {
public:
    // Entry and exit are both passed on because the count has to fall again when a state leaves;
    // otherwise a return to a single state would go unseen.
    void afterEnter(GameState* state) override { onStateEntered(state); }
    void afterExit(GameState* state) override { onStateExited(state); }
};

// The pause menu over hero select, and back: the screen stays in sight under the menu (the GUI
// draws the menu over it) and keeps its pictures; while a popup takes the sheet from the menu, the
// screen (whose windows the GUI made after the menu's) is hidden, or it would lie over the menu.
TEST_F(HeroSelectScreenTest, ThePauseInputOpensThePauseMenuAndItsEndGivesTheScreenBack)
{
    std::string error;
    ASSERT_TRUE(guidata::generate(std::string(TW_SOURCE_DIR) + "/tools/gui_data/src", "res/menus",
                                  "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", &error))
        << error;
    copySampleMenuScreens();
    // Placeholder pictures are written to the paths that the sprite table gives for these rows.
    // The folders have to exist before the files can be written.
    for (int32_t row : {80, 44, 138, 141, 139, 29}) {
        const std::string path = spritePathOfRow(row);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        guitest::writeBytes(path, ddswriter::encode(64, 64, battlesprites::paint(row, 64)));
    }
    {
        // The GUI is used directly here, so its lock is held for this block alone and let go
        // before the next frame.
        GuiLock lock;
        gui07::createScheme("taharezlook.scheme", true);
    }
    bakeFont("testfont");
    createPauseScreen(nullptr);
    ASSERT_NE(pauseScreen(), nullptr);

    // The whole set is kept because it is needed twice: just below, to undo the other hooks that
    // get installed, and at the end of the test.
    const IEngine::Hooks savedHooks = IEngine::hooks();
    installPresentationHooks();
    // Only the sprite wipe is wanted from the presentation hooks. It is copied out, the former
    // hooks are put back, and then this one is set among them.
    const auto wipeOnSingleState = IEngine::hooks().spriteStateCountChanged;
    IEngine::hooks() = savedHooks;
    IEngine::hooks().spriteStateCountChanged = wipeOnSingleState;
    keepMatchScreenSpritesUnderPopups();
    SpriteCountingApplication application;
    // The engine gets the address of a local object, so it is withdrawn before the test ends.
    IEngine::publish(&application);
    application.installStateHooks();
    MenuHeroSelectState::setInstance(&screen);

    enterScreen(2);
    CEGUI::Window* portrait = screen.getRootWindow()->getChildRecursive("bot_left_portrait");
    Sprite* sprite = IMenuState::findWindowSprite(portrait);
    ASSERT_NE(sprite, nullptr);
    ASSERT_TRUE(sprite->isVisible());
    // Taken before the pause opens and compared after it closes, so that both lost and left-over
    // sprites are noticed.
    const uint32_t spritesBefore = NewSpriteManager::spritesInUse();

    // The press lasts for one frame and is then taken away, or it would still read as pressed
    // while the menu is up.
    setMatchPauseInputs(&pressedInput, &idleInput);
    frame();
    setMatchPauseInputs(nullptr, nullptr);
    for (int i = 0; i < 5 && !GameStateMachine::isTop(pauseScreen()); ++i) frame();
    ASSERT_TRUE(GameStateMachine::isTop(pauseScreen()));
    EXPECT_FALSE(pauseScreen()->isOnlineLayout());
    // Both the sprite and its window are checked, because either one could be hidden while the
    // other still reports visible.
    EXPECT_TRUE(sprite->isVisible()) << "the screen under the pause went black";
    EXPECT_TRUE(portrait->isEffectiveVisible());

    CEGUI::Window* popup = nullptr;
    CEGUI::Window* pauseSheet = nullptr;
    {
        GuiLock lock;
        popup = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "TestPopupSheet");
        // Setting a sheet returns the one it replaces, which is kept here to give the menu its
        // sheet back.
        pauseSheet = gui07::setGUISheet(popup);
    }
    // The screen reacts to the change of sheet during a frame, so one has to run before its
    // visibility is checked.
    frame();
    EXPECT_FALSE(sprite->isVisible()) << "shown over the menu while a popup holds the sheet";
    {
        GuiLock lock;
        // The menu's sheet goes back before the popup is destroyed, so the GUI is not left with a
        // destroyed window as its sheet.
        gui07::setGUISheet(pauseSheet);
        CEGUI::WindowManager::getSingleton().destroyWindow(popup);
    }
    frame();
    EXPECT_TRUE(sprite->isVisible()) << "the popup went, the screen comes back under the menu";

    frame();
    GameStateMachine::pop();   // the pause's resume
    frame();
    ASSERT_TRUE(GameStateMachine::isTop(&screen)) << "the pause went back";
    {
        GuiLock lock;
        EXPECT_EQ(CEGUI::System::getSingleton().getDefaultGUIContext().getInputCaptureWindow(), gui07::getGUISheet())
            << "the screen reads its keys again";
    }
    EXPECT_NE(NewSpriteManager::recordOf(sprite), nullptr) << "the portrait was destroyed";
    // Comparing the pointer shows that the portrait kept its own sprite; a picture made anew on
    // return would fail here.
    EXPECT_EQ(IMenuState::findWindowSprite(portrait), sprite);
    EXPECT_TRUE(sprite->isVisible());
    EXPECT_EQ(NewSpriteManager::spritesInUse(), spritesBefore);

    // Leaving the screen alone on the stack is the return to a single state: its sprites go then.
    GameStateMachine::pop();
    EXPECT_EQ(NewSpriteManager::spritesInUse(), 0u);

    // The state hooks were installed for the local application, so they are cleared before it goes
    // out of scope, or the next change of state would reach a dead object.
    GameStateMachine::afterEnterHook = GameStateMachine::afterExitHook = nullptr;
    GameStateMachine::beforeEnterHook = GameStateMachine::beforeExitHook = nullptr;
    IEngine::publish(nullptr);
    IEngine::hooks() = savedHooks;
    MenuHeroSelectState::setInstance(nullptr);
    forgetPauseScreen(nullptr);
}

// These rules need no GUI or state stack, so a bare screen object is enough.
TEST(HeroSelectRulesTest, KeySlotsAndMasks)
{
    MenuHeroSelectState screen;
    EXPECT_EQ(screen.assignKeySlot(0), 0);
    // Asking again for a controller that has a slot gives the same slot and uses up no other.
    EXPECT_EQ(screen.assignKeySlot(0), 0);
    EXPECT_EQ(screen.assignKeySlot(5), 1);
    EXPECT_EQ(screen.countKeySlots(), 2);
    screen.releaseKeySlot(0);
    EXPECT_EQ(screen.findKeySlot(0), -1);
    // A new controller takes the lowest free slot: 7 fills the released slot 0, while 5 stays in
    // slot 1. Then 8 and 9 take slots 2 and 3, all four are held, and 10 gets -1.
    EXPECT_EQ(screen.assignKeySlot(7), 0);
    EXPECT_EQ(screen.assignKeySlot(8), 2);
    EXPECT_EQ(screen.assignKeySlot(9), 3);
    EXPECT_EQ(screen.assignKeySlot(10), -1);
    EXPECT_EQ(MenuHeroSelectState::computerHeroMask(), 0xFFFFu);
    // Only the bits in 0xFD55 have to be set. Bits 1, 3, 5, 7 and 9 are masked away, so the test
    // accepts either value for them.
    EXPECT_EQ(MenuHeroSelectState::humanHeroMask() & 0xFD55u, 0xFD55u);
    // The turn goes from team 1 to team 0 and then to -1, which means that no team is left.
    EXPECT_EQ(MenuHeroSelectState::nextTeamInTurn(1), 0);
    EXPECT_EQ(MenuHeroSelectState::nextTeamInTurn(0), -1);
}

}  // namespace

namespace {

// Every window name of a layout file in the sample data.
std::set<std::string> layoutNames(const std::string& file)
{
    std::set<std::string> names;
    TiXmlDocument doc;
    // A file that cannot be loaded gives an empty set, which the caller reports as a failure with
    // the file's name.
    if (!doc.LoadFile((std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/heroselect/" + file).c_str()))
        return names;
    // The tree is walked with a list of open elements instead of recursion. The order of the
    // visits does not matter because the names go into a set.
    std::vector<const TiXmlElement*> open{doc.RootElement()};
    while (!open.empty()) {
        const TiXmlElement* e = open.back();
        open.pop_back();
        // A document without a root element puts a null in the list, and it is skipped here.
        if (!e) continue;
        if (e->ValueStr() == "Window" && e->Attribute("Name")) names.insert(e->Attribute("Name"));
        // Children are followed below every element, not just below windows, since the windows lie
        // under a root of another type.
        for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) open.push_back(c);
    }
    return names;
}

// Checks the sample layouts themselves, not the small layout generated for the tests above, so a
// window renamed or dropped there is caught without starting the GUI.
TEST(HeroSelectSampleDataTest, LayoutsHoldEveryWindowTheScreenLooksUp)
{
    const char* panelSuffixes[] = {"_portrait_greyL", "_portrait", "_portrait_greyR", "_arrowleft", "_arrowright",
                                   "_readyicon", "_Yicon", "_voicechat", "_Block_greyL", "_Block", "_Block_greyR",
                                   "_backb", "_readyb", "_portrait_name", "_LV", "_loading", "_HeroSpell",
                                   "_HeroSpellframe", "_name", "_PlayerOffline"};
    for (const char* file : {"heroselectmenu_1vs1.layout", "heroselectmenu_1vs1_sd.layout", "heroselectmenu.layout",
                             "heroselectmenu_sd.layout"}) {
        const std::set<std::string> names = layoutNames(file);
        ASSERT_FALSE(names.empty()) << file;
        // The file name decides what is expected: without "1vs1" in it, the layout must hold the
        // right-hand panels as well.
        const bool four = std::string(file).find("1vs1") == std::string::npos;
        std::vector<std::string> wanted = {"TL_HeroS_title", "BL_HeroS_title", "top_waitingplayerbox",
                                           "top_waitingplayertext", "bot_waitingplayerbox", "bot_waitingplayertext",
                                           "controller_backg", "infos", "infos_backg",
                                           four ? "heroselect_background" : "heroselect1vs1_background"};
        std::vector<std::string> prefixes = {"top_left", "bot_left"};
        if (four) {
            prefixes.insert(prefixes.end(), {"top_right", "bot_right"});
            wanted.insert(wanted.end(), {"right_2vsAI_waitingplayerbox", "right_2vsAI_waitingtext"});
        }
        for (const std::string& x : prefixes) {
            for (const char* suffix : panelSuffixes) wanted.push_back(x + suffix);
            // Left panels need a spell description, while right panels need a title of their own,
            // as the left titles are already in the list above.
            wanted.push_back(x + (x.find("left") != std::string::npos ? "_Spell_desc" : "_HeroS_title"));
            if (four)
                for (int i = 1; i <= 4; ++i) {
                    // Each of the four panels has four numbered names with their frames, such as
                    // "top_left_name1" and "top_left_frame_name1".
                    wanted.push_back(x + "_name" + std::to_string(i));
                    wanted.push_back(x + "_frame_name" + std::to_string(i));
                }
        }
        for (const char* side : {"top_strip_", "bot_strip_"})
            for (const char* f : {"thessil", "corvale", "velg", "kazmir", "orrath"}) wanted.push_back(std::string(side) + f);
        // A one-against-one layout is checked for 10 + 2 * 21 + 10 = 62 names and a four-panel one
        // for 12 + 4 * 29 + 10 = 138. A missing name does not stop the loop, so one run lists them
        // all.
        for (const std::string& name : wanted) EXPECT_TRUE(names.count(name)) << file << ": " << name;
    }
}

}  // namespace
