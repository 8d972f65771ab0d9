// The compiled shader of the Direct3D 9 back end: one per shader group, kept as the group's child.
// It holds one pass per group pass with the pass's render states translated to Direct3D values,
// the program code each stage uses and the maps that connect the code's inputs and parameters to
// the group's stream and parameter definitions. Passes are rebuilt whenever the group's passes
// change.
//
// A shader context carries the state of one shader draw; only one exists at a time.
//
// Program code is taken by code type in this order: "HLSLProgram" (byte code), "HLSLSource" (HLSL
// text), "CgSource" (Cg text).
#pragma once

#include <cstdint>

#include "PCoreD3DProgramBinding.h"
#include "PCoreD3DStateCache.h"
#include "PUtilityCoreD3D.h"
#include "engine/materials/PShader.h"
#include "engine/renderdata/PRenderInterface.h"

namespace ZEMA {

class PCoreD3DRenderInterface;
class PShaderGroup;
class PShaderPass;

namespace Attr {
extern int32_t D3DSHADER_passCount;
}

class PCoreD3DShaderPass : public PMemoryBase {
public:
    PCoreD3DShaderPass() = default;
    virtual ~PCoreD3DShaderPass();
    PCoreD3DShaderPass(const PCoreD3DShaderPass&) = delete;
    PCoreD3DShaderPass& operator=(const PCoreD3DShaderPass&) = delete;

    virtual PShaderProgramCode* passVertexCode() const { return vertexCode; }
    virtual PShaderProgramCode* passPixelCode() const { return pixelCode; }

    // The code whose inputs the pass reads: the vertex code, else the pixel code.
    PShaderProgramCode* inputCode() const { return vertexCode ? vertexCode : pixelCode; }
    // Empties the three maps.
    void clearMaps();
    // Copies state, code and maps of another pass. 13 without memory.
    PResult copyFrom(const PCoreD3DShaderPass& other);

    PShaderPass* groupPass = nullptr;
    PShaderProgramCode* vertexCode = nullptr;
    PShaderProgramCode* pixelCode = nullptr;
    PCoreD3DIndexMap inputMap;
    PCoreD3DIndexMap vertexParameterMap;
    PCoreD3DIndexMap pixelParameterMap;
    uint32_t stateMask = 0;
    PCoreD3DPassState passState;
    PShaderProgramCode* invertedVertexCode = nullptr;
};

class PCoreD3DShader : public PShader {
    ZEMA_DECLARE_TYPE()
public:
    PCoreD3DShader(PDatabase* database, const char* name);
    ~PCoreD3DShader() override;

    // "passCount" (required, else 6) sizes the passes; the "SHADER" part; then one "D3DPASS" element
    // holding a "D3DSTATE" element per pass (else 6). The passes are rebuilt from the group on first
    // use.
    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    // The object and shader parts, then pass by pass the states, code and maps; 3 when the clone has
    // fewer passes.
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    // After loading: 22 for the first pass whose maps no longer fit its code's declarations.
    PResult onLinksResolved() override;

    PResult setStreamCount(uint32_t count) override;
    PResult setParameterCount(uint32_t count) override;
    // Makes the bindings of every pass's vertex and pixel code for a Direct3D interface; the first
    // error.
    PResult prepareBindings(PRenderInterface* renderInterface) override;
    PResult releaseBindings(PRenderInterface* renderInterface) override;

    uint32_t beginShader(PShaderContext* context, uint32_t drawNumber) override;
    // False while a pass is active, for an index out of range, or when no program of the pass can be
    // bound (nothing of the pass stays active then).
    bool beginPass(PShaderContext* context, uint32_t pass) override;
    void bindShaderInstance(PShaderContext* context, PShaderInstance* instance) override;
    bool bindAutomaticParameters(PShaderContext* context, PRenderInstance* instance) override;
    bool bindRenderInstance(PShaderContext* context, PRenderInstance* instance) override;
    bool unbindRenderInstance(PShaderContext* context, PRenderInstance* instance) override;
    bool isPassActive(PShaderContext* context, PRenderInstance* instance) override;
    void finishShaderInstance(PShaderContext* context, PShaderInstance* instance) override;
    void endPass(PShaderContext* context, uint32_t pass) override;
    void endShader(PShaderContext* context) override;

    // Brings the passes up to date with the group when its passes changed since the last time.
    void update(PShaderGroup* group);
    // Resizes the pass array (new passes get default states; cut passes lose their maps and stay
    // as spare storage). 13 without memory.
    PResult setPassCount(uint32_t count);

    uint32_t passCount() const { return m_passCount; }
    PCoreD3DShaderPass* pass(uint32_t index) const { return index < m_passCount ? m_passes[index] : nullptr; }
    uint32_t translatedRevision() const { return m_translatedRevision; }

    static constexpr uint32_t NOT_TRANSLATED = 0xFFFFFFFFu;

private:
    void translatePass(PCoreD3DShaderPass& pass, PShaderGroup* group, PShaderPass* groupPass);

    uint32_t m_translatedRevision = NOT_TRANSLATED;
    uint32_t m_passCount = 0;
    uint32_t m_passCapacity = 0;
    PCoreD3DShaderPass** m_passes = nullptr;
};

class PCoreD3DShaderContext : public PShaderContext {
public:
    PCoreD3DShaderContext(PCoreD3DRenderInterface* renderInterface, PCameraNode* renderContext, uint32_t passMask);

    PCoreD3DRenderInterface* device() const { return m_device; }

    PCoreD3DShader* shader = nullptr;
    PCoreD3DShaderPass* pass = nullptr;
    int32_t passIndex = -1;
    PCoreD3DCgBinding* vertexBinding = nullptr;
    PCoreD3DCgBinding* pixelBinding = nullptr;
    PShaderProgramCode* vertexCode = nullptr;   // the code of the vertex binding (plain or inverted)

private:
    PCoreD3DRenderInterface* m_device;
};

// The first program code of the program by code-type preference, or null.
PShaderProgramCode* findPreferredCode(const PShaderProgram* program);

// The group's compiled shader for this back end (made and added to the group when it has none),
// brought up to date with the group; null when it cannot be made.
PCoreD3DShader* createCoreD3DShader(PShaderGroup* group);
// The one shader context (none while another lives) and its destruction, which gives the states
// the last pass changed back to what the application asked for.
PCoreD3DShaderContext* createCoreD3DShaderContext(PCoreD3DRenderInterface* renderInterface, PCameraNode* renderContext,
                                                  uint32_t passMask);
bool destroyCoreD3DShaderContext(PCoreD3DRenderInterface* renderInterface, PShaderContext* context);

// Enters the compiled-shader class's size, the code handlers and the shader side of the render
// interface (the back end's utility does this at engine start-up), and takes them out again.
PResult startShaderBackEnd();
void stopShaderBackEnd();
// The part of the back end's utility that does this; it enters itself at static initialisation,
// and naming it keeps it in a program.
PUtilityCoreD3D::Part* shaderBackEndPart();

} // namespace ZEMA
