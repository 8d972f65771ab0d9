// The program's save hooks over the real popups: a campaign save the platform refuses is reported by
// the critical-message popup, and closing it lets the backup queue go on.

#include "tests/src/Game/MenuState/PopupFixture.h"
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
        r->result = SAVELOAD_WRITE_FAILED;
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
};

class RefusedSaveHooks final : public ProgramSaveHooks {
public:
    SaveService& saveService() override { return service; }
    std::u16string localizedString(int32_t id) override { return u"text " + std::u16string(1, u'0' + id % 10); }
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
    EXPECT_EQ(critical.getText(), u"text 0") << "the write-failed message (650)";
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

} // namespace
} // namespace popuptest
