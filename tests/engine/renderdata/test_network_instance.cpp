// Modifier-network instances and their evaluation: stream matching against a shader group, the
// compiled tables, the job layout and batches, inline against pooled evaluation, the job-block heap,
// scene files and cloning, and the refusal of packet networks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/PThreadPool.h"
#include "engine/materials/PModifierNetworkInstance.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/renderdata/PModifierNetworkJob.h"
#include "engine/renderdata/PVertexKernel.h"
#include "engine/scene/PLightNode.h"
#include "engine/scene/PJointNode.h"
#include "engine/scene/PRenderNode.h"
#include "engine/scene/PSkeleton.h"
#include "engine/scene/PSkinNode.h"
#include "engine/scene/PTraversal.h"
#include "tests/engine/renderdata/test_datablock_support.h"
#include "tests/engine/renderdata/test_network_fixture.h"

using namespace ZEMA;
using RenderDataTest::Quad;
using SceneTest::ScratchDatabase;

namespace {

class NetworkInstanceTest : public RenderDataTest::RenderDataTest {
protected:
    void SetUp() override
    {
        RenderDataTest::RenderDataTest::SetUp();
        registerBuiltInModifierTypes();
        installModifierNetworkKernelReaders();
        clearBuiltInModifierNetworks();
        PDatabase::deleteDatabase(PDatabase::getInternalDatabase());   // a fresh internal database
        ASSERT_EQ(P_OK, createBuiltInModifierNetworks());
        terminateModifierJobs();
        resetVertexKernelConstants();
    }
    void TearDown() override
    {
        terminateModifierJobs();
        resetVertexKernelConstants();
        clearBuiltInModifierNetworks();
    }

    static PModifierNetwork* colourLight() { return builtInModifierNetworks[P_NETWORK_TRANSFORM_COLOR_LIGHT]; }

    // A group asking for these streams and an instance of it.
    PShaderInstance* shader(ScratchDatabase& db, const std::vector<const char*>& types)
    {
        PResult result = P_OK;
        PShaderGroup* group = PShaderGroup::createNew(db.get(), "spriteGroup", &result);
        EXPECT_EQ(P_OK, result);
        EXPECT_EQ(P_OK, group->setStreamCount(static_cast<uint32_t>(types.size())));
        for (uint32_t i = 0; i < types.size(); ++i)
            EXPECT_EQ(P_OK, group->setStreamDefinition(i, types[i], PRenderDataType::find(types[i])));
        auto* instance = db.create<PShaderInstance>("SHADERINSTANCE", "sprite");
        EXPECT_EQ(P_OK, instance->setShaderGroup(group));
        return instance;
    }

    // A render node moved by (10, 0, 0), lit by one light at (10, 0, 5) of colour (1, 0.5, 0.25, 1).
    PRenderNode* litNode(ScratchDatabase& db)
    {
        auto* node = db.create<PRenderNode>("RENDERNODE", "quadNode");
        node->localMatrix.identity();
        node->localMatrix.m[12] = 10.0f;
        PNode::updateWorldMatrix(node);
        auto* light = db.create<PLightNode>("LIGHTNODE", "light");
        light->localMatrix.identity();
        light->localMatrix.m[12] = 10.0f;
        light->localMatrix.m[14] = 5.0f;
        PNode::updateWorldMatrix(light);
        light->color = PVector4{1.0f, 0.5f, 0.25f, 1.0f};
        PTraversalContext* context = PTraversalContext::createDefault();
        context->lights = PTraversalContext::allocateLights(1);
        context->lights[0] = light;
        context->lightCount = 1;
        node->lightContext = context;
        return node;
    }

    // The instance with the sprite network, source and shader, under the node.
    PModifierNetworkInstance* sprite(ScratchDatabase& db, PRenderDataSource* source, PRenderNode* node,
                                     const char* name = "spriteInstance")
    {
        PResult result = P_ERR_SYSTEM;
        PModifierNetworkInstance* ri = PModifierNetworkInstance::create(db.get(), name, &result);
        EXPECT_EQ(P_OK, result);
        EXPECT_EQ(P_OK, ri->addSource(source, nullptr));
        EXPECT_EQ(P_OK, ri->setIndexSource(source, nullptr));
        if (node) {
            EXPECT_EQ(P_OK, node->addRenderInstance(ri));
        }
        EXPECT_EQ(P_OK, ri->setNetwork(colourLight(), true));
        EXPECT_EQ(P_OK, ri->setShaderInstance(shader(db, {"ScreenVertex", "Color", "ST"}), 1));
        EXPECT_EQ(P_OK, ri->setParameter("color", 0.5f, 1.0f, 1.0f, 1.0f));
        return ri;
    }

