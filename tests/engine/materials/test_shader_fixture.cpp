/*
 * Sets up the registries, a code handler and a temporary folder for each test, and moves databases
 * to scene files and back. A program made by makeProgram carries the test code type, by which
 * DeclaringHandler recognises it and reads parameters and streams from its text. save() goes
 * through a file in the temporary folder, while load() reads from memory and then serves the links
 * that are still waiting. TearDown ends the databases before it frees the class and attribute
 * tables and unregisters the handler and code type.
 */
#include "test_shader_fixture.h"

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/core/PLinkService.h"
#include "engine/core/PMemory.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PTexture.h"
#include "engine/scene/PDatabaseLoad.h"
#include "engine/scene/PStream.h"

using namespace ZEMA;

namespace materialstest {

// The handler compares the address of this object and not its name, so there must be just one of
// it in the program.
PShaderCodeType TEST_CODE_TYPE = {"TestDeclarations", nullptr};

bool DeclaringHandler::canHandle(PShaderProgramCode* code)
{
    return code->codeType() == &TEST_CODE_TYPE;
}

PResult DeclaringHandler::compileProgram(PShaderProgramCode* code)
{
    // codeSize counts the terminating zero, which must not become part of the last word.
    std::istringstream lines(std::string(reinterpret_cast<const char*>(code->code()), code->codeSize() - 1));
    std::string tag, name, first, second;
    uint32_t parameters = 0, streams = 0;
    // Reads four words at a time, so every declaration needs all four, with "-" as a filler. Line
    // breaks count as plain blanks.
    while (lines >> tag >> name >> first >> second) {
        const char* text = name == "-" ? nullptr : name.c_str();
        if (tag == "p") {
            // The count grows by one before the slot is filled, since the declaration needs a slot
            // to go into.
            code->setParameterCount(parameters + 1);
            const uint32_t format = second == "-" ? P_TYPE_UNKNOWN : findTypeIdByName(second.c_str());
            if (text)
                code->setParameterDeclaration(parameters, text, findShaderInputType(first.c_str()), format);
            ++parameters;
        } else if (tag == "s") {
            code->setStreamCount(streams + 1);
            code->setStream(streams++, text ? text : "", PRenderDataType::find(first.c_str()),
                            findTypeIdByName(second.c_str()));
        } else {
            return P_ERR_CORRUPT_DATA;
        }
    }
    return P_OK;
}

void MaterialsTest::SetUp()
{
    registerCodeType(&TEST_CODE_TYPE);
    PShaderProgramCodeHandler::registerHandler(&m_handler);
    registerBuiltInRenderDataTypes();
    ASSERT_EQ(buildClassKeys(), P_OK);
    ASSERT_EQ(buildClassOrder(), P_OK);
    ASSERT_EQ(buildAttributeTable(), P_OK);
    // mkdtemp writes the folder's final name into this array, so it cannot be a string constant.
    char pattern[] = "/tmp/tw_materials_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
}

void MaterialsTest::TearDown()
{
    // The default groups live in the internal database, so they are cleared while the registry
    // still exists.
    clearDefaultShaderGroups();
    PDatabase::terminateRegistry();
    EXPECT_EQ(PDatabase::liveDatabaseCount(), 0u);
    freeAttributeTable();
    freeClassOrder();
    PShaderProgramCodeHandler::unregisterHandler(&m_handler);
    unregisterCodeType(&TEST_CODE_TYPE);
    std::filesystem::remove_all(m_root);
}

uint32_t MaterialsTest::makeDatabase(const char* name)
{
    PResult result = P_ERR_SYSTEM;
    const uint32_t identity = PDatabase::create(name, nullptr, &result);
    EXPECT_EQ(result, P_OK) << name;
    return identity;
}

PShaderProgram* MaterialsTest::makeProgram(PDatabase* database, const char* name, const char* declarations)
{
    PResult result = P_ERR_SYSTEM;
    PShaderProgram* program =
        PShaderProgram::create(database, name, declarations, "main", 0, 0, &TEST_CODE_TYPE, &result, 0);
    EXPECT_EQ(result, P_OK) << name;
    return program;
}

std::string MaterialsTest::save(uint32_t identity, bool binary)
{
    // The running number keeps a second save in the same test from overwriting the first.
    const std::string fileName = "save" + std::to_string(++m_saves) + (binary ? ".bin" : ".xml");
    {
        // The block closes the stream and releases the lock before the file is opened again for
        // reading.
        PFileStream stream(fileName.c_str(), m_root.c_str(), false);
        EXPECT_EQ(stream.status(), P_OK);
        PDatabaseLock lock(identity, false);
        EXPECT_TRUE(lock);
        EXPECT_EQ(saveDatabase(lock.get(), &stream, binary), P_OK);
        stream.close();
    }
    std::ifstream in(m_root / fileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

PResult MaterialsTest::load(const std::string& bytes, const char* databaseName, uint32_t* identity)
{
    *identity = makeDatabase(databaseName);
    void* copy = alignedMalloc16(bytes.size() + 1);
    std::memcpy(copy, bytes.data(), bytes.size());
    PMemoryStream stream(copy, static_cast<uint32_t>(bytes.size()), true, databaseName);
    PResult result = P_OK;
    {
        PDatabaseLock lock(*identity, false);
        result = loadDatabase(lock.get(), &stream);
    }
    // Links to objects that came later in the file wait as requests; serve them here.
    for (int i = 0; i < 10000 && result == P_OK; ++i) {
        // A result of 1 ends the loop with success and 2 means that a link failed. Other results
        // ask for another round, and the limit keeps a link that never resolves from hanging the
        // test.
        const PResult served = PLoadQueue::service(false);
        if (served == 1)
            break;
        if (served == 2)
            result = P_ERR_LINK_RESOLUTION;
    }
    return result;
}

PResult MaterialsTest::loadEdited(const std::string& text, const TextEdit& edit, uint32_t* identity)
{
    std::string edited = text;
    const size_t at = edited.find(edit.from);
    EXPECT_NE(at, std::string::npos) << edit.from;
    // Without a match the test has already failed, and the text is loaded unchanged so that
    // `identity` is still set.
    if (at != std::string::npos)
        edited.replace(at, std::strlen(edit.from), edit.to);
    return load(edited, "edited", identity);
}

} // namespace materialstest
