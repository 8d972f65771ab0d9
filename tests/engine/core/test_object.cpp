// Named objects: names, owners, reading and writing through a parser, cloning, unique names,
// layers and owned links.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "engine/core/PLayer.h"
#include "engine/core/PLinkService.h"
#include "engine/core/PTypeRecordElements.h"
#include "test_object_fixture.h"

using namespace ZEMA;
using namespace objtest;

namespace {

using ObjectNames = ObjectTest;

enum class Op { Create, Rename, Delete, Own };

// One row of the table below. Only Rename and Own read argument; expected is checked for each row,
// and a Delete row has to expect P_OK because the loop sets that result itself.
struct NameStep {
    Op op;
    const char* name;
    const char* argument;   // new name, or owner (null clears)
    PResult expected;
};

// Compares the database with the model from both sides: lookups by name catch a lost or wrong
// object, while the two walks and their counts catch objects the model does not know. The database
// must hold items alone, because the length of the item class chain is compared with the size of
// the whole model.
void expectConsistent(PDatabase* db, const std::map<std::string, TestItem*>& model,
                      const std::map<std::string, std::string>& owners, size_t step)
{
    SCOPED_TRACE("after step " + std::to_string(step));
    EXPECT_EQ(db->objectCount(), model.size());
    for (const auto& [name, object] : model) {
        EXPECT_EQ(db->findObject(name.c_str()), object) << name;
        EXPECT_STREQ(object->getName(), name.c_str());
        EXPECT_EQ(object->getNameHash(), hashName(name.c_str()));
        const auto owner = owners.find(name);
        // Owners are kept by name, not by pointer, so a stale name in owners makes model.at throw.
        // The loop that drives the steps therefore has to carry renames and deletes over into both
        // maps.
        const PObject* expectedOwner = owner == owners.end() ? nullptr : model.at(owner->second);
        EXPECT_EQ(object->getOwner(), expectedOwner) << name;
    }
    // Name order: strictly increasing keys, every object once.
    size_t walked = 0;
    const PObject* previous = nullptr;
    // A node lost by the tree would leave the remaining keys in order, so the order check alone is
    // not enough and the walked count has to match as well.
    for (PObject* o = db->firstObjectByName(); o; o = db->nextObjectByName(o), ++walked) {
        if (previous) {
            EXPECT_LT(PRedBlackTree::compareNames(previous->getNameHash(), previous->getName(), o->getNameHash(),
                                                  o->getName()),
                      0);
        }
        previous = o;
    }
    EXPECT_EQ(walked, model.size());
    size_t chained = 0;
    for (PObject* o = db->firstObjectOfClass(itemClass()); o; o = db->nextObjectOfClass(itemClass(), o))
        ++chained;
    EXPECT_EQ(chained, model.size());
}

// Runs the table against one database and a plain map model. The full comparison follows refused
// steps too, so an operation that returns an error must leave names, owners and chains as they
// were. The rows build on each other and cannot be reordered freely.
TEST_F(ObjectNames, RenamingOwningAndDeletingKeepTheNameTreeConsistent)
{
    const NameStep steps[] = {
        {Op::Create, "alpha", nullptr, P_OK},
        {Op::Create, "beta", nullptr, P_OK},
        {Op::Create, "gamma", nullptr, P_OK},
        {Op::Create, "beta", nullptr, P_ERR_NAME_EXISTS},
        {Op::Rename, "beta", "delta", P_OK},
        {Op::Rename, "delta", "delta", P_OK},
        {Op::Rename, "alpha", "gamma", P_ERR_NAME_EXISTS},
        {Op::Own, "gamma", "alpha", P_OK},
        {Op::Own, "delta", "gamma", P_OK},
        {Op::Own, "alpha", "delta", P_ERR_INVALID_ARGUMENT},   // alpha <- gamma <- delta: a cycle
        {Op::Own, "alpha", "alpha", P_ERR_INVALID_ARGUMENT},
        {Op::Rename, "gamma", "epsilon", P_OK},                // owned objects rename alike
        {Op::Create, "gamma", nullptr, P_OK},                  // the old name is free again
        {Op::Delete, "delta", nullptr, P_OK},
        {Op::Rename, "epsilon", "delta", P_OK},
        {Op::Own, "delta", nullptr, P_OK},
        {Op::Delete, "alpha", nullptr, P_OK},
        {Op::Create, "alpha", nullptr, P_OK},
    };
    const uint32_t id = makeDatabase("names");
    PDatabase* db = database(id);
    // The model maps the current name to the object, and owners maps a child's name to its owner's
    // name. A child without an entry is expected to have a null owner.
    std::map<std::string, TestItem*> model;
    std::map<std::string, std::string> owners;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const NameStep& step = steps[i];
        // No row expects P_ERR_SYSTEM, so a create call that fails to write its result shows up as
        // a mismatch.
        PResult result = P_ERR_SYSTEM;
        switch (step.op) {
        case Op::Create: {
            PObject* object = db->createNewObject(itemClass(), step.name, &result);
            // Step 3 creates "beta" a second time and must get null, which keeps the model entry
            // pointing at the first object.
            if (object)
                model[step.name] = static_cast<TestItem*>(object);
            break;
        }
        case Op::Rename: {
            TestItem* object = model.at(step.name);
            result = object->rename(step.argument);
            // Renaming "delta" to "delta" succeeds but moves nothing, so the model stays
            // untouched.
            if (result == P_OK && std::strcmp(step.name, step.argument) != 0) {
                model.erase(step.name);
                model[step.argument] = object;
                // The renamed object can appear in owners both as a value and as a key, and both
                // need the new name. At step 11 gamma becomes epsilon: {gamma: alpha, delta:
                // gamma} first turns into {gamma: alpha, delta: epsilon}, and the extract below
                // then makes it {epsilon: alpha, delta: epsilon}.
                for (auto& [child, owner] : owners)
                    if (owner == step.name)
                        owner = step.argument;
                if (auto node = owners.extract(step.name))
                    owners[step.argument] = node.mapped();
            }
            break;
        }
        case Op::Delete:
            // No database call is made here: destroying the object has to take it out of the name
            // tree and the class chain by itself, which the comparison after the step verifies.
            delete model.at(step.name);
            model.erase(step.name);
            // Drops the entry of the deleted child but none that name it as owner. The table
            // therefore deletes objects that own nothing at that point: step 15 clears the owner
            // of "delta" before step 16 deletes "alpha".
            owners.erase(step.name);
            result = P_OK;
            break;
        case Op::Own:
            // A null argument passes a null owner, which clears ownership and is expected to
            // succeed.
            result = model.at(step.name)->setOwner(step.argument ? model.at(step.argument) : nullptr);
            if (result == P_OK) {
                if (step.argument)
                    owners[step.name] = step.argument;
                else
                    owners.erase(step.name);
            }
            break;
        }
        EXPECT_EQ(result, step.expected) << "step " << i;
        expectConsistent(db, model, owners, i);
    }
}

