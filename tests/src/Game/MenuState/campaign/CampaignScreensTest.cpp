// The campaign's screens over the sample data's own layouts, binding files and look, driven through
// the real state stack with scripted inputs: the reward popup, the dwelling's purchase, the pause
// menu's rows and sub-screens, the battle summary's closing hand-over, the campaign selection, and
// the bookend and credits interludes.
#include "tests/src/Game/MenuState/SampleMenuData.h"
#include "tests/src/Game/MenuState/AdventureMapHandle.h"
#include "GuiData.h"
#include "tests/src/Game/MenuState/PopupFixture.h"
#include "tests/foundation/Presentation/PresentationFixture.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "tests/src/Game/MenuState/ScriptGlobalsFixture.h"
#include "foundation/BgEffect.h"
#include "foundation/Locale/ILocale.h"
#include "src/Game/BookendState.h"
#include "src/Game/MenuState/campaign/CampaignScreens.h"
#include "src/Game/CompleteState.h"
#include "src/Game/MenuState/adventure/MenuAdvPause.h"
#include "src/Game/MenuState/campaign/MenuCampaignSelect.h"
#include "src/Game/MenuState/adventure/MenuDwellingState.h"
#include "src/Game/MenuState/campaign/MenuSummaryState.h"
#include "src/Game/MenuState/common/QELEventListener.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"
#include "foundation/Managers/MusicDirector.h"
#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/Sprite.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "foundation/Services/OnlineStatsRecords.h"
#include "foundation/Services/PlayerLeaderboardStats.h"
#include "src/Saves/Profile.h"
#include "src/Saves/SaveData.h"
#include "src/Script/Script.h"
#include "guirenderer/VorneWidgets.h"

#include <cctype>
#include <filesystem>
#include <fstream>

namespace popuptest {
namespace {

ScriptedInput* g_input = nullptr;

class CampaignScreenTest : public PopupTest {
public:
    // The sample screens' texts (the summary's captions of five unit boxes among them) take more
    // glyphs than the drawing tests' small pool.
    uint32_t quadCapacity() const override { return QuadMeshPool::CAPACITY; }
    void SetUp() override
    {
        PopupTest::SetUp();
        bakeFont("testfont");   // the fixture GUI's default font names the bitmap font
        g_input = &input;
        MenuPolling::setInputReader([](const char* action) { return g_input && g_input->pressed(action); },
                                    nullptr);
        std::string error;
        ASSERT_TRUE(guidata::generate(std::string(TW_SOURCE_DIR) + "/tools/gui_data/src", "res/menus",
                                      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", &error))
            << error;
        copySampleMenuScreens();
        {
            GuiLock lock;
            gui07::createScheme("taharezlook.scheme", true);
        }
        BgEffect::setCoverFactory([]() -> BgEffectCover* { return new QuietCover; });
        ASSERT_TRUE(BgEffect::init());
        Profile::resetModuleForTests();
        loadCommonScriptGlobals();
        writeFirstCampaignScript();
        GameStateMachine::push(&map);
        frame();
    }
    // The data of these tests holds campaign 1's script and no other campaign's, named in lower
    // case as the data build names its files.
    static void writeFirstCampaignScript()
    {
        const ScriptAssembly script = assembleScript("function main\n    return\nend\n");
        ASSERT_TRUE(script.ok) << script.error;
        std::filesystem::create_directories("res/system");
        std::string name = Script::campaignScriptPath(1);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(script.bytes.data()), static_cast<std::streamsize>(script.bytes.size()));
        ASSERT_TRUE(Script::campaignScriptExists(1));
        ASSERT_FALSE(Script::campaignScriptExists(2));
    }
    void TearDown() override
    {
        PopupTest::TearDown();
        MenuPolling::setInputReader(nullptr, nullptr);
        g_input = nullptr;
        BgEffect::shutdown();
        BgEffect::setCoverFactory(nullptr);
        Profile::resetModuleForTests();
        Locale::clear();
        gameMode = 0;
    }
    // The summary entered with the arrows' picture, which its binding file puts on every arrow window.
    void openSummary(MenuSummaryState& summary)
    {
        presentationtest::writeTexture("res/sprites/menu_common/sprite_arrows_summary/sprite.dds", 64, 32);
        Profile::setProfileStat(1, 0, 2);
        GameStateMachine::push(&summary);
        step();
    }
    void step(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            BgEffect::update(0.016f);
            frame();
        }
    }
    // The options menu on the stack and the credits it opens over it.
    void openCreditsFromOptions(CreditsState& credits, PlainState& options)
    {
        GameStateMachine::push(&options);
        step();
        CreditsState::setFromOptions(true);
        credits.setup(&options);
        GameStateMachine::push(&credits);
    }
    // A named input this frame, both as the GUI key and as the game input the screens poll.
    void press(const char* action)
    {
        input.down.insert(action);
        keyPress(action);
        step();
    }
    // The screen over the map, built and on top.
    void showCampaignSelect(MenuCampaignSelect& select)
    {
        GameStateMachine::push(&select);
        step(3);
        ASSERT_TRUE(GameStateMachine::isTop(&select));
    }
    // Enter chooses the focused campaign; the campaign itself is not started here.
    void enterChoosesAndLeaves(MenuCampaignSelect& select, int32_t campaign)
    {
        keyPress("MenuOkContinue");
        step();
        EXPECT_EQ(select.chosenCampaign(), campaign);
        GameStateMachine::pop();
        step();
    }
    std::string textOf(CEGUI::Window* window)
    {
        const std::u16string text = IMenuState::getWindowText(window);
        return std::string(text.begin(), text.end());
    }

