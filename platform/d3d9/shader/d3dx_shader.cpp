// D3DX entry points for byte code: version, input semantics, assembly, and the compile call
// that takes assembly only.
#include <cstring>

#include "d3dx_internal.h"
#include "shader_assembler.h"

namespace {

// Hands the text to the caller's error buffer, when the caller asked for one.
void setErrors(LPD3DXBUFFER* ppErrorMsgs, const std::string& text)
{
    // Both entry points set the caller's pointer to null first and report at most once per call,
    // so no earlier buffer is overwritten.
    if (!ppErrorMsgs) return;
    *ppErrorMsgs = text.empty() ? nullptr : d3d9sw::createD3DXTextBuffer(text);
}

// A null ppShader only checks the text (the errors still go to ppErrorMsgs).
HRESULT assemble(LPCSTR src, UINT length, const D3DXMACRO* defines, LPD3DXINCLUDE include, bool alwaysTable,
                 LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs, std::vector<DWORD>& code)
{
    d3d9sw::AssemblyOptions options;
    options.defines = defines;
    options.include = include;
    options.alwaysConstantTable = alwaysTable;
    std::string errors;
    if (!d3d9sw::assembleShader(src, length, options, code, errors)) {
        setErrors(ppErrorMsgs, errors);
        return D3DXERR_INVALIDDATA;
    }
    // The code vector is already filled here, which lets D3DXCompileShader build a constant table
    // even when the caller wants no shader buffer.
    if (!ppShader) return S_OK;
    *ppShader = d3d9sw::createD3DXBuffer(code.data(), code.size() * sizeof(DWORD));
    if (!*ppShader) return E_OUTOFMEMORY;
    return S_OK;
}

}  // namespace

DWORD D3DXGetShaderVersion(const DWORD* pFunction)
{
    // The version is the first token as it stands, such as 0xFFFE0200 for vs_2_0; null code gives
    // 0.
    return pFunction ? pFunction[0] : 0;
}

// Fills semantics in the order the registers are first met. Either output may be null, so a caller
// can ask for the count alone. The array has no size argument, so it needs room for up to
// D3DX_MAX_INPUT_SEMANTICS entries.
HRESULT D3DXGetShaderInputSemantics(const DWORD* pFunction, UINT functionBytes, D3DXSEMANTIC* pSemantics, UINT* pCount)
{
    if (!pFunction) return D3DERR_INVALIDCALL;
    d3d9sw::ShaderProgram program;
    if (!d3d9sw::parseShaderProgram(pFunction, functionBytes / sizeof(DWORD), program)) return D3DXERR_INVALIDDATA;
    // one semantic per input register: a second dcl of a register does not add one
    struct Seen {
        D3DSHADER_PARAM_REGISTER_TYPE type;
        uint32_t index;
    };
    std::vector<Seen> seen;
    UINT count = 0;
    // Registers are told apart by type and index together, so v0 and t0 are two inputs. Past the
    // maximum, further registers are dropped without an error and the count stops there.
    auto add = [&](D3DSHADER_PARAM_REGISTER_TYPE type, uint32_t index, const D3DXSEMANTIC& semantic) {
        for (const Seen& s : seen)
            if (s.type == type && s.index == index) return;
        seen.push_back({type, index});
        if (count >= D3DX_MAX_INPUT_SEMANTICS) return;
        if (pSemantics) pSemantics[count] = semantic;
        ++count;
    };
    // ps 1.x declares nothing: its colour (v#) and texture coordinate (t#) inputs are the ones it
    // reads, or in the case of t#, loads.
    if (program.isPixel() && program.major < 2) {
        for (const d3d9sw::ShaderInstruction& in : program.instructions) {
            // The operands of these are not register reads by the program, so they must not add
            // inputs.
            if (in.opcode == D3DSIO_DEF || in.opcode == D3DSIO_COMMENT) continue;
            const bool loadsTexture = in.opcode == D3DSIO_TEX || in.opcode == D3DSIO_TEXCOORD ||
                                      (in.opcode >= D3DSIO_TEXBEM && in.opcode <= D3DSIO_TEXM3x3);
            // Before ps 1.4 a load names its coordinates through the destination: "tex t0" uses
            // coordinate set 0.
            if (in.dstCount && in.dst.type == D3DSPR_TEXTURE && loadsTexture)
                add(D3DSPR_TEXTURE, in.dst.index, {D3DDECLUSAGE_TEXCOORD, in.dst.index});
            // Before ps 1.4 a t# register holds the loaded result once it has been written, so an
            // ordinary read of it is not an input; from 1.4 on it is always a coordinate. In ps
            // 1.1, "tex t0" then "mul r0, t0, v0" gives TEXCOORD0 from the first instruction and
            // COLOR0 from the second.
            for (uint8_t i = 0; i < in.srcCount; ++i) {
                const d3d9sw::ShaderSrcParam& src = in.src[i];
                if (src.type == D3DSPR_INPUT)
                    add(D3DSPR_INPUT, src.index, {D3DDECLUSAGE_COLOR, src.index});
                else if (src.type == D3DSPR_TEXTURE && (program.minor >= 4 || loadsTexture))
                    add(D3DSPR_TEXTURE, src.index, {D3DDECLUSAGE_TEXCOORD, src.index});
            }
        }
        if (pCount) *pCount = count;
        return S_OK;
    }
    for (const d3d9sw::ShaderInstruction& in : program.instructions) {
        if (in.opcode != D3DSIO_DCL) continue;
        const D3DSHADER_PARAM_REGISTER_TYPE type = in.dst.type;
        D3DXSEMANTIC semantic{};
        // Vertex shaders and ps 3.0 name the usage in the declaration. In ps 2.x the register
        // itself implies it, so below "dcl t3" becomes TEXCOORD3 and "dcl v1" becomes COLOR1.
        if (type == D3DSPR_INPUT && (!program.isPixel() || program.major >= 3)) {
            semantic = {static_cast<UINT>(in.declaration.usage), in.declaration.usageIndex};
        } else if (type == D3DSPR_INPUT) {
            semantic = {D3DDECLUSAGE_COLOR, in.dst.index};          // ps 2.x colour inputs
        } else if (type == D3DSPR_TEXTURE && program.isPixel()) {
            semantic = {D3DDECLUSAGE_TEXCOORD, in.dst.index};       // ps 2.x texture coordinates
        } else {
            // Samplers, outputs and other declared registers are not inputs with a semantic.
            continue;
        }
        add(type, in.dst.index, semantic);
    }
    if (pCount) *pCount = count;
    return S_OK;
}

