// The GUI library's renderer over the engine. Nothing is drawn here: every textured rectangle the
// library emits becomes one pooled engine quad under the GUI scene's root, and the engine draws
// those quads with the rest of the frame. The library's per-frame drawing only records the order in
// which it would have drawn each geometry buffer; that order gives every quad its depth, so what the
// library draws later lies in front.
//
// Depth rule: quad i of a buffer with draw index d lies at 8000 - d - 0.01 x (i + 1). A buffer that
// the library drew on the root surface in its last pass has d = 3000 + its place in that pass; any
// other buffer has d = its place in the renderer's creation-ordered list.
#pragma once

#include <CEGUI/GeometryBuffer.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/Vector.h>

#include <map>
#include <vector>

class QuadMesh;

namespace CEGUI {

class VorneRenderer;
class VorneTexture;
class VorneTextureTarget;
class VorneViewportTarget;

class VorneGeometryBuffer : public GeometryBuffer {
public:
    // One engine quad and where it stands in the GUI scene (y up, scene y = 1500 - GUI y).
    struct Quad {
        QuadMesh* mesh = nullptr;
        float x = 0.0f, y = 0.0f, depth = 0.0f;
        float width = 0.0f, height = 0.0f;
        bool visible = true;
    };

    VorneGeometryBuffer(VorneRenderer& owner, int creationIndex);
    ~VorneGeometryBuffer() override;

    void draw() const override;
    void setTranslation(const Vector3f& translation) override;
    void setRotation(const Quaternion&) override {}
    void setPivot(const Vector3f&) override {}
    void setClippingRegion(const Rectf& region) override { d_clipRegion = region; }
    void appendVertex(const Vertex& vertex) override;
    void appendGeometry(const Vertex* const vertices, uint count) override;
    void setActiveTexture(Texture* texture) override;
    void reset() override;
    Texture* getActiveTexture() const override;
    // The library's vertex count is never used to skip drawing; quads are what this buffer holds.
    uint getVertexCount() const override { return 0; }
    uint getBatchCount() const override { return static_cast<uint>(d_quads.size()); }
    void setRenderEffect(RenderEffect* effect) override { d_effect = effect; }
    RenderEffect* getRenderEffect() override { return d_effect; }
    void setClippingActive(const bool active) override { d_clippingActive = active; }
    bool isClippingActive() const override { return d_clippingActive; }

    // Puts every shown quad at the depth its index and the buffer's current draw index give.
    void refreshDepths();
    // Shows or hides every quad (showing first puts it at its depth).
    void setQuadsVisible(bool visible);

    const std::vector<Quad>& quads() const { return d_quads; }
    int creationIndex() const { return d_creationIndex; }
    const Rectf& clippingRegion() const { return d_clipRegion; }

private:
    void place(Quad& quad) const;

    VorneRenderer& d_owner;
    int d_creationIndex;
    VorneTexture* d_activeTexture = nullptr;
    std::vector<Quad> d_quads;
    Vector3f d_translation{0.0f, 0.0f, 0.0f};
    Rectf d_clipRegion{0.0f, 0.0f, 0.0f, 0.0f};
    RenderEffect* d_effect = nullptr;
    bool d_clippingActive = true;
};

class VorneRenderer : public Renderer {
public:
    static constexpr float DISPLAY_WIDTH = 1920.0f;
    static constexpr float DISPLAY_HEIGHT = 1080.0f;
    static constexpr uint MAX_TEXTURE_SIZE = 2048;
    // Buffers drawn on the root surface count from here.
    static constexpr int ROOT_DRAW_BASE = 3000;

    static VorneRenderer& create();
    static void destroy(VorneRenderer& renderer);

    RenderTarget& getDefaultRenderTarget() override;
    GeometryBuffer& createGeometryBuffer() override;
    void destroyGeometryBuffer(const GeometryBuffer& buffer) override;
    void destroyAllGeometryBuffers() override;
    TextureTarget* createTextureTarget() override;
    void destroyTextureTarget(TextureTarget* target) override;
    void destroyAllTextureTargets() override;
    Texture& createTexture(const String& name) override;
    Texture& createTexture(const String& name, const String& filename, const String& resourceGroup) override;
    Texture& createTexture(const String& name, const Sizef& size) override;
    void destroyTexture(Texture& texture) override;
    void destroyTexture(const String& name) override;
    void destroyAllTextures() override;
    Texture& getTexture(const String& name) const override;
    bool isTextureDefined(const String& name) const override;
    void beginRendering() override;
    void endRendering() override;
    void setDisplaySize(const Sizef& size) override;
    const Sizef& getDisplaySize() const override { return d_displaySize; }
    const Vector2f& getDisplayDPI() const override { return d_displayDpi; }
    uint getMaxTextureSize() const override { return MAX_TEXTURE_SIZE; }
    const String& getIdentifierString() const override;

    int getDrawIndex(const GeometryBuffer& buffer) const;
    // Depth refresh of every buffer drawn on the root surface, in drawing order.
    void refreshQueuedDepths();
    // Depth refresh of every buffer the renderer holds, then of the root surface's (once a frame).
    void refreshAllDepths();
    static float quadDepth(int drawIndex, int quadIndex);

    const std::vector<VorneGeometryBuffer*>& buffers() const { return d_buffers; }
    const std::vector<VorneTexture*>& textures() const { return d_textures; }
    const std::vector<VorneTextureTarget*>& textureTargets() const { return d_targets; }
    // The root surface's buffers in the order of the last complete drawing pass.
    const std::vector<const VorneGeometryBuffer*>& rootDrawOrder() const { return d_rootOrder; }

    // Called by the viewport target around its queue drawing and by each buffer's draw.
    void setDrawingRoot(bool drawing) { d_drawingRoot = drawing; }
    void noteDrawn(const VorneGeometryBuffer* buffer) const;

private:
    VorneRenderer();
    ~VorneRenderer() override;
    VorneTexture& addTexture(VorneTexture* texture);

    Sizef d_displaySize{DISPLAY_WIDTH, DISPLAY_HEIGHT};
    Vector2f d_displayDpi{96.0f, 96.0f};
    VorneViewportTarget* d_defaultTarget = nullptr;
    std::vector<VorneTextureTarget*> d_targets;
    std::vector<VorneGeometryBuffer*> d_buffers;
    std::vector<VorneTexture*> d_textures;
    // The library finds textures by name; the list above keeps the creation order.
    std::map<String, VorneTexture*> d_texturesByName;

    bool d_drawingRoot = false;
    bool d_inPass = false;
    // The pass being recorded, and the last complete one with each buffer's place in it.
    mutable std::vector<const VorneGeometryBuffer*> d_recording;
    std::vector<const VorneGeometryBuffer*> d_rootOrder;
    std::map<const GeometryBuffer*, int> d_rootPlace;
};

} // namespace CEGUI
