// Render streams, index sources and render data sources.
#include "test_datablock_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "tests/fixtures/RecordingRenderInterface.h"

using namespace ZEMA;
using RenderDataTest::Quad;
using SceneTest::ScratchDatabase;

using IndexSource = RenderDataTest::RenderDataTest;
using DataSource = RenderDataTest::RenderDataTest;

namespace {

// Allocates the indices through setIndexData and copies the values in. T must have the width of
// the named format, as nothing here checks it: four uint32_t values copy 16 bytes, which fits
// "uint" but would overrun "ushort". The primitive is set to triangles whatever it was before. A
// failed ASSERT leaves this helper but not the calling test.
template <typename T>
void fill(PRenderIndexSource* source, const char* format, std::initializer_list<T> values)
{
    ASSERT_EQ(P_OK, source->setIndexData(format, static_cast<uint32_t>(values.size()), P_PRIMITIVE_TRIANGLES));
    std::memcpy(source->indexData, std::data(values), values.size() * sizeof(T));
}

} // namespace

TEST_F(IndexSource, FormatsAndRanges)
{
    ScratchDatabase db("indexRanges");
    auto* source = db.create<PRenderIndexSource>("RENDERINDEXSOURCE", "indices");
    // No index data has been set yet, so there is nothing to take a range from.
    EXPECT_EQ(P_ERR_INSUFFICIENT_INFORMATION, source->updateIndexRange());
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, source->setIndexData("float", 4, P_PRIMITIVE_TRIANGLES));
    // A refused format leaves the primitive at its initial value: the call fails without half
    // changing the source.
    EXPECT_EQ(P_PRIMITIVE_NONE, source->primitive);
    ASSERT_EQ(P_OK, source->setIndexData("ushort", 4, P_PRIMITIVE_TRIANGLE_STRIP));
    EXPECT_EQ(P_PRIMITIVE_TRIANGLE_STRIP, source->primitive);
    EXPECT_EQ(4u, source->allocatedCount);
    EXPECT_TRUE(source->ownsData);
    // The source's own allocation starts on a 128 byte boundary.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(source->indexData) % 128);

    // Order and duplicates do not matter to the range: 7, 3, 9, 3 gives 3 to 9.
    fill<uint32_t>(source, "uint", {7, 3, 9, 3});
    ASSERT_EQ(P_OK, source->updateIndexRange());
    EXPECT_EQ(3u, source->minimumIndex);
    EXPECT_EQ(9u, source->maximumIndex);

    // 200 must be read as unsigned. As a signed byte it would be -56 and become the minimum.
    fill<uint8_t>(source, "uchar", {200, 4, 17});
    ASSERT_EQ(P_OK, source->updateIndexRange());
    EXPECT_EQ(4u, source->minimumIndex);
    EXPECT_EQ(200u, source->maximumIndex);

    // Restart values are compared at the width of the format.
    source->hasRestart = true;
    // Cut to 16 bits this is 0xFFFF, which matches the first index below. That index is skipped,
    // and 5 and 2 give the range 2 to 5. Compared at full width it would not match, and the
    // maximum would be 65535. The restart settings survive the setIndexData call inside fill.
    source->restartIndex = 0xFFFFFFFFu;
    fill<uint16_t>(source, "ushort", {0xFFFF, 5, 2});
    ASSERT_EQ(P_OK, source->updateIndexRange());
    EXPECT_EQ(2u, source->minimumIndex);
    EXPECT_EQ(5u, source->maximumIndex);
    static_cast<uint16_t*>(source->indexData)[1] = 0xFFFF;
    static_cast<uint16_t*>(source->indexData)[2] = 0xFFFF;
    // All three indices are restart values now, so no index is left to form a range. The call
    // fails and must keep the earlier range.
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, source->updateIndexRange());
    EXPECT_EQ(2u, source->minimumIndex);   // untouched
    EXPECT_EQ(5u, source->maximumIndex);

    // Caller-owned indices are not freed by the source.
    uint32_t mine[3] = {1, 2, 3};
    // The source points straight at the caller's array instead of copying it, so the array has to
    // outlive its use. This one is on the stack and is detached by clearIndexData before the test
    // ends.
    ASSERT_EQ(P_OK, source->setIndexDataPointer(3, findTypeInfoById(P_TYPE_UINT), mine));
    EXPECT_FALSE(source->ownsData);
    EXPECT_EQ(mine, source->indexData);
    source->hasRestart = false;
    ASSERT_EQ(P_OK, source->updateIndexRange());
    EXPECT_EQ(3u, source->maximumIndex);
    ASSERT_EQ(P_OK, source->clearIndexData());
    EXPECT_EQ(nullptr, source->indexData);
    EXPECT_EQ(0u, source->indexCount);
}

