// The file handling the build tools share: a readable source in, a built file out, with the error
// messages the build log shows when either fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace toolio {

// The whole text of a readable source; false (with "PATH: cannot open" on stderr) when it cannot be opened.
inline bool readSource(const char* path, std::string& text)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open\n", path);
        return false;
    }
    std::stringstream source;
    source << in.rdbuf();
    text = source.str();
    return true;
}

// Writes the built bytes; the tool's exit status: 0 when written, 1 when not.
inline int writeOutput(const char* path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}

} // namespace toolio
