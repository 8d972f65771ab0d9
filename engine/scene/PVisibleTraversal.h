// The render walk: one walk over a node tree that brings world matrices up to date, lets every node
// do its part (render nodes hand over their render instances, portals walk into other cells,
// compile nodes hand their subtrees to worker jobs) and fills an opaque and a transparent draw
// queue. Drawing the queues is PRenderScene.h.
//
// PVisibleTraversal is the base the game derives its own walks from: it knows the camera, the
// matrices and clip rectangle of the view being walked, the queues and the deferred visits of
// compile nodes. Its own walks cull every node's box before calling the node's visit;
// PVisibleTraversalTransformAndRender culls nothing itself (nodes that need it test themselves in
// their visit) and is the walk scene rendering uses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/PMatrix4.h"
#include "engine/core/PMemory.h"
#include "engine/materials/PRenderInstance.h"
#include "PNode.h"
#include "PTraversal.h"

namespace ZEMA {

class PCameraNode;
struct PCompiledVisitListLink;

class PVisibleTraversal : public PTraversal {
public:
    using ContextFactory = PTraversalContext* (*)();

    // A fresh stamp, the clip rectangle (-1, -1, 1, 1), no deferred visits.
    explicit PVisibleTraversal(PCameraNode* camera, uint32_t = 0);
    // Frees the queues' nodes and everything taken from the traversal's scratch arena; deferred
    // visit lists still linked are let go.
    ~PVisibleTraversal() override;
    PVisibleTraversal(const PVisibleTraversal&) = delete;
    PVisibleTraversal& operator=(const PVisibleTraversal&) = delete;

    // Processes the node (culling step), then its children, each processed before its own children
    // and before its next sibling. Children of nodes with stopTraversal are skipped while the
    // honour-stop flag is set; the start node's own flag does not count.
    virtual void walkSubtree(PNode* node, PTraversalContext* context);
    // Processes the node; unless it stops the walk (stopTraversal with the honour-stop flag), walks
    // its following siblings the same way first, then its children.
    virtual void walkSiblingsFirst(PNode* node, PTraversalContext* context);
    // Called for every node the culling step finds inside the view; nothing here.
    virtual void onNodeVisible(PNode* node, PTraversalContext* context);
    // Copy the camera's matrices, take a context from the factory (none without one), bring the
    // root's world matrix up to date, walk from the root, finish the deferred visits.
    virtual void runSiblingsFirst(PNode* root, ContextFactory factory);
    virtual void runSubtree(PNode* root, ContextFactory factory);
    // A render node's instance list, to be queued; the base queues nothing.
    virtual void queueRenderInstances(PRenderInstance* list) { (void)list; }

    // The culling step: takes the stamp, and when the node is not yet visited and its box is inside
    // the view marks it visited and calls its onVisible and onNodeVisible; then the node's visit.
    // World matrices must be current.
    PTraversalContext* processNode(PNode* node, PTraversalContext* context);
    // The walk of slot 1 or slot 2, as useSubtreeWalk says (portals and deferred visits use it).
    void walk(PNode* node, PTraversalContext* context);
    // Waits for every compile job, then runs the visit lists compile nodes deferred to the end of
    // the walk, in the order they were added, and empties the list of lists.
    void finishDeferredVisits();

    // ---- deferred visit lists (compile nodes) ---------------------------------------------------
    // Appends a link at the tail.
    void addVisitList(PCompiledVisitListLink* link);
    // Unlinks a link added before and lets it go (a heap link is freed, an inline one reset);
    // false when it is not in the list.
    bool removeVisitList(PCompiledVisitListLink* link);
    // Lists linked now; a node whose visit changed this handed its subtree to a job.
    uint32_t visitListCount() const { return m_visitListCount; }
    // Memory from the traversal's own arena (16-byte aligned), freed with the traversal; null when
    // exhausted. Main thread only.
    void* allocateScratch(size_t bytes);

