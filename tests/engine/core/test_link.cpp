// Links: references by name resolved now or later, across databases, dependency counts, the
// request trees and the loading threads.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine/core/PLink.h"
#include "engine/core/PLinkService.h"
#include "test_object_fixture.h"

using namespace ZEMA;
using namespace objtest;

namespace {

using Links = ObjectTest;

// Checks how a text reference becomes a pointer in an object's link field. setLinkReference either
// fills the field at once or queues a request and raises the pending count of the owner's
// database; PLoadQueue::service, or the loading threads, resolves the request later. The tests act
// through a PLinkProxy over the field and compare the pointer, the pending count, the queue's load
// count and the text read back by referenceOf, since these must stay in step. Tables of LinkCase
// go through expectLinkCases, where each step starts from the link the previous one left.
std::string referenceOf(PLinkProxyBase& proxy, PResult expected = P_OK)
{
    TextBuffer text;
    EXPECT_EQ(PLinkProxyBase::getLinkReference(proxy, &text), expected);
    // When no reference was written the buffer may have no text, and a std::string must not be
    // built from a null pointer.
    return text.text() ? text.text() : "";
}

// Sets a link from each text in turn and checks the result and what the link holds afterwards.
struct LinkCase {
    const char* text;
    PResult expected;
    // What the link must hold after the step. For a refused text this is the target of an earlier
    // step, because a failure leaves the link alone.
    PObject* linked;
};

void expectLinkCases(std::initializer_list<LinkCase> cases, PLinkProxyBase& proxy,
                     const std::function<PResult(const char* text)>& set)
{
    // The order of the cases matters, as they share one proxy. "#wrong", for example, expects the
    // target that "#target" linked just before it.
    for (const LinkCase& c : cases) {
        EXPECT_EQ(set(c.text), c.expected) << c.text;
        EXPECT_EQ(proxy.get(), c.linked) << c.text;
    }
}

TEST_F(Links, AReferenceToAMissingObjectWaitsUntilItExists)
{
    PDatabase* db = database(makeDatabase("waiting"));
    TestItem* owner = makeItem(db, "owner");
    PLinkProxy<PObject> proxy(&owner->link);

    ASSERT_EQ(PLinkProxyBase::setLinkReference(owner, "#late", proxy), P_OK);
    EXPECT_EQ(owner->link, nullptr);
    EXPECT_EQ(db->pendingLinkCount(), 1u);
    EXPECT_EQ(PLoadQueue::loadCount(), 1);
    EXPECT_EQ(referenceOf(proxy), "#late");
    // The result tells what the call did: 2 for a request that failed, 1 when there was nothing to
    // do, 0 when a request was resolved.
    EXPECT_EQ(PLoadQueue::service(false), 2) << "nothing of that name yet: the request fails";
    EXPECT_EQ(PLoadQueue::loadCount(), 0);
    EXPECT_EQ(db->pendingLinkCount(), 1u) << "a failed request still counts";
    EXPECT_EQ(referenceOf(proxy), "#late") << "and can still be written back";
    // The failed request has left the queue, so the service finds no work although the pending
    // count is still 1.
    EXPECT_EQ(PLoadQueue::service(false), 1);

    // A failed request is never retried by the service: reading the reference again re-queues it.
    ASSERT_EQ(PLinkProxyBase::clearLink(owner, proxy), P_OK);
    EXPECT_EQ(db->pendingLinkCount(), 0u);
    EXPECT_EQ(owner->resolvedCalls, 1) << "nothing waits any more: the resolve pass ran";
    ASSERT_EQ(PLinkProxyBase::setLinkReference(owner, "#late", proxy), P_OK);
    TestItem* late = makeItem(db, "late");
    // Creating the object does not resolve the link by itself. The count of resolve calls stays at
    // 1 until the service handles the queued request.
    EXPECT_EQ(owner->resolvedCalls, 1);
    EXPECT_EQ(PLoadQueue::service(false), 0);
    EXPECT_EQ(owner->link, late);
    EXPECT_EQ(db->pendingLinkCount(), 0u);
    EXPECT_EQ(owner->resolvedCalls, 2) << "the last pending link runs the resolve pass";
    EXPECT_EQ(late->resolvedCalls, 1);
    EXPECT_EQ(PLoadQueue::service(false), 1);
    EXPECT_EQ(referenceOf(proxy, P_ERR_NOT_FOUND), "") << "without loading threads nothing is remembered";
}

TEST_F(Links, AReferenceToAnExistingObjectLinksAtOnce)
{
    PDatabase* db = database(makeDatabase("at-once"));
    TestItem* owner = makeItem(db, "owner");
    TestOther* target = makeOther(db, "target");
    TestItem* wrong = makeItem(db, "wrong");
    PLinkProxy<TestOther> typed(&owner->typedLink);
    expectLinkCases(
        {
            {"", P_OK, nullptr},
            {"#target", P_OK, target},
            {"#wrong", P_ERR_WRONG_TYPE, target},   // there, but of another class: refused
        },
        typed, [&](const char* text) { return PLinkProxyBase::setLinkReference(owner, text, typed); });
    // A null owner or null text is an error, unlike the empty text above, which is accepted and
    // means no link.
    EXPECT_EQ(PLinkProxyBase::setLinkReference(nullptr, "#target", typed), P_ERR_NULL_POINTER);
    EXPECT_EQ(PLinkProxyBase::setLinkReference(owner, nullptr, typed), P_ERR_NULL_POINTER);
    EXPECT_EQ(db->pendingLinkCount(), 0u);
    (void)wrong;
}

TEST_F(Links, AReferenceAcrossDatabasesResolvesAndBlocksDeletion)
{
    const uint32_t homeId = makeDatabase("home");
    const uint32_t otherId = makeDatabase("other");
    PDatabase* home = database(homeId);
    TestItem* owner = makeItem(home, "owner");
    TestItem* target = makeItem(database(otherId), "target");
    PLinkProxy<PObject> proxy(&owner->link);

    ASSERT_EQ(PLinkProxyBase::setLinkReference(owner, "other#target", proxy), P_OK);
    // The target already exists, yet a reference into another database is queued rather than
    // linked at once, so the link is filled only by the service call.
    EXPECT_EQ(home->pendingLinkCount(), 1u);
    EXPECT_EQ(PLoadQueue::service(false), 0);
    EXPECT_EQ(owner->link, target);
    EXPECT_EQ(home->outgoingReferences(otherId), 1u);
    EXPECT_EQ(database(otherId)->incomingReferences(homeId), 1u);

    // The incoming link from home blocks the deletion, which would leave owner->link dangling.
    // Clearing the link brings both counts to 0, and the same call then succeeds.
    EXPECT_EQ(PDatabase::deleteDatabase(otherId), P_ERR_INSUFFICIENT_INFORMATION);
    ASSERT_EQ(PLinkProxyBase::clearLink(owner, proxy), P_OK);
    EXPECT_EQ(database(otherId)->incomingLinkCount(), 0u);
    EXPECT_EQ(home->outgoingReferences(otherId), 0u);
    EXPECT_EQ(PDatabase::deleteDatabase(otherId), P_OK);
}

TEST_F(Links, PathsNameADatabaseAnObjectOrBoth)
{
    PDatabase* home = database(makeDatabase("paths"));
    PDatabase* raw = database(makeDatabase("raw.bin"));
    TestItem* owner = makeItem(home, "owner");
    TestItem* local = makeItem(home, "local");
    TestItem* whole = makeItem(raw, "object");
    PLinkProxy<PObject> proxy(&owner->link);
    // A path is resolved or refused during the call and never waits, so "paths#nothing" fails
    // where a reference to a missing name would be queued. "dir/raw.bin#object" finds the database
    // created as "raw.bin", so the directory part does not prevent a match.
    expectLinkCases(
        {
            {"#local", P_OK, local},
            {"raw.bin", P_OK, whole},                    // a database alone: its object "object"
            {"dir/raw.bin#object", P_OK, whole},
            {"paths#nothing", P_ERR_INVALID_ARGUMENT, whole},
            {"nowhere#x", P_ERR_FILE_NOT_FOUND, whole},  // not live and no file loader
            {"", P_OK, nullptr},
        },
        proxy, [&](const char* text) { return PLinkProxyBase::setLinkPath(owner, text, proxy, false); });
}

TEST_F(Links, DependencyCountsFollowEveryChange)
{
    const uint32_t aId = makeDatabase("dep-a");
    const uint32_t bId = makeDatabase("dep-b");
    PDatabase* a = database(aId);
    PDatabase* b = database(bId);
    TestItem* owner = makeItem(a, "owner");
    TestItem* b1 = makeItem(b, "b1");
    TestItem* b2 = makeItem(b, "b2");
    TestItem* a1 = makeItem(a, "a1");
    PLinkProxy<PObject> proxy(&owner->link);
    struct Step {
        PObject* target;
        // One number serves both sides: owner's link is the only one from a into b, so a's
        // outgoing and b's incoming counts must agree.
        uint32_t expectedReferences;
    };
    const Step steps[] = {
        {b1, 1}, {b1, 1},   // the same target again changes nothing
        {b2, 1},            // another object of the same database
        {a1, 0}, {b2, 1}, {nullptr, 0},
    };
    // The old target's count must be taken back as the new one is added. From b1 to b2 the count
    // stays 1 instead of growing to 2; moving to a1, inside the owner's own database, drops it to
    // 0, and b2 raises it to 1 again.
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(PDatabase::linkProxy(owner, proxy, steps[i].target), P_OK) << i;
        EXPECT_EQ(a->outgoingReferences(bId), steps[i].expectedReferences) << i;
        EXPECT_EQ(b->incomingLinkCount(), steps[i].expectedReferences) << i;
    }
}

