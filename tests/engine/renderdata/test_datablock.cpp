// Data blocks: layouts, local data, byte order in files, and the textured quad through both
// scene-file encodings.
#include "test_datablock_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/PEngine.h"
#include "tests/fixtures/RecordingRenderInterface.h"

using namespace ZEMA;
using RenderDataTest::Quad;
using SceneTest::ScratchDatabase;

using DataBlock = RenderDataTest::RenderDataTest;

// One block is laid out again and again, so each step also shows that nothing of the layout before
// it survives. A sub-stream's stride is the size of a whole interleaved element, while its offset
// is its own place inside that element.
TEST_F(DataBlock, AddSubStreamReplacesTheLayout)
{
    ScratchDatabase db("blockLayout");
    auto* block = db.create<PDataBlock>("DATABLOCK", "block");
    // A float3 takes 12 bytes, so four of them need 48, and with a single sub-stream the stride
    // equals the element size.
    ASSERT_EQ(P_OK, block->addSubStream(4, "float3", "Vertex"));
    ASSERT_EQ(1u, block->subStreamCount());
    EXPECT_EQ(0u, block->getSubStream(0)->offset);
    EXPECT_EQ(12u, block->getSubStream(0)->stride);
    EXPECT_EQ(&RenderDataTypes::Vertex, block->getSubStream(0)->renderType);
    EXPECT_EQ(48u, block->dataSize());
    EXPECT_EQ(4u, block->elementCount());
    EXPECT_EQ(4u, block->allocatedElementCount());
    EXPECT_NE(nullptr, block->getData());
    // The local data starts on a 128-byte boundary, which is stricter than ordinary heap
    // alignment, so a change of allocator must keep it.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block->getData()) % 128);

    // A second call does not append: the count stays at 1, and the size falls from 48 to 4 * 8 =
    // 32 bytes.
    ASSERT_EQ(P_OK, block->addSubStream(4, "float2", "ST"));
    ASSERT_EQ(1u, block->subStreamCount());
    EXPECT_EQ(8u, block->getSubStream(0)->stride);
    EXPECT_EQ(32u, block->dataSize());
    // An unknown element type name is refused with an error code. The next check asks for entry 1
    // of a one-entry layout, which gives null instead of reading past the end.
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, block->addSubStream(4, "float5", "ST"));
    EXPECT_EQ(nullptr, block->getSubStream(1));

    // Three sub-streams share one interleaved element. Each offset is the sum of the sizes before
    // it (0, 12, 12 + 12 = 24), and the common stride is 12 + 12 + 8 = 32.
    const PSubStreamDescription layout[3] = {
        {&RenderDataTypes::Vertex, findTypeInfoById(P_TYPE_FLOAT3)},
        {&RenderDataTypes::Normal, findTypeInfoById(P_TYPE_FLOAT3)},
        {&RenderDataTypes::ST, findTypeInfoById(P_TYPE_FLOAT2)},
    };
    ASSERT_EQ(P_OK, block->setSubStreams(10, 3, layout));
    const uint32_t offsets[3] = {0, 12, 24};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(offsets[i], block->getSubStream(i)->offset) << i;
        EXPECT_EQ(32u, block->getSubStream(i)->stride) << i;
    }
    // Ten elements of 32 bytes each.
    EXPECT_EQ(320u, block->dataSize());
    // A layout pointer is required as soon as the count is not zero.
    EXPECT_EQ(P_ERR_NULL_POINTER, block->setSubStreams(1, 1, nullptr));

    // The same count keeps the entries; another count resets every entry.
    ASSERT_EQ(P_OK, block->setSubStreamCount(3));
    EXPECT_EQ(&RenderDataTypes::Normal, block->getSubStream(1)->renderType);
    ASSERT_EQ(P_OK, block->setSubStreamCount(2));
    // After a reset the entries hold the "Null" types rather than null pointers, so the next line
    // can follow elementType without a check.
    EXPECT_EQ(&RenderDataTypes::Null, block->getSubStream(1)->renderType);
    EXPECT_EQ(P_TYPE_NULL, block->getSubStream(1)->elementType->id);
    EXPECT_EQ(0u, block->getSubStream(1)->stride);
}

