// Textures: formats and sizes, dirty bindings, scene files and the rearranging operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/PEngine.h"
#include "engine/materials/PTexture.h"
#include "test_shader_fixture.h"
#include "tests/fixtures/RecordingRenderInterface.h"

using namespace ZEMA;

namespace materialstest {
namespace {

// Builds textures and cube maps in a database, changes them through their public calls, and checks
// their sizes, bytes, flags and what reaches a recording render interface. Helpers create an
// object by name, fill every level of a face with a predictable pattern, and copy a level out for
// comparison. The file tests save the database as text or binary, sometimes edit the text, load it
// under another name and look objects up by name. A format has to be set before level data is
// filled, because the format decides how many bytes each level has.
class TextureTest : public MaterialsTest {
protected:
    // The base fixture is set up first, then a database is made for the test. GoogleTest builds a
    // new fixture object for each test, so the identity is never carried from one test to the
    // next.
    void SetUp() override
    {
        MaterialsTest::SetUp();
        m_identity = makeDatabase("textures");
    }

    // The result starts as an error, so a creation call that never writes it fails the check.
    // EXPECT is used because an ASSERT can't return from a function that has a return value. The
    // pointer outlives the lock taken here, and the texture stays in the database, where tests
    // find it again by name.
    PTexture* make(const char* name)
    {
        PDatabaseLock db(m_identity, false);
        PResult result = P_ERR_SYSTEM;
        PTexture* texture = createTexture(db.get(), name, &result);
        EXPECT_EQ(result, P_OK);
        return texture;
    }

    // Works like make, but for cube maps. Tests use it wherever a face index other than 0 matters.
    PCubeMapTexture* makeCube(const char* name)
    {
        PDatabaseLock db(m_identity, false);
        PResult result = P_ERR_SYSTEM;
        PCubeMapTexture* texture = createCubeMapTexture(db.get(), name, &result);
        EXPECT_EQ(result, P_OK);
        return texture;
    }

    // Writes a byte pattern that depends on seed, position and level, so mixed-up faces, levels or
    // offsets show as differences. With seed 7, byte 2 of level 1 is 7 + 26 + 101 = 134; larger
    // sums wrap to 8 bits. The function must return void for the ASSERT, and a failed ASSERT
    // leaves only this helper, not the calling test.
    static void fill(PTexture* texture, uint32_t face, uint8_t seed)
    {
        // The level count leaves out level 0, so the bound is inclusive: a count of 2 means levels
        // 0, 1 and 2.
        for (uint32_t level = 0; level <= texture->numberMipMapLevels(); ++level) {
            auto* data = static_cast<uint8_t*>(texture->getFaceLevelData(face, level));
            ASSERT_NE(data, nullptr);
            for (uint64_t i = 0; i < texture->getLevelSize(level); ++i)
                data[i] = uint8_t(seed + i * 13 + level * 101);
        }
    }

    // Copies the bytes, so the result no longer depends on the texture's storage. A level without
    // data gives an empty vector, which makes a comparison with a filled level fail instead of
    // reading through null.
    static std::vector<uint8_t> levelBytes(const PTexture* texture, uint32_t face, uint32_t level)
    {
        const auto* data = static_cast<const uint8_t*>(texture->getFaceLevelData(face, level));
        return data ? std::vector<uint8_t>(data, data + texture->getLevelSize(level)) : std::vector<uint8_t>();
    }

