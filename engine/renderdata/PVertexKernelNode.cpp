// Reading an instance's node for the vertex kernels' constants, through the readers the instance
// class installs.
#include "PVertexKernelNode.h"

namespace ZEMA {

namespace {
PKernelNodeReader g_nodeReader = nullptr;
PKernelParameterReader g_parameterReader = nullptr;
} // namespace

void setVertexKernelReaders(PKernelNodeReader nodeReader, PKernelParameterReader parameterReader)
{
    g_nodeReader = nodeReader;
    g_parameterReader = parameterReader;
}

bool describeKernelNode(PModifierNetworkInstance* instance, PVertexKernelNode* node)
{
    return g_nodeReader && g_nodeReader(instance, node);
}

const float* kernelParameterFloats(PModifierNetworkInstance* instance, const char* name)
{
    return g_parameterReader ? g_parameterReader(instance, name) : nullptr;
}

} // namespace ZEMA
