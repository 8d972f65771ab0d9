// Animation data sources: graph nodes whose output is a slot array, one slot per target slot of
// their animation set. A source is evaluated through its evaluation contract: the runner keeps an
// instance-state area per source, asks the source for a parameter block (built in frame scratch
// memory) and then runs the source's kernel over its input slot arrays into its output array.
// Kernels touch only their inputs, output, parameter block and instance state, so independent
// evaluations may run on different worker threads.
//
// This file holds the base and the four sources that produce or transform slot arrays without
// blending: the animation controller (samples one animation), the event controller (fires the
// events its time passes over), Perlin noise and the slot filter.
#pragma once

#include <cstdint>

#include "engine/core/PLink.h"
#include "engine/core/PParser.h"
#include "PAnimation.h"
#include "PAnimationChannel.h"
#include "PAnimationHierarchy.h"

namespace ZEMA {

class PTimeController;
class PAnimationEventList;

// One animated value and what it animates (a copy of the set's target entry); a null key type
// means the slot carries nothing.
struct alignas(16) PAnimationSlot {
    float value[4];
    const PAnimationChannelKeyType* keyType;
    uint32_t targetIndex;
    uint32_t keyTypeFlags;
    uint32_t targetMajorOrder;

    void describe(const PAnimationTargetEntry& entry)
    {
        keyType = entry.keyType;
        targetIndex = entry.targetIndex;
        keyTypeFlags = entry.keyTypeFlags;
        targetMajorOrder = entry.targetMajorOrder;
    }
};

// What a kernel knows about the set it runs for.
struct PAnimationRunContext {
    const PAnimationTargetEntry* entries;
    uint32_t slotCount;
};

// A kernel: the output array, one input array per graph input (null for an input that carries no
// slot array or is not set), the parameter block, the instance state and the set. 0.
using PAnimationKernel = PResult (*)(PAnimationSlot* output, PAnimationSlot* const* inputs, uint32_t inputCount,
                                     const void* parameters, void* instanceState, const PAnimationRunContext* context);

// Parameter blocks start with this header; the kernel finds its data at the block plus `offset`.
struct alignas(16) PAnimationParameterHeader {
    uint32_t offset;
    uint32_t reserved[3];
};

// A block of `dataBytes` after the header in frame scratch memory, header filled; null without
// memory.
void* allocateAnimationParameters(uint32_t dataBytes, uint32_t* size);
template <class T>
inline const T* animationParameterData(const void* block)
{
    return block ? reinterpret_cast<const T*>(static_cast<const uint8_t*>(block) +
                                               static_cast<const PAnimationParameterHeader*>(block)->offset)
                 : nullptr;
}

// Told about every event an event controller fires.
class PAnimationEventListener {
public:
    virtual ~PAnimationEventListener() = default;
    virtual void onAnimationEvent(const PAnimationEvent* event, float previousTime, float currentTime) = 0;
};

namespace Attr {
extern int32_t ANIMATIONDATASOURCE_animationSet;
extern int32_t ANIMATIONEVENTCONTROLLER_animationEventlist, ANIMATIONEVENTCONTROLLER_timeController;
extern int32_t ANIMATIONCONTROLLER_animation, ANIMATIONCONTROLLER_timeController;
extern int32_t ANIMATIONCONTROLLERPERLINNOISE_animDataSource, ANIMATIONCONTROLLERPERLINNOISE_timeController;
extern int32_t ANIMATIONSLOTFILTER_animDataSource, ANIMATIONSLOTFILTER_blockCount;
}

class PAnimationDataSource : public PAnimationHierarchyNode {
    ZEMA_DECLARE_TYPE()
public:
    PAnimationDataSource(PDatabase* database, const char* name) : PAnimationHierarchyNode(database, name) {}
    ~PAnimationDataSource() override;

    // "animationSet" is required (6).
    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;

    PAnimationPortType getOutputType(uint32_t index) override;
    PResult getOutputName(uint32_t index, char* buffer, uint32_t bufferSize) override;
    bool visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* parent) override;

    // ---- evaluation contract ----------------------------------------------------------------------
    virtual uint32_t reservedOperation();
    virtual uint32_t getInstanceDataSize();
    virtual uint32_t getParameterSize();
    virtual uint32_t getInputDataSize();
    virtual void* createParameters(PAnimationEventListener* listener, uint32_t* size, void* instanceState);
    virtual PAnimationKernel getKernel();

