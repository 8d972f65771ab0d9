// tw_font_bake <font file> <pixel size> <output folder>...: the printable ASCII characters and
// Latin-1 letters of an outline font, and the key pictures, as "font.dds" + "font.bin" in each output folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "FontBaker.h"

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: tw_font_bake <font file> <pixel size> <output folder>...\n");
        return 2;
    }
    const long size = std::strtol(argv[2], nullptr, 10);
    if (size < 4 || size > 128) {
        std::fprintf(stderr, "tw_font_bake: a pixel size of 4 to 128, please\n");
        return 2;
    }
    fontbaker::BakedFont font;
    std::string error;
    if (!fontbaker::bake(argv[1], static_cast<uint32_t>(size), {{33, 126}, {161, 255}}, &font, &error, true)) {
        std::fprintf(stderr, "tw_font_bake: %s\n", error.c_str());
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        std::error_code ignored;
        std::filesystem::create_directories(argv[i], ignored);
        if (!fontbaker::writeFolder(font, argv[i])) {
            std::fprintf(stderr, "tw_font_bake: cannot write %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
