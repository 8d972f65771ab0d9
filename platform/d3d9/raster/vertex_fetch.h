// Vertex elements as the declaration types store them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "d3d9types.h"

namespace d3d9sw::raster {

// Bytes one element of the type takes; 0 for D3DDECLTYPE_UNUSED or an unknown type.
unsigned declTypeSize(unsigned type);

// Decodes one element into x, y, z, w; components the type lacks read 0, 0, 0, 1. Returns false
// (and 0, 0, 0, 1) for a type it does not know.
bool decodeElement(unsigned type, const uint8_t* data, float out[4]);

}  // namespace d3d9sw::raster
