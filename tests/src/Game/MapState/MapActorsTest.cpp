// The actor registry: records outliving their actors, full pools, the encounter check and its
// extra enemies, the return from a battle, the camera follow and the quest markers.
#include "ActorTestSupport.h"

using namespace maptest;

namespace {

// Adds a short way to place enemies to the shared actor world, so a test names just the node, the
// profile and, where it matters, the kind.
class Registry : public ActorWorld {
protected:
    // The helper fixes what the tests leave alone: no key, no icon, no facing, and a visible
    // actor. The random enemies below pass -1 as their profile because the encounter check picks
    // one for them.
    int32_t enemy(int32_t node, int32_t profile, int32_t kind = ACTOR_KIND_ENEMY, int32_t map = TEST_MAP)
    {
        return MapActors::addRecord(0, kind, ACTOR_TYPE_DEMON, map, node, profile, -1, -1, true, -1, 0);
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i) MapActors::updateAll(FRAME);
    }
};

}  // namespace

// Records hold the lasting state and actors are built from them. Releasing drops the actors but
// leaves three records, and restoring makes actors again just for the records of the current map.
TEST_F(Registry, ReleasesAndRestoresActorsWithTheirRecords)
{
    const int32_t a = MapActors::addRecord(0, ACTOR_KIND_CHARACTER, 76, TEST_MAP, 1, -1, 12, 741, true, FACING_RIGHT, 0);
    const int32_t b = MapActors::addRecord(0, ACTOR_KIND_BYSTANDER, 0, TEST_MAP, 3, -1, -1, -1, false, -1, 0);
    const int32_t elsewhere = MapActors::addRecord(0, ACTOR_KIND_CHARACTER, 0, TEST_MAP + 1, 2, -1, -1, -1, true, -1, 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(elsewhere, 3);   // an id, but no actor until that map is entered
    EXPECT_EQ(MapActors::find(elsewhere), nullptr);
    // Set before the release and checked after the restore, so the value can only survive by way
    // of the record, not the actor.
    MapActors::setPreviousNode(a, 0);

    MapActors::releaseAllActors();
    EXPECT_EQ(MapActors::find(a), nullptr);
    EXPECT_EQ(MapActors::records().count(), 3);

    MapActors::restore();
    Actor* restoredA = MapActors::find(a);
    ASSERT_NE(restoredA, nullptr);
    EXPECT_EQ(restoredA->getType(), 76);
    EXPECT_EQ(restoredA->getCurrentNodeIndex(), 1);
    EXPECT_EQ(restoredA->getPreviousNode(), 0);
    EXPECT_EQ(restoredA->getFacing(), FACING_RIGHT);
    ASSERT_NE(restoredA->getIcon(), nullptr);
    EXPECT_FLOAT_EQ(FakePresentation::of(restoredA->getIcon())->scaleX, 1.0f);   // comes back large
    ASSERT_NE(MapActors::find(b), nullptr);
    EXPECT_TRUE(MapActors::find(b)->isHidden());
    EXPECT_EQ(MapActors::find(elsewhere), nullptr);
    EXPECT_EQ(MapActors::findKind4At(TEST_MAP, 3), b);
    EXPECT_EQ(MapActors::findCharacterAt(TEST_MAP, 1), a);

    // The same round trip with the current map switched: now the third record gets its actor on
    // node 2, and the first one stays without.
    MapActors::releaseAllActors();
    MapState::setCurrentMap(TEST_MAP + 1);
    MapActors::restore();
    EXPECT_EQ(MapActors::find(a), nullptr);
    ASSERT_NE(MapActors::find(elsewhere), nullptr);
    EXPECT_EQ(MapActors::find(elsewhere)->getCurrentNodeIndex(), 2);

    // The campaign save's 18 bytes.
    MapActorRecord r = *MapActors::getRecord(a);
    // The record is copied out by value, so this change and the next reach the byte image but not
    // the registry. The -1 is written as 0xFF at offset 6.
    r.enemy = -1;
    // 0x85 is 133 unsigned, and 133 - 256 = -123 when the byte is read as signed.
    r.node = 0x85;
    uint8_t bytes[MAP_ACTOR_RECORD_SIZE];
    r.write(bytes);
    EXPECT_EQ(bytes[0], a);
    EXPECT_EQ(bytes[2], 12);
    EXPECT_EQ(bytes[6], 0xFF);
    EXPECT_EQ(bytes[15], FACING_RIGHT);
    const MapActorRecord back = MapActorRecord::read(bytes);
    // 741 does not fit in one byte, so getting it back whole shows that the icon takes more than
    // one of the 18.
    EXPECT_EQ(back.icon, 741);
    EXPECT_EQ(back.nodeIndex(), -123);   // the node byte reads signed
    EXPECT_EQ(back.previousNode, 0);
}

TEST_F(Registry, AFullPoolDropsTheRecordWithAReport)
{
    for (int32_t i = 0; i < MAX_ACTOR_RECORDS; ++i)
        ASSERT_GT(MapActors::addRecord(0, ACTOR_KIND_CHARACTER, 0, TEST_MAP, i % 4, -1, -1, -1, true, -1, 0), 0);
    // The two pools have separate limits. Records beyond the actor limit are still accepted with a
    // valid id, while the number of actors stops at its own maximum.
    EXPECT_EQ(MapActors::actors().count(), MAX_MAP_ACTORS);
    testing::internal::CaptureStdout();
    EXPECT_EQ(MapActors::addRecord(0, ACTOR_KIND_CHARACTER, 0, TEST_MAP, 0, -1, 77, -1, true, -1, 0), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("pool is full"), std::string::npos);
    EXPECT_EQ(MapActors::records().count(), MAX_ACTOR_RECORDS);
    // The refused record carried key 77. Finding nothing under that key shows that the failed add
    // left no half-made entry behind.
    EXPECT_EQ(MapActors::findIdByKey(77), -1);

    // A full actor pool still registers the character; it gets its actor when one is free.
    MapActors::removeRecord(1);
    // Removing record 1 freed a record and an actor. This actor has no record, so it takes the
    // actor's place alone and leaves room for one more record but no actor.
    MapActors::spawn(999, 0, 0);
    EXPECT_EQ(MapActors::actors().count(), MAX_MAP_ACTORS);
    const int32_t id = MapActors::addRecord(0, ACTOR_KIND_CHARACTER, 0, TEST_MAP, 0, -1, -1, -1, true, -1, 0);
    EXPECT_TRUE(MapActors::hasRecord(id));
    EXPECT_EQ(MapActors::find(id), nullptr);
}

TEST_F(Registry, KeysPreferTheCurrentMapAndCharactersDisplaceRandomEnemies)
{
    // The record on the other map is added first, so a plain first-match search would return it.
    // The lookup has to weigh the current map above the order of the records.
    MapActors::addRecord(0, ACTOR_KIND_CHARACTER, 0, TEST_MAP + 1, 0, -1, 9, -1, true, -1, 0);
    const int32_t here = MapActors::addRecord(0, ACTOR_KIND_CHARACTER, 0, TEST_MAP, 0, -1, 9, -1, true, -1, 0);
    EXPECT_EQ(MapActors::findIdByKey(9), here);
    // No record carries key 21, so the lookup falls through to the party and answers the member's
    // id, 40. Key 22 is known to neither and gives -1.
    heroParty().addMember(1, 40, 3, -1, 21);
    EXPECT_EQ(MapActors::findIdByKey(21), 40);
    EXPECT_EQ(MapActors::findIdByKey(22), -1);

    enemy(2, -1, ACTOR_KIND_RANDOM_ENEMY);
    enemy(2, -1, ACTOR_KIND_RANDOM_ENEMY);
    // Adding an enemy of a fixed kind to node 2 clears the random ones standing there, so the loop
    // must find none left in the registry.
    const int32_t enemyHere = enemy(2, 5);
    for (int32_t i = 0; i < MapActors::records().count(); ++i)
        EXPECT_NE(MapActors::records().at(i)->kind, ACTOR_KIND_RANDOM_ENEMY);
    // The optional out parameter receives the index in the record pool, not the id, as the pointer
    // comparison below shows.
    int32_t position = -1;
    EXPECT_EQ(MapActors::findEnemyAt(TEST_MAP, 2, &position), enemyHere);
    EXPECT_EQ(MapActors::getRecord(enemyHere), MapActors::records().at(position));
}

TEST_F(Registry, ArrivingOnAnEnemyFillsThePendingEncounterAndTheExtraEnemies)
{
    Actor* h = hero(0);
    const int32_t target = enemy(1, 7);
    // Enemies walking toward the hero's node join the battle, four at the most.
    std::vector<int32_t> closing;
    // Six enemies close in with profiles 20 to 25. With room for four, two must be left over.
    for (int32_t profile = 20; profile < 26; ++profile) {
        closing.push_back(enemy(2, profile, ACTOR_KIND_ENEMY_B));
        MapActors::find(closing.back())->setSpeed(5);   // still on their way when the hero arrives
        MapActors::find(closing.back())->moveTo(1, false);
    }
    // Walks toward the same node as the enemies but is of another kind, so it must neither join
    // the battle nor lose its record.
    const int32_t bystander = MapActors::addRecord(0, ACTOR_KIND_BYSTANDER, 0, TEST_MAP, 2, -1, -1, -1, true, -1, 0);
    MapActors::find(bystander)->moveTo(1, false);

    EXPECT_TRUE(MapActors::moveActorTo(h->getId(), 1, false));
    EXPECT_TRUE(MapActors::isMoveInProgress());
    testing::internal::CaptureStdout();
    // The move only starts above; the encounter is raised by the updates. The loop ends on the
    // first battle, and the limit of 60 frames turns a missing encounter into a failed check
    // instead of a hang.
    for (int i = 0; i < 60 && services.battles == 0; ++i) MapActors::updateAll(FRAME);
    const std::string reports = testing::internal::GetCapturedStdout();

    EXPECT_EQ(services.battles, 1);
    EXPECT_EQ(services.battleCloud, -1);
    EXPECT_EQ(services.profiles, (std::vector<std::vector<int32_t>>{{1, 7}}));
    const MapActorRecord* pending = getPendingEncounter();
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->id, target);
    EXPECT_EQ(pending->enemy, 7);
    // The target's record is gone while the pending encounter still answers its id and profile,
    // which is what lets the enemy be put back after the battle.
    EXPECT_FALSE(MapActors::hasRecord(target));
    EXPECT_EQ(h->getState(), ACTOR_IDLE);

    ASSERT_EQ(Script::getExtraEnemyCount(), SCRIPT_MAX_EXTRA_ENEMIES);
    int32_t kept = 0;
    // The target has profile 7, so values from 20 up show that the list holds the approaching
    // enemies and not the one being fought.
    for (int32_t i = 0; i < SCRIPT_MAX_EXTRA_ENEMIES; ++i) EXPECT_GE(Script::getExtraEnemy(i), 20);
    for (int32_t id : closing) kept += MapActors::hasRecord(id) ? 1 : 0;
    EXPECT_EQ(kept, 2);   // no room for them: they stay on the map
    EXPECT_NE(reports.find("extra-enemy list"), std::string::npos);
    EXPECT_TRUE(MapActors::hasRecord(bystander));
}

