// The artifact panel over real item windows: the roulette on a test clock, equipping through the
// profile slots, the ready state and the keys.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "BehaviourFixture.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Util.h"
#include "src/Saves/Profile.h"
#include "src/UI/qel_behaviours/QELArtifactPanel.h"
#include "src/UI/qel_behaviours/QELInventoryPanel.h"

using namespace behaviourtest;

namespace {

// Time in seconds as the panel sees it. It moves only when a test changes it, so the roulette can
// be followed without waiting.
double g_now = 100.0;
double testClock() { return g_now; }

// Artifact n is named "Art n", described "About n" (ids n and n + 15; group 3 falls back to 0).
void writeArtifactStrings()
{
    // The file holds the number of text units and of strings, then one 16-bit offset per string,
    // then the texts, each closed by a zero. Offsets count UTF-16 units, not bytes: "Art 0" takes
    // 6 with its zero, so the second string starts at 6.
    std::u16string units;
    std::vector<uint16_t> offsets;
    for (int32_t i = 0; i < 30; ++i) {
        // The first 15 are names and the next 15 descriptions: i = 7 gives "Art 7" and i = 22
        // gives "About 7".
        const std::string s = (i < 15 ? "Art " : "About ") + std::to_string(i % 15);
        offsets.push_back(static_cast<uint16_t>(units.size()));
        units += std::u16string(s.begin(), s.end());
        units += u'\0';
    }
    std::filesystem::create_directories("res/locales");
    std::ofstream out("res/locales/0.en", std::ios::binary);
    const int32_t header[2] = {static_cast<int32_t>(units.size()), 30};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(offsets.data()), static_cast<std::streamsize>(offsets.size() * 2));
    out.write(reinterpret_cast<const char*>(units.data()), static_cast<std::streamsize>(units.size() * 2));
}

// Player 0 has profile slot 2 and everyone else has none (-1). Sending ready does not touch
// netReady, so a test decides when the network confirms it.
class TestHost : public ArtifactPanelHost {
public:
    int32_t gameMode() const override { return mode; }
    int32_t getPlayerSlot(int32_t player) const override { return player == 0 ? 2 : -1; }
    bool networkReady(int32_t) const override { return netReady; }
    void sendReady(int32_t, bool flag) override { readySent.push_back(flag); }
    void sendProfile(int32_t slot) override { profilesSent.push_back(slot); }
    // The tests use 0 for the campaign, 1 for a local match and 2 for an online one.
    int32_t mode = 0;
    bool netReady = false;
    std::vector<bool> readySent;
    std::vector<int32_t> profilesSent;
};

class ArtifactPanelTest : public BehaviourTest {
protected:
    void SetUp() override
    {
        BehaviourTest::SetUp();
        bakeFont("testfont");   // window texts are bitmap texts of the GUI font
        // The strings must be on disk before Locale::load() below reads them.
        writeArtifactStrings();
        Locale::setInitialised();
        ASSERT_TRUE(Locale::load(0, 0));
        Profile::resetAll();
        // Stat 4 holds the equipped artifact. None is -1 and not 0, since 0 is an artifact itself.
        for (int32_t slot = 0; slot < 4; ++slot) Profile::setProfileStat(slot, 4, -1);
        QELArtifactPanel::setClock(&testClock);
        g_now = 100.0;
        auto& wm = CEGUI::WindowManager::getSingleton();
        list = wm.createWindow("DefaultWindow", "list");
        root->addChild(list);
        for (const char* w : {"count", "curName", "curDesc", "picture", "eqName"}) {
            windows[w] = wm.createWindow("DefaultWindow", w);
            root->addChild(windows[w]);
        }
        panel.setHost(&host);
    }

    void TearDown() override
    {
        // The panel keeps pointers to the windows, so it lets go of them before the base class
        // takes the GUI down.
        panel.clear();
        QELArtifactPanel::setClock(nullptr);
        Locale::clear();
        BehaviourTest::TearDown();
    }

