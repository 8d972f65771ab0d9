// Execution order and buffer assignment for evaluation networks whose steps read the outputs of
// other steps (the animation network instance is the user).
//
// A schedule run puts the steps (PNetworkProcess records of a PNetworkProcessList) in an order in
// which every step runs after the steps it reads, and gives every step output a buffer index so that
// buffers are reused as soon as every reader of a value has run, while a step never writes an output
// into a buffer that still holds one of its own larger inputs.
#pragma once

#include <cstdint>

#include "engine/core/PMemory.h"

namespace ZEMA {

class PNetworkOptimizeBufferAllocator;

class PNetworkProcess {
public:
    static constexpr uint32_t CAPACITY = 32;
    static constexpr uint32_t NAME_LENGTH = 256;

    enum OutputState : int32_t { UNASSIGNED = 0, HOLDS_BUFFER = 1, RELEASED = 2 };

    struct Input {
        PNetworkProcess* source;   // null when the definition named no valid process
        int32_t outputIndex;
    };
    struct Output {
        uint32_t size;             // in the caller's units
        int32_t state;             // OutputState
        int32_t buffer;            // -1 while unassigned
    };

    // Empty name, no inputs, outputs or consumers, every slot cleared, position -1.
    void reset();

    // Gives every output a buffer from the allocator (an allocation failure leaves buffer -1).
    bool allocateOutputBuffers(PNetworkOptimizeBufferAllocator* allocator);
    // Returns to the allocator the buffer of every output whose readers have all been scheduled.
    void releaseInputBuffers(PNetworkOptimizeBufferAllocator* allocator);
    // Whether every process reading `output` has a schedule position (true without readers).
    bool allConsumersScheduled(uint32_t output) const;
    // The first input whose source output holds `buffer`, or -1.
    int32_t findInputInBuffer(int32_t buffer) const;
    // The source output an input reads, or null (no source, or an output index it does not have).
    const Output* inputSource(uint32_t input) const;

    char name[NAME_LENGTH];
    uint32_t inputCount;
    Input inputs[CAPACITY];
    uint32_t outputCount;
    Output outputs[CAPACITY];
    uint32_t consumerCount;
    PNetworkProcess* consumers[CAPACITY];
    int32_t position;
};

class PNetworkOptimizeBufferAllocator {
public:
    // Asked for every candidate buffer except empty ones.
    class PBufferAcceptance {
    public:
        virtual bool accept(int32_t buffer, const PNetworkOptimizeBufferAllocator* allocator) = 0;
        virtual ~PBufferAcceptance() = default;
    };

    struct Entry {
        uint8_t inUse;
        uint32_t size;             // 0 and not in use: empty
    };

    PNetworkOptimizeBufferAllocator() = default;
    virtual ~PNetworkOptimizeBufferAllocator();
    PNetworkOptimizeBufferAllocator(const PNetworkOptimizeBufferAllocator&) = delete;
    PNetworkOptimizeBufferAllocator& operator=(const PNetworkOptimizeBufferAllocator&) = delete;

    // The smallest free buffer of at least `size` that the acceptance takes, else the largest free
    // one it takes, else the first empty one, growing the table when there is none; the buffer is
    // marked in use and grown to `size`. -1 when the table cannot grow.
    int32_t allocate(uint32_t size, PBufferAcceptance* acceptance);
    void release(int32_t buffer);
    // New count = the larger of twice the count and the count plus 16; false without memory.
    bool grow();

    uint32_t entryCount() const { return m_count; }
    const Entry* entries() const { return m_entries; }

private:
    Entry* m_entries = nullptr;
    uint32_t m_count = 0;
};

// Refuses a buffer that holds one of the process's inputs larger than the output being placed.
class PAvoidOutputOverwritingInput : public PNetworkOptimizeBufferAllocator::PBufferAcceptance {
public:
    PAvoidOutputOverwritingInput(const PNetworkProcess* process, uint32_t size) : m_process(process), m_size(size) {}
    bool accept(int32_t buffer, const PNetworkOptimizeBufferAllocator* allocator) override;

private:
    const PNetworkProcess* m_process;
    uint32_t m_size;
};

class PNetworkProcessList {
public:
    // An input of a definition: which process (by index) and which of its outputs.
    struct InputReference {
        int32_t process;
        int32_t output;
    };

    PNetworkProcessList() = default;
    ~PNetworkProcessList();
    PNetworkProcessList(const PNetworkProcessList&) = delete;
    PNetworkProcessList& operator=(const PNetworkProcessList&) = delete;

    // Frees the old records and makes `count` fresh ones; false (and no records) without memory.
    bool create(uint32_t count);
    // Describes process `index`: its name (cut to 255 characters), its inputs (each also makes this
    // process a consumer of its source) and its outputs' sizes (1 each when sizes is null). Entries
    // beyond 32 are ignored; an input naming no process of the list reads nothing. False for an
    // index out of range.
    bool define(uint32_t index, const char* name, const InputReference* inputs, uint32_t inputCount,
                const uint32_t* outputSizes, uint32_t outputCount);
    // Orders every process and assigns buffers. With releaseFirst, buffers freed by a step's own
    // inputs may take its outputs. Processes caught in a cycle keep position -1. Returns true.
    bool schedule(bool releaseFirst);

    // Queries by schedule position.
    int32_t findByPosition(int32_t position) const;                     // process index or -1
    uint32_t getInputCount(int32_t position) const;                     // 0 when none
    int32_t getOutputBuffer(int32_t position, uint32_t output) const;   // -1 when none
    int32_t getInputBuffer(int32_t position, uint32_t input) const;     // -1 when none

    uint32_t count() const { return m_count; }
    PNetworkProcess* process(uint32_t index) const { return index < m_count ? &m_records[index] : nullptr; }

private:
    void freeRecords();
    PNetworkProcess* m_records = nullptr;
    uint32_t m_count = 0;
};

} // namespace ZEMA
