// Constants of the culling and morph kernels as the modifier-network instance asks for them, and the
// morph weights object in scene files.
#include <gtest/gtest.h>

#include "engine/renderdata/PKernelCull.h"
#include "engine/renderdata/PKernelMorph.h"
#include "engine/renderdata/PKernelMorphWeights.h"
#include "engine/renderdata/PVertexKernelNode.h"
#include "engine/scene/PCameraNode.h"
#include "test_datablock_support.h"

using namespace ZEMA;
using SceneTest::ScratchDatabase;

namespace {

using KernelConstantsTest = RenderDataTest::RenderDataTest;

// Stands for a modifier-network instance: the readers below answer for it.
struct FakeInstance {
    // The node description points at these matrices instead of holding copies, so they live here,
    // next to it, for as long as it is used.
    PMatrix4 world, inverseWorld;
    PVertexKernelNode node;
    PMorphTargets targets{};
    // While this is false, readTargets reports no morph targets and the kernel has to fall back on
    // the parameter.
    bool hasTargets = false;
    // Null means that the instance has no "weights" parameter.
    const float* weightsParameter = nullptr;
};
// The readers are plain functions with no state of their own, so they reach the fake through this
// pointer. It is set only while an InstalledReaders object is alive.
FakeInstance* g_instance = nullptr;

// The fake is not a real network instance. The pointer only has to pass through the kernel to the
// readers, which ignore it and answer from g_instance.
PModifierNetworkInstance* asInstance(FakeInstance* fake)
{
    return reinterpret_cast<PModifierNetworkInstance*>(fake);
}

bool readNode(PModifierNetworkInstance*, PVertexKernelNode* node)
{
    *node = g_instance->node;
    return true;
}

const float* readParameter(PModifierNetworkInstance*, const char* name)
{
    // The name is compared by content, and a request for another name gets null.
    return std::string(name) == "weights" ? g_instance->weightsParameter : nullptr;
}

bool readTargets(PModifierNetworkInstance*, uint32_t entry, PMorphTargets* out)
{
    // Entry 3 is the one entry the fake knows. On a refusal the output is left untouched, so the
    // caller must go by the return value.
    if (!g_instance->hasTargets || entry != 3)
        return false;
    *out = g_instance->targets;
    return true;
}

// Installs the readers for one test and removes them at its end, also when an assertion leaves the
// test early. The pointer is set before the readers and cleared after them, so no installed reader
// can meet a null g_instance. There is one set of readers for the whole program, so two of these
// objects must not overlap.
class InstalledReaders {
public:
    explicit InstalledReaders(FakeInstance* instance)
    {
        g_instance = instance;
        setVertexKernelReaders(&readNode, &readParameter);
        setMorphTargetReader(&readTargets);
    }
    ~InstalledReaders()
    {
        setVertexKernelReaders(nullptr, nullptr);
        setMorphTargetReader(nullptr);
        g_instance = nullptr;
    }
};

} // namespace

TEST_F(KernelConstantsTest, CullingBlocksInWorldAndLocalSpace)
{
    ScratchDatabase db("cullingConstants");
    auto* camera = db.create<PCameraNode>("CAMERANODE", "camera");
    camera->localMatrix.m[12] = 7;
    // The order matters: the world matrix comes from the local one, and the view matrices are then
    // built from the world matrix.
    PNode::updateWorldMatrix(camera);
    camera->updateViewMatrices();

    FakeInstance fake;
    fake.world.identity();
    fake.world.m[12] = 2;
    fake.inverseWorld.affineInverse(fake.world);
    // This address tells one node from another when a block is looked up for reuse.
    fake.node.identity = &fake;
    fake.node.world = &fake.world;
    fake.node.inverseWorld = &fake.inverseWorld;
    fake.node.boundsMin = PVector3{-1, -1, -1};
    fake.node.boundsMax = PVector3{1, 1, 1};
    InstalledReaders readers(&fake);

    uint32_t size = 0;
    auto* world = static_cast<const PCullingConstants*>(
        g_cullTriUShortWSTex.constantsFunction()(101, asInstance(&fake), camera, &size));
    ASSERT_NE(nullptr, world);
    // Three four-float vectors (eye and box corners) and two 4x4 float matrices: 3 * 16 + 2 * 64 =
    // 176 bytes.
    EXPECT_EQ(176u, size);
    EXPECT_EQ(7.0f, world->eye.x);
    EXPECT_EQ(1.0f, world->eye.w);
    EXPECT_EQ(1.0f, world->boxMin.x);   // the box moved with the node
    EXPECT_EQ(3.0f, world->boxMax.x);
    // In world space the positions need no carrying over, so the space matrix has no translation.
    EXPECT_EQ(0.0f, world->space.m[12]);
    EXPECT_EQ(0, std::memcmp(&camera->viewProjectionMatrix, &world->viewProjection, sizeof(PMatrix4)));
    // The same pass, node and camera: the same block.
    EXPECT_EQ(world, g_cullTriUIntWSUntex.constantsFunction()(101, asInstance(&fake), camera, &size));

    // The pass is the same, but a local-space kernel must not be given the world-space block. Its
    // box stays as the node has it, and its space matrix is the inverse world matrix, hence -2.
    auto* local = static_cast<const PCullingConstants*>(
        g_cullTriUShortLSTex.constantsFunction()(101, asInstance(&fake), camera, &size));
    ASSERT_NE(nullptr, local);
    EXPECT_EQ(-1.0f, local->boxMin.x);
    EXPECT_EQ(-2.0f, local->space.m[12]);
    EXPECT_EQ(7.0f, local->eye.x);   // carried into the node's space by the kernel itself
}

