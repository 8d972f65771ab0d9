/*
 * Keeps animations as lists of linked channels and constant channels, each aimed at a target by
 * name, and sets that group animations and number the (key type, target) pairs they drive. Loading
 * stores channel and animation links as references to be resolved later; once a set's links are
 * resolved it runs prepare(), which collects the target names and sorts the pairs into slots. An
 * animation then builds a binding for a set on demand, mapping its channels to those slots, and
 * keeps it in a list of its own. Bindings hold raw key pointers and slot numbers, so changes to
 * channels, and a new prepare(), throw them away. prepare() therefore has to come before
 * getBinding().
 */
#include "PAnimation.h"

#include <algorithm>
#include <cstring>

#include "engine/core/PLink.h"
#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/materials/PShaderParameter.h"
#include "engine/scene/PSceneParser.h"

namespace ZEMA {

namespace Attr {
// Attribute identifiers. The tables below carry their addresses, so the values can be filled in at
// run time and are not constants.
int32_t ANIMATION_channelCount, ANIMATION_constantChannelCount, ANIMATION_constantChannelStartTime,
    ANIMATION_constantChannelEndTime;
int32_t ANIMATIONSET_animationCount;
}

namespace {
// The types here have to agree with the ones PAnimation::write() passes and with the variables
// PAnimation::read() fills: int for counts, float for times.
const PAttributeDefinition s_animationAttributes[] = {
    {"channelCount", &Attr::ANIMATION_channelCount, P_ATTR_INT},
    {"constantChannelCount", &Attr::ANIMATION_constantChannelCount, P_ATTR_INT},
    {"constantChannelStartTime", &Attr::ANIMATION_constantChannelStartTime, P_ATTR_FLOAT},
    {"constantChannelEndTime", &Attr::ANIMATION_constantChannelEndTime, P_ATTR_FLOAT},
};
const PAttributeDefinition s_setAttributes[] = {
    {"animationCount", &Attr::ANIMATIONSET_animationCount, P_ATTR_INT},
};

// Copies first and frees afterwards, so running out of memory leaves the old text in place, and
// passing the field's own text works. The field owns the copy.
PResult replaceText(char** field, const char* text)
{
    char* copy = copyEngineString(text);
    if (!copy)
        return P_ERR_OUT_OF_MEMORY;
    freeEngineString(*field);
    *field = copy;
    return P_OK;
}

// The key type a channel reference animates: its channel's value block's; null when the reference
// lacks any of them.
const PAnimationChannelKeyType* referenceKeyType(const PAnimationChannelRef& ref)
{
    if (!ref.channel || !ref.channel->valueBlock())
        return nullptr;
    return ref.channel->valueBlock()->keyType();
}

// Key type above bit 24, target index below, so sorting by this key groups by key type first. Type
// 2 with target 5 gives 2 * 16777216 + 5 = 33554437. Target indices have to stay below 2^24, and
// the cast comes before the shift so that the shift is done in 64 bits.
inline uint64_t sortKey(const PAnimationTargetEntry& entry)
{
    return (static_cast<uint64_t>(entry.keyType->index) << 24) + entry.targetIndex;
}

// Works for powers of two only: the mask clears the low bits after adding alignment - 1. For 45
// and 16, 60 is masked down to 48.
size_t alignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

} // namespace

ZEMA_DEFINE_TYPE(PAnimation, "ANIMATION", PObject::createInBlock<PAnimation>, PObject, s_animationAttributes);
ZEMA_DEFINE_TYPE(PAnimationSet, "ANIMATIONSET", PObject::createInBlock<PAnimationSet>, PAnimationHierarchyNode,
                 s_setAttributes);

// ---- animations -----------------------------------------------------------------------------------

PAnimation::~PAnimation()
{
    // Links are cleared and pending requests dropped while the channel array still exists, because
    // both refer to fields inside it. A count of zero allocates nothing, so the two calls after
    // that cannot run out of memory; they free the arrays and the names.
    clearChannelLinks();
    PObject::releaseLinkRequests();
    setChannelCount(0);
    setConstantChannelCount(0);
    freeBindings();
}

// Unlinks the channels but keeps the array and the target names.
void PAnimation::clearChannelLinks()
{
    for (uint32_t i = 0; i < m_channelCount; ++i) {
        PLinkProxy<PAnimationChannel> proxy(&m_channels[i].channel);
        PLinkProxyBase::clearLink(this, proxy);
    }
}

PResult PAnimation::releaseLinkRequests()
{
    clearChannelLinks();
    // Bindings hold pointers straight into the key blocks of the channels just unlinked, so they
    // cannot outlive the links.
    freeBindings();
    return PObject::releaseLinkRequests();
}

// Header, slots and channel records of a binding share one allocation, so one free per binding is
// enough. Pointers handed out by getBinding() are dead after this.
void PAnimation::freeBindings()
{
    while (PAnimationSetBinding* binding = m_bindings) {
        m_bindings = binding->next;
        alignedFree(binding);
    }
}

// Resizes by building a new array. The allocation comes before any change, so a failure leaves the
// animation as it was. Going from 5 to 3 channels moves 0 to 2 and releases the link and name of 3
// and 4; added channels start with neither.
PResult PAnimation::setChannelCount(uint32_t count)
{
    PAnimationChannelRef* channels = nullptr;
    if (count) {
        channels = static_cast<PAnimationChannelRef*>(alignedMalloc16(sizeof(PAnimationChannelRef) * count));
        if (!channels)
            return P_ERR_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i)
            channels[i] = PAnimationChannelRef{nullptr, nullptr};
    }
    for (uint32_t i = 0; i < m_channelCount; ++i) {
        if (i < count) {
            // Link proxies work on the address of the field, so the link is moved with
            // moveLinkField() and not by a plain assignment. The name is a bare owned pointer and
            // just changes hands.
            moveLinkField(&m_channels[i].channel, &channels[i].channel);
            channels[i].targetName = m_channels[i].targetName;
        } else {
            PLinkProxy<PAnimationChannel> proxy(&m_channels[i].channel);
            PLinkProxyBase::clearLink(this, proxy);
            freeEngineString(m_channels[i].targetName);
        }
    }
    alignedFree(m_channels);
    m_channels = channels;
    m_channelCount = count;
    // Old bindings were sized and indexed for the previous channel count.
    freeBindings();
    return P_OK;
}

