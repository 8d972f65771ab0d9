// Portals: a scene cut into cells draws only what the camera's cell shows, with what lies behind a
// portal narrowed to the portal's rectangle; pairs are crossed once; portal links survive files and
// clones.
#include "test_visible_support.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/PThreadPool.h"
#include "engine/scene/PCompileNode.h"
#include "engine/scene/PPortalNode.h"
#include "engine/scene/PVisibleTraversal.h"

using namespace ZEMA;
using namespace VisibleTest;

namespace {

constexpr uint32_t ALL_LAYERS = 0xFFFFFFFFu;

using PortalTest = VisibleTraversalTest;

// Cells along -z, the camera at the origin in cell A looking down -z:
//   A  z in [-10, 10]: inA (z -5); portal toB at z -9 (a 2 x 2 opening) whose other portal is
//      backToA in B; portal offScreen far to the side leading to C; portal loop leading to A itself
//   B  z in [-30, -10]: inB (z -20, behind the opening), besideB (x 8, z -20: in the camera's view
//      but not through the opening), backToA leading to A
//   C  z in [-60, -40]: inC, in the camera's view, reachable only through offScreen
//   D  z in [-90, -70]: inD, in view, not connected at all
struct Cells {
    Cells() : s("cells")
    {
        PShaderInstance* a = s.shader("A", 0x20000000u);
        root = s.root("root");
        camera = s.camera(root);
        cellA = cell("cellA", -10, 10);
        cellB = cell("cellB", -30, -10);
        cellC = cell("cellC", -60, -40);
        cellD = cell("cellD", -90, -70);
        s.drawn(cellA, "inA", 0, 0, -5, a);
        s.drawn(cellB, "inB", 0, 0, -20, a);
        s.drawn(cellB, "besideB", 8, 0, -20, a);
        s.drawn(cellC, "inC", 0, 0, -50, a);
        s.drawn(cellD, "inD", 0, 0, -80, a);

        toB = portal<PPortalNode>(cellA, "PORTALNODE", "toB", 0, -9, cellB);
        backToA = portal<PPortalNode>(cellB, "PORTALNODE", "backToA", 0, -10.5f, cellA);
        EXPECT_EQ(P_OK, toB->setOtherPortal(backToA));
        EXPECT_EQ(P_OK, backToA->setOtherPortal(toB));
        offScreen = portal<PPortalNode>(cellA, "PORTALNODE", "offScreen", 500, -9, cellC);
        loop = portal<PVisiblePortalNode>(cellA, "VISIBLEPORTALNODE", "loop", 0, -8, cellA);
    }
    PNode* cell(const char* name, float zMin, float zMax)
    {
        PNode* node = s.node(root, "NODE", name);
        node->stopTraversal = 1;
        node->boundsMin = PVector3{-100, -100, zMin};
        node->boundsMax = PVector3{100, 100, zMax};
        return node;
    }
    template <class T>
    T* portal(PNode* parent, const char* element, const char* name, float x, float z, PNode* target)
    {
        T* node = s.node<T>(parent, element, name, x, 0, z);
        node->boundsMin = PVector3{-1, -1, 0};
        node->boundsMax = PVector3{1, 1, 0};
        EXPECT_EQ(P_OK, node->setTarget(target));
        return node;
    }

    SceneBuilder s;
    PRootNode* root;
    PCameraNode* camera;
    PNode *cellA, *cellB, *cellC, *cellD;
    PPortalNode *toB, *backToA, *offScreen;
    PVisiblePortalNode* loop;
};

} // namespace

