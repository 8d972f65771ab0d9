// Class registry: registration, prime class keys, class order, attribute lookup and class tables,
// on a test-only hierarchy registered by this file's static initialisers:
//
//   PBase
//   +- TESTOBJECT                      (the object root)
//   |  +- TESTNODE
//   |  |  +- TESTCAMERANODE
//   |  |  +- TESTVISIBLEPORTALNODE - TESTPORTALNODE
//   |  |  +- TESTVISIBLERENDERNODE - TESTRENDERNODE - TESTSKINNODE
//   |  +- TESTRENDERINTERFACEBOUND - TESTTEXTURE - TESTCUBEMAPTEXTURE
//   +- (unnamed) TestStream - TestFileStream
//   +- (unnamed) TestParser - TestXMLParser
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "engine/core/PEngine.h"
#include "engine/core/PTypeRecord.h"
#include "engine/core/PTypeRecordElements.h"

using namespace ZEMA;

namespace {

// Gives the named test classes a factory to register. It returns null, and no test here creates an
// object through it.
PObject* createNothing(PPool*, PDatabase*, const char*) { return nullptr; }

// Registration stores each attribute's index here. The variables have no initialiser, so they are
// zero before any registration runs and nothing resets them afterwards.
int32_t g_attrId, g_attrStopTraversal, g_attrNickname, g_attrNearPlane;

// Each definition points at the variable that receives its index. The tests compare the addresses
// of these entries, so the arrays must keep their place for as long as the types are registered.
const PAttributeDefinition s_objectAttributes[] = {{"id", &g_attrId, P_ATTR_STRING}};
const PAttributeDefinition s_nodeAttributes[] = {
    {"stopTraversal", &g_attrStopTraversal, P_ATTR_INT},
    {"nickname", &g_attrNickname, P_ATTR_STRING},
};
const PAttributeDefinition s_cameraAttributes[] = {{"nearPlane", &g_attrNearPlane, P_ATTR_FLOAT}};

// The classes differ only in their parent and their type descriptor, s_typeRecord, which is all
// the registry works with.
class TestObject : public PBase { ZEMA_DECLARE_TYPE() };
class TestNode : public TestObject { ZEMA_DECLARE_TYPE() };
class TestCameraNode : public TestNode { ZEMA_DECLARE_TYPE() };
class TestVisiblePortalNode : public TestNode { ZEMA_DECLARE_TYPE() };
class TestPortalNode : public TestVisiblePortalNode { ZEMA_DECLARE_TYPE() };
class TestVisibleRenderNode : public TestNode { ZEMA_DECLARE_TYPE() };
class TestRenderNode : public TestVisibleRenderNode { ZEMA_DECLARE_TYPE() };
class TestSkinNode : public TestRenderNode { ZEMA_DECLARE_TYPE() };
class TestRenderInterfaceBound : public TestObject { ZEMA_DECLARE_TYPE() };
class TestTexture : public TestRenderInterfaceBound { ZEMA_DECLARE_TYPE() };
class TestCubeMapTexture : public TestTexture { ZEMA_DECLARE_TYPE() };
// The streams and parsers derive from PBase directly, so they are registered types that lie
// outside the tree under TestObject.
class TestStream : public PBase { ZEMA_DECLARE_TYPE() };
class TestFileStream : public TestStream { ZEMA_DECLARE_TYPE() };
class TestParser : public PBase { ZEMA_DECLARE_TYPE() };
class TestXMLParser : public TestParser { ZEMA_DECLARE_TYPE() };

// Registration order matters for the expected class order below.
ZEMA_DEFINE_TYPE(TestObject, "TESTOBJECT", nullptr, PBase, s_objectAttributes);
// Each definition names its parent explicitly, and that must agree with the C++ base class above,
// since the class tests follow the descriptors.
ZEMA_DEFINE_TYPE(TestNode, "TESTNODE", createNothing, TestObject, s_nodeAttributes);
ZEMA_DEFINE_TYPE(TestCameraNode, "TESTCAMERANODE", createNothing, TestNode, s_cameraAttributes);
ZEMA_DEFINE_TYPE(TestVisiblePortalNode, "TESTVISIBLEPORTALNODE", createNothing, TestNode);
ZEMA_DEFINE_TYPE(TestPortalNode, "TESTPORTALNODE", createNothing, TestVisiblePortalNode);
ZEMA_DEFINE_TYPE(TestVisibleRenderNode, "TESTVISIBLERENDERNODE", createNothing, TestNode);
ZEMA_DEFINE_TYPE(TestRenderNode, "TESTRENDERNODE", createNothing, TestVisibleRenderNode);
ZEMA_DEFINE_TYPE(TestSkinNode, "TESTSKINNODE", createNothing, TestRenderNode);
// Like TESTOBJECT, this class has a name but no factory.
ZEMA_DEFINE_TYPE(TestRenderInterfaceBound, "TESTRENDERINTERFACEBOUND", nullptr, TestObject);
ZEMA_DEFINE_TYPE(TestTexture, "TESTTEXTURE", createNothing, TestRenderInterfaceBound);
ZEMA_DEFINE_TYPE(TestCubeMapTexture, "TESTCUBEMAPTEXTURE", createNothing, TestTexture);
// Unnamed types are listed and counted as registered, but they do not raise the count of named
// classes.
ZEMA_DEFINE_UNNAMED_TYPE(TestStream, PBase);
ZEMA_DEFINE_UNNAMED_TYPE(TestFileStream, TestStream);
ZEMA_DEFINE_UNNAMED_TYPE(TestParser, PBase);
ZEMA_DEFINE_UNNAMED_TYPE(TestXMLParser, TestParser);

// Short names for the descriptors. These are addresses of static objects, so they are valid even
// before the descriptors have been registered.
PTypeRecord* const OBJECT = &TestObject::s_typeRecord;
PTypeRecord* const NODE = &TestNode::s_typeRecord;
PTypeRecord* const CAMERA = &TestCameraNode::s_typeRecord;
PTypeRecord* const VISIBLEPORTAL = &TestVisiblePortalNode::s_typeRecord;
PTypeRecord* const PORTAL = &TestPortalNode::s_typeRecord;
PTypeRecord* const VISIBLERENDER = &TestVisibleRenderNode::s_typeRecord;
PTypeRecord* const RENDER = &TestRenderNode::s_typeRecord;
PTypeRecord* const SKIN = &TestSkinNode::s_typeRecord;
PTypeRecord* const BOUND = &TestRenderInterfaceBound::s_typeRecord;
PTypeRecord* const TEXTURE = &TestTexture::s_typeRecord;
PTypeRecord* const CUBEMAP = &TestCubeMapTexture::s_typeRecord;
PTypeRecord* const STREAM = &TestStream::s_typeRecord;
PTypeRecord* const FILESTREAM = &TestFileStream::s_typeRecord;
PTypeRecord* const PARSER = &TestParser::s_typeRecord;
PTypeRecord* const XMLPARSER = &TestXMLParser::s_typeRecord;
PTypeRecord* const BASE = &PBase::s_typeRecord;

// The eleven classes under TestObject in order of registration, which is not the class order.
// Tests that loop over it must not rely on its positions as class indexes.
const std::vector<PTypeRecord*> kObjectClasses = {OBJECT, NODE, CAMERA, VISIBLEPORTAL, PORTAL, VISIBLERENDER,
                                                  RENDER, SKIN, BOUND, TEXTURE, CUBEMAP};

// Copies the linked list into a vector, keeping the list's order: the descriptor registered last
// comes first.
std::vector<PTypeRecord*> registeredTypes()
{
    std::vector<PTypeRecord*> types;
    for (PTypeRecord* r = getFirstRegisteredType(); r; r = r->next)
        types.push_back(r);
    return types;
}

// A descriptor registered by a test; it leaves the registry however the test ends.
struct TempType {
    PTypeRecord record;
    TempType() = default;
    // The registry links the record by its address, so a copy would be a descriptor that the
    // registry does not know.
    TempType(const TempType&) = delete;
    // Also runs after a test has unregistered the record itself, so unregisterType() must accept a
    // record that is no longer listed.
    ~TempType() { PTypeRecord::unregisterType(&record); }
};

// The registry is process-wide: every test starts from freshly built tables over the test hierarchy.
class RegistryTest : public ::testing::Test {
protected:
    // Rebuilds keys, class order and attribute table for each test. Types that a test registers
    // later are not in them until it calls the matching build function again.
    void SetUp() override
    {
        ASSERT_EQ(buildClassKeys(), P_OK);
        ASSERT_EQ(buildClassOrder(OBJECT), P_OK);
        ASSERT_EQ(buildAttributeTable(), P_OK);
    }
    void TearDown() override
    {
        // Primes and keys are kept in the descriptors, so only the attribute table and the class
        // order are freed here.
        freeAttributeTable();
        freeClassOrder();
    }
};
using RegistryDeathTest = RegistryTest;

// One row for the class test: is `objectClass` the same as `queried` or derived from it. `what` is
// the text printed when the row fails.
struct IsACase {
    const char* what;
    const PTypeRecord* objectClass;
    const PTypeRecord* queried;
    bool expected;
};

TEST_F(RegistryTest, ClassTestsFollowTheHierarchy)
{
    // The rows cover both directions of a relation, siblings, types outside the object tree,
    // sub-elements without a parent, and null on either side, which must give false and not crash.
    const IsACase cases[] = {
        {"camera is a node", CAMERA, NODE, true},
        {"skin is a node", SKIN, NODE, true},
        {"portal is a node", PORTAL, NODE, true},
        {"texture is not a node", TEXTURE, NODE, false},
        {"node is not a camera", NODE, CAMERA, false},
        {"cube map is a texture", CUBEMAP, TEXTURE, true},
        {"texture is not a cube map", TEXTURE, CUBEMAP, false},
        {"render node is not a portal", RENDER, VISIBLEPORTAL, false},
        {"skin is a visible render node", SKIN, VISIBLERENDER, true},
        {"node is itself", NODE, NODE, true},
        {"stream is not an object", STREAM, OBJECT, false},
        {"file stream is not an object", FILESTREAM, OBJECT, false},
        {"xml parser is not an object", XMLPARSER, OBJECT, false},
        {"xml parser is a parser", XMLPARSER, PARSER, true},
        {"file stream is not a parser", FILESTREAM, PARSER, false},
        {"file stream is a base", FILESTREAM, BASE, true},
        {"sub-element is not a base", &Element::TRANSFORM, BASE, false},
        {"sub-element is itself", &Element::TRANSFORM, &Element::TRANSFORM, true},
        {"no class", nullptr, NODE, false},
        {"no query", NODE, nullptr, false},
    };
    for (const IsACase& c : cases)
        EXPECT_EQ(PTypeRecord::isA(c.objectClass, c.queried), c.expected) << c.what;
    // Every class in the object tree must also be a PBase, one step above the tree's root.
    for (PTypeRecord* type : kObjectClasses) {
        EXPECT_TRUE(PTypeRecord::isA(type, OBJECT)) << type->elementName();
        EXPECT_TRUE(PTypeRecord::isA(type, BASE)) << type->elementName();
    }
}

TEST_F(RegistryTest, VirtualClassTestUsesTheObjectsOwnDescriptor)
{
    TestSkinNode skin;
    // Called through a reference to the base, so the answer has to come from the virtual
    // getClass() of the real object and not from the static type.
    const PBase& base = skin;
    EXPECT_EQ(base.getClass(), SKIN);
    EXPECT_TRUE(base.isA(NODE));
    EXPECT_FALSE(base.isA(TEXTURE));
    TestXMLParser parser;
    EXPECT_FALSE(static_cast<const PBase&>(parser).isA(OBJECT));
}

TEST_F(RegistryTest, KeysAreProductsOfAncestorPrimes)
{
    // The first factor is widened so that the whole product is computed in 64 bits. The key holds
    // one prime for the class and one for each ancestor, so an ancestor's key always divides it
    // and an unrelated class's key does not.
    const uint64_t expected = uint64_t(SKIN->prime) * RENDER->prime * VISIBLERENDER->prime * NODE->prime *
                              OBJECT->prime * BASE->prime;
    EXPECT_EQ(SKIN->classKey, expected);
    // PBase has no parent, so its key is its own prime and nothing more.
    EXPECT_EQ(BASE->classKey, BASE->prime);
    // A sub-element has a prime of its own but no class.
    EXPECT_NE(Element::TRANSFORM.prime, 0u);
    EXPECT_EQ(Element::TRANSFORM.classKey, Element::TRANSFORM.prime);
    EXPECT_EQ(Element::TRANSFORM.classIndex, -1);
    // A stream has a prime and a key but no class index, because the class order was built from
    // OBJECT and covers only what lies below it.
    EXPECT_EQ(STREAM->classIndex, -1);
}

// Height: the most parent steps from any registered descriptor up to this one.
std::map<const PTypeRecord*, uint32_t> heightsOf(const std::vector<PTypeRecord*>& types)
{
    std::map<const PTypeRecord*, uint32_t> heights;
    // Enters every registered descriptor with height 0, which is what a descriptor without
    // children keeps.
    for (PTypeRecord* t : types)
        heights[t];
    for (PTypeRecord* t : types) {
        // The direct parent is one step away, then two, and so on. Starting from SKIN this gives
        // RENDER 1, VISIBLERENDER 2, NODE 3, OBJECT 4 and BASE 5; the largest count from any start
        // is kept.
        uint32_t steps = 1;
        for (PTypeRecord* p = t->parent; p; p = p->parent, ++steps)
            if (heights.count(p))
                heights[p] = std::max(heights[p], steps);
    }
    return heights;
}

TEST_F(RegistryTest, PrimesGoToTheTallestDescriptorsFirst)
{
    const std::vector<PTypeRecord*> types = registeredTypes();
    ASSERT_EQ(types.size(), getRegisteredTypeCount());

    uint32_t* primes = nullptr;
    // The array belongs to the caller and is released with alignedFree(); its contents are copied
    // into the set first.
    ASSERT_EQ(PTypeRecord::generatePrimes(static_cast<uint32_t>(types.size()), &primes), P_OK);
    std::multiset<uint32_t> expected(primes, primes + types.size());
    alignedFree(primes);
    // A multiset keeps duplicates, so a prime given to two descriptors shows up as a mismatch.
    std::multiset<uint32_t> given;
    for (PTypeRecord* t : types)
        given.insert(t->prime);
    EXPECT_EQ(given, expected) << "every descriptor gets one of the first N primes";

    const auto heights = heightsOf(types);
    // Compares every pair once, with `a` before `b` in the list. The primes grow as the height
    // falls, which gives the small factors to the descriptors that occur in the longest chains and
    // keeps the deep keys small.
    for (size_t a = 0; a < types.size(); ++a) {
        for (size_t b = a + 1; b < types.size(); ++b) {
            const uint32_t ha = heights.at(types[a]), hb = heights.at(types[b]);
            // Greater height first; registry-list order (a before b) within one height.
            if (hb > ha)
                EXPECT_GT(types[a]->prime, types[b]->prime) << a << " " << b;
            else
                EXPECT_LT(types[a]->prime, types[b]->prime) << a << " " << b;
        }
    }
    // The root of every class tree is the tallest descriptor.
    EXPECT_EQ(BASE->prime, 2u);
    // By height: OBJECT 4, NODE 3, VISIBLERENDER 2, and TRANSFORM 0 since nothing derives from it.
    EXPECT_LT(OBJECT->prime, NODE->prime);
    EXPECT_LT(NODE->prime, VISIBLERENDER->prime);
    EXPECT_LT(BOUND->prime, VISIBLERENDER->prime);   // both of height 2: list order
    EXPECT_LT(VISIBLERENDER->prime, Element::TRANSFORM.prime);
}

TEST_F(RegistryTest, ClassOrderIsDepthFirstNearestChildFirst)
{
    struct Expected {
        PTypeRecord* type;
        int32_t depth;
    };
    // Registry-list order is the reverse of registration, so later-registered siblings come first.
    const Expected expected[] = {
        {OBJECT, 0}, {BOUND, 1}, {TEXTURE, 2}, {CUBEMAP, 3}, {NODE, 1}, {VISIBLERENDER, 2},
        {RENDER, 3}, {SKIN, 4}, {VISIBLEPORTAL, 2}, {PORTAL, 3}, {CAMERA, 2},
    };
    // The count covers OBJECT and its descendants only; streams, parsers and sub-elements take no
    // position.
    ASSERT_EQ(getClassCount(), std::size(expected));
    // The position in the order is the class index. No test class has an instance size here, so
    // each one also keeps its own pool index and pool name.
    for (uint32_t k = 0; k < getClassCount(); ++k) {
        EXPECT_EQ(getOrderedClass(k), expected[k].type) << "position " << k;
        EXPECT_EQ(getClassDepth(k), expected[k].depth) << "position " << k;
        EXPECT_EQ(expected[k].type->classIndex, static_cast<int32_t>(k));
        EXPECT_EQ(expected[k].type->poolIndex, static_cast<int32_t>(k));
        EXPECT_STREQ(expected[k].type->poolName, expected[k].type->elementName());
    }
    // A position one past the end gives null instead of reading beyond the table.
    EXPECT_EQ(getOrderedClass(getClassCount()), nullptr);
    EXPECT_EQ(Element::TRANSFORM.classIndex, -1);
    EXPECT_EQ(XMLPARSER->classIndex, -1);
}

// Instance sizes and the object-pool flag change for the rest of the process (the flag can only
// ever be cleared), so these checks run in a child process, which reports its failures on stderr.
void runChecksAndExit(void (*checks)())
{
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // Puts the option into a known state before the checks; a check that needs it on sets it
        // itself.
        setEngineOptionFlag(false);
        checks();
    }
    // The reporter's scope has ended, so its collected failures can be printed as ordinary text.
    // While the checks ran they were only stored, since the parent process would not see them as
    // test failures.
    for (int i = 0; i < failures.size(); ++i) {
        const ::testing::TestPartResult& failure = failures.GetTestPartResult(i);
        std::fprintf(stderr, "%s:%d: %s\n", failure.file_name() ? failure.file_name() : "?", failure.line_number(),
                     failure.message());
    }
    // Leaves at once, without running destructors or exit handlers, and tells the parent through
    // the code: 0 if no check failed, otherwise 1.
    std::_Exit(failures.size() == 0 ? 0 : 1);
}

