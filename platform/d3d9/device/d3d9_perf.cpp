// Profiler markers. There is no profiler to tell; the nesting is kept so that unbalanced events
// are reported as Direct3D 9 reports them.
#include <atomic>

#include "d3d9.h"

namespace {
std::atomic<int> g_depth{0};
}

int D3DPERF_BeginEvent(D3DCOLOR, LPCWSTR)
{
    return g_depth.fetch_add(1);
}

int D3DPERF_EndEvent()
{
    int depth = g_depth.load();
    while (depth > 0 && !g_depth.compare_exchange_weak(depth, depth - 1)) {
    }
    return depth > 0 ? depth - 1 : -1;
}

void D3DPERF_SetMarker(D3DCOLOR, LPCWSTR)
{
}
