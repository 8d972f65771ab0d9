// What the vertex kernels' constants functions read of the node an instance is drawn under. The
// modifier-network instance fills it from its render node (and, for skin nodes, from the joints and
// the skeleton), so the constants code stays independent of the node and instance classes.
#pragma once

#include <cstdint>

#include "engine/core/PMatrix4.h"

namespace ZEMA {

class PLightNode;
class PModifierNetworkInstance;
class PNode;

struct PVertexKernelNode {
    const void* identity = nullptr;           // the node; constant blocks are kept per node
    const PMatrix4* world = nullptr;
    const PMatrix4* inverseWorld = nullptr;
    PVector3 boundsMin{0.0f, 0.0f, 0.0f};
    PVector3 boundsMax{0.0f, 0.0f, 0.0f};
    PLightNode* const* lights = nullptr;      // the light set the node was last queued with
    uint32_t lightCount = 0;
    // Skin nodes only.
    uint32_t jointCount = 0;
    PNode* const* joints = nullptr;           // joint nodes (entries may be null)
    const PMatrix4* palette = nullptr;        // the skin node's own matrix per joint
    const PMatrix4* inverseBind = nullptr;    // the skeleton's matrices (null without a skeleton)
    uint32_t inverseBindCount = 0;
};

// False when the instance is not under a node (or no reader is installed).
bool describeKernelNode(PModifierNetworkInstance* instance, PVertexKernelNode* node);
// The four floats of the instance's shader parameter of that name, or null when it holds none.
const float* kernelParameterFloats(PModifierNetworkInstance* instance, const char* name);

// The instance class lives above this library and installs the readers behind the two calls.
using PKernelNodeReader = bool (*)(PModifierNetworkInstance* instance, PVertexKernelNode* node);
using PKernelParameterReader = const float* (*)(PModifierNetworkInstance* instance, const char* name);
void setVertexKernelReaders(PKernelNodeReader nodeReader, PKernelParameterReader parameterReader);

} // namespace ZEMA
