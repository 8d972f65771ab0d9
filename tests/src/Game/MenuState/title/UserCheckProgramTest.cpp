// The start press's user check as the program plugs it in: the real check state and its ports over
// the save data, the backup queue and an in-memory platform store, the real prompt and message
// popups on the state stack, frame by frame; then the title's new game over what the check read.
#include <algorithm>
#include <cstring>
#include <memory>

#include "tests/src/Game/MenuState/PopupFixture.h"
#include "tests/src/Game/MenuState/SampleMenuData.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Startup/StartupSequence.h"
#include "guirenderer/VorneWidgets.h"
#include "src/Engine.h"
#include "src/Game/Boot/TitleStates.h"
#include "src/Game/CompleteState.h"
#include "src/Game/MenuState/title/MenuSlotSelect.h"
#include "src/Game/MenuState/title/MenuTitleState.h"
#include "src/Game/MenuState/online/OnlineMatchmaking.h"
#include "src/Game/MenuState/common/QELEventListener.h"
#include "src/Game/MenuState/title/UserCheckProgram.h"
#include "tests/fixtures/EmptyStateStack.h"
#include "tests/src/Saves/SavesFixture.h"

namespace popuptest {
namespace {

using Bytes = std::vector<uint8_t>;

// A "GAME.SAV" as the game writes it: one 132-byte record, the byte sum of bytes 4.. at 0, the tag
// "GIFILE" at 4, and per slot an 8-byte summary from byte 100 whose first 4 bytes are the play time.
Bytes globalInfoFile(int32_t slot, uint32_t playSeconds, bool damaged = false)
{
    Bytes record(132, 0);
    std::memcpy(record.data() + 4, "GIFILE", 7);
    storeU32(record.data() + 100 + 8 * slot, playSeconds);
    uint32_t sum = 0;
    for (size_t i = 4; i < record.size(); ++i) sum += record[i];
    storeU32(record.data(), damaged ? sum + 1 : sum);
    return record;
}

// A "SAVE<n>.SAV" that reads back whole, campaign 0 played for the given seconds.
Bytes wholeSlotFile(uint32_t playSeconds) { return savestest::wholeSlotFile({{0, playSeconds}}); }

// One that does not: a byte of a block changed after its checksum was taken.
Bytes damagedSlotFile()
{
    Bytes file = wholeSlotFile(600);
    file[SaveLayout::FILE_HEADER_SIZE + SaveLayout::BLOCK_SIZE + 40] ^= 0x10;
    return file;
}

int g_slotScreens = 0;

// The save-slot screen's check, pushed as the screen pushes it.
GameState* pushSlotScreenCheck()
{
    GameState* check = MenuSlotSelect::services().userCheck ? MenuSlotSelect::services().userCheck() : nullptr;
    if (check) IEngine::published()->pushState(check);
    return check;
}

class UserCheckProgramTest : public PopupTest {
public:
    void SetUp() override
    {
        PopupTest::SetUp();
        bakeFont("testfont");   // the message popup's text is bitmap text in the GUI's default font
        {
            // The prompt's acknowledge hint becomes a clickable item.
            GuiLock lock;
            CEGUI::WindowFactoryManager::getSingleton().addFalagardWindowMapping(
                "clickableButton", CEGUI::VorneButton::WidgetTypeName, "TestLook/Button", "Falagard/EquipButton");
        }
        compileSampleStrings(0);
        Locale::setInitialised();
        ASSERT_TRUE(Locale::load(0, 0));
        BgEffect::setCoverFactory([]() -> BgEffectCover* { return new QuietCover; });
        ASSERT_TRUE(BgEffect::init());
        IEngine::publish(&application);
        setSaveHooks(&world);
        Backup::shutdown();
        Profile::resetModuleForTests();
        Backup::setSaveError(0);
        Backup::setPromptState(0);
        // The prompt and the message popup share the popup layout: the prompt takes this GUI's copy
        // first, as the program's first popup does.
        ASSERT_NE(popupLayoutRoot(), nullptr);
        message = std::make_unique<CompleteState>();
        setPopupInstances(&prompt, &critical, message.get());
        installUserCheck();
        // The start-up loader's step: fresh profiles and save buffers.
        ASSERT_NE(Startup::modules().resetProfiles, nullptr);
        Startup::modules().resetProfiles();
        createUserCheckState(nullptr);
        userCheckState()->engine = &application;
        g_slotScreens = 0;
    }
    void TearDown() override
    {
        twtest::emptyStateStack();
        forgetUserCheckState(nullptr);
        introServices().startUserCheck = nullptr;
        MenuSlotSelect::services() = {};
        MenuTitleState::services() = {};
        QELEventListener::services().isGlobalInfoRequested = nullptr;
        onlineMatchmaking().services().pushUserCheck = nullptr;
        onlineMatchmaking().services().userCheckActive = nullptr;
        Startup::modules().resetProfiles = nullptr;
        Engine::services().updateBackupQueue = nullptr;
        Engine::services().isSaveBusy = nullptr;
        message.reset();
        Backup::shutdown();
        setSaveHooks(nullptr);
        if (IEngine::published() == &application) IEngine::publish(nullptr);
        BgEffect::shutdown();
        BgEffect::setCoverFactory(nullptr);
        Locale::clear();
        PopupTest::TearDown();
    }

