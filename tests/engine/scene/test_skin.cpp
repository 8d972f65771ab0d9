// Skin nodes, skeletons and joints: the joint palette and bounds of a two-joint skin worked out by
// hand, the link checks after loading, the file form, and the sibling order joints and skins keep.
#include "test_node_support.h"

#include <cmath>

#include "engine/scene/PJointNode.h"
#include "engine/scene/PSkeleton.h"
#include "engine/scene/PSkinNode.h"
#include "engine/scene/PTraversal.h"

using namespace ZEMA;
using SceneTest::ScratchDatabase;
using SceneTest::transformXml;

using SkinTest = SceneTest::SceneGraphTest;

namespace {

void translate(PNode* node, float x, float y, float z)
{
    node->localMatrix.identity();
    node->localMatrix.m[12] = x;
    node->localMatrix.m[13] = y;
    node->localMatrix.m[14] = z;
}

void expectPoint(const PVector3& v, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

} // namespace

TEST_F(SkinTest, PaletteAndBoundsOfTwoJoints)
{
    ScratchDatabase db("skin");
    PNode* root = db.create<PNode>("NODE", "root");
    PSkinNode* skin = db.create<PSkinNode>("SKINNODE", "skin");
    PJointNode* j0 = db.create<PJointNode>("JOINTNODE", "j0");
    PJointNode* j1 = db.create<PJointNode>("JOINTNODE", "j1");
    ASSERT_EQ(P_OK, PNode::addChild(root, skin));
    ASSERT_EQ(P_OK, PNode::addChild(root, j0));
    ASSERT_EQ(P_OK, PNode::addChild(root, j1));
    // Joints go to the front of the siblings, the skin to the end.
    EXPECT_EQ(root->getLastChild(), skin);
    EXPECT_EQ(root->firstChild, j1);

    // The skin sits at x = 1. Joint 0 is a single point at (0, 2, 0); joint 1 is the unit cube,
    // turned a quarter about z and placed at x = 3.
    translate(skin, 1, 0, 0);
    translate(j0, 0, 2, 0);
    j1->localMatrix.rotationZ(1.5707963705062866f);
    j1->localMatrix.m[12] = 3;
    j1->boundsMax = PVector3{1, 1, 1};

    ASSERT_EQ(P_OK, skin->setJointCount(2));
    ASSERT_EQ(P_OK, skin->setJoint(0, j0));
    ASSERT_EQ(P_OK, skin->setJoint(1, j1));
    PNode::updateWorldMatrix(skin);
    skin->traversalStamp = newTraversalStamp();
    skin->updateJoints();

    // Joint world matrices were brought up to date for the skin's stamp.
    EXPECT_FLOAT_EQ(j1->worldMatrix.m[12], 3.0f);
    EXPECT_FLOAT_EQ(skin->inverseWorldMatrix.m[12], -1.0f);

    // Palette entry 0: translation (-1, 2, 0); entry 1: the quarter turn, then (2, 0, 0).
    const PMatrix4* palette = skin->jointPalette();
    expectPoint(palette[0].transformPoint(PVector3{0, 0, 0}), -1, 2, 0, "joint 0 origin");
    expectPoint(palette[1].transformPoint(PVector3{0, 0, 0}), 2, 0, 0, "joint 1 origin");
    expectPoint(palette[1].transformPoint(PVector3{1, 0, 0}), 2, 1, 0, "joint 1 x axis");

    // Joint 0 contributes its origin (-1, 2, 0); joint 1's cube covers x 1..2, y 0..1, z 0..1.
    expectPoint(skin->boundsMin, -1, 0, 0, "minimum");
    expectPoint(skin->boundsMax, 2, 2, 1, "maximum");

    // A joint left empty keeps its palette entry and adds nothing to the box.
    const PMatrix4 kept = palette[1];
    ASSERT_EQ(P_OK, skin->setJoint(1, nullptr));
    translate(j0, 0, 5, 0);
    skin->traversalStamp = newTraversalStamp();
    skin->updateJoints();
    EXPECT_EQ(0, std::memcmp(&kept, &palette[1], sizeof kept));
    expectPoint(skin->boundsMin, -1, 5, 0, "single joint");
    expectPoint(skin->boundsMax, -1, 5, 0, "single joint");

    // A new joint count empties every joint link.
    ASSERT_EQ(P_OK, skin->setJointCount(3));
    EXPECT_EQ(nullptr, skin->getJoint(0));
    EXPECT_EQ(3u, skin->jointCount());

    // A count beyond any skeleton is refused and changes nothing: joints and palette stay in step.
    const PMatrix4* before = skin->jointPalette();
    EXPECT_EQ(P_ERR_OUT_OF_RANGE, skin->setJointCount(PSkinNode::MAX_JOINTS + 1));
    EXPECT_EQ(P_ERR_OUT_OF_RANGE, skin->setJointCount(0xFFFFFFFFu));
    EXPECT_EQ(3u, skin->jointCount());
    EXPECT_EQ(before, skin->jointPalette());
}

TEST_F(SkinTest, LinksMustMatchTheSkeleton)
{
    ScratchDatabase db("skinLinks");
    PSkeleton* three = db.create<PSkeleton>("SKELETON", "three");
    ASSERT_EQ(P_OK, three->setMatrixCount(3));
    PSkeleton* two = db.create<PSkeleton>("SKELETON", "two");
    ASSERT_EQ(P_OK, two->setMatrixCount(2));
    struct Case {
        uint32_t joints;
        PSkeleton* skeleton;
        PResult expected;
    };
    const Case cases[] = {
        {2, three, P_ERR_LINK_MODIFIED},
        {2, two, P_OK},
        {0, nullptr, P_OK},
        {1, nullptr, P_ERR_LINK_MODIFIED},
    };
    PSkinNode* skin = db.create<PSkinNode>("SKINNODE", "skin");
    for (const Case& c : cases) {
        ASSERT_EQ(P_OK, skin->setJointCount(c.joints));
        ASSERT_EQ(P_OK, skin->setSkeleton(c.skeleton));
        EXPECT_EQ(c.expected, skin->onLinksResolved()) << c.joints << " joints";
    }
}

TEST_F(SkinTest, SkeletonGrowsWithIdentities)
{
    ScratchDatabase db("skeleton");
    PSkeleton* skeleton = db.create<PSkeleton>("SKELETON", "sk");
    ASSERT_EQ(P_OK, skeleton->setMatrixCount(1));
    skeleton->matrices()[0].m[12] = 7;
    ASSERT_EQ(P_OK, skeleton->setMatrixCount(3));
    EXPECT_EQ(7.0f, skeleton->matrices()[0].m[12]);
    PMatrix4 identity;
    identity.identity();
    EXPECT_EQ(0, std::memcmp(&identity, &skeleton->matrices()[1], sizeof identity));
    EXPECT_EQ(0, std::memcmp(&identity, &skeleton->matrices()[2], sizeof identity));
    ASSERT_EQ(P_OK, skeleton->setMatrixCount(1));
    EXPECT_EQ(7.0f, skeleton->matrices()[0].m[12]);
}

TEST_F(SkinTest, FileFormRoundTrip)
{
    ScratchDatabase db("skinFile");
    const std::string matrix = "<INVERSEBINDMATRIX>1 0 0 0 0 1 0 0 0 0 1 0 4 5 6 1 </INVERSEBINDMATRIX>";
    const std::string text = SceneTest::xmlDocument(
        "<SKELETON matrixCount=\"3\" id=\"sk\">" + matrix + matrix + matrix + "</SKELETON>\n"
        "<NODE id=\"root\">" + transformXml(0, 0, 0) +
        "<JOINTNODE id=\"a\">" + transformXml(1, 0, 0) + "</JOINTNODE>"
        "<JOINTNODE id=\"b\">" + transformXml(2, 0, 0) + "</JOINTNODE>"
        "<SKINNODE jointCount=\"2\" skeleton=\"#sk\" updateBounds=\"0\" id=\"skin\">" + transformXml(0, 0, 0) +
        "<SKINJOINT joint=\"#a\"/><SKINJOINT joint=\"#b\"/></SKINNODE></NODE>\n");
    // Two joints against three matrices: the file loads; the check after resolving its links fails.
    SceneTest::readScene(db.get(), text);

    auto* skin = static_cast<PSkinNode*>(db->findObject("skin"));
    ASSERT_NE(nullptr, skin);
    EXPECT_TRUE(skin->updateBounds);   // the attribute's value is not taken
    EXPECT_EQ(db->findObject("a"), skin->getJoint(0));
    EXPECT_EQ(db->findObject("b"), skin->getJoint(1));
    ASSERT_NE(nullptr, skin->getSkeleton());
    EXPECT_EQ(6.0f, skin->getSkeleton()->matrices()[2].m[14]);
    EXPECT_EQ(P_ERR_LINK_MODIFIED, skin->onLinksResolved());

    skin->updateBounds = false;
    const std::string written = SceneTest::writeXml(db.get(), {db->findObject("root"), skin->getSkeleton()});
    EXPECT_NE(std::string::npos, written.find("updateBounds=\"0\""));
    EXPECT_NE(std::string::npos, written.find("<SKINJOINT joint=\"#a\""));
    EXPECT_NE(std::string::npos, written.find("matrixCount=\"3\""));

    ScratchDatabase again("skinFileAgain");
    SceneTest::readScene(again.get(), written);
    auto* copy = static_cast<PSkinNode*>(again->findObject("skin"));
    ASSERT_NE(nullptr, copy);
    EXPECT_TRUE(copy->updateBounds);
    EXPECT_EQ(again->findObject("b"), copy->getJoint(1));

    // A joint count no skeleton can have is refused before anything is allocated for it.
    ScratchDatabase huge("skinHuge");
    EXPECT_EQ(P_ERR_OUT_OF_RANGE,
              SceneTest::readScene(huge.get(), SceneTest::xmlDocument("<SKINNODE jointCount=\"2147483647\" "
                                                                       "skeleton=\"#sk\" id=\"s\">" +
                                                                       transformXml(0, 0, 0) + "</SKINNODE>")));

    // Missing required attributes are refused.
    ScratchDatabase broken("skinBroken");
    EXPECT_EQ(P_ERR_CORRUPT_DATA,
              SceneTest::readScene(broken.get(), SceneTest::xmlDocument("<SKINNODE skeleton=\"#sk\" id=\"s\">" +
                                                                         transformXml(0, 0, 0) + "</SKINNODE>")));
    EXPECT_EQ(P_ERR_CORRUPT_DATA,
              SceneTest::readScene(broken.get(), SceneTest::xmlDocument("<SKELETON id=\"k\"></SKELETON>")));
}

TEST_F(SkinTest, CloneKeepsJointsAndDropsAMismatchedSkeleton)
{
    ScratchDatabase db("skinClone");
    PNode* root = db.create<PNode>("NODE", "root");
    PJointNode* joint = db.create<PJointNode>("JOINTNODE", "joint");
    PSkinNode* skin = db.create<PSkinNode>("SKINNODE", "skin");
    PSkeleton* skeleton = db.create<PSkeleton>("SKELETON", "sk");
    ASSERT_EQ(P_OK, skeleton->setMatrixCount(2));
    ASSERT_EQ(P_OK, PNode::addChild(root, joint));
    ASSERT_EQ(P_OK, PNode::addChild(root, skin));
    ASSERT_EQ(P_OK, skin->setJointCount(1));
    ASSERT_EQ(P_OK, skin->setJoint(0, joint));
    ASSERT_EQ(P_OK, skin->setSkeleton(skeleton));

    PResult result = P_OK;
    auto* copy = static_cast<PNode*>(root->clone(nullptr, &result));
    ASSERT_NE(nullptr, copy);
    auto* skinCopy = static_cast<PSkinNode*>(copy->getLastChild());
    ASSERT_TRUE(skinCopy->isA(&PSkinNode::s_typeRecord));
    // The joint inside the cloned tree is the clone's own; the skeleton does not fit one joint.
    EXPECT_EQ(copy->firstChild, skinCopy->getJoint(0));
    EXPECT_NE(joint, skinCopy->getJoint(0));
    EXPECT_EQ(nullptr, skinCopy->getSkeleton());
}
