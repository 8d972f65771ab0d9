// tw_tutorial_pictures <table> <data folder>: composes each picture of the table from the data
// tree's converted pictures and writes it into the tree as a DDS.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DdsWriter.h"
#include "TutorialPictures.h"

// Parses the whole table before composing anything, so a bad line stops the run with the data tree
// untouched. Pictures are then composed and written one at a time in table order; the first
// failure ends the run, and those already written stay. Wrong usage returns 2, other reported
// failures 1.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tw_tutorial_pictures <table> <data folder>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<tutorialpictures::Picture> pictures;
    std::string error;
    if (!tutorialpictures::parseTable(text.str(), pictures, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const tutorialpictures::Loader load = tutorialpictures::folderLoader(argv[2]);
    for (const tutorialpictures::Picture& picture : pictures) {
        tutorialpictures::Image image;
        if (!tutorialpictures::compose(picture, load, image, &error)) {
            std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
            return 1;
        }
        // With the folder "data" and the table path "ui/a.dds" this gives "data/ui/a.dds".
        const std::filesystem::path out = std::filesystem::path(argv[2]) / picture.path;
        // The error_code overload keeps a failed folder creation from throwing; a folder still
        // missing shows up as the failed write below.
        std::error_code ignored;
        std::filesystem::create_directories(out.parent_path(), ignored);
        if (!ddswriter::write(out.string(), image.width, image.height, image.rgba)) {
            std::fprintf(stderr, "cannot write %s\n", out.string().c_str());
            return 1;
        }
    }
    return 0;
}
