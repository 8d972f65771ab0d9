/*
 * A database object that holds one shader parameter value, so that several parameters can link it.
 * Reading, writing and cloning handle the base object first, then the value, and stop at the first
 * error.
 */
#include "PShaderParameterObject.h"

#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"

namespace ZEMA {

ZEMA_DEFINE_TYPE(PShaderParameterObject, "SHADERPARAMETEROBJECT", PObject::createInBlock<PShaderParameterObject>,
                 PObject);

PShaderParameterObject::PShaderParameterObject(PDatabase* database, const char* name) : PObject(database, name) {}

PShaderParameterObject::~PShaderParameterObject()
{
    // The value has no destructor that does this, so its links are cleared while their owner still
    // exists.
    m_value.releaseLinks(this);
}

PResult PShaderParameterObject::read(PParser* parser)
{
    PResult result = PObject::read(parser);
    if (result != P_OK)
        return result;
    if (parser->currentElement() != &Element::SHADERINPUT)
        return P_ERR_CORRUPT_DATA;
    return readParameterValue(parser, this, &m_value);
}

PResult PShaderParameterObject::write(PParser* parser)
{
    PResult result = PObject::write(parser);
    // The id is a fixed 0, as there is just one value.
    return result == P_OK ? writeParameterValue(parser, m_value, 0) : result;
}

PResult PShaderParameterObject::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    auto* clone = static_cast<PShaderParameterObject*>(target);
    // The clone is passed as owner, so the re-made links belong to it and not to this object.
    return copyParameterValue(&clone->m_value, m_value, clone, handler);
}

PResult PShaderParameterObject::releaseLinkRequests()
{
    m_value.releaseLinks(this);
    return PObject::releaseLinkRequests();
}

} // namespace ZEMA
