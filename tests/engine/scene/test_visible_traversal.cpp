// The render walk and the drawing of its queues: draw order, shader and pass changes, every root of a
// database with its own camera, stopped subtrees, the culling walks the game derives from, the
// batched evaluation into alternating buffer sets (and the instances that can never enter one),
// drawing single instances, and the failure codes.
#include "test_visible_support.h"

#include <atomic>
#include <string>
#include <vector>

#include "engine/core/PThreadPool.h"
#include "engine/renderdata/PModifierNetworkJob.h"
#include "engine/scene/PVisibleTraversal.h"

using namespace ZEMA;
using namespace VisibleTest;

namespace {

constexpr uint32_t ALL_LAYERS = 0xFFFFFFFFu;

// renderDatabase must not run while this thread holds the database's write lock.
PResult renderUnlocked(SceneBuilder& scene, PRenderInterface* ri, uint32_t width, uint32_t height,
                       PCameraNode* camera = nullptr)
{
    PDatabase::unlockDatabase(scene.db.get());
    const PResult result = renderDatabase(scene.db.identity(), ri, width, height, ALL_LAYERS, camera, nullptr);
    EXPECT_EQ(scene.db.get(), PDatabase::lockDatabase(scene.db.identity(), false));
    return result;
}

std::vector<const void*> shaderContextCameras(const Testing::RecordingRenderInterface& ri)
{
    std::vector<const void*> cameras;
    for (const auto& call : ri.callsNamed("createShaderContext"))
        cameras.push_back(call.pointer(0));
    return cameras;
}

// Names of the buffer and draw calls, with the set for locks.
std::vector<std::string> bufferTrace(const Testing::RecordingRenderInterface& ri)
{
    std::vector<std::string> trace;
    for (const auto& call : ri.calls) {
        if (call.name == "lockDynamicBuffers")
            trace.push_back("lock " + std::to_string(call.integer(0)));
        else if (call.name == "unlockDynamicBuffers")
            trace.push_back("unlock " + std::to_string(call.integer(0)));
        else if (call.name == "createDynamicBuffers")
            trace.push_back("buffers " + std::to_string(call.integer(0)) + " " + std::to_string(call.integer(1)) +
                            " " + std::to_string(call.integer(2)));
        else if (call.name == "drawArrays")
            trace.push_back("draw");
        else if (call.name == "beginDynamicData" || call.name == "endDynamicData")
            trace.push_back(call.name.substr(0, call.name.find('D')));
    }
    return trace;
}

// A root with a camera and `count` instances "i0", "i1" ... one further away each, every one needing
// the same generated data; the instances in queue order.
struct DynamicScene {
    DynamicScene(uint32_t count, uint32_t vertexBytes, int32_t indexCount) : s("dynamic")
    {
        PShaderInstance* a = s.shader("A", 0x20000000u);
        root = s.root("root");
        camera = s.camera(root);
        for (uint32_t i = 0; i < count; ++i) {
            const std::string name = "i" + std::to_string(i);
            s.drawn(root, name.c_str(), 0, 0, -5.0f - float(i), a);
            s.instances[name]->dynamicVertexBytes = vertexBytes;
            s.instances[name]->dynamicIndexCount = indexCount;
            order.push_back(s.instances[name]);
        }
    }
    SceneBuilder s;
    PRootNode* root;
    PCameraNode* camera;
    std::vector<LoggingInstance*> order;
};

// An instance whose evaluation is a job on the evaluation pool: it writes the instance's number into
// its vertex and index space; the draw records whether that number was there.
class PooledInstance : public LoggingInstance {
public:
    PooledInstance(PDatabase* database, const char* name, uint32_t number, std::vector<std::string>* log)
        : LoggingInstance(database, name, log), m_job(this), m_number(number) {}

    bool prepareEvaluation(PCameraNode* camera, void* vertices, void* indices) override
    {
        LoggingInstance::prepareEvaluation(camera, vertices, indices);
        m_done.store(false, std::memory_order_relaxed);
        if (PThreadPoolBase* pool = modifierJobPool(); pool && pool->addJob(&m_job) == P_OK)
            return true;
        m_job.run(nullptr, 0);
        return true;
    }
    bool isEvaluationDone() override { return m_done.load(std::memory_order_acquire); }
    bool render(PRenderInterface* renderInterface) override
    {
        const bool written = *static_cast<const uint32_t*>(lastVertices) == m_number &&
                             *static_cast<const uint16_t*>(lastIndices) == uint16_t(m_number);
        wrongData += written ? 0 : 1;
        return LoggingInstance::render(renderInterface);
    }
    uint32_t wrongData = 0;

private:
    class Job : public PThreadPoolJob {
    public:
        explicit Job(PooledInstance* owner) : m_owner(owner) {}
        void run(void*, uint32_t) override
        {
            *static_cast<uint32_t*>(m_owner->lastVertices) = m_owner->m_number;
            *static_cast<uint16_t*>(m_owner->lastIndices) = uint16_t(m_owner->m_number);
            m_owner->m_done.store(true, std::memory_order_release);
        }

