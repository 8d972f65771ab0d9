// Engine start-up and shut-down: the sequence sets up what later code relies on, runs once, and
// shut-down leaves no database, loading thread or open file behind, however the engine was used.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <fstream>

#include "engine/core/PDatabase.h"
#include "engine/core/PEngine.h"
#include "engine/core/PLinkService.h"
#include "engine/core/PThreadPool.h"
#include "engine/core/PMemory.h"
#include "engine/renderdata/PModifierKernel.h"
#include "engine/renderdata/PModifierNetworkJob.h"
#include "engine/scene/PCompileNode.h"
#include "engine/renderdata/PRenderDataType.h"
#include "engine/scene/PBinaryObject.h"
#include "engine/scene/PDatabaseLoad.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PSearchPath.h"
#include "engine/scene/PStream.h"
#include "engine/utility/PEngineStartup.h"

using namespace ZEMA;

namespace {

// Counts its start-up and shut-down calls; can be told to fail.
class CountingUtility : public PUtility {
public:
    CountingUtility() : PUtility("CountingUtility", 50) {}
    PResult initialize() override
    {
        ++initialized;
        return answer;
    }
    PResult terminate() override
    {
        ++terminated;
        return P_OK;
    }
    int initialized = 0;
    int terminated = 0;
    PResult answer = P_OK;
};

class EngineStartup : public ::testing::Test {
protected:
    void TearDown() override { ZEMA::terminate(); }
};

TEST_F(EngineStartup, InitializeOnceThenTerminateLeavesNothing)
{
    EXPECT_EQ(ZEMA::terminate(), P_OK);   // not started: nothing to do
    CountingUtility utility;
    ASSERT_EQ(ZEMA::initialize(), P_OK);
    EXPECT_TRUE(isEngineInitialized());
    EXPECT_EQ(utility.initialized, 1);
    const uint32_t internal = PDatabase::getInternalDatabase();
    EXPECT_EQ(PDatabase::liveDatabaseCount(), 1u);
    EXPECT_EQ(ZEMA::initialize(), P_OK);   // a second call changes nothing
    EXPECT_EQ(utility.initialized, 1);
    EXPECT_EQ(PDatabase::getInternalDatabase(), internal);

    // What later code relies on is in place.
    EXPECT_EQ(findClassByName("NODE")->instanceSize, sizeof(PNode));
    EXPECT_EQ(findClassByName("BINARYOBJECT")->instanceSize, sizeof(PBinaryObject));
    EXPECT_GE(findClassByName("NODE")->classIndex, 0);
    EXPECT_NE(PRenderDataType::find("Vertex"), nullptr);
    EXPECT_NE(PModifierType::find("Float3ToHalf3"), nullptr);
    EXPECT_EQ(PThreadPoolQueued::getShared(), nullptr);   // no worker threads asked for

    // Use the engine: a scene whose link loads another file on a loading thread.
    char pattern[] = "/tmp/tw_startup_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    {
        const uint32_t source = PDatabase::create("source", nullptr, nullptr);
        PDatabaseLock lock(source, false);
        PResult result;
        lock->createNewObject(&PBinaryObject::s_typeRecord, "blob", &result);
        PFileStream out("other.xml", root.c_str(), false);
        ASSERT_EQ(saveDatabase(lock.get(), &out, false), P_OK);
        out.close();
        lock.release();
        EXPECT_EQ(PDatabase::deleteDatabase(source), P_OK);
    }
    std::ofstream(root / "main.xml") << "<?xml version=\"1.0\" ?>\n<ZEMAFILE version=\"2.5.0.0\" >\n"
                                         "<BINARYOBJECT binaryDataSize=\"0\" id=\"b\" >\n"
                                         "<USERDATA object=\"other.xml#blob\" />\n</BINARYOBJECT>\n</ZEMAFILE>\n";
    ASSERT_EQ(addSearchPath(("file:" + root.string()).c_str(), P_SEARCH_BEFORE_DATABASE), P_OK);
    PStream* stream = openFile("main.xml", P_OPEN_FILTERED, nullptr);
    ASSERT_NE(stream, nullptr);
    const uint32_t main = PDatabase::create("main.xml", stream->directory(), nullptr);
    {
        PDatabaseLock lock(main, false);
        EXPECT_EQ(loadDatabase(lock.get(), stream), P_OK);
    }
    delete stream;
    ASSERT_EQ(PLoadQueue::startLoadingThreads(2), P_OK);
    for (int waited = 0; waited < 60000; ++waited) {   // a hang guard, not a timing check
        PDatabase* live = PDatabase::findLiveDatabase(main);
        if (!live || live->pendingLinkCount() == 0)
            break;
        PThread::sleep(1);
    }
    uint32_t other = 0;
    EXPECT_EQ(PDatabase::findDatabaseByName(&other, "other.xml", nullptr, false), P_OK);

