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
// Networks with packet kernels are not evaluated: the result is 0 and P_ERR_NOT_SUPPORTED is
// returned; the completion is written all the same, so nobody waits for it.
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