HRESULT D3DXGetShaderInputSemantics(const DWORD* pFunction, D3DXSEMANTIC* pSemantics, UINT* pCount)
{
    return D3DXGetShaderInputSemantics(
        pFunction, static_cast<UINT>(d3d9sw::kUnboundedShaderTokens * sizeof(DWORD)), pSemantics, pCount);
}

HRESULT D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                           DWORD /*Flags*/, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs)
{
    // Outputs are cleared before the arguments are checked, so a failed call leaves no stale
    // pointers behind.
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    if (ppShader) *ppShader = nullptr;
    if (!pSrcData) return D3DXERR_INVALIDDATA;
    std::vector<DWORD> code;
    return assemble(pSrcData, SrcDataLen, pDefines, pInclude, false, ppShader, ppErrorMsgs, code);
}

HRESULT D3DXCompileShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                          LPCSTR /*pFunctionName*/, LPCSTR pProfile, DWORD /*Flags*/, LPD3DXBUFFER* ppShader,
                          LPD3DXBUFFER* ppErrorMsgs, LPD3DXCONSTANTTABLE* ppConstantTable)
{
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    if (ppConstantTable) *ppConstantTable = nullptr;
    if (ppShader) *ppShader = nullptr;
    if (!pSrcData) return D3DXERR_INVALIDDATA;
    if (!pProfile) return D3DERR_INVALIDCALL;

    d3d9sw::ShaderKind kind;
    unsigned version = 0;
    // Kind and version come from the text itself and are compared with the profile below. This
    // test runs before the profile is looked at, so HLSL source gets E_NOTIMPL even with an
    // unknown profile.
    if (!d3d9sw::isShaderAssembly(pSrcData, SrcDataLen, &kind, &version)) {
        setErrors(ppErrorMsgs,
                  "error: HLSL source cannot be compiled: this build has no HLSL compiler. Supply shader assembly "
                  "(text that starts with its version, such as vs_2_0 or ps_2_0) or compiled byte code.\n");
        return E_NOTIMPL;
    }

    // the profile: any vs/ps model this assembler knows, or the 4.0 profiles, which take them all
    const std::string profile(pProfile);
    d3d9sw::ShaderKind profileKind;
    unsigned profileVersion = 0;
    // The 4.0 names are matched here, ahead of the parser, and their first letter gives the kind.
    if (profile == "vs_4_0" || profile == "ps_4_0") {
        profileKind = profile[0] == 'v' ? d3d9sw::ShaderKind::Vertex : d3d9sw::ShaderKind::Pixel;
        profileVersion = 0x0400;
    } else if (!d3d9sw::parseShaderVersionName(profile, profileKind, profileVersion) || profile.find('.') != std::string::npos) {
        // A dotted spelling such as "vs.1.1" also ends here, even if the name parser accepts it.
        setErrors(ppErrorMsgs, "error: unknown profile \"" + profile + "\"\n");
        return D3DXERR_INVALIDDATA;
    }
    if (profileKind != kind) {
        setErrors(ppErrorMsgs, std::string("error: the program is a ") +
                                   (kind == d3d9sw::ShaderKind::Pixel ? "pixel" : "vertex") +
                                   " program but the profile is " + profile + "\n");
        return D3DXERR_INVALIDDATA;
    }
    // Versions hold the major number in the high byte and the minor in the low one, so they
    // compare as plain integers. A vs_2_0 program passes under vs_3_0, but not the other way
    // round.
    if (version > profileVersion) {
        setErrors(ppErrorMsgs, "error: the program's shader model is above the profile " + profile + "\n");
        return D3DXERR_INVALIDDATA;
    }

    std::vector<DWORD> code;
    // The constant table is requested unconditionally, because the step below reads it back out of
    // the assembled code; D3DXAssembleShader leaves that option off.
    const HRESULT hr = assemble(pSrcData, SrcDataLen, pDefines, pInclude, true, ppShader, ppErrorMsgs, code);
    if (FAILED(hr) || !ppConstantTable) return hr;
    d3d9sw::ShaderProgram program;
    // Parses the local copy of the code, which exists whether or not ppShader was given.
    if (!d3d9sw::parseShaderProgram(code.data(), code.size(), program) ||
        FAILED(d3d9sw::createConstantTable(code.data(), program, ppConstantTable))) {
        // The call succeeds as a whole or not at all: the finished shader buffer is released again
        // when its table cannot be made.
        if (ppShader) {
            (*ppShader)->Release();
            *ppShader = nullptr;
        }
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
