/*
 * Combines arrays of animation slots, one slot per (key type, target) pair of an animation set,
 * and writes finished slots into scene objects. Blender nodes hold links to their inputs and give
 * out a kernel and a parameter block with a copy of their weights, so the kernel works from its
 * arguments and not from the node. The weighted and additive kernels share one loop and differ in
 * the function called per slot. The target blender ends the chain: its blend() groups slots by
 * target, gathers transforms and camera edges in a local state, and writes those when the target's
 * slots are read.
 */
#include "PAnimationBlender.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/materials/PModifierNetworkInstance.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/renderdata/PKernelMorphWeights.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PLightNode.h"
#include "engine/scene/PUserAttribute.h"
#include "PAnimationNetworkInstance.h"

namespace ZEMA {

namespace Attr {
// The attribute tables below hold the addresses of these ids, and reading and writing name the
// attributes by them.
int32_t ANIMATIONBLENDERCONTROLLER_inputCount;
int32_t ANIMATIONTARGETBLENDERCONTROLLER_dataSource;
int32_t ANIMATIONSPUTARGETBLENDERCONTROLLER_dataSource;
}

namespace {
const PAttributeDefinition s_blenderAttributes[] = {
    {"inputCount", &Attr::ANIMATIONBLENDERCONTROLLER_inputCount, P_ATTR_INT},
};
const PAttributeDefinition s_targetAttributes[] = {
    {"dataSource", &Attr::ANIMATIONTARGETBLENDERCONTROLLER_dataSource, P_ATTR_STRING},
};
const PAttributeDefinition s_spuAttributes[] = {
    {"dataSource", &Attr::ANIMATIONSPUTARGETBLENDERCONTROLLER_dataSource, P_ATTR_STRING},
};

// Adds 15 and clears the low four bits: 20 gives 35, then 32, while 0 and 16 stay as they are.
uint32_t roundUp16(uint32_t value)
{
    return (value + 15u) & ~15u;
}

// The three unused words put the weights at byte 16. The array is declared with one element but
// runs on for count elements, so a block is sized from the offset of weights and not from sizeof.
struct WeightParameters {
    uint32_t count;
    uint32_t unused[3];
    float weights[1];
};

// Declared with one word but allocated for the slot count plus one.
struct SpuParameters {
    uint32_t words[1];   // one per slot, then 0
};

// Quaternions are stored x, y, z, w, so the identity has its 1 last.
constexpr float IDENTITY[4] = {0.0f, 0.0f, 0.0f, 1.0f};
} // namespace

// The base type has a null creator, where the concrete blenders below pass a createInBlock
// function.
ZEMA_DEFINE_TYPE(PAnimationBlenderController, "ANIMATIONBLENDERCONTROLLER", nullptr, PAnimationDataSource,
                 s_blenderAttributes);
// The parent record named here is the plain blender's. The weighted base class that holds the
// weights has no type record defined among these, so an isA test cannot ask for it.
ZEMA_DEFINE_TYPE(PAnimationWeightedBlenderController, "ANIMATIONWEIGHTEDBLENDERCONTROLLER",
                 PObject::createInBlock<PAnimationWeightedBlenderController>, PAnimationBlenderController);
ZEMA_DEFINE_TYPE(PAnimationAdditiveBlenderController, "ANIMATIONADDITIVEBLENDERCONTROLLER",
                 PObject::createInBlock<PAnimationAdditiveBlenderController>, PAnimationBlenderController);
ZEMA_DEFINE_TYPE(PAnimationSpuTargetBlenderController, "ANIMATIONSPUTARGETBLENDERCONTROLLER",
                 PObject::createInBlock<PAnimationSpuTargetBlenderController>, PAnimationDataSource, s_spuAttributes);
ZEMA_DEFINE_TYPE(PAnimationTargetBlenderController, "ANIMATIONTARGETBLENDERCONTROLLER",
                 PObject::createInBlock<PAnimationTargetBlenderController>, PAnimationDataSource, s_targetAttributes);
ZEMA_DEFINE_TYPE(PAnimationTargetBlenderMorphTarget, "ANIMATIONTARGETBLENDERMORPHTARGET",
                 PObject::createInBlock<PAnimationTargetBlenderMorphTarget>, PAnimationTargetBlenderController);

// ---- quaternions ----------------------------------------------------------------------------------

void normalizeQuaternion(float* q)
{
    // The length must not be zero: the scale would be infinite, and infinity times 0 is NaN in
    // each component.
    const float scale = 1.0f / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (int i = 0; i < 4; ++i)
        q[i] *= scale;
}

// Hamilton product a x b, which as a rotation applies b first and then a. The result is built in a
// local array, so out may be the same memory as a or b; additiveBlendSlot relies on this when it
// multiplies into its accumulator.
void multiplyQuaternion(float* out, const float* a, const float* b)
{
    const float r[4] = {
        a[3] * b[0] + b[3] * a[0] + (a[1] * b[2] - a[2] * b[1]),
        a[3] * b[1] + b[3] * a[1] + (a[2] * b[0] - a[0] * b[2]),
        a[3] * b[2] + b[3] * a[2] + (a[0] * b[1] - a[1] * b[0]),
        a[3] * b[3] - (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]),
    };
    std::memcpy(out, r, sizeof r);
}

