// Scene-file form and cloning of modifier-network instances.
#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PRenderStream.h"
#include "PModifierNetworkInstance.h"

namespace ZEMA {

namespace {

const PTypeInfo* intType()
{
    return findTypeInfoById(P_TYPE_INT);
}

// Reads an integer attribute; false when it is missing.
bool readInt(PParser* parser, int32_t index, int32_t* value)
{
    return parser->getAttribute(index, value);
}

PResult writeInt(PParser* parser, int32_t index, int32_t value)
{
    return parser->writeAttribute(index, P_ATTR_INT, &value);
}

} // namespace

PResult PModifierNetworkInstance::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    int32_t dynamicCount = 0, inputCount = 0, parameters = 0, modifiers = 0, packetModifiers = 0;
    if (!readInt(parser, Attr::MODIFIERNETWORKINSTANCE_dynamicStreamCount, &dynamicCount) ||
        !readInt(parser, Attr::MODIFIERNETWORKINSTANCE_modifierInputCount, &inputCount) || dynamicCount < 0 ||
        inputCount < 0)
        return P_ERR_CORRUPT_DATA;
    readInt(parser, Attr::MODIFIERNETWORKINSTANCE_parameterCount, &parameters);
    readInt(parser, Attr::MODIFIERNETWORKINSTANCE_modifierCount, &modifiers);
    readInt(parser, Attr::MODIFIERNETWORKINSTANCE_packetModifierCount, &packetModifiers);
    if (parameters < 0 || modifiers < 0)
        return P_ERR_CORRUPT_DATA;
    if (packetModifiers > 0)
        return P_ERR_NOT_SUPPORTED;
    const char* network = nullptr;
    if (parser->readStringAttribute(Attr::MODIFIERNETWORKINSTANCE_network, &network) && network && *network) {
        PLinkProxy<PModifierNetwork> proxy(&m_network);
        const PResult result = PLinkProxyBase::setLinkReference(this, network, proxy);
        if (result != P_OK)
            return result;
    }
    // The dynamic streams exist before the stream map that names them is read.
    PResult result = setDynamicStreamCount(static_cast<uint32_t>(dynamicCount));
    if (result == P_OK)
        result = PRenderStreamInstance::read(parser);
    if (result != P_OK)
        return result;