// An owner from another database is refused and the owner stays null. Null names are refused by
// setName and rename with the same error.
TEST_F(ObjectNames, OwnersMustShareTheDatabase)
{
    PDatabase* a = database(makeDatabase("owners-a"));
    PDatabase* b = database(makeDatabase("owners-b"));
    TestItem* here = makeItem(a, "here");
    TestItem* there = makeItem(b, "there");
    EXPECT_EQ(here->setOwner(there), P_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(here->getOwner(), nullptr);
    EXPECT_EQ(here->setName(nullptr), P_ERR_NULL_POINTER);
    EXPECT_EQ(here->rename(nullptr), P_ERR_NULL_POINTER);
}

// Builds a three-level chain, root owning child owning grandchild, so the sweep meets an object
// that is both owner and owned.
TEST_F(ObjectNames, DeletingADatabaseDeletesOwnedAndOwningObjects)
{
    const uint32_t id = makeDatabase("owned");
    PDatabase* db = database(id);
    TestItem* root = makeItem(db, "root");
    TestItem* child = makeItem(db, "child");
    TestItem* grandchild = makeItem(db, "grandchild");
    ASSERT_EQ(child->setOwner(root), P_OK);
    ASSERT_EQ(grandchild->setOwner(child), P_OK);
    // The base class does not delete what it owns: the database sweeps those up (the leak
    // checker of the sanitizer build would see them otherwise).
    EXPECT_EQ(PDatabase::deleteDatabase(id), P_OK);
    // The identity must stop resolving once its database is gone.
    EXPECT_EQ(PDatabase::findLiveDatabase(id), nullptr);
}

// ---- reading and writing --------------------------------------------------------------------

using ObjectFiles = ObjectTest;

// Takes one object through a full round trip: a script is read into it, then the object is written
// and the recorded lines are compared with what the script said.
TEST_F(ObjectFiles, ReadTakesTheNameAndUserDataAndWriteGivesThemBack)
{
    PDatabase* db = database(makeDatabase("files"));
    makeOther(db, "target");
    // Both USERDATA elements are closed by their own end; the last end closes the item. Only
    // "target" exists in the database, so the second link cannot be resolved.
    FakeParser reader(db, {
                              element(itemClass(), {{Attr::XXX_id, "reader"}}),
                              element(&Element::USERDATA, {{Attr::USERDATA_object, "#target"}}),
                              end(),
                              element(&Element::USERDATA, {{Attr::USERDATA_object, "#missing"}}),
                              end(),
                              end(),
                          });
    PResult result = P_ERR_SYSTEM;
    // The object starts under the loading placeholder instead of a real name; its id attribute
    // supplies the name during read.
    PObject* object = db->createObject(itemClass(), PObject::OBJECT_BEING_LOADED, &result);
    ASSERT_EQ(result, P_OK);
    // Moves the parser onto the item element first, because read takes its attributes from the
    // current element.
    ASSERT_TRUE(reader.nextElement(false));
    ASSERT_EQ(object->read(&reader), P_OK);
    EXPECT_TRUE(reader.isAtEnd()) << "the parser ends on the object's own content";
    EXPECT_STREQ(object->getName(), "reader");
    EXPECT_EQ(db->findObject("reader"), object) << "reading names the object in its database";

    PUserDataListElement* first = object->getUserData();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->object, db->findObject("target"));
    EXPECT_EQ(first->next->object, nullptr) << "a missing target waits";
    // Just the link to "missing" is pending; the one to "target" was resolved during the read.
    EXPECT_EQ(db->pendingLinkCount(), 1u);
    // The search goes by the class of the linked object. The entry whose object is still null must
    // not match or disturb it.
    EXPECT_EQ(object->findUserData(otherClass()), db->findObject("target"));
    EXPECT_EQ(object->findUserData(itemClass()), nullptr);

    FakeParser writer(db);
    ASSERT_EQ(object->writeElement(&writer), P_OK);
    // The unresolved link is written back as "#missing", so saving before the target exists does
    // not lose the reference. A USERDATA element has no content and finishes with "close", while
    // the item has children and finishes with "end".
    const std::vector<std::string> expected = {
        "begin OBJTESTITEM", "attr id=reader", "begin USERDATA", "link object=#target", "close",
        "begin USERDATA",    "link object=#missing", "close", "end OBJTESTITEM",
    };
    EXPECT_EQ(writer.written, expected);

    // An object marked as not saved is skipped without an error, so the result is P_OK and nothing
    // is recorded.
    object->setNotSaved(true);
    FakeParser skipped(db);
    EXPECT_EQ(object->writeElement(&skipped), P_OK);
    EXPECT_TRUE(skipped.written.empty());
}