    // What the top popup shows: "message <id>" or "prompt <id>" by the text of the sample strings.
    std::string topPopup()
    {
        const int32_t depth = GameStateMachine::depth();
        GameState* top = depth > 0 ? GameStateMachine::stateAt(depth - 1) : nullptr;
        std::u16string text;
        std::string kind;
        if (top == message.get()) {
            kind = "message ";
            GuiLock lock;
            CEGUI::Window* root = message->popupRoot();
            CEGUI::Window* window = root ? root->getChildRecursive("messagepopup_text") : nullptr;
            text = window ? IMenuState::getWindowText(window) : u"";
        } else if (top == &prompt) {
            kind = "prompt ";
            text = prompt.getText();
        } else {
            return "";
        }
        for (int32_t id : {771, 733, 737, 384})
            if (!text.empty() && text == Locale::getString(0, id)) return kind + std::to_string(id);
        return kind + Locale::toUtf8(text);
    }

    // The intro's start press and the frames of the program (backup queue, fade, states) until the
    // check has left the stack; every prompt is acknowledged once it shows, a save's critical
    // message the frame after. The popups in the order they showed, and how long the message stayed.
    std::vector<std::string> startPress() { return runCheck(introServices().startUserCheck); }

    std::vector<std::string> runCheck(GameState* (*startCheck)())
    {
        std::vector<std::string> shown;
        if (!startCheck) return {"no check plugged in"};
        GameState* check = startCheck();
        size_t critical = world.popups.size();
        for (int i = 0; i < 3000 && application.isStateActive(check); ++i) {
            if (critical < world.popups.size()) {
                shown.push_back("critical " + std::to_string(world.popups[critical++].text));
                world.closePopup();
            }
            if (GameStateMachine::isTop(&prompt) && prompt.isRevealed()) input.down = {"MenuOkContinue"};
            Engine::services().updateBackupQueue(0.016f);
            BgEffect::update(0.016f);
            frame();
            const std::string now = topPopup();
            if (now.rfind("message", 0) == 0) messageSeconds += 0.016f;
            if (!now.empty() && (shown.empty() || shown.back() != now)) shown.push_back(now);
        }
        if (application.isStateActive(check)) shown.push_back("the check never ended");
        return shown;
    }

    // The title's new game, the title alone off the stack as its own tests drive it: true when it
    // went for the prologue, false when it opened the save slots.
    bool newGameStartsThePrologue()
    {
        IEngine::publish(nullptr);
        MenuTitleState::services().slotSelect = []() -> GameState* {
            ++g_slotScreens;
            return nullptr;
        };
        MenuTitleState title;
        title.update(0.02f);   // the first frame settles the screen
        title.navigation().setFocusIndex(0, 0);
        title.navigation().setActivated(true, 0);
        title.update(0.02f);
        EXPECT_EQ(title.pendingAction == 1, g_slotScreens == 0) << "the prologue or the slots, never both";
        return title.pendingAction == 1;
    }

