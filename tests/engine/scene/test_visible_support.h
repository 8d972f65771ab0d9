// Shared pieces of the render-walk tests: a compiled shader that logs what the renderer asks of it, a
// recording render interface that hands out one such shader per shader group, a render instance
// that logs its draws and its evaluation, and a small scene builder (camera at the origin looking
// down -z, render nodes with boxes, groups with priorities).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/materials/PRenderInstance.h"
#include "engine/materials/PShader.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PRenderNode.h"
#include "engine/scene/PRenderScene.h"
#include "engine/scene/PRootNode.h"
#include "tests/engine/scene/test_node_support.h"
#include "tests/fixtures/RecordingRenderInterface.h"

namespace VisibleTest {

using namespace ZEMA;
using SceneTest::ScratchDatabase;

// Logs "<shader> <call> [<object>]" lines into a shared log.
class LoggingShader : public PShaderInterface {
public:
    LoggingShader(std::string name, std::vector<std::string>* log, uint32_t passes = 1)
        : m_name(std::move(name)), m_log(log), m_passes(passes) {}

    uint32_t beginShader(PShaderContext*, uint32_t) override { note("begin"); return m_passes; }
    bool isPassEnabled(PShaderContext*, uint32_t pass) override { return pass < m_passes; }
    bool beginPass(PShaderContext*, uint32_t pass) override { note("pass " + std::to_string(pass)); return true; }
    void bindShaderInstance(PShaderContext*, PShaderInstance* si) override { note("bind", si); }
    bool bindAutomaticParameters(PShaderContext*, PRenderInstance*) override { return true; }
    bool bindRenderInstance(PShaderContext*, PRenderInstance*) override { return true; }
    bool unbindRenderInstance(PShaderContext*, PRenderInstance*) override { return true; }
    bool isPassActive(PShaderContext*, PRenderInstance*) override { return true; }
    void finishShaderInstance(PShaderContext*, PShaderInstance* si) override { note("unbind", si); }
    void endPass(PShaderContext*, uint32_t) override { note("end pass"); }
    void endShader(PShaderContext*) override { note("end"); }

private:
    void note(const std::string& what, const PObject* object = nullptr)
    {
        if (m_log)
            m_log->push_back(m_name + " " + what + (object ? std::string(" ") + object->getName() : ""));
    }
    std::string m_name;
    std::vector<std::string>* m_log;
    uint32_t m_passes;
};

// One logging shader per shader group, named after the group.
class ShaderInterface : public Testing::RecordingRenderInterface {
public:
    PShaderInterface* createShader(PShaderGroup* group) override
    {
        RecordingRenderInterface::createShader(group);
        if (refuseShaders || !group)
            return nullptr;
        auto& shader = m_shaders[group];
        if (!shader)
            shader = std::make_unique<LoggingShader>(group->getName(), &shaderLog);
        return shader.get();
    }
    std::vector<std::string> shaderLog;
    bool refuseShaders = false;

private:
    std::map<PShaderGroup*, std::unique_ptr<LoggingShader>> m_shaders;
};

// A render instance that logs its name when drawn and records where it was told to put its data.
class LoggingInstance : public PRenderInstance {
public:
    LoggingInstance(PDatabase* database, const char* name, std::vector<std::string>* log)
        : PRenderInstance(database, name), m_log(log) {}

    bool prepareEvaluation(PCameraNode*, void* vertices, void* indices) override
    {
        ++preparations;
        lastVertices = vertices;
        lastIndices = indices;
        return !failPreparation;
    }
    bool isEvaluationDone() override { return true; }
    bool render(PRenderInterface* renderInterface) override
    {
        if (m_log)
            m_log->push_back(getName());
        renderInterface->drawArrays(P_PRIMITIVE_TRIANGLES, 0, 3);
        return !failRender;
    }

    bool failPreparation = false;
    bool failRender = false;
    uint32_t preparations = 0;
    void* lastVertices = nullptr;
    void* lastIndices = nullptr;

private:
    std::vector<std::string>* m_log;
};

// Builds scenes in one scratch database. The database keeps its write lock while the builder lives,
// except around renderDatabase (see unlocked()).
class SceneBuilder {
public:
    explicit SceneBuilder(const char* name) : db(name) {}

    PRootNode* root(const char* name)
    {
        auto* node = db.create<PRootNode>("ROOTNODE", name);
        db->registerUpdateNode(node);
        return node;
    }
    PCameraNode* camera(PNode* parent, const char* name = "camera")
    {
        auto* node = db.create<PCameraNode>("CAMERANODE", name);
        PNode::addChild(parent, node);
        return node;
    }
    template <class T = PNode>
    T* node(PNode* parent, const char* element, const char* name, float x = 0, float y = 0, float z = 0)
    {
        auto* node = db.create<T>(element, name);
        node->localMatrix.identity();
        node->localMatrix.m[12] = x;
        node->localMatrix.m[13] = y;
        node->localMatrix.m[14] = z;
        if (parent)
            appendChild(parent, node);
        return node;
    }
    // A render node with a unit box around its origin and one logging instance of the shader.
    PRenderNode* drawn(PNode* parent, const char* name, float x, float y, float z, PShaderInstance* shader)
    {
        auto* n = node<PRenderNode>(parent, "RENDERNODE", (std::string(name) + "Node").c_str(), x, y, z);
        n->boundsMin = PVector3{-0.5f, -0.5f, -0.5f};
        n->boundsMax = PVector3{0.5f, 0.5f, 0.5f};
        EXPECT_EQ(P_OK, n->addRenderInstance(instance(name, shader)));
        return n;
    }
    LoggingInstance* instance(const char* name, PShaderInstance* shader)
    {
        auto* ri = new LoggingInstance(db.get(), name, &draws);
        EXPECT_EQ(P_OK, db->addObject(ri));
        EXPECT_EQ(P_OK, ri->setShaderInstance(shader, 0));
        instances[name] = ri;
        return ri;
    }
    // A group with one pass and the given sort priority, and one instance of it.
    PShaderInstance* shader(const char* name, uint32_t priority, bool transparent = false)
    {
        PResult result = P_OK;
        PShaderGroup* group = PShaderGroup::createNew(db.get(), name, &result);
        EXPECT_EQ(P_OK, result);
        EXPECT_EQ(P_OK, group->setPassCount(1));
        group->defaultRenderSortPriority = priority;
        group->instancesRequireSorting = transparent;
        auto* si = db.create<PShaderInstance>("SHADERINSTANCE", (std::string(name) + "Instance").c_str());
        EXPECT_EQ(P_OK, si->setShaderGroup(group));
        return si;
    }
    // Children keep the order they are added in.
    static void appendChild(PNode* parent, PNode* child)
    {
        PNode* last = parent->getLastChild();
        EXPECT_EQ(P_OK, last ? PNode::insertChildAfter(parent, last, child) : PNode::addChild(parent, child));
    }

    ScratchDatabase db;
    std::vector<std::string> draws;
    std::map<std::string, LoggingInstance*> instances;
};

class VisibleTraversalTest : public SceneTest::SceneGraphTest {
protected:
    void SetUp() override
    {
        SceneTest::SceneGraphTest::SetUp();
        m_buffers = getRenderInterfaceBuffers();
    }
    void TearDown() override { setRenderInterfaceBuffers(m_buffers); }

private:
    bool m_buffers = false;
};

} // namespace VisibleTest