// Covers two kinds of incomplete input: a missing id is repaired with a generated name, whereas a
// USERDATA element without its object attribute makes the read fail.
TEST_F(ObjectFiles, ReadingWithoutIdMakesUniqueNamesAndBadUserDataIsCorrupt)
{
    PDatabase* db = database(makeDatabase("unnamed"));
    std::vector<std::string> names;
    // Both rounds use the same database, so the second object finds "unnamedObject" taken and gets
    // that stem plus a suffix.
    for (int i = 0; i < 2; ++i) {
        FakeParser reader(db, {element(itemClass()), end()});
        PObject* object = db->createObject(itemClass(), PObject::OBJECT_BEING_LOADED, nullptr);
        ASSERT_NE(object, nullptr);
        ASSERT_TRUE(reader.nextElement(false));
        ASSERT_EQ(object->read(&reader), P_OK);
        names.push_back(object->getName());
    }
    EXPECT_EQ(names[0], "unnamedObject");
    ASSERT_GT(names[1].size(), names[0].size());
    EXPECT_EQ(names[1].compare(0, names[0].size(), names[0]), 0);
    // The suffix may use just the sixteen letters A to P.
    for (char c : names[1].substr(names[0].size()))
        EXPECT_TRUE(c >= 'A' && c <= 'P') << names[1];

    FakeParser corrupt(db, {element(itemClass(), {{Attr::XXX_id, "corrupt"}}), element(&Element::USERDATA), end(), end()});
    PObject* object = db->createObject(itemClass(), PObject::OBJECT_BEING_LOADED, nullptr);
    ASSERT_TRUE(corrupt.nextElement(false));
    EXPECT_EQ(object->read(&corrupt), P_ERR_CORRUPT_DATA);
    // The failed read leaves the object alive, so it is deleted here.
    delete object;
}