    PlainState map;
};

// ---- the reward popup ----

TEST_F(CampaignScreenTest, ResourcePopupShowsTheAmountsAppliesThemAndClosesOnConfirm)
{
    CompleteState popup;
    setPopupInstances(&prompt, &critical, &popup);
    Profile::setAdventureProfileStat(9, 40);
    Profile::setAdventureProfileStat(10, 3);
    popup.setup(CompleteState::RESOURCES_GAINED, 100, 0, 7);
    GameStateMachine::push(&popup);
    step();
    ASSERT_TRUE(GameStateMachine::isTop(&popup));
    {
        GuiLock lock;
        EXPECT_EQ(textOf(gui07::findChild(popup.popupRoot(), "resource_Gold")), "100");
        EXPECT_EQ(textOf(gui07::findChild(popup.popupRoot(), "resource_Gem")), "7");
    }
    EXPECT_EQ(Profile::getAdventureProfileStat(9), 140);
    EXPECT_EQ(Profile::getAdventureProfileStat(11), 7);
    press("MenuOkContinue");
    step();
    EXPECT_TRUE(GameStateMachine::isTop(&map));

    // A loss larger than the stock leaves nothing, never a negative amount.
    popup.setup(CompleteState::RESOURCES_LOST, 500, 1, 0);
    GameStateMachine::push(&popup);
    step();
    EXPECT_EQ(Profile::getAdventureProfileStat(9), 0);
    EXPECT_EQ(Profile::getAdventureProfileStat(10), 2);
    press("MenuCancelBack");
    step();
    EXPECT_TRUE(GameStateMachine::isTop(&map));
    setPopupInstances(&prompt, &critical, nullptr);
}

// A resource reward over the map (the prologue's "Resources received: Gold 105") shows the new gold
// on the map's HUD while the popup is still up, not only from the next area on.
TEST_F(CampaignScreenTest, ResourcePopupOverTheMapShowsTheNewGoldOnTheMapsHudAtOnce)
{
    AdventureMapHandle mapState;
    Profile::setAdventureProfileStat(9, 0);
    mapState.buildHudOverTheProfile();
    ASSERT_EQ(mapState.hudGold(), "0");
    CompleteState popup;
    setPopupInstances(&prompt, &critical, &popup);
    popup.setup(CompleteState::RESOURCES_GAINED, 105, 0, 0);
    GameStateMachine::push(&popup);
    step();
    ASSERT_TRUE(GameStateMachine::isTop(&popup));
    EXPECT_EQ(mapState.hudGold(), "105");
    press("MenuOkContinue");
    step();
    EXPECT_TRUE(GameStateMachine::isTop(&map));
    EXPECT_EQ(mapState.hudGold(), "105");
    setPopupInstances(&prompt, &critical, nullptr);
}

// Once the rewards of a won campaign battle are taken, the battle's return is over: the map answers
// its nodes again (a return left standing refused every node from then on) and its music comes back.
TEST_F(CampaignScreenTest, RewardsAfterAWonCampaignBattleEndItsReturnAndBringTheMapsMusicBack)
{
    AdventureMapHandle mapState;   // the map the battle returns to; the plain state stands for it on the stack
    CompleteState popup;
    setPopupInstances(&prompt, &critical, &popup);
    campaignSessionFlag = 1;
    MusicDirector::playVictory();
    mapState.setBattleReturn(true);
    popup.setup(CompleteState::RESOURCES_GAINED, 300, 1, 0);
    GameStateMachine::push(&popup);
    step();
    EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_VICTORY) << "the victory plays over the popup";
    press("MenuOkContinue");
    step();
    ASSERT_TRUE(GameStateMachine::isTop(&map));
    EXPECT_FALSE(mapState.battleReturn());
    EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_MAP_MUSIC);
    EXPECT_EQ(MusicDirector::currentCue(), "Default") << "a track of the map's pool follows";

    // A resource node's popup on the map, outside a battle's return, leaves the music alone.
    MusicDirector::playVictory();
    popup.setup(CompleteState::RESOURCES_GAINED, 10, 0, 0);
    GameStateMachine::push(&popup);
    step();
    press("MenuOkContinue");
    step();
    EXPECT_EQ(MusicDirector::getState(), MusicDirector::STATE_VICTORY);

    MusicDirector::reset();
    campaignSessionFlag = 0;
    setPopupInstances(&prompt, &critical, nullptr);
}

