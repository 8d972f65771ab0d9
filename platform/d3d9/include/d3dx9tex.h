// D3DX 9 texture helpers: mip-level filtering.
#pragma once

#include "d3d9.h"

#define D3DX_DEFAULT 0xFFFFFFFFu

#define D3DX_FILTER_NONE     1u
#define D3DX_FILTER_POINT    2u
#define D3DX_FILTER_LINEAR   3u
#define D3DX_FILTER_TRIANGLE 4u
#define D3DX_FILTER_BOX      5u
#define D3DX_FILTER_MIRROR_U (1u << 16)
#define D3DX_FILTER_MIRROR_V (2u << 16)
#define D3DX_FILTER_MIRROR_W (4u << 16)
#define D3DX_FILTER_MIRROR   (7u << 16)
#define D3DX_FILTER_DITHER   (1u << 19)
#define D3DX_FILTER_SRGB_IN  (1u << 21)
#define D3DX_FILTER_SRGB_OUT (2u << 21)
#define D3DX_FILTER_SRGB     (3u << 21)

// Rebuilds every mip level below srcLevel from the level above it (every face of a cube, every
// slice of a volume). D3DX_DEFAULT as srcLevel means 0 and as filter means a box filter; point
// filtering takes the top-left texel of each 2x2 (x2) group, every other filter averages it.
// Compressed textures give D3DERR_NOTAVAILABLE; a level out of range or a locked level
// D3DERR_INVALIDCALL. The palette is not used.
HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* baseTexture, const PALETTEENTRY* palette, UINT srcLevel, DWORD filter);
