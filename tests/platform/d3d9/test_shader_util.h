// Shared by the shader and D3DX tests: assemble text into tokens, with the error text.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "d3dx9shader.h"

namespace shadertest {

struct Assembled {
    bool ok = false;
    std::vector<DWORD> code;
    std::string errors;
};

// Failure to assemble is not a test failure here: callers assert ok and print errors.
inline Assembled assemble(const std::string& text, const D3DXMACRO* defines = nullptr, LPD3DXINCLUDE include = nullptr)
{
    Assembled out;
    LPD3DXBUFFER shader = nullptr;
    LPD3DXBUFFER errors = nullptr;
    const HRESULT hr = D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), defines, include, 0, &shader,
                                          &errors);
    out.ok = SUCCEEDED(hr) && shader;
    if (shader) {
        // The buffer's size is in bytes. The tokens are copied out before Release(), so the result
        // does not depend on the buffer.
        out.code.resize(shader->GetBufferSize() / sizeof(DWORD));
        std::memcpy(out.code.data(), shader->GetBufferPointer(), out.code.size() * sizeof(DWORD));
        shader->Release();
    }
    if (errors) {
        // Read even on success, since the error buffer may hold warnings.
        out.errors = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    return out;
}

}  // namespace shadertest
