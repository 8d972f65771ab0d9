// The engine side of a compiled shader: the object a render interface makes for one shader group
// (PRenderInterface::createShader) and keeps in the group's compiled-shader list, and the calls the
// scene renderer makes on it for every draw (PShaderInterface). The back end derives its shader
// from PShader and implements the abstract operations.
#pragma once

#include <cstdint>

#include "engine/core/PObject.h"

namespace ZEMA {

class PShaderContext;
class PShaderGroup;
class PShaderInstance;
class PRenderInstance;
class PRenderInterface;

namespace Attr {
extern int32_t SHADER_streamCount, SHADER_parameterCount;
}

class PShaderInterface {
public:
    virtual ~PShaderInterface() = default;
    // The number of passes of this draw.
    virtual uint32_t beginShader(PShaderContext* context, uint32_t drawNumber) = 0;
    virtual bool isPassEnabled(PShaderContext* context, uint32_t pass) = 0;
    virtual bool beginPass(PShaderContext* context, uint32_t pass) = 0;
    virtual void bindShaderInstance(PShaderContext* context, PShaderInstance* instance) = 0;
    // False skips the rest of the draw.
    virtual bool bindAutomaticParameters(PShaderContext* context, PRenderInstance* instance) = 0;
    virtual bool bindRenderInstance(PShaderContext* context, PRenderInstance* instance) = 0;
    virtual bool unbindRenderInstance(PShaderContext* context, PRenderInstance* instance) = 0;
    virtual bool isPassActive(PShaderContext* context, PRenderInstance* instance) = 0;
    virtual void finishShaderInstance(PShaderContext* context, PShaderInstance* instance) = 0;
    virtual void endPass(PShaderContext* context, uint32_t pass) = 0;
    virtual void endShader(PShaderContext* context) = 0;
};

class PShader : public PObject, public PShaderInterface {
    ZEMA_DECLARE_TYPE()
public:
    // Most streams or parameters a scene file may give a shader or an instance: their storage is
    // made from the count before anything backs it.
    static constexpr uint32_t MAXIMUM_FILE_COUNT = 65536;

    PShader(PDatabase* database, const char* name);
    ~PShader() override;

    // "streamCount" and "parameterCount" (both required, else 6) through the count setters, then
    // the object part.
    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    virtual PResult setStreamCount(uint32_t count) = 0;
    virtual PResult setParameterCount(uint32_t count) = 0;
    // Back-end operations per render interface.
    virtual PResult prepareBindings(PRenderInterface* renderInterface) = 0;
    virtual PResult releaseBindings(PRenderInterface* renderInterface) = 0;

    // True when the shader has a group, the pass exists and the context's pass-selection mask
    // shares a bit with the pass's configuration mask.
    bool isPassEnabled(PShaderContext* context, uint32_t pass) override;

    // Attaches the shader to its group (5 when the group is owned by this shader, directly or
    // further up, or lies in another database) and takes the group's counts; null detaches.
    PResult setShaderGroup(PShaderGroup* group);
    PShaderGroup* shaderGroup() const;

    uint32_t streamCount() const { return m_streamCount; }
    uint32_t parameterCount() const { return m_parameterCount; }
    // The next shader of the group's compiled-shader list.
    PShader* nextCompiledShader = nullptr;

protected:
    uint32_t m_streamCount = 0;
    uint32_t m_parameterCount = 0;
};

} // namespace ZEMA