    uint32_t m_identity = 0;
};

// One texture is given several formats in turn, and each successful setFormat replaces the sizes
// checked before it.
TEST_F(TextureTest, FormatsSizesAndSamplingSettings)
{
    PTexture* texture = make("texture");
    EXPECT_EQ(texture->format(), uint32_t(P_TEXEL_NONE));
    EXPECT_EQ(texture->textureFlags(), 0x102u);
    EXPECT_EQ(texture->flags(), 25u);
    // A 16 x 16 image halves four times down to 1 x 1, so 5 levels below level 0 is already one
    // too many.
    EXPECT_EQ(texture->setFormat(16, 16, 1, P_TEXEL_U8X4, 5, false), P_ERR_OUT_OF_RANGE);
    EXPECT_EQ(texture->setFormat(16, 16, 1, P_TEXEL_U8X4, 40, false), P_ERR_OUT_OF_RANGE);
    ASSERT_EQ(texture->setFormat(256, 256, 1, P_TEXEL_U8X4, 8, true), P_OK);
    // Nine levels of 4-byte texels: 4 * (65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 4 + 1) =
    // 349524.
    EXPECT_EQ(texture->getLocalDataSize(), 349524u);
    // The raw size asked for level 8 is that of the whole chain, not the 4 bytes of the 1 x 1
    // level. One level further there is no block and the size is 0.
    EXPECT_EQ(texture->getRawBlockSize(8), 349524u);
    EXPECT_EQ(texture->getRawBlockSize(9), 0u);
    EXPECT_EQ(texture->bitsPerTexel(), 32u);
    EXPECT_NE(texture->getLevelData(8), nullptr);
    EXPECT_EQ(texture->getLevelData(9), nullptr);

    ASSERT_EQ(texture->setFormat(4, 4, 1, P_TEXEL_DXT1, 2, true), P_OK);
    EXPECT_EQ(texture->getLevelSize(0), 8u);
    // Level 2 is 1 x 1 but still takes a whole 8-byte block, so the three levels add up to 24
    // bytes rather than shrinking by a quarter each time.
    EXPECT_EQ(texture->getLevelSize(2), 8u);
    EXPECT_EQ(texture->getLocalDataSize(), 24u);

    // Values other than the two magnification filters are not stored as given: 5 reads back as
    // linear.
    texture->setMagFilter(5);
    EXPECT_EQ(texture->magFilter(), uint32_t(PTexture::FILTER_LINEAR));
    texture->setMagFilter(0);
    EXPECT_EQ(texture->magFilter(), uint32_t(PTexture::FILTER_NEAREST));
    ASSERT_EQ(texture->setFormat(100, 30, 1, P_TEXEL_U8, 0, false), P_OK);
    // No levels are stored, but automatic mip-maps are on, so the count is that of the full chain:
    // 100, 50, 25, 12, 6, 3, 1 gives 6 below level 0. With them off, only the stored count of 0 is
    // left.
    EXPECT_EQ(texture->effectiveMipCount(), 6u);
    texture->setAutoMipmap(false);
    EXPECT_EQ(texture->effectiveMipCount(), 0u);

    PCubeMapTexture* cube = makeCube("cube");
    EXPECT_EQ(cube->wrapS(), 2u);
    EXPECT_EQ(cube->wrapT(), 2u);
    EXPECT_EQ(cube->wrapR(), 2u);
    ASSERT_EQ(cube->setFormat2D(4, 4, P_TEXEL_U8, 2, true), P_OK);
    EXPECT_EQ(cube->getLocalDataSize(), 6u * (16 + 4 + 1));
    for (uint32_t face = 0; face < 6; ++face)
        EXPECT_NE(cube->getFaceLevelData(face, 2), nullptr) << face;
    // Faces run from 0 to 5, and a face outside that range gives null rather than another face's
    // data.
    EXPECT_EQ(cube->getFaceLevelData(6, 0), nullptr);
}

// Setters only mark what changed; the next getBoundData hands the collected mask to the device.
// Each check therefore calls getBoundData before it reads the recorded mask.
TEST_F(TextureTest, ChangesMarkTheDeviceCopy)
{
    Testing::RecordingRenderInterface device;
    PTexture* texture = make("texture");
    ASSERT_EQ(texture->setFormat2D(4, 4, P_TEXEL_U8X4, 0, true), P_OK);
    auto* data = static_cast<Testing::RecordedBoundData*>(getBoundData(texture, &device));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(device.count("createTextureData"), 1u);

    // The lambdas below capture nothing, which is what lets them convert to plain function
    // pointers.
    struct Change {
        const char* what;
        void (*apply)(PTexture*);
        uint32_t mask;
    };
    // The order matters: the format change comes last because the check after the loop repeats
    // exactly its arguments. Sampling settings share one bit, 0x10, while a new format marks
    // everything except bits 2 and 3.
    const Change changes[] = {
        {"wrap", [](PTexture* t) { t->setWrapS(0); }, 0x10},
        {"filter", [](PTexture* t) { t->setMinFilter(1); }, 0x10},
        {"gamma", [](PTexture* t) { t->setGammaRemap(true, false, false, true); }, 0x10},
        {"format", [](PTexture* t) { t->setFormat2D(8, 4, P_TEXEL_U8X4, 0, true); }, ~0xCu},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply(texture);
        // The same record has to come back even after the size changed from 4 x 4 to 8 x 4: the
        // device copy is updated, not created anew. Fetching it also uses up the pending bits, so
        // the next entry's mask holds its own change alone.
        EXPECT_EQ(getBoundData(texture, &device), data);
        EXPECT_EQ(data->lastDirtyMask, change.mask);
    }
    // The mask alone can't show that nothing happened, since it keeps the value of the last
    // update; the update count can.
    const uint32_t updates = data->updateCount;
    texture->setFormat2D(8, 4, P_TEXEL_U8X4, 0, true);   // nothing changes, nothing is marked
    getBoundData(texture, &device);
    EXPECT_EQ(data->updateCount, updates);

    PCubeMapTexture* cube = makeCube("cube");
    ASSERT_EQ(cube->setFormat2D(2, 2, P_TEXEL_U8X4, 0, true), P_OK);
    // This first fetch takes up the marks left by setting the format, so the mask read after the
    // swap holds the swap only.
    auto* cubeData = static_cast<Testing::RecordedBoundData*>(getBoundData(cube, &device));
    ASSERT_EQ(cube->swapFaces(2, 5), P_OK);
    getBoundData(cube, &device);
    // Each face has its own bit, starting at 0x20 for face 0. Faces 2 and 5 give 0x80 | 0x400 =
    // 0x480, and the untouched faces stay unmarked.
    EXPECT_EQ(cubeData->lastDirtyMask, 0x20u << 2 | 0x20u << 5);
    EXPECT_EQ(cube->swapFaces(6, 0), P_ERR_INVALID_ARGUMENT);

    delete texture;
    // The cube map is still bound at this point, so the single release belongs to the deleted
    // texture.
    EXPECT_EQ(device.count("releaseTextureData"), 1u);
}

// One call sets size, format, filters and wrapping together. The texels live on the device, so no
// local block is kept and automatic mip-maps are switched off.
TEST_F(TextureTest, RenderTargets)
{
    PTexture* texture = make("target");
    ASSERT_EQ(texture->makeRenderTarget(64, 32, P_TEXEL_DEPTH24, PTexture::FILTER_NEAREST), P_OK);
    EXPECT_TRUE(texture->flags() & PRenderInterfaceBound::IS_RENDER_TARGET);
    EXPECT_FALSE(texture->keepsLocalData());
    EXPECT_EQ(texture->imageBlockCount(), 0u);
    EXPECT_FALSE(texture->isAutoMipmap());
    EXPECT_EQ(texture->width(), 64u);
    EXPECT_EQ(texture->minFilter(), 0u);
    EXPECT_EQ(texture->magFilter(), 0u);
    EXPECT_EQ(texture->wrapS(), 2u);
    EXPECT_EQ(texture->wrapT(), 2u);
}

// The source database is built once and saved in both encodings. Its values are set explicitly, so
// a field lost on the way would show in the checks.
TEST_F(TextureTest, TexturesRoundTripThroughBothEncodings)
{
    // The option flag is shared by the whole engine, so its value is remembered here and put back
    // at the end for later tests.
    const bool optionFlag = getEngineOptionFlag();
    setEngineOptionFlag(true);   // block types met in files are kept
    {
        PTexture* plain = make("plain");
        ASSERT_EQ(plain->setFormat2D(4, 2, P_TEXEL_U565, 2, true), P_OK);
        fill(plain, 0, 7);
        plain->setAutoMipmap(false);
        plain->setWrapT(PTexture::WRAP_CLAMP_TO_BORDER);
        plain->setGammaRemap(false, true, false, false);
        plain->borderColor = 0xFF00FF00u;
        plain->lodBias = -0.5f;
        // The five bytes have no terminator, so the check after loading has to build its string
        // from the block's size.
        void* extra = alignedMalloc16(5);
        std::memcpy(extra, "ABCDE", 5);
        ASSERT_EQ(plain->addImageBlock(findOrCreateImageBlockType("ToolPreview"), extra, 5), P_OK);

        PCubeMapTexture* cube = makeCube("cube");
        ASSERT_EQ(cube->setFormat2D(2, 2, P_TEXEL_F32, 1, true), P_OK);
        cube->setAutoMipmap(false);
        // Seeds are 40 apart, so all six faces differ: they start at 0, 40, 80, 120, 160 and 200.
        for (uint32_t face = 0; face < 6; ++face)
            fill(cube, face, uint8_t(face * 40));
    }
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        uint32_t loaded = 0;
        ASSERT_EQ(load(save(m_identity, binary), "copy", &loaded), P_OK);
        // Both databases stay locked during the comparison, because the expected bytes are read
        // directly from the source textures.
        PDatabaseLock db(loaded, false);
        PDatabaseLock original(m_identity, false);
        auto* plain = static_cast<PTexture*>(db->findObject("plain"));
        auto* source = static_cast<PTexture*>(original->findObject("plain"));
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->format(), uint32_t(P_TEXEL_U565));
        EXPECT_EQ(plain->numberMipMapLevels(), 2u);
        EXPECT_FALSE(plain->isAutoMipmap());
        EXPECT_EQ(plain->wrapT(), 3u);
        EXPECT_EQ(plain->textureFlags(), source->textureFlags());
        EXPECT_EQ(plain->borderColor, 0xFF00FF00u);
        EXPECT_EQ(plain->lodBias, -0.5f);
        for (uint32_t level = 0; level <= 2; ++level)
            EXPECT_EQ(levelBytes(plain, 0, level), levelBytes(source, 0, level)) << level;
        const PTextureImageBlock* extra = plain->findImageBlock(findImageBlockType("ToolPreview"));
        ASSERT_NE(extra, nullptr);
        EXPECT_EQ(std::string(static_cast<const char*>(extra->data), extra->size), "ABCDE");