    // Clip rectangle in normalised device coordinates; portals narrow it.
    float clipX0 = -1.0f, clipY0 = -1.0f, clipX1 = 1.0f, clipY1 = 1.0f;
    PCameraNode* camera;
    // Copied from the camera when a walk starts (portals replace them while they walk a narrowed view).
    PMatrix4 viewProjection;
    PMatrix4 projection;
    ContextFactory contextFactory = nullptr;
    uint8_t useSubtreeWalk = 0;
    uint8_t honourStop = 1;   // no descent below nodes with stopTraversal
    PRenderQueue opaqueQueue;
    PRenderQueue transparentQueue;

protected:
    // Copies the camera's projection and view-projection matrices (identity without a camera).
    void takeCameraMatrices();
    // Context from the factory, root brought up to date under the stamp: the context to walk with.
    PTraversalContext* prepareRoot(PNode* root, ContextFactory factory);
    // The runs of slots 4 and 5: camera matrices, the walk chosen by `subtree`, deferred visits.
    void runWalk(PNode* root, ContextFactory factory, bool subtree);

private:
    void walkChildrenCulled(PNode* parent, PTraversalContext* context);
    void releaseVisitList(PCompiledVisitListLink* link);

    PCompiledVisitListLink* m_visitListHead = nullptr;
    PCompiledVisitListLink* m_visitListTail = nullptr;
    uint32_t m_visitListCount = 0;
    PBucketArena m_arena;
};

// The walk of scene rendering: world matrices brought up to date once per stamp, every node's
// visit called parent before children, render instances queued by the render nodes' visits.
class PVisibleTraversalTransformAndRender : public PVisibleTraversal {
public:
    explicit PVisibleTraversalTransformAndRender(PCameraNode* camera) : PVisibleTraversal(camera) {}

    // Both walks are the transform-and-visit walk: the start node is brought up to date and
    // visited, then its subtree depth first, siblings in list order. A node's first child is taken
    // before its visit and its stopTraversal read after it, so a visit can close its own subtree.
    void walkSubtree(PNode* node, PTraversalContext* context) override;
    void walkSiblingsFirst(PNode* node, PTraversalContext* context) override;
    void onNodeVisible(PNode*, PTraversalContext*) override {}
    // Also store the factory and reset the clip rectangle.
    void runSiblingsFirst(PNode* root, ContextFactory factory) override;
    void runSubtree(PNode* root, ContextFactory factory) override;
    // Instances whose shader group has a pass selected by the layer mask get their per-traversal
    // update and enter the opaque queue (sort key, then near to far) or, for groups whose
    // instances require sorting, the transparent queue (far to near).
    void queueRenderInstances(PRenderInstance* list) override;

    uint32_t layerMask = 0xFFFFFFFFu;

private:
    void transformAndVisit(PNode* start, PTraversalContext* context);
    void walkChildren(PNode* first, PTraversalContext* context);
    // Stamp and world matrix once per stamp, then the node's visit.
    PTraversalContext* enterNode(PNode* node, PTraversalContext* context);
    // Stores the factory and resets the clip rectangle before the run.
    void runFresh(PNode* root, ContextFactory factory, bool subtree);
};

// Bit 0 x > w, bit 1 y > w, bit 2 z > w, bit 3 x < -w, bit 4 y < -w, bit 5 z < -w.
inline uint32_t computeClipCode(const PVector4& p)
{
    return (p.x > p.w ? 1u : 0u) | (p.y > p.w ? 2u : 0u) | (p.z > p.w ? 4u : 0u) | (p.x < -p.w ? 8u : 0u) |
           (p.y < -p.w ? 16u : 0u) | (p.z < -p.w ? 32u : 0u);
}

// The AND of the clip codes of the box's eight corners under the matrix: not 0 exactly when every
// corner lies outside one and the same plane, the only case in which a box is culled.
inline uint32_t computeBoxClipCode(const PVector3& boundsMin, const PVector3& boundsMax, const PMatrix4& matrix)
{
    uint32_t code = 63;
    for (int i = 0; i < 8 && code; ++i) {
        const PVector3 corner{(i & 4) ? boundsMax.x : boundsMin.x, (i & 2) ? boundsMax.y : boundsMin.y,
                              (i & 1) ? boundsMax.z : boundsMin.z};
        code &= computeClipCode(matrix.transformPoint4(corner));
    }
    return code;
}

// Whether the node's box lies at least partly inside the walk's view (its world matrix current).
inline bool isBoxInView(const PNode& node, const PVisibleTraversal& traversal)
{
    PMatrix4 m;
    m.multiply(traversal.viewProjection, node.worldMatrix);
    return computeBoxClipCode(node.boundsMin, node.boundsMax, m) == 0;
}

} // namespace ZEMA
