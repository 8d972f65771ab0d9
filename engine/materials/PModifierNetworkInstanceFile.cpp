// Scene-file form and cloning of modifier-network instances.
#include <utility>

#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PRenderStream.h"
#include "engine/scene/PSceneParser.h"
#include "PModifierNetworkInstance.h"
#include "PShader.h"

namespace ZEMA {

namespace {

// Saves, loads and clones modifier-network instances, plain and multi-instance. The file form is
// strictly ordered: the instance's attributes, the base class's data, modifier inputs, dynamic
// stream outputs, parameter values, then an optional compiled element with the derived tables.
// write and read must keep the same order and the same conditions for leaving something out.
// cloneInto copies that state directly between objects and passes links through a handler. All
// three treat m_drawing as the mark that the compiled tables exist; read and cloneInto set it as
// their last step.
const PTypeInfo* intType()
{
    return findTypeInfoById(P_TYPE_INT);
}

// Reads an integer attribute; false when it is missing.
bool readInt(PParser* parser, int32_t index, int32_t* value)
{
    return parser->getAttribute(index, value);
}

// The value is taken by copy because writeAttribute wants an address. Callers holding unsigned
// counts cast them to int32_t first, the type that read gets back.
PResult writeInt(PParser* parser, int32_t index, int32_t value)
{
    return parser->writeAttribute(index, P_ATTR_INT, &value);
}

// Gives the target the source's length, then assigns element by element. Lack of memory is the one
// failure it reports, so callers can map any failure to that code.
template <typename T>
PResult copyArray(PNetworkArray<T>& to, const PNetworkArray<T>& from)
{
    if (to.resize(from.count()) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < from.count(); ++i)
        to[i] = from[i];
    return P_OK;
}

} // namespace

// Loads in file order, with counts first because they size everything that follows. A failure
// returns at once and leaves the instance partly filled, so a caller must not use it after an
// error. A file without the compiled element still succeeds; such an instance is compiled at bind.
PResult PModifierNetworkInstance::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    // The two counts read next are required and size the element loops further down. The other
    // three may be absent, so they start at 0.
    int32_t dynamicCount = 0, inputCount = 0, parameters = 0, modifiers = 0, packetModifiers = 0;
    if (!readInt(parser, Attr::MODIFIERNETWORKINSTANCE_dynamicStreamCount, &dynamicCount) ||
        !readInt(parser, Attr::MODIFIERNETWORKINSTANCE_modifierInputCount, &inputCount) || dynamicCount < 0 ||
        inputCount < 0)
        return P_ERR_CORRUPT_DATA;
    // The return values are ignored on purpose: write leaves out the parameter and packet counts
    // when there is nothing to store.
    readInt(parser, Attr::MODIFIERNETWORKINSTANCE_parameterCount, &parameters);
    readInt(parser, Attr::MODIFIERNETWORKINSTANCE_modifierCount, &modifiers);
    readInt(parser, Attr::MODIFIERNETWORKINSTANCE_packetModifierCount, &packetModifiers);
    if (parameters < 0 || modifiers < 0)
        return P_ERR_CORRUPT_DATA;
    // Dynamic streams and modifier inputs are elements of their own; parameters and modifier
    // states are sized from their counts before anything backs them.
    if (!elementCanHold(parser, static_cast<uint64_t>(dynamicCount) + static_cast<uint64_t>(inputCount),
                        PSceneParser::MINIMUM_ELEMENT_BYTES) ||
        static_cast<uint32_t>(parameters) > PShader::MAXIMUM_FILE_COUNT ||
        static_cast<uint32_t>(modifiers) > PShader::MAXIMUM_FILE_COUNT)
        return P_ERR_CORRUPT_DATA;
    if (packetModifiers < 0)
        return P_ERR_CORRUPT_DATA;
    // Instanced drawing takes no packet output.
    if (packetModifiers > 0 && isA(&PModifierNetworkMultiInstance::s_typeRecord))
        return P_ERR_INVALID_ARGUMENT;
    // Stored before the network link is requested, so the packet entry count comes from the file
    // and not from the network.
    m_packetEntryCount = static_cast<uint32_t>(packetModifiers);
    // A missing or empty name leaves the instance without a network, which is valid: write leaves
    // the attribute out when m_network is null.
    const char* network = nullptr;
    if (parser->readStringAttribute(Attr::MODIFIERNETWORKINSTANCE_network, &network) && network && *network) {
        PLinkProxy<PModifierNetwork> proxy(&m_network);
        const PResult result = PLinkProxyBase::setLinkReference(this, network, proxy);
        if (result != P_OK)
            return result;
    }
    // The dynamic streams exist before the stream map that names them is read.
    PResult result = setDynamicStreamCount(static_cast<uint32_t>(dynamicCount));
    // The base is read after this class's attributes and before its child elements, matching the
    // place of the base call in write.
    if (result == P_OK)
        result = PRenderStreamInstance::read(parser);
    if (result != P_OK)
        return result;

