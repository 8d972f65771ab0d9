/*
 * Turns the graph behind a target blender into a flat plan and runs it to get one slot array,
 * which is blended onto the bound objects. Once links are resolved, build() collects time
 * controllers and data sources, schedule() gives the sources an order and slot buffers, and
 * writePlan() allocates what evaluation needs. An evaluation goes through beginEvaluation,
 * runKernels and applyToTargets in that order, with m_begun telling each stage whether the one
 * before it succeeded. The runner does this for many instances and can move the kernels to a
 * thread pool. Derived classes decide how target names become objects.
 */
#include "PAnimationNetworkInstance.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/PDatabase.h"
#include "engine/core/PParser.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/materials/PShaderParameter.h"
#include "engine/renderdata/PNetworkBuffer.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PSceneParser.h"
#include "engine/scene/PTypeInfo.h"
#include "engine/scene/PUserAttribute.h"
#include "PTimeController.h"

namespace ZEMA {

namespace Attr {
int32_t ANIMATIONNETWORKINSTANCE_target;
int32_t ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY_rootOfTarget;
}

namespace {
const PAttributeDefinition s_instanceAttributes[] = {
    {"target", &Attr::ANIMATIONNETWORKINSTANCE_target, P_ATTR_STRING},
};
const PAttributeDefinition s_simpleAttributes[] = {
    {"rootOfTarget", &Attr::ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY_rootOfTarget, P_ATTR_STRING},
};

// While this is null, a newly made runner does all its work on the calling thread. The pool is
// shared and not owned here; only the job list is created and destroyed by the functions at the
// end.
PThreadPoolBase* s_jobPool = nullptr;
PPool s_jobList;
bool s_jobListMade = false;

// Borrowed memory: setAnimationSlotBuffer stores the caller's pointer and nothing here frees it.
PAnimationSlot* s_slotBuffer = nullptr;
uint32_t s_slotBufferCount = 0;
uint32_t s_slotBufferCounters[2] = {0, 0};

// The object name of a "#" target: the text after the "#" up to the next "#" or the end.
const char* objectNameOf(const char* name, size_t* length)
{
    // The name must start with "#", which callers check first. The result points into the name
    // itself, so it ends by length and not by a terminator: "#Lamp#2" gives "Lamp#2" with length
    // 4, and the character at that length is the second "#".
    const char* start = name + 1;
    const char* end = std::strchr(start, '#');
    *length = end ? static_cast<size_t>(end - start) : std::strlen(start);
    return start;
}

// Leading blanks, a sign and digits; 0 without digits. Values beyond 32 bits saturate.
int64_t parseIndex(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64_t value = 0;
    // Once value reaches 0x80000000, further digits are read but ignored. The largest result is
    // therefore 2147483647 * 10 + 9, which fits easily in 64 bits, so no length of digits can
    // overflow.
    for (; *text >= '0' && *text <= '9'; ++text)
        if (value < 0x80000000LL)
            value = value * 10 + (*text - '0');
    return negative ? -value : value;
}

// Pre-order successor of `node` below `root` (children before later siblings), or null.
PNode* nextInTree(PNode* node, const PNode* root)
{
    if (node->firstChild)
        return node->firstChild;
    // Climbs until an ancestor has a next sibling. The test against root comes before the sibling
    // is looked at, so the walk never leaves the subtree for root's own siblings.
    while (node && node != root) {
        if (node->nextSibling)
            return node->nextSibling;
        node = node->getParent();
    }
    return nullptr;
}

} // namespace

// The base passes no creation function, while the two concrete classes below pass createInBlock.
ZEMA_DEFINE_TYPE(PAnimationNetworkInstance, "ANIMATIONNETWORKINSTANCE", nullptr, PObject, s_instanceAttributes);
ZEMA_DEFINE_TYPE(PAnimationNetworkInstanceSimpleHierarchy, "ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY",
                 PObject::createInBlock<PAnimationNetworkInstanceSimpleHierarchy>, PAnimationNetworkInstance,
                 s_simpleAttributes);
ZEMA_DEFINE_TYPE(PAnimationNetworkInstanceMorphTarget, "ANIMATIONNETWORKINSTANCEMORPHTARGET",
                 PObject::createInBlock<PAnimationNetworkInstanceMorphTarget>, PAnimationNetworkInstance);

// ---- rename tables --------------------------------------------------------------------------------

PAnimationRenameTable::~PAnimationRenameTable()
{
    // The pairs point into buffer, so their texts are not freed one by one.
    alignedFree(buffer);
    alignedFree(pairs);
}

const char* PAnimationRenameTable::find(const char* text, size_t length) const
{
    // The text is a slice of a longer name, so the lengths are compared as well: strncmp alone
    // over 3 characters would let "Arm" match an entry "ArmLeft". The first matching pair wins.
    for (uint32_t i = 0; i < pairCount; ++i)
        if (std::strlen(pairs[i].from) == length && std::strncmp(pairs[i].from, text, length) == 0)
            return pairs[i].to;
    return nullptr;
}

// ---- the instance ---------------------------------------------------------------------------------

PAnimationNetworkInstance::~PAnimationNetworkInstance()
{
    // The base version is called by its qualified name because this destructor has just cleared
    // the target link itself. Links held by a derived class must be cleared in that class's
    // destructor, since its members no longer exist here.
    PLinkProxy<PAnimationTargetBlenderController> proxy(&m_target);
    PLinkProxyBase::clearLink(this, proxy);
    PObject::releaseLinkRequests();
    freeEvaluationData();
    alignedFree(m_records);
    alignedFree(m_bindings);
    delete m_renameTable;
}

void PAnimationNetworkInstance::freeEvaluationData()
{
    // The plan holds a copy of the m_state pointer, so both go together. Pointers are set to null
    // and counts to zero, which makes a second call harmless. Records and bindings are kept, as
    // they do not belong to evaluation memory.
    alignedFree(m_state);
    m_state = nullptr;
    m_stateSize = 0;
    if (m_plan) {
        alignedFree(m_plan->entries);
        alignedFree(m_plan);
        m_plan = nullptr;
    }
    alignedFree(m_slots);
    m_slots = nullptr;
    m_builtSlotCount = 0;
    alignedFree(m_parameters);
    m_parameters = nullptr;
    alignedFree(m_kernels);
    m_kernels = nullptr;
    m_begun = false;
}

PResult PAnimationNetworkInstance::releaseLinkRequests()
{
    PLinkProxy<PAnimationTargetBlenderController> proxy(&m_target);
    PLinkProxyBase::clearLink(this, proxy);
    return PObject::releaseLinkRequests();
}

PResult PAnimationNetworkInstance::setTarget(PAnimationTargetBlenderController* target, PLinkHandler* handler)
{
    PLinkProxy<PAnimationTargetBlenderController> proxy(&m_target);
    // A null handler is allowed and means the default resolver. This only sets the link; the plan
    // is not rebuilt here.
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, target, proxy);
}

