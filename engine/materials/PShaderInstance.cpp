/*
 * Keeps one set of parameter values for a shader group, along with the sort key used for ordering.
 * The group link comes from setShaderGroup, read or cloneInto, and the parameter storage is then
 * sized by a parameter count. Definitions are not held here but fetched through the linked group,
 * so validate compares each held value with them once links are resolved. The sort key mixes the
 * group's priority with the names of the textures in use, so it is recomputed when a texture
 * parameter is set, after a read and after a successful validation.
 */
#include "PShaderInstance.h"

#include "engine/core/PDatabase.h"
#include "engine/core/PLink.h"
#include "engine/core/PParser.h"
#include "PShader.h"
#include "PShaderGroup.h"
#include "PTexture.h"

namespace ZEMA {

namespace Attr {
int32_t SHADERINSTANCE_shaderGroup, SHADERINSTANCE_parameterCount, SHADERINSTANCE_parameterSavedCount,
    SHADERINSTANCE_renderSortPriority;
}

namespace {

const PAttributeDefinition s_instanceAttributes[] = {
    {"shaderGroup", &Attr::SHADERINSTANCE_shaderGroup, P_ATTR_STRING},
    {"parameterCount", &Attr::SHADERINSTANCE_parameterCount, P_ATTR_INT},
    {"parameterSavedCount", &Attr::SHADERINSTANCE_parameterSavedCount, P_ATTR_INT},
    {"renderSortPriority", &Attr::SHADERINSTANCE_renderSortPriority, P_ATTR_INT},
};

// An unknown format counts as 0 components, so as a definition it accepts a value of any width,
// and as a value it fails against any definition with at least one.
uint32_t componentCount(uint32_t format)
{
    const PTypeInfo* type = findTypeInfoById(format);
    return type ? type->componentCount : 0;
}

} // namespace

ZEMA_DEFINE_TYPE(PShaderInstance, "SHADERINSTANCE", PObject::createInBlock<PShaderInstance>, PObject,
                 s_instanceAttributes);

PShaderInstance::PShaderInstance(PDatabase* database, const char* name)
    : PObject(database, name), PShaderParameterGroup(true, this)
{
}

PShaderInstance::~PShaderInstance()
{
    // The storage goes first, while m_group is still linked and getParameterDefinition can still
    // answer.
    freeParameterStorage(this);
    PLinkProxy<PShaderGroup> proxy(&m_group);
    PLinkProxyBase::clearLink(this, proxy);
}

const PShaderParameterDefinition* PShaderInstance::getParameterDefinition(uint32_t index) const
{
    return m_group ? m_group->getParameterDefinition(index) : nullptr;
}

PResult PShaderInstance::setShaderGroup(PShaderGroup* group, PLinkHandler* handler)
{
    // The group can be set only once, because the storage is sized for its parameter count.
    if (m_group)
        return P_ERR_SET_ONCE;
    if (!group)
        return P_ERR_NULL_POINTER;
    PLinkProxy<PShaderGroup> proxy(&m_group);
    PResult result = linkHandlerOrDefault(handler)->handleLink(this, group, proxy);
    if (result != P_OK)
        return result;
    // Starts as the group's whole priority; the first computeSortKey keeps only its top four bits.
    m_renderSortKey = group->defaultRenderSortPriority;
    return setParameterStorageCount(group->parameterCount(), this);
}

uint32_t PShaderInstance::computeSortKey()
{
    const uint32_t priority = m_group ? m_group->defaultRenderSortPriority : 0;
    uint32_t hash = 0;
    for (uint32_t i = 0; i < parameterCount(); ++i) {
        const PShaderParameterValue* value = getValue(i);
        const PTexture* texture = value ? value->texture() : nullptr;
        if (!texture)
            continue;
        // XOR makes the result independent of parameter order, and a texture bound to two
        // parameters cancels itself out. The database name is mixed in so that equally named
        // textures from different databases can differ.
        hash ^= hashSortName(texture->getName());
        hash ^= texture->getDatabase() ? hashSortName(texture->getDatabase()->name()) : 0;
    }
    // Bits 28-31 come from the priority, bits 12-27 from hash bits 4-19, and the low 12 bits stay
    // zero. With priority 0x80000000 and hash 0x12345678, the masked hash is 0x00045670, shifted
    // to 0x04567000, giving the key 0x84567000. Priorities that differ only below bit 28 therefore
    // sort alike.
    m_renderSortKey = (priority & 0xF0000000u) | ((hash & 0x000FFFF0u) << 8);
    return m_renderSortKey;
}

PResult PShaderInstance::setTextureParameterByIndex(PTexture* texture, uint32_t index)
{
    const PShaderParameterValue* value = getValue(index);
    PResult result = P_OK;
    // Setting the texture already held is skipped, but the key is still refreshed, since the
    // group's priority may have changed.
    if (!value || value->texture() != texture)
        result = setTextureParameter(index, this, texture);
    computeSortKey();
    return result;
}

PResult PShaderInstance::validate()
{
    if (m_group) {
        // A group whose parameter count changed since the storage was sized no longer matches by
        // index.
        if (parameterCount() != m_group->parameterCount())
            return P_ERR_LINK_MODIFIED;
        for (uint32_t i = 0; i < parameterCount(); ++i) {
            const PShaderParameterValue* value = getValue(i);
            const PShaderParameterDefinition* definition = m_group->getParameterDefinition(i);
            if (!value || !definition)
                continue;
            // The kind must match exactly, while the value may be wider than the definition: four
            // components serve a three-component parameter, two do not.
            if (value->kind != definition->kind || componentCount(value->format) < componentCount(definition->format))
                return P_ERR_LINK_MODIFIED;
        }
    }
    computeSortKey();
    return P_OK;
}

PResult PShaderInstance::onLinksResolved()
{
    return validate();
}

PResult PShaderInstance::read(PParser* parser)
{
    using namespace Attr;
    const char* groupName = nullptr;
    int32_t count = 0, saved = 0, key = 0;
    // The negative checks come before the cast, so a count of -1 is rejected as corrupt instead of
    // turning into a huge unsigned number.
    if (!parser->readStringAttribute(SHADERINSTANCE_shaderGroup, &groupName) || !groupName ||
        !parser->getAttribute(SHADERINSTANCE_parameterCount, &count) ||
        !parser->getAttribute(SHADERINSTANCE_parameterSavedCount, &saved) ||
        !parser->getAttribute(SHADERINSTANCE_renderSortPriority, &key) || count < 0 || saved < 0 ||
        static_cast<uint32_t>(count) > PShader::MAXIMUM_FILE_COUNT)
        return P_ERR_CORRUPT_DATA;
    PLinkProxy<PShaderGroup> proxy(&m_group);
    PResult result = PLinkProxyBase::setLinkReference(this, groupName, proxy);
    // Storage must have its full count before the saved values are read into it.
    if (result == P_OK)
        result = setParameterStorageCount(static_cast<uint32_t>(count), this);
    m_renderSortKey = static_cast<uint32_t>(key);
    if (result == P_OK)
        result = PObject::read(parser);
    if (result == P_OK)
        result = readParameterValues(parser, this, static_cast<uint32_t>(saved));
    // Runs even after a failure. While the group is not linked the priority part is 0;
    // onLinksResolved recomputes the key through validate.
    computeSortKey();
    return result;
}

PResult PShaderInstance::write(PParser* parser)
{
    using namespace Attr;
    PConstLinkProxy<PShaderGroup> proxy(&m_group);
    PResult result = parser->writeLinkAttribute(SHADERINSTANCE_shaderGroup, P_ATTR_LINK, &proxy);
    // The saved count is the number of held values, which can be lower than the parameter count;
    // read needs it to know how many values follow.
    const int32_t values[3] = {static_cast<int32_t>(parameterCount()), static_cast<int32_t>(heldValueCount()),
                               static_cast<int32_t>(m_renderSortKey)};
    const int32_t indexes[3] = {SHADERINSTANCE_parameterCount, SHADERINSTANCE_parameterSavedCount,
                                SHADERINSTANCE_renderSortPriority};
    for (int i = 0; i < 3 && result == P_OK; ++i)
        result = parser->writeAttribute(indexes[i], P_ATTR_INT, &values[i]);
    if (result == P_OK)
        result = PObject::write(parser);
    return result == P_OK ? writeParameterValues(parser) : result;
}

PResult PShaderInstance::cloneInto(PObject* target, PLinkHandler* handler)
{
    auto* clone = static_cast<PShaderInstance*>(target);
    // The target must be an instance that has no group yet, as in setShaderGroup. The handler is
    // used directly here, so it must not be null when this instance has a group.
    if (clone->m_group)
        return P_ERR_SET_ONCE;
    PResult result = PObject::cloneInto(target, handler);
    if (result == P_OK && m_group) {
        PLinkProxy<PShaderGroup> proxy(&clone->m_group);
        result = handler->handleLink(clone, m_group, proxy);
        if (result == P_OK) {
            clone->m_renderSortKey = m_group->defaultRenderSortPriority;
            result = clone->setParameterStorageCount(m_group->parameterCount(), clone);
        }
    }
    if (result == P_OK) {
        // Replaces the default priority set above with the source's key, which is copied, not
        // recomputed from the clone's textures.
        clone->m_renderSortKey = m_renderSortKey;
        result = clone->copyParameterValues(*this, clone, handler);
    }
    return result;
}

PResult PShaderInstance::releaseLinkRequests()
{
    // Parameter links are dropped before the group link, the same order as in the destructor, and
    // the base class comes last.
    releaseParameterLinks(this);
    PLinkProxy<PShaderGroup> proxy(&m_group);
    PLinkProxyBase::clearLink(this, proxy);
    return PObject::releaseLinkRequests();
}

} // namespace ZEMA
