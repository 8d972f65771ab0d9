// Pieces the D3DX calls share.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "d3dx9shader.h"
#include "shader_program.h"

namespace d3d9sw {

// The reference counting of the D3DX objects: created with one reference, deleted by the last
// Release. No interface is offered through QueryInterface.
template <class Interface>
class D3DXObject : public Interface {
public:
    HRESULT QueryInterface(REFIID, void** object) override
    {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// A buffer holding a copy of the bytes (null when out of memory).
ID3DXBuffer* createD3DXBuffer(const void* bytes, size_t size);
// A buffer holding the text and its terminating zero.
ID3DXBuffer* createD3DXTextBuffer(const std::string& text);

// The constant table of parsed code; D3DXERR_INVALIDDATA without a valid "CTAB" comment.
HRESULT createConstantTable(const DWORD* code, const ShaderProgram& program, ID3DXConstantTable** table);
// The same from the comment's bytes (after its "CTAB" tag).
HRESULT createConstantTable(const uint8_t* data, size_t bytes, ID3DXConstantTable** table);

// How many tokens the unbounded D3DX calls allow code to span: more than any shader model
// permits (a 3.0 program has at most 32768 instruction slots of up to 16 tokens).
constexpr size_t kUnboundedShaderTokens = size_t(1) << 20;

}  // namespace d3d9sw
