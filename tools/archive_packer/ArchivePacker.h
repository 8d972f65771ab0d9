// Writes the game's archives: a zip of whole files and its ".cat" catalogue (per entry: 32-bit
// little-endian name length, the lower-case name, the entry's central-directory offset and its
// entry number, both 32-bit little-endian), which lets the game index an archive without walking
// the zip's directory.
#pragma once

#include <string>
#include <vector>

namespace archivepack {

struct Entry {
    std::string name;    // the path inside the archive, "/" as separator
    std::string bytes;
};

// Every regular file below `folder`, named by its path below it in lower case, sorted by name.
// Empty files are refused: the game cannot read an empty entry.
bool collectFolder(const std::string& folder, std::vector<Entry>* entries, std::string* error);

// Writes the zip with the entries in order (deflated, or stored when `compress` is false) and,
// when `cataloguePath` is not empty, its catalogue.
bool writeArchive(const std::string& zipPath, const std::vector<Entry>& entries, const std::string& cataloguePath,
                  bool compress, std::string* error);

// The catalogue of an existing zip, read from its directory.
bool writeCatalogue(const std::string& zipPath, const std::string& cataloguePath, std::string* error);

} // namespace archivepack