    EXPECT_EQ(ZEMA::terminate(), P_OK);
    EXPECT_FALSE(isEngineInitialized());
    EXPECT_EQ(utility.terminated, 1);
    EXPECT_EQ(PDatabase::liveDatabaseCount(), 0u);
    EXPECT_EQ(PLoadQueue::loadingThreadCount(), 0u);
    EXPECT_EQ(Win32TestHooks::openFileCount(), 0u);
    EXPECT_EQ(PThreadPoolBase::liveCount(), 0u);
    // The file lookup went with the engine.
    EXPECT_EQ(openFile("main.xml", P_OPEN_FILTERED, nullptr), nullptr);
    EXPECT_EQ(PDatabase::findDatabaseByName(&other, "other.xml#blob", nullptr, true), P_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(ZEMA::terminate(), P_OK);
    std::filesystem::remove_all(root);

    // The engine starts again after a shut-down.
    ASSERT_EQ(ZEMA::initialize(), P_OK);
    EXPECT_EQ(utility.initialized, 2);
    EXPECT_EQ(PDatabase::liveDatabaseCount(), 1u);
}

// With worker threads the jobs of modifier networks and compile nodes go to the shared pool while
// the engine runs, and shut-down takes them back; the frame scratch is set up with the engine and
// given back with it; the engine starts again on the same pool. The shared pool lives to the end of
// its process, so this runs in a process of its own.
TEST_F(EngineStartup, StartAndStopWithWorkerThreadsRunning)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto startAndStop = [] {
        std::string failures;
        auto check = [&failures](bool ok, const char* what) {
            if (!ok)
                failures += std::string(what) + "\n";
        };
        setWorkerThreadCount(2);
        for (int run = 0; run < 2; ++run) {
            check(ZEMA::initialize() == P_OK, "initialize");
            PThreadPoolBase* pool = PThreadPoolQueued::getShared();
            check(pool != nullptr, "a shared pool");
            check(modifierJobPool() == pool, "network jobs on the pool");
            check(PCompileNode::jobPool() == pool, "compile jobs on the pool");
            check(modifierStreamRunner != &runStreamJobInline, "network jobs submitted");
            check(getScratchStats().chunkCount == 1u, "frame scratch set up");

            check(ZEMA::terminate() == P_OK, "terminate");
            check(modifierJobPool() == nullptr, "network jobs taken back");
            check(PCompileNode::jobPool() == nullptr, "compile jobs taken back");
            check(modifierStreamRunner == &runStreamJobInline, "network jobs inline again");
            check(getScratchStats().chunkCount == 0u, "frame scratch freed");
            check(modifierJobHeap.chunkCount() == 0u, "job heap freed");
        }
        std::fputs(failures.c_str(), stderr);
        std::exit(failures.empty() ? 0 : 1);
    };
    EXPECT_EXIT(startAndStop(), ::testing::ExitedWithCode(0), "");
}

TEST_F(EngineStartup, AFailingUtilityStopsStartUp)
{
    CountingUtility utility;
    utility.answer = P_ERR_RESOURCE;
    EXPECT_EQ(ZEMA::initialize(), P_ERR_RESOURCE);
    EXPECT_FALSE(isEngineInitialized());
    utility.answer = P_OK;
    EXPECT_EQ(ZEMA::initialize(), P_OK);
    EXPECT_EQ(utility.initialized, 2);
}

} // namespace
