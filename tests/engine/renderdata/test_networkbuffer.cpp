// Scheduling of evaluation steps and reuse of their buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/renderdata/PNetworkBuffer.h"

using namespace ZEMA;

namespace {

using Ref = PNetworkProcessList::InputReference;

// A chain of three steps, each reading the one before; sizes of A's, B's and C's outputs.
void defineChain(PNetworkProcessList& list, uint32_t a, uint32_t b, uint32_t c)
{
    // ASSERT_TRUE returns only from the function it stands in, so a failure here leaves this
    // helper early while the calling test runs on with a half-defined list; it also forces the
    // void return type.
    ASSERT_TRUE(list.create(3));
    const Ref fromA[1] = {{0, 0}};
    const Ref fromB[1] = {{1, 0}};
    ASSERT_TRUE(list.define(0, "A", nullptr, 0, &a, 1));
    ASSERT_TRUE(list.define(1, "B", fromA, 1, &b, 1));
    ASSERT_TRUE(list.define(2, "C", fromB, 1, &c, 1));
}

// Buffer of output 0 at each position, in execution order. A position without a process
// contributes -1, so a step that was never placed still shows up in the comparison.
std::vector<int32_t> outputBuffers(const PNetworkProcessList& list)
{
    std::vector<int32_t> buffers;
    for (int32_t position = 0; position < static_cast<int32_t>(list.count()); ++position)
        buffers.push_back(list.getOutputBuffer(position, 0));
    return buffers;
}

} // namespace

