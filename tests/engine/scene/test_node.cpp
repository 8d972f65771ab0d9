// Scene-graph nodes: tree changes and their notifications, refused cycles, world transforms kept
// with their inverses, subtree deletion and the file form.
#include "test_node_support.h"

#include <string>
#include <vector>

#include "engine/scene/PTraversal.h"

using namespace ZEMA;
using SceneTest::ScratchDatabase;

using Node = SceneTest::SceneGraphTest;

namespace {

// A node that logs the notifications it receives as "added parent child" / "removed parent child".
class LoggingNode : public PNode {
public:
    LoggingNode(PDatabase* database, const char* name, std::vector<std::string>* log)
        : PNode(database, name), m_log(log) {}
    void onChildAdded(PNode* parent, PNode* child) override
    {
        // The receiver's own name leads the entry because ancestors further up are told as well:
        // when leaf goes under right, top logs "top: added right leaf".
        m_log->push_back(std::string(getName()) + ": added " + parent->getName() + " " + child->getName());
    }
    void onChildRemoved(PNode* parent, PNode* child) override
    {
        m_log->push_back(std::string(getName()) + ": removed " + parent->getName() + " " + child->getName());
    }

private:
    // Borrowed, not owned. Nodes of one test share the vector, so its entries stand in the order
    // the calls were made across all of them.
    std::vector<std::string>* m_log;
};

// ScratchDatabase::create looks a class up by its element name, which LoggingNode does not have,
// so the node is built with new and added by hand. The check is an EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value.
LoggingNode* makeLogging(ScratchDatabase& db, const char* name, std::vector<std::string>* log)
{
    auto* node = new LoggingNode(db.get(), name, log);
    EXPECT_EQ(P_OK, db->addObject(node));
    return node;
}

} // namespace

TEST_F(Node, AddChildInsertsAtFrontAndMovingNotifiesBothAncestries)
{
    std::vector<std::string> log;   // outlives the nodes, which log while the database deletes them
    ScratchDatabase db("nodeTree");
    LoggingNode* top = makeLogging(db, "top", &log);
    LoggingNode* left = makeLogging(db, "left", &log);
    LoggingNode* right = makeLogging(db, "right", &log);
    PNode* leaf = db.create<PNode>("NODE", "leaf");
    PNode* other = db.create<PNode>("NODE", "other");

    ASSERT_EQ(P_OK, PNode::addChild(top, left));
    ASSERT_EQ(P_OK, PNode::addChild(top, right));
    // right was added last and comes first, since addChild puts the new child at the head of the
    // list.
    EXPECT_EQ((std::vector<std::string>{"right", "left"}), SceneTest::childNames(top));
    ASSERT_EQ(P_OK, PNode::addChild(left, leaf));
    // The adds above were logged too; clearing leaves only the entries of the move.
    log.clear();

    // Moving the leaf from left to right: left and top hear of the removal, right and top of the add.
    ASSERT_EQ(P_OK, PNode::addChild(right, leaf));
    // Comparing the whole vector also fixes the order: the removal is reported completely before
    // the add, and each goes from the direct parent up to the root.
    EXPECT_EQ((std::vector<std::string>{"left: removed left leaf", "top: removed left leaf",
                                        "right: added right leaf", "top: added right leaf"}),
              log);
    EXPECT_EQ(right, leaf->getParent());
    EXPECT_TRUE(SceneTest::childNames(left).empty());

    // insertChildAfter keeps an order; attachChild tells nobody.
    log.clear();
    // The arguments are the parent, the sibling to follow and the new child. With addChild the
    // list would have been other, leaf.
    ASSERT_EQ(P_OK, PNode::insertChildAfter(right, leaf, other));
    EXPECT_EQ((std::vector<std::string>{"leaf", "other"}), SceneTest::childNames(right));
    // The refusal must also leave other where it was, under right behind leaf; the list compared
    // after moveToEnd shows that it did.
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, PNode::insertChildAfter(left, leaf, other));   // leaf is not left's
    PNode* quiet = db.create<PNode>("NODE", "quiet");
    log.clear();
    ASSERT_EQ(P_OK, PNode::attachChild(right, quiet));
    // Both right and its parent top are logging nodes, so an empty log means that neither the
    // parent nor the ancestor above it was told.
    EXPECT_TRUE(log.empty());

    EXPECT_EQ(P_OK, PNode::moveToEnd(quiet));
    EXPECT_EQ((std::vector<std::string>{"leaf", "other", "quiet"}), SceneTest::childNames(right));
    EXPECT_EQ(P_OK, PNode::moveToFront(other));
    EXPECT_EQ((std::vector<std::string>{"other", "leaf", "quiet"}), SceneTest::childNames(right));
    EXPECT_EQ(quiet, right->getLastChild());

    // Removing only unlinks: leaf stays a live object that can be read below. The second call
    // returns false because leaf is no longer a child of right.
    EXPECT_TRUE(PNode::removeChild(right, leaf));
    EXPECT_FALSE(PNode::removeChild(right, leaf));
    EXPECT_EQ(nullptr, leaf->getParent());
    // leaf stood in the middle with quiet behind it, so a link that was not reset would still
    // point at quiet.
    EXPECT_EQ(nullptr, leaf->nextSibling);
}

