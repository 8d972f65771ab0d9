// tw_make_sound_banks <mapping table> <packages' folder> <project source>... <output folder>
#include <cstdio>
#include <string>

#include "SoundBanks.h"

int main(int argc, char** argv)
{
    // Four arguments are the least: the table, the packages' folder, one project source and the
    // output folder, which makes argc 5 with the program's name.
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <mapping table> <packages' folder> <project source>... <output folder>\n",
                     argv[0]);
        return 2;
    }
    std::string error;
    SoundBanks::MappingTable table;
    if (!SoundBanks::readMappings(argv[1], table, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string output = argv[argc - 1];
    std::map<std::string, bool> used;
    for (int i = 3; i < argc - 1; ++i) {
        if (!SoundBanks::buildProject(argv[i], table, argv[2], output, used, error)) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
            return 1;
        }
    }
    // This check waits until all sources are built, because `used` gathers its keys across them.
    for (const auto& [key, mapping] : table)
        if (!used.count(key)) {
            std::fprintf(stderr, "%s: '%s' is in no project source\n", argv[1], key.c_str());
            return 1;
        }
    // Removal comes last, so a run that fails earlier deletes nothing.
    SoundBanks::removeUnused(table, output);
    return 0;
}
