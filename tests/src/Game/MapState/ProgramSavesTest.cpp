// The map's parts of a campaign save: what the player did on the map (the characters and their
// party, the triggers and tables the scripts attached to nodes, the markers, the objectives, the
// resource nodes already taken) comes back from the save, whatever the map held in between.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "src/Game/MapState/CampaignObjectives.h"
#include "src/Game/MapState/actors/HeroParty.h"
#include "src/Game/MapState/actors/MapActors.h"
#include "src/Game/MapState/view/MapMarkers.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/MapState/ProgramSaves.h"
#include "src/Saves/SaveData.h"
#include "src/Saves/SaveGame.h"

namespace {

// Saves campaign 0 through SaveGame, changes the live map state, loads the campaign again and
// compares what the map then holds with what it held at the save. That state sits behind static
// functions and the shared heroParty(), outside the fixture, so it is emptied before and after
// each test to keep one test's records out of the next. The save hooks are registered for the
// length of a test. Changing the state between save and load is essential: without it, a load that
// did nothing would also pass.
class ProgramSavesTest : public ::testing::Test {
protected:
    // Registered by address, so it has to outlive each save and load in the test; as a fixture
    // member it does.
    MapSaveHooks hooks;
    void SetUp() override
    {
        resetSaveData();
        forgetMap();
        setSaveHooks(&hooks);
    }
    void TearDown() override
    {
        // The hooks are unregistered while the object still exists; it dies with the fixture, and
        // the registered pointer would then dangle.
        setSaveHooks(nullptr);
        forgetMap();
    }
    // Empties the live state but leaves the save data alone, so a test can also call it between
    // saving and loading.
    static void forgetMap()
    {
        CampaignObjectives::reset();
        MapState::resetTables();
        MapActors::clearAll();
        heroParty().reset();
        MapMarkers::clear();
    }
};

TEST_F(ProgramSavesTest, ObjectivesAndTakenResourceNodesComeBackFromTheCampaignSave)
{
    CampaignObjectives::set(1, 1);
    CampaignObjectives::set(20, OBJECTIVE_DONE);
    ASSERT_TRUE(MapState::markResourceNodeUsed(48, 3));
    ASSERT_TRUE(MapState::markResourceNodeUsed(49, 7));
    ASSERT_NE(SaveGame::saveCampaign(SaveData::campaignBit(0)), nullptr);

    // The map moves on after the save: another objective, another node, one forgotten.
    CampaignObjectives::reset();
    // Set only after the save. It must read 0 after the load, which shows that loading replaces
    // the objectives instead of merging into them.
    CampaignObjectives::set(2, 5);
    MapState::resetResourceNodes();
    // Same map as the saved node 3 but another node, so a load that kept the live list would still
    // report node 5 as taken.
    ASSERT_TRUE(MapState::markResourceNodeUsed(48, 5));

    SaveGame::loadCampaign(SaveData::campaignBit(0));
    EXPECT_EQ(CampaignObjectives::get(1), 1);
    EXPECT_EQ(CampaignObjectives::get(2), 0);
    EXPECT_EQ(CampaignObjectives::get(20), OBJECTIVE_DONE);
    EXPECT_TRUE(MapState::isResourceNodeUsed(48, 3));
    EXPECT_TRUE(MapState::isResourceNodeUsed(49, 7));
    EXPECT_FALSE(MapState::isResourceNodeUsed(48, 5));
    // The free slots stay free: the table still takes 18 more nodes.
    for (int32_t node = 10; node < 28; ++node) EXPECT_TRUE(MapState::markResourceNodeUsed(50, node)) << node;
    // The two restored nodes and the 18 just added (10 to 27) make 20 entries, which fills the
    // table, so one more is refused. A leftover entry from before the load would have made one of
    // the 18 fail.
    EXPECT_FALSE(MapState::markResourceNodeUsed(50, 99));
}

TEST_F(ProgramSavesTest, CharactersPartyAndNodeTablesComeBackFromTheCampaignSave)
{
    const int32_t hero = MapActors::addRecord(0, ACTOR_KIND_CHARACTER, 3, 48, 0, -1, 7, 741, true, 1, 2);
    const int32_t guard = MapActors::addRecord(0, ACTOR_KIND_ENEMY, 9, 48, 4, 12, -1, -1, false, 4, 0);
    ASSERT_GT(hero, 0);
    ASSERT_GT(guard, 0);
    // The hero leads itself, which can be written only now because addRecord hands out the id.
    MapActors::getRecord(hero)->leader = static_cast<int8_t>(hero);
    HeroParty& party = heroParty();
    party.setLeaderId(hero);
    ASSERT_GT(party.addMember(hero, 0, 76, -1, 1), 0);
    ASSERT_GT(party.addMember(hero, 0, 167, -1, 2), 0);
    party.setDirection(8, true);
    MapState::addUseTrigger(48, 5, 3, 1, 5, 0x1234, 0x5678);
    MapState::addArrivalTrigger(48, 4, 2, 0);
    MapState::addPassTrigger(49, 1, 6, 1);
    MapState::setDirectionBlocked(50, 2, 3, true);   // another area: the record only
    MapState::setDecorAnimation(50, 7, 1, 4);
    MapState::setCameraStart(48, 2, 1.5f);
    MapState::setCameraStart(12, 0, 0.25f);
    MapState::addFreeCameraNode(48, 6);
    MapState::addFreeCameraNode(49, 9);
    MapMarkers::add(48, 4, MARKER_BOUNTY, 3);

    // Holds copies of the values, not pointers into the registries, because those are cleared and
    // refilled before the comparison.
    struct Snapshot {
        std::vector<std::vector<uint8_t>> actors, markers;
        std::vector<PartyMember> members;
        int32_t direction = 0;
        std::vector<std::tuple<int, int, int, int, uint32_t>> useTriggers;
        std::vector<std::tuple<int, int, int, int>> arrival, pass, blocked, decor;
        std::vector<std::tuple<int, int, float>> starts;
        std::vector<std::pair<int, int>> freeNodes;
        bool operator==(const Snapshot&) const = default;
    };
    auto snapshot = [] {
        Snapshot s;
        for (int32_t i = 0; i < MapActors::records().count(); ++i) {
            std::vector<uint8_t> bytes(MAP_ACTOR_RECORD_SIZE);
            // Actors are compared in the byte form that write() produces. The buffer starts
            // zeroed, so bytes that write() leaves untouched compare equal.
            MapActors::records().at(i)->write(bytes.data());
            s.actors.push_back(bytes);
        }
        for (int32_t i = 0; i < MapMarkers::markers().count(); ++i) {
            const MapMarker* m = MapMarkers::markers().at(i);
            s.markers.push_back({m->map, m->node, m->kind, m->id});
        }
        for (int32_t i = 0; i < heroParty().memberCount(); ++i) s.members.push_back(*heroParty().member(i));
        s.direction = heroParty().getExpandDirection();
        for (int32_t i = 0; i < MapState::useTriggers().count(); ++i) {
            const UseTrigger* t = MapState::useTriggers().at(i);
            s.useTriggers.emplace_back(t->map, t->node, t->function, t->flags, t->extra);
        }
        for (int32_t i = 0; i < MapState::arrivalTriggers().count(); ++i) {
            const NodeTrigger* t = MapState::arrivalTriggers().at(i);
            s.arrival.emplace_back(t->map, t->node, t->function, t->flags);
        }
        for (int32_t i = 0; i < MapState::passTriggers().count(); ++i) {
            const NodeTrigger* t = MapState::passTriggers().at(i);
            s.pass.emplace_back(t->map, t->node, t->function, t->flags);
        }
        for (int32_t i = 0; i < MapState::blockedDirections().count(); ++i) {
            const BlockedDirection* b = MapState::blockedDirections().at(i);
            // A blocked direction has three values to compare; the constant 0 only fills the
            // fourth place of the tuple type shared with the triggers.
            s.blocked.emplace_back(b->map, b->node, b->direction, 0);
        }
        for (int32_t i = 0; i < MapState::decorAnimations().count(); ++i) {
            const DecorAnimation* d = MapState::decorAnimations().at(i);
            s.decor.emplace_back(d->map, d->key, d->decor, d->animation);
        }
        for (const auto& [map, start] : MapState::cameraStarts()) s.starts.emplace_back(map, start.node, start.depth);
        for (const MapNodePair& p : MapState::freeCameraNodes()) s.freeNodes.emplace_back(p.map, p.node);
        return s;
    };
    const Snapshot saved = snapshot();
    // These counts keep the later comparisons meaningful: if nothing had been registered, an empty
    // snapshot would equal another empty one.
    ASSERT_EQ(saved.actors.size(), 2u);
    ASSERT_EQ(saved.members.size(), 2u);
    ASSERT_EQ(saved.markers.size(), 1u);
    ASSERT_EQ(saved.starts.size(), 2u);
    ASSERT_NE(SaveGame::saveCampaign(SaveData::campaignBit(0)), nullptr);

    // The map moves on: everything forgotten, one new character in the registry.
    forgetMap();
    // This record and the trigger below are absent from the save, so the load has to remove them
    // for the snapshots to match.
    ASSERT_GT(MapActors::addRecord(0, ACTOR_KIND_CHARACTER, 5, 50, 1, -1, -1, -1, true, 1, 0), 0);
    MapState::addUseTrigger(50, 1, 2, 0, 1, 0, 0);

    SaveGame::loadCampaign(SaveData::campaignBit(0));
    const Snapshot loaded = snapshot();
    // Vectors compare element by element, so the entries must come back in the same order as well
    // as with the same values.
    EXPECT_EQ(loaded.actors, saved.actors);
    EXPECT_EQ(loaded.markers, saved.markers);
    // Stops the test on a different count, since the loop indexes both lists up to the saved size.
    ASSERT_EQ(loaded.members.size(), saved.members.size());
    for (size_t i = 0; i < saved.members.size(); ++i) {
        EXPECT_EQ(loaded.members[i].actorId, saved.members[i].actorId);
        EXPECT_EQ(loaded.members[i].type, saved.members[i].type);
        EXPECT_EQ(loaded.members[i].leaderId, saved.members[i].leaderId);
        EXPECT_EQ(loaded.members[i].key, saved.members[i].key);
    }
    EXPECT_EQ(loaded.direction, 8);
    EXPECT_EQ(loaded.useTriggers, saved.useTriggers);
    EXPECT_EQ(loaded.arrival, saved.arrival);
    EXPECT_EQ(loaded.pass, saved.pass);
    EXPECT_EQ(loaded.blocked, saved.blocked);
    EXPECT_EQ(loaded.decor, saved.decor);
    EXPECT_EQ(loaded.starts, saved.starts);
    EXPECT_EQ(loaded.freeNodes, saved.freeNodes);
    // New characters take ids the loaded ones do not use.
    const int32_t fresh = MapActors::addRecord(0, ACTOR_KIND_CHARACTER, 5, 48, 1, -1, -1, -1, true, 1, 0);
    // The registry was cleared and refilled by the load since these ids were given out, so
    // choosing a new id must take the loaded records into account.
    EXPECT_NE(fresh, hero);
    EXPECT_NE(fresh, guard);
}

// A save made before the map kept its lists (every list region empty) loads into an empty map.
TEST_F(ProgramSavesTest, ABlockWithEmptyListsLeavesTheMapEmpty)
{
    // SetUp has just emptied the map, so this campaign is saved with no actors, triggers or party
    // members.
    ASSERT_NE(SaveGame::saveCampaign(SaveData::campaignBit(0)), nullptr);
    // Gives the load an actor to remove, as the next line does with a trigger; the zero counts
    // below then show that empty lists overwrite live ones.
    ASSERT_GT(MapActors::addRecord(0, ACTOR_KIND_CHARACTER, 5, 50, 1, -1, -1, -1, true, 1, 0), 0);
    MapState::addUseTrigger(48, 5, 3, 1, 5, 0, 0);
    SaveGame::loadCampaign(SaveData::campaignBit(0));
    EXPECT_EQ(MapActors::records().count(), 0);
    EXPECT_EQ(MapState::useTriggers().count(), 0);
    EXPECT_EQ(heroParty().memberCount(), 0);
}

} // namespace