TEST_F(DataBlock, WithoutLocalDataNothingIsAllocatedButBindingsAreMarked)
{
    ScratchDatabase db("blockNoLocal");
    Testing::RecordingRenderInterface renderInterface;
    auto* block = db.create<PDataBlock>("DATABLOCK", "block");
    ASSERT_EQ(P_OK, block->addSubStream(4, "float3", "Vertex"));
    // The binding has to exist before the allocation below, because dirty bits are kept in the
    // bindings and firstBinding() would otherwise have nothing to show.
    ASSERT_NE(nullptr, getBoundData(block, &renderInterface));
    // Two steps are needed: the first frees the memory, and clearing the flag keeps the next
    // allocateData from allocating it again.
    block->releaseLocalData();
    block->setFlag(PRenderInterfaceBound::LOCAL_DATA, false);

    // The size goes from 48 to 96, so this is a change of size and not just of content. The block
    // records the new size although it holds no memory for it.
    ASSERT_EQ(P_OK, block->allocateData(96));
    EXPECT_EQ(nullptr, block->getData());
    EXPECT_EQ(96u, block->dataSize());
    // Bits 4 and up, and bit 1 for the new size; not bit 0, since there is no local data.
    EXPECT_EQ(PRenderInterfaceBound::DIRTY_CONTENT | 2u, block->firstBinding()->dirtyMask);
    // The log is emptied so that the count below covers the coming update alone and not the
    // creation of the binding.
    renderInterface.clearCalls();
    getBoundData(block, &renderInterface);
    ASSERT_EQ(1u, renderInterface.count("updateVertexBuffer"));
    // Argument 2 of the recorded call is the dirty mask. The interface must receive it before it
    // is cleared, and the check after this one shows the binding clean again.
    EXPECT_EQ(int64_t(PRenderInterfaceBound::DIRTY_CONTENT | 2u),
              renderInterface.callsNamed("updateVertexBuffer")[0].integer(2));
    EXPECT_EQ(0u, block->firstBinding()->dirtyMask);
}

// The byte order is checked with values whose two bytes differ, since a component such as 0x0101
// would look the same swapped or not.
TEST_F(DataBlock, FilesHoldComponentsBigEndian)
{
    ScratchDatabase db("blockEndian");
    // Two short2 elements 0x0102 0x0304 / 0x0506 0x0708 and two uchar4 elements, interleaved:
    // stride 8; in the file every 16-bit component is stored high byte first.
    const std::string text = SceneTest::xmlDocument(
        "<DATABLOCK streamCount=\"2\" size=\"16\" elementCount=\"2\" id=\"mixed\">"
        "<DATABLOCKSTREAM dataType=\"short2\" renderType=\"VertexIndexWithRestart\" stride=\"8\" offset=\"0\"/>"
        "<DATABLOCKSTREAM dataType=\"uchar4\" renderType=\"Color\" stride=\"8\" offset=\"4\"/>"
        "<DATABLOCKDATA>01 02 03 04 0a 0b 0c 0d 05 06 07 08 1a 1b 1c 1d </DATABLOCKDATA></DATABLOCK>\n");
    ASSERT_EQ(P_OK, SceneTest::readXml(db.get(), text));
    auto* block = static_cast<PDataBlock*>(db->findObject("mixed"));
    ASSERT_NE(nullptr, block);
    // An unregistered render data type name leaves "NULL".
    EXPECT_EQ(&RenderDataTypes::Null, block->getSubStream(0)->renderType);
    EXPECT_EQ(&RenderDataTypes::Color, block->getSubStream(1)->renderType);
    const auto* bytes = static_cast<const uint8_t*>(block->getData());
    // The bytes are copied into 16-bit variables and compared as numbers, so the check holds in
    // the byte order of whatever machine runs it.
    uint16_t first[2];
    std::memcpy(first, bytes, 4);
    EXPECT_EQ(0x0102, first[0]);
    EXPECT_EQ(0x0304, first[1]);
    // The second element starts one stride on, at byte 8. Its second short comes from the file
    // bytes 07 08 and so reads as 0x0708.
    std::memcpy(first, bytes + 8, 4);
    EXPECT_EQ(0x0708, first[1]);
    // Single-byte components have no byte order, so the colour keeps its sequence. The second one
    // lies at stride 8 + offset 4 = byte 12.
    const uint8_t colour[4] = {0x1a, 0x1b, 0x1c, 0x1d};
    EXPECT_EQ(0, std::memcmp(colour, bytes + 12, 4));

    // Written back, the file bytes come out as they were read; the block itself is unchanged.
    const std::string written = SceneTest::writeXml(db.get(), {block});
    // The writer prints bytes without a leading zero, so the 01 that was read comes back as 1. The
    // text is therefore compared in the writer's form and not with the input.
    EXPECT_NE(std::string::npos, written.find("1 2 3 4 a b c d 5 6 7 8 1a 1b 1c 1d")) << written;
    // The same pointer is read again after writing: saving must neither move the data nor leave it
    // in file order.
    std::memcpy(first, bytes, 4);
    EXPECT_EQ(0x0102, first[0]);
}

