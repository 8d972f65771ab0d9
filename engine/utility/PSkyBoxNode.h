// The sky-box node: a visible render node that follows its parent's position but never its rotation
// or scale. Placed under the camera it stays centred on the camera and keeps the world's orientation.
#pragma once

#include "engine/scene/PRenderNode.h"

namespace ZEMA::Extra {

class PSkyBoxNode : public ZEMA::PVisibleRenderNode {
    ZEMA_DECLARE_TYPE()
public:
    using PVisibleRenderNode::PVisibleRenderNode;

    static PObject* create(PPool* pool, PDatabase* database, const char* name);

    // On every visit the local matrix's upper 3 x 3 is made the inverse of the parent's world one
    // (its translation kept) and the world matrix recomputed, so the world upper 3 x 3 is the
    // identity; then the instances are queued as a visible render node queues them.
    PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal) override;
    PTraversalContext* visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal) override;

private:
    void cancelParentRotation();
};

} // namespace ZEMA::Extra
