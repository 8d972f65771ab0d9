/*
 * Registers both node types; a joint is moved to the front only after the base class has accepted
 * its parent.
 */
#include "PJointNode.h"

namespace ZEMA {

ZEMA_DEFINE_TYPE(PJointNode, "JOINTNODE", PObject::createInBlock<PJointNode>, PNode);
ZEMA_DEFINE_TYPE(PBundleNode, "BUNDLENODE", PObject::createInBlock<PBundleNode>, PNode);

PResult PJointNode::setParent(PNode* parent)
{
    const PResult result = PNode::setParent(parent);
    if (result != P_OK)
        return result;
    return moveToFront(this);
}

} // namespace ZEMA
