/*
 * Ties the library's named textures to entries of the engine's texture cache and supplies the
 * targets the library draws through. A texture takes its size from the loaded picture and
 * remembers its cache key, so the engine texture can be released and later taken again. The
 * viewport target marks its queue drawing as root drawing for the renderer, while a texture target
 * merely owns a registered texture.
 */
#include "VorneTexture.h"

#include <CEGUI/PropertyHelper.h>

#include <string>

#include "VorneRenderer.h"
#include "engine/core/PDatabase.h"
#include "engine/materials/PTexture.h"
#include "foundation/Menu/GuiLockRelease.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/TextureManager/TextureManager_v2.h"

namespace CEGUI {

VorneTexture::VorneTexture(const String& name) : d_name(name) {}

VorneTexture::VorneTexture(const String& name, const Sizef& size) : d_name(name)
{
    setSize(size.d_width, size.d_height);
}

VorneTexture::~VorneTexture() { releaseEngineTexture(); }

// Texel scaling is the size of one texel in texture coordinates: 512 x 256 gives 1/512 and 1/256.
// A zero side gives 0 instead of a division by zero.
void VorneTexture::setSize(float width, float height)
{
    d_size = Sizef(width, height);
    d_dataSize = d_size;
    d_texelScaling = Vector2f(width > 0.0f ? 1.0f / width : 0.0f, height > 0.0f ? 1.0f / height : 0.0f);
}

void VorneTexture::releaseEngineTexture()
{
    if (d_engineTexture) TextureManager_v2::destroy(d_engineTexture);
    d_engineTexture = nullptr;
}

void VorneTexture::loadFromFile(const String& filename, const String&)
{
    // The cache takes the database lock itself, and is entered with neither that lock nor the GUI
    // lock held: a preload thread's upload waits for the main thread, which may be waiting for one.
    {
        // Taken just to test that the database can be locked; it is let go at the closing brace,
        // before the cache is entered.
        ZEMA::PDatabaseLock lock(presentationDatabase(), false);
        if (!lock) return;
    }
    std::string key = filename.c_str();
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    ZEMA::PTexture* texture = nullptr;
    {
        GuiLockRelease unlocked;
        texture = TextureManager_v2::load(key.c_str(), presentationDatabase(), false);
    }
    if (!texture) return;
    // The old texture is released only after the new one has loaded, so a failed load leaves the
    // previous texture, key and size in place.
    releaseEngineTexture();
    d_engineTexture = texture;
    d_file = key.c_str();
    setSize(static_cast<float>(texture->width()), static_cast<float>(texture->height()));
}

// The stored key is already lower-cased, so loading by it again asks the cache for the same entry.
// A texture that never loaded from a file has no key and returns false.
bool VorneTexture::reacquireEngineTexture()
{
    if (d_engineTexture) return true;
    if (d_file.empty()) return false;
    loadFromFile(d_file, "");
    return d_engineTexture != nullptr;
}

// ---- render targets --------------------------------------------------------------------------------

VorneViewportTarget::VorneViewportTarget(VorneRenderer& owner) : VorneRenderTarget<RenderTarget>(owner)
{
    d_area = Rectf(0.0f, 0.0f, VorneRenderer::DISPLAY_WIDTH, VorneRenderer::DISPLAY_HEIGHT);
}

// The flag must surround the whole queue, since each buffer's draw reports to the renderer from
// inside this call.
void VorneViewportTarget::draw(const RenderQueue& queue)
{
    d_owner.setDrawingRoot(true);
    queue.draw();
    d_owner.setDrawingRoot(false);
}

VorneTextureTarget::VorneTextureTarget(VorneRenderer& owner) : VorneRenderTarget<TextureTarget>(owner)
{
    // Textures are named in this library; a target's own carries a name no file can have.
    static uint serial = 0;
    // The counter is shared by all targets and moves on with each one, so a new target does not
    // meet the duplicate-name exception. The area is still 0 x 0 here, and so is the texture.
    const String name = "__vorne_target_" + PropertyHelper<uint>::toString(serial++);
    d_texture = static_cast<VorneTexture*>(
        &owner.createTexture(name, Sizef(d_area.getWidth(), d_area.getHeight())));
}

// Goes through the renderer so that its list and name map drop the texture too; the renderer must
// therefore outlive the target.
VorneTextureTarget::~VorneTextureTarget() { d_owner.destroyTexture(*d_texture); }

Texture& VorneTextureTarget::getTexture() const { return *d_texture; }

} // namespace CEGUI
