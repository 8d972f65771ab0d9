/*
 * Steps the save-data check of a user to its end over a fake store, and looks at which texts it
 * shows and whether it makes the save data afresh. The check asks its ports for files and load
 * results; the fake answers from fields the test sets, and a result stays pending until it is
 * acknowledged. Ports go in before setup and enter, and then update moves the check on in steps of
 * 0.1 s. A frame limit turns a check that never finishes into a failed expectation.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "src/Game/Boot/UserCheckState.h"

namespace {

// A platform store with files, a save service and popups that answer at once.
class FakePorts : public UserCheckPorts {
public:
    std::set<std::string> files;
    bool damaged = false;
    int32_t status = 0;           // what a load of the global file reports
    bool errorForever = false;    // every load reports error 1
    bool resultPending = false;
    int32_t recreated = 0;
    std::vector<int32_t> prompts;
    std::vector<int32_t> messages;
    bool messageOnTop = false;

    bool hasSaveResult() override { return resultPending; }
    // Reads 0 while nothing is pending, so the status left from an acknowledged result does not
    // show again.
    int32_t saveResult() override { return resultPending ? status : 0; }
    void acknowledgeSaveResult() override { resultPending = false; }
    bool globalInfoFailsCheck() override { return damaged; }
    bool fileExists(const char* name) override { return files.count(name) != 0; }
    // A lasting error takes precedence over damage, and a good load leaves no result pending at
    // all.
    void queueGlobalLoad() override
    {
        if (errorForever) {
            status = 1;
            resultPending = true;
        } else if (damaged) {
            status = 8;
            resultPending = true;
        }
    }
    // Repairs the damage but adds no file, so a store without GAME.SAV stays without it.
    void recreateSaveData() override
    {
        ++recreated;
        damaged = false;
    }
    bool showPrompt(int32_t textId, int32_t) override
    {
        // The same prompt asked for in successive frames is recorded once: 737, 737, 733 becomes
        // 737, 733.
        if (prompts.empty() || prompts.back() != textId) prompts.push_back(textId);
        return true;
    }
    bool isMessagePromptOnTop() override { return messageOnTop; }
    void pushMessagePrompt(int32_t textId) override
    {
        messages.push_back(textId);
        messageOnTop = true;
    }
    void popMessagePrompt() override { messageOnTop = false; }
};

// Only a non-null marker: no object lives at this address, so it must not be read through.
SystemUserInfo* someUser() { return reinterpret_cast<SystemUserInfo*>(0x10); }

// Frames of 0.1 s until the check reaches its last step; -1 when it does not within the limit.
int32_t runToEnd(UserCheckState& check, float* messageSeconds = nullptr)
{
    for (int32_t frame = 0; frame < 1000; ++frame) {
        if (check.currentStep() == 19) return frame;
        // Sampled before the update, so a frame counts towards the message time only if the
        // message was already up when it began.
        const bool shown = check.messageShown;
        check.update(0.1f);
        if (messageSeconds && shown) *messageSeconds += 0.1f;
    }
    return -1;
}

// The check is given the address of the ports beside it, so a Start has to stay where it was
// built.
struct Start {
    UserCheckState check;
    FakePorts ports;
    Start()
    {
        check.setPorts(&ports);
        check.setup(someUser(), 0);
        check.enter();
    }
};

TEST(UserCheckState, ValidGlobalSaveShowsNothing)
{
    Start s;
    // The files are filled in after enter has run; the check looks for them only during its
    // updates.
    s.ports.files = {"GAME.SAV"};
    EXPECT_GE(runToEnd(s.check), 0);
    EXPECT_TRUE(s.check.isUserConfirmed());
    EXPECT_TRUE(s.check.isGlobalInfoRequested());
    EXPECT_TRUE(s.ports.prompts.empty());
    EXPECT_TRUE(s.ports.messages.empty());
    EXPECT_EQ(s.ports.recreated, 0);
}

TEST(UserCheckState, EmptyStoreCreatesSaveDataAndTellsThePlayer)
{
    Start s;
    float shown = 0.0f;
    EXPECT_GE(runToEnd(s.check, &shown), 0);
    EXPECT_EQ(s.ports.recreated, 1);
    EXPECT_EQ(s.ports.messages, std::vector<int32_t>{771});
    // The margin absorbs the rounding of some thirty additions of 0.1f.
    EXPECT_GE(shown, 3.0f - 1e-3f);
    EXPECT_EQ(s.ports.prompts, std::vector<int32_t>{733});
    EXPECT_FALSE(s.ports.messageOnTop);
}

TEST(UserCheckState, SlotSavesWithoutGlobalInfoAndDamagedInfoRecreate)
{
    struct Case {
        const char* name;
        std::set<std::string> files;
        bool damaged;
        int32_t prompt;
    };
    const Case cases[] = {
        // The fake store never gets the global file written: the check must still end.
        {"slot 1 without global", {"SAVE1.SAV"}, false, 737},
        {"checksum mismatch", {"GAME.SAV"}, true, 384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start s;
        s.ports.files = c.files;
        s.ports.damaged = c.damaged;
        EXPECT_GE(runToEnd(s.check), 0);
        ASSERT_FALSE(s.ports.prompts.empty());
        EXPECT_EQ(s.ports.prompts.front(), c.prompt);
        EXPECT_GE(s.ports.recreated, 1);
        EXPECT_EQ(s.ports.prompts.size(), c.damaged ? 1u : 2u);   // 737, then 733 after the kind-4 message
    }
}

TEST(UserCheckState, ARecurringPlatformErrorEndsInsteadOfLoopingForEver)
{
    Start s;
    s.ports.files = {"GAME.SAV"};
    s.ports.errorForever = true;
    // The store keeps failing; the check asks again a few times, then makes the save data afresh.
    s.ports.queueGlobalLoad();
    // Takes back the result of the load above, so the first error the check meets comes from a
    // load it queued itself.
    s.ports.resultPending = false;
    int32_t frames = 0;
    for (; frames < 1000 && s.check.currentStep() != 11; ++frames) s.check.update(0.1f);
    EXPECT_LT(frames, 1000);
    // The counter ends one above the limit, because the failure that exceeds it is counted too
    // before the check gives up asking.
    EXPECT_EQ(s.check.retries, UserCheckState::MAX_RETRIES + 1);
    // With the errors over, the check can finish after making the save data; the prompt is the one
    // a damaged file gets.
    s.ports.errorForever = false;
    EXPECT_GE(runToEnd(s.check), 0);
    EXPECT_EQ(s.ports.prompts.front(), 384);
}

TEST(UserCheckState, WithoutAUserItOnlyLeaves)
{
    UserCheckState check;
    check.setup(nullptr, 0);
    check.enter();
    EXPECT_FALSE(check.isUserConfirmed());
    // With a user and 1 as the second argument, enter goes straight to step 5.
    check.setup(someUser(), 1);
    check.enter();
    EXPECT_EQ(check.currentStep(), 5);
    check.exit();
    EXPECT_EQ(check.user, nullptr);
}

}  // namespace
