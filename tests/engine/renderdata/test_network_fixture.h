// Shared set-up of the modifier-network tests: the class registry's tables and the built-in kernels,
// and databases saved to and loaded from scene files in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/core/PDatabase.h"

namespace networktest {

// The database (held locked by the caller) as a scene file.
std::string saveScene(ZEMA::PDatabase* database, bool binary);

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    uint32_t makeDatabase(const char* name);
    std::string save(uint32_t identity, bool binary);
    // Loads the bytes into a new database of that name; the load's result.
    ZEMA::PResult load(const std::string& bytes, const char* name, uint32_t* identity);

    bool m_optionFlag = false;
};

} // namespace networktest