TEST_F(Node, AttachingUnderItselfOrAnotherDatabaseIsRefused)
{
    ScratchDatabase db("nodeCycles");
    ScratchDatabase otherDb("nodeCyclesOther");
    PNode* a = db.create<PNode>("NODE", "a");
    PNode* b = db.create<PNode>("NODE", "b");
    PNode* c = db.create<PNode>("NODE", "c");
    PNode* stranger = otherDb.create<PNode>("NODE", "stranger");
    ASSERT_EQ(P_OK, PNode::addChild(a, b));
    ASSERT_EQ(P_OK, PNode::addChild(b, c));

    struct Case {
        const char* what;
        PResult result;
    };
    // The calls run in order while the array is being filled, before any result is checked, so an
    // attach accepted by mistake would also change the tree for the cases after it. In the
    // insertChildAfter case c really is a child of b, which leaves the cycle as the only ground
    // for refusal.
    const Case cases[] = {
        {"under itself", PNode::addChild(a, a)},
        {"under its child", PNode::addChild(b, a)},
        {"under its grandchild", PNode::addChild(c, a)},
        {"attach under a descendant", PNode::attachChild(c, b)},
        {"insert after a sibling below itself", PNode::insertChildAfter(b, c, a)},
        {"across databases", PNode::addChild(a, stranger)},
    };
    for (const Case& k : cases)
        EXPECT_EQ(P_ERR_INVALID_ARGUMENT, k.result) << k.what;

    // The trees are unchanged.
    EXPECT_EQ(nullptr, a->getParent());
    // Parent pointers and child lists are both read, since a refusal that came too late could have
    // changed one side of a link and not the other.
    EXPECT_EQ(a, b->getParent());
    EXPECT_EQ(b, c->getParent());
    EXPECT_EQ(b, a->firstChild);
    EXPECT_EQ(nullptr, b->nextSibling);
    EXPECT_EQ(c, b->firstChild);
    EXPECT_EQ(nullptr, stranger->getParent());
}

