// Evaluation jobs of modifier networks. One evaluation of one instance is described by a single job
// block: its kernels in entry order, the streams they read and write, and the batch size. The block
// is run either inline on the calling thread or as one job of the engine's worker pool.
//
// The layout follows a job running in a small private memory: every stream has a local offset in a
// budget of 245,712 bytes and batches are sized so that a batch of every input, intermediate and
// output fits. Here the local offsets of real streams (the instance's inputs and outputs) stand for
// the streams themselves, and the others (values passed from one kernel to the next) address the
// worker's scratch memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/core/PPlatform.h"
#include "engine/core/PThreadPool.h"
#include "engine/renderdata/PModifierKernel.h"

namespace ZEMA {

class PModifierNetwork;

// The local memory a job is laid out in, and the room every job keeps for itself at its start.
constexpr uint32_t P_MODIFIER_JOB_BUDGET = 245712;
constexpr uint32_t P_MODIFIER_JOB_FIXED_ROOM = 18944;

// Where an evaluation reports that it is done: `value` is stored to `target` (when given) after every
// output has been written.
struct PModifierCompletion {
    std::atomic<int32_t>* target;
    int32_t value;
};

struct PModifierJobEntry {
    PModifierStreamFunction kernel;
    const void* constants;       // the block the kernel's constants function returned
    uint32_t stateOffset;        // local offset of the entry's constants
    uint32_t scratchPosition;    // bytes into the instance's scratch
    uint32_t inputCount;
    uint32_t outputCount;
    uint32_t firstLocalOffset;   // index into the block's stream lists: inputs, then outputs
};

struct PModifierJobStream {
    uint8_t* data;               // element 0 of the stream
    uint32_t localOffset;
    uint32_t elementSize;
};

// The packet path (networks with a packet kernel, such as triangle culling): the elements come in
// packets whose sizes the sources' packet lists give. Per packet, the stream kernels before the
// packet kernel run over the packet's elements, the packet kernel rewrites the packet's indices and
// writes the vertices it keeps, and the stream kernels after it run over those vertices; vertices
// and indices of one packet follow those of the packet before it in the output streams and the
// index output.
struct PModifierPacketJobInput {
    const uint8_t* data;         // element 0 of the stream
    uint32_t elementSize;
    const uint32_t* counts;      // elements of each packet (the source's packet list)
    uint32_t realign;            // copied to a 16-byte aligned place before the kernels read it
};

struct PModifierPacketJobEntry {
    PModifierStreamFunction streamKernel;
    PModifierPacketFunction packetKernel;
    PModifierPacketSizeFunction packetSize;
    const void* constants;
    uint32_t inputCount;
    uint32_t outputCount;
    uint32_t firstInput;         // into `inputRefs`
    uint32_t firstOutput;        // network output of the entry's output 0
    int32_t drivingInput;        // stream entries before the packet entry: the unique input whose
                                 // packet sizes they run over
    uint32_t scratchPosition;    // bytes into the instance's scratch
};

struct PModifierPacketJobOutput {
    uint8_t* data;               // the stream receiving the output (null: an intermediate value)
    uint32_t elementSize;
};

struct PModifierPacketJob {
    uint32_t packetCount;
    uint32_t packetEntry;        // the entry of the packet kernel
    uint32_t vertexCapacity;     // elements the output streams hold
    uint32_t indexCapacity;      // indices the index output holds
    uint8_t* indexOutput;
    uint32_t indexSize;          // bytes per index
    uint32_t uniqueInputCount;
    uint32_t networkOutputCount;
    PModifierPacketJobInput* inputs;
    PModifierPacketJobEntry* entries;
    int32_t* inputRefs;          // per entry input: unique input u (>= 0) or network output o (-1 - o)
    PModifierPacketJobOutput* outputs;   // per network output

    static size_t bytesFor(uint32_t entries, uint32_t uniqueInputs, uint32_t inputRefs, uint32_t networkOutputs);
    static PModifierPacketJob* layOut(void* memory, uint32_t entries, uint32_t uniqueInputs, uint32_t inputRefs,
                                      uint32_t networkOutputs);
};

struct PModifierJobBlock {
    // -1 from the start of the evaluation until the job ends, then the element count.
    std::atomic<int32_t> result;
    int32_t indexCount;
    PModifierCompletion completion;
    uint32_t localBase;          // local offset of the network scratch
    void* scratch;               // the instance's scratch memory
    const PModifierNetwork* network;
    uint32_t entryCount;
    uint32_t streamingStrategy;  // copied from the network; the stream job does not consult it
    // Stream header.
    uint32_t inputStreamCount;
    uint32_t outputStreamCount;
    uint32_t elementCount;
    uint32_t batchSize;
    uint32_t doubleBufferedSize;
    uint32_t totalInputCount;
    uint32_t networkOutputCount;
    // End of the worker scratch the job's intermediate values need.
    uint32_t scratchEnd;
    PModifierJobEntry* entries;
    PModifierJobStream* inputs;       // one per unique input
    PModifierJobStream* outputs;      // dynamic streams, then pass-through streams
    uint32_t* localOffsets;           // per entry: its inputs' local offsets, then its outputs'
    PModifierPacketJob* packet;       // the packet path's tables; null on the stream path