    // A source with n vertices along a spiral, normals leaning towards +z, and texture coordinates.
    PRenderDataSource* grid(ScratchDatabase& db, uint32_t n)
    {
        auto* source = db.create<PRenderDataSource>("RENDERDATASOURCE", "gridSource");
        EXPECT_EQ(P_OK, source->createStreams(3, false));
        const char* types[3][2] = {{"float3", "Vertex"}, {"float3", "Normal"}, {"float2", "ST"}};
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(P_OK, source->getStream(i)->dataBlock->addSubStream(n, types[i][0], types[i][1]));
        auto* position = static_cast<float*>(source->getStream(0)->dataBlock->getData());
        auto* normal = static_cast<float*>(source->getStream(1)->dataBlock->getData());
        auto* st = static_cast<float*>(source->getStream(2)->dataBlock->getData());
        for (uint32_t v = 0; v < n; ++v) {
            const float t = 0.01f * static_cast<float>(v);
            position[3 * v] = std::cos(t) * t;
            position[3 * v + 1] = std::sin(t) * t;
            position[3 * v + 2] = 0.1f * t;
            const float nx = 0.3f * std::sin(t), ny = 0.3f * std::cos(t), nz = 1.0f;
            const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
            normal[3 * v] = nx / length;
            normal[3 * v + 1] = ny / length;
            normal[3 * v + 2] = nz / length;
            st[2 * v] = t;
            st[2 * v + 1] = 1.0f - t;
        }
        return source;
    }

    static std::vector<float> dynamicFloats(PModifierNetworkInstance* ri, uint32_t subStream)
    {
        PDataBlock* block = ri->dynamicBlock();
        const PDataBlockSubStream* s = block->getSubStream(subStream);
        const auto* data = reinterpret_cast<const float*>(static_cast<const uint8_t*>(block->getData()) + s->offset);
        return std::vector<float>(data, data + block->elementCount() * s->elementType->componentCount);
    }

    // Queues the kernels for a new pass and evaluates; waits through the pool when one is given.
    static void evaluate(PModifierNetworkInstance* ri, PThreadPoolBase* pool)
    {
        ASSERT_TRUE(ri->beginTraversal(newTraversalStamp(), nullptr));
        ASSERT_TRUE(ri->prepareEvaluation(nullptr, nullptr, nullptr));
        if (pool)
            pool->start();
        // Workers finish on their own; the loop only waits for them.
        for (int spins = 0; !ri->isEvaluationDone(); ++spins) {
            ASSERT_LT(spins, 1000000);
            PThread::sleep(0);
        }
    }
};

using Map = std::vector<std::pair<int32_t, int32_t>>;


Map mapOf(const PRenderStreamInstance* ri)
{
    Map map;
    for (uint32_t i = 0; i < ri->streamCount(); ++i)
        map.emplace_back(ri->streamMap()[i].source, ri->streamMap()[i].stream);
    return map;
}

} // namespace

