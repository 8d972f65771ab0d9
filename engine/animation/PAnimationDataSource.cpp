/*
 * Implements the animation graph nodes that yield slot arrays, together with the kernels that
 * compute them. Work runs in two steps: a node's createParameters samples its time controller and
 * packs what the kernel needs into a zeroed scratch block, then the kernel from getKernel fills
 * output slots from that block, the input slots and the run context. Data that must outlast one
 * run, such as cached key indices or the last event time, sits in the caller's instance state,
 * which both steps may touch. Links between nodes go through link proxies and handlers, and inputs
 * that are data sources must share the node's animation set.
 */
#include "PAnimationDataSource.h"

#include <cmath>
#include <cstring>

#include "engine/core/PMemory.h"
#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/materials/PShaderParameter.h"
#include "engine/scene/PSceneParser.h"
#include "PTimeController.h"

namespace ZEMA {

namespace Attr {
// Attribute handles: the definition tables below pair each one with its name in the file, and the
// read and write methods pass them to the parser to pick an attribute.
int32_t ANIMATIONDATASOURCE_animationSet;
int32_t ANIMATIONEVENTCONTROLLER_animationEventlist, ANIMATIONEVENTCONTROLLER_timeController;
int32_t ANIMATIONCONTROLLER_animation, ANIMATIONCONTROLLER_timeController;
int32_t ANIMATIONCONTROLLERPERLINNOISE_animDataSource, ANIMATIONCONTROLLERPERLINNOISE_timeController;
int32_t ANIMATIONSLOTFILTER_animDataSource, ANIMATIONSLOTFILTER_blockCount;
}

namespace {
const PAttributeDefinition s_sourceAttributes[] = {
    {"animationSet", &Attr::ANIMATIONDATASOURCE_animationSet, P_ATTR_STRING},
};
const PAttributeDefinition s_eventAttributes[] = {
    {"animationEventlist", &Attr::ANIMATIONEVENTCONTROLLER_animationEventlist, P_ATTR_STRING},
    {"timeController", &Attr::ANIMATIONEVENTCONTROLLER_timeController, P_ATTR_STRING},
};
const PAttributeDefinition s_controllerAttributes[] = {
    {"animation", &Attr::ANIMATIONCONTROLLER_animation, P_ATTR_STRING},
    {"timeController", &Attr::ANIMATIONCONTROLLER_timeController, P_ATTR_STRING},
};
const PAttributeDefinition s_perlinAttributes[] = {
    {"animDataSource", &Attr::ANIMATIONCONTROLLERPERLINNOISE_animDataSource, P_ATTR_STRING},
    {"timeController", &Attr::ANIMATIONCONTROLLERPERLINNOISE_timeController, P_ATTR_STRING},
};
const PAttributeDefinition s_filterAttributes[] = {
    {"animDataSource", &Attr::ANIMATIONSLOTFILTER_animDataSource, P_ATTR_STRING},
    {"blockCount", &Attr::ANIMATIONSLOTFILTER_blockCount, P_ATTR_INT},
};

// Rounds up to the next multiple of 16 by adding 15 and clearing the low four bits: 16 stays 16,
// 17 becomes 32. The sum is 32 bits wide, so values must stay at or below 0xFFFFFFF0 or it wraps
// round to 0.
uint32_t roundUp16(uint32_t value)
{
    return (value + 15u) & ~15u;
}

// What the controller kernel reads: where each bound channel's key window starts.
struct ControllerTransfer {
    const float* times;        // key 0 of the channel
    const float* values;
    uint32_t windowStart;      // first key of the window
    uint32_t unused;
};

// Data part of the controller's parameter block. The binding and the key arrays are referenced by
// pointer and must outlive the kernel run, while the constant values are copied in behind the
// transfers.
struct ControllerParameters {
    float time;
    uint32_t channelCount;
    uint32_t constantCount;
    uint32_t unused;
    const PAnimationSetBinding* binding;
    const float* constants;    // 4 floats per constant channel, after the transfers
    // Declared with one element but used as an array of channelCount elements; controllerDataBytes
    // reserves the room for the others.
    ControllerTransfer transfers[1];
};

// Size of the data before rounding. At least one transfer is counted even without channels,
// because createParameters places the constants after max(channels, 1) transfers and the two must
// agree. With 8-byte pointers the transfers start at 32 and take 24 bytes each, so 3 channels and
// 2 constants need 32 + 72 + 32 = 136 bytes.
size_t controllerDataBytes(uint32_t channels, uint32_t constants)
{
    return offsetof(ControllerParameters, transfers) + sizeof(ControllerTransfer) * (channels ? channels : 1) +
           sizeof(float) * 4 * constants;
}

// Data part of the filter's block: the count followed by that many slot indices in ascending
// order, which is why its size is computed as 4 + 4 * count.
struct FilterParameters {
    uint32_t count;
    uint32_t slots[1];
};

} // namespace

// The base type has no creation function, unlike the four concrete types below, as it only
// supplies shared links and defaults. Its record is also what setSourceInput tests an input node
// against.
ZEMA_DEFINE_TYPE(PAnimationDataSource, "ANIMATIONDATASOURCE", nullptr, PAnimationHierarchyNode, s_sourceAttributes);
ZEMA_DEFINE_TYPE(PAnimationEventController, "ANIMATIONEVENTCONTROLLER", PObject::createInBlock<PAnimationEventController>,
                 PAnimationDataSource, s_eventAttributes);
ZEMA_DEFINE_TYPE(PAnimationController, "ANIMATIONCONTROLLER", PObject::createInBlock<PAnimationController>,
                 PAnimationDataSource, s_controllerAttributes);
ZEMA_DEFINE_TYPE(PAnimationControllerPerlinNoise, "ANIMATIONCONTROLLERPERLINNOISE",
                 PObject::createInBlock<PAnimationControllerPerlinNoise>, PAnimationDataSource, s_perlinAttributes);
ZEMA_DEFINE_TYPE(PAnimationSlotFilter, "ANIMATIONSLOTFILTER", PObject::createInBlock<PAnimationSlotFilter>,
                 PAnimationDataSource, s_filterAttributes);

// Takes header and rounded data as one scratch block, and records in the header where the data
// begins, so kernels find it through animationParameterData. The reported size includes the
// header; it is 0 when the allocation fails. The size pointer may be null.
void* allocateAnimationParameters(uint32_t dataBytes, uint32_t* size)
{
    const uint32_t total = static_cast<uint32_t>(sizeof(PAnimationParameterHeader)) + roundUp16(dataBytes);
    void* block = allocateScratch(total);
    if (!block) {
        if (size)
            *size = 0;
        return nullptr;
    }
    // Clearing matters to callers that leave fields unset: a transfer whose channel has no valid
    // slot keeps windowStart 0.
    std::memset(block, 0, total);
    static_cast<PAnimationParameterHeader*>(block)->offset = sizeof(PAnimationParameterHeader);
    if (size)
        *size = total;
    return block;
}

// ---- data source base -----------------------------------------------------------------------------

PAnimationDataSource::~PAnimationDataSource()
{
    clearLink(&m_animationSet);
}

// The base class result is kept and returned, but the set link is dropped even if the base reports
// an error.
PResult PAnimationDataSource::releaseLinkRequests()
{
    const PResult result = PAnimationHierarchyNode::releaseLinkRequests();
    clearLink(&m_animationSet);
    return result;
}

// The link attribute is read before PObject::read because that call moves the parser on: the slot
// filter expects to stand on its first child element once the base read has returned. Derived
// classes follow the same order, own attributes first.
PResult PAnimationDataSource::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const PResult result = readLink(parser, Attr::ANIMATIONDATASOURCE_animationSet, &m_animationSet);
    return result == P_OK ? PObject::read(parser) : result;
}

