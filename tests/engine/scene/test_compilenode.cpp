// Compile nodes: the flattened subtree and its recompiles, the same draws with and without worker
// threads, the order in which batches of jobs are started and waited for, and the plain walk taken
// when no job can be had.
#include "test_visible_support.h"

#include <string>
#include <vector>

#include "engine/core/PThreadPool.h"
#include "engine/scene/PCompileNode.h"
#include "engine/scene/PJointNode.h"
#include "engine/scene/PSkinNode.h"
#include "engine/scene/PVisibleTraversal.h"

using namespace ZEMA;
using namespace VisibleTest;

namespace {

constexpr uint32_t ALL_LAYERS = 0xFFFFFFFFu;

// A pool that runs each batch on the calling thread when it is started and logs, merged, what the
// compile nodes ask of it: "start <jobs>" and "wait".
class LoggingPool : public PThreadPoolBase {
public:
    LoggingPool() : PThreadPoolBase(0, 2048) {}
    uint32_t run(PThreadPoolThread*) override { return 0; }
    PResult addJob(PThreadPoolJob* job) override
    {
        if (refuseJobs)
            return P_ERR_RESOURCE;
        m_filling.push_back(job);
        return P_OK;
    }
    void start() override
    {
        log.push_back("start " + std::to_string(m_filling.size()));
        for (PThreadPoolJob* job : m_filling)
            job->run(m_scratch, sizeof m_scratch);
        m_filling.clear();
    }
    void waitForJob(PThreadPoolJob*) override
    {
        if (log.empty() || log.back() != "wait")
            log.push_back("wait");
    }

    std::vector<std::string> log;
    bool refuseJobs = false;

private:
    std::vector<PThreadPoolJob*> m_filling;
    uint32_t m_scratch[1024];
};

class CompileNodeTest : public VisibleTraversalTest {
protected:
    void TearDown() override
    {
        PCompileNode::terminateJobs();
        VisibleTraversalTest::TearDown();
    }
};

// `count` compile nodes under the root, each a little further away, each holding:
//   near            (a render node in view)
//   hidden          (out of view)  -> back     (in view: attaches to the compile node)
//   group (plain)   -> far         (in view)
struct CompiledScene {
    explicit CompiledScene(uint32_t count) : s("compiled")
    {
        PShaderInstance* a = s.shader("A", 0x20000000u);
        root = s.root("root");
        camera = s.camera(root);
        for (uint32_t i = 0; i < count; ++i) {
            const std::string n = "c" + std::to_string(i);
            auto* compile = s.node<PCompileNode>(root, "COMPILENODE", n.c_str(), 0, 0, -10.0f - float(i));
            compileNodes.push_back(compile);
            s.drawn(compile, (n + "near").c_str(), 0, 0, -0.1f, a);
            PRenderNode* hidden = s.drawn(compile, (n + "hidden").c_str(), 1000, 0, -0.2f, a);
            s.drawn(hidden, (n + "back").c_str(), -1000, 0, -0.1f, a);
            PNode* group = s.node(compile, "NODE", (n + "group").c_str());
            s.drawn(group, (n + "far").c_str(), 0, 0, -0.4f, a);
        }
    }
    std::vector<std::string> frame()
    {
        s.draws.clear();
        EXPECT_EQ(P_OK, renderScene(&ri, root, camera, ALL_LAYERS, nullptr));
        return s.draws;
    }

    SceneBuilder s;
    PRootNode* root;
    PCameraNode* camera;
    std::vector<PCompileNode*> compileNodes;
    ShaderInterface ri;
};

std::vector<std::string> entryNames(const PCompileNode* node)
{
    std::vector<std::string> names;
    const PCompiledSubtree* compiled = node->compiledSubtree();
    for (uint32_t i = 0; compiled && i < compiled->nodeCount; ++i)
        names.push_back(compiled->entries()[i].node->getName());
    return names;
}

} // namespace