TEST_F(NetworkInstanceTest, QuadWithColourLightGetsTwoDynamicStreamsAndTheSourceST)
{
    ScratchDatabase db("quadNetwork");
    Quad quad(db);
    PModifierNetworkInstance* ri = sprite(db, quad.source, litNode(db));

    // Screen positions and colours from the network; ST straight from the quad.
    ASSERT_EQ(2u, ri->dynamicStreamCount());
    EXPECT_EQ((Map{{-1, 0}, {-1, 1}, {0, 2}}), mapOf(ri));
    EXPECT_EQ(ri->dynamicStream(0), ri->getStream(0));
    EXPECT_EQ(ri->dynamicStream(1), ri->getStream(1));
    EXPECT_EQ(quad.source->getStream(2), ri->getStream(2));
    EXPECT_EQ(0u, ri->dynamicStreamOutput(0));
    EXPECT_EQ(1u, ri->dynamicStreamOutput(1));
    EXPECT_TRUE(ri->isCompiled());
    // Both kernels read the quad's positions: one unique input serves them.
    ASSERT_EQ(3u, ri->modifierInputCount());
    EXPECT_EQ(0, ri->modifierInput(0).stream);
    EXPECT_EQ(0, ri->modifierInput(1).stream);
    EXPECT_EQ(1, ri->modifierInput(2).stream);
    EXPECT_EQ(2u, ri->uniqueInputCount());
    EXPECT_EQ(24u, ri->uniqueInputSum());
    EXPECT_EQ(2u, ri->boundOutputCount());
    EXPECT_EQ(0u, ri->unboundOutputCount());
    EXPECT_EQ(4u, ri->elementCount());
    EXPECT_EQ(0u, ri->jobMemorySize() % 128);

    evaluate(ri, nullptr);
    EXPECT_EQ(4u, ri->drawnElementCount());
    // No camera: positions are the node's world transform of the quad's corners.
    const std::vector<float> screen = dynamicFloats(ri, 0);
    EXPECT_EQ(screen, (std::vector<float>{10, 0, 0, 1, 10, 1, 0, 1, 11, 0, 0, 1, 11, 1, 0, 1}));
    // The light sits 5 above the quad's first corner in object space; its colour times the
    // instance's "color" (0.5, 1, 1, 1) is (0.5, 0.5, 0.25, 1), weighted by the cosine to the light.
    const float side = 5.0f / std::sqrt(26.0f), corner = 5.0f / std::sqrt(27.0f);
    const float weights[4] = {1.0f, side, side, corner};
    const std::vector<float> colour = dynamicFloats(ri, 1);
    ASSERT_EQ(16u, colour.size());
    for (int v = 0; v < 4; ++v) {
        const float expected[4] = {0.5f * weights[v], 0.5f * weights[v], 0.25f * weights[v], weights[v]};
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(expected[c], colour[4 * v + c], 1e-3f) << v << " " << c;
    }
}

TEST_F(NetworkInstanceTest, InlineAndPooledEvaluationGiveIdenticalStreams)
{
    ScratchDatabase db("pooled");
    PModifierNetworkInstance* ri = sprite(db, grid(db, 5000), litNode(db));
    evaluate(ri, nullptr);
    const std::vector<float> screen = dynamicFloats(ri, 0);
    const std::vector<float> colour = dynamicFloats(ri, 1);
    ASSERT_EQ(5000u * 4u, screen.size());

    for (uint32_t workers : {0u, 1u, 4u}) {
        // Without workers the pool runs each started batch on the calling thread.
        PThreadPoolQueued pool(workers, 64);
        if (workers) {
            ASSERT_EQ(P_OK, pool.startThreads(PThreadPoolQueued::DEFAULT_SCRATCH_BYTES, 65536));
        }
        ASSERT_EQ(P_OK, initModifierJobs(&pool));
        std::memset(ri->dynamicBlock()->getData(), 0, ri->dynamicBlock()->dataSize());
        evaluate(ri, &pool);
        EXPECT_EQ(screen, dynamicFloats(ri, 0)) << workers << " workers";
        EXPECT_EQ(colour, dynamicFloats(ri, 1)) << workers << " workers";
        terminateModifierJobs();
    }
}

TEST_F(NetworkInstanceTest, EvaluationNeedsItsKernelsPreparedForThePass)
{
    ScratchDatabase db("unprepared");
    Quad quad(db);
    PModifierNetworkInstance* ri = sprite(db, quad.source, nullptr);
    EXPECT_FALSE(ri->prepareEvaluation(nullptr, nullptr, nullptr));
    EXPECT_TRUE(ri->isEvaluationDone());
    // Without a node the kernels see an identity world and no lights.
    ASSERT_TRUE(ri->beginTraversal(newTraversalStamp(), nullptr));
    ASSERT_TRUE(ri->prepareEvaluation(nullptr, nullptr, nullptr));
    EXPECT_TRUE(ri->isEvaluationDone());
    EXPECT_EQ((std::vector<float>{0, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1}), dynamicFloats(ri, 0));
    EXPECT_EQ(std::vector<float>(16, 0.0f), dynamicFloats(ri, 1));
}

TEST_F(NetworkInstanceTest, CompileRefusesAnInputWithoutStreamAndHashFollowsSourceNames)
{
    ScratchDatabase db("compile");
    Quad quad(db);
    PModifierNetworkInstance* ri = sprite(db, quad.source, nullptr);
    const uint32_t hash = ri->streamHash();
    ASSERT_EQ(P_OK, quad.source->rename("renamedSource"));
    EXPECT_NE(hash, ri->computeStreamHash());

    ri->unbind();
    ASSERT_EQ(P_OK, ri->setModifierInput(1, -1, -1));
    EXPECT_EQ(P_ERR_INSUFFICIENT_INFORMATION, ri->compile());
    EXPECT_EQ(0u, ri->uniqueInputCount());
    EXPECT_EQ(nullptr, ri->inputMap());
    EXPECT_FALSE(ri->isCompiled());
    EXPECT_EQ(P_ERR_OUT_OF_RANGE, ri->setModifierInput(3, 0, 0));
}

