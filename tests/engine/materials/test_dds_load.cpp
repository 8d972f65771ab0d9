// Loading generated DDS files: formats, sizes and bytes of a table of files, and files that are
// truncated or claim impossible sizes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/PEngine.h"
#include "engine/core/PMemory.h"
#include "engine/materials/PTexture.h"
#include "engine/materials/PUtilityDDS.h"
#include "engine/scene/PObjectLoader.h"
#include "engine/scene/PStream.h"
#include "test_dds_files.h"
#include "test_shader_fixture.h"

using namespace ZEMA;

namespace materialstest {
namespace {

class DDSLoadTest : public MaterialsTest {
protected:
    void SetUp() override
    {
        MaterialsTest::SetUp();
        m_identity = makeDatabase("textures");
    }

    // The loader on a copy of the bytes (a stream over exactly them, so a short file ends where it
    // ends).
    PTexture* loadBytes(const std::vector<uint8_t>& bytes)
    {
        // An empty file still gets a one-byte block, so the stream has a real pointer together
        // with a size of zero.
        void* copy = alignedMalloc16(bytes.size() ? bytes.size() : 1);
        if (!bytes.empty())
            std::memcpy(copy, bytes.data(), bytes.size());
        PMemoryStream stream(copy, static_cast<uint32_t>(bytes.size()), true, "picture.dds");
        // The lock ends when the function returns, so a test can call objectCount, which takes its
        // own lock, straight afterwards.
        PDatabaseLock db(m_identity, false);
        return static_cast<PTexture*>(PUtilityDDS::loadTexture(&stream, db.get()));
    }

    uint32_t objectCount()
    {
        PDatabaseLock db(m_identity, false);
        return db->objectCount();
    }

    uint32_t m_identity = 0;
};

struct FileCase {
    const char* what;
    ddsfiles::Image image;
    uint32_t format;
    // Levels beyond the base image, one less than the count in the file: 4 becomes 3, and both 0
    // and 1 become 0.
    uint32_t mipLevels;
    // Moves the top bits of a texel to the bottom: with 4, a texel laid out as ARGB nibbles
    // becomes RGBA.
    uint32_t rotation;   // bits each 16-bit texel is rotated left by
};

const FileCase s_cases[] = {
    {"DXT1 cube map with mips", {8, 8, 0, 4, ddsfiles::dxt1(), true}, P_TEXEL_DXT1, 3, 0},
    {"DXT5", {16, 8, 0, 0, ddsfiles::dxt5(), false}, P_TEXEL_DXT5, 0, 0},
    {"A8R8G8B8 with mips", {4, 4, 0, 3, ddsfiles::a8r8g8b8(), false}, P_TEXEL_UI8X4, 2, 0},
    {"A4R4G4B4", {2, 2, 0, 1, ddsfiles::a4r4g4b4(), false}, P_TEXEL_U4444, 0, 4},
    {"L8 of odd size with mips", {5, 3, 0, 3, ddsfiles::l8(), false}, P_TEXEL_U8, 2, 0},
};

// The bytes of a level as the file holds them, after the loader's texel conversion.
std::vector<uint8_t> expectedLevel(size_t offset, uint64_t size, uint32_t rotation)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = ddsfiles::patternByte(offset + i);
    // Skipped when the rotation is zero; otherwise walks whole two-byte texels, and the i + 1 test
    // keeps it inside the buffer.
    for (size_t i = 0; rotation && i + 1 < size; i += 2) {
        uint16_t texel = uint16_t(bytes[i] | bytes[i + 1] << 8);
        // The cast drops what the left shift pushes above 16 bits, and the right shift brings it
        // back at the bottom. Data bytes 2 and 3 are 0x11 and 0x18, so the texel 0x1811 becomes
        // 0x8111 and is stored as 0x11, 0x81.
        texel = uint16_t(texel << rotation | texel >> (16 - rotation));
        bytes[i] = uint8_t(texel);
        bytes[i + 1] = uint8_t(texel >> 8);
    }
    return bytes;
}

TEST_F(DDSLoadTest, GeneratedFilesLoadWithTheirFormatSizesAndBytes)
{
    for (const FileCase& file : s_cases) {
        SCOPED_TRACE(file.what);
        PDDSLayout layout{};
        PDDSHeader header{};
        const std::vector<uint8_t> head = ddsfiles::header(file.image);
        // readDDSHeader takes the 124 bytes after the magic, hence the + 4. The layout made from
        // it tells how many texel bytes the generated file needs.
        ASSERT_EQ(readDDSHeader(head.data() + 4, 124, &header), P_OK);
        ASSERT_EQ(describeDDSImage(header, &layout), P_OK);

        PTexture* texture = loadBytes(ddsfiles::file(file.image, layout.totalSize));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->isA(&PCubeMapTexture::s_typeRecord), file.image.cubeMap);
        // rfind with position 0 is a starts-with test. The name begins with "texture" although the
        // stream is called "picture.dds".
        EXPECT_EQ(std::string(texture->getName()).rfind("texture", 0), 0u);
        EXPECT_EQ(texture->format(), file.format);
        EXPECT_EQ(texture->width(), file.image.width);
        EXPECT_EQ(texture->height(), file.image.height);
        // The headers in the table leave depth at 0, yet a flat texture must report a depth of 1.
        EXPECT_EQ(texture->depth(), 1u);
        EXPECT_EQ(texture->numberMipMapLevels(), file.mipLevels);
        // Mipmaps are left to be generated only when the file brings nothing beyond the base
        // level.
        EXPECT_EQ(texture->isAutoMipmap(), file.mipLevels == 0);
        if (file.mipLevels > 0) {
            EXPECT_EQ(texture->minFilter(), uint32_t(PTexture::FILTER_LINEAR_MIPMAP_LINEAR));
            EXPECT_EQ(texture->magFilter(), uint32_t(PTexture::FILTER_LINEAR));
        }

        // Walks the data in file order, all levels of one face before the next face. For the DXT1
        // cube map the levels take 32 + 8 + 8 + 8 = 56 bytes, so face 1 starts at offset 56.
        size_t offset = 0;
        for (uint32_t face = 0; face < layout.faceCount; ++face) {
            for (uint32_t level = 0; level <= file.mipLevels; ++level) {
                const uint64_t size = texture->getLevelSize(level);
                const auto* data = static_cast<const uint8_t*>(texture->getFaceLevelData(face, level));
                // Fatal, because the next line reads through the pointer.
                ASSERT_NE(data, nullptr) << face << "/" << level;
                EXPECT_EQ(std::vector<uint8_t>(data, data + size), expectedLevel(offset, size, file.rotation))
                    << "face " << face << " level " << level;
                offset += size;
            }
        }
        // The sizes the texture reports must add up to exactly the texel bytes in the file, so a
        // skipped or padded level shows up here.
        EXPECT_EQ(offset, layout.totalSize);
        if (file.image.cubeMap) {
            // A cube map keeps its data per face, so asking for a level without naming a face
            // gives null.
            EXPECT_EQ(texture->getLevelData(0), nullptr);
        }
        delete texture;
    }
}