    private:
        PooledInstance* m_owner;
    };
    Job m_job;
    uint32_t m_number;
    std::atomic<bool> m_done{true};
};

} // namespace

TEST_F(VisibleTraversalTest, DatabaseWithTwoRootsDrawsEachWithItsCameraInQueueOrder)
{
    SceneBuilder s("twoRoots");
    PShaderInstance* a = s.shader("A", 0x20000000u);
    PShaderInstance* b = s.shader("B", 0x10000000u);
    PShaderInstance* t = s.shader("T", 0x30000000u, true);

    PRootNode* first = s.root("first");
    PCameraNode* firstCamera = s.camera(first, "firstCamera");
    s.drawn(first, "aFar", 0, 0, -20, a);
    s.drawn(first, "tNear", 0, 0, -4, t);
    s.drawn(first, "b", 0, 0, -30, b);
    s.drawn(first, "aNear", 0, 0, -5, a);
    s.drawn(first, "tFar", 0, 0, -40, t);

    PRootNode* second = s.root("second");
    PCameraNode* secondCamera = s.camera(second, "secondCamera");
    s.drawn(second, "c", 0, 0, -10, a);

    ShaderInterface ri;
    ASSERT_EQ(P_OK, renderUnlocked(s, &ri, 1280, 720));

    // Opaque by sort key, then near to far; transparent far to near; then the second root.
    EXPECT_EQ((std::vector<std::string>{"b", "aNear", "aFar", "tFar", "tNear", "c"}), s.draws);
    EXPECT_EQ((std::vector<const void*>{firstCamera, secondCamera}), shaderContextCameras(ri));
    EXPECT_EQ(2u, ri.count("destroyShaderContext"));
    EXPECT_FLOAT_EQ(1280.0f / 720.0f, firstCamera->aspect);
    EXPECT_FLOAT_EQ(1280.0f / 720.0f, secondCamera->aspect);

    // A shader is begun when the group changes, a shader instance bound when it changes, and all of
    // it ended when a queue is done.
    const std::vector<std::string> expected = {
        "B begin", "B pass 0", "B bind BInstance",
        "B unbind BInstance", "B end pass", "B end",
        "A begin", "A pass 0", "A bind AInstance",
        "A unbind AInstance", "A end pass", "A end",
        "T begin", "T pass 0", "T bind TInstance",
        "T unbind TInstance", "T end pass", "T end",
        "A begin", "A pass 0", "A bind AInstance",
        "A unbind AInstance", "A end pass", "A end"};
    EXPECT_EQ(expected, ri.shaderLog);
}

TEST_F(VisibleTraversalTest, GivenCameraDrawsOnlyItsOwnRoot)
{
    SceneBuilder s("givenCamera");
    PShaderInstance* a = s.shader("A", 0x20000000u);
    PRootNode* first = s.root("first");
    s.camera(first, "firstCamera");
    s.drawn(first, "one", 0, 0, -5, a);
    PRootNode* second = s.root("second");
    PNode* holder = s.node(second, "NODE", "holder");
    PCameraNode* camera = s.camera(holder, "deepCamera");
    s.drawn(second, "two", 0, 0, -5, a);

    ShaderInterface ri;
    ASSERT_EQ(P_OK, renderUnlocked(s, &ri, 640, 480, camera));
    EXPECT_EQ((std::vector<std::string>{"two"}), s.draws);
    EXPECT_FLOAT_EQ(640.0f / 480.0f, camera->aspect);

    // A window without height (minimised) draws with the aspect the camera has.
    s.draws.clear();
    ASSERT_EQ(P_OK, renderUnlocked(s, &ri, 640, 0, camera));
    EXPECT_EQ((std::vector<std::string>{"two"}), s.draws);
    EXPECT_FLOAT_EQ(640.0f / 480.0f, camera->aspect);
}

