// Uncompressed 32-bit DirectDraw Surface files (A8R8G8B8, one level) from RGBA pixels, top row first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ddswriter {
// The file's bytes.
std::vector<uint8_t> encode(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);
bool write(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);
}
