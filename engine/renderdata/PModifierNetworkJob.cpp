/*
 * Runs the work of one network evaluation, described by a job block, on a pool worker or on the
 * calling thread. The block and its tables are laid out in one piece of memory. A stream job then
 * runs the kernels batch by batch, while a packet job runs them packet by packet around one packet
 * kernel that decides how many vertices and indices remain. Both end by storing a count in the
 * block's result, which is -1 until then. Two runner pointers choose between inline and pool
 * execution; setting up and shutting down the jobs switches them. A separate heap with an
 * address-ordered free list provides and takes back blocks by size.
 */
#include "PModifierNetworkJob.h"

#include <cstring>
#include <new>

#include "engine/core/PMemory.h"

namespace ZEMA {

namespace {

// Rounds up to a multiple of 16: 20 becomes (20 + 15) & ~15 = 32, while 16 stays 16.
constexpr size_t align16(size_t value)
{
    return (value + 15) & ~size_t(15);
}

// The mask works only while GRANULE is a power of two. Allocation and release both round with this
// function, so they agree on a block's real size.
constexpr uint32_t roundUpGranule(uint32_t size)
{
    return (size + PModifierJobHeap::GRANULE - 1) & ~(PModifierJobHeap::GRANULE - 1);
}

} // namespace

// ---- job blocks --------------------------------------------------------------------------------

size_t PModifierJobBlock::bytesFor(uint32_t entries, uint32_t inputStreams, uint32_t outputStreams,
                                   uint32_t localOffsets)
{
    // Must add up the same parts with the same rounding as layOut; a table added to one and not
    // the other makes layOut write past the memory the caller reserved.
    return align16(sizeof(PModifierJobBlock)) + align16(sizeof(PModifierJobEntry) * entries) +
           align16(sizeof(PModifierJobStream) * inputStreams) + align16(sizeof(PModifierJobStream) * outputStreams) +
           align16(sizeof(uint32_t) * localOffsets);
}

// Puts the block and its four tables one after another in `memory`, which must hold bytesFor()
// bytes for the same counts. Each table starts at a multiple of 16 from the start, so the tables
// are 16-aligned only if `memory` is. The tables belong to the block and go away with its memory.
PModifierJobBlock* PModifierJobBlock::layOut(void* memory, uint32_t entries, uint32_t inputStreams,
                                             uint32_t outputStreams, uint32_t localOffsets)
{
    // Clearing comes before the constructor, which it would otherwise wipe out. It leaves the
    // table records zeroed for the caller to fill.
    std::memset(memory, 0, bytesFor(entries, inputStreams, outputStreams, localOffsets));
    auto* block = new (memory) PModifierJobBlock();
    uint8_t* cursor = static_cast<uint8_t*>(memory) + align16(sizeof(PModifierJobBlock));
    block->entries = reinterpret_cast<PModifierJobEntry*>(cursor);
    cursor += align16(sizeof(PModifierJobEntry) * entries);
    block->inputs = reinterpret_cast<PModifierJobStream*>(cursor);
    cursor += align16(sizeof(PModifierJobStream) * inputStreams);
    block->outputs = reinterpret_cast<PModifierJobStream*>(cursor);
    cursor += align16(sizeof(PModifierJobStream) * outputStreams);
    block->localOffsets = reinterpret_cast<uint32_t*>(cursor);
    // -1 means not finished; finish() replaces it with a count of 0 or more. Relaxed order is
    // enough because no other thread knows the block yet.
    block->result.store(-1, std::memory_order_relaxed);
    block->entryCount = entries;
    block->inputStreamCount = inputStreams;
    block->outputStreamCount = outputStreams;
    return block;
}

// Elements per batch: the room left after a fixed allowance, divided by the bytes one element
// needs, rounded down to a multiple of 8 and at least 8. Streamed bytes count twice, intermediate
// ones once. Example: 32 output bytes of which 16 are bound, 24 input bytes, 1 unbound output, 2
// inputs, 1 bound output and 10000 bytes of room give 16 + 2 * 40 = 96 per element and an
// allowance of 16 * 21 = 336. 9664 / 96 is 100, so the batch is 96.
uint32_t computeStreamBatch(const PModifierBatchInput& in)
{
    // Signed 64-bit arithmetic lets the differences go negative and be caught below instead of
    // wrapping to huge unsigned values.
    const int64_t intermediate = static_cast<int64_t>(in.totalOutputBytes) - in.boundOutputBytes;
    const int64_t streamed = static_cast<int64_t>(in.uniqueInputBytes) + in.boundOutputBytes;
    const int64_t allowance =
        16 * (static_cast<int64_t>(in.unboundOutputs) + 2 * (static_cast<int64_t>(in.uniqueInputs) + 8 * in.boundOutputs));
    const int64_t perElement = intermediate + 2 * streamed;
    if (perElement <= 0)
        return 8;
    // When the allowance exceeds the free room the quotient is zero or negative, and the minimum
    // of 8 is returned.
    const int64_t batch = ((in.freeRoom - allowance) / perElement) & ~int64_t(7);
    if (batch <= 0)
        return 8;
    // The upper limit is itself a multiple of 8, so the result stays one after clamping.
    return batch > 0x7FFFFFF8 ? 0x7FFFFFF8u : static_cast<uint32_t>(batch);
}

namespace {

// Once the result is stored the owner may free the block at once: nothing of it is read afterwards.
void finish(PModifierJobBlock* block, int32_t count)
{
    // The completion record is copied first because it lives in the block, which may be gone after
    // the next store.
    const PModifierCompletion completion = block->completion;
    // Release order makes everything written before, the output data and the index count included,
    // visible to a thread that reads the result with acquire order.
    block->result.store(count, std::memory_order_release);
    if (completion.target)
        completion.target->store(completion.value, std::memory_order_release);
}

// The address of a local offset for the batch starting at `first`: a stream's element, else the
// worker scratch. Output resolution looks at the output streams first.
uint8_t* resolve(const PModifierJobBlock* block, uint32_t offset, uint32_t first, bool output, uint8_t* scratch)
{
    const PModifierJobStream* lists[2] = {block->inputs, block->outputs};
    const uint32_t counts[2] = {block->inputStreamCount, block->outputStreamCount};
    for (int pass = 0; pass < 2; ++pass) {
        // A local offset can be listed both as an input and as an output stream. Reads then take
        // the input stream's data and writes go to the output stream.
        const int which = output ? 1 - pass : pass;
        for (uint32_t s = 0; s < counts[which]; ++s) {
            const PModifierJobStream& stream = lists[which][s];
            // Offsets are compared for equality, so for a stream the offset serves as its
            // identity. Of several streams with the same offset the first one wins, and the others
            // are filled at the end of the job.
            if (stream.localOffset == offset)
                return stream.data + static_cast<size_t>(stream.elementSize) * first;
        }
    }
    // `first` plays no part here: intermediate values occupy the same scratch bytes in each batch
    // and do not outlive it.
    return scratch + offset;
}

} // namespace

// Evaluates elementCount elements in batches. Within a batch the entries run in order, so a later
// entry finds the outputs of earlier ones at the same local offsets. With 100 elements and a batch
// size of 48 the batches hold 48, 48 and 4 elements.
void runStreamJob(PModifierJobBlock* block, void* scratch, uint32_t scratchBytes)
{
    const uint32_t count = block->elementCount;
    // A batch size of 0 would never advance `first`, and intermediates ending beyond the scratch
    // would overwrite other memory. Such a job ends with a result of 0 before any kernel runs.
    if (count != 0 && (block->scratchEnd > (scratch ? scratchBytes : 0) || block->batchSize == 0)) {
        finish(block, 0);
        return;
    }
    uint8_t* workerScratch = static_cast<uint8_t*>(scratch);
    const void* ins[64];
    void* outs[64];
    for (uint32_t first = 0; first < count;) {
        const uint32_t n = count - first < block->batchSize ? count - first : block->batchSize;
        for (uint32_t e = 0; e < block->entryCount; ++e) {
            const PModifierJobEntry& entry = block->entries[e];
            // An entry's offsets are stored together, inputs first and outputs directly after
            // them.
            const uint32_t* offsets = block->localOffsets + entry.firstLocalOffset;
            for (uint32_t i = 0; i < entry.inputCount && i < 64; ++i)
                ins[i] = resolve(block, offsets[i], first, false, workerScratch);
            for (uint32_t o = 0; o < entry.outputCount && o < 64; ++o)
                outs[o] = resolve(block, offsets[entry.inputCount + o], first, true, workerScratch);
            // This is the block's own scratch at the entry's position, separate from the worker
            // scratch that holds intermediates. It is not moved per batch; `first` tells the
            // kernel where in the whole run the batch starts.
            const PModifierKernelArgument argument{
                block->scratch ? static_cast<uint8_t*>(block->scratch) + entry.scratchPosition : nullptr, first};
            if (entry.kernel)
                entry.kernel(entry.constants, n, ins, outs, argument);
        }
        first += n;
    }
    // Streams that receive an output another stream already received get a copy of it.
    for (uint32_t s = 1; s < block->outputStreamCount; ++s) {
        const PModifierJobStream& later = block->outputs[s];
        for (uint32_t earlier = 0; earlier < s; ++earlier) {
            const PModifierJobStream& source = block->outputs[earlier];
            if (source.localOffset != later.localOffset)
                continue;
            // Copying waits until all batches are done, because kernels wrote only to the first
            // stream with this offset. The search also stops at that first stream, so with three
            // equal offsets the second and third both copy from the first.
            if (source.data != later.data)
                std::memmove(later.data, source.data, static_cast<size_t>(count) * later.elementSize);
            break;
        }
    }
    finish(block, static_cast<int32_t>(count));
}

// ---- packet path ----------------------------------------------------------------------------------

size_t PModifierPacketJob::bytesFor(uint32_t entries, uint32_t uniqueInputs, uint32_t inputRefs,
                                    uint32_t networkOutputs)
{
    // Has to match PModifierPacketJob::layOut part for part, as with the stream block.
    return align16(sizeof(PModifierPacketJob)) + align16(sizeof(PModifierPacketJobInput) * uniqueInputs) +
           align16(sizeof(PModifierPacketJobEntry) * entries) + align16(sizeof(int32_t) * inputRefs) +
           align16(sizeof(PModifierPacketJobOutput) * networkOutputs);
}

// Same scheme as the job block, in the order inputs, entries, input references, outputs. The
// number of entries is not stored here; runPacketJob takes it from the block.
PModifierPacketJob* PModifierPacketJob::layOut(void* memory, uint32_t entries, uint32_t uniqueInputs,
                                               uint32_t inputRefs, uint32_t networkOutputs)
{
    std::memset(memory, 0, bytesFor(entries, uniqueInputs, inputRefs, networkOutputs));
    auto* job = new (memory) PModifierPacketJob();
    uint8_t* cursor = static_cast<uint8_t*>(memory) + align16(sizeof(PModifierPacketJob));
    job->inputs = reinterpret_cast<PModifierPacketJobInput*>(cursor);
    cursor += align16(sizeof(PModifierPacketJobInput) * uniqueInputs);
    job->entries = reinterpret_cast<PModifierPacketJobEntry*>(cursor);
    cursor += align16(sizeof(PModifierPacketJobEntry) * entries);
    job->inputRefs = reinterpret_cast<int32_t*>(cursor);
    cursor += align16(sizeof(int32_t) * inputRefs);
    job->outputs = reinterpret_cast<PModifierPacketJobOutput*>(cursor);
    job->uniqueInputCount = uniqueInputs;
    job->networkOutputCount = networkOutputs;
    return job;
}

namespace {

// Bump allocation from the worker scratch for one packet; null once it is used up.
class PacketScratch {
public:
    PacketScratch(void* memory, uint32_t bytes) : m_memory(static_cast<uint8_t*>(memory)), m_bytes(bytes) {}
    void reset() { m_used = 0; }
    // Starts each piece at a multiple of 16 from the base: after 20 used bytes, a request for 100
    // starts at 32 and leaves 132 used. A request that does not fit changes nothing. The 64-bit
    // size keeps count times element size from wrapping.
    uint8_t* take(uint64_t bytes)
    {
        const uint64_t start = (m_used + 15) & ~uint64_t(15);
        if (!m_memory || start + bytes > m_bytes)
            return nullptr;
        m_used = start + bytes;
        return m_memory + start;
    }

private:
    uint8_t* m_memory;
    uint64_t m_bytes;
    uint64_t m_used = 0;
};

// Limit on the unique inputs of a job and on the inputs and outputs of one entry; a network may
// have four times as many outputs, 256.
constexpr uint32_t MAX_PACKET_STREAMS = 64;

} // namespace

// Runs each packet through all entries and appends its vertices and indices to those of earlier
// packets. If packet 0 writes 40 vertices and 60 indices, packet 1 writes from vertex 40 and index
// 60. An error stops the run; the result and index count then cover the packets finished before
// it, and the returned status tells why.
PResult runPacketJob(PModifierJobBlock* block, void* scratch, uint32_t scratchBytes)
{
    const PModifierPacketJob* job = block->packet;
    // Set before any finish() call, so an early exit reports no indices.
    block->indexCount = 0;
    if (!job) {
        finish(block, 0);
        return P_ERR_NOT_INITIALIZED;
    }
    PacketScratch room(scratch, scratch ? scratchBytes : 0);
    const uint32_t entries = block->entryCount;
    const uint32_t outputs = job->networkOutputCount;
    // Per network output: where this packet's values are and how many there are.
    uint8_t* outputAddress[MAX_PACKET_STREAMS * 4];
    uint32_t outputElements[MAX_PACKET_STREAMS * 4];
    const uint8_t* inputAddress[MAX_PACKET_STREAMS];
    uint64_t inputFirst[MAX_PACKET_STREAMS] = {};
    // The fixed arrays above are indexed by these counts, so the check has to come before the
    // first packet.
    if (outputs > MAX_PACKET_STREAMS * 4 || job->uniqueInputCount > MAX_PACKET_STREAMS) {
        finish(block, 0);
        return P_ERR_OUT_OF_RANGE;
    }
    const void* ins[MAX_PACKET_STREAMS];
    void* outs[MAX_PACKET_STREAMS];
    uint32_t inputCounts[MAX_PACKET_STREAMS];
    uint32_t vertexBase = 0;
    uint32_t indexBase = 0;
    PResult status = P_OK;

    for (uint32_t p = 0; p < job->packetCount && status == P_OK; ++p) {
        // Nothing in the scratch is kept from one packet to the next, so each packet may use all
        // of it.
        room.reset();
        uint32_t largest = 0;
        for (uint32_t u = 0; u < job->uniqueInputCount; ++u) {
            const PModifierPacketJobInput& input = job->inputs[u];
            const uint32_t n = input.counts[p];
            largest = n > largest ? n : largest;
            // inputFirst counts the source elements consumed by earlier packets, which can differ
            // from the number of vertices written.
            const uint8_t* address = input.data + inputFirst[u] * input.elementSize;
            // Even a 16-aligned stream can begin a packet off alignment: with 12-byte elements, a
            // packet starting at element 5 is 60 bytes in. The packet's elements are then copied
            // to the scratch.
            if (input.realign && (reinterpret_cast<uintptr_t>(address) & 15u) != 0) {
                uint8_t* copy = room.take(static_cast<uint64_t>(n) * input.elementSize);
                if (!copy) {
                    status = P_ERR_INSUFFICIENT_INFORMATION;
                    break;
                }
                std::memcpy(copy, address, static_cast<size_t>(n) * input.elementSize);
                address = copy;
            }
            inputAddress[u] = address;
        }
        uint32_t packetVertices = 0;
        uint32_t packetIndices = 0;
        for (uint32_t e = 0; e < entries && status == P_OK; ++e) {
            const PModifierPacketJobEntry& entry = job->entries[e];
            if (entry.inputCount > MAX_PACKET_STREAMS || entry.outputCount > MAX_PACKET_STREAMS) {
                status = P_ERR_OUT_OF_RANGE;
                break;
            }
            for (uint32_t i = 0; i < entry.inputCount; ++i) {
                // A reference of 0 or more is a unique input; a negative one names network output
                // -1 - ref, so -1 is output 0 and -4 is output 3. That output must belong to an
                // earlier entry, as its address is set when that entry runs.
                const int32_t ref = job->inputRefs[entry.firstInput + i];
                if (ref >= 0) {
                    ins[i] = inputAddress[ref];
                    inputCounts[i] = job->inputs[ref].counts[p];
                } else {
                    ins[i] = outputAddress[-1 - ref];
                    inputCounts[i] = outputElements[-1 - ref];
                }
            }
            const bool afterPacket = e >= job->packetEntry;
            uint32_t n = 0;
            // Before the packet kernel an entry handles as many elements as its driving input has
            // in this packet. The packet kernel gets room for the largest input count, and later
            // entries handle only the vertices it kept.
            if (e < job->packetEntry)
                n = job->inputs[entry.drivingInput].counts[p];
            else if (e == job->packetEntry)
                n = largest;
            else
                n = packetVertices;
            // Outputs that reach a stream are written in place once the packet kernel has decided
            // which vertices stay; everything else lives in the scratch for this packet.
            for (uint32_t o = 0; o < entry.outputCount; ++o) {
                const PModifierPacketJobOutput& output = job->outputs[entry.firstOutput + o];
                uint8_t* address = afterPacket && output.data
                                       ? output.data + static_cast<size_t>(vertexBase) * output.elementSize
                                       : room.take(static_cast<uint64_t>(n) * output.elementSize);
                if (!address) {
                    status = P_ERR_INSUFFICIENT_INFORMATION;
                    break;
                }
                outs[o] = address;
                // Recorded per network output so that later entries can find the values through
                // their negative references.
                outputAddress[entry.firstOutput + o] = address;
                outputElements[entry.firstOutput + o] = n;
            }
            if (status != P_OK)
                break;
            if (e != job->packetEntry) {
                // The first element: of the source elements before the packet kernel, of the
                // vertices it wrote after it.
                const uint64_t firstElement =
                    e < job->packetEntry ? inputFirst[entry.drivingInput] : static_cast<uint64_t>(vertexBase);
                const PModifierKernelArgument argument{
                    block->scratch ? static_cast<uint8_t*>(block->scratch) + entry.scratchPosition : nullptr,
                    static_cast<uint32_t>(firstElement)};
                if (entry.streamKernel)
                    entry.streamKernel(entry.constants, n, ins, outs, argument);
                continue;
            }
            PModifierPacketSize size{};
            // The kernel states its needs from the input counts alone, before it writes anything,
            // so the limits can be checked first.
            if (!entry.packetSize || entry.packetSize(nullptr, inputCounts, &size) != P_OK) {
                status = P_ERR_INSUFFICIENT_INFORMATION;
                break;
            }
            // The kernel writes at most the packet's largest input count of vertices and its index
            // count of indices.
            if (size.maximumInputCount > n || static_cast<uint64_t>(vertexBase) + size.maximumInputCount > job->vertexCapacity ||
                static_cast<uint64_t>(indexBase) + size.indexCount > job->indexCapacity) {
                status = P_ERR_INSUFFICIENT_INFORMATION;
                break;
            }
            // The kernel's working memory begins with this header, so the size it asks for has to
            // cover the header too.
            auto* header = reinterpret_cast<PModifierPacketScratch*>(room.take(size.scratchBytes));
            if (!header || size.scratchBytes < sizeof(PModifierPacketScratch)) {
                status = P_ERR_INSUFFICIENT_INFORMATION;
                break;
            }
            // Tells the kernel how many vertices earlier packets have already written.
            header->baseVertex = vertexBase;
            const PModifierPacket packet{size.maximumInputCount, size.indexCount,
                                         job->indexOutput + static_cast<size_t>(indexBase) * job->indexSize};
            const PModifierPacketResult written = entry.packetKernel(entry.constants, &packet, ins, outs, header);
            packetVertices = written.vertexCount;
            packetIndices = written.indexCount;
            // Replaces the room reserved before the call with the number of vertices actually
            // kept.
            for (uint32_t o = 0; o < entry.outputCount; ++o)
                outputElements[entry.firstOutput + o] = packetVertices;
        }
        // Leaving here keeps the failed packet out of both totals.
        if (status != P_OK)
            break;
        vertexBase += packetVertices;
        indexBase += packetIndices;
        // Inputs advance by the packet's source count even if the kernel kept fewer vertices.
        for (uint32_t u = 0; u < job->uniqueInputCount; ++u)
            inputFirst[u] += job->inputs[u].counts[p];
    }
    // Streams that receive an output another stream already received get a copy of it.
    for (uint32_t s = 1; s < block->outputStreamCount; ++s) {
        const PModifierJobStream& later = block->outputs[s];
        for (uint32_t earlier = 0; earlier < s; ++earlier) {
            const PModifierJobStream& source = block->outputs[earlier];
            if (source.localOffset != later.localOffset)
                continue;
            // Only the vertices of finished packets are copied, not the full capacity.
            if (source.data != later.data)
                std::memmove(later.data, source.data, static_cast<size_t>(vertexBase) * later.elementSize);
            break;
        }
    }
    // Must be stored before finish(), after which the block may no longer be touched.
    block->indexCount = static_cast<int32_t>(indexBase);
    finish(block, static_cast<int32_t>(vertexBase));
    return status;
}

// ---- runners ------------------------------------------------------------------------------------

namespace {

// The calling thread's scratch for inline evaluation, made on first use.
struct InlineScratch {
    void* memory = nullptr;
    // Runs when the thread ends, so each thread frees its own scratch.
    ~InlineScratch() { alignedFree(memory); }
};

void* inlineScratch()
{
    thread_local InlineScratch scratch;
    // A failed allocation leaves the pointer null, so the next call tries again. The job functions
    // treat a null scratch as having no bytes.
    if (!scratch.memory)
        scratch.memory = alignedMalloc(P_MODIFIER_JOB_BUDGET, 128);
    return scratch.memory;
}

PThreadPoolBase* g_pool = nullptr;
PPool g_jobList;
bool g_jobListMade = false;

// Both job kinds come from one freelist, so its slots have to fit the larger one.
constexpr size_t JOB_SIZE = sizeof(PMNIThreadPoolJobStream) > sizeof(PMNIThreadPoolJobPacket)
                               ? sizeof(PMNIThreadPoolJobStream)
                               : sizeof(PMNIThreadPoolJobPacket);

// Hands the block to the pool and returns the job, which the caller later gives to
// releaseModifierJob. Without a pool, a free job object or a place in the pool, it runs the
// fallback at once and returns null, so a null return means the block is already finished.
template <class Job>
PThreadPoolJob* submit(PModifierJobBlock* block, uintptr_t frameArgument,
                       PThreadPoolJob* (*fallback)(PModifierJobBlock*, uintptr_t))
{
    if (!g_pool || !g_jobListMade)
        return fallback(block, frameArgument);
    Job* job = new (g_jobList) Job(block, frameArgument);
    if (!job)
        return fallback(block, frameArgument);
    if (g_pool->addJob(job) != P_OK) {
        // The pool did not take the job, so its slot goes back to the list before the work is done
        // inline.
        PFreelistAllocatedThreadPoolJob::release(job, g_jobList);
        return fallback(block, frameArgument);
    }
    return job;
}

} // namespace

// A pool that runs its batch on the calling thread (no worker started) has no scratch to give.
void PMNIThreadPoolJobStream::run(void* scratch, uint32_t scratchBytes)
{
    // Also replaces a scratch smaller than the budget, not just a missing one.
    if (!scratch || scratchBytes < P_MODIFIER_JOB_BUDGET) {
        scratch = inlineScratch();
        scratchBytes = P_MODIFIER_JOB_BUDGET;
    }
    runStreamJob(m_block, scratch, scratchBytes);
}

void PMNIThreadPoolJobPacket::run(void* scratch, uint32_t scratchBytes)
{
    runPacketJob(m_block, scratch, scratchBytes);
}

PThreadPoolJob* runStreamJobInline(PModifierJobBlock* block, uintptr_t)
{
    runStreamJob(block, inlineScratch(), P_MODIFIER_JOB_BUDGET);
    return nullptr;
}

PThreadPoolJob* runPacketJobInline(PModifierJobBlock* block, uintptr_t)
{
    // The status is not passed on; the submitter sees the block's result and index count.
    runPacketJob(block, inlineScratch(), P_MODIFIER_JOB_BUDGET);
    return nullptr;
}

PThreadPoolJob* submitStreamJob(PModifierJobBlock* block, uintptr_t frameArgument)
{
    return submit<PMNIThreadPoolJobStream>(block, frameArgument, runStreamJobInline);
}

PThreadPoolJob* submitPacketJob(PModifierJobBlock* block, uintptr_t frameArgument)
{
    return submit<PMNIThreadPoolJobPacket>(block, frameArgument, runPacketJobInline);
}

// Both runners start inline, so evaluation works before initModifierJobs and after
// terminateModifierJobs.
PModifierRunner modifierStreamRunner = runStreamJobInline;
PModifierRunner modifierPacketRunner = runPacketJobInline;

PResult initModifierJobs()
{
    // Without a shared pool the jobs stay inline and the call still succeeds.
    return initModifierJobs(PThreadPoolQueued::getShared());
}

PResult initModifierJobs(PThreadPoolBase* pool)
{
    // Starting from the terminated state makes a repeated call replace the earlier pool, and
    // leaves the inline runners in place if a later step fails.
    terminateModifierJobs();
    if (!pool)
        return P_OK;
    g_jobList.initialize(static_cast<uint32_t>(JOB_SIZE), 128, "MNIThreadPoolJobs");
    if (!g_jobList.grow(128)) {
        g_jobList.destroy();
        return P_ERR_OUT_OF_MEMORY;
    }
    g_jobListMade = true;
    g_pool = pool;
    // The runners are switched last, once the list and the pool that submit() needs are set.
    modifierStreamRunner = submitStreamJob;
    modifierPacketRunner = submitPacketJob;
    return P_OK;
}

// Jobs from the pool must be finished and released before this call, because their storage belongs
// to the list destroyed here. Calling it twice is harmless.
void terminateModifierJobs()
{
    modifierStreamRunner = runStreamJobInline;
    modifierPacketRunner = runPacketJobInline;
    g_pool = nullptr;
    if (g_jobListMade) {
        g_jobList.destroy();
        g_jobListMade = false;
    }
}

PThreadPoolBase* modifierJobPool()
{
    return g_pool;
}

void releaseModifierJob(PThreadPoolJob* job)
{
    // Null is accepted, so a runner's return value can be passed on without a check. Any other job
    // must come from submit(), as the cast and the freelist rely on it.
    if (job && g_jobListMade)
        PFreelistAllocatedThreadPoolJob::release(static_cast<PFreelistAllocatedThreadPoolJob*>(job), g_jobList);
}

// ---- job-block heap ------------------------------------------------------------------------------

PModifierJobHeap modifierJobHeap;

// Only prepares the table of chunk pointers; chunks are added when an allocation finds no room. A
// second call changes nothing and returns true.
bool PModifierJobHeap::create()
{
    ScopedLock lock(m_mutex);
    if (m_chunks)
        return true;
    m_chunks = static_cast<void**>(alignedMalloc16(sizeof(void*) * 10));
    m_chunkCapacity = m_chunks ? 10 : 0;
    return m_chunks != nullptr;
}

// Frees the chunks with everything handed out from them. Blocks larger than CHUNK_SIZE are not
// recorded in the table and have to be returned through free().
void PModifierJobHeap::destroy()
{
    ScopedLock lock(m_mutex);
    for (uint32_t c = 0; c < m_chunkCount; ++c)
        alignedFree(m_chunks[c]);
    alignedFree(m_chunks);
    m_chunks = nullptr;
    m_chunkCount = m_chunkCapacity = 0;
    m_free = nullptr;
}

// Called by allocate() with m_mutex held, and free() below locks it again, so the mutex must let
// its owner lock it repeatedly.
bool PModifierJobHeap::addChunk()
{
    if (m_chunkCount == m_chunkCapacity) {
        // The pointer table grows from 10 to 20, 40 and so on. The old table stays in use until
        // the new one exists, so a failure loses no chunk.
        const uint32_t capacity = m_chunkCapacity ? m_chunkCapacity * 2 : 10;
        void** chunks = static_cast<void**>(alignedMalloc16(sizeof(void*) * capacity));
        if (!chunks)
            return false;
        if (m_chunkCount)
            std::memcpy(chunks, m_chunks, sizeof(void*) * m_chunkCount);
        alignedFree(m_chunks);
        m_chunks = chunks;
        m_chunkCapacity = capacity;
    }
    void* chunk = alignedMalloc(CHUNK_SIZE, GRANULE);
    if (!chunk)
        return false;
    m_chunks[m_chunkCount++] = chunk;
    // Releasing the chunk puts it on the free list as one block. CHUNK_SIZE must be a multiple of
    // GRANULE: otherwise the rounded size would exceed it and free() would hand the chunk straight
    // back to the system.
    free(chunk, CHUNK_SIZE);
    return true;
}

// Takes the first free block that is large enough. A size of 0 still gets one granule. If nothing
// fits, one chunk is added and the search repeated; with the lock held throughout, the new chunk
// is still there to satisfy it.
void* PModifierJobHeap::allocate(uint32_t size)
{
    const uint32_t rounded = roundUpGranule(size ? size : 1);
    // A block that no chunk can hold is allocated on its own.
    if (rounded > CHUNK_SIZE)
        return alignedMalloc(rounded, GRANULE);
    ScopedLock lock(m_mutex);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // `link` points at the pointer that leads to the block, so the list head needs no case of
        // its own.
        for (FreeBlock** link = &m_free; *link; link = &(*link)->next) {
            FreeBlock* block = *link;
            if (block->size < rounded)
                continue;
            // The front is handed out and the remainder takes the block's place in the list, which
            // keeps the address order. Asking for two granules from a block of five leaves three.
            if (block->size - rounded > 12) {
                auto* rest = reinterpret_cast<FreeBlock*>(reinterpret_cast<uint8_t*>(block) + rounded);
                rest->next = block->next;
                rest->size = block->size - rounded;
                *link = rest;
            } else {
                *link = block->next;
            }
            return block;
        }
        if (attempt == 0 && !addChunk())
            return nullptr;
    }
    return nullptr;
}

