// tw_menu_sprites <data folder> <size> <sprite path table row>...: a labelled placeholder square for
// each row, written where the game loads that row's texture ("res/sprites/.../sprite.dds").
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "DdsWriter.h"
#include "PlaceholderSprite.h"
#include "foundation/Menu/SpritePathTable.h"
#include "foundation/Presentation/Sprite.h"

// The path table's installer fills the presentation layer's sprite table, which this tool, reading
// paths only, does not link.
const char* spriteTable[SPRITE_TABLE_SIZE] = {};

namespace {

// A row without a path is refused like a bad command line: the build lists the rows by hand.
bool writeRow(const char* folder, int32_t row, uint32_t size)
{
    const char* path = spritePathOfRow(row);
    if (!path || !*path) {
        std::fprintf(stderr, "sprite row %d has no path\n", row);
        return false;
    }
    const std::filesystem::path file = std::filesystem::path(folder) / path;
    std::filesystem::create_directories(file.parent_path());
    const std::vector<uint8_t> bytes = ddswriter::encode(size, size, battlesprites::paint(row, size));
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace

int main(int argc, char** argv)
{
    return battlesprites::runSquareTool(argc, argv, "tw_menu_sprites <data folder> <size> <row>...",
                                        SPRITE_PATH_TABLE_SIZE, &writeRow);
}
