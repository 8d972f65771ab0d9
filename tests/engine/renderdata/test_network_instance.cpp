// Modifier-network instances and their evaluation: stream matching against a shader group, the
// compiled tables, the job layout and batches, inline against pooled evaluation, the job-block heap,
// scene files and cloning, and triangle culling on the packet path.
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
#include "engine/renderdata/PRenderIndexSource.h"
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
#include "tests/fixtures/RecordingRenderInterface.h"

using namespace ZEMA;
using RenderDataTest::Quad;
using SceneTest::ScratchDatabase;

namespace {

// Builds a small lit scene and runs its network. sprite() ties a source, a node and a shader
// instance to the colour-light network, evaluate() runs one pass, and dynamicFloats() reads what
// the kernels wrote.
class NetworkInstanceTest : public RenderDataTest::RenderDataTest {
protected:
    void SetUp() override
    {
        RenderDataTest::RenderDataTest::SetUp();
        registerBuiltInModifierTypes();
        installModifierNetworkKernelReaders();
        // The slots are cleared before the database holding the networks is deleted, so none is
        // left pointing at a deleted network.
        clearBuiltInModifierNetworks();
        PDatabase::deleteDatabase(PDatabase::getInternalDatabase());   // a fresh internal database
        ASSERT_EQ(P_OK, createBuiltInModifierNetworks());
        // Drops a pool that an earlier test may have installed, so evaluation runs inline until a
        // test calls initModifierJobs().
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
        // The order of the names becomes the order of the instance's streams, which the tests
        // index by number.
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
        // Elements 12 to 14 of the matrix hold the translation.
        node->localMatrix.m[12] = 10.0f;
        // No traversal runs in these tests, so the world matrix that the kernels use has to be
        // brought up to date by hand.
        PNode::updateWorldMatrix(node);
        auto* light = db.create<PLightNode>("LIGHTNODE", "light");
        light->localMatrix.identity();
        light->localMatrix.m[12] = 10.0f;
        light->localMatrix.m[14] = 5.0f;
        PNode::updateWorldMatrix(light);
        light->color = PVector4{1.0f, 0.5f, 0.25f, 1.0f};
        // The node reaches its lights through a traversal context. It is built directly here, with
        // room for the one light.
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
        // The node is optional: without one the kernels work with an identity world and no lights.
        if (node) {
            EXPECT_EQ(P_OK, node->addRenderInstance(ri));
        }
        EXPECT_EQ(P_OK, ri->setNetwork(colourLight(), true));
        EXPECT_EQ(P_OK, ri->setShaderInstance(shader(db, {"ScreenVertex", "Color", "ST"}), 1));
        // "color" is the network's one parameter. This value halves the red of the light and
        // leaves the other components as they are.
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
            // t grows by 0.01 per vertex and serves as both angle and radius: vertex 100 lies at
            // angle 1 and distance 1 from the axis.
            const float t = 0.01f * static_cast<float>(v);
            position[3 * v] = std::cos(t) * t;
            position[3 * v + 1] = std::sin(t) * t;
            position[3 * v + 2] = 0.1f * t;
            const float nx = 0.3f * std::sin(t), ny = 0.3f * std::cos(t), nz = 1.0f;
            // Dividing by the length gives unit normals, so the lighting result depends on the
            // angle alone.
            const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
            normal[3 * v] = nx / length;
            normal[3 * v + 1] = ny / length;
            normal[3 * v + 2] = nz / length;
            st[2 * v] = t;
            st[2 * v + 1] = 1.0f - t;
        }
        return source;
    }

    // Copies a whole sub-stream as floats, for instance 4 elements of float4 as 16 values. It
    // covers the block's full element count, so after culling the tail behind the drawn elements
    // is included and must not be compared. The sub-stream has to consist of floats lying one
    // after another.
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
        // Every call takes a new stamp, so the kernels are queued afresh even when the same
        // instance was evaluated before. Without this step prepareEvaluation() refuses.
        ASSERT_TRUE(ri->beginTraversal(newTraversalStamp(), nullptr));
        ASSERT_TRUE(ri->prepareEvaluation(nullptr, nullptr, nullptr));
        if (pool)
            pool->start();
        // Workers finish on their own; the loop only waits for them.
        for (int spins = 0; !ri->isEvaluationDone(); ++spins) {
            // The limit turns a stalled evaluation into a test failure instead of an endless wait.
            // A failed ASSERT leaves this helper only; the calling test goes on.
            ASSERT_LT(spins, 1000000);
            PThread::sleep(0);
        }
    }
};

using Map = std::vector<std::pair<int32_t, int32_t>>;


