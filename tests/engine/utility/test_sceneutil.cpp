// Scene utilities: unprojection and frustum planes against values worked out by hand, the full-screen
// triangle, render data sources and segment sets made and destroyed, simple cameras, the sky box, and
// draining the load queue.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/PLink.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PRenderDataSource.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "engine/renderdata/PRenderStream.h"
#include "engine/renderdata/PSegmentSet.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PVisibleTraversal.h"
#include "engine/utility/PSceneUtility.h"
#include "engine/utility/PSkyBoxNode.h"
#include "tests/engine/scene/test_node_support.h"

using namespace ZEMA;
using SceneTest::ScratchDatabase;

namespace {

// The tests below look streams up by render data type names such as "Vertex" and "ST", so those
// types have to be registered before a test body runs.
class SceneUtility : public SceneTest::SceneGraphTest {
protected:
    // The base fixture is set up first and the built-in render data types are registered after it.
    // Leaving out the base call would drop the scene graph set-up that this override hides.
    void SetUp() override
    {
        SceneTest::SceneGraphTest::SetUp();
        registerBuiltInRenderDataTypes();
    }
};

// PMatrix4::identity() fills a matrix in place, so this wrapper gives the tests one they can use
// directly as an initializer or argument.
PMatrix4 identity()
{
    PMatrix4 m;
    m.identity();
    return m;
}

// 90 degrees vertical field of view, aspect 1, near 1, far 3: f = 1, and the columns are
// (1,0,0,0), (0,1,0,0), (0,0,-2,-1), (0,0,-3,0).
PMatrix4 smallFrustum()
{
    PMatrix4 m;
    // f is 1 / tan(45 degrees) = 1. With near 1 and far 3 the depth terms are (3 + 1) / (1 - 3) =
    // -2 and 2 * 3 * 1 / (1 - 3) = -3, which are the -2 and -3 in the columns above.
    makePerspectiveMatrix(&m, 3.14159265f / 2.0f, 1.0f, 1.0f, 3.0f);
    return m;
}

// The tolerance is absolute, which suits the small values used here (none above 10) and leaves
// room for float rounding in the matrix work.
void expectVector(const PVector4& expected, const PVector4& actual)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-5f);
    EXPECT_NEAR(expected.y, actual.y, 1e-5f);
    EXPECT_NEAR(expected.z, actual.z, 1e-5f);
    EXPECT_NEAR(expected.w, actual.w, 1e-5f);
}

// An object with a link field the tests can request by reference.
class LinkHolder : public PObject {
public:
    using PObject::PObject;
    // The link is cleared while target still exists, because the request was made against that
    // field. A test that has already called release() makes this a second clear of the same link.
    ~LinkHolder() override { release(); }
    // Clears the link through a proxy built on the spot over target; the proxy is only a local
    // handle, and the field is what lasts between calls.
    void release()
    {
        PLinkProxy<PNode> proxy(&target);
        PLinkProxyBase::clearLink(this, proxy);
    }
    // The result tells only whether the reference was accepted. A reference to a database that
    // does not exist still gives P_OK here, and the failure shows up later in
    // PLoadQueue::finishLoading().
    PResult request(const char* text)
    {
        PLinkProxy<PNode> proxy(&target);
        return PLinkProxyBase::setLinkReference(this, text, proxy);
    }
    PNode* target = nullptr;
};

// Keeps one row of four numbers for each progress call, in the order pending, failed, inProgress,
// registered. The tests index these rows, so the order matters: [0] is pending and [1] is failed.
class CountingListener : public PLoadProgressListener {
public:
    void onLoadProgress(uint32_t pending, uint32_t failed, uint32_t inProgress, uint32_t registered) override
    {
        calls.push_back({pending, failed, inProgress, registered});
    }
    std::vector<std::vector<uint32_t>> calls;
};

} // namespace