// Expects a unit quaternion and writes only the upper 3x3, for column vectors. A quarter turn
// about z, (0, 0, 0.7071, 0.7071), gives at(1, 0) = 1 and at(0, 1) = -1, so the x axis turns onto
// the y axis.
void quaternionToMatrix3x3(PMatrix4* out, const float* q)
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    out->at(0, 0) = 1 - 2 * y * y - 2 * z * z;
    out->at(1, 0) = 2 * x * y + 2 * w * z;
    out->at(2, 0) = 2 * x * z - 2 * w * y;
    out->at(0, 1) = 2 * x * y - 2 * w * z;
    out->at(1, 1) = 1 - 2 * x * x - 2 * z * z;
    out->at(2, 1) = 2 * y * z + 2 * w * x;
    out->at(0, 2) = 2 * x * z + 2 * w * y;
    out->at(1, 2) = 2 * y * z - 2 * w * x;
    out->at(2, 2) = 1 - 2 * x * x - 2 * y * y;
}

// Scaling columns is a multiplication by the scale matrix on the right: on a rotation matrix the
// scale acts first, along the object's own axes. Scaling rows instead would stretch along the
// parent's axes.
void scaleMatrix3x3Columns(PMatrix4* matrix, const float* scale)
{
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            matrix->at(row, column) *= scale[column];
}

// ---- kernels --------------------------------------------------------------------------------------

PResult blendSlotsKernel(PAnimationSlot* output, PAnimationSlot* const* inputs, uint32_t inputCount,
                         const void* block, const PAnimationRunContext* context, PAnimationSlotBlend blendSlot)
{
    // Without an output, a context or parameters there is nothing to blend, which counts as
    // success and leaves the output slots as they were.
    const auto* parameters = animationParameterData<WeightParameters>(block);
    if (!output || !context || !parameters)
        return P_OK;
    // One pointer per input, on the stack and reused for every slot.
    const PAnimationSlot* present[PAnimationDataSourceRecord::MAX_INPUTS];
    // The cap keeps j inside the present array, whatever count the caller passes.
    const uint32_t m = inputCount < PAnimationDataSourceRecord::MAX_INPUTS ? inputCount
                                                                            : PAnimationDataSourceRecord::MAX_INPUTS;
    // Inputs without a weight are left out: five inputs with three weights blend the first three.
    // It also keeps the slot functions from reading past the weights in the block.
    const uint32_t weighted = parameters->count < m ? parameters->count : m;
    for (uint32_t i = 0; i < context->slotCount; ++i) {
        bool any = false;
        for (uint32_t j = 0; j < weighted; ++j) {
            // A slot without key type carries no value. It becomes a null entry instead of being
            // dropped, so that present[j] still belongs to weights[j].
            present[j] = inputs[j] && inputs[j][i].keyType ? &inputs[j][i] : nullptr;
            any = any || present[j];
        }
        // The slot is described, which marks it as holding a value, only when the slot function
        // reports a result. If no input has the slot, the function is not called and the output
        // slot is untouched.
        if (any && blendSlot(&output[i], context->entries[i], present, weighted, parameters->weights))
            output[i].describe(context->entries[i]);
    }
    return P_OK;
}

// Weighted mean over the inputs that have the slot, divided by the sum of just their weights, so a
// missing input does not pull the result towards zero. Values 2 and 6 with weights 1 and 3 sum to
// 20 over 4 and give 5. A blended rotation is not brought to unit length here; applySlot does that
// before it builds a matrix.
bool weightedBlendSlot(PAnimationSlot* output, const PAnimationTargetEntry& entry, const PAnimationSlot* const* inputs,
                       uint32_t inputCount, const float* weights)
{
    float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float total = 0.0f;
    const bool rotation = (entry.keyTypeFlags & KEY_FLAG_ROTATION) != 0;
    for (uint32_t j = 0; j < inputCount; ++j) {
        if (!inputs[j])
            continue;
        const float* s = inputs[j]->value;
        float t = weights[j];
        // q and -q are the same rotation, so an input pointing away from the sum so far is added
        // negated. Equal parts of (0, 0, 0, 1) and (0, 0, 0, -1) then give the identity; without
        // the flip they would cancel to zero. The first input meets a zero sum and keeps its sign.
        if (rotation && s[0] * acc[0] + s[1] * acc[1] + s[2] * acc[2] + s[3] * acc[3] < 0.0f)
            t = -t;
        // The total takes the weight without the flip, since the sign only picks the
        // representation and must not reduce the divisor.
        total += weights[j];
        for (int c = 0; c < 4; ++c)
            acc[c] += s[c] * t;
    }
    // With a total of zero or less there is no mean: the undivided sum is still copied out, but
    // false keeps the caller from describing the slot.
    const bool weightedSum = total > 0.0f;
    if (weightedSum) {
        const float scale = 1.0f / total;
        for (float& v : acc)
            v *= scale;
    }
    std::memcpy(output->value, acc, sizeof acc);
    return weightedSum;
}