TEST_F(NetworkInstanceTest, PacketNetworksAreRefused)
{
    ScratchDatabase db("packets");
    PResult result = P_ERR_SYSTEM;
    PModifierNetwork* culling = PModifierNetwork::create(db.get(), "culling", &result);
    ASSERT_EQ(P_OK, culling->setEntryCount(1));
    ASSERT_EQ(P_OK, culling->setEntryModifier(0, PModifierType::find("CullTriUShortWSTex")));
    ASSERT_EQ(P_OK, culling->prepare());
    EXPECT_EQ(1u, culling->packetEntryCount());

    PModifierNetworkInstance* single = PModifierNetworkInstance::create(db.get(), "single", &result);
    EXPECT_EQ(P_ERR_NOT_SUPPORTED, single->setNetwork(culling, true));
    EXPECT_EQ(nullptr, single->getNetwork());
    PModifierNetworkMultiInstance* multi = PModifierNetworkMultiInstance::create(db.get(), "multi", &result);
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, multi->setNetwork(culling, true));
    EXPECT_EQ(P_OK, multi->setNetwork(colourLight(), true));
}

TEST_F(NetworkInstanceTest, SceneFilesAndClonesEvaluateAsTheOriginal)
{
    ScratchDatabase db("savedSprite");
    Quad quad(db);
    PModifierNetworkInstance* ri = sprite(db, quad.source, litNode(db));
    evaluate(ri, nullptr);
    const std::vector<float> colour = dynamicFloats(ri, 1);

    // Clone inside the database: compiled tables and the parameter come along.
    PResult result = P_ERR_SYSTEM;
    auto* clone = static_cast<PModifierNetworkInstance*>(ri->clone(nullptr, &result));
    ASSERT_EQ(P_OK, result);
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(ri->getNetwork(), clone->getNetwork());
    EXPECT_TRUE(clone->isCompiled());
    ASSERT_EQ(P_OK, clone->prepare());
    ASSERT_EQ(P_OK, ri->renderNode->addRenderInstance(clone));
    evaluate(clone, nullptr);
    EXPECT_EQ(colour, dynamicFloats(clone, 1));

    for (bool binary : {false, true}) {
        const std::string bytes = networktest::saveScene(db.get(), binary);
        ScratchDatabase loaded(binary ? "loadedBinary" : "loadedXml");
        ASSERT_EQ(P_OK, SceneTest::readScene(loaded.get(), bytes)) << binary;
        auto* copy = static_cast<PModifierNetworkInstance*>(loaded->findObject("spriteInstance"));
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(colourLight(), copy->getNetwork());
        EXPECT_TRUE(copy->isCompiled());
        EXPECT_EQ(2u, copy->dynamicStreamCount());
        EXPECT_EQ(2u, copy->uniqueInputCount());
        EXPECT_EQ((Map{{-1, 0}, {-1, 1}, {0, 2}}), mapOf(copy));
        ASSERT_NE(nullptr, copy->renderNode);
        auto* node = static_cast<PRenderNode*>(copy->renderNode);
        node->lightContext = ri->renderNode->lightContext;
        PNode::updateWorldMatrix(node);
        evaluate(copy, nullptr);
        EXPECT_EQ(colour, dynamicFloats(copy, 1)) << binary;
    }
}

