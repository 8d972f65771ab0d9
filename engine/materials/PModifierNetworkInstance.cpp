/*
 * Runs a network of modifier kernels over streams of a render instance's data sources, so that a
 * shader can draw the results. Linking a network sizes the input, state and parameter arrays;
 * rebuildStreams then pairs the shader group's stream definitions with network outputs or source
 * streams and finds a source stream for each network input. compile turns that pairing into unique
 * inputs, packet tables, an output layout and bound streams, and holds it until releaseCompiled
 * clears m_drawing. In a traversal, constants are refreshed and outputs aimed at their memory
 * before evaluation and drawing. The multi-instance type takes only networks without packet
 * kernels.
 */
#include "PModifierNetworkInstance.h"

#include <algorithm>
#include <cstring>

#include "engine/core/PDatabase.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PRenderDataSource.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "engine/renderdata/PRenderInterface.h"
#include "engine/renderdata/PRenderStream.h"
#include "PShaderGroup.h"
#include "PShaderInstance.h"

namespace ZEMA {

namespace Attr {
int32_t MODIFIERNETWORKINSTANCE_dynamicStreamCount, MODIFIERNETWORKINSTANCE_modifierInputCount,
    MODIFIERNETWORKINSTANCE_parameterCount, MODIFIERNETWORKINSTANCE_modifierCount,
    MODIFIERNETWORKINSTANCE_packetModifierCount, MODIFIERNETWORKINSTANCE_network;
int32_t MODIFIERNETWORKMULTIINSTANCE_instanceCount;
}

namespace {

const PAttributeDefinition s_instanceAttributes[] = {
    {"dynamicStreamCount", &Attr::MODIFIERNETWORKINSTANCE_dynamicStreamCount, P_ATTR_INT},
    {"modifierInputCount", &Attr::MODIFIERNETWORKINSTANCE_modifierInputCount, P_ATTR_INT},
    {"parameterCount", &Attr::MODIFIERNETWORKINSTANCE_parameterCount, P_ATTR_INT},
    {"modifierCount", &Attr::MODIFIERNETWORKINSTANCE_modifierCount, P_ATTR_INT},
    {"packetModifierCount", &Attr::MODIFIERNETWORKINSTANCE_packetModifierCount, P_ATTR_INT},
    {"network", &Attr::MODIFIERNETWORKINSTANCE_network, P_ATTR_STRING},
};
const PAttributeDefinition s_multiInstanceAttributes[] = {
    {"instanceCount", &Attr::MODIFIERNETWORKMULTIINSTANCE_instanceCount, P_ATTR_INT},
};

// Dynamic sub-streams start on 128-byte boundaries, like every local copy of vertex data.
constexpr uint32_t DYNAMIC_ALIGNMENT = 128;

constexpr uint32_t roundDown128(uint32_t value)
{
    // Clears the low seven bits: 300 becomes 256, and 256 stays as it is.
    return value & ~127u;
}
constexpr uint32_t roundUp128(uint32_t value)
{
    // Adding 127 first carries any partial block over the next boundary: 300 becomes 427, then
    // 384, while 256 stays 256. A value above 0xFFFFFF80 would wrap to 0.
    return (value + 127u) & ~127u;
}

// Particle meanings the streams of ordinary meshes stand in for.
const PRenderDataType* translateParticleType(const PRenderDataType* type)
{
    namespace RDT = RenderDataTypes;
    // Types are compared by address, which works because each meaning is one shared object. Null
    // matches no case and comes back as null, so an output without a known type stays unknown.
    if (type == &RDT::ParticlePosition)
        return &RDT::Vertex;
    // Three meanings fall together on ST, so several outputs of one network can end up with the
    // same type; rebuildStreams settles that by taking the output with the highest index.
    if (type == &RDT::ParticleUVTileScaleOffset || type == &RDT::ParticleLifetime || type == &RDT::ParticleSize)
        return &RDT::ST;
    if (type == &RDT::ParticleColor)
        return &RDT::Color;
    return type;
}

const PDataBlockSubStream* subStreamOf(const PRenderStream* stream)
{
    // Null covers both a missing stream and a stream without a data block, so the helpers below
    // have a single case to test.
    return stream && stream->dataBlock ? stream->dataBlock->getSubStream(static_cast<uint32_t>(stream->subStream))
                                       : nullptr;
}

uint32_t streamElementTypeId(const PRenderStream* stream)
{
    const PDataBlockSubStream* s = subStreamOf(stream);
    return s && s->elementType ? s->elementType->id : P_TYPE_UNKNOWN;
}

uint32_t streamElementSize(const PRenderStream* stream)
{
    const PDataBlockSubStream* s = subStreamOf(stream);
    // Size 0 stands for a missing stream, block or element type.
    return s && s->elementType ? s->elementType->byteSize : 0;
}

// The name hash of the stream hash: h = h x 33 + (c & 0x1F) in 16 bits from a seed.
uint32_t shortNameHash(const char* name, uint32_t seed)
{
    // The seed is cut to 16 bits, and a null or empty name returns just that. With seed 0, "ab"
    // gives 1, then 1 x 33 + 2 = 35. The five-bit mask makes upper and lower case letters hash
    // alike.
    uint16_t h = static_cast<uint16_t>(seed);
    for (const char* c = name; c && *c; ++c)
        h = static_cast<uint16_t>(h * 33u + (static_cast<uint8_t>(*c) & 0x1Fu));
    return h;
}

} // namespace

ZEMA_DEFINE_TYPE(PModifierNetworkInstance, "MODIFIERNETWORKINSTANCE", PObject::createInBlock<PModifierNetworkInstance>,
                 PRenderStreamInstance, s_instanceAttributes);
ZEMA_DEFINE_TYPE(PModifierNetworkMultiInstance, "MODIFIERNETWORKMULTIINSTANCE",
                 PObject::createInBlock<PModifierNetworkMultiInstance>, PModifierNetworkInstance,
                 s_multiInstanceAttributes);

// ---- life cycle ---------------------------------------------------------------------------------

PModifierNetworkInstance::PModifierNetworkInstance(PDatabase* database, const char* name)
    : PRenderStreamInstance(database, name), PShaderParameterGroup(false, this)
{
}

PModifierNetworkInstance::~PModifierNetworkInstance()
{
    freeJobBlock();
    // The shader's slots can point at m_dynamicStreams, so they are emptied before those streams
    // are deleted. The streams in turn go before the block whose sub-streams they refer to.
    for (uint32_t i = 0; i < streamCount(); ++i)
        setStream(i, nullptr, nullptr);
    resizeStreamArray(m_dynamicStreams, 0, false);
    resizeStreamArray(m_passThroughStreams, 0, false);
    delete m_dynamicBlock;
    m_dynamicBlock = nullptr;
    delete m_packetIndices;
    m_packetIndices = nullptr;
    alignedFree(m_ownedIndices);
    clearUniqueInputs();
    // The network is held by a link and not owned, so the link is cleared instead of the network
    // being deleted.
    PLinkProxy<PModifierNetwork> network(&m_network);
    PLinkProxyBase::clearLink(this, network);
    freeParameterStorage(this);
    alignedFree(m_scratch);
}

PModifierNetworkInstance* PModifierNetworkInstance::create(PDatabase* database, const char* name, PResult* result)
{
    // The downcast relies on createNetworkObject being handed this class's own type record.
    return static_cast<PModifierNetworkInstance*>(createNetworkObject(database, &s_typeRecord, name, result));
}

PResult PModifierNetworkInstance::releaseLinkRequests()
{
    // The links added by this class go first: those inside the unique inputs, the one to the
    // network and those of the parameters. The base class then drops its own.
    clearUniqueInputs();
    PLinkProxy<PModifierNetwork> network(&m_network);
    PLinkProxyBase::clearLink(this, network);
    releaseParameterLinks(this);
    return PRenderStreamInstance::releaseLinkRequests();
}

const PShaderParameterDefinition* PModifierNetworkInstance::getParameterDefinition(uint32_t index) const
{
    // The pointer leads into m_parameterDefinitions, so it must not be kept across a change of
    // network, which resizes and refills that array.
    return index < m_parameterDefinitions.count() ? &m_parameterDefinitions[index] : nullptr;
}

PResult PModifierNetworkInstance::setModifierInput(uint32_t index, int32_t source, int32_t stream)
{
    if (index >= m_modifierInputs.count())
        return P_ERR_OUT_OF_RANGE;
    // Only the pair is stored; neither index is checked against the sources here. compile reads
    // it, and compile returns early while m_drawing is set, so a bound instance must be unbound
    // and bound again for the change to count. The pair -1, -1 means unset and makes compile fail.
    m_modifierInputs[index] = ModifierInput{source, stream};
    return P_OK;
}

// The kernels' parameters as this group's definitions: kind from the record's flag word (both are
// literal kinds), four floats each.
void PModifierNetworkInstance::buildParameterDefinitions()
{
    // Without a network the count is 0, which empties the definitions.
    const uint32_t count = m_network ? m_network->parameterCount() : 0;
    if (m_parameterDefinitions.resize(count) != P_OK)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const PModifierUserDataDescription* record = m_network->parameter(i);
        // The name pointer comes from the network's record, so the definitions have to be rebuilt
        // whenever the network changes. Flags that are not a literal kind are entered as 0.
        m_parameterDefinitions[i] = PShaderParameterDefinition{const_cast<char*>(record->name),
                                                               isLiteralInput(record->flags) ? record->flags : 0u,
                                                               P_TYPE_FLOAT4};
    }
}