TEST_F(IndexSource, FileRangeIsRecomputedWhenInvalid)
{
    ScratchDatabase db("indexFile");
    // The stored minimum 8 lies above the stored maximum 4, so the range cannot be right. Reading
    // replaces it with the range of the data 6, 2, 11, which is 2 to 11, without a call to
    // updateIndexRange from here.
    ASSERT_EQ(P_OK, SceneTest::readXml(db.get(), SceneTest::xmlDocument(
        "<RENDERINDEXSOURCE primitive=\"triangles\" minimumIndex=\"8\" maximumIndex=\"4\" format=\"ushort\" count=\"3\" "
        "id=\"ix\"><INDEXSOURCEDATA>6 2 11 </INDEXSOURCEDATA></RENDERINDEXSOURCE>\n")));
    auto* source = static_cast<PRenderIndexSource*>(db->findObject("ix"));
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(P_PRIMITIVE_TRIANGLES, source->primitive);
    EXPECT_EQ(2u, source->minimumIndex);
    EXPECT_EQ(11u, source->maximumIndex);

    // An unknown primitive name is refused even though the count is 0 and nothing could be drawn
    // with it.
    EXPECT_EQ(P_ERR_CORRUPT_DATA, SceneTest::readXml(db.get(), SceneTest::xmlDocument(
        "<RENDERINDEXSOURCE primitive=\"hexagons\" format=\"ushort\" count=\"0\" id=\"bad\"></RENDERINDEXSOURCE>\n")));
    EXPECT_EQ(P_ERR_CORRUPT_DATA, SceneTest::readXml(db.get(), SceneTest::xmlDocument(
        "<RENDERINDEXSOURCE format=\"ushort\" id=\"noCount\"></RENDERINDEXSOURCE>\n")));
}

TEST_F(IndexSource, RenderDrawsIndexedOrSequential)
{
    ScratchDatabase db("indexRender");
    Testing::RecordingRenderInterface renderInterface;
    auto* source = db.create<PRenderIndexSource>("RENDERINDEXSOURCE", "ix");
    source->primitive = P_PRIMITIVE_LINES;
    // Without index data, render falls back to a sequential draw of the 6 elements passed in.
    EXPECT_TRUE(source->render(&renderInterface, 6));
    // This also turns the primitive into triangles, so lines can be expected of the first recorded
    // call but not of the second.
    fill<uint32_t>(source, "uint", {0, 1});
    EXPECT_TRUE(source->render(&renderInterface, 6));
    ASSERT_EQ((std::vector<std::string>{"drawArrays", "drawIndexSource"}), renderInterface.names());
    EXPECT_EQ(P_PRIMITIVE_LINES, renderInterface.calls[0].integer(0));
    EXPECT_EQ(6, renderInterface.calls[0].integer(2));
    // The indexed draw is handed the source itself, from which the render interface can take
    // format, count and primitive.
    EXPECT_EQ(source, renderInterface.calls[1].pointer(0));
}

TEST_F(DataSource, CreateStreamsLinksEachToItsOwnBlock)
{
    ScratchDatabase db("sourceStreams");
    auto* source = db.create<PRenderDataSource>("RENDERDATASOURCE", "src");
    // Walks the whole database and counts the streams of any owner. The result equals the source's
    // streams because nothing else in this database creates them.
    auto countStreams = [&db]() {
        uint32_t n = 0;
        for (PObject* o = db->firstObjectOfClass(&PRenderStream::s_typeRecord); o;
             o = db->nextObjectOfClass(&PRenderStream::s_typeRecord, o))
            ++n;
        return n;
    };
    ASSERT_EQ(P_OK, source->createStreams(2, false));
    EXPECT_EQ(2u, countStreams());
    // With false as the second argument nothing is kept: the two old streams go and three new ones
    // come, so the count is 3 and not 5.
    ASSERT_EQ(P_OK, source->createStreams(3, false));
    EXPECT_EQ(3u, countStreams());   // the old streams are deleted
    std::vector<PDataBlock*> blocks;
    for (uint32_t i = 0; i < 3; ++i) {
        PRenderStream* stream = source->getStream(i);
        ASSERT_NE(nullptr, stream);
        EXPECT_EQ(source, stream->getOwner());
        // Each stream has a block with a single sub stream, so 0 is the one valid sub stream
        // number. Its type is Null until a real one is set.
        EXPECT_EQ(0, stream->subStream);
        ASSERT_NE(nullptr, stream->dataBlock);
        EXPECT_EQ(1u, stream->dataBlock->subStreamCount());
        EXPECT_EQ(&RenderDataTypes::Null, stream->getRenderDataType());
        // Comparing with all blocks seen so far shows that no two streams share one.
        for (PDataBlock* seen : blocks)
            EXPECT_NE(seen, stream->dataBlock);
        blocks.push_back(stream->dataBlock);
    }

    // Keeping: with two streams, growing to three makes only the third.
    ASSERT_EQ(P_OK, source->resizeStreams(2, true));
    PRenderStream* kept = source->getStream(1);
    ASSERT_EQ(P_OK, source->createStreams(3, true));
    EXPECT_EQ(kept, source->getStream(1));
    ASSERT_NE(nullptr, source->getStream(2));
    // The new third stream comes with a new block and does not take up the one its predecessor
    // used.
    EXPECT_NE(blocks[2], source->getStream(2)->dataBlock);

    // A stream that is deleted leaves its slot.
    delete source->getStream(0);
    EXPECT_EQ(nullptr, source->getStream(0));
    // A stream without a block reports the Null type instead of failing. It is declared after the
    // database and is therefore destroyed before it.
    PRenderStream loose(db.get(), "loose");
    EXPECT_EQ(&RenderDataTypes::Null, loose.getRenderDataType());
}

