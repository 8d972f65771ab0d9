// Finding and loading linked databases: search paths, stream openers, openFile, the database file
// loader on loading threads, names from scene data kept inside the search paths, object loaders.
#include <windows.h>

#include <atomic>
#include <filesystem>

#include "engine/core/PLink.h"
#include "engine/core/PLinkService.h"
#include "engine/core/PPlatform.h"
#include "engine/scene/PDatabaseLoad.h"
#include "engine/scene/PObjectLoader.h"
#include "engine/scene/PSearchPath.h"
#include "engine/scene/PStream.h"
#include "scene_fixture.h"

using namespace ZEMA;
using namespace scenetest;

namespace {

// Finds and loads scene files that the tests write under m_root, from a name in a link down to the
// finished database. Search paths and stream openers turn a name into a stream, loadDatabaseFile
// makes a database of it, and loading threads do this in the background when a link asks for it.
// Openers, the file loader, search paths and object loaders are registered for the whole process,
// so TearDown takes back what SetUp put in, and a test that registers more removes it itself.
// Scene text comes from sceneWith, which saves a scratch database.
class Loading : public SceneFileTest {
protected:
    void SetUp() override
    {
        SceneFileTest::SetUp();
        registerStreamOpener(fileStreamOpener());
        PDatabase::setFileLoader(&loadDatabaseFile);
        std::filesystem::create_directories(m_root / "data" / "sub");
        // SetUp adds only the data folder, so a file written straight under m_root exists on disk
        // but is not found by a search.
        ASSERT_EQ(addSearchPath(("file:" + (m_root / "data").string()).c_str(), P_SEARCH_BEFORE_DATABASE), P_OK);
    }
    void TearDown() override
    {
        // The threads stop first, because a load still under way would use the file loader, search
        // paths and opener removed below. This also covers a test that left early through a failed
        // ASSERT.
        PLoadQueue::stopLoadingThreads();
        PDatabase::setFileLoader(nullptr);
        clearSearchPaths();
        unregisterStreamOpener(fileStreamOpener());
        SceneFileTest::TearDown();
    }

    // A scene file holding one TestThing per name, each linking to the given reference.
    std::string sceneWith(const std::vector<std::pair<const char*, const char*>>& things)
    {
        // The text is made by really saving a database, so it follows the format the loader reads.
        const uint32_t scratch = makeDatabase("scratch");
        {
            // The inner scope gives the lock back before the database is saved and deleted through
            // its identity.
            PDatabaseLock lock(scratch, false);
            for (const auto& [name, reference] : things) {
                TestThing* thing = makeThing(lock.get(), name);
                thing->count = 1;
                if (reference) {
                    PLinkProxy<PObject> proxy(&thing->target);
                    // The link is set as reference text, so it may name a database that does not
                    // exist yet. A null reference leaves the thing without a link.
                    EXPECT_EQ(PLinkProxyBase::setLinkReference(thing, reference, proxy), P_OK);
                }
            }
        }
        const std::string text = save(scratch, "scratch.xml", false);
        // The scratch database must not stay alive: a later test expects a live count of zero.
        EXPECT_EQ(PDatabase::deleteDatabase(scratch), P_OK);
        return text;
    }