TEST_F(VisibleTraversalTest, DisabledNodesQueueNothingButTheContextComesAndGoes)
{
    SceneBuilder s("disabled");
    PShaderInstance* a = s.shader("A", 0x20000000u);
    PRootNode* root = s.root("root");
    PCameraNode* camera = s.camera(root);
    s.drawn(root, "one", 0, 0, -5, a)->enabled = 0;
    s.drawn(root, "two", 0, 0, -6, a)->enabled = 0;

    ShaderInterface ri;
    EXPECT_EQ(P_OK, renderScene(&ri, root, camera, ALL_LAYERS, nullptr));
    EXPECT_TRUE(s.draws.empty());
    EXPECT_TRUE(ri.shaderLog.empty());
    EXPECT_EQ(1u, ri.count("createShaderContext"));
    EXPECT_EQ(1u, ri.count("destroyShaderContext"));
}

TEST_F(VisibleTraversalTest, StoppedSubtreeIsWalkedOnlyFromItsTop)
{
    SceneBuilder s("stopped");
    PShaderInstance* a = s.shader("A", 0x20000000u);
    PRootNode* root = s.root("root");
    PCameraNode* camera = s.camera(root);
    PRenderNode* top = s.drawn(root, "top", 0, 0, -5, a);
    top->stopTraversal = 1;
    s.drawn(top, "inside", 0, 0, -1, a);
    // Layers the groups' passes are not in are left out.
    s.drawn(root, "otherLayer", 0, 0, -7, s.shader("Other", 0x20000000u));

    ShaderInterface ri;
    ASSERT_EQ(P_OK, renderScene(&ri, root, camera, 1, nullptr));
    EXPECT_EQ((std::vector<std::string>{"top", "otherLayer"}), s.draws);

    s.draws.clear();
    ASSERT_EQ(P_OK, renderScene(&ri, top, camera, 1, nullptr));
    EXPECT_EQ((std::vector<std::string>{"top", "inside"}), s.draws);

    s.draws.clear();
    ASSERT_EQ(P_OK, renderScene(&ri, root, camera, 2, nullptr));   // no pass of layer 2
    EXPECT_TRUE(s.draws.empty());
}

// The culling walks: every node's box is tested before its visit, and the two walk orders.
TEST_F(VisibleTraversalTest, CullingWalksTestBoxesAndKeepTheirOrders)
{
    class LoggingWalk : public PVisibleTraversal {
    public:
        using PVisibleTraversal::PVisibleTraversal;
        void onNodeVisible(PNode* node, PTraversalContext*) override { visible.push_back(node->getName()); }
        std::vector<std::string> visible;
    };
    class LoggingNode : public PNode {
    public:
        LoggingNode(PDatabase* db, const char* name, std::vector<std::string>* log) : PNode(db, name), m_log(log) {}
        PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal*) override
        {
            m_log->push_back(getName());
            return context;
        }

    private:
        std::vector<std::string>* m_log;
    };

    SceneBuilder s("cullingWalks");
    std::vector<std::string> visits;
    auto make = [&](PNode* parent, const char* name, float x) {
        auto* node = new LoggingNode(s.db.get(), name, &visits);
        EXPECT_EQ(P_OK, s.db->addObject(node));
        node->localMatrix.identity();
        node->localMatrix.m[12] = x;
        node->localMatrix.m[14] = -5;
        node->boundsMin = PVector3{-0.5f, -0.5f, -0.5f};
        node->boundsMax = PVector3{0.5f, 0.5f, 0.5f};
        if (parent)
            SceneBuilder::appendChild(parent, node);
        return node;
    };
    // root
    // +- a
    // |  +- a1
    // |  +- a2 (far to the side: culled, but still visited)
    // +- b
    //    +- b1
    PNode* root = make(nullptr, "root", 0);
    PNode* a = make(root, "a", 0);
    make(a, "a1", 0);
    make(a, "a2", 1000);
    PNode* b = make(root, "b", 0);
    make(b, "b1", 0);
    PNode* holder = s.node(nullptr, "NODE", "holder");
    PCameraNode* camera = s.camera(holder);
    PNode::updateWorldMatrix(camera);
    camera->updateViewMatrices();
    for (const char* name : {"a1", "a2", "b1"})
        PNode::updateWorldMatrix(static_cast<PNode*>(s.db->findObject(name)));

    LoggingWalk subtree(camera);
    subtree.runSubtree(root, nullptr);
    // Every node lies 5 further down -z than its parent; only a2, far to the side, is out of view.
    EXPECT_EQ((std::vector<std::string>{"root", "a", "a1", "a2", "b", "b1"}), visits);
    EXPECT_EQ(std::vector<std::string>({"root", "a", "a1", "b", "b1"}), subtree.visible);

    visits.clear();
    LoggingWalk siblingsFirst(camera);
    siblingsFirst.runSiblingsFirst(root, nullptr);
    EXPECT_EQ((std::vector<std::string>{"root", "a", "b", "b1", "a1", "a2"}), visits);

    // With stopTraversal on a, the siblings-first walk stops there: b and every child are skipped.
    visits.clear();
    a->stopTraversal = 1;
    LoggingWalk stopped(camera);
    stopped.runSiblingsFirst(root, nullptr);
    EXPECT_EQ((std::vector<std::string>{"root", "a"}), visits);
}

