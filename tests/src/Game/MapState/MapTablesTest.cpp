// The map's campaign tables, the table files and the nearest-node queries.
#include "MapTestSupport.h"
#include "src/Game/MapState/MapDataFiles.h"
#include "src/Game/MapState/MapState.h"
#include "src/Script/Script.h"
#include "src/Script/ScriptProcess.h"

using namespace maptest;

namespace {

// Checks that the campaign tables in MapState, the pool beneath them and the loaders for the table
// files keep their rules on duplicates, full tables, removal and bad input. MapState is reached
// through static calls, so its contents outlive a test; the fixture therefore resets the tables,
// clears the zone and selects map 7 before each TEST_F body. Sprite work goes to the fake
// presentation, which the test casts back to read what was set. The pool and file tests use local
// objects and need no fixture.
class MapTables : public testing::Test {
protected:
    void SetUp() override
    {
        setMapPresentation(&presentation);
        MapState::resetTables();
        MapState::setCurrentZone(nullptr);
        testing::internal::CaptureStdout();   // the current map mirrors into an unloaded global 59
        MapState::setCurrentMap(7);
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override
    {
        // The presentation is a member of the fixture and dies after TearDown, so MapState must
        // let go of its pointer here. The tables are reset while that pointer is still set.
        MapState::resetTables();
        MapState::setCurrentZone(nullptr);
        setMapPresentation(nullptr);
    }

    FakePresentation presentation;
};

}  // namespace

TEST(FixedPoolTest, ReleaseSwapsTheLastRecordIntoPlace)
{
    FixedPool<int> pool(3);
    int* a = pool.take();
    int* b = pool.take();
    int* c = pool.take();
    EXPECT_EQ(pool.take(), nullptr);
    // Slots hold a, b, c; releasing a leaves c, b. The pool moves its pointers and not the
    // records, so b and c, taken earlier, still point at their own records.
    pool.release(a);
    EXPECT_EQ(pool.at(0), c);
    EXPECT_EQ(pool.at(1), b);
    pool.release(a);   // not in use: ignored
    EXPECT_EQ(pool.count(), 2);
    pool.init(10);     // a second init does nothing
    EXPECT_EQ(pool.capacity(), 3);
}

TEST_F(MapTables, UseTriggerPriorityAndDuplicates)
{
    MapState::addUseTrigger(7, 4, 10, 0, 3, 0, 0);
    MapState::addUseTrigger(7, 4, 11, 1, 5, 0x12, 0x34);
    // The last two arguments differ from the record above, yet the call still counts as a
    // duplicate: they are not part of the comparison.
    MapState::addUseTrigger(7, 4, 11, 1, 5, 0, 0);   // same map, node, function and priority: kept once
    MapState::addUseTrigger(7, 4, 11, 1, 6, 0, 0);   // another priority: a second record
    EXPECT_EQ(MapState::useTriggers().count(), 3);
    const UseTrigger* t = MapState::findUseTrigger(7, 4);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->function, 11);
    // The record with priority 6 wins over 5 and 3. Its flags join the priority with 0x80 for the
    // fourth argument: 0x80 | 6 = 0x86.
    EXPECT_EQ(t->flags, 0x86);
    MapState::resetTables();
    MapState::addUseTrigger(7, 4, 20, 0, 5, 0x12, 0x34);
    MapState::addUseTrigger(7, 4, 21, 0, 5, 0, 0);
    t = MapState::findUseTrigger(7, 4);
    EXPECT_EQ(t->function, 20);   // equal priorities: the first added
    // The last two arguments share one word, the first of them in the high half: 0x12 << 16 |
    // 0x34.
    EXPECT_EQ(t->extra, 0x00120034u);
    // Flags below 16 release after firing; 16 and above keep the trigger.
    MapState::releaseFiredUseTrigger(const_cast<UseTrigger*>(t));
    // The fired record had flags 5, below 16, so it went and function 21 remains.
    EXPECT_EQ(MapState::useTriggers().count(), 1);
    MapState::addUseTrigger(7, 5, 1, 0, 16, 0, 0);
    MapState::releaseFiredUseTrigger(MapState::findUseTrigger(7, 5));
    EXPECT_NE(MapState::findUseTrigger(7, 5), nullptr);
}

