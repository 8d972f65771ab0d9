/*
 * Implements a scene object that carries attributes, one link and typed arrays, and a fixture that
 * takes databases through files and memory. SetUp builds the registry tables, on which creating,
 * saving and loading objects depend, and TearDown takes them down after the databases.
 * TestThing::write emits attributes, then base data, then one element per array, and read consumes
 * them in that same order, so the two must change together. Saved bytes come back as a string,
 * which loadBytes can feed into a new database.
 */
#include "scene_fixture.h"

#include <windows.h>

#include <stdlib.h>

#include <fstream>

#include "engine/core/PLink.h"
#include "engine/core/PParser.h"
#include "engine/scene/PBinaryObject.h"
#include "engine/scene/PDatabaseLoad.h"
#include "engine/scene/PStream.h"
#include "engine/scene/PUserAttribute.h"

using namespace ZEMA;

namespace scenetest {

namespace Attr {
// The definition tables hold the addresses of these variables, while read and write pass their
// values, so they must be assigned before a parser uses them.
int32_t count, label, weight, offset, tint, target;
int32_t elementType, elementCount;
}

static const PAttributeDefinition s_thingAttributes[] = {
    {"count", &Attr::count, P_ATTR_INT},          {"label", &Attr::label, P_ATTR_STRING},
    {"weight", &Attr::weight, P_ATTR_FLOAT},      {"offset", &Attr::offset, P_ATTR_FLOAT3},
    {"tint", &Attr::tint, P_ATTR_FLOAT4},         {"target", &Attr::target, P_ATTR_STRING},
};
ZEMA_DEFINE_TYPE(TestThing, "SFTESTTHING", PObject::createInBlock<TestThing>, PObject, s_thingAttributes);

// Constant initialisation makes the record ready before any dynamic initialiser, such as the
// registrar below, touches it.
constinit PTypeRecord ARRAY_ELEMENT;
static const PAttributeDefinition s_arrayAttributes[] = {
    {"elementType", &Attr::elementType, P_ATTR_STRING},
    {"elementCount", &Attr::elementCount, P_ATTR_INT},
};
static PTypeRegistrar s_arrayRegistrar(&ARRAY_ELEMENT, "SFTESTARRAY", nullptr, nullptr, s_arrayAttributes);

PResult TestThing::read(PParser* parser)
{
    // Only count is required. The other attributes keep their current values when absent, because
    // their results don't stop the read.
    if (!parser->getAttribute(Attr::count, &count))
        return P_ERR_CORRUPT_DATA;
    const char* text = nullptr;
    if (parser->readStringAttribute(Attr::label, &text))
        label = text;
    parser->getAttribute(Attr::weight, &weight);
    parser->getAttribute(Attr::offset, offset);
    parser->getAttribute(Attr::tint, tint);
    if (parser->readStringAttribute(Attr::target, &text)) {
        PLinkProxy<PObject> proxy(&target);
        // The link arrives as text and is handed over as a reference, so target may still be null
        // when read returns; onLinksResolved records whether it was set.
        const PResult result = PLinkProxyBase::setLinkReference(this, text, proxy);
        if (result != P_OK)
            return result;
    }
    PResult result = PObject::read(parser);
    if (result != P_OK)
        return result;
    while (parser->currentElement() == &ARRAY_ELEMENT) {
        const char* typeName = nullptr;
        int32_t elements = 0;
        // Negative counts must go before the unsigned casts below, which would turn -1 into a huge
        // size.
        if (!parser->readStringAttribute(Attr::elementType, &typeName) ||
            !parser->getAttribute(Attr::elementCount, &elements) || elements < 0)
            return P_ERR_CORRUPT_DATA;
        const PTypeInfo* type = findTypeInfoById(findTypeIdByName(typeName));
        // Multiplying in 64 bits keeps a large count from wrapping past the 1 MiB limit. With
        // 4-byte elements, 262144 gives exactly 1048576 and passes; 262145 is rejected before
        // anything is allocated.
        if (!type || static_cast<uint64_t>(elements) * type->byteSize > (1u << 20))
            return P_ERR_CORRUPT_DATA;
        Array array{type->id, static_cast<uint32_t>(elements), {}};
        array.bytes.resize(static_cast<size_t>(elements) * type->byteSize);
        if ((result = parser->readData(type, array.bytes.data(), array.count)) != P_OK)
            return result;
        // The array is stored only after its data was read, so a failed element leaves no partial
        // entry, though earlier arrays remain.
        arrays.push_back(std::move(array));
        parser->skipPastElement();
    }
    return P_OK;
}

PResult TestThing::write(PParser* parser)
{
    PConstLinkProxy<PObject> proxy(&target);
    // The first failure sticks: each later step runs only while result is P_OK, and that first
    // error is returned.
    PResult result = parser->writeAttribute(Attr::count, P_ATTR_INT, &count);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::label, P_ATTR_STRING, label.c_str());
    if (result == P_OK)
        result = parser->writeAttribute(Attr::weight, P_ATTR_FLOAT, &weight);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::offset, P_ATTR_FLOAT3, offset);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::tint, P_ATTR_FLOAT4, tint);
    if (result == P_OK)
        result = parser->writeLinkAttribute(Attr::target, P_ATTR_LINK, &proxy);
    if (result == P_OK)
        result = PObject::write(parser);
    for (const Array& array : arrays) {
        const PTypeInfo* type = findTypeInfoById(array.typeId);
        const int32_t elements = static_cast<int32_t>(array.count);
        if (result == P_OK)
            result = parser->beginElement(&ARRAY_ELEMENT);
        // The type is stored by name, which read turns back into an id.
        if (result == P_OK)
            result = parser->writeAttribute(Attr::elementType, P_ATTR_STRING, type->name);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::elementCount, P_ATTR_INT, &elements);
        if (result == P_OK)
            result = parser->writeData(type, array.bytes.data(), array.count);
        if (result == P_OK)
            result = parser->endElement(&ARRAY_ELEMENT);
    }
    return result;
}

