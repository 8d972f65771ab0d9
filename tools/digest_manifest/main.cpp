// tw_make_manifest --out <manifest.bin> [--source <manifest.cpp>] [--folder <prefix> <folder>]...
// Hashes every checked file below each folder under its key (prefix + path, lower case) and writes
// the manifest, and optionally the C++ source that links it into the program as resource 104.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "DigestManifest.h"
#include "foundation/DataDigest.h"

namespace {

bool writeWhole(const std::string& path, const std::string& bytes)
{
    // Unchanged output keeps its time stamp, so the program is not relinked for nothing.
    std::ifstream old(path, std::ios::binary);
    if (old && std::string(std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()) == bytes)
        return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    std::string outPath;
    std::string sourcePath;
    std::string manifest;
    std::string error;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            outPath = argv[++i];
        } else if (std::strcmp(argv[i], "--source") == 0 && i + 1 < argc) {
            sourcePath = argv[++i];
        } else if (std::strcmp(argv[i], "--folder") == 0 && i + 2 < argc) {
            const std::string prefix = argv[i + 1];
            const std::string folder = argv[i + 2];
            i += 2;
            if (!digestmanifest::addFolder(folder, prefix, &manifest, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
        } else {
            std::fprintf(stderr, "usage: %s --out <manifest.bin> [--source <file.cpp>] [--folder <prefix> <folder>]...\n",
                         argv[0]);
            return 2;
        }
    }
    if (outPath.empty() || !writeWhole(outPath, manifest) ||
        (!sourcePath.empty() && !writeWhole(sourcePath, digestmanifest::resourceSource(manifest)))) {
        std::fprintf(stderr, "cannot write the manifest\n");
        return 1;
    }
    return 0;
}
