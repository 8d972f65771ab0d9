// The locale compiler: readable string sources (UTF-8 text, one "id<TAB>text" line per string) into
// the game's string files (UTF-16 little-endian), with the capacity checks of the loader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Source format:
//   # a comment line; blank lines are skipped
//   @count 858          every id below 858 without a line becomes "#<id>"
//   257<TAB>Loading...  (escapes: \n, \t and \\ for a backslash)
// Ids may come in any order; a repeated id is an error. Answers false with a message on an error.
bool parseLocaleSource(const std::string& source, std::vector<std::u16string>& strings, std::string& error);

// The string file of `strings` for a file id (its group's capacities apply).
bool buildLocaleFile(const std::vector<std::u16string>& strings, int32_t fileId, std::vector<uint8_t>& out,
                     std::string& error);