PResult PAnimationDataSource::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const PResult result = writeLink(parser, Attr::ANIMATIONDATASOURCE_animationSet, &m_animationSet);
    return result == P_OK ? PObject::write(parser) : result;
}

// The base part is cloned first and the link copied only if that worked. The target must be of
// this class or derived from it, as the cast is unchecked; derived overrides rely on the same
// rule.
PResult PAnimationDataSource::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    auto* clone = static_cast<PAnimationDataSource*>(target);
    if (result == P_OK)
        result = copyLink(clone, &clone->m_animationSet, m_animationSet, handler);
    return result;
}

PAnimationPortType PAnimationDataSource::getOutputType(uint32_t)
{
    return PORT_SLOT_ARRAY;
}

PResult PAnimationDataSource::getOutputName(uint32_t index, char* buffer, uint32_t bufferSize)
{
    if (index != 0)
        return P_ERR_OUT_OF_RANGE;
    // "Slot Array" has 10 characters and needs an eleventh byte for its terminator, so a buffer of
    // 10 is refused and one of 11 is accepted.
    if (bufferSize <= 10)
        return P_ERR_INSUFFICIENT_DATA;
    return copyPortName("Slot Array", buffer, bufferSize);
}

bool PAnimationDataSource::visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* parent)
{
    return visitWithInputs(visitor, parent);
}

uint32_t PAnimationDataSource::reservedOperation() { return 0; }
uint32_t PAnimationDataSource::getInstanceDataSize() { return 0; }
uint32_t PAnimationDataSource::getParameterSize() { return 0; }
uint32_t PAnimationDataSource::getInputDataSize() { return 0; }

// Default for nodes without parameters: no block and a size of 0. Nodes that feed a kernel
// override this together with getKernel and getParameterSize.
void* PAnimationDataSource::createParameters(PAnimationEventListener*, uint32_t* size, void*)
{
    if (size)
        *size = 0;
    return nullptr;
}

PAnimationKernel PAnimationDataSource::getKernel()
{
    return nullptr;
}

// The link is made through the given handler, or the default resolver when there is none. Inputs
// and animations are checked against the set at the time they are assigned, so the set has to be
// in place before setSourceInput or setAnimation is called with something to link.
PResult PAnimationDataSource::setAnimationSet(PAnimationSet* set, PLinkHandler* handler)
{
    PLinkProxy<PAnimationSet> proxy(&m_animationSet);
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, set, proxy);
}

// Shared by nodes that take another data source as input. Both ends must use the same animation
// set, since slot indices are positions in that set's target table and would mean different
// targets in another one. The checks run in order: null clears the input even without a set, a
// missing set gives P_ERR_INSUFFICIENT_DATA, and a node of another type or set gives
// P_ERR_NOT_FOUND.
PResult PAnimationDataSource::setSourceInput(PAnimationDataSource** field, PAnimationHierarchyNode* node)
{
    PLinkProxy<PAnimationDataSource> proxy(field);
    if (!node)
        return PLinkProxyBase::clearLink(this, proxy);
    if (!m_animationSet)
        return P_ERR_INSUFFICIENT_DATA;
    // The type test must come first: the cast to read the node's set is valid only once the node
    // is known to be a data source.
    if (!node->isA(&PAnimationDataSource::s_typeRecord) ||
        static_cast<PAnimationDataSource*>(node)->m_animationSet != m_animationSet)
        return P_ERR_NOT_FOUND;
    return PLinkHandler::defaultResolver()->handleLink(this, node, proxy);
}

// Unlike setSourceInput this needs no animation set, because time does not depend on slots. A null
// node passes the type test and goes to the resolver like any other target.
PResult PAnimationDataSource::setTimeInput(PTimeController** field, PAnimationHierarchyNode* node)
{
    if (node && !node->isA(&PTimeController::s_typeRecord))
        return P_ERR_INVALID_ARGUMENT;
    PLinkProxy<PTimeController> proxy(field);
    return PLinkHandler::defaultResolver()->handleLink(this, node, proxy);
}

// A node without a time controller is evaluated at time 0. The event controller does not use this;
// it does nothing without a controller.
float PAnimationDataSource::timeOf(PTimeController* controller)
{
    return controller ? controller->getTime() : 0.0f;
}

// ---- event controller -----------------------------------------------------------------------------

PAnimationEventController::~PAnimationEventController()
{
    clearLink(&m_eventList);
    clearLink(&m_timeController);
}

// Own links go first, then the base class releases its own; the other nodes with links of their
// own keep this order too.
PResult PAnimationEventController::releaseLinkRequests()
{
    clearLink(&m_eventList);
    clearLink(&m_timeController);
    return PAnimationDataSource::releaseLinkRequests();
}

PResult PAnimationEventController::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PResult result = readLink(parser, Attr::ANIMATIONEVENTCONTROLLER_animationEventlist, &m_eventList);
    if (result == P_OK)
        result = readLink(parser, Attr::ANIMATIONEVENTCONTROLLER_timeController, &m_timeController);
    return result == P_OK ? PAnimationDataSource::read(parser) : result;
}