TEST(NetworkBuffers, ChainReusesBuffersOnceTheirReaderHasRun)
{
    struct Case {
        const char* what;
        uint32_t a, b, c;
        bool releaseFirst;
        std::vector<int32_t> buffers;
    };
    // Tracing 1, 1, 1 unreleased: A takes 0, B must take 1 while A's buffer is held, then 0 is
    // free again for C. Tracing 4, 2, 2 released first: B's output of 2 is smaller than its input
    // of 4, so 0 stays held and B gets 1; C's input and output are equal in size, so C writes over
    // 1.
    const Case cases[] = {
        {"B still reads A's buffer when B is placed", 1, 1, 1, false, {0, 1, 0}},
        {"released first, every step writes over its input", 1, 1, 1, true, {0, 0, 0}},
        {"an input larger than the output keeps its buffer", 4, 2, 2, true, {0, 1, 1}},
        {"a larger output may take a smaller input's buffer", 1, 3, 3, true, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        PNetworkProcessList list;
        defineChain(list, c.a, c.b, c.c);
        ASSERT_TRUE(list.schedule(c.releaseFirst));
        EXPECT_EQ(outputBuffers(list), c.buffers) << c.what;
        // B sits at position 1, and its input must resolve to the very buffer A wrote, whatever
        // reuse was chosen.
        EXPECT_EQ(list.getInputBuffer(1, 0), c.buffers[0]) << c.what;
        EXPECT_EQ(list.getInputCount(2), 1u);
    }
}

TEST(NetworkBuffers, OrderFollowsInputsAndCyclesStayUnscheduled)
{
    PNetworkProcessList list;
    ASSERT_TRUE(list.create(5));
    // Defined out of order: 0 reads 2, 2 reads 1; 3 and 4 read each other.
    const Ref from2[1] = {{2, 0}};
    // References name a process by its definition index, not by its position, and may point at one
    // not defined yet.
    const Ref from1[1] = {{1, 0}};
    const Ref from4[1] = {{4, 0}};
    const Ref from3[1] = {{3, 0}};
    ASSERT_TRUE(list.define(0, "last", from2, 1, nullptr, 1));
    ASSERT_TRUE(list.define(1, "first", nullptr, 0, nullptr, 1));
    ASSERT_TRUE(list.define(2, "middle", from1, 1, nullptr, 1));
    ASSERT_TRUE(list.define(3, "loopA", from4, 1, nullptr, 1));
    ASSERT_TRUE(list.define(4, "loopB", from3, 1, nullptr, 1));
    EXPECT_FALSE(list.define(5, "beyond", nullptr, 0, nullptr, 1));
    // Scheduling succeeds although 3 and 4 can never become ready; they are merely left without a
    // position, so callers must check for -1 instead of relying on the return value.
    ASSERT_TRUE(list.schedule(false));
    EXPECT_EQ(list.findByPosition(0), 1);
    EXPECT_EQ(list.findByPosition(1), 2);
    EXPECT_EQ(list.findByPosition(2), 0);
    EXPECT_EQ(list.findByPosition(3), -1);
    EXPECT_EQ(list.process(3)->position, -1);
    EXPECT_EQ(list.process(4)->position, -1);
    // Queries at a position no process holds.
    EXPECT_EQ(list.getInputCount(7), 0u);
    EXPECT_EQ(list.getOutputBuffer(7, 0), -1);
    EXPECT_EQ(list.getInputBuffer(-1, 0), -1);
    // Position 0 is occupied here, by process 1, but it has a single output, so output index 1 is
    // out of range and also yields -1.
    EXPECT_EQ(list.getOutputBuffer(0, 1), -1);
}

TEST(NetworkBuffers, UnreadOutputIsReleasedRightAfterItsStep)
{
    PNetworkProcessList list;
    ASSERT_TRUE(list.create(2));
    ASSERT_TRUE(list.define(0, "unread", nullptr, 0, nullptr, 1));
    ASSERT_TRUE(list.define(1, "other", nullptr, 0, nullptr, 1));
    ASSERT_TRUE(list.schedule(false));
    // With no consumer there is no later step to trigger the release, so it happens at once, even
    // when releaseFirst is false. That is why the second step gets buffer 0 again.
    EXPECT_EQ(list.process(0)->outputs[0].state, PNetworkProcess::RELEASED);
    EXPECT_EQ(outputBuffers(list), (std::vector<int32_t>{0, 0}));
}

TEST(NetworkBuffers, AllocatorPrefersTheSmallestFitThenTheLargestThenAnEmptyEntry)
{
    struct Refuse : PNetworkOptimizeBufferAllocator::PBufferAcceptance {
        int32_t refused;
        explicit Refuse(int32_t r) : refused(r) {}
        bool accept(int32_t buffer, const PNetworkOptimizeBufferAllocator*) override { return buffer != refused; }
    };
    PNetworkOptimizeBufferAllocator allocator;
    // Buffer numbers start at 0, so refusing -1 accepts every buffer.
    Refuse none(-1);
    for (uint32_t size : {8u, 2u, 4u, 4u})
        allocator.allocate(size, &none);
    // Releasing frees the entries but keeps their sizes, and the choices below depend on those
    // sizes.
    for (int32_t b = 0; b < 4; ++b)
        allocator.release(b);
    ASSERT_EQ(allocator.entryCount(), 16u);
    EXPECT_EQ(allocator.allocate(3, &none), 2);         // sizes 8, 2, 4, 4: the first 4
    EXPECT_EQ(allocator.allocate(3, &none), 3);
    Refuse refuse0(0);
    // Entries 2 and 3 are in use again, which leaves 0 (size 8) and 1 (size 2). The chosen entry
    // grows to the requested 9.
    EXPECT_EQ(allocator.allocate(9, &refuse0), 1);      // no fit; 8 refused, so the next largest, 2
    EXPECT_EQ(allocator.entries()[1].size, 9u);
    // Entry 0 is the only free one left; a free buffer of size 8 is preferred to an empty entry
    // even for a request of 1.
    EXPECT_EQ(allocator.allocate(1, &none), 0);
    EXPECT_EQ(allocator.allocate(1, &none), 4);         // everything in use: first empty entry
    for (int i = 5; i < 16; ++i)
        allocator.allocate(1, &none);
    EXPECT_EQ(allocator.allocate(1, &none), 16);        // the table grows
    EXPECT_EQ(allocator.entryCount(), 32u);
}

TEST(NetworkBuffers, DefinitionsAreBoundedAndInvalidInputsReadNothing)
{
    PNetworkProcessList list;
    ASSERT_TRUE(list.create(2));
    const std::string longName(300, 'n');
    std::vector<Ref> inputs(40, Ref{0, 0});
    inputs[1] = Ref{9, 0};     // no such process
    inputs[2] = Ref{0, 5};     // no such output
    ASSERT_TRUE(list.define(0, "source", nullptr, 0, nullptr, 1));
    ASSERT_TRUE(list.define(1, longName.c_str(), inputs.data(), 40, nullptr, 40));
    const PNetworkProcess* p = list.process(1);
    EXPECT_EQ(std::string(p->name).size(), 255u);
    EXPECT_EQ(p->inputCount, 32u);
    EXPECT_EQ(p->outputCount, 32u);
    // Of the 32 inputs kept, only the one naming process 9 is not counted. Repeated references
    // count each time, and so does the one naming output 5, because its process exists.
    EXPECT_EQ(list.process(0)->consumerCount, 31u);
    ASSERT_TRUE(list.schedule(false));
    EXPECT_EQ(list.getInputBuffer(1, 0), 0);
    EXPECT_EQ(list.getInputBuffer(1, 1), -1);
    EXPECT_EQ(list.getInputBuffer(1, 2), -1);
}