void PAnimationNetworkInstance::setRenameTable(PAnimationRenameTable* table)
{
    // The instance owns its table. Without this test, setting the current table again would delete
    // it and then keep the dangling pointer. Null simply drops the table.
    if (table == m_renameTable)
        return;
    delete m_renameTable;
    m_renameTable = table;
}

void PAnimationNetworkInstance::reservedHook(void*, void*, void*) {}

PResult PAnimationNetworkInstance::resolveTarget(const char*, PAnimationTargetBinding*)
{
    // A derived class has to supply the lookup. With this one, the base bindTargets leaves each
    // binding empty but still succeeds.
    return P_ERR_NOT_SUPPORTED;
}

PResult PAnimationNetworkInstance::bindTargets(const char* const* names, PAnimationTargetBinding* bindings,
                                               uint32_t count)
{
    if (!names || !bindings)
        return P_ERR_NULL_POINTER;
    for (uint32_t i = 0; i < count; ++i)
        bindings[i] = PAnimationTargetBinding{nullptr, 0};
    // A name that is not found is no error for the whole call. The binding is cleared again
    // because resolveTarget may have filled part of it before failing.
    for (uint32_t i = 0; i < count; ++i)
        if (resolveTarget(names[i], &bindings[i]) != P_OK)
            bindings[i] = PAnimationTargetBinding{nullptr, 0};
    return P_OK;
}

PResult PAnimationNetworkInstance::onLinksResolved()
{
    if (m_target) {
        PAnimationSet* set = m_target->getAnimationSet();
        // build() sizes the slot arrays by targetEntryCount, so a set that has no entries yet is
        // prepared first. A set that already has entries is not prepared again.
        if (set && set->targetEntryCount() == 0) {
            const PResult result = set->prepare();
            if (result != P_OK)
                return result;
        }
    }
    return build();
}

PResult PAnimationNetworkInstance::setRecordCount(uint32_t count)
{
    // The new array is allocated before the old one is freed, so running out of memory leaves the
    // old records in place. On success the evaluation data is dropped as well, since the plan and
    // state offsets were derived from the old records.
    PAnimationDataSourceRecord* records = nullptr;
    if (count) {
        records = static_cast<PAnimationDataSourceRecord*>(alignedMalloc16(sizeof(PAnimationDataSourceRecord) * count));
        if (!records)
            return P_ERR_OUT_OF_MEMORY;
        std::memset(records, 0, sizeof(PAnimationDataSourceRecord) * count);
    }
    alignedFree(m_records);
    m_records = records;
    m_recordCount = count;
    freeEvaluationData();
    return P_OK;
}

PResult PAnimationNetworkInstance::build()
{
    // Not an error: an instance without a target or a set has nothing to build, and
    // beginEvaluation will answer that it is not initialized.
    if (!m_target || !m_target->getAnimationSet())
        return P_OK;
    PAnimationSet* set = m_target->getAnimationSet();
    PResult result = P_OK;
    if (PAnimationDataSource* root = m_target->getDataSource()) {
        // The first walk only sizes the arrays. A source shared by two consumers is counted twice
        // but stored once, so two places are allocated, one is filled, and the counts are cut back
        // to the fill values after the second walk.
        PAnimationHierarchyCountNodes counter;
        root->visit(&counter, nullptr);
        m_timeControllers.assign(counter.timeControllerCount, nullptr);
        if ((result = setRecordCount(counter.dataSourceCount)) != P_OK)
            return result;
        PAnimationHierarchyPopulateArrays populate(m_timeControllers.data(), counter.timeControllerCount, m_records,
                                                   m_recordCount);
        root->visit(&populate, nullptr);
        m_timeControllers.resize(populate.timeControllerFill);
        m_recordCount = populate.dataSourceFill;
        // Every source must evaluate into slot arrays of the target's set: the buffers are sized by it.
        for (uint32_t i = 0; i < m_recordCount; ++i)
            if (m_records[i].dataSource->getAnimationSet() != set)
                return P_ERR_INVALID_ARGUMENT;
        // Has to run before state offsets are given out: it replaces the record array with a new
        // zeroed one and may drop records, so offsets set earlier would be lost.
        if ((result = schedule()) != P_OK)
            return result;
        uint32_t size = 0;
        // Each source's state starts on a multiple of 16. With sizes 20 and 8 the offsets are 0
        // and 32: 20 + 15 rounds down to 32, then 32 + 8 + 15 rounds down to 48, the total size.
        for (uint32_t i = 0; i < m_recordCount; ++i) {
            m_records[i].stateOffset = size;
            size = (size + m_records[i].dataSource->getInstanceDataSize() + 15u) & ~15u;
        }
        m_stateSize = size;
        if (size) {
            m_state = static_cast<uint8_t*>(alignedMalloc(size, 128));
            if (!m_state)
                return P_ERR_OUT_OF_MEMORY;
            // Each source starts with zeroed instance state after a rebuild.
            std::memset(m_state, 0, size);
        }
    } else {
        m_timeControllers.clear();
        if ((result = setRecordCount(0)) != P_OK)
            return result;
        m_bufferCount = 0;
    }
    // Names are bound again only when the set is a different object from the one bound last.
    // Rebuilding for the same set keeps the existing bindings, whatever has changed in the graph.
    if (set != m_boundSet) {
        const uint32_t count = set->targetCount();
        auto* bindings = count ? static_cast<PAnimationTargetBinding*>(alignedMalloc16(sizeof(PAnimationTargetBinding) * count))
                               : nullptr;
        if (count && !bindings)
            return P_ERR_OUT_OF_MEMORY;
        if (count)
            std::memset(bindings, 0, sizeof(PAnimationTargetBinding) * count);
        alignedFree(m_bindings);
        m_bindings = bindings;
        m_bindingCount = count;
        m_boundSet = set;
        if (count && (result = bindTargets(set->targetNames(), m_bindings, count)) != P_OK)
            return result;
    }
    // Entries over all buffers together: 40 target entries and 3 buffers give 120.
    m_slotEntryCount = set->targetEntryCount() * m_bufferCount;
    return writePlan();
}