TEST_F(Registry, RandomEnemiesLoadARandomProfileAndLeaveNoPendingEncounter)
{
    hero(2);
    // Filled beforehand with the hero's record, so the null found after the check proves that a
    // random encounter clears it and does not just leave it empty.
    setPendingEncounter(MapActors::getRecord(MapActors::findCharacterAt(TEST_MAP, 2)));
    enemy(2, -1, ACTOR_KIND_RANDOM_ENEMY);
    // The hero already shares node 2 with the enemy. The switch alone decides between the false
    // here and the true below.
    Script::setGlobal(GLOBAL_ENCOUNTERS_ON, 0);
    EXPECT_FALSE(MapActors::checkEncounter());
    Script::setGlobal(GLOBAL_ENCOUNTERS_ON, 1);
    EXPECT_TRUE(MapActors::checkEncounter());
    EXPECT_EQ(services.profiles, (std::vector<std::vector<int32_t>>{{0, 3, TEST_MAP, 1}}));
    EXPECT_EQ(getPendingEncounter(), nullptr);
    EXPECT_FALSE(MapActors::checkEncounter());
}

TEST_F(Registry, APendingEncounterComesBackAfterTheBattle)
{
    Actor* h = hero(0);
    const int32_t target = enemy(1, 7);
    MapActors::moveActorTo(h->getId(), 1, false);
    for (int i = 0; i < 60 && services.battles == 0; ++i) MapActors::updateAll(FRAME);
    ASSERT_EQ(services.battles, 1);
    MapActors::releaseAllActors();   // the battle replaces the map

    // The mode has to be set before the restore. The enemy then returns under its old id on node 1
    // with profile 7, and the pending encounter is used up.
    BattleReturn::setReturnMode(1);
    BattleReturn::restore();
    ASSERT_TRUE(MapActors::hasRecord(target));
    ASSERT_NE(MapActors::find(target), nullptr);
    EXPECT_EQ(MapActors::find(target)->getCurrentNodeIndex(), 1);
    EXPECT_EQ(MapActors::getRecord(target)->enemy, 7);
    EXPECT_EQ(getPendingEncounter(), nullptr);
    EXPECT_EQ(BattleReturn::getReturnNode(), -1);
}