TEST_F(Node, WorldMatricesFollowParentsAndKeepTheirInverse)
{
    ScratchDatabase db("nodeWorld");
    PNode* parent = db.create<PNode>("NODE", "parent");
    PNode* child = db.create<PNode>("NODE", "child");
    ASSERT_EQ(P_OK, PNode::addChild(parent, child));

    parent->localMatrix.rotationZ(1.5707963f);
    parent->localMatrix.at(0, 3) = 5.0f;         // rotate a quarter turn about z, then move by x 5
    child->localMatrix.identity().at(0, 3) = 2.0f;
    // Only the child is named, yet the parent's local matrix has to enter the result, so the
    // update must work through the parents first.
    PNode::updateWorldMatrix(child);
    // The child's origin: (2, 0, 0) turned to (0, 2, 0), then moved: (5, 2, 0).
    EXPECT_NEAR(5.0f, child->worldMatrix.at(0, 3), 1e-5f);
    EXPECT_NEAR(2.0f, child->worldMatrix.at(1, 3), 1e-5f);

    PMatrix4 product;
    // World times inverse must give the identity; an inverse left over from an earlier update
    // would show here.
    product.multiplyAffine(child->worldMatrix, child->inverseWorldMatrix);
    PMatrix4 identity;
    SceneTest::expectMatrixNear(identity.identity(), product);

    // A change of the parent's local matrix reaches the child without any traversal.
    parent->localMatrix.identity().at(2, 3) = -3.0f;
    PNode::updateWorldMatrix(child);
    // identity() wiped the parent's rotation and its x 5, so the child's own x 2 and the parent's
    // z -3 simply add up to (2, 0, -3). The inverse of a pure translation is its negation, (-2, 0,
    // 3).
    EXPECT_NEAR(2.0f, child->worldMatrix.at(0, 3), 1e-6f);
    EXPECT_NEAR(-3.0f, child->worldMatrix.at(2, 3), 1e-6f);
    EXPECT_NEAR(3.0f, child->inverseWorldMatrix.at(2, 3), 1e-6f);
    EXPECT_NEAR(-2.0f, child->inverseWorldMatrix.at(0, 3), 1e-6f);
}

TEST_F(Node, StampedUpdateTrustsParentsOfTheSameStamp)
{
    ScratchDatabase db("nodeStamp");
    PNode* parent = db.create<PNode>("NODE", "parent");
    PNode* child = db.create<PNode>("NODE", "child");
    ASSERT_EQ(P_OK, PNode::addChild(parent, child));
    parent->localMatrix.at(0, 3) = 4.0f;

    const int32_t stamp = newTraversalStamp();
    parent->traversalStamp = stamp;   // claims to be current, but its world matrix is the identity
    // The parent's stamp matches, so its stored world matrix is used as it is and the 4 in its
    // local matrix is not seen: x stays 0. A walk that stamps a node must therefore update its
    // world matrix as well.
    PNode::updateWorldForStamp(child, stamp, nullptr, 0);
    EXPECT_EQ(0.0f, child->worldMatrix.at(0, 3));

    // Neither node carries the new stamp, so the parent is brought up to date before the child and
    // the 4 arrives.
    PNode::updateWorldForStamp(child, newTraversalStamp(), nullptr, 0);
    EXPECT_EQ(4.0f, child->worldMatrix.at(0, 3));
    EXPECT_EQ(-4.0f, child->inverseWorldMatrix.at(0, 3));
}

TEST_F(Node, DeletingANodeDeletesItsWholeSubtree)
{
    ScratchDatabase db("nodeDelete");
    PNode* keep = db.create<PNode>("NODE", "keep");
    PNode* doomed = db.create<PNode>("NODE", "doomed");
    PNode* child = db.create<PNode>("NODE", "child");
    PNode* sibling = db.create<PNode>("NODE", "sibling");
    PNode* grandchild = db.create<PNode>("NODE", "grandchild");
    ASSERT_EQ(P_OK, PNode::addChild(keep, doomed));
    ASSERT_EQ(P_OK, PNode::addChild(doomed, child));
    ASSERT_EQ(P_OK, PNode::addChild(doomed, sibling));
    // doomed now has two children, one with a child of its own, so the deletion has to go along
    // the siblings as well as down.
    ASSERT_EQ(P_OK, PNode::addChild(child, grandchild));

    // Deleted directly, not through the database, so the destructor has to take the node out of
    // the name lookup and out of keep's child list; otherwise both would hold dangling pointers.
    delete doomed;
    // The local pointers to these four nodes are dangling from here on, so they are looked up by
    // name only.
    for (const char* name : {"doomed", "child", "sibling", "grandchild"})
        EXPECT_EQ(nullptr, db->findObject(name)) << name;
    EXPECT_EQ(keep, db->findObject("keep"));
    EXPECT_EQ(nullptr, keep->firstChild);
}

