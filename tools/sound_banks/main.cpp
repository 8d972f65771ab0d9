// tw_make_sound_banks <project source>... <output folder>
#include <cstdio>
#include <string>

#include "SoundBanks.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <project source>... <output folder>\n", argv[0]);
        return 2;
    }
    const std::string output = argv[argc - 1];
    for (int i = 1; i < argc - 1; ++i) {
        std::string error;
        if (!SoundBanks::buildProject(argv[i], output, error)) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
            return 1;
        }
    }
    return 0;
}