TEST_F(Links, ClearingAPendingReferenceTakesBackItsCount)
{
    PDatabase* db = database(makeDatabase("cleared"));
    TestItem* owner = makeItem(db, "owner");
    PLinkProxy<PObject> proxy(&owner->link);
    ASSERT_EQ(PLinkProxyBase::setLinkReference(owner, "#missing", proxy), P_OK);
    ASSERT_EQ(PLinkProxyBase::setLinkReference(owner, "#missing-too", proxy), P_OK);
    EXPECT_EQ(db->pendingLinkCount(), 1u) << "a second reference replaces the first";
    EXPECT_EQ(referenceOf(proxy), "#missing-too");
    // The replaced request has left the queue as well; otherwise two would be waiting for one
    // field.
    EXPECT_EQ(PLoadQueue::loadCount(), 1);
    ASSERT_EQ(PLinkProxyBase::clearLink(owner, proxy), P_OK);
    EXPECT_EQ(PLoadQueue::loadCount(), 0);
    EXPECT_EQ(db->pendingLinkCount(), 0u);
    EXPECT_EQ(referenceOf(proxy, P_ERR_NOT_FOUND), "");
    // A result of 1 means the cancelled request was not tried, since a failed try would give 2.
    EXPECT_EQ(PLoadQueue::service(false), 1);
    // Taking back a count that is already 0 is refused, which keeps the unsigned counter from
    // wrapping to a huge value.
    EXPECT_EQ(PDatabase::decrementPendingLinks(db), P_ERR_INSUFFICIENT_DATA);
}

