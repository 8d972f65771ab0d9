// mapbuild: builds a zone file ("map.spl") from a readable graph.
//   tw_build_map SOURCE OUTPUT
#include <cstdio>
#include <fstream>
#include <sstream>

#include "MapBuilder.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE OUTPUT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open\n", argv[1]);
        return 1;
    }
    std::stringstream source;
    source << in.rdbuf();
    std::vector<uint8_t> bytes;
    std::string error;
    if (!buildMap(source.str(), bytes, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