// A message box's one answer, the button made from its hint line, stands under the middle of the box
// (the row of answers ends at the hint's right end: the one button stands a margin left of the
// middle), in the first box shown as in the next ones.
TEST_F(CampaignScreenTest, MessageBoxAnswerStandsCentredFromTheFirstBoxOn)
{
    std::filesystem::copy_file(std::string(TW_SOURCE_DIR) + "/tools/gui_data/src/layouts/messages_popup.layout",
                               "res/menus/layouts/messages_popup.layout",
                               std::filesystem::copy_options::overwrite_existing);
    compileSampleStrings(0);
    Locale::setInitialised();
    ASSERT_TRUE(Locale::load(0, 0));
    CompleteState popup;
    setPopupInstances(&prompt, &critical, &popup);
    for (int shown = 1; shown <= 2; ++shown) {
        SCOPED_TRACE(shown);
        popup.setup(CompleteState::MESSAGE_OK, 537);
        GameStateMachine::push(&popup);
        step();
        ASSERT_TRUE(GameStateMachine::isTop(&popup));
        {
            GuiLock lock;
            CEGUI::Window* root = popup.popupRoot();
            CEGUI::Window* answer = nullptr;
            for (size_t i = 0; i < root->getChildCount(); ++i)
                if (root->getChildAtIdx(i)->getType() == "clickableButton") answer = root->getChildAtIdx(i);
            ASSERT_NE(answer, nullptr);
            const CEGUI::Rectf box = gui07::findChild(root, "messagepopup_frame")->getUnclippedOuterRect().get();
            const CEGUI::Rectf button = answer->getUnclippedOuterRect().get();
            EXPECT_NEAR((button.left() + button.right()) / 2, (box.left() + box.right()) / 2, button.getWidth() / 5);
            EXPECT_GT(button.top(), box.top());
            EXPECT_LT(button.bottom(), box.bottom());
        }
        press("MenuOkContinue");
        step();
        ASSERT_TRUE(GameStateMachine::isTop(&map));
    }
    setPopupInstances(&prompt, &critical, nullptr);
    Locale::clear();
}

TEST_F(CampaignScreenTest, UnitOfferAsksThenPlacesTheUnitInTheFirstFreeEliteSlot)
{
    CompleteState popup;
    Profile::setProfileStat(1, 14, 6);   // the first elite slot holds a giant already
    Profile::setProfileStat(1, 17, -1);
    Profile::setAdventureProfileStat(4, 5);
    Profile::setAdventureProfileStat(23, 2);

    // A type already in an elite slot is only shown.
    popup.setup(CompleteState::UNIT_OFFER, 6, 2);
    EXPECT_EQ(popup.getType(), CompleteState::UNIT_INFO);

    popup.setup(CompleteState::UNIT_OFFER, 4, 3);
    ASSERT_EQ(popup.getType(), CompleteState::UNIT_OFFER);
    GameStateMachine::push(&popup);
    step();
    ASSERT_TRUE(GameStateMachine::isTop(&popup));
    EXPECT_FALSE(popup.onQuestionPage());
    press("MenuOkContinue");
    ASSERT_TRUE(popup.onQuestionPage()) << "the first confirm turns to the question";
    press("MenuOkContinue");   // yes is focused
    step();
    EXPECT_TRUE(GameStateMachine::isTop(&map));
    EXPECT_EQ(Profile::getProfileStat(1, 17), 4);
    EXPECT_EQ(Profile::getProfileStat(1, 19), 5) << "the slot's count is the adventure's stock of the type";
    EXPECT_EQ(Profile::getProfileStat(1, 18), 2) << "the type's elite value";
}

TEST(CompleteStateRules, ArtifactPicturesAndEliteValues)
{
    EXPECT_EQ(CompleteState::artifactSpriteIndex(12, 3), 581);
    EXPECT_EQ(CompleteState::artifactAnimation(12), 2);
    EXPECT_EQ(CompleteState::artifactSpriteIndex(4, 0), 587);
    EXPECT_EQ(CompleteState::artifactSpriteIndex(4, 4), 590);
    EXPECT_EQ(CompleteState::eliteUnitValueStat(5), 29);
    EXPECT_EQ(CompleteState::eliteUnitValueStat(8), 29);
    EXPECT_EQ(CompleteState::eliteUnitValueStat(2), 0);
}

// ---- the dwelling ----

TEST_F(CampaignScreenTest, DwellingPurchaseTakesThePriceAndAnnouncesTheUnits)
{
    CompleteState popup;
    setPopupInstances(&prompt, &critical, &popup);
    MenuDwellingState dwelling;
    Profile::setAdventureProfileStat(9, 500);
    Profile::setAdventureProfileStat(10, 10);
    Profile::setAdventureProfileStat(11, 0);

    for (const int32_t expectedKind : {CompleteState::UNIT_OFFER, CompleteState::UNIT_INFO}) {
        const int32_t ownedBefore = Profile::getAdventureProfileStat(3);
        dwelling.setDwelling(2, 3);   // 100 gold and 2 ore a unit in the sample binding
        GameStateMachine::push(&dwelling);
        step();
        ASSERT_TRUE(GameStateMachine::isTop(&dwelling));
        ASSERT_EQ(dwelling.purchase().goldCost, 100);
        ASSERT_EQ(dwelling.purchase().quantity, 1);
        press("Up");
        press("Right");
        press("Down");
        press("Up");
        EXPECT_EQ(dwelling.purchase().quantity, 3);
        {
            GuiLock lock;
            EXPECT_EQ(textOf(dwelling.find("dwelling_CostGold")), "300");
            EXPECT_EQ(textOf(dwelling.find("dwelling_BuyAmount")), "3");
        }
        if (expectedKind == CompleteState::UNIT_OFFER) {
            // A no keeps the screen and its quantity.
            press("MenuOkContinue");
            ASSERT_TRUE(dwelling.isConfirming());
            step(3);
            press("Right");
            press("MenuOkContinue");
            step();
            EXPECT_TRUE(GameStateMachine::isTop(&dwelling));
            EXPECT_EQ(Profile::getAdventureProfileStat(9), 500);
            EXPECT_EQ(dwelling.purchase().quantity, 3);
        }
        press("MenuOkContinue");
        step(3);
        press("Left");             // the question opens on no
        press("MenuOkContinue");
        step();
        ASSERT_TRUE(GameStateMachine::isTop(&popup));
        EXPECT_EQ(popup.getType(), expectedKind);
        EXPECT_EQ(Profile::getAdventureProfileStat(3), ownedBefore + 3);
        press("MenuOkContinue");
        press("MenuOkContinue");
        step();
        while (GameStateMachine::depth() > 1) GameStateMachine::pop();
        Profile::setAdventureProfileStat(9, 500);
        Profile::setAdventureProfileStat(10, 10);
    }
    EXPECT_EQ(Profile::getAdventureProfileStat(3), 6);
    setPopupInstances(&prompt, &critical, nullptr);
}