    // List items "item<n>" whose text children name the given artifacts.
    void addItems(std::initializer_list<int32_t> artifacts)
    {
        // An item tells which artifact it stands for only through the text of its child, so the
        // strings must be loaded. Call this before build(), because createList() reads the items
        // already in the list. Numbering restarts at item0, so a second call for the same list
        // would repeat names.
        auto& wm = CEGUI::WindowManager::getSingleton();
        int32_t n = 0;
        for (int32_t a : artifacts) {
            const std::string name = "item" + std::to_string(n++);
            CEGUI::Window* item = wm.createWindow("DefaultWindow", name);
            CEGUI::Window* text = wm.createWindow("DefaultWindow", name + "__auto__text");
            item->addChild(text);
            IMenuState::setWindowText(text, QELArtifactPanel::artifactName(a));
            list->addChild(item);
        }
    }

    // The list is read first, then the windows that show the cursor and the equipped item are
    // attached, and keys are let in last. It plays player 0; a test that needs another player
    // calls activate() again.
    void build()
    {
        panel.createList(list, windows["count"]);
        panel.activate(0);
        panel.setCursorWindows(windows["curName"], windows["curDesc"], windows["picture"]);
        panel.setEquippedNameWindow(windows["eqName"]);
        panel.bindList();
        panel.setInputEnabled(true);
    }

    std::u16string text(const char* w) { return IMenuState::getWindowText(windows[w]); }
    void press(const char* input) { panel.onKeyDown(getMenuKeyCode(input)); }

    TestHost host;
    QELArtifactPanel panel;
    CEGUI::Window* list = nullptr;
    std::map<std::string, CEGUI::Window*> windows;
};

TEST_F(ArtifactPanelTest, TheRouletteFlipsFromTheCosmeticSequenceAndEndsOnTheDrawnArtifactAfterFourSeconds)
{
    build();
    // -1 asks the panel to draw the artifact itself. The draw happens here, before the roll, so
    // the result is known while the roulette still runs.
    panel.createCEGUI_RandomArtifactEntry("rand", -1, false);
    ASSERT_EQ(panel.getItemCount(), 1);
    const int32_t drawn = panel.getRandomArtifact();
    ASSERT_GE(drawn, 0);
    ASSERT_LT(drawn, 10);
    // The entry's name ends in the artifact number plus one: a drawn 4 gives "rand5" with the text
    // child "rand5__auto__text".
    CEGUI::Window* entryText = list->getChild("rand" + std::to_string(drawn + 1) + "/rand" + std::to_string(drawn + 1) + "__auto__text");
    // Taken after the draw and compared at the end: the flips must not advance the main random
    // sequence, neither its index nor its table.
    const RandomState before = getRandomState();

    panel.startRoll();
    EXPECT_TRUE(panel.isRolling());
    EXPECT_EQ(IMenuState::getWindowText(entryText), u"???");
    EXPECT_EQ(text("curName"), u"");
    EXPECT_FALSE(windows["picture"]->isVisible());
    // Nothing flips before 1.5 s; after it the shown artifact changes at most every 0.1 s.
    g_now += 1.0;
    panel.update();
    EXPECT_EQ(panel.getShownArtifact(), 0);
    int32_t flips = 0;
    for (int32_t i = 0; i < 20; ++i) {
        // A step just over the 0.1 s limit lets each update flip once. The fifth step is the first
        // past 101.5, so 16 of the 20 can flip and the check below leaves one to spare.
        g_now += 0.11;
        const int32_t shown = panel.getShownArtifact();
        panel.update();
        if (panel.getShownArtifact() != shown) ++flips;
        EXPECT_LT(panel.getShownArtifact(), 10);
    }
    EXPECT_GE(flips, 15);   // from 101.55 to 103.2
    // Keys and ready are ignored while it runs.
    press("Ready");
    EXPECT_FALSE(panel.isReady());

    // The roll began at 100, so this is just past its four seconds and does not depend on how the
    // exact limit is rounded.
    g_now = 104.01;
    panel.update();
    EXPECT_FALSE(panel.isRolling());
    EXPECT_EQ(panel.getShownArtifact(), drawn);
    EXPECT_EQ(IMenuState::getWindowText(entryText), QELArtifactPanel::artifactName(drawn));
    EXPECT_EQ(text("curName"), QELArtifactPanel::artifactName(drawn));
    EXPECT_TRUE(windows["picture"]->isVisible());

    const RandomState after = getRandomState();
    EXPECT_EQ(after.index, before.index);
    EXPECT_EQ(0, std::memcmp(after.mt, before.mt, sizeof after.mt));
}