PResult PAnimationEventController::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PResult result = writeLink(parser, Attr::ANIMATIONEVENTCONTROLLER_animationEventlist, &m_eventList);
    if (result == P_OK)
        result = writeLink(parser, Attr::ANIMATIONEVENTCONTROLLER_timeController, &m_timeController);
    return result == P_OK ? PAnimationDataSource::write(parser) : result;
}

PResult PAnimationEventController::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneInto(target, handler);
    auto* clone = static_cast<PAnimationEventController*>(target);
    if (result == P_OK)
        result = copyLink(clone, &clone->m_eventList, m_eventList, handler);
    if (result == P_OK)
        result = copyLink(clone, &clone->m_timeController, m_timeController, handler);
    return result;
}

uint32_t PAnimationEventController::getInputCount() { return 1; }

PAnimationHierarchyNode* PAnimationEventController::getInput(uint32_t index)
{
    return index == 0 ? m_timeController : nullptr;
}

PResult PAnimationEventController::setInput(uint32_t index, PAnimationHierarchyNode* node)
{
    return index == 0 ? setTimeInput(&m_timeController, node) : P_ERR_OUT_OF_RANGE;
}

PAnimationPortType PAnimationEventController::getInputType(uint32_t index)
{
    return index == 0 ? PORT_TIME_CONTROLLER : PORT_NONE;
}

PResult PAnimationEventController::getInputName(uint32_t index, char* buffer, uint32_t bufferSize)
{
    return index == 0 ? copyPortName("Time Controller", buffer, bufferSize) : P_ERR_OUT_OF_RANGE;
}

// The state carries the previous time from run to run, so the caller must keep it and hand the
// same memory back to createParameters.
uint32_t PAnimationEventController::getInstanceDataSize()
{
    return sizeof(State);
}

PResult PAnimationEventController::setEventList(PAnimationEventList* list, PLinkHandler* handler)
{
    PLinkProxy<PAnimationEventList> proxy(&m_eventList);
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, list, proxy);
}

PResult PAnimationEventController::setTimeController(PTimeController* controller, PLinkHandler* handler)
{
    PLinkProxy<PTimeController> proxy(&m_timeController);
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, controller, proxy);
}

namespace {
// Bridges the list's plain callback to the listener object. It reads both ends of the time window
// from the state, so these must still describe the current window while events are being fired.
// Without a listener the event is dropped.
void dispatchEvent(const PAnimationEvent* event, void* userData)
{
    const auto* state = static_cast<const PAnimationEventController::State*>(userData);
    if (state->listener)
        state->listener->onAnimationEvent(event, state->previousTime, state->currentTime);
}
} // namespace

// The events are fired here, as a side effect, and no block is returned, so null is the normal
// result and not an error. The window runs from the time of the previous call to the controller's
// time now. If the clock went from 0.9 back to 0.1, fireEvents treats it as a wrap and fires from
// 0.9 to the end, then from the start to 0.1.
void* PAnimationEventController::createParameters(PAnimationEventListener* listener, uint32_t* size, void* instanceState)
{
    if (size)
        *size = 0;
    if (!m_timeController || !instanceState)
        return nullptr;
    const float t = m_timeController->getTime();
    if (m_eventList) {
        auto* state = static_cast<State*>(instanceState);
        state->currentTime = t;
        state->listener = listener;
        m_eventList->fireEvents(state->previousTime, t, &dispatchEvent, state);
        // Moved on only after firing, because dispatchEvent passes previousTime to the listener as
        // the start of the window.
        state->previousTime = t;
    }
    return nullptr;
}

// Returns a kernel that does nothing, since the work was done in createParameters; the output
// slots are left as they were.
PAnimationKernel PAnimationEventController::getKernel()
{
    return &emptyAnimationKernel;
}

// ---- animation controller -------------------------------------------------------------------------

PAnimationController::~PAnimationController()
{
    clearLink(&m_animation);
    clearLink(&m_timeController);
}

PResult PAnimationController::releaseLinkRequests()
{
    clearLink(&m_animation);
    clearLink(&m_timeController);
    return PAnimationDataSource::releaseLinkRequests();
}

PResult PAnimationController::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PResult result = readLink(parser, Attr::ANIMATIONCONTROLLER_animation, &m_animation);
    if (result == P_OK)
        result = readLink(parser, Attr::ANIMATIONCONTROLLER_timeController, &m_timeController);
    return result == P_OK ? PAnimationDataSource::read(parser) : result;
}

PResult PAnimationController::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PResult result = writeLink(parser, Attr::ANIMATIONCONTROLLER_animation, &m_animation);
    if (result == P_OK)
        result = writeLink(parser, Attr::ANIMATIONCONTROLLER_timeController, &m_timeController);
    return result == P_OK ? PAnimationDataSource::write(parser) : result;
}

PResult PAnimationController::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneInto(target, handler);
    auto* clone = static_cast<PAnimationController*>(target);
    if (result == P_OK)
        result = copyLink(clone, &clone->m_animation, m_animation, handler);
    if (result == P_OK)
        result = copyLink(clone, &clone->m_timeController, m_timeController, handler);
    return result;
}

uint32_t PAnimationController::getInputCount() { return 2; }

PAnimationHierarchyNode* PAnimationController::getInput(uint32_t index)
{
    // The animation (input 1) is an object of its own, not a graph node.
    return index == 0 ? m_timeController : nullptr;
}

// A graph node can never serve as the animation, so input 1 accepts only null, which clears it.
// The error for any other node matches what setAnimation reports: P_ERR_INSUFFICIENT_DATA without
// a set, otherwise P_ERR_NOT_FOUND.
PResult PAnimationController::setInput(uint32_t index, PAnimationHierarchyNode* node)
{
    if (index == 0)
        return setTimeInput(&m_timeController, node);
    if (index == 1) {
        if (node)
            return !m_animationSet ? P_ERR_INSUFFICIENT_DATA : P_ERR_NOT_FOUND;   // not an animation
        return setAnimation(nullptr);
    }
    return P_ERR_OUT_OF_RANGE;
}

PAnimationPortType PAnimationController::getInputType(uint32_t index)
{
    return index == 0 ? PORT_TIME_CONTROLLER : index == 1 ? PORT_ANIMATION : PORT_NONE;
}

