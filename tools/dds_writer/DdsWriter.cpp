/*
 * Lays out a DDS file in memory, header first and then the texels, and writes it out in one go.
 * The header is a run of little-endian 32-bit words, so the order of the calls is the file format:
 * a word added, dropped or moved shifts everything after it.
 */
#include "DdsWriter.h"

#include <fstream>

namespace ddswriter {
namespace {
void u32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
} // namespace

// Needs at least width x height x 4 bytes in rgba; it does not check this itself.
std::vector<uint8_t> encode(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> out;
    out.insert(out.end(), {'D', 'D', 'S', ' '});
    u32(out, 124);                       // header size
    u32(out, 0x1 | 0x2 | 0x4 | 0x1000 | 0x8);   // caps, height, width, pixel format, pitch
    u32(out, height);
    u32(out, width);
    u32(out, width * 4);                 // pitch
    u32(out, 0);                         // depth
    u32(out, 1);                         // mip levels
    for (int i = 0; i < 11; ++i) u32(out, 0);
    u32(out, 32);                        // pixel format size
    u32(out, 0x41);                      // RGB with alpha
    u32(out, 0);
    u32(out, 32);
    u32(out, 0x00FF0000u);
    u32(out, 0x0000FF00u);
    u32(out, 0x000000FFu);
    u32(out, 0xFF000000u);
    u32(out, 0x1000);                    // texture
    // These close the header: 31 words of four bytes since the magic make the 124 announced above.
    for (int i = 0; i < 4; ++i) u32(out, 0);
    const size_t texels = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < texels; ++i) {
        const uint8_t* p = &rgba[i * 4];
        out.insert(out.end(), {p[2], p[1], p[0], p[3]});   // B, G, R, A in memory
    }
    return out;
}

bool write(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba)
{
    // Guards the unchecked indexing in encode. The cast makes the product a size_t, where 32 bits
    // could wrap for large sizes.
    if (rgba.size() < static_cast<size_t>(width) * height * 4) return false;
    const std::vector<uint8_t> bytes = encode(width, height, rgba);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}
} // namespace ddswriter
