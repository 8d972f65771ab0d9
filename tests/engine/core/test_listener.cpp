// Database guards: a guard keeps a database and everything it links to readable, follows links
// added and removed while it holds, and many threads may take and release guards at once.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/core/EngineServices.h"
#include "engine/core/PLink.h"
#include "test_object_fixture.h"

using namespace ZEMA;
using namespace objtest;

namespace {

using Guards = ObjectTest;

// Checks that a guard's bit shows up among the lock readers of its database and of the databases
// reached from it through links. linkItems builds those chains, and holds tests one bit in a
// database's reader mask. The tests then change links, release guards or start writers and look at
// the masks again; a released guard must leave no bit behind anywhere, since a leftover would keep
// writers out. Locks taken with false as the second argument are for writing.
bool holds(PDatabase* db, uint32_t bit)
{
    return (db->lock().readers() & bit) != 0;
}

void linkItems(TestItem* from, PObject* to)
{
    // The proxy is only a short-lived handle; the link itself lives in the item's field and
    // remains after this function returns.
    PLinkProxy<PObject> proxy(&from->link);
    ASSERT_EQ(PLinkProxyBase::setLinkTarget(proxy, from, to), P_OK);
}

TEST_F(Guards, AGuardKeepsWritersOutOfTheDatabaseAndWhatItLinksTo)
{
    const uint32_t dId = makeDatabase("guarded");
    const uint32_t eId = makeDatabase("linked-to");
    PDatabase* d = database(dId);
    PDatabase* e = database(eId);
    linkItems(makeItem(d, "from"), makeItem(e, "to"));

    d->markLoaded();
    ListenerSlotGuard guard(dId, true);
    ASSERT_EQ(guard.database, d);
    ASSERT_NE(guard.bit, 0u);
    EXPECT_TRUE(holds(d, guard.bit));
    EXPECT_TRUE(holds(e, guard.bit));
    // guardBits shows only guards taken on the database itself, while readers also includes bits
    // that arrive through links.
    EXPECT_EQ(d->guardBits(), guard.bit);
    EXPECT_EQ(e->guardBits(), 0u) << "e is held through d";

    std::atomic<bool> acquired{false};
    // The writer goes for e, not d, so it shows that the guard on d protects the linked database
    // too.
    std::thread writer([&] {
        PDatabaseLock lock(eId, false);
        acquired = lock.get() == e;
    });
    // A correct guard never lets the writer in here, however long this takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(acquired.load());
    // The release must come before the join: the writer is waiting for this bit, and joining first
    // would never return.
    guard.release();
    writer.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(d->lock().readers(), 0u);
    EXPECT_EQ(e->lock().readers(), 0u);
    guard.release();   // a second release is harmless
    EXPECT_EQ(guard.database, nullptr);
    EXPECT_EQ(guard.bit, 0u);
}

TEST_F(Guards, GuardBitsFollowLinksAddedAndRemoved)
{
    PDatabase* d = database(makeDatabase("follow-d"));
    PDatabase* f = database(makeDatabase("follow-f"));
    PDatabase* g = database(makeDatabase("follow-g"));
    TestItem* fromD = makeItem(d, "from");
    TestItem* fromF = makeItem(f, "from");
    TestItem* inG = makeItem(g, "in");
    linkItems(fromF, inG);

    // The two guards hold different bits, which lets the checks tell on whose behalf a database is
    // held.
    ListenerSlotGuard onD(d->identity(), false);
    ListenerSlotGuard onF(f->identity(), false);
    EXPECT_FALSE(holds(f, onD.bit));
    EXPECT_TRUE(holds(g, onF.bit));

    linkItems(fromD, fromF);   // d -> f -> g
    EXPECT_TRUE(holds(f, onD.bit));
    EXPECT_TRUE(holds(g, onD.bit)) << "bits travel the whole way";
    EXPECT_TRUE(holds(f, onF.bit));

    PLinkProxy<PObject> proxy(&fromD->link);
    ASSERT_EQ(PLinkProxyBase::clearLink(fromD, proxy), P_OK);
    // Removing d -> f withdraws onD's bit from f and from g behind it. Clearing the whole mask
    // instead would also drop onF, whose path f -> g still exists.
    EXPECT_FALSE(holds(f, onD.bit));
    EXPECT_FALSE(holds(g, onD.bit));
    EXPECT_TRUE(holds(f, onF.bit)) << "f's own guard stays";
    EXPECT_TRUE(holds(g, onF.bit));
    EXPECT_TRUE(holds(d, onD.bit));
}

TEST_F(Guards, AGuardOnAMissingDatabaseHoldsNothing)
{
    DatabaseListener guard;
    // A failed attach leaves database null, and detach accepts such a guard, even twice.
    DatabaseListener::attach(guard, 999999, false);
    EXPECT_EQ(guard.database, nullptr);
    DatabaseListener::detach(guard);
    DatabaseListener::detach(guard);
    EXPECT_EQ(guard.bit, 0u);
}

TEST_F(Guards, AWriterTakingAGuardOnItsOwnDatabaseIsNotBlockedByItself)
{
    const uint32_t id = makeDatabase("self");
    PDatabase* db = PDatabase::lockDatabase(id, false);
    ASSERT_NE(db, nullptr);
    // This thread already holds the write lock, so waiting for it here would never end. The guard
    // returns with its database set, and its reader bit is added only when the write lock is
    // released.
    ListenerSlotGuard guard(id, false);
    EXPECT_EQ(guard.database, db);
    EXPECT_EQ(db->lock().readers(), 0u) << "held for writing";
    PDatabase::unlockDatabase(db);
    EXPECT_TRUE(holds(db, guard.bit)) << "taken as the writer let go";
    guard.release();
    EXPECT_EQ(db->lock().readers(), 0u);
}

TEST_F(Guards, ManyThreadsTakeAndReleaseGuardsWhileLinksChange)
{
    // a -> b -> c; d links to a now and then.
    const char* names[] = {"many-a", "many-b", "many-c", "many-d"};
    std::vector<uint32_t> ids;
    std::vector<TestItem*> items;
    for (const char* name : names) {
        ids.push_back(makeDatabase(name));
        items.push_back(makeItem(database(ids.back()), "item"));
    }
    linkItems(items[0], items[1]);
    linkItems(items[1], items[2]);

    constexpr int THREADS = 8;
    constexpr int ROUNDS = 200;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < ROUNDS; ++round) {
                // Threads start at different databases and move on each round: thread 3 in round 2
                // takes (3 + 2) % 4 = 1, which is "many-b", and then also checks "many-c".
                const size_t which = size_t(t + round) % ids.size();
                ListenerSlotGuard guard(ids[which], false);
                if (!guard.database || !holds(guard.database, guard.bit))
                    ++failures;
                // a, b and c reach what follows them whatever d does.
                for (size_t next = which + 1; which < 3 && next < 3; ++next)
                    if (!holds(database(ids[next]), guard.bit))
                        ++failures;
            }
        });
    }
    std::thread linker([&] {
        // Even rounds link and odd rounds clear. The last round is 49, so d ends up unlinked.
        for (int round = 0; round < 50; ++round) {
            PDatabaseLock lock(ids[3], false);
            PLinkProxy<PObject> proxy(&items[3]->link);
            if (round % 2 == 0)
                PLinkProxyBase::setLinkTarget(proxy, items[3], items[0]);
            else
                PLinkProxyBase::clearLink(items[3], proxy);
        }
    });
    // c ends the chain, so this writer has to wait for guards on a and b as well as on c itself,
    // and on d while it is linked.
    std::thread writer([&] {
        for (int round = 0; round < 20; ++round)
            PDatabaseLock lock(ids[2], false);
    });
    // All threads are joined before the counts are read, because they use the vectors and the
    // failure counter by reference.
    for (std::thread& thread : threads)
        thread.join();
    linker.join();
    writer.join();
    EXPECT_EQ(failures.load(), 0);
    // A bit added along a new link while its guard was being released could be left behind; zero
    // masks on all four databases rule that out.
    for (uint32_t id : ids) {
        EXPECT_EQ(database(id)->lock().readers(), 0u) << database(id)->name();
        EXPECT_EQ(database(id)->guardBits(), 0u) << database(id)->name();
    }
}

TEST_F(Guards, CastToNodeAndTheEmptyHook)
{
    PDatabase* db = database(makeDatabase("cast"));
    EXPECT_EQ(castToNode(nullptr), nullptr);
    EXPECT_EQ(castToNode(makeItem(db, "item")), nullptr) << "a test item is no node";
    // Called with no arguments and with three of different types, the hook has only to accept them
    // and return.
    emptyFunction();
    emptyFunction(1, "text", db);
}

} // namespace
