// tw_battle_sprites <folder> <size> <sprite index>...: a labelled placeholder square for each index,
// written as <folder>/<index>/sprite.dds.
#include "PlaceholderSprite.h"

int main(int argc, char** argv)
{
    return battlesprites::runSquareTool(argc, argv, "tw_battle_sprites <folder> <size> <sprite index>...", 100001,
                                        [](const char* folder, int32_t id, uint32_t size) {
                                            return battlesprites::writeSprite(folder, id, size);
                                        });
}
