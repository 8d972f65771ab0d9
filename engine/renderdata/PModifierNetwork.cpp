/*
 * Builds, checks, stores and copies modifier networks: ordered lists of kernels in which each
 * input is fed either by an output of an earlier entry or from outside. The entry count is set
 * first, then an entry's modifier, then its connections, because setting a modifier discards the
 * connections the entry had. These edits clear m_prepared, and prepare() derives the tables of
 * network inputs, outputs, scratch offsets and parameters. The render type queries walk those
 * tables and the connections. Scene reading, cloning and the built-in networks all go through the
 * same edit calls.
 */
#include "PModifierNetwork.h"

#include <cstring>

#include "engine/core/PDatabase.h"
#include "engine/core/PEngine.h"
#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/scene/PSceneParser.h"
#include "engine/scene/PTypeInfo.h"

namespace ZEMA {

namespace Attr {
// The attribute table below holds the addresses of these variables; read() and write() pass their
// values to the parser to name an attribute.
int32_t MODIFIERNETWORK_modifierCount, MODIFIERNETWORK_streamingStrategy;
}

namespace {

// The strategy is a string in scene files although the member holds a number; STRATEGY_NAMES
// translates between the two.
const PAttributeDefinition s_networkAttributes[] = {
    {"modifierCount", &Attr::MODIFIERNETWORK_modifierCount, P_ATTR_INT},
    {"streamingStrategy", &Attr::MODIFIERNETWORK_streamingStrategy, P_ATTR_STRING},
};

// Indexed by the strategy value, so the order must follow the strategy constants. A further name
// also needs the bound of 2 in strategyName() raised and the comparison in read() extended.
const char* const STRATEGY_NAMES[] = {"REDUCE_LATENCY", "LARGE_BATCHES"};

// An element type that the type table does not know counts as 0 bytes, so prepare() still succeeds
// for it and adds nothing to the total output size.
uint32_t elementSizeOf(uint32_t elementTypeId)
{
    const PTypeInfo* info = findTypeInfoById(elementTypeId);
    return info ? info->byteSize : 0;
}

// Adding 15 and clearing the low four bits gives the next multiple of 16: 20 becomes 32, while 16
// and 0 stay as they are.
constexpr uint32_t roundUp16(uint32_t value)
{
    return (value + 15u) & ~15u;
}

} // namespace

ZEMA_DEFINE_TYPE(PModifierNetwork, "MODIFIERNETWORK", PObject::createInBlock<PModifierNetwork>, PObject,
                 s_networkAttributes);

// One slot per row of BUILT_IN_NETWORKS, in the same order. The slots are plain pointers to
// objects added to the internal database, and clearing them deletes nothing.
PModifierNetwork* builtInModifierNetworks[P_BUILT_IN_MODIFIER_NETWORK_COUNT] = {};

// ---- modifier-type helpers --------------------------------------------------------------------------

const PModifierStreamDescription* PModifierType::getInput(uint32_t index) const
{
    return index < m_inputCount ? &m_inputs[index] : nullptr;
}

const PModifierStreamDescription* PModifierType::getOutput(uint32_t index) const
{
    return index < m_outputCount ? &m_outputs[index] : nullptr;
}

namespace {

// The stream of `to` that a typeless stream `index` of `from` passes through: the n-th typeless
// stream of `to`, n counting the typeless streams of `from` before `index`; the first typeless
// stream, and one with no typeless counterpart, map to stream 0.
PResult findPassThrough(const PModifierStreamDescription* from, uint32_t fromCount,
                        const PModifierStreamDescription* to, uint32_t toCount, uint32_t index, uint32_t* result)
{
    // The checks run in this order, so an index past the end is reported before its description is
    // looked at, and a typed stream before an empty other side.
    if (index >= fromCount)
        return P_ERR_OUT_OF_RANGE;
    if (from[index].renderDataType)
        return P_ERR_INVALID_ARGUMENT;
    if (toCount == 0)
        return P_ERR_INSUFFICIENT_DATA;
    uint32_t before = 0;
    for (uint32_t i = 0; i < index; ++i)
        if (!from[i].renderDataType)
            ++before;
    *result = 0;
    if (before == 0)
        return P_OK;
    uint32_t seen = 0;
    // The seen counter advances only on typeless streams, because the typed ones fail the first
    // half of the condition. With typeless streams 0 and 2 in `from` and index 2, before is 1; if
    // `to` has typeless streams 1 and 3, stream 1 raises seen to 1 and stream 3 matches, giving 3.
    for (uint32_t i = 0; i < toCount; ++i)
        if (!to[i].renderDataType && seen++ == before) {
            *result = i;
            break;
        }
    return P_OK;
}

} // namespace

PResult PModifierType::findPassThroughInput(uint32_t output, uint32_t* input) const
{
    return findPassThrough(m_outputs, m_outputCount, m_inputs, m_inputCount, output, input);
}

PResult PModifierType::findPassThroughOutput(uint32_t input, uint32_t* output) const
{
    return findPassThrough(m_inputs, m_inputCount, m_outputs, m_outputCount, input, output);
}

// ---- the network ----------------------------------------------------------------------------------

PModifierNetwork::PModifierNetwork(PDatabase* database, const char* name) : PObject(database, name) {}

// Entries hold their connection arrays as raw pointers, so the arrays have to be released by hand
// before the entry list goes away.
PModifierNetwork::~PModifierNetwork()
{
    releaseEntryConnections(0);
}

// Creates an object of the given type and adds it to the database. The caller gets either an
// object that has been added or null: an object that fails after creation is deleted here. The
// result pointer may be null, in which case the code goes to a local variable.
PObject* createNetworkObject(PDatabase* database, const PTypeRecord* type, const char* name, PResult* result)
{
    PResult ignored;
    PResult& code = result ? *result : ignored;
    if (!database) {
        code = P_ERR_NULL_POINTER;
        return nullptr;
    }
    PObject* object = database->createObject(type, name, &code);
    if (!object)
        return nullptr;
    // An object that came back without a name is reported as out of memory and is never added to
    // the database.
    if (!object->getName()) {
        delete object;
        code = P_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    code = database->addObject(object);
    if (code != P_OK) {
        delete object;
        return nullptr;
    }
    return object;
}

PModifierNetwork* PModifierNetwork::create(PDatabase* database, const char* name, PResult* result)
{
    return static_cast<PModifierNetwork*>(createNetworkObject(database, &s_typeRecord, name, result));
}

// Frees the connection arrays from entry `first` to the end and nulls the pointers, so a second
// call on the same entries does no harm. The modifiers are left alone; they belong to the kernel
// registry's static records.
void PModifierNetwork::releaseEntryConnections(uint32_t first)
{
    for (uint32_t e = first; e < m_entries.count(); ++e) {
        alignedFree(m_entries[e].connections);
        m_entries[e].connections = nullptr;
    }
}

const char* PModifierNetwork::strategyName(int32_t strategy)
{
    return strategy >= 0 && strategy < 2 ? STRATEGY_NAMES[strategy] : nullptr;
}

PResult PModifierNetwork::setEntryCount(uint32_t count)
{
    // When shrinking, the arrays of the entries to be dropped must be freed before the resize,
    // since their pointers are gone afterwards.
    if (count < m_entries.count())
        releaseEntryConnections(count);
    const PResult result = m_entries.resize(count);
    if (result == P_OK)
        m_prepared = false;
    return result;
}

// Replaces the kernel of an entry and resets its connections, so connections are set after this
// call. A null modifier is allowed and leaves the entry empty. The kernel is assigned last: if the
// allocation fails the entry stays empty, which keeps the rule that an entry whose kernel has
// inputs also has a connection array. The other methods index that array without a null check.
PResult PModifierNetwork::setEntryModifier(uint32_t entry, PModifierType* modifier)
{
    if (entry >= m_entries.count())
        return P_ERR_OUT_OF_RANGE;
    PModifierNetworkEntry& e = m_entries[entry];
    alignedFree(e.connections);
    e.connections = nullptr;
    e.modifier = nullptr;
    m_prepared = false;
    if (!modifier)
        return P_OK;
    if (modifier->inputCount() > 0) {
        e.connections = static_cast<PModifierNetworkConnection*>(
            alignedMalloc16(sizeof(PModifierNetworkConnection) * modifier->inputCount()));
        if (!e.connections)
            return P_ERR_OUT_OF_MEMORY;
        // A source entry of -1 marks an open input, which prepare() turns into an input of the
        // network.
        for (uint32_t i = 0; i < modifier->inputCount(); ++i)
            e.connections[i] = PModifierNetworkConnection{-1, -1};
    }
    e.modifier = modifier;
    return P_OK;
}

// Feeds an input from an output of an earlier entry, or opens it again when sourceEntry is -1.
// Both entries need their modifiers first, as the stream numbers are checked against the kernels'
// signatures.
PResult PModifierNetwork::setConnection(uint32_t entry, uint32_t input, int32_t sourceEntry, int32_t sourceStream)
{
    if (entry >= m_entries.count())
        return P_ERR_OUT_OF_RANGE;
    PModifierNetworkEntry& e = m_entries[entry];
    if (!e.modifier)
        return P_ERR_INSUFFICIENT_DATA;
    if (input >= e.modifier->inputCount())
        return P_ERR_OUT_OF_RANGE;
    if (sourceEntry != -1) {
        if (sourceEntry < 0 || static_cast<uint32_t>(sourceEntry) >= m_entries.count())
            return P_ERR_OUT_OF_RANGE;
        const PModifierType* source = m_entries[sourceEntry].modifier;
        if (!source)
            return P_ERR_INSUFFICIENT_DATA;
        if (sourceStream < 0 || static_cast<uint32_t>(sourceStream) >= source->outputCount())
            return P_ERR_OUT_OF_RANGE;
        // Only the element types have to agree here; render data types are not compared. The
        // source must also lie strictly before the entry, so entry 2 may read from 0 or 1 but not
        // from itself. This order lets entries run front to back and makes the walks along
        // connections end.
        if (source->outputs()[sourceStream].elementTypeId != e.modifier->inputs()[input].elementTypeId ||
            static_cast<uint32_t>(sourceEntry) >= entry)
            return P_ERR_INVALID_ARGUMENT;
    }
    e.connections[input] = PModifierNetworkConnection{sourceEntry, sourceStream};
    m_prepared = false;
    return P_OK;
}

// Derives all tables from the entries and connections. The steps depend on each other: the cut
// comes first so that later loops can use every modifier without a null check, and open inputs are
// numbered before the driving inputs are looked up. A network without entries returns P_OK at
// once.
PResult PModifierNetwork::prepare()
{
    if (m_entries.count() == 0)
        return P_OK;
    for (uint32_t e = 0; e < m_entries.count(); ++e) {
        if (m_entries[e].modifier)
            continue;
        // The network ends at its first empty entry: with kernels in entries 0 and 2 only, just
        // entry 0 is left. The remaining entries keep their sources, since connections point only
        // backwards. If entry 0 itself is empty nothing remains, and that is an error.
        releaseEntryConnections(e);
        const PResult cut = m_entries.resize(e);
        if (cut != P_OK)
            return cut;
        if (e == 0)
            return P_ERR_INSUFFICIENT_DATA;
        break;
    }
    const uint32_t entryCount = m_entries.count();

    // Packet kernels.
    m_firstPacketEntry = -1;
    m_packetEntryCount = m_packetInputCount = m_packetOutputCount = 0;
    m_packetIndexFormat = nullptr;
    for (uint32_t e = 0; e < entryCount; ++e) {
        const PModifierType* modifier = m_entries[e].modifier;
        if (!modifier->isPacketKernel())
            continue;
        if (m_firstPacketEntry < 0)
            m_firstPacketEntry = static_cast<int32_t>(e);
        ++m_packetEntryCount;
        m_packetInputCount += modifier->inputCount();
        m_packetOutputCount += modifier->outputCount();
        // The index format comes from the first packet kernel that has an index stream; later ones
        // do not replace it.
        if (!m_packetIndexFormat)
            m_packetIndexFormat = modifier->indexStream();
    }

    // Network inputs: every unconnected entry input, in entry then input order.
    m_totalInputCount = 0;
    // The open inputs are counted first so that the table can be sized once and then filled by
    // index in the same order.
    uint32_t openInputs = 0;
    for (uint32_t e = 0; e < entryCount; ++e) {
        const PModifierNetworkEntry& entry = m_entries[e];
        m_totalInputCount += entry.modifier->inputCount();
        for (uint32_t i = 0; i < entry.modifier->inputCount(); ++i)
            if (entry.connections[i].sourceEntry == -1)
                ++openInputs;
    }
    if (m_networkInputs.resize(openInputs) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    uint32_t next = 0;
    for (uint32_t e = 0; e < entryCount; ++e) {
        PModifierNetworkEntry& entry = m_entries[e];
        for (uint32_t i = 0; i < entry.modifier->inputCount(); ++i) {
            if (entry.connections[i].sourceEntry != -1)
                continue;
            const PModifierStreamDescription& description = entry.modifier->inputs()[i];
            m_networkInputs[next] =
                PModifierNetworkInput{description.renderDataType, e, i, elementSizeOf(description.elementTypeId)};
            // For an open input, sourceStream now holds the number of the network input. If entry
            // 0 has two open inputs and entry 1 has input 0 connected and input 1 open, the
            // numbers are 0, 1 and 2. The driving inputs below and resolveOutputRenderType() read
            // the number from here.
            entry.connections[i].sourceStream = static_cast<int32_t>(next++);
        }
    }

    // Scratch offsets.
    m_scratchSize = m_packetScratchSize = 0;
    // Each entry's offset is the sum of the rounded sizes before it, which keeps every offset a
    // multiple of 16. Scratch sizes of 20 and 16 give offsets 0 and 32 and a total of 48.
    for (uint32_t e = 0; e < entryCount; ++e) {
        m_entries[e].scratchOffset = m_scratchSize;
        m_entries[e].packetScratchOffset = m_packetScratchSize;
        m_scratchSize += roundUp16(m_entries[e].modifier->scratchSize());
        m_packetScratchSize += roundUp16(m_entries[e].modifier->packetScratchSize());
    }

    // Driving inputs of the stream entries before the first packet entry.
    m_drivingInputs.free();
    // Without a packet kernel, or with one in entry 0, there are no such entries and the table
    // stays empty.
    if (m_firstPacketEntry > 0) {
        if (m_drivingInputs.resize(static_cast<uint32_t>(m_firstPacketEntry)) != P_OK)
            return P_ERR_OUT_OF_MEMORY;
        for (int32_t e = 0; e < m_firstPacketEntry; ++e) {
            int32_t current = e;
            int32_t driving = -1;
            // Follows input 0 backwards until it reaches an open input, whose network input number
            // becomes the driving input. A chain that arrives at a kernel without inputs has none
            // and keeps -1.
            while (current >= 0 && m_entries[current].modifier->inputCount() > 0) {
                const PModifierNetworkConnection& c = m_entries[current].connections[0];
                if (c.sourceEntry == -1) {
                    driving = c.sourceStream;
                    break;
                }
                current = c.sourceEntry;
            }
            m_drivingInputs[static_cast<uint32_t>(e)] = driving;
        }
    }

    // Network outputs: every output of every entry.
    uint32_t outputs = 0;
    // Outputs that a later entry consumes are counted too, so the table covers every output, and
    // its order is the one networkOutputIndex() computes.
    for (uint32_t e = 0; e < entryCount; ++e)
        outputs += m_entries[e].modifier->outputCount();
    if (m_networkOutputs.resize(outputs) != P_OK)
        return P_ERR_OUT_OF_MEMORY;
    m_totalOutputElementSize = 0;
    next = 0;
    for (uint32_t e = 0; e < entryCount; ++e) {
        const PModifierType* modifier = m_entries[e].modifier;
        for (uint32_t o = 0; o < modifier->outputCount(); ++o) {
            const PModifierStreamDescription& description = modifier->outputs()[o];
            const uint32_t size = elementSizeOf(description.elementTypeId);
            m_networkOutputs[next++] = PModifierNetworkOutput{description.renderDataType, e, o, size};
            m_totalOutputElementSize += size;
        }
    }

    // Pass-through pairs: network inputs whose pairing key an output of the same kernel type carries.
    m_passThroughs.free();
    // A key of 0 means no pairing. For any other key the first output with that key on the same
    // kernel ends the search, so a network input appears in at most one pair.
    for (uint32_t n = 0; n < m_networkInputs.count(); ++n) {
        const PModifierNetworkInput& in = m_networkInputs[n];
        const PModifierType* modifier = m_entries[in.entry].modifier;
        const uint32_t key = modifier->inputs()[in.input].pairingKey;
        if (key == 0)
            continue;
        for (uint32_t o = 0; o < m_networkOutputs.count(); ++o) {
            const PModifierNetworkOutput& out = m_networkOutputs[o];
            const PModifierType* outModifier = m_entries[out.entry].modifier;
            if (outModifier == modifier && outModifier->outputs()[out.output].pairingKey == key) {
                if (m_passThroughs.push(PModifierNetworkPassThrough{n, o}) != P_OK)
                    return P_ERR_OUT_OF_MEMORY;
                break;
            }
        }
    }

    // Shader parameters the kernels read, one per distinct name.
    uint32_t records = 0;
    // The table keeps pointers to the kernels' own records, not copies. When two kernels declare
    // the same name, the record of the earlier entry stays. A record without a name matches
    // nothing and is therefore always added.
    for (uint32_t e = 0; e < entryCount; ++e)
        records += m_entries[e].modifier->userDataCount();
    m_parameters.free();
    if (records > 0) {
        for (uint32_t e = 0; e < entryCount; ++e) {
            const PModifierType* modifier = m_entries[e].modifier;
            for (uint32_t r = 0; r < modifier->userDataCount(); ++r) {
                const PModifierUserDataDescription* record = &modifier->userData()[r];
                bool known = false;
                for (const PModifierUserDataDescription* kept : m_parameters)
                    if (record->name && kept->name && std::strcmp(record->name, kept->name) == 0)
                        known = true;
                if (!known && m_parameters.push(record) != P_OK)
                    return P_ERR_OUT_OF_MEMORY;
            }
        }
    }
    // Reached only after every table above has been built; the error paths return before it.
    m_prepared = true;
    return P_OK;
}

PModifierType* PModifierNetwork::getModifier(uint32_t entry) const
{
    return entry < m_entries.count() ? m_entries[entry].modifier : nullptr;
}

// Goes through the tables that prepare() fills; before that there are no network inputs and the
// result is null.
const PModifierStreamDescription* PModifierNetwork::getNetworkInputDescription(uint32_t networkInput) const
{
    if (networkInput >= m_networkInputs.count())
        return nullptr;
    const PModifierNetworkInput& in = m_networkInputs[networkInput];
    return m_entries[in.entry].modifier->getInput(in.input);
}

// Adds the output counts of all earlier entries to the output number. If entry 0 has two outputs,
// output 1 of entry 1 is network output 3. The output number itself is not checked, and empty
// entries count as having none.
uint32_t PModifierNetwork::networkOutputIndex(uint32_t entry, uint32_t output) const
{
    uint32_t index = output;
    for (uint32_t e = 0; e < entry && e < m_entries.count(); ++e)
        if (m_entries[e].modifier)
            index += m_entries[e].modifier->outputCount();
    return index;
}

// Finds the first input, in entry then input order, that reads the given output; further readers
// are not reported. When there is no reader, consumerEntry is -1 and consumerInput carries the
// network output index instead, so callers must test consumerEntry before using the other value.
PResult PModifierNetwork::findConsumer(uint32_t entry, uint32_t output, int32_t* consumerEntry,
                                       int32_t* consumerInput) const
{
    if (entry >= m_entries.count())
        return P_ERR_OUT_OF_RANGE;
    const PModifierType* modifier = m_entries[entry].modifier;
    if (!modifier)
        return P_ERR_INSUFFICIENT_DATA;
    if (output >= modifier->outputCount())
        return P_ERR_OUT_OF_RANGE;
    // Starting after the entry is enough, because setConnection() only accepts sources that lie
    // before their reader.
    for (uint32_t e = entry + 1; e < m_entries.count(); ++e) {
        const PModifierNetworkEntry& later = m_entries[e];
        if (!later.modifier)
            continue;
        for (uint32_t i = 0; i < later.modifier->inputCount(); ++i)
            if (later.connections[i].sourceEntry == static_cast<int32_t>(entry) &&
                later.connections[i].sourceStream == static_cast<int32_t>(output)) {
                *consumerEntry = static_cast<int32_t>(e);
                *consumerInput = static_cast<int32_t>(i);
                return P_OK;
            }
    }
    *consumerEntry = -1;
    *consumerInput = static_cast<int32_t>(networkOutputIndex(entry, output));
    return P_OK;
}

// Finds the render data type of a network output by walking backwards. A typeless output takes its
// type from the input it passes through, and that input from the output feeding it. The walk ends
// at a typed output, with type set, or at an open input, with type null and networkInput naming
// the input whose data decides. Relies on the tables and input numbers from prepare().
PResult PModifierNetwork::resolveOutputRenderType(uint32_t networkOutput, const PRenderDataType** type,
                                                  int32_t* networkInput) const
{
    if (networkOutput >= m_networkOutputs.count())
        return P_ERR_OUT_OF_RANGE;
    *type = nullptr;
    *networkInput = -1;
    uint32_t entry = m_networkOutputs[networkOutput].entry;
    uint32_t output = m_networkOutputs[networkOutput].output;
    // Connections only point to earlier entries, so the walk ends.
    for (;;) {
        const PModifierType* modifier = m_entries[entry].modifier;
        if (const PRenderDataType* found = modifier->outputs()[output].renderDataType) {
            *type = found;
            return P_OK;
        }
        uint32_t input = 0;
        const PResult result = modifier->findPassThroughInput(output, &input);
        if (result != P_OK)
            return result;
        const PModifierNetworkConnection& c = m_entries[entry].connections[input];
        if (c.sourceEntry == -1) {
            *networkInput = c.sourceStream;
            return P_OK;
        }
        // Guards the walk: each step has to move to a smaller entry number, otherwise the loop
        // might not end.
        if (static_cast<uint32_t>(c.sourceEntry) >= entry)
            return P_ERR_CORRUPT_DATA;
        entry = static_cast<uint32_t>(c.sourceEntry);
        output = static_cast<uint32_t>(c.sourceStream);
    }
}

// The mirror of resolveOutputRenderType(), walking forwards from a network input through
// pass-through outputs to their first consumer. It ends at a typed input, or at an output nobody
// reads, with type null and networkOutput set. The element type is that of the starting input and
// is stored before the walk, so it is valid in both cases.
PResult PModifierNetwork::resolveInputRenderType(uint32_t networkInput, const PRenderDataType** type,
                                                 uint32_t* elementType, int32_t* networkOutput) const
{
    if (networkInput >= m_networkInputs.count())
        return P_ERR_OUT_OF_RANGE;
    *type = nullptr;
    *networkOutput = -1;
    uint32_t entry = m_networkInputs[networkInput].entry;
    uint32_t input = m_networkInputs[networkInput].input;
    *elementType = m_entries[entry].modifier->inputs()[input].elementTypeId;
    for (;;) {
        const PModifierType* modifier = m_entries[entry].modifier;
        if (const PRenderDataType* found = modifier->inputs()[input].renderDataType) {
            *type = found;
            return P_OK;
        }
        uint32_t output = 0;
        PResult result = modifier->findPassThroughOutput(input, &output);
        if (result != P_OK)
            return result;
        int32_t consumerEntry = -1, consumerInput = -1;
        result = findConsumer(entry, output, &consumerEntry, &consumerInput);
        if (result != P_OK)
            return result;
        // With no consumer, findConsumer() has put the network output index into consumerInput.
        // Otherwise the entry number has grown, so the loop ends.
        if (consumerEntry < 0) {
            *networkOutput = consumerInput;
            return P_OK;
        }
        entry = static_cast<uint32_t>(consumerEntry);
        input = static_cast<uint32_t>(consumerInput);
    }
}

// ---- scene files ------------------------------------------------------------------------------------

PResult PModifierNetwork::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    // The count is tested against the room in the element before any entry is allocated, so a
    // damaged count is refused and not turned into a huge allocation.
    int32_t count = 0;
    // Every modifier is an element of its own.
    if (!parser->getAttribute(Attr::MODIFIERNETWORK_modifierCount, &count) || count < 0 ||
        !elementCanHold(parser, static_cast<uint64_t>(count), PSceneParser::MINIMUM_ELEMENT_BYTES))
        return P_ERR_CORRUPT_DATA;
    const char* strategy = nullptr;
    // Any string other than the name of LARGE_BATCHES, including the "UNKNOWN" that write() may
    // produce, selects REDUCE_LATENCY. A missing attribute leaves the strategy unchanged.
    if (parser->readStringAttribute(Attr::MODIFIERNETWORK_streamingStrategy, &strategy) && strategy)
        m_streamingStrategy = std::strcmp(strategy, STRATEGY_NAMES[LARGE_BATCHES]) == 0 ? LARGE_BATCHES : REDUCE_LATENCY;
    PResult result = setEntryCount(static_cast<uint32_t>(count));
    if (result != P_OK)
        return result;
    result = PObject::read(parser);
    if (result != P_OK)
        return result;

    bool skipPrepare = false;
    for (uint32_t e = 0; e < m_entries.count(); ++e) {
        const char* name = nullptr;
        if (parser->currentElement() != &Element::MODIFIERNETWORKENTRY ||
            !parser->readStringAttribute(Attr::MODIFIERNETWORKENTRY_name, &name) || !name)
            return P_ERR_CORRUPT_DATA;
        PModifierType* modifier = PModifierType::find(name);
        // A name that is not registered gives a null modifier, which makes an empty entry; the
        // branch further down decides whether that is acceptable.
        result = setEntryModifier(e, modifier);
        if (result != P_OK)
            return result;
        if (!parser->nextElement(true))
            return P_ERR_CORRUPT_DATA;
        if (modifier) {
            for (uint32_t i = 0; i < modifier->inputCount(); ++i) {
                int32_t source = 0, stream = 0;
                if (parser->currentElement() != &Element::MODIFIERNETWORKCONNECTION ||
                    !parser->getAttribute(Attr::MODIFIERNETWORKCONNECTION_modifier, &source) ||
                    !parser->getAttribute(Attr::MODIFIERNETWORKCONNECTION_stream, &stream))
                    return P_ERR_CORRUPT_DATA;
                // An open input is stored as source -1, possibly with a network input number as
                // its stream. setConnection() does not check the stream in that case, and
                // prepare() numbers it anew.
                setConnection(e, i, source, stream);
                parser->skipPastElement();
            }
        } else {
            // An unregistered kernel: kept as an empty entry only when the application asked for
            // unknown entries to be kept.
            if (!getEngineOptionFlag())
                return P_ERR_CORRUPT_DATA;
            // prepare() would cut the network at this empty entry and lose it together with all
            // that follow, so it is not run for such a network.
            skipPrepare = true;
        }
        // Connections beyond the kernel's inputs (or of an unknown kernel) are passed over.
        while (parser->currentElement() == &Element::MODIFIERNETWORKCONNECTION)
            parser->skipPastElement();
        if (!parser->isAtEnd())
            return P_ERR_CORRUPT_DATA;
        parser->nextElement(true);
    }
    if (!skipPrepare)
        prepare();
    return P_OK;
}

// Writes the layout that read() expects. The first failing call ends the loops, and its code is
// returned.
PResult PModifierNetwork::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const int32_t count = static_cast<int32_t>(m_entries.count());
    PResult result = parser->writeAttribute(Attr::MODIFIERNETWORK_modifierCount, P_ATTR_INT, &count);
    if (result != P_OK)
        return result;
    const char* strategy = strategyName(m_streamingStrategy);
    result = parser->writeAttribute(Attr::MODIFIERNETWORK_streamingStrategy, P_ATTR_STRING,
                                    strategy ? strategy : "UNKNOWN");
    if (result == P_OK)
        result = PObject::write(parser);
    for (uint32_t e = 0; e < m_entries.count() && result == P_OK; ++e) {
        const PModifierNetworkEntry& entry = m_entries[e];
        result = parser->beginElement(&Element::MODIFIERNETWORKENTRY);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::MODIFIERNETWORKENTRY_name, P_ATTR_STRING,
                                            entry.modifier ? entry.modifier->name() : "");
        // An entry without a modifier has no connection array, so the count must be 0 before the
        // loop touches it.
        const uint32_t inputs = entry.modifier ? entry.modifier->inputCount() : 0;
        for (uint32_t i = 0; i < inputs && result == P_OK; ++i) {
            result = parser->beginElement(&Element::MODIFIERNETWORKCONNECTION);
            if (result == P_OK)
                result = parser->writeAttribute(Attr::MODIFIERNETWORKCONNECTION_modifier, P_ATTR_INT,
                                                &entry.connections[i].sourceEntry);
            if (result == P_OK)
                result = parser->writeAttribute(Attr::MODIFIERNETWORKCONNECTION_stream, P_ATTR_INT,
                                                &entry.connections[i].sourceStream);
            if (result == P_OK)
                result = parser->closeElement();
        }
        // An entry that wrote connection elements has to be ended as their parent; one without
        // children is closed directly, like the connection elements themselves.
        if (result == P_OK)
            result = inputs ? parser->endElement(&Element::MODIFIERNETWORKENTRY) : parser->closeElement();
    }
    return result;
}