// Lists where the streams come from as (source, stream) pairs. Source -1 stands for the network's
// dynamic streams, so {-1, 1} is the second dynamic stream and {0, 2} the third stream of the
// first source.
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
    // Dynamic streams carry the number of the network output that fills them: the screen position
    // is output 0, the colour output 1.
    EXPECT_EQ(0u, ri->dynamicStreamOutput(0));
    EXPECT_EQ(1u, ri->dynamicStreamOutput(1));
    EXPECT_TRUE(ri->isCompiled());
    // Both kernels read the quad's positions: one unique input serves them.
    ASSERT_EQ(3u, ri->modifierInputCount());
    EXPECT_EQ(0, ri->modifierInput(0).stream);
    EXPECT_EQ(0, ri->modifierInput(1).stream);
    EXPECT_EQ(1, ri->modifierInput(2).stream);
    EXPECT_EQ(2u, ri->uniqueInputCount());
    // Positions and normals are float3, 12 bytes each. Counting the shared positions twice would
    // give 36.
    EXPECT_EQ(24u, ri->uniqueInputSum());
    EXPECT_EQ(2u, ri->boundOutputCount());
    EXPECT_EQ(0u, ri->unboundOutputCount());
    EXPECT_EQ(4u, ri->elementCount());
    // The job-block heap hands out memory in granules of 128 bytes, and the instance's size is
    // already rounded to them.
    EXPECT_EQ(0u, ri->jobMemorySize() % 128);

    evaluate(ri, nullptr);
    EXPECT_EQ(4u, ri->drawnElementCount());
    // No camera: positions are the node's world transform of the quad's corners.
    const std::vector<float> screen = dynamicFloats(ri, 0);
    EXPECT_EQ(screen, (std::vector<float>{10, 0, 0, 1, 10, 1, 0, 1, 11, 0, 0, 1, 11, 1, 0, 1}));
    // The light sits 5 above the quad's first corner in object space; its colour times the
    // instance's "color" (0.5, 1, 1, 1) is (0.5, 0.5, 0.25, 1), weighted by the cosine to the light.
    const float side = 5.0f / std::sqrt(26.0f), corner = 5.0f / std::sqrt(27.0f);
    // Node and light share x = 10, so in object space the light is at (0, 0, 5). The first corner
    // lies straight below it with cosine 1. The two corners one unit away are sqrt(26) from the
    // light, about 0.981, and the opposite corner sqrt(27), about 0.962.
    const float weights[4] = {1.0f, side, side, corner};
    const std::vector<float> colour = dynamicFloats(ri, 1);
    ASSERT_EQ(16u, colour.size());
    for (int v = 0; v < 4; ++v) {
        // The weight applies to the fourth component too, so it equals the weight itself.
        const float expected[4] = {0.5f * weights[v], 0.5f * weights[v], 0.25f * weights[v], weights[v]};
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(expected[c], colour[4 * v + c], 1e-3f) << v << " " << c;
    }
}

TEST_F(NetworkInstanceTest, InlineAndPooledEvaluationGiveIdenticalStreams)
{
    ScratchDatabase db("pooled");
    PModifierNetworkInstance* ri = sprite(db, grid(db, 5000), litNode(db));
    // The inline run supplies the reference for the pooled runs.
    evaluate(ri, nullptr);
    const std::vector<float> screen = dynamicFloats(ri, 0);
    const std::vector<float> colour = dynamicFloats(ri, 1);
    ASSERT_EQ(5000u * 4u, screen.size());

    for (uint32_t workers : {0u, 1u, 4u}) {
        // Without workers the pool runs each started batch on the calling thread.
        PThreadPoolQueued pool(workers, 64);
        // Threads are started only where there are workers; the pass with none relies on
        // pool->start() in evaluate().
        if (workers) {
            ASSERT_EQ(P_OK, pool.startThreads(PThreadPoolQueued::DEFAULT_SCRATCH_BYTES, 65536));
        }
        ASSERT_EQ(P_OK, initModifierJobs(&pool));
        // Wipes the previous result, so that equal streams below cannot be leftovers of an earlier
        // run.
        std::memset(ri->dynamicBlock()->getData(), 0, ri->dynamicBlock()->dataSize());
        evaluate(ri, &pool);
        // Compared exactly, without a tolerance: how the elements are divided into batches must
        // not change a single bit of the values.
        EXPECT_EQ(screen, dynamicFloats(ri, 0)) << workers << " workers";
        EXPECT_EQ(colour, dynamicFloats(ri, 1)) << workers << " workers";
        // The job system refers to the pool, so it has to let go before the pool leaves scope at
        // the end of this pass.
        terminateModifierJobs();
    }
}

