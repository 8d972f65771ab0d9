// The one check every piece of shader byte code passes before the device keeps it.
#pragma once

#include <cstddef>

#include "d3d9types_shader.h"

namespace d3d9sw {

// Returns the number of tokens from the version token through the end token (0x0000FFFF), or 0
// when the code is malformed: no vertex/pixel version token of a supported model (1.1 to 3.0),
// an instruction whose tokens run past maxTokens or past the end token, an unknown opcode, a
// comment longer than what is left, or no end token within maxTokens. pixelShader says which
// kind the caller expects; code of the other kind is refused. Never reads past
// code[maxTokens - 1]; a null code gives 0.
size_t validateShaderBytecode(const DWORD* code, size_t maxTokens, bool pixelShader);

}  // namespace d3d9sw