// ---- cloning ----------------------------------------------------------------------------------

using ObjectClones = ObjectTest;

// Clones one source twice, into its own database where the name is taken and into another where it
// is free, and follows name, links and save flag through both.
TEST_F(ObjectClones, ACloneHasAUniqueNameTheSameLinksAndTheSaveFlag)
{
    const uint32_t homeId = makeDatabase("clone-home");
    PDatabase* home = database(homeId);
    PDatabase* away = database(makeDatabase("clone-away"));
    TestOther* target = makeOther(home, "target");
    TestItem* source = makeItem(home, "100%");   // a '%' in a name is no format
    {
        // Reads the name the source already has, so the read is there to attach the user data link
        // to "target".
        FakeParser reader(home, {element(itemClass(), {{Attr::XXX_id, "100%"}}),
                                 element(&Element::USERDATA, {{Attr::USERDATA_object, "#target"}}), end(), end()});
        ASSERT_TRUE(reader.nextElement(false));
        ASSERT_EQ(source->read(&reader), P_OK);
    }
    PLinkProxy<PObject> proxy(&source->link);
    // The link is set through the proxy and not by plain assignment, so that the link service
    // knows about it.
    ASSERT_EQ(PLinkProxyBase::setLinkTarget(proxy, source, target), P_OK);
    source->setNotSaved(true);

    PResult result = P_ERR_SYSTEM;
    // A null database means the source's own. With no handler passed, the default one resolves the
    // links.
    auto* copy = static_cast<TestItem*>(source->clone(nullptr, &result));
    ASSERT_EQ(result, P_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDatabase(), home);
    EXPECT_NE(std::string(copy->getName()), "100%");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // new name begins with "100%".
    EXPECT_EQ(std::string(copy->getName()).rfind("100%", 0), 0u);
    EXPECT_EQ(home->findObject(copy->getName()), copy);
    ASSERT_NE(copy->getUserData(), nullptr);
    EXPECT_EQ(copy->getUserData()->object, target);
    EXPECT_EQ(copy->link, target);
    EXPECT_TRUE(copy->isNotSaved());
    EXPECT_EQ(copy->resolvedCalls, 1) << "the default resolver finishes the clone";
    EXPECT_EQ(source->resolvedCalls, 0);

    auto* abroad = static_cast<TestItem*>(source->clone(away, &result));
    ASSERT_EQ(result, P_OK);
    ASSERT_NE(abroad, nullptr);
    EXPECT_STREQ(abroad->getName(), "100%") << "the name is free in the other database";
    EXPECT_EQ(away->outgoingReferences(homeId), 2u) << "user data and link both cross";
    // The clone in the other database still points into this one twice, and a database with
    // incoming references refuses to be deleted.
    EXPECT_EQ(PDatabase::deleteDatabase(homeId), P_ERR_INSUFFICIENT_INFORMATION);
}

// A plain PObject has no create function, so it is built with new and added by hand. The result
// starts as P_OK to show that clone sets the error itself.
TEST_F(ObjectClones, AClassWithoutCreateFunctionDoesNotClone)
{
    PDatabase* db = database(makeDatabase("plain"));
    PObject* plain = new PObject(db, "plain");
    ASSERT_EQ(db->addObject(plain), P_OK);
    PResult result = P_OK;
    EXPECT_EQ(plain->clone(nullptr, &result), nullptr);
    EXPECT_EQ(result, P_ERR_INVALID_ARGUMENT);
}

// ---- unique names -------------------------------------------------------------------------------

using UniqueNames = ObjectTest;

