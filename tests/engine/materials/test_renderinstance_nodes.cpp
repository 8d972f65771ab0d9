// Render nodes and the render instances they own: adding, removing, moving and deleting instances,
// and the order instances take through files and clones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/materials/PRenderInstance.h"
#include "engine/scene/PRenderNode.h"
#include "tests/engine/renderdata/test_datablock_support.h"

using namespace ZEMA;
using SceneTest::ScratchDatabase;

namespace {

using InstanceNodeTest = RenderDataTest::RenderDataTest;

// T's type record decides what is created, which is what makes the cast from the general object
// pointer valid.
template <class T>
T* make(ScratchDatabase& db, const char* name)
{
    PResult result = P_OK;
    auto* object = static_cast<T*>(db->createNewObject(&T::s_typeRecord, name, &result));
    EXPECT_EQ(P_OK, result) << name;
    return object;
}

// Walks the list that runs through the instances themselves, from the node's first one along
// nextInstance, so the names come out in list order.
std::vector<std::string> namesOf(const PVisibleRenderNode* node)
{
    std::vector<std::string> names;
    for (PRenderInstance* i = node->renderInstances; i; i = i->nextInstance)
        names.push_back(i->getName());
    return names;
}

} // namespace

TEST_F(InstanceNodeTest, AddRemoveMoveAndForget)
{
    ScratchDatabase db("nodeInstances");
    auto* node = make<PVisibleRenderNode>(db, "node");
    auto* other = make<PRenderNode>(db, "other");
    auto* a = make<PRenderStreamInstance>(db, "a");
    auto* b = make<PRenderStreamInstance>(db, "b");

    ASSERT_EQ(P_OK, node->addRenderInstance(a));
    ASSERT_EQ(P_OK, node->addRenderInstance(b));
    // A new instance goes to the front of the list, so adding a and then b gives b, a.
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), namesOf(node));
    EXPECT_EQ(node, a->getOwner());
    EXPECT_EQ(node, a->renderNode);

    // Listed once; owned by another node; from another database.
    EXPECT_EQ(P_OK, node->addRenderInstance(a));
    // Adding a listed instance again succeeds without linking it twice, since a second link would
    // break the chain through nextInstance.
    EXPECT_EQ(2u, node->renderInstanceCount());
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, other->addRenderInstance(a));
    EXPECT_EQ(0u, other->renderInstanceCount());
    ScratchDatabase elsewhere("elsewhere");
    auto* foreign = make<PRenderStreamInstance>(elsewhere, "foreign");
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, node->addRenderInstance(foreign));
    EXPECT_EQ(nullptr, foreign->renderNode);

    EXPECT_EQ(P_ERR_NOT_FOUND, other->removeRenderInstance(a));
    // Removal clears both the node pointer and the owner. That is what lets the other node, which
    // was refused above, take the instance afterwards.
    ASSERT_EQ(P_OK, node->removeRenderInstance(a));
    EXPECT_EQ(nullptr, a->renderNode);
    EXPECT_EQ(nullptr, a->getOwner());
    ASSERT_EQ(P_OK, other->addRenderInstance(a));

    // Moving puts the whole list in front of the other node's.
    ASSERT_EQ(P_OK, node->moveRenderInstancesTo(other));
    // The other node held a and the moved list was b, so the result is b, a. The back pointers and
    // owners must move along with the list.
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), namesOf(other));
    EXPECT_EQ(0u, node->renderInstanceCount());
    EXPECT_EQ(other, b->renderNode);
    EXPECT_EQ(other, b->getOwner());

    // Forgetting empties the list but does not delete: b is still read below, with its links
    // cleared.
    ASSERT_EQ(P_OK, other->forgetRenderInstances());
    EXPECT_EQ(0u, other->renderInstanceCount());
    EXPECT_EQ(nullptr, b->renderNode);
    EXPECT_EQ(nullptr, b->nextInstance);
}

TEST_F(InstanceNodeTest, DeletingANodeDeletesItsInstances)
{
    ScratchDatabase db("nodeDelete");
    auto* node = make<PVisibleRenderNode>(db, "node");
    ASSERT_EQ(P_OK, node->addRenderInstance(make<PRenderStreamInstance>(db, "a")));
    ASSERT_EQ(P_OK, node->addRenderInstance(make<PRenderStreamInstance>(db, "b")));
    // An instance deleted on its own leaves its node's list.
    delete db->findObject("a");
    EXPECT_EQ((std::vector<std::string>{"b"}), namesOf(node));
    // The node owns what is still in its list, so b goes with it. The name lookup is used because
    // a pointer to b would dangle here.
    delete node;
    EXPECT_EQ(nullptr, db->findObject("b"));
}

TEST_F(InstanceNodeTest, FilesAndClonesReverseTheInstanceOrder)
{
    ScratchDatabase db("nodeOrder");
    auto* root = make<PNode>(db, "root");
    auto* node = make<PRenderNode>(db, "node");
    ASSERT_EQ(P_OK, PNode::addChild(root, node));
    for (const char* name : {"first", "second", "third"})
        ASSERT_EQ(P_OK, node->addRenderInstance(make<PRenderStreamInstance>(db, name)));
    // The list is the reverse of the order of adding, and it is written from front to back.
    EXPECT_EQ((std::vector<std::string>{"third", "second", "first"}), namesOf(node));

    ScratchDatabase copy("nodeOrderCopy");
    // Only the root is passed. The node and its instances are written because they hang below it.
    SceneTest::readScene(copy.get(), SceneTest::writeXml(db.get(), {root}));
    auto* read = static_cast<PRenderNode*>(copy->findObject("node"));
    ASSERT_NE(nullptr, read);
    // The reader adds the instances in file order, each at the front. The file has third, second,
    // first, so "first" is added last and ends up at the head.
    EXPECT_EQ((std::vector<std::string>{"first", "second", "third"}), namesOf(read));

    PResult result = P_OK;
    auto* cloneRoot = static_cast<PNode*>(root->clone(nullptr, &result));
    ASSERT_NE(nullptr, cloneRoot) << result;
    auto* clone = static_cast<PRenderNode*>(cloneRoot->firstChild);
    ASSERT_EQ(3u, clone->renderInstanceCount());
    // Copied instances must point back to the cloned node and not to the original one.
    EXPECT_EQ(clone, clone->renderInstances->renderNode);
    EXPECT_NE(node->renderInstances, clone->renderInstances);
    // Only the first five letters are compared, so anything that follows "first" in the clone's
    // name does not matter.
    EXPECT_EQ(std::string("first"), std::string(clone->renderInstances->getName()).substr(0, 5));
}
