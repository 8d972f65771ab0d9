// The unit-selection model over real item buttons: a grid of the eight unit types, the core and
// special panels, the players' states through the keys, the army written into the battle profiles,
// and the timed hand-over to the screen.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "BehaviourFixture.h"
#include "src/Saves/Profile.h"
#include "src/UI/qel_behaviours/QELInventoryPanel.h"
#include "src/UI/qel_behaviours/UnitSelectBehaviour.h"

using namespace behaviourtest;

namespace {

double g_now = 50.0;
double testClock() { return g_now; }

// Controller 0 chooses for board slot 1, controller 2 for slot 3.
class TestHost : public UnitSelectHost {
public:
    int32_t gameMode() const override { return mode; }
    int32_t profileSlotOf(int32_t player) const override { return player == 0 ? 1 : player == 2 ? 3 : -1; }
    int32_t localProfile() const override { return 0; }
    bool specialsUnlocked() const override { return unlocked; }
    void leaveBackwards() override { ++backwards; }
    void leaveForwards() override { ++forwards; }
    int32_t askLeaveQuestion() override
    {
        ++asked;
        return answer;
    }
    void dismissQuestion() override { ++dismissed; }
    void leaveOnline() override { ++leftOnline; }
    bool isLocalPlayer(int32_t player) const override { return player != remote; }
    int32_t remote = -1;
    int32_t mode = 1;
    int32_t answer = -1;
    int32_t asked = 0;
    int32_t dismissed = 0;
    int32_t leftOnline = 0;
    bool unlocked = true;
    int32_t backwards = 0;
    int32_t forwards = 0;
};

class UnitSelectTest : public BehaviourTest {
protected:
    void SetUp() override
    {
        BehaviourTest::SetUp();
        Profile::resetAll();
        UnitSelectBehaviour::setClock(&testClock);
        g_now = 50.0;
        // The grid as the screen builds it, column by column: 0 1 2 | 3 4 8 | 6 7 8.
        units = behaviour();
        for (int32_t i = 0; i < 9; ++i) {
            static constexpr int32_t TYPES[9] = {0, 1, 2, 3, 4, 8, 6, 7, 8};
            CEGUI::VorneButton* b = i == 8 ? cells[5] : button(100 + 220.0f * (i % 3), 100 + 60.0f * (i / 3));
            b->setItemValue(TYPES[i]);
            cells.push_back(b);
            units->addItem(b);
        }
        units->configure(3, 3, true);
        units->refreshFocus();
        for (int32_t i = 0; i < 3; ++i) core.addItem(button(800 + 220.0f * i, 500));
        core.configure(1, 3, true);
        core.refreshFocus();
        for (int32_t i = 0; i < 2; ++i) special.addItem(button(800 + 220.0f * i, 600));
        special.configure(1, 2, true);
        special.refreshFocus();
        model.setHost(&host);
        model.setUnitList(units);
        model.setCorePanel(&core);
        model.setSpecialPanelA(&special);
        root->subscribeEvent(CEGUI::Window::EventKeyDown, CEGUI::Event::Subscriber(&UnitSelectBehaviour::onKeyDown, &model));
        model.addPlayer(0);
        model.start();
    }

    void TearDown() override
    {
        model.reset();
        core.clear();
        special.clear();
        UnitSelectBehaviour::setClock(nullptr);
        BehaviourTest::TearDown();
    }

    void frame() { model.update(0.02f); }
    // Moves the cursor to a grid cell and chooses it.
    void pick(int32_t cell)
    {
        units->setFocus(0, cell, true);
        press("MenuOkContinue");
        frame();
    }
    int32_t stat(int32_t s) { return Profile::getProfileStat(1, s); }