TEST_F(CompileNodeTest, SubtreeIsFlattenedOneSiblingListAtATime)
{
    SceneBuilder s("flatten");
    PShaderInstance* a = s.shader("Material", 0x20000000u);
    auto* c = s.node<PCompileNode>(nullptr, "COMPILENODE", "C");
    PNode* nodeA = s.node(c, "NODE", "A");
    PRenderNode* nodeB = s.drawn(c, "B", 0, 0, 0, a);
    s.drawn(nodeA, "A1", 0, 0, 0, a);
    s.drawn(nodeA, "A2", 0, 0, 0, a);
    s.drawn(nodeB, "B1", 0, 0, 0, a);

    EXPECT_EQ((std::vector<std::string>{"C", "A", "BNode", "A1Node", "A2Node", "B1Node"}), entryNames(c));
    const PCompiledSubtree* compiled = c->compiledSubtree();
    const uint16_t parents[] = {0, 0, 0, 1, 1, 2};
    // A plain node is no visit candidate: A1 and A2 attach to the compile node, B1 to B.
    const uint16_t visitParents[] = {0, 0, 0, 0, 0, 2};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(parents[i], compiled->entries()[i].parentIndex) << i;
        EXPECT_EQ(visitParents[i], compiled->entries()[i].visitParentIndex) << i;
    }
    EXPECT_EQ((std::vector<uint32_t>{2, 3, 4, 5}),
              std::vector<uint32_t>(compiled->candidates(), compiled->candidates() + compiled->candidateCount));

    // Adding below any member recompiles; so does removing.
    PNode* extra = s.node(static_cast<PNode*>(s.db->findObject("A2Node")), "NODE", "extra");
    EXPECT_EQ(7u, c->compiledSubtree()->nodeCount);
    ASSERT_TRUE(PNode::removeChild(extra->getParent(), extra));
    EXPECT_EQ(6u, c->compiledSubtree()->nodeCount);
}

TEST_F(CompileNodeTest, WorkersDrawWhatThePlainWalkDraws)
{
    // Forty compile nodes: more than one batch of jobs.
    std::vector<std::string> plain;
    {
        ASSERT_EQ(P_OK, PCompileNode::initJobs(nullptr));
        CompiledScene scene(40);
        plain = scene.frame();
        EXPECT_EQ(plain, scene.frame());
        for (PCompileNode* node : scene.compileNodes)
            EXPECT_EQ(0, node->stopTraversal);
    }
    ASSERT_EQ(40u * 3u, plain.size());
    EXPECT_EQ("c0near", plain.front());

    PThreadPoolQueued pool(4, PThreadPoolQueued::DEFAULT_LIST_CAPACITY);
    ASSERT_EQ(P_OK, pool.startThreads(PThreadPoolQueued::DEFAULT_SCRATCH_BYTES, 0));
    ASSERT_EQ(P_OK, PCompileNode::initJobs(&pool));
    {
        CompiledScene scene(40);
        EXPECT_EQ(plain, scene.frame());
        // The compile nodes keep their subtrees closed to the walk; the next frame is the same.
        for (PCompileNode* node : scene.compileNodes)
            EXPECT_EQ(1, node->stopTraversal);
        EXPECT_EQ(plain, scene.frame());
    }
    PCompileNode::terminateJobs();
}

TEST_F(CompileNodeTest, BatchesOfThirtyTwoStartAndAreWaitedForInOrder)
{
    LoggingPool pool;
    ASSERT_EQ(P_OK, PCompileNode::initJobs(&pool));
    CompiledScene scene(70);
    const std::vector<std::string> draws = scene.frame();
    EXPECT_EQ(70u * 3u, draws.size());
    // The 33rd node starts the first 32 jobs without waiting; the 65th waits for them and starts the
    // next 32; the end of the walk waits for those and runs the last 6.
    EXPECT_EQ((std::vector<std::string>{"start 32", "wait", "start 32", "wait", "start 6", "wait"}), pool.log);
    for (const PCompileNode* node : scene.compileNodes)
        EXPECT_FALSE(node->hasPendingJob());
}

TEST_F(CompileNodeTest, NodeWithoutChildrenSubmitsNothing)
{
    LoggingPool pool;
    ASSERT_EQ(P_OK, PCompileNode::initJobs(&pool));
    SceneBuilder s("childless");
    auto* node = s.node<PCompileNode>(nullptr, "COMPILENODE", "alone");
    PVisibleTraversalTransformAndRender traversal(nullptr);
    PTraversalContext context;
    EXPECT_EQ(&context, node->visit(&context, &traversal));
    EXPECT_EQ(0u, traversal.visitListCount());
    EXPECT_EQ(0, node->stopTraversal);
    EXPECT_EQ(P_OK, PCompileNode::waitForJobs());
    EXPECT_TRUE(pool.log.empty());
}

TEST_F(CompileNodeTest, VisitedAgainWhileItsJobIsPendingWaitsFirst)
{
    LoggingPool pool;
    ASSERT_EQ(P_OK, PCompileNode::initJobs(&pool));
    CompiledScene scene(1);
    PCompileNode* node = scene.compileNodes[0];
    PVisibleTraversalTransformAndRender traversal(scene.camera);
    PTraversalContext context;
    node->visit(&context, &traversal);
    EXPECT_TRUE(node->hasPendingJob());
    EXPECT_TRUE(pool.log.empty());
    node->visit(&context, &traversal);
    EXPECT_EQ((std::vector<std::string>{"start 1", "wait"}), pool.log);
    EXPECT_EQ(2u, traversal.visitListCount());
    traversal.finishDeferredVisits();
    EXPECT_EQ(0u, traversal.visitListCount());
}