    if (m_modifierInputs.resize(static_cast<uint32_t>(inputCount)) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    // The file must hold exactly as many of these elements as the count attribute said; a
    // different element in their place is corrupt data. Negative indices are accepted because {-1,
    // -1} stands for an input that is not mapped yet.
    for (ModifierInput& input : m_modifierInputs) {
        if (parser->currentElement() != &Element::MODIFIERNETWORKINSTANCEMODIFIERINPUT ||
            !readInt(parser, Attr::MODIFIERNETWORKINSTANCEMODIFIERINPUT_source, &input.source) ||
            !readInt(parser, Attr::MODIFIERNETWORKINSTANCEMODIFIERINPUT_stream, &input.stream))
            return P_ERR_CORRUPT_DATA;
        parser->skipPastElement();
    }
    // The array is not resized here: its length comes from setDynamicStreamCount above. Each id is
    // the network output that the dynamic stream receives, so unlike a modifier input it may not
    // be negative.
    for (uint32_t d = 0; d < m_dynamicOutputs.count(); ++d) {
        int32_t id = -1;
        if (parser->currentElement() != &Element::MODIFIERNETWORKINSTANCEDYNAMICSTREAM ||
            !readInt(parser, Attr::MODIFIERNETWORKINSTANCEDYNAMICSTREAM_id, &id) || id < 0)
            return P_ERR_CORRUPT_DATA;
        m_dynamicOutputs[d] = static_cast<uint32_t>(id);
        parser->skipPastElement();
    }
    // Storage has to exist before readParameterValues fills it. Entry states are only sized, since
    // the file keeps their count and not their contents; the constants pointers belong to a
    // running pass and come from initKernels.
    if (setParameterStorageCount(static_cast<uint32_t>(parameters), this) != P_OK ||
        m_entryStates.resize(static_cast<uint32_t>(modifiers)) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    if ((result = readParameterValues(parser, this, static_cast<uint32_t>(parameters))) != P_OK)
        return result;

    // The compiled tables. An instance saved before it was ever bound has none and compiles when it
    // is bound.
    if (parser->currentElement() != &Element::MODIFIERNETWORKINSTANCECOMPILE)
        return P_OK;
    // Unique input count, element count and job memory size are required. Index and packet counts
    // are optional because write omits them when they are 0.
    int32_t uniqueCount = 0, elements = 0, memory = 0, indices = 0, packets = 0;
    if (!readInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_uniqueInputCount, &uniqueCount) ||
        !readInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_maxElementCount, &elements) ||
        !readInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_memorySizeForProcess, &memory) || uniqueCount < 0 ||
        elements < 0 || memory < 0)
        return P_ERR_CORRUPT_DATA;
    readInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_s_indexCountForProcess, &indices);
    readInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_packetCount, &packets);
    // These stay 0 for an instance without packets, so the assignments further down also reset the
    // packet fields in that case.
    int32_t packetOutput = 0, temporary = 0, inputPacket = 0, sizeCount = 0, packetInputs = 0, indexOutput = 0;
    if (packets < 0)
        return P_ERR_CORRUPT_DATA;
    // With packets, five more attributes are required; the index output size is optional because
    // write skips a 0. The last size check counts one id per unique input and three list entries
    // per packet input: 4 unique inputs and 3 packet inputs ask for room for 4 + 3 * 3 = 13
    // entries. It runs before any table is allocated, so a huge count in a damaged file is refused
    // early.
    if (packets > 0) {
        if (!readInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_maxPacketOutputSize, &packetOutput) ||
            !readInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_maxTemporaryBufferSize, &temporary) ||
            !readInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_totalInputPacketSize, &inputPacket) ||
            !readInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_packetSizeCount, &sizeCount) ||
            !readInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_packetModifierInputCount, &packetInputs) ||
            packetOutput < 0 || temporary < 0 || inputPacket < 0 || sizeCount < 0 || packetInputs < 0)
            return P_ERR_CORRUPT_DATA;
        readInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_maxPacketIndexOutputSize, &indexOutput);
        if (indexOutput < 0)
            return P_ERR_CORRUPT_DATA;
        // The tables below come as elements and integer lists of the compiled element.
        if (!elementCanHold(parser, static_cast<uint64_t>(sizeCount), PSceneParser::MINIMUM_ELEMENT_BYTES) ||
            !elementCanHold(parser, static_cast<uint64_t>(uniqueCount) + 3u * static_cast<uint64_t>(packetInputs), 1))
            return P_ERR_CORRUPT_DATA;
    }
    if ((result = allocateUniqueInputs(static_cast<uint32_t>(uniqueCount))) != P_OK)
        return result;
    // Old packet tables are released before the new values are stored, not after, so the call
    // cannot disturb what is set below.
    freePacketTables();
    m_packetCount = static_cast<uint32_t>(packets);
    m_maxPacketOutputSize = static_cast<uint32_t>(packetOutput);
    m_maxTemporaryBufferSize = static_cast<uint32_t>(temporary);
    m_totalInputPacketSize = static_cast<uint32_t>(inputPacket);
    m_maxPacketIndexOutputSize = static_cast<uint32_t>(indexOutput);
    m_elementCount = static_cast<uint32_t>(elements);
    m_jobMemorySize = static_cast<uint32_t>(memory);
    m_indexCount = indices;
    // Moves from the compiled element to its children. All its attributes have to be read before
    // this point.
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
        // Adds up the sizes of the distinct streams, so the sum must be 0 when the loop starts.
        // Sizes 12, 12 and 4 give 28 bytes per element.
        m_uniqueInputSum += unique.elementSize;
        parser->skipPastElement();
    }
    // Emptied first, so a file without this element leaves no map from an earlier state.
    m_inputMap.free();
    if (parser->currentElement() == &Element::MODIFIERNETWORKINSTANCEUNIQUEMODIFIERINPUT) {
        // The map holds one entry per modifier input, which is why the modifier inputs had to be
        // read earlier.
        if (m_inputMap.resize(m_modifierInputs.count()) != P_OK)
            return P_ERR_OUT_OF_MEMORY;
        if (m_inputMap.count() && (result = parser->readData(intType(), m_inputMap.data(), m_inputMap.count())) != P_OK)
            return result;
        // Every entry indexes m_uniqueInputs. With 3 unique inputs the map {0, 2, 0} is accepted,
        // two network inputs sharing stream 0, while an entry of 3 or -1 is corrupt data.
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
        // An unknown type name does not fail the load; the slot gets the Null type, so after
        // reading no slot of this table is a null pointer.
        m_dynamicTypes[d] = found ? found : &RenderDataTypes::Null;
        parser->skipPastElement();
    }
    // The packet tables are the last children of the compiled element, and they are looked for
    // only when the packet count is above 0, the same condition as in write.
    if (packets > 0 && (result = readPacketTables(parser, static_cast<uint32_t>(sizeCount),
                                                  static_cast<uint32_t>(packetInputs))) != P_OK)
        return result;
    // Anything left inside the compiled element means that its counts and its content disagree.
    if (!parser->isAtEnd())
        return P_ERR_CORRUPT_DATA;
    parser->nextElement(true);
    // Set only after every table was read and checked, because isCompiled tests this flag. An
    // early return above therefore never marks half-read tables as compiled.
    m_drawing = 1;
    return P_OK;
}