PResult PAnimationNetworkInstance::schedule()
{
    const uint32_t n = m_recordCount;
    m_bufferCount = 0;
    if (n == 0)
        return P_OK;
    auto recordOf = [this](const PAnimationHierarchyNode* source) -> int32_t {
        for (uint32_t r = 0; r < m_recordCount; ++r)
            if (m_records[r].dataSource == source)
                return static_cast<int32_t>(r);
        return -1;
    };
    // Which record each slot-array input of a record reads (-1 for other inputs).
    auto inputRecord = [&](PAnimationDataSource* source, uint32_t input) -> int32_t {
        if (source->getInputType(input) != PORT_SLOT_ARRAY)
            return -1;
        PAnimationHierarchyNode* node = source->getInput(input);
        if (!node || !node->isA(&PAnimationDataSource::s_typeRecord))
            return -1;
        return recordOf(node);
    };
    PNetworkProcessList list;
    if (!list.create(n))
        return P_ERR_OUT_OF_MEMORY;
    // Process b stands for record b and has a single output, so an input can be named by the
    // producer's record index and output 0. Inputs that read no recorded source are left out here,
    // because they put no demand on the order.
    for (uint32_t b = 0; b < n; ++b) {
        PAnimationDataSource* source = m_records[b].dataSource;
        PNetworkProcessList::InputReference inputs[PAnimationDataSourceRecord::MAX_INPUTS];
        uint32_t count = 0;
        const uint32_t graphInputs = std::min(source->getInputCount(), PAnimationDataSourceRecord::MAX_INPUTS);
        for (uint32_t i = 0; i < graphInputs; ++i) {
            const int32_t r = inputRecord(source, i);
            if (r >= 0)
                inputs[count++] = PNetworkProcessList::InputReference{r, 0};
        }
        list.define(b, source->getName(), inputs, count, nullptr, 1);
    }
    list.schedule(false);

    uint32_t scheduled = 0;
    int32_t highest = -1;
    // Positions run without gaps from 0, so the first one without a process ends the count. The
    // highest buffer number met on the way gives the buffer count: numbers 0 to 2 mean 3 buffers.
    while (scheduled < n && list.findByPosition(static_cast<int32_t>(scheduled)) >= 0) {
        highest = std::max(highest, list.getOutputBuffer(static_cast<int32_t>(scheduled), 0));
        ++scheduled;
    }
    // Sources caught in a loop of inputs are never scheduled; they are left out.
    if (scheduled == 0 || highest < 0) {
        m_recordCount = 0;
        return P_OK;
    }
    m_bufferCount = static_cast<uint32_t>(highest) + 1;
    const int32_t last = list.getOutputBuffer(static_cast<int32_t>(scheduled) - 1, 0);
    // Swaps buffer 0 with the one the last scheduled source writes, so that the final result
    // always lands at the start of m_slots, where applyToTargets expects it. With last equal to 2,
    // 0 becomes 2, 2 becomes 0 and 1 stays. Being a plain swap, it keeps distinct buffers
    // distinct, but it must be applied to inputs and outputs alike.
    auto renumber = [last](int32_t buffer) { return buffer == 0 ? last : buffer == last ? 0 : buffer; };

    // A second array is needed because the loop below still reads m_records, both directly and
    // through inputRecord, while it writes in another order. The old array may be freed only after
    // the loop.
    auto* records = static_cast<PAnimationDataSourceRecord*>(alignedMalloc16(sizeof(PAnimationDataSourceRecord) * scheduled));
    if (!records)
        return P_ERR_OUT_OF_MEMORY;
    std::memset(records, 0, sizeof(PAnimationDataSourceRecord) * scheduled);
    for (uint32_t position = 0; position < scheduled; ++position) {
        const int32_t process = list.findByPosition(static_cast<int32_t>(position));
        PAnimationDataSource* source = m_records[process].dataSource;
        // Records are stored in reverse of the schedule, so the source that runs last comes first.
        // writePlan turns the order round again.
        PAnimationDataSourceRecord& out = records[scheduled - 1 - position];
        out.dataSource = source;
        out.outputBuffer = renumber(list.getOutputBuffer(static_cast<int32_t>(position), 0));
        // One buffer per graph input, so that a blender's weights stay with their inputs.
        out.inputCount = std::min(source->getInputCount(), PAnimationDataSourceRecord::MAX_INPUTS);
        for (uint32_t i = 0; i < out.inputCount; ++i) {
            const int32_t r = inputRecord(source, i);
            const PNetworkProcess* reads = r >= 0 ? list.process(static_cast<uint32_t>(r)) : nullptr;
            // An input gets -1 when it carries no slot array, has no record, or its source was not
            // scheduled. Only a scheduled source has an output buffer worth reading.
            out.inputBuffers[i] = reads && reads->position >= 0 ? renumber(reads->outputs[0].buffer) : -1;
        }
    }
    alignedFree(m_records);
    m_records = records;
    m_recordCount = scheduled;
    return P_OK;
}

