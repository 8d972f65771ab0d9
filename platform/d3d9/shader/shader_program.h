// Shader byte code in structured form: what the reader makes of a vs/ps 1.1 to 3.0 token stream
// and what the interpreter, D3DX's reflection calls and the assembler's self-check work from.
//
// Register types that share a number are told apart by the program: 3 is a0 in vertex and t#
// in pixel programs; 6 is oT# before vs 3.0 and o# in vs 3.0. Constants above c2047 (register
// types CONST2 to CONST4) are read as D3DSPR_CONST with their full index.
//
// The reader checks the layout of the code (lengths, parameter tokens, nesting of flow control,
// call targets) but not the finer rules of each shader model (register counts, which register a
// given opcode may read); the interpreter must still bound every register index it uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "d3d9types_shader.h"

namespace d3d9sw {

// Register type from a parameter token (it is split over two bit fields) and back.
inline D3DSHADER_PARAM_REGISTER_TYPE shaderRegisterType(DWORD token)
{
    return static_cast<D3DSHADER_PARAM_REGISTER_TYPE>(((token & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT) |
                                                      ((token & D3DSP_REGTYPE_MASK2) >> D3DSP_REGTYPE_SHIFT2));
}
inline DWORD shaderRegisterTypeBits(D3DSHADER_PARAM_REGISTER_TYPE type)
{
    const DWORD t = static_cast<DWORD>(type);
    return ((t << D3DSP_REGTYPE_SHIFT) & D3DSP_REGTYPE_MASK) | ((t << D3DSP_REGTYPE_SHIFT2) & D3DSP_REGTYPE_MASK2);
}

enum class ShaderKind : uint8_t { Vertex, Pixel };

// A relative index: the register index is offset by one component of a0 (address register) or
// of aL (loop counter). In vs 1.x the address is always a0.x and takes no token of its own.
struct ShaderRelativeAddress {
    bool enabled = false;
    D3DSHADER_PARAM_REGISTER_TYPE type = D3DSPR_ADDR;   // D3DSPR_ADDR or D3DSPR_LOOP
    uint32_t index = 0;
    uint8_t component = 0;                              // 0..3 = x..w
};

struct ShaderDstParam {
    D3DSHADER_PARAM_REGISTER_TYPE type = D3DSPR_TEMP;
    uint32_t index = 0;
    uint8_t writeMask = 0xF;          // bit 0 = x ... bit 3 = w
    bool saturate = false;
    bool partialPrecision = false;
    bool centroid = false;
    int8_t shift = 0;                 // result scaled by 2^shift (ps 1.x: _x2 = 1, _d2 = -1)
    ShaderRelativeAddress relative;
};

struct ShaderSrcParam {
    D3DSHADER_PARAM_REGISTER_TYPE type = D3DSPR_TEMP;
    uint32_t index = 0;
    uint8_t swizzle = 0xE4;           // 2 bits per output component, x in bits 0-1: 0xE4 = .xyzw
    D3DSHADER_PARAM_SRCMOD_TYPE modifier = D3DSPSM_NONE;
    ShaderRelativeAddress relative;

    // The source component read for output component i (0..3).
    uint8_t component(unsigned i) const { return static_cast<uint8_t>((swizzle >> (2 * i)) & 3u); }
};

// What a dcl instruction declares (the register itself is the instruction's destination).
struct ShaderDeclaration {
    D3DDECLUSAGE usage = D3DDECLUSAGE_POSITION;
    uint8_t usageIndex = 0;
    D3DSAMPLER_TEXTURE_TYPE textureType = D3DSTT_UNKNOWN;   // samplers only
};

// No matching instruction.
constexpr uint32_t kNoShaderInstruction = 0xFFFFFFFFu;

struct ShaderInstruction {
    D3DSHADER_INSTRUCTION_OPCODE_TYPE opcode = D3DSIO_NOP;
    // Opcode-specific control, shifted down to bit 0: the D3DSHADER_COMPARISON of ifc, breakc
    // and setp; D3DSI_TEXLD_PROJECT >> 16 (texldp) or D3DSI_TEXLD_BIAS >> 16 (texldb) for tex.
    uint32_t control = 0;
    bool coissue = false;             // ps 1.x "+" pairing
    bool predicated = false;          // (p0.swizzle) prefix; `predicate` is the source read
    ShaderSrcParam predicate;
    uint8_t dstCount = 0;             // 0 or 1
    ShaderDstParam dst;
    uint8_t srcCount = 0;             // 0..4
    ShaderSrcParam src[4];
    ShaderDeclaration declaration;    // dcl only
    // def: four floats as bits; defi: four signed integers; defb: the bool in [0].
    uint32_t values[4] = {0, 0, 0, 0};
    // Flow control, resolved by the reader as indices into ShaderProgram::instructions:
    //  if/ifc -> its else, or its endif when there is no else; else -> its endif;
    //  loop/rep -> its endloop/endrep; endloop/endrep -> its loop/rep;
    //  break/breakc/breakp -> the endloop/endrep of the innermost loop or rep around it;
    //  call/callnz -> the label instruction it calls.
    uint32_t target = kNoShaderInstruction;
    size_t tokenOffset = 0;           // offset of the instruction token in the code

    float defFloat(unsigned i) const;
    int32_t defInt(unsigned i) const { return static_cast<int32_t>(values[i & 3u]); }
    bool defBool() const { return values[0] != 0; }
};

struct ShaderComment {
    size_t tokenOffset = 0;           // offset of the first DWORD after the comment token
    size_t dwordCount = 0;
};

struct ShaderProgram {
    ShaderKind kind = ShaderKind::Vertex;
    uint8_t major = 0;
    uint8_t minor = 0;                // 1 for the 2_x models
    DWORD versionToken = 0;
    std::vector<ShaderInstruction> instructions;   // in code order; comments and the end token excluded
    std::vector<ShaderComment> comments;
    size_t tokenCount = 0;            // version token through end token

    bool isPixel() const { return kind == ShaderKind::Pixel; }
    // Version as major << 8 | minor (0x0101 .. 0x0300).
    unsigned version() const { return (static_cast<unsigned>(major) << 8) | minor; }
};

// Parses code of at most maxTokens DWORDs. Returns false, with a reason in *error when given,
// for malformed code; never reads past code[maxTokens - 1].
bool parseShaderProgram(const DWORD* code, size_t maxTokens, ShaderProgram& out, std::string* error = nullptr);

// Finds the comment block whose first DWORD is the given four-character code; on success
// *data/*bytes give the block's contents after that code. The program must come from `code`.
bool findShaderComment(const DWORD* code, const ShaderProgram& program, DWORD fourCC, const uint8_t** data,
                       size_t* bytes);

// Opcodes as the byte code and the assembly text know them.
struct ShaderOpcodeInfo {
    D3DSHADER_INSTRUCTION_OPCODE_TYPE opcode;
    const char* name;                 // assembly mnemonic (ps 1.4 and later spellings where they differ)
    uint8_t dstCount;
    uint8_t srcCount;
    // Shader models (major << 8 | minor) where the opcode exists; 0 = none.
    uint16_t vsFirst, vsLast, psFirst, psLast;
};

// The table row of an opcode, or null for an opcode no shader model has. Not for comments and
// the end token.
const ShaderOpcodeInfo* findShaderOpcode(DWORD opcode);
const ShaderOpcodeInfo* findShaderOpcode(const char* name);

// Whether the opcode exists in the given model, and how many parameters it takes there (the
// table row with the model's exceptions: tex, texcoord and sincos vary).
bool shaderOpcodeOperands(DWORD opcode, ShaderKind kind, unsigned version, unsigned* dstCount, unsigned* srcCount);

// Whether the model's instructions carry their length in the instruction token (2.0 and later).
inline bool shaderHasLengthField(unsigned version) { return version >= 0x0200; }

}  // namespace d3d9sw
