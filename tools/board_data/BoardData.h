// Readable sources of the special-battle layouts and the unit level tables, compiled into the
// game's binary files ("board.dat": 130 records of 260 bytes; "level.<faction>": 225 bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace BoardData {

constexpr int32_t NUM_LAYOUTS = 130;
constexpr int32_t RECORD_SIZE = 260;
constexpr int32_t LEVEL_FILE_SIZE = 225;

// One layout record in its file form (little-endian fields, grid stored column by column).
std::vector<uint8_t> defaultRecord();

// Compiles a layout source into the whole file (130 records; layouts not named keep the default
// record). False with a message naming the line when the source is malformed or a cell code
// names no entity or does not fit the 8 x 6 grid.
bool compileLayouts(const std::string& text, std::vector<uint8_t>& out, std::string& error);

// Compiles one faction's level source: 9 lines "type <t>: " followed by 25 numbers (five levels of
// attack, strength, turns, ability amount, ability percent), each 0..255.
bool compileLevels(const std::string& text, std::vector<uint8_t>& out, std::string& error);

bool readText(const std::string& path, std::string& text);
bool writeBinary(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace BoardData