TEST_F(NetworkInstanceTest, EvaluationNeedsItsKernelsPreparedForThePass)
{
    ScratchDatabase db("unprepared");
    Quad quad(db);
    PModifierNetworkInstance* ri = sprite(db, quad.source, nullptr);
    // No beginTraversal() has queued the kernels yet, so nothing is evaluated. The instance still
    // reports itself done, and a loop waiting for it would end.
    EXPECT_FALSE(ri->prepareEvaluation(nullptr, nullptr, nullptr));
    EXPECT_TRUE(ri->isEvaluationDone());
    // Without a node the kernels see an identity world and no lights.
    ASSERT_TRUE(ri->beginTraversal(newTraversalStamp(), nullptr));
    ASSERT_TRUE(ri->prepareEvaluation(nullptr, nullptr, nullptr));
    // Without a pool the kernels have finished by the time prepareEvaluation() returns, so no
    // waiting is needed.
    EXPECT_TRUE(ri->isEvaluationDone());
    EXPECT_EQ((std::vector<float>{0, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1}), dynamicFloats(ri, 0));
    // With no lights the colour is zero in all four components, including the last.
    EXPECT_EQ(std::vector<float>(16, 0.0f), dynamicFloats(ri, 1));
}

TEST_F(NetworkInstanceTest, CompileRefusesAnInputWithoutStreamAndHashFollowsSourceNames)
{
    ScratchDatabase db("compile");
    Quad quad(db);
    PModifierNetworkInstance* ri = sprite(db, quad.source, nullptr);
    // Taken while the source still has its old name. Source names enter the hash, so a later
    // recomputation gives another value after the rename.
    const uint32_t hash = ri->streamHash();
    ASSERT_EQ(P_OK, quad.source->rename("renamedSource"));
    EXPECT_NE(hash, ri->computeStreamHash());

    ri->unbind();
    // -1 for source and stream leaves the light's position input without data, which compile() has
    // to reject.
    ASSERT_EQ(P_OK, ri->setModifierInput(1, -1, -1));
    EXPECT_EQ(P_ERR_INSUFFICIENT_INFORMATION, ri->compile());
    // A failed compile leaves no partial tables behind: the counts are zero and the map is null.
    EXPECT_EQ(0u, ri->uniqueInputCount());
    EXPECT_EQ(nullptr, ri->inputMap());
    EXPECT_FALSE(ri->isCompiled());
    // The network has three inputs, 0 to 2, so 3 is the first number refused.
    EXPECT_EQ(P_ERR_OUT_OF_RANGE, ri->setModifierInput(3, 0, 0));
}

// Triangle culling inside a network: a source in two packets (positions and normals counted by
// one packet list, triangle indices by another), the culling kernel followed by a screen transform.
// Packet 0 holds a triangle facing the eye and one facing away; packet 1 one facing the eye. The
// kept vertices of both packets follow each other in the output streams, and packet 1's indices
// are moved past packet 0's vertices.
struct CulledMesh {
    explicit CulledMesh(ScratchDatabase& db)
    {
        PResult result = P_ERR_SYSTEM;
        network = PModifierNetwork::create(db.get(), "culledTransform", &result);
        EXPECT_EQ(P_OK, network->setEntryCount(2));
        EXPECT_EQ(P_OK, network->setEntryModifier(0, PModifierType::find("CullTriUShortLSUntex")));
        EXPECT_EQ(P_OK, network->setEntryModifier(1, PModifierType::find("ScreenTransform")));
        // The transform reads the culling kernel's position output, so it sees the kept vertices
        // and not the source's.
        EXPECT_EQ(P_OK, network->setConnection(1, 0, 0, 0));
        EXPECT_EQ(P_OK, network->prepare());

        source = db.create<PRenderDataSource>("RENDERDATASOURCE", "packetSource");
        EXPECT_EQ(P_OK, source->createStreams(3, false));
        const float positions[7][3] = {{0, 0, -5}, {1, 0, -5}, {0, 1, -5}, {1, 1, -5},   // packet 0
                                       {0, 0, -5}, {2, 0, -5}, {0, 2, -5}};              // packet 1
        // Indices count from the start of their own packet, so packet 1 begins at 0 again. Seen
        // from the eye at the origin, (0, 1, 2) runs counter-clockwise and stays, while (1, 2, 3)
        // runs clockwise and is dropped. Vertex 3 belongs to the dropped triangle alone and goes
        // with it.
        const uint16_t indices[9] = {0, 1, 2, 1, 2, 3, /* packet 1 */ 0, 1, 2};
        EXPECT_EQ(P_OK, source->getStream(0)->dataBlock->addSubStream(7, "float3", "Vertex"));
        EXPECT_EQ(P_OK, source->getStream(1)->dataBlock->addSubStream(7, "float3", "Normal"));
        EXPECT_EQ(P_OK, source->getStream(2)->dataBlock->addSubStream(9, "ushort", "TriangleVertexIndex"));
        std::memcpy(source->getStream(0)->dataBlock->getData(), positions, sizeof positions);
        auto* normals = static_cast<float*>(source->getStream(1)->dataBlock->getData());
        for (uint32_t v = 0; v < 7; ++v) {
            normals[3 * v] = 0.0f;
            // The y component holds the vertex number, which lets the test read from the output
            // which vertices were kept.
            normals[3 * v + 1] = static_cast<float>(v);   // tells the vertices apart
            normals[3 * v + 2] = 1.0f;
        }
        std::memcpy(source->getStream(2)->dataBlock->getData(), indices, sizeof indices);
        EXPECT_EQ(P_OK, source->allocatePackets(2, 2));
        // The counts must add up to the stream lengths: 4 + 3 = 7 vertices and 6 + 3 = 9 indices.
        const uint32_t vertexCounts[2] = {4, 3};
        const uint32_t indexCounts[2] = {6, 3};
        EXPECT_EQ(P_OK, source->setPacketList(0, vertexCounts));
        EXPECT_EQ(P_OK, source->setPacketList(1, indexCounts));
        // Positions and normals are counted by packet list 0, the indices by list 1.
        EXPECT_EQ(P_OK, source->setPacketSource(0, 0));
        EXPECT_EQ(P_OK, source->setPacketSource(1, 0));
        EXPECT_EQ(P_OK, source->setPacketSource(2, 1));
    }

