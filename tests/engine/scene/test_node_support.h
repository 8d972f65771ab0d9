// Shared set-up of the scene-graph tests: the class registry's tables, scratch databases, and XML
// reading and writing of objects through the engine's parser.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/EngineServices.h"
#include "engine/core/PDatabase.h"
#include "engine/core/PLinkService.h"
#include "engine/core/PEngine.h"
#include "engine/core/PObject.h"
#include "engine/core/PTypeRecord.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/scene/PDatabaseLoad.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PStream.h"
#include "engine/scene/PXMLParser.h"

namespace SceneTest {

using namespace ZEMA;

// Builds the class keys, the class order and the attribute table for each test (other suites of
// the same program free them when they finish).
class SceneGraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(P_OK, buildClassKeys());
        ASSERT_EQ(P_OK, buildClassOrder());
        ASSERT_EQ(P_OK, buildAttributeTable());
    }
};

// A database for one test, deleted with everything in it afterwards.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const char* name)
    {
        PResult result = P_OK;
        m_identity = PDatabase::create(name, nullptr, &result);
        EXPECT_EQ(P_OK, result) << name;
        m_database = PDatabase::lockDatabase(m_identity, false);
        EXPECT_NE(nullptr, m_database);
    }
    ~ScratchDatabase()
    {
        if (m_database)
            PDatabase::unlockDatabase(m_database);
        PDatabase::deleteDatabase(m_identity);
    }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    PDatabase* operator->() const { return m_database; }
    PDatabase* get() const { return m_database; }
    uint32_t identity() const { return m_identity; }

    // A new object of the class named `element`, added to the database.
    template <class T>
    T* create(const char* element, const char* name)
    {
        PResult result = P_OK;
        PObject* object = m_database->createNewObject(findClassByName(element), name, &result);
        EXPECT_EQ(P_OK, result) << element << " " << name;
        return static_cast<T*>(object);
    }

private:
    uint32_t m_identity = 0;
    PDatabase* m_database = nullptr;
};

// Loads a scene file (either encoding) into the database, then serves the link requests left waiting. The
// load's result.
inline PResult readScene(PDatabase* database, const std::string& text)
{
    void* copy = alignedMalloc16(text.size() + 1);
    std::memcpy(copy, text.data(), text.size());
    PMemoryStream stream(copy, static_cast<uint32_t>(text.size()), true, "scene.xml");
    const PResult result = loadDatabase(database, &stream);
    while (PLoadQueue::service(false) != 1) {
    }
    return result;
}
inline PResult readXml(PDatabase* database, const std::string& text) { return readScene(database, text); }

// The whole database as a binary scene file (objects that nobody owns, in name order).
inline std::string saveBinary(PDatabase* database)
{
    std::vector<char> block(1 << 20, 0);
    PMemoryStream stream(block.data(), static_cast<uint32_t>(block.size()), false, "out.zema");
    EXPECT_EQ(P_OK, saveDatabase(database, &stream, true));
    stream.close();
    // "ZEMA", then the length of the rest less 8, big-endian.
    const auto* b = reinterpret_cast<const unsigned char*>(block.data());
    const uint32_t rest = (uint32_t(b[4]) << 24) | (uint32_t(b[5]) << 16) | (uint32_t(b[6]) << 8) | b[7];
    EXPECT_EQ(0, std::memcmp(block.data(), "ZEMA", 4));
    return std::string(block.data(), std::min<size_t>(rest + 8, block.size()));
}

// The XML text of a database holding the given top-level objects (children are written by their
// parents).
inline std::string writeXml(PDatabase* database, const std::vector<PObject*>& objects)
{
    std::vector<char> block(1 << 20, 0);
    PMemoryStream stream(block.data(), static_cast<uint32_t>(block.size() - 1), false, "out.xml");
    {
        PXMLParser parser(&stream, database);
        EXPECT_EQ(P_OK, parser.writeHeader(false));
        EXPECT_EQ(P_OK, parser.beginElement(&PDatabase::s_typeRecord));
        for (PObject* object : objects)
            EXPECT_EQ(P_OK, object->writeElement(&parser));
        EXPECT_EQ(P_OK, parser.endElement(&PDatabase::s_typeRecord));
        EXPECT_EQ(P_OK, parser.writeFooter());
    }
    stream.close();
    return std::string(block.data());
}

// The XML document around the given object elements.
inline std::string xmlDocument(const std::string& objects)
{
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<ZEMAFILE version=\"2.5.0.0\">\n"
           "<ZEMADATABASE creator=\"test\">\n" + objects + "</ZEMADATABASE>\n</ZEMAFILE>\n";
}

// "<TRANSFORM>16 floats</TRANSFORM><BOUNDINGBOX>6 floats</BOUNDINGBOX>" of a translation.
inline std::string transformXml(float x, float y, float z)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "<TRANSFORM>1 0 0 0 0 1 0 0 0 0 1 0 %g %g %g 1 </TRANSFORM><BOUNDINGBOX>0 0 0 0 0 0 </BOUNDINGBOX>",
                  x, y, z);
    return text;
}

// Names of a node's children in list order.
inline std::vector<std::string> childNames(const PNode* parent)
{
    std::vector<std::string> names;
    for (const PNode* child = parent->firstChild; child; child = child->nextSibling)
        names.push_back(child->getName());
    return names;
}

inline void expectMatrixNear(const PMatrix4& expected, const PMatrix4& actual, float tolerance = 1e-5f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(expected.m[i], actual.m[i], tolerance) << "float " << i;
}

} // namespace SceneTest
