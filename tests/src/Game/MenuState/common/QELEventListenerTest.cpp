// The platform and session event listener over the real popups: an invitation joins at once from
// the menus, asks first during the campaign, and is refused to a user who may not play online; an
// activated pad takes a player slot.

#include "tests/src/Game/MenuState/PopupFixture.h"
#include "foundation/InputMapping/InputActions.h"
#include "src/Game/MenuState/common/QELEventListener.h"

namespace popuptest {
namespace {

// The signed-in platform user: logged on, id 7, and allowed online until a test clears mayPlay.
// The overlays and the cloud file answer no.
class FakeUser final : public SystemUserInfo {
public:
    bool isLoggedOn() override { return true; }
    bool mayPlayOnline() override { return mayPlay; }
    const char* getPersonaName() override { return "tester"; }
    void getUserId(uint64_t* out) override { *out = 7; }
    void unlockAchievement(int32_t) override {}
    bool showFriendsOverlay() override { return false; }
    bool showInviteOverlay(int32_t) override { return false; }
    bool showInviteOverlay() override { return false; }
    bool canReadCloudFile(const char*) override { return false; }
    bool mayPlay = true;
};

// The hooks set in SetUp are lambdas without captures, so the user and the list of joins live at
// namespace scope and SetUp puts them back before a test.
FakeUser g_user;
struct Join {
    bool join;
    uint64_t lobby;
    bool fresh;
};
std::vector<Join> g_joins;

class ListenerTest : public PopupTest {
public:
    void SetUp() override
    {
        PopupTest::SetUp();
        g_user.mayPlay = true;
        g_joins.clear();
        campaignSessionFlag = onlineSessionFlag = 0;
        // This static outlives a test: the one whose user may not play online ends with 0x4400
        // still pending, and TearDown leaves it.
        QELEventListener::pendingLobbyId = 0;
        QELEventListener::Services& s = QELEventListener::services();
        s.user = [] { return static_cast<SystemUserInfo*>(&g_user); };
        s.setPendingLobbyJoin = [](bool join, uint64_t lobby, bool fresh) { g_joins.push_back({join, lobby, fresh}); };
        // A lobby other than the invited 0x2200, 0x3300 and 0x4400, so no test invites the player
        // into the lobby he is already in.
        s.currentLobby = [] { return uint64_t{0x1100}; };
    }
    // Clicks a named window of the critical popup in its middle: edges at 100 and 140 give x =
    // 120. A failed ASSERT leaves only this helper, so the calling test runs on.
    void clickCritical(const char* name)
    {
        GuiLock lock;
        CEGUI::Window* window = critical.getPopupRoot() ? critical.getPopupRoot()->getChildRecursive(name) : nullptr;
        ASSERT_NE(window, nullptr) << name;
        const CEGUI::Rectf r = window->getUnclippedOuterRect().get();
        gui07::injectMousePosition((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
        gui07::injectMouseButtonDown(CEGUI::LeftButton);
        gui07::injectMouseButtonUp(CEGUI::LeftButton);
    }
    void TearDown() override
    {
        QELEventListener::services() = {};
        campaignSessionFlag = onlineSessionFlag = 0;
        PopupTest::TearDown();
    }
};

TEST_F(ListenerTest, AnInvitationFromTheMenusJoinsAtOnce)
{
    QELEventListener::getInstance().requestLobbyJoin(0x2200);
    ASSERT_EQ(g_joins.size(), 1u);
    EXPECT_TRUE(g_joins[0].join);
    EXPECT_EQ(g_joins[0].lobby, 0x2200u);
    EXPECT_TRUE(g_joins[0].fresh) << "no global information was asked for yet";
    EXPECT_EQ(QELEventListener::pendingLobbyId, 0u);
    EXPECT_EQ(onlineSessionFlag, 1);
    EXPECT_FALSE(critical.isOpen());
}

TEST_F(ListenerTest, DuringTheCampaignTheJoinIsAskedAndNoKeepsTheGame)
{
    // This flag is what turns the immediate join of the test above into a question.
    campaignSessionFlag = 1;
    QELEventListener::getInstance().requestLobbyJoin(0x3300);
    frame();
    ASSERT_TRUE(critical.isOpen());
    EXPECT_TRUE(g_joins.empty());
    frame();
    input.down = {"MenuCancelBack"};
    frame();
    EXPECT_TRUE(g_joins.empty());
    EXPECT_EQ(campaignSessionFlag, 1);
    EXPECT_EQ(QELEventListener::pendingLobbyId, 0x3300u) << "a refused join keeps its lobby";

    // The same lobby is invited again while its id is still pending; the question must come up a
    // second time, or the click below finds no button.
    QELEventListener::getInstance().requestLobbyJoin(0x3300);
    frame();
    frame();
    clickCritical("yesbutton");
    frame();
    ASSERT_EQ(g_joins.size(), 1u);
    EXPECT_EQ(g_joins[0].lobby, 0x3300u);
    EXPECT_EQ(campaignSessionFlag, 0);
    EXPECT_EQ(onlineSessionFlag, 1);
}

TEST_F(ListenerTest, AUserWhoMayNotPlayOnlineIsToldSoAndNothingJoins)
{
    g_user.mayPlay = false;
    QELEventListener::getInstance().requestLobbyJoin(0x4400);
    frame();
    EXPECT_TRUE(prompt.isOpen());
    EXPECT_TRUE(g_joins.empty());
    // A join that goes through leaves the id at 0; here the lobby stays on record.
    EXPECT_EQ(QELEventListener::pendingLobbyId, 0x4400u);
}

TEST_F(ListenerTest, AnActivatedPadTakesTheFirstFreeSlotOnce)
{
    resetPadSlots();
    QELEventListener::getInstance().onPadActivated(2);
    const int32_t slot = findPadSlot(2);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(getPadInSlot(slot), 2);
    // Reporting the same pad twice must not move it to another slot.
    QELEventListener::getInstance().onPadActivated(2);
    EXPECT_EQ(findPadSlot(2), slot);
    QELEventListener::getInstance().onPadActivated(3);
    EXPECT_NE(findPadSlot(3), slot);
}

} // namespace
} // namespace popuptest