// ---- the pause menu ----

TEST_F(CampaignScreenTest, PauseClosesUpItsRowsWhenTheSaveItemIsHidden)
{
    MenuAdvPause pause;
    gameMode = 1;   // neither the adventure nor a campaign battle: no save item
    GameStateMachine::push(&pause);
    step();
    ASSERT_TRUE(GameStateMachine::isTop(&pause));
    CEGUI::UVector2 resumeAt, optionsAt, saveAt;
    {
        GuiLock lock;
        EXPECT_FALSE(pause.item(MenuAdvPause::SAVE)->isVisible());
        resumeAt = pause.item(MenuAdvPause::RESUME)->getPosition();
        optionsAt = pause.item(MenuAdvPause::OPTIONS)->getPosition();
    }
    EXPECT_GT(optionsAt.d_y.d_offset, resumeAt.d_y.d_offset);
    EXPECT_EQ(pause.menuNavigation().size(), 5);
    press("MenuCancelBack");
    step();
    EXPECT_TRUE(GameStateMachine::isTop(&map));

    // With the save item shown, every item keeps the place the layout gives it.
    gameMode = 0;
    Profile::setProfileStat(0, 25, 1);
    GameStateMachine::push(&pause);
    step();
    {
        GuiLock lock;
        EXPECT_TRUE(pause.item(MenuAdvPause::SAVE)->isVisible());
        saveAt = pause.item(MenuAdvPause::SAVE)->getPosition();
        EXPECT_EQ(saveAt.d_y.d_offset, optionsAt.d_y.d_offset) << "the save item holds the second place";
        EXPECT_GT(pause.item(MenuAdvPause::OPTIONS)->getPosition().d_y.d_offset, saveAt.d_y.d_offset);
    }
    EXPECT_EQ(pause.menuNavigation().size(), 6);
    GameStateMachine::pop();
}

TEST(PauseStatistics, ShowTheRecordWithoutTheOwnRunningBattleAsADisconnection)
{
    struct Case {
        int32_t rank, started, finished;
        bool ownRunningBattle;
        const char16_t* rankText;
        const char16_t* disconnects;
    };
    const std::u16string rankLabel = Locale::getString(0, 483) + u": ";
    const Case cases[] = {
        {7, 5, 2, false, u"7", u"3"},
        {7, 5, 2, true, u"7", u"2"},   // the running battle was counted as begun
        {0, 2, 2, true, nullptr, u"0"},   // no rank; nothing to take off stays 0
    };
    for (const Case& c : cases) {
        PlayerLeaderboardStats record;
        record.setRank(c.rank);
        record.addVictories(4);
        record.addDefeats(9);
        record.addWinStreak(3);
        record.matchStarted(c.started);
        record.matchFinished(c.finished);
        const auto texts = MenuAdvPause::statisticTexts(record, c.ownRunningBattle);
        EXPECT_EQ(texts[0], c.rankText ? rankLabel + c.rankText : u"-");
        EXPECT_EQ(texts[1], u"4");
        EXPECT_EQ(texts[2], u"9");
        EXPECT_EQ(texts[3], c.disconnects);
        EXPECT_EQ(texts[4], u"3");
    }
}

TEST_F(CampaignScreenTest, PauseExitAsksAndOnlyAYesGoesToTheTitle)
{
    compileSampleStrings(0);
    Locale::setInitialised();
    ASSERT_TRUE(Locale::load(0, 0));
    MenuAdvPause pause;
    PlainState title;
    MenuAdvPause::subScreens().title = &title;
    GameStateMachine::push(&pause);
    step();
    for (int i = 0; i < 5; ++i) press("Down");
    press("MenuOkContinue");
    EXPECT_TRUE(pause.isQuestionPending());
    EXPECT_EQ(pause.currentQuestion(), MenuAdvPause::TEXT_EXIT);
    // No adventure under the menu: there is no unsaved progress to warn of.
    EXPECT_EQ(pause.currentQuestionText(), u"Do you really want to quit?");
    step(3);
    ASSERT_TRUE(GameStateMachine::isTop(&prompt));
    press("MenuOkContinue");
    step();
    ASSERT_TRUE(pause.isQuitting());
    for (int i = 0; i < 200 && !GameStateMachine::isTop(&title); ++i) step();
    EXPECT_TRUE(GameStateMachine::isTop(&title));
    EXPECT_EQ(GameStateMachine::depth(), 1);
    MenuAdvPause::subScreens().title = nullptr;
}