// The cosmetic sequence has fixed points: from these seeds it settles on 0, 1 and 2 for good. The
// roulette must still flip (and return) when every draw repeats the shown artifact.
TEST_F(ArtifactPanelTest, TheRouletteKeepsFlippingWhenTheCosmeticSequenceIsStuck)
{
    build();
    panel.createCEGUI_RandomArtifactEntry("rand", -1, false);
    // Each pair is a seed and the value its sequence settles on. The clock is not reset between
    // rounds, so every roll has to count from its own start.
    for (const auto& [seed, stuck] : {std::pair{3458812733u, 0}, {2232237635u, 1}, {1274836067u, 2}}) {
        SCOPED_TRACE(seed);
        seedCheapRandom(seed);
        // 64 steps carry the sequence into its fixed point; the two equal draws after them confirm
        // that it has arrived.
        for (int32_t i = 0; i < 64; ++i) cheapRandomStep();
        ASSERT_EQ(cheapRandomStep(), stuck);
        ASSERT_EQ(cheapRandomStep(), stuck);

        panel.startRoll();
        g_now += 1.6;
        int32_t previous = panel.getShownArtifact();
        for (int32_t i = 0; i < 6; ++i) {
            panel.update();
            // If the roulette simply showed the draw, the second update at the latest would repeat
            // the stuck value and fail here.
            EXPECT_NE(panel.getShownArtifact(), previous);
            EXPECT_GE(panel.getShownArtifact(), 0);
            EXPECT_LT(panel.getShownArtifact(), 10);
            previous = panel.getShownArtifact();
            g_now += 0.11;
        }
        // Brings the clock to about 6.3 s after the start, well past the end of the roll.
        g_now += 4.0;
        panel.update();
        EXPECT_FALSE(panel.isRolling());
        EXPECT_EQ(panel.getShownArtifact(), panel.getRandomArtifact());
    }
}

// The game's item windows are list items, which show a selection only once made selectable.
TEST_F(ArtifactPanelTest, TheFinishedRouletteShowsItsEntrySelected)
{
    auto& factories = CEGUI::WindowFactoryManager::getSingleton();
    // Makes the panel's item type a real list item for this test. It has to be in place before the
    // entry is created, because the type is looked up at creation.
    factories.addWindowTypeAlias("artifacts/item", "CEGUI/HighlightItem");
    build();
    panel.createCEGUI_RandomArtifactEntry("rand", -1, false);
    auto* entry = dynamic_cast<CEGUI::ItemEntry*>(list->getChildAtIdx(0));
    ASSERT_NE(entry, nullptr);
    panel.startRoll();
    g_now += 4.5;
    panel.update();
    EXPECT_FALSE(panel.isRolling());
    EXPECT_TRUE(entry->isSelected());
    // The factory manager is shared, so an alias left behind would change the items of later
    // tests.
    factories.removeWindowTypeAlias("artifacts/item", "CEGUI/HighlightItem");
}

// A given artifact that is not animated skips the roll inside startRoll(), unlike the drawn one
// (-1) in the tests above, which rolls with the same flag.
TEST_F(ArtifactPanelTest, AGivenArtifactNotAnimatedShowsAtOnceAndAListWithItemsGetsNoEntry)
{
    build();
    panel.createCEGUI_RandomArtifactEntry("rand", 7, false);
    panel.startRoll();
    EXPECT_FALSE(panel.isRolling());
    EXPECT_EQ(panel.getShownArtifact(), 7);
    EXPECT_EQ(text("curName"), u"Art 7");
    EXPECT_EQ(text("curDesc"), u"About 7");

    QELArtifactPanel other;
    other.setHost(&host);
    addItems({3});
    other.createList(list, nullptr);
    other.createCEGUI_RandomArtifactEntry("rand2", 4, true);
    // The given artifact is still remembered, but nothing is shown because no entry was made.
    EXPECT_EQ(other.getShownArtifact(), -1);
    EXPECT_EQ(other.getRandomArtifact(), 4);
    // The name the entry would have had: "rand2" followed by 4 + 1.
    EXPECT_FALSE(list->isChild("rand25"));
}