TEST_F(DataSource, FindStreamAndBind)
{
    ScratchDatabase db("sourceQuad");
    Quad quad(db);
    EXPECT_EQ(1u, quad.source->findStream(&RenderDataTypes::Normal, 0));
    EXPECT_EQ(2u, quad.source->findStream(&RenderDataTypes::ST, 1));
    // A failed search returns the number of streams, here 3, so a result must be compared with the
    // count before it is used as an index.
    EXPECT_EQ(3u, quad.source->findStream(&RenderDataTypes::Tangent, 0));
    EXPECT_EQ(3u, quad.source->findStream(&RenderDataTypes::Vertex, 1));
    // The block has no sub stream 5, and the stream answers with the Null type. The number is put
    // back before bind, which needs the real streams.
    quad.source->getStream(0)->subStream = 5;
    EXPECT_EQ(&RenderDataTypes::Null, quad.source->getStream(0)->getRenderDataType());
    quad.source->getStream(0)->subStream = 0;

    Testing::RecordingRenderInterface renderInterface;
    ASSERT_EQ(P_OK, quad.source->bind(&renderInterface));
    EXPECT_EQ((std::vector<std::string>{"createIndexBufferBinding", "createVertexBufferBinding",
                                        "createVertexBufferBinding", "createVertexBufferBinding"}),
              renderInterface.names());
    // One index binding and three vertex bindings are alive on the device.
    EXPECT_EQ(4u, renderInterface.liveData().size());

    // Deleting the segment set deletes the source, its index source and streams, and releases their
    // device data; the blocks belong to the database.
    const std::string streamName = quad.source->getStream(0)->getName();
    delete quad.segments;
    EXPECT_EQ(nullptr, db->findObject("quadDataSrc"));
    EXPECT_EQ(nullptr, db->findObject("quadIndexSource"));
    EXPECT_EQ(nullptr, db->findObject(streamName.c_str()));
    EXPECT_EQ(1u, renderInterface.count("releaseIndexBufferBinding"));
    // The three vertex bindings go with the data blocks and live on. The index binding went with
    // its source.
    EXPECT_EQ(3u, renderInterface.liveData().size());
}