// The pointer leaving an item that holds the input takes its lit face away (the GUI's own button
// code); the item keeps the focus, and the menu lights it again on its next frame.
TEST_F(CampaignScreenTest, PauseKeepsItsFocusedItemLit)
{
    MenuAdvPause pause;
    GameStateMachine::push(&pause);
    step(2);
    press("Down");
    step();
    auto* focused = dynamic_cast<CEGUI::VorneButton*>(pause.menuNavigation().getFocusedItem(0));
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused->isHovering());
    {
        GuiLock lock;
        focused->unhighlight();
    }
    step();
    EXPECT_TRUE(focused->isHovering()) << "the focused item is lit again";
    EXPECT_EQ(pause.menuNavigation().getFocusedItem(0), focused);
    GameStateMachine::pop();
    step();
}

TEST_F(CampaignScreenTest, PauseExitWarnsOfLostProgressOnlyOnAnUnsavedAdventure)
{
    const struct {
        bool adventure, saved;
        int32_t text;
    } cases[] = {{true, false, MenuAdvPause::TEXT_EXIT},
                 {true, true, MenuAdvPause::TEXT_QUIT},
                 {false, false, MenuAdvPause::TEXT_QUIT},
                 {false, true, MenuAdvPause::TEXT_QUIT}};
    for (const auto& c : cases)
        EXPECT_EQ(MenuAdvPause::exitQuestionText(c.adventure, c.saved), c.text) << c.adventure << c.saved;
}

// Keys pressed quickly around the battle's pause ask for it again while it still loads or is
// already up: the menu is stacked once.
TEST_F(CampaignScreenTest, ASecondPauseRequestWhileThePauseIsComingIsDropped)
{
    createPauseScreen(nullptr);
    openPauseMenu(0, false);
    openPauseMenu(1, true);
    step(2);
    EXPECT_EQ(GameStateMachine::depth(), 2);
    EXPECT_TRUE(GameStateMachine::isTop(pauseScreen()));
    EXPECT_FALSE(pauseScreen()->isOnlineLayout()) << "the second request changed nothing";
    openPauseMenu(0, false);
    step();
    EXPECT_EQ(GameStateMachine::depth(), 2);
    GameStateMachine::pop();
    step();
    forgetPauseScreen(nullptr);
}

TEST_F(CampaignScreenTest, PauseExitInAMultiplayerGameGoesToTheOnlineMenu)
{
    MenuAdvPause pause;
    PlainState title, online;
    MenuAdvPause::subScreens().title = &title;
    MenuAdvPause::subScreens().online = &online;
    gameMode = 2;
    GameStateMachine::push(&pause);
    step();
    for (int i = 0; i < 4; ++i) press("Down");   // no save item online: exit is the fifth
    press("MenuOkContinue");
    ASSERT_EQ(pause.currentQuestion(), MenuAdvPause::TEXT_EXIT);
    step(3);
    ASSERT_TRUE(GameStateMachine::isTop(&prompt));
    press("MenuOkContinue");
    step();
    ASSERT_TRUE(pause.isQuitting());
    for (int i = 0; i < 200 && GameStateMachine::depth() > 1; ++i) step();
    EXPECT_TRUE(GameStateMachine::isTop(&online));
    EXPECT_EQ(GameStateMachine::depth(), 1);
    EXPECT_FALSE(pause.isQuitting());
    MenuAdvPause::subScreens().title = nullptr;
    MenuAdvPause::subScreens().online = nullptr;
}

