// Render-node visits: queueing once per walk, disabled nodes, box culling against the walk's view,
// and texture render nodes without device data.
#include "test_node_support.h"

#include "engine/materials/PTexture.h"
#include "engine/renderdata/PRenderInterfaceBound.h"
#include "engine/scene/PRenderNode.h"
#include "tests/fixtures/RecordingRenderInterface.h"
#include "engine/scene/PTraversal.h"
#include "engine/scene/PVisibleTraversal.h"

using namespace ZEMA;
using SceneTest::ScratchDatabase;

using RenderNodeTest = SceneTest::SceneGraphTest;

namespace {

// Counts the instance lists handed over; the view is the cube [-1, 1]^3.
class CountingTraversal : public PVisibleTraversal {
public:
    CountingTraversal() : PVisibleTraversal(nullptr) {}
    void queueRenderInstances(PRenderInstance*) override { ++queued; }
    int queued = 0;
};

// What a walk does before a node's visit.
void reach(PNode* node, const PVisibleTraversal& walk)
{
    if (node->traversalStamp != walk.stamp) {
        node->traversalStamp = walk.stamp;
        node->visited = 0;
        node->updateWorldFromParent();
    }
}

} // namespace

TEST_F(RenderNodeTest, QueuesOncePerWalkWhileEnabled)
{
    ScratchDatabase db("visible");
    auto* node = db.create<PVisibleRenderNode>("VISIBLERENDERNODE", "node");
    EXPECT_TRUE(node->isRenderable());
    PTraversalContext lights, other;

    CountingTraversal walk;
    reach(node, walk);
    EXPECT_EQ(&lights, node->visit(&lights, &walk));
    EXPECT_EQ(1, walk.queued);
    EXPECT_EQ(&lights, node->lightContext);
    // Reached again in the same walk (through a second portal, say): queued once only.
    node->visitUnculled(&other, &walk);
    EXPECT_EQ(1, walk.queued);
    EXPECT_EQ(&lights, node->lightContext);

    CountingTraversal next;
    reach(node, next);
    node->visit(nullptr, &next);
    EXPECT_EQ(1, next.queued);
    EXPECT_EQ(&lights, node->lightContext);   // a null context is not recorded

    // Disabled: nothing queued, no context recorded, not visible.
    node->setEnabled(false);
    CountingTraversal off;
    reach(node, off);
    node->visit(&other, &off);
    EXPECT_EQ(0, off.queued);
    EXPECT_EQ(&lights, node->lightContext);
    EXPECT_FALSE(node->isVisible(&off));
}

TEST_F(RenderNodeTest, RenderNodeCullsItsBox)
{
    struct Case {
        const char* what;
        PVector3 low, high;
        bool queued;
    };
    const Case cases[] = {
        {"inside", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true},
        {"straddling the right plane", {0.5f, 0, 0}, {3, 0.5f, 0.5f}, true},
        {"beyond the right plane", {1.5f, 0, 0}, {3, 0.5f, 0.5f}, false},
        {"beyond the far plane", {0, 0, 2}, {0.5f, 0.5f, 3}, false},
        {"around the whole view", {-5, -5, -5}, {5, 5, 5}, true},
    };
    ScratchDatabase db("culled");
    auto* node = db.create<PRenderNode>("RENDERNODE", "node");
    for (const Case& c : cases) {
        node->boundsMin = c.low;
        node->boundsMax = c.high;
        CountingTraversal walk;
        reach(node, walk);
        EXPECT_EQ(c.queued, node->isVisible(&walk)) << c.what;
        node->visit(nullptr, &walk);
        EXPECT_EQ(c.queued ? 1 : 0, walk.queued) << c.what;
        EXPECT_EQ(c.queued, node->visited != 0) << c.what;

        // Already settled as visible, or visited without culling: queued whatever the box.
        CountingTraversal unculled;
        reach(node, unculled);
        node->visitUnculled(nullptr, &unculled);
        EXPECT_EQ(1, unculled.queued) << c.what;
        EXPECT_EQ(1, node->visited) << c.what;
    }

    // The node's world matrix places the box: moved back into view, it is queued.
    node->boundsMin = PVector3{1.5f, 0, 0};
    node->boundsMax = PVector3{3, 0.5f, 0.5f};
    node->localMatrix.m[12] = -2;
    CountingTraversal moved;
    reach(node, moved);
    node->visit(nullptr, &moved);
    EXPECT_EQ(1, moved.queued);
}

TEST_F(RenderNodeTest, TextureNodeWaitsForItsTexture)
{
    ScratchDatabase db("textured");
    auto* node = db.create<PTextureRenderNode>("TEXTURERENDERNODE", "node");
    CountingTraversal walk;
    reach(node, walk);
    node->visit(nullptr, &walk);
    EXPECT_EQ(0, walk.queued);

    // A texture the render interface has not made yet: still nothing.
    PResult result = P_ERR_SYSTEM;
    PTexture* texture = createTexture(db.get(), "picture", &result);
    ASSERT_EQ(P_OK, result);
    ASSERT_EQ(P_OK, texture->setFormat2D(4, 4, P_TEXEL_U8X4, 1, true));
    node->texture = texture;
    CountingTraversal before;
    reach(node, before);
    node->visit(nullptr, &before);
    EXPECT_EQ(0, before.queued);

    // Once it is uploaded the node queues its instances.
    Testing::RecordingRenderInterface recorder;
    ASSERT_NE(nullptr, getBoundData(texture, &recorder));
    CountingTraversal after;
    reach(node, after);
    node->visit(nullptr, &after);
    EXPECT_EQ(1, after.queued);
}
