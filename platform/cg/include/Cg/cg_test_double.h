// A scriptable stand-in for the Cg compiler, for tests of code that compiles and reflects Cg
// programs. A test registers a source text with what compiling it should give: the assembly
// text and the parameters with their names, semantics, types, directions, variabilities and
// resource indexes. cgCreateProgram of exactly that text then succeeds and the reflection calls
// answer from the description; every other source still fails with CG_COMPILER_ERROR.
#pragma once

#include <string>
#include <vector>

#include "Cg/cg.h"

struct CgScriptedParameter {
    std::string name;       // full name, as cgGetParameterName answers it ("IN.normal")
    std::string semantic;   // "" for none
    CGtype type = CG_FLOAT4;
    CGenum direction = CG_IN;
    CGenum variability = CG_UNIFORM;
    CGenum nameSpace = CG_PROGRAM;          // CG_PROGRAM or CG_GLOBAL (top level only)
    unsigned long resourceIndex = 0;
    bool referenced = true;
    // Members of a CG_STRUCT or elements of a CG_ARRAY, with their own full names.
    std::vector<CgScriptedParameter> children;
};

struct CgScriptedProgram {
    std::string compiled;   // what cgGetProgramString(CG_COMPILED_PROGRAM) answers
    std::vector<CgScriptedParameter> parameters;
};

// What the last cgCreateProgram call asked for (compiled or not).
struct CgCompileRequest {
    bool made = false;
    std::string source;
    CGprofile profile = CG_PROFILE_UNKNOWN;
    std::string entry;      // "" when the caller passed none
    std::vector<std::string> args;
};

namespace CgTestDouble {
// Registers (or replaces) the result of compiling `source`.
void setProgram(const std::string& source, const CgScriptedProgram& program);
// Forgets every registered program and the last request.
void reset();
CgCompileRequest lastRequest();
}  // namespace CgTestDouble