TEST(PauseQuitStatistics, AnEarlyQuitClosesTheMatchALateOneEndsTheStreak)
{
    struct Case {
        bool started;
        float elapsed;
        int32_t finished, streak;
    };
    const Case cases[] = {
        {true, 60.0f, 1, 4},     // closed: no disconnection
        {true, 180.5f, 0, 0},    // the streak ends
        {true, 180.0f, 0, 4},    // exactly the limit: neither
        {false, 60.0f, 0, 4},    // no match began: nothing was counted
        {false, 900.0f, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        OnlineStatsRecords records;
        PlayerLeaderboardStats& local = records.getEntry(0, 0);
        local.setWinStreak(4);
        local.matchStarted(1);
        MenuAdvPause::settleQuitStatistics(records, c.started, c.elapsed);
        EXPECT_EQ(records.localRecord().getMatchesFinished(), c.finished);
        EXPECT_EQ(records.localRecord().getWinStreak(), c.streak);
        EXPECT_EQ(records.localRecord().hasFlags(PlayerLeaderboardStats::FLAG_MATCH_RUNNING), c.finished == 0);
    }
}

TEST_F(CampaignScreenTest, PauseGivesTheInputBackToTheItemThatOpenedASubScreen)
{
    MenuAdvPause pause;
    PlainState leaderboard;
    MenuAdvPause::subScreens().leaderboard = &leaderboard;
    GameStateMachine::push(&pause);
    step();
    for (int i = 0; i < 2; ++i) press("Down");   // resume, options, leaderboard (no save item)
    press("MenuOkContinue");
    ASSERT_TRUE(GameStateMachine::isTop(&leaderboard));
    GameStateMachine::pop();
    pause.returnFromSubScreen();
    step();
    {
        GuiLock lock;
        CEGUI::GUIContext& context = CEGUI::System::getSingleton().getDefaultGUIContext();
        EXPECT_EQ(context.getInputCaptureWindow(), pause.item(MenuAdvPause::LEADERBOARD));
    }
    GameStateMachine::pop();
    MenuAdvPause::subScreens().leaderboard = nullptr;
}

// ---- the battle summary ----

TEST_F(CampaignScreenTest, SummaryOfAWonMapBattleSkipsToTheEndAndHandsOutTheRewards)
{
    CompleteState popup;
    setPopupInstances(&prompt, &critical, &popup);
    MenuSummaryState summary;
    PlainState battle;
    Profile::setProfileStat(1, 0, 2);
    Profile::setProfileStat(1, 8, 0);
    Profile::setProfileStat(0, 1, 3);
    Profile::setProfileStat(0, 22, -1);
    Script::setGlobal(74, 1);
    Script::setGlobal(75, -1);
    battleResultLife = 50;
    GameStateMachine::push(&battle);
    step();
    MenuSummaryState::setAdventureMap(&map);
    MenuSummaryState::setReturnState(&map);
    GameStateMachine::pop();
    // A battle leaves no GUI sheet.
    CEGUI::Window* sheet = nullptr;
    {
        GuiLock lock;
        sheet = gui07::setGUISheet(nullptr);
    }
    GameStateMachine::push(&summary);
    step();
    ASSERT_TRUE(GameStateMachine::isTop(&summary));
    EXPECT_NE(textOf(summary.window("HeroLevel")), "");

    // Each continue finishes a stretch of the count-up, then the closing slide and fade follow.
    for (int i = 0; i < 400 && GameStateMachine::isTop(&summary); ++i) {
        if (i % 20 == 0) summary.pressContinue();
        step();
    }
    EXPECT_FALSE(GameStateMachine::isTop(&summary));
    // The opponent's profile gives the rewards of its level (3): 300-400 gold, 1-2 ore, 0-2 gems.
    ASSERT_EQ(Profile::getProfileStat(0, 1), 3);
    EXPECT_GE(Script::getGlobal(67), 300);
    EXPECT_LE(Script::getGlobal(67), 400);
    EXPECT_GE(Script::getGlobal(68), 1);
    EXPECT_LE(Script::getGlobal(68), 2);
    EXPECT_LE(Script::getGlobal(69), 2);
    EXPECT_EQ(MenuSummaryState::getReturnState(), nullptr);
    EXPECT_TRUE(GameStateMachine::isTop(&popup)) << "the reward popup over the map";
    EXPECT_EQ(GameStateMachine::stateAt(0), &map);
    // The battle had no sheet, and none is given back: the hidden summary is no sheet for the
    // screens after it to show again when they close.
    EXPECT_EQ(popup.getSavedSheet(), nullptr);
    {
        GuiLock lock;
        gui07::setGUISheet(sheet);
    }
    setPopupInstances(&prompt, &critical, nullptr);
    MenuSummaryState::setAdventureMap(nullptr);
    battleResultLife = -1;
}

TEST_F(CampaignScreenTest, SummaryPopupPlaysItsArrowAndPulsesItsNumber)
{
    MenuSummaryState summary;
    openSummary(summary);
    ASSERT_TRUE(GameStateMachine::isTop(&summary));
    // Only the hero's life grows, by five.
    SummaryHeroShown hero;
    hero.xp = 10;
    hero.maxXp = 100;
    hero.life = 40;
    SummaryHeroTarget target;
    target.xp = 10;
    target.threshold = 100;
    target.life = 45;
    summary.countUp().start(hero, {}, target, {}, {});
    // Every arrow has its picture, hidden until its popup.
    for (const char* name : {"ArrowHeroLV", "ArrowHeroHP", "ArrowHeroDefense", "ArrowHeroGroup", "ArrowCore1", "ArrowElite2",
                             "QtyElite1", "Core2_box__auto__atkArrow", "Sp1_box__auto__absArrow"}) {
        Sprite* sprite = IMenuState::findWindowSprite(summary.window(name));
        ASSERT_NE(sprite, nullptr) << name << " has no picture";
        EXPECT_FALSE(sprite->isVisible()) << name;
    }
    Sprite* arrow = IMenuState::findWindowSprite(summary.window("ArrowHeroHP"));
    BitmapText* life = IMenuState::findWindowText(summary.window("HeroMaxHp"));
    bool arrowPlayed = false;
    float largest = 1.0f;
    for (int i = 0; i < 240; ++i) {
        BgEffect::update(SummaryCountUp::kTick);
        summary.update(SummaryCountUp::kTick);
        arrowPlayed = arrowPlayed || (arrow->isVisible() && arrow->getAnimation() == 3);
        if (BitmapText* now = IMenuState::findWindowText(summary.window("HeroMaxHp"))) {
            life = now;
            largest = std::max(largest, life->getScale());
        }
    }
    EXPECT_TRUE(arrowPlayed);
    EXPECT_EQ(textOf(summary.window("heroHPnum")), "+5");
    // The life number swelled to half again its size and came back.
    EXPECT_FLOAT_EQ(largest, 1.5f);
    ASSERT_NE(life, nullptr);
    EXPECT_FLOAT_EQ(life->getScale(), 1.0f);
    GameStateMachine::pop();
    step();
}

// A unit box slides in with its arrows down; the attack that grew brings up its arrow playing the
// units' animation.
TEST_F(CampaignScreenTest, SummaryUnitBoxComesUpWithItsArrowsDownAndTheGrownStatsArrowPlays)
{
    MenuSummaryState summary;
    openSummary(summary);
    ASSERT_TRUE(GameStateMachine::isTop(&summary));
    SummaryHeroShown hero;
    hero.xp = 10;
    hero.maxXp = 100;
    SummaryHeroTarget heroTarget;
    heroTarget.xp = 10;
    heroTarget.threshold = 100;
    std::array<SummaryUnitShown, 5> boxes{};
    boxes[0].xp = 20;
    boxes[0].maxXp = 100;
    boxes[0].atk = 10;
    boxes[0].abs = 4;
    std::array<SummaryCoreTarget, 3> cores{};
    cores[0].xp = 20;
    cores[0].threshold = 100;
    cores[0].atk = 12;
    cores[0].abs = 4;
    cores[0].type = 0;
    summary.countUp().start(hero, boxes, heroTarget, cores, {});
    Sprite* atk = IMenuState::findWindowSprite(summary.window("Core1_box__auto__atkArrow"));
    Sprite* abs = IMenuState::findWindowSprite(summary.window("Core1_box__auto__absArrow"));
    ASSERT_TRUE(atk && abs);
    bool boxShown = false, absShown = false, atkPlayed = false;
    for (int i = 0; i < 600 && !atkPlayed; ++i) {
        BgEffect::update(SummaryCountUp::kTick);
        summary.update(SummaryCountUp::kTick);
        GuiLock lock;
        boxShown = boxShown || summary.window("Core1_box")->isVisible();
        absShown = absShown || abs->isVisible();
        atkPlayed = atk->isVisible() && atk->getAnimation() == 4;
    }
    EXPECT_TRUE(boxShown);
    EXPECT_TRUE(atkPlayed) << "the attack's arrow did not come up playing the units' animation";
    EXPECT_FALSE(absShown) << "the strength, which did not grow, showed its arrow";
    GameStateMachine::pop();
    step();
}

// ---- the campaign selection ----

TEST_F(CampaignScreenTest, CampaignSelectionEnablesOnlyOpenCampaignsAndGoesBackToTheTitle)
{
    PlainState title;
    MenuCampaignSelect::setTitleState(&title);
    MenuCampaignSelect select;
    showCampaignSelect(select);
    // With nothing open the first row is focused and no button takes the focus.
    EXPECT_EQ(select.focusedRow(), 0);
    {
        GuiLock lock;
        for (int32_t row = 0; row < CAMPAIGN_ROWS; ++row) {
            ASSERT_NE(select.button(row), nullptr) << row;
            EXPECT_TRUE(select.button(row)->isDisabled()) << row;
        }
        EXPECT_FALSE(select.rowWindow(4, MenuCampaignSelect::QUEST)->isVisible());
    }
    press("MenuCancelBack");
    for (int i = 0; i < 100 && !GameStateMachine::isTop(&title); ++i) step();
    EXPECT_TRUE(GameStateMachine::isTop(&title));
    MenuCampaignSelect::setTitleState(nullptr);
}

// A loaded save goes from the save-slot screen (whose own root took the keys) straight to the
// campaign selection, with no click in between: Enter, which reaches the screen as a GUI key only,
// starts the focused campaign at once.
TEST_F(CampaignScreenTest, CampaignSelectionAfterALoadTakesEnterWithoutAClick)
{
    resetSaveData();
    SaveData::setSlotSummaryCampaignBits(1);
    PlainState slots;
    {
        GuiLock lock;
        CEGUI::Window* slotRoot = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "slots");
        screen->addChild(slotRoot);
        slotRoot->activate();
    }
    GameStateMachine::push(&slots);
    step();
    MenuCampaignSelect select;
    GameStateMachine::change(&select);
    step(3);
    ASSERT_TRUE(GameStateMachine::isTop(&select));
    ASSERT_EQ(select.focusedRow(), 0);
    {
        GuiLock lock;
        ASSERT_TRUE(select.button(0) && !select.button(0)->isDisabled());
    }
    enterChoosesAndLeaves(select, 1);
    resetSaveData();
}

