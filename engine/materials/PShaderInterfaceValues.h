// The automatically computed shader parameter values: what the back end binds for parameters of the
// camera, eye, light, bone-count and matrix kinds when it draws a render instance. Values are taken
// from the camera, the drawn node (whose inverse world matrix is kept current) and a light.
//
// Projection, view, viewport and screen kinds are computed by the back end's program bindings.
#pragma once

#include <cstdint>

#include "engine/core/PMatrix4.h"

namespace ZEMA {

class PCameraNode;
class PLightNode;
class PNode;

// The four floats of a vector kind: camera values (in x), eye vectors, light values, the bone count
// (in x). False, with a zero vector, for a kind not handled here or a missing camera, node or light.
bool computeAutomaticVector(uint32_t kind, const PCameraNode* camera, const PNode* drawnNode,
                            const PLightNode* light, PVector4* out);

// The model, model-view and model-view-projection matrices, their inverses and the transposes of
// both. False, with the identity, for a kind not handled here or a missing camera or node.
bool computeAutomaticMatrix(uint32_t kind, const PCameraNode* camera, const PNode* drawnNode, PMatrix4* out);

// The joint count of a drawn skin node; 0 for any other node.
uint32_t boneCountOf(const PNode* drawnNode);

} // namespace ZEMA