// Layers apply on top of input 0, each as much as its weight says. A rotation layer is its rotation
// scaled from the identity by the weight and applied after the layers below it.
bool additiveBlendSlot(PAnimationSlot* output, const PAnimationTargetEntry& entry, const PAnimationSlot* const* inputs,
                       uint32_t inputCount, const float* weights)
{
    // Input 0 is taken whole and its weight is not read. For values other than rotations, a base
    // of 10 and a layer of 4 with weight 0.5 give 12.
    float acc[4];
    bool any = false;
    if (inputCount > 0 && inputs[0]) {
        std::memcpy(acc, inputs[0]->value, sizeof acc);
        any = true;
    } else if (entry.keyTypeFlags & KEY_FLAG_ROTATION) {
        // Without a base, rotation layers build on the identity. A zero start, right for sums,
        // would turn each product into zero.
        std::memcpy(acc, IDENTITY, sizeof acc);
    } else {
        acc[0] = acc[1] = acc[2] = acc[3] = 0.0f;
    }
    // Layers are applied in input order. That order matters for rotations, whose product does not
    // commute, and not for the sums.
    for (uint32_t j = 1; j < inputCount; ++j) {
        if (!inputs[j])
            continue;
        any = true;
        const float* s = inputs[j]->value;
        if (entry.keyTypeFlags & KEY_FLAG_ROTATION) {
            float c[4];
            // The interpolation is linear and shortens the quaternion, hence the normalization
            // after it. Half of a half turn about z, (0, 0, 1, 0), gives (0, 0, 0.5, 0.5), then
            // (0, 0, 0.7071, 0.7071), a quarter turn.
            lerpFloat4(c, weights[j], IDENTITY, s);
            normalizeQuaternion(c);
            multiplyQuaternion(acc, c, acc);
        } else {
            for (int k = 0; k < 4; ++k)
                acc[k] += s[k] * weights[j];
        }
    }
    std::memcpy(output->value, acc, sizeof acc);
    // False only when the base and all layers lack the slot; a layer of weight 0 still counts as a
    // value.
    return any;
}

PResult weightedBlendKernel(PAnimationSlot* output, PAnimationSlot* const* inputs, uint32_t inputCount,
                            const void* parameters, void*, const PAnimationRunContext* context)
{
    return blendSlotsKernel(output, inputs, inputCount, parameters, context, &weightedBlendSlot);
}

PResult additiveBlendKernel(PAnimationSlot* output, PAnimationSlot* const* inputs, uint32_t inputCount,
                            const void* parameters, void*, const PAnimationRunContext* context)
{
    return blendSlotsKernel(output, inputs, inputCount, parameters, context, &additiveBlendSlot);
}

// Copies whole slots with their key types, so a slot without a value stays one in the output. The
// arrays must not overlap and must both hold slotCount slots. A missing input leaves the output
// unchanged and is no error.
PResult copySlotsKernel(PAnimationSlot* output, PAnimationSlot* const* inputs, uint32_t inputCount, const void*, void*,
                        const PAnimationRunContext* context)
{
    if (output && context && inputCount > 0 && inputs[0])
        std::memcpy(static_cast<void*>(output), inputs[0], sizeof(PAnimationSlot) * context->slotCount);
    return P_OK;
}

// ---- blenders -------------------------------------------------------------------------------------

PAnimationBlenderController::~PAnimationBlenderController()
{
    // The links are cleared while their storage still exists; freeing first would leave nothing to
    // clear them from.
    m_inputs.clearAll(this);
    m_inputs.freeStorage();
}

PResult PAnimationBlenderController::releaseLinkRequests()
{
    m_inputs.clearAll(this);
    return PAnimationDataSource::releaseLinkRequests();
}

PResult PAnimationBlenderController::setInputCount(uint32_t count)
{
    // The limit is also the size of the pointer array in blendSlotsKernel, so a larger count could
    // never be blended in full. A refused count changes nothing.
    if (count > PAnimationDataSourceRecord::MAX_INPUTS)
        return P_ERR_INVALID_ARGUMENT;
    return m_inputs.resize(this, count);
}

uint32_t PAnimationBlenderController::getInputCount()
{
    return m_inputs.count();
}

PAnimationHierarchyNode* PAnimationBlenderController::getInput(uint32_t index)
{
    return m_inputs.get(index);
}

PResult PAnimationBlenderController::setInput(uint32_t index, PAnimationHierarchyNode* node)
{
    // An index past the end has no field, which is how a bad index is told from a refused node.
    PAnimationDataSource** field = m_inputs.field(index);
    return field ? setSourceInput(field, node) : P_ERR_OUT_OF_RANGE;
}