PResult PAnimationNetworkInstance::writePlan()
{
    const uint32_t n = m_recordCount;
    const uint32_t slots = m_target->getAnimationSet()->targetEntryCount();
    auto* plan = static_cast<PAnimationNetworkPlan*>(alignedMalloc16(sizeof(PAnimationNetworkPlan)));
    if (!plan)
        return P_ERR_OUT_OF_MEMORY;
    std::memset(plan, 0, sizeof *plan);
    if (n) {
        plan->entries = static_cast<PAnimationNetworkPlanEntry*>(alignedMalloc16(sizeof(PAnimationNetworkPlanEntry) * n));
        if (!plan->entries) {
            alignedFree(plan);
            return P_ERR_OUT_OF_MEMORY;
        }
        std::memset(plan->entries, 0, sizeof(PAnimationNetworkPlanEntry) * n);
    }
    plan->marker = -1;
    // Borrowed from the instance, which frees it in freeEvaluationData together with the plan.
    plan->stateBlock = m_state;
    plan->stateSize = m_stateSize;
    plan->slotArrayBytes = static_cast<uint32_t>(sizeof(PAnimationSlot)) * slots;
    plan->slotCount = slots;
    plan->bufferCount = m_bufferCount;
    plan->entryCount = n;
    for (uint32_t k = 0; k < n; ++k) {
        // Undoes the reversal made by schedule(), so entries are in execution order: with 3
        // records, entry 0 is record 2 and entry 2 is record 0.
        const PAnimationDataSourceRecord& record = m_records[n - 1 - k];
        PAnimationNetworkPlanEntry& entry = plan->entries[k];
        entry.inputCount = record.inputCount;
        std::memcpy(entry.inputBuffers, record.inputBuffers, sizeof entry.inputBuffers);
        entry.outputBuffer = record.outputBuffer;
        entry.stateOffset = record.stateOffset;
        entry.dataSource = record.dataSource;
    }
    // The old plan is freed only now that the new one is complete, so the early returns above
    // leave m_plan as it was.
    if (m_plan) {
        alignedFree(m_plan->entries);
        alignedFree(m_plan);
    }
    m_plan = plan;

    // Evaluation memory, so that kernels take none.
    alignedFree(m_slots);
    alignedFree(m_parameters);
    alignedFree(m_kernels);
    m_slots = nullptr;
    m_parameters = nullptr;
    m_kernels = nullptr;
    // Kept so that beginEvaluation can notice when the set's entry count no longer matches the
    // memory allocated here.
    m_builtSlotCount = slots;
    m_begun = false;
    // Without sources or target entries m_slots stays null, which beginEvaluation takes to mean
    // that there is nothing to evaluate.
    if (n && slots) {
        // The buffers lie end to end. With 40 slots each and 3 buffers this holds 120 slots, and
        // buffer 2 starts at slot 80.
        m_slots = static_cast<PAnimationSlot*>(alignedMalloc16(sizeof(PAnimationSlot) * slots * m_bufferCount));
        m_parameters = static_cast<void**>(alignedMalloc16(sizeof(void*) * n));
        m_kernels = static_cast<PAnimationKernel*>(alignedMalloc16(sizeof(PAnimationKernel) * n));
        if (!m_slots || !m_parameters || !m_kernels)
            return P_ERR_OUT_OF_MEMORY;
        std::memset(static_cast<void*>(m_slots), 0, sizeof(PAnimationSlot) * slots * m_bufferCount);
    }
    return P_OK;
}

// ---- evaluation -----------------------------------------------------------------------------------

PResult PAnimationNetworkInstance::beginEvaluation(PAnimationEventListener* listener)
{
    // Cleared before the checks, so that after a failed start the later stages do nothing instead
    // of working with parameters from an earlier evaluation.
    m_begun = false;
    if (!m_target || !m_plan)
        return P_ERR_NOT_INITIALIZED;
    const PAnimationSet* set = m_target->getAnimationSet();
    // The slot memory and bindings belong to one set with one entry count. If the target's set was
    // replaced or its count changed since build(), the sizes no longer agree and the instance has
    // to be built again.
    if (!set || set != m_boundSet || set->targetEntryCount() != m_builtSlotCount)
        return P_ERR_NOT_INITIALIZED;
    if (!m_slots)
        return P_OK;   // nothing to evaluate
    for (uint32_t k = 0; k < m_plan->entryCount; ++k) {
        const PAnimationNetworkPlanEntry& entry = m_plan->entries[k];
        PAnimationDataSource* source = entry.dataSource;
        uint32_t size = 0;
        // This kind of source builds its parameters from the instance itself. It gets neither the
        // listener nor its part of the state block here.
        if (source->isA(&PAnimationSpuTargetBlenderController::s_typeRecord))
            m_parameters[k] = static_cast<PAnimationSpuTargetBlenderController*>(source)->createParametersFor(this, &size);
        else
            m_parameters[k] = source->createParameters(listener, &size, m_state ? m_state + entry.stateOffset : nullptr);
        // Parameters and kernels are stored by plan index, so runKernels can go through the three
        // arrays side by side without asking the sources anything.
        m_kernels[k] = source->getKernel();
    }
    m_begun = true;
    return P_OK;
}

