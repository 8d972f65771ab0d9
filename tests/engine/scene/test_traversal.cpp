// Traversal orders and hooks, camera and cell searches, traversal contexts and the light-influence
// behaviours.
#include "test_node_support.h"

#include <map>
#include <string>
#include <vector>

#include "engine/scene/PCameraNode.h"
#include "engine/scene/PLightInfluenceNode.h"
#include "engine/scene/PLightNode.h"
#include "engine/scene/PTraversal.h"

using namespace ZEMA;
using SceneTest::ScratchDatabase;

using Traversal = SceneTest::SceneGraphTest;
using LightInfluence = SceneTest::SceneGraphTest;

namespace {

// Logs "pre X" / "post X" and answers preVisit with the action set for a node name.
class LoggingTraversal : public PTraversal {
public:
    // The action is looked up by node name, and a name without an entry answers CONTINUE, so a
    // single map entry changes the walk at that one node and nowhere else.
    int32_t preVisit(PNode* node, PTraversalContext*) override
    {
        // Logged before the action is looked up, so a node that ends the walk still leaves its
        // "pre" line.
        log.push_back(std::string("pre ") + node->getName());
        auto it = actions.find(node->getName());
        return it == actions.end() ? CONTINUE : it->second;
    }
    int32_t postVisit(PNode* node, PTraversalContext*) override
    {
        log.push_back(std::string("post ") + node->getName());
        // A constant 1 never cuts the walk short, so differences between the logs come from the
        // preVisit actions alone.
        return 1;
    }
    std::vector<std::string> log;
    std::map<std::string, int32_t> actions;
};

// root
// +- a
// |  +- a1
// |  +- a2
// +- b
//    +- b1
struct SmallTree {
    explicit SmallTree(ScratchDatabase& db)
    {
        root = db.create<PNode>("NODE", "root");
        a = db.create<PNode>("NODE", "a");
        b = db.create<PNode>("NODE", "b");
        a1 = db.create<PNode>("NODE", "a1");
        a2 = db.create<PNode>("NODE", "a2");
        b1 = db.create<PNode>("NODE", "b1");
        // addChild puts the new child in front of its siblings, so each pair is added in reverse:
        // b then a gives the list a, b, and a2 then a1 gives a1, a2. Swapping these calls would
        // change every expected log below.
        PNode::addChild(root, b);
        PNode::addChild(root, a);
        PNode::addChild(a, a2);
        PNode::addChild(a, a1);
        PNode::addChild(b, b1);
    }
    PNode *root, *a, *b, *a1, *a2, *b1;
};

// Copies the context's light array into a vector so that sets compare by content and order. A null
// context also gives an empty vector, so a caller expecting no lights has to check the context for
// null first.
std::vector<PLightNode*> lightsOf(const PTraversalContext* context)
{
    return context ? std::vector<PLightNode*>(context->lights, context->lights + context->lightCount)
                   : std::vector<PLightNode*>{};
}

} // namespace

TEST_F(Traversal, DepthFirstOrderAndActions)
{
    ScratchDatabase db("travOrder");
    SmallTree t(db);

    LoggingTraversal all;
    // The hooks ignore their context, so null is enough here. The result is 1 when the walk runs
    // to its end and 0 when an action stopped it.
    EXPECT_EQ(1, all.traverse(t.root, nullptr));
    EXPECT_EQ((std::vector<std::string>{"pre root", "pre a", "pre a1", "post a1", "pre a2", "post a2", "post a",
                                        "pre b", "pre b1", "post b1", "post b", "post root"}),
              all.log);

    // Started at a node with siblings: only its subtree.
    LoggingTraversal fromA;
    fromA.traverse(t.a, nullptr);
    EXPECT_EQ((std::vector<std::string>{"pre a", "pre a1", "post a1", "pre a2", "post a2", "post a"}), fromA.log);

    struct Case {
        const char* node;
        int32_t action;
        int32_t result;
        std::vector<std::string> log;
    };
    // SKIP_CHILDREN on a drops a1 and a2, but a still gets its postVisit and the walk goes on to
    // b. STOP on a1 ends everything at once: no "post" for a1 or for its open ancestors a and
    // root. STOP_AFTER differs only in that a1 gets its own "post" first.
    const Case cases[] = {
        {"a", PTraversal::SKIP_CHILDREN, 1,
         {"pre root", "pre a", "post a", "pre b", "pre b1", "post b1", "post b", "post root"}},
        {"a1", PTraversal::STOP, 0, {"pre root", "pre a", "pre a1"}},
        {"a1", PTraversal::STOP_AFTER, 0, {"pre root", "pre a", "pre a1", "post a1"}},
    };
    for (const Case& c : cases) {
        // A new walk for each case, since both the log and the actions would otherwise carry over.
        LoggingTraversal walk;
        walk.actions[c.node] = c.action;
        EXPECT_EQ(c.result, walk.traverse(t.root, nullptr)) << c.node << " " << c.action;
        EXPECT_EQ(c.log, walk.log) << c.node << " " << c.action;
    }
}

