/*
 * Stores keyframes and timed events, reads, writes and clones them, and supplies the arithmetic to
 * interpolate between keys. A data block is a flat float array whose stride comes from a key type
 * record, looked up by name in a process-wide list, so key types must be registered before typed
 * blocks are read. A channel pairs a block of times with a block of values through links, and
 * compares their key counts once the links are resolved. Each channel also sits in a mutex-guarded
 * ring from construction to destruction. Event lists own an array of timed ids and report those
 * that a time step passes.
 */
#include "PAnimationChannel.h"

#include <cmath>
#include <cstring>

#include "engine/core/PLink.h"
#include "engine/core/PParser.h"
#include "engine/core/PPlatform.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/scene/PSceneParser.h"
#include "engine/scene/PTypeInfo.h"

namespace ZEMA {

namespace Attr {
// The attribute tables below point at these indices, and the read and write methods hand them to
// the parser.
int32_t ANIMATIONCHANNELDATABLOCK_keyCount, ANIMATIONCHANNELDATABLOCK_keyType;
int32_t ANIMATIONCHANNEL_timeBlock, ANIMATIONCHANNEL_valueBlock;
int32_t ANIMATIONEVENTLIST_eventCount;
}

namespace {
const PAttributeDefinition s_blockAttributes[] = {
    {"keyCount", &Attr::ANIMATIONCHANNELDATABLOCK_keyCount, P_ATTR_INT},
    {"keyType", &Attr::ANIMATIONCHANNELDATABLOCK_keyType, P_ATTR_STRING},
};
const PAttributeDefinition s_channelAttributes[] = {
    {"timeBlock", &Attr::ANIMATIONCHANNEL_timeBlock, P_ATTR_STRING},
    {"valueBlock", &Attr::ANIMATIONCHANNEL_valueBlock, P_ATTR_STRING},
};
const PAttributeDefinition s_eventListAttributes[] = {
    {"eventCount", &Attr::ANIMATIONEVENTLIST_eventCount, P_ATTR_INT},
};

// ---- key types ------------------------------------------------------------------------------------

PAnimationChannelKeyType s_keyTypes[KEY_TYPE_COUNT] = {
    {"Time", nullptr, 1, 0, KEY_TIME},
    {"Rotation", nullptr, 4, KEY_FLAG_ROTATION, KEY_ROTATION},
    {"Translation", nullptr, 3, KEY_FLAG_TRANSLATION, KEY_TRANSLATION},
    {"Scale", nullptr, 3, KEY_FLAG_SCALE, KEY_SCALE},
    {"ShaderInstanceParameter", nullptr, 4, 0, KEY_SHADER_INSTANCE_PARAMETER},
    {"ShaderInstanceFloatParameter", nullptr, 1, 0, KEY_SHADER_INSTANCE_FLOAT_PARAMETER},
    {"LightColor", nullptr, 4, 0, KEY_LIGHT_COLOR},
    {"CameraFov", nullptr, 1, 0, KEY_CAMERA_FOV},
    {"CameraZNear", nullptr, 1, 0, KEY_CAMERA_ZNEAR},
    {"CameraZFar", nullptr, 1, 0, KEY_CAMERA_ZFAR},
    {"CameraLeft", nullptr, 1, 0, KEY_CAMERA_LEFT},
    {"CameraRight", nullptr, 1, 0, KEY_CAMERA_RIGHT},
    {"CameraTop", nullptr, 1, 0, KEY_CAMERA_TOP},
    {"CameraBottom", nullptr, 1, 0, KEY_CAMERA_BOTTOM},
    {"MorphTargetWeight1", nullptr, 1, 0, KEY_MORPH_TARGET_WEIGHT1},
    {"MorphTargetWeight2", nullptr, 2, 0, KEY_MORPH_TARGET_WEIGHT2},
    {"MorphTargetWeight3", nullptr, 3, 0, KEY_MORPH_TARGET_WEIGHT3},
    {"MorphTargetWeight4", nullptr, 4, 0, KEY_MORPH_TARGET_WEIGHT4},
    {"UserAttributeBool", nullptr, 1, KEY_FLAG_STEP, KEY_USER_ATTRIBUTE_BOOL},
    {"UserAttributeInt", nullptr, 1, KEY_FLAG_STEP, KEY_USER_ATTRIBUTE_INT},
    {"UserAttributeFloat", nullptr, 1, KEY_FLAG_STEP, KEY_USER_ATTRIBUTE_FLOAT},
    {"UserAttributeVector", nullptr, 1, KEY_FLAG_STEP, KEY_USER_ATTRIBUTE_VECTOR},
};

// Head of a chain that runs through the records' own next fields. It is empty until
// registerAnimationKeyTypes runs, and until then a data block that names a key type fails to read
// with P_ERR_CORRUPT_DATA.
PAnimationChannelKeyType* s_keyTypeHead = nullptr;

// ---- the channel list ---------------------------------------------------------------------------

PAnimationChannelListEl s_channelHead;
// Guards the next and previous pointers of the ring, which constructors, destructors and
// liveChannelCount touch.
PMutex s_channelMutex;

// Closes the ring on itself, so an empty list is a head that points at itself and linking or
// unlinking needs no null or end cases. Repeated calls change nothing, because next is never null
// again after the first.
void ensureChannelHead()
{
    if (!s_channelHead.next) {
        s_channelHead.next = &s_channelHead;
        s_channelHead.previous = &s_channelHead;
    }
}

} // namespace

ZEMA_DEFINE_TYPE(PAnimationChannelDataBlock, "ANIMATIONCHANNELDATABLOCK",
                 PObject::createInBlock<PAnimationChannelDataBlock>, PObject, s_blockAttributes);
ZEMA_DEFINE_TYPE(PAnimationChannel, "ANIMATIONCHANNEL", PObject::createInBlock<PAnimationChannel>, PObject,
                 s_channelAttributes);
ZEMA_DEFINE_TYPE(PAnimationEventList, "ANIMATIONEVENTLIST", PObject::createInBlock<PAnimationEventList>, PObject,
                 s_eventListAttributes);

// Reads a count that is about to size an allocation. It must be present, not negative, within
// limit, and pass elementCanHold for entryBytes per entry, so a bad count is refused before memory
// is requested. On failure *count is left as it was.
bool readAnimationCount(PParser* parser, int32_t index, uint32_t limit, uint64_t entryBytes, uint32_t* count)
{
    // The sign is tested before the cast to unsigned: -1 would otherwise turn into 4294967295.
    int32_t value = 0;
    if (!parser->getAttribute(index, &value) || value < 0 || static_cast<uint32_t>(value) > limit ||
        !elementCanHold(parser, static_cast<uint64_t>(value), entryBytes))
        return false;
    *count = static_cast<uint32_t>(value);
    return true;
}

// Links the caller's record itself into the list without copying it, so the record and its name
// must stay alive as long as the list is used. No lock is taken here or in the lookup, so
// registration must not overlap with lookups on other threads.
PResult registerAnimationKeyType(PAnimationChannelKeyType* record)
{
    if (!record || !record->name)
        return P_ERR_INSUFFICIENT_DATA;
    // Besides keeping names unique, this stops a record from being linked twice. Relinking the
    // current head would make its next point at itself, and a lookup of an unknown name would then
    // never end.
    if (lookupAnimationKeyType(record->name))
        return P_ERR_NAME_EXISTS;
    record->next = s_keyTypeHead;
    s_keyTypeHead = record;
    return P_OK;
}

PAnimationChannelKeyType* lookupAnimationKeyType(const char* name)
{
    if (!name)
        return nullptr;
    for (PAnimationChannelKeyType* record = s_keyTypeHead; record; record = record->next)
        if (std::strcmp(record->name, name) == 0)
            return record;
    return nullptr;
}

PAnimationChannelKeyType* builtInAnimationKeyType(uint32_t index)
{
    // Indexes the table and not the list, so it works before registration too.
    return index < KEY_TYPE_COUNT ? &s_keyTypes[index] : nullptr;
}

// A second call is harmless: each name is already found, so the records are refused and the list
// stays as it is.
void registerAnimationKeyTypes()
{
    for (PAnimationChannelKeyType& record : s_keyTypes)
        registerAnimationKeyType(&record);
}

// ---- data blocks --------------------------------------------------------------------------------

PAnimationChannelDataBlock::~PAnimationChannelDataBlock()
{
    alignedFree(m_data);
}

// Resizes or retypes the block, keeping as many old floats as fit. A null keyType means the
// present type, and fails if the block has none yet. Pointers to the old array are invalid after
// success; on failure the block is unchanged.
PResult PAnimationChannelDataBlock::setKeys(const PAnimationChannelKeyType* keyType, uint32_t keyCount)
{
    const PAnimationChannelKeyType* type = keyType ? keyType : m_keyType;
    if (!type)
        return P_ERR_INSUFFICIENT_INFORMATION;
    const uint32_t components = type->componentCount;
    // At least four spare floats follow the last key, so a four-float access such as lerpFloat4
    // makes can start at any key. Ten Translation keys take 10 * 3 + 4 = 34 floats; the last key
    // starts at 27 and such a read ends at 30. The spare room also keeps the request above zero
    // bytes when keyCount is 0.
    const size_t floats = static_cast<size_t>(keyCount) * components + (components > 4 ? components : 4);
    auto* data = static_cast<float*>(alignedMalloc16(floats * sizeof(float)));
    if (!data)
        return P_ERR_OUT_OF_MEMORY;
    // New keys and the spare tail read as 0.
    std::memset(data, 0, floats * sizeof(float));
    if (m_data && m_keyType) {
        const uint32_t kept = keyCount < m_keyCount ? keyCount : m_keyCount;
        // A new key type of another width keeps the old floats as they lie.
        const size_t oldFloats = static_cast<size_t>(m_keyCount) * m_keyType->componentCount;
        // The copy is bounded by both the old and the new layout. Going from 5 Translation keys
        // (15 floats) to 3 Rotation keys copies 12 floats, so the first rotation gets key 0 and
        // the x of key 1. Going from 5 Time keys to 5 Rotation keys copies 5 of the 20.
        const size_t keptFloats = static_cast<size_t>(kept) * components;
        std::memcpy(data, m_data, (keptFloats < oldFloats ? keptFloats : oldFloats) * sizeof(float));
    }
    alignedFree(m_data);
    m_data = data;
    // The block keeps a pointer to the shared record, which must therefore outlive it.
    m_keyType = type;
    m_keyCount = keyCount;
    return P_OK;
}

// keyCount is required even without a keyType. With a keyType, the count is read again with its
// limits and the array is sized before the key data arrives.
PResult PAnimationChannelDataBlock::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    int32_t stated = 0;
    // This checks presence; the value is not used, since the limits depend on the width of the key
    // type.
    if (!parser->getAttribute(Attr::ANIMATIONCHANNELDATABLOCK_keyCount, &stated))
        return P_ERR_CORRUPT_DATA;
    const char* typeName = nullptr;
    if (parser->readStringAttribute(Attr::ANIMATIONCHANNELDATABLOCK_keyType, &typeName)) {
        const PAnimationChannelKeyType* type = lookupAnimationKeyType(typeName);
        uint32_t count = 0;
        if (!type || !readAnimationCount(parser, Attr::ANIMATIONCHANNELDATABLOCK_keyCount, P_MAX_ANIMATION_KEYS,
                                         sizeof(float) * static_cast<uint64_t>(type->componentCount), &count))
            return P_ERR_CORRUPT_DATA;
        const PResult result = setKeys(type, count);
        if (result != P_OK)
            return result;
    }
    PResult result = PObject::read(parser);
    // A block without a key type has no array, so no KEYS element is expected.
    if (result != P_OK || !m_keyType)
        return result;
    if (parser->currentElement() != &Element::KEYS)
        return P_ERR_CORRUPT_DATA;
    // The floats go straight into the array that setKeys sized, so the number requested must
    // remain key count times component count.
    result = parser->readData(findTypeInfoById(P_TYPE_FLOAT), m_data, m_keyCount * m_keyType->componentCount);
    if (result == P_OK)
        parser->skipPastElement();
    return result;
}