PAnimationPortType PAnimationBlenderController::getInputType(uint32_t index)
{
    return index < m_inputs.count() ? PORT_SLOT_ARRAY : PORT_NONE;
}

PResult PAnimationBlenderController::getInputName(uint32_t index, char* buffer, uint32_t bufferSize)
{
    if (index >= m_inputs.count())
        return P_ERR_OUT_OF_RANGE;
    char name[32];
    // The number in the name is the zero-based input index. The prefix takes 17 characters and the
    // largest index 10, so the name fits in 32 with its terminator.
    std::snprintf(name, sizeof name, "Anim Data Source %u", index);
    return copyPortName(name, buffer, bufferSize);
}

// Takes the count first, because the array must have its size before links can be stored in its
// fields. After the base data the parser must stand on the first input element, and exactly count
// of them must follow. A missing element or link text stops with corrupt data, leaving the inputs
// before it already set.
PResult PAnimationBlenderController::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    int32_t count = 0;
    // The sign is tested before the cast, as -1 would turn into a huge unsigned count.
    if (!parser->getAttribute(Attr::ANIMATIONBLENDERCONTROLLER_inputCount, &count) || count < 0 ||
        static_cast<uint32_t>(count) > PAnimationDataSourceRecord::MAX_INPUTS)
        return P_ERR_CORRUPT_DATA;
    PResult result = setInputCount(static_cast<uint32_t>(count));
    if (result == P_OK)
        result = PAnimationDataSource::read(parser);
    for (uint32_t i = 0; i < m_inputs.count() && result == P_OK; ++i) {
        const char* input = nullptr;
        if (parser->currentElement() != &Element::BLENDERINPUT ||
            !parser->readStringAttribute(Attr::BLENDERINPUT_input, &input) || !input)
            return P_ERR_CORRUPT_DATA;
        // The proxy refers to the array field itself, so the resolved link lands in m_inputs.
        PLinkProxy<PAnimationDataSource> proxy(m_inputs.field(i));
        result = PLinkProxyBase::setLinkReference(this, input, proxy);
        parser->skipPastElement();
    }
    return result;
}

// Keeps the order that read() expects: the count attribute, the base data, then one element per
// input. The weighted blender appends its weight elements after these.
PResult PAnimationBlenderController::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const int32_t count = static_cast<int32_t>(m_inputs.count());
    PResult result = parser->writeAttribute(Attr::ANIMATIONBLENDERCONTROLLER_inputCount, P_ATTR_INT, &count);
    if (result == P_OK)
        result = PAnimationDataSource::write(parser);
    for (uint32_t i = 0; i < m_inputs.count() && result == P_OK; ++i) {
        PConstLinkProxy<PAnimationDataSource> input(m_inputs.field(i));
        result = parser->beginElement(&Element::BLENDERINPUT);
        if (result == P_OK)
            result = parser->writeLinkAttribute(Attr::BLENDERINPUT_input, P_ATTR_LINK, &input);
        if (result == P_OK)
            result = parser->closeElement();
    }
    return result;
}

PResult PAnimationBlenderController::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneInto(target, handler);
    // The cast is unchecked: the target must be a blender. It is used only after the base copy
    // succeeded.
    auto* clone = static_cast<PAnimationBlenderController*>(target);
    // The clone needs its array at full size first, since the loop writes through the addresses of
    // its fields.
    if (result == P_OK)
        result = clone->setInputCount(m_inputs.count());
    for (uint32_t i = 0; i < m_inputs.count() && result == P_OK; ++i)
        result = copyLink(clone, clone->m_inputs.field(i), m_inputs.get(i), handler);
    return result;
}

PAnimationWeightedBlenderBase::~PAnimationWeightedBlenderBase()
{
    alignedFree(m_weights);
}

// Keeps the weights parallel to the inputs. Old weights survive up to the smaller count and new
// ones start at 0, so an added input has no effect until its weight is set: {0.2, 0.8} grown to
// three becomes {0.2, 0.8, 0}. A count of 0 leaves a null array.
PResult PAnimationWeightedBlenderBase::setInputCount(uint32_t count)
{
    PResult result = PAnimationBlenderController::setInputCount(count);
    if (result != P_OK || count == m_weightCount)
        return result;
    float* weights = nullptr;
    if (count) {
        weights = static_cast<float*>(alignedMalloc16(sizeof(float) * count));
        if (!weights)
            return P_ERR_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i)
            weights[i] = i < m_weightCount ? m_weights[i] : 0.0f;
    }
    // The old array is freed only after its values were copied; a failed allocation returns
    // earlier and keeps it.
    alignedFree(m_weights);
    m_weights = weights;
    m_weightCount = count;
    return P_OK;
}

PResult PAnimationWeightedBlenderBase::setWeight(uint32_t index, float weight)
{
    if (index >= m_weightCount)
        return P_ERR_OUT_OF_RANGE;
    m_weights[index] = weight;
    return P_OK;
}

