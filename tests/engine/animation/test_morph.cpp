// Morph targets: an animation of morph weights, resolved by object name, sets the "weights" of a
// modifier-network instance, whose evaluated vertices then move.
#include "animation_fixture.h"
#include "engine/materials/PModifierNetworkInstance.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PModifierNetwork.h"
#include "engine/renderdata/PRenderDataSource.h"
#include "engine/renderdata/PRenderDataType.h"
#include "engine/renderdata/PRenderStream.h"
#include "engine/scene/PRenderNode.h"
#include "engine/scene/PTraversal.h"

using namespace animtest;

namespace {

using MorphTest = AnimationTest;

// Three vertices blended from two shapes: a "rest" row along x and a "raised" row along y.
struct MorphMesh {
    // Null until the constructor has created the instance. Both tests read it to check bindings,
    // and the struct does nothing to release it.
    PModifierNetworkInstance* instance = nullptr;

    // Builds the network, its two shape streams, a node and a shader around one instance named
    // "mesh". The checks are EXPECT because gtest's ASSERT macros return from the function and
    // can't be used in a constructor; a failed step is recorded and building goes on.
    explicit MorphMesh(PDatabase* db)
    {
        PResult result = P_ERR_SYSTEM;
        PModifierNetwork* network = PModifierNetwork::create(db, "morphNetwork", &result);
        EXPECT_EQ(P_OK, result);
        EXPECT_EQ(P_OK, network->setEntryCount(2));
        EXPECT_EQ(P_OK, network->setEntryModifier(0, PModifierType::find("Morph23")));
        EXPECT_EQ(P_OK, network->setEntryModifier(1, PModifierType::find("ScreenTransform")));
        // Links the two entries set just above, so it has to follow setEntryCount() and come
        // before prepare().
        EXPECT_EQ(P_OK, network->setConnection(1, 0, 0, 0));
        EXPECT_EQ(P_OK, network->prepare());

        auto* source = make<PRenderDataSource>(db, "shapes");
        EXPECT_EQ(P_OK, source->createStreams(2, false));
        // Vertex v is (v + 1, 0, 0) in the first shape and (0, v + 1, 0) in the second. A blend
        // with weights w0 and w1 therefore gives (w0 * (v + 1), w1 * (v + 1)), and x and y show
        // the two weights separately.
        const float shapes[2][9] = {{1, 0, 0, 2, 0, 0, 3, 0, 0}, {0, 1, 0, 0, 2, 0, 0, 3, 0}};
        for (uint32_t s = 0; s < 2; ++s) {
            PDataBlock* block = source->getStream(s)->dataBlock;
            EXPECT_EQ(P_OK, block->addSubStream(3, "float3", "Vertex"));
            // Copies 36 bytes, three vertices of three floats, in one go. This relies on the
            // float3 elements lying packed from the start of the block.
            std::memcpy(block->getData(), shapes[s], sizeof shapes[s]);
        }
        auto* node = make<PRenderNode>(db, "meshNode");
        // The node stays at the identity, so its own transform adds nothing to the positions the
        // test expects.
        node->localMatrix.identity();
        PNode::updateWorldMatrix(node);
        instance = PModifierNetworkInstance::create(db, "mesh", &result);
        EXPECT_EQ(P_OK, result);
        EXPECT_EQ(P_OK, instance->addSource(source, nullptr));
        EXPECT_EQ(P_OK, node->addRenderInstance(instance));
        EXPECT_EQ(P_OK, instance->setNetwork(network, true));
        PShaderGroup* group = PShaderGroup::createNew(db, "meshGroup", &result);
        EXPECT_EQ(P_OK, group->setStreamCount(1));
        EXPECT_EQ(P_OK, group->setStreamDefinition(0, "ScreenVertex", PRenderDataType::find("ScreenVertex")));
        auto* shader = make<PShaderInstance>(db, "meshShader");
        EXPECT_EQ(P_OK, shader->setShaderGroup(group));
        EXPECT_EQ(P_OK, instance->setShaderInstance(shader, 1));
        // Checked last, once source, node, network and shader instance are all in place.
        EXPECT_TRUE(instance->isCompiled());
    }

