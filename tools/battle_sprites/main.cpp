// tw_battle_sprites <folder> <size> <sprite index>...: a labelled placeholder square for each index,
// written as <folder>/<index>/sprite.dds.
#include <cstdio>
#include <cstdlib>

#include "PlaceholderSprite.h"

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: tw_battle_sprites <folder> <size> <sprite index>...\n");
        return 2;
    }
    const long size = std::strtol(argv[2], nullptr, 10);
    if (size < 8 || size > 1024) {
        std::fprintf(stderr, "size must be 8 to 1024\n");
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        char* end = nullptr;
        const long id = std::strtol(argv[i], &end, 10);
        if (!end || *end || id < 0 || id > 100000) {
            std::fprintf(stderr, "not a sprite index: %s\n", argv[i]);
            return 2;
        }
        if (!battlesprites::writeSprite(argv[1], int32_t(id), uint32_t(size))) {
            std::fprintf(stderr, "cannot write sprite %ld under %s\n", id, argv[1]);
            return 1;
        }
    }
    return 0;
}