TEST_F(Links, ALinkSetDirectlyOutranksAWaitingReference)
{
    PDatabase* db = database(makeDatabase("direct"));
    TestItem* owner = makeItem(db, "owner");
    TestItem* target = makeItem(db, "target");
    PLinkProxy<PObject> proxy(&owner->link);
    ASSERT_EQ(PLinkProxyBase::setLinkReference(owner, "#missing", proxy), P_OK);
    ASSERT_EQ(PLinkProxyBase::setLinkTarget(proxy, owner, target), P_OK);
    EXPECT_EQ(db->pendingLinkCount(), 0u);
    EXPECT_EQ(PLoadQueue::loadCount(), 0);
    // Now the old reference could be resolved. Had its request survived, the service would return
    // 0 and replace target with this new object.
    makeItem(db, "missing");
    EXPECT_EQ(PLoadQueue::service(false), 1) << "nothing is left to overwrite the link later";
    EXPECT_EQ(owner->link, target);
}

TEST_F(Links, DeletingAnOwnerDropsItsWaitingReferences)
{
    PDatabase* db = database(makeDatabase("dropped"));
    TestItem* owner = makeItem(db, "owner");
    PLinkProxy<PObject> proxy(&owner->link);
    ASSERT_EQ(PLinkProxyBase::setLinkReference(owner, "elsewhere#x", proxy), P_OK);
    // The waiting request refers to a field inside owner, so it must go together with the object,
    // or a later service call would write into freed memory. The proxy covers that same field and
    // is not used after this.
    delete owner;
    EXPECT_EQ(db->pendingLinkCount(), 0u);
    EXPECT_EQ(PLoadQueue::loadCount(), 0);
    EXPECT_FALSE(PLoadQueue::anyWorkPending());
}

// Counts link changes and keeps the last pair of targets. It is registered by address, so it has
// to be removed before it goes out of scope.
struct CountingObserver : PLinkObserver {
    int changes = 0;
    PObject* lastNew = nullptr;
    PObject* lastOld = nullptr;
    void linkChanged(PObject*, PObject* newTarget, PObject* oldTarget) override
    {
        ++changes;
        lastNew = newTarget;
        lastOld = oldTarget;
    }
};

