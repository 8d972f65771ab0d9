/*
 * Binds a render node to a list of joint nodes and a skeleton, and derives from the joints a
 * matrix palette and a bounding box. Links are set directly, by reference while reading, or
 * through a handler while cloning; onLinksResolved then checks that joints and skeleton agree in
 * number. During a walk, visit and isVisible call updateJoints before the base class runs, so the
 * base class sees the new box. Joint i, palette entry i and skeleton matrix i belong together, so
 * the order of joints must be kept everywhere.
 */
#include "PSkinNode.h"

#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "PJointNode.h"
#include "PSkeleton.h"

namespace ZEMA {

namespace Attr {
int32_t SKINNODE_jointCount, SKINNODE_skeleton, SKINNODE_updateBounds;
}

namespace {
const PAttributeDefinition s_skinAttributes[] = {
    {"jointCount", &Attr::SKINNODE_jointCount, P_ATTR_INT},
    {"skeleton", &Attr::SKINNODE_skeleton, P_ATTR_STRING},
    {"updateBounds", &Attr::SKINNODE_updateBounds, P_ATTR_INT},
};
constexpr float FLOAT_MAX = 3.4028235e38f;
} // namespace

ZEMA_DEFINE_TYPE(PSkinNode, "SKINNODE", PObject::createInBlock<PSkinNode>, PRenderNode, s_skinAttributes);

PSkinNode::PSkinNode(PDatabase* database, const char* name) : PRenderNode(database, name) {}

PSkinNode::~PSkinNode()
{
    // The links are cleared while the joint array still has its storage, since clearing works on
    // its entries.
    releaseSkinLinks();
    alignedFree(m_palette);
    m_palette = nullptr;
    m_joints.freeStorage();
}

void PSkinNode::releaseSkinLinks()
{
    PLinkProxy<PSkeleton> skeleton(&m_skeleton);
    PLinkProxyBase::clearLink(this, skeleton);
    m_joints.clearAll(this);
}

PResult PSkinNode::releaseLinkRequests()
{
    // The skin's own links are released even when the base class reports an error, and that error
    // is still returned.
    const PResult result = PRenderNode::releaseLinkRequests();
    releaseSkinLinks();
    return result;
}

PResult PSkinNode::setJointCount(uint32_t count)
{
    if (count > MAX_JOINTS)
        return P_ERR_OUT_OF_RANGE;
    // The palette is made first: updateJoints writes one palette entry per joint, so the joint list
    // must never grow past a palette that could not be had.
    PMatrix4* palette = nullptr;
    // A count of 0 needs no palette, so m_palette becomes null and updateJoints returns early.
    if (count) {
        palette = static_cast<PMatrix4*>(alignedMalloc16(sizeof(PMatrix4) * count));
        if (!palette)
            return P_ERR_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i)
            palette[i].identity();
    }
    // The old joint links are dropped rather than carried over, so each joint has to be set again
    // after a change of count. A pointer taken earlier from jointPalette() must not be kept
    // either.
    m_joints.clearAll(this);
    const PResult result = m_joints.resize(this, count);
    if (result != P_OK) {
        alignedFree(palette);
        return result;
    }
    alignedFree(m_palette);
    m_palette = palette;
    return P_OK;
}

void PSkinNode::updateJointWorlds(int32_t stamp)
{
    // Each joint is marked current for the stamp, as the walk marks the nodes it enters, so that
    // neither updateJoints nor the walk reaching the joint later computes it again.
    for (uint32_t i = 0; i < m_joints.count(); ++i)
        if (PJointNode* joint = m_joints.get(i); joint && joint->traversalStamp != stamp) {
            updateWorldForStamp(joint, stamp, nullptr, 0);
            joint->traversalStamp = stamp;
            joint->visited = 0;
        }
}

PResult PSkinNode::setJoint(uint32_t index, PJointNode* joint, PLinkHandler* handler)
{
    // Joints can only be placed in existing entries, so setJointCount comes first.
    if (index >= m_joints.count())
        return P_ERR_OUT_OF_RANGE;
    PLinkProxy<PJointNode> proxy(m_joints.field(index));
    // Without a handler the default resolver makes the link.
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, joint, proxy);
}