// The weight elements follow the input elements. The loop runs over m_weightCount, so
// setInputCount must have sized the weights during the base read.
PResult PAnimationWeightedBlenderBase::read(PParser* parser)
{
    PResult result = PAnimationBlenderController::read(parser);
    for (uint32_t i = 0; i < m_weightCount && result == P_OK; ++i) {
        float weight = 0.0f;
        if (parser->currentElement() != &Element::BLENDERWEIGHT ||
            !parser->getAttribute(Attr::BLENDERWEIGHT_weight, &weight))
            return P_ERR_CORRUPT_DATA;
        m_weights[i] = weight;
        parser->skipPastElement();
    }
    return result;
}

PResult PAnimationWeightedBlenderBase::write(PParser* parser)
{
    PResult result = PAnimationBlenderController::write(parser);
    for (uint32_t i = 0; i < m_weightCount && result == P_OK; ++i) {
        result = parser->beginElement(&Element::BLENDERWEIGHT);
        if (result == P_OK)
            result = parser->writeAttribute(Attr::BLENDERWEIGHT_weight, P_ATTR_FLOAT, &m_weights[i]);
        if (result == P_OK)
            result = parser->closeElement();
    }
    return result;
}

PResult PAnimationWeightedBlenderBase::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PAnimationBlenderController::cloneInto(target, handler);
    auto* clone = static_cast<PAnimationWeightedBlenderBase*>(target);
    // Runs after the base copy, which gives the clone its input count; setWeight refuses an index
    // the clone has no weight for.
    for (uint32_t i = 0; i < m_weightCount && result == P_OK; ++i)
        result = clone->setWeight(i, m_weights[i]);
    return result;
}

uint32_t PAnimationWeightedBlenderBase::getParameterSize()
{
    return 16 + roundUp16(4 * m_inputs.count());
}

// The block gets a copy of the weights as they are now. A later setWeight does not reach a block
// already made; a new one has to be created.
void* PAnimationWeightedBlenderBase::createParameters(PAnimationEventListener*, uint32_t* size, void*)
{
    const uint32_t count = m_inputs.count();
    // Three weights ask for 16 + 12 = 28 bytes.
    void* block = allocateAnimationParameters(static_cast<uint32_t>(offsetof(WeightParameters, weights)) + 4 * count, size);
    if (!block)
        return nullptr;
    auto* parameters = const_cast<WeightParameters*>(animationParameterData<WeightParameters>(block));
    parameters->count = count;
    for (uint32_t i = 0; i < count; ++i)
        parameters->weights[i] = getWeight(i);
    return block;
}

PAnimationKernel PAnimationWeightedBlenderController::getKernel()
{
    return &weightedBlendKernel;
}

PAnimationKernel PAnimationAdditiveBlenderController::getKernel()
{
    return &additiveBlendKernel;
}

// ---- target blenders ------------------------------------------------------------------------------

PResult PAnimationSingleInputBlender::readInput(PParser* parser, int32_t index, bool required)
{
    // The link attribute is read before the base data, in the order write() puts them. The
    // required flag goes on to readLink: the target blender passes true, the SPU one false.
    if (!parser)
        return P_ERR_NULL_POINTER;
    const PResult result = readLink(parser, index, &m_input, required);
    return result == P_OK ? PAnimationDataSource::read(parser) : result;
}

PResult PAnimationSingleInputBlender::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const PResult result = writeLink(parser, dataSourceAttribute(), &m_input);
    return result == P_OK ? PAnimationDataSource::write(parser) : result;
}

PResult PAnimationSingleInputBlender::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneInto(target, handler);
    auto* clone = static_cast<PAnimationSingleInputBlender*>(target);
    // Only the link is added to what the base copies; the handler takes part in setting it on the
    // clone.
    if (result == P_OK)
        result = copyLink(clone, &clone->m_input, m_input, handler);
    return result;
}

PResult PAnimationSpuTargetBlenderController::read(PParser* parser)
{
    return readInput(parser, Attr::ANIMATIONSPUTARGETBLENDERCONTROLLER_dataSource, false);
}

int32_t PAnimationSpuTargetBlenderController::dataSourceAttribute() const
{
    return Attr::ANIMATIONSPUTARGETBLENDERCONTROLLER_dataSource;
}

uint32_t PAnimationSpuTargetBlenderController::getParameterSize()
{
    // The added 4 bytes are the closing zero word. Three slots give 16 + 16 = 32, and a fourth
    // gives 16 + roundUp16(20) = 48.
    return 16 + roundUp16(4 * slotCount() + 4);
}

void* PAnimationSpuTargetBlenderController::createParameters(PAnimationEventListener*, uint32_t* size, void*)
{
    // Without an instance no target can be looked up, so each word is 0.
    return createParametersFor(nullptr, size);
}