TEST_F(DataBlock, DamagedFilesAreRefused)
{
    ScratchDatabase db("blockDamaged");
    struct Case {
        const char* what;
        const char* element;
    };
    // Each case spoils one property and keeps the rest plausible, so that one check has to catch
    // it. In the last case four elements at stride 64 would end at 3 * 64 + 8 = 200 bytes, while
    // the data holds 8.
    const Case cases[] = {
        {"no size", "<DATABLOCK streamCount=\"0\" elementCount=\"0\" id=\"a\"></DATABLOCK>"},
        {"unknown element type",
         "<DATABLOCK streamCount=\"1\" size=\"4\" elementCount=\"1\" id=\"b\">"
         "<DATABLOCKSTREAM dataType=\"float9\" stride=\"4\" offset=\"0\"/><DATABLOCKDATA>00 00 00 00 </DATABLOCKDATA></DATABLOCK>"},
        {"no stride",
         "<DATABLOCK streamCount=\"1\" size=\"4\" elementCount=\"1\" id=\"c\">"
         "<DATABLOCKSTREAM dataType=\"float\" offset=\"0\"/><DATABLOCKDATA>00 00 00 00 </DATABLOCKDATA></DATABLOCK>"},
        {"no data element",
         "<DATABLOCK streamCount=\"1\" size=\"4\" elementCount=\"1\" id=\"d\">"
         "<DATABLOCKSTREAM dataType=\"float\" stride=\"4\" offset=\"0\"/></DATABLOCK>"},
        // Elements reaching past the data would be swapped (and later read) out of bounds.
        {"layout beyond the data",
         "<DATABLOCK streamCount=\"1\" size=\"8\" elementCount=\"4\" id=\"e\">"
         "<DATABLOCKSTREAM dataType=\"float2\" stride=\"64\" offset=\"0\"/><DATABLOCKDATA>00 00 00 00 00 00 00 00 "
         "</DATABLOCKDATA></DATABLOCK>"},
    };
    // The cases share one database and have ids of their own, so a refusal cannot come from a name
    // used by an earlier case.
    for (const Case& c : cases)
        EXPECT_EQ(P_ERR_CORRUPT_DATA, SceneTest::readXml(db.get(), SceneTest::xmlDocument(std::string(c.element) + "\n")))
            << c.what;
}

// The quad is saved once in each encoding, and both results go through the same checks against the
// original, which stays alive in its own database.
TEST_F(DataBlock, QuadRoundTripsThroughBothEncodings)
{
    ScratchDatabase db("quadOut");
    Quad quad(db);
    const std::string binary = SceneTest::saveBinary(db.get());
    // Float 1.0 is stored as 3f 80 00 00 in the file.
    EXPECT_NE(std::string::npos, binary.find(std::string("\x3f\x80\x00\x00", 4)));
    // The data source, its streams and its index source are not in the list. The checks below
    // reach them through the segment set, which owns the source.
    const std::string xml = SceneTest::writeXml(db.get(), {quad.segments, quad.block(0), quad.block(1), quad.block(2)});

    const std::pair<const char*, const std::string*> files[] = {{"binary", &binary}, {"xml", &xml}};
    for (const auto& [encoding, bytes] : files) {
        // A database for each encoding keeps the objects of the first pass from being found in the
        // second.
        ScratchDatabase in(encoding);
        // The same call takes both files and is not told the encoding, so it has to recognise it
        // from the bytes.
        ASSERT_EQ(P_OK, SceneTest::readScene(in.get(), *bytes)) << encoding;
        auto* segments = static_cast<PSegmentSet*>(in->findObject("quadSegmentSet"));
        ASSERT_NE(nullptr, segments) << encoding;
        ASSERT_EQ(1u, segments->segmentCount());
        PRenderDataSource* source = segments->getSegment(0);
        ASSERT_NE(nullptr, source);
        EXPECT_STREQ("quadDataSrc", source->getName());
        EXPECT_EQ(segments, source->getOwner());
        ASSERT_EQ(3u, source->streamCount());

        PRenderIndexSource* indices = source->getIndexSource();
        ASSERT_NE(nullptr, indices) << encoding;
        EXPECT_EQ(source, indices->getOwner());
        EXPECT_EQ(P_PRIMITIVE_TRIANGLE_STRIP, indices->primitive);
        ASSERT_EQ(4u, indices->indexCount);
        // Four 32-bit indices make 16 bytes. The count is asserted just before, so the comparison
        // stays inside both arrays.
        EXPECT_EQ(0, std::memcmp(quad.indices->indexData, indices->indexData, 16));
        // Quad writes its indices through the raw pointer and sets no range itself, yet the object
        // that was read must report the range of the strip, 0 to 3.
        EXPECT_EQ(0u, indices->minimumIndex);
        EXPECT_EQ(3u, indices->maximumIndex);

        for (uint32_t i = 0; i < 3; ++i) {
            PRenderStream* stream = source->getStream(i);
            ASSERT_NE(nullptr, stream);
            EXPECT_EQ(source, stream->getOwner());
            PDataBlock* block = stream->dataBlock;
            ASSERT_NE(nullptr, block) << encoding << " stream " << i;
            PDataBlock* original = quad.block(i);
            EXPECT_STREQ(original->getName(), block->getName());
            EXPECT_EQ(original->getSubStream(0)->renderType, stream->getRenderDataType());
            // Type descriptions are compared by address, so both databases must refer to the same
            // shared description.
            EXPECT_EQ(original->getSubStream(0)->elementType, block->getSubStream(0)->elementType);
            // This has to stop the test on a mismatch, because the comparison that follows reads
            // dataSize() bytes from both blocks.
            ASSERT_EQ(original->dataSize(), block->dataSize());
            EXPECT_EQ(0, std::memcmp(original->getData(), block->getData(), block->dataSize()))
                << encoding << " stream " << i;
        }
    }
}