    // Evaluates the network with the weights the instance holds now and returns x and y of the
    // results as x0, y0, x1, y1 and so on. Call it after the animation has been evaluated, or it
    // shows the earlier weights.
    std::vector<float> vertices()
    {
        EXPECT_TRUE(instance->beginTraversal(newTraversalStamp(), nullptr));
        EXPECT_TRUE(instance->prepareEvaluation(nullptr, nullptr, nullptr));
        // Nothing waits here: the evaluation has to be finished when prepareEvaluation() returns.
        EXPECT_TRUE(instance->isEvaluationDone());
        PDataBlock* block = instance->dynamicBlock();
        const PDataBlockSubStream* s = block->getSubStream(0);
        // The sub-stream's offset counts bytes, so it is added to a byte pointer before the cast
        // to float.
        const auto* data = reinterpret_cast<const float*>(static_cast<const uint8_t*>(block->getData()) + s->offset);
        std::vector<float> xy;
        for (uint32_t v = 0; v < block->elementCount(); ++v) {
            // Elements are stepped by the component count of their type, as one packed run: with
            // four components, vertex 2 would begin at float 8.
            xy.push_back(data[v * s->elementType->componentCount]);
            xy.push_back(data[v * s->elementType->componentCount + 1]);
        }
        return xy;
    }

