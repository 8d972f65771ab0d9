// A scene file with a camera, lights and light-influence nodes, read and walked: world matrices,
// the camera's projection and view, and the light set each subtree is lit with, all worked out by
// hand.
#include "test_node_support.h"

#include <map>
#include <string>
#include <vector>

#include "engine/scene/PCameraNode.h"
#include "engine/scene/PLightNode.h"
#include "engine/scene/PRootNode.h"
#include "engine/scene/PTraversal.h"

using namespace ZEMA;
using SceneTest::ScratchDatabase;
using SceneTest::transformXml;

using NodeScene = SceneTest::SceneGraphTest;

namespace {

// Brings world matrices up to date the way a render walk does and records, per node, the names of
// the lights in the context the node is reached with.
class LightRecorder : public PTraversal {
public:
    int32_t preVisit(PNode* node, PTraversalContext* context) override
    {
        if (node->traversalStamp != stamp) {
            node->traversalStamp = stamp;
            node->updateWorldFromParent();
        }
        std::vector<std::string> names;
        for (uint32_t i = 0; context && i < context->lightCount; ++i)
            names.push_back(context->lights[i]->getName());
        lights[node->getName()] = names;
        return CONTINUE;
    }
    std::map<std::string, std::vector<std::string>> lights;
};

const char* const LIGHT = " color=\"1 1 1 1\"";

std::string scene()
{
    // The camera: turned a quarter about y (its -z axis now points along -x) and placed at x 10.
    const std::string cameraTransform =
        "<TRANSFORM>0 0 -1 0 0 1 0 0 1 0 0 0 10 0 0 1 </TRANSFORM><BOUNDINGBOX>0 0 0 0 0 0 </BOUNDINGBOX>";
    return SceneTest::xmlDocument(
        "<ROOTNODE id=\"root\">" + transformXml(0, 0, 0) +
        "<NODE id=\"rig\">" + transformXml(0, 2, 0) +
        "<CAMERANODE isPerspective=\"1\" nearPlane=\"1\" farPlane=\"11\" FOV=\"90\" aspect=\"2\" id=\"cam\">" +
        cameraTransform + "</CAMERANODE></NODE>\n"
        "<NODE id=\"lamps\">" + transformXml(5, 0, 0) +
        "<LIGHTNODE type=\"point\"" + LIGHT + " id=\"red\">" + transformXml(0, 3, 0) + "</LIGHTNODE>"
        "<LIGHTNODE type=\"directional\"" + LIGHT + " isEnabled=\"0\" id=\"off\">" + transformXml(0, 0, 0) +
        "</LIGHTNODE></NODE>\n"
        "<LIGHTINFLUENCENODE lightCount=\"1\" behavior=\"Subtract\" id=\"shade\">" + transformXml(0, 0, -4) +
        "<NODE id=\"shadedLeaf\">" + transformXml(1, 1, 1) + "</NODE>"
        "<LIGHTINFLUENCE influence=\"#red\"/></LIGHTINFLUENCENODE>\n"
        "<LIGHTINFLUENCENODE lightCount=\"1\" behavior=\"Add\" id=\"glow\">" + transformXml(0, 0, 0) +
        "<NODE id=\"glowLeaf\">" + transformXml(0, 0, 0) + "</NODE>"
        "<LIGHTINFLUENCE influence=\"#spot\"/></LIGHTINFLUENCENODE>\n"
        "<LIGHTNODE type=\"ambient\"" + LIGHT + " id=\"amb\">" + transformXml(0, 0, 0) + "</LIGHTNODE>\n"
        "</ROOTNODE>\n"
        "<LIGHTNODE type=\"spot\"" + LIGHT + " id=\"spot\">" + transformXml(0, 0, 7) + "</LIGHTNODE>\n");
}

void expectTranslation(const PMatrix4& m, float x, float y, float z)
{
    EXPECT_NEAR(x, m.at(0, 3), 1e-5f);
    EXPECT_NEAR(y, m.at(1, 3), 1e-5f);
    EXPECT_NEAR(z, m.at(2, 3), 1e-5f);
}

} // namespace

