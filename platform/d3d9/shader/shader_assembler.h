// The shader assembler behind D3DXAssembleShader and D3DXCompileShader. The accepted text is
// described in d3dx9shader.h.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "d3dx9shader.h"
#include "shader_program.h"

namespace d3d9sw {

struct AssemblyOptions {
    const D3DXMACRO* defines = nullptr;    // terminated by a null Name
    ID3DXInclude* include = nullptr;       // null: #include is an error
    bool alwaysConstantTable = false;      // emit a (possibly empty) "CTAB" comment
};

// Assembles the text. On success `code` holds the byte code (version token through end token)
// and the result is true; on failure `errors` holds one line per problem, "(<line>): error: ..."
// (prefixed by the include's name for text from an #include).
bool assembleShader(const char* source, size_t length, const AssemblyOptions& options, std::vector<DWORD>& code,
                    std::string& errors);

// Whether the text is shader assembly: its first statement (after comments, blank lines and
// preprocessor lines) is a version such as "vs_2_0" or "ps.1.4". On success *kind and *version
// (major << 8 | minor) describe it.
bool isShaderAssembly(const char* source, size_t length, ShaderKind* kind = nullptr, unsigned* version = nullptr);

// The version named by "vs_3_0", "ps_2_x", "vs.1.1" ...; false for anything else.
bool parseShaderVersionName(const std::string& name, ShaderKind& kind, unsigned& version);

}  // namespace d3d9sw