    // Gives the instance's current "weights" value, or null when the parameter is unknown or has
    // no value. The result is no copy made here, so a caller that wants to compare before and
    // after must copy the floats itself.
    const float* weights() const
    {
        const int32_t index = instance->findParameterIndex("weights");
        const PShaderParameterValue* value = index >= 0 ? instance->getValue(static_cast<uint32_t>(index)) : nullptr;
        return value ? value->payload.floats : nullptr;
    }
};

// Follows a weight animation through sampling, target blender and parameter to the vertices.
// Weights are checked before vertices, so a failure tells which half went wrong.
TEST_F(MorphTest, MorphWeightsAnimationMovesTheEvaluatedVertices)
{
    ScratchDatabase db("morph");
    MorphMesh mesh(db.get());
    ASSERT_GE(mesh.instance->findParameterIndex("weights"), 0);

    // Two keys of two weights: (1, 0) at 0 s and (0, 1) at 2 s. At 0.5 s a quarter of the way is
    // done, which gives 0.75 and 0.25.
    auto* weights = makeChannel(db.get(), "blend", KEY_MORPH_TARGET_WEIGHT2, {0, 2}, {1, 0, 0, 1});
    auto* animation = makeAnimation(db.get(), "a", {{weights, "mesh"}});
    auto* set = makeSet(db.get(), "set", {animation});
    auto* play = makeController(db.get(), "play", set, animation, make<PTimeController>(db.get(), "clock"));
    auto* blender = make<PAnimationTargetBlenderMorphTarget>(db.get(), "apply");
    ASSERT_EQ(P_OK, blender->setAnimationSet(set));
    ASSERT_EQ(P_OK, blender->setInput(0, play));
    auto* instance = make<PAnimationNetworkInstanceMorphTarget>(db.get(), "animator");
    ASSERT_EQ(P_OK, instance->setTarget(blender));
    ASSERT_EQ(P_OK, instance->prepare());
    // The target name "mesh" is that of the modifier-network instance, not of the node that
    // carries it, and prepare() has already bound it.
    ASSERT_EQ(mesh.instance, instance->targetBinding(0).object);

    const struct {
        float time, w0, w1;
    } frames[] = {{0.0f, 1, 0}, {0.5f, 0.75f, 0.25f}, {2.0f, 0, 1}};
    for (const auto& f : frames) {
        ASSERT_EQ(P_OK, evaluateAt(instance, f.time));
        const float* w = mesh.weights();
        ASSERT_NE(nullptr, w);
        EXPECT_FLOAT_EQ(f.w0, w[0]);
        EXPECT_FLOAT_EQ(f.w1, w[1]);
        // The key type carries two weights, so the remaining two components must stay 0.
        EXPECT_EQ(0.0f, w[2]);
        EXPECT_EQ(0.0f, w[3]);
        const std::vector<float> xy = mesh.vertices();
        ASSERT_EQ(6u, xy.size());
        // At 0.5 s, vertex 2 has to lie at x = 0.75 * 3 = 2.25 and y = 0.25 * 3 = 0.75.
        for (int v = 0; v < 3; ++v) {
            EXPECT_NEAR(f.w0 * (v + 1), xy[2 * v], 1e-5f) << f.time << " vertex " << v;
            EXPECT_NEAR(f.w1 * (v + 1), xy[2 * v + 1], 1e-5f) << f.time << " vertex " << v;
        }
    }
}

TEST_F(MorphTest, MorphBlenderWritesOnlyModifierInstancesAndOnlyForMorphInstances)
{
    ScratchDatabase db("morphRules");
    MorphMesh mesh(db.get());
    auto* weights = makeChannel(db.get(), "w", KEY_MORPH_TARGET_WEIGHT2, {0}, {0.25f, 0.75f});
    auto* other = makeChannel(db.get(), "o", KEY_MORPH_TARGET_WEIGHT3, {0}, {9, 9, 9});
    // The second channel aims at the node, which is no modifier-network instance. Its value 9
    // differs from the weights checked below, so it would stand out if it reached the mesh.
    auto* animation = makeAnimation(db.get(), "a", {{weights, "mesh"}, {other, "meshNode"}});
    auto* set = makeSet(db.get(), "set", {animation});
    auto* play = makeController(db.get(), "play", set, animation, make<PTimeController>(db.get(), "clock"));
    auto* blender = make<PAnimationTargetBlenderMorphTarget>(db.get(), "apply");
    ASSERT_EQ(P_OK, blender->setAnimationSet(set));
    ASSERT_EQ(P_OK, blender->setInput(0, play));

    // A plain instance is refused and changes nothing.
    PNode* root = makeNode(db.get(), "root", nullptr);
    auto* plain = make<PAnimationNetworkInstanceSimpleHierarchy>(db.get(), "plain");
    ASSERT_EQ(P_OK, plain->setRoot(root));
    ASSERT_EQ(P_OK, plain->setTarget(blender));
    ASSERT_EQ(P_OK, plain->prepare());
    // Copies the four weights, since comparing two pointers to the same live value would prove
    // nothing. Without a value it returns an empty vector, which still compares equal if nothing
    // gets written.
    auto snapshot = [&mesh] {
        const float* w = mesh.weights();
        return w ? std::vector<float>(w, w + 4) : std::vector<float>{};
    };
    const std::vector<float> before = snapshot();
    // The plain instance is prepared without complaint; the refusal comes only when it is
    // evaluated.
    EXPECT_EQ(P_ERR_INSUFFICIENT_INFORMATION, evaluateAt(plain, 0.0f));
    EXPECT_EQ(before, snapshot());

    auto* morph = make<PAnimationNetworkInstanceMorphTarget>(db.get(), "animator");
    ASSERT_EQ(P_OK, morph->setTarget(blender));
    ASSERT_EQ(P_OK, morph->prepare());
    // The same blender now succeeds under a morph instance, and the channel aimed at the node does
    // not make the evaluation fail.
    ASSERT_EQ(P_OK, evaluateAt(morph, 0.0f));
    ASSERT_NE(nullptr, mesh.weights());
    // Exact comparison works because there is a single key, so nothing is interpolated, and 0.25
    // and 0.75 have exact float values.
    EXPECT_EQ(0.25f, mesh.weights()[0]);
    EXPECT_EQ(0.75f, mesh.weights()[1]);
    EXPECT_EQ(0.0f, mesh.weights()[2]);   // components beyond the key type's stay 0
}

} // namespace
