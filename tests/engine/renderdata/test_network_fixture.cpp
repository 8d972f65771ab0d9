/*
 * Sets up the class tables, render data types and kernels that network tests rely on, and turns
 * databases into scene-file bytes and back in memory. SetUp and TearDown mirror each other, with
 * the built-in networks cleared before the registry that owns their database ends. save() and
 * load() lock the database by its identity for the length of the call.
 */
#include "test_network_fixture.h"

#include <vector>

#include "engine/core/PEngine.h"
#include "engine/renderdata/PModifierKernel.h"
#include "engine/renderdata/PModifierNetwork.h"
#include "engine/renderdata/PRenderDataType.h"
#include "tests/engine/scene/test_node_support.h"

using namespace ZEMA;

namespace networktest {

std::string saveScene(PDatabase* database, bool binary)
{
    if (binary)
        return SceneTest::saveBinary(database);
    std::vector<char> block(1 << 20, 0);
    // The stream gets one byte less than the zero-filled block, so the text stays terminated and
    // can be read as a C string.
    PMemoryStream stream(block.data(), static_cast<uint32_t>(block.size() - 1), false, "out.xml");
    EXPECT_EQ(P_OK, saveDatabase(database, &stream, false));
    stream.close();
    return std::string(block.data());
}

void NetworkTest::SetUp()
{
    m_optionFlag = getEngineOptionFlag();
    ASSERT_EQ(buildClassKeys(), P_OK);
    ASSERT_EQ(buildClassOrder(), P_OK);
    ASSERT_EQ(buildAttributeTable(), P_OK);
    registerBuiltInRenderDataTypes();
    registerBuiltInModifierTypes();
}

void NetworkTest::TearDown()
{
    clearBuiltInModifierNetworks();   // their database goes now
    PDatabase::terminateRegistry();
    EXPECT_EQ(PDatabase::liveDatabaseCount(), 0u);
    freeAttributeTable();
    freeClassOrder();
    setEngineOptionFlag(m_optionFlag);
}

uint32_t NetworkTest::makeDatabase(const char* name)
{
    PResult result = P_ERR_SYSTEM;
    const uint32_t identity = PDatabase::create(name, nullptr, &result);
    EXPECT_EQ(result, P_OK) << name;
    return identity;
}

std::string NetworkTest::save(uint32_t identity, bool binary)
{
    PDatabaseLock lock(identity, false);
    EXPECT_TRUE(lock);
    return saveScene(lock.get(), binary);
}

PResult NetworkTest::load(const std::string& bytes, const char* name, uint32_t* identity)
{
    *identity = makeDatabase(name);
    PDatabaseLock lock(*identity, false);
    return SceneTest::readScene(lock.get(), bytes);
}

} // namespace networktest