TEST_F(PortalTest, OnlyCellsSeenThroughPortalsAreDrawn)
{
    Cells scene;
    ShaderInterface ri;
    ASSERT_EQ(P_OK, renderSceneFromCells(&ri, scene.root, scene.camera, ALL_LAYERS, nullptr));
    EXPECT_EQ((std::vector<std::string>{"inA", "inB"}), scene.s.draws);

    // Each portal of the pair was reached in this walk, toB first: backToA did not lead back.
    EXPECT_EQ(scene.toB->traversalStamp, scene.toB->lastVisitStamp);
    EXPECT_EQ(scene.toB->traversalStamp, scene.backToA->lastVisitStamp);
    // The off-screen portal culled itself and crossed nothing.
    EXPECT_NE(scene.offScreen->traversalStamp, scene.offScreen->lastVisitStamp);

    // Walked from the root (not from the camera's cell), every cell is a stopped subtree of the root:
    // nothing is drawn.
    scene.s.draws.clear();
    ASSERT_EQ(P_OK, renderScene(&ri, scene.root, scene.camera, ALL_LAYERS, nullptr));
    EXPECT_TRUE(scene.s.draws.empty());
}

// Compile nodes in the cell behind the opening: their jobs must cull against the opening, not against
// the whole view the walk has gone back to when the jobs run, and the portal narrowing and restoring
// the walk's view must not change what a running job reads. Forty of them, so that a batch of jobs
// starts on the workers while the walk is still inside the portal.
TEST_F(PortalTest, CompileNodesBehindAnOpeningCullAgainstIt)
{
    struct Scene : Cells {
        Scene()
        {
            PShaderInstance* a = s.shader("B", 0x20000000u);
            for (int i = 0; i < 40; ++i) {
                const std::string n = "compiled" + std::to_string(i);
                auto* compile = s.node<PCompileNode>(cellB, "COMPILENODE", n.c_str());
                s.drawn(compile, (n + "behind").c_str(), 0, 0, -20.0f - 0.1f * float(i), a);
                s.drawn(compile, (n + "beside").c_str(), 8, 0, -20.0f - 0.1f * float(i), a);
            }
        }
    };
    std::vector<std::string> plain;
    {
        ASSERT_EQ(P_OK, PCompileNode::initJobs(nullptr));
        Scene scene;
        ShaderInterface ri;
        ASSERT_EQ(P_OK, renderSceneFromCells(&ri, scene.root, scene.camera, ALL_LAYERS, nullptr));
        plain = scene.s.draws;
    }
    ASSERT_EQ(2u + 40u, plain.size());
    for (const std::string& name : plain)
        EXPECT_EQ(std::string::npos, name.find("beside")) << name;

    PThreadPoolQueued pool(4, PThreadPoolQueued::DEFAULT_LIST_CAPACITY);
    ASSERT_EQ(P_OK, pool.startThreads(PThreadPoolQueued::DEFAULT_SCRATCH_BYTES, 0));
    ASSERT_EQ(P_OK, PCompileNode::initJobs(&pool));
    {
        Scene scene;
        ShaderInterface ri;
        for (int frame = 0; frame < 3; ++frame) {
            scene.s.draws.clear();
            ASSERT_EQ(P_OK, renderSceneFromCells(&ri, scene.root, scene.camera, ALL_LAYERS, nullptr));
            std::vector<std::string> draws = scene.s.draws;
            std::sort(draws.begin(), draws.end());
            std::vector<std::string> expected = plain;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(expected, draws) << "frame " << frame;
        }
    }
    PCompileNode::terminateJobs();
}

TEST_F(PortalTest, ProjectedRectangleOfAPortalInFront)
{
    Cells scene;
    PNode::updateWorldMatrix(scene.toB);
    PNode::updateWorldMatrix(scene.camera);
    scene.camera->updateViewMatrices();
    PVisibleTraversalTransformAndRender traversal(scene.camera);
    float rect[4];
    ASSERT_TRUE(scene.toB->projectBounds(&traversal, rect));
    // A 2 x 2 opening 9 in front of a 45-degree camera: x and y reach f / 9 with f = 1 / tan(22.5).
    const float edge = 1.0f / std::tan(22.5f * 3.14159265f / 180.0f) / 9.0f;
    EXPECT_NEAR(-edge, rect[0], 1e-5f);
    EXPECT_NEAR(-edge, rect[1], 1e-5f);
    EXPECT_NEAR(edge, rect[2], 1e-5f);
    EXPECT_NEAR(edge, rect[3], 1e-5f);

    // The camera standing in a portal's opening: no usable rectangle.
    PNode* holder = scene.s.node(nullptr, "NODE", "holder");
    auto* around = scene.s.node<PVisiblePortalNode>(holder, "VISIBLEPORTALNODE", "around");
    around->boundsMin = PVector3{-1, -1, -1};
    around->boundsMax = PVector3{1, 1, 1};
    PNode::updateWorldMatrix(around);
    EXPECT_FALSE(around->projectBounds(&traversal, rect));
}

