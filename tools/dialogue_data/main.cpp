// tw_dialogue_data table <portrait.dat>
#include <cstdio>
#include <string>

#include "DialogueData.h"

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    // A failed write exits with 1, so a script can tell it from a wrong command line, which exits
    // with 2.
    if (mode == "table" && argc == 3) {
        if (dialoguedata::writeFile(argv[2], dialoguedata::portraitTable())) return 0;
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::fprintf(stderr, "usage: tw_dialogue_data table <file>\n");
    return 2;
}
