// Shared fixture of the object, database, link and guard tests: two creatable test classes, an
// in-memory parser that replays a script of elements and records what is written, and a test base
// that builds the registry tables and leaves no database behind.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/PDatabase.h"
#include "engine/core/PLink.h"
#include "engine/core/PObject.h"
#include "engine/core/PParser.h"

namespace objtest {

// A creatable object with one untyped and one typed link of its own.
class TestOther;

class TestItem : public ZEMA::PObject {
    ZEMA_DECLARE_TYPE()
public:
    TestItem(ZEMA::PDatabase* database, const char* name) : PObject(database, name) {}
    ~TestItem() override { TestItem::releaseLinkRequests(); }

    ZEMA::PResult releaseLinkRequests() override;
    ZEMA::PResult cloneInto(ZEMA::PObject* target, ZEMA::PLinkHandler* handler) override;
    ZEMA::PResult onLinksResolved() override
    {
        ++resolvedCalls;
        return resolveResult;
    }

    ZEMA::PObject* link = nullptr;
    TestOther* typedLink = nullptr;
    int resolvedCalls = 0;
    ZEMA::PResult resolveResult = ZEMA::P_OK;
};

class TestOther : public ZEMA::PObject {
    ZEMA_DECLARE_TYPE()
public:
    TestOther(ZEMA::PDatabase* database, const char* name) : PObject(database, name) {}
};

// One step of a read script: an element with string attributes, or an element's end.
struct ScriptStep {
    const ZEMA::PTypeRecord* element;   // null: an end
    std::map<int32_t, std::string> attributes;
};

inline ScriptStep element(const ZEMA::PTypeRecord* type, std::map<int32_t, std::string> attributes = {})
{
    return ScriptStep{type, std::move(attributes)};
}
inline ScriptStep end() { return ScriptStep{nullptr, {}}; }

// Replays a script when read; records every write call as a line of text.
class FakeParser : public ZEMA::PParser {
public:
    explicit FakeParser(ZEMA::PDatabase* database, std::vector<ScriptStep> script = {})
        : PParser(nullptr, database), m_script(std::move(script)) {}

    bool nextElement(bool reportEnds) override;
    ZEMA::PResult writeLinkAttribute(int32_t index, uint32_t type, ZEMA::PLinkProxyBase* link) override;
    ZEMA::PResult writeAttribute(int32_t index, uint32_t type, const void* value) override;
    ZEMA::PResult readData(const ZEMA::PTypeInfo*, void*, uint32_t) override { return ZEMA::P_ERR_NOT_SUPPORTED; }
    ZEMA::PResult readHeader() override { return ZEMA::P_OK; }
    ZEMA::PResult writeHeader(bool) override { return ZEMA::P_OK; }
    ZEMA::PResult writeFooter() override { return ZEMA::P_OK; }
    ZEMA::PResult beginElement(const ZEMA::PTypeRecord* element) override;
    ZEMA::PResult closeElement() override;
    ZEMA::PResult endElement(const ZEMA::PTypeRecord* element) override;
    ZEMA::PResult writeData(const ZEMA::PTypeInfo*, const void*, uint32_t) override { return ZEMA::P_ERR_NOT_SUPPORTED; }

    std::vector<std::string> written;

private:
    std::vector<ScriptStep> m_script;
    size_t m_position = 0;
};

// Builds the registry tables (class order rooted at PObject) and deletes every database after
// each test, checking that none is left.
class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static uint32_t makeDatabase(const char* name);
    static ZEMA::PDatabase* database(uint32_t identity) { return ZEMA::PDatabase::findLiveDatabase(identity); }
    static TestItem* makeItem(ZEMA::PDatabase* database, const char* name);
    static TestOther* makeOther(ZEMA::PDatabase* database, const char* name);
};

const ZEMA::PTypeRecord* itemClass();
const ZEMA::PTypeRecord* otherClass();

} // namespace objtest
