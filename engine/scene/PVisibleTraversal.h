// The render walk as nodes see it: the camera and matrices of the walk, its clip rectangle, and the
// operation through which render nodes hand over their render instances for queueing.
//
// Only what nodes use is here so far; the culling walks, the transform-and-render traversal and
// the drawing of its queues build on this class.
#pragma once

#include <cstdint>

#include "engine/core/PMatrix4.h"
#include "PTraversal.h"

namespace ZEMA {

class PCameraNode;
class PRenderInstance;

class PVisibleTraversal : public PTraversal {
public:
    using ContextFactory = PTraversalContext* (*)();

    explicit PVisibleTraversal(PCameraNode* camera, uint32_t = 0) : camera(camera)
    {
        viewProjection.identity();
        projection.identity();
    }
    ~PVisibleTraversal() override = default;

    // A render node's instance list, to be queued; the base queues nothing.
    virtual void queueRenderInstances(PRenderInstance* list) { (void)list; }

    // Clip rectangle in normalised device coordinates; portals narrow it.
    float clipX0 = -1.0f, clipY0 = -1.0f, clipX1 = 1.0f, clipY1 = 1.0f;
    PCameraNode* camera;
    // Copied from the camera when a walk starts (portals replace them while they walk a narrowed view).
    PMatrix4 viewProjection;
    PMatrix4 projection;
    ContextFactory contextFactory = nullptr;
    uint8_t useSubtreeWalk = 0;
    uint8_t honourStop = 1;   // no descent below nodes with stopTraversal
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

} // namespace ZEMA
