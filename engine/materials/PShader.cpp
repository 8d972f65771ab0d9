/*
 * Ties a compiled shader to the shader group that owns it. The group is not stored in a field: it
 * is the object's owner, whose type is checked whenever the group is asked for. Loading, cloning
 * and attaching all pass their counts through the abstract setters, so the derived shader can size
 * its storage in one place. Attaching does not enter the shader in the group's list; the caller
 * does that with addCompiledShader.
 */
#include "PShader.h"

#include "engine/core/PParser.h"
#include "engine/renderdata/PRenderInterface.h"
#include "PShaderGroup.h"

namespace ZEMA {

namespace Attr {
int32_t SHADER_streamCount, SHADER_parameterCount;
}

namespace {
const PAttributeDefinition s_shaderAttributes[] = {
    {"streamCount", &Attr::SHADER_streamCount, P_ATTR_INT},
    {"parameterCount", &Attr::SHADER_parameterCount, P_ATTR_INT},
};
} // namespace

ZEMA_DEFINE_TYPE(PShader, "SHADER", nullptr, PObject, s_shaderAttributes);

PShader::PShader(PDatabase* database, const char* name) : PObject(database, name) {}

PShader::~PShader()
{
    // The group's list holds plain pointers, so a dying shader must take itself out. When the
    // group deletes its own shaders it clears the owner first, and this finds no group.
    if (PShaderGroup* group = shaderGroup())
        group->removeCompiledShader(this);
}

PResult PShader::read(PParser* parser)
{
    int32_t streams = 0, parameters = 0;
    // The sign tests come before the casts, since a negative count would turn into a huge unsigned
    // one. 65536 is still accepted, 65537 is not.
    if (!parser->getAttribute(Attr::SHADER_streamCount, &streams) ||
        !parser->getAttribute(Attr::SHADER_parameterCount, &parameters) || streams < 0 || parameters < 0 ||
        static_cast<uint32_t>(streams) > MAXIMUM_FILE_COUNT || static_cast<uint32_t>(parameters) > MAXIMUM_FILE_COUNT)
        return P_ERR_CORRUPT_DATA;
    PResult result = setStreamCount(static_cast<uint32_t>(streams));
    if (result == P_OK)
        result = setParameterCount(static_cast<uint32_t>(parameters));
    return result == P_OK ? PObject::read(parser) : result;
}

PResult PShader::write(PParser* parser)
{
    int32_t streams = static_cast<int32_t>(m_streamCount), parameters = static_cast<int32_t>(m_parameterCount);
    PResult result = parser->writeAttribute(Attr::SHADER_streamCount, P_ATTR_INT, &streams);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::SHADER_parameterCount, P_ATTR_INT, &parameters);
    return result == P_OK ? PObject::write(parser) : result;
}

PResult PShader::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    auto* clone = static_cast<PShader*>(target);
    if (result == P_OK)
        result = clone->setStreamCount(m_streamCount);
    if (result == P_OK)
        result = clone->setParameterCount(m_parameterCount);
    return result;
}

bool PShader::isPassEnabled(PShaderContext* context, uint32_t pass)
{
    const PShaderGroup* group = shaderGroup();
    const PShaderPass* groupPass = group ? group->getPass(pass) : nullptr;
    // With a context mask of 6 and a pass mask of 4 the shared bit 4 enables the pass; a pass mask
    // of 0 never does.
    return groupPass && context && (context->passMask() & groupPass->passConfigMask) != 0;
}

PShaderGroup* PShader::shaderGroup() const
{
    PObject* owner = getOwner();
    return owner && owner->isA(&PShaderGroup::s_typeRecord) ? static_cast<PShaderGroup*>(owner) : nullptr;
}

PResult PShader::setShaderGroup(PShaderGroup* group)
{
    if (!group)
        return setOwner(nullptr);
    // The walk starts at the group itself and climbs its owners. Meeting this shader there would
    // close an ownership ring, and walks up the owners, like this one, would not end.
    for (const PObject* owner = group; owner; owner = owner->getOwner())
        if (owner == this)
            return P_ERR_INVALID_ARGUMENT;
    if (group->getDatabase() != getDatabase())
        return P_ERR_INVALID_ARGUMENT;
    PResult result = setOwner(group);
    if (result == P_OK)
        result = setStreamCount(group->streamCount());
    if (result == P_OK)
        result = setParameterCount(group->parameterCount());
    return result;
}

} // namespace ZEMA
