// Reading an instance's node for the vertex kernels' constants.
#include "PVertexKernelNode.h"

namespace ZEMA {

bool describeKernelNode(PModifierNetworkInstance*, PVertexKernelNode*)
{
    return false;
}

const float* kernelParameterFloats(PModifierNetworkInstance*, const char*)
{
    return nullptr;
}

} // namespace ZEMA
