// tw_board_data layouts <source> <board.dat>
// tw_board_data levels <source> <level file>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BoardData.h"

int main(int argc, char** argv) {
    // argc counts the program name, so the three operands make 4. The mode is checked here, which
    // lets the choice further down take whatever is not "layouts" as "levels".
    if (argc != 4 || (std::strcmp(argv[1], "layouts") != 0 && std::strcmp(argv[1], "levels") != 0)) {
        std::fprintf(stderr, "usage: %s layouts|levels <source> <output>\n", argv[0]);
        return 2;
    }
    std::string text, error;
    if (!BoardData::readText(argv[2], text)) {
        std::fprintf(stderr, "%s: cannot read\n", argv[2]);
        return 1;
    }
    std::vector<uint8_t> bytes;
    bool ok = std::strcmp(argv[1], "layouts") == 0 ? BoardData::compileLayouts(text, bytes, error)
                                                    : BoardData::compileLevels(text, bytes, error);
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
        return 1;
    }
    // Reached only after a successful compile, so a malformed source leaves an earlier output
    // alone.
    if (!BoardData::writeBinary(argv[3], bytes)) {
        std::fprintf(stderr, "%s: cannot write\n", argv[3]);
        return 1;
    }
    return 0;
}