PResult PAnimationController::getInputName(uint32_t index, char* buffer, uint32_t bufferSize)
{
    if (index == 0)
        return copyPortName("Time Controller", buffer, bufferSize);
    if (index == 1)
        return copyPortName("Animation", buffer, bufferSize);
    return P_ERR_OUT_OF_RANGE;
}

// Null is handled before the set is looked at, so an animation can be removed even from a
// controller without a set. Otherwise the animation must belong to the set; indexOfAnimation
// returns the animation count when it does not.
PResult PAnimationController::setAnimation(PAnimation* animation, PLinkHandler* handler)
{
    PLinkProxy<PAnimation> proxy(&m_animation);
    if (!animation)
        return PLinkProxyBase::clearLink(this, proxy);
    if (!m_animationSet)
        return P_ERR_INSUFFICIENT_DATA;
    if (m_animationSet->indexOfAnimation(animation) == m_animationSet->animationCount())
        return P_ERR_NOT_FOUND;
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, animation, proxy);
}

PResult PAnimationController::setTimeController(PTimeController* controller, PLinkHandler* handler)
{
    PLinkProxy<PTimeController> proxy(&m_timeController);
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, controller, proxy);
}

// One 32-bit key index per slot of the set, not per channel: createParameters and the kernel both
// index this cache by slot number.
uint32_t PAnimationController::getInstanceDataSize()
{
    return 4 * slotCount();
}

// Must give the same size as the block made by createParameters, which takes its counts from the
// binding rather than the animation. Without an animation it still covers the header and one empty
// transfer.
uint32_t PAnimationController::getParameterSize()
{
    const uint32_t c = m_animation ? m_animation->channelCount() : 0;
    const uint32_t b = m_animation ? m_animation->constantChannelCount() : 0;
    return static_cast<uint32_t>(sizeof(PAnimationParameterHeader)) + roundUp16(static_cast<uint32_t>(controllerDataBytes(c, b)));
}

uint32_t PAnimationController::getInputDataSize()
{
    if (!m_animation)
        return 0;
    const uint32_t c = m_animation->channelCount();
    const uint32_t b = m_animation->constantChannelCount();
    const PAnimationSetBinding* binding = m_animationSet ? m_animation->getBinding(m_animationSet) : nullptr;
    return 176 * c + 32 * b + (binding ? binding->headerSize : 0);
}

// Packs the time, one transfer per channel and the constant values for the kernel. It needs the
// animation, the set, a binding between them and the instance state; if one is missing it returns
// null with size 0. A missing time controller is accepted and gives time 0.
void* PAnimationController::createParameters(PAnimationEventListener*, uint32_t* size, void* instanceState)
{
    if (size)
        *size = 0;
    if (!m_animation || !m_animationSet || !instanceState)
        return nullptr;
    const PAnimationSetBinding* binding = m_animation->getBinding(m_animationSet);
    if (!binding)
        return nullptr;
    const uint32_t c = binding->channelCount;
    const uint32_t b = binding->constantChannelCount;
    uint32_t blockSize = 0;
    void* block = allocateAnimationParameters(static_cast<uint32_t>(controllerDataBytes(c, b)), &blockSize);
    if (!block)
        return nullptr;
    auto* parameters = const_cast<ControllerParameters*>(animationParameterData<ControllerParameters>(block));
    parameters->time = timeOf(m_timeController);
    parameters->channelCount = c;
    parameters->constantCount = b;
    parameters->binding = binding;
    // The constants start right behind the last transfer, counting one transfer when there are no
    // channels, just as controllerDataBytes does.
    auto* constants = reinterpret_cast<float*>(&parameters->transfers[c ? c : 1]);
    parameters->constants = constants;
    auto* cached = static_cast<uint32_t*>(instanceState);
    const uint32_t slots = slotCount();
    for (uint32_t j = 0; j < c; ++j) {
        const PAnimationBindingChannel& channel = binding->channels[j];
        ControllerTransfer& transfer = parameters->transfers[j];
        transfer.times = channel.times;
        transfer.values = channel.values;
        const int32_t slot = binding->channelSlots[j];
        const uint32_t keys = channel.keyCount();
        // Skips channels whose target is not in the set and channels without keys. Their transfer
        // keeps windowStart 0, and the kernel makes the same test before using it.
        if (slot < 0 || static_cast<uint32_t>(slot) >= slots || keys == 0)
            continue;
        // The key index the kernel left here on its last run. It is pulled back to the last key if
        // the channel now has fewer keys, for example after another animation was linked.
        uint32_t& k = cached[slot];
        if (k >= keys)
            k = keys - 1;
        // The window starts at a multiple of four that is no later than the key before the cached
        // one, so a small step back in time stays inside it. A cached key 6 gives (6 - 1) & ~3 =
        // 4, key 4 gives 0, and keys 0 and 1 start at 0 without letting k - 1 wrap.
        transfer.windowStart = k >= 2 ? ((k - 1) & ~3u) : 0;
    }
    for (uint32_t j = 0; j < b; ++j) {
        const uint32_t reference = j;
        // Copied as four floats whatever the channel holds, which matches the 16 bytes reserved
        // for each constant.
        std::memcpy(constants + 4 * j, m_animation->constantChannel(reference).value, sizeof(float) * 4);
    }
    if (size)
        *size = blockSize;
    return block;
}

PAnimationKernel PAnimationController::getKernel()
{
    return &animationControllerKernel;
}

// Binary search for the last key whose time is not after t. It returns 0 for an empty array or a
// time before the first key, and count - 1 for a time past the last. Times must ascend; among
// equal times the last one wins. With times 0, 1, 2, 5 and t = 2.5, low becomes 2, then high
// becomes 3, and the result is 2.
uint32_t findKeyIndex(const float* times, uint32_t count, float t)
{
    uint32_t low = 0, high = count;   // the answer lies in [low, high)
    if (count == 0 || times[0] > t)
        return 0;
    // Holds times[low] <= t, and times[high] > t unless high is still count. While the gap exceeds
    // one, middle lies strictly between the two, so the range shrinks on each pass.
    while (high - low > 1) {
        const uint32_t middle = low + (high - low) / 2;
        if (times[middle] > t)
            high = middle;
        else
            low = middle;
    }
    return low;
}

