/*
 * Lists the three HLSL code types while static objects are initialised and takes them off again,
 * in reverse order, when those are destroyed. The accessors look the type up by name at each call,
 * so their answer follows the list as it stands then. findProgramCode compares that pointer with
 * the types of a program's records.
 */
#include "PCoreD3DCodeTypes.h"

namespace ZEMA {

namespace {

PShaderCodeType s_hlslSource = {"HLSLSource", nullptr};
PShaderCodeType s_hlslProgram = {"HLSLProgram", nullptr};
PShaderCodeType s_hlslProgramInverted = {"HLSLProgramInverted", nullptr};

struct Registration {
    Registration()
    {
        registerCodeType(&s_hlslSource);
        registerCodeType(&s_hlslProgram);
        registerCodeType(&s_hlslProgramInverted);
    }
    ~Registration()
    {
        unregisterCodeType(&s_hlslProgramInverted);
        unregisterCodeType(&s_hlslProgram);
        unregisterCodeType(&s_hlslSource);
    }
} s_registration;

}  // namespace

// Records compare code types by address: the listed type of the name wins over ours.
PShaderCodeType* hlslProgramCodeType()
{
    // Before registration has run, or after it is undone, the name may not be listed and the local
    // object is the answer.
    PShaderCodeType* listed = findCodeType(s_hlslProgram.name);
    return listed ? listed : &s_hlslProgram;
}

PShaderCodeType* hlslProgramInvertedCodeType()
{
    PShaderCodeType* listed = findCodeType(s_hlslProgramInverted.name);
    return listed ? listed : &s_hlslProgramInverted;
}

PShaderCodeType* hlslSourceCodeType()
{
    PShaderCodeType* listed = findCodeType(s_hlslSource.name);
    return listed ? listed : &s_hlslSource;
}

PShaderProgramCode* findProgramCode(const PShaderProgram* program, const PShaderCodeType* type)
{
    if (!program) return nullptr;
    for (uint32_t i = 0; i < program->codeCount(); ++i) {
        PShaderProgramCode* code = program->getCode(i);
        // Empty slots are skipped, so a null record does not end the search.
        if (code && code->codeType() == type) return code;
    }
    return nullptr;
}

} // namespace ZEMA