// Reads the lists in the order writePacketTables writes them: size ids, size sources, packet
// elements, then the two optional lists. It relies on m_uniqueInputCount being set already, since
// there is one size id per unique input. The arrays are sized up front, so they have their full
// length even when an optional list is absent.
PResult PModifierNetworkInstance::readPacketTables(PParser* parser, uint32_t sizeCount, uint32_t packetInputs)
{
    // Reads one integer list held as the content of an element. The parser moves past the element
    // even when reading its data failed, and the error is still returned.
    auto readList = [&](const PTypeRecord* element, void* destination, uint32_t count, uint32_t typeId) -> PResult {
        if (parser->currentElement() != element)
            return P_ERR_CORRUPT_DATA;
        const PResult result = count ? parser->readData(findTypeInfoById(typeId), destination, count) : P_OK;
        parser->skipPastElement();
        return result;
    };
    PResult result = P_OK;
    if (m_packetSizeIds.resize(m_uniqueInputCount) != P_OK || m_packetSizes.resize(sizeCount) != P_OK ||
        m_packetSizeSources.resize(packetInputs) != P_OK || m_packetInputElementSizes.resize(packetInputs) != P_OK ||
        m_packetRealign.resize(packetInputs) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    // With a count of 0 the element is not expected at all, because the writer leaves out empty
    // lists.
    if (m_uniqueInputCount &&
        (result = readList(&Element::MODIFIERNETWORKINSTANCEPACKETSIZEIDS, m_packetSizeIds.data(), m_uniqueInputCount,
                           P_TYPE_INT)) != P_OK)
        return result;
    if (packetInputs && (result = readList(&Element::MODIFIERNETWORKINSTANCEPACKETSIZESOURCES,
                                           m_packetSizeSources.data(), packetInputs, P_TYPE_INT)) != P_OK)
        return result;
    for (PacketSize& size : m_packetSizes) {
        if (parser->currentElement() != &Element::MODIFIERNETWORKINSTANCEPACKET ||
            !readInt(parser, Attr::MODIFIERNETWORKINSTANCEPACKET_packetInputSource, &size.source) ||
            !readInt(parser, Attr::MODIFIERNETWORKINSTANCEPACKET_packetInputList, &size.list) || size.source < 0 ||
            size.list < 0)
            return P_ERR_CORRUPT_DATA;
        parser->skipPastElement();
    }
    // Both id lists index m_packetSizes, so each id must lie below sizeCount: with two packet
    // sizes only 0 and 1 pass. If sizeCount is 0, any id is refused.
    for (const int32_t id : m_packetSizeIds)
        if (id < 0 || static_cast<uint32_t>(id) >= sizeCount)
            return P_ERR_CORRUPT_DATA;
    for (const int32_t id : m_packetSizeSources)
        if (id < 0 || static_cast<uint32_t>(id) >= sizeCount)
            return P_ERR_CORRUPT_DATA;
    // Element sizes and realign flags are derived again when the instance is prepared; a file may
    // leave them out.
    if (parser->currentElement() == &Element::MODIFIERNETWORKINSTANCEINPUTELEMENTSIZES &&
        (result = readList(&Element::MODIFIERNETWORKINSTANCEINPUTELEMENTSIZES, m_packetInputElementSizes.data(),
                           packetInputs, P_TYPE_INT)) != P_OK)
        return result;
    // The flags are single bytes, so this list is read as P_TYPE_UCHAR; reading it as integers
    // would write past the end of the array.
    if (parser->currentElement() == &Element::MODIFIERNETWORKINSTANCEINPUTREALIGNFLAGS &&
        (result = readList(&Element::MODIFIERNETWORKINSTANCEINPUTREALIGNFLAGS, m_packetRealign.data(), packetInputs,
                           P_TYPE_UCHAR)) != P_OK)
        return result;
    return P_OK;
}

// Counterpart of readPacketTables; order and element types must match it. An empty table writes no
// element. After the first failure the remaining steps are skipped and that error is returned.
PResult PModifierNetworkInstance::writePacketTables(PParser* parser)
{
    // An element with content is ended with endElement and its type, while elements that carry
    // attributes alone are finished with closeElement.
    auto writeList = [&](const PTypeRecord* element, const void* source, uint32_t count, uint32_t typeId) -> PResult {
        PResult result = parser->beginElement(element);
        if (result == P_OK)
            result = parser->writeData(findTypeInfoById(typeId), source, count);
        if (result == P_OK)
            result = parser->endElement(element);
        return result;
    };
    PResult result = P_OK;
    if (m_packetSizeIds.count())
        result = writeList(&Element::MODIFIERNETWORKINSTANCEPACKETSIZEIDS, m_packetSizeIds.data(),
                           m_packetSizeIds.count(), P_TYPE_INT);
    if (result == P_OK && m_packetSizeSources.count())
        result = writeList(&Element::MODIFIERNETWORKINSTANCEPACKETSIZESOURCES, m_packetSizeSources.data(),
                           m_packetSizeSources.count(), P_TYPE_INT);
    for (uint32_t k = 0; k < m_packetSizes.count() && result == P_OK; ++k) {
        result = parser->beginElement(&Element::MODIFIERNETWORKINSTANCEPACKET);
        if (result == P_OK)
            result = writeInt(parser, Attr::MODIFIERNETWORKINSTANCEPACKET_packetInputSource, m_packetSizes[k].source);
        if (result == P_OK)
            result = writeInt(parser, Attr::MODIFIERNETWORKINSTANCEPACKET_packetInputList, m_packetSizes[k].list);
        if (result == P_OK)
            result = parser->closeElement();
    }
    if (result == P_OK && m_packetInputElementSizes.count())
        result = writeList(&Element::MODIFIERNETWORKINSTANCEINPUTELEMENTSIZES, m_packetInputElementSizes.data(),
                           m_packetInputElementSizes.count(), P_TYPE_INT);
    if (result == P_OK && m_packetRealign.count())
        result = writeList(&Element::MODIFIERNETWORKINSTANCEINPUTREALIGNFLAGS, m_packetRealign.data(),
                           m_packetRealign.count(), P_TYPE_UCHAR);
    return result;
}

// Each step runs only while the result is still P_OK, so the first error stops the output and is
// the one returned. Attributes come before the base class's data and the child elements, since
// read fetches them first.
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
    if (result == P_OK && m_packetEntryCount != 0)
        result = writeInt(parser, Attr::MODIFIERNETWORKINSTANCE_packetModifierCount,
                          static_cast<int32_t>(m_packetEntryCount));
    if (result == P_OK && m_network) {
        PConstLinkProxy<PModifierNetwork> proxy(&m_network);
        result = parser->writeLinkAttribute(Attr::MODIFIERNETWORKINSTANCE_network, P_ATTR_LINK, &proxy);
    }
    // Placed between this class's attributes and its child elements; read calls the base at the
    // same point.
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
    // Without compiled tables the compiled element is left out, and read takes its absence to mean
    // that the instance compiles when it is bound.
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
    if (result == P_OK && m_packetCount != 0) {
        // With packets all six values are written, zeros included, because read refuses a packet
        // instance that lacks one of them.
        const std::pair<int32_t, uint32_t> packetAttributes[] = {
            {Attr::MODIFIERNETWORKINSTANCECOMPILE_packetCount, m_packetCount},
            {Attr::MODIFIERNETWORKINSTANCECOMPILE_maxPacketOutputSize, m_maxPacketOutputSize},
            {Attr::MODIFIERNETWORKINSTANCECOMPILE_maxTemporaryBufferSize, m_maxTemporaryBufferSize},
            {Attr::MODIFIERNETWORKINSTANCECOMPILE_totalInputPacketSize, m_totalInputPacketSize},
            {Attr::MODIFIERNETWORKINSTANCECOMPILE_packetSizeCount, m_packetSizes.count()},
            {Attr::MODIFIERNETWORKINSTANCECOMPILE_packetModifierInputCount, m_packetSizeSources.count()},
        };
        for (const auto& [attribute, value] : packetAttributes)
            if (result == P_OK)
                result = writeInt(parser, attribute, static_cast<int32_t>(value));
        if (result == P_OK && m_maxPacketIndexOutputSize != 0)
            result = writeInt(parser, Attr::MODIFIERNETWORKINSTANCECOMPILE_maxPacketIndexOutputSize,
                              static_cast<int32_t>(m_maxPacketIndexOutputSize));
    }
    // The stream link is not saved. Source and stream index are enough to identify the stream, and
    // the links are bound again from them.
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
        // A slot without a type is written under the Null type's name, because read treats a
        // missing type attribute as corrupt data.
        const PRenderDataType* type = m_dynamicTypes[d] ? m_dynamicTypes[d] : &RenderDataTypes::Null;
        result = parser->beginElement(&Element::MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE_type, P_ATTR_STRING,
                                            type->name());
        if (result == P_OK)
            result = parser->closeElement();
    }
    if (result == P_OK && m_packetCount != 0)
        result = writePacketTables(parser);
    if (result == P_OK)
        result = parser->endElement(&Element::MODIFIERNETWORKINSTANCECOMPILE);
    return result;
}

