// The shipped input definitions (types, contexts, device inputs, game inputs) and the default
// mapping, written as the five input-mapping files. The sample data tree and the tests use them.
#pragma once

#include <string>

// Writes the five files into `directory` (created when missing; "/" or "\" separated, ending with
// a separator). The mapping is built in the library and saved by it, so the library is left
// holding the defaults. False when a file cannot be written or read back.
bool writeDefaultInputFiles(const std::string& directory);