// Writes the value at the packed time into each slot bound to a constant or animated channel, and
// leaves the other slots untouched. The key found is stored back in the instance state, where the
// next createParameters picks its window from it. With no parameters, output or context it returns
// P_OK and writes nothing.
PResult animationControllerKernel(PAnimationSlot* output, PAnimationSlot* const*, uint32_t, const void* block,
                                  void* instanceState, const PAnimationRunContext* context)
{
    const auto* parameters = animationParameterData<ControllerParameters>(block);
    if (!parameters || !output || !context)
        return P_OK;
    const PAnimationSetBinding* binding = parameters->binding;
    const float t = parameters->time;
    const uint32_t slots = context->slotCount;

    for (uint32_t j = 0; j < parameters->constantCount; ++j) {
        const int32_t slot = binding->constantChannelSlots[j];
        if (slot < 0 || static_cast<uint32_t>(slot) >= slots)
            continue;
        std::memcpy(output[slot].value, parameters->constants + 4 * j, sizeof(float) * 4);
        output[slot].describe(context->entries[slot]);
    }

    auto* cached = static_cast<uint32_t*>(instanceState);
    for (uint32_t j = 0; j < parameters->channelCount; ++j) {
        const int32_t slot = binding->channelSlots[j];
        const PAnimationBindingChannel& channel = binding->channels[j];
        const uint32_t keys = channel.keyCount();
        if (slot < 0 || static_cast<uint32_t>(slot) >= slots || keys == 0)
            continue;
        const uint32_t l = channel.componentCount();
        const float* times = channel.times;
        // A window start that no longer lies inside the channel falls back to 0, so times[f] below
        // is a valid read.
        const uint32_t f = parameters->transfers[j].windowStart < keys ? parameters->transfers[j].windowStart : 0;
        // The number of keys in the window, which shrinks as keys hold more floats: 4 components
        // give 32 / 4 - 1 = 7 keys, 1 component gives 31. With f = 4, 7 keys in the window and 20
        // keys in the channel, g is 10 and the window covers keys 4 to 10. A channel without
        // components is counted as having one, to avoid dividing by zero.
        const uint32_t windowLength = 32 / (l ? l : 1) - 1;
        const uint32_t g = (f + windowLength < keys ? f + windowLength : keys) - 1;   // last key of the window
        uint32_t i;
        if (t < times[f]) {
            // Only the f keys before the window are searched. If f is 0 the count is 0 and the
            // result is key 0, so a time before the first key holds the first key.
            i = findKeyIndex(times, f, t);
        } else if (t > times[g]) {
            // The search starts at f because the earlier keys are already known to be too early.
            // Its result is relative to f, hence the addition.
            i = f + findKeyIndex(times + f, keys - f, t);
        } else {
            // Inside the window a walk from the cached key replaces the binary search, which takes
            // few steps when time moves on a little per run. The index is first clamped to the
            // window, since the cache may point outside it. The walk back stops at f and the walk
            // forward at g, which keeps times[i + 1] within the window.
            i = cached[slot];
            if (i < f)
                i = f;
            if (i > g)
                i = g;
            while (i > f && times[i] > t)
                --i;
            while (i < g && !(times[i + 1] > t))
                ++i;
        }
        // Kept for the next run: it decides that run's window and the start of its walk.
        cached[slot] = i;

        const float* values = channel.values;
        const float* a = values + static_cast<size_t>(i) * l;
        float* out = output[slot].value;
        const PAnimationTargetEntry& entry = context->entries[slot];
        // Interpolates only strictly between two keys of a channel that is not stepped. On a key,
        // before the first or after the last, the key itself is copied. Here key i is the last one
        // not after t and key i + 1 lies later, so the divisor below is above zero; for keys at 1
        // and 3 and t = 1.5 the fraction is 0.25.
        if (t > times[i] && i + 1 < keys && !(entry.keyTypeFlags & KEY_FLAG_STEP)) {
            const float* b = a + l;
            const float fraction = (t - times[i]) / (times[i + 1] - times[i]);
            if (entry.keyTypeFlags & KEY_FLAG_ROTATION) {
                // A quaternion and its negation are the same rotation, so the first key is negated
                // when the dot product is negative, which makes the blend take the shorter arc. It
                // works on a copy, because a points into the shared key data. The flip has to
                // happen here since lerpFloat4 does not do it.
                float q0[4] = {a[0], a[1], a[2], a[3]};
                float dot = q0[0] * b[0] + q0[1] * b[1] + q0[2] * b[2] + q0[3] * b[3];
                if (dot < 0.0f) {
                    for (float& v : q0)
                        v = -v;
                    dot = -dot;
                }
                // Close rotations take the cheaper linear blend, wider ones the spherical one.
                // Neither branch normalises: for unit keys with a dot product of 0.7, the linear
                // result halfway has a length of about 0.92.
                if (dot > 0.7f)
                    lerpFloat4(out, fraction, q0, b);
                else
                    slerpQuaternion(out, fraction, q0, b);
            } else {
                lerpFloat4(out, fraction, a, b);
            }
        } else {
            // Four floats are moved even when a key has fewer, so a one-component key also brings
            // along the values after it, and only the first componentCount floats belong to the
            // key. At the last key the spare floats that a channel data block keeps behind its
            // data cover this read; the interpolation above depends on them too.
            std::memcpy(out, a, sizeof(float) * 4);
        }
        output[slot].describe(entry);
    }
    return P_OK;
}

PResult emptyAnimationKernel(PAnimationSlot*, PAnimationSlot* const*, uint32_t, const void*, void*,
                             const PAnimationRunContext*)
{
    return P_OK;
}

// ---- Perlin noise ---------------------------------------------------------------------------------

