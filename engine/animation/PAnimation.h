// Animations and animation sets. An animation pairs channels with target names and gives constant
// values of a key type to target names. An animation set groups animations that drive the same
// targets and derives their common target names and one table of target slots, one per distinct
// (key type, target) pair; controllers and blenders evaluate into slot arrays of that table. Each
// animation caches, per set, a binding from its channels to the set's slots.
#pragma once

#include <cstdint>

#include "engine/scene/PRenderNodeLinks.h"
#include "PAnimationChannel.h"
#include "PAnimationHierarchy.h"

namespace ZEMA {

class PAnimationSet;

namespace Attr {
extern int32_t ANIMATION_channelCount, ANIMATION_constantChannelCount, ANIMATION_constantChannelStartTime,
    ANIMATION_constantChannelEndTime;
extern int32_t ANIMATIONSET_animationCount;
}

// Channel and animation counts of files are bound by the 16-bit fields of the bindings.
constexpr uint32_t P_MAX_ANIMATION_CHANNELS = 0xFFFF;
// Slots are addressed by signed 16-bit indices in bindings.
constexpr uint32_t P_MAX_ANIMATION_SLOTS = 0x7FFF;

struct PAnimationChannelRef {
    PAnimationChannel* channel;   // a link
    char* targetName;
};

struct PAnimationConstantChannel {
    float value[4];
    char* targetName;
    const PAnimationChannelKeyType* keyType;
};

// One target slot of a set: the key type, which target, the key type's flags, and the word that
// visits the slots target by target (see PAnimationSet::prepare).
struct PAnimationTargetEntry {
    const PAnimationChannelKeyType* keyType;
    uint32_t targetIndex;
    uint32_t keyTypeFlags;
    uint32_t targetMajorOrder;
};

// Where a bound channel's keys are.
struct PAnimationBindingChannel {
    uint32_t referenceIndex;   // the channel reference of the animation
    const float* times;
    const float* values;
    uint32_t packedCount;      // component count x 2^24 + key count

    uint32_t componentCount() const { return packedCount >> 24; }
    uint32_t keyCount() const { return packedCount & 0xFFFFFFu; }
};

// An animation's channels mapped to one set's slots, records in ascending slot order (channels
// whose pair the set lacks, slot -1, last). One allocation; the arrays follow the header.
struct PAnimationSetBinding {
    PAnimationSetBinding* next;
    const PAnimationSet* set;
    uint16_t headerSize;            // bytes of the header and the index areas
    uint16_t channelCount;
    uint16_t constantChannelCount;
    uint16_t keyTypeCount;          // distinct key types among the channels
    int16_t* channelSlots;
    int16_t* constantChannelSlots;
    uint16_t* keyTypeRuns;          // lengths of the runs of equal key type, then 0
    PAnimationBindingChannel* channels;
};

class PAnimation : public PObject {
    ZEMA_DECLARE_TYPE()
public:
    PAnimation(PDatabase* database, const char* name) : PObject(database, name) {}
    ~PAnimation() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;

    // 13 without memory (nothing changes); kept references keep name and link; bindings freed.
    PResult setChannelCount(uint32_t count);
    PResult setConstantChannelCount(uint32_t count);
    PResult setChannel(uint32_t index, PAnimationChannel* channel, PLinkHandler* handler = nullptr);
    // 1 for null, 3 out of range, 13 when the copy cannot be made; bindings freed.
    PResult setChannelTargetName(uint32_t index, const char* text);
    PResult setConstantChannelTargetName(uint32_t index, const char* text);
    PResult setConstantChannelValue(uint32_t index, const float* value);
    PResult setConstantChannelKeyType(uint32_t index, const PAnimationChannelKeyType* keyType);

    uint32_t channelCount() const { return m_channelCount; }
    const PAnimationChannelRef& channelRef(uint32_t index) const { return m_channels[index]; }
    uint32_t constantChannelCount() const { return m_constantCount; }
    const PAnimationConstantChannel& constantChannel(uint32_t index) const { return m_constants[index]; }

    // The cached binding for the set, or a new one. Null when it cannot be built: *result (may be
    // null) says why (7 for a channel reference without channel, key blocks or key type, or with
    // key blocks of different lengths; 13 without memory).
    const PAnimationSetBinding* getBinding(const PAnimationSet* set, PResult* result = nullptr);
    void freeBindings();

    float constantChannelStartTime = 1.0f;
    float constantChannelEndTime = -1.0f;

private:
    PResult buildBinding(const PAnimationSet* set, uint32_t keyTypeCount, PAnimationSetBinding** out);
    void clearChannelLinks();

    PAnimationChannelRef* m_channels = nullptr;
    uint32_t m_channelCount = 0;
    PAnimationConstantChannel* m_constants = nullptr;
    uint32_t m_constantCount = 0;
    PAnimationSetBinding* m_bindings = nullptr;
};

class PAnimationSet : public PAnimationHierarchyNode {
    ZEMA_DECLARE_TYPE()
public:
    PAnimationSet(PDatabase* database, const char* name) : PAnimationHierarchyNode(database, name) {}
    ~PAnimationSet() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;
    // Prepares when the target table is empty.
    PResult onLinksResolved() override;

    uint32_t getOutputCount() override;
    PObject* getOutput(uint32_t index) override;
    uint32_t getInputCount() override;
    PAnimationHierarchyNode* getInput(uint32_t index) override;
    PResult setInput(uint32_t index, PAnimationHierarchyNode* node) override;
    PAnimationPortType getInputType(uint32_t index) override;
    PResult getInputName(uint32_t index, char* buffer, uint32_t bufferSize) override;
    PAnimationPortType getOutputType(uint32_t index) override;
    PResult getOutputName(uint32_t index, char* buffer, uint32_t bufferSize) override;
    bool visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* parent) override;

    PResult setAnimationCount(uint32_t count);
    PResult setAnimation(uint32_t index, PAnimation* animation, PLinkHandler* handler = nullptr);
    uint32_t animationCount() const { return m_animations.count(); }
    PAnimation* getAnimation(uint32_t index) const { return m_animations.get(index); }
    // The index of the animation, or the animation count when it is not in the set.
    uint32_t indexOfAnimation(const PAnimation* animation) const;

    PResult setTargetCount(uint32_t count);
    PResult setTargetName(uint32_t index, const char* text);
    uint32_t targetCount() const { return m_targetCount; }
    const char* getTargetName(uint32_t index) const { return index < m_targetCount ? m_targetNames[index] : nullptr; }
    const char* const* targetNames() const { return m_targetNames; }
    // -1 when absent (or for null).
    int32_t findTarget(const char* text) const;
    // The slot of the pair, or -1.
    int32_t findTargetEntry(uint32_t keyTypeIndex, uint32_t targetIndex) const;

    // Derives the target names and the target table from the animations (13 without memory).
    PResult prepare();
    uint32_t targetEntryCount() const { return m_entryCount; }
    const PAnimationTargetEntry* targetEntries() const { return m_entries; }

private:
    PResult addTargetName(const char* text);
    void freeTargetNames();

    PLinkArray<PAnimation> m_animations;
    char** m_targetNames = nullptr;
    uint32_t m_targetCount = 0;
    PAnimationTargetEntry* m_entries = nullptr;
    uint32_t m_entryCount = 0;
};

} // namespace ZEMA
