// The dialogue's sample pictures and tables: placeholder text box, name-plate pieces, arrows, digit
// frame and speaker portraits (plain shapes, so that a drawn frame shows what sits where), and the
// portrait table "portrait.dat".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dialoguedata {

enum class Shape { Box, PlateEnd, PlateMiddle, ArrowUp, ArrowDown, DigitFrame, Portrait };

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;   // top row first
};

// A shape from its name ("box", "plate_end", "plate_middle", "arrow_up", "arrow_down", "digit_frame",
// "portrait"); false for an unknown name.
bool shapeByName(const std::string& name, Shape* shape);
// The picture of a shape; `seed` tells portraits apart by colour.
Picture paint(Shape shape, uint32_t seed);

// 154 records of three little-endian 16-bit sprite rows (dialogue, battle, menu): portraits 0..73
// show the dialogue rows 608.., the others none (-1); battle and menu rows are -1 throughout.
std::vector<uint8_t> portraitTable();

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace dialoguedata