    PResult setAnimationSet(PAnimationSet* set, PLinkHandler* handler = nullptr);
    PAnimationSet* getAnimationSet() const { return m_animationSet; }
    uint32_t slotCount() const { return m_animationSet ? m_animationSet->targetEntryCount() : 0; }

protected:
    // Sets a slot-array input: a data source of the same set (17 without a set here, 19 for
    // another set), or none.
    PResult setSourceInput(PAnimationDataSource** field, PAnimationHierarchyNode* node);
    // Sets a time-controller input: any time controller, or none (5 for another kind of node).
    PResult setTimeInput(PTimeController** field, PAnimationHierarchyNode* node);
    // A required link attribute set by reference (6 when missing).
    template <class T>
    PResult readLink(PParser* parser, int32_t index, T** field, bool required = true)
    {
        const char* text = nullptr;
        if (!parser->readStringAttribute(index, &text) || !text)
            return required ? P_ERR_CORRUPT_DATA : P_OK;
        PLinkProxy<T> proxy(field);
        return PLinkProxyBase::setLinkReference(this, text, proxy);
    }
    template <class T>
    PResult writeLink(PParser* parser, int32_t index, T* const* field)
    {
        PConstLinkProxy<T> proxy(field);
        return parser->writeLinkAttribute(index, P_ATTR_LINK, &proxy);
    }
    template <class T>
    PResult copyLink(PObject* clone, T** cloneField, T* target, PLinkHandler* handler)
    {
        if (!target)
            return P_OK;
        PLinkProxy<T> proxy(cloneField);
        return handler->handleLink(clone, target, proxy);
    }
    template <class T>
    void clearLink(T** field)
    {
        PLinkProxy<T> proxy(field);
        PLinkProxyBase::clearLink(this, proxy);
    }
    // The time of a time controller, 0 without one.
    static float timeOf(PTimeController* controller);

    PAnimationSet* m_animationSet = nullptr;
};

// Fires the events of its list that its time passes over. Instance state: {listener, previous
// time, current time}.
class PAnimationEventController : public PAnimationDataSource {
    ZEMA_DECLARE_TYPE()
public:
    PAnimationEventController(PDatabase* database, const char* name) : PAnimationDataSource(database, name) {}
    ~PAnimationEventController() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;

    uint32_t getInputCount() override;
    PAnimationHierarchyNode* getInput(uint32_t index) override;
    PResult setInput(uint32_t index, PAnimationHierarchyNode* node) override;
    PAnimationPortType getInputType(uint32_t index) override;
    PResult getInputName(uint32_t index, char* buffer, uint32_t bufferSize) override;

    uint32_t getInstanceDataSize() override;
    // Fires the events of the window from the previous time to now; never a block.
    void* createParameters(PAnimationEventListener* listener, uint32_t* size, void* instanceState) override;
    PAnimationKernel getKernel() override;

    PResult setEventList(PAnimationEventList* list, PLinkHandler* handler = nullptr);
    PResult setTimeController(PTimeController* controller, PLinkHandler* handler = nullptr);

    struct State {
        PAnimationEventListener* listener;
        float previousTime;
        float currentTime;
    };

private:
    PAnimationEventList* m_eventList = nullptr;
    PTimeController* m_timeController = nullptr;
};

// Samples one animation of its set at its time controller's time.
class PAnimationController : public PAnimationDataSource {
    ZEMA_DECLARE_TYPE()
public:
    PAnimationController(PDatabase* database, const char* name) : PAnimationDataSource(database, name) {}
    ~PAnimationController() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;

    uint32_t getInputCount() override;
    PAnimationHierarchyNode* getInput(uint32_t index) override;
    // Input 1 takes only an animation of the set (17 without a set, 19 for another animation).
    PResult setInput(uint32_t index, PAnimationHierarchyNode* node) override;
    PAnimationPortType getInputType(uint32_t index) override;
    PResult getInputName(uint32_t index, char* buffer, uint32_t bufferSize) override;

    uint32_t getInstanceDataSize() override;
    uint32_t getParameterSize() override;
    uint32_t getInputDataSize() override;
    // The time, the binding and where each channel's key window starts; null when the animation
    // cannot be bound to the set.
    void* createParameters(PAnimationEventListener* listener, uint32_t* size, void* instanceState) override;
    PAnimationKernel getKernel() override;

    PResult setAnimation(PAnimation* animation, PLinkHandler* handler = nullptr);
    PResult setTimeController(PTimeController* controller, PLinkHandler* handler = nullptr);
    PAnimation* getAnimation() const { return m_animation; }

private:
    PAnimation* m_animation = nullptr;   // a plain object link: animations are no graph nodes
    PTimeController* m_timeController = nullptr;
};

