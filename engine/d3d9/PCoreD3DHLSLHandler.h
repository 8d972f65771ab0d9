// The code handler of Direct3D programs: HLSL text ("HLSLSource") and compiled byte code
// ("HLSLProgram", "HLSLProgramInverted"). When such code is added to a program it declares on the
// code record the parameters the code's constant table names and, for vertex code, the inputs the
// code declares. The program bindings use the same compilation and constant lookup to find each
// declared parameter's registers.
//
// HLSL code records: the profile is four letters in one number, most significant byte first
// ("VS30" = 0x56533330, "PS20" = 0x50533230); profile type 1 is vertex code, anything else pixel.
#pragma once

#include <cstdint>

#include "d3dx9shader.h"
#include "engine/core/PResult.h"
#include "engine/materials/PShaderProgram.h"

namespace ZEMA {

class PCoreD3DHLSLHandler : public PShaderProgramCodeHandler {
public:
    static PCoreD3DHLSLHandler& instance();

    // "HLSLSource", "HLSLProgram" and "HLSLProgramInverted" records.
    bool canHandle(PShaderProgramCode* code) override;
    // Declares the record's parameters and, for vertex code, its streams. 9 for HLSL text that does
    // not compile (the record stays without declarations, so another handler may take it); the
    // error of the record's setParameterCount or setParameterDeclaration. Stream errors end the
    // stream declarations without failing the record.
    PResult compileProgram(PShaderProgramCode* code) override;
};

// The D3DX compile target of an HLSL record ("vs_3_0" for a vertex record with "VS30").
const char* hlslCompileTarget(uint32_t profile, uint32_t profileType);

// The record's code type is the one of that name.
bool hasCodeType(const PShaderProgramCode* code, const char* typeName);

// Compiles an "HLSLSource" record (its text without the terminating zero, its entry or "main", the
// target of its profile). 9 when the compiler refuses it, with nothing handed out; else 0 with the
// code buffer and, when asked for, the constant table (the caller releases both).
PResult compileHLSLSource(const PShaderProgramCode* code, ID3DXBuffer** compiled, ID3DXConstantTable** table);

// The byte code of any Direct3D record and its size: the record's own bytes for compiled code, a
// fresh compilation of HLSL text (held in *compiled, which the caller releases). 9 when there is no
// code or the text does not compile; 5 for another code type. The constant table, when asked for,
// is null when the code carries none.
PResult getRecordFunction(const PShaderProgramCode* code, const DWORD** function, uint32_t* bytes,
                          ID3DXBuffer** compiled, ID3DXConstantTable** table);

// Finds the constant a declared parameter name stands for: "light.colour" through structure
// members, "bones[2]" as element 2 of an array (its register advanced by 2, or by 8 for a matrix
// array), a plain name with or without the constant's leading "$"; a name without a constant of
// its own falls back to the sampler "$defaultTexture". 1 for a null name, 19 when nothing fits.
PResult resolveConstant(ID3DXConstantTable* table, const char* name, D3DXCONSTANT_DESC* description);

// The number of parameters the `count` constants under `parent` (null: the top level) declare:
// structures by their members, arrays by their elements. Structures are walked by the member count
// the table gives them, here as in declaring and resolving.
uint32_t countConstants(ID3DXConstantTable* table, D3DXHANDLE parent, uint32_t count);

// Declares the `count` constants under `parent` on the record from parameter *index on, each name
// led by `prefix`; *index advances with every declaration. The first error of
// setParameterDeclaration ends the walk and is returned.
PResult declareConstants(PShaderProgramCode* code, uint32_t* index, ID3DXConstantTable* table, D3DXHANDLE parent,
                         uint32_t count, const char* prefix);

} // namespace ZEMA
