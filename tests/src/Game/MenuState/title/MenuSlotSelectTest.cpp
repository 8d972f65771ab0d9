// The save-slot screen's step machine over the real save data and backup queue (an in-memory save
// service): what the slots show, loading a saved slot from the title's mode, starting a new game in a
// free slot, and saving over a used slot only after the question.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/InputMapping/InputActions.h"
#include "foundation/Locale/ILocale.h"
#include "src/Saves/Backup.h"
#include "tests/fixtures/EmptyStateStack.h"
#include "tests/fixtures/HeadlessShell.h"
#include "tests/src/Game/MenuState/SampleMenuData.h"
#include "src/Game/MenuState/versus/GameSetup.h"
#include "src/Game/MenuState/common/MenuPolling.h"
#include "src/Game/MenuState/common/MenuPromptState.h"
#include "src/Game/MenuState/title/MenuSlotSelect.h"
#include "src/Game/MenuState/title/MenuTitleState.h"
#include "tests/src/Saves/SavesFixture.h"

namespace {

using twtest::QuietCover;

std::map<std::string, bool> g_pressed;
bool testPressed(const char* action) { return g_pressed[action]; }
bool noPointer(float*, float*) { return false; }
int g_newGames = 0, g_prologues = 0;

class SlotSelectTest : public savestest::SavesTest {
protected:
    void SetUp() override
    {
        SavesTest::SetUp();
        BgEffect::setCoverFactory([]() -> BgEffectCover* { return new QuietCover(); });
        ASSERT_TRUE(BgEffect::init());
        MenuPolling::setInputReader(&testPressed, &noPointer);
        g_pressed.clear();
        g_newGames = g_prologues = 0;
        MenuSlotSelect::services().startNewGame = [] { ++g_newGames; };
        MenuSlotSelect::services().continuePrologue = [] { ++g_prologues; };
        MenuSlotSelect::lastSaveSlot = -1;
    }
    void TearDown() override
    {
        MenuSlotSelect::services() = {};
        Locale::clear();
        MenuPolling::setInputReader(nullptr, nullptr);
        BgEffect::shutdown();
        BgEffect::setCoverFactory(nullptr);
        SavesTest::TearDown();
    }

    // Saves the running campaign's state into a slot the way a finished save leaves it.
    void saveSlot(int32_t slot, int32_t campaign, uint32_t seconds, int32_t heroLevel)
    {
        // A fresh game of its own, beside the slots already stored.
        resetSaveData();
        if (world.service.files.count("GAME.SAV")) {
            loadGlobalInfo(0);
            pump();
        }
        SaveData::setCurrentSlot(slot);
        SaveData::startCampaignBlock(campaign, 1);
        SaveData::setSlotSummaryCampaignBits(campaign);
        SaveData::addPlayTime(campaign, static_cast<int32_t>(seconds));
        SaveData::block(campaign)[SaveLayout::HERO + 3] = static_cast<uint8_t>(heroLevel);
        SaveData::updateBlockChecksum(campaign);
        SaveData::refreshSlotSummary(0);
        SaveData::saveToCurrentSlot();
        SaveData::storeGlobalInfo(0);
        pump();
    }

