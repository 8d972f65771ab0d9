// Program bindings: one code record of a shader program made ready for one Direct3D render
// interface. A binding owns the device shader made from the code, the register (or sampler) each
// declared parameter of the code occupies and the vertex input (usage and usage index) each
// declared stream reads. Bindings are made on demand and live in the code record's binding list.
//
// While a pass draws, its vertex and pixel bindings upload the shader instance's values, the values
// computed per draw and the values of parameter sources, all through the interface's constant
// caches.
//
// Register uploads: matrices are column-major (PMatrix4). "By rows" writes row k into register
// base + k, "by columns" column k; as many registers as the parameter's row count.
#pragma once

#include <Cg/cg.h>

#include <cstdint>

#include "d3d9.h"
#include "engine/core/PMatrix4.h"
#include "engine/materials/PShaderProgram.h"

namespace ZEMA {

class PCoreD3DRenderInterface;
class PCoreD3DShaderContext;
class PRenderInstance;
class PShaderInstance;

// For each declared parameter (or stream) of a code record, the index of the shader group's
// definition it takes its value (or data) from; negative for none.
struct PCoreD3DIndexMap {
    uint32_t count = 0;
    int32_t* entries = nullptr;

    int32_t at(uint32_t index) const { return index < count ? entries[index] : -1; }
};

// Intermediate base of the bindings of Cg-capable back ends.
class PCgBinding : public PShaderProgramCodeBinding {
public:
    using PShaderProgramCodeBinding::PShaderProgramCodeBinding;
};

// The Direct3D 9 binding of every code type (Cg and HLSL alike).
class PCoreD3DCgBinding : public PCgBinding {
public:
    explicit PCoreD3DCgBinding(uint32_t interfaceIdentity);
    ~PCoreD3DCgBinding() override;

    PResult setMatrixParameter(uint32_t parameter, PRenderInterface* renderInterface, const PMatrix4& matrix) override;
    PResult setVectorParameter(uint32_t parameter, PRenderInterface* renderInterface, const PVector4& vector) override;
    PResult setMatrixArrayElement(uint32_t parameter, uint32_t element, PRenderInterface* renderInterface,
                                  const PMatrix4& matrix) override;
    PResult setVectorArrayElement(uint32_t parameter, uint32_t element, PRenderInterface* renderInterface,
                                  const PVector4& vector) override;
    virtual PResult spareOperation() { return P_OK; }
    // Makes the device shader from the record. 9 when the code does not compile, assemble or make a
    // shader; 0 with no shader for a code type that has none.
    virtual PResult createDeviceShader(IDirect3DDevice9* device, CGcontext context, const PShaderProgramCode* code) = 0;
    virtual bool isVertexBinding() const = 0;
    virtual bool hasShader() const = 0;

    // Fills the input and register tables for the record's declarations. 13 without memory, 19 for
    // an HLSL parameter name that matches no constant.
    PResult buildBindingTables(const PShaderProgramCode* code);

    // ---- tables --------------------------------------------------------------------------------------
    uint32_t inputCount() const { return m_inputCount; }
    uint32_t parameterCount() const { return m_parameterCount; }
    // Usage index << 16 | declaration usage.
    uint32_t inputEntry(uint32_t stream) const { return stream < m_inputCount ? m_inputs[stream] : 0; }
    const uint8_t* inputUsages() const { return m_usages; }
    const uint8_t* inputUsageIndexes() const { return m_usageIndexes; }
    // Register (or sampler) index | row count << 30, where row count 0 means 4.
    uint32_t registerEntry(uint32_t parameter) const
    {
        return parameter < m_parameterCount ? m_registers[parameter] : 0;
    }
    // Whether the parameter has a register at all (parameters the program does not have have none).
    bool hasRegister(uint32_t parameter) const { return parameter < m_parameterCount && m_mapped[parameter]; }
    uint32_t registerBase(uint32_t parameter) const { return registerEntry(parameter) & 0x3FFFFFFFu; }
    uint32_t rowCount(uint32_t parameter) const
    {
        const uint32_t rows = registerEntry(parameter) >> 30;
        return rows ? rows : 4;
    }

