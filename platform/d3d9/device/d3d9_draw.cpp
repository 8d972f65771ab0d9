// Where validated draws go. Nothing is rasterised yet: the device keeps the call (Device::lastDraw)
// and its state, and this is the place where the rasteriser and the shader interpreter will run.
#include "d3d9_internal.h"

namespace d3d9sw {

void Device::drawPrimitives(const DrawCall&)
{
}

}  // namespace d3d9sw
