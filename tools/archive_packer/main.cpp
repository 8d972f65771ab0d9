// tw_pack_archive <folder> <archive.zip> [--store] [--no-catalogue]
// Packs every file below the folder into the archive (names in lower case) and writes the
// catalogue beside it as <archive.zip>.cat.
#include <cstdio>
#include <cstring>
#include <string>

#include "ArchivePacker.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> <archive.zip> [--store] [--no-catalogue]\n", argv[0]);
        return 2;
    }
    bool compress = true;
    bool catalogue = true;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--store") == 0)
            compress = false;
        else if (std::strcmp(argv[i], "--no-catalogue") == 0)
            catalogue = false;
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    std::vector<archivepack::Entry> entries;
    std::string error;
    const std::string zipPath = argv[2];
    if (!archivepack::collectFolder(argv[1], &entries, &error) ||
        !archivepack::writeArchive(zipPath, entries, catalogue ? zipPath + ".cat" : std::string(), compress, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
