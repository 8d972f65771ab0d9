// Compiled shader files from shader assembly: the text is assembled by the D3DX stand-in into
// shader model byte code with its constant table, which is what the shader manager loads as a
// program's object code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shaderbuilder {
// The byte code of the assembly text; empty with the assembler's message on failure.
std::vector<uint8_t> assemble(const std::string& text, std::string* error);
}