void runInChild(void (*checks)())
{
    // The checks need the flag still set, and a child process cannot bring it back. The skip
    // returns from this helper only, so callers should do nothing after it.
    if (!isObjectPoolFlagSet())
        GTEST_SKIP() << "object pools were turned off for good earlier in this process";
    // The child changes its own copy of the registry and the flag. This process sees nothing but
    // the exit code and the text on stderr.
    EXPECT_EXIT(runChecksAndExit(checks), ::testing::ExitedWithCode(0), "");
}

void checkPoolSharing()
{
    // Two classes get the same size and a third gets another, so one pair should share a pool and
    // TEXTURE should not.
    PTypeRecord::registerWithSize(CAMERA, 64);
    PTypeRecord::registerWithSize(PORTAL, 64);
    PTypeRecord::registerWithSize(TEXTURE, 96);
    // Pool indexes are worked out while the class order is built, so sizes set after SetUp() count
    // only after this rebuild.
    ASSERT_EQ(buildClassOrder(OBJECT), P_OK);
    // Classes of equal size take the class index of the first of them in class order. PORTAL is at
    // position 9 and CAMERA at 10, so both get pool index 9.
    EXPECT_EQ(CAMERA->poolIndex, PORTAL->classIndex) << "the portal comes first in class order";
    EXPECT_EQ(PORTAL->poolIndex, PORTAL->classIndex);
    EXPECT_EQ(TEXTURE->poolIndex, TEXTURE->classIndex);
    EXPECT_EQ(NODE->poolIndex, NODE->classIndex) << "size 0 never shares";
    EXPECT_TRUE(isObjectPoolFlagSet());

    PClassTable* table = createClassTable();
    ASSERT_NE(table, nullptr);
    // The last argument asks for the pool to be made if it does not exist yet; with false the call
    // only looks it up.
    PPool* cameraPool = getClassPool(table, CAMERA, true);
    ASSERT_NE(cameraPool, nullptr);
    // The pool made for the camera is found for the portal without creating anything, which shows
    // that both use one slot.
    EXPECT_EQ(getClassPool(table, PORTAL, false), cameraPool);
    // Each element has room for the header in front of the object: 64 bytes and
    // P_POOLED_OBJECT_HEADER.
    EXPECT_EQ(cameraPool->elementSize(), 64u + P_POOLED_OBJECT_HEADER);
    EXPECT_EQ(cameraPool->elementsPerBlock(), PTypeRecord::DEFAULT_ELEMENTS_PER_BLOCK);
    // The pool has the camera's name, although its index is the portal's position.
    EXPECT_STREQ(cameraPool->name(), "TESTCAMERANODE");
    EXPECT_EQ(getClassPool(table, NODE, true), nullptr) << "no instance size, no pool";
    EXPECT_EQ(getClassPool(table, TEXTURE, false), nullptr) << "created on demand only";
    EXPECT_EQ(destroyClassTable(table), P_OK);
    EXPECT_EQ(destroyClassTable(nullptr), P_ERR_NULL_POINTER);
}

