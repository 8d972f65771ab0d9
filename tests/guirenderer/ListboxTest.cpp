// The static list box's selection and scrolling over row windows, and the lobby rows filled from
// search results.
#include <map>

#include "GuiFixture.h"
#include "foundation/Menu/IMenuState.h"
#include "guirenderer/Listbox.h"
#include "guirenderer/VorneWidgets.h"
#include "foundation/Presentation/Sprite.h"
#include "guirenderer/ListboxStatic.h"

namespace guitest {
namespace {

// Holds the GUI lock from set-up to tear-down, so the tests can create and change windows without
// taking it themselves. It owns one list at a time, while the windows belong to CEGUI and hang
// below root.
class ListboxTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        bakeFont("testfont");
        initGui();
        ASSERT_TRUE(loadDefaultScheme());
        // Kept behind a pointer so that TearDown can release it before the GUI is shut down, which
        // a plain member could not do.
        lock = std::make_unique<GuiLock>();
        root = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "List");
        gui07::setGUISheet(root);
    }
    void TearDown() override
    {
        // The list points at its row windows, so it goes before they are destroyed.
        list.reset();
        // The rows' texts go with their windows.
        IMenuState::releaseWindowTree(root);
        // The results and the source are static and outlive the fixture; left set, they would
        // carry over into the next test.
        lobbies().clear();
        LobbyListbox::setResultSource(nullptr);
        // The windows are gone by now, and the shut-down in the base class must not run under this
        // lock.
        lock.reset();
        GuiTest::TearDown();
    }

    // Rows 100 pixels apart, each with the lobby row's children.
    template <typename T>
    T* makeList(int32_t rows, int32_t items)
    {
        // The fixture owns the new list and deletes the one before it, so a pointer from an
        // earlier call is dead after this. The earlier panel and its rows stay below root until
        // tear-down.
        auto* made = new T;
        list.reset(made);
        // A panel of its own per list: names need only differ among siblings.
        CEGUI::Window* panel = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow",
                                                                                 "panel" + std::to_string(lists++));
        // The panel fills the sheet, so the row positions below are screen pixels too.
        panel->setSize(CEGUI::USize(CEGUI::UDim(1, 0), CEGUI::UDim(1, 0)));
        root->addChild(panel);
        for (int32_t r = 0; r < rows; ++r) {
            CEGUI::Window* row = CEGUI::WindowManager::getSingleton().createWindow("TestLook/Button",
                                                                                    "row" + std::to_string(r));
            // Row r covers x 100 to 900 and y 100 + 100r to 180 + 100r; row 2, for one, runs from
            // y 300 to 380. The pointer tests aim by these numbers.
            row->setPosition(CEGUI::UVector2(CEGUI::UDim(0, 100), CEGUI::UDim(0, 100.0f + 100 * r)));
            row->setSize(CEGUI::USize(CEGUI::UDim(0, 800), CEGUI::UDim(0, 80)));
            panel->addChild(row);
            // A child's name is the row's name plus the suffix, such as "row0__auto__name"; the
            // tests look the texts up by these full names.
            for (const char* suffix : {"__auto__name", "__auto__level", "__auto__numPlayers"}) {
                CEGUI::Window* text = CEGUI::WindowManager::getSingleton().createWindow(
                    "TestLook/Sprite", row->getName() + suffix);
                // The texts end at x 400, so a pointer at x 500 meets the row itself and not one
                // of them.
                text->setSize(CEGUI::USize(CEGUI::UDim(0, 300), CEGUI::UDim(0, 30)));
                row->addChild(text);
            }
            made->addRow(row);
        }
        // With rows and items present the selection starts at item 0, which the tests take as
        // their starting point.
        made->setItemCount(items);
        return made;
    }

    // A static inside a function, so that lobbyAt(), passed on as a plain function pointer, can
    // reach the results without a fixture object.
    static std::vector<LobbySearchResult>& lobbies()
    {
        static std::vector<LobbySearchResult> results;
        return results;
    }
    // Gives null for an index outside the results. The pointer leads into the vector, so it holds
    // only until lobbies() grows or is cleared.
    static const LobbySearchResult* lobbyAt(int32_t index)
    {
        return index >= 0 && index < static_cast<int32_t>(lobbies().size()) ? &lobbies()[index] : nullptr;
    }

    std::unique_ptr<GuiLock> lock;
    int32_t lists = 0;
    CEGUI::Window* root = nullptr;
    std::unique_ptr<IListboxStatic> list;
};

