/*
 * Supplies the two test classes, an in-memory parser and the common set-up for the engine core
 * tests. Reading pulls steps from a script and loads their attributes into the parser's slots;
 * writing appends text lines to a list that tests compare. Set-up registers the classes and builds
 * the tables derived from them, and tear-down ends the database registry before freeing those
 * tables. The creation helpers report a failure to the test but still return what they got.
 */
#include "test_object_fixture.h"

#include <cstring>

#include "engine/core/PLinkService.h"
#include "engine/core/PTypeRecordElements.h"

using namespace ZEMA;

namespace objtest {

ZEMA_DEFINE_TYPE(TestItem, "OBJTESTITEM", PObject::createInBlock<TestItem>, PObject);
ZEMA_DEFINE_TYPE(TestOther, "OBJTESTOTHER", PObject::createInBlock<TestOther>, PObject);

const PTypeRecord* itemClass() { return &TestItem::s_typeRecord; }
const PTypeRecord* otherClass() { return &TestOther::s_typeRecord; }

// Clears this class's own links before handing over to the base class. The destructor runs it too,
// so a link field added to TestItem has to be cleared here.
PResult TestItem::releaseLinkRequests()
{
    PLinkProxy<PObject> untyped(&link);
    PLinkProxyBase::clearLink(this, untyped);
    PLinkProxy<TestOther> typed(&typedLink);
    PLinkProxyBase::clearLink(this, typed);
    return PObject::releaseLinkRequests();
}

// The base class copies its part first, and its error is returned unchanged. The untyped link goes
// through the handler, which decides how the copy gets its target; typedLink is not carried over.
PResult TestItem::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    auto* copy = static_cast<TestItem*>(target);
    if (result == P_OK && link) {
        PLinkProxy<PObject> proxy(&copy->link);
        result = handler->handleLink(copy, link, proxy);
    }
    return result;
}

// ---- fake parser ----------------------------------------------------------------------------

bool FakeParser::nextElement(bool reportEnds)
{
    while (m_position < m_script.size()) {
        const ScriptStep& step = m_script[m_position++];
        // A skipped end is still consumed. For the script element, end, end, the first call with
        // reportEnds false returns the element, and the second passes both ends and returns false.
        if (!step.element && !reportEnds)
            continue;
        // Without this, attributes of the previous step would still count as present.
        clearPresence();
        for (const auto& [index, value] : step.attributes) {
            if (char* slot = static_cast<char*>(attributeSlot(index))) {
                std::strncpy(slot, value.c_str(), P_MAX_STRING_ATTRIBUTE);
                // strncpy adds no terminator when the value fills the limit, so the last byte is
                // set by hand.
                slot[P_MAX_STRING_ATTRIBUTE] = '\0';
                markPresent(index);
            }
        }
        // An end is shown as the end marker, which keeps it apart from null, the sign that the
        // script is used up.
        m_currentElement = step.element ? step.element : endMarker();
        return true;
    }
    m_currentElement = nullptr;
    return false;
}

PResult FakeParser::writeAttribute(int32_t index, uint32_t type, const void* value)
{
    if (!value)
        return P_ERR_NULL_POINTER;
    const PAttributeDefinition* definition = getAttributeDefinition(index);
    if (!definition)
        return P_ERR_CORRUPT_DATA;
    if (type != P_ATTR_STRING)
        return P_ERR_INSUFFICIENT_INFORMATION;
    written.push_back(std::string("attr ") + definition->name + "=" + static_cast<const char*>(value));
    return P_OK;
}

PResult FakeParser::writeLinkAttribute(int32_t index, uint32_t type, PLinkProxyBase* link)
{
    const PAttributeDefinition* definition = getAttributeDefinition(index);
    if (!definition || !link)
        return P_ERR_CORRUPT_DATA;
    if (type != P_ATTR_LINK)
        return P_ERR_INSUFFICIENT_INFORMATION;
    std::string text;
    // The text is "#name" for a target in this database and "database#name" for one elsewhere. A
    // target that is not saved leaves it empty, and an unresolved link gives its stored reference.
    if (PObject* target = link->get()) {
        if (!target->isNotSaved()) {
            if (target->getDatabase() != database())
                text = std::string(target->getDatabase()->name()) + "#";
            else
                text = "#";
            text += target->getName();
        }
    } else {
        TextBuffer reference;
        if (PLinkProxyBase::getLinkReference(*link, &reference) == P_OK)
            text = reference.text();
    }
    written.push_back(std::string("link ") + definition->name + "=" + text);
    return P_OK;
}

PResult FakeParser::beginElement(const PTypeRecord* element)
{
    written.push_back(std::string("begin ") + element->elementName());
    m_currentElement = element;
    return P_OK;
}

PResult FakeParser::closeElement()
{
    written.push_back("close");
    m_currentElement = nullptr;
    return P_OK;
}

PResult FakeParser::endElement(const PTypeRecord* element)
{
    written.push_back(std::string("end ") + element->elementName());
    m_currentElement = nullptr;
    return P_OK;
}

// ---- fixture ----------------------------------------------------------------------------------

void ObjectTest::SetUp()
{
    PTypeRecord::registerWithSize(&TestItem::s_typeRecord, sizeof(TestItem));
    PTypeRecord::registerWithSize(&TestOther::s_typeRecord, sizeof(TestOther));
    // The steps run in this order, and a failed one ends set-up there.
    ASSERT_EQ(buildClassKeys(), P_OK);
    ASSERT_EQ(buildClassOrder(), P_OK);
    ASSERT_EQ(buildAttributeTable(), P_OK);
}

void ObjectTest::TearDown()
{
    PDatabase::terminateRegistry();
    // These are EXPECT checks, so the tables below are freed even when one fails.
    EXPECT_EQ(PDatabase::liveDatabaseCount(), 0u);
    EXPECT_EQ(PLoadQueue::loadCount(), 0);
    freeAttributeTable();
    freeClassOrder();
}

uint32_t ObjectTest::makeDatabase(const char* name)
{
    PResult result = P_ERR_SYSTEM;
    const uint32_t identity = PDatabase::create(name, nullptr, &result);
    // ASSERT needs a function returning void, so the helpers use EXPECT and callers may receive a
    // failed value.
    EXPECT_EQ(result, P_OK) << name;
    return identity;
}

TestItem* ObjectTest::makeItem(PDatabase* database, const char* name)
{
    PResult result = P_ERR_SYSTEM;
    PObject* object = database->createNewObject(itemClass(), name, &result);
    EXPECT_EQ(result, P_OK) << name;
    // The cast relies on itemClass creating TestItem objects; a null result stays null.
    return static_cast<TestItem*>(object);
}

TestOther* ObjectTest::makeOther(PDatabase* database, const char* name)
{
    PResult result = P_ERR_SYSTEM;
    PObject* object = database->createNewObject(otherClass(), name, &result);
    EXPECT_EQ(result, P_OK) << name;
    return static_cast<TestOther*>(object);
}

} // namespace objtest