// Uses a name of 4000 characters to show that neither the formatted text nor the added suffix is
// cut to a fixed length.
TEST_F(UniqueNames, LongNamesAreMadeUniqueWhole)
{
    PDatabase* db = database(makeDatabase("long"));
    const std::string longName(4000, 'n');
    {
        // The name is still free on first use and comes back unchanged. Creating the item then
        // makes it taken for the cases below.
        PUniqueName free(db, "%s", longName.c_str());
        ASSERT_NE(free.name(), nullptr);
        EXPECT_EQ(std::string(free.name()), longName);
        makeItem(db, free.name());
    }
    struct Case {
        const char* format;
        std::string expectedStem;
    };
    const Case cases[] = {
        {"%s", longName},
        {"%s-shadow", longName + "-shadow"},
    };
    // The second stem has to be taken as well, otherwise its case would return it without a
    // suffix.
    makeItem(db, (longName + "-shadow").c_str());
    for (const Case& c : cases) {
        PUniqueName unique(db, c.format, longName.c_str());
        ASSERT_NE(unique.name(), nullptr) << c.format;
        const std::string name = unique.name();
        // Longer than the stem and starting with it means the whole name was kept and something
        // was appended.
        EXPECT_GT(name.size(), c.expectedStem.size()) << c.format;
        EXPECT_EQ(name.compare(0, c.expectedStem.size(), c.expectedStem), 0) << c.format;
        EXPECT_FALSE(db->hasObject(unique.name()));
    }
    PUniqueName small(db, "short");
    EXPECT_STREQ(small.name(), "short");
}

// The last argument limits the search: with 0 a free name passes but a taken one fails with
// P_ERR_RESOURCE, while with -1 another name is found.
TEST_F(UniqueNames, MakeUniqueNameChecksItsArguments)
{
    PDatabase* db = database(makeDatabase("checks"));
    makeItem(db, "taken");
    char buffer[32];
    EXPECT_EQ(db->makeUniqueName(nullptr, sizeof buffer, "x", -1), P_ERR_NULL_POINTER);
    EXPECT_EQ(db->makeUniqueName(buffer, sizeof buffer, nullptr, -1), P_ERR_NULL_POINTER);
    // The size is checked before any search: 5 characters of "taken", 8 for a suffix and 1 for the
    // terminating zero make 14, so 13 is refused.
    EXPECT_EQ(db->makeUniqueName(buffer, 13, "taken", -1), P_ERR_INSUFFICIENT_DATA) << "5 + 8 needs 14";
    EXPECT_EQ(db->makeUniqueName(buffer, 14, "taken", 0), P_ERR_RESOURCE);
    EXPECT_EQ(db->makeUniqueName(buffer, 14, "free", 0), P_OK);
    EXPECT_STREQ(buffer, "free");
    EXPECT_EQ(db->makeUniqueName(buffer, 14, "taken", -1), P_OK);
    EXPECT_NE(std::string(buffer), "taken");
}

// ---- layers -------------------------------------------------------------------------------------

using Layers = ObjectTest;