TEST_F(ListboxTest, SelectionScrollsByTheStepAndStaysInTheList)
{
    // Five rows over twelve items. A target outside the shown rows moves the offset by the
    // selection's own step, to offset + to - from, which is then kept between 0 and 12 - 5 = 7.
    const struct {
        int32_t from, offset, to, expectedOffset;
    } cases[] = {
        {4, 0, 5, 1},     // one past the last row: one step
        {11, 7, 0, 0},    // 7 + 0 - 11 is below zero
        {0, 0, 11, 7},    // a jump past the end stops at count - rows
        {3, 0, 2, 0},     // inside the rows: no scroll
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        IListboxStatic* box = makeList<IListboxStatic>(5, 12);
        box->select(c.offset);   // scrolls nothing from 0 unless needed
        // Together these selections bring about the wanted offset. For offset 7, selecting 7 from
        // 0 scrolls by 7, and then 11 is the last row in view and scrolls nothing; for offset 0
        // the list goes to 0 and 4, both in view.
        box->select(c.offset + 4 < 12 ? c.offset + 4 : 11);
        box->select(c.from);
        // Confirms the starting point first, so that a failure further down can only come from the
        // step under test.
        ASSERT_EQ(box->getScrollOffset(), c.offset);
        box->select(c.to);
        EXPECT_EQ(box->getSelection(), c.to);
        EXPECT_EQ(box->getScrollOffset(), c.expectedOffset);
    }
    IListboxStatic* box = makeList<IListboxStatic>(5, 12);
    // One below the first index and one past the last, 11: both are ignored and the selection
    // stays where it was.
    for (int32_t bad : {-1, 12}) {
        box->select(bad);
        EXPECT_EQ(box->getSelection(), 0);
    }
    IListboxStatic empty;
    empty.setItemCount(3);
    empty.select(2);
    EXPECT_EQ(empty.getSelection(), -1) << "no rows: no selection";
}

// The arrows are sprites placed over the GUI (GUI y - 1500); their buttons must lie over them where
// they are drawn, whatever point of the picture their anchor puts at their position.
TEST_F(ListboxTest, ArrowButtonsLieOverTheArrowSprites)
{
    auto& factories = CEGUI::WindowFactoryManager::getSingleton();
    // The arrow setters create a button of this type, so the alias lets a plain window stand in
    // for it. Without it there would be no window to measure.
    factories.addWindowTypeAlias("taharezlook/InvisibleVorneButton", "DefaultWindow");   // not in the test look
    IListboxStatic* box = makeList<IListboxStatic>(5, 12);
    Sprite up, down;
    for (Sprite* arrow : {&up, &down}) arrow->setSize(64, 32);
    up.setAnchor(4);     // centred
    down.setAnchor(3);   // left edge, middle: the leaderboard's arrows
    // Sprites count y from another origin; taking GUI_Y_ORIGIN off here means the button should
    // come back at GUI y 60.
    up.setPosition(500, 60 - IMenuState::GUI_Y_ORIGIN);
    down.setPosition(500, 620 - IMenuState::GUI_Y_ORIGIN);
    // The expected corner is the sprite's position less its anchor point: the centred 64 x 32
    // arrow starts at (468, 44), and the one anchored at its left middle at (500, 604).
    const struct {
        CEGUI::Window* button;
        float left, top;
    } cases[] = {{box->setUpArrow(&up), 500 - 32, 60 - 16}, {box->setDownArrow(&down), 500, 620 - 16}};
    for (const auto& c : cases) {
        ASSERT_NE(c.button, nullptr);
        const CEGUI::Rectf area = c.button->getUnclippedOuterRect().get();
        EXPECT_FLOAT_EQ(area.left(), c.left);
        EXPECT_FLOAT_EQ(area.top(), c.top);
        EXPECT_FLOAT_EQ(area.getWidth(), 64);
        EXPECT_FLOAT_EQ(area.getHeight(), 32);
    }
    factories.removeWindowTypeAlias("taharezlook/InvisibleVorneButton", "DefaultWindow");
}

TEST_F(ListboxTest, PointingAtARowSelectsItsItem)
{
    IListboxStatic* box = makeList<IListboxStatic>(5, 12);
    box->subscribeRowHover();
    // Item 4 is still in view; going on to 8 scrolls by the step of 4. Selecting 8 straight from 0
    // would have scrolled by 8, cut to 7.
    box->select(4);
    box->select(8);   // offset 4
    ASSERT_EQ(box->getScrollOffset(), 4);
    // CEGUI raises no event for a move of no distance, so the two positions differ a little. The
    // item is offset 4 plus row 2, so 6.
    gui07::injectMousePosition(500, 340);   // row 2
    gui07::injectMousePosition(505, 345);
    EXPECT_EQ(box->getSelection(), 6);
    // The offset is cut to the count itself, 3, and not to the count less the rows.
    box->setItemCount(3);
    EXPECT_EQ(box->getScrollOffset(), 3) << "the offset never lies beyond the count";
}