void PAnimationNetworkInstance::runKernels()
{
    // Covers both a failed start and an instance with nothing to evaluate, so callers may call
    // this without checking further.
    if (!m_begun)
        return;
    const uint32_t n = m_builtSlotCount;
    const PAnimationRunContext context{m_boundSet->targetEntries(), n};
    PAnimationSlot* inputs[PAnimationDataSourceRecord::MAX_INPUTS];
    for (uint32_t k = 0; k < m_plan->entryCount; ++k) {
        const PAnimationNetworkPlanEntry& entry = m_plan->entries[k];
        if (entry.outputBuffer < 0 || static_cast<uint32_t>(entry.outputBuffer) >= m_bufferCount)
            continue;
        PAnimationSlot* output = m_slots + static_cast<size_t>(entry.outputBuffer) * n;
        // A source's output starts empty each time: slots it does not write carry nothing.
        std::memset(static_cast<void*>(output), 0, sizeof(PAnimationSlot) * n);
        for (uint32_t i = 0; i < entry.inputCount; ++i) {
            const int32_t b = entry.inputBuffers[i];
            // An unused input becomes null but keeps its index, so the kernel can still match
            // inputs to values it holds by index. The array of 32 is large enough because
            // schedule() limits inputCount to MAX_INPUTS.
            inputs[i] = b >= 0 && static_cast<uint32_t>(b) < m_bufferCount ? m_slots + static_cast<size_t>(b) * n : nullptr;
        }
        // A source without a kernel leaves its output zeroed, and its consumers then read empty
        // slots.
        if (m_kernels[k])
            m_kernels[k](output, inputs, entry.inputCount, m_parameters[k], m_state ? m_state + entry.stateOffset : nullptr,
                         &context);
    }
}

PResult PAnimationNetworkInstance::applyToTargets()
{
    if (!m_begun)
        return P_OK;
    // Each successful start allows one blend; a second call without a new beginEvaluation does
    // nothing and returns P_OK.
    m_begun = false;
    // m_slots is also the address of buffer 0, which holds the output of the last scheduled
    // source.
    return m_target->blend(this, m_slots);
}

PResult PAnimationNetworkInstance::evaluate(PAnimationEventListener* listener)
{
    // Runs the three stages in turn on the calling thread. The runner calls the same stages itself
    // so that kernels of several instances can overlap.
    const PResult result = beginEvaluation(listener);
    if (result != P_OK)
        return result;
    runKernels();
    return applyToTargets();
}

const PAnimationSlot* PAnimationNetworkInstance::slotBuffer(uint32_t buffer) const
{
    return m_slots && buffer < m_bufferCount ? m_slots + static_cast<size_t>(buffer) * m_builtSlotCount : nullptr;
}

// ---- files and clones -----------------------------------------------------------------------------

PResult PAnimationNetworkInstance::readRenameTable(PParser* parser)
{
    int32_t size = 0, count = 0;
    // The signs are checked before the casts to unsigned, which would turn a negative number into
    // a huge one. A rename needs at least two terminators, so count can be at most half of size;
    // this also bounds the pair allocation. The size must fit both the fixed limit and what is
    // left in the element before memory is taken.
    if (!parser->getAttribute(Attr::ANIMCLONERENAME_stringBufferSize, &size) ||
        !parser->getAttribute(Attr::ANIMCLONERENAME_renameCount, &count) || size < 0 || count < 0 ||
        static_cast<uint32_t>(size) > P_MAX_ANIMATION_RENAME_BYTES || static_cast<uint32_t>(count) > static_cast<uint32_t>(size) / 2 ||
        !elementCanHold(parser, static_cast<uint64_t>(size), 1))
        return P_ERR_CORRUPT_DATA;
    auto* table = new (std::nothrow) PAnimationRenameTable;
    if (!table)
        return P_ERR_OUT_OF_MEMORY;
    table->bufferSize = static_cast<uint32_t>(size);
    table->buffer = static_cast<char*>(alignedMalloc16(static_cast<size_t>(size) + 1));
    // At least one pair is requested, so a null result means failure even when count is 0.
    table->pairs = static_cast<PAnimationRenameTable::Pair*>(alignedMalloc16(sizeof(PAnimationRenameTable::Pair) * (count ? count : 1)));
    if (!table->buffer || !table->pairs) {
        delete table;
        return P_ERR_OUT_OF_MEMORY;
    }
    table->buffer[size] = '\0';
    PResult result = size ? parser->readData(findTypeInfoById(P_TYPE_UCHAR), table->buffer, static_cast<uint32_t>(size)) : P_OK;
    // Every text must end inside the buffer.
    uint32_t at = 0;
    // The texts lie one after another as from, to, from, to. For the 8 bytes "Arm", 0, "Leg", 0,
    // the first search ends at 3 and moves at to 4, the second ends at 7 and moves it to 8.
    // Another text would then start at size and count as corrupt. The break leaves only the inner
    // loop; the test of result ends the outer one.
    for (int32_t i = 0; i < count && result == P_OK; ++i) {
        const char* texts[2];
        for (const char*& text : texts) {
            const void* end = at < static_cast<uint32_t>(size) ? std::memchr(table->buffer + at, '\0', size - at) : nullptr;
            if (!end) {
                result = P_ERR_CORRUPT_DATA;
                break;
            }
            text = table->buffer + at;
            at = static_cast<uint32_t>(static_cast<const char*>(end) - table->buffer) + 1;
        }
        // Added only once both texts are found, so pairCount covers complete pairs at any moment.
        if (result == P_OK)
            table->pairs[table->pairCount++] = PAnimationRenameTable::Pair{texts[0], texts[1]};
    }
    if (result != P_OK) {
        delete table;
        return result;
    }
    parser->skipPastElement();
    // Hands over ownership and deletes any table set before. The failure paths above delete the
    // new table themselves and leave the old one in use.
    setRenameTable(table);
    return P_OK;
}

PResult PAnimationNetworkInstance::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const char* target = nullptr;
    if (!parser->readStringAttribute(Attr::ANIMATIONNETWORKINSTANCE_target, &target) || !target)
        return P_ERR_CORRUPT_DATA;
    PLinkProxy<PAnimationTargetBlenderController> proxy(&m_target);
    // The file gives the target by name, so nothing is built here; that waits for onLinksResolved.
    PResult result = PLinkProxyBase::setLinkReference(this, target, proxy);
    if (result == P_OK)
        result = PObject::read(parser);
    // The rename table is optional and comes directly after the data read by PObject::read, so the
    // parser's current element tells whether there is one.
    if (result == P_OK && parser->currentElement() == &Element::ANIMCLONERENAME)
        result = readRenameTable(parser);
    return result;
}

