// tw_map_art area <zone source> <out.dds> <width> <height>
// tw_map_art sprites <data folder> <list>: one labelled rectangle per list line
//   "<path below the data folder> <width> <height> <r>,<g>,<b>,<a> [label words]".
// tw_map_art screens <data folder> <list>: the screens' painted pictures, one a list line:
//   "scene <path> <width> <height> <sky top> <sky low> <hills> [label words]" or
//   "panel <path> <width> <height> <fill> <frame>", colours as <r>,<g>,<b>,<a>.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "DdsWriter.h"
#include "MapArt.h"

namespace {

// A file that cannot be opened gives an empty string, not an error, so the caller sees it as an
// empty source or list.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeDds(const std::filesystem::path& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba)
{
    // The overload with an error code keeps a failure here from throwing; the result handed back
    // is that of the write alone.
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    return ddswriter::write(path.string(), width, height, rgba);
}

// Gives 0 for anything outside 1 to 4096, including text without a leading number, and callers
// take 0 as the sign of a bad size.
uint32_t size(const std::string& text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value >= 1 && value <= 4096 ? uint32_t(value) : 0;
}

void colourOf(const std::string& text, uint8_t c[4])
{
    // sscanf stops at the first component it cannot read and leaves the rest untouched, so these
    // values show through: "200,100" gives 200, 100, 128, 255.
    c[0] = c[1] = c[2] = 128;
    c[3] = 255;
    std::sscanf(text.c_str(), "%hhu,%hhu,%hhu,%hhu", &c[0], &c[1], &c[2], &c[3]);
}

// Stops at the first bad line or failed write; pictures from earlier lines stay on disk.
bool paintScreens(const std::string& folder, const std::string& list)
{
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string kind, path, w, h;
        // Lines that are blank or hold just a comment have no first word and are passed over.
        if (!(words >> kind)) continue;
        words >> path >> w >> h;
        std::string colours[3], word, label;
        // The number of colours the kind takes. An unknown kind gets -1, which reads no colours
        // and is refused below.
        const int needed = kind == "scene" ? 3 : kind == "panel" ? 2 : -1;
        int read = 0;
        while (read < needed && words >> colours[read]) ++read;
        while (words >> word) label += (label.empty() ? "" : " ") + word;
        // The test on ".." looks at the plain text, so a file name such as "a..b" is refused as
        // well.
        if (needed < 0 || read < needed || path.find("..") != std::string::npos || !size(w) || !size(h)) {
            std::fprintf(stderr, "bad screen picture line: %s\n", line.c_str());
            return false;
        }
        uint8_t c[3][4];
        for (int i = 0; i < needed; ++i) colourOf(colours[i], c[i]);
        const std::vector<uint8_t> rgba = kind == "scene"
                                              ? mapart::paintScene(size(w), size(h), c[0], c[1], c[2], label)
                                              : mapart::paintPanel(size(w), size(h), c[0], c[1]);
        if (!writeDds(std::filesystem::path(folder) / path, size(w), size(h), rgba)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "area" && argc == 6) {
        const uint32_t width = size(argv[4]), height = size(argv[5]);
        std::vector<uint8_t> rgba;
        std::string error;
        // The order matters: when a size is 0 paintArea is not called and error stays empty, which
        // is how the message below knows to say "bad size".
        if (!width || !height || !mapart::paintArea(readText(argv[2]), width, height, rgba, error)) {
            std::fprintf(stderr, "%s: %s\n", argv[2], error.empty() ? "bad size" : error.c_str());
            return 1;
        }
        return writeDds(argv[3], width, height, rgba) ? 0 : 1;
    }
    if (mode == "sprites" && argc == 4) {
        std::istringstream lines(readText(argv[3]));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line.substr(0, line.find('#')));
            std::string path, w, h, colour, word, label;
            // Passes over blank and comment lines, and any other line with fewer than four words;
            // what follows the colour becomes the label.
            if (!(words >> path >> w >> h >> colour)) continue;
            while (words >> word) label += (label.empty() ? "" : " ") + word;
            uint8_t c[4];
            colourOf(colour, c);
            if (path.find("..") != std::string::npos || !size(w) || !size(h)) {
                std::fprintf(stderr, "bad sprite line: %s\n", line.c_str());
                return 1;
            }
            if (!writeDds(std::filesystem::path(argv[2]) / path, size(w), size(h),
                          mapart::paintSprite(size(w), size(h), c, label)))
                return 1;
        }
        return 0;
    }
    // The exit status is 1 when the work fails and 2 when the command line does not fit any mode.
    if (mode == "screens" && argc == 4) return paintScreens(argv[2], readText(argv[3])) ? 0 : 1;
    std::fprintf(stderr, "usage: tw_map_art area <source> <out.dds> <width> <height>\n"
                         "       tw_map_art sprites <data folder> <list>\n"
                         "       tw_map_art screens <data folder> <list>\n");
    return 2;
}