    // ---- uploads -------------------------------------------------------------------------------------
    // Per pass and shader instance: literal values, textures, explicit lights, camera, viewport and
    // screen values, per-instance parameter sources. False at once when the Cg runtime reports an
    // error.
    bool bindInstanceValues(PCoreD3DShaderContext* context, const PShaderProgramCode* code, PShaderInstance* instance,
                            const PCoreD3DIndexMap& map);
    // Per draw: matrices, lights of the drawn node's light set, eye, bone count, per-draw parameter
    // sources. False without a map, declarations or drawn node, or when the Cg runtime reports an
    // error once everything is uploaded.
    bool bindDrawValues(PCoreD3DShaderContext* context, const PShaderProgramCode* code, PRenderInstance* instance,
                        const PCoreD3DIndexMap& map);
    // The samplers of the texture parameters lose their pending textures.
    bool unbindTextureParameters(PCoreD3DShaderContext* context, const PShaderProgramCode* code,
                                 const PCoreD3DIndexMap& map);

    CGprogram cgProgram = nullptr;   // the compiled Cg program of Cg code; none for HLSL

protected:
    virtual void writeConstants(PCoreD3DRenderInterface* renderInterface, uint32_t first, uint32_t count,
                                const float* values) = 0;

private:
    void writeRows(PCoreD3DRenderInterface* renderInterface, uint32_t base, uint32_t rows, const PMatrix4& matrix);
    void writeColumns(PCoreD3DRenderInterface* renderInterface, uint32_t base, uint32_t rows, const PMatrix4& matrix);
    void writeVector(PCoreD3DRenderInterface* renderInterface, uint32_t base, const PVector4& vector);
    void writeScalar(PCoreD3DRenderInterface* renderInterface, uint32_t base, float value);
    void pairInputs(const PShaderProgramCode* code, const DWORD* function, uint32_t bytes);
    void freeTables();

    uint32_t m_inputCount = 0;
    uint32_t m_parameterCount = 0;
    uint32_t* m_inputs = nullptr;      // one allocation: inputs, registers, usages, usage indexes,
    uint32_t* m_registers = nullptr;   // mapped flags
    uint8_t* m_usages = nullptr;
    uint8_t* m_usageIndexes = nullptr;
    uint8_t* m_mapped = nullptr;
};

class PCoreD3DCgVertexBinding : public PCoreD3DCgBinding {
public:
    using PCoreD3DCgBinding::PCoreD3DCgBinding;
    ~PCoreD3DCgVertexBinding() override;
    PResult createDeviceShader(IDirect3DDevice9* device, CGcontext context, const PShaderProgramCode* code) override;
    bool isVertexBinding() const override { return true; }
    bool hasShader() const override { return shader != nullptr; }

    IDirect3DVertexShader9* shader = nullptr;

protected:
    void writeConstants(PCoreD3DRenderInterface* renderInterface, uint32_t first, uint32_t count,
                        const float* values) override;
};

class PCoreD3DCgPixelBinding : public PCoreD3DCgBinding {
public:
    using PCoreD3DCgBinding::PCoreD3DCgBinding;
    ~PCoreD3DCgPixelBinding() override;
    PResult createDeviceShader(IDirect3DDevice9* device, CGcontext context, const PShaderProgramCode* code) override;
    bool isVertexBinding() const override { return false; }
    bool hasShader() const override { return shader != nullptr; }

    IDirect3DPixelShader9* shader = nullptr;

protected:
    void writeConstants(PCoreD3DRenderInterface* renderInterface, uint32_t first, uint32_t count,
                        const float* values) override;
};

// Makes the record's binding for the interface: a vertex binding for vertex code (profile type 1),
// else a pixel binding, with its device shader and tables, entered in the record's binding list.
// Null with *result (13 without memory, the compilers' 9 or 1, 19 for an unresolved HLSL name, 5
// when the record has a binding for the interface already); nothing is left behind then.
PCoreD3DCgBinding* createProgramBinding(PCoreD3DRenderInterface* renderInterface, PShaderProgramCode* code,
                                        PResult* result);
// The record's binding for the interface, made when missing; null when it cannot be made.
PCoreD3DCgBinding* getProgramBinding(PCoreD3DRenderInterface* renderInterface, PShaderProgramCode* code);

// After a draw: the device streams the code's inputs were bound to are given back. False when the
// Cg runtime reports an error.
bool unbindInputs(PCoreD3DShaderContext* context, PRenderInstance* instance, const PShaderProgramCode* code,
                  const PCoreD3DIndexMap& inputMap);

// The depth remap B (clip depth -w..w to 0..w) and the flip F (y negated while a texture target is
// bound, identity otherwise).
const PMatrix4& depthRemapMatrix();
PMatrix4 targetFlipMatrix(const PCoreD3DRenderInterface* renderInterface);

} // namespace ZEMA