PAnimationRenameTable* PAnimationNetworkInstance::buildRenameTable() const
{
    if (!m_boundSet)
        return nullptr;
    struct Rename {
        std::string from, to;
    };
    std::vector<Rename> renames;
    // Looks for "#" targets bound to an object whose name differs from the one in the target. For
    // example, "#Lamp#0" bound to an object named "Lamp_2" yields the rename from "Lamp" to
    // "Lamp_2". Reading it back lets resolveDatabaseTarget find the same object again.
    for (uint32_t i = 0; i < m_bindingCount && i < m_boundSet->targetCount(); ++i) {
        const char* name = m_boundSet->getTargetName(i);
        const PObject* object = m_bindings[i].object;
        if (!name || name[0] != '#' || !object)
            continue;
        size_t length = 0;
        const char* objectName = objectNameOf(name, &length);
        // An "attr:" target is bound to the object's attribute list, whose name says nothing
        // about the object's.
        const char* rest = objectName[length] == '#' ? objectName + length + 1 : nullptr;
        if (rest && std::strncmp(rest, "attr:", 5) == 0)
            continue;
        const std::string from(objectName, length);
        if (from == object->getName())
            continue;
        // Several targets may refer to one object, such as "#Lamp#0" and "#Lamp#1", so each old
        // name is entered once and the first binding found decides.
        if (std::none_of(renames.begin(), renames.end(), [&](const Rename& r) { return r.from == from; }))
            renames.push_back(Rename{from, object->getName()});
    }
    if (renames.empty())
        return nullptr;
    // Sorting by old name makes the written table independent of the order of the targets.
    std::sort(renames.begin(), renames.end(), [](const Rename& a, const Rename& b) { return a.from < b.from; });
    auto* table = new (std::nothrow) PAnimationRenameTable;
    if (!table)
        return nullptr;
    size_t bytes = 0;
    // Two more for the terminators: "Lamp" and "Lamp_2" take 4 + 6 + 2 = 12 bytes. The extra byte
    // allocated below is not part of bufferSize and is not written to the file.
    for (const Rename& r : renames)
        bytes += r.from.size() + r.to.size() + 2;
    table->buffer = static_cast<char*>(alignedMalloc16(bytes + 1));
    table->pairs = static_cast<PAnimationRenameTable::Pair*>(alignedMalloc16(sizeof(PAnimationRenameTable::Pair) * renames.size()));
    if (!table->buffer || !table->pairs) {
        delete table;
        return nullptr;
    }
    size_t at = 0;
    for (const Rename& r : renames) {
        const char* from = table->buffer + at;
        std::memcpy(table->buffer + at, r.from.c_str(), r.from.size() + 1);
        at += r.from.size() + 1;
        const char* to = table->buffer + at;
        std::memcpy(table->buffer + at, r.to.c_str(), r.to.size() + 1);
        at += r.to.size() + 1;
        table->pairs[table->pairCount++] = PAnimationRenameTable::Pair{from, to};
    }
    table->bufferSize = static_cast<uint32_t>(bytes);
    return table;
}

PResult PAnimationNetworkInstance::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PConstLinkProxy<PAnimationTargetBlenderController> target(&m_target);
    PResult result = parser->writeLinkAttribute(Attr::ANIMATIONNETWORKINSTANCE_target, P_ATTR_LINK, &target);
    if (result == P_OK)
        result = PObject::write(parser);
    if (result != P_OK)
        return result;
    PAnimationRenameTable* table = buildRenameTable();
    // With no table there is no rename element at all, which read() accepts.
    if (!table)
        return P_OK;
    const int32_t size = static_cast<int32_t>(table->bufferSize);
    const int32_t count = static_cast<int32_t>(table->pairCount);
    // The two counts and the data mirror what readRenameTable expects. Each step is skipped after
    // a failure, yet control still reaches the delete below.
    result = parser->beginElement(&Element::ANIMCLONERENAME);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::ANIMCLONERENAME_stringBufferSize, P_ATTR_INT, &size);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::ANIMCLONERENAME_renameCount, P_ATTR_INT, &count);
    if (result == P_OK)
        result = parser->writeData(findTypeInfoById(P_TYPE_UCHAR), table->buffer, table->bufferSize);
    if (result == P_OK)
        result = parser->endElement(&Element::ANIMCLONERENAME);
    delete table;
    return result;
}

PResult PAnimationNetworkInstance::cloneInto(PObject* target, PLinkHandler* handler)
{
    // The target must be of this class, as the cast is not checked, and handler must not be null
    // when there is a link to pass on. Records, plan and slots are not copied here; build() makes
    // them for each instance.
    PResult result = PObject::cloneInto(target, handler);
    auto* clone = static_cast<PAnimationNetworkInstance*>(target);
    if (result == P_OK && m_target) {
        PLinkProxy<PAnimationTargetBlenderController> proxy(&clone->m_target);
        result = handler->handleLink(clone, m_target, proxy);
    }
    return result;
}

// ---- simple hierarchy -----------------------------------------------------------------------------

PAnimationNetworkInstanceSimpleHierarchy::~PAnimationNetworkInstanceSimpleHierarchy()
{
    // Done here and not left to the base destructor, because m_root no longer exists by the time
    // that one runs.
    PLinkProxy<PNode> proxy(&m_root);
    PLinkProxyBase::clearLink(this, proxy);
}

PResult PAnimationNetworkInstanceSimpleHierarchy::releaseLinkRequests()
{
    PLinkProxy<PNode> proxy(&m_root);
    PLinkProxyBase::clearLink(this, proxy);
    return PAnimationNetworkInstance::releaseLinkRequests();
}

