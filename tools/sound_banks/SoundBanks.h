// Builds the sample sound projects: reads a project source (the sound stand-in's own description
// statements, one a line) and writes the description with the sound that the mapping table gives
// every event and cue, copying each sound file used into the output folder.
#pragma once

#include <map>
#include <string>

namespace SoundBanks {

// One row of the mapping table (sounds.txt).
struct Mapping {
    std::string source;   // relative to the packages' folder; empty: silent
    double start = 0.0;
    double length = 0.0;  // 0: to the end of the file
    double gain = 1.0;
    bool loop = false;
};

// Keyed by "event <path>" or "cue <name>".
using MappingTable = std::map<std::string, Mapping>;

// Reads the table; false with the line and the reason when a row is malformed or given twice.
bool readMappings(const std::string& path, MappingTable& out, std::string& error);

// Writes <outputFolder>/<file name of source without ".src">.txt and copies the sound files it names
// from `packageRoot` into <outputFolder>/<file's path without "data/core/">. Every event and cue of
// the source needs a row of the table whose loop agrees; `used` collects the keys met. Returns false
// with a reason otherwise, or when a file is missing (naming the package that brings it) or cannot be
// written.
bool buildProject(const std::string& sourcePath, const MappingTable& table, const std::string& packageRoot,
                  const std::string& outputFolder, std::map<std::string, bool>& used, std::string& error);

// Removes the sound files under <outputFolder>/music and <outputFolder>/sounds that no row of the table
// names any more (left by an earlier table), so that the data tree holds only what is played.
void removeUnused(const MappingTable& table, const std::string& outputFolder);

} // namespace SoundBanks