void checkEngineOptionFlag()
{
    // The sizes are given before the option is switched on, to show that they are wiped and not
    // merely refused.
    PTypeRecord::registerWithSize(CAMERA, 64);
    PTypeRecord::registerWithSize(PORTAL, 64);
    setEngineOptionFlag(true);
    ASSERT_EQ(buildClassOrder(OBJECT), P_OK);
    EXPECT_FALSE(isObjectPoolFlagSet());
    // Every size is back to 0, including the two 64s set above, and without sizes no class shares
    // another's pool index.
    for (PTypeRecord* type : kObjectClasses) {
        EXPECT_EQ(type->instanceSize, 0u) << type->elementName();
        EXPECT_EQ(type->poolIndex, type->classIndex) << type->elementName();
    }
    // Never set again, whatever the flag says later.
    setEngineOptionFlag(false);
    // Giving the size again has no lasting effect: once the flag is cleared, the instance size
    // reads 0 after the next build.
    PTypeRecord::registerWithSize(CAMERA, 64);
    ASSERT_EQ(buildClassOrder(OBJECT), P_OK);
    EXPECT_FALSE(isObjectPoolFlagSet());
    EXPECT_EQ(CAMERA->instanceSize, 0u);
    PClassTable* table = createClassTable();
    ASSERT_NE(table, nullptr);
    // Even with creation asked for there is no pool, so callers have to handle null here as a
    // normal answer.
    EXPECT_EQ(getClassPool(table, CAMERA, true), nullptr) << "objects get their own aligned blocks";
    destroyClassTable(table);
}