    if (m_modifierInputs.resize(static_cast<uint32_t>(inputCount)) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    for (ModifierInput& input : m_modifierInputs) {
        if (parser->currentElement() != &Element::MODIFIERNETWORKINSTANCEMODIFIERINPUT ||
            !readInt(parser, Attr::MODIFIERNETWORKINSTANCEMODIFIERINPUT_source, &input.source) ||
            !readInt(parser, Attr::MODIFIERNETWORKINSTANCEMODIFIERINPUT_stream, &input.stream))
            return P_ERR_CORRUPT_DATA;
        parser->skipPastElement();
    }
    for (uint32_t d = 0; d < m_dynamicOutputs.count(); ++d) {
        int32_t id = -1;
        if (parser->currentElement() != &Element::MODIFIERNETWORKINSTANCEDYNAMICSTREAM ||
            !readInt(parser, Attr::MODIFIERNETWORKINSTANCEDYNAMICSTREAM_id, &id) || id < 0)
            return P_ERR_CORRUPT_DATA;
        m_dynamicOutputs[d] = static_cast<uint32_t>(id);
        parser->skipPastElement();
    }
    if (setParameterStorageCount(static_cast<uint32_t>(parameters), this) != P_OK ||
        m_entryStates.resize(static_cast<uint32_t>(modifiers)) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    if ((result = readParameterValues(parser, this, static_cast<uint32_t>(parameters))) != P_OK)
        return result;

    // The compiled tables. An instance saved before it was ever bound has none and compiles when it
    // is bound.
    if (parser->currentElement() != &Element::MODIFIERNETWORKINSTANCECOMPILE)
        return P_OK;
    int32_t uniqueCount = 0, elements = 0, memory = 0, indices = 0, packets = 0;
    if (!readInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_uniqueInputCount, &uniqueCount) ||
        !readInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_maxElementCount, &elements) ||
        !readInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_memorySizeForProcess, &memory) || uniqueCount < 0 ||
        elements < 0 || memory < 0)
        return P_ERR_CORRUPT_DATA;
    readInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_s_indexCountForProcess, &indices);
    readInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_packetCount, &packets);
    if (packets > 0)
        return P_ERR_NOT_SUPPORTED;
    if ((result = allocateUniqueInputs(static_cast<uint32_t>(uniqueCount))) != P_OK)
        return result;
    m_elementCount = static_cast<uint32_t>(elements);
    m_jobMemorySize = static_cast<uint32_t>(memory);
    m_indexCount = indices;
    parser->nextElement(true);
    for (uint32_t u = 0; u < m_uniqueInputCount; ++u) {
        UniqueInput& unique = m_uniqueInputs[u];
        int32_t size = 0;
        if (parser->currentElement() != &Element::MODIFIERNETWORKINSTANCEUNIQUEINPUT ||
            !readInt(parser, Attr::MODIFIERNETWORKINSTANCEUNIQUEINPUT_uniqueInputSource, &unique.source) ||
            !readInt(parser, Attr::MODIFIERNETWORKINSTANCEUNIQUEINPUT_uniqueInputStream, &unique.stream) ||
            !readInt(parser, Attr::MODIFIERNETWORKINSTANCEUNIQUEINPUT_uniqueInputElementSize, &size) || size < 0)
            return P_ERR_CORRUPT_DATA;
        unique.elementSize = static_cast<uint32_t>(size);
        m_uniqueInputSum += unique.elementSize;
        parser->skipPastElement();
    }
    m_inputMap.free();
    if (parser->currentElement() == &Element::MODIFIERNETWORKINSTANCEUNIQUEMODIFIERINPUT) {
        if (m_inputMap.resize(m_modifierInputs.count()) != P_OK)
            return P_ERR_OUT_OF_MEMORY;
        if (m_inputMap.count() && (result = parser->readData(intType(), m_inputMap.data(), m_inputMap.count())) != P_OK)
            return result;
        for (int32_t u : m_inputMap)
            if (u < 0 || static_cast<uint32_t>(u) >= m_uniqueInputCount)
                return P_ERR_CORRUPT_DATA;
        parser->skipPastElement();
    }
    for (uint32_t d = 0; d < m_dynamicTypes.count(); ++d) {
        const char* type = nullptr;
        if (parser->currentElement() != &Element::MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE ||
            !parser->readStringAttribute(Attr::MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE_type, &type) || !type)
            return P_ERR_CORRUPT_DATA;
        const PRenderDataType* found = PRenderDataType::find(type);
        m_dynamicTypes[d] = found ? found : &RenderDataTypes::Null;
        parser->skipPastElement();
    }
    if (!parser->isAtEnd())
        return P_ERR_CORRUPT_DATA;
    parser->nextElement(true);
    m_drawing = 1;
    return P_OK;
}

