// Cg programs: the code handler of "CgSource" records, the compilation of the same source for the
// device, and the Cg error check the whole back end uses.
//
// When Cg code is added to a program the handler compiles it once in a temporary Cg context and
// declares on the code record the vertex streams and uniform parameters the program really uses.
// Program bindings compile the text again in the render interface's Cg context and assemble the
// compiled assembly into a Direct3D shader; the back end never binds programs through the Cg
// runtime.
//
// Cg code records: zero-terminated source text, an optional entry name, a Cg profile number and
// the profile type (1 vertex, 2 pixel).
#pragma once

#include <Cg/cg.h>

#include <cstdint>

#include "d3dx9shader.h"
#include "engine/core/PEngine.h"
#include "engine/materials/PShaderProgram.h"

namespace ZEMA {

class PCoreD3DCgBinding;
class PRenderDataType;

// A Cg profile a handler compiles for by name.
struct PCgProfileRow {
    const char* name;         // "VS30" ...
    CGprofile profile;
    uint32_t profileType;     // 1 vertex, 2 pixel
};

// A handler of Cg code; Cg handlers form a list of their own beside the code-handler list.
class PCgHandler {
public:
    virtual ~PCgHandler() = default;
    // The profile row of a Cg profile the handler knows, or null.
    virtual const PCgProfileRow* findProfile(CGprofile profile) const = 0;

    // Adding a listed handler does nothing.
    static void registerCgHandler(PCgHandler* handler);
    static void unregisterCgHandler(PCgHandler* handler);
    static PCgHandler* firstCgHandler();
    PCgHandler* nextCgHandler() const { return m_nextCg; }

private:
    PCgHandler* m_nextCg = nullptr;
    bool m_listedCg = false;
};

class PCoreD3DCgHandler : public PCgHandler, public PShaderProgramCodeHandler {
public:
    static PCoreD3DCgHandler& instance();

    // "CgSource" records.
    bool canHandle(PShaderProgramCode* code) override;
    // Declares the streams and parameters the program uses. 9 when the source does not compile, 7
    // when a varying input has no render data type or no element type (the remaining streams and
    // every parameter stay undeclared), or the error of setStreamCount / setParameterCount. An
    // error declaring a parameter leaves the rest of its namespace undeclared without failing.
    PResult compileProgram(PShaderProgramCode* code) override;
    // The vertex and pixel profiles of shader models 2.0, 2.x and 3.0.
    const PCgProfileRow* findProfile(CGprofile profile) const override;
};

// The fixed compiler arguments of every Cg compilation, ended by a null entry.
const char* const* cgCompilerArguments();

// Creates the record's program in the context: for the record's profile when a Cg handler knows
// it, else the device's latest profile of the record's kind (CG_PROFILE_UNKNOWN for a record that
// is neither vertex nor pixel code). 1 when the record has no code; else 0 with the program (null
// when the source did not compile) in *program.
PResult createCgProgram(const PShaderProgramCode* code, CGcontext context, CGprogram* program);

// Compiles the record in the context into the binding's Cg program and assembles the result into
// byte code (*assembled, released by the caller). 9 when the program does not compile or does not
// assemble, or the error of createCgProgram.
PResult compileCgForDevice(PCoreD3DCgBinding* binding, CGcontext context, const PShaderProgramCode* code,
                           ID3DXBuffer** assembled);

// Reads the Cg runtime's error and the Direct3D layer's last result into the two error words;
// true when neither reports a failure.
bool checkCgError();
CGerror lastCgError();
HRESULT lastCgD3D9Error();

// The render data type a Cg input's name gives: the text after the last "." compared without
// regard to case with the registered render data types, then as a vertex-input word. Null when
// neither fits.
const PRenderDataType* findRenderTypeByName(const char* name);

// Kind and format of a Cg uniform from its name, semantic and type. 1 when it has neither a name
// nor a semantic.
PResult classifyCgParameter(const char* name, const char* semantic, CGtype type, uint32_t* format, uint32_t* kind);

// Declares one uniform at the index: 0, the classification's error or setParameterDeclaration's.
PResult declareCgParameter(PShaderProgramCode* code, uint32_t index, CGparameter parameter);

// The engine utility "Cg" (priority 64): nothing to start or stop.
class PUtilityCg : public PUtility {
public:
    static constexpr uint32_t UTILITY_PRIORITY = 64;
    PUtilityCg();
    static PUtilityCg& instance();
};

} // namespace ZEMA
