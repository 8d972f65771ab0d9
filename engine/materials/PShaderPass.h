// One pass of a shader group: the vertex and fragment program it runs, the fixed-function render
// states it sets (the state-present bits say which; the back end applies only those) and the
// render targets it draws into. Every setter advances the owning group's pass-change counter, which
// back ends compare to notice changed pass states.
#pragma once

#include <cstdint>

#include "engine/core/PMemory.h"
#include "engine/core/PResult.h"
#include "engine/renderdata/PRenderInterface.h"
#include "PShaderPassStates.h"

namespace ZEMA {

class PObject;
class PParser;
class PLinkHandler;
class PShaderGroup;
class PShaderProgram;
class PTexture;

class PShaderPass : public PMemoryBase {
public:
    struct RenderTarget {
        PTexture* texture = nullptr;
        uint32_t face = 0;
        uint32_t mip = 0;
    };

    explicit PShaderPass(PShaderGroup* owner = nullptr);
    PShaderPass(const PShaderPass&) = delete;
    PShaderPass& operator=(const PShaderPass&) = delete;

    // Colour and alpha factors both set; state bit P_PASS_STATE_BLEND.
    PResult setBlend(bool enable, uint32_t source, uint32_t destination);
    PResult setBlendSeparate(bool enable, uint32_t sourceColour, uint32_t destinationColour, uint32_t sourceAlpha,
                             uint32_t destinationAlpha);
    PResult setDepthTest(bool enable, uint32_t function);
    PResult setDepthWrite(bool enable);
    // Stencil mode "STENCILTEST" when enabled (else "NONE"); the front values are copied to the back.
    PResult setStencil(bool enable, uint32_t function, uint32_t reference, uint32_t mask, uint32_t failOp,
                       uint32_t depthFailOp, uint32_t passOp, uint32_t writeMask);
    // Link the program through the handler (null: the default resolver); null unlinks.
    PResult setVertexProgram(PShaderProgram* program, PLinkHandler* handler = nullptr);
    PResult setFragmentProgram(PShaderProgram* program, PLinkHandler* handler = nullptr);
    // Links the texture into target slot 0..4 (5 for another slot); on success stores face and mip
    // and marks the slot in renderTargetMask.
    PResult setRenderTarget(uint32_t slot, PTexture* texture, uint32_t face, uint32_t mip,
                            PLinkHandler* handler = nullptr);

    // The "SHADERGROUPPASS" element the parser is on; leaves the parser after it. 6 when
    // "renderTargetMask" or "clearMask" is missing, the target mask names a slot above 4, or a
    // "RENDERTARGET" child is missing.
    PResult read(PParser* parser);
    PResult write(PParser* parser) const;
    // Every field of `source`; program and target links re-made through the handler.
    PResult copyFrom(const PShaderPass& source, PLinkHandler* handler);
    // Clears the program and render-target links.
    void releaseLinks();

    PShaderGroup* owner() const { return m_owner; }
    PShaderProgram* vertexProgram() const { return m_vertexProgram; }
    PShaderProgram* fragmentProgram() const { return m_fragmentProgram; }
    const RenderTarget& renderTarget(uint32_t slot) const { return m_renderTargets[slot]; }

    uint32_t passConfigMask = 1;
    uint32_t statePresent = 0;
    bool blendEnable = false;
    uint32_t blendSourceColor = P_BLEND_SRC_ALPHA;
    uint32_t blendDestColor = P_BLEND_ONE_MINUS_SRC_ALPHA;
    uint32_t blendSourceAlpha = P_BLEND_SRC_ALPHA;
    uint32_t blendDestAlpha = P_BLEND_ONE_MINUS_SRC_ALPHA;
    float blendColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t blendEquationColor = P_BLEND_EQUATION_ADD;
    uint32_t blendEquationAlpha = P_BLEND_EQUATION_ADD;
    bool alphaTestEnable = false;
    uint32_t alphaTestFunc = P_COMPARE_ALWAYS;
    float alphaTestRef = 0.0f;
    bool alphaToDitherEnable = false;
    uint32_t alphaToDitherLevel = 1;
    bool depthTestEnable = false;
    uint32_t depthTestFunc = P_COMPARE_LESS;
    bool depthMaskEnable = true;
    uint32_t cullFaceType = P_CULL_NONE;
    uint32_t polyFillType = P_FILL_SOLID;
    bool polyOffsetEnable = false;
    float polyOffsetFactor = 0.0f;
    float polyOffsetUnits = 0.0f;
    uint8_t colorMask[4] = {1, 1, 1, 1};
    uint32_t stencilMode = P_STENCIL_MODE_NONE;
    PStencilFace stencil[2];   // front, back
    float pointSize = 1.0f;
    uint32_t pointTexCoordMask = 0;
    uint32_t renderTargetMask = 0;
    uint32_t clearMask = 0;
    bool normalizeEnable = false;
    float lineWidth = 1.0f;

private:
    friend class PShaderGroup;
    void changed();
    PObject* linkOwner() const;
    PResult linkProgram(PShaderProgram** field, PShaderProgram* program, PLinkHandler* handler);

    PShaderGroup* m_owner;
    PShaderProgram* m_vertexProgram = nullptr;
    PShaderProgram* m_fragmentProgram = nullptr;
    RenderTarget m_renderTargets[P_PASS_RENDER_TARGET_COUNT];
};

} // namespace ZEMA