// The target must be a PModifierNetworkInstance or derived from it; the cast is not checked. The
// steps depend on each other: streams first, then the base, the network link that sizes the input
// table, the inputs, the parameter values and last the compiled tables. On an error the clone
// stays partly filled.
PResult PModifierNetworkInstance::cloneInto(PObject* target, PLinkHandler* handler)
{
    // The clone's dynamic streams exist before its stream map (copied by the base) names them.
    auto* clone = static_cast<PModifierNetworkInstance*>(target);
    PResult result = clone->setDynamicStreamCount(m_dynamicStreams.count());
    if (result == P_OK)
        result = PRenderStreamInstance::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    // Writes into arrays that setDynamicStreamCount sized on the clone above.
    for (uint32_t d = 0; d < m_dynamicOutputs.count(); ++d) {
        clone->m_dynamicOutputs[d] = m_dynamicOutputs[d];
        clone->m_dynamicTypes[d] = m_dynamicTypes[d];
    }
    // linkNetwork is used instead of setNetwork because it links and sizes tables without
    // rebuilding streams or compiling, work that the copies below make unnecessary.
    if ((result = clone->linkNetwork(m_network, true, handler)) != P_OK)
        return result;
    for (uint32_t n = 0; n < m_modifierInputs.count(); ++n) {
        // The clone's input table was sized while linking the network. If this instance holds more
        // inputs than that, the two do not fit together and cloning stops.
        if (n >= clone->m_modifierInputs.count())
            return P_ERR_OUT_OF_RANGE;
        // An input whose source the clone lacks is left as it is: with one source in the clone,
        // source 1 is skipped and source 0 copied. The comparison is signed, so an unset input
        // with source -1 is copied too.
        if (m_modifierInputs[n].source < static_cast<int32_t>(clone->sourceCount()))
            clone->m_modifierInputs[n] = m_modifierInputs[n];
    }
    if ((result = clone->copyParameterValues(*this, clone, handler)) != P_OK)
        return result;
    // An instance that is not compiled gives a clone that is not compiled either, which is a
    // complete result.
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
        // The link starts as null and is filled through the proxy below; copying the pointer
        // directly would bypass the link handler.
        clone->m_uniqueInputs[u] = UniqueInput{unique.source, unique.stream, unique.elementSize, nullptr};
        if (unique.streamLink) {
            // The proxy refers to the slot inside the clone's own array, so that array must not
            // move while it holds links. It is therefore allocated at full size before the loop.
            PLinkProxy<PRenderStream> proxy(&clone->m_uniqueInputs[u].streamLink);
            // The handler decides what the clone's link refers to; without one the default
            // resolver is used.
            result = (handler ? handler : PLinkHandler::defaultResolver())->handleLink(clone, unique.streamLink, proxy);
            if (result != P_OK)
                return result;
        }
    }
    // Copied instead of summed again, and set after allocateUniqueInputs so that the allocation
    // cannot overwrite it.
    clone->m_uniqueInputSum = m_uniqueInputSum;
    if (clone->m_inputMap.resize(m_inputMap.count()) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    for (uint32_t n = 0; n < m_inputMap.count(); ++n)
        clone->m_inputMap[n] = m_inputMap[n];
    // These values and tables belong together: the size ids and size sources index m_packetSizes,
    // so copying just some of them would leave ids without a matching entry.
    if (m_packetEntryCount != 0) {
        clone->m_packetCount = m_packetCount;
        clone->m_maxPacketOutputSize = m_maxPacketOutputSize;
        clone->m_maxPacketIndexOutputSize = m_maxPacketIndexOutputSize;
        clone->m_maxTemporaryBufferSize = m_maxTemporaryBufferSize;
        clone->m_totalInputPacketSize = m_totalInputPacketSize;
        if (copyArray(clone->m_packetSizes, m_packetSizes) != P_OK ||
            copyArray(clone->m_packetSizeIds, m_packetSizeIds) != P_OK ||
            copyArray(clone->m_packetSizeSources, m_packetSizeSources) != P_OK ||
            copyArray(clone->m_packetInputElementSizes, m_packetInputElementSizes) != P_OK ||
            copyArray(clone->m_packetRealign, m_packetRealign) != P_OK)
            return P_ERR_OUT_OF_MEMORY;
    }
    // Set last, so a clone that failed on the way is not marked as compiled here.
    clone->m_drawing = 1;
    return P_OK;
}

// ---- multi-instance ------------------------------------------------------------------------------------

PResult PModifierNetworkMultiInstance::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    // The count is read before the base class runs, because the base moves the parser on from this
    // element's attributes to its children. A missing or negative count is corrupt data.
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
    // Written before the base for the same reason: it is an attribute, and the base goes on to
    // write child elements.
    const PResult result =
        parser->writeAttribute(Attr::MODIFIERNETWORKMULTIINSTANCE_instanceCount, P_ATTR_INT, &instanceCount);
    return result == P_OK ? PModifierNetworkInstance::write(parser) : result;
}

// The target must be a multi-instance, as the cast is unchecked. The count is copied only when the
// base succeeded, so a failed clone keeps its own.
PResult PModifierNetworkMultiInstance::cloneInto(PObject* target, PLinkHandler* handler)
{
    const PResult result = PModifierNetworkInstance::cloneInto(target, handler);
    if (result == P_OK)
        static_cast<PModifierNetworkMultiInstance*>(target)->instanceCount = instanceCount;
    return result;
}

} // namespace ZEMA
