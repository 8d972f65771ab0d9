// tw_gui_data SOURCE_FOLDER OUT_FOLDER FONT_FILE: the base GUI files of the sample data, without the
// imageset's picture, which the art converter writes.
#include <cstdio>
#include <string>

#include "GuiData.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE_FOLDER OUT_FOLDER FONT_FILE\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!guidata::generate(argv[1], argv[2], argv[3], &error, false)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