        auto* cube = static_cast<PTexture*>(db->findObject("cube"));
        auto* cubeSource = static_cast<PTexture*>(original->findObject("cube"));
        ASSERT_NE(cube, nullptr);
        // The cast above goes only to the base type, so the type record is what proves that the
        // object came back as a cube map.
        EXPECT_TRUE(cube->isA(&PCubeMapTexture::s_typeRecord));
        for (uint32_t face = 0; face < 6; ++face)
            for (uint32_t level = 0; level <= 1; ++level)
                EXPECT_EQ(levelBytes(cube, face, level), levelBytes(cubeSource, face, level)) << face << "/" << level;
        // The lock would otherwise last until the end of the loop body, so it is given up before
        // the database it holds is deleted.
        db.release();
        EXPECT_EQ(PDatabase::deleteDatabase(loaded), P_OK);
    }

    // Without the option flag a block type nobody registered is read and dropped.
    setEngineOptionFlag(false);
    // Saved again, then edited so that the block type has a name not registered in this process;
    // "ToolPreview" itself was registered when the block was added.
    std::string xml = save(m_identity, false);
    const size_t at = xml.find("ToolPreview");
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, 11, "ToolPreviews");
    uint32_t loaded = 0;
    ASSERT_EQ(load(xml, "withoutFlag", &loaded), P_OK);
    {
        PDatabaseLock db(loaded, false);
        auto* plain = static_cast<PTexture*>(db->findObject("plain"));
        EXPECT_EQ(findImageBlockType("ToolPreviews"), nullptr);
        // The texture was saved with two blocks. The one with the unknown type is gone, the raw
        // texel block remains, and the load as a whole still succeeds.
        EXPECT_EQ(plain->imageBlockCount(), 1u);
    }
    setEngineOptionFlag(optionFlag);
}