namespace {
// Hashes an integer to a repeatable value from -1 to 1. The arithmetic is unsigned so that
// overflow wraps in a defined way, and the mask keeps 31 bits, which the division by 2^30 maps to
// 0 to 2 before it is taken from 1. For m = 0 the masked value is 1376312589 and the result is
// about -0.28.
float latticeNoise(uint32_t m)
{
    const uint32_t x = m ^ (m << 13);
    const uint32_t v = (x * (x * x * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
    return 1.0f - static_cast<float>(v) * (1.0f / 1073741824.0f);
}
} // namespace

// Averages a lattice point with its neighbours. The weights add up to 1, so the result stays
// between -1 and 1. Working on the unsigned value lets the neighbours of the smallest and largest
// integers wrap instead of overflowing.
float smoothNoise1D(int32_t n)
{
    const uint32_t u = static_cast<uint32_t>(n);
    return latticeNoise(u - 1) * 0.25f + latticeNoise(u) * 0.5f + latticeNoise(u + 1) * 0.25f;
}

// Adds four octaves of interpolated lattice noise, each at twice the frequency and half the
// amplitude of the one before. For x = 1.5 the octaves sample at 1.5, 3, 6 and 12. For x of zero
// or more the sum stays within 1 + 0.5 + 0.25 + 0.125 = 1.875 either way.
float perlinNoise1D(float x)
{
    float sum = 0.0f;
    float frequency = 1.0f, amplitude = 1.0f;
    for (int octave = 0; octave < 4; ++octave) {
        // The limit tested next is the largest float below 2^31, and the negated comparison also
        // catches NaN. Leaving early keeps the octaves already added: x = 1.5e9 still gets its
        // first octave, while the second, at 3e9, ends the sum.
        const float c = frequency * x;
        // Truncation of a value beyond the integer range is undefined; such times give no noise.
        if (!(std::fabs(c) < 2147483520.0f))
            return sum;
        const int32_t i = static_cast<int32_t>(c);
        const float a = smoothNoise1D(i);
        const float b = smoothNoise1D(static_cast<int32_t>(static_cast<uint32_t>(i) + 1u));
        // Blends the two lattice values linearly by the distance of c from i, then scales by the
        // octave's amplitude.
        sum += (a + (b - a) * (c - static_cast<float>(i))) * amplitude;
        frequency *= 2.0f;
        amplitude *= 0.5f;
    }
    return sum;
}

PAnimationControllerPerlinNoise::~PAnimationControllerPerlinNoise()
{
    clearLink(&m_input);
    clearLink(&m_timeController);
}

PResult PAnimationControllerPerlinNoise::releaseLinkRequests()
{
    clearLink(&m_input);
    clearLink(&m_timeController);
    return PAnimationDataSource::releaseLinkRequests();
}

PResult PAnimationControllerPerlinNoise::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PResult result = readLink(parser, Attr::ANIMATIONCONTROLLERPERLINNOISE_animDataSource, &m_input);
    if (result == P_OK)
        result = readLink(parser, Attr::ANIMATIONCONTROLLERPERLINNOISE_timeController, &m_timeController);
    return result == P_OK ? PAnimationDataSource::read(parser) : result;
}

PResult PAnimationControllerPerlinNoise::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PResult result = writeLink(parser, Attr::ANIMATIONCONTROLLERPERLINNOISE_animDataSource, &m_input);
    if (result == P_OK)
        result = writeLink(parser, Attr::ANIMATIONCONTROLLERPERLINNOISE_timeController, &m_timeController);
    return result == P_OK ? PAnimationDataSource::write(parser) : result;
}

PResult PAnimationControllerPerlinNoise::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneInto(target, handler);
    auto* clone = static_cast<PAnimationControllerPerlinNoise*>(target);
    if (result == P_OK)
        result = copyLink(clone, &clone->m_input, m_input, handler);
    if (result == P_OK)
        result = copyLink(clone, &clone->m_timeController, m_timeController, handler);
    return result;
}

uint32_t PAnimationControllerPerlinNoise::getInputCount() { return 2; }

// The casts give both branches of the conditional the same type, as the two links have different
// pointer types.
PAnimationHierarchyNode* PAnimationControllerPerlinNoise::getInput(uint32_t index)
{
    return index == 0 ? static_cast<PAnimationHierarchyNode*>(m_input)
                      : index == 1 ? static_cast<PAnimationHierarchyNode*>(m_timeController) : nullptr;
}

PResult PAnimationControllerPerlinNoise::setInput(uint32_t index, PAnimationHierarchyNode* node)
{
    if (index == 0)
        return setSourceInput(&m_input, node);
    if (index == 1)
        return setTimeInput(&m_timeController, node);
    return P_ERR_OUT_OF_RANGE;
}

PAnimationPortType PAnimationControllerPerlinNoise::getInputType(uint32_t index)
{
    return index == 0 ? PORT_SLOT_ARRAY : index == 1 ? PORT_TIME_CONTROLLER : PORT_NONE;
}

PResult PAnimationControllerPerlinNoise::getInputName(uint32_t index, char* buffer, uint32_t bufferSize)
{
    if (index == 0)
        return copyPortName("Anim Data Source", buffer, bufferSize);
    if (index == 1)
        return copyPortName("Time controller", buffer, bufferSize);
    return P_ERR_OUT_OF_RANGE;
}

PResult PAnimationControllerPerlinNoise::setTimeController(PTimeController* controller, PLinkHandler* handler)
{
    PLinkProxy<PTimeController> proxy(&m_timeController);
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, controller, proxy);
}

// Reserves 16 bytes for the header and 16 for the single float after rounding. This must match the
// total allocateAnimationParameters arrives at, so it has to change with the header's size or the
// data.
uint32_t PAnimationControllerPerlinNoise::getParameterSize()
{
    return 32;
}

// The time is the whole payload. A failed allocation returns null, and the allocator has by then
// set the size to 0.
void* PAnimationControllerPerlinNoise::createParameters(PAnimationEventListener*, uint32_t* size, void*)
{
    void* block = allocateAnimationParameters(sizeof(float), size);
    if (block)
        *const_cast<float*>(animationParameterData<float>(block)) = timeOf(m_timeController);
    return block;
}

PAnimationKernel PAnimationControllerPerlinNoise::getKernel()
{
    return &perlinNoiseKernel;
}