// ---- network ---------------------------------------------------------------------------------------

PResult PModifierNetworkInstance::linkNetwork(PModifierNetwork* network, bool keepInputs, PLinkHandler* handler)
{
    // Preparing comes before any change to the instance, so a network that fails to prepare leaves
    // the old link and tables standing. The counts read further down are those of the prepared
    // network.
    if (network && !network->isPrepared()) {
        const PResult result = network->prepare();
        if (result != P_OK)
            return result;
    }
    // The compiled tables describe the old network and would be read against the wrong entries and
    // inputs once the link moves.
    releaseCompiled();
    PLinkProxy<PModifierNetwork> proxy(&m_network);
    PResult result = (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, network, proxy);
    if (result != P_OK)
        return result;

    // A null network is a valid argument: all counts become 0 and the arrays below shrink to
    // nothing.
    const uint32_t entries = network ? network->entryCount() : 0;
    const uint32_t inputs = network ? network->networkInputCount() : 0;
    if (m_entryStates.resize(entries) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    m_packetEntryCount = network ? network->packetEntryCount() : 0;
    // The count is taken before the resize, since only slots added by it are to be marked unset.
    // Going from 3 kept inputs to 5 sets slots 3 and 4 to -1; going from 3 to 2 sets none.
    const uint32_t kept = keepInputs ? m_modifierInputs.count() : 0;
    if (m_modifierInputs.resize(inputs) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    for (uint32_t i = kept; i < inputs; ++i)
        m_modifierInputs[i] = ModifierInput{-1, -1};
    buildParameterDefinitions();
    // The storage count follows the definitions just built, so this has to come after
    // buildParameterDefinitions.
    if (setParameterStorageCount(m_parameterDefinitions.count(), this) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    if (m_inputMap.resize(inputs) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    const PResult indices = updatePacketIndexSource();
    if (indices != P_OK)
        return indices;
    return replaceScratch();
}

PResult PModifierNetworkInstance::updatePacketIndexSource()
{
    // Brings m_packetIndices in line with the linked network. Without a packet index format the
    // object is deleted; otherwise it is created on first need and kept, while primitive and
    // restart settings are written anew on each call. It reads m_network, so the link must be in
    // place.
    const PModifierStreamDescription* format = m_network ? m_network->packetIndexFormat() : nullptr;
    if (!format) {
        delete m_packetIndices;
        m_packetIndices = nullptr;
        return P_OK;
    }
    if (!m_packetIndices) {
        PDatabase* database = getDatabase();
        PUniqueName name(database, "%s_RIS", getName() ? getName() : "");
        if (!name.name())
            return P_ERR_OUT_OF_MEMORY;
        PResult result = P_OK;
        PObject* object = database->createNewObject(&PRenderIndexSource::s_typeRecord, name.name(), &result);
        // Creation can fail without setting an error, so a null object with P_OK is turned into an
        // out-of-memory result.
        if (!object)
            return result == P_OK ? P_ERR_OUT_OF_MEMORY : result;
        object->setNotSaved(true);
        m_packetIndices = static_cast<PRenderIndexSource*>(object);
        if (object->setOwner(this) != P_OK)
            return P_ERR_INVALID_ARGUMENT;
    }
    m_packetIndices->primitive = static_cast<int32_t>(m_network->getModifier(static_cast<uint32_t>(
        m_network->firstPacketEntry()))->outputPrimitive());
    // "VertexIndexWithRestart" asks for primitive restart with the format's restart value.
    m_packetIndices->hasRestart = format->renderDataType == &RenderDataTypes::VertexIndexWithRestart;
    // The restart value is the largest one the index type can hold: 0xFFFF for 16-bit indices,
    // 0xFFFFFFFF otherwise.
    if (m_packetIndices->hasRestart)
        m_packetIndices->restartIndex = format->elementTypeId == P_TYPE_USHORT ? 0xFFFFu : 0xFFFFFFFFu;
    return P_OK;
}

PResult PModifierNetworkInstance::placePacketIndices(void* destination)
{
    // Points the packet index source at the given memory, or at the instance's own storage when
    // destination is null. Networks without packet indices have nothing to place, which counts as
    // success.
    if (!m_packetIndices)
        return P_OK;
    const PModifierStreamDescription* description = m_network ? m_network->packetIndexFormat() : nullptr;
    const PTypeInfo* format = description ? findTypeInfoById(description->elementTypeId) : nullptr;
    if (!format)
        return P_ERR_CORRUPT_DATA;
    // The sign of m_indexCount tells the index width, as compilePackets sets it, so -600 means 600
    // indices of 16 bits. Widening before the negation keeps even the lowest 32-bit value from
    // overflowing.
    const uint32_t count = static_cast<uint32_t>(m_indexCount < 0 ? -static_cast<int64_t>(m_indexCount) : m_indexCount);
    if (!destination) {
        const uint64_t bytes = static_cast<uint64_t>(count) * format->byteSize;
        if (bytes > UINT32_MAX)
            return P_ERR_OUT_OF_MEMORY;
        // Own storage only ever grows: a request that fits the present buffer reuses it. A request
        // for 0 bytes still allocates 16, so that the destination is not null.
        if (!m_ownedIndices || m_ownedIndexBytes < bytes) {
            void* storage = alignedMalloc(bytes ? static_cast<size_t>(bytes) : 16, 128);
            if (!storage)
                return P_ERR_OUT_OF_MEMORY;
            // The old buffer is freed only after the new one was obtained, so a failed allocation
            // leaves the earlier storage and its size intact.
            alignedFree(m_ownedIndices);
            m_ownedIndices = storage;
            m_ownedIndexBytes = static_cast<uint32_t>(bytes);
        }
        destination = m_ownedIndices;
    }
    // Nothing is set again when pointer, count and format are all unchanged, as happens when the
    // same storage is used traversal after traversal.
    if (m_packetIndices->indexData == destination && m_packetIndices->allocatedCount == count &&
        m_packetIndices->format == format)
        return P_OK;
    return m_packetIndices->setIndexDataPointer(count, format, destination);
}

PResult PModifierNetworkInstance::setNetwork(PModifierNetwork* network, bool keepInputs)
{
    const PResult result = linkNetwork(network, keepInputs, PLinkHandler::defaultResolver());
    if (result != P_OK)
        return result;
    // Without a shader instance there are no stream definitions to match, so the pairing is left
    // for later.
    if (!getShaderInstance())
        return P_OK;
    // rebuildStreams ends in bind, which does nothing while m_drawing is set, so the instance has
    // to be unbound first.
    unbind();
    return rebuildStreams(true);
}

PResult PModifierNetworkInstance::replaceScratch()
{
    // Gives the kernels a fresh, zeroed scratch area of the size the current network asks for, so
    // nothing left by an earlier network can be read. A network that needs none leaves the pointer
    // null.
    alignedFree(m_scratch);
    m_scratch = nullptr;
    m_scratchSize = m_network ? m_network->scratchSize() : 0;
    if (m_scratchSize == 0)
        return P_OK;
    m_scratch = alignedMalloc16(m_scratchSize);
    if (!m_scratch) {
        // The size goes back to 0 so that pointer and size still agree after a failed allocation.
        m_scratchSize = 0;
        return P_ERR_OUT_OF_MEMORY;
    }
    std::memset(m_scratch, 0, m_scratchSize);
    return P_OK;
}

PResult PModifierNetworkInstance::setShaderInstance(PShaderInstance* shaderInstance, uint32_t flag)
{
    // Read before the link changes, because afterwards getShaderGroup would already answer for the
    // new shader instance.
    PShaderGroup* previous = getShaderGroup();
    PResult result = linkShaderInstance(shaderInstance, PLinkHandler::defaultResolver());
    if (result != P_OK)
        return result;
    // The pairing depends on the stream definitions of the group, not on the single shader
    // instance, so a new instance of the same group keeps it. With flag 0 only the link is made,
    // and rebuilding is left to the caller.
    if (!shaderInstance || shaderInstance->getShaderGroup() == previous || flag == 0)
        return P_OK;
    result = rebuildStreams(m_network != nullptr);
    if (result != P_OK)
        return result;
    // If the instance was still compiled, the bind at the end of rebuildStreams returned without
    // doing anything. Unbinding and binding again is what compiles the new pairing in that case.
    unbind();
    return bind();
}

// ---- stream arrays -------------------------------------------------------------------------------

PResult PModifierNetworkInstance::resizeStreamArray(PNetworkArray<PDynamicStream*>& array, uint32_t count,
                                                    bool withBlock)
{
    // Shrinking deletes the streams at the end and keeps the rest, and an equal count keeps them
    // all. Growing replaces the whole set: going from 2 to 3 deletes both old streams and creates
    // three. Pointers to the old ones must therefore be dropped by the caller beforehand.
    const uint32_t old = array.count();
    if (count <= old) {
        for (uint32_t i = count; i < old; ++i)
            delete array[i];
        array.resize(count);
        if (withBlock && m_dynamicBlock)
            m_dynamicBlock->setSubStreamCount(count);
        return P_OK;
    }
    PNetworkArray<PDynamicStream*> fresh;
    if (fresh.resize(count) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    for (PDynamicStream* stream : array)
        delete stream;
    array.free();
    array.resize(count);   // zero-filled; cannot fail after the same size was had above
    PDatabase* database = getDatabase();
    PResult result = P_OK;
    // The block is created once and kept for later sizes; only its sub-stream count changes.
    if (withBlock && !m_dynamicBlock) {
        PUniqueName name(database, "dynamicBlock");
        PObject* block = name.name() ? database->createNewObject(&PDataBlock::s_typeRecord, name.name(), &result)
                                     : nullptr;
        if (!block)
            return name.name() ? result : P_ERR_OUT_OF_MEMORY;
        block->setNotSaved(true);
        m_dynamicBlock = static_cast<PDataBlock*>(block);
        if (block->setOwner(this) != P_OK)
            result = P_ERR_INVALID_ARGUMENT;
    }
    // The sub-streams must exist before the loop below, which ties stream i to sub-stream i of the
    // block.
    if (withBlock && m_dynamicBlock && result == P_OK)
        result = m_dynamicBlock->setSubStreamCount(count);
    for (uint32_t i = 0; i < count && result == P_OK; ++i) {
        PUniqueName name(database, "dynamicStream");
        if (!name.name())
            return P_ERR_OUT_OF_MEMORY;
        PObject* object = database->createNewObject(&PDynamicStream::s_typeRecord, name.name(), &result);
        if (!object)
            return result == P_OK ? P_ERR_OUT_OF_MEMORY : result;
        auto* stream = static_cast<PDynamicStream*>(object);
        // Stored at once, so that a failure further on still leaves the object in the array, where
        // the next resize or the destructor deletes it. Slots not reached stay null, which delete
        // accepts.
        array[i] = stream;
        stream->setNotSaved(true);
        if (withBlock && m_dynamicBlock)
            result = stream->setDataBlock(m_dynamicBlock, static_cast<int32_t>(i), PLinkHandler::defaultResolver());
        if (result == P_OK && stream->setOwner(this) != P_OK)
            result = P_ERR_INVALID_ARGUMENT;
    }
    return result;
}

PResult PModifierNetworkInstance::setDynamicStreamCount(uint32_t count)
{
    // Slots drawn from dynamic streams are emptied before the streams go.
    forgetSource(static_cast<uint32_t>(-1));
    const PResult result = resizeStreamArray(m_dynamicStreams, count, true);
    // Both arrays run parallel to m_dynamicStreams. They take its actual count instead of the
    // requested one, so the three stay equal even when the resize failed.
    m_dynamicOutputs.resize(m_dynamicStreams.count());
    m_dynamicTypes.resize(m_dynamicStreams.count());
    return result;
}

// ---- stream matching ---------------------------------------------------------------------------------

PResult PModifierNetworkInstance::rebuildStreams(bool networkMode)
{
    // Pairs each stream definition of the shader group with something to draw from. In network
    // mode the outputs come first, then source streams for the definitions left over, then the
    // network's own inputs; otherwise the base class maps the definitions to sources. Any earlier
    // pairing and all modifier inputs are discarded.
    PShaderGroup* group = getShaderGroup();
    const uint32_t definitions = group ? group->streamCount() : 0;
    // Each definition needs a slot of its own; a group with more definitions than this instance
    // has streams no longer fits it.
    if (definitions > streamCount())
        return P_ERR_LINK_MODIFIED;
    // An entry is read in three ways: -1, -1 means nothing is assigned; source -1 with stream d
    // means dynamic stream d; source s with stream k means stream k of data source s.
    for (uint32_t i = 0; i < definitions; ++i)
        m_streamMap[i] = StreamMapEntry{-1, -1};
    for (ModifierInput& input : m_modifierInputs)
        input = ModifierInput{-1, -1};
    // Asking for network mode without a network falls back to plain source mapping.
    networkMode = networkMode && m_network;

    auto wanted = [&](uint32_t i) { return group->streamDefinition(i)->renderType; };
    PNetworkArray<int32_t> chosen;   // network output drawn by each definition, -1 when none
    if (chosen.resize(definitions) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    for (int32_t& c : chosen)
        c = -1;

    if (networkMode) {
        const uint32_t outputs = m_network->networkOutputCount();
        // resolved holds the types the network itself can name. recorded holds types lent to
        // outputs that only carry an input of open type along; it starts out null and is filled
        // from what the shader wants and the sources have.
        PNetworkArray<const PRenderDataType*> recorded;
        PNetworkArray<const PRenderDataType*> resolved;
        if (recorded.resize(outputs) != P_OK || resolved.resize(outputs) != P_OK)
            return P_ERR_OUT_OF_MEMORY;
        PNetworkArray<int32_t> passedInput;
        if (passedInput.resize(outputs) != P_OK)
            return P_ERR_OUT_OF_MEMORY;
        for (uint32_t o = 0; o < outputs; ++o) {
            const PRenderDataType* type = nullptr;
            int32_t input = -1;
            if (m_network->resolveOutputRenderType(o, &type, &input) != P_OK) {
                type = nullptr;
                input = -1;
            }
            resolved[o] = translateParticleType(type);
            // An input is remembered only for outputs without a type of their own. The value -1
            // excludes typed outputs from the lending step below.
            passedInput[o] = type ? -1 : input;
        }
        // First entry behind the packet kernels: with the first packet entry at 2 and one such
        // entry, this is 3.
        const int32_t packetEnd =
            m_network->firstPacketEntry() + static_cast<int32_t>(m_network->packetEntryCount());
        // Outputs carried on by a pass-through pair are drawn from the source stream itself.
        auto passedThrough = [&](uint32_t o) {
            for (uint32_t p = 0; p < m_network->passThroughCount(); ++p)
                if (m_network->passThrough(p).networkOutput == o)
                    return true;
            return false;
        };
        // Both meaning and element type must agree; a stream of the wanted meaning stored in
        // another element type does not count.
        auto sourceHasStream = [&](const PRenderDataType* type, uint32_t elementType) {
            for (uint32_t s = 0; s < sourceCount(); ++s)
                if (const PRenderDataSource* source = getSource(s))
                    for (uint32_t k = 0; k < source->streamCount(); ++k) {
                        const PRenderStream* stream = source->getStream(k);
                        if (stream && stream->getRenderDataType() == type && streamElementTypeId(stream) == elementType)
                            return true;
                    }
            return false;
        };
        for (uint32_t i = 0; i < definitions; ++i) {
            const PRenderDataType* t = wanted(i);
            if (!t)
                continue;
            // The search runs from the last output to the first. An output behind the packet
            // kernels that already has the wanted type ends it, since nothing needs lending then.
            // Otherwise the first open output whose input some source can feed takes the type.
            for (uint32_t o = outputs; o-- > 0;) {
                if (resolved[o] == t && static_cast<int32_t>(m_network->networkOutput(o).entry) >= packetEnd)
                    break;
                if (passedInput[o] < 0)
                    continue;
                const PRenderDataType* inputType = nullptr;
                uint32_t elementType = P_TYPE_UNKNOWN;
                int32_t leadsTo = -1;
                if (m_network->resolveInputRenderType(static_cast<uint32_t>(passedInput[o]), &inputType, &elementType,
                                                      &leadsTo) != P_OK)
                    continue;
                // An output that already has a lent type is left alone, so two definitions cannot
                // both claim the same open output.
                if (!inputType && leadsTo >= 0 && !recorded[static_cast<uint32_t>(leadsTo)] &&
                    sourceHasStream(t, elementType)) {
                    recorded[static_cast<uint32_t>(leadsTo)] = t;
                    break;
                }
            }
        }
        for (uint32_t i = 0; i < definitions; ++i) {
            const PRenderDataType* t = wanted(i);
            if (!t)
                continue;
            // Counting down gives the highest matching output, so the last kernel to produce a
            // type wins. Outputs of pass-through pairs are skipped here, which leaves their
            // definition at -1 for the source search further down.
            for (uint32_t o = outputs; o-- > 0;)
                if ((resolved[o] == t || recorded[o] == t) && !passedThrough(o)) {
                    chosen[i] = static_cast<int32_t>(o);
                    break;
                }
        }
    }

    // One dynamic stream per distinct output, in order of first use.
    uint32_t distinct = 0;
    // Definitions may share an output, and each output needs just one stream. With chosen = 2, -1,
    // 2, 0 the count is 2, for outputs 2 and 0.
    for (uint32_t i = 0; i < definitions; ++i) {
        bool seen = false;
        for (uint32_t j = 0; j < i && !seen; ++j)
            seen = chosen[j] == chosen[i];
        if (chosen[i] >= 0 && !seen)
            ++distinct;
    }
    if (networkMode) {
        // This sizes m_dynamicOutputs and m_dynamicTypes, so it must come before the loop that
        // fills them.
        PResult result = setDynamicStreamCount(distinct);
        if (result != P_OK)
            return result;
        uint32_t next = 0;
        for (uint32_t i = 0; i < definitions; ++i) {
            if (chosen[i] < 0)
                continue;
            uint32_t d = 0;
            // Only the first next entries are valid yet, so the search stops there. For chosen =
            // 2, -1, 2, 0 the definitions 0 and 2 share dynamic stream 0, and definition 3 gets
            // stream 1.
            while (d < next && m_dynamicOutputs[d] != static_cast<uint32_t>(chosen[i]))
                ++d;
            if (d == next)
                m_dynamicOutputs[next++] = static_cast<uint32_t>(chosen[i]);
            // When definitions share an output, the type of the last one stays. layOutDynamicBlock
            // prefers this type to the one the network names.
            m_dynamicTypes[d] = wanted(i);
            m_streamMap[i] = StreamMapEntry{-1, static_cast<int32_t>(d)};
        }
    }

    // Definitions no output draws take a source stream of their type.
    for (uint32_t i = 0; networkMode && i < definitions; ++i) {
        const PRenderDataType* t = wanted(i);
        // A definition without a type is left unassigned and is not an error.
        if (!t || m_streamMap[i].stream >= 0)
            continue;
        bool found = false;
        for (uint32_t s = 0; s < sourceCount() && !found; ++s) {
            const PRenderDataSource* source = getSource(s);
            // Sources divided into packets are passed over here, although mapNetworkInputs may
            // still feed the kernels from them.
            if (!source || source->packetCount() != 0)
                continue;
            const uint32_t k = source->findStream(t, 0);
            // findStream signals a miss with an index at or past the stream count.
            if (k < source->streamCount()) {
                m_streamMap[i] = StreamMapEntry{static_cast<int32_t>(s), static_cast<int32_t>(k)};
                found = true;
            }
        }
        if (!found)
            return P_ERR_INSUFFICIENT_INFORMATION;
    }

    if (networkMode) {
        // The inputs come last, because an input of open type looks up its meaning through the
        // stream map and m_dynamicOutputs.
        const PResult result = mapNetworkInputs();
        if (result != P_OK)
            return result;
    } else {
        const PResult result = mapStreamsToShader(false);
        if (result != P_OK)
            return result;
        // Without a network there are no dynamic streams to fall back on, so a definition that
        // found no source makes the whole pairing fail.
        for (uint32_t i = 0; i < definitions; ++i)
            if (m_streamMap[i].source < 0)
                return P_ERR_NOT_INITIALIZED;
    }
    return bind();
}

PResult PModifierNetworkInstance::mapNetworkInputs()
{
    if (!m_network)
        return P_ERR_NOT_INITIALIZED;
    // One source stream that could feed an input. claim is -1 while it is free and afterwards the
    // number of the last input that took it.
    struct Candidate {
        int32_t source;
        int32_t stream;
        const PRenderDataType* type;
        uint32_t elementType;
        int32_t claim;
    };
    PNetworkArray<Candidate> lists[2];   // unflagged render data types, then flagged ones
    for (uint32_t s = 0; s < sourceCount(); ++s) {
        const PRenderDataSource* source = getSource(s);
        if (!source)
            continue;
        for (uint32_t k = 0; k < source->streamCount(); ++k) {
            const PRenderStream* stream = source->getStream(k);
            if (!stream)
                continue;
            const PRenderDataType* type = stream->getRenderDataType();
            const Candidate candidate{static_cast<int32_t>(s), static_cast<int32_t>(k), type,
                                      streamElementTypeId(stream), -1};
            // A stream without a type goes to the first list, the one searched first.
            if (lists[type && type->flag() ? 1 : 0].push(candidate) != P_OK)
                return P_ERR_OUT_OF_MEMORY;
        }
    }
    PShaderGroup* group = getShaderGroup();
    for (uint32_t n = 0; n < m_network->networkInputCount(); ++n) {
        const PRenderDataType* type = nullptr;
        uint32_t elementType = P_TYPE_UNKNOWN;
        int32_t output = -1;
        if (m_network->resolveInputRenderType(n, &type, &elementType, &output) != P_OK)
            return P_ERR_INSUFFICIENT_INFORMATION;
        if (!type && output >= 0) {
            // A stream carried to an output takes the meaning of the definition drawing that output.
            uint32_t definition = 0;
            // Looks for the definition whose dynamic stream carries this output. If none is found,
            // index 0 stands and the type of the group's first definition is used.
            for (uint32_t i = 0; group && i < group->streamCount(); ++i) {
                const StreamMapEntry& entry = m_streamMap[i];
                if (entry.source == -1 && entry.stream >= 0 &&
                    static_cast<uint32_t>(entry.stream) < m_dynamicOutputs.count() &&
                    m_dynamicOutputs[static_cast<uint32_t>(entry.stream)] == static_cast<uint32_t>(output)) {
                    definition = i;
                    break;
                }
            }
            type = group && group->streamCount() ? group->streamDefinition(definition)->renderType : nullptr;
        }
        Candidate* best = nullptr;
        for (PNetworkArray<Candidate>& list : lists) {
            // The lowest claim wins, so free streams go first and are then reused in turn; equal
            // claims fall to the earlier source. With two matching streams A and B, inputs 0 to 3
            // take A, B, A, B. The flagged list is tried only when the unflagged one has no match.
            // A stream last claimed by input 1000 or higher is no longer considered.
            for (Candidate& c : list)
                if (c.type == type && c.elementType == elementType && c.claim < 1000 && (!best || c.claim < best->claim))
                    best = &c;
            if (best)
                break;
        }
        if (!best)
            return P_ERR_INSUFFICIENT_INFORMATION;
        best->claim = static_cast<int32_t>(n);
        m_modifierInputs[n] = ModifierInput{best->source, best->stream};
    }
    // Pass-through streams take their data from m_modifierInputs, so all inputs must be chosen
    // before they are bound.
    return bindPassThroughStreams();
}

PResult PModifierNetworkInstance::bindPassThroughStreams()
{
    if (!m_network)
        return P_OK;
    const uint32_t pairs = m_network->passThroughCount();
    // One stream per pair, without a block of its own: each is set to the block and sub-stream of
    // the source stream, so no data is copied.
    PResult result = resizeStreamArray(m_passThroughStreams, pairs, false);
    if (result != P_OK)
        return result;
    for (uint32_t i = 0; i < pairs; ++i) {
        const uint32_t input = m_network->passThrough(i).networkInput;
        if (input >= m_modifierInputs.count())
            continue;
        const ModifierInput& feed = m_modifierInputs[input];
        // An unset input or a missing source just leaves this stream unbound. A stream index that
        // an existing source does not have is treated as corrupt data instead.
        if (feed.source < 0 || static_cast<uint32_t>(feed.source) >= sourceCount())
            continue;
        const PRenderDataSource* source = getSource(static_cast<uint32_t>(feed.source));
        if (!source)
            continue;
        if (feed.stream < 0 || static_cast<uint32_t>(feed.stream) >= source->streamCount())
            return P_ERR_CORRUPT_DATA;
        const PRenderStream* stream = source->getStream(static_cast<uint32_t>(feed.stream));
        if (!stream)
            return P_ERR_CORRUPT_DATA;
        result = m_passThroughStreams[i]->setDataBlock(stream->dataBlock, stream->subStream,
                                                       PLinkHandler::defaultResolver());
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

// ---- compiled data -----------------------------------------------------------------------------------

void PModifierNetworkInstance::clearUniqueInputs()
{
    for (uint32_t i = 0; i < m_uniqueInputCount; ++i) {
        // The link fields lie inside the array, so each link is cleared before the memory is
        // released.
        PLinkProxy<PRenderStream> proxy(&m_uniqueInputs[i].streamLink);
        PLinkProxyBase::clearLink(this, proxy);
    }
    alignedFree(m_uniqueInputs);
    m_uniqueInputs = nullptr;
    m_uniqueInputCount = 0;
    m_uniqueInputSum = 0;
}

PResult PModifierNetworkInstance::allocateUniqueInputs(uint32_t count)
{
    clearUniqueInputs();
    if (count == 0)
        return P_OK;
    m_uniqueInputs = static_cast<UniqueInput*>(alignedMalloc16(sizeof(UniqueInput) * count));
    if (!m_uniqueInputs)
        return P_ERR_OUT_OF_MEMORY;
    // The memory arrives uninitialised. Each link must start out null, because
    // bindUniqueInputLinks compares it with the wanted stream and clearUniqueInputs clears it.
    for (uint32_t i = 0; i < count; ++i)
        m_uniqueInputs[i] = UniqueInput{-1, -1, 0, nullptr};
    // Set last, so the count covers only entries that have been filled in.
    m_uniqueInputCount = count;
    return P_OK;
}

PResult PModifierNetworkInstance::bindUniqueInputLinks(PLinkHandler* handler)
{
    for (uint32_t u = 0; u < m_uniqueInputCount; ++u) {
        UniqueInput& unique = m_uniqueInputs[u];
        const PRenderDataSource* source =
            unique.source >= 0 ? getSource(static_cast<uint32_t>(unique.source)) : nullptr;
        PRenderStream* stream = source && unique.stream >= 0 ? source->getStream(static_cast<uint32_t>(unique.stream))
                                                             : nullptr;
        // elementSize was noted when the entry was made. A source whose stream is gone or has
        // changed its element size since then no longer fits the tables built on it.
        if (!stream || streamElementSize(stream) != unique.elementSize)
            return P_ERR_CORRUPT_DATA;
        // Streams already linked are skipped, so calling this again from prepare does not link
        // twice.
        if (unique.streamLink == stream)
            continue;
        PLinkProxy<PRenderStream> proxy(&unique.streamLink);
        const PResult result = (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, stream, proxy);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

bool PModifierNetworkInstance::isOutputBound(uint32_t networkOutput) const
{
    // An output counts as bound when a dynamic stream receives it or a pass-through pair carries
    // it to a source stream.
    for (uint32_t output : m_dynamicOutputs)
        if (output == networkOutput)
            return true;
    for (uint32_t p = 0; m_network && p < m_network->passThroughCount(); ++p)
        if (m_network->passThrough(p).networkOutput == networkOutput)
            return true;
    return false;
}

void PModifierNetworkInstance::countBoundOutputs()
{
    m_boundOutputs = m_unboundOutputs = 0;
    // Each output raises exactly one of the counters, so together they equal the network's output
    // count.
    for (uint32_t o = 0; m_network && o < m_network->networkOutputCount(); ++o)
        ++(isOutputBound(o) ? m_boundOutputs : m_unboundOutputs);
}

void PModifierNetworkInstance::computeJobMemorySize()
{
    const uint32_t entries = m_network ? m_network->entryCount() : 0;
    const uint32_t outputs = m_network ? m_network->networkOutputCount() : 0;
    const uint32_t inputs = m_network ? m_network->totalInputCount() : 0;
    const uint32_t streams = m_dynamicStreams.count() + m_passThroughStreams.count() + m_uniqueInputCount;
    // Adding 155 before rounding down equals adding 28 and rounding up. With 6 streams, 4 outputs
    // and 5 inputs this is 27 x 4 + 155 = 263, which gives 256.
    const uint32_t tables = roundDown128((streams * 3 + outputs + inputs) * 4 + 155);
    // Continuing that example with 3 entries: 256 + 168 + 44 = 468, rounded up to 512. The result
    // depends on the stream and unique input counts, so it has to be computed after those are
    // final.
    m_jobMemorySize = roundUp128(tables + entries * 56 + 44);
}

void PModifierNetworkInstance::freePacketTables()
{
    // Zeroing m_packetCount matters as much as freeing the tables: compilePackets takes the packet
    // count from the first source it meets and holds the others to it.
    m_packetCount = 0;
    m_maxPacketOutputSize = m_maxPacketIndexOutputSize = m_maxTemporaryBufferSize = m_totalInputPacketSize = 0;
    m_packetSizes.free();
    m_packetSizeIds.free();
    m_packetSizeSources.free();
    m_packetInputElementSizes.free();
    m_packetRealign.free();
}

PResult PModifierNetworkInstance::compilePackets()
{
    // Works out which packet list each input follows, what the packets can produce in all and how
    // much memory a single packet needs. It reads m_uniqueInputs and m_inputMap, so both must be
    // complete. Starting from empty tables lets compile and prepare call it repeatedly.
    freePacketTables();
    const PModifierNetwork& network = *m_network;
    // One packet kernel, whose index input (its last) is read from a source stream.
    if (network.packetEntryCount() != 1 || network.firstPacketEntry() < 0)
        return P_ERR_INVALID_ARGUMENT;
    const auto packetEntry = static_cast<uint32_t>(network.firstPacketEntry());
    const PModifierType* kernel = network.getModifier(packetEntry);
    const PModifierStreamDescription* indexFormat = network.packetIndexFormat();
    const PTypeInfo* indexType = indexFormat ? findTypeInfoById(indexFormat->elementTypeId) : nullptr;
    const uint32_t kernelInputs = kernel ? kernel->inputCount() : 0;
    // The limit of 32 is the size of the local arrays lists, counts and inputFirst. The test for
    // zero inputs comes before the connection test, which reads index kernelInputs - 1.
    if (!kernel || !kernel->packetFunction() || !kernel->packetSizeFunction() || !indexType || kernelInputs == 0 ||
        kernelInputs > 32 || network.entry(packetEntry).connections[kernelInputs - 1].sourceEntry != -1)
        return P_ERR_INVALID_ARGUMENT;
    // Kernels after the packet kernel run over the vertices it kept: they cannot read a source.
    for (uint32_t e = packetEntry + 1; e < network.entryCount(); ++e)
        for (uint32_t i = 0; i < network.getModifier(e)->inputCount(); ++i)
            if (network.entry(e).connections[i].sourceEntry < static_cast<int32_t>(packetEntry))
                return P_ERR_INVALID_ARGUMENT;

    // Which packet list each unique input follows.
    if (m_packetSizeIds.resize(m_uniqueInputCount) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    for (uint32_t u = 0; u < m_uniqueInputCount; ++u) {
        const UniqueInput& unique = m_uniqueInputs[u];
        const PRenderDataSource* source = unique.source >= 0 ? getSource(static_cast<uint32_t>(unique.source)) : nullptr;
        // All sources involved must be divided into the same number of packets, since packet p is
        // read from each of them together. The first source sets the number, as it is still 0
        // then.
        if (!source || source->packetCount() == 0 || (m_packetCount && source->packetCount() != m_packetCount))
            return P_ERR_INVALID_ARGUMENT;
        m_packetCount = source->packetCount();
        const int32_t list = source->packetSource(static_cast<uint32_t>(unique.stream));
        if (list < 0 || static_cast<uint32_t>(list) >= source->packetListCount())
            return P_ERR_CORRUPT_DATA;
        int32_t id = -1;
        // Inputs that follow the same list of the same source share one table entry. Lists (0,0),
        // (0,1), (0,0) give two entries and the ids 0, 1, 0.
        for (uint32_t k = 0; k < m_packetSizes.count() && id < 0; ++k)
            if (m_packetSizes[k].source == unique.source && m_packetSizes[k].list == list)
                id = static_cast<int32_t>(k);
        if (id < 0) {
            if (m_packetSizes.push(PacketSize{unique.source, list}) != P_OK)
                return P_ERR_OUT_OF_MEMORY;
            id = static_cast<int32_t>(m_packetSizes.count() - 1);
        }
        m_packetSizeIds[u] = id;
    }
    if (m_packetCount == 0)
        return P_ERR_INVALID_ARGUMENT;

    // The packet kernel's inputs: a source stream, or a kernel before it that runs over one.
    if (m_packetSizeSources.resize(kernelInputs) != P_OK || m_packetInputElementSizes.resize(kernelInputs) != P_OK ||
        m_packetRealign.resize(kernelInputs) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    const uint32_t* lists[32];
    for (uint32_t i = 0; i < kernelInputs; ++i) {
        const PModifierNetworkConnection& c = network.entry(packetEntry).connections[i];
        // A direct source connection names the network input itself. For a connection to an
        // earlier kernel, drivingInputs tells which network input that kernel runs over, and its
        // packet list applies here too. m_inputMap then leads on to the unique input.
        const int32_t networkInput = c.sourceEntry == -1 ? c.sourceStream
                                                         : (network.drivingInputs() ? network.drivingInputs()[c.sourceEntry] : -1);
        const int32_t u = networkInput >= 0 && static_cast<uint32_t>(networkInput) < m_inputMap.count()
                              ? m_inputMap[static_cast<uint32_t>(networkInput)]
                              : -1;
        if (u < 0 || static_cast<uint32_t>(u) >= m_uniqueInputCount)
            return P_ERR_INVALID_ARGUMENT;
        const int32_t id = m_packetSizeIds[static_cast<uint32_t>(u)];
        m_packetSizeSources[i] = id;
        const PTypeInfo* type = findTypeInfoById(kernel->getInput(i)->elementTypeId);
        m_packetInputElementSizes[i] = type ? type->byteSize : 0;
        const PacketSize& size = m_packetSizes[static_cast<uint32_t>(id)];
        lists[i] = getSource(static_cast<uint32_t>(size.source))->packetList(static_cast<uint32_t>(size.list));
        if (!lists[i])
            return P_ERR_CORRUPT_DATA;
    }

    // What the packets can produce, and the most one packet needs.
    uint32_t outputBytes = 0;
    // Bytes one vertex takes across all outputs of the packet kernel.
    for (uint32_t o = 0; o < kernel->outputCount(); ++o)
        if (const PTypeInfo* type = findTypeInfoById(kernel->getOutput(o)->elementTypeId))
            outputBytes += type->byteSize;
    uint64_t vertices = 0, indices = 0;
    // For each input, the number of elements in the packets before the current one.
    uint64_t inputFirst[32] = {};
    for (uint32_t p = 0; p < m_packetCount; ++p) {
        uint32_t counts[32];
        uint64_t inputBytes = 0;
        for (uint32_t i = 0; i < kernelInputs; ++i) {
            counts[i] = lists[i][p];
            inputBytes += static_cast<uint64_t>(counts[i]) * m_packetInputElementSizes[i];
            // An input whose packet does not start on a 16-byte boundary is copied to one first.
            if ((inputFirst[i] * m_packetInputElementSizes[i]) % 16 != 0)
                m_packetRealign[i] = 1;
            // Raised after the test, which needs the start of this packet and not of the next.
            // With 12-byte elements and packets of 8, 5 and 7, the starts are at 0, 96 and 156
            // bytes; 156 leaves 12 over a multiple of 16, so the input is marked. One such packet
            // marks the input for the whole run.
            inputFirst[i] += counts[i];
        }
        PModifierPacketSize size{};
        // The kernel is asked for its upper bounds from the element counts alone. size starts
        // zeroed, so a field the kernel leaves untouched adds nothing.
        if (kernel->packetSizeFunction()(nullptr, counts, &size) != P_OK)
            return P_ERR_INVALID_ARGUMENT;
        vertices += size.maximumInputCount;
        indices += size.indexCount;
        // The most elements any unique input has in this packet.
        uint32_t largest = 0;
        for (uint32_t u = 0; u < m_uniqueInputCount; ++u) {
            const PacketSize& list = m_packetSizes[static_cast<uint32_t>(m_packetSizeIds[u])];
            const uint32_t n = getSource(static_cast<uint32_t>(list.source))->packetList(static_cast<uint32_t>(list.list))[p];
            largest = n > largest ? n : largest;
        }
        const uint64_t output = static_cast<uint64_t>(size.maximumInputCount) * outputBytes;
        const uint64_t indexBytes = static_cast<uint64_t>(size.indexCount) * indexType->byteSize;
        // Room for every kernel output at the largest element count, the kernel's scratch, the
        // input copies and 16 bytes per network output and unique input plus one. With 100
        // elements of 24 bytes, 512 scratch, 1500 input bytes, 3 outputs and 2 inputs: 2400 + 512
        // + 1500 + 96 = 4508.
        const uint64_t temporary = static_cast<uint64_t>(largest) * network.totalOutputElementSize() + size.scratchBytes +
                                   inputBytes + 16u * (network.networkOutputCount() + m_uniqueInputCount + 1);
        // The sums are held in 64 bits and tested here, so the casts below cannot cut anything
        // off.
        if (output > UINT32_MAX || indexBytes > UINT32_MAX || temporary > UINT32_MAX || inputBytes > UINT32_MAX)
            return P_ERR_INVALID_ARGUMENT;
        m_maxPacketOutputSize = std::max(m_maxPacketOutputSize, static_cast<uint32_t>(output));
        m_maxPacketIndexOutputSize = std::max(m_maxPacketIndexOutputSize, static_cast<uint32_t>(indexBytes));
        m_maxTemporaryBufferSize = std::max(m_maxTemporaryBufferSize, static_cast<uint32_t>(temporary));
        // Despite its name this is the input size of the largest single packet, not a sum over
        // packets.
        m_totalInputPacketSize = std::max(m_totalInputPacketSize, static_cast<uint32_t>(inputBytes));
    }
    // 16-bit indices address at most 65,536 vertices of the whole output.
    const bool shortIndices = indexType->byteSize == 2;
    if (vertices > (shortIndices ? 0x10000u : 0x7FFFFFFFu) || indices > 0x7FFFFFFFu)
        return P_ERR_INVALID_ARGUMENT;
    // These are totals of the kernels' upper bounds over all packets, so the packets may yield
    // fewer vertices and indices when they run.
    m_elementCount = static_cast<uint32_t>(vertices);
    // The sign records the index width for the methods that size and place the indices: 600
    // indices become -600 when they are 16 bits wide and stay 600 otherwise.
    m_indexCount = shortIndices ? -static_cast<int32_t>(indices) : static_cast<int32_t>(indices);
    return P_OK;
}

uint8_t* PModifierNetworkInstance::packedStreamData(PRenderStream* stream, uint32_t elementSize, uint32_t count)
{
    // Hands out a pointer only when elements lie back to back, meaning that stride equals element
    // size, with the expected size and at least count of them. Null tells the caller that the
    // stream cannot be read as a plain array.
    PDataBlock* block = stream ? stream->dataBlock : nullptr;
    const PDataBlockSubStream* s = subStreamOf(stream);
    if (!block || !s || !s->elementType || s->elementType->byteSize != elementSize || s->stride != elementSize ||
        block->elementCount() < count)
        return nullptr;
    // Added up in 64 bits so a large count cannot wrap past the test. An offset of 256 with 100
    // elements of 12 bytes needs a block of at least 1456 bytes.
    if (static_cast<uint64_t>(s->offset) + static_cast<uint64_t>(count) * elementSize > block->dataSize())
        return nullptr;
    auto* data = static_cast<uint8_t*>(block->getData());
    return data ? data + s->offset : nullptr;
}

PResult PModifierNetworkInstance::layOutDynamicBlock()
{
    // Every unique input must hold the elements the outputs are sized for; on the packet path the
    // outputs hold what the packets can produce.
    uint32_t elements = m_uniqueInputCount ? 0xFFFFFFFFu : 0;
    // The smallest input decides: with 500 and 480 elements the outputs get 480. A unique input
    // without a block brings the count down to 0.
    for (uint32_t u = 0; u < m_uniqueInputCount; ++u) {
        const PRenderStream* stream = m_uniqueInputs[u].streamLink;
        const uint32_t count = stream && stream->dataBlock ? stream->dataBlock->elementCount() : 0;
        elements = count < elements ? count : elements;
    }
    // m_elementCount was set by compilePackets, which therefore has to run before this method.
    if (m_packetEntryCount != 0)
        elements = m_elementCount;
    m_elementCount = elements;
    dynamicIndexCount = m_packetEntryCount != 0 ? m_indexCount : 0;
    const uint32_t count = m_dynamicStreams.count();
    // Cleared first, so the size reads 0 when there is nothing to lay out or the layout fails.
    dynamicVertexBytes = 0;
    if (!m_dynamicBlock || count == 0)
        return P_OK;
    PNetworkArray<PSubStreamDescription> layout;
    if (layout.resize(count) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    for (uint32_t d = 0; d < count; ++d) {
        const uint32_t output = m_dynamicOutputs[d];
        const PModifierNetworkOutput& out = m_network->networkOutput(output);
        const PModifierStreamDescription* description = m_network->getModifier(out.entry)->getOutput(out.output);
        // The type the shader definition asked for goes first, then the one the network gives the
        // output. With neither, Null is entered.
        const PRenderDataType* type = m_dynamicTypes[d] ? m_dynamicTypes[d] : out.renderDataType;
        layout[d] = PSubStreamDescription{type ? type : &RenderDataTypes::Null,
                                          findTypeInfoById(description->elementTypeId)};
        if (!layout[d].elementType)
            return P_ERR_CORRUPT_DATA;
    }
    const PResult result = m_dynamicBlock->setSeparateSubStreams(elements, count, layout.data(), DYNAMIC_ALIGNMENT);
    // This is also the number of bytes that memory passed to placeDynamicData must offer for
    // vertices.
    if (result == P_OK)
        dynamicVertexBytes = m_dynamicBlock->dataSize();
    return result;
}

PResult PModifierNetworkInstance::bindDrawnStreams()
{
    for (uint32_t i = 0; i < streamCount(); ++i) {
        const StreamMapEntry& entry = m_streamMap[i];
        PRenderStream* stream = nullptr;
        // Source -1 with a valid stream number means a dynamic stream. A number past the current
        // streams leaves the slot empty.
        if (entry.source == -1 && entry.stream >= 0) {
            if (static_cast<uint32_t>(entry.stream) < m_dynamicStreams.count())
                stream = m_dynamicStreams[static_cast<uint32_t>(entry.stream)];
        } else if (entry.source >= 0) {
            const PRenderDataSource* source = getSource(static_cast<uint32_t>(entry.source));
            if (source && (entry.stream < 0 || static_cast<uint32_t>(entry.stream) >= source->streamCount()))
                return P_ERR_INSUFFICIENT_DATA;
            stream = source ? source->getStream(static_cast<uint32_t>(entry.stream)) : nullptr;
        }
        // Slots that already hold the right stream are left alone, so repeated calls make no
        // needless links.
        if (getStream(i) != stream)
            setStream(i, stream, PLinkHandler::defaultResolver());
    }
    return P_OK;
}

PResult PModifierNetworkInstance::compile()
{
    // Changes to inputs, network or streams go unnoticed while this is set; releaseCompiled must
    // be called first to have them read.
    if (m_drawing)
        return P_OK;
    // Both arrays are sized when the network is linked, and a mismatch means that step has not
    // been done for this network.
    if (m_network && (m_network->entryCount() != m_entryStates.count() ||
                      m_network->networkInputCount() != m_modifierInputs.count()))
        return P_ERR_NOT_INITIALIZED;
    // With nothing to compute, every definition is drawn straight from a source and no input
    // tables are needed. The instance still becomes compiled and its streams are bound below.
    if (m_dynamicStreams.count() == 0 && m_passThroughStreams.count() == 0) {
        m_elementCount = 0;
        m_indexCount = 0;
        clearUniqueInputs();
    } else {
        // Unique inputs: the distinct source streams among the modifier inputs.
        const uint32_t inputs = m_modifierInputs.count();
        PNetworkArray<ModifierInput> distinct;
        if (m_inputMap.resize(inputs) != P_OK)
            return P_ERR_OUT_OF_MEMORY;
        for (uint32_t n = 0; n < inputs; ++n) {
            const ModifierInput& input = m_modifierInputs[n];
            // An unset input stops the work, and the half-built map is dropped so that it cannot
            // be mistaken for a complete one.
            if (input.source == -1 && input.stream == -1) {
                clearUniqueInputs();
                m_inputMap.free();
                return P_ERR_INSUFFICIENT_INFORMATION;
            }
            int32_t index = -1;
            for (uint32_t u = 0; u < distinct.count() && index < 0; ++u)
                if (distinct[u].source == input.source && distinct[u].stream == input.stream)
                    index = static_cast<int32_t>(u);
            const PRenderDataSource* source =
                input.source >= 0 ? getSource(static_cast<uint32_t>(input.source)) : nullptr;
            // Only pairs that lead to an existing stream are entered. Any other pair gets -1 in
            // the map. Inputs (0,1), (0,2), (0,1) give two distinct streams and the map 0, 1, 0.
            if (index < 0 && source && input.stream >= 0 &&
                static_cast<uint32_t>(input.stream) < source->streamCount()) {
                if (distinct.push(input) != P_OK)
                    return P_ERR_OUT_OF_MEMORY;
                index = static_cast<int32_t>(distinct.count() - 1);
            }
            m_inputMap[n] = index;
        }
        PResult result = allocateUniqueInputs(distinct.count());
        if (result != P_OK)
            return result;
        for (uint32_t u = 0; u < distinct.count(); ++u) {
            // The source can be used without a null test because only checked pairs were put into
            // distinct.
            const PRenderStream* stream =
                getSource(static_cast<uint32_t>(distinct[u].source))->getStream(static_cast<uint32_t>(distinct[u].stream));
            m_uniqueInputs[u] = UniqueInput{distinct[u].source, distinct[u].stream, streamElementSize(stream), nullptr};
            // Bytes that one element takes over all unique inputs; clearUniqueInputs set the sum
            // back to 0 before.
            m_uniqueInputSum += m_uniqueInputs[u].elementSize;
        }
        result = bindUniqueInputLinks(nullptr);
        if (result != P_OK)
            return result;
        m_indexCount = 0;
        // The order matters: the packet tables need the linked unique inputs, and the layout needs
        // the element count the packets yield.
        if (m_packetEntryCount != 0 && (result = compilePackets()) != P_OK)
            return result;
        result = layOutDynamicBlock();
        if (result != P_OK)
            return result;
    }
    computeJobMemorySize();
    countBoundOutputs();
    m_drawing = 1;
    const PResult result = bindDrawnStreams();
    computeStreamHash();
    return result;
}

void PModifierNetworkInstance::releaseCompiled()
{
    if (!m_drawing)
        return;
    // The stream map, modifier inputs and dynamic streams stay, so a later bind can compile again
    // without rebuilding the pairing.
    m_drawing = 0;
    clearUniqueInputs();
    m_inputMap.free();
    freePacketTables();
}

PResult PModifierNetworkInstance::bind()
{
    return compile();
}

void PModifierNetworkInstance::unbind()
{
    releaseCompiled();
}

PResult PModifierNetworkInstance::prepare()
{
    // Rebuilds what follows from the stored inputs and the network: definitions, streams, input
    // map, packet tables, layout and scratch. It checks the unique inputs against the present
    // sources instead of choosing them anew as compile does.
    PResult result = PRenderInstance::prepare();
    if (result != P_OK)
        return result;
    PShaderGroup* group = getShaderGroup();
    if (group && group->streamCount() != 0 && !m_streamMap)
        return P_ERR_NOT_INITIALIZED;
    if (!m_network)
        return P_OK;
    m_packetEntryCount = m_network->packetEntryCount();
    // The inputs cannot be worked out here, so their number has to match the network already.
    if (m_network->networkInputCount() != 0 && m_modifierInputs.count() != m_network->networkInputCount())
        return P_ERR_NOT_INITIALIZED;
    if (m_entryStates.count() == 0 && m_entryStates.resize(m_network->entryCount()) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    if (m_parameterDefinitions.count() != m_network->parameterCount()) {
        buildParameterDefinitions();
        if (setParameterStorageCount(m_parameterDefinitions.count(), this) != P_OK)
            return P_ERR_OUT_OF_MEMORY;
    }
    if ((result = bindPassThroughStreams()) != P_OK || (result = bindDrawnStreams()) != P_OK)
        return result;
    if (m_dynamicStreams.count() == 0 && m_passThroughStreams.count() == 0)
        return P_OK;

    // A file may leave the input map out: it follows from the unique inputs.
    if (m_inputMap.count() != m_modifierInputs.count()) {
        if (m_inputMap.resize(m_modifierInputs.count()) != P_OK)
            return P_ERR_OUT_OF_MEMORY;
        for (uint32_t n = 0; n < m_modifierInputs.count(); ++n) {
            // The value -1 remains when no unique input has the same source and stream; the check
            // below then reports corrupt data.
            m_inputMap[n] = -1;
            for (uint32_t u = 0; u < m_uniqueInputCount; ++u)
                if (m_uniqueInputs[u].source == m_modifierInputs[n].source &&
                    m_uniqueInputs[u].stream == m_modifierInputs[n].stream)
                    m_inputMap[n] = static_cast<int32_t>(u);
        }
    }
    if ((result = bindUniqueInputLinks(nullptr)) != P_OK)
        return result;
    for (uint32_t n = 0; n < m_modifierInputs.count(); ++n) {
        const int32_t u = m_inputMap[n];
        if (u < 0 || static_cast<uint32_t>(u) >= m_uniqueInputCount)
            return P_ERR_CORRUPT_DATA;
        // The kernels read elements of the type the network declares, so a source stream holding
        // another type must not reach them.
        const PModifierStreamDescription* description = m_network->getNetworkInputDescription(n);
        if (!description || streamElementTypeId(m_uniqueInputs[u].streamLink) != description->elementTypeId)
            return P_ERR_CORRUPT_DATA;
    }
    // Summed up afresh, because the unique inputs may have been filled without going through
    // compile.
    m_uniqueInputSum = 0;
    for (uint32_t u = 0; u < m_uniqueInputCount; ++u)
        m_uniqueInputSum += m_uniqueInputs[u].elementSize;
    // The sources' packet lists are what the packets are run over: the tables follow them.
    if (m_packetEntryCount != 0) {
        // An invalid argument from compilePackets is reported as corrupt data, since here the
        // stored data is at odds with the network and no caller passed a wrong value.
        if ((result = updatePacketIndexSource()) != P_OK || (result = compilePackets()) != P_OK)
            return result == P_ERR_INVALID_ARGUMENT ? P_ERR_CORRUPT_DATA : result;
    }
    if ((result = layOutDynamicBlock()) != P_OK)
        return result;
    computeJobMemorySize();
    if ((result = replaceScratch()) != P_OK)
        return result;
    computeStreamHash();
    countBoundOutputs();
    return P_OK;
}

uint32_t PModifierNetworkInstance::computeStreamHash()
{
    uint32_t hash = 0;
    for (const ModifierInput& input : m_modifierInputs) {
        if (input.source < 0)
            continue;
        const PRenderDataSource* source = getSource(static_cast<uint32_t>(input.source));
        if (!source)
            continue;
        // XOR makes the order of the inputs irrelevant, and two inputs that read the same stream
        // of the same source cancel each other out. Stream 3 starts its hash from 3 x 1973 = 5919.
        hash ^= shortNameHash(source->getName(), static_cast<uint32_t>(input.stream) * 1973u);
    }
    // The four lowest bits are dropped, which leaves 12 bits. A single input on stream 0 of a
    // source named "ab" gives 35, and 35 >> 4 = 2.
    m_streamHash = hash >> 4;
    return m_streamHash;
}

// ---- per-traversal work ----------------------------------------------------------------------------

bool PModifierNetworkInstance::initKernels(int32_t stamp, PCameraNode* camera)
{
    if (!m_drawing || !m_network)
        return false;
    // No kernel has output to write, so the constants are not needed and the traversal counts as
    // started.
    if (m_dynamicStreams.count() == 0 && m_passThroughStreams.count() == 0)
        return true;
    for (uint32_t e = 0; e < m_entryStates.count(); ++e) {
        EntryState& state = m_entryStates[e];
        // The whole state is replaced on each traversal, so constants from the previous one cannot
        // linger. Kernels with a constants function report their size through state.size; the
        // others get null constants and size 0.
        state = EntryState{nullptr, e, {0, 0, 0}};
        const PModifierType* modifier = m_network->getModifier(e);
        if (modifier && modifier->constantsFunction())
            state.constants =
                modifier->constantsFunction()(static_cast<uint32_t>(stamp), this, camera, &state.size);
        else
            state.size = 0;
    }
    return true;
}

bool PModifierNetworkInstance::beginTraversal(int32_t stamp, PCameraNode* camera)
{
    return initKernels(stamp, camera);
}

bool PModifierNetworkInstance::placeDynamicData(PRenderInterface* renderInterface, void* vertices, void* indices,
                                                uintptr_t* reservation)
{
    // Written before any return, so the caller finds 0 whenever nothing was reserved.
    if (reservation)
        *reservation = 0;
    if (m_dynamicStreams.count() == 0)
        return false;
    // The block uses the caller's memory from here on, so that memory must hold dynamicVertexBytes
    // bytes and stay valid while the streams are read.
    if (vertices && m_dynamicBlock)
        m_dynamicBlock->useExternalData(vertices, dynamicVertexBytes);
    if (m_packetEntryCount != 0) {
        if (indices)
            placePacketIndices(indices);
        if (reservation && renderInterface) {
            // One reservation serves both vertices and indices, so the larger count is passed: 900
            // vertices with an index count of -1500 reserve 1500.
            const uint32_t count =
                static_cast<uint32_t>(m_indexCount < 0 ? -static_cast<int64_t>(m_indexCount) : m_indexCount);
            *reservation = renderInterface->reserveDynamicData(m_elementCount > count ? m_elementCount : count,
                                                               m_packetIndices);
        }
    }
    return true;
}

bool PModifierNetworkInstance::draw(PRenderInterface* renderInterface, uintptr_t argument)
{
    // Only the packet path uses the argument. Without packet kernels the call is an ordinary
    // render.
    if (m_packetEntryCount == 0)
        return render(renderInterface);
    if (renderInterface)
        renderInterface->drawDynamicData(argument);
    return true;
}

bool PModifierNetworkInstance::render(PRenderInterface* renderInterface)
{
    if (m_packetEntryCount == 0)
        return PRenderStreamInstance::render(renderInterface);
    // Packets may keep nothing, for instance when all of their triangles are dropped; drawing
    // nothing is then a success and needs no render interface.
    if (m_drawnElementCount == 0)
        return true;
    if (!renderInterface)
        return false;
    if (m_packetIndices)
        return m_packetIndices->render(renderInterface, m_drawnElementCount);
    // Without an index source the kept vertices are drawn in sequence as the primitive the packet
    // kernel puts out.
    const PModifierType* kernel =
        m_network ? m_network->getModifier(static_cast<uint32_t>(m_network->firstPacketEntry())) : nullptr;
    return kernel && renderInterface->drawArrays(static_cast<int32_t>(kernel->outputPrimitive()), 0, m_drawnElementCount);
}

bool PModifierNetworkInstance::prepareEvaluation(PCameraNode* renderContext, void* vertices, void* indices)
{
    if (m_dynamicStreams.count() == 0 && m_passThroughStreams.count() == 0)
        return true;
    // The null interface and reservation limit this call to setting the destinations; nothing is
    // reserved.
    if (vertices || indices)
        placeDynamicData(nullptr, vertices, indices, nullptr);
    else if (m_dynamicBlock && !m_dynamicBlock->ownsData() && m_drawing)
        layOutDynamicBlock();   // the last destination belonged to a frame that is over
    // Without an index destination the packets' indices go to the instance's own storage.
    if (m_packetEntryCount != 0 && !indices && placePacketIndices(nullptr) != P_OK)
        return false;
    return evaluate(renderContext, nullptr, nullptr);
}

// ---- multi-instance ----------------------------------------------------------------------------------

PModifierNetworkMultiInstance::PModifierNetworkMultiInstance(PDatabase* database, const char* name)
    : PModifierNetworkInstance(database, name)
{
}

PModifierNetworkMultiInstance* PModifierNetworkMultiInstance::create(PDatabase* database, const char* name,
                                                                     PResult* result)
{
    return static_cast<PModifierNetworkMultiInstance*>(createNetworkObject(database, &s_typeRecord, name, result));
}

PResult PModifierNetworkMultiInstance::setNetwork(PModifierNetwork* network, bool keepInputs)
{
    // The packet entry count is read from the prepared network. A failure here is not lost:
    // linkNetwork finds the network still unprepared, tries again and returns the error.
    if (network && !network->isPrepared())
        network->prepare();
    // render below draws from the data source's indices and never from m_packetIndices, so the
    // output of a packet kernel could not be drawn instanced.
    if (network && network->packetEntryCount() != 0)
        return P_ERR_INVALID_ARGUMENT;
    return PModifierNetworkInstance::setNetwork(network, keepInputs);
}

bool PModifierNetworkMultiInstance::render(PRenderInterface* renderInterface)
{
    PRenderDataSource* indices = getIndexSource();
    if (!indices || !renderInterface)
        return false;
    // An index source takes precedence. Without one, the vertices are drawn in order from 0,
    // provided that the data source names a primitive; otherwise there is nothing to draw by and
    // the result is false.
    if (PRenderIndexSource* source = indices->getIndexSource())
        return renderInterface->drawIndexSourceInstanced(source, instanceCount);
    if (indices->primitive != P_PRIMITIVE_NONE)
        return renderInterface->drawSequential(indices->primitive, 0, vertexCount(), instanceCount);
    return false;
}

} // namespace ZEMA
