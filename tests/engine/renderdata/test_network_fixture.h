// Shared set-up of the modifier-network tests: the class registry's tables, the built-in kernels,
// a temporary folder, and saving and loading databases through scene files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/core/PDatabase.h"

namespace networktest {

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    uint32_t makeDatabase(const char* name);
    // The database as a scene file (XML or binary).
    std::string save(uint32_t identity, bool binary);
    // Loads the bytes into a new database of that name; the load's result.
    ZEMA::PResult load(const std::string& bytes, const char* name, uint32_t* identity);

    std::filesystem::path m_root;
    bool m_optionFlag = false;
};

} // namespace networktest