TEST_F(Node, FileFormRoundTripsAndReversesSiblings)
{
    ScratchDatabase db("nodeFileOut");
    PNode* top = db.create<PNode>("NODE", "top");
    for (const char* name : {"A", "B", "C"}) {
        PNode* child = db.create<PNode>("NODE", name);
        PNode::addChild(top, child);   // front insertion: the list is C, B, A
    }
    top->stopTraversal = 1;
    top->nodeMask = 0x55;
    top->setNickname("the top");
    top->setEnabled(false);
    top->localMatrix.at(1, 3) = 7.5f;
    // Every component differs, so a swapped axis or exchanged corners would show in the two values
    // sampled below, the minimum's z and the maximum's y.
    top->boundsMin = {-1, -2, -3};
    top->boundsMax = {1, 2, 3};
    // Only top is passed, as a parent writes its own children; listing A, B or C here too would
    // write them twice.
    const std::string text = SceneTest::writeXml(db.get(), {top});
    EXPECT_NE(std::string::npos, text.find("nickname=\"the top\"")) << text;

    // A second database ensures that what is found by name came from the text and not from the
    // nodes built above.
    ScratchDatabase in("nodeFileIn");
    ASSERT_EQ(P_OK, SceneTest::readXml(in.get(), text));
    auto* read = static_cast<PNode*>(in->findObject("top"));
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(1, read->stopTraversal);
    EXPECT_EQ(0x55u, read->nodeMask);
    EXPECT_STREQ("the top", read->getNickname());
    EXPECT_EQ(0, read->enabled);
    // 7.5 has an exact binary form and a short decimal one, so it can be compared exactly after
    // the trip through text.
    EXPECT_EQ(7.5f, read->localMatrix.at(1, 3));
    EXPECT_EQ(-3.0f, read->boundsMin.z);
    EXPECT_EQ(2.0f, read->boundsMax.y);
    // Written C, B, A; read back each inserted at the front: A, B, C.
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), SceneTest::childNames(read));
}

TEST_F(Node, ReadingRequiresTransformAndBoundingBox)
{
    ScratchDatabase db("nodeFileBad");
    // Each of the two documents leaves out one of the required elements and keeps the other, so
    // each failure can be put down to a single missing element.
    EXPECT_EQ(P_ERR_CORRUPT_DATA, SceneTest::readXml(db.get(), SceneTest::xmlDocument(
        "<NODE stopTraversal=\"0\" id=\"n\"><BOUNDINGBOX>0 0 0 0 0 0 </BOUNDINGBOX></NODE>\n")));
    EXPECT_EQ(P_ERR_CORRUPT_DATA, SceneTest::readXml(db.get(), SceneTest::xmlDocument(
        "<NODE stopTraversal=\"0\" id=\"m\"><TRANSFORM>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 </TRANSFORM></NODE>\n")));
    // A node without isEnabled is enabled.
    ASSERT_EQ(P_OK, SceneTest::readXml(db.get(), SceneTest::xmlDocument(
        "<NODE id=\"ok\">" + SceneTest::transformXml(1, 2, 3) + "</NODE>\n")));
    auto* ok = static_cast<PNode*>(db->findObject("ok"));
    ASSERT_NE(nullptr, ok);
    EXPECT_EQ(1, ok->enabled);
    // No update is called here: the world matrix already holds the z 3 of the TRANSFORM element
    // once loading is done.
    EXPECT_EQ(3.0f, ok->worldMatrix.at(2, 3));
}
