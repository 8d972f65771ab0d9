// Bound data: one binding per render interface, dirty masks, unbinding, the local-data discard
// rule and the bound attributes in files; checked against the recording render interface.
#include "test_datablock_support.h"

#include "engine/core/PEngine.h"
#include "tests/fixtures/RecordingRenderInterface.h"

using namespace ZEMA;
using SceneTest::ScratchDatabase;
using Testing::RecordedBoundData;
using Testing::RecordingRenderInterface;

using BoundData = RenderDataTest::RenderDataTest;

// Each binding carries a dirty mask of its own, which is what lets one change reach two interfaces
// at different times. The test follows one block from its first use through an update and an
// unbinding to its deletion.
TEST_F(BoundData, OneBindingPerInterfaceAndDirtyMarksReachEach)
{
    ScratchDatabase db("boundTwo");
    auto* block = db.create<PDataBlock>("DATABLOCK", "block");
    ASSERT_EQ(P_OK, block->addSubStream(4, "float3", "Vertex"));
    RecordingRenderInterface first;
    RecordingRenderInterface second;
    EXPECT_NE(0u, first.identity());
    // Identities are handed out in sequence and are not 0. Bindings are looked up by this number,
    // and find() leads from it back to the interface.
    EXPECT_EQ(first.identity() + 1, second.identity());
    EXPECT_EQ(&first, PRenderInterface::find(first.identity()));

    PRenderInterfaceBoundData* one = getBoundData(block, &first);
    PRenderInterfaceBoundData* two = getBoundData(block, &second);
    ASSERT_TRUE(one && two && one != two);
    EXPECT_EQ(one, getBoundData(block, &first));   // no second creation
    EXPECT_EQ(1u, first.count("createVertexBufferBinding"));
    // Creating a binding already brings the interface up to date, so the first use is not followed
    // by an update.
    EXPECT_EQ(0u, first.count("updateVertexBuffer"));
    EXPECT_EQ(one, block->findBinding(first.identity())->data);
    EXPECT_EQ(two, block->findBinding(second.identity())->data);

    // A change marks both bindings; each interface sees it on its own next use, once.
    std::memset(block->getData(), 0, 48);
    // The size stays at 48, so only the content counts as changed. The mask checked further down
    // therefore has bit 0 for local data but not bit 1, which stands for a new size.
    ASSERT_EQ(P_OK, block->allocateData(48));
    getBoundData(block, &second);
    ASSERT_EQ(1u, second.count("updateVertexBuffer"));
    EXPECT_EQ(0u, first.count("updateVertexBuffer"));
    // The update made for the second interface cleared only that interface's mask.
    EXPECT_NE(0u, block->findBinding(first.identity())->dirtyMask);
    EXPECT_EQ(0u, block->findBinding(second.identity())->dirtyMask);
    getBoundData(block, &first);
    // The repeated call finds a clean mask, so the count below stays at 1.
    getBoundData(block, &first);
    EXPECT_EQ(1u, first.count("updateVertexBuffer"));
    EXPECT_EQ(int64_t(PRenderInterfaceBound::DIRTY_CONTENT | 1u), first.callsNamed("updateVertexBuffer")[0].integer(2));

    // Unbinding the embedded (later) binding releases its data and keeps the other binding.
    EXPECT_TRUE(unbindFromInterface(block, &second));
    EXPECT_EQ(1u, second.count("releaseVertexBufferBinding"));
    EXPECT_TRUE(second.liveData().empty());
    // Unbinding twice does no harm: the second call finds no binding and says so by returning
    // false.
    EXPECT_FALSE(unbindFromInterface(block, &second));
    EXPECT_EQ(nullptr, block->findBinding(second.identity()));
    EXPECT_EQ(one, block->findBinding(first.identity())->data);
    EXPECT_EQ(one, getBoundData(block, &first));
    // The surviving binding is reused. A second creation here would mean that the unbinding had
    // dropped the wrong entry.
    EXPECT_EQ(1u, first.count("createVertexBufferBinding"));

    // Deleting the block releases the data it still holds.
    delete block;
    // Both interfaces are still alive when the block is deleted, as the block has to call the
    // first one to release its data.
    EXPECT_EQ(1u, first.count("releaseVertexBufferBinding"));
    EXPECT_TRUE(first.liveData().empty());
}

// An index source is used here instead of a block, which takes the same binding code through the
// index-buffer call.
TEST_F(BoundData, RefusedCreationLeavesNoBinding)
{
    ScratchDatabase db("boundRefused");
    auto* source = db.create<PRenderIndexSource>("RENDERINDEXSOURCE", "indices");
    RecordingRenderInterface renderInterface;
    renderInterface.refuseCreate = true;
    EXPECT_EQ(nullptr, getBoundData(source, &renderInterface));
    // No entry may stay behind after a refusal, or the next use would find a binding without data
    // instead of trying again.
    EXPECT_EQ(nullptr, source->findBinding(renderInterface.identity()));
    renderInterface.refuseCreate = false;
    EXPECT_NE(nullptr, getBoundData(source, &renderInterface));
    // The refused attempt is recorded as well, hence two calls for one binding.
    EXPECT_EQ(2u, renderInterface.count("createIndexBufferBinding"));
}

