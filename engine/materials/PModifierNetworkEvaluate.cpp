// Evaluation of a modifier-network instance: the job block of one evaluation (kernels, streams, local
// layout, batch) handed to the stream runner, the completion test, and what the vertex kernels'
// constants functions read of the instance and its node.
#include <cstring>

#include "engine/core/PMemory.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PKernelMorph.h"
#include "engine/renderdata/PKernelMorphWeights.h"
#include "engine/renderdata/PRenderDataSource.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "engine/renderdata/PRenderStream.h"
#include "engine/renderdata/PVertexKernelNode.h"
#include "engine/scene/PJointNode.h"
#include "engine/scene/PRenderNode.h"
#include "engine/scene/PSkeleton.h"
#include "engine/scene/PSkinNode.h"
#include "engine/scene/PTraversal.h"
#include "PModifierNetworkInstance.h"

namespace ZEMA {

namespace {

// Rounds up to a multiple of 16: 20 becomes 32, and 32 stays 32.
constexpr uint32_t align16(uint32_t value)
{
    return (value + 15u) & ~15u;
}
// Rounds up to a multiple of 128: 130 becomes 256.
constexpr uint32_t align128(uint32_t value)
{
    return (value + 127u) & ~127u;
}

// Small per-evaluation tables live on the stack; only unusually large networks use the heap.
class OffsetTable {
public:
    // Up to 128 entries need no allocation. The stack entries are left uninitialised, so the user
    // has to write every slot before reading it. False means that the heap allocation failed.
    bool reserve(uint32_t count)
    {
        if (count <= STACK)
            return true;
        return m_heap.resize(count) == P_OK;
    }
    // The heap array has elements only after a successful reserve of more than 128, so call
    // reserve first and take the pointer afterwards.
    uint32_t* data() { return m_heap.count() ? m_heap.data() : m_stack; }

private:
    static constexpr uint32_t STACK = 128;
    uint32_t m_stack[STACK];
    PNetworkArray<uint32_t> m_heap;
};

} // namespace

// Releases the job handle and the block, unless the evaluation is still running. In that case all
// members stay as they are, so a caller can't assume that m_jobBlock is null afterwards.
void PModifierNetworkInstance::freeJobBlock()
{
    // A result of -1 marks a running evaluation; any other value is its element count. The acquire
    // load makes what the worker wrote before publishing the result visible here.
    if (m_jobBlock && m_jobBlock->result.load(std::memory_order_acquire) == -1)
        return;   // a worker may still write it
    releaseModifierJob(m_poolJob);
    m_poolJob = nullptr;
    if (m_jobBlock)
        modifierJobHeap.free(m_jobBlock, m_jobBlockSize);
    // Pointer and size are reset together, since takeJobBlock compares the size whenever the
    // pointer is set.
    m_jobBlock = nullptr;
    m_jobBlockSize = 0;
}

// Starts one evaluation and does not wait for it. The method collects the previous result, fills a
// job block with kernels, streams and local offsets, and hands it to the stream runner, or leaves
// all this to evaluatePackets. True means the job was handed over or there was nothing to write;
// false means nothing was started.
bool PModifierNetworkInstance::evaluate(PCameraNode*, void* completion, void*)
{
    const auto* done = static_cast<const PModifierCompletion*>(completion);
    if (m_dynamicStreams.count() == 0 && m_passThroughStreams.count() == 0) {
        // With no output stream no job will run, so the completion value is stored right here;
        // otherwise whoever waits for it would never see it.
        if (done && done->target)
            done->target->store(done->value, std::memory_order_release);
        return true;
    }
    if (!m_drawing || !m_network || m_network->entryCount() == 0)
        return false;
    if (m_jobBlock) {
        const int32_t previous = m_jobBlock->result.load(std::memory_order_acquire);
        if (previous == -1)
            return false;   // the last evaluation has not finished
        // The counts have to be taken before the block is laid out again for the new evaluation.
        // The block itself is kept, so that takeJobBlock can reuse it.
        m_drawnElementCount = static_cast<uint32_t>(previous);
        m_drawnIndexCount = static_cast<uint32_t>(m_jobBlock->indexCount);
        releaseModifierJob(m_poolJob);
        m_poolJob = nullptr;
    }

    // The packet path branches off here, after the previous result was collected, and therefore
    // relies on no evaluation still running.
    if (m_packetEntryCount != 0)
        return evaluatePackets(done);

    const PModifierNetwork& network = *m_network;
    const uint32_t entries = network.entryCount();
    const uint32_t outputs = network.networkOutputCount();
    const uint32_t dynamics = m_dynamicStreams.count();
    const uint32_t passes = m_passThroughStreams.count();
    // One local offset for each entry input and one for each network output, matching the order in
    // which they are filled further down.
    const uint32_t localOffsetCount = network.totalInputCount() + outputs;
    const size_t bytes = PModifierJobBlock::bytesFor(entries, m_uniqueInputCount, dynamics + passes, localOffsetCount);
    // Returns directly instead of through fail, because there is no block yet whose result could
    // be set.
    if (!takeJobBlock(bytes))
        return false;
    PModifierJobBlock* block =
        PModifierJobBlock::layOut(m_jobBlock, entries, m_uniqueInputCount, dynamics + passes, localOffsetCount);
    const uint32_t count = m_elementCount;
    auto fail = [&] {
        // The result must differ from -1, or freeJobBlock would take the block for a running one
        // and keep it. Relaxed order is enough because the block has not been handed to the
        // runner.
        block->result.store(0, std::memory_order_relaxed);
        freeJobBlock();
        return false;
    };

    // Streams: every one tightly packed and long enough for the elements.
    for (uint32_t u = 0; u < m_uniqueInputCount; ++u) {
        const UniqueInput& unique = m_uniqueInputs[u];
        uint8_t* data = packedStreamData(unique.streamLink, unique.elementSize, count);
        if (!data)
            return fail();
        // The zero is a placeholder; the input's local offset is set once the batch size is known.
        block->inputs[u] = PModifierJobStream{data, 0, unique.elementSize};
    }
    // The output index stands in each stream's local offset until the layout is known.
    if (!fillOutputStreams(block, count))
        return fail();

    // Fixed part of the local layout: the entries' constants, the temporary buffer, the scratch.
    uint32_t local = P_MODIFIER_JOB_FIXED_ROOM;
    for (uint32_t e = 0; e < entries; ++e) {
        const PModifierType* modifier = network.getModifier(e);
        PModifierJobEntry& entry = block->entries[e];
        entry.kernel = modifier->streamFunction();
        entry.constants = m_entryStates[e].constants;
        // A modifier with a constants function cannot run without its constants; one without such
        // a function may have a null pointer here.
        if (modifier->constantsFunction() && !entry.constants)
            return fail();   // the kernels were not prepared for this pass
        local = align16(local);
        // Each entry's state starts on a multiple of 16. From an aligned start, states of 20 and 8
        // bytes lie at offsets 0 and 32.
        entry.stateOffset = local;
        entry.scratchPosition = network.entry(e).scratchOffset;
        entry.inputCount = modifier->inputCount();
        entry.outputCount = modifier->outputCount();
        local += m_entryStates[e].size;
    }
    local = align16(local);   // no temporary buffer on the stream path
    local = align16(local + network.packetScratchSize());
    // The network's scratch begins at localBase, and its size is added just below, so the batch
    // regions start behind it.
    block->localBase = local;
    local = align16(local + network.scratchSize());

    // Batch.
    uint32_t boundBytes = 0;
    // Sums the bytes one element takes in the bound outputs: bound outputs of 12 and 4 bytes and
    // an unbound one of 16 give 16.
    for (uint32_t o = 0; o < outputs; ++o)
        if (isOutputBound(o))
            boundBytes += network.networkOutput(o).elementSize;
    PModifierBatchInput batchInput{};
    // The cast makes the subtraction 64 bits wide, so a fixed part larger than the budget does not
    // wrap around at 32 bits.
    batchInput.freeRoom = static_cast<int64_t>(P_MODIFIER_JOB_BUDGET) - m_jobMemorySize - local;
    batchInput.boundOutputBytes = boundBytes;
    batchInput.uniqueInputBytes = m_uniqueInputSum;
    batchInput.totalOutputBytes = network.totalOutputElementSize();
    batchInput.unboundOutputs = m_unboundOutputs;
    batchInput.uniqueInputs = m_uniqueInputCount;
    batchInput.boundOutputs = m_boundOutputs;
    // The batch has to be settled before any offset below, since every region is batch times
    // element size long.
    const uint32_t batch = computeStreamBatch(batchInput);

    // Local offsets: intermediate values first (in the worker scratch), then the inputs, then the
    // bound outputs.
    OffsetTable outputOffsets;
    if (!outputOffsets.reserve(outputs))
        return fail();
    uint32_t* outputOffset = outputOffsets.data();
    // Example with local at 4096 and a batch of 100: an unbound 12-byte output takes 4096 to 5295,
    // a 4-byte input starts at 5296 and ends before 5696, and a bound output then starts at 5760,
    // the next multiple of 128.
    uint32_t cursor = local;
    for (uint32_t o = 0; o < outputs; ++o) {
        // Bound outputs are placed last, in a loop of their own with wider alignment. Between them
        // the two loops write every slot of outputOffset.
        if (isOutputBound(o))
            continue;
        cursor = align16(cursor);
        outputOffset[o] = cursor;
        cursor += batch * network.networkOutput(o).elementSize;
    }
    // Marks the end of the intermediate values; inputs and bound outputs lie behind it.
    block->scratchEnd = cursor;
    for (uint32_t u = 0; u < m_uniqueInputCount; ++u) {
        cursor = align16(cursor);
        block->inputs[u].localOffset = cursor;
        cursor += batch * m_uniqueInputs[u].elementSize;
    }
    for (uint32_t o = 0; o < outputs; ++o) {
        if (!isOutputBound(o))
            continue;
        cursor = align128(cursor);
        outputOffset[o] = cursor;
        cursor += batch * network.networkOutput(o).elementSize;
    }

    // Each entry's inputs and outputs.
    uint32_t next = 0;
    // Network outputs are numbered entry by entry: if the first entry has two and the second has
    // one, they are 0, 1 and 2. firstOutput follows that numbering.
    uint32_t firstOutput = 0;
    for (uint32_t e = 0; e < entries; ++e) {
        const PModifierNetworkEntry& networkEntry = network.entry(e);
        PModifierJobEntry& entry = block->entries[e];
        // An entry's offsets are consecutive, inputs first and outputs after them, so this start
        // and the two counts are enough to find them.
        entry.firstLocalOffset = next;
        for (uint32_t i = 0; i < entry.inputCount; ++i) {
            const PModifierNetworkConnection& c = networkEntry.connections[i];
            // A source entry of -1 means the connection reads a network input. The input map turns
            // it into a unique input, so two network inputs mapped to the same unique input share
            // one local region.
            if (c.sourceEntry == -1) {
                const int32_t u = c.sourceStream >= 0 && static_cast<uint32_t>(c.sourceStream) < m_inputMap.count()
                                      ? m_inputMap[static_cast<uint32_t>(c.sourceStream)]
                                      : -1;
                // Catches an input without a mapping (-1) as well as an index past the unique
                // inputs, before it is used on the block.
                if (u < 0 || static_cast<uint32_t>(u) >= m_uniqueInputCount)
                    return fail();
                block->localOffsets[next++] = block->inputs[u].localOffset;
            } else {
                // Otherwise sourceStream is an output of another entry, and this input reads the
                // very region that output is written to.
                block->localOffsets[next++] =
                    outputOffset[network.networkOutputIndex(static_cast<uint32_t>(c.sourceEntry),
                                                            static_cast<uint32_t>(c.sourceStream))];
            }
        }
        for (uint32_t o = 0; o < entry.outputCount; ++o)
            block->localOffsets[next++] = outputOffset[firstOutput + o];
        firstOutput += entry.outputCount;
    }
    for (uint32_t s = 0; s < dynamics + passes; ++s)
        block->outputs[s].localOffset = outputOffset[block->outputs[s].localOffset];

    // Without a completion the target is null.
    block->completion = done ? *done : PModifierCompletion{nullptr, 0};
    block->scratch = m_scratch;
    block->network = m_network;
    block->streamingStrategy = static_cast<uint32_t>(network.streamingStrategy());
    block->elementCount = count;
    block->batchSize = batch;
    // Room for one batch of inputs and bound outputs plus padding, 16 bytes per unique input and
    // 128 per bound output. With a batch of 100, 12 input bytes, 16 bound bytes, two inputs and
    // one output: 2800 + 160 = 2960.
    block->doubleBufferedSize =
        align16(batch * (m_uniqueInputSum + boundBytes) + 16 * (m_uniqueInputCount + 8 * m_boundOutputs));
    block->totalInputCount = network.totalInputCount();
    block->networkOutputCount = outputs;
    // The block must be complete before this call, as the job may read it from here on.
    m_poolJob = modifierStreamRunner(block, 0);
    return true;
}

// Fills the block's output streams for both paths, dynamic streams first and pass-through streams
// behind them. The local offset field holds the network output index for now: evaluate later swaps
// it for the real offset, evaluatePackets uses it as an index.
bool PModifierNetworkInstance::fillOutputStreams(PModifierJobBlock* block, uint32_t count)
{
    const PModifierNetwork& network = *m_network;
    const uint32_t dynamics = m_dynamicStreams.count();
    for (uint32_t s = 0; s < dynamics + m_passThroughStreams.count(); ++s) {
        PDynamicStream* stream = s < dynamics ? m_dynamicStreams[s] : m_passThroughStreams[s - dynamics];
        const uint32_t output = s < dynamics ? m_dynamicOutputs[s] : network.passThrough(s - dynamics).networkOutput;
        // Both callers index their output tables with this number without another check, so an
        // invalid one has to stop here.
        if (output >= network.networkOutputCount())
            return false;
        const uint32_t size = network.networkOutput(output).elementSize;
        uint8_t* data = packedStreamData(stream, size, count);
        if (!data)
            return false;
        block->outputs[s] = PModifierJobStream{data, output, size};
    }
    return true;
}

// Returns a block of at least the given size, keeping the present one if it is large enough. The
// previous evaluation must have finished: freeJobBlock would refuse to drop a running block, and
// the one returned could then be too small.
PModifierJobBlock* PModifierNetworkInstance::takeJobBlock(size_t bytes)
{
    if (m_jobBlock && m_jobBlockSize < bytes)
        freeJobBlock();
    if (!m_jobBlock) {
        // The heap takes a 32-bit size, so a larger request has to fail before the cast would
        // shorten it.
        if (bytes > UINT32_MAX)
            return nullptr;
        m_jobBlock = static_cast<PModifierJobBlock*>(modifierJobHeap.allocate(static_cast<uint32_t>(bytes)));
        if (!m_jobBlock)
            return nullptr;
        // Records the allocated size, not the size in use: a smaller later evaluation leaves it
        // alone, and freeJobBlock passes it back to the heap.
        m_jobBlockSize = static_cast<uint32_t>(bytes);
    }
    return m_jobBlock;
}

// The packet counterpart of the stream path. It resolves inputs, outputs and entry connections
// into a packet job that shares one allocation with the job block, then hands the block to the
// packet runner. No batch or local offsets are computed here.
bool PModifierNetworkInstance::evaluatePackets(const PModifierCompletion* done)
{
    const PModifierNetwork& network = *m_network;
    const uint32_t entries = network.entryCount();
    const uint32_t outputs = network.networkOutputCount();
    const uint32_t dynamics = m_dynamicStreams.count();
    const uint32_t passes = m_passThroughStreams.count();
    const uint32_t refs = network.totalInputCount();
    // Every unique input needs its packet size, the kept indices need an index source, and one
    // entry must be a packet kernel; the cast of firstPacketEntry further down relies on the last
    // test.
    if (m_packetCount == 0 || m_packetSizeIds.count() != m_uniqueInputCount || !m_packetIndices ||
        network.firstPacketEntry() < 0)
        return false;
    // The stream block comes first and the packet job starts right after its streamBytes. The
    // local offset count is 0 because connections are kept as input references instead.
    const size_t streamBytes = PModifierJobBlock::bytesFor(entries, m_uniqueInputCount, dynamics + passes, 0);
    const size_t bytes = streamBytes + PModifierPacketJob::bytesFor(entries, m_uniqueInputCount, refs, outputs);
    if (!takeJobBlock(bytes))
        return false;
    PModifierJobBlock* block = PModifierJobBlock::layOut(m_jobBlock, entries, m_uniqueInputCount, dynamics + passes, 0);
    PModifierPacketJob* job =
        PModifierPacketJob::layOut(reinterpret_cast<uint8_t*>(m_jobBlock) + streamBytes, entries, m_uniqueInputCount,
                                   refs, outputs);
    block->packet = job;
    auto fail = [&] {
        block->result.store(0, std::memory_order_relaxed);
        freeJobBlock();
        return false;
    };

    // Inputs: every packet of every unique input lies in its stream.
    for (uint32_t u = 0; u < m_uniqueInputCount; ++u) {
        const UniqueInput& unique = m_uniqueInputs[u];
        const int32_t id = m_packetSizeIds[u];
        if (id < 0 || static_cast<uint32_t>(id) >= m_packetSizes.count())
            return fail();
        const PacketSize& size = m_packetSizes[static_cast<uint32_t>(id)];
        const PRenderDataSource* source = size.source >= 0 ? getSource(static_cast<uint32_t>(size.source)) : nullptr;
        // The source must have exactly as many packets as this instance, since the loop below
        // reads m_packetCount entries of the list.
        const uint32_t* counts = source && source->packetCount() == m_packetCount
                                     ? source->packetList(static_cast<uint32_t>(size.list))
                                     : nullptr;
        if (!counts)
            return fail();
        // Packets of 64, 64 and 30 elements need a stream of 158. The sum is 64 bits wide so that
        // it can't wrap; a total past 32 bits gives null data and fails.
        uint64_t total = 0;
        for (uint32_t p = 0; p < m_packetCount; ++p)
            total += counts[p];
        uint8_t* data = total <= UINT32_MAX ? packedStreamData(unique.streamLink, unique.elementSize,
                                                               static_cast<uint32_t>(total))
                                            : nullptr;
        if (!data)
            return fail();
        block->inputs[u] = PModifierJobStream{data, 0, unique.elementSize};
        job->inputs[u] = PModifierPacketJobInput{data, unique.elementSize, counts, 0};
    }
    // Realignment follows the packet-kernel inputs that read a unique input.
    const auto packetEntry = static_cast<uint32_t>(network.firstPacketEntry());
    const PModifierNetworkEntry& kernelEntry = network.entry(packetEntry);
    // Stops at the shorter of the two lists, so neither the realign flags nor the connections are
    // read past their end.
    for (uint32_t i = 0; i < m_packetRealign.count() && i < network.getModifier(packetEntry)->inputCount(); ++i) {
        const PModifierNetworkConnection& c = kernelEntry.connections[i];
        if (c.sourceEntry == -1 && m_packetRealign[i] && c.sourceStream >= 0 &&
            static_cast<uint32_t>(c.sourceStream) < m_inputMap.count() && m_inputMap[c.sourceStream] >= 0)
            job->inputs[m_inputMap[static_cast<uint32_t>(c.sourceStream)]].realign = 1;
    }

    // Outputs: the first stream that receives a network output is where the output goes.
    for (uint32_t o = 0; o < outputs; ++o)
        job->outputs[o] = PModifierPacketJobOutput{nullptr, network.networkOutput(o).elementSize};
    if (!fillOutputStreams(block, m_elementCount))
        return fail();
    for (uint32_t s = 0; s < dynamics + passes; ++s) {
        PModifierPacketJobOutput& output = job->outputs[block->outputs[s].localOffset];
        // Dynamic streams come first in the block, so where a dynamic and a pass-through stream
        // share an output, the dynamic one is used.
        if (!output.data)
            output.data = block->outputs[s].data;
    }

    // Entries: kernels, constants and where each input comes from.
    uint32_t ref = 0;
    // References of all entries lie in one array; firstInput and inputCount mark an entry's part
    // of it.
    for (uint32_t e = 0; e < entries; ++e) {
        const PModifierType* modifier = network.getModifier(e);
        const PModifierNetworkEntry& networkEntry = network.entry(e);
        PModifierPacketJobEntry& entry = job->entries[e];
        entry.streamKernel = modifier->streamFunction();
        entry.packetKernel = modifier->packetFunction();
        entry.packetSize = modifier->packetSizeFunction();
        entry.constants = m_entryStates[e].constants;
        if (modifier->constantsFunction() && !entry.constants)
            return fail();   // the kernels were not prepared for this pass
        entry.inputCount = modifier->inputCount();
        entry.outputCount = modifier->outputCount();
        entry.firstInput = ref;
        entry.scratchPosition = networkEntry.scratchOffset;
        // An entry without outputs gets 0, since it has no first output to ask the index of.
        entry.firstOutput = modifier->outputCount() ? network.networkOutputIndex(e, 0) : 0;
        entry.drivingInput = -1;
        // Entries ahead of the packet kernel each need a valid driving input, translated from
        // network input to unique input. The packet kernel and the entries after it keep -1.
        if (e < packetEntry) {
            const int32_t driving = network.drivingInputs() ? network.drivingInputs()[e] : -1;
            entry.drivingInput = driving >= 0 && static_cast<uint32_t>(driving) < m_inputMap.count()
                                     ? m_inputMap[static_cast<uint32_t>(driving)]
                                     : -1;
            if (entry.drivingInput < 0 || static_cast<uint32_t>(entry.drivingInput) >= m_uniqueInputCount)
                return fail();
        }
        for (uint32_t i = 0; i < entry.inputCount; ++i) {
            const PModifierNetworkConnection& c = networkEntry.connections[i];
            int32_t value;
            if (c.sourceEntry == -1) {
                value = c.sourceStream >= 0 && static_cast<uint32_t>(c.sourceStream) < m_inputMap.count()
                            ? m_inputMap[static_cast<uint32_t>(c.sourceStream)]
                            : -1;
                if (value < 0 || static_cast<uint32_t>(value) >= m_uniqueInputCount)
                    return fail();
            } else {
                // The sign tells the two sources apart: zero and up is a unique input, negative is
                // a network output stored as -1 minus its index. Output 0 becomes -1 and output 3
                // becomes -4, so even output 0 differs from input 0.
                value = -1 - static_cast<int32_t>(network.networkOutputIndex(static_cast<uint32_t>(c.sourceEntry),
                                                                             static_cast<uint32_t>(c.sourceStream)));
            }
            job->inputRefs[ref++] = value;
        }
    }

    job->packetCount = m_packetCount;
    job->packetEntry = packetEntry;
    // The same count the output streams were checked against above, so it is also the number of
    // vertices they have room for.
    job->vertexCapacity = m_elementCount;
    job->indexCapacity = m_packetIndices->allocatedCount;
    job->indexOutput = static_cast<uint8_t*>(m_packetIndices->indexData);
    // A missing format gives size 0, which the next test turns into a failure.
    job->indexSize = m_packetIndices->format ? m_packetIndices->format->byteSize : 0;
    if (!job->indexOutput || job->indexSize == 0)
        return fail();

    block->completion = done ? *done : PModifierCompletion{nullptr, 0};
    block->scratch = m_scratch;
    block->network = m_network;
    block->streamingStrategy = static_cast<uint32_t>(network.streamingStrategy());
    block->elementCount = m_elementCount;
    block->totalInputCount = network.totalInputCount();
    block->networkOutputCount = outputs;
    // As on the stream path, everything in the block and the packet job must be set before this
    // call.
    m_poolJob = modifierPacketRunner(block, 0);
    return true;
}

// Polls without waiting. The first call that finds the evaluation finished also takes over its
// counts, frees the block and updates the index source, so this is more than a query. Later calls
// return true through the branch without a block.
bool PModifierNetworkInstance::isEvaluationDone()
{
    if (!m_jobBlock) {
        // There may still be a job handle without a block; it is released here.
        releaseModifierJob(m_poolJob);
        m_poolJob = nullptr;
        return true;
    }
    const int32_t result = m_jobBlock->result.load(std::memory_order_acquire);
    if (result == -1)
        return false;
    // Both counts have to be read before freeJobBlock gives the block's memory back.
    m_drawnElementCount = static_cast<uint32_t>(result);
    m_drawnIndexCount = static_cast<uint32_t>(m_jobBlock->indexCount);
    freeJobBlock();
    // The index source draws what the packets kept.
    if (m_packetIndices && m_drawnIndexCount <= m_packetIndices->allocatedCount) {
        m_packetIndices->indexCount = m_drawnIndexCount;
        m_packetIndices->minimumIndex = 0;
        // 120 vertices give a highest index of 119. With none, 0 is used, because subtracting one
        // would wrap around to the largest 32-bit value.
        m_packetIndices->maximumIndex = m_drawnElementCount ? m_drawnElementCount - 1 : 0;
        m_packetIndices->markDirty(PRenderInterfaceBound::DIRTY_CONTENT);
    }
    return true;
}

// ---- what the vertex kernels read ------------------------------------------------------------------

namespace {

// Describes the instance's render node to the vertex kernels. The matrix pointers lead into the
// node itself, so the result must not outlive it. False without a node, and out is then left
// unchanged.
bool readKernelNode(PModifierNetworkInstance* instance, PVertexKernelNode* out)
{
    PVisibleRenderNode* node = instance->renderNode;
    if (!node)
        return false;
    *out = PVertexKernelNode{};
    out->identity = node;
    out->world = &node->worldMatrix;
    out->inverseWorld = &node->inverseWorldMatrix;
    out->boundsMin = node->boundsMin;
    out->boundsMax = node->boundsMax;
    if (const PTraversalContext* context = node->lightContext) {
        out->lights = context->lights;
        // A context without a light list reports no lights, whatever its count says.
        out->lightCount = context->lights ? context->lightCount : 0;
    }
    // The type test has to come before the static_cast, which does not check anything itself. For
    // other nodes the joint and bind fields keep their defaults.
    if (node->isA(&PSkinNode::s_typeRecord)) {
        const auto* skin = static_cast<const PSkinNode*>(node);
        const uint32_t joints = skin->jointCount();
        // At least one slot is requested, so a skin without joints does not ask for zero bytes. If
        // the allocation fails, joint count, list and palette all stay at their defaults.
        auto** list = static_cast<PNode**>(allocateScratch(sizeof(PNode*) * (joints ? joints : 1)));
        if (list) {
            for (uint32_t k = 0; k < joints; ++k)
                list[k] = skin->getJoint(k);
            out->jointCount = joints;
            out->joints = list;
            out->palette = skin->jointPalette();
        }
        // The bind matrices don't depend on the joint list and are filled in even when its
        // allocation failed.
        if (const PSkeleton* skeleton = skin->getSkeleton()) {
            out->inverseBind = skeleton->matrices();
            out->inverseBindCount = skeleton->matrixCount();
        }
    }
    return true;
}

// Looks a parameter up by name and returns a pointer into the instance's own value. Null stands
// for an unknown name, a missing value and a value that is not a literal.
const float* readKernelParameter(PModifierNetworkInstance* instance, const char* name)
{
    const int32_t index = instance->findParameterIndex(name);
    const PShaderParameterValue* value = index >= 0 ? instance->getValue(static_cast<uint32_t>(index)) : nullptr;
    // A parameter never set leaves the kernels' inputs as they are.
    return value && isLiteralInput(value->kind) ? value->payload.floats : nullptr;
}

// A morph kernel's targets are its inputs; each one that is a network input takes the weight of
// its unique input (the distinct source stream it reads) from the instance's weights object.
bool readMorphTargets(PModifierNetworkInstance* instance, uint32_t entry, PMorphTargets* out)
{
    const PModifierNetwork* network = instance->getNetwork();
    const PModifierType* modifier = network ? network->getModifier(entry) : nullptr;
    if (!modifier)
        return false;
    *out = PMorphTargets{};
    out->weights = static_cast<const PMorphModifierWeightsUserDataObject*>(
        instance->findUserData(&PMorphModifierWeightsUserDataObject::s_typeRecord));
    // At most four targets are reported; further inputs of the modifier are ignored.
    out->targetCount = modifier->inputCount() < 4 ? modifier->inputCount() : 4;
    const int32_t* map = instance->inputMap();
    for (uint32_t t = 0; t < out->targetCount; ++t) {
        const PModifierNetworkConnection& c = network->entry(entry).connections[t];
        // The stream number is checked against the instance's input count before it indexes the
        // map.
        const bool mapped = c.sourceEntry == -1 && map && c.sourceStream >= 0 &&
                            static_cast<uint32_t>(c.sourceStream) < instance->modifierInputCount();
        // If target 1 reads network input 3 and the map sends 3 to unique input 2, its weight
        // index is 2. A target fed by another entry gets -1.
        out->weightIndex[t] = mapped ? map[c.sourceStream] : -1;
    }
    return true;
}

// Static initialisation of this constant installs the readers. The call returns nothing, so the
// comma supplies the value.
const bool s_readersInstalled = (installModifierNetworkKernelReaders(), true);

} // namespace

// Hands the three functions above to the vertex and morph kernels. A repeated call sets the same
// functions again.
void installModifierNetworkKernelReaders()
{
    (void)s_readersInstalled;
    setVertexKernelReaders(readKernelNode, readKernelParameter);
    setMorphTargetReader(readMorphTargets);
}

} // namespace ZEMA