TEST_F(Traversal, LevelOrderVisitsSiblingsBeforeChildren)
{
    ScratchDatabase db("travLevels");
    SmallTree t(db);
    LoggingTraversal walk;
    // All siblings of a level get their preVisit first; then each sibling in turn has its children
    // walked the same way and gets its postVisit. That is why "post a" comes before "pre b1",
    // although b was entered before a1.
    walk.traverseLevels(t.a, nullptr);   // a and its following sibling b
    EXPECT_EQ((std::vector<std::string>{"pre a", "pre b", "pre a1", "pre a2", "post a1", "post a2", "post a",
                                        "pre b1", "post b1", "post b"}),
              walk.log);
}

TEST_F(Traversal, FindCameraSkipsOrthographicAndDisabledWhenAsked)
{
    ScratchDatabase db("travCamera");
    PNode* root = db.create<PNode>("NODE", "root");
    PCameraNode* perspective = db.create<PCameraNode>("CAMERANODE", "perspective");
    PCameraNode* ortho = db.create<PCameraNode>("CAMERANODE", "ortho");
    PCameraNode* disabled = db.create<PCameraNode>("CAMERANODE", "disabled");
    PNode::addChild(root, perspective);
    PNode::addChild(root, ortho);
    PNode::addChild(root, disabled);   // list: disabled, ortho, perspective
    ortho->setIsPerspective(false);
    // The disabled camera is first in the list, so both searches from root have to pass over it to
    // find their result.
    disabled->setEnabled(false);
    perspective->localMatrix.at(1, 3) = 2.0f;

    // With false, the orthographic camera is passed over too, although it comes before the
    // perspective one in the list.
    EXPECT_EQ(perspective, findCamera(root, false));
    // The test never updates the camera itself, so the search must have refreshed its view matrix.
    // That matrix inverts the camera's placement: a shift of 2 in y becomes -2.
    EXPECT_EQ(-2.0f, perspective->viewMatrix.at(1, 3));
    EXPECT_EQ(ortho, findCamera(root, true));
    // ortho has no children, so this starts the search at null, which has to give null.
    EXPECT_EQ(nullptr, findCamera(ortho->firstChild, true));
}

TEST_F(Traversal, CellsAroundTheCameraNest)
{
    ScratchDatabase db("travCells");
    PNode* world = db.create<PNode>("NODE", "world");
    PNode* outer = db.create<PNode>("NODE", "outer");
    PNode* inner = db.create<PNode>("NODE", "inner");
    PNode* elsewhere = db.create<PNode>("NODE", "elsewhere");
    PCameraNode* camera = db.create<PCameraNode>("CAMERANODE", "camera");
    PNode::addChild(world, elsewhere);
    PNode::addChild(world, outer);
    PNode::addChild(outer, inner);
    PNode::addChild(inner, camera);
    // world is left unmarked and is not expected among the cells, although it is an ancestor of
    // the camera too.
    for (PNode* cell : {outer, inner, elsewhere})
        cell->stopTraversal = 1;
    outer->boundsMin = {-10, -10, -10};
    outer->boundsMax = {10, 10, 10};
    inner->localMatrix.at(0, 3) = 4.0f;    // inner's box is 2..6 in x, world space
    inner->boundsMin = {-2, -2, -2};
    inner->boundsMax = {2, 2, 2};
    // A marked cell whose box, 20 to 30 on each axis, is nowhere near the camera; it must stay out
    // of the list.
    elsewhere->boundsMin = {20, 20, 20};
    elsewhere->boundsMax = {30, 30, 30};
    // The camera sits at x 4 (inside inner) and z 1.5; its near point (near 1) is at z 0.5.
    camera->setNearPlane(1.0f);
    camera->localMatrix.at(2, 3) = 1.5f;

    PNodeListTraversal cells;
    // No start node is given, yet outer, two levels above the camera, must be found. The second
    // search names world and expects the same number of cells.
    ASSERT_EQ(P_OK, findCellsAtCamera(camera, &cells, nullptr));
    ASSERT_EQ(2u, cells.count);
    // Enclosing cells come before the cells nested in them.
    EXPECT_EQ(outer, cells.nodes[0]);
    EXPECT_EQ(inner, cells.nodes[1]);

    // Bounds are inclusive: moving inner so its face is at the near point still counts.
    inner->localMatrix.at(0, 3) = 2.0f;
    camera->localMatrix.at(0, 3) = 2.0f;   // camera x 4 again, inner box 0..4
    // A fresh list, so the two cells already found cannot be counted again.
    PNodeListTraversal again;
    ASSERT_EQ(P_OK, findCellsAtCamera(camera, &again, world));
    EXPECT_EQ(2u, again.count);
}