// Mirrors read: the count is written in every case, while the type name and the KEYS element
// appear together or not at all.
PResult PAnimationChannelDataBlock::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const int32_t count = static_cast<int32_t>(m_keyCount);
    PResult result = parser->writeAttribute(Attr::ANIMATIONCHANNELDATABLOCK_keyCount, P_ATTR_INT, &count);
    if (result == P_OK && m_keyType)
        result = parser->writeAttribute(Attr::ANIMATIONCHANNELDATABLOCK_keyType, P_ATTR_STRING, m_keyType->name);
    if (result == P_OK)
        result = PObject::write(parser);
    if (result != P_OK || !m_keyType)
        return result;
    result = parser->beginElement(&Element::KEYS);
    if (result == P_OK)
        result = parser->writeData(findTypeInfoById(P_TYPE_FLOAT), m_data, m_keyCount * m_keyType->componentCount);
    if (result == P_OK)
        result = parser->endElement(&Element::KEYS);
    return result;
}

PResult PAnimationChannelDataBlock::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    if (result != P_OK || !m_keyType)
        return result;
    auto* clone = static_cast<PAnimationChannelDataBlock*>(target);
    // setKeys gives the clone an array of its own, sized for the same type and count, which makes
    // the copy below fit exactly. The two blocks share the key type record and nothing else from
    // here.
    result = clone->setKeys(m_keyType, m_keyCount);
    if (result == P_OK)
        std::memcpy(clone->m_data, m_data, sizeof(float) * m_keyCount * m_keyType->componentCount);
    return result;
}