// Replaces its input's values with one-dimensional Perlin noise (rotations are perturbed).
class PAnimationControllerPerlinNoise : public PAnimationDataSource {
    ZEMA_DECLARE_TYPE()
public:
    PAnimationControllerPerlinNoise(PDatabase* database, const char* name) : PAnimationDataSource(database, name) {}
    ~PAnimationControllerPerlinNoise() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;

    uint32_t getInputCount() override;
    PAnimationHierarchyNode* getInput(uint32_t index) override;
    PResult setInput(uint32_t index, PAnimationHierarchyNode* node) override;
    PAnimationPortType getInputType(uint32_t index) override;
    PResult getInputName(uint32_t index, char* buffer, uint32_t bufferSize) override;

    uint32_t getParameterSize() override;
    void* createParameters(PAnimationEventListener* listener, uint32_t* size, void* instanceState) override;
    PAnimationKernel getKernel() override;

    PResult setTimeController(PTimeController* controller, PLinkHandler* handler = nullptr);

private:
    PAnimationDataSource* m_input = nullptr;
    PTimeController* m_timeController = nullptr;
};

// A source with one slot-array input, "Anim Data Source".
class PAnimationSingleSourceNode : public PAnimationDataSource {
public:
    PAnimationSingleSourceNode(PDatabase* database, const char* name) : PAnimationDataSource(database, name) {}
    ~PAnimationSingleSourceNode() override;

    PResult releaseLinkRequests() override;

    uint32_t getInputCount() override;
    PAnimationHierarchyNode* getInput(uint32_t index) override;
    PResult setInput(uint32_t index, PAnimationHierarchyNode* node) override;
    PAnimationPortType getInputType(uint32_t index) override;
    PResult getInputName(uint32_t index, char* buffer, uint32_t bufferSize) override;

    PAnimationDataSource* getDataSource() const { return m_input; }

protected:
    PAnimationDataSource* m_input = nullptr;
};

struct PAnimationSlotFilterBlock {
    const PAnimationChannelKeyType* keyType;
    char* nodeName;
};

// Passes its input on without the listed slots.
class PAnimationSlotFilter : public PAnimationSingleSourceNode {
    ZEMA_DECLARE_TYPE()
public:
    PAnimationSlotFilter(PDatabase* database, const char* name) : PAnimationSingleSourceNode(database, name) {}
    ~PAnimationSlotFilter() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    // Resolves blocks read before the set was known.
    PResult onLinksResolved() override;

    uint32_t getParameterSize() override;
    void* createParameters(PAnimationEventListener* listener, uint32_t* size, void* instanceState) override;
    PAnimationKernel getKernel() override;

    // Lists the slot of the pair; a pair the set lacks or a slot listed already changes nothing.
    PResult addSlot(const PAnimationChannelKeyType* keyType, uint32_t targetIndex);
    uint32_t listedSlotCount() const { return m_slotCount; }
    const uint32_t* listedSlots() const { return m_slots; }
    uint32_t pendingBlockCount() const { return m_pendingCount; }

private:
    void freePendingBlocks();

    uint32_t* m_slots = nullptr;
    uint32_t m_slotCount = 0;
    PAnimationSlotFilterBlock* m_pending = nullptr;
    uint32_t m_pendingCount = 0;
};

// The controller's sampling pieces.
// The last index whose time is not above t, or 0 when every time is above it.
uint32_t findKeyIndex(const float* times, uint32_t count, float t);
float smoothNoise1D(int32_t n);
float perlinNoise1D(float x);

PResult animationControllerKernel(PAnimationSlot* output, PAnimationSlot* const* inputs, uint32_t inputCount,
                                  const void* parameters, void* instanceState, const PAnimationRunContext* context);
PResult perlinNoiseKernel(PAnimationSlot* output, PAnimationSlot* const* inputs, uint32_t inputCount,
                          const void* parameters, void* instanceState, const PAnimationRunContext* context);
PResult slotFilterKernel(PAnimationSlot* output, PAnimationSlot* const* inputs, uint32_t inputCount,
                         const void* parameters, void* instanceState, const PAnimationRunContext* context);
PResult emptyAnimationKernel(PAnimationSlot* output, PAnimationSlot* const* inputs, uint32_t inputCount,
                             const void* parameters, void* instanceState, const PAnimationRunContext* context);

} // namespace ZEMA
