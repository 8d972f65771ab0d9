/*
 * Turns a graph of steps into a run order and a buffer index for each step output, without
 * touching the buffers themselves. A list is created, its processes are defined with links to
 * their sources, and a schedule run then repeatedly picks a process whose sources are placed. Each
 * pick gives the process its position, draws buffers for its outputs from an allocator that lives
 * only for that run, and returns buffers whose readers all have positions. The results stay in the
 * process records, where the queries look them up by position.
 */
#include "PNetworkBuffer.h"

#include <cstring>

namespace ZEMA {

// ---- process ------------------------------------------------------------------------------------

void PNetworkProcess::reset()
{
    name[0] = '\0';
    inputCount = 0;
    outputCount = 0;
    consumerCount = 0;
    for (Input& input : inputs)
        input = Input{nullptr, 0};
    for (Output& output : outputs)
        output = Output{0, UNASSIGNED, -1};
    for (PNetworkProcess*& consumer : consumers)
        consumer = nullptr;
    position = -1;
}

const PNetworkProcess::Output* PNetworkProcess::inputSource(uint32_t input) const
{
    if (input >= inputCount)
        return nullptr;
    // The source record exists from the list's creation, but its output count is 0 until it is
    // defined, so the index is checked at lookup and not when the link is made.
    const Input& in = inputs[input];
    if (!in.source || in.outputIndex < 0 || static_cast<uint32_t>(in.outputIndex) >= in.source->outputCount)
        return nullptr;
    return &in.source->outputs[in.outputIndex];
}

bool PNetworkProcess::allocateOutputBuffers(PNetworkOptimizeBufferAllocator* allocator)
{
    for (uint32_t o = 0; o < outputCount; ++o) {
        // The acceptance matters when inputs were released just before this call: their buffers
        // are free again, yet this process still has to read them.
        PAvoidOutputOverwritingInput acceptance(this, outputs[o].size);
        outputs[o].buffer = allocator->allocate(outputs[o].size, &acceptance);
        outputs[o].state = HOLDS_BUFFER;
    }
    return true;
}

bool PNetworkProcess::allConsumersScheduled(uint32_t output) const
{
    for (uint32_t c = 0; c < consumerCount; ++c) {
        const PNetworkProcess* consumer = consumers[c];
        for (uint32_t i = 0; i < consumer->inputCount; ++i) {
            const Input& in = consumer->inputs[i];
            if (in.source == this && in.outputIndex == static_cast<int32_t>(output)) {
                // One matching input settles this consumer, since the position belongs to the
                // whole process and not to a single input.
                if (consumer->position < 0)
                    return false;
                break;
            }
        }
    }
    return true;
}

void PNetworkProcess::releaseInputBuffers(PNetworkOptimizeBufferAllocator* allocator)
{
    for (uint32_t o = 0; o < outputCount; ++o) {
        Output& out = outputs[o];
        // The state test skips outputs of processes not yet placed and those already released.
        // Without the latter, a second release could free a buffer that another output has since
        // taken.
        if (out.state != HOLDS_BUFFER || !allConsumersScheduled(o))
            continue;
        // An all-ones size marks a value that must keep its buffer.
        if (out.buffer >= 0 && out.size != 0xFFFFFFFFu) {
            // Only the state changes here. The buffer index stays recorded, because the acceptance
            // check and the position queries still read it after the release.
            allocator->release(out.buffer);
            out.state = RELEASED;
        }
    }
}

int32_t PNetworkProcess::findInputInBuffer(int32_t buffer) const
{
    for (uint32_t i = 0; i < inputCount; ++i) {
        const Output* source = inputSource(i);
        if (source && source->buffer == buffer)
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool PAvoidOutputOverwritingInput::accept(int32_t buffer, const PNetworkOptimizeBufferAllocator*)
{
    const int32_t input = m_process->findInputInBuffer(buffer);
    // With an input of size 4 in the buffer, an output of size 4 or 8 may take it, while one of
    // size 2 is refused and placed elsewhere.
    return input < 0 || m_process->inputSource(static_cast<uint32_t>(input))->size <= m_size;
}

// ---- allocator -----------------------------------------------------------------------------------

PNetworkOptimizeBufferAllocator::~PNetworkOptimizeBufferAllocator()
{
    alignedFree(m_entries);
}

bool PNetworkOptimizeBufferAllocator::grow()
{
    // The table grows 0, 16, 32, 64: adding 16 gets an empty table started, and doubling takes
    // over after 32.
    const uint32_t count = m_count * 2 > m_count + 16 ? m_count * 2 : m_count + 16;
    Entry* entries = static_cast<Entry*>(alignedMalloc16(sizeof(Entry) * count));
    if (!entries)
        return false;
    // Entries keep their index across the copy, so indices already handed out stay valid; pointers
    // into the old table do not.
    for (uint32_t i = 0; i < count; ++i)
        entries[i] = i < m_count ? m_entries[i] : Entry{0, 0};
    alignedFree(m_entries);
    m_entries = entries;
    m_count = count;
    return true;
}

int32_t PNetworkOptimizeBufferAllocator::allocate(uint32_t size, PBufferAcceptance* acceptance)
{
    for (;;) {
        // With free sizes 4, 10 and 7, a request for 6 takes the 7. A request for 20 fits none, so
        // it takes the 10 and grows it to 20, which keeps the number of buffers down compared with
        // opening an empty entry.
        int32_t smallestFit = -1, largest = -1, empty = -1;
        for (uint32_t i = 0; i < m_count; ++i) {
            const Entry& entry = m_entries[i];
            if (entry.inUse)
                continue;
            if (entry.size == 0) {
                if (empty < 0)
                    empty = static_cast<int32_t>(i);
                continue;
            }
            const bool fits = entry.size >= size;
            const bool betterFit = fits && (smallestFit < 0 || entry.size < m_entries[smallestFit].size);
            const bool larger = largest < 0 || entry.size > m_entries[largest].size;
            // The acceptance is asked only about entries that would improve one of the two
            // choices, and a refused entry changes neither.
            if (!betterFit && !larger)
                continue;
            if (!acceptance || acceptance->accept(static_cast<int32_t>(i), this)) {
                if (betterFit)
                    smallestFit = static_cast<int32_t>(i);
                if (larger)
                    largest = static_cast<int32_t>(i);
            }
        }
        const int32_t chosen = smallestFit >= 0 ? smallestFit : largest >= 0 ? largest : empty;
        if (chosen >= 0) {
            Entry& entry = m_entries[chosen];
            entry.inUse = 1;
            if (entry.size < size)
                entry.size = size;
            return chosen;
        }
        // After growing, the scan starts over and finds at least the first new entry empty, so the
        // loop ends on the next pass.
        if (!grow())
            return -1;
    }
}

void PNetworkOptimizeBufferAllocator::release(int32_t buffer)
{
    // The size is kept, so the entry competes by size in later requests instead of counting as
    // empty.
    if (buffer >= 0 && static_cast<uint32_t>(buffer) < m_count)
        m_entries[buffer].inUse = 0;
}

// ---- process list ----------------------------------------------------------------------------------

PNetworkProcessList::~PNetworkProcessList()
{
    freeRecords();
}

void PNetworkProcessList::freeRecords()
{
    alignedFree(m_records);
    m_records = nullptr;
    m_count = 0;
}

bool PNetworkProcessList::create(uint32_t count)
{
    freeRecords();
    if (count == 0)
        return true;
    m_records = static_cast<PNetworkProcess*>(alignedMalloc16(sizeof(PNetworkProcess) * count));
    if (!m_records)
        return false;
    // The memory arrives uninitialised, and define relies on the cleared consumer counts when it
    // appends.
    for (uint32_t i = 0; i < count; ++i)
        m_records[i].reset();
    m_count = count;
    return true;
}

bool PNetworkProcessList::define(uint32_t index, const char* name, const InputReference* inputs,
                                 uint32_t inputCount, const uint32_t* outputSizes, uint32_t outputCount)
{
    if (index >= m_count)
        return false;
    PNetworkProcess& process = m_records[index];
    std::strncpy(process.name, name ? name : "", PNetworkProcess::NAME_LENGTH - 1);
    process.name[PNetworkProcess::NAME_LENGTH - 1] = '\0';

    process.inputCount = inputCount < PNetworkProcess::CAPACITY ? inputCount : PNetworkProcess::CAPACITY;
    for (uint32_t i = 0; i < process.inputCount; ++i) {
        const InputReference& reference = inputs[i];
        // Sources may be defined later than their readers, since the pointer is to a record that
        // create already made. The links hold until the next create or the list's destruction.
        PNetworkProcess* source = reference.process >= 0 && static_cast<uint32_t>(reference.process) < m_count
                                      ? &m_records[reference.process]
                                      : nullptr;
        process.inputs[i] = PNetworkProcess::Input{source, reference.output};
        if (source && source->consumerCount < PNetworkProcess::CAPACITY)
            source->consumers[source->consumerCount++] = &process;
    }
    process.outputCount = outputCount < PNetworkProcess::CAPACITY ? outputCount : PNetworkProcess::CAPACITY;
    for (uint32_t o = 0; o < process.outputCount; ++o)
        process.outputs[o].size = outputSizes ? outputSizes[o] : 1;
    return true;
}

bool PNetworkProcessList::schedule(bool releaseFirst)
{
    // Clearing the previous results lets the same definitions be scheduled again, for example with
    // the other release order.
    for (uint32_t p = 0; p < m_count; ++p) {
        m_records[p].position = -1;
        for (PNetworkProcess::Output& output : m_records[p].outputs) {
            output.state = PNetworkProcess::UNASSIGNED;
            output.buffer = -1;
        }
    }
    PNetworkOptimizeBufferAllocator allocator;
    auto releaseAll = [&] {
        for (uint32_t p = 0; p < m_count; ++p)
            m_records[p].releaseInputBuffers(&allocator);
    };
    for (int32_t position = 0;; ++position) {
        // The lowest index among the ready processes wins, so equal definitions give equal orders.
        PNetworkProcess* ready = nullptr;
        for (uint32_t p = 0; p < m_count && !ready; ++p) {
            PNetworkProcess& candidate = m_records[p];
            if (candidate.position >= 0)
                continue;
            bool inputsReady = true;
            for (uint32_t i = 0; i < candidate.inputCount && inputsReady; ++i) {
                const PNetworkProcess* source = candidate.inputs[i].source;
                // Only the source's position counts here, so an input with an invalid output index
                // still makes its reader wait for the source.
                inputsReady = !source || source->position >= 0;
            }
            if (inputsReady)
                ready = &candidate;
        }
        if (!ready)
            return true;
        // The position is set before any release, so this process already counts as a reader that
        // has run and its own inputs can be freed in this step.
        ready->position = position;
        // Take A feeding B, both with one output of size 4. Releasing first frees A's buffer 0 and
        // B takes it over; allocating first finds buffer 0 still in use, so B gets buffer 1 and
        // buffer 0 is free only for later steps.
        if (releaseFirst) {
            releaseAll();
            ready->allocateOutputBuffers(&allocator);
        } else {
            ready->allocateOutputBuffers(&allocator);
            releaseAll();
        }
    }
}

int32_t PNetworkProcessList::findByPosition(int32_t position) const
{
    // Unplaced processes carry position -1, so without this test a query for -1 would match one of
    // them.
    if (position < 0)
        return -1;
    for (uint32_t p = 0; p < m_count; ++p)
        if (m_records[p].position == position)
            return static_cast<int32_t>(p);
    return -1;
}

uint32_t PNetworkProcessList::getInputCount(int32_t position) const
{
    const int32_t p = findByPosition(position);
    return p < 0 ? 0 : m_records[p].inputCount;
}

int32_t PNetworkProcessList::getOutputBuffer(int32_t position, uint32_t output) const
{
    const int32_t p = findByPosition(position);
    if (p < 0 || output >= m_records[p].outputCount)
        return -1;
    return m_records[p].outputs[output].buffer;
}

int32_t PNetworkProcessList::getInputBuffer(int32_t position, uint32_t input) const
{
    const int32_t p = findByPosition(position);
    if (p < 0)
        return -1;
    const PNetworkProcess::Output* source = m_records[p].inputSource(input);
    // The result is also -1 when the source exists but has no buffer, as for a process left out of
    // the order by a cycle.
    return source ? source->buffer : -1;
}

} // namespace ZEMA