// ---- channels -------------------------------------------------------------------------------------

void createAnimationChannelList()
{
    // The ring is closed while the mutex is not yet initialised, so this step runs without the
    // lock.
    ensureChannelHead();
    s_channelMutex.initialize();
}

void releaseAnimationChannelList()
{
    s_channelMutex.release();
}

PAnimationChannel::PAnimationChannel(PDatabase* database, const char* name) : PObject(database, name)
{
    s_channelMutex.lock();
    // Repeated here so that a channel built before createAnimationChannelList still finds a closed
    // ring.
    ensureChannelHead();
    PAnimationChannelListEl* self = this;
    // The new channel goes directly behind the head. Its own pointers are set first, because the
    // old first element is reached through s_channelHead.next, which is overwritten last.
    self->next = s_channelHead.next;
    self->previous = &s_channelHead;
    s_channelHead.next->previous = self;
    s_channelHead.next = self;
    s_channelMutex.unlock();
}

PAnimationChannel::~PAnimationChannel()
{
    // Links and pending link requests are dropped before the channel leaves the ring, outside the
    // mutex, so no link code runs while it is held.
    clearLinks();
    PObject::releaseLinkRequests();
    s_channelMutex.lock();
    PAnimationChannelListEl* self = this;
    if (self->next) {
        self->next->previous = self->previous;
        self->previous->next = self->next;
    }
    self->next = nullptr;
    self->previous = nullptr;
    s_channelMutex.unlock();
}