    static std::string readStream(PStream* stream)
    {
        // The bytes are taken with their size, so they need no terminator. The buffer is freed
        // here, while the stream stays the caller's to delete.
        uint32_t size = 0;
        char* bytes = static_cast<char*>(stream->readAll(&size, false));
        std::string text(bytes, size);
        alignedFree(bytes);
        return text;
    }
};

TEST_F(Loading, LinkedDatabaseLoadsOnALoadingThreadAndLinksResolveOnce)
{
    writeFile("data/other.xml", sceneWith({{"obj", nullptr}}));
    // Two kinds of link: "a" points into another file, "b" to an object of its own file.
    const std::string main = sceneWith({{"a", "other.xml#obj"}, {"b", "#a"}});

    uint32_t mainId = 0;
    ASSERT_EQ(loadBytes(main, "main.xml", &mainId), P_OK);
    {
        PDatabaseLock lock(mainId, false);
        // At least one, because the link to other.xml has to wait for that file; whether "#a" is
        // still waiting too is left open.
        EXPECT_GE(lock->pendingLinkCount(), 1u);
        EXPECT_EQ(static_cast<TestThing*>(lock->findObject("a"))->resolvedCalls, 0);   // not before loading
    }
    uint32_t otherId = 0;
    // With false as the last argument the lookup does not load the file, so the name is not found
    // yet.
    EXPECT_EQ(PDatabase::findDatabaseByName(&otherId, "other.xml#obj", nullptr, false), P_ERR_NOT_FOUND);

    // The threads start only now, so the checks above see a state in which nothing can have been
    // loaded.
    ASSERT_EQ(PLoadQueue::startLoadingThreads(2), P_OK);
    // A hang guard, not a timing check: the loading threads normally finish within milliseconds.
    for (int waited = 0; waited < 60000; ++waited) {
        // Both conditions are needed: no link of main.xml left open and no work left in the queue.
        // After 60000 rounds of at least 1 ms, about a minute, the loop gives up and the checks
        // below report what is missing.
        PDatabase* live = PDatabase::findLiveDatabase(mainId);
        if (live && live->pendingLinkCount() == 0 && !PLoadQueue::anyWorkPending())
            break;
        PThread::sleep(1);
    }
    PLoadQueue::stopLoadingThreads();

    ASSERT_EQ(PDatabase::findDatabaseByName(&otherId, "other.xml", nullptr, false), P_OK);
    PDatabaseLock other(otherId, false);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->isLoaded());
    EXPECT_NE(other->directory(), nullptr);
    TestThing* obj = static_cast<TestThing*>(other->findObject("obj"));
    ASSERT_NE(obj, nullptr);
    // An object without any link of its own is told once as well.
    EXPECT_EQ(obj->resolvedCalls, 1);

    PDatabaseLock lock(mainId, false);
    auto* a = static_cast<TestThing*>(lock->findObject("a"));
    auto* b = static_cast<TestThing*>(lock->findObject("b"));
    EXPECT_EQ(lock->pendingLinkCount(), 0u);
    EXPECT_EQ(a->target, obj);
    EXPECT_EQ(b->target, a);
    // Exactly one call, and it came when the target was already set.
    EXPECT_EQ(a->resolvedCalls, 1);
    EXPECT_TRUE(a->targetSetWhenResolved);
    EXPECT_EQ(b->resolvedCalls, 1);
}

TEST_F(Loading, NamesFromSceneDataStayInsideTheSearchPaths)
{
    const std::string secret = sceneWith({{"x", nullptr}});
    // Both files hold the same valid scene, so only the place of the file can decide between
    // refusal and success.
    writeFile("secret.xml", secret);                   // beside the search path, not in it
    writeFile("data/sub/deeper.xml", secret);
    const std::string absolute = (m_root / "secret.xml").string();
    // For example, "sub/../../secret.xml" goes from data into sub, back to data and then up to
    // m_root, where the file does exist. The others use backslashes, a full path, a drive, a
    // scheme, or no name.
    const std::string names[] = {
        "../secret.xml#x",
        "sub/../../secret.xml#x",
        "sub\\..\\..\\secret.xml#x",
        absolute + "#x",
        "C:\\secret.xml#x",
        "file:" + absolute + "#x",
        "",
    };
    uint32_t identity = 0;
    // The last argument true asks for loading, so a name let through would load a database and
    // show in the live count below.
    for (const std::string& name : names)
        EXPECT_EQ(PDatabase::findDatabaseByName(&identity, name.c_str(), nullptr, true), P_ERR_INVALID_ARGUMENT)
            << name;
    EXPECT_EQ(PDatabase::liveDatabaseCount(), 0u);

    // A relative name with a folder part is looked up below the search path.
    EXPECT_EQ(PDatabase::findDatabaseByName(&identity, "sub/deeper.xml#x", nullptr, true), P_OK);
    // A well-formed name without a file gives a different error from a refused name.
    EXPECT_EQ(PDatabase::findDatabaseByName(&identity, "missing.xml#x", nullptr, true), P_ERR_FILE_NOT_FOUND);
}

