/*
 * Rebuilds the node's local and world matrices at the start of each visit and then queues its
 * instances, so they are placed by the parent's matrix as it stands during this traversal.
 */
#include "PSkyBoxNode.h"

#include "engine/core/PObject.h"

namespace ZEMA::Extra {

ZEMA_DEFINE_TYPE(PSkyBoxNode, "SKYBOXNODE", &PSkyBoxNode::create, ZEMA::PVisibleRenderNode);

PObject* PSkyBoxNode::create(PPool* pool, PDatabase* database, const char* name)
{
    return PObject::createInBlock<PSkyBoxNode>(pool, database, name);
}

void PSkyBoxNode::cancelParentRotation()
{
    PNode* parent = getParent();
    // Without a parent there is nothing to cancel, and both matrices stay as they are.
    if (!parent)
        return;
    localMatrix.invert3x3(parent->worldMatrix);
    // Must follow the inversion, because the world matrix is made from the new local one.
    updateWorldFromParent();
}

PTraversalContext* PSkyBoxNode::visit(PTraversalContext* context, PVisibleTraversal* traversal)
{
    cancelParentRotation();
    return queueInstances(context, traversal);
}

PTraversalContext* PSkyBoxNode::visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal)
{
    return visit(context, traversal);
}

} // namespace ZEMA::Extra
