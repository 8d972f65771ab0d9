// Shared set-up of the render-data tests: the scene-graph test databases plus the built-in render
// data types, and the game's textured quad built the way the game builds it.
#pragma once

#include "tests/engine/scene/test_node_support.h"

#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PRenderDataSource.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "engine/renderdata/PRenderStream.h"
#include "engine/renderdata/PSegmentSet.h"

namespace RenderDataTest {

using namespace ZEMA;
using SceneTest::ScratchDatabase;

class RenderDataTest : public SceneTest::SceneGraphTest {
protected:
    void SetUp() override
    {
        SceneTest::SceneGraphTest::SetUp();
        registerBuiltInRenderDataTypes();
    }
};

// An index source with the strip 0, 1, 2, 3; a data source owning it with "Vertex", "Normal" and "ST"
// streams of four elements each; a one-segment set holding the data source.
struct Quad {
    explicit Quad(ScratchDatabase& db)
    {
        indices = db.create<PRenderIndexSource>("RENDERINDEXSOURCE", "quadIndexSource");
        EXPECT_EQ(P_OK, indices->setIndexData("uint", 4, P_PRIMITIVE_TRIANGLE_STRIP));
        auto* index = static_cast<uint32_t*>(indices->indexData);
        for (uint32_t i = 0; i < 4; ++i)
            index[i] = i;
        source = db.create<PRenderDataSource>("RENDERDATASOURCE", "quadDataSrc");
        source->setIndexSource(indices);
        EXPECT_EQ(P_OK, source->createStreams(3, false));
        const char* types[3][2] = {{"float3", "Vertex"}, {"float3", "Normal"}, {"float2", "ST"}};
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(P_OK, block(i)->addSubStream(4, types[i][0], types[i][1]));
        const float positions[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
        const float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
        const float st[8] = {0, 1, 0, 0, 1, 1, 1, 0};
        std::memcpy(block(0)->getData(), positions, sizeof positions);
        std::memcpy(block(1)->getData(), normals, sizeof normals);
        std::memcpy(block(2)->getData(), st, sizeof st);
        segments = db.create<PSegmentSet>("SEGMENTSET", "quadSegmentSet");
        EXPECT_EQ(P_OK, segments->setSegmentCount(1));
        EXPECT_EQ(P_OK, segments->setLink(0, source));
    }
    PDataBlock* block(uint32_t i) const { return source->getStream(i)->dataBlock; }

    PRenderIndexSource* indices;
    PRenderDataSource* source;
    PSegmentSet* segments;
};

} // namespace RenderDataTest