// The base class part is copied first and must succeed. The target has to be a PModifierNetwork,
// as the cast is not checked.
PResult PModifierNetwork::cloneInto(PObject* target, PLinkHandler* handler)
{
    const PResult result = PObject::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    return copyNetworkTo(static_cast<PModifierNetwork*>(target));
}

// Rebuilds the target through the normal edit calls. Both networks then point to the same kernel
// records, but the target has connection arrays and tables of its own.
PResult PModifierNetwork::copyNetworkTo(PModifierNetwork* target) const
{
    target->m_streamingStrategy = m_streamingStrategy;
    target->setEntryCount(m_entries.count());
    for (uint32_t e = 0; e < m_entries.count(); ++e)
        target->setEntryModifier(e, m_entries[e].modifier);
    // Connections are set in a second pass, when every entry of the target has its modifier and
    // setConnection() can check both ends.
    for (uint32_t e = 0; e < m_entries.count(); ++e) {
        const PModifierNetworkEntry& entry = m_entries[e];
        const uint32_t inputs = entry.modifier ? entry.modifier->inputCount() : 0;
        for (uint32_t i = 0; i < inputs; ++i)
            target->setConnection(e, i, entry.connections[i].sourceEntry, entry.connections[i].sourceStream);
    }
    target->prepare();
    return P_OK;
}