// The block's own size is consistent with its data, so loading succeeds. The mismatch with the
// format only matters when a level is asked for.
TEST_F(TextureTest, BlocksFromFilesTooSmallForTheirLevelsAreNotHandedOut)
{
    PTexture* texture = make("texture");
    ASSERT_EQ(texture->setFormat2D(4, 4, P_TEXEL_U8, 0, true), P_OK);
    fill(texture, 0, 1);
    // The "Raw" block shrunk to 4 bytes with its data: a well-formed file with a block too small.
    std::string xml = save(m_identity, false);
    // 4 x 4 texels of one byte make 16, which is the size attribute looked for here.
    const size_t at = xml.find("size=\"16\"");
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, 9, "size=\"4\"");
    const std::string open = "<TEXTUREIMAGEBLOCKDATA >";
    const size_t data = xml.find(open) + open.size();
    const size_t end = xml.find("</TEXTUREIMAGEBLOCKDATA>");
    ASSERT_LT(data, end);
    xml.replace(data, end - data, "\n1 2 3 4 ");
    uint32_t loaded = 0;
    ASSERT_EQ(load(xml, "damaged", &loaded), P_OK);
    PDatabaseLock db(loaded, false);
    auto* copy = static_cast<PTexture*>(db->findObject("texture"));
    ASSERT_NE(copy, nullptr);
    // The block is kept with its 4 bytes, but level 0 needs 16, so its pointer is null and callers
    // can't run past the end.
    EXPECT_EQ(copy->getRawBlockSize(0), 4u);
    EXPECT_EQ(copy->getLevelData(0), nullptr);
}