    // Both objects are created in the database passed to the constructor, so the mesh can be used
    // only as long as that database exists.
    PModifierNetwork* network;
    PRenderDataSource* source;
};

TEST_F(NetworkInstanceTest, CullingKernelsRunInsideANetwork)
{
    ScratchDatabase db("packets");
    CulledMesh mesh(db);
    PResult result = P_ERR_SYSTEM;
    PModifierNetworkInstance* ri = PModifierNetworkInstance::create(db.get(), "culled", &result);
    ASSERT_EQ(P_OK, ri->addSource(mesh.source, nullptr));
    ASSERT_EQ(P_OK, ri->setNetwork(mesh.network, true));
    ASSERT_NE(nullptr, ri->packetIndexSource());
    // The instance makes this index source itself when it gets a network that culls, and names it
    // after itself with "_RIS" appended.
    EXPECT_STREQ("culled_RIS", ri->packetIndexSource()->getName());
    ASSERT_EQ(P_OK, ri->setShaderInstance(shader(db, {"ScreenVertex", "Normal"}), 1));
    ASSERT_TRUE(ri->isCompiled());

    // Compiled packet tables: two packet lists, the index input following the second.
    EXPECT_EQ(2u, ri->packetCount());
    ASSERT_EQ(2u, ri->packetSizeCount());
    ASSERT_EQ(3u, ri->packetModifierInputCount());
    const int32_t* sources = ri->packetSizeSources();
    // An entry here is the number of the packet-size row that an input follows. Inputs with the
    // same packet list share a row, so three inputs need two rows.
    EXPECT_EQ(sources[0], sources[1]);
    EXPECT_NE(sources[0], sources[2]);
    EXPECT_EQ(1, ri->packetSize(static_cast<uint32_t>(sources[2])).list);
    // float3 positions and normals take 12 bytes, a 16-bit index 2. Packet 0 therefore ends after
    // 4 x 12 = 48 bytes of positions but after 6 x 2 = 12 bytes of indices, and the second is no
    // multiple of 16.
    EXPECT_EQ((std::vector<uint32_t>{12, 12, 2}),
              std::vector<uint32_t>(ri->packetInputElementSizes(), ri->packetInputElementSizes() + 3));
    // Packet 1's positions start 48 bytes in, its indices 12 bytes in: only the indices move.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 1}),
              std::vector<uint8_t>(ri->packetInputRealignFlags(), ri->packetInputRealignFlags() + 3));
    EXPECT_EQ(7u, ri->elementCount());                // room for every vertex of every packet
    EXPECT_EQ(-9, ri->indexCountForProcess());        // nine 16-bit indices
    // The larger packet has 4 vertices, and a kept vertex takes 24 bytes, 12 for the position and
    // 12 for the normal.
    EXPECT_EQ(4u * 24u, ri->maxPacketOutputSize());
    // Packet 0 has the most indices: 6 of 2 bytes each.
    EXPECT_EQ(12u, ri->maxPacketIndexOutputSize());

    // The null entry runs first and evaluates inline; the second pass repeats the same checks on a
    // pool with two workers, which the loop deletes itself.
    for (PThreadPoolQueued* pool : {static_cast<PThreadPoolQueued*>(nullptr), new PThreadPoolQueued(2, 64)}) {
        SCOPED_TRACE(pool ? "pool" : "inline");
        if (pool) {
            ASSERT_EQ(P_OK, pool->startThreads(PThreadPoolQueued::DEFAULT_SCRATCH_BYTES, 0));
            ASSERT_EQ(P_OK, initModifierJobs(pool));
        }
        evaluate(ri, pool);
        // Three vertices remain of each packet. Vertex 3 is dropped, so 6 of the 7 reserved places
        // are filled.
        EXPECT_EQ(6u, ri->drawnElementCount());
        EXPECT_EQ(6u, ri->drawnIndexCount());
        const PRenderIndexSource* indices = ri->packetIndexSource();
        ASSERT_EQ(6u, indices->indexCount);
        const auto* kept = static_cast<const uint16_t*>(indices->indexData);
        // Packet 0 keeps indices 0, 1, 2. Packet 1's own 0, 1, 2 are moved up by the three
        // vertices kept before them and become 3, 4, 5.
        EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 4, 5}), std::vector<uint16_t>(kept, kept + 6));
        // The highest index in use after culling, not the last reserved vertex, which would be 6.
        EXPECT_EQ(5u, indices->maximumIndex);
        // The screen transform ran over the kept vertices only (no camera, no node: identity).
        const std::vector<float> screen = dynamicFloats(ri, 0);
        const std::vector<float> expected = {0, 0, -5, 1, 1, 0, -5, 1, 0, 1, -5, 1,
                                             0, 0, -5, 1, 2, 0, -5, 1, 0, 2, -5, 1};
        // Six vertices of four floats. The seventh place is reserved but holds no result, so it is
        // left out of the comparison.
        EXPECT_EQ(expected, std::vector<float>(screen.begin(), screen.begin() + 24));
        const std::vector<float> normals = dynamicFloats(ri, 1);
        // Vertex 3 is missing, so the numbers read 0, 1, 2, 4, 5, 6.
        for (uint32_t v = 0; v < 6; ++v)
            EXPECT_EQ(static_cast<float>(v < 3 ? v : v + 1), normals[3 * v + 1]) << v;
        if (pool) {
            // The jobs must release the pool before it is deleted.
            terminateModifierJobs();
            delete pool;
        }
    }

    // Drawn through the index source, with the kept indices; the draw hook goes to the interface.
    Testing::RecordingRenderInterface recorder;
    EXPECT_TRUE(ri->render(&recorder));
    ASSERT_EQ(1u, recorder.count("drawIndexSource"));
    EXPECT_TRUE(ri->draw(&recorder, 7));
    ASSERT_EQ(1u, recorder.count("drawDynamicData"));
    EXPECT_EQ(7, recorder.callsNamed("drawDynamicData")[0].integer(0));

    // Into the frame's dynamic buffers: the vertices and the nine reserved indices go where the
    // queue says, and the interface is asked for a reservation of the larger count.
    ASSERT_GE(ri->dynamicVertexBytes, 7u * (16u + 12u));
    std::vector<uint8_t> vertexSpace(ri->dynamicVertexBytes + 128);
    alignas(16) uint16_t indexSpace[9] = {};
    // The recorder answers the request with 42, and placeDynamicData() must hand that value back
    // as the reservation.
    recorder.setResult("reserveDynamicData", 42);
    uintptr_t reservation = 0;
    ASSERT_TRUE(ri->placeDynamicData(&recorder, vertexSpace.data(), indexSpace, &reservation));
    EXPECT_EQ(42u, reservation);
    ASSERT_EQ(1u, recorder.count("reserveDynamicData"));
    // The request covers the larger count, here nine indices against seven vertices, before
    // culling has reduced either.
    EXPECT_EQ(9, recorder.callsNamed("reserveDynamicData")[0].integer(0));
    EXPECT_EQ(ri->packetIndexSource(), recorder.callsNamed("reserveDynamicData")[0].pointer(1));
    ASSERT_TRUE(ri->beginTraversal(newTraversalStamp(), nullptr));
    // The same two destinations go in again, since the kernels write straight to them.
    ASSERT_TRUE(ri->prepareEvaluation(nullptr, vertexSpace.data(), indexSpace));
    while (!ri->isEvaluationDone())
        PThread::sleep(0);
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 4, 5}), std::vector<uint16_t>(indexSpace, indexSpace + 6));
    // The index source now points into the caller's array, so the array has to outlive its use
    // until another evaluation moves the pointer.
    EXPECT_EQ(static_cast<const void*>(indexSpace), ri->packetIndexSource()->indexData);
    EXPECT_EQ(6u, ri->packetIndexSource()->indexCount);
    // The next frame without destinations takes the instance's own storage again.
    evaluate(ri, nullptr);
    EXPECT_NE(static_cast<const void*>(indexSpace), ri->packetIndexSource()->indexData);
    EXPECT_EQ(6u, ri->drawnIndexCount());

    // A multi-instance refuses the network.
    PModifierNetworkMultiInstance* multi = PModifierNetworkMultiInstance::create(db.get(), "multi", &result);
    // Its kernels cull packets, which a multi-instance does not take. The refusal leaves the
    // multi-instance usable, as the plain network accepted next shows.
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, multi->setNetwork(mesh.network, true));
    EXPECT_EQ(P_OK, multi->setNetwork(colourLight(), true));

    // Scene files and clones carry the packet tables and evaluate as the original.
    auto* clone = static_cast<PModifierNetworkInstance*>(ri->clone(nullptr, &result));
    ASSERT_EQ(P_OK, result);
    // A clone brings its compiled tables but still goes through prepare() before its first
    // evaluation, as a loaded copy does.
    ASSERT_EQ(P_OK, clone->prepare());
    EXPECT_EQ(2u, clone->packetCount());
    evaluate(clone, nullptr);
    EXPECT_EQ(6u, clone->drawnIndexCount());
    // Only the kept vertices are written.
    auto kept = [](PModifierNetworkInstance* instance) {
        const std::vector<float> all = dynamicFloats(instance, 0);
        return std::vector<float>(all.begin(), all.begin() + 4 * instance->drawnElementCount());
    };
    EXPECT_EQ(kept(ri), kept(clone));
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary);
        const std::string bytes = networktest::saveScene(db.get(), binary);
        EXPECT_NE(std::string::npos, bytes.find("MODIFIERNETWORKINSTANCEPACKET"));
        ScratchDatabase loaded(binary ? "packetsBinary" : "packetsXml");
        ASSERT_EQ(P_OK, SceneTest::readScene(loaded.get(), bytes));
        auto* copy = static_cast<PModifierNetworkInstance*>(loaded->findObject("culled"));
        ASSERT_NE(nullptr, copy);
        // The tables come from the file: the instance is compiled on arrival, without a call to
        // compile() here.
        EXPECT_TRUE(copy->isCompiled());
        EXPECT_EQ(2u, copy->packetCount());
        EXPECT_EQ(2u, copy->packetSizeCount());
        ASSERT_EQ(P_OK, copy->prepare());
        ASSERT_NE(nullptr, copy->packetIndexSource());
        evaluate(copy, nullptr);
        EXPECT_EQ(6u, copy->drawnIndexCount());
        EXPECT_EQ(kept(ri), kept(copy));
    }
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
    // The clone joins the original's node, so that both are evaluated with the same world matrix
    // and light.
    ASSERT_EQ(P_OK, ri->renderNode->addRenderInstance(clone));
    evaluate(clone, nullptr);
    EXPECT_EQ(colour, dynamicFloats(clone, 1));

    for (bool binary : {false, true}) {
        const std::string bytes = networktest::saveScene(db.get(), binary);
        ScratchDatabase loaded(binary ? "loadedBinary" : "loadedXml");
        ASSERT_EQ(P_OK, SceneTest::readScene(loaded.get(), bytes)) << binary;
        auto* copy = static_cast<PModifierNetworkInstance*>(loaded->findObject("spriteInstance"));
        ASSERT_NE(nullptr, copy);
        // The copy refers to the very same built-in network, not to a duplicate loaded from the
        // file.
        EXPECT_EQ(colourLight(), copy->getNetwork());
        EXPECT_TRUE(copy->isCompiled());
        EXPECT_EQ(2u, copy->dynamicStreamCount());
        EXPECT_EQ(2u, copy->uniqueInputCount());
        EXPECT_EQ((Map{{-1, 0}, {-1, 1}, {0, 2}}), mapOf(copy));
        ASSERT_NE(nullptr, copy->renderNode);
        auto* node = static_cast<PRenderNode*>(copy->renderNode);
        // The context was built at run time, so the loaded node borrows the original's. Without a
        // light its colours would all be zero.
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
    // Element 13 is the y translation. Joint 1 therefore moves a vertex by (0, 2, 0) + (0, -1, 0)
    // = (0, 1, 0), and joint 0, whose matrix is left as it is, by (1, 0, 0).
    skeleton->matrices()[1].m[13] = -1.0f;
    auto* skin = db.create<PSkinNode>("SKINNODE", "skin");
    skin->localMatrix.identity();
    PNode::updateWorldMatrix(skin);
    ASSERT_EQ(P_OK, skin->setJointCount(2));
    for (uint32_t j = 0; j < 2; ++j)
        ASSERT_EQ(P_OK, skin->setJoint(j, joints[j]));
    ASSERT_EQ(P_OK, skin->setSkeleton(skeleton));
    // Comes after the joints' world matrices, the joint list and the skeleton are in place,
    // because the joint matrices are worked out from them.
    skin->updateJoints();

    auto* source = db.create<PRenderDataSource>("RENDERDATASOURCE", "skinSource");
    ASSERT_EQ(P_OK, source->createStreams(3, false));
    ASSERT_EQ(P_OK, source->getStream(0)->dataBlock->addSubStream(2, "float3", "SkinnableVertex"));
    ASSERT_EQ(P_OK, source->getStream(1)->dataBlock->addSubStream(2, "float4", "SkinWeights"));
    ASSERT_EQ(P_OK, source->getStream(2)->dataBlock->addSubStream(2, "uchar4", "SkinIndices"));
    const float positions[6] = {0, 0, 0, 1, 1, 1};
    // The weights of a vertex add up to 1. Unused places have weight 0, so the joint number 0
    // stored for them has no effect.
    const float weights[8] = {1, 0, 0, 0, 0.5f, 0.5f, 0, 0};
    const uint8_t indices[8] = {0, 0, 0, 0, 0, 1, 0, 0};
    std::memcpy(source->getStream(0)->dataBlock->getData(), positions, sizeof positions);
    std::memcpy(source->getStream(1)->dataBlock->getData(), weights, sizeof weights);
    std::memcpy(source->getStream(2)->dataBlock->getData(), indices, sizeof indices);

    PModifierNetworkInstance* ri = PModifierNetworkInstance::create(db.get(), "skinned");
    ASSERT_EQ(P_OK, ri->addSource(source, nullptr));
    // The instance must hang under the skin node, since that is where the kernel's joint matrices
    // come from.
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

// One kernel call as the recording kernel saw it. The first element is kept twice, once worked out
// from the input pointer and once as the argument states it, so that the two can be compared.
struct Call {
    uint32_t count;
    uint32_t first;
    uint32_t argumentFirst;   // what the evaluation's argument says
    void* scratch;
};
// A kernel is a plain function without a place for test data, so it records through globals. They
// have no lock, which restricts this kernel to jobs run on the calling thread.
std::vector<Call> g_calls;
const float* g_inputBase = nullptr;

// Records each call's element count and first element; copies its input to its output, doubled.
void recordingKernel(const void*, uint32_t count, const void* const* inputs,
                     void* const* outputs, const PModifierKernelArgument& argument)
{
    const auto* in = static_cast<const float*>(inputs[0]);
    // The distance from the start of the whole input gives the element number at which the batch
    // begins.
    g_calls.push_back(Call{count, static_cast<uint32_t>(in - g_inputBase), argument.firstElement, argument.scratch});
    for (uint32_t i = 0; i < count; ++i)
        static_cast<float*>(outputs[0])[i] = 2.0f * in[i];
}

// Memory from alignedMalloc16() has to go back through alignedFree(), not delete.
struct JobMemory {
    void operator()(void* block) const { alignedFree(block); }
};

} // namespace