    // Bytes of a block with these counts (the records follow the header, 16-byte aligned), and the
    // block laid out in `memory` with its arrays pointed at their places.
    static size_t bytesFor(uint32_t entries, uint32_t inputStreams, uint32_t outputStreams, uint32_t localOffsets);
    static PModifierJobBlock* layOut(void* memory, uint32_t entries, uint32_t inputStreams, uint32_t outputStreams,
                                     uint32_t localOffsets);
};

// What sizes the batches of the stream path.
struct PModifierBatchInput {
    int64_t freeRoom;              // budget - job memory - end of the fixed layout
    uint32_t boundOutputBytes;     // element bytes of the outputs that reach a stream
    uint32_t uniqueInputBytes;     // element bytes of the unique inputs
    uint32_t totalOutputBytes;     // element bytes of every network output
    uint32_t unboundOutputs;
    uint32_t uniqueInputs;
    uint32_t boundOutputs;
};

// The batch: (free room - allowance) / (intermediate bytes + 2 x (input + bound output bytes)),
// rounded down to a multiple of 8, and 8 when that leaves nothing.
uint32_t computeStreamBatch(const PModifierBatchInput& input);

// Runs every kernel of the block over its elements, batch by batch, kernels of one batch strictly in
// entry order; afterwards copies each network output into every further stream that receives it,
// stores the element count as the result and writes the completion. A block whose intermediate
// values do not fit the scratch evaluates nothing (result 0).
void runStreamJob(PModifierJobBlock* block, void* scratch, uint32_t scratchBytes);
// Runs the packet path packet by packet; the result is the number of vertices written, the index
// count the number of indices. A packet that does not fit the scratch or the output room ends the
// evaluation with what was written before it (7); the completion is written in every case.
PResult runPacketJob(PModifierJobBlock* block, void* scratch, uint32_t scratchBytes);

// How an evaluation is handed over: inline (null returned, the job has run) or as a worker job (the
// job returned; its owner gives it back with releaseModifierJob once the block's result is set).
using PModifierRunner = PThreadPoolJob* (*)(PModifierJobBlock* block, uintptr_t frameArgument);
extern PModifierRunner modifierStreamRunner;
extern PModifierRunner modifierPacketRunner;

// The inline runners (on the calling thread's own scratch) and the pool submitters (a job from the
// "MNIThreadPoolJobs" list added to the pool's filling batch; inline when no job can be had).
PThreadPoolJob* runStreamJobInline(PModifierJobBlock* block, uintptr_t frameArgument);
PThreadPoolJob* runPacketJobInline(PModifierJobBlock* block, uintptr_t frameArgument);
PThreadPoolJob* submitStreamJob(PModifierJobBlock* block, uintptr_t frameArgument);
PThreadPoolJob* submitPacketJob(PModifierJobBlock* block, uintptr_t frameArgument);

// A pool job running one job block.
class PMNIThreadPoolJobStream : public PFreelistAllocatedThreadPoolJob {
public:
    PMNIThreadPoolJobStream(PModifierJobBlock* block, uintptr_t frameArgument)
        : m_block(block), m_frameArgument(frameArgument) {}
    void run(void* scratch, uint32_t scratchBytes) override;

protected:
    PModifierJobBlock* m_block;
    uintptr_t m_frameArgument;
};

class PMNIThreadPoolJobPacket : public PMNIThreadPoolJobStream {
public:
    using PMNIThreadPoolJobStream::PMNIThreadPoolJobStream;
    void run(void* scratch, uint32_t scratchBytes) override;
};

// Engine start-up: with the shared worker pool, creates the job list and installs the submitters;
// without one, evaluation stays inline (0). 13 when the list cannot be made.
PResult initModifierJobs();
// The same with a given pool (null: inline).
PResult initModifierJobs(PThreadPoolBase* pool);
// Engine shut-down: the inline runners again; the job list is destroyed.
void terminateModifierJobs();
// The pool the submitters hand jobs to (null while evaluation is inline).
PThreadPoolBase* modifierJobPool();
// Gives a job the submitters made back to the job list (after its block's result is set).
void releaseModifierJob(PThreadPoolJob* job);

// The job-block heap: 128-byte granules carved first-fit from 32,768-byte chunks, freed back in
// address order and merged with touching free neighbours. Blocks larger than a chunk are allocated
// on their own, so every evaluation gets its block.
class PModifierJobHeap {
public:
    static constexpr uint32_t CHUNK_SIZE = 32768;
    static constexpr uint32_t GRANULE = 128;

    constexpr PModifierJobHeap() = default;
    PModifierJobHeap(const PModifierJobHeap&) = delete;
    PModifierJobHeap& operator=(const PModifierJobHeap&) = delete;

    // Engine start-up and shut-down; the heap also starts itself on first use. False when the chunk
    // table cannot be allocated.
    bool create();
    void destroy();

    // A 128-byte aligned block of at least `size` bytes, or null without memory.
    void* allocate(uint32_t size);
    // `size` is the size the block was asked for.
    void free(void* block, uint32_t size);

    uint32_t chunkCount() const { return m_chunkCount; }
    uint32_t freeBlockCount() const;

private:
    struct FreeBlock {
        FreeBlock* next;
        uint32_t size;
    };
    bool addChunk();

    PMutex m_mutex;
    void** m_chunks = nullptr;
    uint32_t m_chunkCount = 0;
    uint32_t m_chunkCapacity = 0;
    FreeBlock* m_free = nullptr;
};

extern PModifierJobHeap modifierJobHeap;

} // namespace ZEMA
