// Portals cut a scene into cells: subtrees whose top node has stopTraversal set, so that a render walk
// entering one cell does not run into the others. A portal stands in a cell at an opening and links
// to the cell behind it (its target) and to the matching portal there (its other portal). When the
// render walk reaches a portal, it walks the target cell as well, with the view narrowed to the
// portal's rectangle on screen, so only what can be seen through the opening is queued. A pair of
// portals is crossed once per walk, in the direction the walk first reaches it.
//
// PVisiblePortalNode always crosses; PPortalNode first tests its own box against the view.
#pragma once

#include <cstdint>

#include "PNode.h"

namespace ZEMA {

class PLinkHandler;

namespace Attr {
extern int32_t VISIBLEPORTALNODE_target, VISIBLEPORTALNODE_other;
}

class PVisiblePortalNode : public PNode {
    ZEMA_DECLARE_TYPE()
public:
    PVisiblePortalNode(PDatabase* database, const char* name);
    ~PVisiblePortalNode() override;

    // "target" and "other" (when present and not empty) are requested by name, then the node part.
    PResult read(PParser* parser) override;
    // "target" and "other", each only when set, then the node part.
    PResult write(PParser* parser) override;
    // The node part, then both links through the handler, so a cloned pair of cells stays connected
    // within the clone.
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;

    // Walks the target (once per walk for the pair), then the other portal's first child.
    PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal) override;
    // Records the screen rectangle the target would be walked with; true.
    bool isVisible(PVisibleTraversal* traversal) override;
    // As visit, the target narrowed to the rectangle isVisible recorded.
    PTraversalContext* visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal) override;
    bool isRenderable() override { return true; }

    // Links through the handler (null: the engine's default resolver).
    PResult setTarget(PNode* target, PLinkHandler* handler = nullptr);
    PResult setOtherPortal(PVisiblePortalNode* other, PLinkHandler* handler = nullptr);
    PNode* getTarget() const { return m_target; }
    PVisiblePortalNode* getOtherPortal() const { return m_otherPortal; }

    // The portal's box on the walk's screen: (min x, min y, max x, max y) of its corners after the
    // camera's projection and view, clamped to [-1, 1]. False when the rectangle must not be used:
    // its largest z is not below 1, or a corner lies on or behind the camera plane (a portal the
    // camera stands in sees everything behind it).
    bool projectBounds(PVisibleTraversal* traversal, float rect[4]) const;
    // Nothing without a target; with the honour-stop flag and a usable rectangle the target is
    // walked with the view narrowed to it, else with the current view.
    void walkTarget(PVisibleTraversal* traversal, PTraversalContext* context);

    int32_t lastVisitStamp = -1;
    float screenRect[4] = {-1.0f, -1.0f, 1.0f, 1.0f};

protected:
    // The two steps of a visit; `unculled` walks the target with the rectangle isVisible recorded.
    PTraversalContext* cross(PTraversalContext* context, PVisibleTraversal* traversal, bool unculled);
    // Walks a node with the traversal's clip rectangle narrowed to rect (its projection and
    // view-projection made for it), or with the current view when rect is null; all restored after.
    static void walkWithView(PVisibleTraversal* traversal, PNode* node, PTraversalContext* context, const float* rect);

private:
    void releasePortalLinks();

    PNode* m_target = nullptr;
    PVisiblePortalNode* m_otherPortal = nullptr;
};

class PPortalNode : public PVisiblePortalNode {
    ZEMA_DECLARE_TYPE()
public:
    using PVisiblePortalNode::PVisiblePortalNode;

    // Off screen (box outside the view), nothing is walked.
    PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal) override;
    bool isVisible(PVisibleTraversal* traversal) override;
    PTraversalContext* visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal) override;
};

} // namespace ZEMA
