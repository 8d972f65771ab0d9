/*
 * Exercises the per-team action queue through its single-player form, and the byte form of one
 * action. Enqueuing gives an action its team's next sequence number and stores it in that team's
 * pool; lookups and removal then go by number, not by order of arrival. Some tests place numbered
 * actions straight into a pool, as if received, to create gaps, disorder and duplicates. The rest
 * cover the capacity limit and the exact byte layout.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "src/Game/PuzzleState/board/ActionQueue.h"

namespace {
// What the networked queue does with a numbered action received from the team's owner.
BattleAction* storeReceived(ActionQueue& q, int32_t team, int32_t sequence, uint8_t code = 6) {
    // Takes a pool entry directly, so the team's nextSequence does not move as it would with
    // enqueue.
    BattleAction* a = q.pools[team].take();
    if (!a) return nullptr;
    *a = BattleAction();
    a->sequence = sequence;
    a->code = code;
    a->team = (uint8_t)team;
    return a;
}

TEST(ActionQueue, TeamsCountIndependently) {
    SinglePlayerActionQueue q;
    EXPECT_EQ(q.enqueue(6, 1, 1, 1, 0, 0)->sequence, 0);
    EXPECT_EQ(q.enqueue(6, 2, 1, 1, 0, 0)->sequence, 1);
    EXPECT_EQ(q.enqueue(6, 3, 0, 0, 0, 0)->sequence, 0);
    // Only teams 0 and 1 exist; a team on either side of that range gets null.
    EXPECT_EQ(q.enqueue(6, 3, 2, 0, 0, 0), nullptr);
    EXPECT_EQ(q.enqueue(6, 3, -1, 0, 0, 0), nullptr);
    q.reset();
    EXPECT_EQ(q.getCount(1), 0);
    EXPECT_EQ(q.enqueue(6, 1, 1, 1, 0, 0)->sequence, 0);
}

TEST(ActionQueue, SequenceHandling) {
    SinglePlayerActionQueue q;
    storeReceived(q, 0, 7);
    storeReceived(q, 0, 5);
    storeReceived(q, 0, 9);
    EXPECT_EQ(q.getOldestAction(0)->sequence, 5);
    EXPECT_EQ(q.getOldestAction(1), nullptr);
    EXPECT_EQ(q.findAction(0, 9)->sequence, 9);
    EXPECT_EQ(q.findAction(0, 6), nullptr);
    // A duplicate of a numbered action: lookups answer the first stored.
    BattleAction* first = q.findAction(0, 7);
    storeReceived(q, 0, 7);
    EXPECT_EQ(q.findAction(0, 7), first);
    // Removal includes the given number: of 7, 5, 9 and the second 7, only 9 stays.
    q.removeUpTo(0, 7);
    EXPECT_EQ(q.getCount(0), 1);
    EXPECT_EQ(q.getOldestAction(0)->sequence, 9);
    q.removeUpTo(0, 100);
    EXPECT_EQ(q.getCount(0), 0);
}

TEST(ActionQueue, TheNextNumberAlreadyQueuedIsReturnedUnchanged) {
    SinglePlayerActionQueue q;
    // Team 1's next number is 0, and that number is already taken by code 10. The enqueue hands
    // back this entry, drops its own code 6 and does not advance the counter.
    BattleAction* received = storeReceived(q, 1, 0, 10);
    BattleAction* again = q.enqueue(6, 4, 1, 1, 0, 0);
    EXPECT_EQ(again, received);
    EXPECT_EQ(again->code, 10);
    EXPECT_EQ(q.nextSequence[1], 0);
}

TEST(ActionQueue, TheTenTwentyFifthActionIsRefused) {
    SinglePlayerActionQueue q;
    for (int32_t i = 0; i < 1024; ++i) ASSERT_NE(q.enqueue(6, i, 0, 0, 0, 0), nullptr) << i;
    EXPECT_EQ(q.enqueue(6, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(q.getCount(0), 1024);
    // Numbers 0 to 1023 are in use; the refused call must not use up 1024.
    EXPECT_EQ(q.nextSequence[0], 1024);
    q.removeUpTo(0, 0);
    EXPECT_NE(q.enqueue(6, 0, 0, 0, 0, 0), nullptr);
}

TEST(ActionQueue, HasActionMatchesPlayerAndCode) {
    SinglePlayerActionQueue q;
    q.enqueue(10, 0, 1, 3, 0, 0);
    EXPECT_TRUE(q.hasAction(1, 3, 10));
    EXPECT_FALSE(q.hasAction(1, 1, 10));
    EXPECT_FALSE(q.hasAction(1, 3, 17));
}

TEST(ActionQueue, WireFormIsTwentyLittleEndianBytesWithZeroPadding) {
    BattleAction a;
    a.sequence = 0x01020304;
    a.argument = -2;
    a.check = 0x7F00AA55;
    a.flags = 0x0021;
    a.code = 17;
    a.team = 1;
    a.player = 3;
    uint8_t wire[BATTLE_ACTION_WIRE_SIZE];
    // The 0xEE fill proves that the three padding bytes at the end are really written as zero.
    std::memset(wire, 0xEE, sizeof wire);
    writeWire(a, wire);
    // Low bytes come first, so the argument -2, 0xFFFFFFFE, becomes FE FF FF FF.
    const uint8_t expected[20] = {0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x55, 0xAA,
                                  0x00, 0x7F, 0x21, 0x00, 17,   1,    3,    0,    0,    0};
    EXPECT_EQ(std::memcmp(wire, expected, 20), 0);
    BattleAction back = readWire(wire);
    EXPECT_EQ(back.sequence, a.sequence);
    EXPECT_EQ(back.argument, a.argument);
    EXPECT_EQ(back.check, a.check);
    EXPECT_EQ(back.flags, a.flags);
    EXPECT_EQ(back.code, a.code);
    EXPECT_EQ(back.team, a.team);
    EXPECT_EQ(back.player, a.player);
}
}  // namespace
