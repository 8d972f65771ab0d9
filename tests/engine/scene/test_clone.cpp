// Cloning node trees: the clone keeps the source's order and settings, its links inside the tree
// point at the clones, links out of it at the original targets, also across databases.
#include "test_node_support.h"

#include <string>
#include <vector>

#include "engine/scene/PCameraNode.h"
#include "engine/scene/PLightInfluenceNode.h"
#include "engine/scene/PLightNode.h"
#include "engine/scene/PPlaceHolder.h"

using namespace ZEMA;
using SceneTest::ScratchDatabase;

using Clone = SceneTest::SceneGraphTest;

namespace {

// group
// +- infl (influences: inside, outside)
// |  +- inside (light)
// |  +- cam
// +- outside (light)
struct Scene {
    explicit Scene(ScratchDatabase& db)
    {
        group = db.create<PNode>("NODE", "group");
        infl = db.create<PLightInfluenceNode>("LIGHTINFLUENCENODE", "infl");
        inside = db.create<PLightNode>("LIGHTNODE", "inside");
        outside = db.create<PLightNode>("LIGHTNODE", "outside");
        cam = db.create<PCameraNode>("CAMERANODE", "cam");
        PNode::addChild(group, outside);
        PNode::addChild(group, infl);
        PNode::addChild(infl, cam);
        PNode::addChild(infl, inside);
        infl->addInfluence(inside);
        infl->addInfluence(outside);
        infl->behavior = findInfluenceBehavior("Add");
        infl->localMatrix.at(0, 3) = 6.0f;
        infl->nodeMask = 7;
        cam->setIsPerspective(false);
        cam->setOrthographicBounds(-2, 2, -1, 1);
        inside->color = {0.1f, 0.2f, 0.3f, 0.4f};
    }
    PNode* group;
    PLightInfluenceNode* infl;
    PLightNode *inside, *outside;
    PCameraNode* cam;
};

} // namespace

TEST_F(Clone, LinksInsideTheTreeFollowTheClones)
{
    ScratchDatabase db("cloneSame");
    Scene s(db);
    PResult result = P_ERR_SYSTEM;
    auto* copy = static_cast<PLightInfluenceNode*>(s.infl->clone(nullptr, &result));
    ASSERT_EQ(P_OK, result);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(s.infl, copy);
    EXPECT_EQ(nullptr, copy->getParent());
    EXPECT_STRNE("infl", copy->getName());   // made unique

    // Children in the source's order, with their settings.
    ASSERT_EQ((std::vector<std::string>{"inside", "cam"}).size(), SceneTest::childNames(copy).size());
    auto* insideCopy = static_cast<PLightNode*>(copy->firstChild);
    auto* camCopy = static_cast<PCameraNode*>(insideCopy->nextSibling);
    EXPECT_NE(s.inside, insideCopy);
    EXPECT_NE(s.cam, camCopy);
    EXPECT_TRUE(insideCopy->isA(&PLightNode::s_typeRecord));
    EXPECT_EQ(0.3f, insideCopy->color.z);
    EXPECT_EQ(0, camCopy->isPerspective);
    EXPECT_EQ(2.0f, camCopy->right);
    EXPECT_EQ(6.0f, copy->localMatrix.at(0, 3));
    EXPECT_EQ(7u, copy->nodeMask);
    EXPECT_STREQ("Add", copy->behavior->name);

    // The influence on the light inside the tree points at its clone; the one outside at the original.
    ASSERT_EQ(2u, copy->influenceCount());
    EXPECT_EQ(insideCopy, copy->influences->light);
    EXPECT_EQ(s.outside, copy->influences->next->light);
    // The source is untouched.
    EXPECT_EQ(s.inside, s.infl->influences->light);
    EXPECT_EQ(s.infl, s.inside->getParent());
}

TEST_F(Clone, IntoAnotherDatabaseKeepsLinksToTheSource)
{
    ScratchDatabase source("cloneSource");
    ScratchDatabase target("cloneTarget");
    Scene s(source);
    PResult result = P_ERR_SYSTEM;
    auto* copy = static_cast<PLightInfluenceNode*>(s.infl->clone(target.get(), &result));
    ASSERT_EQ(P_OK, result);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(target.get(), copy->getDatabase());
    EXPECT_STREQ("infl", copy->getName());
    auto* insideCopy = static_cast<PLightNode*>(target->findObject("inside"));
    ASSERT_NE(nullptr, insideCopy);
    EXPECT_EQ(insideCopy, copy->influences->light);
    EXPECT_EQ(s.outside, copy->influences->next->light);
    // The link out of the tree is a dependency of the target database on the source.
    EXPECT_EQ(1u, target->outgoingReferences(source.identity()));
    EXPECT_EQ(P_ERR_INSUFFICIENT_INFORMATION, PDatabase::deleteDatabase(source.identity()));
}

TEST_F(Clone, PlaceholdersCopyTransformAndSize)
{
    ScratchDatabase db("clonePlace");
    auto* cube = db.create<PPlaceHolder>("PLACEHOLDERCUBE", "cube");
    cube->sizeX = 1;
    cube->sizeY = 2;
    cube->sizeZ = 3;
    cube->transform.at(1, 3) = 4.0f;
    PResult result = P_ERR_SYSTEM;
    auto* copy = static_cast<PPlaceHolder*>(cube->clone(nullptr, &result));
    ASSERT_EQ(P_OK, result);
    EXPECT_TRUE(copy->isA(&PPlaceHolderCube::s_typeRecord));
    EXPECT_EQ(3.0f, copy->sizeZ);
    EXPECT_EQ(4.0f, copy->transform.at(1, 3));

    // Files need all three sizes.
    const std::string text = SceneTest::writeXml(db.get(), {cube});
    ScratchDatabase in("clonePlaceIn");
    ASSERT_EQ(P_OK, SceneTest::readXml(in.get(), text));
    auto* read = static_cast<PPlaceHolder*>(in->findObject("cube"));
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(2.0f, read->sizeY);
    EXPECT_EQ(4.0f, read->transform.at(1, 3));
    EXPECT_EQ(P_ERR_CORRUPT_DATA, SceneTest::readXml(in.get(), SceneTest::xmlDocument(
        "<PLACEHOLDERPOINT sizeX=\"1\" sizeY=\"1\" id=\"p\"><PLACEHOLDERTRANSFORM>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 "
        "</PLACEHOLDERTRANSFORM></PLACEHOLDERPOINT>\n")));
}