// Walks the whole ring under the lock, so the cost grows with the number of channels. The result
// is a snapshot that other threads can outdate at once.
uint32_t PAnimationChannel::liveChannelCount()
{
    s_channelMutex.lock();
    ensureChannelHead();
    uint32_t count = 0;
    for (const PAnimationChannelListEl* el = s_channelHead.next; el != &s_channelHead; el = el->next)
        ++count;
    s_channelMutex.unlock();
    return count;
}

void PAnimationChannel::clearLinks()
{
    PLinkProxy<PAnimationChannelDataBlock> time(&m_timeBlock), value(&m_valueBlock);
    PLinkProxyBase::clearLink(this, time);
    PLinkProxyBase::clearLink(this, value);
}

PResult PAnimationChannel::releaseLinkRequests()
{
    clearLinks();
    return PObject::releaseLinkRequests();
}

// The handler decides how the link is made; null selects the default resolver. Key counts are not
// compared here but in onLinksResolved, so the two blocks can be set in either order.
PResult PAnimationChannel::setTimeBlock(PAnimationChannelDataBlock* block, PLinkHandler* handler)
{
    PLinkProxy<PAnimationChannelDataBlock> proxy(&m_timeBlock);
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, block, proxy);
}

PResult PAnimationChannel::setValueBlock(PAnimationChannelDataBlock* block, PLinkHandler* handler)
{
    PLinkProxy<PAnimationChannelDataBlock> proxy(&m_valueBlock);
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, block, proxy);
}