TEST_F(Traversal, ContextsShareTheirParentsLightArray)
{
    ScratchDatabase db("travContext");
    PLightNode* light = db.create<PLightNode>("LIGHTNODE", "light");
    PTraversalContext* parent = PTraversalContext::createDefault();
    ASSERT_NE(nullptr, parent);
    EXPECT_EQ(-1.0f, parent->value);
    parent->value = 2.5f;
    parent->lights = PTraversalContext::allocateLights(1);
    parent->lights[0] = light;
    parent->lightCount = 1;

    PTraversalContext* first = parent->cloneContext(nullptr);
    PTraversalContext* second = parent->cloneContext(nullptr);
    ASSERT_TRUE(first && second && first != second);
    // Pointers are compared, not contents: a clone refers to its parent's array and has no copy.
    // Writing to an entry through one context would therefore change the lights of the others.
    EXPECT_EQ(parent->lights, first->lights);
    EXPECT_EQ(parent->lights, second->lights);
    EXPECT_EQ(2.5f, second->value);
    // The way to change one context's lights is to give it a new array. Only first's pointer
    // moves; parent and second keep sharing the old one.
    first->lights = PTraversalContext::allocateLights(1);
    EXPECT_EQ(parent->lights, second->lights);
    EXPECT_NE(first->lights, second->lights);
    // Zero lights gives a null array, so null alone does not mean that the allocation failed.
    EXPECT_EQ(nullptr, PTraversalContext::allocateLights(0));
    second->reinitialize();
    EXPECT_EQ(0u, second->lightCount);
}

TEST_F(LightInfluence, BehavioursChangeTheSubtreesLights)
{
    ScratchDatabase db("influence");
    PLightNode* a = db.create<PLightNode>("LIGHTNODE", "A");
    PLightNode* b = db.create<PLightNode>("LIGHTNODE", "B");
    PLightNode* c = db.create<PLightNode>("LIGHTNODE", "C");
    PLightNode* d = db.create<PLightNode>("LIGHTNODE", "D");
    PLightNode* off = db.create<PLightNode>("LIGHTNODE", "off");
    // Each case below lists this light as an influence, and none may let it through, because it is
    // disabled.
    off->setEnabled(false);
    PNode* holder = db.create<PNode>("NODE", "holder");
    PNode::addChild(holder, d);
    // Only the parent is moved, and d's world matrix is not updated here. The 9 checked after the
    // loop can only appear if building a child context brings that matrix up to date.
    holder->localMatrix.at(0, 3) = 9.0f;

    PTraversalContext* inherited = PTraversalContext::createDefault();
    inherited->lights = PTraversalContext::allocateLights(3);
    inherited->lights[0] = a;
    inherited->lights[1] = b;
    inherited->lights[2] = c;
    inherited->lightCount = 3;

    auto* node = db.create<PLightInfluenceNode>("LIGHTINFLUENCENODE", "node");
    struct Case {
        const char* behaviour;
        std::vector<PLightNode*> influences;
        std::vector<PLightNode*> expected;
    };
    // Worked against the inherited A, B, C. Replace with only a disabled light leaves an empty
    // set, not the inherited one. Add finds B already present and does not repeat it, then appends
    // D. Subtract takes out B and keeps the order of the rest.
    const Case cases[] = {
        {"Replace", {d, off}, {d}},
        {"Replace", {off}, {}},
        {"Add", {b, d, off}, {a, b, c, d}},
        {"Subtract", {b, off}, {a, c}},
    };
    for (const Case& k : cases) {
        // Empties the list left by the previous case. The head moves to the next entry before the
        // old one is freed, because next lies inside the memory being released.
        while (node->influences) {
            PLightInfluenceNode::Influence* e = node->influences;
            node->influences = e->next;
            alignedFree(e);
        }
        for (PLightNode* light : k.influences)
            ASSERT_EQ(P_OK, node->addInfluence(light));
        node->behavior = findInfluenceBehavior(k.behaviour);
        ASSERT_NE(nullptr, node->behavior) << k.behaviour;
        PTraversalContext* result = node->getChildContext(inherited, 0);
        ASSERT_NE(nullptr, result);
        // An enabled node must answer with a context of its own, since the inherited one goes on
        // serving nodes outside this subtree.
        ASSERT_NE(inherited, result);
        EXPECT_EQ(k.expected, lightsOf(result)) << k.behaviour;
        // The inherited set is left as its other users see it.
        EXPECT_EQ((std::vector<PLightNode*>{a, b, c}), lightsOf(inherited)) << k.behaviour;
    }
    // Lights put in have current world matrices.
    EXPECT_EQ(9.0f, d->worldMatrix.at(0, 3));

    // A disabled node passes the inherited set through; a null context stays null.
    node->setEnabled(false);
    // The very same context comes back, not a clone of it.
    EXPECT_EQ(inherited, node->getChildContext(inherited, 0));
    // Enabled again, so that the null below comes from the null context and not from the disabled
    // state.
    node->setEnabled(true);
    EXPECT_EQ(nullptr, node->visit(nullptr, nullptr));
    // Behaviour names are matched with their case, so "replace" is unknown.
    EXPECT_EQ(nullptr, findInfluenceBehavior("replace"));
    EXPECT_EQ(nullptr, findInfluenceBehavior(nullptr));
}

