#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include "DdsWriter.h"
#include "TutorialPictures.h"

using namespace tutorialpictures;

namespace {

Image solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b)
{
    Image image;
    image.width = w;
    image.height = h;
    for (uint32_t i = 0; i < w * h; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, 255});
    return image;
}

const uint8_t* at(const Image& image, uint32_t x, uint32_t y) { return &image.rgba[(size_t(y) * image.width + x) * 4]; }

// Pictures by path, for compositions that read nothing from the disk.
Loader mapLoader(std::map<std::string, Image> pictures)
{
    return [pictures](const std::string& path, Image& out, std::string* error) {
        const auto found = pictures.find(path);
        if (found == pictures.end()) {
            if (error) *error = "no picture " + path;
            return false;
        }
        out = found->second;
        return true;
    };
}

Picture onlyPicture(const std::string& table)
{
    std::vector<Picture> pictures;
    std::string error;
    EXPECT_TRUE(parseTable(table, pictures, &error)) << error;
    return pictures.empty() ? Picture{} : pictures[0];
}

} // namespace

TEST(TutorialPicturesTable, RefusesBadLinesWithTheirNumbers)
{
    const std::pair<const char*, const char*> cases[] = {
        {"board 0 0 8 6 10 10\n", "line 1: a drawing line before the first picture"},
        {"picture res/a.dds 10x10\nwiggle 1 2\n", "line 2: unknown line \"wiggle\""},
        {"picture res/a.dds 10x10\nring 1 2 3 purpleish\n", "line 2: \"purpleish\" is not a colour"},
        {"picture res/a.dds 10x10\n\n# note\nmark 1 x 1 1 gold\n", "line 4: \"x\" is not a number"},
        {"picture res/a.dds 10x10\nunit 1 2 res/u.dds huge\n", "line 2: a unit is tall or big, or one cell"},
        {"picture res/a.dds 10x10\nboard 0 0 0 6 10 10\n", "line 2: a board has columns, rows and cells of some size"},
        {"picture ../outside.dds 10x10\n", "line 1: a picture's path lies below res/ of the data folder"},
        {"picture res/a.dds tenxten\n", "line 1: picture needs a path and a size <width>x<height> up to 2048"},
    };
    for (const auto& [table, expected] : cases) {
        std::vector<Picture> pictures;
        std::string error;
        EXPECT_FALSE(parseTable(table, pictures, &error)) << table;
        EXPECT_EQ(error, expected) << table;
    }
}

TEST(TutorialPicturesCompose, StandsFiguresInTheirCellsAndDrawsMarksOverThem)
{
    const Picture picture = onlyPicture("picture res/p.dds 100x60\n"
                                        "backdrop back.dds\n"
                                        "board 10 10 4 2 20 20\n"
                                        "unit 1 0 red.dds\n"
                                        "arrow 0 1 3 1 gold\n");
    Image out;
    std::string error;
    ASSERT_TRUE(compose(picture, mapLoader({{"back.dds", solid(50, 30, 0, 0, 200)}, {"red.dds", solid(8, 8, 250, 0, 0)}}),
                        out, &error))
        << error;
    ASSERT_EQ(out.width, 100u);
    ASSERT_EQ(out.height, 60u);
    // The backdrop covers the picture, under the board's darker frame.
    EXPECT_GT(at(out, 2, 2)[2], 150);
    EXPECT_EQ(at(out, 2, 2)[3], 255);
    // The figure stands in column 1 of row 0 (cells 20 wide from x 10): red there, not in column 2.
    EXPECT_GT(at(out, 40, 22)[0], 200);
    EXPECT_LT(at(out, 60, 22)[0], 100);
    // The arrow runs along row 1 (y 40) from column 0 to column 3 in gold.
    const uint8_t* onArrow = at(out, 50, 40);
    EXPECT_GT(onArrow[0], 200);
    EXPECT_GT(onArrow[1], 150);
    EXPECT_LT(onArrow[2], 120);
}

