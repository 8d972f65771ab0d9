// Shared fixture of the materials tests: registry tables built, a temporary folder, helpers that
// save databases to scene files and load them back, and a code handler that declares parameters and
// streams from a small text form so that programs can be built without a shader compiler.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/PDatabase.h"
#include "engine/materials/PShaderProgram.h"

namespace materialstest {

// Code of type "TestDeclarations": lines "p <name> <kind> <format>" and "s <name> <render type>
// <element type>" declare a parameter or a stream; "-" stands for no name or no type.
extern ZEMA::PShaderCodeType TEST_CODE_TYPE;

class DeclaringHandler : public ZEMA::PShaderProgramCodeHandler {
public:
    bool canHandle(ZEMA::PShaderProgramCode* code) override;
    ZEMA::PResult compileProgram(ZEMA::PShaderProgramCode* code) override;
};

// One change to a saved scene file and the load result it should give.
struct TextEdit {
    const char* what;
    const char* from;   // the first occurrence is replaced
    const char* to;
    ZEMA::PResult result;
};

class MaterialsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    uint32_t makeDatabase(const char* name);
    static ZEMA::PDatabase* database(uint32_t identity) { return ZEMA::PDatabase::findLiveDatabase(identity); }
    // A program of one "TestDeclarations" record.
    static ZEMA::PShaderProgram* makeProgram(ZEMA::PDatabase* database, const char* name, const char* declarations);

    // Writes the database as a scene file and returns its bytes.
    std::string save(uint32_t identity, bool binary);
    // Loads the bytes into a new database and serves its pending links: the load's result, or 25
    // when resolving the links (or the pass after them) failed.
    ZEMA::PResult load(const std::string& bytes, const char* databaseName, uint32_t* identity);

    // Applies the edit to the text (a failure when `from` is not in it) and loads the result.
    ZEMA::PResult loadEdited(const std::string& text, const TextEdit& edit, uint32_t* identity);

    std::filesystem::path m_root;
    DeclaringHandler m_handler;
    uint32_t m_saves = 0;
};

} // namespace materialstest
