// D3DX 9 shader helpers: result buffers, constant tables, input semantics, the shader
// assembler and the compile entry point.
//
// There is no HLSL compiler here. D3DXCompileShader accepts shader assembly (the same text as
// D3DXAssembleShader) and refuses HLSL with an explanation in the error buffer; compiled byte
// code is what the program ships.
//
// Assembly text accepted by D3DXAssembleShader and D3DXCompileShader:
//   - a version line first: vs_1_1, vs_2_0, vs_2_x, vs_3_0, ps_1_1 .. ps_1_4, ps_2_0, ps_2_x,
//     ps_3_0 (also written vs.1.1);
//   - one instruction per line: dcl_* declarations, def/defi/defb, and the vs/ps 1.1 to 3.0
//     instructions, with write masks (.xyz, .rgba), swizzles (.wzyx, .x), source modifiers
//     (-r0, r0_abs, -r0_abs, r0_bias, r0_bx2, r0_x2, 1-r0, r0_dz, r0_dw, !b0), result
//     modifiers (_sat, _pp, _centroid, ps 1.x _x2/_x4/_x8/_d2/_d4/_d8), texldp/texldb,
//     comparisons (if_gt, break_ne, setp_lt ...), predication ((p0.x) or (!p0.x) before the
//     opcode), ps 1.x co-issue ("+" before the opcode) and relative addressing (c[a0.x + 4],
//     c4[a0.x], v[aL], o[aL + 1]);
//   - comments from ";" or "//" to the end of the line, and /* ... */;
//   - #define NAME text, #undef NAME and #include "file" (through the ID3DXInclude handler),
//     and the D3DXMACRO list: whole identifiers are replaced by their text;
//   - named constants, which become the program's constant table ("CTAB" comment) so that
//     D3DXGetShaderConstantTable finds them. One directive per constant, in a comment line:
//
//       // $constant <name> <register> [<register count>] <type>[[<elements>]] [row_major]
//
//     <register> is c<n> (float4 registers), i<n>, b<n> or s<n> (samplers). <type> is bool,
//     int, float with 1 to 4 components (float, float2 .. float4) or a matrix float<R>x<C>
//     (column-major unless row_major follows), or sampler, sampler1D, sampler2D, sampler3D,
//     samplerCUBE, texture. The register count defaults to what the type takes. Examples:
//
//       // $constant transform c0 4 float4x4
//       // $constant color c4 float4
//       // $constant offsets c5 float4[3]
//       // $constant $defaultTexture s0 sampler2D
#pragma once

#if __has_include("d3d9.h")
#include "d3d9.h"
#endif
#include "d3d9types_shader.h"

#ifndef D3DERR_INVALIDCALL
#define D3DERR_INVALIDCALL MAKE_HRESULT(1, 0x876, 2156)
#endif
#ifndef D3DXERR_INVALIDDATA
#define D3DXERR_INVALIDDATA MAKE_HRESULT(1, 0x876, 2905)
#endif

// Compile and assemble flags. The assembler keeps none of them in the code it makes.
#define D3DXSHADER_DEBUG (1u << 0)
#define D3DXSHADER_SKIPVALIDATION (1u << 1)
#define D3DXSHADER_SKIPOPTIMIZATION (1u << 2)
#define D3DXSHADER_PACKMATRIX_ROWMAJOR (1u << 3)
#define D3DXSHADER_PACKMATRIX_COLUMNMAJOR (1u << 4)
#define D3DXSHADER_PARTIALPRECISION (1u << 5)
#define D3DXSHADER_FORCE_VS_SOFTWARE_NOOPT (1u << 6)
#define D3DXSHADER_FORCE_PS_SOFTWARE_NOOPT (1u << 7)
#define D3DXSHADER_NO_PRESHADER (1u << 8)
#define D3DXSHADER_AVOID_FLOW_CONTROL (1u << 9)
#define D3DXSHADER_PREFER_FLOW_CONTROL (1u << 10)
#define D3DXSHADER_ENABLE_BACKWARDS_COMPATIBILITY (1u << 12)
#define D3DXSHADER_IEEE_STRICTNESS (1u << 13)
#define D3DXSHADER_OPTIMIZATION_LEVEL0 (1u << 14)
#define D3DXSHADER_OPTIMIZATION_LEVEL1 0u
#define D3DXSHADER_OPTIMIZATION_LEVEL2 ((1u << 14) | (1u << 15))
#define D3DXSHADER_OPTIMIZATION_LEVEL3 (1u << 15)