    TestHost host;
    UnitSelectBehaviour model;
    NavigateBehaviour* units = nullptr;
    std::vector<CEGUI::VorneButton*> cells;
    QELInventoryPanel core;
    QELInventoryPanel special;
};

TEST_F(UnitSelectTest, ACoreUnitGoesIntoTheChosenCoreSlotAndASpecialUnitIntoTheFirstFreeSpecialSlot)
{
    pick(2);   // core type 2
    EXPECT_EQ(model.record(0).state, 1);
    core.setFocus(0, 1, true);
    press("MenuOkContinue");
    frame();
    EXPECT_EQ(model.record(0).state, 0);
    EXPECT_EQ(stat(10), 2);
    EXPECT_EQ(stat(11), 4);   // every unit of a match gets the same value

    pick(3);   // medium type 3: the first free special slot is preselected
    EXPECT_EQ(model.record(0).state, 2);
    EXPECT_EQ(special.getFocusIndex(0), 0);
    press("MenuOkContinue");
    frame();
    EXPECT_EQ(stat(14), 3);
    EXPECT_EQ(stat(16), 10);   // a medium unit comes ten strong

    // The same special unit again, into the second slot: it moves there, the first slot empties.
    pick(3);
    EXPECT_EQ(special.getFocusIndex(0), 0);   // the slot that holds it is preselected
    special.setFocus(0, 1, true);
    press("MenuOkContinue");
    frame();
    EXPECT_EQ(stat(17), 3);
    EXPECT_EQ(stat(14), -1);
    EXPECT_EQ(stat(16), 0);

    // Choosing it for the slot that holds it takes it out.
    pick(3);
    EXPECT_EQ(special.getFocusIndex(0), 1);
    press("MenuOkContinue");
    frame();
    EXPECT_EQ(stat(17), -1);
    EXPECT_EQ(stat(19), 0);
}

TEST_F(UnitSelectTest, ReadyPlayersMoveOnAfterASecondWithTheirUnitsAtTheMatchLevel)
{
    model.assignUnit(0, 0, 8);
    Profile::setProfileStat(1, 9, 1);
    press("Ready");
    frame();
    EXPECT_EQ(model.record(0).state, 3);
    frame();
    EXPECT_EQ(model.record(0).state, 6);
    g_now += 0.9;
    frame();
    EXPECT_EQ(host.forwards, 0);
    g_now += 0.2;
    frame();
    EXPECT_EQ(model.record(0).state, 7);
    // Every unit goes to the match level (the record holds levels up to 4).
    for (int32_t s : {9, 11, 13, 15, 18}) EXPECT_EQ(stat(s), 4) << s;
    EXPECT_EQ(stat(16), 3);   // the fifth special comes three strong
    frame();
    EXPECT_EQ(host.forwards, 1);
    EXPECT_EQ(host.backwards, 0);
}

TEST_F(UnitSelectTest, AReadyPlayerCanWithdrawWhileOthersStillChoose)
{
    model.addPlayer(2);
    model.start();
    press("Ready");
    frame();
    frame();
    ASSERT_EQ(model.record(0).state, 3);   // player 2 is not ready: player 0 waits
    press("MenuCancelBack");
    EXPECT_FALSE(model.record(0).ready);
    sounds().clear();
    frame();
    EXPECT_EQ(model.record(0).state, 0);
    EXPECT_EQ(sounds(), std::vector<std::string>{"Orvix_SFX/UI/Menu_Back_Minor"});
    // Back in the list, the cursor moves again (the grid runs column by column).
    press("Right");
    EXPECT_EQ(units->getFocusIndex(0), 3);
}

TEST_F(UnitSelectTest, SteppingBackLeavesASlotChoiceAtOnceAndTheScreenAfterASecond)
{
    pick(0);
    ASSERT_EQ(model.record(0).state, 1);
    sounds().clear();
    press("MenuCancelBackAlt");
    frame();
    EXPECT_EQ(model.record(0).state, 0);
    EXPECT_EQ(sounds().back(), "Orvix_SFX/UI/Menu_Back_Minor");
    EXPECT_EQ(stat(8), -1);   // nothing was written

    // A back request while browsing leaves the screen after the usual second.
    model.record(0).backRequested = true;
    frame();
    EXPECT_EQ(model.record(0).state, 4);
    g_now += 1.0;
    frame();
    EXPECT_EQ(model.record(0).state, 5);
    frame();
    EXPECT_EQ(host.backwards, 1);
}

TEST_F(UnitSelectTest, ATeammateOnAnotherMachineIsFollowedFromWhatHisMachineSends)
{
    QELInventoryPanel specialB;
    for (int32_t i = 0; i < 2; ++i) specialB.addItem(button(800 + 220.0f * i, 700));
    specialB.configure(1, 2, true);
    model.setSpecialPanelB(&specialB);
    model.addPlayer(2);
    model.start();

    // He opens a core slot on the second cell.
    sounds().clear();
    const int32_t choosing[4] = {1, 1, 0, 0};
    model.followTeammate(2, choosing, false);
    EXPECT_EQ(model.record(2).state, 1);
    EXPECT_EQ(units->getFocusIndex(2), 1);
    EXPECT_EQ(sounds().back(), "Orvix_SFX/UI/Menu_Scroll");

    // He fills core slot 3: back in the list with the choice's sound, his slot cursor followed.
    sounds().clear();
    const int32_t chosen[4] = {0, 1, 2, 0};
    model.followTeammate(2, chosen, true);
    EXPECT_EQ(model.record(2).state, 0);
    EXPECT_EQ(core.getFocusIndex(2), 2);
    ASSERT_FALSE(sounds().empty());
    EXPECT_EQ(sounds().front(), "Orvix_SFX/UI/Menu_Select_Minor");

    // A special slot choice backed out of, on his own special panel: the back sound.
    const int32_t special2[4] = {2, 1, 2, 1};
    model.followTeammate(2, special2, false);
    EXPECT_EQ(model.record(2).state, 2);
    EXPECT_EQ(specialB.getFocusIndex(2), 1);
    sounds().clear();
    const int32_t backedOut[4] = {0, 1, 2, 1};
    model.followTeammate(2, backedOut, false);
    EXPECT_EQ(model.record(2).state, 0);
    EXPECT_EQ(sounds().front(), "Orvix_SFX/UI/Menu_Back_Minor");

    // Ready comes with the session's ready flags, never from his state; nonsense is ignored.
    const int32_t waiting[4] = {3, 1, 2, 1};
    model.followTeammate(2, waiting, false);
    EXPECT_EQ(model.record(2).state, 0);
    const int32_t wild[4] = {99, 40, -3, 7};
    model.followTeammate(2, wild, false);
    EXPECT_EQ(model.record(2).state, 0);
    EXPECT_EQ(units->getFocusIndex(2), 1);

    // His machine leaving for the next screen does not move this one: only the local player's does.
    host.mode = 2;
    host.remote = 2;
    const int32_t leaving[4] = {7, 1, 2, 1};
    model.followTeammate(2, leaving, false);
    EXPECT_EQ(model.record(2).state, 7);
    frame();
    EXPECT_EQ(host.forwards, 0);
    const int32_t back[4] = {0, 1, 2, 1};
    model.followTeammate(2, back, false);

    // Nor does his countdown heard later put off this machine's own.
    model.setState(0, 6);
    g_now += 0.6;
    const int32_t counting[4] = {6, 1, 2, 1};
    model.followTeammate(2, counting, false);
    g_now += 0.5;
    frame();
    EXPECT_EQ(model.record(0).state, 7);
    model.setState(0, 0);
    model.followTeammate(2, back, false);

    // What this machine would send of him is what it took over; the local player is untouched.
    int32_t values[4];
    uint8_t flags[4];
    model.describePlayer(2, values, flags);
    EXPECT_EQ(std::vector<int32_t>(values, values + 4), (std::vector<int32_t>{0, 1, 2, 1}));
    EXPECT_EQ(model.record(0).state, 0);
    EXPECT_EQ(units->getFocusIndex(0), 0);
    model.setSpecialPanelB(nullptr);
}

TEST_F(UnitSelectTest, OnlineBackingOutOfTheListAsksBeforeLeavingTheSession)
{
    // Offline backing out of the list asks nothing.
    press("MenuCancelBack");
    frame();
    EXPECT_FALSE(model.isLeavePromptPending());
    EXPECT_EQ(host.asked, 0);

    host.mode = 2;
    press("MenuCancelBack");
    frame();
    frame();
    EXPECT_EQ(host.asked, 2) << "the question stays open while unanswered";
    EXPECT_EQ(host.dismissed, 0);

    host.answer = 0;   // no: the player stays and can choose on
    frame();
    EXPECT_FALSE(model.isLeavePromptPending());
    EXPECT_EQ(host.dismissed, 1);
    EXPECT_EQ(host.leftOnline, 0);
    pick(1);
    EXPECT_EQ(model.record(0).state, 1);
    press("MenuCancelBack");   // out of the slot choice: back to the list, no question
    frame();
    EXPECT_EQ(model.record(0).state, 0);
    EXPECT_FALSE(model.isLeavePromptPending());

    host.answer = 1;
    press("MenuCancelBack");
    frame();
    EXPECT_EQ(host.leftOnline, 1);
    EXPECT_EQ(host.dismissed, 2);
    frame();
    EXPECT_EQ(host.leftOnline, 1) << "asked once, left once";
}

// A locked fifth special's cell shows its locked picture in place of its frame and figure; once
// unlocked, the other way round.
TEST_F(UnitSelectTest, LockedSpecialsAreBlockedAndTheCampaignCountsItsOwnUnits)
{
    std::map<std::string, CEGUI::Window*> cell;
    for (const char* name : {"SPunitSlot5Frame", "SPslot5Sprite", "SPslot5Locked"}) {
        cell[name] = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", name);
        root->addChild(cell[name]);
    }
    for (const bool unlocked : {false, true}) {
        host.unlocked = unlocked;
        model.reset();
        model.setHost(&host);
        model.setUnitList(units);
        model.setRootWindow(root);
        model.addPlayer(0);
        model.start();
        EXPECT_EQ(cell["SPunitSlot5Frame"]->isVisible(), unlocked);
        EXPECT_EQ(cell["SPslot5Sprite"]->isVisible(), unlocked);
        EXPECT_EQ(cell["SPslot5Locked"]->isVisible(), !unlocked);
    }

    host.unlocked = false;
    model.reset();
    model.setHost(&host);
    model.setUnitList(units);
    model.addPlayer(0);
    model.start();
    for (int32_t i : {5, 8}) EXPECT_TRUE(units->isItemBlocked(0, i)) << i;
    EXPECT_FALSE(units->isItemBlocked(0, 4));

    struct Case { int32_t type, quantity; };
    for (const Case& c : {Case{3, 10}, Case{4, 10}, Case{5, 5}, Case{6, 5}, Case{7, 5}, Case{8, 3}})
        EXPECT_EQ(model.getGameData_nonCoreUnitQuantity(c.type), c.quantity) << c.type;
    host.mode = 0;
    Profile::setAdventureProfileStat(6, 0);
    EXPECT_EQ(model.getGameData_nonCoreUnitQuantity(6), 0);
}

TEST(UnitSelectFrames, HighlightAndSlotIconFrames)
{
    struct Cursor { int32_t position; bool shared; int32_t state, type, frame; };
    for (const Cursor& c : {Cursor{0, false, 0, 1, 8}, Cursor{1, false, 0, 4, 10}, Cursor{0, true, 0, 6, 14},
                            Cursor{1, false, 1, 0, 13}, Cursor{0, true, 2, 3, 15}})
        EXPECT_EQ(UnitSelectBehaviour::cursorFrame(c.position, c.shared, c.state, c.type), c.frame);
    struct Icon { int32_t slot, type, colour, frame; };
    for (const Icon& i : {Icon{0, 255, 0, 27}, Icon{0, -1, 0, 27}, Icon{0, 2, 0, 2}, Icon{1, 2, 0, 13},
                          Icon{2, 1, 0, 12}, Icon{0, 3, 1, 3}, Icon{1, 3, 2, 15}})
        EXPECT_EQ(UnitSelectBehaviour::slotIconFrame(i.slot, i.type, i.colour), i.frame) << i.slot << " " << i.type;
}

}  // namespace
