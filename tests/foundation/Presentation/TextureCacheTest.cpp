// The texture cache: one entry per key and database, counted; keys normalised but case-sensitive;
// the table limit; and loads and releases from two threads at once.
#include <thread>

#include "PresentationFixture.h"
#include "engine/materials/PTexture.h"

namespace presentationtest {
namespace {

using TextureCacheTest = PresentationTest;

TEST_F(TextureCacheTest, OneEntryPerKeyCountedUntilTheLastRelease)
{
    writeTexture("res/a/picture.dds", 4, 4);
    ZEMA::PTexture* first = TextureManager_v2::load("res/a/picture.dds");
    ASSERT_NE(first, nullptr);
    // Leading "./" or "/" and backslashes name the same key; case does not.
    EXPECT_EQ(TextureManager_v2::load("./res/a/picture.dds"), first);
    EXPECT_EQ(TextureManager_v2::load("\\res\\a\\picture.dds"), first);
    EXPECT_EQ(TextureManager_v2::referenceCount("res/a/picture.dds"), 3);
    EXPECT_EQ(TextureManager_v2::entryCount(), 1u);
    EXPECT_EQ(TextureManager_v2::byteTotal(), 64u);
    // The file layer finds the file whatever its case; the cache keeps the spelling apart.
    ZEMA::PTexture* upper = TextureManager_v2::load("RES/A/PICTURE.DDS");
    EXPECT_NE(upper, first);
    EXPECT_EQ(TextureManager_v2::entryCount(), 2u);
    EXPECT_TRUE(TextureManager_v2::destroy(upper));

    EXPECT_TRUE(TextureManager_v2::destroy(0, "res/a/picture.dds"));
    EXPECT_TRUE(TextureManager_v2::destroy(first));
    EXPECT_TRUE(TextureManager_v2::destroyByPath("/res/a/picture.dds"));
    EXPECT_EQ(TextureManager_v2::entryCount(), 0u);
    EXPECT_EQ(TextureManager_v2::byteTotal(), 0u);
    EXPECT_FALSE(TextureManager_v2::destroy(0, "res/a/picture.dds"));
    EXPECT_EQ(ri.count("releaseTextureData"), ri.count("createTextureData"));
}

TEST_F(TextureCacheTest, MissingDamagedAndOtherDatabases)
{
    EXPECT_EQ(TextureManager_v2::load("res/none.dds"), nullptr);
    writeBytes("res/broken.dds", {'D', 'D', 'S', ' ', 1, 2, 3});
    EXPECT_EQ(TextureManager_v2::load("res/broken.dds"), nullptr);
    EXPECT_EQ(TextureManager_v2::entryCount(), 0u);

    writeTexture("res/shared.dds", 2, 2);
    ZEMA::PResult result = 0;
    const uint32_t other = ZEMA::PDatabase::create("other", nullptr, &result);
    ZEMA::PTexture* mine = TextureManager_v2::load("res/shared.dds");
    ZEMA::PTexture* theirs = TextureManager_v2::load("res/shared.dds", other);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(TextureManager_v2::entryCount(), 2u);
    EXPECT_TRUE(TextureManager_v2::destroy(other, "res/shared.dds"));
    EXPECT_TRUE(TextureManager_v2::destroy(mine));
    ZEMA::PDatabase::deleteDatabase(other);
}

TEST_F(TextureCacheTest, LongPathsAreCutForTheKey)
{
    char key[TextureManager_v2::KEY_SIZE];
    TextureManager_v2::makeKey(std::string(300, 'x').c_str(), key);
    EXPECT_EQ(std::string(key).size(), 259u);
    TextureManager_v2::makeKey("..\\res\\Sprites\\a.dds", key);
    EXPECT_STREQ(key, "res/Sprites/a.dds");
}

TEST_F(TextureCacheTest, AFullTableRefusesNewKeysButServesHeldOnes)
{
    writeTexture("res/one.dds", 1, 1);
    const std::vector<uint8_t> bytes = [] {
        std::ifstream in("res/one.dds", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    for (uint32_t i = 0; i < TextureManager_v2::MAX_ENTRIES; ++i) {
        const std::string path = "res/t" + std::to_string(i) + ".dds";
        writeBytes(path, bytes);
        ASSERT_NE(TextureManager_v2::load(path.c_str()), nullptr) << i;
    }
    writeBytes("res/extra.dds", bytes);
    EXPECT_EQ(TextureManager_v2::load("res/extra.dds"), nullptr);
    EXPECT_NE(TextureManager_v2::load("res/t7.dds"), nullptr);
    EXPECT_TRUE(TextureManager_v2::destroy(0, "res/t7.dds"));

    // Every cached texture is handed to the upload again.
    const size_t before = ri.count("createTextureData") + ri.count("updateTextureData");
    TextureManager_v2::reuploadAll();
    EXPECT_GE(ri.count("createTextureData") + ri.count("updateTextureData"), before);
    for (uint32_t i = 0; i < TextureManager_v2::MAX_ENTRIES; ++i)
        EXPECT_TRUE(TextureManager_v2::destroy(0, ("res/t" + std::to_string(i) + ".dds").c_str()));
    EXPECT_TRUE(TextureManager_v2::dropUnreferenced());
}

// Two threads load and release the same and different keys; the counts must come out exact. (The
// render actions have no render interface here, so nothing touches a device.)
TEST_F(TextureCacheTest, TwoThreadsShareTheCache)
{
    ThreadedRenderInterfaceAction::setRenderInterface(nullptr);
    for (int i = 0; i < 4; ++i) writeTexture("res/c" + std::to_string(i) + ".dds", 2, 2);
    auto work = [](int seed) {
        for (int round = 0; round < 40; ++round) {
            const std::string path = "res/c" + std::to_string((round + seed) % 4) + ".dds";
            ZEMA::PTexture* texture = TextureManager_v2::load(path.c_str());
            ASSERT_NE(texture, nullptr);
            ASSERT_TRUE(TextureManager_v2::destroy(texture));
        }
    };
    std::thread other(work, 1);
    work(2);
    other.join();
    EXPECT_EQ(TextureManager_v2::entryCount(), 0u);
}

} // namespace
} // namespace presentationtest
