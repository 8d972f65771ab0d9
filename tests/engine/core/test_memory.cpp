// Engine memory: aligned blocks, the small-block pool, fixed pools, scratch ring, bucket arena.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "engine/core/PMemory.h"

using namespace ZEMA;

namespace {

uint32_t handedOutSize(const void* pointer)
{
    return uint32_t(static_cast<const uint8_t*>(pointer)[-1]) * 4;
}

// Starts every test on an empty pool with the engine's chunk size.
class SmallBlockPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PSmallBlockPool::terminate();
        ASSERT_EQ(PSmallBlockPool::initialize(PSmallBlockPool::DEFAULT_CHUNK_SIZE), P_OK);
    }
    void TearDown() override
    {
        EXPECT_TRUE(PSmallBlockPool::stats().consistent);
        PSmallBlockPool::terminate();
    }
};

} // namespace

TEST(AlignedMemory, BlocksAreAlignedAndFreeIgnoresNull)
{
    void* empty = alignedMalloc16(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(empty) % 16, 0u);
    EXPECT_EQ(alignedFree(empty), nullptr);
    EXPECT_EQ(alignedFree(nullptr), nullptr);

    for (size_t alignment : {1u, 4u, 8u, 16u, 64u, 128u, 4096u}) {
        void* block = alignedMalloc(100, alignment);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (alignment < 8 ? 8 : alignment), 0u) << alignment;
        std::memset(block, 0xab, 100);
        EXPECT_EQ(engineFree(block), nullptr);
    }
    EXPECT_EQ(alignedMalloc(16, 24), nullptr);            // not a power of two
    EXPECT_EQ(alignedMalloc(SIZE_MAX - 4, 16), nullptr);  // size overflow
}

TEST_F(SmallBlockPoolTest, RequestSizesRoundAsTheEngineExpects)
{
    struct Case {
        size_t request;
        uint32_t handedOut;   // 0: bypasses the pool
    };
    const Case cases[] = {{0, 12}, {1, 12}, {7, 12}, {8, 12}, {9, 12}, {12, 16}, {13, 16},
                          {100, 104}, {1015, 1016}, {1019, 1020}, {1020, 0}, {5000, 0}};
    for (const Case& c : cases) {
        void* block = PSmallBlockPool::allocate(c.request);
        ASSERT_NE(block, nullptr) << c.request;
        EXPECT_EQ(handedOutSize(block), c.handedOut) << c.request;
        std::memset(block, 0x5a, c.request);
        PSmallBlockPool::free(block);
    }
    EXPECT_EQ(PSmallBlockPool::stats().freeBlockCount, 1u);
}

TEST_F(SmallBlockPoolTest, FirstFitInAddressOrderAndMergingNeighbours)
{
    char* a = static_cast<char*>(PSmallBlockPool::allocate(40));
    char* b = static_cast<char*>(PSmallBlockPool::allocate(40));
    char* c = static_cast<char*>(PSmallBlockPool::allocate(40));
    char* d = static_cast<char*>(PSmallBlockPool::allocate(40));
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(b - a, 44);
    EXPECT_EQ(c - b, 44);

    // free the neighbours of b, then b: one block spans all three
    PSmallBlockPool::free(a);
    PSmallBlockPool::free(c);
    EXPECT_EQ(PSmallBlockPool::stats().freeBlockCount, 3u);
    PSmallBlockPool::free(b);
    EXPECT_EQ(PSmallBlockPool::stats().freeBlockCount, 2u);   // a+b+c, and the chunk's tail
    EXPECT_EQ(PSmallBlockPool::allocate(3 * 44 - 5), a);      // the merged block is the first fit
    // a block that fits the hole exactly is handed out whole; smaller ones are split from it
    PSmallBlockPool::free(a);
    void* small = PSmallBlockPool::allocate(12);
    EXPECT_EQ(small, a);
    EXPECT_EQ(handedOutSize(small), 16u);
    PSmallBlockPool::free(small);
    PSmallBlockPool::free(d);
    EXPECT_EQ(PSmallBlockPool::stats().freeBlockCount, 1u);
}

TEST_F(SmallBlockPoolTest, BlockAtMostTwelveBytesLargerIsHandedOutWhole)
{
    char* a = static_cast<char*>(PSmallBlockPool::allocate(60));   // 64 bytes
    char* fence = static_cast<char*>(PSmallBlockPool::allocate(1));
    PSmallBlockPool::free(a);
    void* whole = PSmallBlockPool::allocate(50);                  // 52 bytes asked, 64 free: whole
    EXPECT_EQ(whole, a);
    EXPECT_EQ(handedOutSize(whole), 64u);
    PSmallBlockPool::free(whole);
    void* split = PSmallBlockPool::allocate(46);                  // 48 asked, 16 left: split
    EXPECT_EQ(handedOutSize(split), 48u);
    PSmallBlockPool::free(split);
    PSmallBlockPool::free(fence);
}