TEST_F(NetworkInstanceTest, SkinNodeJointsAndSkeletonDriveTheLocalSkinning)
{
    ScratchDatabase db("skinned");
    // Joint 0 sits at (1, 0, 0); joint 1 at (0, 2, 0) with an inverse bind matrix of (0, -1, 0).
    PJointNode* joints[2];
    const float places[2][3] = {{1, 0, 0}, {0, 2, 0}};
    for (int j = 0; j < 2; ++j) {
        joints[j] = db.create<PJointNode>("JOINTNODE", j ? "joint1" : "joint0");
        joints[j]->localMatrix.identity();
        for (int c = 0; c < 3; ++c)
            joints[j]->localMatrix.m[12 + c] = places[j][c];
        PNode::updateWorldMatrix(joints[j]);
    }
    auto* skeleton = db.create<PSkeleton>("SKELETON", "skeleton");
    ASSERT_EQ(P_OK, skeleton->setMatrixCount(2));
    skeleton->matrices()[1].m[13] = -1.0f;
    auto* skin = db.create<PSkinNode>("SKINNODE", "skin");
    skin->localMatrix.identity();
    PNode::updateWorldMatrix(skin);
    ASSERT_EQ(P_OK, skin->setJointCount(2));
    for (uint32_t j = 0; j < 2; ++j)
        ASSERT_EQ(P_OK, skin->setJoint(j, joints[j]));
    ASSERT_EQ(P_OK, skin->setSkeleton(skeleton));
    skin->updateJoints();

    auto* source = db.create<PRenderDataSource>("RENDERDATASOURCE", "skinSource");
    ASSERT_EQ(P_OK, source->createStreams(3, false));
    ASSERT_EQ(P_OK, source->getStream(0)->dataBlock->addSubStream(2, "float3", "SkinnableVertex"));
    ASSERT_EQ(P_OK, source->getStream(1)->dataBlock->addSubStream(2, "float4", "SkinWeights"));
    ASSERT_EQ(P_OK, source->getStream(2)->dataBlock->addSubStream(2, "uchar4", "SkinIndices"));
    const float positions[6] = {0, 0, 0, 1, 1, 1};
    const float weights[8] = {1, 0, 0, 0, 0.5f, 0.5f, 0, 0};
    const uint8_t indices[8] = {0, 0, 0, 0, 0, 1, 0, 0};
    std::memcpy(source->getStream(0)->dataBlock->getData(), positions, sizeof positions);
    std::memcpy(source->getStream(1)->dataBlock->getData(), weights, sizeof weights);
    std::memcpy(source->getStream(2)->dataBlock->getData(), indices, sizeof indices);

    PModifierNetworkInstance* ri = PModifierNetworkInstance::create(db.get(), "skinned");
    ASSERT_EQ(P_OK, ri->addSource(source, nullptr));
    ASSERT_EQ(P_OK, skin->addRenderInstance(ri));
    ASSERT_EQ(P_OK, ri->setNetwork(builtInModifierNetworks[P_NETWORK_SKIN_VERTEX_TRANSFORM_LOCAL], true));
    ASSERT_EQ(P_OK, ri->setShaderInstance(shader(db, {"Vertex"}), 1));
    ASSERT_EQ(1u, ri->dynamicStreamCount());
    evaluate(ri, nullptr);
    // Vertex 0 follows joint 0 alone; vertex 1 is half (2, 1, 1) and half (1, 2, 1).
    EXPECT_EQ((std::vector<float>{1, 0, 0, 1.5f, 1.5f, 1}), dynamicFloats(ri, 0));
}

// ---- jobs -------------------------------------------------------------------------------------------

namespace {

struct Call {
    uint32_t count;
    uint32_t first;
};
std::vector<Call> g_calls;
const float* g_inputBase = nullptr;

// Records each call's element count and first element; copies its input to its output, doubled.
void recordingKernel(const void*, uint32_t count, const void* const* inputs, void* const* outputs)
{
    const auto* in = static_cast<const float*>(inputs[0]);
    g_calls.push_back(Call{count, static_cast<uint32_t>(in - g_inputBase)});
    for (uint32_t i = 0; i < count; ++i)
        static_cast<float*>(outputs[0])[i] = 2.0f * in[i];
}

struct JobMemory {
    void operator()(void* block) const { alignedFree(block); }
};

} // namespace