TEST_F(NetworkInstanceTest, StreamJobsRunInBatchesAndCopyRepeatedOutputs)
{
    constexpr uint32_t N = 1000;
    // -1 cannot result from doubling the inputs 0 to 999, so an element that was never written
    // stands out.
    std::vector<float> input(N), first(N, -1.0f), second(N, -1.0f);
    for (uint32_t i = 0; i < N; ++i)
        input[i] = static_cast<float>(i);
    // bytesFor() and layOut() must get the same four counts, or the tables would not fit the
    // memory.
    std::unique_ptr<void, JobMemory> memory(alignedMalloc16(PModifierJobBlock::bytesFor(1, 1, 2, 2)));
    PModifierJobBlock* block = PModifierJobBlock::layOut(memory.get(), 1, 1, 2, 2);
    block->entries[0] = PModifierJobEntry{recordingKernel, nullptr, 0, 32, 1, 1, 0};   // its scratch 32 bytes in
    alignas(16) uint8_t instanceScratch[64];
    block->scratch = instanceScratch;
    block->inputs[0] = PModifierJobStream{reinterpret_cast<uint8_t*>(input.data()), 100000, 4};
    // Two streams receive the one output.
    block->outputs[0] = PModifierJobStream{reinterpret_cast<uint8_t*>(first.data()), 200000, 4};
    // Both outputs name the same local place, 200000, which is how two streams ask for one kernel
    // output.
    block->outputs[1] = PModifierJobStream{reinterpret_cast<uint8_t*>(second.data()), 200000, 4};
    // The entry's offsets repeat the numbers of the streams above: its input is at 100000, its
    // output at 200000.
    block->localOffsets[0] = 100000;
    block->localOffsets[1] = 200000;
    block->elementCount = N;
    // 1000 elements in batches of 256 make three full batches and a last one of 232.
    block->batchSize = 256;
    std::atomic<int32_t> completed{0};
    // When the job ends, 7 is written to the counter. A value other than 0 or 1 shows that the
    // given number is used.
    block->completion = PModifierCompletion{&completed, 7};
    g_calls.clear();
    g_inputBase = input.data();

    runStreamJob(block, nullptr, 0);
    ASSERT_EQ(4u, g_calls.size());
    // Only count and first are read from this table; the argument and scratch values are checked
    // separately below, so their entries here are placeholders.
    const Call expected[4] = {{256, 0, 0, nullptr}, {256, 256, 0, nullptr}, {256, 512, 0, nullptr},
                              {232, 768, 0, nullptr}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(expected[i].count, g_calls[i].count) << i;
        EXPECT_EQ(expected[i].first, g_calls[i].first) << i;
        // The kernel's argument: the batch's first element and the entry's own scratch.
        EXPECT_EQ(expected[i].first, g_calls[i].argumentFirst) << i;
        EXPECT_EQ(instanceScratch + 32, g_calls[i].scratch) << i;
    }
    // The result is the number of elements evaluated, summed over the batches.
    EXPECT_EQ(static_cast<int32_t>(N), block->result.load());
    EXPECT_EQ(7, completed.load());
    EXPECT_EQ(1998.0f, first[999]);
    // The kernel ran once per batch, four times in all, and knows one output. The second stream
    // can only have been filled by copying.
    EXPECT_EQ(first, second);

    // Intermediate values that would not fit the worker scratch: nothing runs.
    g_calls.clear();
    // The block needs 1024 bytes of worker scratch and the call offers 512. The job is given up
    // before the first batch and reports 0 elements.
    block->scratchEnd = 1024;
    runStreamJob(block, nullptr, 512);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(0, block->result.load());
    // A block without packet tables evaluates nothing on the packet path; its completion is still
    // written.
    completed = 0;
    // Completion is signalled on failure too; otherwise whoever waits for this job would never
    // finish.
    EXPECT_EQ(P_ERR_NOT_INITIALIZED, runPacketJob(block, nullptr, 0));
    EXPECT_EQ(0, block->result.load());
    EXPECT_EQ(7, completed.load());
}