TEST_F(Registry, AScriptedBattleReloadsTheCampaignAndReArmsItsTrigger)
{
    hero(0);
    // Saves at once, with node 3 as the place to return to and a trigger on node 2 for function
    // 17. The last argument, 1, comes back as flag 128, the top bit of the byte.
    BattleReturn::saveWithTrigger(3, RETURN_TRIGGER_ARRIVAL, TEST_MAP, 2, 17, 1);
    EXPECT_EQ(services.saves, 1);
    EXPECT_TRUE(BattleReturn::isScriptedBattle());
    BattleReturn::setReturnMode(1);
    MapActors::releaseAllActors();
    BattleReturn::restore();
    EXPECT_EQ(services.loads, 1);
    EXPECT_EQ(heroParty().getPreviousNode(), 0);
    EXPECT_EQ(MapActors::getRecord(Script::getGlobal(GLOBAL_HERO_ACTOR))->nodeIndex(), 3);
    const NodeTrigger* trigger = MapState::findArrivalTrigger(TEST_MAP, 2);
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->function, 17);
    EXPECT_EQ(trigger->flags, 128);
    EXPECT_FALSE(BattleReturn::isScriptedBattle());
    // The map tables are static, so the re-armed trigger would otherwise still be there for later
    // tests.
    MapState::resetTables();
}