// A constant: either a handle from GetConstant/GetConstantByName/GetConstantElement, or the
// constant's name.
typedef LPCSTR D3DXHANDLE;
typedef D3DXHANDLE* LPD3DXHANDLE;

typedef struct _D3DXMACRO {
    LPCSTR Name;
    LPCSTR Definition;
} D3DXMACRO, *LPD3DXMACRO;

typedef struct _D3DXSEMANTIC {
    UINT Usage;        // D3DDECLUSAGE
    UINT UsageIndex;
} D3DXSEMANTIC, *LPD3DXSEMANTIC;

typedef enum _D3DXREGISTER_SET {
    D3DXRS_BOOL = 0,
    D3DXRS_INT4 = 1,
    D3DXRS_FLOAT4 = 2,
    D3DXRS_SAMPLER = 3
} D3DXREGISTER_SET;

typedef enum _D3DXPARAMETER_CLASS {
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5
} D3DXPARAMETER_CLASS;

typedef enum _D3DXPARAMETER_TYPE {
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_STRING = 4,
    D3DXPT_TEXTURE = 5,
    D3DXPT_TEXTURE1D = 6,
    D3DXPT_TEXTURE2D = 7,
    D3DXPT_TEXTURE3D = 8,
    D3DXPT_TEXTURECUBE = 9,
    D3DXPT_SAMPLER = 10,
    D3DXPT_SAMPLER1D = 11,
    D3DXPT_SAMPLER2D = 12,
    D3DXPT_SAMPLER3D = 13,
    D3DXPT_SAMPLERCUBE = 14,
    D3DXPT_PIXELSHADER = 15,
    D3DXPT_VERTEXSHADER = 16,
    D3DXPT_PIXELFRAGMENT = 17,
    D3DXPT_VERTEXFRAGMENT = 18,
    D3DXPT_UNSUPPORTED = 19
} D3DXPARAMETER_TYPE;

typedef struct _D3DXCONSTANTTABLE_DESC {
    LPCSTR Creator;
    DWORD Version;     // the shader's version token
    UINT Constants;    // top-level constants
} D3DXCONSTANTTABLE_DESC, *LPD3DXCONSTANTTABLE_DESC;

typedef struct _D3DXCONSTANT_DESC {
    LPCSTR Name;
    D3DXREGISTER_SET RegisterSet;
    UINT RegisterIndex;
    UINT RegisterCount;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;        // 1 for a constant that is not an array
    UINT StructMembers;
    UINT Bytes;           // size of the value: 4 per component, 4 per sampler, times Elements
    LPCVOID DefaultValue; // Bytes bytes, or null
} D3DXCONSTANT_DESC, *LPD3DXCONSTANT_DESC;

// Records of the "CTAB" comment, little-endian; offsets count from the first byte after the
// "CTAB" code. Code here reads and writes them field by field (platform/d3d9/shader), never by
// copying these structures; they document the layout.
typedef struct _D3DXSHADER_CONSTANTTABLE {
    DWORD Size;            // 28
    DWORD Creator;         // offset of a string
    DWORD Version;         // the shader's version token
    DWORD Constants;
    DWORD ConstantInfo;    // offset of Constants D3DXSHADER_CONSTANTINFO records
    DWORD Flags;
    DWORD Target;          // offset of a string such as "vs_3_0"
} D3DXSHADER_CONSTANTTABLE;

typedef struct _D3DXSHADER_CONSTANTINFO {
    DWORD Name;            // offset
    WORD RegisterSet;
    WORD RegisterIndex;
    WORD RegisterCount;
    WORD Reserved;
    DWORD TypeInfo;        // offset of a D3DXSHADER_TYPEINFO
    DWORD DefaultValue;    // offset, 0 when there is none
} D3DXSHADER_CONSTANTINFO;

typedef struct _D3DXSHADER_TYPEINFO {
    WORD Class;
    WORD Type;
    WORD Rows;
    WORD Columns;
    WORD Elements;
    WORD StructMembers;
    DWORD StructMemberInfo;   // offset of StructMembers D3DXSHADER_STRUCTMEMBERINFO records
} D3DXSHADER_TYPEINFO;

typedef struct _D3DXSHADER_STRUCTMEMBERINFO {
    DWORD Name;            // offset
    DWORD TypeInfo;        // offset
} D3DXSHADER_STRUCTMEMBERINFO;

