// Shared set-up of the script tests: compiled scripts assembled from text, a fake of the services
// the commands reach, a recording fatal handler, and a clean module before every test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ScriptAssembler.h"
#include "engine/core/PMemory.h"
#include "foundation/HIOStream.h"
#include "src/Script/Script.h"
#include "src/Script/ScriptCommands.h"
#include "src/Script/ScriptProcess.h"
#include "src/Script/ScriptServices.h"

namespace scripttest {

// A failed assembly is only recorded, because ASSERT_TRUE cannot be used in a function that
// returns a value. The caller still gets whatever bytes there are, so look at the assembler's
// error before any load failure that follows it.
inline std::vector<uint8_t> assemble(const std::string& source)
{
    const ScriptAssembly result = assembleScript(source);
    EXPECT_TRUE(result.ok) << result.error;
    return result.bytes;
}

// An HIOStream over a copy of the bytes (the stream owns an engine block).
inline HIOStream streamOver(const std::vector<uint8_t>& bytes)
{
    // The extra byte keeps the request above zero for an empty vector. The stream is still told
    // the real size, so a file of 0 bytes stays one.
    auto* block = static_cast<uint8_t*>(ZEMA::alignedMalloc16(bytes.size() + 1));
    // data() of an empty vector may be null, and memcpy must not be given a null pointer even for
    // 0 bytes.
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    return HIOStream(block, static_cast<uint32_t>(bytes.size()), byteOrderLittle);
}

// The stream, and the block it owns, last only for this call, so what the loader needs afterwards
// has to be copied out of it.
inline bool loadCommon(const std::vector<uint8_t>& bytes)
{
    HIOStream stream = streamOver(bytes);
    return Script::loadCommon(stream);
}

inline bool loadLevel(const std::vector<uint8_t>& bytes)
{
    HIOStream stream = streamOver(bytes);
    return Script::loadLevel(stream);
}

// Answers come from plain fields that a test sets beforehand, and calls leave their trace in
// counters and vectors. Texts are kept as std::string, so they can still be read after the
// script's own strings are gone, but a null name must not be passed to the recording methods.
struct FakeServices : ScriptServices {
    bool videoOpens = false;
    bool videoPlaying = false;
    std::vector<std::string> videos, sounds, uniqueSounds, ambiences;
    int32_t musicStateValue = 0;
    bool fadeCovered = false, fadeClear = true;
    int fadesFromColour = 0;
    bool signedIn = false, promptAnswered = false, promptYes = false;
    int promptShows = 0, promptDismissed = 0;
    std::vector<int32_t> slotMenus;
    bool saveBusy = false, rewardTop = false, slotMenuOpen = false;
    int pops = 0;
    bool tutorialActive = false;
    std::vector<int32_t> tutorialEvents;
    std::vector<std::pair<int32_t, int32_t>> profileStats;
    int triggeredEnds = 0;
    int32_t inputKind = 1;
    const char* entryName = nullptr;
    std::vector<std::string> registered;

    bool cameraMoving = false, rewardOnStack = false, mapTop = true, unitSelectionTop = false;
    int dialoguePushes = 0;