// Same scheme as setChannelCount(), but constants contain no links, so a struct copy moves them,
// name included.
PResult PAnimation::setConstantChannelCount(uint32_t count)
{
    PAnimationConstantChannel* constants = nullptr;
    if (count) {
        constants = static_cast<PAnimationConstantChannel*>(alignedMalloc16(sizeof(PAnimationConstantChannel) * count));
        if (!constants)
            return P_ERR_OUT_OF_MEMORY;
        // Zeroed so that added constants have a null name and a null key type, which write() and
        // buildBinding() both test for.
        std::memset(constants, 0, sizeof(PAnimationConstantChannel) * count);
    }
    for (uint32_t i = 0; i < m_constantCount; ++i) {
        if (i < count)
            constants[i] = m_constants[i];
        else
            freeEngineString(m_constants[i].targetName);
    }
    alignedFree(m_constants);
    m_constants = constants;
    m_constantCount = count;
    freeBindings();
    return P_OK;
}

// A null handler selects the default resolver. The bindings go first, so they are gone even when
// the handler reports a failure.
PResult PAnimation::setChannel(uint32_t index, PAnimationChannel* channel, PLinkHandler* handler)
{
    if (index >= m_channelCount)
        return P_ERR_OUT_OF_RANGE;
    freeBindings();
    PLinkProxy<PAnimationChannel> proxy(&m_channels[index].channel);
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, channel, proxy);
}

PResult PAnimation::setChannelTargetName(uint32_t index, const char* text)
{
    if (!text)
        return P_ERR_NULL_POINTER;
    if (index >= m_channelCount)
        return P_ERR_OUT_OF_RANGE;
    // The name decides which target, and so which slot, a channel is bound to.
    freeBindings();
    return replaceText(&m_channels[index].targetName, text);
}

PResult PAnimation::setConstantChannelTargetName(uint32_t index, const char* text)
{
    if (!text)
        return P_ERR_NULL_POINTER;
    if (index >= m_constantCount)
        return P_ERR_OUT_OF_RANGE;
    freeBindings();
    return replaceText(&m_constants[index].targetName, text);
}

// Leaves the bindings alone: they record a constant's slot but not its value.
PResult PAnimation::setConstantChannelValue(uint32_t index, const float* value)
{
    if (!value)
        return P_ERR_NULL_POINTER;
    if (index >= m_constantCount)
        return P_ERR_OUT_OF_RANGE;
    std::memcpy(m_constants[index].value, value, sizeof(float) * 4);
    return P_OK;
}

PResult PAnimation::setConstantChannelKeyType(uint32_t index, const PAnimationChannelKeyType* keyType)
{
    if (!keyType)
        return P_ERR_NULL_POINTER;
    if (index >= m_constantCount)
        return P_ERR_OUT_OF_RANGE;
    // Stores the pointer without taking ownership. The key type is half of what selects the slot,
    // hence the dropped bindings.
    m_constants[index].keyType = keyType;
    freeBindings();
    return P_OK;
}