// A subtree the jobs gave up (the pool is gone) goes back to the plain walk: the flag a former visit
// set must not keep it closed, or it would silently stop being drawn.
TEST_F(CompileNodeTest, SubtreeNoLongerTakenByJobsIsWalkedAgain)
{
    LoggingPool pool;
    ASSERT_EQ(P_OK, PCompileNode::initJobs(&pool));
    CompiledScene scene(2);
    const std::vector<std::string> drawn = scene.frame();
    ASSERT_EQ(2u * 3u, drawn.size());
    for (PCompileNode* node : scene.compileNodes)
        EXPECT_EQ(1, node->stopTraversal);

    PCompileNode::terminateJobs();
    EXPECT_EQ(drawn, scene.frame());
    for (PCompileNode* node : scene.compileNodes)
        EXPECT_EQ(0, node->stopTraversal);

    // A node whose subtree was closed by a file keeps it closed.
    scene.compileNodes[1]->stopTraversal = 1;
    EXPECT_EQ(3u, scene.frame().size());
}

// A skin node in a compiled subtree whose joint lies outside it: the job asks the skin node whether
// it shows, which brings the joints up to date; the joints are not the job's to write (the walk
// reaches them on the main thread meanwhile), so the walk brings them up to date before the job
// starts. Forty compile nodes, so that jobs run while the walk goes on; run under the thread
// sanitizer this shows any write the job makes outside its subtree.
TEST_F(CompileNodeTest, SkinJointsOutsideTheSubtreeAreCurrentBeforeTheJobRuns)
{
    PThreadPoolQueued pool(4, PThreadPoolQueued::DEFAULT_LIST_CAPACITY);
    ASSERT_EQ(P_OK, pool.startThreads(PThreadPoolQueued::DEFAULT_SCRATCH_BYTES, 0));
    ASSERT_EQ(P_OK, PCompileNode::initJobs(&pool));
    {
        SceneBuilder s("skins");
        PShaderInstance* a = s.shader("A", 0x20000000u);
        PRootNode* root = s.root("root");
        PCameraNode* camera = s.camera(root);
        std::vector<PSkinNode*> skins;
        std::vector<PJointNode*> joints;
        for (int i = 0; i < 40; ++i) {
            const std::string n = std::to_string(i);
            auto* compile = s.node<PCompileNode>(root, "COMPILENODE", ("c" + n).c_str());
            auto* skin = s.node<PSkinNode>(compile, "SKINNODE", ("skin" + n).c_str(), 0, 0, -10);
            ASSERT_EQ(P_OK, skin->addRenderInstance(s.instance(("skinned" + n).c_str(), a)));
            skins.push_back(skin);
        }
        PNode* bones = s.node(root, "NODE", "bones");
        for (int i = 0; i < 40; ++i) {
            auto* joint = s.node<PJointNode>(bones, "JOINTNODE", ("joint" + std::to_string(i)).c_str(), 0, 0, -10);
            joint->boundsMin = PVector3{-0.5f, -0.5f, -0.5f};
            joint->boundsMax = PVector3{0.5f, 0.5f, 0.5f};
            ASSERT_EQ(P_OK, skins[i]->setJointCount(1));
            ASSERT_EQ(P_OK, skins[i]->setJoint(0, joint));
            joints.push_back(joint);
        }
        ShaderInterface ri;
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            for (PJointNode* joint : joints)
                joint->localMatrix.m[12] = 0.25f * static_cast<float>(frame);
            s.draws.clear();
            ASSERT_EQ(P_OK, renderScene(&ri, root, camera, ALL_LAYERS, nullptr));
            EXPECT_EQ(40u, s.draws.size());
            for (const PSkinNode* skin : skins) {
                EXPECT_FLOAT_EQ(0.25f * static_cast<float>(frame), skin->jointPalette()[0].m[12]);
                EXPECT_FLOAT_EQ(0.25f * static_cast<float>(frame) - 0.5f, skin->boundsMin.x);
            }
        }
    }
    PCompileNode::terminateJobs();
}

// When the pool takes no job, the visit list must not be walked unfilled: it is dropped and the walk
// enters the subtree itself.
TEST_F(CompileNodeTest, RefusedJobLeavesTheSubtreeToThePlainWalk)
{
    std::vector<std::string> plain;
    {
        ASSERT_EQ(P_OK, PCompileNode::initJobs(nullptr));
        CompiledScene scene(3);
        plain = scene.frame();
    }
    LoggingPool pool;
    pool.refuseJobs = true;
    ASSERT_EQ(P_OK, PCompileNode::initJobs(&pool));
    CompiledScene scene(3);
    EXPECT_EQ(plain, scene.frame());
    for (PCompileNode* node : scene.compileNodes) {
        EXPECT_EQ(0, node->stopTraversal);
        EXPECT_FALSE(node->hasPendingJob());
    }
}