// Disturbs rotations and replaces the value of other slots with noise, taking just the slot
// description from the input for those. The result depends only on the time, the input and the
// order of slots, so equal times give equal noise.
PResult perlinNoiseKernel(PAnimationSlot* output, PAnimationSlot* const* inputs, uint32_t inputCount,
                          const void* block, void*, const PAnimationRunContext* context)
{
    const float* time = animationParameterData<float>(block);
    if (!output || !context || inputCount == 0 || !inputs[0] || !time)
        return P_OK;
    const PAnimationSlot* input = inputs[0];
    // The position on the noise curve, moved on after each slot so that slots do not share
    // samples. At time 2 with a rotation, a translation and another rotation, the first samples at
    // 2, the translation at 102, 202, 302 and 402, and the last at 502.
    float x = *time;
    for (uint32_t s = 0; s < context->slotCount; ++s) {
        PAnimationSlot& out = output[s];
        const PAnimationSlot& in = input[s];
        out.keyType = in.keyType;
        out.targetIndex = in.targetIndex;
        out.keyTypeFlags = in.keyTypeFlags;
        out.targetMajorOrder = in.targetMajorOrder;
        if (in.keyType && in.keyType->index == KEY_ROTATION) {
            // Noise is added to the fourth component alone and the quaternion is scaled back to
            // unit length, which changes the angle of the rotation while its axis stays on the
            // same line.
            float q[4] = {in.value[0], in.value[1], in.value[2], in.value[3] + perlinNoise1D(x)};
            const float scale = 1.0f / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            for (float& v : q)
                v *= scale;
            // Picks the sign that lies on the input's side. Both signs are the same rotation, but
            // a flipped one could send a later component-wise blend the long way round.
            const float dot = q[0] * in.value[0] + q[1] * in.value[1] + q[2] * in.value[2] + q[3] * in.value[3];
            for (int c = 0; c < 4; ++c)
                out.value[c] = dot < 0.0f ? -q[c] : q[c];
            x += 100.0f;
        } else {
            // The four components sample 100 apart, so they differ from each other; the input
            // value is not used. The step of 400 below skips past all four positions.
            for (int c = 0; c < 4; ++c)
                out.value[c] = perlinNoise1D(x + 100.0f * static_cast<float>(c));
            x += 400.0f;
        }
    }
    return P_OK;
}

// ---- slot filter ----------------------------------------------------------------------------------

PAnimationSingleSourceNode::~PAnimationSingleSourceNode()
{
    clearLink(&m_input);
}

PResult PAnimationSingleSourceNode::releaseLinkRequests()
{
    clearLink(&m_input);
    return PAnimationDataSource::releaseLinkRequests();
}

uint32_t PAnimationSingleSourceNode::getInputCount() { return 1; }

PAnimationHierarchyNode* PAnimationSingleSourceNode::getInput(uint32_t index)
{
    return index == 0 ? m_input : nullptr;
}

PResult PAnimationSingleSourceNode::setInput(uint32_t index, PAnimationHierarchyNode* node)
{
    return index == 0 ? setSourceInput(&m_input, node) : P_ERR_OUT_OF_RANGE;
}

PAnimationPortType PAnimationSingleSourceNode::getInputType(uint32_t index)
{
    return index == 0 ? PORT_SLOT_ARRAY : PORT_NONE;
}

PResult PAnimationSingleSourceNode::getInputName(uint32_t index, char* buffer, uint32_t bufferSize)
{
    return index == 0 ? copyPortName("Anim Data Source", buffer, bufferSize) : P_ERR_OUT_OF_RANGE;
}

PAnimationSlotFilter::~PAnimationSlotFilter()
{
    alignedFree(m_slots);
    freePendingBlocks();
}

// Frees the names of the completed entries, then the array. Pointer and count are reset, so a
// second call, such as the one from the destructor after loading, finds nothing to free.
void PAnimationSlotFilter::freePendingBlocks()
{
    for (uint32_t i = 0; i < m_pendingCount; ++i)
        freeEngineString(m_pending[i].nodeName);
    alignedFree(m_pending);
    m_pending = nullptr;
    m_pendingCount = 0;
}

// Turns a key type and target into a slot of the set and inserts it in ascending order without
// duplicates, which slotFilterKernel depends on. A missing key type, set or table entry is ignored
// and reported as P_OK.
PResult PAnimationSlotFilter::addSlot(const PAnimationChannelKeyType* keyType, uint32_t targetIndex)
{
    if (!keyType || !m_animationSet)
        return P_OK;
    const int32_t found = m_animationSet->findTargetEntry(keyType->index, targetIndex);
    if (found < 0)
        return P_OK;
    const auto slot = static_cast<uint32_t>(found);
    uint32_t at = 0;
    while (at < m_slotCount && m_slots[at] < slot)
        ++at;
    if (at < m_slotCount && m_slots[at] == slot)
        return P_OK;
    // A new array one longer is filled before the old one is freed, so running out of memory
    // leaves the list as it was.
    auto* slots = static_cast<uint32_t*>(alignedMalloc16(sizeof(uint32_t) * (m_slotCount + 1)));
    if (!slots)
        return P_ERR_OUT_OF_MEMORY;
    // The index j advances only when an old slot is copied, which opens a gap at position at.
    // Adding 7 to 2, 5, 9 gives at = 2 and the result 2, 5, 7, 9.
    for (uint32_t i = 0, j = 0; i <= m_slotCount; ++i)
        slots[i] = i == at ? slot : m_slots[j++];
    alignedFree(m_slots);
    m_slots = slots;
    ++m_slotCount;
    return P_OK;
}

// Reads the input link, the optional block count and the base attributes, then one child element
// per block. If the set's target table exists, the blocks become slots at once; otherwise they are
// kept by name for onLinksResolved.
PResult PAnimationSlotFilter::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PResult result = readLink(parser, Attr::ANIMATIONSLOTFILTER_animDataSource, &m_input, false);
    int32_t blocks = 0;
    uint32_t checked = 0;
    // A missing count means no blocks. A count that is present must pass the range and size checks
    // before it is used for the allocation and the loop below.
    if (parser->getAttribute(Attr::ANIMATIONSLOTFILTER_blockCount, &blocks) &&
        !readAnimationCount(parser, Attr::ANIMATIONSLOTFILTER_blockCount, P_MAX_ANIMATION_SLOTS,
                            PSceneParser::MINIMUM_ELEMENT_BYTES, &checked))
        return P_ERR_CORRUPT_DATA;
    if (result == P_OK)
        result = PAnimationDataSource::read(parser);
    if (result != P_OK)
        return result;
    // Blocks name targets of the set: until its table is made they wait for the post-load hook.
    const bool setKnown = m_animationSet && m_animationSet->targetEntryCount() > 0;
    if (!setKnown && blocks > 0) {
        freePendingBlocks();
        m_pending = static_cast<PAnimationSlotFilterBlock*>(alignedMalloc16(sizeof(PAnimationSlotFilterBlock) * blocks));
        if (!m_pending)
            return P_ERR_OUT_OF_MEMORY;
        std::memset(m_pending, 0, sizeof(PAnimationSlotFilterBlock) * blocks);
    }
    for (int32_t i = 0; i < blocks; ++i) {
        const char* node = nullptr;
        const char* keyTypeName = nullptr;
        if (parser->currentElement() != &Element::ANIMATIONSLOTFILTERBLOCK ||
            !parser->readStringAttribute(Attr::ANIMATIONSLOTFILTERBLOCK_blockNodeName, &node) || !node ||
            !parser->readStringAttribute(Attr::ANIMATIONSLOTFILTERBLOCK_blockKeyType, &keyTypeName))
            return P_ERR_CORRUPT_DATA;
        const PAnimationChannelKeyType* keyType = lookupAnimationKeyType(keyTypeName);
        if (!keyType)
            return P_ERR_CORRUPT_DATA;
        // A node name the set does not know is skipped without an error, here and in
        // onLinksResolved, so the filter may end up with fewer slots than blocks.
        if (setKnown) {
            const int32_t target = m_animationSet->findTarget(node);
            if (target >= 0 && (result = addSlot(keyType, static_cast<uint32_t>(target))) != P_OK)
                return result;
        } else {
            // The entry is counted only after its name has been copied, so a failure part way
            // leaves a count that freePendingBlocks can rely on.
            m_pending[m_pendingCount].keyType = keyType;
            m_pending[m_pendingCount].nodeName = copyEngineString(node);
            if (!m_pending[m_pendingCount].nodeName)
                return P_ERR_OUT_OF_MEMORY;
            ++m_pendingCount;
        }
        parser->skipPastElement();
    }
    return P_OK;
}

