/*
 * Paints flat coloured squares with their number on them and stores each as a DDS file.
 * runSquareTool checks the command line and hands one index after another to the writer its caller
 * passes in. For battle sprites that ends in writeSprite, which has paint fill the texels, encodes
 * them and puts the file in a folder named by the index.
 */
#include "PlaceholderSprite.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "DdsWriter.h"

namespace battlesprites {
namespace {
// 3 x 5 digits, three bits a line, top line first.
constexpr uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
} // namespace

std::vector<uint8_t> paint(int32_t spriteId, uint32_t size)
{
    const uint32_t id = static_cast<uint32_t>(spriteId);
    // Each channel lies in 64..255, so the dark value 20 stands out on it. Index 5 gives 165, 157,
    // 219. The colours repeat every 192 indexes.
    const uint8_t r = uint8_t(64 + (id * 97u) % 192u), g = uint8_t(64 + (id * 57u) % 192u),
                  b = uint8_t(64 + (id * 31u) % 192u);
    const std::string label = std::to_string(spriteId);
    // A digit dot is 4 texels in a 64-texel square, scaled with the square, at least one texel.
    const uint32_t dot = size / 16 ? size / 16 : 1;
    // At size 64 a dot is 4 texels, the label starts at column 6, row 24, and the border is 3
    // wide.
    const uint32_t left = dot + dot / 2, top = size * 3 / 8, border = size / 20 ? size / 20 : 1;
    std::vector<uint8_t> rgba(size_t(size) * size * 4);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            bool dark = x < border || y < border || x >= size - border || y >= size - border;
            // Keeps the unsigned differences below from wrapping round.
            if (x >= left && y >= top) {
                const uint32_t dx = (x - left) / dot, dy = (y - top) / dot;
                // A digit takes four dot columns, three drawn and one gap: dx 5 is the second
                // digit's middle column, bit 1 of its row.
                if (dy < 5 && dx < label.size() * 4 && dx % 4 < 3 && label[dx / 4] >= '0' && label[dx / 4] <= '9')
                    dark = dark || ((kDigits[label[dx / 4] - '0'][dy] >> (2 - dx % 4)) & 1);
            }
            uint8_t* p = &rgba[(size_t(y) * size + x) * 4];
            p[0] = dark ? 20 : r;
            p[1] = dark ? 20 : g;
            p[2] = dark ? 20 : b;
            p[3] = 255;
        }
    return rgba;
}

bool writeSprite(const std::string& folder, int32_t spriteId, uint32_t size)
{
    const std::filesystem::path dir = std::filesystem::path(folder) / std::to_string(spriteId);
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const std::vector<uint8_t> dds = ddswriter::encode(size, size, paint(spriteId, size));
    // If the folder could not be made, the stream does not open and the result is false.
    std::ofstream out(dir / "sprite.dds", std::ios::binary);
    out.write(reinterpret_cast<const char*>(dds.data()), static_cast<std::streamsize>(dds.size()));
    return bool(out);
}

int runSquareTool(int argc, char** argv, const char* usage, int32_t limit,
                  bool (*write)(const char* folder, int32_t index, uint32_t size))
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    const long size = std::strtol(argv[2], nullptr, 10);
    if (size < 8 || size > 1024) {
        std::fprintf(stderr, "size must be 8 to 1024\n");
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        char* end = nullptr;
        const long index = std::strtol(argv[i], &end, 10);
        // Indexes are checked one by one, so sprites named before a bad one are already written.
        if (!end || *end || index < 0 || index >= limit) {
            std::fprintf(stderr, "not a sprite index: %s\n", argv[i]);
            return 2;
        }
        if (!write(argv[1], int32_t(index), uint32_t(size))) {
            std::fprintf(stderr, "cannot write sprite %ld under %s\n", index, argv[1]);
            return 1;
        }
    }
    return 0;
}

} // namespace battlesprites