// ---- built-in networks ------------------------------------------------------------------------------

namespace {

// One setConnection() call as data: the reading entry and input, then the entry and stream that
// feed it.
struct BuiltInConnection {
    uint32_t entry, input;
    int32_t sourceEntry, sourceStream;
};

// The arrays have room for three kernels and three connections; the counts tell how many are used.
// A larger network needs larger arrays.
struct BuiltInNetwork {
    const char* name;
    const char* kernels[3];
    uint32_t kernelCount;
    BuiltInConnection connections[3];
    uint32_t connectionCount;
};

// Inputs not listed as connected become network inputs, so in "transformLight" both kernels read
// only from outside. In "skinTransformLight" output 0 of "Skin" feeds input 0 of entries 1 and 2,
// and its output 1 feeds input 1 of entry 2.
const BuiltInNetwork BUILT_IN_NETWORKS[P_BUILT_IN_MODIFIER_NETWORK_COUNT] = {
    {"transform", {"ScreenTransform"}, 1, {}, 0},
    {"transformLight", {"ScreenTransform", "BasicLight"}, 2, {}, 0},
    {"transformColorLight", {"ScreenTransform", "BasicMaterialLight"}, 2, {}, 0},
    {"skinTransform", {"Skin", "WorldScreenTransform"}, 2, {{1, 0, 0, 0}}, 1},
    {"skinTransformLight", {"Skin", "WorldScreenTransform", "BasicWorldLight"}, 3,
     {{1, 0, 0, 0}, {2, 0, 0, 0}, {2, 1, 0, 1}}, 3},
    {"skinTransformColorLight", {"Skin", "WorldScreenTransform", "BasicWorldMaterialLight"}, 3,
     {{1, 0, 0, 0}, {2, 0, 0, 0}, {2, 1, 0, 1}}, 3},
    {"skinTransformLocal", {"SkinLocal"}, 1, {}, 0},
    {"skinVertexTransformLocal", {"SkinVertexLocal"}, 1, {}, 0},
    {"skinTangentTransformLocal", {"SkinLocalTangent"}, 1, {}, 0},
};

// Creates one network in the database and fills it from its table row. The pointer is stored as
// soon as the object exists, so on a later error the slot still refers to the network as far as it
// was built.
PResult buildNetwork(PDatabase* database, const BuiltInNetwork& description, PModifierNetwork** out)
{
    PResult result = P_OK;
    PModifierNetwork* network = PModifierNetwork::create(database, description.name, &result);
    if (!network)
        return result;
    *out = network;
    result = network->setEntryCount(description.kernelCount);
    // Kernels are looked up by name, so the built-in kernels must be registered before this runs;
    // an unregistered name yields an empty entry.
    for (uint32_t e = 0; e < description.kernelCount && result == P_OK; ++e)
        result = network->setEntryModifier(e, PModifierType::find(description.kernels[e]));
    for (uint32_t c = 0; c < description.connectionCount && result == P_OK; ++c) {
        const BuiltInConnection& connection = description.connections[c];
        result = network->setConnection(connection.entry, connection.input, connection.sourceEntry,
                                        connection.sourceStream);
    }
    return result == P_OK ? network->prepare() : result;
}

} // namespace

// Builds the networks under the lock of the internal database and returns P_ERR_RESOURCE if the
// lock cannot be had. The first failure stops the loop, and the slots after it stay null.
PResult createBuiltInModifierNetworks()
{
    PDatabaseLock lock(PDatabase::getInternalDatabase(), false);
    if (!lock)
        return P_ERR_RESOURCE;
    // Emptying the slots first means that after a failure no slot still shows a network from an
    // earlier call.
    clearBuiltInModifierNetworks();
    for (uint32_t slot = 0; slot < P_BUILT_IN_MODIFIER_NETWORK_COUNT; ++slot) {
        const PResult result = buildNetwork(lock.get(), BUILT_IN_NETWORKS[slot], &builtInModifierNetworks[slot]);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

// Iterates by reference to the pointers, so the array itself is changed. The network objects are
// not deleted.
void clearBuiltInModifierNetworks()
{
    for (PModifierNetwork*& network : builtInModifierNetworks)
        network = nullptr;
}

} // namespace ZEMA