// Takes the attributes first, then the base object's data, then the child elements in the order
// write() produces them. An error returns at once and leaves the animation partly filled.
PResult PAnimation::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    uint32_t channels = 0, constants = 0;
    constexpr uint64_t ELEMENT = PSceneParser::MINIMUM_ELEMENT_BYTES;
    // The channel count is required. It is checked against a fixed maximum and against the least
    // number of bytes that many elements would take, before anything is allocated from it.
    if (!readAnimationCount(parser, Attr::ANIMATION_channelCount, P_MAX_ANIMATION_CHANNELS, ELEMENT, &channels))
        return P_ERR_CORRUPT_DATA;
    int32_t constantValue = 0;
    // The constant count may be absent and then stays 0. Each count could fit the element alone
    // while both together do not, so the sum is checked too, in 64 bits.
    if (parser->getAttribute(Attr::ANIMATION_constantChannelCount, &constantValue) &&
        (!readAnimationCount(parser, Attr::ANIMATION_constantChannelCount, P_MAX_ANIMATION_CHANNELS, ELEMENT, &constants) ||
         !elementCanHold(parser, static_cast<uint64_t>(channels) + constants, ELEMENT)))
        return P_ERR_CORRUPT_DATA;
    float start = 0.0f, end = 0.0f;
    // The times are taken as a pair; with either one absent both members keep their values.
    if (parser->getAttribute(Attr::ANIMATION_constantChannelStartTime, &start) &&
        parser->getAttribute(Attr::ANIMATION_constantChannelEndTime, &end)) {
        constantChannelStartTime = start;
        constantChannelEndTime = end;
    }
    PResult result = setChannelCount(channels);
    if (result == P_OK)
        result = setConstantChannelCount(constants);
    if (result == P_OK)
        result = PObject::read(parser);
    // The children have to match the announced count exactly in kind and order; a different
    // element at this point means corrupt data.
    for (uint32_t i = 0; i < m_channelCount && result == P_OK; ++i) {
        const char* channel = nullptr;
        const char* target = nullptr;
        if (parser->currentElement() != &Element::CHANNELREF ||
            !parser->readStringAttribute(Attr::CHANNELREF_channel, &channel) || !channel ||
            !parser->readStringAttribute(Attr::CHANNELREF_targetName, &target) || !target)
            return P_ERR_CORRUPT_DATA;
        result = replaceText(&m_channels[i].targetName, target);
        if (result != P_OK)
            return result;
        PLinkProxy<PAnimationChannel> proxy(&m_channels[i].channel);
        // Records the channel by its textual reference; the pointer is filled in when links are
        // resolved. The request refers to this array field, which is why the array got its size
        // before.
        result = PLinkProxyBase::setLinkReference(this, channel, proxy);
        parser->skipPastElement();
    }
    for (uint32_t i = 0; i < m_constantCount && result == P_OK; ++i) {
        float value[4] = {};
        const char* target = nullptr;
        const char* keyType = nullptr;
        if (parser->currentElement() != &Element::CONSTANTCHANNEL ||
            !parser->getAttribute(Attr::CONSTANTCHANNEL_value, value) ||
            !parser->readStringAttribute(Attr::CONSTANTCHANNEL_targetName, &target) || !target ||
            !parser->readStringAttribute(Attr::CONSTANTCHANNEL_keyType, &keyType))
            return P_ERR_CORRUPT_DATA;
        // Key types are stored by name, and a name without a known type is refused.
        const PAnimationChannelKeyType* type = lookupAnimationKeyType(keyType);
        if (!type)
            return P_ERR_CORRUPT_DATA;
        result = replaceText(&m_constants[i].targetName, target);
        std::memcpy(m_constants[i].value, value, sizeof value);
        m_constants[i].keyType = type;
        parser->skipPastElement();
    }
    return result;
}

PResult PAnimation::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const int32_t channels = static_cast<int32_t>(m_channelCount);
    const int32_t constants = static_cast<int32_t>(m_constantCount);
    PResult result = parser->writeAttribute(Attr::ANIMATION_channelCount, P_ATTR_INT, &channels);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::ANIMATION_constantChannelCount, P_ATTR_INT, &constants);
    // An end before the start stands for "no range", and neither attribute is written: 2 to 1 is
    // left out, while equal times are written. read() then leaves the members as they are.
    if (result == P_OK && !(constantChannelEndTime < constantChannelStartTime)) {
        result = parser->writeAttribute(Attr::ANIMATION_constantChannelStartTime, P_ATTR_FLOAT, &constantChannelStartTime);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::ANIMATION_constantChannelEndTime, P_ATTR_FLOAT, &constantChannelEndTime);
    }
    if (result == P_OK)
        result = PObject::write(parser);
    for (uint32_t i = 0; i < m_channelCount && result == P_OK; ++i) {
        PConstLinkProxy<PAnimationChannel> channel(&m_channels[i].channel);
        result = parser->beginElement(&Element::CHANNELREF);
        if (result == P_OK)
            result = parser->writeLinkAttribute(Attr::CHANNELREF_channel, P_ATTR_LINK, &channel);
        // A missing name is written as empty text, because read() insists on the attribute.
        if (result == P_OK)
            result = parser->writeAttribute(Attr::CHANNELREF_targetName, P_ATTR_STRING,
                                            m_channels[i].targetName ? m_channels[i].targetName : "");
        if (result == P_OK)
            result = parser->closeElement();
    }
    for (uint32_t i = 0; i < m_constantCount && result == P_OK; ++i) {
        const PAnimationConstantChannel& constant = m_constants[i];
        result = parser->beginElement(&Element::CONSTANTCHANNEL);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::CONSTANTCHANNEL_value, P_ATTR_FLOAT4, constant.value);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::CONSTANTCHANNEL_targetName, P_ATTR_STRING,
                                            constant.targetName ? constant.targetName : "");
        if (result == P_OK)
            result = parser->writeAttribute(Attr::CONSTANTCHANNEL_keyType, P_ATTR_STRING,
                                            constant.keyType ? constant.keyType->name : "");
        if (result == P_OK)
            result = parser->closeElement();
    }
    return result;
}

