// Shader instances: one use of a shader group, holding its own values for the parameters it
// overrides (the rest fall back to the group's defaults) and the render sort key by which the
// renderer orders draws.
#pragma once

#include <cstdint>

#include "engine/core/PObject.h"
#include "PShaderParameter.h"

namespace ZEMA {

class PShaderGroup;

namespace Attr {
extern int32_t SHADERINSTANCE_shaderGroup, SHADERINSTANCE_parameterCount, SHADERINSTANCE_parameterSavedCount,
    SHADERINSTANCE_renderSortPriority;
}

class PShaderInstance : public PObject, public PShaderParameterGroup {
    ZEMA_DECLARE_TYPE()
public:
    PShaderInstance(PDatabase* database, const char* name);
    ~PShaderInstance() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;
    // After loading: 22 when the values no longer match the group; then the sort key is computed.
    PResult onLinksResolved() override;

    // The linked group's definition (null without a group).
    const PShaderParameterDefinition* getParameterDefinition(uint32_t index) const override;

    // Once only (23 afterwards): links the group, takes its default priority as sort key and sizes
    // the values to its parameter count.
    PResult setShaderGroup(PShaderGroup* group, PLinkHandler* handler = nullptr);
    PShaderGroup* getShaderGroup() const { return m_group; }

    // The group's top four priority bits and, in bits 12 to 31, a hash of the textures this
    // instance binds itself (name and database name of each).
    uint32_t computeSortKey();
    uint32_t renderSortKey() const { return m_renderSortKey; }

    // Binds a texture to a parameter unless it holds that texture already, then recomputes the
    // sort key.
    PResult setTextureParameterByIndex(PTexture* texture, uint32_t index);

    // 22 when the parameter count differs from the group's, a value's kind differs from its
    // definition's, or its format has fewer components; else the sort key is recomputed.
    PResult validate();

private:
    PShaderGroup* m_group = nullptr;
    uint32_t m_renderSortKey = 0;
};

} // namespace ZEMA
