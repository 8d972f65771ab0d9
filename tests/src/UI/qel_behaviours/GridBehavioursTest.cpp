// Grid moves over behaviours (disabled items skipped, edges, layouts with more cells than items,
// the key step), decks that show one window, and state decks that apply binding-file sections.
#include <fstream>

#include "BehaviourFixture.h"
#include "foundation/Menu/MenuState.h"
#include "src/UI/qel_behaviours/AdvNavigateBehaviour.h"
#include "src/UI/qel_behaviours/DeckBehaviour.h"

namespace behaviourtest {
namespace {

// A Behaviour whose disabled state is a plain flag, so a test can turn an item off after it was
// added to a grid.
class Panel : public Behaviour {
public:
    bool isDisabled() override { return disabled; }
    bool disabled = false;
};

// One move: `from` is focused, (dx, dy) is asked for, and `to` is the index findMove must return.
// Rows of -1 leave the grid unconfigured, and a `to` of -1 stands for no move at all, unlike a
// blocked move, which returns `from`.
struct GridMove {
    const char* what;
    int32_t count, rows, columns;
    std::vector<int32_t> disabled;
    int32_t from, dx, dy;
    int32_t to;
};

class GridTest : public BehaviourTest {};

// Indices run down each column first. In the 3x3 layout of 7 items, index 3 is the top of the
// second column, so right adds 3 and lands on 6; from 4 the same step would give 7, which has no
// item, so the focus stays at 4.
TEST_F(GridTest, MovesOverBehavioursSkipDisabledItemsAndNeverLeaveTheItems)
{
    const GridMove moves[] = {
        {"row: right from the last stays", 4, 1, 4, {}, 3, 1, 0, 3},
        {"column: over a disabled item", 4, -1, -1, {1}, 0, 0, 1, 2},
        {"column: everything below disabled", 4, -1, -1, {1, 2, 3}, 0, 0, 1, 0},
        {"2x2: down-right diagonal", 4, 2, 2, {}, 0, 1, 1, 3},
        {"3x3 of 7: right into no item", 7, 3, 3, {}, 4, 1, 0, 4},
        {"3x3 of 7: right where an item is", 7, 3, 3, {}, 3, 1, 0, 6},
        {"no direction", 4, -1, -1, {}, 1, 0, 0, -1},
    };
    for (const GridMove& m : moves) {
        SCOPED_TRACE(m.what);
        AdvNavigateBehaviour grid;
        // Sized once and never grown, because the grid is given pointers to the elements.
        std::vector<Panel> panels(static_cast<size_t>(m.count));
        for (Panel& p : panels) grid.addItem(&p);
        for (int32_t i : m.disabled) panels[static_cast<size_t>(i)].disabled = true;
        if (m.rows != -1) grid.configure(m.rows, m.columns, true);
        grid.refreshFocus();
        grid.setFocusIndex(m.from, 0);
        EXPECT_EQ(grid.findMove(m.dx, m.dy, 0), m.to);
    }
    AdvNavigateBehaviour empty;
    EXPECT_EQ(empty.findMove(1, 0, 0), -1);
}

TEST_F(GridTest, TheKeyStepReportsTheTargetAndConfirmationForTheActiveGuiPlayer)
{
    AdvNavigateBehaviour grid;
    std::vector<Panel> panels(3);
    for (Panel& p : panels) grid.addItem(&p);
    grid.refreshFocus();
    // 99 is neither an item index nor the -1 of a key without direction, so finding it afterwards
    // proves that nothing was written.
    int32_t target = 99;
    root->subscribeEvent(CEGUI::Window::EventKeyDown,
                         [&](const CEGUI::EventArgs& e) { return grid.handleKey(e, &target); });

    press("Down");
    EXPECT_EQ(target, 99);   // the player is not active: untouched
    grid.activate(0);
    // The target is written although the key is reported as not handled.
    EXPECT_FALSE(press("Down"));
    EXPECT_EQ(target, 1);
    press("MenuOkContinue");
    EXPECT_EQ(target, -1);   // not a direction
    // The environment's controller no longer matches the activated player 0, so the same key
    // leaves the target alone.
    environment.controller = -1;
    target = 99;
    press("Down");
    EXPECT_EQ(target, 99);
}

TEST_F(GridTest, ADeckShowsOneCardAndLeavesItAloneWhenAskedAgain)
{
    DeckBehaviour deck;
    std::vector<CEGUI::Window*> cards;
    for (int32_t key = 0; key < 3; ++key) {
        cards.push_back(button(100, 100 + 60.0f * key));
        // Keys 0, 10 and 20 differ from the positions, so showCard(10) must find the second card
        // by key.
        deck.addCard(key * 10, cards.back());
    }
    auto shown = [&] {
        std::vector<bool> v;
        for (CEGUI::Window* w : cards) v.push_back(w->isVisible());
        return v;
    };
    deck.showCard(10);
    EXPECT_EQ(shown(), (std::vector<bool>{false, true, false}));
    // Shown behind the deck's back: if the repeated call applied the card again, this window would
    // be hidden.
    cards[0]->setVisible(true);
    deck.showCard(10);   // already shown: nothing is touched
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, false}));
    deck.showCard(7);   // not in the deck: every card hidden
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, false}));
    deck.clear();
    EXPECT_EQ(deck.getShownKey(), -1);
}

class Screen : public MenuState {
public:
    void update(float) override {}
};

TEST_F(GridTest, AStateDeckAppliesTheSectionOfEachNewState)
{
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded.
    std::ofstream("bindings.xml") << R"(<menu><CORE_A_SELECT><widget name="a" state="disable"/></CORE_A_SELECT>
      <CORE_B_SELECT><widget name="b" state="disable"/></CORE_B_SELECT></menu>)";
    Screen screen;
    screen.layoutXml().load("bindings.xml");
    CEGUI::Window* target = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "target");
    root->addChild(target);
    // The names must match the widget names in the sections above.
    CEGUI::Window* a = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "a");
    CEGUI::Window* b = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "b");
    target->addChild(a);
    target->addChild(b);

    StateDeckBehaviour deck(&screen);
    deck.setTargetWindow(target);
    deck.setSectionName(0, "CORE_A_SELECT");
    deck.setSectionName(1, "CORE_B_SELECT");
    deck.setState(1);
    EXPECT_TRUE(b->isDisabled());
    EXPECT_FALSE(a->isDisabled());
    // Undone by hand, so that a second application of the section would show.
    b->setEnabled(true);
    deck.setState(1);   // the current state: nothing applied
    EXPECT_FALSE(b->isDisabled());
    deck.setState(0);
    EXPECT_TRUE(a->isDisabled());

    // Without a screen there is no section to apply, yet the state is still recorded.
    StateDeckBehaviour ownerless(nullptr);
    ownerless.setState(3);
    EXPECT_EQ(ownerless.getState(), 3);
}

} // namespace
} // namespace behaviourtest
