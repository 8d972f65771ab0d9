// The Cg runtime as this program calls it: contexts, programs created from source, reflection of
// a program's parameters, type names and the error word.
//
// There is no Cg compiler here. cgCreateProgram refuses every source with CG_COMPILER_ERROR,
// except the sources a test scripted through CgTestDouble (Cg/cg_test_double.h): those
// "compile" to the scripted assembly text and their parameters answer the reflection calls.
// Every call accepts stale or foreign handles: it then reports an error through cgGetError and
// answers null, 0 or CG_FALSE.
#pragma once

typedef struct _CGcontext* CGcontext;
typedef struct _CGprogram* CGprogram;
typedef struct _CGparameter* CGparameter;

typedef int CGbool;
#define CG_FALSE 0
#define CG_TRUE 1

// Enumerants shared by several calls (program kinds, namespaces, directions, variabilities).
typedef enum {
    CG_UNKNOWN = 4096,
    CG_IN = 4097,
    CG_OUT = 4098,
    CG_INOUT = 4099,
    CG_MIXED = 4100,
    CG_VARYING = 4101,
    CG_UNIFORM = 4102,
    CG_CONSTANT = 4103,
    CG_PROGRAM_SOURCE = 4104,
    CG_PROGRAM_ENTRY = 4105,
    CG_COMPILED_PROGRAM = 4106,
    CG_PROGRAM_PROFILE = 4107,
    CG_GLOBAL = 4108,
    CG_PROGRAM = 4109,
    CG_DEFAULT = 4110,
    CG_ERROR = 4111,
    CG_SOURCE = 4112,
    CG_OBJECT = 4113
} CGenum;

// Profiles: the program kind and shader model a program is compiled for.
typedef enum {
    CG_PROFILE_UNKNOWN = 6145,
    CG_PROFILE_VS_2_0 = 6154,
    CG_PROFILE_VS_2_X = 6155,
    CG_PROFILE_VS_3_0 = 6157,
    CG_PROFILE_PS_2_0 = 6162,
    CG_PROFILE_PS_2_X = 6163,
    CG_PROFILE_PS_3_0 = 6165
} CGprofile;

// Parameter types. Numeric types come in families: the scalar, the vectors 2 to 4 and the
// matrices 1x1 to 4x4 of one base type.
typedef enum {
    CG_UNKNOWN_TYPE = 0,
    CG_STRUCT = 1,
    CG_ARRAY = 2,

    CG_HALF = 1024,
    CG_HALF2, CG_HALF3, CG_HALF4,
    CG_HALF1x1, CG_HALF1x2, CG_HALF1x3, CG_HALF1x4,
    CG_HALF2x1, CG_HALF2x2, CG_HALF2x3, CG_HALF2x4,
    CG_HALF3x1, CG_HALF3x2, CG_HALF3x3, CG_HALF3x4,
    CG_HALF4x1, CG_HALF4x2, CG_HALF4x3, CG_HALF4x4,

    CG_FLOAT = 1045,
    CG_FLOAT2, CG_FLOAT3, CG_FLOAT4,
    CG_FLOAT1x1, CG_FLOAT1x2, CG_FLOAT1x3, CG_FLOAT1x4,
    CG_FLOAT2x1, CG_FLOAT2x2, CG_FLOAT2x3, CG_FLOAT2x4,
    CG_FLOAT3x1, CG_FLOAT3x2, CG_FLOAT3x3, CG_FLOAT3x4,
    CG_FLOAT4x1, CG_FLOAT4x2, CG_FLOAT4x3, CG_FLOAT4x4,

    CG_INT = 1066,
    CG_INT2, CG_INT3, CG_INT4,

    CG_BOOL = 1070,
    CG_BOOL2, CG_BOOL3, CG_BOOL4,

    CG_SAMPLER1D = 1100,
    CG_SAMPLER2D = 1101,
    CG_SAMPLER3D = 1102,
    CG_SAMPLERRECT = 1103,
    CG_SAMPLERCUBE = 1104
} CGtype;

typedef int CGerror;
#define CG_NO_ERROR 0
#define CG_COMPILER_ERROR 1
#define CG_INVALID_PARAMETER_ERROR 2
#define CG_INVALID_PROFILE_ERROR 3
#define CG_INVALID_ENUMERANT_ERROR 4
#define CG_INVALID_CONTEXT_HANDLE_ERROR 5
#define CG_INVALID_PROGRAM_HANDLE_ERROR 6
#define CG_INVALID_PARAM_HANDLE_ERROR 7
#define CG_ARRAY_PARAM_ERROR 8
#define CG_INVALID_POINTER_ERROR 9

// ---- contexts and programs ---------------------------------------------------------------------------

CGcontext cgCreateContext(void);
// Destroys the context and every program created in it.
void cgDestroyContext(CGcontext context);
// type CG_SOURCE: `program` is Cg source text; CG_OBJECT (compiled object code) is refused like
// uncompilable source. `entry` null means "main"; `args` is a null-terminated list (may be null).
CGprogram cgCreateProgram(CGcontext context, CGenum type, const char* program, CGprofile profile, const char* entry,
                          const char** args);
void cgDestroyProgram(CGprogram program);
// CG_COMPILED_PROGRAM: the assembly text; CG_PROGRAM_SOURCE and CG_PROGRAM_ENTRY: what the
// program was created from. The text lives as long as the program.
const char* cgGetProgramString(CGprogram program, CGenum which);

// ---- parameters -------------------------------------------------------------------------------------

// Top-level parameters of a namespace (CG_PROGRAM or CG_GLOBAL), in declaration order; for a
// structure member, the next member.
CGparameter cgGetFirstParameter(CGprogram program, CGenum nameSpace);
CGparameter cgGetNextParameter(CGparameter current);
// Leaf parameters (the members of structures and the elements of arrays, depth first).
CGparameter cgGetFirstLeafParameter(CGprogram program, CGenum nameSpace);
CGparameter cgGetNextLeafParameter(CGparameter current);
// By full name ("IN.normal", "lights[1].colour" ...), in either namespace.
CGparameter cgGetNamedParameter(CGprogram program, const char* name);
CGparameter cgGetFirstStructParameter(CGparameter parameter);
CGparameter cgGetArrayParameter(CGparameter parameter, int index);

CGbool cgIsParameter(CGparameter parameter);
CGbool cgIsParameterReferenced(CGparameter parameter);
CGenum cgGetParameterDirection(CGparameter parameter);
CGenum cgGetParameterVariability(CGparameter parameter);
const char* cgGetParameterName(CGparameter parameter);
// Empty text for a parameter without a semantic; null for an invalid handle.
const char* cgGetParameterSemantic(CGparameter parameter);
CGtype cgGetParameterType(CGparameter parameter);
// The register (or sampler) index the compiled program gives the parameter.
unsigned long cgGetParameterResourceIndex(CGparameter parameter);

// ---- types and errors ------------------------------------------------------------------------------

// "float4", "half3x3", "sampler2D", "struct" ...; "unknown" for anything else.
const char* cgGetTypeString(CGtype type);
// Rows and columns of a numeric type (a vector has one row); CG_FALSE and 0 x 0 for others.
CGbool cgGetTypeSizes(CGtype type, int* nrows, int* ncols);
// The last error of this process's Cg calls; reading it clears it.
CGerror cgGetError(void);
