/*
 * Runs shader text through D3DX and hands the byte code back as a plain vector, so callers never
 * hold a D3DX buffer.
 */
#include "ShaderBuilder.h"

#include <cstring>

#include "d3dx9shader.h"

namespace shaderbuilder {

std::vector<uint8_t> assemble(const std::string& text, std::string* error)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    std::vector<uint8_t> bytes;
    const HRESULT result = D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0,
                                              &code, &errors);
    // An empty vector is the only failure signal; the message is optional.
    if (SUCCEEDED(result) && code) {
        bytes.resize(code->GetBufferSize());
        std::memcpy(bytes.data(), code->GetBufferPointer(), bytes.size());
    } else if (error) {
        *error = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "the text does not assemble";
    }
    // Both buffers are reference counted and their contents are already copied, so they can go on
    // either outcome.
    if (code) code->Release();
    if (errors) errors->Release();
    return bytes;
}

} // namespace shaderbuilder
