// Where validated draws go: the rasteriser and shader interpreter (raster/) record them, and
// draw them when finishDrawing asks for the pixels.
#include "d3d9_internal.h"
#include "raster/renderer.h"

namespace d3d9sw {

void Device::RendererDeleter::operator()(raster::Renderer* renderer) const
{
    delete renderer;
}

raster::Renderer& Device::renderer()
{
    if (!m_renderer) m_renderer.reset(new raster::Renderer(*this));
    return *m_renderer;
}

void Device::drawPrimitives(const DrawCall& draw)
{
    renderer().draw(draw);
}

bool Device::clearLater(const std::vector<RECT>& rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    return renderer().clear(rects, flags, color, z, stencil);
}

void Device::finishDrawing()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_renderer) m_renderer->finish();
}

void Device::finishDrawingLater(std::function<void()> then)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_renderer) m_renderer->finishLater(std::move(then));
    else if (then) then();
}

}  // namespace d3d9sw