PResult PAnimationChannel::onLinksResolved()
{
    // Keys pair up by index, so 10 times with 12 values are refused. A channel with one or both
    // links empty passes.
    if (m_timeBlock && m_valueBlock && m_timeBlock->keyCount() != m_valueBlock->keyCount())
        return P_ERR_LINK_MODIFIED;
    return P_OK;
}

PResult PAnimationChannel::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const char* time = nullptr;
    const char* value = nullptr;
    // Both names are fetched before either link is set, so a missing attribute leaves the present
    // links alone.
    if (!parser->readStringAttribute(Attr::ANIMATIONCHANNEL_timeBlock, &time) || !time ||
        !parser->readStringAttribute(Attr::ANIMATIONCHANNEL_valueBlock, &value) || !value)
        return P_ERR_CORRUPT_DATA;
    PLinkProxy<PAnimationChannelDataBlock> timeProxy(&m_timeBlock), valueProxy(&m_valueBlock);
    PResult result = PLinkProxyBase::setLinkReference(this, time, timeProxy);
    if (result == P_OK)
        result = PLinkProxyBase::setLinkReference(this, value, valueProxy);
    if (result == P_OK)
        result = PObject::read(parser);
    return result;
}

PResult PAnimationChannel::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PConstLinkProxy<PAnimationChannelDataBlock> time(&m_timeBlock), value(&m_valueBlock);
    PResult result = parser->writeLinkAttribute(Attr::ANIMATIONCHANNEL_timeBlock, P_ATTR_LINK, &time);
    if (result == P_OK)
        result = parser->writeLinkAttribute(Attr::ANIMATIONCHANNEL_valueBlock, P_ATTR_LINK, &value);
    if (result == P_OK)
        result = PObject::write(parser);
    return result;
}

PResult PAnimationChannel::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    auto* clone = static_cast<PAnimationChannel*>(target);
    // An empty link is skipped and the clone keeps what it has there. The caller's handler is
    // passed on, so it decides what the clone's links end up pointing to.
    if (result == P_OK && m_timeBlock)
        result = clone->setTimeBlock(m_timeBlock, handler);
    if (result == P_OK && m_valueBlock)
        result = clone->setValueBlock(m_valueBlock, handler);
    return result;
}

// ---- event lists ----------------------------------------------------------------------------------

PAnimationEventList::~PAnimationEventList()
{
    alignedFree(m_events);
}

// Keeps the leading events and zeroes added ones: 5 to 3 drops the last two, 3 to 5 adds two with
// time 0 and id 0. A count of 0 leaves a null array. If memory runs out, the old events stay.
PResult PAnimationEventList::setEventCount(uint32_t count)
{
    PAnimationEvent* events = nullptr;
    if (count) {
        events = static_cast<PAnimationEvent*>(alignedMalloc16(sizeof(PAnimationEvent) * count));
        if (!events)
            return P_ERR_OUT_OF_MEMORY;
        std::memset(events, 0, sizeof(PAnimationEvent) * count);
        const uint32_t kept = count < m_count ? count : m_count;
        if (kept)
            std::memcpy(events, m_events, sizeof(PAnimationEvent) * kept);
    }
    alignedFree(m_events);
    m_events = events;
    m_count = count;
    return P_OK;
}

// Does not reorder: the caller must place events by ascending time, as fireEvents depends on it.
PResult PAnimationEventList::setEvent(uint32_t index, const PAnimationEvent& event)
{
    if (index >= m_count)
        return P_ERR_OUT_OF_RANGE;
    m_events[index] = event;
    return P_OK;
}