PResult TestThing::releaseLinkRequests()
{
    // Drops this class's own link before the base releases its requests. The destructor calls it
    // too.
    PLinkProxy<PObject> proxy(&target);
    PLinkProxyBase::clearLink(this, proxy);
    return PObject::releaseLinkRequests();
}

PResult TestThing::onLinksResolved()
{
    ++resolvedCalls;
    targetSetWhenResolved = target != nullptr;
    return P_OK;
}

PResult TestThing::addUserData(PObject* object)
{
    // The record comes first because the proxy needs the address of its object field.
    PUserDataListElement* record = appendUserDataRecord();
    if (!record)
        return P_ERR_OUT_OF_MEMORY;
    PLinkProxy<PObject> proxy(&record->object);
    return PLinkProxyBase::setLinkTarget(proxy, this, object);
}

// ---- fixture ----------------------------------------------------------------------------------

void SceneFileTest::SetUp()
{
    PTypeRecord::registerWithSize(&TestThing::s_typeRecord, sizeof(TestThing));
    PTypeRecord::registerWithSize(&PBinaryObject::s_typeRecord, sizeof(PBinaryObject));
    PTypeRecord::registerWithSize(&PUserAttributeList::s_typeRecord, sizeof(PUserAttributeList));
    ASSERT_EQ(buildClassKeys(), P_OK);
    ASSERT_EQ(buildClassOrder(), P_OK);
    ASSERT_EQ(buildAttributeTable(), P_OK);
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/tw_scenefiles_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
}

void SceneFileTest::TearDown()
{
    // Databases go first, then the tables they rely on. The open-file check precedes the folder's
    // removal, and EXPECT lets cleanup continue after a failure.
    PDatabase::terminateRegistry();
    EXPECT_EQ(PDatabase::liveDatabaseCount(), 0u);
    releaseSemantics();
    freeAttributeTable();
    freeClassOrder();
    EXPECT_EQ(Win32TestHooks::openFileCount(), 0u);
    std::filesystem::remove_all(m_root);
}

uint32_t SceneFileTest::makeDatabase(const char* name, const char* directory)
{
    // Starting from an error makes the check fail if create never sets the result.
    PResult result = P_ERR_SYSTEM;
    const uint32_t identity = PDatabase::create(name, directory, &result);
    EXPECT_EQ(result, P_OK) << name;
    return identity;
}

TestThing* SceneFileTest::makeThing(PDatabase* database, const char* name)
{
    PResult result = P_ERR_SYSTEM;
    PObject* object = database->createNewObject(&TestThing::s_typeRecord, name, &result);
    EXPECT_EQ(result, P_OK) << name;
    return static_cast<TestThing*>(object);
}

std::string SceneFileTest::save(uint32_t identity, const char* fileName, bool binary)
{
    {
        // The inner scope ends the lock and the stream before the file is read back.
        PFileStream stream(fileName, m_root.c_str(), false);
        EXPECT_EQ(stream.status(), P_OK);
        PDatabaseLock lock(identity, false);
        EXPECT_TRUE(lock);
        EXPECT_EQ(saveDatabase(lock.get(), &stream, binary), P_OK);
        stream.close();
    }
    return readFile(fileName);
}

PResult SceneFileTest::loadBytes(const std::string& bytes, const char* databaseName, uint32_t* identity)
{
    const uint32_t created = makeDatabase(databaseName);
    // Handed out before loading, so loadAndDiscard can delete the database even when the load
    // fails.
    if (identity)
        *identity = created;
    // The extra byte keeps the allocation non-empty for empty input; the stream is still given the
    // real size.
    void* copy = alignedMalloc16(bytes.size() + 1);
    std::memcpy(copy, bytes.data(), bytes.size());
    PMemoryStream stream(copy, static_cast<uint32_t>(bytes.size()), true, databaseName);
    PDatabaseLock lock(created, false);
    return loadDatabase(lock.get(), &stream);
}

PResult SceneFileTest::loadAndDiscard(const std::string& bytes)
{
    uint32_t identity = 0;
    const PResult result = loadBytes(bytes, "discarded", &identity);
    EXPECT_EQ(PDatabase::deleteDatabase(identity), P_OK);
    return result;
}

void SceneFileTest::writeFile(const std::string& relative, const std::string& bytes) const
{
    std::filesystem::create_directories((m_root / relative).parent_path());
    // Binary mode keeps line-end bytes unchanged, and the temporary stream closes at the end of
    // the statement.
    std::ofstream(m_root / relative, std::ios::binary) << bytes;
}

std::string SceneFileTest::readFile(const std::string& relative) const
{
    // A file that can't be opened yields an empty string, not an error.
    std::ifstream in(m_root / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace scenetest
