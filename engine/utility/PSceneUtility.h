// The engine's small scene helpers that application code calls directly: screen points back into the
// world, the frustum planes of a matrix, a camera in one call, the full-screen triangle of
// full-screen shader passes, and draining the background load queue at start-up.
//
// The creators are static members of PUtility (engine/core/PEngine.h) and the load-queue counters
// static members of PLoadQueue (engine/core/PLinkService.h); their code is here. Every object a
// creator makes is added to the given database and goes only with it (or when deleted); results
// come back through an out-parameter that may be null.
#pragma once

#include <cstdint>

#include "engine/core/PEngine.h"
#include "engine/core/PLinkService.h"
#include "engine/core/PMatrix4.h"
#include "engine/renderdata/PKernelCull.h"   // extractFrustumPlanes
#include "engine/scene/PRenderScene.h"      // setRenderInterfaceBuffers, getRenderInterfaceBuffers

namespace ZEMA {

// One stream of a render data source to be made: its element type (an element-type id: 1 "float2",
// 2 "float3", 12 "ushort" ...; a registered one from 37 on) and the name of what it holds
// ("Vertex", "ST" ...; never null).
struct PElementDescription {
    uint32_t renderDataTypeId;
    const char* streamName;
};

// The engine's global stream names.
namespace StreamNames {
extern const char* const Vertex;   // "Vertex"
extern const char* const ST;       // "ST"
}

// Told about the four request-tree counts after each request served at start-up.
class PLoadProgressListener {
public:
    virtual ~PLoadProgressListener() = default;
    virtual void onLoadProgress(uint32_t pending, uint32_t failed, uint32_t inProgress, uint32_t registered) = 0;
};

// The world point of pixel (x, y) at depth 0 (near plane) to 1 (far plane): normalised device
// coordinates ((x - viewport x) * 2 / width - 1, (y - viewport y) * 2 / height - 1, 2 * depth - 1, 1),
// with no vertical flip, unprojected by unprojectNormalizedPoint. viewport is {x, y, width, height};
// with a null viewport nothing is written.
void unprojectPoint(int32_t x, int32_t y, float depth, const PMatrix4& view, const PMatrix4& projection,
                    const int32_t* viewport, PVector4* out);
// The general inverse of projection x view (the view taken as affine) applied to the point, then
// divided by its w (the w written is that quotient).
void unprojectNormalizedPoint(const PVector4& point, const PMatrix4& view, const PMatrix4& projection, PVector4* out);

} // namespace ZEMA