// Makes one word per slot, in slot order: 1 when the key type is a rotation, scale or translation
// and the instance binds the slot's target to a node, else 0. The loop reads m_animationSet
// without a test, which holds as long as slotCount() is 0 when there is no set.
void* PAnimationSpuTargetBlenderController::createParametersFor(const PAnimationNetworkInstance* instance, uint32_t* size)
{
    const uint32_t n = slotCount();
    void* block = allocateAnimationParameters(4 * n + 4, size);
    if (!block)
        return nullptr;
    auto* words = const_cast<SpuParameters*>(animationParameterData<SpuParameters>(block))->words;
    for (uint32_t s = 0; s < n; ++s) {
        const PAnimationTargetEntry& entry = m_animationSet->targetEntries()[s];
        const bool transform = (entry.keyTypeFlags & (KEY_FLAG_ROTATION | KEY_FLAG_SCALE | KEY_FLAG_TRANSLATION)) != 0;
        const PObject* target = instance && entry.targetIndex < instance->targetBindingCount()
                                    ? instance->targetBinding(entry.targetIndex).object
                                    : nullptr;
        // Addresses do not fit the word here: it says whether the slot reaches a node's matrix.
        words[s] = transform && target && target->isA(&PNode::s_typeRecord) ? 1u : 0u;
    }
    words[n] = 0;
    return block;
}

// The kernel passes its input slots through unchanged and does not read the words of the parameter
// block.
PAnimationKernel PAnimationSpuTargetBlenderController::getKernel()
{
    return &copySlotsKernel;
}

PResult PAnimationTargetBlenderController::read(PParser* parser)
{
    return readInput(parser, Attr::ANIMATIONTARGETBLENDERCONTROLLER_dataSource, true);
}

int32_t PAnimationTargetBlenderController::dataSourceAttribute() const
{
    return Attr::ANIMATIONTARGETBLENDERCONTROLLER_dataSource;
}

// This node ends the hierarchy: its result goes into scene objects through blend(), so it offers
// no output port and any port index is out of range.
uint32_t PAnimationTargetBlenderController::getOutputCount() { return 0; }
PObject* PAnimationTargetBlenderController::getOutput(uint32_t) { return nullptr; }
PAnimationPortType PAnimationTargetBlenderController::getOutputType(uint32_t) { return PORT_NONE; }
PResult PAnimationTargetBlenderController::getOutputName(uint32_t, char*, uint32_t) { return P_ERR_OUT_OF_RANGE; }