TEST(TutorialPicturesCompose, ReportsTheLineOfAMissingPictureOrBoard)
{
    Image out;
    std::string error;
    EXPECT_FALSE(compose(onlyPicture("picture res/p.dds 10x10\nicon 0 0 5 5 gone.dds\n"), mapLoader({}), out, &error));
    EXPECT_EQ(error, "line 2: no picture gone.dds");
    EXPECT_FALSE(compose(onlyPicture("picture res/p.dds 10x10\n\nmark 0 0 1 1 gold\n"), mapLoader({}), out, &error));
    EXPECT_EQ(error, "line 3: mark needs a board before it");
}

TEST(TutorialPicturesLoader, ReadsTheToolsDdsAndCutsASheetsFirstFrame)
{
    char folder[] = "/tmp/tutorial_pictures_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::filesystem::path root(folder);
    // A plain picture comes back whole, texel for texel.
    Image plain = solid(3, 2, 10, 20, 30);
    plain.rgba[7] = 128;
    std::filesystem::create_directories(root / "res/plain");
    ASSERT_TRUE(ddswriter::write((root / "res/plain/sprite.dds").string(), 3, 2, plain.rgba));
    // A sheet stored at half its drawn size: frame 0 (drawn 4 x 4 at 0, 0) is its red left half.
    Image sheet = solid(4, 2, 0, 0, 255);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x) sheet.rgba[(y * 4 + x) * 4] = 255, sheet.rgba[(y * 4 + x) * 4 + 2] = 0;
    std::filesystem::create_directories(root / "res/sheet");
    ASSERT_TRUE(ddswriter::write((root / "res/sheet/sprite.dds").string(), 4, 2, sheet.rgba));
    std::vector<int32_t> coord = {8, 4, 1, 2, 0, -4, 0, 0, 0, 4, 4, 0, -4, 0, 4, 0, 4, 4};
    std::ofstream((root / "res/sheet/sprite.coord").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(coord.data()), std::streamsize(coord.size() * 4));

    const Loader load = folderLoader(folder);
    Image out;
    std::string error;
    ASSERT_TRUE(load("res/plain/sprite.dds", out, &error)) << error;
    EXPECT_EQ(out.width, 3u);
    EXPECT_EQ(out.rgba, plain.rgba);
    ASSERT_TRUE(load("res/sheet/sprite.dds", out, &error)) << error;
    EXPECT_EQ(out.width, 2u);
    EXPECT_EQ(out.height, 2u);
    EXPECT_EQ(at(out, 1, 1)[0], 255);
    EXPECT_EQ(at(out, 1, 1)[2], 0);
    EXPECT_FALSE(load("res/../../etc/passwd", out, &error));
    EXPECT_FALSE(load("res/none/sprite.dds", out, &error));
    std::filesystem::remove_all(root);
}