// A free block of 1024 to 1032 bytes must never be handed out whole: its size byte would overflow.
TEST_F(SmallBlockPoolTest, NeverHandsOutMoreThan1020Bytes)
{
    for (uint32_t hole : {1024u, 1028u, 1032u}) {
        for (size_t request : {1011u, 1015u, 1019u}) {   // 1012, 1016 and 1020 bytes
            char* head = static_cast<char*>(PSmallBlockPool::allocate(512 - 4));
            char* tail = static_cast<char*>(PSmallBlockPool::allocate(hole - 512 - 4));
            char* fence = static_cast<char*>(PSmallBlockPool::allocate(1));
            ASSERT_EQ(handedOutSize(head) + handedOutSize(tail), hole);
            PSmallBlockPool::free(head);
            PSmallBlockPool::free(tail);   // merged: one free block of `hole` bytes

            char* block = static_cast<char*>(PSmallBlockPool::allocate(request));
            ASSERT_NE(block, nullptr);
            EXPECT_LE(handedOutSize(block), 1020u);
            EXPECT_GE(handedOutSize(block), request + 1);
            std::memset(block, 0xee, handedOutSize(block) - 1);
            EXPECT_TRUE(PSmallBlockPool::stats().consistent) << hole << " " << request;
            PSmallBlockPool::free(block);
            PSmallBlockPool::free(fence);
            EXPECT_TRUE(PSmallBlockPool::stats().consistent);
            EXPECT_EQ(PSmallBlockPool::stats().freeBlockCount, 1u);
        }
    }
}

TEST_F(SmallBlockPoolTest, LargeRequestsBypassThePoolAndFreeThroughIt)
{
    uint8_t* big = static_cast<uint8_t*>(PSmallBlockPool::allocate(1020));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big[-1], 0);
    std::memset(big, 1, 1020);
    EXPECT_EQ(PSmallBlockPool::stats().chunkCount, 0u);
    PSmallBlockPool::free(big);
    PSmallBlockPool::free(nullptr);
}

TEST_F(SmallBlockPoolTest, AddsChunksWhenFullAndReleasesEmptyOnes)
{
    std::vector<void*> blocks;
    for (int i = 0; i < 30; ++i)
        blocks.push_back(PSmallBlockPool::allocate(1000));   // about ten per chunk
    EXPECT_GE(PSmallBlockPool::stats().chunkCount, 3u);
    std::set<void*> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), blocks.size());
    std::vector<void*> keep(blocks.begin(), blocks.begin() + 2);
    PSmallBlockPool::freeArray(blocks.data() + 2, blocks.size() - 2);
    PSmallBlockPool::releaseEmptyChunks();
    EXPECT_EQ(PSmallBlockPool::stats().chunkCount, 1u);
    // the first chunk fills up again before a new chunk is added
    std::vector<void*> again;
    for (int i = 0; i < 9; ++i)
        again.push_back(PSmallBlockPool::allocate(1000));
    EXPECT_EQ(PSmallBlockPool::stats().chunkCount, 2u);
    PSmallBlockPool::freeArray(again.data(), again.size());
    PSmallBlockPool::freeArray(keep.data(), keep.size());
}

TEST_F(SmallBlockPoolTest, FreesAfterTerminateAreIgnored)
{
    void* block = PSmallBlockPool::allocate(20);
    void* kept = PSmallBlockPool::allocate(20);
    PSmallBlockPool::terminate();
    PSmallBlockPool::free(block);   // its chunk is gone: must not touch it
    EXPECT_FALSE(PSmallBlockPool::isInitialized());
    // restarted with another chunk size, the old pointers still belong to nobody
    ASSERT_EQ(PSmallBlockPool::initialize(4096), P_OK);
    void* fresh = PSmallBlockPool::allocate(20);
    EXPECT_NE(fresh, kept);
    PSmallBlockPool::free(kept);
    PSmallBlockPool::Stats stats = PSmallBlockPool::stats();
    EXPECT_EQ(stats.chunkSize, 4096u);
    EXPECT_EQ(stats.chunkCount, 1u);
    EXPECT_EQ(stats.freeBytes, 4096u - 24u);
    PSmallBlockPool::free(fresh);
}

TEST(SmallBlockBatch, BlockArrayFreesWhenFullAndOnDestroy)
{
    PBlockArray batch;
    batch.initialize(4);
    for (int i = 0; i < 10; ++i)
        batch.push(PSmallBlockPool::allocate(30));
    batch.destroy();
    EXPECT_TRUE(PSmallBlockPool::stats().consistent);

    PBlockArray unallocated;   // never initialised: pushes free at once
    unallocated.push(PSmallBlockPool::allocate(30));
    unallocated.destroy();
}

