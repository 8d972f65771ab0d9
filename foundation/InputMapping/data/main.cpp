// Writes the shipped input definitions and the default mapping into the folder given.
#include <cstdio>
#include <string>

#include "DefaultInputFiles.h"

int main(int argumentCount, char** arguments)
{
    if (argumentCount != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", arguments[0]);
        return 2;
    }
    std::string directory = arguments[1];
    if (directory.empty() || directory.back() != '/') directory += '/';
    if (!writeDefaultInputFiles(directory)) {
        std::fprintf(stderr, "could not write the input files into %s\n", directory.c_str());
        return 1;
    }
    return 0;
}