TEST_F(VisibleTraversalTest, BatchesAlternateBetweenTheTwoBufferSets)
{
    setRenderInterfaceBuffers(true);
    DynamicScene scene(3, 64, -6);   // 16-bit indices

    ShaderInterface ri;
    ASSERT_EQ(P_OK, renderScene(&ri, scene.root, scene.camera, ALL_LAYERS, nullptr));
    EXPECT_EQ((std::vector<std::string>{"i0", "i1", "i2"}), scene.s.draws);
    // Each set holds max(largest, sum / 8): one instance. A batch is drawn from its set only after
    // the next one has been prepared into the other set.
    const std::vector<std::string> expected = {"buffers 64 6 0",
                                               "lock 0",
                                               "lock 1", "unlock 0", "draw",
                                               "lock 0", "unlock 1", "draw",
                                               "unlock 0", "draw",
                                               "buffers 0 0 0"};
    EXPECT_EQ(expected, bufferTrace(ri));
    for (const LoggingInstance* instance : scene.order) {
        EXPECT_NE(nullptr, instance->lastVertices) << instance->getName();
        EXPECT_NE(nullptr, instance->lastIndices) << instance->getName();
    }
}

// An interface that takes dynamic data directly gets each instance's data and its draw at once.
TEST_F(VisibleTraversalTest, DirectInterfaceTakesEachInstanceAtOnce)
{
    setRenderInterfaceBuffers(true);
    DynamicScene scene(3, 64, -6);
    ShaderInterface ri;
    ri.setFlagsWord(PRenderInterface::FLAG_DIRECT_DYNAMIC_DATA);
    ASSERT_EQ(P_OK, renderScene(&ri, scene.root, scene.camera, ALL_LAYERS, nullptr));
    EXPECT_EQ((std::vector<std::string>{"i0", "i1", "i2"}), scene.s.draws);
    const std::vector<std::string> expected = {"buffers 64 6 0",
                                               "lock 0", "begin", "end", "draw", "unlock 0",
                                               "lock 1", "begin", "end", "draw", "unlock 1",
                                               "lock 0", "begin", "end", "draw", "unlock 0",
                                               "buffers 0 0 0"};
    EXPECT_EQ(expected, bufferTrace(ri));
}

TEST_F(VisibleTraversalTest, InstancesOfOneBatchGetConsecutiveSpace)
{
    setRenderInterfaceBuffers(true);
    DynamicScene scene(16, 64, 6);   // 32-bit indices
    const std::vector<LoggingInstance*>& order = scene.order;

    ShaderInterface ri;
    ASSERT_EQ(P_OK, renderScene(&ri, scene.root, scene.camera, ALL_LAYERS, nullptr));
    EXPECT_EQ(16u, scene.s.draws.size());
    EXPECT_EQ(8u, ri.count("lockDynamicBuffers"));
    EXPECT_EQ(8u, ri.count("unlockDynamicBuffers"));
    const auto buffers = ri.callsNamed("createDynamicBuffers");
    ASSERT_EQ(2u, buffers.size());
    EXPECT_EQ(128, buffers[0].integer(0));
    EXPECT_EQ(0, buffers[0].integer(1));
    EXPECT_EQ(12, buffers[0].integer(2));
    for (size_t i = 0; i < order.size(); i += 2) {
        const auto* first = static_cast<const char*>(order[i]->lastVertices);
        EXPECT_EQ(first + 64, order[i + 1]->lastVertices) << i;
        EXPECT_EQ(static_cast<const char*>(order[i]->lastIndices) + 24, order[i + 1]->lastIndices) << i;
    }
}