TEST_F(MapTables, NodeTriggersAndFullPools)
{
    MapState::addArrivalTrigger(7, 1, 3, 1);
    // The fourth argument does not make a new record: the first one stays, with its 0x80 flag.
    MapState::addArrivalTrigger(7, 1, 3, 0);
    MapState::addPassTrigger(7, 1, 3, 0);
    MapState::addUseTrigger(7, 1, 3, 0, 3, 0, 0);
    MapState::addUseTrigger(7, 1, 3, 0, 5, 0, 0);
    EXPECT_EQ(MapState::arrivalTriggers().count(), 1);
    EXPECT_EQ(MapState::findArrivalTrigger(7, 1)->flags, 0x80);
    EXPECT_TRUE(MapState::hasNodeTrigger(7, 1, 3));
    // One call clears function 3 from the arrival, pass and use tables, including both use records
    // with priorities 3 and 5.
    MapState::removeNodeTriggers(7, 1, 3);
    EXPECT_FALSE(MapState::hasNodeTrigger(7, 1, 3));
    EXPECT_EQ(MapState::useTriggers().count(), 0);

    // A full pool drops the request and leaves every record as it was.
    for (int i = 0; i < MAX_USE_TRIGGERS; ++i) MapState::addUseTrigger(7, i, 1, 0, 0, 0, 0);
    MapState::addUseTrigger(7, 200, 1, 0, 0, 0, 0);
    EXPECT_EQ(MapState::useTriggers().count(), MAX_USE_TRIGGERS);
    EXPECT_EQ(MapState::findUseTrigger(7, 200), nullptr);
    for (int i = 0; i < 12; ++i) {
        MapState::addPassTrigger(7, i, 2, 0);
        MapState::addExitMarker(7, i, 0);
        // Map 8 is not the current map and no zone is set, so these calls exercise the table
        // alone.
        MapState::setDirectionBlocked(8, i, 1, true);
        MapState::addChoiceEntry(i, 0, -1, 0);
    }
    for (int i = 0; i < 30; ++i) MapState::setDecorAnimation(8, 0, i, 1);
    EXPECT_EQ(MapState::passTriggers().count(), MAX_PASS_TRIGGERS);
    EXPECT_EQ(MapState::exitMarkers().count(), 12);
    EXPECT_EQ(MapState::blockedDirections().count(), MAX_BLOCKED_DIRECTIONS);
    EXPECT_EQ(MapState::choiceEntries().count(), MAX_CHOICE_ENTRIES);
    EXPECT_EQ(MapState::decorAnimations().count(), MAX_DECOR_ANIMATIONS);
    // Decor 29 came after the table was full, so it has no record, and a missing record reads as
    // 0.
    EXPECT_EQ(MapState::getDecorAnimation(8, 0, 29), 0);
    EXPECT_EQ(MapState::addChoiceEntry(99, 0, -1, 0), -1);
}

TEST_F(MapTables, ExitMarkers)
{
    MapState::addExitMarker(7, 2, 0);
    MapState::addExitMarker(7, 3, 1);
    MapState::addExitMarker(7, 2, 3);
    // An exact repeat, which adds nothing; node 2 keeps directions 0 and 3, and with node 3 that
    // makes three records.
    MapState::addExitMarker(7, 2, 3);
    EXPECT_EQ(MapState::exitMarkers().count(), 3);
    EXPECT_TRUE(MapState::hasExitMarker(7, 2, 3, false));
    EXPECT_FALSE(MapState::hasExitMarker(7, 2, 1, false));
    // With the last argument true the direction is ignored: node 2 has no marker for direction 1,
    // but it has others.
    EXPECT_TRUE(MapState::hasExitMarker(7, 2, 1, true));
    // Node 2 has markers for 0 and 3; the first added is the one reported.
    EXPECT_EQ(MapState::exitMarkerDirection(7, 2), 0);
    MapState::removeExitMarkers(7, 2);
    EXPECT_EQ(MapState::exitMarkers().count(), 1);
    EXPECT_EQ(MapState::exitMarkerDirection(7, 2), -1);
    EXPECT_EQ(MapState::exitMarkerDirection(7, 3), 1);
}