TEST_F(ArtifactPanelTest, ConfirmSetsPendingThatOnlyAWritingApplyEquipsAndConfirmingTheEquippedOneTakesItOff)
{
    addItems({2, 5, 11});
    build();
    EXPECT_EQ(text("count"), u"3/10");

    press("MenuOkContinue");
    EXPECT_EQ(panel.getPendingArtifact(), 2);
    // Applying without writing leaves the profile as it was.
    panel.applyPending(false);
    EXPECT_EQ(Profile::getProfileStat(1, 4), -1);

    press("Down");
    press("MenuOkContinue");
    panel.applyPending(true);
    EXPECT_EQ(Profile::getProfileStat(1, 4), 5);   // the campaign writes slot 1
    sounds().clear();
    // applyPending() changes only the profile. The equipped index, the name window and the sound
    // follow in update(), which is why the sounds are cleared just before it.
    panel.update();
    // A position in the list and not an artifact number: 5 is the second of 2, 5 and 11.
    EXPECT_EQ(panel.getEquippedIndex(), 1);
    EXPECT_EQ(text("eqName"), u"Art 5");
    EXPECT_EQ(sounds(), std::vector<std::string>{"Orvix_SFX/UI/Menu_Select_Minor"});

    // Taking off needs no applyPending(): the slot is -1 right after the key.
    press("MenuOkContinue");
    EXPECT_EQ(Profile::getProfileStat(1, 4), -1);
    sounds().clear();
    panel.update();
    EXPECT_EQ(panel.getEquippedIndex(), -1);
    EXPECT_EQ(text("eqName"), u"");
    EXPECT_EQ(sounds(), std::vector<std::string>{"Orvix_SFX/UI/Menu_Back_Minor"});
}

TEST_F(ArtifactPanelTest, KeysMoveWithinTheListAndReadyFreezesItUntilCancelled)
{
    addItems({0, 1});
    build();
    sounds().clear();
    press("Down");
    press("Down");   // at the last item: no move, no sound
    EXPECT_EQ(panel.getListCursor(), 1);
    EXPECT_EQ(sounds().size(), 1u);
    press("Ready");
    EXPECT_TRUE(panel.isReady());
    // The cursor stays on 1 while ready; the same key moves it again after the cancel below.
    press("Up");
    EXPECT_EQ(panel.getListCursor(), 1);
    press("MenuCancelBack");
    EXPECT_FALSE(panel.isReady());
    press("Up");
    EXPECT_EQ(panel.getListCursor(), 0);

    panel.setInputEnabled(false);
    press("Down");
    EXPECT_EQ(panel.getListCursor(), 0);
}

TEST_F(ArtifactPanelTest, OnlineTheMatchSlotIsWrittenAndSentAndReadyFollowsTheNetwork)
{
    host.mode = 2;
    addItems({4});
    build();
    // Online the total is 15, where the campaign counts 10.
    EXPECT_EQ(text("count"), u"1/15");
    press("MenuOkContinue");
    panel.applyPending(true);
    // Slot 2 is what the host gives for player 0; the campaign's slot 1 stays empty.
    EXPECT_EQ(Profile::getProfileStat(2, 4), 4);
    EXPECT_EQ(Profile::getProfileStat(1, 4), -1);
    EXPECT_EQ(host.profilesSent, std::vector<int32_t>{2});

    // Only sends the wish. The panel becomes ready in update(), once the host reports it.
    panel.setReady(true);
    EXPECT_EQ(host.readySent, std::vector<bool>{true});
    EXPECT_FALSE(panel.isReady());
    host.netReady = true;
    panel.update();
    EXPECT_TRUE(panel.isReady());
}

TEST_F(ArtifactPanelTest, InALocalMatchEquippingFallsBackOnSlotOneButTakingOffSkipsAPlayerWithoutASlot)
{
    host.mode = 1;
    addItems({6});
    build();
    panel.activate(1);   // no hero-select slot
    press("MenuOkContinue");
    panel.applyPending(true);
    // Slot 2 belongs to player 0. Player 1 has none, so the same artifact also goes to slot 1.
    EXPECT_EQ(Profile::getProfileStat(2, 4), 6);
    EXPECT_EQ(Profile::getProfileStat(1, 4), 6);
    EXPECT_TRUE(host.profilesSent.empty());   // offline: nothing sent
    press("MenuOkContinue");
    EXPECT_EQ(Profile::getProfileStat(2, 4), -1);
    // Taking off has no such fallback, so slot 1 keeps 6 while slot 2 is emptied.
    EXPECT_EQ(Profile::getProfileStat(1, 4), 6);
}

}  // namespace
