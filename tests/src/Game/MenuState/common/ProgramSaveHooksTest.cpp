// The program's save hooks over the real popups: a campaign save the platform refuses is reported by
// the critical-message popup, and closing it lets the backup queue go on.

#include "PopupFixture.h"

#include <atomic>

#include "foundation/Services/SystemSaveLoad.h"
#include "src/Game/MenuState/common/ProgramSaveHooks.h"
#include "src/Saves/Backup.h"
#include "src/Saves/SaveData.h"

namespace popuptest {
namespace {

// A save service whose every write fails at once.
class RefusingService final : public SaveService {
public:
    bool isUserSignedIn(int32_t) override { return true; }
    bool fileExists(int32_t, const char*) override { return false; }
    bool hasFailureExcuse(int32_t) override { return false; }
    void requestWrite(int32_t, const char* name, const char*, const char*, const char*, int32_t size, const void* data,
                      SaveLoadRequest* r) override
    {
        r->reset();
        r->op = SaveLoadRequest::OP_WRITE;
        std::strncpy(r->fileName, name, sizeof r->fileName - 1);
        r->data = const_cast<void*>(data);
        r->size = size;
        r->result = writeResult;
        r->done.store(1);
        ++writes;
    }
    void requestRead(int32_t, const char*, int32_t, void*, SaveLoadRequest* r) override
    {
        r->reset();
        r->result = SAVELOAD_FILE_MISSING;
        r->done.store(1);
    }
    bool isBusy() override { return false; }
    bool isReady() override { return true; }
    void cancelPending() override {}
    int writes = 0;
    int32_t writeResult = SAVELOAD_WRITE_FAILED;
};

class RefusedSaveHooks final : public ProgramSaveHooks {
public:
    SaveService& saveService() override { return service; }
    std::u16string localizedString(int32_t id) override
    {
        const std::string digits = std::to_string(id);
        return u"text " + std::u16string(digits.begin(), digits.end());
    }
    RefusingService service;
};

class SaveMessageTest : public PopupTest {
public:
    void SetUp() override
    {
        PopupTest::SetUp();
        setSaveHooks(&hooks);
        Backup::shutdown();
        resetSaveData();
        Backup::setSaveError(0);
        Backup::setPromptState(0);
    }
    void TearDown() override
    {
        Backup::shutdown();
        setSaveHooks(nullptr);
        PopupTest::TearDown();
    }
    RefusedSaveHooks hooks;
};

TEST_F(SaveMessageTest, ARefusedCampaignSaveIsReportedAndItsMessageClosesForGood)
{
    std::vector<uint8_t> data(64, 7);
    ASSERT_TRUE(Backup::save(Backup::FILE_SAVE, 0, 1, data.data(), 64, nullptr));
    // A lone save is held on screen a moment before it completes.
    for (int i = 0; i < 40 && !critical.isOpen(); ++i) Backup::update(0.25f);
    EXPECT_EQ(hooks.service.writes, 1);
    EXPECT_EQ(SaveData::getError(), 2);
    ASSERT_TRUE(critical.isOpen()) << "a failed save must reach the player";
    EXPECT_TRUE(GameStateMachine::isTop(&critical));
    EXPECT_EQ(critical.getText(), u"text 650") << "the write-failed message";
    EXPECT_TRUE(hooks.isCriticalMessageTop());
    Backup::update(0.1f);
    EXPECT_EQ(Backup::getPromptState(), Backup::PROMPT_SHOWN);

    frame();
    frame();
    input.down = {"MenuOkContinue"};
    frame();
    EXPECT_FALSE(critical.isOpen());
    EXPECT_FALSE(hooks.isCriticalMessageTop());
    EXPECT_EQ(Backup::getPromptState(), Backup::PROMPT_CLOSED) << "the queue's close callback ran";
}

// A popup whose preload is held until the test lets it go: while it runs, the state machine only
// queues pushes and pops.
class HeldPopup final : public PlainState {
public:
    void preload(PreloadContext*) override
    {
        while (!released.load()) ZEMA::PThread::sleep(1);
    }
    std::atomic<bool> released{false};
};

TEST_F(SaveMessageTest, ASaveIntoAFullStoreSaysSoWhileAPopupIsStillLoadingAndTheGameGoesOn)
{
    hooks.service.writeResult = SAVELOAD_NO_ROOM;
    HeldPopup completion;
    setPopupInstances(&prompt, &critical, &completion);
    GameStateMachine::push(&completion);
    ASSERT_TRUE(GameStateMachine::isPreloading());
    ASSERT_TRUE(GameStateMachine::isTop(&completion));

    std::vector<uint8_t> data(64, 7);
    ASSERT_TRUE(Backup::save(Backup::FILE_SAVE, 0, 1, data.data(), 64, nullptr));
    // The message opens in the middle of the popup's preload: asking the popup off must not wait
    // for the stack to shrink, which only the next frames can do.
    for (int i = 0; i < 40 && !critical.isOpen(); ++i) Backup::update(0.25f);
    ASSERT_TRUE(critical.isOpen());
    EXPECT_EQ(SaveData::getError(), SAVELOAD_NO_ROOM);
    EXPECT_EQ(critical.getText(), u"text 691") << "a full store says there is no room";

    completion.released = true;
    frame();
    frame();
    EXPECT_EQ(GameStateMachine::depth(), 1);
    EXPECT_TRUE(GameStateMachine::isTop(&critical)) << "the popup below went, the message stands";
    input.down = {"MenuOkContinue"};
    frame();
    EXPECT_FALSE(critical.isOpen());
    EXPECT_EQ(GameStateMachine::depth(), 0);
    EXPECT_EQ(Backup::getPromptState(), Backup::PROMPT_CLOSED);
    setPopupInstances(&prompt, &critical, nullptr);
}

} // namespace
} // namespace popuptest
