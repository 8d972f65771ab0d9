// tw_menu_sprites <data folder> <size> <sprite path table row>...: a labelled placeholder square for
// each row, written where the game loads that row's texture ("res/sprites/.../sprite.dds").
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "DdsWriter.h"
#include "PlaceholderSprite.h"
#include "foundation/Menu/SpritePathTable.h"
#include "foundation/Presentation/Sprite.h"

// The path table's installer fills the presentation layer's sprite table, which this tool, reading
// paths only, does not link.
const char* spriteTable[SPRITE_TABLE_SIZE] = {};

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: tw_menu_sprites <data folder> <size> <row>...\n");
        return 2;
    }
    const long size = std::strtol(argv[2], nullptr, 10);
    if (size < 8 || size > 1024) {
        std::fprintf(stderr, "size must be 8 to 1024\n");
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        char* end = nullptr;
        const long row = std::strtol(argv[i], &end, 10);
        const char* path = (end && !*end && row >= 0 && row < SPRITE_PATH_TABLE_SIZE) ? spritePathOfRow(int32_t(row)) : nullptr;
        if (!path || !*path) {
            std::fprintf(stderr, "not a sprite row: %s\n", argv[i]);
            return 2;
        }
        const std::filesystem::path file = std::filesystem::path(argv[1]) / path;
        std::filesystem::create_directories(file.parent_path());
        const std::vector<uint8_t> bytes =
            ddswriter::encode(uint32_t(size), uint32_t(size), battlesprites::paint(int32_t(row), uint32_t(size)));
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
            return 1;
        }
    }
    return 0;
}
