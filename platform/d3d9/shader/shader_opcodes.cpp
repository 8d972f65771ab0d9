// Which opcodes each shader model has and how many parameters they take. The sm1 reader needs
// the counts to find instruction boundaries (those models carry no length field); the assembler
// needs them to check operand lists.
#include "shader_program.h"

#include <cstring>

namespace d3d9sw {

namespace {

// Versions are packed as major << 8 | minor, so plain integer comparison puts the models in order:
// 0x0104 (1.4) < 0x0200 (2.0) < 0x0201 (2_x) < 0x0300 (3.0). No model packs to 0, which leaves 0
// free to mark an absent range in the table below.
constexpr uint16_t V11 = 0x0101, V12 = 0x0102, V13 = 0x0103, V14 = 0x0104, V20 = 0x0200, V2X = 0x0201,
                   V30 = 0x0300;

// Both ranges are inclusive and independent: lrp starts at 2.0 for vertex programs but at 1.1 for
// pixel programs. Row order matters where a mnemonic appears twice: "if" and "break" each have a
// plain row and a comparison row, and a search by name stops at the first, so the plain row must
// stay ahead. The counts cover register parameters only, not the extra tokens mentioned beside
// dcl, def, defi and defb.
const ShaderOpcodeInfo kOpcodes[] = {
    // opcode, name, dst, src, vs first..last, ps first..last
    {D3DSIO_NOP, "nop", 0, 0, V11, V30, V11, V30},
    {D3DSIO_MOV, "mov", 1, 1, V11, V30, V11, V30},
    {D3DSIO_ADD, "add", 1, 2, V11, V30, V11, V30},
    {D3DSIO_SUB, "sub", 1, 2, V11, V30, V11, V30},
    {D3DSIO_MAD, "mad", 1, 3, V11, V30, V11, V30},
    {D3DSIO_MUL, "mul", 1, 2, V11, V30, V11, V30},
    {D3DSIO_RCP, "rcp", 1, 1, V11, V30, V20, V30},
    {D3DSIO_RSQ, "rsq", 1, 1, V11, V30, V20, V30},
    {D3DSIO_DP3, "dp3", 1, 2, V11, V30, V11, V30},
    {D3DSIO_DP4, "dp4", 1, 2, V11, V30, V12, V30},
    {D3DSIO_MIN, "min", 1, 2, V11, V30, V20, V30},
    {D3DSIO_MAX, "max", 1, 2, V11, V30, V20, V30},
    {D3DSIO_SLT, "slt", 1, 2, V11, V30, 0, 0},
    {D3DSIO_SGE, "sge", 1, 2, V11, V30, 0, 0},
    {D3DSIO_EXP, "exp", 1, 1, V11, V30, V20, V30},
    {D3DSIO_LOG, "log", 1, 1, V11, V30, V20, V30},
    {D3DSIO_LIT, "lit", 1, 1, V11, V30, 0, 0},
    {D3DSIO_DST, "dst", 1, 2, V11, V30, 0, 0},
    {D3DSIO_LRP, "lrp", 1, 3, V20, V30, V11, V30},
    {D3DSIO_FRC, "frc", 1, 1, V11, V30, V20, V30},
    {D3DSIO_M4x4, "m4x4", 1, 2, V11, V30, V20, V30},
    {D3DSIO_M4x3, "m4x3", 1, 2, V11, V30, V20, V30},
    {D3DSIO_M3x4, "m3x4", 1, 2, V11, V30, V20, V30},
    {D3DSIO_M3x3, "m3x3", 1, 2, V11, V30, V20, V30},
    {D3DSIO_M3x2, "m3x2", 1, 2, V11, V30, V20, V30},
    {D3DSIO_CALL, "call", 0, 1, V20, V30, V2X, V30},
    {D3DSIO_CALLNZ, "callnz", 0, 2, V20, V30, V2X, V30},
    {D3DSIO_LOOP, "loop", 0, 2, V20, V30, V30, V30},
    {D3DSIO_RET, "ret", 0, 0, V20, V30, V2X, V30},
    {D3DSIO_ENDLOOP, "endloop", 0, 0, V20, V30, V30, V30},
    {D3DSIO_LABEL, "label", 0, 1, V20, V30, V2X, V30},
    {D3DSIO_DCL, "dcl", 1, 0, V11, V30, V20, V30},   // plus the usage token before the register
    {D3DSIO_POW, "pow", 1, 2, V20, V30, V20, V30},
    {D3DSIO_CRS, "crs", 1, 2, V20, V30, V20, V30},
    {D3DSIO_SGN, "sgn", 1, 3, V20, V30, 0, 0},
    {D3DSIO_ABS, "abs", 1, 1, V20, V30, V20, V30},
    {D3DSIO_NRM, "nrm", 1, 1, V20, V30, V20, V30},
    {D3DSIO_SINCOS, "sincos", 1, 3, V20, V30, V20, V30},   // one source from 3.0 on
    {D3DSIO_REP, "rep", 0, 1, V20, V30, V2X, V30},
    {D3DSIO_ENDREP, "endrep", 0, 0, V20, V30, V2X, V30},
    {D3DSIO_IF, "if", 0, 1, V20, V30, V2X, V30},
    {D3DSIO_IFC, "if", 0, 2, V2X, V30, V2X, V30},          // if_gt, if_eq ...
    {D3DSIO_ELSE, "else", 0, 0, V20, V30, V2X, V30},
    {D3DSIO_ENDIF, "endif", 0, 0, V20, V30, V2X, V30},
    {D3DSIO_BREAK, "break", 0, 0, V2X, V30, V2X, V30},
    {D3DSIO_BREAKC, "break", 0, 2, V2X, V30, V2X, V30},    // break_gt, break_eq ...
    {D3DSIO_MOVA, "mova", 1, 1, V20, V30, 0, 0},
    {D3DSIO_DEFB, "defb", 1, 0, V20, V30, V20, V30},   // plus one value token
    {D3DSIO_DEFI, "defi", 1, 0, V20, V30, V20, V30},   // plus four value tokens
    {D3DSIO_TEXCOORD, "texcrd", 1, 1, 0, 0, V11, V14},     // "texcoord" t# without a source before 1.4
    {D3DSIO_TEXKILL, "texkill", 1, 0, 0, 0, V11, V30},
    {D3DSIO_TEX, "texld", 1, 2, 0, 0, V11, V30},           // "tex" t# before 1.4, one source in 1.4
    {D3DSIO_TEXBEM, "texbem", 1, 1, 0, 0, V11, V13},
    {D3DSIO_TEXBEML, "texbeml", 1, 1, 0, 0, V11, V13},
    {D3DSIO_TEXREG2AR, "texreg2ar", 1, 1, 0, 0, V11, V13},
    {D3DSIO_TEXREG2GB, "texreg2gb", 1, 1, 0, 0, V11, V13},
    {D3DSIO_TEXM3x2PAD, "texm3x2pad", 1, 1, 0, 0, V11, V13},
    {D3DSIO_TEXM3x2TEX, "texm3x2tex", 1, 1, 0, 0, V11, V13},
    {D3DSIO_TEXM3x3PAD, "texm3x3pad", 1, 1, 0, 0, V11, V13},
    {D3DSIO_TEXM3x3TEX, "texm3x3tex", 1, 1, 0, 0, V11, V13},
    {D3DSIO_TEXM3x3SPEC, "texm3x3spec", 1, 2, 0, 0, V11, V13},
    {D3DSIO_TEXM3x3VSPEC, "texm3x3vspec", 1, 1, 0, 0, V11, V13},
    {D3DSIO_EXPP, "expp", 1, 1, V11, V30, V20, V30},
    {D3DSIO_LOGP, "logp", 1, 1, V11, V30, V20, V30},
    {D3DSIO_CND, "cnd", 1, 3, 0, 0, V11, V14},
    {D3DSIO_DEF, "def", 1, 0, V11, V30, V11, V30},     // plus four value tokens
    {D3DSIO_TEXREG2RGB, "texreg2rgb", 1, 1, 0, 0, V12, V13},
    {D3DSIO_TEXDP3TEX, "texdp3tex", 1, 1, 0, 0, V12, V13},
    {D3DSIO_TEXM3x2DEPTH, "texm3x2depth", 1, 1, 0, 0, V13, V13},
    {D3DSIO_TEXDP3, "texdp3", 1, 1, 0, 0, V12, V13},
    {D3DSIO_TEXM3x3, "texm3x3", 1, 1, 0, 0, V12, V13},
    {D3DSIO_TEXDEPTH, "texdepth", 1, 0, 0, 0, V14, V14},
    {D3DSIO_CMP, "cmp", 1, 3, 0, 0, V12, V30},
    {D3DSIO_BEM, "bem", 1, 2, 0, 0, V14, V14},
    {D3DSIO_DP2ADD, "dp2add", 1, 3, 0, 0, V20, V30},
    {D3DSIO_DSX, "dsx", 1, 1, 0, 0, V2X, V30},
    {D3DSIO_DSY, "dsy", 1, 1, 0, 0, V2X, V30},
    {D3DSIO_TEXLDD, "texldd", 1, 4, 0, 0, V2X, V30},
    {D3DSIO_SETP, "setp", 1, 2, V2X, V30, V2X, V30},       // setp_gt, setp_eq ...
    {D3DSIO_TEXLDL, "texldl", 1, 2, V30, V30, V30, V30},
    {D3DSIO_BREAKP, "breakp", 0, 1, V2X, V30, V2X, V30},
    {D3DSIO_PHASE, "phase", 0, 0, 0, 0, V14, V14},
};

}  // namespace

// Compares the whole value, so the caller must first mask a raw instruction token down to its
// opcode bits; length or control bits left in would prevent a match. The model is not considered
// here. The result points into the static table, so it stays valid and must not be freed.
const ShaderOpcodeInfo* findShaderOpcode(DWORD opcode)
{
    for (const ShaderOpcodeInfo& info : kOpcodes)
        if (static_cast<DWORD>(info.opcode) == opcode) return &info;
    return nullptr;
}

// The match is exact and case-sensitive, so a suffix has to be removed first: "if_gt" finds
// nothing, while "if" gives D3DSIO_IF and never D3DSIO_IFC. The older spellings "tex" and
// "texcoord" are not in the table either.
const ShaderOpcodeInfo* findShaderOpcode(const char* name)
{
    // strcmp needs a valid string, so null is answered here like an unknown name.
    if (!name) return nullptr;
    for (const ShaderOpcodeInfo& info : kOpcodes)
        if (std::strcmp(info.name, name) == 0) return &info;
    return nullptr;
}

// Either output pointer may be null. When the result is false neither output is written, so a
// caller must not read the counts without checking it.
bool shaderOpcodeOperands(DWORD opcode, ShaderKind kind, unsigned version, unsigned* dstCount, unsigned* srcCount)
{
    const ShaderOpcodeInfo* info = findShaderOpcode(opcode);
    if (!info) return false;
    const unsigned first = kind == ShaderKind::Pixel ? info->psFirst : info->vsFirst;
    const unsigned last = kind == ShaderKind::Pixel ? info->psLast : info->vsLast;
    // With a 0, 0 range every nonzero version already fails the upper bound; the test for 0 also
    // refuses version 0. For dsx in a pixel program, 0x0200 is below 0x0201 and fails, while
    // 0x0201 passes.
    if (first == 0 || version < first || version > last) return false;
    unsigned dst = info->dstCount, src = info->srcCount;
    // The range check above has already limited what arrives here: tex and texcoord can only be
    // pixel opcodes, so these cases need to look at the version alone. Only source counts vary;
    // dst keeps its table value.
    switch (opcode) {
    case D3DSIO_TEX:
        // 0x0103 gives 0 sources, 0x0104 gives 1, and 0x0200 or later gives 2.
        src = version < V14 ? 0 : version == V14 ? 1 : 2;
        break;
    case D3DSIO_TEXCOORD:
        // texcoord ends at 1.4, so the second branch means exactly that model.
        src = version < V14 ? 0 : 1;
        break;
    case D3DSIO_SINCOS:
        // This holds for both program kinds: 2.0 and 2_x take three sources, 3.0 takes one.
        src = version >= V30 ? 1 : 3;
        break;
    default:
        break;
    }
    // Code that steps over instructions by these counts must add the tokens they leave out: def
    // reports 1 and 0, yet five tokens follow its instruction token, the register and four values.
    if (dstCount) *dstCount = dst;
    if (srcCount) *srcCount = src;
    return true;
}

}  // namespace d3d9sw
