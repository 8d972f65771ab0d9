// Render instances for segment sets: one render stream instance per segment in the node's list,
// and nothing left behind when one cannot be made.
#include <gtest/gtest.h>

#include "RenderInterfaceFixture.h"
#include "engine/d3d9/PSegmentSetInstances.h"
#include "engine/renderdata/PSegmentSet.h"
#include "engine/scene/PRenderNode.h"

using namespace ZEMA;

namespace d3d9backendtest {
namespace {

class SegmentInstanceTest : public RenderInterfaceFixture {};

TEST_F(SegmentInstanceTest, OneInstancePerSegment)
{
    Quad first = makeQuad("first");
    Quad second = makeQuad("second");
    auto* node = create<PVisibleRenderNode>("node");
    auto* segments = create<PSegmentSet>("segments");
    ASSERT_EQ(segments->setSegmentCount(2), P_OK);
    ASSERT_EQ(segments->setLink(0, first.source), P_OK);
    ASSERT_EQ(segments->setLink(1, second.source), P_OK);
    ASSERT_EQ(addSegmentSetRenderInstances(node, segments, first.shader), P_OK);
    ASSERT_EQ(node->renderInstanceCount(), 2u);
    // The list holds the newest first.
    auto* instance = static_cast<PRenderStreamInstance*>(node->renderInstances);
    EXPECT_EQ(instance->getSource(0), second.source);
    EXPECT_EQ(instance->getIndexSource(), second.source);
    EXPECT_EQ(instance->getShaderInstance(), first.shader);
    EXPECT_TRUE(instance->isBound());
    EXPECT_EQ(instance->renderNode, node);

    // A source without the streams the shader reads: the instance is not kept.
    auto* bare = create<PRenderDataSource>("bare");
    ASSERT_EQ(bare->createStreams(1, false), P_OK);
    ASSERT_EQ(bare->getStream(0)->dataBlock->addSubStream(4, "float3", "Normal"), P_OK);
    EXPECT_NE(addRenderStreamInstance(node, bare, first.shader), P_OK);
    EXPECT_EQ(node->renderInstanceCount(), 2u);
    EXPECT_EQ(addRenderStreamInstance(nullptr, bare, first.shader), P_ERR_NULL_POINTER);
}

} // namespace
} // namespace d3d9backendtest
