// List navigation: grid moves over the named inputs (edges, empty, disabled and blocked items
// skipped, layouts with more cells than items), several players on one item, activation, the
// players a key or a click acts for, mouse focus and confirmation, setting arrows, clear.
#include "BehaviourFixture.h"

namespace behaviourtest {
namespace {

// One row of the move table. The three lists hold item indices, and from and to are player 0's
// focus before and after the key. Rows and columns of -1 mean that the test sets no grid itself
// and relies on the default single column from refreshFocus.
struct Move {
    const char* what;
    int32_t count, rows, columns;
    std::vector<int32_t> disabled, blocked, empty;
    int32_t from;
    const char* input;
    int32_t to;
};

class NavigateTest : public BehaviourTest {};

TEST_F(NavigateTest, GridMovesSkipWhatCannotTakeTheFocusAndStopAtTheEdges)
{
    // Indices run down each column first, so Right adds the number of rows. In the 2x3 grid, Right
    // from 1 gives 1 + 2 = 3; with item 2 disabled, Right from 0 passes over 2 and lands on 4.
    // With seven items in a 3x3 grid, Right from 3 reaches 6, but from 4 it would need item 7,
    // which does not exist, so the focus stays.
    const Move moves[] = {
        {"column: down from the last", 5, -1, -1, {}, {}, {}, 4, "Down", 4},
        {"column: up from the first", 5, -1, -1, {}, {}, {}, 0, "Up", 0},
        {"column: down", 5, -1, -1, {}, {}, {}, 1, "Down", 2},
        {"column: left does not move", 5, -1, -1, {}, {}, {}, 2, "Left", 2},
        {"column: disabled items jumped", 5, -1, -1, {1, 2}, {}, {}, 0, "Down", 3},
        {"column: all below disabled", 5, -1, -1, {3, 4}, {}, {}, 2, "Down", 2},
        {"column: blocked item jumped", 5, -1, -1, {}, {1}, {}, 0, "Down", 2},
        {"column: empty entry jumped", 5, -1, -1, {}, {}, {1}, 0, "Down", 2},
        {"row: right", 4, 1, 4, {}, {}, {}, 1, "Right", 2},
        {"row: right from the last", 4, 1, 4, {}, {}, {}, 3, "Right", 3},
        {"row: up does not move", 4, 1, 4, {}, {}, {}, 1, "Up", 1},
        {"2x3: right goes a column over", 6, 2, 3, {}, {}, {}, 1, "Right", 3},
        {"2x3: right over a disabled column", 6, 2, 3, {2}, {}, {}, 0, "Right", 4},
        {"2x3: down to the second row", 6, 2, 3, {}, {}, {}, 2, "Down", 3},
        {"3x3 of 7: right into no item", 7, 3, 3, {}, {}, {}, 4, "Right", 4},
        {"3x3 of 7: right over the missing cell", 7, 3, 3, {}, {}, {}, 5, "Right", 5},
        {"3x3 of 7: right where an item is", 7, 3, 3, {}, {}, {}, 3, "Right", 6},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.what);
        NavigateBehaviour* nav = behaviour();
        buttons.clear();
        for (int32_t i = 0; i < m.count; ++i) {
            const bool empty = std::find(m.empty.begin(), m.empty.end(), i) != m.empty.end();
            // A button is made even for an empty entry, so that an index means the same item in
            // the buttons list and in the behaviour. The null item still takes up an index there.
            CEGUI::VorneButton* b = button(100, 100 + 60.0f * i);
            buttons.push_back(b);
            nav->addItem(empty ? nullptr : b);
        }
        for (int32_t i : m.disabled) buttons[static_cast<size_t>(i)]->setEnabled(false);
        for (int32_t i : m.blocked) nav->addBlockedItem(0, i);
        if (m.rows != -1) nav->configure(m.rows, m.columns, true);
        nav->refreshFocus();
        nav->activate(0);
        nav->setFocus(0, m.from, false);
        // Clears whatever the setup above played, so that the count below covers the key press
        // alone.
        sounds().clear();
        root->subscribeEvent(CEGUI::Window::EventKeyDown, CEGUI::Event::Subscriber(&NavigateBehaviour::onKeyDown, nav));

        EXPECT_FALSE(press(m.input));   // never marked handled
        EXPECT_EQ(nav->getFocusIndex(0), m.to);
        // Comparing the whole list also proves that the item left behind has lost its look.
        EXPECT_EQ(lit(), std::vector<int32_t>{m.to});
        EXPECT_EQ(sounds().size(), m.to == m.from ? 0u : 1u);
        // The root window outlives the row. Without this, the handler subscribed here would still
        // be attached when the next row presses its key.
        root->removeAllEvents();
        nav->clear();
    }
}

TEST_F(NavigateTest, AnItemFocusedByTwoPlayersKeepsItsLookUntilBothLeave)
{
    NavigateBehaviour* nav = column(5);
    nav->activate(0);
    nav->activate(1);
    nav->setFocus(0, 2, false);
    nav->setFocus(1, 2, false);
    EXPECT_EQ(lit(), std::vector<int32_t>{2});

    // The last argument is the player and the middle one the step down the column: player 1 goes
    // from 2 to 3 while player 0 keeps item 2 lit.
    EXPECT_TRUE(nav->moveFocus(0, 1, 1));
    EXPECT_EQ(lit(), (std::vector<int32_t>{2, 3}));
    EXPECT_TRUE(nav->moveFocus(0, -1, 0));
    EXPECT_EQ(lit(), (std::vector<int32_t>{1, 3}));

    // A player that leaves takes its look with it unless the other one still holds the item.
    nav->setFocus(0, 3, false);
    // Both players are on item 3 at this point, so it has to stay lit for player 0 after player 1
    // goes.
    nav->deactivate(1);
    EXPECT_EQ(lit(), std::vector<int32_t>{3});
    EXPECT_FALSE(nav->isEnabled(1));
    nav->deactivate(0);
    EXPECT_TRUE(lit().empty());
}

TEST_F(NavigateTest, ActivationRestoresTheFocusLookOnceAndMovesOnlyWithinTheItems)
{
    NavigateBehaviour* nav = column(3);
    // The index comes first and the player second here, the reverse of setFocus.
    nav->setFocusIndex(2, 0);
    EXPECT_TRUE(lit().empty());   // the index alone shows nothing
    nav->activate(0);
    EXPECT_EQ(lit(), std::vector<int32_t>{2});
    EXPECT_TRUE(nav->isEnabled(0));
    // The look is taken off by hand, so that a second activation that lit the item again would
    // show up.
    buttons[2]->unhighlight();
    nav->activate(0);   // already active: nothing happens
    EXPECT_TRUE(lit().empty());

    // The last argument lets a player take the item he already has, as the two calls on item 2
    // below show. It does not lift the range check: with three items, 3 and -1 are still refused.
    EXPECT_FALSE(nav->setFocus(0, 3, true));
    EXPECT_FALSE(nav->setFocus(0, -1, true));
    EXPECT_FALSE(nav->setFocus(0, 2, false));
    EXPECT_TRUE(nav->setFocus(0, 2, true));
    EXPECT_EQ(nav->getFocusedItem(0), buttons[2]);
    // Players without entries answer with defaults and get none.
    EXPECT_EQ(nav->getFocusIndex(7), -1);
    EXPECT_EQ(nav->getFocusedItem(7), nullptr);
    EXPECT_FALSE(nav->wasActivated(7));
    nav->resetActivation(7);
    EXPECT_FALSE(nav->wasActivated(7));
}

TEST_F(NavigateTest, KeysActForTheControllerOfTheFirstPlayerOnlyWhileItIsActiveAndEnabled)
{
    NavigateBehaviour* nav = column(3);
    root->subscribeEvent(CEGUI::Window::EventKeyDown, CEGUI::Event::Subscriber(&NavigateBehaviour::onKeyDown, nav));
    nav->activate(1);
    environment.controller = 1;
    EXPECT_FALSE(press("MenuOkContinue"));
    EXPECT_TRUE(nav->wasActivated(1));
    // Confirmation has to be down again before the loop, which checks that no key raises it.
    nav->resetActivation(1);

    struct Case {
        const char* what;
        int32_t controller;
        bool enabled;
    };
    for (const Case& c : {Case{"no controller", -1, true}, Case{"inactive controller", 0, true},
                          Case{"disabled player", 1, false}}) {
        SCOPED_TRACE(c.what);
        environment.controller = c.controller;
        nav->setPlayerEnabled(1, c.enabled);
        EXPECT_FALSE(press("Down"));
        EXPECT_FALSE(press("Right"));
        EXPECT_FALSE(press("MenuOkContinue"));
        EXPECT_EQ(nav->getFocusIndex(1), 0);
        EXPECT_FALSE(nav->wasActivated(1));
        // Right raises this flag for a player whose keys count, even in a single column, so it
        // reveals a key that got through.
        EXPECT_FALSE(nav->getStateFlagB());
    }
    environment.controller = 1;
    // Enabling is enough to bring the keys back. The player was never deactivated, so no new
    // activate call is needed.
    nav->setPlayerEnabled(1, true);
    press("Down");
    EXPECT_EQ(nav->getFocusIndex(1), 1);
}

TEST_F(NavigateTest, LeftAndRightRaiseTheSettingFlagsEvenWhenNothingMoves)
{
    NavigateBehaviour* nav = column(3);
    nav->activate(0);
    root->subscribeEvent(CEGUI::Window::EventKeyDown, CEGUI::Event::Subscriber(&NavigateBehaviour::onKeyDown, nav));
    press("Left");
    EXPECT_TRUE(nav->getStateFlagA());
    EXPECT_FALSE(nav->getStateFlagB());
    press("Right");
    EXPECT_TRUE(nav->getStateFlagB());
    EXPECT_EQ(nav->getFocusIndex(0), 0);
    nav->clearStateFlags();
    EXPECT_FALSE(nav->getStateFlagA() || nav->getStateFlagB());
}

// The callbacks are plain function pointers and cannot capture anything, so they write to this
// shared log. It lives on from test to test, and each user has to clear it before counting.
std::vector<CEGUI::Window*>& callbackLog()
{
    static std::vector<CEGUI::Window*> log;
    return log;
}
void logWindow(CEGUI::Window* w) { callbackLog().push_back(w); }

TEST_F(NavigateTest, TheMouseFocusesOnHoverAndAClickTogglesConfirmation)
{
    NavigateBehaviour* nav = column(3);
    nav->activate(0);
    nav->setCallbacksEnabled(true);
    nav->setFocusCallback(&logWindow);
    callbackLog().clear();
    sounds().clear();

    gui07::injectMousePosition(150, 225);   // over item 2
    EXPECT_EQ(nav->getFocusIndex(0), 2);
    EXPECT_EQ(lit(), std::vector<int32_t>{2});
    EXPECT_TRUE(sounds().empty());   // no sound for mouse focus
    EXPECT_FALSE(callbackLog().empty());
    EXPECT_EQ(callbackLog().back(), buttons[2]);

    click(150, 225);
    EXPECT_TRUE(nav->wasActivated(0));
    click(150, 260);   // away from the first, or the library takes it for a double click
    EXPECT_FALSE(nav->wasActivated(0));

    // A disabled item takes no focus from the mouse.
    buttons[0]->setEnabled(false);
    callbackLog().clear();
    gui07::injectMousePosition(150, 110);
    EXPECT_EQ(nav->getFocusIndex(0), 2);
}

TEST_F(NavigateTest, AClickInASettingsRightArrowRaisesTheIncreaseFlagAndFocusesIt)
{
    NavigateBehaviour* nav = behaviour();
    CEGUI::Window* first = button(100, 100);
    CEGUI::Window* setting = button(100, 300, "settingBar");
    // The arrow areas are measured from this corner, so the clicks below are written as corner
    // plus offset.
    place(setting, 100, 300, 700, 100);
    nav->addItem(first);
    nav->addItem(setting);
    nav->refreshFocus();
    nav->activate(0);

    click(100 + 560, 300 + 10);   // the right arrow: (550, -33) from the corner, 67 x 82
    EXPECT_TRUE(nav->getStateFlagB());
    EXPECT_FALSE(nav->getStateFlagA());
    EXPECT_TRUE(nav->wasActivated(0));
    EXPECT_EQ(nav->getFocusIndex(0), 1);

    nav->clearStateFlags();
    // The left arrow starts at 390 and is 67 wide, so its last column is 456 and 457 is already
    // outside. The right arrow begins only at 550.
    click(100 + 390 + 67, 300 + 10);   // just right of the left arrow, left of the right one
    EXPECT_FALSE(nav->getStateFlagA() || nav->getStateFlagB());
    // The arrow's rows run from -33 for 82 rows, so 48 is the last one inside. This click checks
    // that both the first column and the last row count.
    click(100 + 390, 300 + 48);   // the left arrow's corner column, its last row
    EXPECT_TRUE(nav->getStateFlagA());
}

TEST_F(NavigateTest, AWindowAddedTwiceTakesTwoIndicesButOneSetOfSubscriptions)
{
    NavigateBehaviour* nav = behaviour();
    CEGUI::Window* only = button(100, 100);
    nav->addItem(only);
    nav->addItem(only);
    nav->refreshFocus();
    nav->activate(0);
    EXPECT_EQ(nav->size(), 2);
    EXPECT_EQ(nav->get(1), only);
    click(150, 120);
    EXPECT_TRUE(nav->wasActivated(0));   // toggled once, not twice

    // Clear forgets everything and the window's events are gone with it.
    nav->clear();
    EXPECT_EQ(nav->size(), 0);
    EXPECT_FALSE(nav->isActive(0));
    EXPECT_EQ(nav->getRows(), -1);
    // Clear dropped the active player too, so he is activated again. Otherwise the click below
    // would prove nothing about leftover subscriptions.
    nav->activate(0);
    nav->addItem(button(100, 300));
    // This is where the old button was; the new one is at 300.
    click(150, 120);
    EXPECT_FALSE(nav->wasActivated(0));
}

TEST_F(NavigateTest, RefreshGivesPlayersAFocusAndTheDefaultColumnAndRunsTheLeaveCallback)
{
    NavigateBehaviour* nav = behaviour();
    for (int i = 0; i < 3; ++i) nav->addItem(button(100, 100 + 60.0f * i));
    // The qualified calls run the base class's activate, so the focus checked below has to come
    // from refreshFocus.
    nav->Behaviour::activate(0);
    nav->Behaviour::activate(1);
    nav->setCallbacksEnabled(true);
    nav->setLeaveCallback(&logWindow);
    callbackLog().clear();
    nav->refreshFocus();
    EXPECT_EQ(nav->getFocusIndex(0), 0);
    EXPECT_EQ(nav->getFocusIndex(1), 0);
    EXPECT_EQ(nav->getRows(), 3);
    EXPECT_EQ(nav->getColumns(), 1);
    // One call for each of the three items, not for each of the two players.
    EXPECT_EQ(callbackLog().size(), 3u);
}

} // namespace
} // namespace behaviourtest