// Finishes what read postponed, now that the set is linked. It has the set build its target table
// if that is still empty, then resolves the kept names. The kept blocks are freed whatever the
// result, so calling this again adds nothing.
PResult PAnimationSlotFilter::onLinksResolved()
{
    PResult result = P_OK;
    if (m_pendingCount && m_animationSet) {
        if (m_animationSet->targetEntryCount() == 0)
            result = m_animationSet->prepare();
        for (uint32_t i = 0; i < m_pendingCount && result == P_OK; ++i) {
            const int32_t target = m_animationSet->findTarget(m_pending[i].nodeName);
            if (target >= 0)
                result = addSlot(m_pending[i].keyType, static_cast<uint32_t>(target));
        }
    }
    freePendingBlocks();
    return result;
}

// Slots are stored as node name and key type name, not as numbers, because a number is just a
// position in the set's current table. The attributes and the base part are written before the
// child elements, in the order read expects.
PResult PAnimationSlotFilter::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PResult result = writeLink(parser, Attr::ANIMATIONSLOTFILTER_animDataSource, &m_input);
    const int32_t blocks = static_cast<int32_t>(m_slotCount);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::ANIMATIONSLOTFILTER_blockCount, P_ATTR_INT, &blocks);
    if (result == P_OK)
        result = PAnimationDataSource::write(parser);
    for (uint32_t i = 0; i < m_slotCount && result == P_OK; ++i) {
        const PAnimationTargetEntry* entry =
            m_animationSet && m_slots[i] < m_animationSet->targetEntryCount() ? &m_animationSet->targetEntries()[m_slots[i]]
                                                                              : nullptr;
        const char* node = entry ? m_animationSet->getTargetName(entry->targetIndex) : nullptr;
        result = parser->beginElement(&Element::ANIMATIONSLOTFILTERBLOCK);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::ANIMATIONSLOTFILTERBLOCK_blockNodeName, P_ATTR_STRING, node ? node : "");
        if (result == P_OK)
            result = parser->writeAttribute(Attr::ANIMATIONSLOTFILTERBLOCK_blockKeyType, P_ATTR_STRING,
                                            entry ? entry->keyType->name : "");
        if (result == P_OK)
            result = parser->closeElement();
    }
    return result;
}

PResult PAnimationSlotFilter::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneInto(target, handler);
    auto* clone = static_cast<PAnimationSlotFilter*>(target);
    if (result == P_OK)
        result = copyLink(clone, &clone->m_input, m_input, handler);
    // Slot numbers are not copied: each is turned back into key type and target index and looked
    // up again in the clone's own set, which the handler may have made a different one. The set
    // link must therefore be copied first, which the base call above does. Slots beyond the
    // current table are left out.
    for (uint32_t i = 0; i < m_slotCount && result == P_OK && m_animationSet; ++i) {
        if (m_slots[i] >= m_animationSet->targetEntryCount())
            continue;
        const PAnimationTargetEntry& entry = m_animationSet->targetEntries()[m_slots[i]];
        result = clone->addSlot(entry.keyType, entry.targetIndex);
    }
    return result;
}

// The count and one index per slot, rounded up, behind 16 bytes for the header. Three slots need
// 16 + 16 = 32 bytes, four need 16 + 32 = 48.
uint32_t PAnimationSlotFilter::getParameterSize()
{
    return 16 + roundUp16(4 + 4 * m_slotCount);
}

// Copies the slot list into the block, so the kernel works from the block and does not reach back
// into the node.
void* PAnimationSlotFilter::createParameters(PAnimationEventListener*, uint32_t* size, void*)
{
    void* block = allocateAnimationParameters(4 + 4 * m_slotCount, size);
    if (!block)
        return nullptr;
    auto* parameters = const_cast<FilterParameters*>(animationParameterData<FilterParameters>(block));
    parameters->count = m_slotCount;
    for (uint32_t i = 0; i < m_slotCount; ++i)
        parameters->slots[i] = m_slots[i];
    return block;
}

PAnimationKernel PAnimationSlotFilter::getKernel()
{
    return &slotFilterKernel;
}

// Copies the input slots to the output except those in the list, whose output keeps what it held
// before. With slots 1 and 3 listed and five slots in the run, 0, 2 and 4 are copied.
PResult slotFilterKernel(PAnimationSlot* output, PAnimationSlot* const* inputs, uint32_t inputCount,
                         const void* block, void*, const PAnimationRunContext* context)
{
    const auto* parameters = animationParameterData<FilterParameters>(block);
    if (!output || !context || inputCount == 0 || !inputs[0] || !parameters)
        return P_OK;
    // One cursor walks the list alongside the slots, so each slot costs a single comparison. This
    // works only with an ascending list without duplicates: after a repeated entry the cursor
    // would stop moving and the later listed slots would be copied.
    uint32_t next = 0;
    for (uint32_t s = 0; s < context->slotCount; ++s) {
        if (next < parameters->count && parameters->slots[next] == s) {
            ++next;
            continue;
        }
        output[s] = inputs[0][s];
    }
    return P_OK;
}

} // namespace ZEMA