TEST_F(DDSLoadTest, TruncatedAndImpossibleFilesLeaveNothing)
{
    for (const FileCase& file : s_cases) {
        SCOPED_TRACE(file.what);
        PDDSHeader header{};
        PDDSLayout layout{};
        const std::vector<uint8_t> head = ddsfiles::header(file.image);
        ASSERT_EQ(readDDSHeader(head.data() + 4, 124, &header), P_OK);
        ASSERT_EQ(describeDDSImage(header, &layout), P_OK);
        const std::vector<uint8_t> whole = ddsfiles::file(file.image, layout.totalSize);
        // The cuts fall in the empty file, inside the magic, twice inside the header, right after
        // it with no texels, and one byte before the end. The smallest file is 128 + 8 = 136
        // bytes, so every cut is shorter than the whole.
        for (size_t size : {size_t(0), size_t(3), size_t(64), size_t(127), size_t(128), whole.size() - 1}) {
            const std::vector<uint8_t> part(whole.begin(), whole.begin() + size);
            EXPECT_EQ(loadBytes(part), nullptr) << size << " bytes";
            // Nothing loads successfully in this test, so the count must be zero after each
            // attempt; anything else is a texture left behind by a failed load.
            EXPECT_EQ(objectCount(), 0u) << size << " bytes";
        }
    }

    ddsfiles::Image huge;
    // 2^30 * 2^30 texels of 4 bytes make 2^62 bytes.
    huge.width = huge.height = 0x40000000;   // sizes past 32 bits: refused before anything is made
    EXPECT_EQ(loadBytes(ddsfiles::file(huge, 64)), nullptr);
    ddsfiles::Image levels;
    levels.mipMapCount = 9;                   // more levels than a 4 x 4 image has
    // 4096 bytes are far more than such an image could use, so the refusal comes from the level
    // count and not from missing data. A 4 x 4 image has three levels: 4, 2 and 1.
    EXPECT_EQ(loadBytes(ddsfiles::file(levels, 4096)), nullptr);
    ddsfiles::Image unsupported;
    unsupported.pixelFormat = ddsfiles::fourCC(makeFourCC('A', 'T', 'I', '2'));
    EXPECT_EQ(loadBytes(ddsfiles::file(unsupported, 4096)), nullptr);
    std::vector<uint8_t> notDDS = ddsfiles::file(ddsfiles::Image{}, 64);
    // Only the first byte of the magic is wrong; the header and the 64 texel bytes fit each other.
    notDDS[0] = 'P';
    EXPECT_EQ(loadBytes(notDDS), nullptr);
    EXPECT_EQ(objectCount(), 0u);
}

