// The back end's own programs, in shader assembly with their named constants declared, assembled
// once into byte code. Vertex programs take positions already in the engine's clip space (y up,
// depth from -w to w) and map depth to 0..w; the plain variants also negate y, as drawing to the
// back buffer needs, while the inverted variants (used for texture targets) keep it.
#pragma once

#include <cstdint>

#include "d3d9.h"

namespace ZEMA {

enum PCoreD3DBuiltInCode : uint32_t {
    // Vertex programs of the built-in shader groups, plain and inverted.
    P_D3D_CODE_VERTEX = 0,
    P_D3D_CODE_VERTEX_INVERTED,
    P_D3D_CODE_VERTEX_COLOUR,
    P_D3D_CODE_VERTEX_COLOUR_INVERTED,
    P_D3D_CODE_VERTEX_TEXTURE,
    P_D3D_CODE_VERTEX_TEXTURE_INVERTED,
    P_D3D_CODE_VERTEX_TEXTURE_COLOUR,
    P_D3D_CODE_VERTEX_TEXTURE_COLOUR_INVERTED,
    // Pixel programs of the built-in shader groups.
    P_D3D_CODE_PIXEL_DIFFUSE,          // the constant "$diffuse" with alpha 1
    P_D3D_CODE_PIXEL_COLOUR,           // the vertex colour
    P_D3D_CODE_PIXEL_TEXTURE,          // "$defaultTexture" at texture coordinate 0
    P_D3D_CODE_PIXEL_TEXTURE_COLOUR,   // that sample times the vertex colour
    P_D3D_CODE_PIXEL_NULL,             // (0, 0, 0, 0)
    // Debug vertex programs: position times the 4 x 4 "transform" (its columns in four registers),
    // with the colour "color" or the vertex colour.
    P_D3D_CODE_DEBUG_VERTEX,
    P_D3D_CODE_DEBUG_COLOUR_VERTEX,
    P_D3D_CODE_COUNT
};

// The byte code and its size in bytes; null when it could not be assembled.
const DWORD* builtInShaderCode(PCoreD3DBuiltInCode code, uint32_t* bytes);

} // namespace ZEMA
