// Data conversions on the way into device buffers.
#pragma once

#include <cstdint>

namespace ZEMA {

// Strips joined by a restart value become one strip with degenerate triangles between them.
// Input indices of inBytes (1, 2 or 4) bytes, output of outBytes (2 or 4); a restart value at
// either end, or next to another restart value, adds nothing. The output needs room for
// count + 2 x (restart values) indices. Returns the number written.
uint32_t convertRestartIndices(const void* input, uint32_t count, uint32_t inBytes, uint32_t restart, void* output,
                               uint32_t outBytes);

// Texels of an engine format as the device format holds them: 3-byte formats gain a fourth byte
// 0x80, the 4-byte colour formats swap their first and third bytes; any other format is copied
// (byteCount bytes).
void convertTexels(uint32_t engineFormat, const uint8_t* source, uint8_t* destination, uint32_t texelCount,
                   uint32_t byteCount);

} // namespace ZEMA
