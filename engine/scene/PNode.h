// The scene-graph node: a named object with a parent, an ordered list of children, a local and a
// world transform, a bounding box in local space, an enabled flag and traversal flags. Cameras,
// lights, render nodes, portals, skin and joint nodes, compile nodes and root nodes derive from it.
//
// Nodes belong to their database; a parent does not own its children's memory, but deleting a node
// deletes its whole subtree. The parent is the object's owner.
//
// The world matrix is a cache: parent's world x local, brought up to date by updateWorldMatrix, by
// updateWorldForStamp and by the render walks, all through updateWorldFromParent, which also keeps
// inverseWorldMatrix equal to the affine inverse of the world matrix (drawing reads it for every
// drawn node).
#pragma once

#include <cstdint>

#include "engine/core/PMatrix4.h"
#include "engine/core/PObject.h"

namespace ZEMA {

class PTraversal;
class PTraversalContext;
class PVisibleTraversal;

namespace Attr {
extern int32_t NODE_stopTraversal, NODE_nodeMask, NODE_nickname, NODE_isEnabled;
}

class PNode : public PObject {
    ZEMA_DECLARE_TYPE()
public:
    PNode(PDatabase* database, const char* name);
    // Detaches the node from its parent, deletes its subtree from the leaves up, frees the nickname.
    ~PNode() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    // Clones the node with its subtree; links inside the subtree point at the clones, links out of
    // it at the original targets.
    PObject* clone(PDatabase* database, PResult* result) override;

    // ---- node slots (9 to 18) ---------------------------------------------------------------------
    virtual PResult setParent(PNode* parent);
    // The node's work when a render walk reaches it; returns the context for its children.
    virtual PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal);
    virtual bool isVisible(PVisibleTraversal* traversal);
    // Like visit, for nodes whose visibility is already settled.
    virtual PTraversalContext* visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal);
    virtual bool isRenderable();
    // The context (light set) the node's children see.
    virtual PTraversalContext* getChildContext(PTraversalContext* context, uintptr_t argument);
    // Called on each node a generic traversal reaches.
    virtual PTraversalContext* onTraverse(PTraversal* traversal, PTraversalContext* context);
    // Called when a culling walk finds the node inside the view.
    virtual PTraversalContext* onVisible(PVisibleTraversal* traversal, PTraversalContext* context);
    // Called on the parent and every ancestor after a child was attached or detached.
    virtual void onChildAdded(PNode* parent, PNode* child);
    virtual void onChildRemoved(PNode* parent, PNode* child);

    // ---- tree changes -----------------------------------------------------------------------------
    // Attaches child at the front of parent's children (detaching it from its old parent first) and
    // tells parent and its ancestors. 1 for null; 5 when the nodes live in different databases or
    // child is parent or one of its ancestors (the trees stay unchanged).
    static PResult addChild(PNode* parent, PNode* child);
    // As addChild without telling anyone (used while reading).
    static PResult attachChild(PNode* parent, PNode* child);
    // Links child right after sibling, a child of parent. 5 unless sibling is a child of parent and
    // all share the database, or when child is parent, sibling or one of parent's ancestors.
    static PResult insertChildAfter(PNode* parent, PNode* sibling, PNode* child);
    // Unlinks child (false when it is not parent's child), clears its parent and tells parent and
    // its ancestors.
    static bool removeChild(PNode* parent, PNode* child);
    // 0 when the node has no parent or is already there; 17 when the parent does not list it.
    static PResult moveToEnd(PNode* node);
    static PResult moveToFront(PNode* node);

    PNode* getParent() const { return static_cast<PNode*>(getOwner()); }
    // The topmost ancestor of node (node itself without a parent); null for null.
    static PNode* getRoot(PNode* node);
    PNode* getLastChild() const;
    // Whether `node` is this node or lies below it.
    bool isAncestorOf(const PNode* node) const;

    PResult setEnabled(bool flag);
    // A copy of text (null clears). 13 when the copy cannot be allocated.
    PResult setNickname(const char* text);
    const char* getNickname() const { return m_nickname; }

    // ---- world transforms -------------------------------------------------------------------------
    // world = parent's world x local (local alone without a parent), inverse kept in step. The
    // parent's world matrix is taken as it is.
    void updateWorldFromParent();
    // Brings the whole parent chain up to date first, then the node.
    static void updateWorldMatrix(PNode* node);
    // Updates the parents whose stamp differs from `stamp` (trusting the others), then the node;
    // returns the node's child context for `context`.
    static PTraversalContext* updateWorldForStamp(PNode* node, int32_t stamp, PTraversalContext* context,
                                                  uintptr_t argument);
    // releaseLinkRequests on the node and every descendant, parents before children.
    static void releaseSubtreeLinks(PNode* node);

    // ---- fields -----------------------------------------------------------------------------------
    PNode* firstChild = nullptr;
    PNode* nextSibling = nullptr;
    uint32_t nodeMask = 0;
    int32_t traversalStamp = -1;
    uint8_t visited = 0;
    uint8_t stopTraversal = 0;
    uint8_t enabled = 1;
    PMatrix4 localMatrix;
    PMatrix4 worldMatrix;
    PMatrix4 inverseWorldMatrix;
    PVector3 boundsMin{0.0f, 0.0f, 0.0f};
    PVector3 boundsMax{0.0f, 0.0f, 0.0f};

private:
    // Shared by addChild, attachChild and insertChildAfter: detach, link after `after` (null: at
    // the front), set the parent.
    static PResult link(PNode* parent, PNode* after, PNode* child, bool notify);
    static void notifyAdded(PNode* parent, PNode* child);

    char* m_nickname = nullptr;
};

// Reads the child object element the parser stands on as an object of `database` (created under
// the loading name, read, added). Null with the code in *result when it cannot be created (7 for a
// class without create function) or its read fails (the object is then deleted).
PObject* readChildObject(PParser* parser, PDatabase* database, PResult* result);

} // namespace ZEMA