PResult PModifierNetworkInstance::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PResult result = writeInt(parser, Attr::MODIFIERNETWORKINSTANCE_dynamicStreamCount,
                              static_cast<int32_t>(m_dynamicStreams.count()));
    if (result == P_OK)
        result = writeInt(parser, Attr::MODIFIERNETWORKINSTANCE_modifierInputCount,
                          static_cast<int32_t>(m_modifierInputs.count()));
    if (result == P_OK && parameterCount() != 0)
        result = writeInt(parser, Attr::MODIFIERNETWORKINSTANCE_parameterCount, static_cast<int32_t>(heldValueCount()));
    if (result == P_OK)
        result = writeInt(parser, Attr::MODIFIERNETWORKINSTANCE_modifierCount, static_cast<int32_t>(m_entryStates.count()));
    if (result == P_OK && m_network) {
        PConstLinkProxy<PModifierNetwork> proxy(&m_network);
        result = parser->writeLinkAttribute(Attr::MODIFIERNETWORKINSTANCE_network, P_ATTR_LINK, &proxy);
    }
    if (result == P_OK)
        result = PRenderStreamInstance::write(parser);
    for (uint32_t n = 0; n < m_modifierInputs.count() && result == P_OK; ++n) {
        result = parser->beginElement(&Element::MODIFIERNETWORKINSTANCEMODIFIERINPUT);
        if (result == P_OK)
            result = writeInt(parser, Attr::MODIFIERNETWORKINSTANCEMODIFIERINPUT_source, m_modifierInputs[n].source);
        if (result == P_OK)
            result = writeInt(parser, Attr::MODIFIERNETWORKINSTANCEMODIFIERINPUT_stream, m_modifierInputs[n].stream);
        if (result == P_OK)
            result = parser->closeElement();
    }
    for (uint32_t d = 0; d < m_dynamicOutputs.count() && result == P_OK; ++d) {
        result = parser->beginElement(&Element::MODIFIERNETWORKINSTANCEDYNAMICSTREAM);
        if (result == P_OK)
            result = writeInt(parser, Attr::MODIFIERNETWORKINSTANCEDYNAMICSTREAM_id, static_cast<int32_t>(m_dynamicOutputs[d]));
        if (result == P_OK)
            result = parser->closeElement();
    }
    if (result == P_OK)
        result = writeParameterValues(parser);
    if (result != P_OK || !m_drawing)
        return result;

    result = parser->beginElement(&Element::MODIFIERNETWORKINSTANCECOMPILE);
    if (result == P_OK)
        result = writeInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_uniqueInputCount, static_cast<int32_t>(m_uniqueInputCount));
    if (result == P_OK)
        result = writeInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_maxElementCount, static_cast<int32_t>(m_elementCount));
    if (result == P_OK)
        result = writeInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_memorySizeForProcess, static_cast<int32_t>(m_jobMemorySize));
    if (result == P_OK && m_indexCount != 0)
        result = writeInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_s_indexCountForProcess, m_indexCount);
    for (uint32_t u = 0; u < m_uniqueInputCount && result == P_OK; ++u) {
        const UniqueInput& unique = m_uniqueInputs[u];
        result = parser->beginElement(&Element::MODIFIERNETWORKINSTANCEUNIQUEINPUT);
        if (result == P_OK)
            result = writeInt(parser, Attr::MODIFIERNETWORKINSTANCEUNIQUEINPUT_uniqueInputSource, unique.source);
        if (result == P_OK)
            result = writeInt(parser, Attr::MODIFIERNETWORKINSTANCEUNIQUEINPUT_uniqueInputStream, unique.stream);
        if (result == P_OK)
            result = writeInt(parser, Attr::MODIFIERNETWORKINSTANCEUNIQUEINPUT_uniqueInputElementSize,
                              static_cast<int32_t>(unique.elementSize));
        if (result == P_OK)
            result = parser->closeElement();
    }
    if (result == P_OK && m_inputMap.count() != 0) {
        result = parser->beginElement(&Element::MODIFIERNETWORKINSTANCEUNIQUEMODIFIERINPUT);
        if (result == P_OK)
            result = parser->writeData(intType(), m_inputMap.data(), m_inputMap.count());
        if (result == P_OK)
            result = parser->endElement(&Element::MODIFIERNETWORKINSTANCEUNIQUEMODIFIERINPUT);
    }
    for (uint32_t d = 0; d < m_dynamicTypes.count() && result == P_OK; ++d) {
        const PRenderDataType* type = m_dynamicTypes[d] ? m_dynamicTypes[d] : &RenderDataTypes::Null;
        result = parser->beginElement(&Element::MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE_type, P_ATTR_STRING,
                                            type->name());
        if (result == P_OK)
            result = parser->closeElement();
    }
    if (result == P_OK)
        result = parser->endElement(&Element::MODIFIERNETWORKINSTANCECOMPILE);
    return result;
}