// The target has to be a PAnimation already. Names are copied, key type pointers are shared, and
// the handler decides what each cloned link refers to. It is used without a fallback, so unlike in
// setChannel() it must not be null.
PResult PAnimation::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    auto* clone = static_cast<PAnimation*>(target);
    if (result == P_OK)
        result = clone->setChannelCount(m_channelCount);
    for (uint32_t i = 0; i < m_channelCount && result == P_OK; ++i) {
        if (m_channels[i].channel) {
            PLinkProxy<PAnimationChannel> proxy(&clone->m_channels[i].channel);
            result = handler->handleLink(clone, m_channels[i].channel, proxy);
        }
        if (result == P_OK && m_channels[i].targetName)
            result = replaceText(&clone->m_channels[i].targetName, m_channels[i].targetName);
    }
    if (result == P_OK)
        result = clone->setConstantChannelCount(m_constantCount);
    for (uint32_t i = 0; i < m_constantCount && result == P_OK; ++i) {
        std::memcpy(clone->m_constants[i].value, m_constants[i].value, sizeof(float) * 4);
        clone->m_constants[i].keyType = m_constants[i].keyType;
        if (m_constants[i].targetName)
            result = replaceText(&clone->m_constants[i].targetName, m_constants[i].targetName);
    }
    // The loops above write the clone's fields directly, past the setters that would drop its
    // bindings.
    clone->freeBindings();
    if (!(constantChannelEndTime < constantChannelStartTime)) {
        clone->constantChannelStartTime = constantChannelStartTime;
        clone->constantChannelEndTime = constantChannelEndTime;
    }
    return result;
}

// Finds the binding for this set in the animation's own list or builds one and puts it at the
// front. The animation owns the result, which lasts until something calls freeBindings(). A failed
// build is not cached, so the next call tries again; a null result pointer is allowed.
const PAnimationSetBinding* PAnimation::getBinding(const PAnimationSet* set, PResult* result)
{
    PResult ignored;
    PResult& status = result ? *result : ignored;
    status = P_OK;
    if (!set) {
        status = P_ERR_NULL_POINTER;
        return nullptr;
    }
    for (PAnimationSetBinding* binding = m_bindings; binding; binding = binding->next)
        if (binding->set == set)
            return binding;
    // Counts distinct key types with one bit per index: channels of types 1, 1 and 4 set bits 1
    // and 4 and count 2. Indices from 32 up are passed over, as prepare() does.
    uint32_t seen = 0;
    uint32_t keyTypes = 0;
    for (uint32_t i = 0; i < m_channelCount; ++i) {
        const PAnimationChannelKeyType* type = referenceKeyType(m_channels[i]);
        if (type && type->index < 32 && !(seen & (1u << type->index))) {
            seen |= 1u << type->index;
            ++keyTypes;
        }
    }
    PAnimationSetBinding* binding = nullptr;
    status = buildBinding(set, keyTypes, &binding);
    if (status != P_OK)
        return nullptr;
    binding->next = m_bindings;
    m_bindings = binding;
    return binding;
}