TEST(ModifierJobs, BatchesAreMultiplesOfEightAndNeverLess)
{
    PModifierBatchInput input{};
    // Room for one batch in bytes. The formula below takes 16 bytes of alignment room per stream
    // from it, then divides by the bytes one element needs.
    input.freeRoom = 200000;
    input.uniqueInputBytes = 24;
    input.boundOutputBytes = 32;
    input.totalOutputBytes = 32;
    input.uniqueInputs = 2;
    input.boundOutputs = 2;
    // (200000 - 16 x (0 + 2 x (2 + 16))) / (0 + 2 x 56) = 1780.57, down to 1776.
    EXPECT_EQ(1776u, computeStreamBatch(input));
    // The total includes unbound outputs, so their share is 132 - 32 = 100 bytes. It enters the
    // divisor once, while the 56 bytes of inputs and bound outputs enter it twice.
    input.totalOutputBytes = 32 + 100;   // an unbound 100-byte output
    input.unboundOutputs = 1;
    // (200000 - 16 x (1 + 2 x (2 + 16))) / (100 + 2 x 56) = 940.6, down to 936.
    EXPECT_EQ(936u, computeStreamBatch(input));
    // The alignment room alone exceeds 100 bytes, so the formula turns negative and the minimum of
    // eight applies.
    input.freeRoom = 100;
    EXPECT_EQ(8u, computeStreamBatch(input));
    // The room may itself be negative. It has to be computed with a sign, since an unsigned value
    // would wrap round to a huge batch.
    input.freeRoom = -5000;
    EXPECT_EQ(8u, computeStreamBatch(input));
}