TEST_F(NodeScene, CameraLightsAndInfluencesWorkedByHand)
{
    ScratchDatabase db("sceneFile");
    ASSERT_EQ(P_OK, SceneTest::readXml(db.get(), scene()));
    auto* root = static_cast<PRootNode*>(db->findObject("root"));
    auto* camera = static_cast<PCameraNode*>(db->findObject("cam"));
    ASSERT_TRUE(root && camera);
    EXPECT_EQ(root, db->firstUpdateNode());

    // Children were read in file order and inserted at the front; the root walks them in list
    // order, parent before children, so it lists amb, then off and red (also reversed).
    std::vector<PLightNode*> listed(root->lightCount());
    root->getLights(listed.data(), static_cast<uint32_t>(listed.size()));
    ASSERT_EQ(3u, listed.size());
    EXPECT_STREQ("amb", listed[0]->getName());
    EXPECT_STREQ("off", listed[1]->getName());
    EXPECT_STREQ("red", listed[2]->getName());

    LightRecorder walk;
    ASSERT_EQ(1, walk.traverse(root, PTraversalContext::createDefault()));
    using Names = std::vector<std::string>;
    EXPECT_EQ(Names{}, walk.lights["root"]);
    EXPECT_EQ((Names{"amb", "red"}), walk.lights["lamps"]);        // the disabled light is left out
    EXPECT_EQ((Names{"amb", "red"}), walk.lights["shade"]);        // its own context is the inherited one
    EXPECT_EQ((Names{"amb"}), walk.lights["shadedLeaf"]);          // Subtract red
    EXPECT_EQ((Names{"amb", "red", "spot"}), walk.lights["glowLeaf"]);   // Add a light from outside

    // World matrices.
    expectTranslation(static_cast<PNode*>(db->findObject("red"))->worldMatrix, 5, 3, 0);
    auto* leaf = static_cast<PNode*>(db->findObject("shadedLeaf"));
    expectTranslation(leaf->worldMatrix, 1, 1, -3);
    expectTranslation(leaf->inverseWorldMatrix, -1, -1, 3);
    expectTranslation(static_cast<PNode*>(db->findObject("spot"))->worldMatrix, 0, 0, 7);
    expectTranslation(camera->worldMatrix, 10, 2, 0);
    EXPECT_NEAR(1.0f, camera->worldMatrix.at(0, 2), 1e-6f);   // its z axis is +x: it looks along -x

    // Projection: f = cot(45 degrees) = 1; A = (1 + 11) / (1 - 11), B = 2 * 1 * 11 / (1 - 11).
    const PMatrix4& p = camera->projectionMatrix;
    EXPECT_NEAR(0.5f, p.at(0, 0), 1e-6f);
    EXPECT_NEAR(1.0f, p.at(1, 1), 1e-6f);
    EXPECT_NEAR(-1.2f, p.at(2, 2), 1e-6f);
    EXPECT_NEAR(-2.2f, p.at(2, 3), 1e-6f);
    EXPECT_EQ(-1.0f, p.at(3, 2));
    EXPECT_EQ(0.0f, p.at(3, 3));

    // The point (0, 2, 0) lies 10 in front of the camera: view (0, 0, -10), depth (12 - 2.2) / 10.
    camera->updateViewMatrices();
    const PVector3 inView = camera->viewMatrix.transformPoint({0, 2, 0});
    EXPECT_NEAR(0.0f, inView.x, 1e-5f);
    EXPECT_NEAR(0.0f, inView.y, 1e-5f);
    EXPECT_NEAR(-10.0f, inView.z, 1e-5f);
    EXPECT_NEAR(0.98f, camera->computeDepth({0, 2, 0}), 1e-5f);
    // A point 2 to the camera's right (world -z) at that depth lands at x = 2 * 0.5 / 10.
    const PVector4 clip = camera->viewProjectionMatrix.transformPoint4({0, 2, -2});
    EXPECT_NEAR(0.1f, clip.x / clip.w, 1e-5f);
}