TEST_F(Links, ObserversAndCloneRequestsSeeTheSameField)
{
    PDatabase* db = database(makeDatabase("observed"));
    TestItem* owner = makeItem(db, "owner");
    TestItem* first = makeItem(db, "first");
    TestItem* second = makeItem(db, "second");
    CountingObserver observer;
    PLinkObserver::add(&observer);
    PLinkProxy<PObject> proxy(&owner->link);
    PLinkProxyBase::setLinkTarget(proxy, owner, first);
    // Setting the same target again is no change and reaches no observer.
    PLinkProxyBase::setLinkTarget(proxy, owner, first);
    // Creating the request changes nothing yet: it only carries the proxy, owner and new target.
    // The setLinkTarget call below applies it, and the caller deletes it.
    PCloneLinkRequestBase* request = proxy.createCloneLinkRequest(owner, second);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->proxy().get(), first);
    PLinkProxyBase::setLinkTarget(request->proxy(), request->owner(), request->target());
    delete request;
    // Removed before clearLink, so that last change is not seen. The two counted changes are null
    // to first and first to second.
    PLinkObserver::remove(&observer);
    PLinkProxyBase::clearLink(owner, proxy);
    EXPECT_EQ(owner->link, nullptr);
    EXPECT_EQ(observer.changes, 2);
    EXPECT_EQ(observer.lastNew, second);
    EXPECT_EQ(observer.lastOld, first);
    trimCloneLinkRequestPool();
    trimLinkRequestPool();
}

// Loading threads resolve waiting references by themselves and remember resolved links.
TEST_F(Links, LoadingThreadsResolveAndRegisterLinks)
{
    PDatabase* db = database(makeDatabase("threaded"));
    TestItem* owner = makeItem(db, "owner");
    TestItem* other = makeItem(db, "other");
    ASSERT_EQ(PLoadQueue::startLoadingThreads(2), P_OK);
    EXPECT_EQ(PLoadQueue::loadingThreadCount(), 2u);

    PLinkProxy<PObject> proxy(&owner->link);
    PObject* late = nullptr;
    {
        // The write lock holds the loading threads back until "late" exists. Without it a thread
        // could try the reference too early, and a failed request is not retried.
        PDatabaseLock lock(db->identity(), false);
        ASSERT_EQ(PLinkProxyBase::setLinkReference(owner, "#late", proxy), P_OK);
        late = makeItem(db, "late");
    }
    // Bounded only so that a broken build fails instead of hanging.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (db->pendingLinkCount() != 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(db->pendingLinkCount(), 0u);
    // A pending count of 0 does not yet mean the threads are idle, so the remaining work is
    // awaited before they are stopped.
    while (PLoadQueue::anyWorkPending())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PLoadQueue::stopLoadingThreads();
    ASSERT_EQ(PLoadQueue::startLoadingThreads(1), P_OK);   // registered requests need threads

    EXPECT_EQ(owner->link, late);
    EXPECT_EQ(referenceOf(proxy), "#late") << "the resolved reference is remembered";
    PLinkProxyBase::setLinkTarget(proxy, owner, other);
    EXPECT_EQ(referenceOf(proxy), "#late") << "retargeting keeps the request";

    PObject* moved = nullptr;
    PLinkProxy<PObject> destination(&moved);
    // A move carries both the target and the remembered reference to the destination and leaves
    // the source with neither.
    ASSERT_EQ(PLinkProxyBase::moveLink(proxy, destination), P_OK);
    EXPECT_EQ(moved, other);
    EXPECT_EQ(owner->link, nullptr);
    EXPECT_EQ(referenceOf(destination), "#late");
    EXPECT_EQ(referenceOf(proxy, P_ERR_NOT_FOUND), "");
    EXPECT_EQ(PLinkProxyBase::moveLink(proxy, destination), P_OK) << "an empty source moves nothing";
    // The destination does take over the empty target, so other is gone from it, while its
    // remembered reference stays.
    EXPECT_EQ(moved, nullptr);
    EXPECT_EQ(referenceOf(destination), "#late");
    PLinkProxy<PObject> back(&owner->link);
    // A target set directly on a field without a request creates no reference text, so there is
    // none to read back after clearing.
    PLinkProxyBase::setLinkTarget(back, owner, other);
    EXPECT_EQ(PLinkProxyBase::clearLink(owner, back), P_OK);
    EXPECT_EQ(referenceOf(back, P_ERR_NOT_FOUND), "");
    PLoadQueue::stopLoadingThreads();
    EXPECT_EQ(PLoadQueue::loadingThreadCount(), 0u);
}

} // namespace