TEST_F(MapTables, BlockedDirectionsAndDecorActOnTheCurrentZone)
{
    ZoneResource zone;
    HIOStream stream = streamOver(build(kSmallMap));
    ASSERT_TRUE(zone.load(stream));
    MapState::setCurrentZone(&zone);
    // Blocking overwrites the length in the zone, so the original is kept here to check that
    // unblocking brings it back.
    const int16_t length = zone.getEdge(5)->length;

    MapState::setDirectionBlocked(7, 1, 3, true);
    MapState::setDirectionBlocked(7, 1, 3, true);
    EXPECT_EQ(zone.getEdge(5)->length, MAP_EDGE_BLOCKED);
    EXPECT_EQ(MapState::blockedDirections().count(), 1);
    // The current map is still 7, so the record for map 7 must survive as well as the blocked
    // edge.
    MapState::setDirectionBlocked(9, 1, 3, false);   // another map: the zone is left alone
    EXPECT_EQ(zone.getEdge(5)->length, MAP_EDGE_BLOCKED);
    MapState::setDirectionBlocked(7, 1, 3, false);
    EXPECT_EQ(zone.getEdge(5)->length, length);
    EXPECT_EQ(MapState::blockedDirections().count(), 0);
    MapState::setDirectionBlocked(7, 50, 0, true);   // a node beyond the zone: recorded only
    EXPECT_EQ(MapState::blockedDirections().count(), 1);

    Sprite* sprite = MapState::setDecorAnimation(7, 4, 1, 2);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(FakePresentation::of(sprite)->animation, 2);
    EXPECT_EQ(MapState::getDecorAnimation(7, 4, 1), 2);
    // A second call for the same decor reuses its sprite and its record, so the count stays at 1.
    EXPECT_EQ(MapState::setDecorAnimation(7, 4, 1, 5), sprite);
    EXPECT_EQ(MapState::decorAnimations().count(), 1);
    EXPECT_EQ(MapState::setDecorAnimation(7, 4, 3, 1), nullptr);   // beyond the decor list
    EXPECT_EQ(MapState::getDecorSprite(9, 1), nullptr);

    // Nearest nodes: linked nodes only (4 has no direction), resource nodes only.
    EXPECT_EQ(MapState::nearestLinkedNode(900, 880), 3);
    EXPECT_EQ(MapState::nearestLinkedNode(880, 150), 2);
    // A negative coordinate gives no node, however near one lies.
    EXPECT_EQ(MapState::nearestLinkedNode(-1, 5), -1);
    // Node 0 is much closer to the origin, but only node 3 is built with kind=1.
    EXPECT_EQ(MapState::nearestResourceNode(0, 0), 3);
    EXPECT_EQ(MapState::findNodeByIndex(4)->x, 900);
    EXPECT_EQ(MapState::findNodeByIndex(5), nullptr);
}

TEST_F(MapTables, ChoiceEntriesStartTheirScripts)
{
    EXPECT_EQ(MapState::addChoiceEntry(5, 40, -1, 11), 0);
    EXPECT_EQ(MapState::addChoiceEntry(6, 41, -1, 12), 1);
    // Key 5 is already present, so the call returns its slot, 0, and adds no entry.
    EXPECT_EQ(MapState::addChoiceEntry(5, 99, -1, 99), 0);
    EXPECT_EQ(MapState::choiceEntryKey(1), 6);
    EXPECT_EQ(MapState::choiceEntryKey(2), -1);
    EXPECT_EQ(MapState::choiceEntryValue(6), 12);
    EXPECT_EQ(MapState::choiceEntryValue(7), -1);
    MapState::takeChoiceEntry(5);
    EXPECT_EQ(MapState::choiceEntries().count(), 1);
    // Taking key 5 empties slot 0 and key 6 moves down from slot 1, so an index obtained before a
    // take may no longer fit.
    EXPECT_EQ(MapState::choiceEntryKey(0), 6);
}

TEST_F(MapTables, ResourceNodesCameraNodesAndStarts)
{
    EXPECT_FALSE(MapState::isResourceNodeUsed(7, 3));
    // Marking reports whether the node could be recorded. These calls fill the table, so the next
    // one must return false.
    for (int i = 0; i < MAX_RESOURCE_NODES; ++i) EXPECT_TRUE(MapState::markResourceNodeUsed(7, i));
    EXPECT_FALSE(MapState::markResourceNodeUsed(7, 99));
    EXPECT_TRUE(MapState::isResourceNodeUsed(7, 3));
    MapState::resetResourceNodes();
    EXPECT_FALSE(MapState::isResourceNodeUsed(7, 3));
    // A map value of 255 marks a free slot after the reset.
    EXPECT_EQ(MapState::resourceNodes()[0].map, 255);

    MapState::addFreeCameraNode(7, 1);
    MapState::addFreeCameraNode(7, 2);
    MapState::addFreeCameraNode(7, 3);
    MapState::addFreeCameraNode(7, 2);
    // Node 2 was added twice, yet one removal must leave no trace of it: nodes 1 and 3 remain.
    MapState::removeFreeCameraNode(7, 2);
    ASSERT_EQ(MapState::freeCameraNodes().size(), 2u);
    EXPECT_EQ(MapState::freeCameraNodes()[1].node, 3);
    EXPECT_TRUE(MapState::isFreeCameraNode(7, 1));

    EXPECT_EQ(MapState::getCameraStart(7).node, -1);
    MapState::setCameraStart(7, 4, 800.0f);
    // A second start for the same map replaces the first; before either was set, the node read as
    // -1.
    MapState::setCameraStart(7, 5, 900.0f);
    EXPECT_EQ(MapState::getCameraStart(7).node, 5);
    EXPECT_FLOAT_EQ(MapState::getCameraStart(7).depth, 900.0f);

    EXPECT_EQ(MapState::getMapFlags(), 15);
    // False clears the given bits, 15 & ~8 = 7, and true adds them, 7 | 0x30 = 0x37.
    MapState::setMapFlag(false, 8);
    EXPECT_EQ(MapState::getMapFlags(), 7);
    MapState::setMapFlag(true, 0x30);
    EXPECT_EQ(MapState::getMapFlags(), 0x37);
    MapState::setMapFlag(true, 8);
}

