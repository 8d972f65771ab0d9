/*
 * Keeps the parts of one drawable together and treats them as a unit when they are created, bound,
 * read, written or cloned. The index source and the streams are owned links, so a slot is emptied
 * before its object is deleted. The packet arrays take their sizes from the stream count at the
 * moment allocatePackets runs, so the stream slots have to be in place first; read and cloneInto
 * both work in that order. In the file form the attributes come first, then the index source, the
 * streams, the packet lists and the packet sources, and read depends on that order.
 */
#include "PRenderDataSource.h"

#include <algorithm>
#include <cstring>

#include "engine/core/PDatabase.h"
#include "engine/core/PLink.h"
#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PSceneParser.h"
#include "PDataBlock.h"
#include "PRenderIndexSource.h"
#include "PRenderStream.h"

namespace ZEMA {

namespace Attr {
int32_t RENDERDATASOURCE_streamCount, RENDERDATASOURCE_packetCount, RENDERDATASOURCE_packetListCount,
    RENDERDATASOURCE_primitive;
}

namespace {
// Ties each attribute name to the id variable that read and write pass to the parser. The
// primitive is a string here although the member is an integer, because it is converted by name in
// both directions.
const PAttributeDefinition s_dataSourceAttributes[] = {
    {"streamCount", &Attr::RENDERDATASOURCE_streamCount, P_ATTR_INT},
    {"packetCount", &Attr::RENDERDATASOURCE_packetCount, P_ATTR_INT},
    {"packetListCount", &Attr::RENDERDATASOURCE_packetListCount, P_ATTR_INT},
    {"primitive", &Attr::RENDERDATASOURCE_primitive, P_ATTR_STRING},
};
} // namespace

ZEMA_DEFINE_TYPE(PRenderDataSource, "RENDERDATASOURCE", PObject::createInBlock<PRenderDataSource>, PObject,
                 s_dataSourceAttributes);

PRenderDataSource::PRenderDataSource(PDatabase* database, const char* name) : PObject(database, name) {}

// Each link is cleared before its object is deleted. A stream that calls forgetStream while it is
// being destroyed then finds no slot that still holds it.
PRenderDataSource::~PRenderDataSource()
{
    if (PRenderIndexSource* source = m_indexSource) {
        m_indexSource = nullptr;
        delete source;
    }
    for (uint32_t i = 0; i < m_streams.count(); ++i) {
        if (PObject* stream = m_streams.getLink(i)) {
            m_streams.setLink(this, i, nullptr);
            delete stream;
        }
    }
    m_streams.free();
    freePackets();
}

PRenderIndexSource* PRenderDataSource::getIndexSource()
{
    return m_indexSource;
}

void PRenderDataSource::setIndexSource(PRenderIndexSource* source)
{
    // The cast treats the member as a plain PObject pointer, which works only while a
    // PRenderIndexSource and its PObject base share one address. Keep PObject first in the
    // inheritance chain.
    setOwnedLink(this, reinterpret_cast<PObject**>(&m_indexSource), source);
}

// ---- streams ------------------------------------------------------------------------------------

PRenderStream* PRenderDataSource::getStream(uint32_t index) const
{
    // The downcast is unchecked. It holds because setStream takes nothing but streams, and read
    // tests the element type before it fills a slot.
    return static_cast<PRenderStream*>(m_streams.getLink(index));
}

PResult PRenderDataSource::setStream(uint32_t index, PRenderStream* stream)
{
    // A null stream passes this test on purpose, so setStream with null empties the slot.
    if (stream && stream->getDatabase() != getDatabase())
        return P_ERR_INVALID_ARGUMENT;
    return m_streams.setLink(this, index, stream);
}

void PRenderDataSource::forgetStream(const PRenderStream* stream)
{
    // The loop compares addresses and goes on after a match, so each slot holding the stream is
    // emptied.
    for (uint32_t i = 0; i < m_streams.count(); ++i)
        if (m_streams.getLink(i) == stream)
            m_streams.setLink(this, i, nullptr);
}

// Works in three steps: note the streams to drop, resize the slots, then delete. The pointers have
// to be collected first because slots past the new count are gone after the resize, and deleting
// waits until nothing can fail any more. With 5 old slots, count 3 and keep, first is 3 and
// streams 3 and 4 are dropped; without keep, first is 0 and all five are dropped.
PResult PRenderDataSource::resizeStreams(uint32_t count, bool keep)
{
    const uint32_t old = m_streams.count();
    const uint32_t first = keep ? std::min(old, count) : 0;
    PObject** doomed = nullptr;
    if (old > first) {
        doomed = static_cast<PObject**>(alignedMalloc16(sizeof(PObject*) * (old - first)));
        if (!doomed)
            return P_ERR_OUT_OF_MEMORY;
        for (uint32_t i = first; i < old; ++i)
            doomed[i - first] = m_streams.getLink(i);
    }
    const PResult result = m_streams.resize(count);
    if (result != P_OK) {
        alignedFree(doomed);
        return result;
    }
    // These slots survive the resize but their streams do not, so they are emptied before the
    // deletes. With keep the range is empty, because first already equals the smaller of the two
    // counts.
    for (uint32_t i = first; i < std::min(old, count); ++i)
        m_streams.setLink(this, i, nullptr);
    // first is never above old, so the unsigned difference cannot wrap; it is 0 when nothing was
    // dropped.
    for (uint32_t i = 0; i < old - first; ++i)
        delete doomed[i];   // its slot is gone or empty already
    alignedFree(doomed);
    return P_OK;
}

// With 2 old streams, count 4 and keep, only slots 2 and 3 are filled; without keep, filling
// starts at slot 0. A failure returns at once without undoing anything: the slots stay resized and
// the streams made so far stay in them.
PResult PRenderDataSource::createStreams(uint32_t count, bool keep)
{
    const uint32_t old = m_streams.count();
    PResult result = resizeStreams(count, keep);
    if (result != P_OK)
        return result;
    PDatabase* database = getDatabase();
    for (uint32_t i = keep ? old : 0; i < count; ++i) {
        PUniqueName streamName(database, "stream");
        if (!streamName.name())
            return streamName.result();
        PObject* stream = database->createNewObject(&PRenderStream::s_typeRecord, streamName.name(), &result);
        if (!stream)
            return result;
        // The stream goes into its slot before the block is made, so if a later step fails it
        // already has an owner that will delete it.
        setStream(i, static_cast<PRenderStream*>(stream));
        PUniqueName blockName(database, "block");
        if (!blockName.name())
            return blockName.result();
        PObject* block = database->createNewObject(&PDataBlock::s_typeRecord, blockName.name(), &result);
        if (!block)
            return result;
        result = static_cast<PRenderStream*>(stream)->setDataBlock(static_cast<PDataBlock*>(block), 0,
                                                                   PLinkHandler::defaultResolver());
        if (result == P_OK)
            result = static_cast<PDataBlock*>(block)->setSubStreamCount(1);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

// Types are compared by address. The stream count doubles as the "not found" value, so compare the
// result with streamCount() before using it as an index. To walk over all matches, pass the last
// result plus one as start; a start at or past the end simply returns the count.
uint32_t PRenderDataSource::findStream(const PRenderDataType* type, uint32_t start) const
{
    const uint32_t count = m_streams.count();
    for (uint32_t i = start; i < count; ++i) {
        const PRenderStream* stream = getStream(i);
        if (stream && stream->getRenderDataType() == type)
            return i;
    }
    return count;
}

// ---- packets ------------------------------------------------------------------------------------

void PRenderDataSource::freePackets()
{
    // The entries of m_packetLists point into m_packetBuffer, so there is nothing to free per
    // list. This also runs when some or all of the arrays are null, from the destructor and after
    // a partly failed allocation. Zeroing the counts makes packetList and setPacketList refuse
    // every index afterwards.
    alignedFree(m_packetLists);
    alignedFree(m_maxElementCounts);
    alignedFree(m_packetSources);
    alignedFree(m_packetBuffer);
    m_packetLists = nullptr;
    m_maxElementCounts = nullptr;
    m_packetSources = nullptr;
    m_packetBuffer = nullptr;
    m_packetCount = 0;
    m_packetListCount = 0;
}

PResult PRenderDataSource::allocatePackets(uint32_t packetCount, uint32_t listCount)
{
    // Tested before freePackets, so a call with a zero count leaves the existing packets as they
    // were. A call that runs out of memory later has already lost them.
    if (packetCount == 0 || listCount == 0)
        return P_ERR_EMPTY_STRING;
    freePackets();
    const uint32_t streams = m_streams.count();
    // Rounds the list length up to a multiple of 4 entries, so each list starts on a 16-byte
    // boundary inside the shared buffer. For 5 packets and 3 lists, rounded is 8, the lists start
    // at entries 0, 8 and 16, and the buffer takes 96 bytes. Widening before the addition keeps
    // the sum from wrapping at 32 bits.
    const size_t rounded = (static_cast<size_t>(packetCount) + 3) & ~size_t(3);
    // One entry per stream slot as of now. Asking for at least one entry avoids a zero-sized
    // request, so a null result here means a failed allocation even for a source without streams.
    m_packetSources = static_cast<int32_t*>(alignedMalloc16(sizeof(int32_t) * std::max(streams, 1u)));
    m_maxElementCounts = static_cast<uint32_t*>(alignedMalloc16(sizeof(uint32_t) * listCount));
    m_packetLists = static_cast<uint32_t**>(alignedMalloc16(sizeof(uint32_t*) * listCount));
    m_packetBuffer = static_cast<uint32_t*>(alignedMalloc(sizeof(uint32_t) * rounded * listCount, 128));
    // The four results are tested together; freePackets then releases whichever allocations
    // succeeded and resets the pointers.
    if (!m_packetSources || !m_maxElementCounts || !m_packetLists || !m_packetBuffer) {
        freePackets();
        return P_ERR_OUT_OF_MEMORY;
    }
    // -1 means that no list feeds the stream, which is the state until setPacketSource is called.
    for (uint32_t i = 0; i < streams; ++i)
        m_packetSources[i] = -1;
    std::memset(m_maxElementCounts, 0, sizeof(uint32_t) * listCount);
    std::memset(m_packetBuffer, 0, sizeof(uint32_t) * rounded * listCount);
    for (uint32_t i = 0; i < listCount; ++i)
        m_packetLists[i] = m_packetBuffer + rounded * i;
    // The counts are set last. Until here they are 0 from freePackets, so the failure path leaves
    // a source that reports no packets.
    m_packetCount = packetCount;
    m_packetListCount = listCount;
    return P_OK;
}

PResult PRenderDataSource::setPacketList(uint32_t listIndex, const uint32_t* entries)
{
    if (!entries)
        return P_ERR_NULL_POINTER;
    if (listIndex >= m_packetListCount)
        return P_ERR_OUT_OF_RANGE;
    // entries must hold at least m_packetCount values; the padding behind them in the buffer is
    // not touched. For the entries 4, 9 and 7 the stored maximum becomes 9.
    uint32_t largest = 0;
    for (uint32_t i = 0; i < m_packetCount; ++i) {
        m_packetLists[listIndex][i] = entries[i];
        largest = std::max(largest, entries[i]);
    }
    m_maxElementCounts[listIndex] = largest;
    return P_OK;
}

PResult PRenderDataSource::setPacketSource(uint32_t streamIndex, int32_t listIndex)
{
    // With 2 lists the accepted values are -1, 0 and 1. The list count is cast to signed because
    // in an unsigned comparison -1 would become a huge number and be refused. Before
    // allocatePackets there is no table, so every call fails here.
    if (!m_packetSources || streamIndex >= m_streams.count() || listIndex < -1 ||
        listIndex >= static_cast<int32_t>(m_packetListCount))
        return P_ERR_OUT_OF_RANGE;
    m_packetSources[streamIndex] = listIndex;
    return P_OK;
}

int32_t PRenderDataSource::packetSource(uint32_t streamIndex) const
{
    // A bad stream index and a source without packets both give -1, the same answer as a stream
    // that has no list.
    return m_packetSources && streamIndex < m_streams.count() ? m_packetSources[streamIndex] : -1;
}

// ---- binding ------------------------------------------------------------------------------------

PResult PRenderDataSource::bind(PRenderInterface* renderInterface)
{
    // Empty slots and streams without a block are passed over. Streams that share a block each ask
    // for its data, once per stream.
    if (m_indexSource)
        getBoundData(m_indexSource, renderInterface);
    for (uint32_t i = 0; i < m_streams.count(); ++i)
        if (PRenderStream* stream = getStream(i))
            if (stream->dataBlock)
                getBoundData(stream->dataBlock, renderInterface);
    return P_OK;
}

// ---- file form ----------------------------------------------------------------------------------

PResult PRenderDataSource::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    // The attributes are taken first, then the base part, then the child elements. Any failure
    // returns at once and leaves in the object whatever was read up to that point.
    int32_t streamCount = 0;
    if (!parser->getAttribute(Attr::RENDERDATASOURCE_streamCount, &streamCount) || streamCount < 0)
        return P_ERR_CORRUPT_DATA;
    const char* name = nullptr;
    if (parser->readStringAttribute(Attr::RENDERDATASOURCE_primitive, &name))
        primitive = primitiveFromName(name);
    int32_t packetCount = 0, listCount = 0;
    // Packets exist only when both attributes are present; one of them alone counts as no packets.
    // write likewise emits them as a pair.
    const bool packets = parser->getAttribute(Attr::RENDERDATASOURCE_packetCount, &packetCount) &&
                         parser->getAttribute(Attr::RENDERDATASOURCE_packetListCount, &listCount);
    // Every stream is an element, and so is every packet list with its packet numbers: counts the
    // element cannot hold are damage, not a reason to allocate.
    constexpr uint64_t ELEMENT = PSceneParser::MINIMUM_ELEMENT_BYTES;
    if (!elementCanHold(parser, static_cast<uint64_t>(streamCount), ELEMENT))
        return P_ERR_CORRUPT_DATA;
    // A list with 8 packets needs the minimum element size plus 32 bytes. The sum is done in 64
    // bits so that a large packet count cannot wrap. Zero and negative counts skip this test and
    // are rejected before anything is allocated for them.
    if (packets && packetCount > 0 && listCount > 0 &&
        !elementCanHold(parser, static_cast<uint64_t>(listCount), ELEMENT + 4 * static_cast<uint64_t>(packetCount)))
        return P_ERR_CORRUPT_DATA;
    PResult result = PObject::read(parser);
    if (result != P_OK)
        return result;

    // The index source is optional and recognised by the type of the current element. Anything
    // else is left in place for the code below.
    const PTypeRecord* element = parser->currentElement();
    if (element && element != PParser::endMarker() && PTypeRecord::isA(element, &PRenderIndexSource::s_typeRecord)) {
        PObject* source = readChildObject(parser, getDatabase(), &result);
        if (!source)
            return result;
        setIndexSource(static_cast<PRenderIndexSource*>(source));
        parser->nextElement(true);
    }

    // Without keep, streams held from before are deleted, so the streams read here replace them.
    // The slots have to exist before setStream can fill them.
    result = resizeStreams(static_cast<uint32_t>(streamCount), false);
    if (result != P_OK)
        return result;
    for (uint32_t i = 0; i < m_streams.count(); ++i) {
        element = parser->currentElement();
        // Only streams go into stream slots.
        if (!element || element == PParser::endMarker() || !PTypeRecord::isA(element, &PRenderStream::s_typeRecord))
            return P_ERR_CORRUPT_DATA;
        PObject* stream = readChildObject(parser, getDatabase(), &result);
        if (!stream)
            return result;
        result = setStream(i, static_cast<PRenderStream*>(stream));
        if (result != P_OK)
            return result;
        parser->nextElement(true);
    }

    if (!packets)
        return P_OK;
    // Both attributes were given, so a count that is not positive is damage rather than a way of
    // saying there are no packets.
    if (packetCount <= 0 || listCount <= 0)
        return P_ERR_CORRUPT_DATA;
    result = allocatePackets(static_cast<uint32_t>(packetCount), static_cast<uint32_t>(listCount));
    if (result != P_OK)
        return result;
    // The values are read straight into each list's part of the shared buffer. The maximum comes
    // from the file here, whereas setPacketList works it out from the entries.
    for (uint32_t list = 0; list < m_packetListCount; ++list) {
        int32_t maxElements = 0;
        if (parser->currentElement() != &Element::RENDERDATASOURCEPACKETS ||
            !parser->getAttribute(Attr::RENDERDATASOURCEPACKETS_maxElementCount, &maxElements))
            return P_ERR_CORRUPT_DATA;
        m_maxElementCounts[list] = static_cast<uint32_t>(maxElements);
        result = parser->readData(findTypeInfoById(P_TYPE_UINT), m_packetLists[list], m_packetCount);
        if (result != P_OK)
            return result;
        parser->skipPastElement();
    }
    for (uint32_t i = 0; i < m_streams.count(); ++i) {
        int32_t source = -1;
        if (parser->currentElement() != &Element::RENDERDATAPACKETSOURCE ||
            !parser->getAttribute(Attr::RENDERDATAPACKETSOURCE_packetSource, &source))
            return P_ERR_CORRUPT_DATA;
        // Packet sources index the lists later: a value outside them is damage.
        if (setPacketSource(i, source) != P_OK)
            return P_ERR_CORRUPT_DATA;
        parser->skipPastElement();
    }
    return P_OK;
}

PResult PRenderDataSource::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    // Every step below runs only while result is P_OK, so the first failure is the one returned.
    const int32_t streamCount = static_cast<int32_t>(m_streams.count());
    PResult result = parser->writeAttribute(Attr::RENDERDATASOURCE_streamCount, P_ATTR_INT, &streamCount);
    if (result == P_OK && m_packetCount) {
        const int32_t packets = static_cast<int32_t>(m_packetCount), lists = static_cast<int32_t>(m_packetListCount);
        result = parser->writeAttribute(Attr::RENDERDATASOURCE_packetCount, P_ATTR_INT, &packets);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::RENDERDATASOURCE_packetListCount, P_ATTR_INT, &lists);
    }
    // A primitive value without a name is not written. read then finds no attribute and leaves the
    // member as it is.
    if (result == P_OK)
        if (const char* name = primitiveName(primitive))
            result = parser->writeAttribute(Attr::RENDERDATASOURCE_primitive, P_ATTR_STRING, name);
    if (result == P_OK)
        result = PObject::write(parser);
    if (result == P_OK && m_indexSource)
        result = m_indexSource->writeElement(parser);
    for (uint32_t i = 0; i < m_streams.count() && result == P_OK; ++i)
        if (PRenderStream* stream = getStream(i))
            result = stream->writeElement(parser);
    if (!m_packetCount)
        return result;
    for (uint32_t list = 0; list < m_packetListCount && result == P_OK; ++list) {
        const int32_t maxElements = static_cast<int32_t>(m_maxElementCounts[list]);
        result = parser->beginElement(&Element::RENDERDATASOURCEPACKETS);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::RENDERDATASOURCEPACKETS_maxElementCount, P_ATTR_INT, &maxElements);
        if (result == P_OK)
            result = parser->writeData(findTypeInfoById(P_TYPE_UINT), m_packetLists[list], m_packetCount);
        if (result == P_OK)
            result = parser->endElement(&Element::RENDERDATASOURCEPACKETS);
    }
    // Streams without a list are written too, as -1, because read expects one of these elements
    // for each stream slot and setPacketSource accepts -1.
    for (uint32_t i = 0; i < m_streams.count() && result == P_OK; ++i) {
        const int32_t source = packetSource(i);
        result = parser->beginElement(&Element::RENDERDATAPACKETSOURCE);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::RENDERDATAPACKETSOURCE_packetSource, P_ATTR_INT, &source);
        if (result == P_OK)
            result = parser->closeElement();
    }
    return result;
}

