// Shared fixture of the scene-file tests: a creatable test class with an attribute of every type,
// a link and element data of any element type, a temporary folder, and helpers that save and load
// databases through files and memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/PDatabase.h"
#include "engine/core/PObject.h"
#include "engine/scene/PTypeInfo.h"

namespace scenetest {

namespace Attr {
extern int32_t count, label, weight, offset, tint, target;
extern int32_t elementType, elementCount;
}

// The data element of TestThing: attributes "elementType" and "elementCount", content the values.
extern ZEMA::PTypeRecord ARRAY_ELEMENT;

class TestThing : public ZEMA::PObject {
    ZEMA_DECLARE_TYPE()
public:
    TestThing(ZEMA::PDatabase* database, const char* name) : PObject(database, name) {}
    ~TestThing() override { TestThing::releaseLinkRequests(); }

    ZEMA::PResult read(ZEMA::PParser* parser) override;
    ZEMA::PResult write(ZEMA::PParser* parser) override;
    ZEMA::PResult releaseLinkRequests() override;
    ZEMA::PResult onLinksResolved() override;

    // Adds a user-data link to `object`.
    ZEMA::PResult addUserData(ZEMA::PObject* object);

    struct Array {
        uint32_t typeId;
        uint32_t count;
        std::vector<uint8_t> bytes;
    };
    template <typename T>
    void addArray(uint32_t typeId, const std::vector<T>& values)
    {
        const ZEMA::PTypeInfo* type = ZEMA::findTypeInfoById(typeId);
        Array array{typeId, static_cast<uint32_t>(values.size() * sizeof(T) / type->byteSize), {}};
        array.bytes.resize(values.size() * sizeof(T));
        if (!values.empty())
            std::memcpy(array.bytes.data(), values.data(), array.bytes.size());
        arrays.push_back(std::move(array));
    }

    int32_t count = 0;
    std::string label;
    float weight = 0.0f;
    float offset[3] = {0, 0, 0};
    float tint[4] = {0, 0, 0, 0};
    ZEMA::PObject* target = nullptr;
    std::vector<Array> arrays;

    int resolvedCalls = 0;
    bool targetSetWhenResolved = false;
};

// Registry tables built, every database and semantic gone afterwards, no file left open.
class SceneFileTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    uint32_t makeDatabase(const char* name, const char* directory = nullptr);
    static ZEMA::PDatabase* database(uint32_t identity) { return ZEMA::PDatabase::findLiveDatabase(identity); }
    static TestThing* makeThing(ZEMA::PDatabase* database, const char* name);

    // Writes the database to a file of the temporary folder and returns the bytes.
    std::string save(uint32_t identity, const char* fileName, bool binary);
    // Loads bytes into a new database of that name; the load's result.
    ZEMA::PResult loadBytes(const std::string& bytes, const char* databaseName, uint32_t* identity = nullptr);
    // Loads bytes into a new database and deletes it again; the load's result.
    ZEMA::PResult loadAndDiscard(const std::string& bytes);

    void writeFile(const std::string& relative, const std::string& bytes) const;
    std::string readFile(const std::string& relative) const;

    std::filesystem::path m_root;
};

// A 32-bit value as the binary scene format stores it, most significant byte first.
inline std::string be(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(value >> (24 - 8 * i));
    return bytes;
}

} // namespace scenetest