// An instance that does not fit a fresh set, or whose preparation fails there, is left out and the
// queue still finishes.
TEST_F(VisibleTraversalTest, InstancesThatCanNeverEnterABatchAreSkipped)
{
    struct Case {
        const char* what;
        bool interfaceBuffers;
        uint32_t badVertexBytes;
        bool badFails;
    };
    const Case cases[] = {
        {"larger than a whole buffer set", true, 16777216u + 64u, false},
        {"preparation keeps failing", true, 64, true},
        {"larger than half the instance buffer", false, 600, false},
        {"preparation fails in the instance buffer", false, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setRenderInterfaceBuffers(c.interfaceBuffers);
        if (!c.interfaceBuffers) {
            ASSERT_EQ(P_OK, setRenderInstanceBuffer(1024, nullptr));
        }
        SceneBuilder s("skipped");
        PShaderInstance* a = s.shader("A", 0x20000000u);
        PRootNode* root = s.root("root");
        PCameraNode* camera = s.camera(root);
        s.drawn(root, "before", 0, 0, -5, a);
        s.drawn(root, "bad", 0, 0, -6, a);
        s.drawn(root, "after", 0, 0, -7, a);
        for (const char* name : {"before", "after"}) {
            s.instances[name]->dynamicVertexBytes = 64;
            s.instances[name]->dynamicIndexCount = -6;
        }
        s.instances["bad"]->dynamicVertexBytes = c.badVertexBytes;
        s.instances["bad"]->failPreparation = c.badFails;

        ShaderInterface ri;
        EXPECT_EQ(P_OK, renderScene(&ri, root, camera, ALL_LAYERS, nullptr));
        EXPECT_EQ((std::vector<std::string>{"before", "after"}), s.draws);
        // A failing preparation is tried at most twice: once more in a fresh batch.
        EXPECT_LE(s.instances["bad"]->preparations, 2u);
        EXPECT_EQ(ri.count("lockDynamicBuffers"), ri.count("unlockDynamicBuffers"));
        if (!c.interfaceBuffers) {
            EXPECT_EQ(0u, ri.count("lockDynamicBuffers"));
            ASSERT_EQ(P_OK, setRenderInstanceBuffer(0, nullptr));
        }
    }
}

TEST_F(VisibleTraversalTest, RenderInstanceDrawsAtOnceAndReportsFailures)
{
    SceneBuilder s("single");
    PShaderInstance* a = s.shader("A", 0x20000000u);
    LoggingInstance* instance = s.instance("single", a);
    ShaderInterface ri;

    ASSERT_EQ(P_OK, renderInstance(instance, &ri, nullptr, ALL_LAYERS, nullptr));
    EXPECT_EQ((std::vector<std::string>{"single"}), s.draws);
    EXPECT_EQ((std::vector<std::string>{"A begin", "A pass 0", "A bind AInstance", "A unbind AInstance",
                                        "A end pass", "A end"}),
              ri.shaderLog);

    // Another shader instance given for the draw is the one bound.
    ri.shaderLog.clear();
    PShaderInstance* other = s.shader("B", 0x10000000u);
    ASSERT_EQ(P_OK, renderInstance(instance, &ri, nullptr, ALL_LAYERS, other));
    EXPECT_EQ("B bind BInstance", ri.shaderLog.at(2));

    LoggingInstance* bare = s.instance("bare", nullptr);
    EXPECT_EQ(P_ERR_INSUFFICIENT_INFORMATION, renderInstance(bare, &ri, nullptr, ALL_LAYERS, nullptr));

    ri.refuseShaders = true;
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, renderInstance(instance, &ri, nullptr, ALL_LAYERS, nullptr));
    ri.refuseShaders = false;

    ri.setResult("createShaderContext", 0);
    EXPECT_EQ(P_ERR_OUT_OF_MEMORY, renderInstance(instance, &ri, nullptr, ALL_LAYERS, nullptr));
    ri.setResult("createShaderContext", 1);

    instance->failRender = true;
    const size_t destroyed = ri.count("destroyShaderContext");
    EXPECT_EQ(P_ERR_SYSTEM, renderInstance(instance, &ri, nullptr, ALL_LAYERS, nullptr));
    EXPECT_EQ(destroyed + 1, ri.count("destroyShaderContext"));
    EXPECT_EQ("A end", ri.shaderLog.back());
}