PResult PModifierNetworkInstance::cloneInto(PObject* target, PLinkHandler* handler)
{
    // The clone's dynamic streams exist before its stream map (copied by the base) names them.
    auto* clone = static_cast<PModifierNetworkInstance*>(target);
    PResult result = clone->setDynamicStreamCount(m_dynamicStreams.count());
    if (result == P_OK)
        result = PRenderStreamInstance::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    for (uint32_t d = 0; d < m_dynamicOutputs.count(); ++d) {
        clone->m_dynamicOutputs[d] = m_dynamicOutputs[d];
        clone->m_dynamicTypes[d] = m_dynamicTypes[d];
    }
    if ((result = clone->linkNetwork(m_network, true, handler)) != P_OK)
        return result;
    for (uint32_t n = 0; n < m_modifierInputs.count(); ++n) {
        if (n >= clone->m_modifierInputs.count())
            return P_ERR_OUT_OF_RANGE;
        if (m_modifierInputs[n].source < static_cast<int32_t>(clone->sourceCount()))
            clone->m_modifierInputs[n] = m_modifierInputs[n];
    }
    if ((result = clone->copyParameterValues(*this, clone, handler)) != P_OK)
        return result;
    if (!m_drawing)
        return P_OK;

    clone->m_elementCount = m_elementCount;
    clone->dynamicVertexBytes = dynamicVertexBytes;
    clone->dynamicIndexCount = dynamicIndexCount;
    clone->m_indexCount = m_indexCount;
    clone->m_jobMemorySize = m_jobMemorySize;
    if ((result = clone->allocateUniqueInputs(m_uniqueInputCount)) != P_OK)
        return result;
    for (uint32_t u = 0; u < m_uniqueInputCount; ++u) {
        const UniqueInput& unique = m_uniqueInputs[u];
        clone->m_uniqueInputs[u] = UniqueInput{unique.source, unique.stream, unique.elementSize, nullptr};
        if (unique.streamLink) {
            PLinkProxy<PRenderStream> proxy(&clone->m_uniqueInputs[u].streamLink);
            result = (handler ? handler : PLinkHandler::defaultResolver())->handleLink(clone, unique.streamLink, proxy);
            if (result != P_OK)
                return result;
        }
    }
    clone->m_uniqueInputSum = m_uniqueInputSum;
    if (clone->m_inputMap.resize(m_inputMap.count()) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    for (uint32_t n = 0; n < m_inputMap.count(); ++n)
        clone->m_inputMap[n] = m_inputMap[n];
    clone->m_drawing = 1;
    return P_OK;
}

// ---- multi-instance ------------------------------------------------------------------------------------

PResult PModifierNetworkMultiInstance::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    int32_t count = 0;
    if (!parser->getAttribute(Attr::MODIFIERNETWORKMULTIINSTANCE_instanceCount, &count) || count < 0)
        return P_ERR_CORRUPT_DATA;
    instanceCount = static_cast<uint32_t>(count);
    return PModifierNetworkInstance::read(parser);
}

PResult PModifierNetworkMultiInstance::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const PResult result =
        parser->writeAttribute(Attr::MODIFIERNETWORKMULTIINSTANCE_instanceCount, P_ATTR_INT, &instanceCount);
    return result == P_OK ? PModifierNetworkInstance::write(parser) : result;
}

PResult PModifierNetworkMultiInstance::cloneInto(PObject* target, PLinkHandler* handler)
{
    const PResult result = PModifierNetworkInstance::cloneInto(target, handler);
    if (result == P_OK)
        static_cast<PModifierNetworkMultiInstance*>(target)->instanceCount = instanceCount;
    return result;
}

} // namespace ZEMA
