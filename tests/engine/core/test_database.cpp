// Databases: the registry, locking, object creation and indexes, deletion and dependency walks.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/PLink.h"
#include "test_object_fixture.h"

using namespace ZEMA;
using namespace objtest;

namespace {

using Databases = ObjectTest;

TEST_F(Databases, CreatingAnExistingNameGivesTheSameDatabase)
{
    // Starts as an error, so a create() that forgets to write its result fails the next check.
    PResult result = P_ERR_SYSTEM;
    const uint32_t a = PDatabase::create("a", nullptr, &result);
    ASSERT_EQ(result, P_OK);
    ASSERT_NE(a, 0u);
    struct Case {
        const char* name;
        PResult expected;
        bool same;
    };
    // Directory and "#object" parts are cut off before the registry is searched, so the second and
    // third names both come down to "a". The rest is compared whole: "ab" is not taken for "a".
    const Case cases[] = {
        {"a", P_ERR_NAME_EXISTS, true},
        {"some/dir/a", P_ERR_NAME_EXISTS, true},
        {"dir\\a#object", P_ERR_NAME_EXISTS, true},
        {"ab", P_OK, false},
    };
    for (const Case& c : cases) {
        const uint32_t id = PDatabase::create(c.name, nullptr, &result);
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(id == a, c.same) << c.name;
    }
    // Identity 0 stands for no database, so it doubles as the failure value.
    EXPECT_EQ(PDatabase::create(nullptr, nullptr, &result), 0u);
    EXPECT_EQ(result, P_ERR_NULL_POINTER);

    uint32_t found = 0;
    EXPECT_EQ(PDatabase::findDatabaseByName(&found, "path/to/a#thing", nullptr, false), P_OK);
    EXPECT_EQ(found, a);
    // The last argument asks for a load when the registry has no match. The two error codes tell a
    // plain miss from a load that was tried and failed.
    EXPECT_EQ(PDatabase::findDatabaseByName(&found, "nothing", nullptr, false), P_ERR_NOT_FOUND);
    EXPECT_EQ(PDatabase::findDatabaseByName(&found, "nothing", nullptr, true), P_ERR_FILE_NOT_FOUND)
        << "no file loader is installed";
}

TEST_F(Databases, IdentitiesKeepIncreasingAndDeletedOnesAreGone)
{
    const uint32_t first = makeDatabase("first");
    EXPECT_EQ(PDatabase::deleteDatabase(first), P_OK);
    EXPECT_EQ(PDatabase::deleteDatabase(first), P_ERR_NOT_FOUND);
    EXPECT_EQ(PDatabase::lockDatabase(first, false), nullptr);
    // The same name gets a new, larger identity. An identity that someone kept from the deleted
    // database can therefore never reach its successor.
    const uint32_t second = makeDatabase("first");
    EXPECT_GT(second, first);
    const uint32_t third = makeDatabase("third");
    // The starting identity need not exist any more: the walk goes to the next larger live one, so
    // a loop can delete the database it stands on and carry on. 0 ends it.
    EXPECT_EQ(PDatabase::findNextDatabase(first), second);
    EXPECT_EQ(PDatabase::findNextDatabase(second), third);
    EXPECT_EQ(PDatabase::findNextDatabase(third), 0u);
}

TEST_F(Databases, CreationRecordsItsOriginAndTheInternalDatabaseIsLoaded)
{
    PDatabase* db = database(makeDatabase("origin"));
    EXPECT_NE(db->creationDate()[0], '\0');
    EXPECT_FALSE(db->isLoaded());
    // New databases start as kept, which protects them from deleteUnusedDatabase() until someone
    // clears the mark.
    EXPECT_TRUE(db->isKept());
    EXPECT_EQ(db->scale[0], 1.0f);
    EXPECT_EQ(db->up[1], 1.0f);
    const uint32_t internal = PDatabase::getInternalDatabase();
    ASSERT_NE(internal, 0u);
    // A second request gives the same database, not another one.
    EXPECT_EQ(PDatabase::getInternalDatabase(), internal);
    EXPECT_STREQ(database(internal)->name(), "ZEMAInternalDatabase");
    EXPECT_TRUE(database(internal)->isLoaded());
    database(internal)->waitUntilLoaded();   // returns at once
}

TEST_F(Databases, TheWriteLockIsRecursiveAndExcludesOtherThreads)
{
    const uint32_t id = makeDatabase("locked");
    PDatabase* db = PDatabase::lockDatabase(id, false);
    ASSERT_NE(db, nullptr);
    // The lock counts its levels, so each successful lockDatabase() needs an unlockDatabase() of
    // its own.
    ASSERT_EQ(PDatabase::lockDatabase(id, false), db) << "the same thread locks again";

    std::atomic<bool> acquired{false};
    // The flag is set only after the lock's constructor returns, so it stays false for as long as
    // this thread holds any level.
    std::thread other([&] {
        PDatabaseLock lock(id, false);
        acquired = lock.get() == db;
    });
    // A correct lock never lets the other thread in here, however long this takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(acquired.load());
    PDatabase::unlockDatabase(db);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(acquired.load()) << "one level is still held";
    PDatabase::unlockDatabase(db);
    // Joining first guarantees that the other thread has stored its answer before it is read.
    other.join();
    EXPECT_TRUE(acquired.load());
}

// Deletion first takes the database out of the registry and then waits for its lock. A thread that
// already holds the lock can finish, while new lockers find nothing.
TEST_F(Databases, DeletingWaitsForTheLockAndLateLockersGetNothing)
{
    const uint32_t id = makeDatabase("doomed");
    PDatabase* db = PDatabase::lockDatabase(id, false);
    ASSERT_NE(db, nullptr);
    std::atomic<PResult> deleted{-1};
    std::thread deleter([&] { deleted = PDatabase::deleteDatabase(id); });
    // Spins until the deleter has done the registry step. It cannot get further, because this
    // thread still holds the lock.
    while (PDatabase::findLiveDatabase(id))
        std::this_thread::yield();
    // Even the thread that owns the lock is refused, since locking starts with a lookup by
    // identity.
    EXPECT_EQ(PDatabase::lockDatabase(id, false), nullptr) << "no longer in the registry";
    makeItem(db, "still-usable");   // the holder keeps working until it lets go
    // The deleter may destroy the database from here on, so db must not be used again.
    PDatabase::unlockDatabase(db);
    deleter.join();
    EXPECT_EQ(deleted.load(), P_OK);
}

TEST_F(Databases, CreateObjectReportsEachFailure)
{
    PDatabase* db = database(makeDatabase("create"));
    PResult result = P_OK;
    EXPECT_EQ(db->createObject(itemClass(), nullptr, &result), nullptr);
    EXPECT_EQ(result, P_ERR_NULL_POINTER);
    // PObject is abstract, so its type record gives the database nothing to construct.
    EXPECT_EQ(db->createObject(&PObject::s_typeRecord, "abstract", &result), nullptr);
    EXPECT_EQ(result, P_ERR_INSUFFICIENT_INFORMATION);
    makeItem(db, "taken");
    EXPECT_EQ(db->createObject(itemClass(), "taken", &result), nullptr);
    EXPECT_EQ(result, P_ERR_NAME_EXISTS);

    // Creation and registration are two steps: the object exists at once, but it can be found by
    // name only after addObject().
    PObject* loose = db->createObject(itemClass(), "loose", &result);
    ASSERT_EQ(result, P_OK);
    EXPECT_FALSE(db->hasObject("loose")) << "created, not yet added";
    EXPECT_EQ(db->addObject(loose), P_OK);
    EXPECT_EQ(db->addObject(loose), P_OK) << "adding twice changes nothing";
    EXPECT_EQ(db->findObject("loose"), loose);

    // The placeholder name allows an object without a final name. The clash with "loose" then
    // shows up in rename(), and as the twin was never added, the test deletes it itself.
    PObject* twin = db->createObject(itemClass(), PObject::OBJECT_BEING_LOADED, &result);
    ASSERT_NE(twin, nullptr);
    ASSERT_EQ(twin->rename("loose"), P_ERR_NAME_EXISTS);
    delete twin;
    EXPECT_EQ(db->pregrowObjectPool(itemClass(), 50), P_OK);
    EXPECT_EQ(db->pregrowObjectPool(&PObject::s_typeRecord, 50), P_OK) << "nothing to grow";
}

TEST_F(Databases, ObjectsOfAClassShareTheDatabasesPool)
{
    // The flag cannot be turned on again, so the pool checks have no meaning once an earlier test
    // has cleared it.
    if (!isObjectPoolFlagSet())
        GTEST_SKIP() << "object pools were turned off for good earlier in this process";
    PDatabase* db = database(makeDatabase("pooled"));
    TestItem* a = makeItem(db, "a");
    TestItem* b = makeItem(db, "b");
    // Reads the pool pointer that sits in a header directly in front of the object. A null pointer
    // there marks a block that belongs to no pool, and that is how delete can treat both kinds
    // alike.
    auto poolOf = [](PObject* o) { return *reinterpret_cast<PPool**>(reinterpret_cast<char*>(o) - P_POOLED_OBJECT_HEADER); };
    ASSERT_NE(poolOf(a), nullptr);
    EXPECT_EQ(poolOf(a), poolOf(b));
    EXPECT_STREQ(poolOf(a)->name(), "OBJTESTITEM");
    PObject* own = new TestItem(db, "own");
    EXPECT_EQ(poolOf(own), nullptr) << "a plain new gets a block of its own";
    delete own;
    delete a;
    // Deleting an object also takes it out of the name index.
    EXPECT_EQ(db->findObject("a"), nullptr);
}

// Notes each event with the name the object has during the call. This works because a removal is
// reported while the object still carries its old name.
struct RecordingListener : PDatabaseObjectListener {
    std::vector<std::string> events;
    void objectAdded(PObject* object) override { events.push_back(std::string("+") + object->getName()); }
    void objectRemoved(PObject* object) override { events.push_back(std::string("-") + object->getName()); }
};

TEST_F(Databases, ListenersHearOfAddedAndRemovedObjects)
{
    const uint32_t id = makeDatabase("heard");
    PDatabase* db = database(id);
    RecordingListener listener;
    db->addObjectListener(&listener);
    EXPECT_EQ(listener.listenedDatabase(), db);
    TestItem* a = makeItem(db, "a");
    // A rename reaches listeners as a removal under the old name followed by an addition under the
    // new one, hence "-a" and then "+b".
    ASSERT_EQ(a->rename("b"), P_OK);
    delete a;
    const std::vector<std::string> expected = {"+a", "-a", "+b", "-b"};
    EXPECT_EQ(listener.events, expected);
    makeItem(db, "c");
    // The listener outlives the database here, so its back pointer has to be cleared or it would
    // dangle.
    EXPECT_EQ(PDatabase::deleteDatabase(id), P_OK);
    EXPECT_EQ(listener.listenedDatabase(), nullptr) << "the database forgets its listeners";
}

// The graph is a diamond: c can be reached through b and through d, yet each walk must visit it
// once.
TEST_F(Databases, DependencyWalksAreBreadthFirstOverLiveDatabases)
{
    // a -> b -> c, a -> d -> c
    const char* names[] = {"walk-a", "walk-b", "walk-c", "walk-d"};
    std::vector<uint32_t> ids;
    std::vector<TestItem*> items;
    for (const char* name : names) {
        ids.push_back(makeDatabase(name));
        items.push_back(makeItem(database(ids.back()), "item"));
    }
    auto link = [&](int from, int to) {
        PLinkProxy<PObject> proxy(&items[from]->link);
        ASSERT_EQ(PLinkProxyBase::setLinkTarget(proxy, items[from], items[to]), P_OK);
    };
    link(0, 1);
    link(1, 2);
    // An item holds a single link, so the second edge out of walk-a needs an item of its own.
    TestItem* second = makeItem(database(ids[0]), "second");
    PLinkProxy<PObject> proxy(&second->link);
    ASSERT_EQ(PLinkProxyBase::setLinkTarget(proxy, second, items[3]), P_OK);
    link(3, 2);

    auto collect = [](PDatabase* d, void* data) {
        static_cast<std::vector<std::string>*>(data)->push_back(d->name());
        return true;
    };
    std::vector<std::string> visited;
    ASSERT_EQ(PDatabase::forEachLinkedDatabase(nullptr, ids[0], collect, &visited, false), P_OK);
    // Only the ends of the order are fixed, as b and d are equally far away and may come in either
    // order. A depth-first walk would reach c third, before one of them, and fail the check on the
    // last place.
    ASSERT_EQ(visited.size(), 4u);
    EXPECT_EQ(visited[0], "walk-a");
    EXPECT_EQ(visited[3], "walk-c") << "c is two steps away";
    visited.clear();
    // The same diamond walked against the links, from c back to a.
    ASSERT_EQ(PDatabase::forEachLinkingDatabase(database(ids[2]), 0, collect, &visited, false), P_OK);
    ASSERT_EQ(visited.size(), 4u);
    EXPECT_EQ(visited[0], "walk-c");
    EXPECT_EQ(visited[3], "walk-a");

    // Returning false ends the walk after the current database. That counts as a normal end, so
    // the result is still P_OK.
    auto stop = [](PDatabase*, void* data) {
        ++*static_cast<int*>(data);
        return false;
    };
    int calls = 0;
    EXPECT_EQ(PDatabase::forEachLinkedDatabase(nullptr, ids[0], stop, &calls, false), P_OK);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(PDatabase::forEachLinkedDatabase(nullptr, 0, stop, &calls, false), P_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(PDatabase::forEachLinkedDatabase(nullptr, 999999, stop, &calls, false), P_ERR_NOT_FOUND);
    // One link comes from the item in walk-b and one from the item in walk-d.
    EXPECT_EQ(database(ids[2])->incomingLinkCount(), 2u);
}

// A database can go when it is neither kept nor the target of a link from another one. Deleting
// "linking" drops its link, which frees "linked" for the next call; the last call finds only
// "kept" and returns false.
TEST_F(Databases, DeleteUnusedDatabasesSparesKeptAndLinkedOnes)
{
    const uint32_t kept = makeDatabase("kept");
    const uint32_t linked = makeDatabase("linked");
    const uint32_t linking = makeDatabase("linking");
    TestItem* from = makeItem(database(linking), "from");
    PLinkProxy<PObject> proxy(&from->link);
    ASSERT_EQ(PLinkProxyBase::setLinkTarget(proxy, from, makeItem(database(linked), "to")), P_OK);
    database(linked)->setKept(false);
    EXPECT_FALSE(PDatabase::deleteUnusedDatabase()) << "linked is still linked to";
    database(linking)->setKept(false);
    EXPECT_TRUE(PDatabase::deleteUnusedDatabase());
    EXPECT_EQ(database(linking), nullptr);
    EXPECT_TRUE(PDatabase::deleteUnusedDatabase());
    EXPECT_EQ(database(linked), nullptr);
    EXPECT_FALSE(PDatabase::deleteUnusedDatabase());
    EXPECT_NE(database(kept), nullptr);
}

} // namespace
