// The renderer module under a real GUI system: a scheme and a layout in the game's file format
// become one engine quad per image drawn, placed in the GUI scene's frame at the depth of their
// buffer's place in the drawing pass; the geometry-buffer rules for batches, translation and reset;
// draw indices of buffers outside the pass.
#include <cmath>

#include "GuiFixture.h"
#include "foundation/Menu/IMenuState.h"
#include "guirenderer/VorneTexture.h"
#include "guirenderer/VorneWidgets.h"

namespace guitest {
namespace {

using CEGUI::VorneGeometryBuffer;
using CEGUI::VorneRenderer;

void renderFrame()
{
    GuiLock lock;
    gui07::renderGUI();
    guiRenderer()->refreshAllDepths();
}

void collect(CEGUI::Window* window, std::vector<CEGUI::Window*>* out)
{
    out->push_back(window);
    for (size_t i = 0; i < window->getChildCount(); ++i) collect(window->getChildAtIdx(i), out);
}

TEST_F(GuiTest, LayoutBecomesOneQuadPerImageAtItsDrawDepth)
{
    CEGUI::Window* root = startWithLayout();
    ASSERT_NE(root, nullptr);
    renderFrame();
    renderFrame();

    // Panel, two buttons and the item show one image each; the root and the sprite window none.
    std::vector<CEGUI::Window*> windows;
    collect(root, &windows);
    size_t quads = 0;
    for (const VorneGeometryBuffer* buffer : renderer().buffers()) quads += buffer->quads().size();
    EXPECT_EQ(quads, 4u);
    EXPECT_EQ(QuadMeshPool::used(), 4u);

    const auto& order = renderer().rootDrawOrder();
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(renderer().getDrawIndex(*order.front()), 3000);
    for (CEGUI::Window* window : windows) {
        const auto& buffer = static_cast<const VorneGeometryBuffer&>(window->getGeometryBuffer());
        const auto place = std::find(order.begin(), order.end(), &buffer);
        ASSERT_NE(place, order.end()) << window->getName();
        const int drawIndex = renderer().getDrawIndex(buffer);
        EXPECT_EQ(drawIndex, 3000 + int(place - order.begin()));
        const CEGUI::Rectf rect = window->getUnclippedOuterRect().get();
        for (size_t i = 0; i < buffer.quads().size(); ++i) {
            const VorneGeometryBuffer::Quad& quad = buffer.quads()[i];
            SCOPED_TRACE(window->getName().c_str());
            EXPECT_FLOAT_EQ(quad.depth, 8000.0f - float(drawIndex) - 0.01f * float(i + 1));
            EXPECT_NEAR(quad.x, (rect.left() + rect.right()) * 0.5f, 0.01f);
            EXPECT_NEAR(quad.y, 1500.0f - (rect.top() + rect.bottom()) * 0.5f, 0.01f);
            EXPECT_NEAR(quad.width, rect.getWidth(), 0.01f);
            EXPECT_NEAR(quad.height, rect.getHeight(), 0.01f);
        }
    }
    // Later windows lie in front: the quit button's quad is nearer than the panel's.
    const auto& panel = static_cast<const VorneGeometryBuffer&>(gui07::findChild(root, "menu/panel")->getGeometryBuffer());
    const auto& quit = static_cast<const VorneGeometryBuffer&>(gui07::findChild(root, "menu/quit")->getGeometryBuffer());
    ASSERT_EQ(panel.quads().size(), 1u);
    ASSERT_EQ(quit.quads().size(), 1u);
    EXPECT_LT(quit.quads()[0].depth, panel.quads()[0].depth);
    // The window attachments reach the same rule through the renderer link: a window's depth lies
    // 0.01 in front of its last quad.
    EXPECT_FLOAT_EQ(IMenuState::quadDepth(0, &panel), panel.quads()[0].depth);
    EXPECT_FLOAT_EQ(IMenuState::windowDepth(&quit), quit.quads()[0].depth - 0.01f);

    // A window that changes its look is rebuilt from the pool, not added to it.
    static_cast<CEGUI::VorneButton*>(gui07::findChild(root, "menu/play"))->highlight();
    renderFrame();
    EXPECT_EQ(QuadMeshPool::used(), 4u);
}

TEST_F(GuiTest, BatchesOfSixWithATextureMakeQuadsColourAndClippingIgnored)
{
    initGui();
    ASSERT_TRUE(loadDefaultScheme());
    GuiLock lock;
    auto& buffer = static_cast<VorneGeometryBuffer&>(renderer().createGeometryBuffer());
    CEGUI::Texture& texture = renderer().getTexture("TestLook");

    // An image 0..100 x 0..50, drawn half transparent red and clipped to its left half.
    CEGUI::Vertex v[6];
    const float xs[6] = {0, 0, 100, 100, 0, 100}, ys[6] = {0, 50, 50, 0, 0, 50};
    const float us[6] = {0.25f, 0.25f, 0.75f, 0.75f, 0.25f, 0.75f}, vs[6] = {0.5f, 0.75f, 0.75f, 0.5f, 0.5f, 0.75f};
    for (int i = 0; i < 6; ++i) {
        v[i].position = CEGUI::Vector3f(xs[i], ys[i], 0.0f);
        v[i].tex_coords = CEGUI::Vector2f(us[i], vs[i]);
        v[i].colour_val = CEGUI::Colour(1.0f, 0.0f, 0.0f, 0.5f);
    }
    buffer.setClippingRegion(CEGUI::Rectf(0, 0, 50, 50));

    buffer.appendGeometry(v, 6);   // no active texture yet
    buffer.setActiveTexture(&texture);
    buffer.appendGeometry(v, 3);
    buffer.appendVertex(v[0]);
    EXPECT_EQ(buffer.getBatchCount(), 0u);

    buffer.setTranslation(CEGUI::Vector3f(10.0f, 20.0f, 0.0f));
    buffer.appendGeometry(v, 6);
    ASSERT_EQ(buffer.getBatchCount(), 1u);
    EXPECT_EQ(buffer.getVertexCount(), 0u);
    const VorneGeometryBuffer::Quad quad = buffer.quads()[0];
    EXPECT_FLOAT_EQ(quad.x, 60.0f);
    EXPECT_FLOAT_EQ(quad.y, 1500.0f - 45.0f);
    EXPECT_FLOAT_EQ(quad.width, 100.0f);   // the clipping region cuts nothing
    EXPECT_FLOAT_EQ(quad.height, 50.0f);
    // Not queued: the buffer's place in the renderer's list is its draw index.
    const int drawIndex = renderer().getDrawIndex(buffer);
    EXPECT_FLOAT_EQ(quad.depth, 8000.0f - float(drawIndex) - 0.01f);

    buffer.setTranslation(CEGUI::Vector3f(30.0f, 25.0f, 0.0f));
    EXPECT_FLOAT_EQ(buffer.quads()[0].x, 80.0f);
    EXPECT_FLOAT_EQ(buffer.quads()[0].y, 1500.0f - 50.0f);

    const uint32_t used = QuadMeshPool::used();
    buffer.reset();
    buffer.reset();
    EXPECT_EQ(buffer.getBatchCount(), 0u);
    EXPECT_EQ(buffer.getActiveTexture(), nullptr);
    EXPECT_EQ(QuadMeshPool::used(), used - 1);
    renderer().destroyGeometryBuffer(buffer);
}

TEST_F(GuiTest, UnqueuedBuffersTakeTheirPlaceInCreationOrder)
{
    initGui();
    GuiLock lock;
    // The system made buffers of its own; these come after them.
    const int base = int(renderer().buffers().size());
    CEGUI::GeometryBuffer& first = renderer().createGeometryBuffer();
    renderer().createGeometryBuffer();
    CEGUI::GeometryBuffer& third = renderer().createGeometryBuffer();
    EXPECT_EQ(renderer().getDrawIndex(third), base + 2);
    EXPECT_FLOAT_EQ(VorneRenderer::quadDepth(2, 0), 7997.99f);
    EXPECT_FLOAT_EQ(VorneRenderer::quadDepth(3000, 1), 4999.98f);

    renderer().destroyGeometryBuffer(first);
    EXPECT_EQ(renderer().getDrawIndex(third), base + 1);
    const size_t count = renderer().buffers().size();
    renderer().destroyGeometryBuffer(first);   // no longer the renderer's: nothing changes
    EXPECT_EQ(renderer().buffers().size(), count);
}

TEST_F(GuiTest, DisplaySizeMovesTheDefaultTargetOnlyWhenItChanges)
{
    initGui();
    GuiLock lock;
    CEGUI::RenderTarget& target = renderer().getDefaultRenderTarget();
    EXPECT_EQ(target.getArea(), CEGUI::Rectf(0, 0, 1920, 1080));
    int areaEvents = 0;
    target.subscribeEvent(CEGUI::RenderTarget::EventAreaChanged, [&areaEvents](const CEGUI::EventArgs&) {
        ++areaEvents;
        return true;
    });
    renderer().setDisplaySize(CEGUI::Sizef(1920, 1080));
    EXPECT_EQ(areaEvents, 0);
    renderer().setDisplaySize(CEGUI::Sizef(1280, 720));
    EXPECT_EQ(target.getArea(), CEGUI::Rectf(0, 0, 1280, 720));
    EXPECT_EQ(areaEvents, 1);

    CEGUI::TextureTarget* textureTarget = renderer().createTextureTarget();
    EXPECT_EQ(textureTarget->getTexture().getSize(), CEGUI::Sizef(0, 0));
    EXPECT_TRUE(textureTarget->isRenderingInverted());
    renderer().destroyTextureTarget(textureTarget);
}

} // namespace
} // namespace guitest