TEST_F(KernelConstantsTest, MorphWeightsFromObjectParameterOrDefault)
{
    ScratchDatabase db("morphConstants");
    auto* weights = db.create<PMorphModifierWeightsUserDataObject>("MORPHMODIFIERWEIGHTS", "weights");
    ASSERT_EQ(P_OK, weights->setWeightCount(2));
    weights->weights()[0] = 0.25f;
    weights->weights()[1] = 0.75f;
    const float parameter[4] = {2, 3, 4, 5};

    FakeInstance fake;
    fake.weightsParameter = parameter;
    InstalledReaders readers(&fake);
    // The size argument works both ways: it brings in the entry number and takes back the size of
    // the block. Each call below uses a new pass number, so that a block kept from an earlier pass
    // cannot answer for the changed fake.
    const auto constantsOf = [&](uint32_t pass, uint32_t entry) {
        uint32_t size = entry;
        auto* block = static_cast<const PMorphConstants*>(
            g_morph22.constantsFunction()(pass, asInstance(&fake), nullptr, &size));
        EXPECT_EQ(16u, size);
        // The block is returned by value, so the result no longer depends on memory owned by the
        // kernel.
        return block ? *block : PMorphConstants{};
    };

    // Without a weights object: the "weights" parameter, else 1 for every weight.
    PMorphConstants w = constantsOf(201, 3);
    EXPECT_EQ(2.0f, w.weights[0]);
    EXPECT_EQ(5.0f, w.weights[3]);
    fake.weightsParameter = nullptr;
    w = constantsOf(202, 3);
    EXPECT_EQ(1.0f, w.weights[0]);

    // With one: through the mapping (target 1 unmapped, target 0 to weight 1).
    fake.hasTargets = true;
    fake.targets = PMorphTargets{weights, 2, {1, -1, -1, -1}};
    w = constantsOf(203, 3);
    // Target 0 maps to weight 1 and so gets 0.75. Target 1 has the mapping -1 and keeps the
    // neutral weight 1.
    EXPECT_EQ(0.75f, w.weights[0]);
    EXPECT_EQ(1.0f, w.weights[1]);
    // The weights object is still set here, but the reader refuses the entry and the parameter is
    // null, so the default applies.
    w = constantsOf(204, 4);   // the reader knows no entry 4
    EXPECT_EQ(1.0f, w.weights[0]);
}

TEST_F(KernelConstantsTest, WeightsObjectFileForm)
{
    ScratchDatabase db("weightsFile");
    auto* weights = db.create<PMorphModifierWeightsUserDataObject>("MORPHMODIFIERWEIGHTS", "w");
    ASSERT_EQ(P_OK, weights->setWeightCount(3));
    weights->weights()[2] = 0.5f;
    const std::string text = SceneTest::writeXml(db.get(), {weights});

    ScratchDatabase copy("weightsCopy");
    ASSERT_EQ(P_OK, SceneTest::readScene(copy.get(), text));
    auto* read = static_cast<PMorphModifierWeightsUserDataObject*>(copy->findObject("w"));
    ASSERT_NE(nullptr, read);
    ASSERT_EQ(3u, read->weightCount());
    EXPECT_EQ(0.5f, read->weights()[2]);
    // Weights 0 and 1 were not assigned, so this also shows that setWeightCount starts them at
    // zero.
    EXPECT_EQ(0.0f, read->weights()[0]);

    PResult result = P_OK;
    auto* clone = static_cast<PMorphModifierWeightsUserDataObject*>(read->clone(nullptr, &result));
    ASSERT_NE(nullptr, clone);
    // The weight values are copied into the clone, not just their count.
    EXPECT_EQ(0.5f, clone->weights()[2]);

    // The first text lacks the count, the second promises two weights and holds none. Both must be
    // refused and not filled up with defaults.
    for (const char* bad : {"<MORPHMODIFIERWEIGHTS id=\"x\"></MORPHMODIFIERWEIGHTS>",
                            "<MORPHMODIFIERWEIGHTS weightCount=\"2\" id=\"x\"></MORPHMODIFIERWEIGHTS>"}) {
        ScratchDatabase broken("weightsBroken");
        EXPECT_EQ(P_ERR_CORRUPT_DATA, SceneTest::readScene(broken.get(), SceneTest::xmlDocument(bad))) << bad;
    }
    // A count of 0 needs no weight data, so this short form is valid and differs from a missing
    // count.
    ScratchDatabase empty("weightsEmpty");
    EXPECT_EQ(P_OK, SceneTest::readScene(empty.get(), SceneTest::xmlDocument(
                                                          "<MORPHMODIFIERWEIGHTS weightCount=\"0\" id=\"x\"/>")));
}
