/*
 * Turns a program code record into a device shader and a table of the registers behind each
 * declared parameter, then writes parameter values to those registers. createProgramBinding runs
 * the steps in a fixed order: the device shader first, since compiling Cg text leaves in the
 * binding the program that the tables are read from, then the tables, and last the entry in the
 * record's list. getProgramBinding finds that entry again by the interface's identity. The setters
 * look up a parameter's register base and row count and end in writeConstants, which the vertex
 * and pixel classes direct to their own constant registers.
 */
#include "PCoreD3DProgramBinding.h"

#include <cstring>
#include <new>
#include <string>

#include "PCoreD3DCgHandler.h"
#include "PCoreD3DHLSLHandler.h"
#include "PCoreD3DRelease.h"
#include "PCoreD3DRenderInterface.h"
#include "PCoreD3DSemantic.h"
#include "engine/core/EngineServices.h"

namespace ZEMA {

namespace {

constexpr uint32_t VERTEX_PROFILE_TYPE = 1;

// Whatever a structure or array names, the leaf the program keeps registers for.
CGparameter leafOf(CGparameter parameter)
{
    // Follows first members and first elements down: an array of structures leads to element 0,
    // then to its first member. The result is therefore the lowest element, the base to which the
    // array setters add their offset. A null parameter, or a level with nothing in it, ends the
    // loop with null.
    while (parameter) {
        const CGtype type = cgGetParameterType(parameter);
        if (type == CG_STRUCT) parameter = cgGetFirstStructParameter(parameter);
        else if (type == CG_ARRAY) parameter = cgGetArrayParameter(parameter, 0);
        else break;
    }
    return parameter;
}

// The byte code of compiled code must parse within the record before a device reads it: the device
// call takes no size.
bool wellFormed(const DWORD* function, uint32_t bytes)
{
    // Asks only for the number of semantics, with no array to fill; the count is dropped, as
    // success of the parse is all that matters. A null function fails before the call.
    UINT count = 0;
    return function && SUCCEEDED(D3DXGetShaderInputSemantics(function, bytes, nullptr, &count));
}

// The byte code a record makes a shader from: its own bytes, a compilation of HLSL text or the
// assembly of a Cg program (kept in the binding). *function stays null for other code types.
PResult deviceFunction(PCoreD3DCgBinding* binding, CGcontext context, const PShaderProgramCode* code,
                       const DWORD** function, ID3DXBuffer** buffer)
{
    *function = nullptr;
    *buffer = nullptr;
    // Both compiled types take the same path. The returned pointer is the record's own memory and
    // no buffer is handed out, so the record must stay alive until the shader has been created.
    if (hasCodeType(code, "HLSLProgram") || hasCodeType(code, "HLSLProgramInverted")) {
        if (!code->code() || !wellFormed(reinterpret_cast<const DWORD*>(code->code()), code->codeSize()))
            return P_ERR_SYSTEM;
        *function = reinterpret_cast<const DWORD*>(code->code());
        return P_OK;
    }
    PResult result = P_OK;
    if (hasCodeType(code, "HLSLSource")) result = compileHLSLSource(code, buffer, nullptr);
    else if (hasCodeType(code, "CgSource")) result = compileCgForDevice(binding, context, code, buffer);
    else return P_OK;
    // The pointer lies inside the buffer, so the caller may release the buffer only after it has
    // finished with the byte code.
    if (result == P_OK) *function = static_cast<const DWORD*>((*buffer)->GetBufferPointer());
    return result;
}

}  // namespace

// ---- the binding ------------------------------------------------------------------------------------------

PCoreD3DCgBinding::PCoreD3DCgBinding(uint32_t interfaceIdentity) : PCgBinding(interfaceIdentity) {}

// The interface is looked up by its identity, not through a kept pointer, because the binding can
// outlive it. A failed lookup means the program is already gone and must not be destroyed a second
// time.
PCoreD3DCgBinding::~PCoreD3DCgBinding()
{
    // The program lives in its interface's Cg context, which went with the interface.
    if (cgProgram && PRenderInterface::find(interfaceIdentity())) cgDestroyProgram(cgProgram);
    cgProgram = nullptr;
    freeTables();
}

void PCoreD3DCgBinding::freeTables()
{
    // All five tables share one allocation that starts at m_inputs, so only that pointer is freed
    // and the others are just cleared. The counts go to zero with them, which keeps the upload
    // loops from reading tables that no longer exist.
    alignedFree(m_inputs);
    m_inputs = nullptr;
    m_registers = nullptr;
    m_usages = nullptr;
    m_usageIndexes = nullptr;
    m_mapped = nullptr;
    m_inputCount = 0;
    m_parameterCount = 0;
}

// Fills the register and input tables from the Cg program when there is one, otherwise from the
// byte code and constant table of the record. It may be called again, since it first drops the
// earlier tables. On an error no tables are left.
PResult PCoreD3DCgBinding::buildBindingTables(const PShaderProgramCode* code)
{
    freeTables();
    const uint32_t inputs = code->streamCount();
    const uint32_t parameters = code->parameterCount();
    const size_t words = static_cast<size_t>(inputs) + parameters;
    // The 32-bit tables come first so that they stay aligned, the byte tables after them. With 2
    // inputs and 3 parameters: 5 words make 20 bytes, plus 2 x 2 + 3, in all 27, with m_registers
    // at 8, m_usages at 20, m_usageIndexes at 22 and m_mapped at 24.
    const size_t bytes = words * sizeof(uint32_t) + 2 * static_cast<size_t>(inputs) + parameters;
    auto* block = static_cast<uint8_t*>(alignedMalloc16(bytes ? bytes : 1));
    if (!block) return P_ERR_OUT_OF_MEMORY;
    // Zero in m_mapped marks a parameter without registers, so anything the code below does not
    // reach counts as unmapped.
    std::memset(block, 0, bytes ? bytes : 1);
    m_inputs = reinterpret_cast<uint32_t*>(block);
    m_registers = m_inputs + inputs;
    m_usages = block + words * sizeof(uint32_t);
    m_usageIndexes = m_usages + inputs;
    m_mapped = m_usageIndexes + inputs;
    m_inputCount = inputs;
    m_parameterCount = parameters;

    PResult result = P_OK;
    // Set only if createDeviceShader has already compiled Cg text into this binding, so the tables
    // must not be built before it.
    if (cgProgram) {
        for (uint32_t i = 0; i < parameters; ++i) {
            const PShaderParameterDefinition* declared = code->parameter(i);
            CGparameter leaf = declared->name ? leafOf(cgGetNamedParameter(cgProgram, declared->name)) : nullptr;
            if (!leaf) continue;   // a parameter the program does not have is never uploaded
            int rows = 0, columns = 0;
            cgGetTypeSizes(cgGetParameterType(leaf), &rows, &columns);
            // Packs the register into the low 30 bits and the row count into the top two. Register
            // 5 with 3 rows gives 0xC0000005; 4 rows leave zero in the two bits, because 4 & 3 is
            // 0, so register 8 with 4 rows is simply 8.
            m_registers[i] = (static_cast<uint32_t>(cgGetParameterResourceIndex(leaf)) & 0x3FFFFFFFu) |
                             (static_cast<uint32_t>(rows) & 3u) << 30;
            m_mapped[i] = 1;
        }
        for (uint32_t i = 0; i < inputs; ++i) {
            const PShaderStreamDeclaration* stream = code->stream(i);
            CGparameter parameter = stream->name ? cgGetNamedParameter(cgProgram, stream->name) : nullptr;
            uint32_t usage = 0, usageIndex = 0;
            parseUsageSemantic(parameter ? cgGetParameterSemantic(parameter) : nullptr, &usage, &usageIndex);
            m_inputs[i] = (usageIndex & 0xFFFFu) << 16 | usage;
        }
    } else {
        const DWORD* function = nullptr;
        uint32_t functionBytes = 0;
        ID3DXBuffer* compiled = nullptr;
        ID3DXConstantTable* table = nullptr;
        // HLSL text is compiled once more here, this time for its constant table. When the record
        // yields no byte code, as with another code type, the tables stay zeroed and the result is
        // still P_OK.
        if (getRecordFunction(code, &function, &functionBytes, &compiled, &table) == P_OK) {
            // Code without a constant table maps no parameters; that is not an error, and the
            // inputs are still paired below.
            for (uint32_t i = 0; i < parameters && table && result == P_OK; ++i) {
                const PShaderParameterDefinition* declared = code->parameter(i);
                if (!declared->name) continue;
                const std::string name(declared->name);
                D3DXCONSTANT_DESC description{};
                // Stricter than the Cg branch: there a name the program lacks is skipped, here one
                // unresolved name fails the whole build and with it the binding.
                if (resolveConstant(table, name.c_str(), &description) != P_OK) {
                    emptyFunction(name.c_str());   // the debug-text hook
                    result = P_ERR_NOT_FOUND;
                    break;
                }
                m_registers[i] = (description.RegisterIndex & 0x3FFFFFFFu) | (description.Rows & 3u) << 30;
                m_mapped[i] = 1;
            }
            if (result == P_OK && code->profileType() == VERTEX_PROFILE_TYPE && function)
                pairInputs(code, function, functionBytes);
        }
        // function can point into compiled, so the buffer is let go only after pairInputs has read
        // the byte code.
        releaseAndClear(table);
        releaseAndClear(compiled);
    }
    if (result != P_OK) {
        freeTables();
        return result;
    }
    // Splits each packed input into byte tables. TEXCOORD1 is packed as 0x00010005, usage 5 in the
    // low half and index 1 in the high half, and gives m_usages 5 and m_usageIndexes 1.
    for (uint32_t i = 0; i < inputs; ++i) {
        m_usages[i] = static_cast<uint8_t>(m_inputs[i] & 0xFFu);
        m_usageIndexes[i] = static_cast<uint8_t>((m_inputs[i] >> 16) & 0xFFu);
    }
    return P_OK;
}

// Pairs the code's input semantics with the declared streams. A semantic whose render data type
// differs from its stream's trades places with a later one when that makes both fit, so that a
// program reading TEXCOORD0 before POSITION still takes its positions from the group's "Vertex".
void PCoreD3DCgBinding::pairInputs(const PShaderProgramCode* code, const DWORD* function, uint32_t bytes)
{
    D3DXSEMANTIC semantics[D3DX_MAX_INPUT_SEMANTICS];
    UINT count = 0;
    if (FAILED(D3DXGetShaderInputSemantics(function, bytes, semantics, &count))) return;
    if (count > D3DX_MAX_INPUT_SEMANTICS) count = D3DX_MAX_INPUT_SEMANTICS;
    // Only as many semantics as there are declared streams are paired. Surplus semantics are
    // dropped, and streams beyond the last semantic keep their zero entry.
    const uint32_t n = count < m_inputCount ? count : m_inputCount;
    bool assigned[D3DX_MAX_INPUT_SEMANTICS] = {};
    auto entry = [](const D3DXSEMANTIC& semantic) { return (semantic.UsageIndex & 0xFFFFu) << 16 | semantic.Usage; };
    // Example: the streams are position, then texture coordinate, and the code reads TEXCOORD0,
    // then POSITION. At j = 0 the types differ; i = 1 has the stream that TEXCOORD0 fits and the
    // semantic that stream 0 wants, so input 0 gets POSITION and input 1 TEXCOORD0. Both are
    // marked, and j = 1 is skipped.
    for (uint32_t j = 0; j < n; ++j) {
        if (assigned[j]) continue;
        const PRenderDataType* wanted = code->stream(j)->renderType;
        const PRenderDataType* offered = usageRenderType(semantics[j].Usage);
        bool swapped = false;
        if (offered != wanted) {
            for (uint32_t i = 0; i < n && !swapped; ++i) {
                // Each pass of the outer loop ends with j assigned, so everything before j is
                // already taken and the search from 0 can only find later entries.
                if (i == j || assigned[i]) continue;
                if (code->stream(i)->renderType == offered && usageRenderType(semantics[i].Usage) == wanted) {
                    m_inputs[i] = entry(semantics[j]);
                    m_inputs[j] = entry(semantics[i]);
                    assigned[i] = assigned[j] = true;
                    swapped = true;
                }
            }
        }
        // No single exchange suits both sides, so the semantic stays with the stream of its own
        // position even though the types differ.
        if (!swapped) {
            m_inputs[j] = entry(semantics[j]);
            assigned[j] = true;
        }
    }
}

// ---- parameter setters -------------------------------------------------------------------------------

PResult PCoreD3DCgBinding::setMatrixParameter(uint32_t parameter, PRenderInterface* renderInterface,
                                              const PMatrix4& matrix)
{
    // A parameter the program does not have has no registers to write.
    if (!hasRegister(parameter)) return P_OK;
    // The cast is unchecked: renderInterface has to be the Direct3D one. The same holds for the
    // other setters.
    writeRows(static_cast<PCoreD3DRenderInterface*>(renderInterface), registerBase(parameter), rowCount(parameter),
              matrix);
    return P_OK;
}

PResult PCoreD3DCgBinding::setVectorParameter(uint32_t parameter, PRenderInterface* renderInterface,
                                              const PVector4& vector)
{
    if (!hasRegister(parameter)) return P_OK;
    writeVector(static_cast<PCoreD3DRenderInterface*>(renderInterface), registerBase(parameter), vector);
    return P_OK;
}

PResult PCoreD3DCgBinding::setMatrixArrayElement(uint32_t parameter, uint32_t element,
                                                 PRenderInterface* renderInterface, const PMatrix4& matrix)
{
    if (!hasRegister(parameter)) return P_OK;
    const uint32_t rows = rowCount(parameter);
    // Elements lie one after another, each taking as many registers as the matrix has rows: with
    // base 10 and 3 rows, element 2 starts at 16. The element is not compared with the array's
    // length, so the caller must stay within it.
    writeRows(static_cast<PCoreD3DRenderInterface*>(renderInterface), registerBase(parameter) + element * rows, rows,
              matrix);
    return P_OK;
}

PResult PCoreD3DCgBinding::setVectorArrayElement(uint32_t parameter, uint32_t element,
                                                 PRenderInterface* renderInterface, const PVector4& vector)
{
    if (!hasRegister(parameter)) return P_OK;
    // A vector takes one register, so the element number is itself the offset.
    writeVector(static_cast<PCoreD3DRenderInterface*>(renderInterface), registerBase(parameter) + element, vector);
    return P_OK;
}

// The matrix is stored column after column, with row r, column c at m[c * 4 + r], so the rows have
// to be gathered: row 1 is m[1], m[5], m[9], m[13]. At most four rows are sent, and only the ones
// filled here, as the rest of values is not initialised.
void PCoreD3DCgBinding::writeRows(PCoreD3DRenderInterface* renderInterface, uint32_t base, uint32_t rows,
                                  const PMatrix4& matrix)
{
    if (!renderInterface) return;
    float values[16];
    for (uint32_t r = 0; r < rows && r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) values[r * 4 + c] = matrix.m[c * 4 + r];
    writeConstants(renderInterface, base, rows < 4 ? rows : 4, values);
}

// The storage order already is column after column, so the floats go out as they are and each
// register receives one column. The program sees the transpose of what writeRows would send; with
// rows = 3 the first three columns, m[0] to m[11], are written.
void PCoreD3DCgBinding::writeColumns(PCoreD3DRenderInterface* renderInterface, uint32_t base, uint32_t rows,
                                     const PMatrix4& matrix)
{
    if (!renderInterface) return;
    writeConstants(renderInterface, base, rows < 4 ? rows : 4, matrix.m);
}

void PCoreD3DCgBinding::writeVector(PCoreD3DRenderInterface* renderInterface, uint32_t base, const PVector4& vector)
{
    if (!renderInterface) return;
    const float values[4] = {vector.x, vector.y, vector.z, vector.w};
    writeConstants(renderInterface, base, 1, values);
}

// ---- vertex and pixel bindings --------------------------------------------------------------------------

PCoreD3DCgVertexBinding::~PCoreD3DCgVertexBinding() { releaseAndClear(shader); }
// The binding holds its own reference to the device shader and gives it up here, before the base
// destructor deals with the Cg program and the tables.
PCoreD3DCgPixelBinding::~PCoreD3DCgPixelBinding() { releaseAndClear(shader); }

namespace {

// The byte code of the record made into a device shader by `create`. A shader the device refuses
// leaves the binding without one: that is a failure, not a stage quietly missing from every draw.
template <typename Create>
PResult makeDeviceShader(PCoreD3DCgBinding* binding, IDirect3DDevice9* device, CGcontext context,
                         const PShaderProgramCode* code, Create create)
{
    const DWORD* function = nullptr;
    ID3DXBuffer* buffer = nullptr;
    PResult result = deviceFunction(binding, context, code, &function, &buffer);
    // A null function means a code type with nothing to create, which succeeds without a shader
    // and needs no device. With byte code present, a missing device or a refusal is an error.
    if (result == P_OK && function && (!device || !create(function))) result = P_ERR_SYSTEM;
    // Released on every path, but not before create has read the byte code, which may lie in this
    // buffer.
    releaseAndClear(buffer);
    return result;
}

}  // namespace

// Stores the new shader straight into the member without releasing an earlier one, so it is meant
// to be called once for each binding.
PResult PCoreD3DCgVertexBinding::createDeviceShader(IDirect3DDevice9* device, CGcontext context,
                                                    const PShaderProgramCode* code)
{
    return makeDeviceShader(this, device, context, code, [&](const DWORD* function) {
        return SUCCEEDED(device->CreateVertexShader(function, &shader)) && shader;
    });
}

PResult PCoreD3DCgPixelBinding::createDeviceShader(IDirect3DDevice9* device, CGcontext context,
                                                   const PShaderProgramCode* code)
{
    return makeDeviceShader(this, device, context, code, [&](const DWORD* function) {
        return SUCCEEDED(device->CreatePixelShader(function, &shader)) && shader;
    });
}

// first and count are in registers, so values must hold count x 4 floats. The interface is used
// without a null test because writeRows, writeColumns and writeVector have already made one.
void PCoreD3DCgVertexBinding::writeConstants(PCoreD3DRenderInterface* renderInterface, uint32_t first, uint32_t count,
                                             const float* values)
{
    renderInterface->stateCache().writeVertexConstants(first, count, values);
}

void PCoreD3DCgPixelBinding::writeConstants(PCoreD3DRenderInterface* renderInterface, uint32_t first, uint32_t count,
                                            const float* values)
{
    renderInterface->stateCache().writePixelConstants(first, count, values);
}

// ---- making bindings --------------------------------------------------------------------------------------

PCoreD3DCgBinding* createProgramBinding(PCoreD3DRenderInterface* renderInterface, PShaderProgramCode* code,
                                        PResult* result)
{
    // The caller may pass a null result; the code then goes to a local, so the steps below can
    // always use out.
    PResult ignored;
    PResult& out = result ? *result : ignored;
    if (!renderInterface || !code) {
        out = P_ERR_NULL_POINTER;
        return nullptr;
    }
    PCoreD3DCgBinding* binding = nullptr;
    if (code->profileType() == VERTEX_PROFILE_TYPE)
        binding = new (std::nothrow) PCoreD3DCgVertexBinding(renderInterface->identity());
    else
        binding = new (std::nothrow) PCoreD3DCgPixelBinding(renderInterface->identity());
    if (!binding) {
        out = P_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    out = binding->createDeviceShader(renderInterface->device(), static_cast<CGcontext>(renderInterface->cgContext()),
                                      code);
    // Each step runs only if the one before it succeeded, so out keeps the first error. Listing
    // comes last, so the record is not offered a binding without its tables.
    if (out == P_OK) out = binding->buildBindingTables(code);
    if (out == P_OK) out = code->addBinding(binding);
    if (out != P_OK) {
        // Until addBinding succeeds the binding belongs to this function, so any failure deletes
        // it here.
        delete binding;
        return nullptr;
    }
    return binding;
}

PCoreD3DCgBinding* getProgramBinding(PCoreD3DRenderInterface* renderInterface, PShaderProgramCode* code)
{
    if (!renderInterface || !code) return nullptr;
    // One binding is kept per record and interface. The cast relies on whatever is listed under a
    // Direct3D interface's identity having been made by createProgramBinding.
    if (PShaderProgramCodeBinding* listed = code->findBinding(renderInterface->identity()))
        return static_cast<PCoreD3DCgBinding*>(listed);
    // The error code is dropped and null is all the caller sees. A failure is not remembered
    // either, so the next call compiles and tries again from the start.
    return createProgramBinding(renderInterface, code, nullptr);
}

} // namespace ZEMA