TEST(MapTableFiles, ConnectionsPacksAndPortraitLists)
{
    std::vector<uint8_t> connect;
    put32(connect, 2);
    // Two records of four bytes: map, node, map, node. The first joins node 1 of map 3 to node 4
    // of map 9.
    for (uint8_t b : {3, 1, 9, 4, 9, 2, 3, 7}) connect.push_back(b);
    MapConnections connections;
    HIOStream cs = streamOver(connect);
    ASSERT_TRUE(connections.load(cs));
    EXPECT_EQ(connections.arrivalNode(3, 9), 4);
    // Read backwards, the first record gives node 1. The second record, whose direct reading would
    // give 7, is not reached.
    EXPECT_EQ(connections.arrivalNode(9, 3), 1);   // the first record in either orientation
    EXPECT_EQ(connections.arrivalNode(3, 5), -1);

    std::vector<uint8_t> pack;
    put32(pack, 2);
    put32(pack, 5);
    put16(pack, 0); put16(pack, 0);
    put16(pack, 5); put16(pack, 0);
    put32(pack, (0u << 16) | 217);
    put32(pack, (0u << 16) | 218);
    put32(pack, (1u << 16) | 154);
    put32(pack, (5u << 16) | 959);
    put32(pack, (3u << 16) | 1);
    MapPacks packs;
    HIOStream ps = streamOver(pack);
    ASSERT_TRUE(packs.load(ps));
    const std::vector<PackEntry> entries = packs.entriesFor(1);
    // Slot 1 was written with 5, the number of entries in the file, yet only two of them are
    // returned for the map.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, 217);
    EXPECT_EQ(entries[1].type, PACK_SPRITE);
    EXPECT_TRUE(packs.entriesFor(0).empty());
    EXPECT_TRUE(packs.entriesFor(2).empty());

    // A slot beyond the entries, and counts beyond the file, give an empty table.
    testing::internal::CaptureStdout();
    std::vector<uint8_t> badPack = pack;
    // Byte 12 is the low byte of slot 1, after two 4-byte counts and the 4-byte slot 0. It becomes
    // 9, past the five entries.
    badPack[12] = 9;
    HIOStream bs = streamOver(badPack);
    EXPECT_FALSE(packs.load(bs));
    // The same object held two maps before, so a failed load must also drop the old contents.
    EXPECT_EQ(packs.getMapCount(), 0);
    std::vector<uint8_t> shortConnect = connect;
    // Seven bytes hold the count of 2 but only three of the eight record bytes it promises.
    shortConnect.resize(7);
    HIOStream ss = streamOver(shortConnect);
    EXPECT_FALSE(connections.load(ss));
    EXPECT_EQ(connections.arrivalNode(3, 9), -1);
    testing::internal::GetCapturedStdout();
    // A stream of no bytes is accepted as an empty table, unlike a truncated one.
    HIOStream empty = streamOver({});
    EXPECT_TRUE(packs.load(empty));

    std::vector<uint8_t> list;
    put32(list, 3);
    // Only the low 16 bits count, so this reads as 5. In the same list 154 is dropped while 153 is
    // kept.
    put32(list, 0xABCD0005u);
    put32(list, 154);
    put32(list, 153);
    HIOStream ls = streamOver(list);
    EXPECT_EQ(readPortraitList(ls), (std::vector<int32_t>{5, 153}));
    EXPECT_STREQ(campaignPortraitListPath(2, 10), "res/system/portraits_corvale.dat");
    EXPECT_STREQ(campaignPortraitListPath(0, 231), "res/system/portraits_orrath.dat");
    EXPECT_EQ(campaignPortraitListPath(6, 10), nullptr);
}
