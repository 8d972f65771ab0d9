/*
 * Compiles "CgSource" records twice over: compileProgram does it in a throwaway context to learn
 * which streams and uniforms the program reads, and compileCgForDevice does it in the caller's
 * context to get byte code. Both go through createCgProgram, which picks the profile by asking the
 * listed Cg handlers. What compileProgram finds is classified by name, semantic and type and
 * written onto the record. Errors travel through two file-wide words that checkCgError refreshes,
 * so lastCgError and lastCgD3D9Error describe the latest check, not the latest Cg call.
 */
#include "PCoreD3DCgHandler.h"

#include <Cg/cgD3D9.h>
#include <strings.h>

#include <cstring>
#include <string>

#include "PCoreD3DHLSLHandler.h"
#include "PCoreD3DProgramBinding.h"
#include "PCoreD3DSemantic.h"
#include "engine/materials/PShaderParameterObject.h"
#include "engine/renderdata/PRenderDataType.h"

namespace ZEMA {

namespace {

// findProfile searches this table by the profile number; a profile without a row here makes
// createCgProgram fall back to the device's latest one, unless another listed handler knows it.
const PCgProfileRow s_profiles[] = {
    {"VS20", CG_PROFILE_VS_2_0, 1}, {"PS20", CG_PROFILE_PS_2_0, 2}, {"VS2X", CG_PROFILE_VS_2_X, 1},
    {"PS2X", CG_PROFILE_PS_2_X, 2}, {"VS30", CG_PROFILE_VS_3_0, 1}, {"PS30", CG_PROFILE_PS_3_0, 2},
};

// Macro definitions that turn the depth-texture lookups into plain tex2D and tex2Dproj calls. The
// array is passed without a length, so the closing null must stay last.
const char* const s_arguments[] = {
    "-DtexDepth2Dproj_precise=tex2Dproj", "-DtexDepth2D_precise=tex2D", "-DtexDepth2Dproj=tex2Dproj",
    "-DtexDepth2D=tex2D", nullptr,
};

CGerror s_lastCgError = CG_NO_ERROR;
HRESULT s_lastD3D9Error = S_OK;

PCgHandler* s_cgHandlers = nullptr;

bool missing(const char* text) { return !text || !*text; }

// A parameter the program reads from outside: a valid, referenced input.
bool counts(CGparameter parameter)
{
    return cgIsParameter(parameter) && cgIsParameterReferenced(parameter) &&
           cgGetParameterDirection(parameter) == CG_IN;
}

// Both passes of compileProgram walk these in the same order, which keeps the indices they hand
// out within the counts taken first.
const CGenum s_namespaces[] = {CG_PROGRAM, CG_GLOBAL};

// Binding this reference builds the utility during static initialisation if nothing has asked for
// it before.
PUtilityCg& s_utility = PUtilityCg::instance();

}  // namespace

// ---- the Cg-handler list -----------------------------------------------------------------------------

void PCgHandler::registerCgHandler(PCgHandler* handler)
{
    // Linking a listed handler again would damage the chain: with A then B listed, adding A again
    // would clear its link and drop B, and adding B again would make B point to itself.
    if (!handler || handler->m_listedCg) return;
    PCgHandler** tail = &s_cgHandlers;
    while (*tail) tail = &(*tail)->m_nextCg;
    handler->m_nextCg = nullptr;
    *tail = handler;
    handler->m_listedCg = true;
}

void PCgHandler::unregisterCgHandler(PCgHandler* handler)
{
    // Walks the links rather than the handlers, so removing the first one needs no special case. A
    // handler that is not listed is left untouched.
    for (PCgHandler** link = &s_cgHandlers; *link; link = &(*link)->m_nextCg) {
        if (*link == handler) {
            *link = handler->m_nextCg;
            handler->m_nextCg = nullptr;
            handler->m_listedCg = false;
            return;
        }
    }
}

PCgHandler* PCgHandler::firstCgHandler() { return s_cgHandlers; }

// ---- the handler ------------------------------------------------------------------------------------------

PCoreD3DCgHandler& PCoreD3DCgHandler::instance()
{
    static PCoreD3DCgHandler s_instance;
    return s_instance;
}

bool PCoreD3DCgHandler::canHandle(PShaderProgramCode* code) { return hasCodeType(code, "CgSource"); }

const PCgProfileRow* PCoreD3DCgHandler::findProfile(CGprofile profile) const
{
    for (const PCgProfileRow& row : s_profiles)
        if (row.profile == profile) return &row;
    return nullptr;
}

const char* const* cgCompilerArguments() { return s_arguments; }

bool checkCgError()
{
    // Both words are read before either is judged, so neither keeps a stale value. cgGetError also
    // resets Cg's error, so a second check reports only what happened since. Success codes other
    // than S_OK pass, because a failed HRESULT is negative.
    s_lastCgError = cgGetError();
    s_lastD3D9Error = cgD3D9GetLastError();
    return s_lastCgError == CG_NO_ERROR && s_lastD3D9Error >= 0;
}

CGerror lastCgError() { return s_lastCgError; }
HRESULT lastCgD3D9Error() { return s_lastD3D9Error; }

PResult createCgProgram(const PShaderProgramCode* code, CGcontext context, CGprogram* program)
{
    *program = nullptr;
    if (!code) return P_ERR_NULL_POINTER;
    const auto recordProfile = static_cast<CGprofile>(code->profile());
    // The record's own profile wins if a handler knows it; otherwise the profile type decides, and
    // a type other than 1 or 2 leaves the profile unknown.
    CGprofile profile = CG_PROFILE_UNKNOWN;
    bool known = false;
    for (PCgHandler* handler = PCgHandler::firstCgHandler(); handler && !known; handler = handler->nextCgHandler())
        known = handler->findProfile(recordProfile) != nullptr;
    if (known) profile = recordProfile;
    else if (code->profileType() == 1) profile = cgD3D9GetLatestVertexProfile();
    else if (code->profileType() == 2) profile = cgD3D9GetLatestPixelProfile();
    if (!code->code() || code->codeSize() == 0) return P_ERR_NULL_POINTER;
    // The text ends at its zero or at the record's end, whichever comes first: a record from a file
    // need not carry the terminator.
    const auto* text = reinterpret_cast<const char*>(code->code());
    // A 100-byte record with a zero at byte 40 gives 40 characters, and one with no zero gives
    // 100; the string then supplies the terminator Cg needs.
    const std::string source(text, strnlen(text, code->codeSize()));
    *program = cgCreateProgram(context, CG_SOURCE, source.c_str(), profile, code->entry(),
                               const_cast<const char**>(s_arguments));
    // Success here means that Cg was called, not that the source compiled: callers must still test
    // the program pointer and checkCgError.
    return P_OK;
}

PResult PCoreD3DCgHandler::compileProgram(PShaderProgramCode* code)
{
    if (!code) return P_ERR_NULL_POINTER;
    CGcontext context = cgCreateContext();
    if (!checkCgError() || !context) {
        if (context) cgDestroyContext(context);
        return P_ERR_SYSTEM;
    }
    CGprogram program = nullptr;
    if (createCgProgram(code, context, &program) != P_OK || !checkCgError() || !program) {
        cgDestroyContext(context);
        return P_ERR_SYSTEM;
    }
    // From here on each exit goes through this, which destroys the program before the context that
    // holds it.
    auto finish = [&](PResult result) {
        cgDestroyProgram(program);
        cgDestroyContext(context);
        return result;
    };

    // The first pass just counts, because the record's tables are sized before they are filled.
    // Inputs that are neither varying nor uniform are left out of both counts.
    uint32_t streams = 0, parameters = 0;
    for (CGenum space : s_namespaces) {
        for (CGparameter p = cgGetFirstLeafParameter(program, space); p; p = cgGetNextLeafParameter(p)) {
            if (!counts(p)) continue;
            const CGenum variability = cgGetParameterVariability(p);
            if (variability == CG_VARYING) ++streams;
            else if (variability == CG_UNIFORM) ++parameters;
        }
    }
    PResult result = code->setStreamCount(streams);
    if (result == P_OK) result = code->setParameterCount(parameters);
    if (result != P_OK) return finish(result);

    uint32_t index = 0;
    for (CGenum space : s_namespaces) {
        for (CGparameter p = cgGetFirstLeafParameter(program, space); p; p = cgGetNextLeafParameter(p)) {
            if (!counts(p) || cgGetParameterVariability(p) != CG_VARYING) continue;
            const char* name = cgGetParameterName(p);
            // The name is tried before the semantic: "IN.position" is looked up as "position", and
            // the semantic helps only when that finds nothing.
            const PRenderDataType* renderType = findRenderTypeByName(name);
            if (!renderType) renderType = findSemanticRenderType(cgGetParameterSemantic(p));
            if (!renderType) return finish(P_ERR_INSUFFICIENT_INFORMATION);
            const uint32_t elementType = findTypeIdByName(cgGetTypeString(cgGetParameterType(p)));
            if (elementType == P_TYPE_UNKNOWN) return finish(P_ERR_INSUFFICIENT_INFORMATION);
            code->setStream(index++, name, renderType, elementType);
        }
    }
    index = 0;
    for (CGenum space : s_namespaces) {
        for (CGparameter p = cgGetFirstLeafParameter(program, space); p; p = cgGetNextLeafParameter(p)) {
            if (!counts(p) || cgGetParameterVariability(p) != CG_UNIFORM) continue;
            // A parameter that cannot be declared leaves the rest of its namespace undeclared.
            if (declareCgParameter(code, index, p) != P_OK) break;
            // The index moves on only after a success, so after a failure the next namespace
            // starts at the slot that failed.
            ++index;
        }
    }
    // Drops an error the parameter queries may have left behind, so that a later checkCgError does
    // not blame it on other work.
    cgGetError();
    return finish(P_OK);
}

PResult compileCgForDevice(PCoreD3DCgBinding* binding, CGcontext context, const PShaderProgramCode* code,
                           ID3DXBuffer** assembled)
{
    *assembled = nullptr;
    // The program goes straight into the binding and is not destroyed here when a later step
    // fails; it stays with the binding.
    const PResult result = createCgProgram(code, context, &binding->cgProgram);
    if (result != P_OK) return result;
    if (!binding->cgProgram || !checkCgError()) return P_ERR_SYSTEM;
    const char* text = cgGetProgramString(binding->cgProgram, CG_COMPILED_PROGRAM);
    if (!text) return P_ERR_SYSTEM;
    // Cg's output is assembly text, so it still has to be turned into byte code. The assembler
    // gets no macros, includes or flags, and its messages are not collected.
    if (FAILED(D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, assembled,
                                  nullptr)) ||
        !*assembled) {
        if (*assembled) (*assembled)->Release();
        *assembled = nullptr;
        return P_ERR_SYSTEM;
    }
    return P_OK;
}

