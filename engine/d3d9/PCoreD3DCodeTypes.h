// The code types of Direct3D programs: compiled byte code ("HLSLProgram"), the same for drawing
// into texture targets without the y negation ("HLSLProgramInverted") and HLSL text
// ("HLSLSource"). Registered at static initialisation.
#pragma once

#include "engine/materials/PShaderProgram.h"

namespace ZEMA {

PShaderCodeType* hlslProgramCodeType();
PShaderCodeType* hlslProgramInvertedCodeType();
PShaderCodeType* hlslSourceCodeType();

// The first code record of a program with that code type, or null.
PShaderProgramCode* findProgramCode(const PShaderProgram* program, const PShaderCodeType* type);

} // namespace ZEMA