TEST(ModifierJobs, HeapCarvesChunksMergesFreedBlocksAndServesLargeBlocks)
{
    PModifierJobHeap heap;
    heap.create();
    // Sizes are rounded up to granules of 128 bytes, so 100 takes 128, 1000 takes 1024 and 200
    // takes 256. The three blocks follow each other in one chunk.
    void* a = heap.allocate(100);     // one granule
    void* b = heap.allocate(1000);    // eight granules
    void* c = heap.allocate(200);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a) % 128);
    EXPECT_EQ(static_cast<uint8_t*>(a) + 128, b);
    EXPECT_EQ(static_cast<uint8_t*>(b) + 1024, c);
    EXPECT_EQ(1u, heap.chunkCount());
    // The heap is told the size again on freeing, and the caller must pass one that rounds to the
    // same number of granules.
    heap.free(b, 1000);
    // The hole left by b and the rest of the chunk behind c. They cannot merge while c lies
    // between them.
    EXPECT_EQ(2u, heap.freeBlockCount());
    // 900 bytes also round to eight granules, so the request fills the hole exactly.
    EXPECT_EQ(b, heap.allocate(900));   // first fit
    heap.free(b, 900);
    // With b free already, a joins it from below, and c then closes the gap to the rest of the
    // chunk.
    heap.free(a, 100);
    heap.free(c, 200);
    EXPECT_EQ(1u, heap.freeBlockCount());   // merged back into one chunk-sized block

    // Above one chunk: a block of its own, every time.
    void* large = heap.allocate(PModifierJobHeap::CHUNK_SIZE + 1);
    ASSERT_NE(nullptr, large);
    // Writing to the last byte shows that the block really has the full size asked for.
    std::memset(large, 0xAB, PModifierJobHeap::CHUNK_SIZE + 1);
    EXPECT_EQ(1u, heap.chunkCount());
    // The size passed here tells the heap that this block does not belong to a chunk.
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