TEST_F(LightInfluence, FileFormWithAnUnknownBehaviour)
{
    ScratchDatabase db("influenceFile");
    const std::string transform = SceneTest::transformXml(0, 0, 0);
    // L1 stands before the node that refers to it and L2 after it, so the read covers both a link
    // that resolves at once and one that has to wait. The unknown "Multiply" must not make the
    // read fail.
    ASSERT_EQ(P_OK, SceneTest::readXml(db.get(), SceneTest::xmlDocument(
        "<LIGHTNODE type=\"point\" color=\"1 1 1 1\" id=\"L1\">" + transform + "</LIGHTNODE>\n"
        "<LIGHTINFLUENCENODE lightCount=\"2\" behavior=\"Multiply\" id=\"infl\">" + transform +
        "<NODE id=\"kid\">" + transform + "</NODE>"
        "<LIGHTINFLUENCE influence=\"#L1\"/><LIGHTINFLUENCE influence=\"#L2\"/></LIGHTINFLUENCENODE>\n"
        "<LIGHTNODE type=\"ambient\" color=\"1 1 1 1\" id=\"L2\">" + transform + "</LIGHTNODE>\n")));
    auto* node = static_cast<PLightInfluenceNode*>(db->findObject("infl"));
    ASSERT_NE(nullptr, node);
    // An unknown behaviour name falls back to Replace.
    EXPECT_STREQ("Replace", node->behavior->name);
    ASSERT_EQ(2u, node->influenceCount());
    EXPECT_EQ(db->findObject("L1"), node->influences->light);
    EXPECT_EQ(db->findObject("L2"), node->influences->next->light);   // linked once it was read
    EXPECT_EQ(db->findObject("kid"), node->firstChild);

    const std::string text = SceneTest::writeXml(db.get(), {node});
    // The behaviour in use is written, so the unknown name from the input does not survive a read
    // and write.
    EXPECT_NE(std::string::npos, text.find("behavior=\"Replace\"")) << text;
    EXPECT_NE(std::string::npos, text.find("influence=\"#L2\"")) << text;

    // lightCount is required, even for a node that lists no influences.
    EXPECT_EQ(P_ERR_CORRUPT_DATA, SceneTest::readXml(db.get(), SceneTest::xmlDocument(
        "<LIGHTINFLUENCENODE behavior=\"Add\" id=\"noCount\">" + transform + "</LIGHTINFLUENCENODE>\n")));
    // lightCount announces one influence but the element holds none, and the read is refused.
    EXPECT_EQ(P_ERR_CORRUPT_DATA, SceneTest::readXml(db.get(), SceneTest::xmlDocument(
        "<LIGHTINFLUENCENODE lightCount=\"1\" id=\"missing\">" + transform + "</LIGHTINFLUENCENODE>\n")));
}