// The first chapter's end opens campaign 2, whose script the data does not hold: its card stays
// locked, and the cursor starts on the chapter's own card, which shows the chapter's level and
// play time, so that Enter goes on with the chapter rather than into an empty map.
TEST_F(CampaignScreenTest, CampaignSelectionKeepsACampaignWithoutAScriptLocked)
{
    resetSaveData();
    SaveData::setSlotSummaryCampaignBits(1);
    SaveData::setSlotSummaryCampaignBits(2);
    SaveData::addPlayTime(1, 605);
    MenuCampaignSelect select;
    showCampaignSelect(select);
    EXPECT_EQ(select.focusedRow(), 0);
    {
        GuiLock lock;
        ASSERT_TRUE(select.button(0) && select.button(1));
        EXPECT_FALSE(select.button(0)->isDisabled());
        EXPECT_TRUE(select.button(1)->isDisabled());
        EXPECT_TRUE(select.rowWindow(1, MenuCampaignSelect::LOCK)->isVisible());
        EXPECT_FALSE(select.rowWindow(1, MenuCampaignSelect::UNLOCKED)->isVisible());
        EXPECT_TRUE(select.rowWindow(0, MenuCampaignSelect::TIME)->isVisible());
    }
    EXPECT_EQ(textOf(select.rowWindow(0, MenuCampaignSelect::TIME)), "000:10:05");
    EXPECT_EQ(textOf(select.rowWindow(0, MenuCampaignSelect::LEVEL)), "LV 1");
    EXPECT_EQ(textOf(select.rowWindow(1, MenuCampaignSelect::PROGRESS)), "Not started");
    enterChoosesAndLeaves(select, 1);
    resetSaveData();
}

