/*
 * Holds an indexed array of owned render data sources, where a slot may be empty, and loads, saves
 * and clones it together with its contents. The count is set first and the slots are then filled
 * by index through setLink; reading and cloning both keep that order. Segments leave in two ways:
 * shrinking the set gives up ownership, while destroying it deletes them.
 */
#include "PSegmentSet.h"

#include "engine/core/PLink.h"
#include "engine/core/PParser.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PSceneParser.h"
#include "PRenderDataSource.h"

namespace ZEMA {

namespace Attr {
int32_t SEGMENTSET_segmentCount;
}

namespace {
const PAttributeDefinition s_segmentSetAttributes[] = {
    {"segmentCount", &Attr::SEGMENTSET_segmentCount, P_ATTR_INT},
};
} // namespace

ZEMA_DEFINE_TYPE(PSegmentSet, "SEGMENTSET", PObject::createInBlock<PSegmentSet>, PObject, s_segmentSetAttributes);

PSegmentSet::PSegmentSet(PDatabase* database, const char* name) : PObject(database, name) {}

PSegmentSet::~PSegmentSet()
{
    for (uint32_t i = 0; i < m_segments.count(); ++i) {
        if (PObject* segment = m_segments.getLink(i)) {
            // The slot is emptied first, so the array does not point at a segment that is being
            // destroyed.
            m_segments.setLink(this, i, nullptr);
            delete segment;
        }
    }
    m_segments.free();
}

PRenderDataSource* PSegmentSet::getSegment(uint32_t index) const
{
    // The cast holds because setLink, the only way a segment enters the array, accepts nothing but
    // render data sources.
    return static_cast<PRenderDataSource*>(m_segments.getLink(index));
}

PResult PSegmentSet::setLink(uint32_t index, PRenderDataSource* segment)
{
    // Null passes this test and empties the slot.
    if (segment && segment->getDatabase() != getDatabase())
        return P_ERR_INVALID_ARGUMENT;
    return m_segments.setLink(this, index, segment);
}

PResult PSegmentSet::setSegmentCount(uint32_t count)
{
    // Going from 5 to 3 releases slots 3 and 4 before the array shrinks; when growing, the loop
    // does not run.
    const uint32_t old = m_segments.count();
    // Segments that fall out would keep a set as owner that no longer knows them.
    for (uint32_t i = count; i < old; ++i) {
        if (PObject* segment = m_segments.getLink(i)) {
            m_segments.setLink(this, i, nullptr);
            segment->setOwner(nullptr);
        }
    }
    return m_segments.resize(count);
}

PResult PSegmentSet::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    int32_t count = 0;
    // The count comes from the file, so it is compared with what the element can hold before
    // memory is reserved for it.
    if (!parser->getAttribute(Attr::SEGMENTSET_segmentCount, &count) || count < 0 ||
        !elementCanHold(parser, static_cast<uint64_t>(count), PSceneParser::MINIMUM_ELEMENT_BYTES))
        return P_ERR_CORRUPT_DATA;
    PResult result = setSegmentCount(static_cast<uint32_t>(count));
    if (result == P_OK)
        result = PObject::read(parser);
    if (result != P_OK)
        return result;
    for (uint32_t i = 0; i < m_segments.count(); ++i) {
        // The type is checked before an object is created. Reaching the end marker here means
        // fewer children than the count announced.
        const PTypeRecord* element = parser->currentElement();
        if (!element || element == PParser::endMarker() ||
            !PTypeRecord::isA(element, &PRenderDataSource::s_typeRecord))
            return P_ERR_CORRUPT_DATA;
        PObject* segment = readChildObject(parser, getDatabase(), &result);
        if (!segment)
            return result;
        result = setLink(i, static_cast<PRenderDataSource*>(segment));
        if (result != P_OK)
            return result;
        parser->nextElement(true);
    }
    return P_OK;
}

PResult PSegmentSet::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const int32_t count = static_cast<int32_t>(m_segments.count());
    PResult result = parser->writeAttribute(Attr::SEGMENTSET_segmentCount, P_ATTR_INT, &count);
    if (result == P_OK)
        result = PObject::write(parser);
    for (uint32_t i = 0; i < m_segments.count() && result == P_OK; ++i)
        if (PRenderDataSource* segment = getSegment(i))
            result = segment->writeElement(parser);
    return result;
}

PResult PSegmentSet::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    auto* clone = static_cast<PSegmentSet*>(target);
    // The same count gives each copy the index of its original, with empty slots left in place.
    result = clone->setSegmentCount(m_segments.count());
    if (result != P_OK)
        return result;
    for (uint32_t i = 0; i < m_segments.count(); ++i) {
        PRenderDataSource* segment = getSegment(i);
        if (!segment)
            continue;
        PObject* copy = handler->clone(segment, clone->getDatabase(), &result);
        if (!copy) {
            // A null copy with P_OK is no failure: the handler produced nothing for this segment
            // and its slot stays empty.
            if (result != P_OK)
                return result;
            continue;
        }
        // A clone that already has an owner is shared with someone else: the slot stays empty.
        if (!copy->getOwner())
            clone->setLink(i, static_cast<PRenderDataSource*>(copy));
    }
    return P_OK;
}

} // namespace ZEMA