// The block asks for the discard in both rounds, so the engine option alone decides the outcome.
TEST_F(BoundData, LocalDataIsDiscardedAfterBindingOnlyWhenTheEngineLetsIt)
{
    ScratchDatabase db("boundDiscard");
    RecordingRenderInterface renderInterface;
    // The option belongs to the engine and not to the block, so the value found here is kept and
    // put back after the loop.
    const bool saved = getEngineOptionFlag();
    for (const bool keepLocal : {false, true}) {
        setEngineOptionFlag(keepLocal);
        auto* block = db.create<PDataBlock>("DATABLOCK", keepLocal ? "kept" : "dropped");
        ASSERT_EQ(P_OK, block->addSubStream(2, "float", "Vertex"));
        // The flag must be set before the first use, since the discard happens while getBoundData
        // creates the binding.
        block->setFlag(PRenderInterfaceBound::DISCARD_LOCAL_AFTER_BIND, true);
        ASSERT_NE(nullptr, getBoundData(block, &renderInterface));
        EXPECT_EQ(keepLocal, block->keepsLocalData()) << keepLocal;
        EXPECT_EQ(keepLocal, block->getData() != nullptr) << keepLocal;
    }
    setEngineOptionFlag(saved);
}

TEST_F(BoundData, AttributesWrittenOnlyWhenNotDefault)
{
    ScratchDatabase db("boundFile");
    auto* block = db.create<PDataBlock>("DATABLOCK", "block");
    ASSERT_EQ(P_OK, block->addSubStream(1, "float", "Vertex"));
    // A strategy of 32 is refused, and the flags checked next are still the defaults.
    EXPECT_EQ(P_ERR_OUT_OF_RANGE, block->setAllocationStrategy(32));
    EXPECT_EQ(PRenderInterfaceBound::DEFAULT_FLAGS, block->flags());
    // The number itself is pinned too (16 + 8 + 1), so a change to the constant cannot pass
    // unnoticed.
    EXPECT_EQ(25u, block->flags());
    std::string text = SceneTest::writeXml(db.get(), {block});
    // A new object's strategy is 0, which files write since they mean 64 when it is absent.
    EXPECT_NE(std::string::npos, text.find("allocationStrategy=\"0\"")) << text;
    EXPECT_EQ(std::string::npos, text.find("localData=")) << text;

    // The memory is released as well as the flag cleared, so the block has no data left to write
    // and the file gets no data element.
    block->releaseLocalData();
    block->setFlag(PRenderInterfaceBound::LOCAL_DATA, false);
    // 64 is what a missing attribute means, so this value is left out of the file and still comes
    // back as 64 below.
    ASSERT_EQ(P_OK, block->setAllocationStrategy(64));
    block->setFlag(PRenderInterfaceBound::IS_RENDER_TARGET, true);
    text = SceneTest::writeXml(db.get(), {block});
    EXPECT_NE(std::string::npos, text.find("localData=\"0\"")) << text;
    EXPECT_NE(std::string::npos, text.find("isRenderTarget=\"1\"")) << text;
    EXPECT_EQ(std::string::npos, text.find("allocationStrategy")) << text;
    EXPECT_EQ(std::string::npos, text.find("DATABLOCKDATA")) << text;

    // Read back without local data: nothing is allocated, the flags come back.
    ScratchDatabase in("boundFileIn");
    ASSERT_EQ(P_OK, SceneTest::readXml(in.get(), text));
    auto* read = static_cast<PDataBlock*>(in->findObject("block"));
    ASSERT_NE(nullptr, read);
    EXPECT_FALSE(read->keepsLocalData());
    EXPECT_EQ(nullptr, read->getData());
    // The size survives without the data: one float of 4 bytes.
    EXPECT_EQ(4u, read->dataSize());
    EXPECT_EQ(64u, read->allocationStrategy());
    EXPECT_NE(0u, read->flags() & PRenderInterfaceBound::IS_RENDER_TARGET);
}

TEST_F(BoundData, BaseInterfaceDefaults)
{
    RecordingRenderInterface renderInterface;
    PStencilFace face;
    face.function = 3;
    face.reference = 7;
    // The base class turns the one-face call into setStencilSeparate and passes the same face
    // twice. In the recorded call argument 0 is the enable flag, the front face starts at argument
    // 1 and the back face at argument 8.
    renderInterface.setStencil(true, face);
    const auto separate = renderInterface.callsNamed("setStencilSeparate");
    ASSERT_EQ(1u, separate.size());
    EXPECT_EQ(1, separate[0].integer(0));
    EXPECT_EQ(3, separate[0].integer(1));
    EXPECT_EQ(3, separate[0].integer(8));   // the back face is the front face
    EXPECT_EQ(7, separate[0].integer(9));
    // An interface that does not override the dynamic-data calls answers with an error and with a
    // reservation of 0, so callers must check both before writing.
    EXPECT_EQ(P_ERR_NOT_SUPPORTED, renderInterface.beginDynamicData(0));
    EXPECT_EQ(0u, renderInterface.reserveDynamicData(4, nullptr));
    EXPECT_EQ(P_OK, renderInterface.reservedOperation69(0, 0, 0, 0, 0, 0, 0, 0));
    {
        // The inner braces end the scope object's life before the count below, because its
        // destructor is what calls endEvent.
        PRenderEventScope scope(&renderInterface);
    }
    EXPECT_EQ(1u, renderInterface.count("endEvent"));
}