TEST_F(NetworkInstanceTest, StreamJobsRunInBatchesAndCopyRepeatedOutputs)
{
    constexpr uint32_t N = 1000;
    std::vector<float> input(N), first(N, -1.0f), second(N, -1.0f);
    for (uint32_t i = 0; i < N; ++i)
        input[i] = static_cast<float>(i);
    std::unique_ptr<void, JobMemory> memory(alignedMalloc16(PModifierJobBlock::bytesFor(1, 1, 2, 2)));
    PModifierJobBlock* block = PModifierJobBlock::layOut(memory.get(), 1, 1, 2, 2);
    block->entries[0] = PModifierJobEntry{recordingKernel, nullptr, 0, 0, 1, 1, 0};
    block->inputs[0] = PModifierJobStream{reinterpret_cast<uint8_t*>(input.data()), 100000, 4};
    // Two streams receive the one output.
    block->outputs[0] = PModifierJobStream{reinterpret_cast<uint8_t*>(first.data()), 200000, 4};
    block->outputs[1] = PModifierJobStream{reinterpret_cast<uint8_t*>(second.data()), 200000, 4};
    block->localOffsets[0] = 100000;
    block->localOffsets[1] = 200000;
    block->elementCount = N;
    block->batchSize = 256;
    std::atomic<int32_t> completed{0};
    block->completion = PModifierCompletion{&completed, 7};
    g_calls.clear();
    g_inputBase = input.data();

    runStreamJob(block, nullptr, 0);
    ASSERT_EQ(4u, g_calls.size());
    const Call expected[4] = {{256, 0}, {256, 256}, {256, 512}, {232, 768}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(expected[i].count, g_calls[i].count) << i;
        EXPECT_EQ(expected[i].first, g_calls[i].first) << i;
    }
    EXPECT_EQ(static_cast<int32_t>(N), block->result.load());
    EXPECT_EQ(7, completed.load());
    EXPECT_EQ(1998.0f, first[999]);
    EXPECT_EQ(first, second);

    // Intermediate values that would not fit the worker scratch: nothing runs.
    g_calls.clear();
    block->scratchEnd = 1024;
    runStreamJob(block, nullptr, 512);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(0, block->result.load());
    // Packet jobs are not supported; their completion is still written.
    completed = 0;
    EXPECT_EQ(P_ERR_NOT_SUPPORTED, runPacketJob(block, nullptr, 0));
    EXPECT_EQ(7, completed.load());
}

TEST(ModifierJobs, BatchesAreMultiplesOfEightAndNeverLess)
{
    PModifierBatchInput input{};
    input.freeRoom = 200000;
    input.uniqueInputBytes = 24;
    input.boundOutputBytes = 32;
    input.totalOutputBytes = 32;
    input.uniqueInputs = 2;
    input.boundOutputs = 2;
    // (200000 - 16 x (0 + 2 x (2 + 16))) / (0 + 2 x 56) = 1780.57, down to 1776.
    EXPECT_EQ(1776u, computeStreamBatch(input));
    input.totalOutputBytes = 32 + 100;   // an unbound 100-byte output
    input.unboundOutputs = 1;
    // (200000 - 16 x (1 + 2 x (2 + 16))) / (100 + 2 x 56) = 940.6, down to 936.
    EXPECT_EQ(936u, computeStreamBatch(input));
    input.freeRoom = 100;
    EXPECT_EQ(8u, computeStreamBatch(input));
    input.freeRoom = -5000;
    EXPECT_EQ(8u, computeStreamBatch(input));
}

TEST(ModifierJobs, HeapCarvesChunksMergesFreedBlocksAndServesLargeBlocks)
{
    PModifierJobHeap heap;
    heap.create();
    void* a = heap.allocate(100);     // one granule
    void* b = heap.allocate(1000);    // eight granules
    void* c = heap.allocate(200);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a) % 128);
    EXPECT_EQ(static_cast<uint8_t*>(a) + 128, b);
    EXPECT_EQ(static_cast<uint8_t*>(b) + 1024, c);
    EXPECT_EQ(1u, heap.chunkCount());
    heap.free(b, 1000);
    EXPECT_EQ(2u, heap.freeBlockCount());
    EXPECT_EQ(b, heap.allocate(900));   // first fit
    heap.free(b, 900);
    heap.free(a, 100);
    heap.free(c, 200);
    EXPECT_EQ(1u, heap.freeBlockCount());   // merged back into one chunk-sized block

    // Above one chunk: a block of its own, every time.
    void* large = heap.allocate(PModifierJobHeap::CHUNK_SIZE + 1);
    ASSERT_NE(nullptr, large);
    std::memset(large, 0xAB, PModifierJobHeap::CHUNK_SIZE + 1);
    EXPECT_EQ(1u, heap.chunkCount());
    heap.free(large, PModifierJobHeap::CHUNK_SIZE + 1);

    // A full chunk brings a second one.
    void* whole = heap.allocate(PModifierJobHeap::CHUNK_SIZE);
    void* more = heap.allocate(128);
    EXPECT_EQ(2u, heap.chunkCount());
    heap.free(whole, PModifierJobHeap::CHUNK_SIZE);
    heap.free(more, 128);
    heap.destroy();
    EXPECT_EQ(0u, heap.chunkCount());
}