    twtest::HeadlessApplication application;
    savestest::FakeWorld world;
    std::unique_ptr<CompleteState> message;
    float messageSeconds = 0.0f;
};

struct StartCase {
    const char* name;
    std::map<std::string, Bytes> store;
    std::vector<std::string> popups;
    bool prologue;
    // The slot the check must list afterwards with this play time (0: listed as free).
    int32_t slot = 2;
    uint32_t playTime = 500;
};

class StartPress : public UserCheckProgramTest, public testing::WithParamInterface<StartCase> {};

TEST_P(StartPress, ReadsTheStoredProgressOrMakesItAndNewGameFollowsIt)
{
    const StartCase& c = GetParam();
    world.service.files = c.store;
    EXPECT_EQ(startPress(), c.popups);
    if (std::find(c.popups.begin(), c.popups.end(), "message 771") != c.popups.end()) {
        EXPECT_GE(messageSeconds, 3.0f) << "the saving message stays at least 3 seconds";
    }
    // Whatever was found, a good progress file is in the store afterwards.
    ASSERT_EQ(world.service.files.count("GAME.SAV"), 1u);
    const Bytes stored = world.service.files["GAME.SAV"];
    ASSERT_EQ(stored.size(), 132u);
    uint32_t sum = 0;
    for (size_t i = 4; i < stored.size(); ++i) sum += stored[i];
    EXPECT_EQ(loadU32(stored.data()), sum);
    EXPECT_EQ(SaveData::getSlotPlayTime(c.slot), c.playTime);
    EXPECT_EQ(SaveData::isSlotFree(c.slot), c.playTime == 0);
    // What was listed is what the store keeps for the next start.
    EXPECT_EQ(loadU32(stored.data() + SaveLayout::GI_SUMMARIES + 8 * c.slot), c.playTime);
    EXPECT_EQ(newGameStartsThePrologue(), c.prologue);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, StartPress,
    testing::Values(StartCase{"FirstRun", {}, {"message 771", "prompt 733"}, true, 2, 0},
                    StartCase{"SavedProgress", {{"GAME.SAV", globalInfoFile(2, 500)}, {"SAVE2.SAV", Bytes(36060, 0)}}, {}, false},
                    StartCase{"DamagedProgressFile", {{"GAME.SAV", globalInfoFile(2, 500, true)}}, {"prompt 384"}, true, 2, 0},
                    // A slot save that cannot be read is told of and kept; the slot shows as free.
                    StartCase{"DamagedSlotsWithoutTheProgressFile", {{"SAVE1.SAV", Bytes(36060, 0)}}, {"prompt 737", "critical 653"}, true, 1, 0},
                    StartCase{"DamagedSlotTheProgressFileCountsFree",
                              {{"GAME.SAV", globalInfoFile(2, 500)}, {"SAVE0.SAV", damagedSlotFile()}}, {"critical 653"}, false, 0, 0},
                    // Whole slot saves are never lost with the progress file: their summaries are
                    // made again from them, whether the file is missing, damaged, or was not yet
                    // written when the program was killed after a slot save.
                    StartCase{"WholeSlotWithoutTheProgressFile", {{"SAVE1.SAV", wholeSlotFile(321)}}, {"prompt 737"}, false, 1, 321},
                    StartCase{"WholeSlotBesideADamagedProgressFile",
                              {{"GAME.SAV", globalInfoFile(2, 500, true)}, {"SAVE0.SAV", wholeSlotFile(77)}},
                              {"prompt 384"}, false, 0, 77},
                    StartCase{"WholeSlotTheProgressFileCountsFree",
                              {{"GAME.SAV", globalInfoFile(2, 500)}, {"SAVE2.SAV", Bytes(36060, 0)}, {"SAVE3.SAV", wholeSlotFile(45)}},
                              {}, false, 3, 45}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// A damaged slot save is told of once a run: the save-slot screen's check after the start press's
// says nothing more, and neither touches the file; the next run tells of it again.
TEST_F(UserCheckProgramTest, ADamagedSlotSaveIsToldOfOnceARunAndKept)
{
    world.service.files = {{"GAME.SAV", globalInfoFile(2, 500)}, {"SAVE3.SAV", damagedSlotFile()}};
    EXPECT_EQ(startPress(), std::vector<std::string>{"critical 653"});
    EXPECT_FALSE(SaveData::hasSaveError()) << "the confirmed report is cleared";
    EXPECT_EQ(runCheck(&pushSlotScreenCheck), std::vector<std::string>{});
    EXPECT_TRUE(SaveData::isSlotFree(3));
    EXPECT_EQ(world.service.files["SAVE3.SAV"], damagedSlotFile());
    forgetUserCheckState(nullptr);
    createUserCheckState(nullptr);
    userCheckState()->engine = &application;
    EXPECT_EQ(startPress(), std::vector<std::string>{"critical 653"});
}

// A store that takes no file (full, or failing) on the first run: the save's message shows once,
// the title follows with the fresh data in memory, and the next save tries the store again. So
// also when the progress file was damaged and its replacement cannot be written.
struct FullStoreCase {
    const char* name;
    std::map<std::string, Bytes> store;
    int32_t writeResult;
    std::vector<std::string> popups;
};

class FullStore : public UserCheckProgramTest, public testing::WithParamInterface<FullStoreCase> {};

TEST_P(FullStore, AFullStoreOnTheFirstRunSaysSoOnceAndTheTitleFollows)
{
    const FullStoreCase& c = GetParam();
    world.service.files = c.store;
    world.service.failWritesWith = c.writeResult;
    EXPECT_EQ(startPress(), c.popups);
    EXPECT_FALSE(SaveData::hasSaveError()) << "the confirmed message is cleared";
    EXPECT_EQ(world.service.files, c.store) << "nothing was written";
    EXPECT_TRUE(newGameStartsThePrologue());

    // The store has room again: the next save stores the progress.
    world.service.failWritesWith = 0;
    SaveData::storeGlobalInfo(0);
    for (int i = 0; i < 400 && SaveData::isBusy(); ++i) Engine::services().updateBackupQueue(0.016f);
    EXPECT_FALSE(SaveData::hasSaveError());
    ASSERT_EQ(world.service.files.count("GAME.SAV"), 1u);
    EXPECT_EQ(world.service.files["GAME.SAV"].size(), 132u);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, FullStore,
    testing::Values(FullStoreCase{"NoRoom", {}, SAVELOAD_NO_ROOM, {"message 771", "critical 691"}},
                    FullStoreCase{"WriteFailed", {}, SAVELOAD_WRITE_FAILED, {"message 771", "critical 650"}},
                    FullStoreCase{"NoRoomToReplaceADamagedProgressFile", {{"GAME.SAV", globalInfoFile(2, 500, true)}},
                                  SAVELOAD_NO_ROOM, {"prompt 384", "critical 691"}}),
    [](const testing::TestParamInfo<FullStoreCase>& info) { return std::string(info.param.name); });

// The save-slot screen runs the same check before it shows; a check that passed lets it build.
TEST_F(UserCheckProgramTest, TheSlotScreenChecksTheUserFirst)
{
    world.service.files = {{"GAME.SAV", globalInfoFile(1, 90)}};
    GameState* check = MenuSlotSelect::services().userCheck();
    ASSERT_NE(check, nullptr);
    ASSERT_EQ(check, userCheckState());
    application.pushState(check);
    for (int i = 0; i < 200 && application.isStateActive(check); ++i) {
        Engine::services().updateBackupQueue(0.016f);
        frame();
    }
    EXPECT_FALSE(application.isStateActive(check));
    EXPECT_TRUE(MenuSlotSelect::services().userCheckPassed());
    EXPECT_TRUE(QELEventListener::services().isGlobalInfoRequested());
    EXPECT_EQ(SaveData::getSlotPlayTime(1), 90u);
}

}  // namespace
}  // namespace popuptest
