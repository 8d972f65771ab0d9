/*
 * Keeps the installed renderer in one atomic pointer, null until one is set.
 */
#include "GuiQuadRenderer.h"

#include <atomic>

namespace {
std::atomic<GuiQuadRenderer*> g_renderer{nullptr};
}

void setGuiQuadRenderer(GuiQuadRenderer* renderer) { g_renderer.store(renderer); }

GuiQuadRenderer* guiQuadRenderer() { return g_renderer.load(); }
