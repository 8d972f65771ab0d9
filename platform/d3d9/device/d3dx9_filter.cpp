// D3DXFilterTexture: mip levels rebuilt from the level above.
#include "d3d9_internal.h"
#include "d3dx9tex.h"

// Refills the mip levels below srcLevel, from top to bottom, so each level is averaged or sampled
// from one already rebuilt. The device lock and finishDrawing come before the pixels are touched,
// since queued drawing may still use them.
HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* baseTexture, const PALETTEENTRY*, UINT srcLevel, DWORD filter)
{
    d3d9sw::TextureData* texture = d3d9sw::textureData(baseTexture);
    if (!texture) return D3DERR_INVALIDCALL;
    if (srcLevel == D3DX_DEFAULT) srcLevel = 0;
    DWORD kind = filter == D3DX_DEFAULT ? D3DX_FILTER_BOX : (filter & 0xFFFFu);
    if (kind < D3DX_FILTER_NONE || kind > D3DX_FILTER_BOX) return D3DERR_INVALIDCALL;
    if (srcLevel >= texture->levelCount()) return D3DERR_INVALIDCALL;
    const d3d9sw::FormatInfo* info = d3d9sw::formatInfo(texture->format());
    if (!info || info->compressed || info->blockBytes == 0) return D3DERR_NOTAVAILABLE;
    if (kind == D3DX_FILTER_NONE) return D3D_OK;
    auto* core = d3d9sw::coreOf(baseTexture);
    std::lock_guard<std::recursive_mutex> guard(core->device()->lock());
    core->device()->finishDrawing();
    // All faces are checked before the first write, so a locked level fails the call with the
    // chain unchanged.
    for (UINT face = 0; face < texture->faceCount(); ++face)
        for (UINT level = srcLevel; level < texture->levelCount(); ++level)
            if (texture->image(face, level).locked) return D3DERR_INVALIDCALL;
    for (UINT face = 0; face < texture->faceCount(); ++face) {
        for (UINT level = srcLevel + 1; level < texture->levelCount(); ++level) {
            // Only point filtering is told apart; linear and triangle pass the range check but
            // take the same path as box.
            d3d9sw::downsample(texture->image(face, level - 1), texture->image(face, level), kind == D3DX_FILTER_POINT);
            texture->levelChanged(face, level, nullptr, false);
        }
    }
    return D3D_OK;
}
