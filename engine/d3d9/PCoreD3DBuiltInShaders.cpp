/*
 * Builds a fixed set of small Direct3D 9 shaders from assembly text and hands out their bytecode.
 * The first request assembles the whole set into one function-local static, and later requests
 * only look up the stored tokens. Shader text is chosen by enum value, with the vertex variants
 * put together from optional lines by two helper functions. A shader that fails to assemble leaves
 * an empty slot, which the lookup reports as a null pointer and a size of zero.
 */
#include "PCoreD3DBuiltInShaders.h"

#include <cstring>
#include <string>
#include <vector>

#include "d3dx9shader.h"

namespace ZEMA {

namespace {

// Depth (z + w) / 2 takes the engine's -w..w range to the device's 0..w.
std::string vertexProgram(bool textured, bool coloured, bool inverted)
{
    // Positions arrive already in clip space, since no matrix is applied. With c0.x = 0.5, z = -w
    // gives depth 0 and z = w gives depth w.
    std::string text = "vs_1_1\n"
                       "def c0, 0.5, 0, 0, 0\n"
                       "dcl_position v0\n";
    if (textured) text += "dcl_texcoord v1\n";
    // Colour stays in v2 even when there is no texture coordinate in v1, so the later mov lines
    // need no renumbering.
    if (coloured) text += "dcl_color v2\n";
    text += "mov oPos.xw, v0\n";
    // The plain variant negates y and the inverted one passes it through, so the two draw
    // vertically mirrored images.
    text += inverted ? "mov oPos.y, v0.y\n" : "mov oPos.y, -v0.y\n";
    // One input register per instruction, as vs_1_1 allows.
    text += "mov r1, v0\n"
            "add r0.x, r1.z, r1.w\n"
            "mul oPos.z, r0.x, c0.x\n";
    if (textured) text += "mov oT0, v1\n";
    if (coloured) text += "mov oD0, v2\n";
    return text;
}

std::string debugVertexProgram(bool vertexColour)
{
    // The assembler sees the $constant lines as comments; the registers they name must match those
    // used in the instructions below.
    std::string text = "vs_1_1\n"
                       "// $constant transform c0 4 float4x4\n";
    if (!vertexColour) text += "// $constant color c4 float4\n";
    // The depth factor sits in c5 because the matrix fills c0 to c3 and the colour takes c4.
    text += "def c5, 0.5, 0, 0, 0\n"
            "dcl_position v0\n";
    if (vertexColour) text += "dcl_color v1\n";
    // Computes c0*x + c1*y + c2*z + c3*w, so each register holds one matrix column. Unlike
    // vertexProgram, y is not negated.
    text += "mul r0, c0, v0.x\n"
            "mad r0, c1, v0.y, r0\n"
            "mad r0, c2, v0.z, r0\n"
            "mad r0, c3, v0.w, r0\n"
            "mov oPos.xyw, r0\n"
            "add r1.x, r0.z, r0.w\n"
            "mul oPos.z, r1.x, c5.x\n";
    text += vertexColour ? "mov oD0, v1\n" : "mov oD0, c4\n";
    return text;
}

std::string source(PCoreD3DBuiltInCode code)
{
    switch (code) {
    case P_D3D_CODE_VERTEX: return vertexProgram(false, false, false);
    case P_D3D_CODE_VERTEX_INVERTED: return vertexProgram(false, false, true);
    case P_D3D_CODE_VERTEX_COLOUR: return vertexProgram(false, true, false);
    case P_D3D_CODE_VERTEX_COLOUR_INVERTED: return vertexProgram(false, true, true);
    case P_D3D_CODE_VERTEX_TEXTURE: return vertexProgram(true, false, false);
    case P_D3D_CODE_VERTEX_TEXTURE_INVERTED: return vertexProgram(true, false, true);
    case P_D3D_CODE_VERTEX_TEXTURE_COLOUR: return vertexProgram(true, true, false);
    case P_D3D_CODE_VERTEX_TEXTURE_COLOUR_INVERTED: return vertexProgram(true, true, true);
    case P_D3D_CODE_PIXEL_DIFFUSE:
        // Only the rgb of the constant is used; alpha is forced to 1.
        return "ps_2_0\n"
               "// $constant $diffuse c0 float4\n"
               "def c1, 1, 0, 0, 0\n"
               "mov r0.xyz, c0\n"
               "mov r0.w, c1.x\n"
               "mov oC0, r0\n";
    case P_D3D_CODE_PIXEL_COLOUR:
        return "ps_2_0\n"
               "dcl v0\n"
               "mov oC0, v0\n";
    case P_D3D_CODE_PIXEL_TEXTURE:
        return "ps_2_0\n"
               "// $constant $defaultTexture s0 sampler2D\n"
               "dcl t0.xy\n"
               "dcl_2d s0\n"
               "texld r0, t0, s0\n"
               "mov oC0, r0\n";
    case P_D3D_CODE_PIXEL_TEXTURE_COLOUR:
        return "ps_2_0\n"
               "// $constant $defaultTexture s0 sampler2D\n"
               "dcl v0\n"
               "dcl t0.xy\n"
               "dcl_2d s0\n"
               "texld r0, t0, s0\n"
               "mul r0, r0, v0\n"
               "mov oC0, r0\n";
    case P_D3D_CODE_PIXEL_NULL:
        return "ps_2_0\n"
               "def c0, 0, 0, 0, 0\n"
               "mov oC0, c0\n";
    case P_D3D_CODE_DEBUG_VERTEX: return debugVertexProgram(false);
    case P_D3D_CODE_DEBUG_COLOUR_VERTEX: return debugVertexProgram(true);
    default: return {};
    }
}

struct Assembled {
    std::vector<DWORD> tokens[P_D3D_CODE_COUNT];
    Assembled()
    {
        for (uint32_t i = 0; i < P_D3D_CODE_COUNT; ++i) {
            const std::string text = source(static_cast<PCoreD3DBuiltInCode>(i));
            ID3DXBuffer* code = nullptr;
            // A failure skips just this entry, leaving its vector empty while the loop goes on to
            // the others.
            if (FAILED(D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code,
                                          nullptr)) ||
                !code)
                continue;
            // The buffer size is in bytes, so it is divided down to a token count. The copy lets
            // the D3DX buffer be released at once.
            tokens[i].resize(code->GetBufferSize() / sizeof(DWORD));
            std::memcpy(tokens[i].data(), code->GetBufferPointer(), tokens[i].size() * sizeof(DWORD));
            code->Release();
        }
    }
};

}  // namespace

const DWORD* builtInShaderCode(PCoreD3DBuiltInCode code, uint32_t* bytes)
{
    static const Assembled s_assembled;
    // The range test must come first, as it guards the array index.
    if (code >= P_D3D_CODE_COUNT || s_assembled.tokens[code].empty()) {
        if (bytes) *bytes = 0;
        return nullptr;
    }
    if (bytes) *bytes = static_cast<uint32_t>(s_assembled.tokens[code].size() * sizeof(DWORD));
    // The static owns this memory, so callers must not free it.
    return s_assembled.tokens[code].data();
}

} // namespace ZEMA