// Follows a layer mask from a script into a PLayerUser and back out, including a layer that exists
// only because it was read.
TEST_F(Layers, ReadingCreatesLayersAndWritingNamesTheMaskedOnes)
{
    PDatabase* db = database(makeDatabase("layers"));
    PLayer program("objtest-program");
    PLayer duplicate("objtest-program");
    // With two layers of one name, find returns the first.
    EXPECT_EQ(PLayer::find("objtest-program"), &program);
    EXPECT_NE(duplicate.mask(), program.mask()) << "a duplicate still takes its own bit";

    PLayerUser user;
    // "objtest-read-a" is unknown and gets created, while "objtest-program" is matched to the
    // existing layer. The third end closes the enclosing element, where readLayers stops.
    FakeParser reader(db, {element(&Element::LAYER, {{Attr::LAYER_name, "objtest-read-a"}}), end(),
                           element(&Element::LAYER, {{Attr::LAYER_name, "objtest-program"}}), end(), end()});
    ASSERT_TRUE(reader.nextElement(false));
    ASSERT_EQ(user.readLayers(&reader), P_OK);
    EXPECT_TRUE(reader.isAtEnd());
    PLayer* readLayer = PLayer::find("objtest-read-a");
    ASSERT_NE(readLayer, nullptr);
    EXPECT_TRUE(readLayer->wasCreatedWhileReading());
    EXPECT_EQ(user.layerMask, readLayer->mask() | program.mask());

    // The mask still holds the bit from the first read, so naming the same layer again is an error
    // and not a silent no-op.
    FakeParser again(db, {element(&Element::LAYER, {{Attr::LAYER_name, "objtest-program"}}), end(), end()});
    ASSERT_TRUE(again.nextElement(false));
    EXPECT_EQ(user.readLayers(&again), P_ERR_INVALID_ARGUMENT) << "a layer the mask has already";

    FakeParser writer(db);
    ASSERT_EQ(user.writeLayers(&writer), P_OK);
    EXPECT_EQ(std::count(writer.written.begin(), writer.written.end(), "attr name=objtest-read-a"), 1);
    // The duplicate layer shares this name, but its bit is not in the mask, so the name is written
    // once.
    EXPECT_EQ(std::count(writer.written.begin(), writer.written.end(), "attr name=objtest-program"), 1);
    EXPECT_EQ(std::count(writer.written.begin(), writer.written.end(), "begin LAYER"), 2);

    FakeParser nameless(db, {element(&Element::LAYER), end(), end()});
    ASSERT_TRUE(nameless.nextElement(false));
    EXPECT_EQ(user.readLayers(&nameless), P_ERR_CORRUPT_DATA);

    // Removes the layers that reading created and keeps those built in code. The readLayer pointer
    // must not be used after this call.
    freeReadLayers();
    EXPECT_EQ(PLayer::find("objtest-read-a"), nullptr);
    EXPECT_EQ(PLayer::find("objtest-program"), &program);
}

// ---- owned links --------------------------------------------------------------------------------

using OwnedLinks = ObjectTest;

// Walks a POwnedLinks from one slot to three and back, with the refused assignments in between,
// then does the same kind of ownership change on a single pointer field.
TEST_F(OwnedLinks, OneLinkInlineMoreInAnArrayAndOwnersChecked)
{
    PDatabase* db = database(makeDatabase("owned-links"));
    PDatabase* other = database(makeDatabase("owned-links-other"));
    TestItem* holder = makeItem(db, "holder");
    TestItem* a = makeItem(db, "a");
    TestItem* b = makeItem(db, "b");
    TestItem* foreign = makeItem(other, "foreign");

    POwnedLinks links;
    ASSERT_EQ(links.resize(1), P_OK);
    ASSERT_EQ(links.setLink(holder, 0, a), P_OK);
    EXPECT_EQ(a->getOwner(), holder);
    ASSERT_EQ(links.resize(3), P_OK);
    EXPECT_EQ(links.getLink(0), a) << "growing keeps the inline link";
    EXPECT_EQ(links.getLink(2), nullptr);
    // With three slots, index 3 is one past the end: reading it gives null, while setting it
    // reports P_ERR_OUT_OF_RANGE.
    EXPECT_EQ(links.getLink(3), nullptr);
    EXPECT_EQ(links.setLink(holder, 3, b), P_ERR_OUT_OF_RANGE);
    // An object that has an owner is refused even when that owner is the same holder.
    EXPECT_EQ(links.setLink(holder, 1, a), P_ERR_INVALID_ARGUMENT) << "already owned";
    EXPECT_EQ(links.setLink(holder, 1, foreign), P_ERR_INVALID_ARGUMENT) << "another database";
    EXPECT_EQ(links.setLink(holder, 2, b), P_OK);
    EXPECT_EQ(links.setLink(holder, 2, nullptr), P_OK);
    EXPECT_EQ(links.getLink(2), nullptr);
    // Shrinking back to one slot must bring the first link along.
    ASSERT_EQ(links.resize(1), P_OK);
    EXPECT_EQ(links.getLink(0), a);

    PObject* field = nullptr;
    setOwnedLink(holder, &field, b);
    EXPECT_EQ(b->getOwner(), holder);
    // Slot 0 made holder the owner of this object, so the owner is cleared first and setOwnedLink
    // starts with an unowned one.
    a->setOwner(nullptr);
    setOwnedLink(holder, &field, a);
    EXPECT_EQ(field, a);
    EXPECT_EQ(b->getOwner(), nullptr) << "the object held before lets go";
    EXPECT_EQ(a->getOwner(), holder);
}

} // namespace