// target has to be a PRenderDataSource, since the cast below is unchecked. Objects are cloned
// through the handler into the database of the target, not the one of this source.
PResult PRenderDataSource::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    auto* clone = static_cast<PRenderDataSource*>(target);
    PDatabase* database = clone->getDatabase();
    if (m_indexSource) {
        PObject* source = handler->clone(m_indexSource, database, &result);
        // A null clone may come with a result of P_OK; it is turned into an error so that the
        // caller does not take the copy for complete.
        if (!source)
            return result != P_OK ? result : P_ERR_OUT_OF_MEMORY;
        clone->setIndexSource(static_cast<PRenderIndexSource*>(source));
    }
    result = clone->resizeStreams(m_streams.count(), false);
    if (result != P_OK)
        return result;
    clone->primitive = primitive;
    for (uint32_t i = 0; i < m_streams.count(); ++i) {
        PRenderStream* stream = getStream(i);
        // An empty slot stays empty at the same index in the clone, which keeps the packet sources
        // copied below matched to their streams.
        if (!stream)
            continue;
        PObject* copy = handler->clone(stream, database, &result);
        if (!copy)
            return result != P_OK ? result : P_ERR_OUT_OF_MEMORY;
        clone->setStream(i, static_cast<PRenderStream*>(copy));   // a clone that has an owner stays out
    }
    if (!m_packetCount)
        return P_OK;
    result = clone->allocatePackets(m_packetCount, m_packetListCount);
    // Going through setPacketList makes the clone work out its maxima from the entries instead of
    // copying them.
    for (uint32_t list = 0; list < m_packetListCount && result == P_OK; ++list)
        result = clone->setPacketList(list, m_packetLists[list]);
    for (uint32_t i = 0; i < m_streams.count() && result == P_OK; ++i)
        result = clone->setPacketSource(i, packetSource(i));
    return result;
}

} // namespace ZEMA
