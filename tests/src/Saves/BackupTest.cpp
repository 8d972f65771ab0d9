// The backup queue: hold time of a lone save, completion order, the ring's limit, errors and their
// messages, the prompt road, and what reaches the service.

#include "SavesFixture.h"

using namespace savestest;

namespace {

// The cases call Backup::update themselves, with world.service answering for the platform. While
// service.deferred is set, requests stay pending until finishAll, so a test can look at the queue
// in between.
class BackupTest : public SavesTest {
protected:
    std::vector<uint8_t> data = std::vector<uint8_t>(64, 7);

    // Frames of dt seconds until the queue is idle; the seconds it took.
    float framesUntilIdle(float dt = 0.1f, float limit = 20.0f)
    {
        // The limit turns a queue that never drains into a failed check instead of an endless
        // loop. Time is counted in whole frames, so a result can overshoot the real hold by up to
        // one dt.
        float t = 0;
        while (Backup::isActive() && t < limit) {
            Backup::update(dt);
            t += dt;
        }
        return t;
    }
};

TEST_F(BackupTest, ALoneSaveIsHeldThreeSecondsAReadIsNot)
{
    ASSERT_TRUE(Backup::save(Backup::FILE_SAVE, 0, 1, data.data(), 64, nullptr));
    EXPECT_EQ(std::string(Backup::fileName()), "SAVE1.SAV");
    const float held = framesUntilIdle();
    EXPECT_GT(held, 3.0f);
    EXPECT_LT(held, 3.5f);

    // Zeros differ from the sevens in data, so equality at the end proves the read delivered the
    // bytes.
    std::vector<uint8_t> in(64, 0);
    ASSERT_TRUE(Backup::load(Backup::FILE_SAVE, 0, 1, in.data(), 64));
    // One 0.1 frame at most, with 0.01 to spare for float rounding.
    EXPECT_LE(framesUntilIdle(), 0.11f);
    EXPECT_EQ(in, data);
}

TEST_F(BackupTest, ASecondRequestCompletesTheFinishedOneNextFrame)
{
    Backup::setQuickComplete(false);
    ASSERT_TRUE(Backup::save(Backup::FILE_GAME, 0, 0, data.data(), 64, nullptr));
    ASSERT_TRUE(Backup::save(Backup::FILE_SAVE, 0, 0, data.data(), 64, nullptr));
    EXPECT_EQ(Backup::queuedCount(), 2);
    // A hundredth of a second is far below the three-second hold, so it is the waiting second
    // request that completes the first, not the passing of time.
    Backup::update(0.01f);
    EXPECT_EQ(Backup::queuedCount(), 1);
    EXPECT_TRUE(Backup::getQuickComplete());   // one write left: it is held again
}

TEST_F(BackupTest, TheRingHoldsTenRequests)
{
    // The save menu clears the quick-complete flag first, so a save never waits for the one before.
    world.service.deferred = true;
    Backup::setQuickComplete(false);
    // The slots repeat (0, 1, 2, 3, 0, ...), yet requests for the same file are not merged: ten
    // calls fill the ring and later give ten writes.
    for (int i = 0; i < Backup::CAPACITY; ++i)
        EXPECT_TRUE(Backup::save(Backup::FILE_SAVE, 0, i % 4, data.data(), 64, nullptr)) << i;
    // The eleventh request is refused outright; the count of 10 writes below shows that nothing of
    // it reached the service.
    EXPECT_FALSE(Backup::save(Backup::FILE_SAVE, 0, 0, data.data(), 64, nullptr));
    world.service.finishAll();
    world.service.deferred = false;
    framesUntilIdle();
    EXPECT_EQ(world.service.writes, 10);
    EXPECT_EQ(Backup::queuedCount(), 0);
}

TEST_F(BackupTest, NoSignedInUser)
{
    world.service.signedIn = false;
    // The 0xAA fill shows that a load refused for want of a user clears its destination, unlike a
    // short read, which leaves it alone.
    std::vector<uint8_t> in(16, 0xAA);
    EXPECT_FALSE(Backup::load(Backup::FILE_GAME, 0, 0, in.data(), 16));
    EXPECT_EQ(in, std::vector<uint8_t>(16, 0));
    EXPECT_FALSE(Backup::save(Backup::FILE_GAME, 0, 0, data.data(), 64, nullptr));
    EXPECT_FALSE(Backup::isActive());
}

TEST_F(BackupTest, NothingIsAskedOfTheServiceBeforeInit)
{
    Backup::shutdown();
    EXPECT_FALSE(Backup::save(Backup::FILE_SAVE, 0, 0, data.data(), 64, nullptr));
    std::vector<uint8_t> in(64);
    EXPECT_FALSE(Backup::load(Backup::FILE_SAVE, 0, 0, in.data(), 64));
    EXPECT_TRUE(world.service.queue.empty());
    EXPECT_EQ(world.service.writes + world.service.reads, 0);
    // An update with the queue shut down must be harmless, and init must work again afterwards.
    Backup::update(0.1f);
    EXPECT_TRUE(Backup::init());
}

TEST_F(BackupTest, AFailedSaveShowsItsMessageAndDropsTheQueue)
{
    world.service.deferred = true;
    Backup::setQuickComplete(false);
    Backup::save(Backup::FILE_SAVE, 0, 0, data.data(), 64, nullptr);
    Backup::save(Backup::FILE_GAME, 0, 0, data.data(), 64, nullptr);
    Backup::save(Backup::FILE_SAVE, 0, 2, data.data(), 64, nullptr);
    // One failure is set for three queued requests. A single popup and a count of zero show that
    // the other two are dropped with it and raise no messages of their own.
    world.service.failNextWith = SAVELOAD_WRITE_FAILED;
    world.service.finishAll();
    Backup::update(0.1f);
    EXPECT_EQ(SaveData::getError(), 2);
    ASSERT_EQ(world.popups.size(), 1u);
    EXPECT_EQ(world.popups[0].text, 650);
    EXPECT_EQ(world.popups[0].button, 547);
    EXPECT_EQ(Backup::getPromptState(), Backup::PROMPT_REQUESTED);
    EXPECT_EQ(Backup::queuedCount(), 0);
    EXPECT_FALSE(Backup::isActive());
    world.closePopup();
    EXPECT_EQ(world.backgroundResets, 1);
    // The error stays set after the popup closes, until it is acknowledged. By then the
    // quick-complete flag, cleared at the top of the test, is back on.
    SaveData::acknowledgeSaveError();
    EXPECT_FALSE(SaveData::hasSaveError());
    EXPECT_TRUE(Backup::getQuickComplete());
}

TEST_F(BackupTest, MissingFilesByType)
{
    std::vector<uint8_t> in(64);
    Backup::load(Backup::FILE_SAVE, 0, 3, in.data(), 64);
    Backup::update(0.1f);
    EXPECT_EQ(SaveData::getError(), 5);
    ASSERT_EQ(world.popups.size(), 1u);
    EXPECT_EQ(world.popups[0].text, 653);

    // The first case is emptied, closed and acknowledged so that the checks below speak for the
    // second load alone. A missing FILE_GAME gives the same error 5, but no popup, and its prompt
    // already counts as closed.
    world.popups.clear();
    world.closePopup();
    SaveData::acknowledgeSaveError();
    Backup::load(Backup::FILE_GAME, 0, 0, in.data(), 64);
    Backup::update(0.1f);
    EXPECT_EQ(SaveData::getError(), 5);
    EXPECT_TRUE(world.popups.empty());
    EXPECT_TRUE(SaveData::isPromptClosed());

    // A short read keeps the destination as it was.
    world.service.files["SAVE1.SAV"] = std::vector<uint8_t>(10, 1);
    SaveData::acknowledgeSaveError();
    std::vector<uint8_t> dest(64, 9);
    // The file holds 10 of the 64 bytes asked for: error 3, not the 5 of a missing file.
    Backup::load(Backup::FILE_SAVE, 0, 1, dest.data(), 64);
    Backup::update(0.1f);
    EXPECT_EQ(SaveData::getError(), 3);
    EXPECT_EQ(dest, std::vector<uint8_t>(64, 9));
}

TEST_F(BackupTest, TheFileWrittenIsTheImageOfTheSaveCall)
{
    // The deferred write happens after the buffer is overwritten, so a queue that kept just the
    // caller's pointer would store twos.
    world.service.deferred = true;
    std::vector<uint8_t> bytes(100, 1);
    Backup::save(Backup::FILE_SAVE, 0, 0, bytes.data(), 100, nullptr);
    std::fill(bytes.begin(), bytes.end(), 2);   // the game goes on changing its buffer
    world.service.finishAll();
    EXPECT_EQ(world.service.files["SAVE0.SAV"], std::vector<uint8_t>(100, 1));
}

TEST_F(BackupTest, LongTitlesAreCut)
{
    world.title707 = std::u16string(200, u'\u00e9');
    ASSERT_TRUE(Backup::save(Backup::FILE_SAVE, 0, 3, data.data(), 64, nullptr));
    // The cut counts characters, not bytes, so a two-byte character is never split: 41 of them
    // make 82 bytes.
    EXPECT_EQ(std::string(Backup::title()).size(), 41u * 2);   // 41 characters of two UTF-8 bytes
    world.title707 = u"Campaign";
    Backup::save(Backup::FILE_SAVE, 0, 3, data.data(), 64, nullptr);
    // Slot 3 is shown as 4, since titles count slots from one.
    EXPECT_EQ(std::string(Backup::title()), "Campaign 4");
}

TEST_F(BackupTest, ShutdownWaitsForTheServiceToLetGoOfItsRecords)
{
    world.service.deferred = true;
    Backup::setQuickComplete(false);
    Backup::save(Backup::FILE_SAVE, 0, 0, data.data(), 64, nullptr);
    Backup::save(Backup::FILE_SAVE, 0, 1, data.data(), 64, nullptr);
    // Both requests are still pending here. Shutdown has to cancel and wait until the service's
    // queue is empty, or the service could still use records the queue has given up.
    Backup::shutdown();
    EXPECT_GE(world.service.cancels, 1);
    EXPECT_TRUE(world.service.queue.empty());
    EXPECT_FALSE(Backup::isActive());
}

}  // namespace