// The saved text is rewritten into the other layout, in which the mip-map element is nested in the
// image element. A 2 x 2 one-byte format needs 4 bytes for level 0 and 1 byte for level 1.
TEST_F(TextureTest, OlderFilesCarryTheirLevelsAsImageElements)
{
    PTexture* texture = make("texture");
    ASSERT_EQ(texture->setFormat2D(2, 2, P_TEXEL_U8, 1, true), P_OK);
    texture->setAutoMipmap(false);
    std::string xml = save(m_identity, false);
    // The levels as an image element holding level 0 and a mip-map element for level 1.
    const size_t begin = xml.find("<TEXTUREIMAGEBLOCK ");
    const std::string close = "</TEXTUREIMAGEBLOCK>\n";
    const size_t end = xml.find(close);
    ASSERT_LT(begin, end);
    // Data is written as hexadecimal bytes: 61 to 64 are the letters a to d, and 65 is e.
    xml.replace(begin, end + close.size() - begin,
                "<TEXTUREIMAGE >\n61 62 63 64 <TEXTUREMIPMAP >\n65 </TEXTUREMIPMAP>\n</TEXTUREIMAGE>\n");
    // The block element was just cut out, so the count attribute has to drop to 0 to agree with
    // the text.
    const TextEdit noBlocks = {"no blocks", "imageBlockCount=\"1\"", "imageBlockCount=\"0\"", P_OK};
    for (bool transient : {false, true}) {
        SCOPED_TRACE(transient ? "transient" : "kept");
        std::string text = xml;
        if (transient)
            text.replace(text.find("transient=\"0\""), 13, "transient=\"1\"");
        uint32_t loaded = 0;
        ASSERT_EQ(loadEdited(text, noBlocks, &loaded), P_OK);
        PDatabaseLock db(loaded, false);
        auto* copy = static_cast<PTexture*>(db->findObject("texture"));
        ASSERT_NE(copy, nullptr);
        // For a transient texture the levels still exist with their full sizes, but the bytes from
        // the file are not taken over and read as zero.
        const std::vector<uint8_t> level0 = transient ? std::vector<uint8_t>(4, 0) : std::vector<uint8_t>{'a', 'b', 'c', 'd'};
        EXPECT_EQ(levelBytes(copy, 0, 0), level0);
        EXPECT_EQ(levelBytes(copy, 0, 1), std::vector<uint8_t>{uint8_t(transient ? 0 : 'e')});
        db.release();
        EXPECT_EQ(PDatabase::deleteDatabase(loaded), P_OK);
    }
}

