// tw_locale_compile <source.txt> <output file> <file id>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "LocaleCompiler.h"

// Answers 2 for a wrong argument count and 1 when reading, compiling or writing fails. Messages
// from both compile stages are prefixed with the source path.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <source.txt> <output> <file id>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::u16string> strings;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!parseLocaleSource(text.str(), strings, error) ||
        !buildLocaleFile(strings, std::atoi(argv[3]), bytes, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Opened only after both stages succeed, so a faulty source does not truncate an existing
    // output file.
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    return out ? 0 : 1;
}
