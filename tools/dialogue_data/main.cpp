// tw_dialogue_data table <portrait.dat>
// tw_dialogue_data sprite <shape> <seed> <file.dds> [<shape> <seed> <file.dds>]...
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DdsWriter.h"
#include "DialogueData.h"

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "table" && argc == 3) {
        if (dialoguedata::writeFile(argv[2], dialoguedata::portraitTable())) return 0;
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    if (mode == "sprite" && argc >= 5 && (argc - 2) % 3 == 0) {
        for (int i = 2; i + 2 < argc; i += 3) {
            dialoguedata::Shape shape;
            if (!dialoguedata::shapeByName(argv[i], &shape)) {
                std::fprintf(stderr, "unknown shape: %s\n", argv[i]);
                return 2;
            }
            const auto seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
            const dialoguedata::Picture picture = dialoguedata::paint(shape, seed);
            if (!dialoguedata::writeFile(argv[i + 2], ddswriter::encode(picture.width, picture.height, picture.rgba))) {
                std::fprintf(stderr, "cannot write %s\n", argv[i + 2]);
                return 1;
            }
        }
        return 0;
    }
    std::fprintf(stderr, "usage: tw_dialogue_data table <file> | sprite (<shape> <seed> <file.dds>)...\n");
    return 2;
}
