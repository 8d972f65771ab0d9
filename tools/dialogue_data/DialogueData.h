// The dialogue's sample table: the portrait table "portrait.dat" (the dialogue's pictures come from
// the art converter, tools/art_convert).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dialoguedata {

// 154 records of three little-endian 16-bit sprite rows (dialogue, battle, menu): portraits 0..73
// show the dialogue rows 608.., the others none (-1); battle and menu rows are -1 throughout.
std::vector<uint8_t> portraitTable();

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace dialoguedata