TEST_F(DataSource, PacketsAndTheirFileForm)
{
    ScratchDatabase db("sourcePackets");
    Quad quad(db);
    // Zero packets give P_ERR_EMPTY_STRING although no string is involved, so callers have to test
    // for this code.
    EXPECT_EQ(P_ERR_EMPTY_STRING, quad.source->allocatePackets(0, 2));
    ASSERT_EQ(P_OK, quad.source->allocatePackets(5, 2));
    // One entry for each of the 5 packets. Storing the list also records its largest entry, 9, as
    // the maximum element count of that list.
    const uint32_t list[5] = {3, 9, 1, 0, 4};
    EXPECT_EQ(P_ERR_NULL_POINTER, quad.source->setPacketList(0, nullptr));
    // Two lists were allocated, so 0 and 1 are the valid list numbers.
    EXPECT_EQ(P_ERR_OUT_OF_RANGE, quad.source->setPacketList(2, list));
    ASSERT_EQ(P_OK, quad.source->setPacketList(1, list));
    EXPECT_EQ(9u, quad.source->maximumElementCount(1));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(quad.source->packetList(0)) % 128);
    // -1 marks a packet that has no source list assigned.
    EXPECT_EQ(-1, quad.source->packetSource(0));
    ASSERT_EQ(P_OK, quad.source->setPacketSource(2, 1));
    // The packet number is fine here, but the list number 2 is past the last list.
    EXPECT_EQ(P_ERR_OUT_OF_RANGE, quad.source->setPacketSource(0, 2));

    // The blocks are written beside the set because it does not own them, while its streams refer
    // to them. Reading into a second database then shows that the text alone carries all the
    // state.
    const std::string text = SceneTest::writeXml(db.get(), {quad.segments, quad.block(0), quad.block(1), quad.block(2)});
    ScratchDatabase in("sourcePacketsIn");
    ASSERT_EQ(P_OK, SceneTest::readXml(in.get(), text));
    auto* source = static_cast<PRenderDataSource*>(in->findObject("quadDataSrc"));
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(5u, source->packetCount());
    EXPECT_EQ(2u, source->packetListCount());
    EXPECT_EQ(0, std::memcmp(list, source->packetList(1), sizeof list));
    EXPECT_EQ(9u, source->maximumElementCount(1));
    EXPECT_EQ(1, source->packetSource(2));
    // An unassigned packet must come back as -1 and not as list 0.
    EXPECT_EQ(-1, source->packetSource(1));

    // The clone copies lists and sources.
    PResult result = P_ERR_SYSTEM;
    auto* copy = static_cast<PRenderDataSource*>(source->clone(nullptr, &result));
    ASSERT_EQ(P_OK, result);
    EXPECT_EQ(1, copy->packetSource(2));
    EXPECT_EQ(0, std::memcmp(list, copy->packetList(1), sizeof list));
    ASSERT_NE(nullptr, copy->getIndexSource());
    EXPECT_NE(source->getIndexSource(), copy->getIndexSource());
    EXPECT_EQ(copy, copy->getIndexSource()->getOwner());
    // The index range goes along with the clone: the highest index is still 3.
    EXPECT_EQ(3u, copy->getIndexSource()->maximumIndex);
    ASSERT_NE(nullptr, copy->getStream(0));
    EXPECT_NE(source->getStream(0), copy->getStream(0));
    EXPECT_EQ(source->getStream(0)->dataBlock, copy->getStream(0)->dataBlock);   // blocks are shared
}

TEST_F(DataSource, DamagedFilesAreRefused)
{
    const std::string block = "<DATABLOCK streamCount=\"0\" size=\"0\" elementCount=\"0\" id=\"b\"></DATABLOCK>\n";
    // The description serves both as the name of the scratch database and as the message of a
    // failed check.
    struct Case {
        const char* what;
        std::string element;
    };
    // In the packet case a single list exists, so packetSource 1 is one past the end while the
    // rest of the element is well formed.
    const Case cases[] = {
        {"no stream count", "<RENDERDATASOURCE id=\"s1\"></RENDERDATASOURCE>"},
        {"missing stream", "<RENDERDATASOURCE streamCount=\"1\" id=\"s2\"></RENDERDATASOURCE>"},
        // Only streams belong in stream slots.
        {"a block in a stream slot",
         "<RENDERDATASOURCE streamCount=\"1\" id=\"s3\"><DATABLOCK streamCount=\"0\" size=\"0\" elementCount=\"0\" "
         "id=\"b2\"></DATABLOCK></RENDERDATASOURCE>"},
        {"packet source beyond the lists",
         "<RENDERDATASOURCE streamCount=\"1\" packetCount=\"1\" packetListCount=\"1\" id=\"s4\">"
         "<RENDERSTREAM dataBlock=\"#b\" subStream=\"0\" id=\"st\"></RENDERSTREAM>"
         "<RENDERDATASOURCEPACKETS maxElementCount=\"1\">1 </RENDERDATASOURCEPACKETS>"
         "<RENDERDATAPACKETSOURCE packetSource=\"1\"/></RENDERDATASOURCE>"},
        {"stream without block", "<RENDERDATASOURCE streamCount=\"1\" id=\"s5\">"
                                 "<RENDERSTREAM subStream=\"0\" id=\"st2\"></RENDERSTREAM></RENDERDATASOURCE>"},
    };
    for (const Case& c : cases) {
        // A new database for each case keeps objects left from a refused read, and the block "b"
        // that each document repeats, from affecting the next one.
        ScratchDatabase fresh(c.what);
        EXPECT_EQ(P_ERR_CORRUPT_DATA, SceneTest::readXml(fresh.get(), SceneTest::xmlDocument(block + c.element + "\n")))
            << c.what;
    }
}