// A byte block handed out by D3DX (compiled code, error text). Released by its last Release.
struct ID3DXBuffer : IUnknown {
    virtual LPVOID GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

// The constant table of a compiled program. Handles stay valid while the table lives; a table is
// used by one thread at a time.
struct ID3DXConstantTable : IUnknown {
    // The table's bytes as the program carries them (after the "CTAB" code).
    virtual LPVOID GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
    virtual HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* pDesc) = 0;
    // One description per constant (*pCount in: room in pConstantDesc, out: descriptions, 1).
    // pConstantDesc may be null to ask for the count only.
    virtual HRESULT GetConstantDesc(D3DXHANDLE hConstant, D3DXCONSTANT_DESC* pConstantDesc, UINT* pCount) = 0;
    // Constant `Index` among the top-level constants (hConstant null) or the members of a
    // structure; null when there is no such constant.
    virtual D3DXHANDLE GetConstant(D3DXHANDLE hConstant, UINT Index) = 0;
    // By name among the top-level constants or a structure's members; the name may be a path
    // such as "light.color" or "bones[2]". Null when there is none.
    virtual D3DXHANDLE GetConstantByName(D3DXHANDLE hConstant, LPCSTR pName) = 0;
    // Element `Index` of an array (index 0 of a constant that is not an array is the constant).
    virtual D3DXHANDLE GetConstantElement(D3DXHANDLE hConstant, UINT Index) = 0;
};
typedef ID3DXConstantTable* LPD3DXCONSTANTTABLE;

typedef enum _D3DXINCLUDE_TYPE { D3DXINC_LOCAL = 0, D3DXINC_SYSTEM = 1 } D3DXINCLUDE_TYPE;

// Supplies the text of #include "file" (D3DXINC_LOCAL) and #include <file> (D3DXINC_SYSTEM).
struct ID3DXInclude {
    virtual HRESULT Open(D3DXINCLUDE_TYPE IncludeType, LPCSTR pFileName, LPCVOID pParentData, LPCVOID* ppData,
                         UINT* pBytes) = 0;
    virtual HRESULT Close(LPCVOID pData) = 0;

protected:
    ~ID3DXInclude() = default;
};
typedef ID3DXInclude* LPD3DXINCLUDE;

// A zero-filled buffer of NumBytes bytes.
HRESULT D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer);

// The version token of byte code (0 for null code).
DWORD D3DXGetShaderVersion(const DWORD* pFunction);

// The constant table of compiled code; D3DXERR_INVALIDDATA when the code is malformed or
// carries no (valid) table. The form without a size trusts the code to end with its end token;
// code from outside the program must use the form with functionBytes, which never reads past
// that many bytes.
HRESULT D3DXGetShaderConstantTable(const DWORD* pFunction, LPD3DXCONSTANTTABLE* ppConstantTable);
HRESULT D3DXGetShaderConstantTable(const DWORD* pFunction, UINT functionBytes, LPD3DXCONSTANTTABLE* ppConstantTable);

// The inputs the code declares (dcl of input registers, in code order; ps 2.x texture
// registers read as TEXCOORD<n>, colour registers as COLOR<n>). At most
// D3DX_MAX_INPUT_SEMANTICS are written to pSemantics (may be null); *pCount receives how many.
#define D3DX_MAX_INPUT_SEMANTICS 16u
HRESULT D3DXGetShaderInputSemantics(const DWORD* pFunction, D3DXSEMANTIC* pSemantics, UINT* pCount);
HRESULT D3DXGetShaderInputSemantics(const DWORD* pFunction, UINT functionBytes, D3DXSEMANTIC* pSemantics,
                                    UINT* pCount);

// Assembles shader assembly (syntax above) into byte code. On failure the error buffer (when
// asked for) holds one line per problem: "(<line>): error: <message>".
HRESULT D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                           DWORD Flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs);

// Accepts shader assembly whose kind (vs/ps) matches pProfile and whose version does not
// exceed it; pFunctionName is not used by assembly. Anything else (HLSL) fails with
// E_NOTIMPL and an error text saying no HLSL compiler is present.
HRESULT D3DXCompileShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                          LPCSTR pFunctionName, LPCSTR pProfile, DWORD Flags, LPD3DXBUFFER* ppShader,
                          LPD3DXBUFFER* ppErrorMsgs, LPD3DXCONSTANTTABLE* ppConstantTable);