TEST_F(Registry, TheCameraFollowsItsActorAndMovesOnlyWhileItStaysInView)
{
    Actor* h = hero(0);   // sprite at (100, 100)
    MapCamera camera;
    camera.init();
    camera.moveTo(2500, 1500);   // not following: any place
    EXPECT_EQ(services.cameraX, 2500);
    camera.follow(h);
    EXPECT_EQ(services.cameraTarget, h);
    // The hero stands at x 100. A camera at 1200 is 1100 away and the move is refused whole; at
    // 900 it is 800 away and the move is accepted.
    camera.moveTo(1200, 100);    // the actor would leave the view
    EXPECT_EQ(services.cameraX, 2500);
    camera.moveTo(900, 500);
    EXPECT_EQ(services.cameraX, 900);
    EXPECT_EQ(services.cameraY, 500);
    // Switching the follow off also drops the target, so the next move, 1900 away from the hero,
    // is no longer held back.
    camera.setFollowEnabled(false);
    EXPECT_EQ(services.cameraTarget, nullptr);
    camera.moveTo(2000, 1500);
    EXPECT_EQ(services.cameraX, 2000);
}

TEST_F(Registry, MarkersOverwriteByKindAndMainQuestsOfOtherMapsSitOnTheExitTowardThem)
{
    MapMarkers::add(TEST_MAP, 2, MARKER_BOUNTY, 4);
    MapMarkers::add(TEST_MAP, 2, MARKER_PUZZLE, 5);   // same place: overwrites the bounty
    ASSERT_EQ(MapMarkers::markers().count(), 1);
    EXPECT_EQ(MapMarkers::markers().at(0)->kind, MARKER_PUZZLE);
    MapMarkers::add(TEST_MAP, 3, MARKER_SIDE_QUEST, 6);
    MapMarkers::add(40, 7, MARKER_MAIN_QUEST, 0);   // overwrites the first marker, whatever it is
    ASSERT_EQ(MapMarkers::markers().count(), 2);
    EXPECT_EQ(MapMarkers::markers().at(0)->kind, MARKER_MAIN_QUEST);
    MapMarkers::add(40, 7, MARKER_BOUNTY, 8);   // a main quest is never overwritten by place
    EXPECT_EQ(MapMarkers::markers().count(), 3);
    MapMarkers::remove(0, 0, MARKER_BOUNTY, 8);   // bounties go by id
    EXPECT_EQ(MapMarkers::markers().count(), 2);

    // Map 40 leads to 30, 30 to 20 and to this map (arriving on node 1).
    services.connections.clear();
    // The layout is a 32-bit count and then four bytes for each connection: map, exit node, map
    // reached, arrival node.
    std::vector<uint8_t> file;
    put32(file, 3);
    for (uint8_t b : {40, 1, 30, 0, 30, 2, 20, 0, 30, 3, TEST_MAP, 1}) file.push_back(b);
    HIOStream stream = streamOver(file);
    ASSERT_TRUE(services.connections.load(stream));
    // The search starts at the quest's map and walks 40, 30, this map. It answers the node on
    // which that way arrives here, since that is the exit leading back.
    EXPECT_EQ(MapMarkers::findExitTowards(40, TEST_MAP), 1);
    EXPECT_TRUE(MapMarkers::isMapVisited(30));
    // Clearing the widgets also wipes the visited marks left by the search, so the next search
    // starts fresh.
    MapMarkers::clearWidgets();
    EXPECT_FALSE(MapMarkers::isMapVisited(30));
    EXPECT_EQ(MapMarkers::findExitTowards(40, 77), -1);
    MapMarkers::clearWidgets();

    // The quest map: the hero, the side quest here and the main quest at the exit node 1.
    hero(2);
    // Centred on (500, 400) and 200 by 100 in size, so its left edge is 400 and its top edge 350.
    // The expected widget places below are built on these edges.
    Sprite* minimap = presentation.createSpriteFromTable(1, 500, 400, 0);
    FakePresentation::of(minimap)->width = 200;
    FakePresentation::of(minimap)->height = 100;
    int window = 0;
    MapMarkers::buildQuestMap(minimap, &window);
    ASSERT_EQ(services.widgets.size(), 3u);
    EXPECT_EQ(services.widgets[0][2], 748);   // the hero's icon outside the named campaigns
    EXPECT_EQ(services.widgets[1][2], 741);   // main quest at node 1 (300, 100)
    // Node x 300 in a zone 2000 wide becomes 300 * 200 / 2000 = 30 on the minimap, and the left
    // edge brings it to 430.
    EXPECT_EQ(services.widgets[1][0], 300.0f * 200 / 2000 + 400);
    EXPECT_EQ(services.widgets[1][1], 100.0f * 100 / 1000 + 350 + 1500);
    EXPECT_EQ(services.widgets[2][2], 738);
    EXPECT_EQ(MapMarkers::widgetCount(), 3);
    // The main quest of the other map leaves with the widget on its exit; building again makes
    // no second widget for the others.
    MapMarkers::remove(40, 7, MARKER_MAIN_QUEST, 0);
    EXPECT_EQ(MapMarkers::widgetCount(), 2);
    MapMarkers::buildQuestMap(minimap, &window);
    EXPECT_EQ(MapMarkers::widgetCount(), 2);
    MapMarkers::clear();
    EXPECT_EQ(MapMarkers::widgetCount(), 0);
}
