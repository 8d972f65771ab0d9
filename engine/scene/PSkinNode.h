// Skin nodes: render nodes whose vertices follow joint nodes of the scene graph. Whenever a walk
// reaches a skin node, it brings its joints' world matrices up to date, computes one palette matrix
// per joint (joint space into the skin node's space) and recomputes its bounding box from the
// joints' boxes before it is culled. The skinning kernels multiply each palette matrix by the
// skeleton's inverse bind matrix of the same index.
#pragma once

#include <cstdint>

#include "PRenderNode.h"
#include "PRenderNodeLinks.h"

namespace ZEMA {

class PJointNode;
class PSkeleton;

namespace Attr {
extern int32_t SKINNODE_jointCount, SKINNODE_skeleton, SKINNODE_updateBounds;
}

class PSkinNode : public PRenderNode {
    ZEMA_DECLARE_TYPE()
public:
    PSkinNode(PDatabase* database, const char* name);
    ~PSkinNode() override;

    // "jointCount" and "skeleton" are required (6); "updateBounds" leaves the flag set. The render
    // node's part follows, then one "SKINJOINT" element per joint.
    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    // The joint links through the handler; the skeleton only when it fits the joint count.
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;
    // 22 when the joint count differs from the skeleton's matrix count (or is not 0 without one).
    PResult onLinksResolved() override;

    // Skin nodes follow their joints among siblings.
    PResult setParent(PNode* parent) override;
    PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal) override;
    bool isVisible(PVisibleTraversal* traversal) override;

    // The most joints a skin node takes (a file asking for more is damaged).
    static constexpr uint32_t MAX_JOINTS = 65536;

    // An empty joint list of `count` entries (old links cleared) and a new palette of identity
    // matrices. 3 above MAX_JOINTS; 13 when either cannot be allocated, and then nothing changed.
    PResult setJointCount(uint32_t count);
    PResult setJoint(uint32_t index, PJointNode* joint, PLinkHandler* handler = nullptr);
    PResult setSkeleton(PSkeleton* skeleton, PLinkHandler* handler = nullptr);
    // Inverse world matrix, joint world matrices (once per stamp), palette and bounds; nothing
    // without joints.
    void updateJoints();
    // Brings every joint's world matrix up to date for the stamp (main thread: the joints may lie
    // outside the subtree a worker job is allowed to write).
    void updateJointWorlds(int32_t stamp);

    uint32_t jointCount() const { return m_joints.count(); }
    PJointNode* getJoint(uint32_t index) const { return m_joints.get(index); }
    PSkeleton* getSkeleton() const { return m_skeleton; }
    const PMatrix4* jointPalette() const { return m_palette; }

    bool updateBounds = true;

private:
    void releaseSkinLinks();

    PLinkArray<PJointNode> m_joints;
    PMatrix4* m_palette = nullptr;
    PSkeleton* m_skeleton = nullptr;
};

} // namespace ZEMA