// Every channel reference must bring both key blocks of equal length and a key type: the sampling
// kernel reads them without checks. A reference that does not is refused here rather than read.
PResult PAnimation::buildBinding(const PAnimationSet* set, uint32_t keyTypeCount, PAnimationSetBinding** out)
{
    // Lays the binding out in one block: header, then slot numbers and key type runs, then one
    // record per channel. All channels are checked before the first allocation, so a refusal has
    // nothing to undo.
    const uint32_t a = m_channelCount;
    const uint32_t b = m_constantCount;
    for (uint32_t i = 0; i < a; ++i) {
        const PAnimationChannel* channel = m_channels[i].channel;
        if (!channel || !channel->timeBlock() || !channel->valueBlock() || !channel->valueBlock()->keyType() ||
            !channel->timeBlock()->data() || channel->timeBlock()->keyCount() != channel->valueBlock()->keyCount())
            return P_ERR_INSUFFICIENT_INFORMATION;
    }
    // One type gives 2 entries, two or three types give 4. There is thus room for a closing zero
    // after the runs.
    const uint32_t e = (keyTypeCount + 2) & ~1u;   // k + 1 rounded up to an even count
    // With 3 channels, 1 constant and e = 2 this is 2 * 4 + 2 * 2 = 12 bytes, rounded up to 16 so
    // that the channel records start aligned.
    const size_t slotsBytes = alignUp(sizeof(int16_t) * (a + b) + sizeof(uint16_t) * e, 16);
    const size_t headerBytes = alignUp(sizeof(PAnimationSetBinding), 16);
    const size_t total = headerBytes + slotsBytes + sizeof(PAnimationBindingChannel) * a;
    auto* bytes = static_cast<uint8_t*>(alignedMalloc16(total));
    if (!bytes)
        return P_ERR_OUT_OF_MEMORY;
    // The zeros matter when there are no key types: the run list is then not written below and
    // already reads as ended.
    std::memset(bytes, 0, total);
    auto* binding = reinterpret_cast<PAnimationSetBinding*>(bytes);
    binding->set = set;
    // Figured from a fixed header of 16 bytes, separately from headerBytes: the example above
    // gives 16 + 12 = 28, rounded to 32. The parts of this block are reached through the pointers
    // set below.
    binding->headerSize = static_cast<uint16_t>(alignUp(16 + 2 * (a + b + e), 16));
    binding->channelCount = static_cast<uint16_t>(a);
    binding->constantChannelCount = static_cast<uint16_t>(b);
    binding->keyTypeCount = static_cast<uint16_t>(keyTypeCount);
    binding->channelSlots = reinterpret_cast<int16_t*>(bytes + headerBytes);
    binding->constantChannelSlots = binding->channelSlots + a;
    binding->keyTypeRuns = reinterpret_cast<uint16_t*>(binding->constantChannelSlots + b);
    binding->channels = reinterpret_cast<PAnimationBindingChannel*>(bytes + headerBytes + slotsBytes);

    // Keeps slot, record and key type together while sorting; the binding stores the first two in
    // separate arrays, which have to stay in step.
    struct Pending {
        int32_t slot;
        PAnimationBindingChannel record;
        uint32_t keyTypeIndex;
    };
    Pending* pending = a ? static_cast<Pending*>(alignedMalloc16(sizeof(Pending) * a)) : nullptr;
    if (a && !pending) {
        alignedFree(bytes);
        return P_ERR_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < a; ++i) {
        const PAnimationChannel* channel = m_channels[i].channel;
        const PAnimationChannelDataBlock* values = channel->valueBlock();
        const PAnimationChannelKeyType* type = values->keyType();
        const int32_t target = set->findTarget(m_channels[i].targetName);
        // The name is looked up first, then the pair. A target the set does not know, or knows
        // without this key type, gives slot -1.
        const int32_t slot = target < 0 ? -1 : set->findTargetEntry(type->index, static_cast<uint32_t>(target));
        pending[i].slot = slot;
        pending[i].keyTypeIndex = type->index;
        // The first field keeps the channel's index from before the sort. The last packs
        // components into the top byte and keys below: 4 components and 100 keys give 67108964.
        // Key counts therefore have to stay below 2^24.
        pending[i].record = PAnimationBindingChannel{i, channel->timeBlock()->data(), values->data(),
                                                     (type->componentCount << 24) | values->keyCount()};
    }
    // Ascending slot order is descending (key type, target) order; channels without a slot go last.
    std::stable_sort(pending, pending + a, [](const Pending& x, const Pending& y) {
        // Mapping -1 to the largest unsigned value sends it to the end: slots 4, -1, 0 come out as
        // 0, 4, -1. The sort is stable, so channels sharing a slot keep their order.
        const uint32_t kx = x.slot < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(x.slot);
        const uint32_t ky = y.slot < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(y.slot);
        return kx < ky;
    });
    for (uint32_t i = 0; i < a; ++i) {
        binding->channelSlots[i] = static_cast<int16_t>(pending[i].slot);
        binding->channels[i] = pending[i].record;
    }
    // Constants are not sorted: entry i here belongs to constant i of the animation.
    for (uint32_t i = 0; i < b; ++i) {
        const PAnimationConstantChannel& constant = m_constants[i];
        const int32_t target = set->findTarget(constant.targetName);
        binding->constantChannelSlots[i] = static_cast<int16_t>(
            target < 0 || !constant.keyType ? -1 : set->findTargetEntry(constant.keyType->index, static_cast<uint32_t>(target)));
    }
    // Writes the lengths of runs of equal key type in the sorted order, ended by a zero. Channels
    // of types 4, 4, 1 give 2, 1, 0. The test written + 1 < e keeps the last place free for that
    // zero.
    if (keyTypeCount > 0) {
        uint32_t run = 0, written = 0;
        for (uint32_t i = 0; i < a; ++i) {
            if (i > 0 && pending[i].keyTypeIndex != pending[i - 1].keyTypeIndex) {
                if (written + 1 < e)
                    binding->keyTypeRuns[written++] = static_cast<uint16_t>(run);
                run = 0;
            }
            ++run;
        }
        if (run && written + 1 < e)
            binding->keyTypeRuns[written++] = static_cast<uint16_t>(run);
        binding->keyTypeRuns[written] = 0;
    }
    alignedFree(pending);
    *out = binding;
    return P_OK;
}

