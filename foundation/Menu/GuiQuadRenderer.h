// What the window attachments need from the GUI renderer module: the draw index of a geometry
// buffer, the number of quads it holds, showing or hiding a window's own quads, and the per-frame
// depth refresh. The renderer module installs itself here when it is created and removes itself when
// it goes; without it every buffer draws at index 0 and its quads are counted from its vertices.
#pragma once

#include <cstdint>

namespace CEGUI { class GeometryBuffer; }

class GuiQuadRenderer {
public:
    virtual ~GuiQuadRenderer() = default;
    // 3000 + the buffer's place in the root surface's queues, else its place in the renderer's list.
    virtual int32_t drawIndex(const CEGUI::GeometryBuffer& buffer) = 0;
    virtual uint32_t quadCount(const CEGUI::GeometryBuffer& buffer) = 0;
    // Showing first puts every quad at its depth.
    virtual void setQuadsVisible(CEGUI::GeometryBuffer& buffer, bool visible) = 0;
    // Every buffer of the renderer's list, then every buffer queued on the root surface.
    virtual void refreshDepths() = 0;
};

void setGuiQuadRenderer(GuiQuadRenderer* renderer);
GuiQuadRenderer* guiQuadRenderer();