PResult PAnimationEventList::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    uint32_t count = 0;
    // Each event is an element of its own, so the smallest element size stands in for the bytes
    // per entry.
    if (!readAnimationCount(parser, Attr::ANIMATIONEVENTLIST_eventCount, P_MAX_ANIMATION_KEYS,
                            PSceneParser::MINIMUM_ELEMENT_BYTES, &count))
        return P_ERR_CORRUPT_DATA;
    PResult result = setEventCount(count);
    if (result == P_OK)
        result = PObject::read(parser);
    for (uint32_t i = 0; i < m_count && result == P_OK; ++i) {
        PAnimationEvent event{};
        if (parser->currentElement() != &Element::ANIMATIONEVENT ||
            !parser->getAttribute(Attr::ANIMATIONEVENT_animationEventTime, &event.time) ||
            !parser->getAttribute(Attr::ANIMATIONEVENT_animationEventId, &event.id))
            return P_ERR_CORRUPT_DATA;
        // Events are stored in the order they are read. If a later one is malformed, those before
        // it stay filled in and the rest are zero.
        m_events[i] = event;
        parser->skipPastElement();
    }
    return result;
}

PResult PAnimationEventList::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const int32_t count = static_cast<int32_t>(m_count);
    PResult result = parser->writeAttribute(Attr::ANIMATIONEVENTLIST_eventCount, P_ATTR_INT, &count);
    if (result == P_OK)
        result = PObject::write(parser);
    for (uint32_t i = 0; i < m_count && result == P_OK; ++i) {
        result = parser->beginElement(&Element::ANIMATIONEVENT);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::ANIMATIONEVENT_animationEventTime, P_ATTR_FLOAT, &m_events[i].time);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::ANIMATIONEVENT_animationEventId, P_ATTR_INT, &m_events[i].id);
        if (result == P_OK)
            result = parser->closeElement();
    }
    return result;
}

PResult PAnimationEventList::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    if (result != P_OK || m_count == 0)
        return result;
    auto* clone = static_cast<PAnimationEventList*>(target);
    result = clone->setEventCount(m_count);
    if (result == P_OK)
        std::memcpy(clone->m_events, m_events, sizeof(PAnimationEvent) * m_count);
    return result;
}

// Calls back for events from "from" to "to", both ends included, with times in ascending order.
// The callback gets a pointer into the list's own array, which setEventCount replaces, so it must
// not be kept across a resize.
PResult PAnimationEventList::fireEvents(float from, float to, PAnimationEventCallback callback, void* userData) const
{
    if (!callback)
        return P_ERR_NULL_POINTER;
    uint32_t i = 0;
    while (i < m_count && m_events[i].time < from)
        ++i;
    // A step that ends before it began has wrapped round. With events at 0.1, 0.5 and 0.9 and a
    // step from 0.8 to 0.2, this loop fires 0.9, then the scan restarts at 0 and the last loop
    // fires 0.1 and stops at 0.5.
    if (to < from) {
        for (; i < m_count; ++i)
            callback(&m_events[i], userData);
        i = 0;
    }
    for (; i < m_count && !(m_events[i].time > to); ++i)
        callback(&m_events[i], userData);
    return P_OK;
}

// ---- interpolation --------------------------------------------------------------------------------

void lerpFloat4(float* out, float t, const float* a, const float* b)
{
    for (int i = 0; i < 4; ++i)
        out[i] = a[i] + (b[i] - a[i]) * t;
}

// Spherical interpolation that expects unit quaternions and does not renormalise the result.
void slerpQuaternion(float* out, float t, const float* q0, const float* q1)
{
    float c = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
    float a[4] = {q0[0], q0[1], q0[2], q0[3]};
    // q and -q are the same rotation, so a negative dot product means the other sign of q0 is
    // nearer. Flipping a copy takes the shorter arc and leaves the caller's q0 untouched; at t = 0
    // the result is then -q0.
    if (c < 0.0f) {
        c = -c;
        for (float& v : a)
            v = -v;
    }
    float w0 = 1.0f - t;
    float w1 = t;
    // Near 1 the sine approaches 0 and the division would break down, so the linear weights stay.
    // This also keeps a dot product rounded to just above 1 away from acos. For c = 0.5 the angle
    // is 60 degrees, and t = 0.5 gives both weights sin 30 / sin 60, about 0.577.
    if (c < 0.999f) {
        const float angle = std::acos(c);
        const float s = std::sin(angle);
        w0 = std::sin((1.0f - t) * angle) / s;
        w1 = std::sin(t * angle) / s;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = a[i] * w0 + q1[i] * w1;
}

} // namespace ZEMA