// ---- animation sets -------------------------------------------------------------------------------

PAnimationSet::~PAnimationSet()
{
    // Same order as for an animation: links, then pending requests, then the storage that both
    // refer to.
    m_animations.clearAll(this);
    PObject::releaseLinkRequests();
    m_animations.freeStorage();
    freeTargetNames();
    alignedFree(m_entries);
}

void PAnimationSet::freeTargetNames()
{
    for (uint32_t i = 0; i < m_targetCount; ++i)
        freeEngineString(m_targetNames[i]);
    alignedFree(m_targetNames);
    m_targetNames = nullptr;
    m_targetCount = 0;
}

PResult PAnimationSet::releaseLinkRequests()
{
    m_animations.clearAll(this);
    return PAnimationHierarchyNode::releaseLinkRequests();
}

// Preparation has to wait for the links, since key types are read through the resolved channels. A
// set that already has entries is left alone, so after later changes call prepare() directly.
PResult PAnimationSet::onLinksResolved()
{
    return m_entryCount == 0 ? prepare() : P_OK;
}

// Each animation place is one output port, including places that hold no animation.
uint32_t PAnimationSet::getOutputCount()
{
    return m_animations.count();
}

PObject* PAnimationSet::getOutput(uint32_t index)
{
    return m_animations.get(index);
}

// A set is a source in the hierarchy: it has no inputs, so the input methods below answer with
// null, no type or out of range for any index.
uint32_t PAnimationSet::getInputCount()
{
    return 0;
}

PAnimationHierarchyNode* PAnimationSet::getInput(uint32_t)
{
    return nullptr;
}

PResult PAnimationSet::setInput(uint32_t, PAnimationHierarchyNode*)
{
    return P_ERR_OUT_OF_RANGE;
}

PAnimationPortType PAnimationSet::getInputType(uint32_t)
{
    return PORT_NONE;
}

PResult PAnimationSet::getInputName(uint32_t, char*, uint32_t)
{
    return P_ERR_OUT_OF_RANGE;
}

PAnimationPortType PAnimationSet::getOutputType(uint32_t index)
{
    return index < m_animations.count() ? PORT_ANIMATION : PORT_NONE;
}

PResult PAnimationSet::getOutputName(uint32_t index, char* buffer, uint32_t bufferSize)
{
    const PAnimation* animation = m_animations.get(index);
    if (index >= m_animations.count())
        return P_ERR_OUT_OF_RANGE;
    // A place without an animation is still a valid port and gets an empty name.
    return copyPortName(animation ? animation->getName() : "", buffer, bufferSize);
}

bool PAnimationSet::visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* parent)
{
    return visitWithInputs(visitor, parent);
}

// Does not refresh target names or entries; prepare() has to follow before new bindings match the
// animations.
PResult PAnimationSet::setAnimationCount(uint32_t count)
{
    return m_animations.resize(this, count);
}

PResult PAnimationSet::setAnimation(uint32_t index, PAnimation* animation, PLinkHandler* handler)
{
    PAnimation** field = m_animations.field(index);
    if (!field)
        return P_ERR_OUT_OF_RANGE;
    PLinkProxy<PAnimation> proxy(field);
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, animation, proxy);
}

// Returns the animation count when there is no match, so compare the result with that count.
// Searching for null finds the first empty place.
uint32_t PAnimationSet::indexOfAnimation(const PAnimation* animation) const
{
    const uint32_t count = m_animations.count();
    for (uint32_t i = 0; i < count; ++i)
        if (m_animations.get(i) == animation)
            return i;
    return count;
}

// Moves the name pointers to a new array; added places are null and names past the new end are
// freed. An allocation failure leaves the old list in place.
PResult PAnimationSet::setTargetCount(uint32_t count)
{
    if (count == m_targetCount)
        return P_OK;
    if (count == 0) {
        freeTargetNames();
        return P_OK;
    }
    auto** names = static_cast<char**>(alignedMalloc16(sizeof(char*) * count));
    if (!names)
        return P_ERR_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < count; ++i)
        names[i] = i < m_targetCount ? m_targetNames[i] : nullptr;
    for (uint32_t i = count; i < m_targetCount; ++i)
        freeEngineString(m_targetNames[i]);
    alignedFree(m_targetNames);
    m_targetNames = names;
    m_targetCount = count;
    return P_OK;
}