PResult PAnimationNetworkInstanceSimpleHierarchy::setRoot(PNode* root, PLinkHandler* handler)
{
    PLinkProxy<PNode> proxy(&m_root);
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, root, proxy);
}

PResult PAnimationNetworkInstanceSimpleHierarchy::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    const char* root = nullptr;
    if (!parser->readStringAttribute(Attr::ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY_rootOfTarget, &root) || !root)
        return P_ERR_CORRUPT_DATA;
    PLinkProxy<PNode> proxy(&m_root);
    // The root is handled before the base reads its part, in the same order as write().
    const PResult result = PLinkProxyBase::setLinkReference(this, root, proxy);
    return result == P_OK ? PAnimationNetworkInstance::read(parser) : result;
}

PResult PAnimationNetworkInstanceSimpleHierarchy::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PConstLinkProxy<PNode> root(&m_root);
    const PResult result = parser->writeLinkAttribute(Attr::ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY_rootOfTarget,
                                                      P_ATTR_LINK, &root);
    return result == P_OK ? PAnimationNetworkInstance::write(parser) : result;
}

PResult PAnimationNetworkInstanceSimpleHierarchy::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PAnimationNetworkInstance::cloneInto(target, handler);
    auto* clone = static_cast<PAnimationNetworkInstanceSimpleHierarchy*>(target);
    if (result == P_OK && m_root) {
        PLinkProxy<PNode> proxy(&clone->m_root);
        result = handler->handleLink(clone, m_root, proxy);
    }
    return result;
}

PNode* PAnimationNetworkInstanceSimpleHierarchy::findNodeByNickname(const char* name) const
{
    if (!name || name[0] == '#' || !m_root)
        return nullptr;
    // Only the text before a "#" is compared, so "Hand#1" looks for the nickname "Hand". Names
    // that begin with "#" refer to database objects and were refused above.
    const char* hash = std::strchr(name, '#');
    const size_t length = hash ? static_cast<size_t>(hash - name) : std::strlen(name);
    // Children come before later siblings, so of several nodes with the same nickname the first in
    // that order is returned.
    for (PNode* node = m_root; node; node = nextInTree(node, m_root)) {
        const char* nickname = node->getNickname();
        if (nickname && std::strlen(nickname) == length && std::strncmp(nickname, name, length) == 0)
            return node;
    }
    return nullptr;
}

PResult PAnimationNetworkInstanceSimpleHierarchy::resolveDatabaseTarget(PDatabase* database, const char* name,
                                                                        PAnimationTargetBinding* binding)
{
    if (!name || !binding || name[0] != '#')
        return P_ERR_NULL_POINTER;
    size_t length = 0;
    const char* objectName = objectNameOf(name, &length);
    const char* rest = objectName[length] == '#' ? objectName + length + 1 : nullptr;
    std::string lookup(objectName, length);
    // The name from the target is replaced before the lookup when the table has an entry for it,
    // and used as it stands otherwise.
    if (m_renameTable)
        if (const char* renamed = m_renameTable->find(objectName, length))
            lookup = renamed;
    binding->object = database ? database->findObject(lookup.c_str()) : nullptr;
    binding->word = 0;
    // The second part decides what word holds. "#Lamp#2" binds the object Lamp with word 2. With
    // "#Lamp#attr:" and a semantic name, word holds the semantic's pointer and object becomes the
    // attribute list of Lamp, or null if it has none.
    if (rest) {
        if (std::strncmp(rest, "attr:", 5) == 0) {
            binding->word = reinterpret_cast<uintptr_t>(findSemantic(rest + 5));
            binding->object = binding->object ? binding->object->findUserData(&PUserAttributeList::s_typeRecord) : nullptr;
        } else {
            binding->word = static_cast<uintptr_t>(parseIndex(rest));
        }
    }
    // Success here does not mean that an object was found; callers have to look at
    // binding->object.
    return P_OK;
}

PResult PAnimationNetworkInstanceSimpleHierarchy::resolveTarget(const char* name, PAnimationTargetBinding* binding)
{
    if (!name || !binding)
        return P_ERR_NULL_POINTER;
    if (name[0] == '#')
        resolveDatabaseTarget(getDatabase(), name, binding);
    else if (m_root)
        binding->object = findNodeByNickname(name);
    // A nickname without a root set leaves the object as it came in, and the result is judged by
    // it, so the binding must be cleared before the call.
    return binding->object ? P_OK : P_ERR_NOT_FOUND;
}

PResult PAnimationNetworkInstanceSimpleHierarchy::bindTargets(const char* const* names, PAnimationTargetBinding* bindings,
                                                              uint32_t count)
{
    // The root is required even if all names begin with "#". This check comes first, so the
    // bindings are then left untouched.
    if (!m_root)
        return P_ERR_NOT_INITIALIZED;
    if (!names || !bindings)
        return P_ERR_NULL_POINTER;
    // Nicknames are collected first so that one walk of the tree can serve them all, where
    // findNodeByNickname would walk once per name. The text points into the caller's names and is
    // not terminated at length.
    struct Key {
        uint32_t hash;
        size_t length;
        const char* text;
        uint32_t index;
    };
    std::vector<Key> keys;
    for (uint32_t i = 0; i < count; ++i) {
        bindings[i] = PAnimationTargetBinding{nullptr, 0};
        const char* name = names[i];
        if (!name || name[0] == '#')
            continue;
        const char* hash = std::strchr(name, '#');
        const size_t length = hash ? static_cast<size_t>(hash - name) : std::strlen(name);
        const Key key{hashName(name, P_NAME_HASH_SEED, length), length, name, i};
        const bool known = std::any_of(keys.begin(), keys.end(), [&](const Key& k) {
            // Equal hashes can come from different names, so the text is compared too; the hash
            // and length only reject most mismatches cheaply.
            return k.hash == key.hash && k.length == key.length && std::strncmp(k.text, key.text, length) == 0;
        });
        if (!known)
            keys.push_back(key);
    }
    // The tree is not walked at all when only database targets were given.
    if (!keys.empty())
        for (PNode* node = m_root; node; node = nextInTree(node, m_root)) {
            const char* nickname = node->getNickname();
            if (!nickname || !nickname[0])
                continue;
            const size_t length = std::strlen(nickname);
            const uint32_t hash = hashName(nickname, P_NAME_HASH_SEED, length);
            // A key whose binding already has an object is passed over, so the first node in tree
            // order wins, as in findNodeByNickname.
            for (const Key& key : keys)
                if (key.hash == hash && key.length == length && std::strncmp(key.text, nickname, length) == 0 &&
                    !bindings[key.index].object)
                    bindings[key.index].object = node;
        }
    // Done after the walk, because these names need only the database. The result is not checked:
    // a target that is not found keeps a null object, and the call as a whole still succeeds.
    for (uint32_t i = 0; i < count; ++i)
        if (names[i] && names[i][0] == '#' && !bindings[i].object)
            resolveDatabaseTarget(getDatabase(), names[i], &bindings[i]);
    return P_OK;
}