// A file of the source tree, whole.
std::string readSource(const std::string& path)
{
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/" + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every picture the sample table draws from is one the art conversion makes, and every page of the
// help screen shows a picture of the table.
TEST(TutorialPicturesSample, DrawsOnlyConvertedArtAndIllustratesEveryHelpPage)
{
    std::vector<Picture> pictures;
    std::string error;
    ASSERT_TRUE(parseTable(readSource("tools/tutorial_pictures/pictures.txt"), pictures, &error)) << error;
    const std::string art = readSource("tools/art_convert/art.map");
    std::set<std::string> made;
    for (const Picture& p : pictures) {
        made.insert(p.path);
        for (const Command& c : p.commands)
            for (const std::string& arg : c.args) {
                if (arg.size() < 4 || arg.compare(arg.size() - 4, 4, ".dds") != 0) continue;
                const std::string colourless = std::regex_replace(arg, std::regex("_(blue|gold|white|red)/sprite\\.dds$"),
                                                                  "_{colour}/sprite.dds");
                EXPECT_TRUE(art.find(arg) != std::string::npos || art.find(colourless) != std::string::npos)
                    << "line " << c.line << ": " << arg;
            }
    }
    const std::string bindings = readSource("src/Game/MenuState/data/menus/menudata/help_option.xml");
    const std::regex sprite("Sprite::menu_common\\+([a-z0-9_]+)");
    int pages = 0;
    for (auto it = std::sregex_iterator(bindings.begin(), bindings.end(), sprite); it != std::sregex_iterator(); ++it) {
        const std::string path = "res/sprites/menu_common/sprite_" + (*it)[1].str() + "/sprite.dds";
        EXPECT_TRUE(made.count(path)) << path;
        pages += (*it)[1].str().rfind("howtoplay_dot", 0) != 0;
    }
    EXPECT_EQ(pages, 6);
}

// The adventure page shows the prologue's area: its arrow runs from the party and ends at the ring,
// and the ring goes round the area's dwelling (the building the map paints on the dwelling's node),
// not round open grass; its keyboard text names the arrow keys, which walk as clicks do.
TEST(TutorialPicturesSample, TheAdventurePageRingsTheDwellingAndNamesTheArrowKeys)
{
    std::vector<Picture> pictures;
    std::string error;
    ASSERT_TRUE(parseTable(readSource("tools/tutorial_pictures/pictures.txt"), pictures, &error)) << error;
    const Picture* page = nullptr;
    for (const Picture& p : pictures)
        if (p.path == "res/sprites/menu_common/sprite_howtoplay_adventure/sprite.dds") page = &p;
    ASSERT_NE(page, nullptr);

    // The backdrop's area: its art line names its size and the zone it is painted from.
    std::string backdrop;
    for (const Command& c : page->commands)
        if (c.verb == "backdrop") backdrop = c.args.at(0);
    const std::string art = readSource("tools/art_convert/art.map");
    const size_t line = art.find(backdrop + " ");
    ASSERT_NE(line, std::string::npos) << backdrop;
    const std::string artLine = art.substr(line, art.find('\n', line) - line);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(artLine, m, std::regex(" (\\d+)x(\\d+) area=\\.\\./([^ ]+)")));
    const double scale = double(page->width) / std::stod(m[1].str());
    EXPECT_DOUBLE_EQ(double(page->height) / std::stod(m[2].str()), scale) << "the area is not stretched";

    // The dwelling (a node of kind 4): its building, one and a half terrain cells (108 units)
    // standing on the node, reaches 81 units above it and 27 below.
    std::istringstream zone(readSource("tools/" + m[3].str()));
    double dx = -1, dy = -1;
    for (std::string row; std::getline(zone, row);) {
        std::smatch node;
        if (std::regex_search(row, node, std::regex("^node +\\d+ +(\\d+) +(\\d+) .*kind=4")))
            dx = std::stod(node[1].str()), dy = std::stod(node[2].str());
    }
    ASSERT_GE(dx, 0.0) << "the area has no dwelling";
    const double left = (dx - 54) * scale, right = (dx + 54) * scale, top = (dy - 81) * scale, bottom = (dy + 27) * scale;

    double rx = 0, ry = 0, radius = 0, px = 0, py = 0;
    int rings = 0, pointers = 0;
    for (const Command& c : page->commands) {
        if (c.verb == "ring") {
            rx = std::stod(c.args[0]), ry = std::stod(c.args[1]), radius = std::stod(c.args[2]);
            ++rings;
        } else if (c.verb == "pointer") {
            px = std::stod(c.args[2]), py = std::stod(c.args[3]);
            ++pointers;
        }
    }
    ASSERT_EQ(rings, 1);
    ASSERT_EQ(pointers, 1);
    for (double x : {left, right})
        for (double y : {top, bottom})
            EXPECT_LE(std::hypot(x - rx, y - ry), radius + 2) << "the dwelling's corner " << x << "," << y << " is outside the ring";
    EXPECT_LE(radius, 48.0) << "a ring that large rings open grass too";
    const double tip = std::hypot(px - rx, py - ry);
    EXPECT_TRUE(tip >= radius - 4 && tip <= radius + 8) << "the arrow ends " << tip << " from the ring's middle";

    const std::string strings = readSource("tools/locale_compiler/samples/0.en.txt");
    std::smatch text;
    ASSERT_TRUE(std::regex_search(strings, text, std::regex("\n766\t([^\n]*)")));
    EXPECT_NE(text[1].str().find("arrow keys"), std::string::npos) << text[1].str();
}
