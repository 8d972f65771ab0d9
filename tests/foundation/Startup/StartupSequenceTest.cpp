#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/PPlatform.h"
#include "foundation/DataDigest.h"
#include "foundation/GameStateMachine/GameState.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Startup/StartupSequence.h"
#include "foundation/Util.h"

namespace {

std::vector<std::string> g_ran;
int32_t g_waits = 0;
PreloadContext* g_abortIn = nullptr;

bool plainStep() { g_ran.push_back("plain"); return true; }
bool waitTwice() { g_ran.push_back("wait"); return ++g_waits > 2; }
bool quitStep()
{
    g_ran.push_back("quit");
    if (g_abortIn) g_abortIn->setAborted(true);
    return true;
}
void noSleep(uint32_t) {}

TEST(StartupSequence, HashFoldsEveryBitMostSignificantFirst)
{
    EXPECT_EQ(Startup::hashBytes("", 0), 0u);
    const uint8_t one[] = {0x81};
    EXPECT_EQ(Startup::hashBytes(one, 1), 0x81u);
    // Five bytes push the first byte's top bit out of the value, and the folds go on from there.
    const uint8_t five[] = {0x80, 0, 0, 0, 0x01};
    EXPECT_EQ(Startup::hashBytes(five, 5), 0x87098709u);
    // The loader's seed text sits in a 64-byte buffer, zero-filled after the text.
    char stamp[64] = {};
    std::strcpy(stamp, "12:00:00 on 01/01/26");
    EXPECT_EQ(Startup::hashBytes(stamp, sizeof stamp), 0xC84DD3F8u);
}

TEST(StartupSequence, TheSeedHashesThePlatformsTimeStampWithItsFullYear)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        char before[64] = {}, after[64] = {};
        ZEMA::PPlatform::formatTimeStamp(before, sizeof before);
        const uint32_t seed = Startup::startupSeed();
        ZEMA::PPlatform::formatTimeStamp(after, sizeof after);
        if (std::memcmp(before, after, sizeof before) != 0) continue;   // a second passed meanwhile
        EXPECT_EQ(seed, Startup::hashBytes(before, sizeof before));
        EXPECT_EQ(std::strlen(before), std::strlen("hh:mm:ss on dd/mm/yyyy")) << before;
        return;
    }
    FAIL() << "the clock never held still for a second";
}

TEST(StartupSequence, WaitingStepRetriesAndAQuitStopsBeforeTheNextStep)
{
    PreloadContext context;
    g_ran.clear();
    g_waits = 0;
    g_abortIn = &context;
    const Startup::Step list[] = {{"a", &plainStep}, {"w", &waitTwice}, {"q", &quitStep}, {"b", &plainStep}};
    int32_t done = -1;
    EXPECT_FALSE(Startup::runSteps(&context, list, 4, &noSleep, &done));
    EXPECT_EQ(done, 3);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"plain", "wait", "wait", "wait", "quit"}));

    // An abort set before the loader starts runs nothing at all.
    g_ran.clear();
    EXPECT_FALSE(Startup::runSteps(&context, list, 4, &noSleep, &done));
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(g_ran.empty());
    g_abortIn = nullptr;
}

int32_t g_shaderCalls = 0;
int32_t g_guiCalls = 0;
PreloadContext* g_loaderContext = nullptr;

TEST(StartupSequence, LoaderRunsEveryStepWithoutArchivesAndAQuitAtTheShadersSkipsTheRest)
{
    setDataDigestTestEnabled(false);
    Startup::setSleep(&noSleep);
    Startup::Modules& modules = Startup::modules();
    modules.createShaders = [] {
        ++g_shaderCalls;
        if (g_loaderContext) g_loaderContext->setAborted(true);
    };
    modules.initGui = [] { ++g_guiCalls; };
    static int32_t states = 0;
    modules.createStates = [] { ++states; };

    // Every archive is missing: all steps still run.
    PreloadContext context;
    EXPECT_TRUE(Startup::loadStartup(&context));
    EXPECT_EQ(g_shaderCalls, 1);
    EXPECT_EQ(g_guiCalls, 1);
    EXPECT_EQ(states, 1);
    EXPECT_TRUE(Locale::isInitialised());

    // A quit during the shaders' step stops the loader before the GUI and the states.
    PreloadContext quitting;
    g_loaderContext = &quitting;
    EXPECT_FALSE(Startup::loadStartup(&quitting));
    g_loaderContext = nullptr;
    EXPECT_EQ(g_shaderCalls, 2);
    EXPECT_EQ(g_guiCalls, 1);
    EXPECT_EQ(states, 1);
    modules = Startup::Modules{};
    Startup::setSleep(nullptr);
}

TEST(StartupSequence, BootArchivesNeedTheManifest)
{
    // The test program carries no manifest resource: no loading screen, no overlay.
    static int32_t created = 0;
    Startup::modules().createDefaultLoadingScreen = [] { ++created; };
    Startup::modules().createTextOverlay = [] { ++created; };
    Startup::mountBootArchives();
    EXPECT_EQ(created, 0);
    Startup::modules() = Startup::Modules{};
}

}  // namespace