// ---- the bookend and the credits ----

TEST_F(CampaignScreenTest, BookendWaitsForContinueThenChangesToTheNextState)
{
    BookendState bookend;
    PlainState next;
    bookend.setup(-1, -1, 120, &next, 999, -1, -1, false);
    EXPECT_EQ(bookend.picture(), BookendState::FALLBACK_PICTURE) << "a picture outside the table shows 172";
    GameStateMachine::push(&bookend);
    step(80);
    ASSERT_TRUE(GameStateMachine::isTop(&bookend));
    EXPECT_GT(bookend.activeValue(), 0);
    EXPECT_EQ(bookend.titleText(), nullptr);
    bookend.navigation().setActivated(true, 0);
    step();
    EXPECT_EQ(bookend.activeValue(), 0);
    for (int i = 0; i < 200 && !GameStateMachine::isTop(&next); ++i) step();
    EXPECT_TRUE(GameStateMachine::isTop(&next));
}

TEST_F(CampaignScreenTest, CreditsFromTheOptionsEndSoonAfterBack)
{
    CreditsState credits;
    PlainState options;
    openCreditsFromOptions(credits, options);
    step(60);
    ASSERT_TRUE(GameStateMachine::isTop(&credits));
    EXPECT_FALSE(credits.logoShown());
    press("MenuCancelBack");
    for (int i = 0; i < 40 && GameStateMachine::isTop(&credits); ++i) step();
    EXPECT_TRUE(GameStateMachine::isTop(&options)) << "within half a second of a back input";
}

TEST_F(CampaignScreenTest, CreditsRunByAScriptEndOnTheirNextState)
{
    CreditsState credits;
    PlainState title;
    CreditsState::setFromOptions(false);
    credits.setup(&title);
    GameStateMachine::push(&credits);
    for (int i = 0; i < 1000 && !GameStateMachine::isTop(&title); ++i) step();
    EXPECT_TRUE(GameStateMachine::isTop(&title));
    EXPECT_EQ(GameStateMachine::depth(), 1) << "the credits change the whole stack";
}

TEST_F(CampaignScreenTest, AWonCampaignBattleEndsInTheSummaryOthersAreLeftToTheirMenus)
{
    createSummaryScreen(nullptr);
    PlainState battle;
    GameStateMachine::push(&battle);
    step();
    EXPECT_FALSE(leaveCampaignBattle(1)) << "a versus battle's end is not the campaign's";
    EXPECT_TRUE(GameStateMachine::isTop(&battle));
    EXPECT_TRUE(leaveCampaignBattle(2));
    step();
    EXPECT_TRUE(GameStateMachine::isTop(summaryScreen()));
    EXPECT_EQ(GameStateMachine::depth(), 2) << "the summary took the battle's place over the map";
    GameStateMachine::pop();
    forgetSummaryScreen(nullptr);
}

// The sample credits as a player meets them from the options: every page can be read in the two
// seconds it stays, and the hint line's one button, which ends the credits, offers nothing else.
TEST_F(CampaignScreenTest, SampleCreditsPagesCanBeReadAndTheirHintOnlyLeadsBack)
{
    for (int32_t file : {0, CreditsState::CREDITS_FILE}) compileSampleStrings(file);
    Locale::setInitialised();
    ASSERT_TRUE(Locale::load(0, 0));
    CreditsState credits;
    PlainState options;
    openCreditsFromOptions(credits, options);
    step();
    ASSERT_GT(credits.pageCount(), 0);
    for (int32_t page = 0; page < credits.pageCount(); ++page) {
        const std::u16string text = Locale::getString(CreditsState::CREDITS_GROUP, page);
        int words = 0;
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] > u' ' && (i == 0 || text[i - 1] <= u' ')) ++words;
        EXPECT_LE(words, 8) << "page " << page << " holds too much to read in two seconds";
    }
    CEGUI::Window* info = credits.getRootWindow() ? credits.getRootWindow()->getChildRecursive("credits_infos") : nullptr;
    ASSERT_NE(info, nullptr);
    const std::vector<std::u16string> choices =
        ClickableOverlayManager::instance()->splitChoices(IMenuState::getWindowText(info));
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_NE(choices[0].find(u"back"), std::u16string::npos);
    EXPECT_EQ(choices[0].find(u"choose"), std::u16string::npos) << "nothing can be chosen here";
    GameStateMachine::pop();
    step();
}

TEST_F(CampaignScreenTest, CreditsRunByAScriptCannotBeSkipped)
{
    CreditsState credits;
    PlainState next;
    CreditsState::setFromOptions(false);
    credits.setup(&next);
    GameStateMachine::push(&credits);
    step(30);
    press("MenuCancelBack");
    step(40);
    EXPECT_TRUE(GameStateMachine::isTop(&credits)) << "a back input changes nothing";
    // Off the stack while it exists: its exit gives back its windows' attachments.
    GameStateMachine::pop();
}

} // namespace
} // namespace popuptest