// A 128-byte header can claim a gigabyte of texels: the loader compares the claim with what the
// stream still holds before it makes (and zeroes) the texture, and reads nothing past the header.
TEST_F(DDSLoadTest, ClaimsBeyondTheStreamAreRefusedBeforeAllocating)
{
    ddsfiles::Image giant;
    // 16384 * 16384 * 4 bytes is 2^30, against the 16 bytes that follow the header.
    giant.width = giant.height = 16384;
    const std::vector<uint8_t> bytes = ddsfiles::file(giant, 16);
    void* copy = alignedMalloc16(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    PMemoryStream memory(copy, static_cast<uint32_t>(bytes.size()), true, "giant.dds");
    {
        // The block ends the lock before objectCount takes another one.
        PDatabaseLock db(m_identity, false);
        EXPECT_EQ(PUtilityDDS::loadTexture(&memory, db.get()), nullptr);
    }
    EXPECT_EQ(memory.tellRaw(), 128);
    EXPECT_EQ(objectCount(), 0u);

    // The same through a file, whose stream buffers ahead: a sound file still loads.
    const std::string path = ::testing::TempDir() + "dds_claims.dds";
    // Opening with "wb" empties the file, so the second call fully replaces the first content. The
    // lambda returns void, which ASSERT_NE needs.
    auto writeFile = [&path](const std::vector<uint8_t>& content) {
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(content.data(), 1, content.size(), out);
        std::fclose(out);
    };
    writeFile(bytes);
    {
        PFileStream file(path.c_str(), nullptr, true);
        ASSERT_EQ(file.status(), P_OK);
        // bytesLeft must count what the caller has not read yet, whatever the stream has buffered:
        // the whole 128 + 16 = 144 bytes at first, and 16 once the header is consumed.
        EXPECT_EQ(file.bytesLeft(), static_cast<int64_t>(bytes.size()));
        PDatabaseLock db(m_identity, false);
        EXPECT_EQ(PUtilityDDS::loadTexture(&file, db.get()), nullptr);
        EXPECT_EQ(file.bytesLeft(), 16);
    }
    ddsfiles::Image small;
    // The earlier stream went out of scope with its block, so the path is no longer open through
    // it when it is rewritten.
    writeFile(ddsfiles::file(small, 64));
    {
        PFileStream file(path.c_str(), nullptr, true);
        PDatabaseLock db(m_identity, false);
        PObject* texture = PUtilityDDS::loadTexture(&file, db.get());
        EXPECT_NE(texture, nullptr);
        // Deleted while the database lock is still held; a null pointer after a failed EXPECT does
        // no harm here.
        delete texture;
    }
    std::remove(path.c_str());
}

TEST_F(DDSLoadTest, TheUtilityRegistersTheLoader)
{
    PUtility* utility = nullptr;
    for (PUtility* entry = PUtility::first(); entry; entry = entry->next())
        if (std::strcmp(entry->name(), "PUtilityDDS") == 0)
            utility = entry;
    ASSERT_NE(utility, nullptr);
    EXPECT_EQ(utility->priority(), 255u);
    // The loader is looked up only after initialize, and it must be gone again after terminate at
    // the end of the test. Its priority of 128 is separate from the utility's 255.
    ASSERT_EQ(utility->initialize(), P_OK);
    const PObjectLoader* loader = PObjectLoader::find("dds");
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->priority(), 128u);

    const std::vector<uint8_t> bytes = ddsfiles::file(ddsfiles::Image{}, 64);
    void* copy = alignedMalloc16(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    PMemoryStream stream(copy, static_cast<uint32_t>(bytes.size()), true, "sprite.dds");
    {
        PDatabaseLock db(m_identity, false);
        // Starts as an error, so P_OK afterwards shows that load really wrote the result.
        PResult result = P_ERR_SYSTEM;
        PObject* object = loader->load(&stream, db.get(), &result);
        EXPECT_EQ(result, P_OK);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(object->isA(&PTexture::s_typeRecord));
        PMemoryStream empty(alignedMalloc16(16), 0, true, "empty.dds");
        // An empty stream must fail with its own error code and not merely return null, and it
        // overwrites the P_OK left by the load before.
        EXPECT_EQ(loader->load(&empty, db.get(), &result), nullptr);
        EXPECT_EQ(result, P_ERR_INSUFFICIENT_INFORMATION);
    }
    ASSERT_EQ(utility->terminate(), P_OK);
    EXPECT_EQ(PObjectLoader::find("dds"), nullptr);
}

} // namespace
} // namespace materialstest