namespace {

// The text after the second "#" of a target name, or null.
const char* parameterNameOf(const char* targetName)
{
    // "#body#tint" gives "tint", "#body" gives null and "#body#" gives an empty, non-null text.
    // The result points into the name and lives no longer than it.
    if (!targetName || targetName[0] != '#')
        return nullptr;
    const char* second = std::strchr(targetName + 1, '#');
    return second ? second + 1 : nullptr;
}

// Semantics are compared by address, so both sides must refer to the same semantic object. With
// duplicates the first match wins. The target must not be null.
PUserAttribute* findAttribute(PObject* target, const PSemantic* semantic)
{
    if (!semantic || !target->isA(&PUserAttributeList::s_typeRecord))
        return nullptr;
    auto* list = static_cast<PUserAttributeList*>(target);
    for (uint32_t i = 0; i < list->count(); ++i)
        if (list->attribute(i)->semantic() == semantic)
            return list->attribute(i);
    return nullptr;
}

// Accepts a null target or one of another type and does nothing, which lets callers pass a
// binding's object unchecked.
void setMorphWeights(PObject* target, const float* value, uint32_t components)
{
    if (!target || !target->isA(&PModifierNetworkInstance::s_typeRecord))
        return;
    // The parameter setter takes a whole matrix: the weights lead, the rest stays zero.
    float matrix[16] = {};
    // Bounded by 4 because a slot value has only four floats. Two components 0.3 and 0.7 fill the
    // first two entries.
    for (uint32_t c = 0; c < components && c < 4; ++c)
        matrix[c] = value[c];
    static_cast<PModifierNetworkInstance*>(target)->setMatrixParameterByName("weights", matrix);
}

// What one target collects from its slots before its node or camera is written.
struct TargetState {
    // The flags are needed because zero is a valid value: they tell a slot that gave 0 from no
    // slot at all.
    bool rotation = false, translation = false, scale = false, extents = false;
    float q[4] = {};
    float t[3] = {};
    float s[3] = {};
    float extent[4] = {};   // left, right, top, bottom
    bool extentSet[4] = {};
};

// Lights, shader parameters, attributes, morph weights and camera planes are written at once.
// Rotation, translation, scale and camera edges only go into the state, as finishTarget must
// combine them. The binding's word means different things: a weight index for one morph case, a
// semantic pointer for user attributes. Target and key type must not be null.
void applySlot(PObject* target, uintptr_t word, const char* targetName, const PAnimationSlot& slot, TargetState& state)
{
    const float* v = slot.value;
    const uint32_t index = slot.keyType->index;
    switch (index) {
    case KEY_ROTATION:
        std::memcpy(state.q, v, sizeof state.q);
        // Needed because a weighted blend returns a mean of quaternions, in general shorter than
        // unit length, and quaternionToMatrix3x3 would then skew the matrix.
        normalizeQuaternion(state.q);
        state.rotation = true;
        break;
    case KEY_TRANSLATION:
        // Copies three floats; the fourth component of the slot is dropped.
        std::memcpy(state.t, v, sizeof state.t);
        state.translation = true;
        break;
    case KEY_SCALE:
        std::memcpy(state.s, v, sizeof state.s);
        state.scale = true;
        break;
    case KEY_SHADER_INSTANCE_PARAMETER:
    case KEY_SHADER_INSTANCE_FLOAT_PARAMETER:
        // Needs both a name with a second "#" and a shader instance; otherwise the slot is
        // ignored.
        if (const char* parameter = parameterNameOf(targetName); parameter && target->isA(&PShaderInstance::s_typeRecord)) {
            auto* instance = static_cast<PShaderInstance*>(target);
            if (index == KEY_SHADER_INSTANCE_PARAMETER)
                instance->setParameter(parameter, v[0], v[1], v[2], v[3]);
            else
                instance->setFloatParameterByName(parameter, v[0]);
        }
        break;
    case KEY_LIGHT_COLOR:
        if (target->isA(&PLightNode::s_typeRecord))
            static_cast<PLightNode*>(target)->color = PVector4{v[0], v[1], v[2], v[3]};
        break;
    case KEY_CAMERA_FOV:
    case KEY_CAMERA_ZNEAR:
    case KEY_CAMERA_ZFAR:
        if (target->isA(&PCameraNode::s_typeRecord)) {
            auto* camera = static_cast<PCameraNode*>(target);
            if (index == KEY_CAMERA_FOV)
                camera->setFov(v[0]);
            else if (index == KEY_CAMERA_ZNEAR)
                camera->setNearPlane(v[0]);
            else
                camera->setFarPlane(v[0]);
        }
        break;
    case KEY_CAMERA_LEFT:
    case KEY_CAMERA_RIGHT:
    case KEY_CAMERA_TOP:
    case KEY_CAMERA_BOTTOM:
        // The subtraction relies on the four edge key types having consecutive values in the order
        // left, right, top, bottom, so that top gives 2.
        state.extent[index - KEY_CAMERA_LEFT] = v[0];
        state.extentSet[index - KEY_CAMERA_LEFT] = true;
        state.extents = true;
        break;
    case KEY_MORPH_TARGET_WEIGHT1:
        // The parameter name only has to exist; which weight is written comes from the word. The
        // weights object is the target itself or is found in its user data.
        if (parameterNameOf(targetName)) {
            PObject* weights = target->isA(&PMorphModifierWeightsUserDataObject::s_typeRecord)
                                   ? target
                                   : target->findUserData(&PMorphModifierWeightsUserDataObject::s_typeRecord);
            auto* object = static_cast<PMorphModifierWeightsUserDataObject*>(weights);
            // With four weights, words 0 to 3 are accepted; a larger one is ignored rather than
            // written past the array.
            if (object && word < object->weightCount())
                object->weights()[word] = v[0];
        }
        break;
    case KEY_MORPH_TARGET_WEIGHT2:
    case KEY_MORPH_TARGET_WEIGHT3:
    case KEY_MORPH_TARGET_WEIGHT4:
        setMorphWeights(target, v, 4);
        break;
    case KEY_USER_ATTRIBUTE_BOOL:
    case KEY_USER_ATTRIBUTE_INT:
    case KEY_USER_ATTRIBUTE_FLOAT:
    case KEY_USER_ATTRIBUTE_VECTOR:
        // Here the word is the address of the semantic to look for. A word of 0 finds no
        // attribute.
        if (PUserAttribute* attribute = findAttribute(target, reinterpret_cast<const PSemantic*>(word))) {
            // Exactly 0.5 counts as false. For integers the upper limit 2147483520 is the largest
            // float below 2^31, so the next one up no longer fits.
            if (index == KEY_USER_ATTRIBUTE_BOOL)
                attribute->setBool(v[0] > 0.5f);
            else if (index == KEY_USER_ATTRIBUTE_INT)
                // Truncation of a value outside the integer range is undefined: such values clamp.
                attribute->setInt(v[0] >= 2147483520.0f ? INT32_MAX : v[0] <= -2147483648.0f ? INT32_MIN
                                                                                             : static_cast<int32_t>(v[0]));
            else if (index == KEY_USER_ATTRIBUTE_FLOAT)
                attribute->setFloat(v[0]);
            else
                attribute->setVector(v);
        }
        break;
    default:
        break;
    }
}

// Writes what applySlot gathered, after the target's last slot, because rotation and scale arrive
// in separate slots but share the same 3x3.
void finishTarget(PObject* target, const TargetState& state)
{
    if ((state.rotation || state.scale || state.translation) && target->isA(&PNode::s_typeRecord)) {
        PMatrix4& local = static_cast<PNode*>(target)->localMatrix;
        // The 3x3 is rebuilt from the identity and not adjusted. A target with only a scale slot
        // of (2, 2, 2) gets a plain diagonal of 2 and loses the rotation it had; one with only
        // rotation loses its scale.
        if (state.rotation || state.scale) {
            PMatrix4 upper;
            upper.identity();
            if (state.rotation)
                quaternionToMatrix3x3(&upper, state.q);
            if (state.scale)
                scaleMatrix3x3Columns(&upper, state.s);
            local.setUpper3x3(upper);
        }
        // Translation has its own column, so moving a node leaves its rotation and scale alone,
        // and the reverse.
        if (state.translation) {
            local.at(0, 3) = state.t[0];
            local.at(1, 3) = state.t[1];
            local.at(2, 3) = state.t[2];
        }
    }
    if (state.extents && target->isA(&PCameraNode::s_typeRecord)) {
        auto* camera = static_cast<PCameraNode*>(target);
        // Edges without a slot keep the camera's current value, as the setter takes all four
        // together.
        const float left = state.extentSet[0] ? state.extent[0] : camera->left;
        const float right = state.extentSet[1] ? state.extent[1] : camera->right;
        const float top = state.extentSet[2] ? state.extent[2] : camera->top;
        const float bottom = state.extentSet[3] ? state.extent[3] : camera->bottom;
        // The setter takes bottom before top, while the state stores top before bottom.
        camera->setOrthographicBounds(left, right, bottom, top);
    }
}

} // namespace