TEST_F(ListboxTest, LobbyRowsDecodeUtf8NamesAndHideRowsBeyondTheCount)
{
    LobbySearchResult lobby{};
    // The name holds a two-byte and a three-byte UTF-8 sequence, which must each become one UTF-16
    // unit.
    std::snprintf(lobby.name, sizeof lobby.name, "%s", "Zo\xc3\xab's lobby \xe2\x98\x85");
    lobby.size = 4;
    lobby.members = 2;
    lobby.averageLevel = 12;
    lobbies().push_back(lobby);
    LobbySearchResult unterminated{};
    // Fills the field to its last byte, leaving no zero, so the reader has to stop at the field's
    // size.
    std::memset(unterminated.name, 'A', sizeof unterminated.name);
    unterminated.size = 2;
    unterminated.members = 1;
    lobbies().push_back(unterminated);
    // The source is set after both results are stored, as adding to the vector can move the
    // earlier ones.
    LobbyListbox::setResultSource(&lobbyAt);
    LobbyListbox::setLevelLabel(u"Level");

    LobbyListbox* box = makeList<LobbyListbox>(3, 2);
    box->refreshRows();
    CEGUI::Window* row0 = box->getRow(0);
    EXPECT_EQ(IMenuState::getWindowText(row0->getChild("row0__auto__name")), u"Zo\u00eb's lobby \u2605");
    EXPECT_EQ(IMenuState::getWindowText(row0->getChild("row0__auto__level")), u"Level 12");
    EXPECT_EQ(IMenuState::getWindowText(row0->getChild("row0__auto__numPlayers")), u"2/4");
    // Each "A" is one byte in UTF-8 and one unit in UTF-16, so the text's length equals the
    // field's size.
    EXPECT_EQ(IMenuState::getWindowText(box->getRow(1)->getChild("row1__auto__name")).size(),
              sizeof unterminated.name) << "a name without its terminator stops at the field's end";
    EXPECT_TRUE(box->getRow(1)->isVisible());
    EXPECT_FALSE(box->getRow(2)->isVisible()) << "no third lobby";
}

TEST_F(ListboxTest, LobbyFactionAndPingPictures)
{
    const std::map<int32_t, int32_t> factions = {{2, 5}, {3, 1}, {5, 3}, {7, 0}, {9, 2}, {11, 4}, {13, 5}};
    for (const auto& [status, animation] : factions) EXPECT_EQ(LobbyListbox::factionAnimation(status), animation);
    // The values sit on both sides of each limit: 79 and 80, 159 and 160, 219 and 220. A ping of
    // -1 gets the same picture as the slowest.
    const std::map<int32_t, int32_t> pings = {{-1, 9}, {0, 6}, {79, 6}, {80, 7}, {159, 7},
                                              {160, 8}, {219, 8}, {220, 9}};
    for (const auto& [ping, animation] : pings) EXPECT_EQ(LobbyListbox::pingAnimation(ping), animation) << ping;
}


// A container 100 pixels high of six 30-pixel items, spacing 1: three fit (100 / 31).
class ScrollListTest : public ListboxTest {
protected:
    // The items are added before the list is made, since the list takes them from the container it
    // is given. Item i starts at y 200 + 31i while nothing is scrolled.
    IListbox* makeScrollList()
    {
        CEGUI::Window* box = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "box");
        box->setPosition(CEGUI::UVector2(CEGUI::UDim(0, 200), CEGUI::UDim(0, 200)));
        box->setSize(CEGUI::USize(CEGUI::UDim(0, 400), CEGUI::UDim(0, 100)));
        root->addChild(box);
        for (int32_t i = 0; i < 6; ++i) {
            CEGUI::Window* item = CEGUI::WindowManager::getSingleton().createWindow("TestLook/Item",
                                                                                     "item" + std::to_string(i));
            item->setSize(CEGUI::USize(CEGUI::UDim(0, 100), CEGUI::UDim(0, 30)));
            item->setProperty("Selectable", "true");   // as the game's item looks have them
            box->addChild(item);
        }
        scroll = std::make_unique<IListbox>(box, 1.0f, this);
        return scroll.get();
    }
    // The indices of the visible items in ascending order, so that one comparison checks both
    // which items show and that no others do.
    std::vector<int32_t> shown() const
    {
        std::vector<int32_t> visible;
        for (int32_t i = 0; i < scroll->getItemCount(); ++i)
            if (scroll->getItem(i)->isVisible()) visible.push_back(i);
        return visible;
    }
    void TearDown() override
    {
        // The list lets go of its items while they still exist and the lock is still held; the
        // base tear-down ends both. A test that made no list has nothing to reset.
        if (scroll) scroll->reset();
        scroll.reset();
        ListboxTest::TearDown();
    }
    std::unique_ptr<IListbox> scroll;
};

