// Blenders combine the slot arrays of several inputs into one: the weighted blender forms a
// weighted average, the additive blender layers its inputs on the first. Target blenders end a
// graph: the target blender writes a slot array into the objects a network instance resolved for
// the set's target names (node transforms, camera and light values, shader parameters, morph
// weights, user attributes); the morph-target blender writes morph weights only; the SPU target
// blender passes its input on and lists the transform targets.
#pragma once

#include <cstdint>

#include "engine/core/PMatrix4.h"
#include "PAnimationDataSource.h"

namespace ZEMA {

class PAnimationNetworkInstance;

namespace Attr {
extern int32_t ANIMATIONBLENDERCONTROLLER_inputCount;
extern int32_t ANIMATIONTARGETBLENDERCONTROLLER_dataSource;
extern int32_t ANIMATIONSPUTARGETBLENDERCONTROLLER_dataSource;
}

class PAnimationBlenderController : public PAnimationDataSource {
    ZEMA_DECLARE_TYPE()
public:
    PAnimationBlenderController(PDatabase* database, const char* name) : PAnimationDataSource(database, name) {}
    ~PAnimationBlenderController() override;

    // "inputCount" is required (6; more inputs than a network record holds are refused as well),
    // then one "BLENDERINPUT" per input.
    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;

    uint32_t getInputCount() override;
    PAnimationHierarchyNode* getInput(uint32_t index) override;
    PResult setInput(uint32_t index, PAnimationHierarchyNode* node) override;
    PAnimationPortType getInputType(uint32_t index) override;
    // "Anim Data Source <index>".
    PResult getInputName(uint32_t index, char* buffer, uint32_t bufferSize) override;

    // Kept links stay, links beyond the count are cleared. 5 beyond the inputs a network record
    // holds, 13 without memory.
    virtual PResult setInputCount(uint32_t count);

protected:
    PLinkArray<PAnimationDataSource> m_inputs;
};

// What the weighted and additive blenders share: one weight per input.
class PAnimationWeightedBlenderBase : public PAnimationBlenderController {
public:
    PAnimationWeightedBlenderBase(PDatabase* database, const char* name) : PAnimationBlenderController(database, name) {}
    ~PAnimationWeightedBlenderBase() override;

    // The blender's read, then one "BLENDERWEIGHT" per input (6).
    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    uint32_t getParameterSize() override;
    // The weights, one per input.
    void* createParameters(PAnimationEventListener* listener, uint32_t* size, void* instanceState) override;

    // New weights are 0.
    PResult setInputCount(uint32_t count) override;
    PResult setWeight(uint32_t index, float weight);
    float getWeight(uint32_t index) const { return index < m_weightCount ? m_weights[index] : 0.0f; }

private:
    float* m_weights = nullptr;
    uint32_t m_weightCount = 0;
};

class PAnimationWeightedBlenderController : public PAnimationWeightedBlenderBase {
    ZEMA_DECLARE_TYPE()
public:
    using PAnimationWeightedBlenderBase::PAnimationWeightedBlenderBase;
    PAnimationKernel getKernel() override;
};

class PAnimationAdditiveBlenderController : public PAnimationWeightedBlenderBase {
    ZEMA_DECLARE_TYPE()
public:
    using PAnimationWeightedBlenderBase::PAnimationWeightedBlenderBase;
    PAnimationKernel getKernel() override;
};

// What both target blenders share: one slot-array input, "dataSource".
class PAnimationSingleInputBlender : public PAnimationSingleSourceNode {
public:
    PAnimationSingleInputBlender(PDatabase* database, const char* name) : PAnimationSingleSourceNode(database, name) {}

    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

protected:
    PResult readInput(PParser* parser, int32_t index, bool required);
    virtual int32_t dataSourceAttribute() const = 0;
};

class PAnimationSpuTargetBlenderController : public PAnimationSingleInputBlender {
    ZEMA_DECLARE_TYPE()
public:
    using PAnimationSingleInputBlender::PAnimationSingleInputBlender;