// Walks positions p and reads the slot index from each position's word. With slots rotation/target
// 0, rotation/target 1 and translation/target 0, the words 0, 2, 1 visit slots 0 and 2 for target
// 0, then slot 1 for target 1. Each run of equal targets is applied as one group.
PResult PAnimationTargetBlenderController::blend(PAnimationNetworkInstance* instance, const PAnimationSlot* slots)
{
    if (!instance)
        return P_ERR_NULL_POINTER;
    const PAnimationSet* set = m_animationSet;
    if (!set || !slots)
        return P_OK;
    const uint32_t n = set->targetEntryCount();
    const PAnimationTargetEntry* entries = set->targetEntries();
    // Following the target-major words visits the slots target by target.
    uint32_t p = 0;
    while (p < n) {
        const uint32_t first = entries[p].targetMajorOrder;
        // A word past the table yields UINT32_MAX, which fails the binding test below, so no
        // object is touched.
        const uint32_t targetIndex = first < n ? entries[first].targetIndex : UINT32_MAX;
        uint32_t end = p;
        while (end < n && entries[end].targetMajorOrder < n &&
               entries[entries[end].targetMajorOrder].targetIndex == targetIndex)
            ++end;
        // Only a word past the table leaves the run empty; stepping one position then keeps the
        // outer loop from standing still.
        if (end == p)
            end = p + 1;
        PObject* target = targetIndex < instance->targetBindingCount() ? instance->targetBinding(targetIndex).object
                                                                      : nullptr;
        if (target) {
            const uintptr_t word = instance->targetBinding(targetIndex).word;
            const char* name = set->getTargetName(targetIndex);
            // A fresh state per group, or flags set by one target would write its transform into
            // the next.
            TargetState state;
            for (uint32_t k = p; k < end; ++k) {
                const uint32_t s = entries[k].targetMajorOrder;
                // A slot without key type got no value this time, so the property it drives keeps
                // what it has.
                if (s < n && slots[s].keyType)
                    applySlot(target, word, name, slots[s], state);
            }
            finishTarget(target, state);
        }
        p = end;
    }
    return P_OK;
}

// Unlike the base version it needs no grouping: it goes through the slots in order and passes each
// one's leading components to its modifier network at once. An instance that is null or not of the
// morph target type is refused before anything is written.
PResult PAnimationTargetBlenderMorphTarget::blend(PAnimationNetworkInstance* instance, const PAnimationSlot* slots)
{
    if (!instance || !instance->isA(&PAnimationNetworkInstanceMorphTarget::s_typeRecord))
        return P_ERR_INSUFFICIENT_INFORMATION;
    const PAnimationSet* set = m_animationSet;
    if (!set || !slots)
        return P_OK;
    for (uint32_t i = 0; i < set->targetEntryCount(); ++i) {
        const PAnimationSlot& slot = slots[i];
        // The target index comes from the slot itself, so it is read only once the key type shows
        // that the slot was filled.
        if (!slot.keyType || slot.targetIndex >= instance->targetBindingCount())
            continue;
        setMorphWeights(instance->targetBinding(slot.targetIndex).object, slot.value, slot.keyType->componentCount);
    }
    return P_OK;
}

} // namespace ZEMA