    // Enter and the frames until the screen is built (no user check in the way).
    void open(MenuSlotSelect& screen, int32_t mode)
    {
        screen.setMode(mode);
        screen.enter();
        screen.update(0.02f);
        ASSERT_EQ(screen.step, MenuSlotSelect::IDLE);
    }
    void frames(MenuSlotSelect& screen, int count)
    {
        for (int i = 0; i < count; ++i) {
            world.clock += 0.05;
            Backup::update(0.05f);
            BgEffect::update(0.05f);
            screen.update(0.05f);
        }
    }
    // The player's focus on a slot (the slot buttons need the GUI to be walked to).
    void focus(MenuSlotSelect& screen, int32_t slot)
    {
        screen.navigation.setFocusIndex(slot, 0);
        screen.update(0.02f);
    }
    void press(MenuSlotSelect& screen, const char* action)
    {
        g_pressed[action] = true;
        screen.update(0.02f);
        g_pressed.clear();
    }
};

TEST_F(SlotSelectTest, SlotsShowTheirLastCampaignOrTheFreeCaptionOfTheirMode)
{
    savestest::DataDir data;
    compileSampleStrings(0);
    Locale::setInitialised();
    ASSERT_TRUE(Locale::load(0, 0));
    saveSlot(3, 0, 60, 0);
    saveSlot(1, 3, 3725, 4);
    struct Case {
        int32_t mode;
        std::u16string freeCaption;
    };
    // Loading offers a new game in a free slot; saving only says that it is empty.
    for (const Case& c : {Case{1, u"Empty slot: start a new game"}, Case{0, u"Empty slot"}, Case{2, u"Empty slot"}}) {
        MenuSlotSelect screen;
        open(screen, c.mode);
        EXPECT_EQ(screen.usedSlots, (std::vector<int32_t>{1, 3})) << c.mode;
        const MenuSlotSelect::SlotView& used = screen.views[1];
        EXPECT_TRUE(used.used);
        EXPECT_EQ(used.playTime, u"001:02:05");
        EXPECT_EQ(used.level, u"5");
        EXPECT_EQ(used.portraitAnimation, 3);
        EXPECT_EQ(used.emblemAnimation, 2);
        // The prologue shows as campaign 1 does.
        EXPECT_EQ(screen.views[3].portraitAnimation, 2);
        EXPECT_EQ(screen.views[3].emblemAnimation, 0);
        EXPECT_EQ(screen.views[0].portraitAnimation, 8);
        EXPECT_TRUE(screen.views[0].nameShown) << c.mode;
        EXPECT_EQ(screen.views[0].heroName, c.freeCaption) << c.mode;
        screen.exit();
    }
}

TEST_F(SlotSelectTest, LoadingASavedPrologueSlotRestoresItAndContinuesOnTheMap)
{
    saveSlot(2, 0, 500, 2);
    const std::vector<uint8_t> stored = world.service.files["SAVE2.SAV"];
    ASSERT_FALSE(stored.empty());
    resetSaveData();
    SaveData::setCurrentSlot(0);
    loadGlobalInfo(0);
    pump();
    ASSERT_EQ(SaveData::getBlockPlayTime(0), 0);

    // The title's new game opens the slots (in mode 1) once there is saved progress.
    MenuSlotSelect screen;
    static MenuSlotSelect* s_screen = &screen;
    MenuTitleState::services().slotSelect = []() -> GameState* {
        s_screen->setMode(1);
        return s_screen;
    };
    screen.setMode(0);
    {
        MenuTitleState title;
        title.update(0.02f);   // the first frame settles the screen
        title.navigation().setFocusIndex(0, 0);
        title.navigation().setActivated(true, 0);
        title.update(0.02f);
        EXPECT_EQ(title.pendingAction, 0) << "no prologue over saved progress";
    }
    MenuTitleState::services() = {};
    ASSERT_EQ(screen.getMode(), 1);
    open(screen, 1);
    focus(screen, 2);
    ASSERT_EQ(screen.selectedSlot, 2);
    press(screen, "MenuOkContinue");
    EXPECT_EQ(screen.step, MenuSlotSelect::LOADING);
    frames(screen, 40);

    EXPECT_EQ(screen.step, MenuSlotSelect::IDLE);
    EXPECT_EQ(g_prologues, 1);
    EXPECT_EQ(g_newGames, 0);
    EXPECT_TRUE(screen.noProgress);
    EXPECT_EQ(SaveData::getCurrentSlot(), 2);
    EXPECT_EQ(SaveData::getBlockPlayTime(0), 500);
    EXPECT_TRUE(gameSetup().campaignBattleFlag);
    EXPECT_EQ(MenuSlotSelect::lastSaveSlot, 2);
}

TEST_F(SlotSelectTest, AFailedLoadTellsThePadSlotOfThePadZeroUser)
{
    MenuSlotSelect screen;
    open(screen, 0);
    MenuPromptState prompt;
    setPopupInstances(&prompt, nullptr, nullptr);
    resetPadSlots();
    setPadInSlot(2, 0);   // pad 0 signed in on the third slot
    Backup::setSaveError(1);
    screen.step = MenuSlotSelect::LOAD_FAILED;
    screen.update(0.02f);
    EXPECT_TRUE(prompt.isOpen());
    EXPECT_EQ(prompt.getController(), 2);
    twtest::emptyStateStack();
    setPopupInstances(nullptr, nullptr, nullptr);
    Backup::setSaveError(0);
    resetPadSlots();
    screen.exit();
}

TEST_F(SlotSelectTest, AFreeSlotStartsANewGameThatClearsThatSlotOnly)
{
    saveSlot(0, 0, 100, 1);
    MenuSlotSelect screen;
    open(screen, 1);
    focus(screen, 1);
    ASSERT_EQ(screen.selectedSlot, 1);
    press(screen, "MenuOkContinue");
    EXPECT_EQ(screen.step, MenuSlotSelect::NEW_GAME);
    EXPECT_TRUE(screen.freshInSlot);
    frames(screen, 20);
    EXPECT_EQ(g_newGames, 1);
    EXPECT_EQ(SaveData::getCurrentSlot(), 1);
    EXPECT_FALSE(SaveData::isSlotFree(0));

    // "NewGame" starts one without choosing a slot; in the saving modes it does nothing.
    MenuSlotSelect saving;
    open(saving, 0);
    press(saving, "NewGame");
    EXPECT_EQ(saving.step, MenuSlotSelect::IDLE);
}

TEST_F(SlotSelectTest, SavingOverAUsedSlotAsksFirstAndAFreeSlotSavesAtOnce)
{
    saveSlot(0, 0, 100, 1);
    Profile::setAdventureProfileStat(0, 0);
    MenuSlotSelect screen;
    open(screen, 0);
    screen.confirm();
    EXPECT_EQ(screen.step, MenuSlotSelect::OVERWRITE_QUESTION);
    EXPECT_EQ(world.service.writes, 2);   // the slot and the global information of the set-up
    screen.exit();

    open(screen, 2);
    focus(screen, 1);
    press(screen, "MenuOkContinue");
    EXPECT_EQ(screen.step, MenuSlotSelect::SAVING);
    pump();
    ASSERT_EQ(world.service.files.count("SAVE1.SAV"), 1u);
    // A chapter's end unlocks the next campaign.
    EXPECT_TRUE(SaveData::isCampaignUsed(1));
    EXPECT_EQ(MenuSlotSelect::lastSaveSlot, 1);
}

} // namespace