TEST_F(VisibleTraversalTest, FailureCodes)
{
    SceneBuilder s("codes");
    PShaderInstance* a = s.shader("A", 0x20000000u);
    PRootNode* root = s.root("root");
    PCameraNode* camera = s.camera(root);
    s.drawn(root, "one", 0, 0, -5, a);
    ShaderInterface ri;

    EXPECT_EQ(P_ERR_NULL_POINTER, renderScene(&ri, nullptr, camera, ALL_LAYERS, nullptr));
    EXPECT_EQ(P_ERR_NULL_POINTER, renderSceneFromCells(&ri, nullptr, camera, ALL_LAYERS, nullptr));
    EXPECT_EQ(P_ERR_RESOURCE, renderDatabase(0x7ffffff0u, &ri, 640, 480, ALL_LAYERS, nullptr, nullptr));

    SceneBuilder elsewhere("elsewhere");
    PCameraNode* foreign = elsewhere.camera(elsewhere.root("foreignRoot"));
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, renderUnlocked(s, &ri, 640, 480, foreign));

    // Without a shader context nothing is drawn; the context is asked for once.
    ri.setResult("createShaderContext", 0);
    EXPECT_EQ(P_ERR_OUT_OF_MEMORY, renderScene(&ri, root, camera, ALL_LAYERS, nullptr));
    ri.setResult("createShaderContext", 1);
    EXPECT_TRUE(s.draws.empty());

    // Without dynamic data an instance whose evaluation cannot be prepared ends the queue.
    s.instances["one"]->failPreparation = true;
    const size_t destroyed = ri.count("destroyShaderContext");
    EXPECT_EQ(P_ERR_RESOURCE, renderScene(&ri, root, camera, ALL_LAYERS, nullptr));
    EXPECT_EQ(destroyed + 1, ri.count("destroyShaderContext"));
    s.instances["one"]->failPreparation = false;

    // While a link of the database waits for its target, nothing is drawn.
    PNode* waiting = nullptr;
    PLinkProxy<PNode> waitingProxy(&waiting);
    ASSERT_EQ(P_OK, PLinkProxyBase::setLinkReference(root, "#notThereYet", waitingProxy));
    EXPECT_EQ(P_ERR_NOT_INITIALIZED, renderUnlocked(s, &ri, 640, 480));
    PLinkProxyBase::clearLink(root, waitingProxy);
    EXPECT_TRUE(s.draws.empty());
}

// Evaluations run on four workers, one batch while the previous one is drawn; every instance is drawn
// after its own evaluation wrote its data, frame after frame.
TEST_F(VisibleTraversalTest, EvaluationOnWorkersIsDoneBeforeEachDraw)
{
    setRenderInterfaceBuffers(true);
    PThreadPoolQueued pool(4, PThreadPoolQueued::DEFAULT_LIST_CAPACITY);
    ASSERT_EQ(P_OK, pool.startThreads(PThreadPoolQueued::DEFAULT_SCRATCH_BYTES, 0));
    ASSERT_EQ(P_OK, initModifierJobs(&pool));
    {
        SceneBuilder s("pooled");
        PShaderInstance* a = s.shader("A", 0x20000000u);
        PRootNode* root = s.root("root");
        PCameraNode* camera = s.camera(root);
        std::vector<PooledInstance*> pooled;
        for (uint32_t i = 0; i < 40; ++i) {
            const std::string name = "p" + std::to_string(i);
            auto* instance = new PooledInstance(s.db.get(), name.c_str(), i + 1, &s.draws);
            ASSERT_EQ(P_OK, s.db->addObject(instance));
            ASSERT_EQ(P_OK, instance->setShaderInstance(a, 0));
            instance->dynamicVertexBytes = 64;
            instance->dynamicIndexCount = -6;
            PRenderNode* node = s.node<PRenderNode>(root, "RENDERNODE", (name + "Node").c_str(), 0, 0, -5.0f - float(i));
            ASSERT_EQ(P_OK, node->addRenderInstance(instance));
            pooled.push_back(instance);
        }
        ShaderInterface ri;
        for (int frame = 0; frame < 3; ++frame) {
            s.draws.clear();
            ASSERT_EQ(P_OK, renderScene(&ri, root, camera, ALL_LAYERS, nullptr));
            EXPECT_EQ(40u, s.draws.size());
        }
        // Five instances per set (max(64, 40 * 64 / 8) bytes): eight batches a frame.
        EXPECT_EQ(3u * 8u, ri.count("lockDynamicBuffers"));
        for (const PooledInstance* instance : pooled)
            EXPECT_EQ(0u, instance->wrongData) << instance->getName();
    }
    terminateModifierJobs();
}