TEST_F(SceneUtility, UnprojectPointWorkedByHand)
{
    const PMatrix4 none = identity();
    const PMatrix4 frustum = smallFrustum();
    // A view matrix holds the inverse of the camera's placement, so standing at z = 5 becomes a
    // translation of -5 in m[14].
    PMatrix4 cameraAtFive = identity();   // the view of a camera standing at z = 5
    cameraAtFive.m[14] = -5.0f;
    const int32_t screen[4] = {0, 0, 1280, 720};
    // The viewport is x, y, width, height. For the inset case, x = 150 gives (150 - 100) / 200 =
    // 0.25, then 0.25 * 2 - 1 = -0.5; y = 75 gives (75 - 50) / 100 = 0.25 and also -0.5. Depth 0.5
    // maps to 0.
    const int32_t inset[4] = {100, 50, 200, 100};
    struct Case {
        const char* what;
        int32_t x, y;
        float depth;
        const PMatrix4* view;
        const PMatrix4* projection;
        const int32_t* viewport;
        PVector4 expected;
    };
    // Window coordinates map to -1..1 on each axis and then go back through projection and view.
    // The far corner (0, 720, depth 1) is (-1, 1, 1) there; at the far plane w is 3, so the point
    // is (-3, 3, -3). With the camera moved back, view z = -1 on the near plane becomes world z =
    // -1 + 5 = 4.
    const Case cases[] = {
        {"centre, near", 640, 360, 0.0f, &none, &none, screen, {0, 0, -1, 1}},
        {"corner, near", 0, 0, 0.0f, &none, &none, screen, {-1, -1, -1, 1}},
        {"far corner, far (no vertical flip)", 1280, 720, 1.0f, &none, &none, screen, {1, 1, 1, 1}},
        {"inset viewport", 150, 75, 0.5f, &none, &none, inset, {-0.5f, -0.5f, 0, 1}},
        {"perspective, near plane", 640, 360, 0.0f, &none, &frustum, screen, {0, 0, -1, 1}},
        {"perspective, far plane", 640, 360, 1.0f, &none, &frustum, screen, {0, 0, -3, 1}},
        {"perspective, near corner", 1280, 720, 0.0f, &none, &frustum, screen, {1, 1, -1, 1}},
        {"perspective, far corner", 0, 720, 1.0f, &none, &frustum, screen, {-3, 3, -3, 1}},
        {"camera moved back", 640, 360, 0.0f, &cameraAtFive, &frustum, screen, {0, 0, 4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with values that no case expects, so a call that writes nothing fails the
        // comparison.
        PVector4 out{9, 9, 9, 9};
        unprojectPoint(c.x, c.y, c.depth, *c.view, *c.projection, c.viewport, &out);
        expectVector(c.expected, out);
    }

    // A null viewport makes the call return without writing its output.
    PVector4 untouched{7, 8, 9, 10};
    unprojectPoint(10, 10, 0.5f, none, none, nullptr, &untouched);
    expectVector(PVector4{7, 8, 9, 10}, untouched);
}

TEST_F(SceneUtility, FrustumPlanesWorkedByHand)
{
    float planes[6][4];
    extractFrustumPlanes(planes, identity());
    // The order is left, right, top, bottom, near, far, with normals pointing out of the volume.
    // The left plane (-1, 0, 0, -1) reads -x - 1 <= 0, which holds for x >= -1.
    const float unit[6][4] = {{-1, 0, 0, -1}, {1, 0, 0, -1}, {0, 1, 0, -1}, {0, -1, 0, -1}, {0, 0, -1, -1}, {0, 0, 1, -1}};
    // Signed distance to plane p: zero or negative on the inner side, positive outside.
    auto distance = [&](int p, float x, float y, float z) {
        return planes[p][0] * x + planes[p][1] * y + planes[p][2] * z + planes[p][3];
    };
    for (int p = 0; p < 6; ++p) {
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(unit[p][c], planes[p][c]) << p << " " << c;
        EXPECT_LE(distance(p, 0, 0, 0), 0.0f) << p;
    }
    // Against the right plane, x = 2 gives 2 - 1 = 1, so the point is outside.
    EXPECT_GT(distance(1, 2, 0, 0), 0.0f);

    // Rows of the small frustum: r0 (1,0,0,0), r1 (0,1,0,0), r2 (0,0,-2,-3), r3 (0,0,-1,0).
    extractFrustumPlanes(planes, smallFrustum());
    // The side planes have normals of length sqrt(2) before scaling, so their components become 1
    // / sqrt(2) = sqrt(0.5).
    const float h = std::sqrt(0.5f);
    // Each plane is a row combination scaled to a unit normal. Left is -(r3 + r0) = (-1, 0, 1, 0),
    // scaled to (-h, 0, h, 0). Near is -(r3 + r2) = (0, 0, 3, 3), scaled to (0, 0, 1, 1). Far is
    // r2 - r3 = (0, 0, -1, -3), already of unit length.
    const float expected[6][4] = {{-h, 0, h, 0}, {h, 0, h, 0}, {0, h, h, 0}, {0, -h, h, 0}, {0, 0, 1, 1}, {0, 0, -1, -3}};
    for (int p = 0; p < 6; ++p)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(expected[p][c], planes[p][c], 1e-6f) << p << " " << c;
    for (int p = 0; p < 6; ++p)
        EXPECT_LE(distance(p, 0, 0, -2), 0.0f) << p;   // between the near and far planes
    // The far plane gives 4 - 3 = 1 at z = -4; the near plane below gives -0.5 + 1 = 0.5 at z =
    // -0.5.
    EXPECT_GT(distance(5, 0, 0, -4), 0.0f);           // beyond the far plane
    EXPECT_GT(distance(4, 0, 0, -0.5f), 0.0f);        // before the near plane
}

TEST_F(SceneUtility, FullscreenTriangle)
{
    ScratchDatabase db("fullscreen");
    for (const bool flip : {true, false}) {
        SCOPED_TRACE(flip);
        // Starts as an error, so the P_OK expected below has to be written by the call.
        PResult result = P_ERR_SYSTEM;
        PSegmentSet* set = PUtility::createFullscreenSegmentSet(db.get(), 1.0f, 1.0f, &result, flip);
        ASSERT_NE(nullptr, set);
        EXPECT_EQ(P_OK, result);
        ASSERT_EQ(1u, set->segmentCount());
        const PRenderDataSource* source = set->getSegment(0);
        ASSERT_NE(nullptr, source);
        EXPECT_EQ(P_PRIMITIVE_TRIANGLES, source->primitive);
        // There is no index source: the three vertices are drawn in stream order. The cast is
        // needed because getSegment()'s result is held here as a pointer to const.
        EXPECT_EQ(nullptr, const_cast<PRenderDataSource*>(source)->getIndexSource());
        ASSERT_EQ(2u, source->streamCount());
        const float h = flip ? 1.0f : -1.0f;
        // One triangle covers the whole -1..1 square by reaching out to 3 on two sides. With flip
        // the corners are (-1, 1), (3, 1), (-1, -3); without it y changes sign. ST runs from 0 to
        // 2 along the same edges, so it is exactly 1 where the triangle crosses the edge of the
        // square.
        const std::vector<float> positions = {-1, h, 1, 3, h, 1, -1, -3 * h, 1};
        const std::vector<float> st = {0, 0, 2, 0, 0, 2};
        const std::vector<float>* expected[2] = {&positions, &st};
        const char* names[2] = {"Vertex", "ST"};
        for (uint32_t s = 0; s < 2; ++s) {
            PRenderStream* stream = source->getStream(s);
            ASSERT_NE(nullptr, stream);
            EXPECT_STREQ(names[s], stream->getRenderDataType()->name());
            PDataBlock* block = stream->dataBlock;
            ASSERT_NE(nullptr, block);
            EXPECT_EQ(3u, block->elementCount());
            const auto* values = static_cast<const float*>(block->getData());
            // The block is read as tightly packed floats, 3 * 3 for "Vertex" and 3 * 2 for "ST",
            // and compared exactly, since these small whole numbers have no rounding.
            EXPECT_EQ(*expected[s], std::vector<float>(values, values + expected[s]->size()));
        }
    }
    // Each set gets a name of its own.
    EXPECT_NE(nullptr, db->findObject("fullscreenSegmentSet"));
    // Both sets from the loop are still in the database, so walking the objects of this class must
    // find two; a second set that replaced the first would give one.
    EXPECT_EQ(2u, [&] {
        uint32_t sets = 0;
        for (PObject* o = db->firstObjectOfClass(&PSegmentSet::s_typeRecord); o;
             o = db->nextObjectOfClass(&PSegmentSet::s_typeRecord, o))
            ++sets;
        return sets;
    }());
}

TEST_F(SceneUtility, RenderDataSourceCreation)
{
    ScratchDatabase db("sources");
    const PElementDescription good[2] = {{P_TYPE_FLOAT3, "Vertex"}, {P_TYPE_FLOAT2, "ST"}};
    const PElementDescription nullName[1] = {{P_TYPE_FLOAT3, nullptr}};
    const PElementDescription unknownType[1] = {{40, "Vertex"}};
    struct Case {
        const char* what;
        const char* name;
        uint32_t vertices;
        uint32_t count;
        const PElementDescription* streams;
        PResult expected;
    };
    // Bad values are reported as invalid arguments, while a missing name or description array is
    // reported as a null pointer. A null stream name inside a description counts as a bad value.
    const Case refused[] = {
        {"no vertices", "a", 0, 2, good, P_ERR_INVALID_ARGUMENT},
        {"stream without a name", "b", 4, 1, nullName, P_ERR_INVALID_ARGUMENT},
        {"unknown element type", "c", 4, 1, unknownType, P_ERR_INVALID_ARGUMENT},
        {"no name", nullptr, 4, 2, good, P_ERR_NULL_POINTER},
        {"no descriptions", "d", 4, 2, nullptr, P_ERR_NULL_POINTER},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // Starts as P_OK, so each refusal has to write its error code.
        PResult result = P_OK;
        EXPECT_EQ(nullptr, PUtility::createRenderDataSource(db.get(), c.name, c.vertices, 0, P_TYPE_USHORT,
                                                             P_PRIMITIVE_TRIANGLES, c.count, c.streams, &result));
        EXPECT_EQ(c.expected, result);
        // A refused call must leave no object behind under the requested name. The case without a
        // name has nothing to look up.
        if (c.name) {
            EXPECT_EQ(nullptr, db->findObject(c.name));
        }
    }

    PResult result = P_ERR_SYSTEM;
    PRenderDataSource* source = PUtility::createRenderDataSource(db.get(), "mesh", 4, 6, P_TYPE_USHORT,
                                                                 P_PRIMITIVE_TRIANGLES, 2, good, &result);
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(P_OK, result);
    EXPECT_STREQ("mesh", source->getName());
    PRenderIndexSource* indices = source->getIndexSource();
    ASSERT_NE(nullptr, indices);
    EXPECT_EQ(6u, indices->indexCount);
    EXPECT_STREQ("ushort", indices->format->name);
    EXPECT_EQ(P_PRIMITIVE_TRIANGLES, indices->primitive);
    // The index source belongs to the render data source it was created for.
    EXPECT_EQ(source, indices->getOwner());
    for (uint32_t s = 0; s < 2; ++s) {
        PRenderStream* stream = source->getStream(s);
        ASSERT_NE(nullptr, stream);
        // Each stream has a data block of its own here, so it reads sub-stream 0, and the block
        // holds one element per vertex.
        EXPECT_EQ(0, stream->subStream);
        EXPECT_EQ(4u, stream->dataBlock->elementCount());
        EXPECT_EQ(good[s].renderDataTypeId, stream->dataBlock->getSubStream(0)->elementType->id);
        EXPECT_STREQ(good[s].streamName, stream->getRenderDataType()->name());
    }
    // The name is the caller's: a second source of that name is refused.
    EXPECT_EQ(nullptr, PUtility::createRenderDataSource(db.get(), "mesh", 4, 0, P_TYPE_USHORT, P_PRIMITIVE_TRIANGLES, 2,
                                                        good, &result));
    EXPECT_EQ(P_ERR_NAME_EXISTS, result);
}

TEST_F(SceneUtility, DestroyedSegmentSetTakesItsBlocksOnly)
{
    ScratchDatabase db("destroy");
    const PElementDescription streams[2] = {{P_TYPE_FLOAT3, "Vertex"}, {P_TYPE_FLOAT2, "ST"}};
    PResult result = P_OK;
    PSegmentSet* set = PUtility::createSegmentSet(db.get(), "set", 3, 0, P_TYPE_USHORT, P_PRIMITIVE_TRIANGLES, 2,
                                                  streams, &result);
    ASSERT_NE(nullptr, set) << result;
    PRenderDataSource* source = set->getSegment(0);
    ASSERT_NE(nullptr, source);
    // Names are copied into strings before the set is destroyed, because a name pointer must not
    // be used once its object is gone.
    const std::string sourceName = source->getName();
    std::vector<std::string> streamNames, blockNames;
    for (uint32_t s = 0; s < source->streamCount(); ++s) {
        streamNames.push_back(source->getStream(s)->getName());
        blockNames.push_back(source->getStream(s)->dataBlock->getName());
    }

    PUtility::destroySegmentSet(set);
    EXPECT_EQ(nullptr, db->findObject("set"));
    for (const std::string& name : blockNames)
        EXPECT_EQ(nullptr, db->findObject(name.c_str())) << name;
    // The render data source and its streams outlive the set; only the set and the data blocks go.
    ASSERT_NE(nullptr, db->findObject(sourceName.c_str()));
    for (const std::string& name : streamNames) {
        // findObject() returns the base type; the cast is valid because these names were taken
        // from streams.
        auto* stream = static_cast<PRenderStream*>(db->findObject(name.c_str()));
        ASSERT_NE(nullptr, stream) << name;
        // A surviving stream must not keep a pointer to its deleted block, so it goes back to the
        // detached state: no block and sub-stream -1.
        EXPECT_EQ(nullptr, stream->dataBlock);
        EXPECT_EQ(-1, stream->subStream);
    }
}

TEST_F(SceneUtility, SimpleCamerasGetNamesOfTheirOwn)
{
    ScratchDatabase db("cameras");
    PNode* parent = db.create<PNode>("NODE", "parent");
    PCameraNode* first = PUtility::createSimpleCamera(parent, 1, 2, 3);
    PCameraNode* second = PUtility::createSimpleCamera(parent, 0, 0, -4);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_STRNE(first->getName(), second->getName());
    EXPECT_EQ(parent, first->getParent());
    EXPECT_EQ(parent, second->getParent());
    // The position goes into the translation elements m[12] to m[14], while m[15] stays 1.
    EXPECT_FLOAT_EQ(1.0f, first->localMatrix.m[12]);
    EXPECT_FLOAT_EQ(2.0f, first->localMatrix.m[13]);
    EXPECT_FLOAT_EQ(3.0f, first->localMatrix.m[14]);
    EXPECT_FLOAT_EQ(1.0f, first->localMatrix.m[15]);
    EXPECT_FLOAT_EQ(-4.0f, second->localMatrix.m[14]);
    EXPECT_EQ(1, first->isPerspective);
    // A camera needs a parent, and a null one yields no camera.
    EXPECT_EQ(nullptr, PUtility::createSimpleCamera(nullptr, 0, 0, 0));
}

TEST_F(SceneUtility, SkyBoxKeepsTheWorldOrientationOnEveryVisit)
{
    const PTypeRecord* type = &Extra::PSkyBoxNode::s_typeRecord;
    ASSERT_EQ(type, findClassByName("SKYBOXNODE"));
    EXPECT_TRUE(PTypeRecord::isA(type, findClassByName("VISIBLERENDERNODE")));

    ScratchDatabase db("skyBox");
    PNode* parent = db.create<PNode>("NODE", "parent");
    auto* sky = db.create<Extra::PSkyBoxNode>("SKYBOXNODE", "sky");
    ASSERT_EQ(P_OK, PNode::addChild(parent, sky));
    sky->localMatrix.m[13] = 1.0f;   // one up from the parent
    PVisibleTraversalTransformAndRender traversal(nullptr);

    // The same node is visited twice with different parent angles, so a correction that built on
    // the result of the previous visit would show up in the second pass.
    for (const float angle : {3.14159265f / 2.0f, 3.14159265f / 4.0f}) {
        SCOPED_TRACE(angle);
        parent->localMatrix.rotationY(angle);
        // The translation is set after rotationY(), so that the rotation call cannot overwrite it.
        parent->localMatrix.m[12] = 5.0f;
        // World matrices are brought up to date before the visit, so the sky box works from the
        // parent's new angle and position.
        PNode::updateWorldMatrix(parent);
        sky->visit(nullptr, &traversal);
        const PMatrix4& world = sky->worldMatrix;
        // The rotation part of the world matrix must be the identity, whatever the parent's angle.
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 3; ++row)
                EXPECT_NEAR(row == column ? 1.0f : 0.0f, world.at(row, column), 1e-6f) << row << column;
        // The position still follows the parent: (5, 0, 0) plus the local (0, 1, 0), which a turn
        // about y leaves unchanged, gives (5, 1, 0).
        EXPECT_NEAR(5.0f, world.m[12], 1e-6f);
        EXPECT_NEAR(1.0f, world.m[13], 1e-6f);
        EXPECT_NEAR(0.0f, world.m[14], 1e-6f);
        EXPECT_NEAR(1.0f, sky->localMatrix.m[13], 1e-6f);   // its own translation is kept
    }
}

TEST_F(SceneUtility, FinishLoadingOnTheCallingThread)
{
    CountingListener listener;
    // Starts as true to show that finishLoading() clears the flag when nothing is queued. The
    // listener is not called in that case either.
    bool failed = true;
    EXPECT_EQ(P_OK, PLoadQueue::finishLoading(&failed, false, &listener));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(listener.calls.empty());

    ScratchDatabase db("loading");
    auto* holder = new LinkHolder(db.get(), "holder");
    ASSERT_EQ(P_OK, db->addObject(holder));
    ASSERT_EQ(P_OK, holder->request("noSuchDatabase#thing"));
    // No loading thread is running, so the request stays queued until finishLoading() serves it on
    // this thread.
    EXPECT_EQ(1u, PLoadQueue::getPendingCount());
    EXPECT_EQ(P_ERR_SYSTEM, PLoadQueue::finishLoading(&failed, false, &listener));
    EXPECT_TRUE(failed);
    ASSERT_FALSE(listener.calls.empty());
    // The last progress call reports the final state: nothing pending and one failed.
    EXPECT_EQ(0u, listener.calls.back()[0]);
    EXPECT_EQ(1u, listener.calls.back()[1]);
    EXPECT_EQ(1u, PLoadQueue::getFailedCount());
    // A failed request stays counted until its link is cleared; only then does finishLoading()
    // return P_OK again.
    holder->release();
    EXPECT_EQ(0u, PLoadQueue::getFailedCount());
    // Both the failure flag and the listener may be null.
    EXPECT_EQ(P_OK, PLoadQueue::finishLoading(nullptr, false, nullptr));
}

TEST_F(SceneUtility, FinishLoadingWithLoadingThreads)
{
    ScratchDatabase db("threadedLoading");
    auto* holder = new LinkHolder(db.get(), "holder");
    ASSERT_EQ(P_OK, db->addObject(holder));
    ASSERT_EQ(P_OK, holder->request("noSuchDatabase#thing"));
    bool failed = false;
    // Two loading threads are started, and the call returns once they have served the request.
    EXPECT_EQ(P_ERR_SYSTEM, PLoadQueue::finishLoading(&failed, true, nullptr));
    EXPECT_TRUE(failed);
    // The threads keep running after finishLoading() returns, which is why the test stops them
    // itself at the end.
    EXPECT_EQ(2u, PLoadQueue::loadingThreadCount());
    EXPECT_EQ(0u, PLoadQueue::getPendingCount());
    EXPECT_EQ(0u, PLoadQueue::getInProgressCount());
    // Clears the failed link first, since the next call would otherwise report the same failure
    // again.
    holder->release();
    EXPECT_EQ(P_OK, PLoadQueue::finishLoading(&failed, false, nullptr));
    EXPECT_FALSE(failed);
    // Threads left running could serve requests of a later test that expects to find them still
    // pending.
    PLoadQueue::stopLoadingThreads();
}
