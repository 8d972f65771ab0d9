#include "test_network_fixture.h"

#include <stdlib.h>

#include <cstring>
#include <fstream>

#include "engine/core/PEngine.h"
#include "engine/core/PMemory.h"
#include "engine/renderdata/PModifierKernel.h"
#include "engine/renderdata/PModifierNetwork.h"
#include "engine/renderdata/PRenderDataType.h"
#include "engine/scene/PDatabaseLoad.h"
#include "engine/scene/PStream.h"

using namespace ZEMA;

namespace networktest {

void NetworkTest::SetUp()
{
    m_optionFlag = getEngineOptionFlag();
    ASSERT_EQ(buildClassKeys(), P_OK);
    ASSERT_EQ(buildClassOrder(), P_OK);
    ASSERT_EQ(buildAttributeTable(), P_OK);
    registerBuiltInRenderDataTypes();
    registerBuiltInModifierTypes();
    char pattern[] = "/tmp/tw_networks_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
}

void NetworkTest::TearDown()
{
    clearBuiltInModifierNetworks();   // their database goes now
    PDatabase::terminateRegistry();
    EXPECT_EQ(PDatabase::liveDatabaseCount(), 0u);
    freeAttributeTable();
    freeClassOrder();
    setEngineOptionFlag(m_optionFlag);
    std::filesystem::remove_all(m_root);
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
    const char* fileName = binary ? "saved.bin" : "saved.xml";
    {
        PFileStream stream(fileName, m_root.c_str(), false);
        EXPECT_EQ(stream.status(), P_OK);
        PDatabaseLock lock(identity, false);
        EXPECT_TRUE(lock);
        EXPECT_EQ(saveDatabase(lock.get(), &stream, binary), P_OK);
        stream.close();
    }
    std::ifstream in(m_root / fileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

PResult NetworkTest::load(const std::string& bytes, const char* name, uint32_t* identity)
{
    *identity = makeDatabase(name);
    void* copy = alignedMalloc16(bytes.size() + 1);
    std::memcpy(copy, bytes.data(), bytes.size());
    PMemoryStream stream(copy, static_cast<uint32_t>(bytes.size()), true, name);
    PDatabaseLock lock(*identity, false);
    return loadDatabase(lock.get(), &stream);
}

} // namespace networktest