// ---- morph targets --------------------------------------------------------------------------------

PResult PAnimationNetworkInstanceMorphTarget::resolveTarget(const char* name, PAnimationTargetBinding* binding)
{
    if (!name || !binding)
        return P_ERR_NULL_POINTER;
    // The whole name is taken as an object name: there is no "#" syntax and no rename table here.
    // The instance must belong to a database.
    binding->object = getDatabase()->findObject(name);
    return binding->object ? P_OK : P_ERR_NOT_FOUND;
}

// ---- runner and jobs ------------------------------------------------------------------------------

PAnimationNetworkRunner::PAnimationNetworkRunner() : m_pool(s_jobPool) {}

void PAnimationNetworkRunner::Job::run(void*, uint32_t)
{
    instance->runKernels();
}

PResult PAnimationNetworkRunner::evaluate(PAnimationNetworkInstance* const* instances, uint32_t count,
                                          PAnimationEventListener* listener)
{
    PResult first = P_OK;
    // Remembers which instances started, so that one failure skips only that instance in the later
    // stages. The first error met is returned after the others have finished.
    std::vector<uint8_t> begun(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        // Parameters are created one instance after another on the calling thread, so the listener
        // is handed to the sources here and not from the pool's threads. An instance must not be
        // listed twice, as two jobs would then write the same slot buffers.
        const PResult result = instances[i] ? instances[i]->beginEvaluation(listener) : P_ERR_NULL_POINTER;
        begun[i] = result == P_OK;
        if (result != P_OK && first == P_OK)
            first = result;
    }
    // The pool was copied from s_jobPool when the runner was made. A runner made before
    // initAnimationJobs therefore keeps running kernels on the calling thread.
    if (m_pool) {
        // Sized before any job is added, because the pool is given pointers to the elements and
        // growing the vector later would move them.
        m_jobs.resize(count);
        PThreadPoolJob* last = nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            if (!begun[i])
                continue;
            m_jobs[i].instance = instances[i];
            if (m_pool->addJob(&m_jobs[i]) == P_OK)
                last = &m_jobs[i];
            else
                instances[i]->runKernels();   // the batch is full: this one runs here
        }
        // Null when no job was accepted, either because no instance started or because all of them
        // ran here; then there is nothing to wait for. Otherwise blending must not begin before
        // the wait returns, since it reads slots that the jobs write.
        if (last) {
            m_pool->start();
            m_pool->waitForJob(last);
        }
    } else {
        for (uint32_t i = 0; i < count; ++i)
            if (begun[i])
                instances[i]->runKernels();
    }
    // Targets are blended on the calling thread in the order of the array, so instances that write
    // to the same object do so in a fixed order.
    for (uint32_t i = 0; i < count; ++i) {
        if (!begun[i])
            continue;
        const PResult result = instances[i]->applyToTargets();
        if (result != P_OK && first == P_OK)
            first = result;
    }
    return first;
}

PResult initAnimationJobs()
{
    // Makes a repeated call start afresh instead of initializing a job list that is already in
    // use.
    terminateAnimationJobs();
    PThreadPoolQueued* pool = PThreadPoolQueued::getShared();
    // Working without a shared pool is allowed: s_jobPool stays null and runners evaluate on the
    // calling thread.
    if (!pool)
        return P_OK;
    s_jobList.initialize(12, 128, "ANIThreadPoolJobs");
    if (!s_jobList.grow(128)) {
        s_jobList.destroy();
        return P_ERR_OUT_OF_MEMORY;
    }
    s_jobListMade = true;
    // Set only after the list has grown, so a failure leaves neither the pool nor the list marked
    // as available.
    s_jobPool = pool;
    return P_OK;
}

void terminateAnimationJobs()
{
    // The shared pool is only forgotten, not shut down. The flag makes this callable at any time,
    // including before the first initialization and twice in a row.
    s_jobPool = nullptr;
    if (s_jobListMade) {
        s_jobList.destroy();
        s_jobListMade = false;
    }
}

PThreadPoolBase* animationJobPool()
{
    return s_jobPool;
}

void setAnimationSlotBuffer(PAnimationSlot* buffer, uint32_t entryCount)
{
    s_slotBuffer = buffer;
    s_slotBufferCount = entryCount;
    // A new buffer starts with both counters at zero, so values from the previous buffer do not
    // carry over.
    s_slotBufferCounters[0] = 0;
    s_slotBufferCounters[1] = 0;
}

PAnimationSlot* getAnimationSlotBuffer(uint32_t* entryCount)
{
    // The count is optional; callers that need only the pointer may pass null.
    if (entryCount)
        *entryCount = s_slotBufferCount;
    return s_slotBuffer;
}

} // namespace ZEMA
