// GUI textures over the game's texture cache, and the render targets of the renderer module. The
// targets draw nothing themselves: drawing a buffer only tells the renderer the drawing order.
#pragma once

#include <CEGUI/GeometryBuffer.h>
#include <CEGUI/RenderQueue.h>
#include <CEGUI/RenderTarget.h>
#include <CEGUI/Texture.h>
#include <CEGUI/TextureTarget.h>

namespace ZEMA {
class PTexture;
}

namespace CEGUI {

class VorneRenderer;

class VorneTexture : public Texture {
public:
    VorneTexture(const String& name);
    VorneTexture(const String& name, const Sizef& size);
    ~VorneTexture() override;

    const String& getName() const override { return d_name; }
    const Sizef& getSize() const override { return d_size; }
    const Sizef& getOriginalDataSize() const override { return d_dataSize; }
    const Vector2f& getTexelScaling() const override { return d_texelScaling; }
    // The file name, lower-cased and otherwise as written, is the texture cache's key: an imageset
    // names the picture by its path in the data tree, never relative to a resource group.
    void loadFromFile(const String& filename, const String& resourceGroup) override;
    // The GUI's pictures all come from files through the cache; nothing is made from memory.
    void loadFromMemory(const void*, const Sizef&, PixelFormat) override {}
    void blitFromMemory(const void*, const Rectf&) override {}
    void blitToMemory(void*) override {}
    bool isPixelFormatSupported(const PixelFormat) const override { return false; }

    ZEMA::PTexture* engineTexture() const { return d_engineTexture; }
    // Gives the engine texture back to the cache (the size stays) and takes it again from the same
    // file; windows drawn with it must drop their geometry first.
    void releaseEngineTexture();
    bool reacquireEngineTexture();

private:
    void setSize(float width, float height);

    String d_name;
    // The cache key the texture was loaded under, empty when it came from no file.
    String d_file;
    ZEMA::PTexture* d_engineTexture = nullptr;
    Sizef d_size{0.0f, 0.0f};
    Sizef d_dataSize{0.0f, 0.0f};
    Vector2f d_texelScaling{0.0f, 0.0f};
};

// The library's texture target derives from its render target without a virtual base, so the
// common part is a template over either base.
template <typename Base>
class VorneRenderTarget : public Base {
public:
    explicit VorneRenderTarget(VorneRenderer& owner) : d_owner(owner) {}

    void draw(const GeometryBuffer& buffer) override { buffer.draw(); }
    void draw(const RenderQueue& queue) override { queue.draw(); }
    void setArea(const Rectf& area) override
    {
        d_area = area;
        RenderTargetEventArgs args(this);
        Base::fireEvent(RenderTarget::EventAreaChanged, args);
    }
    const Rectf& getArea() const override { return d_area; }
    void activate() override {}
    void deactivate() override {}
    // The output point is left as it is.
    void unprojectPoint(const GeometryBuffer&, const Vector2f&, Vector2f&) const override {}

protected:
    VorneRenderer& d_owner;
    Rectf d_area{0.0f, 0.0f, 0.0f, 0.0f};
};

class VorneViewportTarget : public VorneRenderTarget<RenderTarget> {
public:
    explicit VorneViewportTarget(VorneRenderer& owner);
    bool isImageryCache() const override { return false; }
    // What is drawn through the viewport is drawn on the root surface: its order is recorded.
    void draw(const RenderQueue& queue) override;
};

class VorneTextureTarget : public VorneRenderTarget<TextureTarget> {
public:
    explicit VorneTextureTarget(VorneRenderer& owner);
    ~VorneTextureTarget() override;
    bool isImageryCache() const override { return true; }
    void clear() override {}
    Texture& getTexture() const override;
    void declareRenderSize(const Sizef&) override {}
    bool isRenderingInverted() const override { return true; }

private:
    VorneTexture* d_texture = nullptr;
};

} // namespace CEGUI