TEST(FixedPool, GrowsByItsBlockCountAndReusesFreedElements)
{
    PPool pool;
    pool.initialize(24, 20, "TestPool");
    EXPECT_STREQ(pool.name(), "TestPool");
    std::vector<void*> elements;
    for (int i = 0; i < 20; ++i)
        elements.push_back(pool.allocate());
    EXPECT_EQ(pool.blockCount(), 1u);
    // consecutive in address order within the block
    for (int i = 1; i < 20; ++i)
        EXPECT_EQ(static_cast<char*>(elements[i]) - static_cast<char*>(elements[i - 1]), 24);
    void* overflow = pool.allocate();
    EXPECT_EQ(pool.blockCount(), 2u);
    for (int i = 0; i < 19; ++i)
        EXPECT_NE(pool.allocate(), nullptr);   // exactly the block's 20 elements without growing
    EXPECT_EQ(pool.blockCount(), 2u);
    pool.allocate();
    EXPECT_EQ(pool.blockCount(), 3u);

    pool.free(overflow);
    EXPECT_EQ(pool.allocate(), overflow);   // last freed, first reused
    pool.destroy();
    EXPECT_EQ(pool.blockCount(), 0u);
}

TEST(FixedPool, CountingFormKeepsInUseAndPeak)
{
    PPool pool;
    pool.initialize(16, 100, "PClonedObjectRecord");
    void* a = pool.allocateCounted();
    void* b = pool.allocateCounted();
    void* c = pool.allocateCounted();
    pool.freeCounted(b);
    EXPECT_EQ(pool.inUse(), 2u);
    EXPECT_EQ(pool.peak(), 3u);
    pool.freeCounted(a);
    pool.freeCounted(c);
    EXPECT_EQ(pool.inUse(), 0u);
    EXPECT_EQ(pool.peak(), 3u);
}

TEST(FixedPool, TrimReleasesOnlyWhollyFreeBlocks)
{
    PPool pool;
    pool.initialize(32, 4, "PLinkRequests");
    std::vector<void*> elements;
    for (int i = 0; i < 12; ++i)
        elements.push_back(pool.allocateLocked());
    EXPECT_EQ(pool.blockCount(), 3u);
    // free all of the first and last blocks' elements, one of the middle block's
    for (int i : {0, 1, 2, 3, 8, 9, 10, 11, 5})
        pool.freeLocked(elements[i]);
    pool.trim();
    EXPECT_EQ(pool.blockCount(), 1u);
    // the middle block's free element is still handed out, then the pool grows
    EXPECT_EQ(pool.allocateLocked(), elements[5]);
    EXPECT_EQ(pool.blockCount(), 1u);
    void* grown = pool.allocateLocked();
    EXPECT_NE(grown, nullptr);
    EXPECT_EQ(pool.blockCount(), 2u);
}

TEST(FrameScratch, MemoryIsNotReusedBeforeTheFourthFrameAfter)
{
    freeScratch();
    initScratch(16384);
    // per frame, fill most of one chunk; remember which chunk each frame wrote into
    std::vector<char*> firstOfFrame;
    for (int frame = 0; frame < 12; ++frame) {
        beginScratchFrame();
        char* first = static_cast<char*>(allocateScratch(8000));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
        std::memset(first, frame, 8000);
        char* second = static_cast<char*>(allocateScratch(8000));
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second - first, 8000);   // bumped in the same chunk
        firstOfFrame.push_back(first);
        for (int back = 1; back <= 3 && back <= frame; ++back)
            EXPECT_NE(first, firstOfFrame[frame - back]) << "frame " << frame << " reused frame " << frame - back;
    }
    // a steady state of four chunks: frame f's memory comes back in frame f + 4
    EXPECT_EQ(getScratchStats().chunkCount, 4u);
    EXPECT_EQ(firstOfFrame[11], firstOfFrame[7]);

    const size_t before = getScratchStats().totalBytes;
    beginScratchFrame();
    ASSERT_NE(allocateScratch(100000), nullptr);   // larger than a chunk: its own size plus 32
    EXPECT_EQ(getScratchStats().totalBytes - before, 100000u + 32u);
    freeScratch();
    EXPECT_EQ(getScratchStats().chunkCount, 0u);
}

TEST(BucketArena, ServesFromBucketsAndReusesChunksAfterReset)
{
    PBucketArena arena;
    arena.initialize(4096, 16);
    char* a = static_cast<char*>(arena.allocate(100));
    char* b = static_cast<char*>(arena.allocate(100));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b - a, 112);   // rounded up to the alignment, same chunk
    char* big = static_cast<char*>(arena.allocate(10000));   // a chunk of 16384 bytes of its own
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % 16, 0u);
    std::memset(big, 3, 10000);
    char* c = static_cast<char*>(arena.allocate(3000));      // still fits the first chunk
    EXPECT_EQ(c - a, 224);
    char* d = static_cast<char*>(arena.allocate(5000));      // only the big chunk has room
    EXPECT_EQ(d - big, 10000);

    arena.reset();
    // after a reset the same chunks serve again, the first one that is large enough first
    EXPECT_EQ(arena.allocate(3000), a);
    EXPECT_EQ(arena.allocate(8000), big);
    arena.freeAll();
}