TEST_F(ScrollListTest, TheSelectionScrollsIntoViewAndStepsStopAtTheEnds)
{
    IListbox* list = makeScrollList();
    ASSERT_EQ(list->getVisibleCount(), 3);
    EXPECT_EQ(shown(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_FALSE(list->isUpArrowShown());

    // Item 2 is the last in view, so only the step to 3 scrolls, by one. Item 2 then stands second
    // from the top, at 1 * (30 + 1) = 31.
    list->select(2);
    list->select(3);
    EXPECT_EQ(list->getScrollOffset(), 1);
    EXPECT_EQ(shown(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_FLOAT_EQ(list->getItem(2)->getPosition().d_y.d_offset, 31.0f);
    EXPECT_TRUE(static_cast<CEGUI::HighlightItem*>(list->getItem(3))->isSelected());
    EXPECT_FALSE(static_cast<CEGUI::HighlightItem*>(list->getItem(2))->isSelected());

    list->select(0);
    // From offset 0 the step of 5 would give offset 5, which is cut to 6 - 3 = 3.
    list->select(5);   // one jump: by the whole difference, then clamped
    EXPECT_EQ(list->getScrollOffset(), 3);
    list->moveSelection(1);
    EXPECT_EQ(list->getSelection(), 5) << "a step past the last item does nothing";
    list->moveSelection(-9);
    EXPECT_EQ(list->getSelection(), 0) << "a step before the first stops at the first";
    EXPECT_EQ(list->getScrollOffset(), 0);

    // Equipping is separate from selecting: item 4 gets the mark while the selection stays on 0.
    list->setEquippedIndex(4);
    EXPECT_TRUE(static_cast<CEGUI::HighlightItem*>(list->getItem(4))->isEquipped());
    list->clearEquipped();
    EXPECT_FALSE(static_cast<CEGUI::HighlightItem*>(list->getItem(4))->isEquipped());
}

// A global, because the handler is a plain function without state; the test sets it to zero before
// it counts.
int g_clicks = 0;
bool countClick(const CEGUI::EventArgs&)
{
    ++g_clicks;
    return false;
}

TEST_F(ScrollListTest, ThePointerSelectsAndClicksAndResetDropsEverySubscription)
{
    IListbox* list = makeScrollList();
    list->subscribeItems(&countClick);
    g_clicks = 0;
    // Item 1 covers x 200 to 300 and y 231 to 261, so both positions lie on it.
    gui07::injectMousePosition(250, 240);   // item 1
    gui07::injectMousePosition(252, 242);
    EXPECT_EQ(list->getSelection(), 1);
    gui07::injectMouseButtonDown(CEGUI::LeftButton);
    gui07::injectMouseButtonUp(CEGUI::LeftButton);
    EXPECT_EQ(g_clicks, 1);

    CEGUI::Window* item = list->getItem(2);
    // This handler is put on the item directly, past the list, to show that reset() clears the
    // item's events as a whole and not just the list's own.
    item->subscribeEvent("Custom", &countClick);
    list->reset();
    EXPECT_EQ(list->getSelection(), -1);
    item->fireEvent("Custom", *std::make_unique<CEGUI::WindowEventArgs>(item));
    gui07::injectMousePosition(250, 240);
    gui07::injectMouseButtonDown(CEGUI::LeftButton);
    gui07::injectMouseButtonUp(CEGUI::LeftButton);
    EXPECT_EQ(g_clicks, 1) << "no subscription survives a reset, also others' ones";
}


// A board that reports not ready until the test says so. Its values follow from the item index, so
// item 1 has rank 2, level 11 and 2000 xp, and is the user's own entry.
class FakeBoard : public LeaderboardSource {
public:
    bool ready() override { return isReady; }
    void entry(int32_t item, LeaderboardRow* row) override
    {
        row->rank = item + 1;
        row->level = 10 + item;
        row->xp = 1000 * (item + 1);
        row->nameUtf8 = item == 0 ? "J\xc3\xb6rg" : "Player";
        row->own = item == 1;
    }
    // There are three backgrounds, so the list under test may have at most three rows.
    Sprite* rowBackground(int32_t row) override { return &backgrounds[row]; }
    bool isReady = false;
    Sprite backgrounds[3];
};

TEST_F(ListboxTest, LeaderboardRowsWaitForTheCacheAndMarkTheOwnEntry)
{
    FakeBoard board;
    LeaderboardListbox::setSource(&board);
    LeaderboardListbox* box = makeList<LeaderboardListbox>(3, 2);
    // makeList() adds only the lobby's texts, so the leaderboard's own must be in place before the
    // first refresh.
    for (int32_t r = 0; r < 3; ++r)
        for (const char* suffix : {"__auto__rank", "__auto__id", "__auto__lvl", "__auto__xp"}) {
            CEGUI::Window* text = CEGUI::WindowManager::getSingleton().createWindow(
                "TestLook/Sprite", box->getRow(r)->getName() + suffix);
            box->getRow(r)->addChild(text);
        }
    box->refreshRows();
    EXPECT_EQ(IMenuState::getWindowText(box->getRow(0)->getChild("row0__auto__id")), u"") << "still downloading";

    board.isReady = true;
    box->refreshRows();
    EXPECT_EQ(IMenuState::getWindowText(box->getRow(0)->getChild("row0__auto__id")), u"J\u00f6rg");
    EXPECT_EQ(IMenuState::getWindowText(box->getRow(1)->getChild("row1__auto__xp")), u"2000");
    // Animation 0 marks the own row and 1 the others, including row 2, which has no entry.
    EXPECT_EQ(board.backgrounds[0].getAnimation(), 1);
    EXPECT_EQ(board.backgrounds[1].getAnimation(), 0) << "the local user's own row";
    EXPECT_EQ(board.backgrounds[2].getAnimation(), 1);
    EXPECT_TRUE(box->getRow(2)->isDisabled()) << "an empty row is disabled";
    EXPECT_EQ(IMenuState::getWindowText(box->getRow(2)->getChild("row2__auto__rank")), u"");
    // The board lives on this test's stack, so the static source must not outlive it.
    LeaderboardListbox::setSource(nullptr);
}

// Item 0 is the header, and item 3 has the title id -1, meaning no title. Any id but 238 gives
// "Quest" and its last digit, so item 1, with id 101, reads "Quest1".
class FakeQuests : public QuestSource {
public:
    bool hasHeader() override { return true; }
    void applyHeader(CEGUI::Window* row) override { header = row; }
    int32_t titleId(int32_t item) override { return item == 3 ? -1 : 100 + item; }
    int32_t counter(int32_t item) override { return item * 2; }
    bool isCounted(int32_t item) override { return item == 1; }
    int32_t profileStat0() override { return 0; }
    std::u16string text(int32_t, int32_t id) override { return id == 238 ? u"Found:" : u"Quest" + std::u16string(1, u'0' + id % 10); }
    CEGUI::Window* header = nullptr;
};

TEST_F(ListboxTest, QuestRowsStartWithTheHeaderAndCountCountedQuests)
{
    FakeQuests quests;
    QuestListbox::setSource(&quests);
    QuestListbox* box = makeList<QuestListbox>(3, 4);
    for (int32_t r = 0; r < 3; ++r) {
        CEGUI::Window* text = CEGUI::WindowManager::getSingleton().createWindow(
            "TestLook/Sprite", box->getRow(r)->getName() + "__auto__text");
        // Lets the pointer through to the row, whose hover the list listens to.
        text->setMousePassThroughEnabled(true);
        box->getRow(r)->addChild(text);
    }
    box->refreshRows();
    EXPECT_EQ(quests.header, box->getRow(0));
    EXPECT_EQ(IMenuState::getWindowText(box->getRow(1)->getChild("row1__auto__text")), u"Quest1") << "no icon: no counter";
    EXPECT_EQ(IMenuState::getWindowText(box->getRow(2)->getChild("row2__auto__text")), u"Quest2");
    box->subscribeRowHover();
    gui07::injectMousePosition(500, 340);   // row 2
    gui07::injectMousePosition(505, 345);
    EXPECT_EQ(box->getSelection(), 2);
    // No refreshRows() follows: the scroll itself must refill the rows, which puts item 3 into row
    // 2.
    box->select(3);   // scrolls by one: rows show items 1..3
    EXPECT_EQ(box->getScrollOffset(), 1);
    EXPECT_EQ(IMenuState::getWindowText(box->getRow(2)->getChild("row2__auto__text")), u"") << "no title";
    QuestListbox::setSource(nullptr);
}

} // namespace
} // namespace guitest