// ---- classification -----------------------------------------------------------------------------------

const PRenderDataType* findRenderTypeByName(const char* name)
{
    if (!name) return nullptr;
    const char* dot = std::strrchr(name, '.');
    // "IN.Normal" is compared as "Normal"; a name without a dot is compared whole. The first
    // registered type that matches wins.
    const char* last = dot ? dot + 1 : name;
    for (const PRenderDataType* type = PRenderDataType::first(); type; type = type->next())
        if (type->name() && strcasecmp(type->name(), last) == 0) return type;
    return findSemanticRenderType(last);
}

PResult classifyCgParameter(const char* name, const char* semantic, CGtype type, uint32_t* format, uint32_t* kind)
{
    // One-row matrices count as vectors, so CG_FLOAT1x3 becomes P_TYPE_FLOAT3. Types not listed,
    // samplers among them, get P_TYPE_FLOAT4. The format is written even when the call then fails
    // for lack of a name and semantic.
    switch (type) {
    case CG_HALF:
    case CG_HALF1x1: *format = P_TYPE_HALF; break;
    case CG_HALF2:
    case CG_HALF1x2: *format = P_TYPE_HALF2; break;
    case CG_HALF3:
    case CG_HALF1x3: *format = P_TYPE_HALF3; break;
    case CG_HALF4:
    case CG_HALF1x4: *format = P_TYPE_HALF4; break;
    case CG_FLOAT:
    case CG_FLOAT1x1: *format = P_TYPE_FLOAT; break;
    case CG_FLOAT2:
    case CG_FLOAT1x2: *format = P_TYPE_FLOAT2; break;
    case CG_FLOAT3:
    case CG_FLOAT1x3: *format = P_TYPE_FLOAT3; break;
    case CG_FLOAT4x4: *format = P_TYPE_FLOAT4X4; break;
    default: *format = P_TYPE_FLOAT4; break;
    }
    *kind = P_INPUT_UNKNOWN;
    if (type == CG_SAMPLER1D || type == CG_SAMPLER2D || type == CG_SAMPLER3D || type == CG_SAMPLERRECT ||
        type == CG_SAMPLERCUBE)
        *kind = P_INPUT_TEXTURE;
    if (missing(name) && missing(semantic)) return P_ERR_NULL_POINTER;
    // These two lookups override the sampler's texture kind, and a shared parameter object
    // replaces the format as well.
    if (name && findParameterSource(name)) *kind = P_INPUT_CUSTOM;
    if (const PShaderParameterObject* object = findSharedParameterObject(name)) {
        *kind = object->value().kind;
        *format = object->value().format;
    }
    // The remaining guesses run only while the kind is unknown, so their order is their priority:
    // semantic, name as an input word, name as a semantic, then constant. A float4 that matches
    // nothing ends as a P_INPUT_CONSTANT of P_TYPE_FLOAT4.
    if (*kind == P_INPUT_UNKNOWN && !missing(semantic)) *kind = findShaderInputType(semantic);
    if (*kind == P_INPUT_UNKNOWN) *kind = findShaderInputType(name);
    if (*kind == P_INPUT_UNKNOWN) *kind = PUtilitySemantic::matchSemantic(name);
    if (*kind == P_INPUT_UNKNOWN) *kind = P_INPUT_CONSTANT;
    return P_OK;
}

PResult declareCgParameter(PShaderProgramCode* code, uint32_t index, CGparameter parameter)
{
    const char* name = cgGetParameterName(parameter);
    uint32_t format = P_TYPE_FLOAT4, kind = P_INPUT_UNKNOWN;
    const PResult result =
        classifyCgParameter(name, cgGetParameterSemantic(parameter), cgGetParameterType(parameter), &format, &kind);
    return result == P_OK ? code->setParameterDeclaration(index, name, kind, format) : result;
}

// ---- the utility ---------------------------------------------------------------------------------------

PUtilityCg::PUtilityCg() : PUtility("Cg", UTILITY_PRIORITY) {}

PUtilityCg& PUtilityCg::instance()
{
    static PUtilityCg s_instance;
    return s_instance;
}

} // namespace ZEMA