// GoogleTest runs suites whose name ends in DeathTest before the others, which is why these tests
// use the RegistryDeathTest alias and not the plain fixture name.
TEST_F(RegistryDeathTest, ClassesOfOneInstanceSizeShareAPool)
{
    runInChild(checkPoolSharing);
}

TEST_F(RegistryDeathTest, EngineOptionFlagTurnsObjectPoolsOffForGood)
{
    runInChild(checkEngineOptionFlag);
}

// A name to look up and the descriptor it must give, null when the lookup should find nothing.
struct NameCase {
    const char* name;
    const PTypeRecord* expected;
};

TEST_F(RegistryTest, FindClassByName)
{
    // Names are compared byte for byte after the hash, so a different case or a mere prefix does
    // not match. Both names that begin with a slash give the PATH element, whatever follows it.
    const NameCase cases[] = {
        {"TESTNODE", NODE},
        {"TESTCUBEMAPTEXTURE", CUBEMAP},
        {"testnode", nullptr},          // same hash as "TESTNODE", different bytes
        {"TESTNOD", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
        {"/", &Element::PATH},
        {"/db/object", &Element::PATH},
        {"TRANSFORM", &Element::TRANSFORM},
        {"?xml", &Element::XML_DECLARATION},
        {"TYPEINFO", &Element::TYPEINFO},
    };
    // A null name is replaced in the message, because streaming a null character pointer is not
    // allowed.
    for (const NameCase& c : cases)
        EXPECT_EQ(findClassByName(c.name), c.expected) << (c.name ? c.name : "(null)");
}

TEST_F(RegistryTest, AttributesAreFoundThroughParents)
{
    const PAttributeDefinition* nearPlane = PTypeRecord::findAttribute(CAMERA, "nearPlane");
    ASSERT_NE(nearPlane, nullptr);
    // Compares addresses, so the lookup has to return the registered definition itself and not a
    // copy.
    EXPECT_EQ(nearPlane, &s_cameraAttributes[0]);
    EXPECT_EQ(PTypeRecord::findAttribute(CAMERA, "nickname"), &s_nodeAttributes[1]);
    // Found two levels up: CAMERA has no "id", NODE has none either, and OBJECT does.
    EXPECT_EQ(PTypeRecord::findAttribute(CAMERA, "id"), &s_objectAttributes[0]);
    EXPECT_EQ(PTypeRecord::findAttribute(NODE, "nearPlane"), nullptr) << "never searched downwards";
    // Attribute names are case-sensitive, as class names are.
    EXPECT_EQ(PTypeRecord::findAttribute(CAMERA, "Id"), nullptr);
    EXPECT_EQ(PTypeRecord::findAttribute(CAMERA, nullptr), nullptr);

    // Every index is distinct, above 0, and maps back to its definition.
    std::set<int32_t> indexes = {g_attrId, g_attrStopTraversal, g_attrNickname, g_attrNearPlane,
                                 Attr::TYPEINFO_typeName, Attr::TYPEINFO_typeCount};
    // A set drops equal values, so six entries mean that no two attributes share an index.
    EXPECT_EQ(indexes.size(), 6u);
    // The first entry of the set is the smallest, so this covers all six.
    EXPECT_GT(*indexes.begin(), 0);
    EXPECT_EQ(getAttributeDefinition(g_attrNearPlane), nearPlane);
    const PAttributeDefinition* typeCount = getAttributeDefinition(Attr::TYPEINFO_typeCount);
    ASSERT_NE(typeCount, nullptr);
    EXPECT_STREQ(typeCount->name, "typeCount");
    EXPECT_EQ(typeCount->type, static_cast<uint32_t>(P_ATTR_INT));
    // Indexes outside the table give null: 0, the limit itself, which is one past the last index
    // in use, and negative values.
    EXPECT_EQ(getAttributeDefinition(0), nullptr);
    EXPECT_EQ(getAttributeDefinition(getAttributeIndexLimit()), nullptr);
    EXPECT_EQ(getAttributeDefinition(-1), nullptr);
}

TEST_F(RegistryTest, RegistrationKeepsTheFirstNameAndListsEveryDescriptorOnce)
{
    // Counts are compared with these starting values and not with fixed numbers, because the
    // engine's own descriptors are registered too.
    const uint32_t count = getRegisteredTypeCount();
    const uint32_t named = countNamedClasses();

    int32_t index = 0;
    const PAttributeDefinition attributes[] = {{"extra", &index, P_ATTR_INT}};
    // Declared after `index` and `attributes`, so it is destroyed and unregistered before them.
    // The other way round the registry would for a moment point at variables that are gone.
    TempType temp;
    PTypeRecord& duplicate = temp.record;
    PTypeRecord::registerType(&duplicate, "TESTNODE", createNothing, NODE, attributes, 1);
    EXPECT_EQ(getRegisteredTypeCount(), count + 1);
    // The duplicate still counts as a named class, although a lookup by that name does not return
    // it.
    EXPECT_EQ(countNamedClasses(), named + 1);
    EXPECT_EQ(findClassByName("TESTNODE"), NODE) << "the first descriptor keeps the name";
    EXPECT_EQ(duplicate.elementsPerBlock, PTypeRecord::DEFAULT_ELEMENTS_PER_BLOCK);
    // New attributes take the next free index, so the one registered last sits just below the
    // limit.
    EXPECT_EQ(index, getAttributeIndexLimit() - 1);

    // For a descriptor that is already listed this only updates the size.
    PTypeRecord::registerWithSize(&duplicate, 48);
    EXPECT_EQ(getRegisteredTypeCount(), count + 1) << "not listed twice";
    EXPECT_EQ(duplicate.instanceSize, 48u);

    // The table from SetUp() was built before "extra" existed, so it has to be built again before
    // its index can be looked up.
    ASSERT_EQ(buildAttributeTable(), P_OK);
    EXPECT_EQ(getAttributeDefinition(index), &attributes[0]);
    // Unregistering must also clear the table's entry, since the table would otherwise keep a
    // pointer into this function's local array.
    PTypeRecord::unregisterType(&duplicate);
    EXPECT_EQ(getAttributeDefinition(index), nullptr) << "no dangling definition after unregistering";
    EXPECT_EQ(getRegisteredTypeCount(), count);
    EXPECT_EQ(findClassByName("TESTNODE"), NODE);

    TempType unnamed;
    PTypeRecord::registerUnnamed(&unnamed.record, STREAM);
    EXPECT_EQ(getRegisteredTypeCount(), count + 1);
    // Back to the starting value: the duplicate is gone, and the unnamed type added one to the
    // registered count only.
    EXPECT_EQ(countNamedClasses(), named);
    PTypeRecord::unregisterType(&unnamed.record);

    // A name freed by unregistering can be taken again.
    TempType renamed;
    // Parent, factory and attributes may all be absent; a name alone is enough to be found.
    PTypeRecord::registerType(&renamed.record, "TESTFRESHNAME", nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(findClassByName("TESTFRESHNAME"), &renamed.record);
    PTypeRecord::unregisterType(&renamed.record);
    EXPECT_EQ(findClassByName("TESTFRESHNAME"), nullptr);
}

TEST_F(RegistryTest, KeyOverflowFailsAndClassTestsStillWork)
{
    // Twenty nested descriptors: the deepest key multiplies twenty distinct primes (> 2^64).
    TempType chainTypes[20];
    PTypeRecord* chain[20];
    for (int i = 0; i < 20; ++i) {
        chain[i] = &chainTypes[i].record;
        // The first descriptor has no parent and each further one hangs below the one before, so
        // chain[19] has nineteen ancestors. Sixteen factors would already be too many: the primes
        // from 2 to 53 multiply to about 3.3e19, above the 64-bit limit of about 1.8e19.
        PTypeRecord::registerUnnamed(chain[i], i ? chain[i - 1] : nullptr);
    }
    EXPECT_EQ(buildClassKeys(), P_ERR_OUT_OF_RANGE);
    // A failed build leaves no keys at all, not even for BASE and SKIN, which are not part of the
    // chain. A mix of old and new primes would give wrong answers.
    EXPECT_EQ(BASE->prime, 0u);
    EXPECT_EQ(SKIN->classKey, 0u);
    EXPECT_TRUE(PTypeRecord::isA(CAMERA, NODE)) << "without keys the parent chain answers";
    EXPECT_FALSE(PTypeRecord::isA(TEXTURE, NODE));
    EXPECT_TRUE(PTypeRecord::isA(chain[19], chain[0]));
    // The chain must leave the registry before the rebuild, since its depth is what made the keys
    // overflow.
    for (PTypeRecord* record : chain)
        PTypeRecord::unregisterType(record);
    EXPECT_EQ(buildClassKeys(), P_OK);
    EXPECT_TRUE(PTypeRecord::isA(CAMERA, NODE));
}

TEST_F(RegistryTest, GeneratePrimesAcrossSieveWindows)
{
    uint32_t* primes = nullptr;
    // Asking for no primes succeeds and gives a null array, so there is nothing to free.
    ASSERT_EQ(PTypeRecord::generatePrimes(0, &primes), P_OK);
    EXPECT_EQ(primes, nullptr);

    const uint32_t count = 1200;   // past 4001, the first prime of the second window
    ASSERT_EQ(PTypeRecord::generatePrimes(count, &primes), P_OK);
    ASSERT_NE(primes, nullptr);
    // The expected primes are found by trial division, independently of the sieve. Starting at 1
    // makes 2 the first candidate.
    uint32_t n = 1;
    for (uint32_t i = 0; i < count; ++i) {
        // Steps n forward until it is prime, so one pass of the outer loop moves to exactly the
        // next prime.
        for (bool prime = false; !prime;) {
            ++n;
            prime = true;
            // Divisors up to the square root are enough. The 1200th prime is below 10000, so d * d
            // stays far from overflow.
            for (uint32_t d = 2; d * d <= n && prime; ++d)
                prime = n % d != 0;
        }
        ASSERT_EQ(primes[i], n) << "prime #" << i;
    }
    alignedFree(primes);
}

struct FakeObject {
    // Must stay the first member: the walk gets back from a link's address to the object by a
    // plain cast.
    PListLink link;
    const PTypeRecord* type;
};

TEST_F(RegistryTest, ClassTableWalkVisitsAClassAndItsSubclasses)
{
    PClassTable* table = createClassTable();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->classCount, kObjectClasses.size());
    // The table has one entry more than there are classes. It has no descriptor and depth 0, so it
    // is not deeper than any class and marks the end of the last subtree.
    EXPECT_EQ(table->entries[table->classCount].depth, 0);
    EXPECT_EQ(table->entries[table->classCount].descriptor, nullptr);

    // A class that came after ordering joins the chain under its nearest ordered ancestor.
    TempType lateType;
    PTypeRecord& late = lateType.record;
    PTypeRecord::registerType(&late, "TESTLATENODE", createNothing, NODE, nullptr, 0);
    EXPECT_EQ(findClassTableEntry(table, &late), &table->entries[NODE->classIndex]);
    // STREAM has no ancestor in the class order, so there is no entry to fall back on and the
    // result is null.
    EXPECT_EQ(findClassTableEntry(table, STREAM), nullptr);

    std::vector<FakeObject> objects;
    // Room for two objects of each of the eleven classes and one late one, 23 in all.
    objects.reserve(2 * kObjectClasses.size() + 1);
    for (PTypeRecord* type : kObjectClasses)
        for (int i = 0; i < 2; ++i)
            objects.push_back({{nullptr, nullptr}, type});
    objects.push_back({{nullptr, nullptr}, &late});
    // Done only when the vector is complete, because the lists hold the addresses of its elements
    // and a reallocation would leave them pointing at freed memory.
    for (FakeObject& object : objects)
        linkAfter(&findClassTableEntry(table, object.type)->link, &object.link);

    // Starts from the entry's own link, which is a list head and not an object, then passes the
    // last link found to get the next one. Null ends the walk.
    auto walk = [&](PTypeRecord* type) {
        std::multiset<const PTypeRecord*> seen;
        const PClassTableEntry* entry = &table->entries[type->classIndex];
        for (PListLink* l = nextClassObject(table, entry, &entry->link); l; l = nextClassObject(table, entry, l))
            seen.insert(reinterpret_cast<FakeObject*>(l)->type);
        return seen;
    };
    // Works out the same result from the class test alone, so the walk over the table is checked
    // against the hierarchy and not against itself.
    auto expectedFor = [&](PTypeRecord* type) {
        std::multiset<const PTypeRecord*> expected;
        for (const FakeObject& object : objects)
            if (PTypeRecord::isA(object.type, type))
                expected.insert(object.type);
        return expected;
    };
    // Multisets are compared, so the order of the walk is free, but an object missed or visited
    // twice is a failure.
    for (PTypeRecord* type : kObjectClasses)
        EXPECT_EQ(walk(type), expectedFor(type)) << type->elementName();
    EXPECT_EQ(walk(NODE).count(&late), 1u);
    // Two textures and two cube maps.
    EXPECT_EQ(walk(TEXTURE).size(), 4u);

    // Starting at the first entry's head, this walk covers the whole table and not one subtree, so
    // it must reach all 23 objects.
    size_t all = 0;
    for (PListLink* l = nextTableObject(table, &table->entries[0].link); l; l = nextTableObject(table, l))
        ++all;
    EXPECT_EQ(all, objects.size());

    // The objects are taken out while both the table and the vector still exist, since unlinking
    // writes to the neighbours on either side.
    for (FakeObject& object : objects)
        unlinkRecord(&object.link);
    // With every object gone the walk has to pass over all the empty lists and return null.
    EXPECT_EQ(nextTableObject(table, &table->entries[0].link), nullptr);
    PTypeRecord::unregisterType(&late);
    EXPECT_EQ(destroyClassTable(table), P_OK);
}

TEST_F(RegistryTest, SubElementsAreRegisteredWithTheirAttributes)
{
    // Sub-elements are found by name like classes, but they have neither a parent nor a factory.
    const PTypeRecord* typeInfo = findClassByName("TYPEINFO");
    ASSERT_EQ(typeInfo, &Element::TYPEINFO);
    EXPECT_EQ(typeInfo->parent, nullptr);
    EXPECT_EQ(typeInfo->create, nullptr);
    const PAttributeDefinition* typeName = PTypeRecord::findAttribute(typeInfo, "typeName");
    ASSERT_NE(typeName, nullptr);
    // The definition's index pointer leads to the same number that the Attr constant holds, so
    // code may use either.
    EXPECT_EQ(*typeName->index, Attr::TYPEINFO_typeName);
    EXPECT_EQ(typeName->type, static_cast<uint32_t>(P_ATTR_STRING));
    const PAttributeDefinition* row3 = PTypeRecord::findAttribute(&Element::USERATTRIBUTE, "row3");
    ASSERT_NE(row3, nullptr);
    EXPECT_EQ(row3->type, static_cast<uint32_t>(P_ATTR_FLOAT4));
    // An element may be registered without any attributes; its count is then 0.
    EXPECT_EQ(Element::XML_DECLARATION.attributeCount, 0u);
    EXPECT_STREQ(Element::PATH.elementName(), "/");
}

} // namespace