// `size` must be the size given to allocate(), since blocks carry no header. It decides whether
// the memory goes back to the list or, above CHUNK_SIZE, to the system.
void PModifierJobHeap::free(void* pointer, uint32_t size)
{
    if (!pointer)
        return;
    const uint32_t rounded = roundUpGranule(size ? size : 1);
    if (rounded > CHUNK_SIZE) {
        alignedFree(pointer);
        return;
    }
    ScopedLock lock(m_mutex);
    auto* block = static_cast<FreeBlock*>(pointer);
    // The list record is written into the freed memory itself, so the block's old contents are
    // lost at once.
    block->size = rounded;
    FreeBlock* previous = nullptr;
    FreeBlock* next = m_free;
    // Keeping the list in address order means that only the two neighbours need to be checked for
    // merging.
    while (next && next < block) {
        previous = next;
        next = next->next;
    }
    block->next = next;
    if (previous)
        previous->next = block;
    else
        m_free = block;
    // The following block is merged first, so the preceding one then absorbs both. Freeing granule
    // 1 between free granules 0 and 2 makes a block of 1 to 2 and then a single block of 0 to 2.
    if (next && reinterpret_cast<uint8_t*>(block) + block->size == reinterpret_cast<uint8_t*>(next)) {
        block->size += next->size;
        block->next = next->next;
    }
    if (previous && reinterpret_cast<uint8_t*>(previous) + previous->size == reinterpret_cast<uint8_t*>(block)) {
        previous->size += block->size;
        previous->next = block->next;
    }
}

// Measures fragmentation: touching free blocks are merged, so when everything has been returned a
// single chunk counts as one.
uint32_t PModifierJobHeap::freeBlockCount() const
{
    uint32_t count = 0;
    for (const FreeBlock* block = m_free; block; block = block->next)
        ++count;
    return count;
}

} // namespace ZEMA