TEST_F(PortalTest, LinksSurviveFilesAndClones)
{
    // root: cellA holding toB (paired with backToA) and loop (no other portal); cellB holding backToA.
    SceneBuilder s("portalLinks");
    PRootNode* root = s.root("root");
    PNode* cellA = s.node(root, "NODE", "cellA");
    PNode* cellB = s.node(root, "NODE", "cellB");
    auto* toB = s.node<PPortalNode>(cellA, "PORTALNODE", "toB");
    auto* loop = s.node<PVisiblePortalNode>(cellA, "VISIBLEPORTALNODE", "loop");
    auto* backToA = s.node<PPortalNode>(cellB, "PORTALNODE", "backToA");
    ASSERT_EQ(P_OK, toB->setTarget(cellB));
    ASSERT_EQ(P_OK, toB->setOtherPortal(backToA));
    ASSERT_EQ(P_OK, backToA->setTarget(cellA));
    ASSERT_EQ(P_OK, backToA->setOtherPortal(toB));
    ASSERT_EQ(P_OK, loop->setTarget(cellA));

    SceneTest::ScratchDatabase copy("portalLinksCopy");
    ASSERT_EQ(P_OK, SceneTest::readScene(copy.get(), SceneTest::writeXml(s.db.get(), {root})));
    auto* readToB = static_cast<PVisiblePortalNode*>(copy->findObject("toB"));
    ASSERT_NE(nullptr, readToB);
    EXPECT_TRUE(readToB->isA(&PPortalNode::s_typeRecord));
    ASSERT_NE(nullptr, readToB->getTarget());
    EXPECT_EQ(copy->findObject("cellB"), readToB->getTarget());
    EXPECT_EQ(copy->findObject("backToA"), readToB->getOtherPortal());
    auto* readLoop = static_cast<PVisiblePortalNode*>(copy->findObject("loop"));
    ASSERT_NE(nullptr, readLoop);
    EXPECT_EQ(copy->findObject("cellA"), readLoop->getTarget());
    EXPECT_EQ(nullptr, readLoop->getOtherPortal());

    // A cloned pair of cells stays connected within the clone.
    PResult result = P_OK;
    auto* cloneRoot = static_cast<PNode*>(root->clone(nullptr, &result));
    ASSERT_NE(nullptr, cloneRoot) << result;
    std::vector<PVisiblePortalNode*> portals;
    std::vector<PNode*> pending{cloneRoot};
    while (!pending.empty()) {
        PNode* node = pending.back();
        pending.pop_back();
        if (node->isA(&PVisiblePortalNode::s_typeRecord))
            portals.push_back(static_cast<PVisiblePortalNode*>(node));
        for (PNode* child = node->firstChild; child; child = child->nextSibling)
            pending.push_back(child);
    }
    ASSERT_EQ(3u, portals.size());
    for (PVisiblePortalNode* portal : portals) {
        SCOPED_TRACE(portal->getName());
        ASSERT_NE(nullptr, portal->getTarget());
        EXPECT_EQ(cloneRoot, PNode::getRoot(portal->getTarget()));
        if (PVisiblePortalNode* other = portal->getOtherPortal()) {
            EXPECT_EQ(portal, other->getOtherPortal());
        }
    }
}