    // "dataSource" when present.
    PResult read(PParser* parser) override;

    uint32_t getParameterSize() override;
    // One word per slot: whether it is a transform of a resolved node target, then a 0 word. The
    // listener here is the network instance.
    void* createParameters(PAnimationEventListener* listener, uint32_t* size, void* instanceState) override;
    PAnimationKernel getKernel() override;
    // The same with the instance named.
    void* createParametersFor(const PAnimationNetworkInstance* instance, uint32_t* size);

protected:
    int32_t dataSourceAttribute() const override;
};

class PAnimationTargetBlenderController : public PAnimationSingleInputBlender {
    ZEMA_DECLARE_TYPE()
public:
    using PAnimationSingleInputBlender::PAnimationSingleInputBlender;

    // "dataSource" is required (6).
    PResult read(PParser* parser) override;

    // No output: the graph ends here.
    uint32_t getOutputCount() override;
    PObject* getOutput(uint32_t index) override;
    PAnimationPortType getOutputType(uint32_t index) override;
    PResult getOutputName(uint32_t index, char* buffer, uint32_t bufferSize) override;

    // Writes the slots into the instance's resolved targets, target by target. 1 without an
    // instance.
    virtual PResult blend(PAnimationNetworkInstance* instance, const PAnimationSlot* slots);

protected:
    int32_t dataSourceAttribute() const override;
};

// Writes each slot's weights into the "weights" parameter of its target modifier-network instance.
class PAnimationTargetBlenderMorphTarget : public PAnimationTargetBlenderController {
    ZEMA_DECLARE_TYPE()
public:
    using PAnimationTargetBlenderController::PAnimationTargetBlenderController;
    // 7 unless the instance is a morph-target instance.
    PResult blend(PAnimationNetworkInstance* instance, const PAnimationSlot* slots) override;
};

// Quaternion helpers (x, y, z, w).
void normalizeQuaternion(float* q);
// Hamilton product a x b.
void multiplyQuaternion(float* out, const float* a, const float* b);
// The 3 x 3 rotation of q (not renormalised) into the upper 3 x 3 of out.
void quaternionToMatrix3x3(PMatrix4* out, const float* q);
// Column j of the upper 3 x 3 times scale[j].
void scaleMatrix3x3Columns(PMatrix4* matrix, const float* scale);

// The blend driver and its two per-slot blends.
using PAnimationSlotBlend = bool (*)(PAnimationSlot* output, const PAnimationTargetEntry& entry,
                                     const PAnimationSlot* const* inputs, uint32_t inputCount, const float* weights);
PResult blendSlotsKernel(PAnimationSlot* output, PAnimationSlot* const* inputs, uint32_t inputCount,
                         const void* parameters, const PAnimationRunContext* context, PAnimationSlotBlend blendSlot);
bool weightedBlendSlot(PAnimationSlot* output, const PAnimationTargetEntry& entry, const PAnimationSlot* const* inputs,
                       uint32_t inputCount, const float* weights);
bool additiveBlendSlot(PAnimationSlot* output, const PAnimationTargetEntry& entry, const PAnimationSlot* const* inputs,
                       uint32_t inputCount, const float* weights);
PResult weightedBlendKernel(PAnimationSlot* output, PAnimationSlot* const* inputs, uint32_t inputCount,
                            const void* parameters, void* instanceState, const PAnimationRunContext* context);
PResult additiveBlendKernel(PAnimationSlot* output, PAnimationSlot* const* inputs, uint32_t inputCount,
                            const void* parameters, void* instanceState, const PAnimationRunContext* context);
PResult copySlotsKernel(PAnimationSlot* output, PAnimationSlot* const* inputs, uint32_t inputCount,
                        const void* parameters, void* instanceState, const PAnimationRunContext* context);

} // namespace ZEMA