PResult PSkinNode::setSkeleton(PSkeleton* skeleton, PLinkHandler* handler)
{
    PLinkProxy<PSkeleton> proxy(&m_skeleton);
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, skeleton, proxy);
}

PResult PSkinNode::onLinksResolved()
{
    // A node without a skeleton is expected to have no joints. With 12 joints and a skeleton of 11
    // matrices the result is P_ERR_LINK_MODIFIED. The check waits until links are resolved because
    // read stores the skeleton as a reference and cannot know its matrix count.
    const uint32_t expected = m_skeleton ? m_skeleton->matrixCount() : 0;
    return m_joints.count() != expected ? P_ERR_LINK_MODIFIED : P_OK;
}

PResult PSkinNode::setParent(PNode* parent)
{
    const PResult result = PRenderNode::setParent(parent);
    if (result != P_OK)
        return result;
    // Being last among its siblings puts the node behind joints that share its parent at this
    // moment.
    return moveToEnd(this);
}

void PSkinNode::updateJoints()
{
    const uint32_t count = m_joints.count();
    if (count == 0)
        return;
    // The box starts inside out, so the first transformed corner replaces both limits on every
    // axis.
    PVector3 low{FLOAT_MAX, FLOAT_MAX, FLOAT_MAX};
    PVector3 high{-FLOAT_MAX, -FLOAT_MAX, -FLOAT_MAX};
    // This relies on the node's own worldMatrix being current; the palette below is built from the
    // inverse.
    inverseWorldMatrix.affineInverse(worldMatrix);

    PJointNode* first = m_joints.get(0);
    if (first && first->traversalStamp != traversalStamp)
        for (uint32_t i = 0; i < count; ++i)
            if (PJointNode* joint = m_joints.get(i))
                updateWorldForStamp(joint, traversalStamp, nullptr, 0);

    for (uint32_t i = 0; i < count; ++i) {
        const PJointNode* joint = m_joints.get(i);
        if (!joint)
            continue;   // the palette entry keeps what it held
        PMatrix4& palette = m_palette[i];
        // The joint's world matrix takes a point from joint space to world space, and the inverse
        // then takes it into this node's space. The skeleton's inverse bind matrix is not part of
        // the product.
        palette.multiplyAffine(inverseWorldMatrix, joint->worldMatrix);
        const PVector3& m = joint->boundsMin;
        const PVector3 extent{joint->boundsMax.x - m.x, joint->boundsMax.y - m.y, joint->boundsMax.z - m.z};
        // The three bits of c choose the minimum or maximum on each axis: c = 5 is binary 101,
        // giving the maximum x, minimum y and maximum z. All eight corners are needed because a
        // rotated box can have its extremes at any of them.
        for (int c = 0; c < 8; ++c) {
            const PVector3 corner{(c & 4) ? m.x + extent.x : m.x, (c & 2) ? m.y + extent.y : m.y,
                                  (c & 1) ? m.z + extent.z : m.z};
            const PVector3 p = palette.transformPoint(corner);
            low = PVector3{p.x < low.x ? p.x : low.x, p.y < low.y ? p.y : low.y, p.z < low.z ? p.z : low.z};
            high = PVector3{p.x > high.x ? p.x : high.x, p.y > high.y ? p.y : high.y, p.z > high.z ? p.z : high.z};
        }
    }
    boundsMin = low;
    boundsMax = high;
}

PTraversalContext* PSkinNode::visit(PTraversalContext* context, PVisibleTraversal* traversal)
{
    // With updateBounds false neither the palette nor the box is refreshed here, and both keep
    // their values until updateJoints is called directly.
    if (updateBounds)
        updateJoints();
    return PRenderNode::visit(context, traversal);
}

bool PSkinNode::isVisible(PVisibleTraversal* traversal)
{
    if (updateBounds)
        updateJoints();
    return PRenderNode::isVisible(traversal);
}

// ---- files and clones -----------------------------------------------------------------------------