    bool isCameraMoving() override { return cameraMoving; }
    bool isRewardStateOnStack() override { return rewardOnStack; }
    bool isMapStateTop() override { return mapTop; }
    bool isUnitSelectionTop() override { return unitSelectionTop; }
    void pushDialogueUnlessTop() override { ++dialoguePushes; }
    // A video that opens counts as playing until the test clears videoPlaying; nothing here ends
    // it.
    bool playVideo(const char* name) override { videos.push_back(name); videoPlaying = videoOpens; return videoOpens; }
    bool isVideoPlaying() override { return videoPlaying; }
    bool isFadeCovered() override { return fadeCovered; }
    bool isFadeClear() override { return fadeClear; }
    // The cover is lifted at once, whatever the times given. fadeClear is left to the test.
    void fadeFromColour(float, float, float, float) override { ++fadesFromColour; fadeCovered = false; }
    bool isRewardStateTop() override { return rewardTop; }
    // Popping also takes the reward state off the top, so a script waiting for it to close can go
    // on without help from the test.
    void popState() override { ++pops; rewardTop = false; }
    int32_t currentInputDeviceKind() override { return inputKind; }
    void playSoundEvent(const char* path) override { sounds.push_back(path); }
    void playUniqueSoundEvent(const char* path, int32_t) override { uniqueSounds.push_back(path); }
    // Folds the call into one text: name "a", map 3 and start set give "a@3+". The two unnamed
    // flags are not recorded.
    void musicRegisterMap(const char* name, int32_t map, bool, bool, bool start) override
    {
        registered.push_back(std::string(name) + "@" + std::to_string(map) + (start ? "+" : ""));
    }
    const char* musicEntryName(int32_t) override { return entryName; }
    void musicEnterMapAmbience(const char* name) override { ambiences.push_back(name); }
    int32_t musicState() override { return musicStateValue; }
    bool isUserSignedIn() override { return signedIn; }
    // Showing a question does not clear an earlier answer; promptAnswered and promptYes change
    // only when the test sets them.
    void promptShowQuestion(int32_t, int32_t, int32_t) override { ++promptShows; }
    bool promptHasResult() override { return promptAnswered; }
    bool promptIsYes() override { return promptYes; }
    void promptDismiss() override { ++promptDismissed; }
    void openSaveSlotMenu(int32_t mode) override { slotMenus.push_back(mode); }
    bool isSaveDataBusy() override { return saveBusy; }
    bool isSaveSlotMenuOpen() override { return slotMenuOpen; }
    void tutorialMapEvent(int32_t event) override { tutorialEvents.push_back(event); }
    bool isTutorialActive() override { return tutorialActive; }
    void setAdventureProfileStat(int32_t stat, int32_t value) override { profileStats.emplace_back(stat, value); }
    void onTriggeredScriptEnded(ScriptProcess&) override { ++triggeredEnds; }
};

// The handler is a plain function that gets nothing but the message, so its record has to be
// global. Being inline, it is one object for all test sources that include this header.
inline std::vector<std::string> g_fatalMessages;
inline void recordFatal(const char* message) { g_fatalMessages.emplace_back(message); }

// A clean script module and the fake services for every test.
class ScriptTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Processes go first because they run code from the tables unloaded next. The script
        // module is static, so whatever one test leaves would reach the next.
        Script::killAllProcesses();
        Script::unloadAll();
        Script::clearExtraEnemies();
        // Drops commands that a test installed with setScriptCommand(), which would otherwise stay
        // in place for later tests.
        resetScriptCommands();
        setScriptServices(&services);
        Script::setFatalHandler(recordFatal);
        g_fatalMessages.clear();
    }
    void TearDown() override
    {
        Script::killAllProcesses();
        Script::unloadAll();
        // The module holds a pointer to a member of this fixture, so it must be withdrawn before
        // the fixture is destroyed.
        setScriptServices(nullptr);
        Script::setFatalHandler(nullptr);
    }

    // Loads a common script of the given globals and functions (80 globals unless given).
    void loadSource(const std::string& source)
    {
        // A failure here leaves only this method; the calling test carries on with no script
        // loaded.
        ASSERT_TRUE(loadCommon(assemble(source)));
    }

    // Runs `frames` frames of 1/60 s.
    void frames(int count, float frameTime = 1.0f / 60.0f)
    {
        for (int i = 0; i < count; ++i) Script::updateProcesses(frameTime);
    }

    FakeServices services;
};

// "global gN 0" lines for globals 0 .. count - 1.
inline std::string globals(int count)
{
    // The number in each name equals its index only while these lines come before any other global
    // in the source.
    std::string out;
    for (int i = 0; i < count; ++i) out += "global g" + std::to_string(i) + " 0\n";
    return out;
}

}  // namespace scripttest
