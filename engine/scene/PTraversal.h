// Walks over scene trees. A traversal visits nodes in a fixed order and calls its own hooks
// (preVisit, postVisit) and the nodes' hooks, so deleting a subtree, collecting nodes, finding a
// camera and finding the cells around the camera share one walking scheme. Render walks also carry
// a traversal context down the tree: the set of lights that applies to a subtree.
#pragma once

#include <cstdint>

#include "engine/core/PMatrix4.h"
#include "engine/core/PMemory.h"
#include "engine/core/PResult.h"

namespace ZEMA {

class PNode;
class PCameraNode;
class PLightNode;

// Every traversal takes its own stamp from one process-wide counter; a node's cached world matrix
// and flags are valid for the stamp it carries. Stamps are never negative (-1 marks a new node).
int32_t newTraversalStamp();

// The light set (and one float carried along unchanged) that a subtree is drawn with. Contexts and
// their light arrays live in the traversal context arena until it is reset at the start of the next
// scene render; they are never destroyed one by one.
class PTraversalContext {
public:
    PTraversalContext() = default;
    virtual ~PTraversalContext() = default;

    // Resets the fields to (-1, 0, null) in place and returns the object.
    virtual PTraversalContext* reinitialize();
    // Copies the float, the light count and the light array pointer (the array itself is shared)
    // into target, or into a new context from the arena when target is null; null when the arena
    // is exhausted.
    virtual PTraversalContext* cloneContext(PTraversalContext* target);

    // A new context (-1, 0, null) from the arena, or null.
    static PTraversalContext* createDefault();

    // The traversal context arena. Allocation is serialised, so compile jobs on worker threads may
    // take contexts too.
    static void* allocate(size_t bytes);
    // An uninitialised array of count light pointers from the arena; null for a count of 0 or when
    // the arena is exhausted.
    static PLightNode** allocateLights(uint32_t count);
    // Forgets every context and light array handed out so far.
    static void resetArena();
    // Gives every chunk of the arena back to the heap (engine shut-down).
    static void freeArena();

    float value = -1.0f;
    uint32_t lightCount = 0;
    PLightNode** lights = nullptr;
};

// A walk over a node tree. preVisit answers one of the Action values; postVisit answers whether the
// walk goes on.
class PTraversal : public PMemoryBase {
public:
    enum Action : int32_t {
        STOP = 0,            // stop the whole walk
        CONTINUE = 1,
        SKIP_CHILDREN = 2,   // do not descend into this node's children
        STOP_AFTER = 3,      // stop after this node's post-visit
    };

    PTraversal() : stamp(newTraversalStamp()) {}
    virtual ~PTraversal() = default;
    virtual int32_t preVisit(PNode* node, PTraversalContext* context);
    virtual int32_t postVisit(PNode* node, PTraversalContext* context);

    // Depth first: pre-visit, the node's onTraverse, the children (with the node's child context),
    // post-visit. The start node's siblings are not visited. 0 when a hook stopped the walk, else 1.
    int32_t traverse(PNode* node, PTraversalContext* context);
    // Level by level: the node and all its following siblings are pre-visited first, then each one's
    // children are walked the same way, followed by its post-visit. The last result.
    int32_t traverseLevels(PNode* node, PTraversalContext* context);

    int32_t stamp;
    int32_t depth = 0;

private:
    int32_t traverseSiblings(PNode* first, PTraversalContext* context);
};

// Post-visit deletes every child of the node, so a walk over a subtree deletes it from the leaves up.
class PTraversalDelete : public PTraversal {
public:
    int32_t postVisit(PNode* node, PTraversalContext* context) override;
};

// Collects the nodes it pre-visits, in visiting order.
class PNodeListTraversal : public PTraversal {
public:
    ~PNodeListTraversal() override;
    int32_t preVisit(PNode* node, PTraversalContext* context) override;

    PNode** nodes = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    bool outOfMemory = false;
};

// Stops at the first enabled camera (perspective, or any when orthographic ones are allowed).
class PVisitorFindCamera : public PTraversal {
public:
    explicit PVisitorFindCamera(bool allowOrthographic) : allowOrthographic(allowOrthographic) {}
    int32_t preVisit(PNode* node, PTraversalContext* context) override;

    PCameraNode* camera = nullptr;
    bool allowOrthographic;
};

// Collects the cells (nodes with stopTraversal set) whose bounding box holds a world point.
class PVisitorFindPoint : public PTraversal {
public:
    PVisitorFindPoint(const PVector3& point, PNodeListTraversal* list) : point(point), list(list) {}
    int32_t preVisit(PNode* node, PTraversalContext* context) override;

    PVector3 point;
    PNodeListTraversal* list;
    PResult result = P_OK;
};

// Appends a node to a traversal's list; 13 without memory.
PResult appendNode(PNodeListTraversal* list, PNode* node);

// The first enabled camera of the root's subtree (parent before children, siblings in list order)
// that is perspective or, with allowOrthographic, any camera; null when none. The camera found has
// its world matrix and its view matrix brought up to date (not its view-projection matrix).
PCameraNode* findCamera(PNode* root, bool allowOrthographic);

// Appends to `list` every cell of the root's subtree (root null: the camera's topmost ancestor)
// that holds the point nearPlane in front of the camera; 0, or 13 when the list cannot grow.
PResult findCellsAtCamera(PCameraNode* camera, PNodeListTraversal* list, PNode* root);

} // namespace ZEMA