PResult PSkinNode::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    int32_t count = 0;
    if (!parser->getAttribute(Attr::SKINNODE_jointCount, &count) || count < 0)
        return P_ERR_CORRUPT_DATA;
    // The joint list must have its size before the SKINJOINT elements are read, as each reference
    // is stored in an existing entry.
    PResult result = setJointCount(static_cast<uint32_t>(count));
    if (result != P_OK)
        return result;
    const char* skeleton = nullptr;
    if (!parser->readStringAttribute(Attr::SKINNODE_skeleton, &skeleton) || !skeleton)
        return P_ERR_CORRUPT_DATA;
    // The value of "updateBounds" is not used: a node read from a file always updates its bounds.
    updateBounds = true;
    PLinkProxy<PSkeleton> skeletonProxy(&m_skeleton);
    // The file gives the skeleton as a string, which is recorded as a reference for later
    // resolution.
    result = PLinkProxyBase::setLinkReference(this, skeleton, skeletonProxy);
    if (result != P_OK)
        return result;
    result = PRenderNode::read(parser);
    if (result != P_OK)
        return result;
    // The position of an element decides its joint index, so a missing or foreign element is an
    // error and is not skipped.
    for (uint32_t i = 0; i < m_joints.count(); ++i) {
        const char* joint = nullptr;
        if (parser->currentElement() != &Element::SKINJOINT ||
            !parser->readStringAttribute(Attr::SKINJOINT_joint, &joint) || !joint)
            return P_ERR_CORRUPT_DATA;
        PLinkProxy<PJointNode> proxy(m_joints.field(i));
        result = PLinkProxyBase::setLinkReference(this, joint, proxy);
        if (result != P_OK)
            return result;
        parser->skipPastElement();
    }
    return P_OK;
}

PResult PSkinNode::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const int32_t count = static_cast<int32_t>(m_joints.count());
    PResult result = parser->writeAttribute(Attr::SKINNODE_jointCount, P_ATTR_INT, &count);
    PConstLinkProxy<PSkeleton> skeleton(&m_skeleton);
    if (result == P_OK)
        result = parser->writeLinkAttribute(Attr::SKINNODE_skeleton, P_ATTR_LINK, &skeleton);
    // The attribute appears in the file only when the flag is off.
    if (result == P_OK && !updateBounds) {
        const int32_t off = 0;
        result = parser->writeAttribute(Attr::SKINNODE_updateBounds, P_ATTR_INT, &off);
    }
    if (result == P_OK)
        result = PRenderNode::write(parser);
    // The joints follow the render node's part because read expects the parser to stand on the
    // first SKINJOINT once the base class is done.
    for (uint32_t i = 0; i < m_joints.count() && result == P_OK; ++i) {
        PConstLinkProxy<PJointNode> joint(m_joints.field(i));
        result = parser->beginElement(&Element::SKINJOINT);
        if (result == P_OK)
            result = parser->writeLinkAttribute(Attr::SKINJOINT_joint, P_ATTR_LINK, &joint);
        if (result == P_OK)
            result = parser->closeElement();
    }
    return result;
}

PResult PSkinNode::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PRenderNode::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    auto* clone = static_cast<PSkinNode*>(target);
    // The clone gets a palette of identity matrices, not a copy; its own updateJoints computes the
    // real ones.
    result = clone->setJointCount(m_joints.count());
    if (result != P_OK)
        return result;
    for (uint32_t i = 0; i < m_joints.count(); ++i) {
        PLinkProxy<PJointNode> proxy(clone->m_joints.field(i));
        // The handler decides what the clone's entry refers to, so the joint pointer is not copied
        // directly. Unlike setJoint, this needs a handler that is not null.
        result = handler->handleLink(clone, m_joints.get(i), proxy);
        if (result != P_OK)
            return result;
    }
    if (!m_skeleton || m_skeleton->matrixCount() == m_joints.count()) {
        PLinkProxy<PSkeleton> proxy(&clone->m_skeleton);
        result = handler->handleLink(clone, m_skeleton, proxy);
    }
    return result;
}

} // namespace ZEMA
