// Builds the data-file digest manifest that the program carries as its resource 104: one record
// per data file (32-bit big-endian name length, the name, 32-bit big-endian 20, the digest).
#pragma once

#include <cstdint>
#include <string>

namespace digestmanifest {

// One record for the file known to the game as `key` (normalised, lower case) with these bytes.
std::string record(const std::string& key, const void* bytes, uint32_t size);

// Records for every file below `folder` that the test checks, keyed `prefix` + its path below the
// folder in lower case ("res/menus/" + "layouts/title.layout"), in name order.
bool addFolder(const std::string& folder, const std::string& prefix, std::string* manifest, std::string* error);

// A C++ source that links the manifest into a program as its resource 104 (RCDATA).
std::string resourceSource(const std::string& manifest);

} // namespace digestmanifest
