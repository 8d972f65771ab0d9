// tw_sprite_anim_write <description.txt> <output folder>
//
// The description names each file and its content, one item a line ("#" starts a comment):
//   anim sprite.anim              then per animation:  animation <play mode> <loop frame>
//                                 and per frame:       frame <coord index> <seconds>
//   coord sprite.coord <sheet width> <sheet height> <part count>
//                                 then per frame:      frame <offset x> <offset y> <z> <x> <y> <w> <h>
//   sound sprite.sound            then per animation:  name <event name, or NULL>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "SpriteAnimWriter.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tw_sprite_anim_write <description.txt> <output folder>\n");
        return 2;
    }
    std::ifstream file(argv[1]);
    std::stringstream text;
    text << file.rdbuf();
    std::string error;
    if (!file || !spriteanim::compileDescription(text.str(), argv[2], &error)) {
        std::fprintf(stderr, "tw_sprite_anim_write: %s: %s\n", argv[1], error.empty() ? "cannot read" : error.c_str());
        return 1;
    }
    return 0;
}