PResult PAnimationSet::setTargetName(uint32_t index, const char* text)
{
    if (index >= m_targetCount)
        return P_ERR_OUT_OF_RANGE;
    if (!text)
        return P_ERR_NULL_POINTER;
    return replaceText(&m_targetNames[index], text);
}

// Linear search that returns the first match and skips places without a name. Returns -1 for null
// text or no match.
int32_t PAnimationSet::findTarget(const char* text) const
{
    if (!text)
        return -1;
    for (uint32_t i = 0; i < m_targetCount; ++i)
        if (m_targetNames[i] && std::strcmp(m_targetNames[i], text) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

// The position in the sorted entry array is the slot number that bindings store, so reordering the
// entries makes existing bindings wrong.
int32_t PAnimationSet::findTargetEntry(uint32_t keyTypeIndex, uint32_t targetIndex) const
{
    for (uint32_t i = 0; i < m_entryCount; ++i)
        if (m_entries[i].keyType->index == keyTypeIndex && m_entries[i].targetIndex == targetIndex)
            return static_cast<int32_t>(i);
    return -1;
}

// Null and already listed names count as success and add nothing, which keeps the list free of
// duplicates when prepare() fills it.
PResult PAnimationSet::addTargetName(const char* text)
{
    if (!text || findTarget(text) >= 0)
        return P_OK;
    const uint32_t index = m_targetCount;
    PResult result = setTargetCount(index + 1);
    if (result == P_OK)
        result = setTargetName(index, text);
    return result;
}

// Rebuilds everything derived from the animations: target names in order of first appearance, then
// one entry per distinct (key type, target) pair in slot order. The new entries replace the old
// ones at the very end.
PResult PAnimationSet::prepare()
{
    PResult result = setTargetCount(0);
    const uint32_t animations = m_animations.count();
    for (uint32_t a = 0; a < animations && result == P_OK; ++a) {
        PAnimation* animation = m_animations.get(a);
        if (!animation)
            continue;
        // Bindings hold slot numbers of the entries about to be replaced. This drops the
        // animation's bindings to other sets as well; getBinding() builds them again on demand.
        animation->freeBindings();
        for (uint32_t i = 0; i < animation->channelCount() && result == P_OK; ++i)
            result = addTargetName(animation->channelRef(i).targetName);
        for (uint32_t i = 0; i < animation->constantChannelCount() && result == P_OK; ++i)
            result = addTargetName(animation->constantChannel(i).targetName);
    }
    if (result != P_OK)
        return result;

    // Which key types each target is animated with (the built-in indices fit one word).
    const uint32_t targets = m_targetCount;
    // One allocation for two arrays of equal length: the key type bits of each target, then the
    // first position of each target. Freeing "used" frees both.
    uint32_t* used = targets ? static_cast<uint32_t*>(alignedMalloc16(sizeof(uint32_t) * targets * 2)) : nullptr;
    if (targets && !used)
        return P_ERR_OUT_OF_MEMORY;
    uint32_t* start = used + targets;
    for (uint32_t t = 0; t < targets; ++t)
        used[t] = 0;
    // Calls the action for each usable channel and constant, so a pair animated twice comes up
    // twice and the actions have to cope with that. References without a key type, a known target
    // or an index below 32 are left out.
    auto forEachPair = [&](auto&& action) {
        for (uint32_t a = 0; a < animations; ++a) {
            const PAnimation* animation = m_animations.get(a);
            if (!animation)
                continue;
            for (uint32_t i = 0; i < animation->channelCount(); ++i) {
                const PAnimationChannelKeyType* type = referenceKeyType(animation->channelRef(i));
                const int32_t target = findTarget(animation->channelRef(i).targetName);
                if (type && target >= 0 && type->index < 32)
                    action(type, static_cast<uint32_t>(target));
            }
            for (uint32_t i = 0; i < animation->constantChannelCount(); ++i) {
                const PAnimationConstantChannel& constant = animation->constantChannel(i);
                const int32_t target = findTarget(constant.targetName);
                if (constant.keyType && target >= 0 && constant.keyType->index < 32)
                    action(constant.keyType, static_cast<uint32_t>(target));
            }
        }
    };
    forEachPair([&](const PAnimationChannelKeyType* type, uint32_t target) { used[target] |= 1u << type->index; });
    uint32_t total = 0;
    // Adds up the bits to give each target its own stretch of positions: masks 101 and 010 in
    // binary give starts 0 and 2 and a total of 3.
    for (uint32_t t = 0; t < targets; ++t) {
        start[t] = total;
        total += static_cast<uint32_t>(__builtin_popcount(used[t]));
    }
    if (total > P_MAX_ANIMATION_SLOTS) {
        alignedFree(used);
        return P_ERR_OUT_OF_RANGE;
    }
    PAnimationTargetEntry* entries =
        total ? static_cast<PAnimationTargetEntry*>(alignedMalloc16(sizeof(PAnimationTargetEntry) * total)) : nullptr;
    if (total && !entries) {
        alignedFree(used);
        return P_ERR_OUT_OF_MEMORY;
    }
    // Entries in key-type order, each pair once.
    for (uint32_t t = 0; t < targets; ++t)
        used[t] = 0;
    uint32_t filled = 0;
    for (uint32_t k = 0; k < 32; ++k)
        forEachPair([&](const PAnimationChannelKeyType* type, uint32_t target) {
            // One pass per key type index takes only that type. The mark skips repeats, and the
            // check against total keeps the writes inside the allocation.
            if (type->index != k || (used[target] & (1u << k)) || filled >= total)
                return;
            used[target] |= 1u << k;
            entries[filled++] = PAnimationTargetEntry{type, target, type->flags, 0};
        });
    // Highest key first, and the result is the slot order. Pairs are unique, so no two keys are
    // equal and the order is fully determined. Types 0 and 2 on target 0 with type 1 on target 1
    // give slots (2, 0), (1, 1), (0, 0), written as type and target.
    std::sort(entries, entries + filled,
              [](const PAnimationTargetEntry& x, const PAnimationTargetEntry& y) { return sortKey(x) > sortKey(y); });
    // Fills a second ordering, grouped by target, whose values are slot numbers and do not
    // describe the entry they sit in. In the example above the starts 0 and 2 give 0, 2, 1: slots
    // 0 and 2 for target 0, then slot 1 for target 1.
    for (uint32_t i = 0; i < filled; ++i)
        entries[start[entries[i].targetIndex]++].targetMajorOrder = i;
    alignedFree(used);
    alignedFree(m_entries);
    m_entries = entries;
    m_entryCount = filled;
    return P_OK;
}

// Restores the links to the animations. Target names and entries are not in the file; prepare()
// derives them once the links are resolved.
PResult PAnimationSet::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    uint32_t count = 0;
    if (!readAnimationCount(parser, Attr::ANIMATIONSET_animationCount, P_MAX_ANIMATION_CHANNELS,
                            PSceneParser::MINIMUM_ELEMENT_BYTES, &count))
        return P_ERR_CORRUPT_DATA;
    // The places have to exist before the loop, because each link request below refers to a field
    // in this storage.
    PResult result = setAnimationCount(count);
    if (result == P_OK)
        result = PObject::read(parser);
    for (uint32_t i = 0; i < count && result == P_OK; ++i) {
        const char* animation = nullptr;
        if (parser->currentElement() != &Element::ANIMATIONREF ||
            !parser->readStringAttribute(Attr::ANIMATIONREF_animation, &animation) || !animation)
            return P_ERR_CORRUPT_DATA;
        PLinkProxy<PAnimation> proxy(m_animations.field(i));
        result = PLinkProxyBase::setLinkReference(this, animation, proxy);
        parser->skipPastElement();
    }
    return result;
}

PResult PAnimationSet::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const int32_t count = static_cast<int32_t>(m_animations.count());
    PResult result = parser->writeAttribute(Attr::ANIMATIONSET_animationCount, P_ATTR_INT, &count);
    if (result == P_OK)
        result = PObject::write(parser);
    for (uint32_t i = 0; i < m_animations.count() && result == P_OK; ++i) {
        PConstLinkProxy<PAnimation> link(m_animations.field(i));
        result = parser->beginElement(&Element::ANIMATIONREF);
        if (result == P_OK)
            result = parser->writeLinkAttribute(Attr::ANIMATIONREF_animation, P_ATTR_LINK, &link);
        if (result == P_OK)
            result = parser->closeElement();
    }
    return result;
}

// Copies links and target names but not the entries, which the clone gets from its own prepare().
// Empty animation places go to the handler as null, and the handler itself must not be null.
PResult PAnimationSet::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    auto* clone = static_cast<PAnimationSet*>(target);
    if (result == P_OK)
        result = clone->setAnimationCount(m_animations.count());
    for (uint32_t i = 0; i < m_animations.count() && result == P_OK; ++i) {
        PLinkProxy<PAnimation> proxy(clone->m_animations.field(i));
        result = handler->handleLink(clone, m_animations.get(i), proxy);
    }
    if (result == P_OK)
        result = clone->setTargetCount(m_targetCount);
    for (uint32_t i = 0; i < m_targetCount && result == P_OK; ++i)
        if (m_targetNames[i])
            result = clone->setTargetName(i, m_targetNames[i]);
    return result;
}

} // namespace ZEMA