// Inputs are small enough to check by hand. Flipping swaps whole rows, so "abc" over "def" becomes
// "def" over "abc".
TEST_F(TextureTest, FlipsAndMirrors)
{
    PTexture* texture = make("texture");
    ASSERT_EQ(texture->setFormat2D(3, 2, P_TEXEL_U8, 0, true), P_OK);
    std::memcpy(texture->getLevelData(0), "abcdef", 6);
    ASSERT_EQ(texture->flipVertical(), P_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(texture->getLevelData(0)), 6), "defabc");

    // A DXT1 block keeps its colours and turns its four index rows around.
    ASSERT_EQ(texture->setFormat2D(4, 8, P_TEXEL_DXT1, 0, true), P_OK);
    // Two 8-byte blocks, one above the other. The first four bytes of each are colours and the
    // last four are index rows, so a flip swaps the blocks and also reverses the last four bytes
    // inside each.
    const uint8_t blocks[16] = {1, 2, 3, 4, 0x10, 0x20, 0x30, 0x40, 5, 6, 7, 8, 0x50, 0x60, 0x70, 0x80};
    std::memcpy(texture->getLevelData(0), blocks, 16);
    ASSERT_EQ(texture->flipVertical(), P_OK);
    const uint8_t flipped[16] = {5, 6, 7, 8, 0x80, 0x70, 0x60, 0x50, 1, 2, 3, 4, 0x40, 0x30, 0x20, 0x10};
    EXPECT_EQ(0, std::memcmp(texture->getLevelData(0), flipped, 16));

    PCubeMapTexture* cube = makeCube("cube");
    ASSERT_EQ(cube->setFormat2D(2, 2, P_TEXEL_U8X2, 0, true), P_OK);
    // Byte i of a face is face * 16 + i, so a value tells where it came from: 18 is byte 2 of face
    // 1, the start of that face's second texel.
    for (uint32_t face = 0; face < 6; ++face) {
        auto* data = static_cast<uint8_t*>(cube->getFaceLevelData(face, 0));
        for (uint8_t i = 0; i < 8; ++i)
            data[i] = uint8_t(face * 16 + i);
    }
    ASSERT_EQ(cube->mirrorHorizontal(), P_OK);
    // Faces 0 and 1 change places, and every row is reversed texel by texel.
    const uint8_t expectedFace0[8] = {18, 19, 16, 17, 22, 23, 20, 21};
    const uint8_t expectedFace1[8] = {2, 3, 0, 1, 6, 7, 4, 5};
    EXPECT_EQ(0, std::memcmp(cube->getFaceLevelData(0, 0), expectedFace0, 8));
    EXPECT_EQ(0, std::memcmp(cube->getFaceLevelData(1, 0), expectedFace1, 8));
    ASSERT_EQ(cube->setFormat2D(4, 4, P_TEXEL_DXT5, 0, true), P_OK);
    // The request is refused with an error for this DXT5 cube map, unlike the DXT1 texture above.
    EXPECT_EQ(cube->flipVertical(), P_ERR_INVALID_ARGUMENT);
}

} // namespace
} // namespace materialstest
