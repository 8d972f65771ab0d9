// The How to play pages' pictures, composed from the data tree's own converted pictures by a small
// readable table: a battle scenery behind, framed boards, the units' figures standing in their cells,
// and arrows, rings and numbers where a page points at something.
//
// Table lines ("#" starts a comment; positions and sizes in the picture's pixels, cells counted from
// the board's top-left corner):
//   picture <path below the data folder> <width>x<height>   starts a picture, clear
//   backdrop <dds>                    the picture (a converted DDS of the data tree) covers the whole
//   shade <colour>                    a layer of that colour (with its alpha) over everything so far
//   board <x> <y> <columns> <rows> <cell width> <cell height>
//                                     a framed board; the cell lines below stand on the last one
//   unit <column> <row> <sheet dds> [tall|big]
//                                     the sheet's first frame (its ".coord" beside it) standing in the
//                                     cell; a tall unit fills two rows, a big one two columns and rows
//   tile <column> <row> <dds>         the picture covering the cell (a wall segment)
//   icon <x> <y> <width> <height> <dds>
//                                     the picture (a sheet's first frame) fitted into the rectangle
//   arrow <column> <row> <column> <row> <colour>
//                                     from the first cell's middle to the second's
//   pointer <x> <y> <x> <y> <colour>  the same between two points of the picture
//   mark <column> <row> <columns> <rows> <colour>
//                                     a frame around that block of cells
//   ring <x> <y> <radius> <colour>    a ring around a point
//   disc <x> <y> <radius> <colour>    a filled disc
//   number <x> <y> <height> <text> <colour>
//                                     digits, "/" and "+" drawn with their left edge at x, top at y
//   count <column> <row> <text> <colour>
//                                     a small number in the cell's upper right corner, on a dark plate
// Colours: white, gold, red, green, blue, black, grey, or r,g,b[,a].
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tutorialpictures {

struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;   // top row first, straight alpha
};

struct Command {
    std::string verb;
    std::vector<std::string> args;
    int line = 0;
};

struct Picture {
    std::string path;
    uint32_t width = 0, height = 0;
    std::vector<Command> commands;
    int line = 0;
};

// The table's pictures; false with the first bad line's number and reason.
bool parseTable(const std::string& text, std::vector<Picture>& pictures, std::string* error);

// Reads a picture of the data tree by its path: a DDS written by the data tools (uncompressed 32-bit),
// cut to the first frame of its sheet when a ".coord" stands beside it. Replaceable for tests.
using Loader = std::function<bool(const std::string& path, Image& out, std::string* error)>;
Loader folderLoader(const std::string& dataFolder);

// The uncompressed 32-bit DDS that the data tools write, as RGBA.
bool decodeDds(const std::vector<uint8_t>& bytes, Image& out, std::string* error);

// The picture drawn by its commands; false with the line and reason of the first that fails.
bool compose(const Picture& picture, const Loader& load, Image& out, std::string* error);

} // namespace tutorialpictures
