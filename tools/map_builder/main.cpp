// mapbuild: builds a zone file ("map.spl") from a readable graph.
//   tw_build_map SOURCE OUTPUT
#include <cstdio>

#include "MapBuilder.h"
#include "ToolIo.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE OUTPUT\n", argv[0]);
        return 2;
    }
    std::string source;
    if (!toolio::readSource(argv[1], source)) return 1;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!buildMap(source, bytes, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return toolio::writeOutput(argv[2], bytes);
}