TEST_F(Loading, OpenFileSearchOrder)
{
    // same.txt lies in all three places with different text, so the text read tells which place
    // won. The other names exist in one place each and show that the search goes on to the owner's
    // directory and the later list.
    writeFile("data/same.txt", "first list");
    writeFile("own/same.txt", "own directory");
    writeFile("own/mine.txt", "only mine");
    writeFile("late/same.txt", "second list");
    writeFile("late/late.txt", "late only");
    ASSERT_EQ(addSearchPath(("file:" + (m_root / "late").string()).c_str(), P_SEARCH_AFTER_DATABASE), P_OK);
    const uint32_t owner = makeDatabase("owner", ("file:" + (m_root / "own").string()).c_str());
    PDatabaseLock lock(owner, false);

    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"same.txt", "first list"},
        {"mine.txt", "only mine"},
        {"late.txt", "late only"},
        {"SAME.TXT", "first list"},   // stored lower case, asked in any case
    };
    for (const auto& c : cases) {
        PStream* stream = openFile(c.name, P_OPEN_FILTERED, lock.get());
        ASSERT_NE(stream, nullptr) << c.name;
        EXPECT_EQ(readStream(stream), c.expected);
        delete stream;
    }
    EXPECT_EQ(openFile("nowhere.txt", P_OPEN_FILTERED, lock.get()), nullptr);

    // A name with the opener's scheme and a folder is opened as it stands.
    const std::string direct = "file:" + (m_root / "late" / "same.txt").string();
    PStream* stream = openFile(direct.c_str(), P_OPEN_UNFILTERED, nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(readStream(stream), "second list");
    delete stream;

    // A filter may replace the stream; one that fails takes the stream away.
    static std::atomic<int> filtered{0};
    // The counter is static so that the lambda can use it without a capture; only a lambda without
    // captures converts to a plain function pointer.
    PStreamOpener counting = {nullptr, nullptr, nullptr, [](PStream* s) -> PStream* {
                                  ++filtered;
                                  return s;
                              }};
    registerStreamOpener(&counting);
    stream = openFile("same.txt", P_OPEN_FILTERED, nullptr);
    ASSERT_NE(stream, nullptr);
    delete stream;
    EXPECT_EQ(filtered.load(), 1);
    // An unfiltered open passes the filter by, so the count stays at 1.
    stream = openFile("same.txt", P_OPEN_UNFILTERED, nullptr);
    delete stream;
    EXPECT_EQ(filtered.load(), 1);
    PStreamOpener failing = {nullptr, nullptr, nullptr, [](PStream*) -> PStream* { return nullptr; }};
    // The file is there and opens, but the null from this filter becomes the result of openFile.
    registerStreamOpener(&failing);
    EXPECT_EQ(openFile("same.txt", P_OPEN_FILTERED, nullptr), nullptr);
    // Both openers are local variables, so they must leave the registry before the test returns.
    unregisterStreamOpener(&failing);
    unregisterStreamOpener(&counting);
}

TEST_F(Loading, ObjectLoadersByPriorityAndNaming)
{
    auto make = [](PStream*, PDatabase* database) -> PObject* {
        PResult result;
        PObject* object = database->createNewObject(&TestThing::s_typeRecord, "loaded", &result);
        return object;
    };
    // Two loaders share priority 10 to show how ties are ordered. "none" has no load function.
    PObjectLoader low("low", make, 10), high("high", make, 200), equal("equal", make, 10), none("none", nullptr, 300);
    PObjectLoader::registerLoader(&high);
    PObjectLoader::registerLoader(&low);
    PObjectLoader::registerLoader(&equal);
    PObjectLoader::registerLoader(&none);
    // The list runs from low to high priority whatever the order of registration: equal (10), low
    // (10), high (200), none (300).
    EXPECT_EQ(PObjectLoader::first(), &equal);   // the last of equal priority comes first
    EXPECT_EQ(equal.next(), &low);
    EXPECT_EQ(low.next(), &high);
    EXPECT_EQ(PObjectLoader::find("none"), &none);

    const uint32_t identity = makeDatabase("loaders");
    PDatabaseLock lock(identity, false);
    // Takes the name beforehand, so that the load below meets a duplicate.
    makeThing(lock.get(), "picture.dds");
    char bytes[4] = {1, 2, 3, 4};
    PMemoryStream stream(bytes, 4, false, "picture.dds");
    // Starts as an error, so P_OK afterwards proves that load wrote it.
    PResult result = P_ERR_SYSTEM;
    PObject* object = low.load(&stream, lock.get(), &result);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(result, P_OK);
    EXPECT_NE(std::string(object->getName()), "picture.dds");   // made unique
    // rfind from position 0 is a prefix test: the unique name still begins with the stream's name,
    // not with the "loaded" that the lambda gave.
    EXPECT_EQ(std::string(object->getName()).rfind("picture.dds", 0), 0u);
    EXPECT_EQ(none.load(&stream, lock.get(), &result), nullptr);
    EXPECT_EQ(result, P_ERR_INSUFFICIENT_INFORMATION);
    // The loaders live on the stack and are linked by address, so each is taken out before the
    // test ends.
    for (PObjectLoader* loader : {&low, &high, &equal, &none})
        PObjectLoader::unregisterLoader(loader);
    EXPECT_EQ(PObjectLoader::first(), nullptr);
}

} // namespace
