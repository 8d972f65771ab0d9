/*
 * Turns HLSL source or compiled shader code into the parameter and stream declarations of a
 * program code object, and finds a constant's registers by name. compileProgram gets the function
 * bytes and the constant table, counts the constants, declares them under flattened names such as
 * "light.dir" or "bones[2]", and for vertex programs adds the input streams. resolveConstant takes
 * names of that form apart again, so naming and parsing must stay in step. While a built-in shader
 * group is current, its own definitions supply the names and formats instead.
 */
#include "PCoreD3DHLSLHandler.h"

#include <cstring>
#include <string>

#include "PCoreD3DRelease.h"
#include "PCoreD3DRenderInterface.h"
#include "PCoreD3DSemantic.h"
#include "engine/core/EngineServices.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderParameterObject.h"

namespace ZEMA {

namespace {

constexpr uint32_t VERTEX_PROFILE_TYPE = 1;

struct Target {
    uint32_t profile;
    const char* target;
};

const Target s_vertexTargets[] = {
    {0x56533131u, "vs_1_1"}, {0x56533230u, "vs_2_0"}, {0x56533258u, "vs_2_x"},
    {0x56533330u, "vs_3_0"}, {0x56533430u, "vs_4_0"},
};
const Target s_pixelTargets[] = {
    {0x50533230u, "ps_2_0"}, {0x50533258u, "ps_2_x"}, {0x50533330u, "ps_3_0"}, {0x50533430u, "ps_4_0"},
};

// The constant's description; false when the handle or its description cannot be read.
bool describe(ID3DXConstantTable* table, D3DXHANDLE handle, D3DXCONSTANT_DESC* description)
{
    if (!handle) return false;
    // On input the count is the room in the output, on return the number of descriptions; only the
    // first is used here.
    UINT count = 1;
    *description = D3DXCONSTANT_DESC{};
    return SUCCEEDED(table->GetConstantDesc(handle, description, &count)) && count >= 1;
}

// Number of constants directly under `parent`.
uint32_t constantCount(ID3DXConstantTable* table, D3DXHANDLE parent)
{
    // A null parent means the top level, whose count comes from the table's own description rather
    // than from a constant's.
    if (!parent) {
        D3DXCONSTANTTABLE_DESC description{};
        return SUCCEEDED(table->GetDesc(&description)) ? description.Constants : 0;
    }
    D3DXCONSTANT_DESC description;
    return describe(table, parent, &description) ? description.StructMembers : 0;
}

// The first of the `count` constants under `parent` named `name` (less a leading "$") or whose full
// name is `name`; constants that cannot be read or have no name are passed over.
D3DXHANDLE findConstant(ID3DXConstantTable* table, D3DXHANDLE parent, uint32_t count, const std::string& name)
{
    for (uint32_t i = 0; i < count; ++i) {
        const D3DXHANDLE handle = table->GetConstant(parent, i);
        D3DXCONSTANT_DESC description;
        if (!describe(table, handle, &description) || !description.Name) continue;
        const char* bare = description.Name[0] == '$' ? description.Name + 1 : description.Name;
        if (name == bare || name == description.Name) return handle;
    }
    return nullptr;
}

// Walks a name one struct level at a time: "light.dir" finds "light" among the constants under
// parent, then resolves "dir" among its members. On success description holds the constant's
// registers, already moved to the element if the name has an index.
PResult resolveAmong(ID3DXConstantTable* table, D3DXHANDLE parent, const char* name, D3DXCONSTANT_DESC* description)
{
    const char* dot = std::strchr(name, '.');
    const char* bracket = std::strchr(name, '[');
    const uint32_t count = constantCount(table, parent);
    if (dot && (!bracket || dot < bracket)) {
        const D3DXHANDLE handle = findConstant(table, parent, count, std::string(name, dot));
        if (!describe(table, handle, description)) return P_ERR_NOT_FOUND;
        return resolveAmong(table, handle, dot + 1, description);
    }
    if (bracket) {
        const D3DXHANDLE handle = findConstant(table, parent, count, std::string(name, bracket));
        const char* close = std::strchr(bracket, ']');
        if (!close) return P_ERR_NOT_FOUND;
        uint32_t index = 0;
        for (const char* digit = bracket + 1; digit < close; ++digit) {
            // The limit is tested before multiplying, so the largest value that can be built is
            // 65535 * 10 + 9 = 655359 and the index cannot wrap round to a valid element.
            if (*digit < '0' || *digit > '9' || index > 0xFFFFu) return P_ERR_NOT_FOUND;
            index = index * 10 + static_cast<uint32_t>(*digit - '0');
        }
        if (!describe(table, handle, description)) return P_ERR_NOT_FOUND;
        // An element past the array's end would name registers of other constants.
        if (index >= (description->Elements ? description->Elements : 1)) return P_ERR_NOT_FOUND;
        // The step per element is four registers for a matrix and one otherwise: element 2 of a
        // matrix array at register 10 starts at 10 + 2 * 4 = 18.
        const bool matrix =
            description->Class == D3DXPC_MATRIX_ROWS || description->Class == D3DXPC_MATRIX_COLUMNS;
        description->RegisterIndex += index * (matrix ? 4 : 1);
        return P_OK;
    }
    D3DXHANDLE handle = findConstant(table, parent, count, name);
    // A plain name that is not found falls back to the top-level "$defaultTexture", even when the
    // search was inside a struct. An indexed name gets no such fallback.
    if (!handle) handle = findConstant(table, nullptr, constantCount(table, nullptr), "$defaultTexture");
    return describe(table, handle, description) ? P_OK : P_ERR_NOT_FOUND;
}

// The kind a constant's name suggests, after the source and shared-object rules found nothing.
uint32_t kindFromName(const std::string& name)
{
    uint32_t kind = PUtilitySemantic::matchSemantic(name.c_str());
    if (kind == P_INPUT_UNKNOWN) kind = findShaderInputType(name.c_str());
    if (kind == P_INPUT_UNKNOWN) kind = findParameterAlias(name.c_str());
    // "g_mWorld" and "matView": a three-letter prefix before the alias.
    if (kind == P_INPUT_UNKNOWN && name.size() > 3) kind = findParameterAlias(name.c_str() + 3);
    // Never hands back P_INPUT_UNKNOWN: a name that no lookup recognises becomes an ordinary
    // constant.
    return kind == P_INPUT_UNKNOWN ? P_INPUT_CONSTANT : kind;
}

// The built-in group's definition a constant of that kind (or, failing that, of that name) takes.
const PShaderParameterDefinition* builtInDefinition(const PShaderGroup* group, uint32_t kind, const std::string& name)
{
    for (uint32_t i = 0; i < group->parameterCount(); ++i) {
        const PShaderParameterDefinition* definition = group->getParameterDefinition(i);
        if (definition && definition->name && definition->kind == kind) return definition;
    }
    // The untextured default group's "diffuse" is a constant while its program's "$diffuse" reads
    // as a colour; by kind alone the program would get no parameter and draw an unset colour.
    for (uint32_t i = 0; i < group->parameterCount(); ++i) {
        const PShaderParameterDefinition* definition = group->getParameterDefinition(i);
        if (definition && definition->name && name == definition->name) return definition;
    }
    return nullptr;
}

// Declares a vertex program's inputs in the order of the shader's input semantics. If the
// semantics cannot be read, no streams are declared and the result is still P_OK.
PResult declareStreams(PShaderProgramCode* code, const DWORD* function, uint32_t bytes)
{
    D3DXSEMANTIC semantics[D3DX_MAX_INPUT_SEMANTICS];
    UINT count = 0;
    if (FAILED(D3DXGetShaderInputSemantics(function, bytes, semantics, &count))) return P_OK;
    if (count > D3DX_MAX_INPUT_SEMANTICS) count = D3DX_MAX_INPUT_SEMANTICS;
    PResult result = code->setStreamCount(count);
    const PShaderGroup* group = PCoreD3DRenderInterface::currentBuiltInGroup();
    for (uint32_t i = 0; i < count && result == P_OK; ++i) {
        // A built-in group's streams are matched by position, not by usage, so their order must
        // follow the shader's input order. The loop ends when the group has no more of them.
        if (group) {
            if (i >= group->streamCount()) break;
            const PShaderStreamDeclaration* stream = group->streamDefinition(i);
            result = code->setStream(i, stream->name, stream->renderType, stream->dataType);
            continue;
        }
        const char* usage = usageName(semantics[i].Usage);
        std::string name = usage ? usage : "";
        if (semantics[i].UsageIndex != 0) name += std::to_string(semantics[i].UsageIndex);
        // An unknown usage is passed on as a null name; otherwise its index alone could become the
        // name.
        result = code->setStream(i, usage ? name.c_str() : nullptr, usageRenderType(semantics[i].Usage), P_TYPE_FLOAT);
    }
    return result;
}

}  // namespace

PCoreD3DHLSLHandler& PCoreD3DHLSLHandler::instance()
{
    static PCoreD3DHLSLHandler s_instance;
    return s_instance;
}

// A missing link anywhere from the code to its type's name counts as no match, so callers need no
// null checks first.
bool hasCodeType(const PShaderProgramCode* code, const char* typeName)
{
    return code && code->codeType() && code->codeType()->name && std::strcmp(code->codeType()->name, typeName) == 0;
}

// An unlisted profile gets the lowest target in its table, vs_1_1 or ps_2_0, instead of an error.
const char* hlslCompileTarget(uint32_t profile, uint32_t profileType)
{
    if (profileType == VERTEX_PROFILE_TYPE) {
        for (const Target& row : s_vertexTargets)
            if (row.profile == profile) return row.target;
        return "vs_1_1";
    }
    for (const Target& row : s_pixelTargets)
        if (row.profile == profile) return row.target;
    return "ps_2_0";
}

bool PCoreD3DHLSLHandler::canHandle(PShaderProgramCode* code)
{
    return hasCodeType(code, "HLSLSource") || hasCodeType(code, "HLSLProgram") ||
           hasCodeType(code, "HLSLProgramInverted");
}

// On success the caller owns the compiled buffer and the table; after a failure there is nothing
// to release. table may be null when no constant table is wanted.
PResult compileHLSLSource(const PShaderProgramCode* code, ID3DXBuffer** compiled, ID3DXConstantTable** table)
{
    *compiled = nullptr;
    if (table) *table = nullptr;
    // The code size counts one closing byte that is not passed to the compiler, so a size below 2
    // means there is no source text.
    if (!code || !code->code() || code->codeSize() < 2) return P_ERR_SYSTEM;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCompileShader(reinterpret_cast<LPCSTR>(code->code()), code->codeSize() - 1, nullptr, nullptr,
                                         code->entry() ? code->entry() : "main",
                                         hlslCompileTarget(code->profile(), code->profileType()), 0, compiled, &errors,
                                         table);
    // The compiler can also fill this buffer with warnings when it succeeds, so it is released
    // whatever the result.
    if (errors) {
        const std::string text(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
        emptyFunction(text.c_str());   // the debug-text hook: compiler messages go nowhere here
        errors->Release();
    }
    if (FAILED(hr) || !*compiled) {
        releaseAndClear(*compiled);
        if (table) releaseAndClear(*table);
        return P_ERR_SYSTEM;
    }
    return P_OK;
}

// Gives the function bytes in one of two ways. For source they lie inside *compiled, so that
// buffer must outlive every use of *function; for ready programs they are the code object's own
// memory and *compiled stays null. P_ERR_INVALID_ARGUMENT is kept for code of neither kind, which
// compileProgram relies on to accept such code without declaring anything.
PResult getRecordFunction(const PShaderProgramCode* code, const DWORD** function, uint32_t* bytes,
                          ID3DXBuffer** compiled, ID3DXConstantTable** table)
{
    *function = nullptr;
    *bytes = 0;
    *compiled = nullptr;
    if (table) *table = nullptr;
    if (hasCodeType(code, "HLSLSource")) {
        const PResult result = compileHLSLSource(code, compiled, table);
        if (result != P_OK) return result;
        *function = static_cast<const DWORD*>((*compiled)->GetBufferPointer());
        *bytes = (*compiled)->GetBufferSize();
        return P_OK;
    }
    if (!hasCodeType(code, "HLSLProgram") && !hasCodeType(code, "HLSLProgramInverted")) return P_ERR_INVALID_ARGUMENT;
    if (!code->code() || code->codeSize() < sizeof(DWORD)) return P_ERR_SYSTEM;
    *function = reinterpret_cast<const DWORD*>(code->code());
    *bytes = code->codeSize();
    // Code without a constant table declares no parameters.
    if (table && FAILED(D3DXGetShaderConstantTable(*function, *bytes, table))) *table = nullptr;
    return P_OK;
}

PResult PCoreD3DHLSLHandler::compileProgram(PShaderProgramCode* code)
{
    if (!code) return P_ERR_NULL_POINTER;
    const DWORD* function = nullptr;
    uint32_t bytes = 0;
    ID3DXBuffer* compiled = nullptr;
    ID3DXConstantTable* table = nullptr;
    const PResult found = getRecordFunction(code, &function, &bytes, &compiled, &table);
    if (found == P_ERR_INVALID_ARGUMENT) return P_OK;
    if (found != P_OK) return found;

    PResult result = P_OK;
    if (table) {
        D3DXCONSTANTTABLE_DESC description{};
        const uint32_t top = SUCCEEDED(table->GetDesc(&description)) ? description.Constants : 0;
        // The count is set before any parameter is declared and must come from the same walk over
        // the constants; index then runs on through all nesting levels.
        result = code->setParameterCount(countConstants(table, nullptr, top));
        uint32_t index = 0;
        if (result == P_OK) result = declareConstants(code, &index, table, nullptr, top, "");
        table->Release();
    }
    if (result == P_OK && code->profileType() == VERTEX_PROFILE_TYPE && function)
        declareStreams(code, function, bytes);
    // Released last because function may point into this buffer, and declareStreams reads it.
    releaseAndClear(compiled);
    return result;
}

// Must count as declareConstants numbers without a built-in group: a struct adds its members, an
// array one per element, anything else one. A struct holding a float4 and a float4[3] gives 1 + 3
// = 4.
uint32_t countConstants(ID3DXConstantTable* table, D3DXHANDLE parent, uint32_t count)
{
    uint32_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const D3DXHANDLE handle = table->GetConstant(parent, i);
        D3DXCONSTANT_DESC description;
        if (!describe(table, handle, &description)) continue;
        if (description.Class == D3DXPC_STRUCT) total += countConstants(table, handle, description.StructMembers);
        else total += description.Elements ? description.Elements : 1;
    }
    return total;
}

// Declares the constants under parent, with prefix put before each name. index is shared with the
// recursive calls, so struct members take the next free slots in order.
PResult declareConstants(PShaderProgramCode* code, uint32_t* index, ID3DXConstantTable* table, D3DXHANDLE parent,
                         uint32_t count, const char* prefix)
{
    const PShaderGroup* group = PCoreD3DRenderInterface::currentBuiltInGroup();
    for (uint32_t i = 0; i < count; ++i) {
        const D3DXHANDLE handle = table->GetConstant(parent, i);
        D3DXCONSTANT_DESC description;
        if (!describe(table, handle, &description)) continue;
        const char* own = description.Name ? description.Name : "";
        const std::string name = std::string(prefix) + (own[0] == '$' ? own + 1 : own);

        uint32_t format = description.RegisterCount == 4 ? P_TYPE_FLOAT4X4 : P_TYPE_FLOAT4;
        uint32_t kind = P_INPUT_UNKNOWN;
        // Texture and sampler types are neighbours in the D3DX enumeration, so one range covers
        // them. Their kind is settled here and no name lookup can change it.
        if (description.Type >= D3DXPT_TEXTURE1D && description.Type <= D3DXPT_SAMPLERCUBE) {
            kind = P_INPUT_TEXTURE;
        } else {
            if (findParameterSource(name.c_str())) kind = P_INPUT_CUSTOM;
            // Comes after the source test so that a shared object's kind replaces P_INPUT_CUSTOM;
            // it also replaces the format taken from the register count.
            if (const PShaderParameterObject* object = findSharedParameterObject(name.c_str())) {
                kind = object->value().kind;
                format = object->value().format;
            }
            // Only a four-component format is narrowed by size: a float3 takes 12 bytes and
            // becomes P_TYPE_FLOAT3, while 16 bytes stay P_TYPE_FLOAT4.
            if (format == P_TYPE_FLOAT4) {
                if (description.Bytes == 4) format = P_TYPE_FLOAT;
                else if (description.Bytes == 8) format = P_TYPE_FLOAT2;
                else if (description.Bytes == 12) format = P_TYPE_FLOAT3;
            }
            if (kind == P_INPUT_UNKNOWN) kind = kindFromName(name);
        }

        PResult result = P_OK;
        // A constant the group does not define is skipped without using an index, and the format
        // comes from the definition, not from the table.
        if (group) {
            // The built-in group's own names, and no structure members.
            if (const PShaderParameterDefinition* definition = builtInDefinition(group, kind, name))
                result = code->setParameterDeclaration((*index)++, definition->name, kind, definition->format);
        } else if (description.Class == D3DXPC_STRUCT) {
            result = declareConstants(code, index, table, handle, description.StructMembers, (name + ".").c_str());
        } else if (description.Elements >= 2) {
            for (uint32_t e = 0; e < description.Elements && result == P_OK; ++e)
                result = code->setParameterDeclaration((*index)++, (name + "[" + std::to_string(e) + "]").c_str(),
                                                       kind, format);
        } else {
            result = code->setParameterDeclaration((*index)++, name.c_str(), kind, format);
        }
        if (result != P_OK) return result;
    }
    return P_OK;
}

// A null table is reported as not found, since code without a constant table has no constants to
// match; only a null name is a pointer error.
PResult resolveConstant(ID3DXConstantTable* table, const char* name, D3DXCONSTANT_DESC* description)
{
    if (!name) return P_ERR_NULL_POINTER;
    if (!table || !description) return P_ERR_NOT_FOUND;
    return resolveAmong(table, nullptr, name, description);
}

} // namespace ZEMA
