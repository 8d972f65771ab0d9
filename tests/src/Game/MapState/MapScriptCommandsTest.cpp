// The map's script commands run by real script processes over the square fixture zone: what each
// does to actors, party, markers and the map tables, how bad ids and nodes are turned away, and
// the waits that end on the actors' fades and the party's spread.
#include <functional>
#include <map>

#include "ActorTestSupport.h"
#include "src/Game/MapState/dialogue/DialogueCommands.h"
#include "src/Game/MapState/MapScriptCommands.h"
#include "src/Game/MapState/MapStateHost.h"
#include "src/Script/ScriptCommands.h"
#include "src/Script/ScriptProcess.h"
#include "src/Script/ScriptServices.h"

using namespace maptest;

namespace {

// Runs assembled script source through the real command table. A test describes the world in C++,
// starts a script, and reads the outcome from the script globals and the static map state.
class MapCommands : public ActorWorld {
public:
    // The table's cases place their actors through these.
    using ActorWorld::character;
    using ActorWorld::hero;
    int32_t id(Actor* a) { return a->getId(); }

protected:
    void SetUp() override
    {
        ActorWorld::SetUp();
        resetScriptCommands();
        installMapScriptCommands();
        MapState::resetTables();
        // The flags are static and shared with other tests, so they are remembered here and put
        // back at the end.
        m_flags = MapState::getMapFlags();
    }
    void TearDown() override
    {
        // The processes end first, while the commands they may be waiting in are still installed.
        Script::killAllProcesses();
        resetScriptCommands();
        MapState::resetTables();
        // Setting the saved bits alone would leave those a test had raised, so the whole byte is
        // cleared before they are put back.
        MapState::setMapFlag(false, 0xFF);
        MapState::setMapFlag(true, m_flags);
        ActorWorld::TearDown();
    }

    // Loads "main" (plus "other", which waits for ever) with the body and starts it; the globals
    // the map uses keep their values across the reload.
    ScriptProcess* start(const std::string& body)
    {
        // Unloading the scripts takes the globals with it, so the hero's id is read before and
        // written back after the load.
        const int32_t hero = Script::getGlobal(GLOBAL_HERO_ACTOR);
        Script::killAllProcesses();
        Script::unloadAll();
        std::string source;
        // The globals are numbered in the order they are declared, which is why tests read g0 as
        // index 0. There must be enough of them to cover the indices the map itself uses, such as
        // the hero's actor.
        for (int i = 0; i < 80; ++i) source += "global g" + std::to_string(i) + " 0\n";
        source += "function main\n" + body + "\nreturn\nend\n";
        source += "function other\nloop:\ncall waitFrame\njump loop\nend\n";
        const ScriptAssembly assembly = assembleScript(source);
        EXPECT_TRUE(assembly.ok) << assembly.error;
        HIOStream stream = streamOver(assembly.bytes);
        EXPECT_TRUE(Script::loadCommon(stream));
        Script::setGlobal(GLOBAL_HERO_ACTOR, hero);
        Script::setGlobal(GLOBAL_CURRENT_MAP, TEST_MAP);
        // Starting only creates the process. Its first instruction runs in the next update, so a
        // test can still change the world or start other processes in between.
        return Script::startProcessByName("main", false);
    }

    // Runs just one update. A script that waits gets no further than its first wait, and g0 then
    // holds whatever was stored up to that point.
    int32_t run(const std::string& body)
    {
        start(body);
        Script::updateProcesses(FRAME);
        return Script::getGlobal(0);
    }

    uint8_t m_flags = 0;

    // Scripts are updated last, so a wait on an actor or on the party sees the movement of the
    // same frame and can end in it.
    void frame()
    {
        MapActors::updateAll(FRAME);
        partyUpdate(FRAME);
        Script::updateProcesses(FRAME);
    }
};

// Pushes from left to right, so the list reads in the order of the command's parameters. A number
// pushed alone also serves to hand an id to store_global.
std::string args(std::initializer_list<int32_t> values)
{
    std::string out;
    for (int32_t v : values) out += "push " + std::to_string(v) + "\n";
    return out;
}

TEST_F(MapCommands, ActorCommandsOverTheFixtureZone)
{
    // The body is a function because many cases must first place actors and then write their ids
    // into the script text. The check gets g0 and looks up the rest itself.
    struct Case {
        const char* what;
        std::function<std::string(MapCommands&)> body;   // leaves its answer in g0 when it has one
        std::function<void(MapCommands&, int32_t)> check;
    };
    const Case cases[] = {
        {"addCharacter makes a record and an actor on the current map",
         [](MapCommands&) { return args({7, TEST_MAP, 2, 33, 741}) + "call addCharacter\nstore_global g0"; },
         [](MapCommands&, int32_t got) {
             const MapActorRecord* r = MapActors::getRecord(got);
             ASSERT_NE(r, nullptr);
             EXPECT_EQ(r->kind, ACTOR_KIND_CHARACTER);
             EXPECT_EQ(r->type, 7);
             EXPECT_EQ(r->key, 33);
             EXPECT_EQ(r->icon, 741);
             EXPECT_EQ(r->enemy, -1);
             ASSERT_NE(MapActors::find(got), nullptr);
             EXPECT_EQ(MapActors::find(got)->getCurrentNodeIndex(), 2);
             EXPECT_EQ(MapActors::findCharacterAt(TEST_MAP, 2), got);
         }},
        {"addBystander on another map: a record without an actor",
         [](MapCommands&) { return args({3, TEST_MAP + 1, 1, -1, -1}) + "call addBystander\nstore_global g0"; },
         [](MapCommands&, int32_t got) {
             ASSERT_NE(MapActors::getRecord(got), nullptr);
             EXPECT_EQ(MapActors::getRecord(got)->kind, ACTOR_KIND_BYSTANDER);
             EXPECT_EQ(MapActors::find(got), nullptr);
             EXPECT_EQ(MapActors::findKind4At(TEST_MAP + 1, 1), got);
         }},
        {"a node beyond the registry's byte is refused with -1",
         [](MapCommands&) { return args({3, TEST_MAP, 300, -1, -1}) + "call addCharacter\nstore_global g0"; },
         [](MapCommands&, int32_t got) {
             // 300 does not fit in the byte that holds the node. The command must refuse it before
             // a record is made, so the registry stays empty.
             EXPECT_EQ(got, -1);
             EXPECT_EQ(MapActors::records().count(), 0);
         }},
        {"addEnemy: kind flag 1 is kind 1, the profile is kept",
         [](MapCommands&) { return args({9, 12, TEST_MAP, 3, 1, -1, -1}) + "call addEnemy\nstore_global g0"; },
         [](MapCommands&, int32_t got) {
             ASSERT_NE(MapActors::getRecord(got), nullptr);
             EXPECT_EQ(MapActors::getRecord(got)->kind, ACTOR_KIND_ENEMY);
             EXPECT_EQ(MapActors::getRecord(got)->enemy, 12);
             EXPECT_EQ(MapActors::findEnemyAt(TEST_MAP, 3), got);
         }},
        {"addEnemy: any other kind flag is kind 2",
         [](MapCommands&) { return args({9, 12, TEST_MAP, 3, 0, -1, -1}) + "call addEnemy\nstore_global g0"; },
         [](MapCommands&, int32_t got) { EXPECT_EQ(MapActors::getRecord(got)->kind, ACTOR_KIND_ENEMY_B); }},
        {"getActorNode / getActorType of a live actor",
         [](MapCommands& t) {
             const int32_t a = t.id(t.character(3, 5));
             // One global carries both answers as a sum: node 3 plus type 5 gives 8.
             return args({a}) + "call getActorNode\n" + args({a}) + "call getActorType\nadd\nstore_global g0";
         },
         [](MapCommands&, int32_t got) { EXPECT_EQ(got, 3 + 5); }},
        {"unknown ids answer -1 and change nothing",
         [](MapCommands&) {
             // Three queries on unknown ids add up to -1 - 1 - 1 = -3. The setters then run before
             // the store, so g0 keeps that sum only if they take their arguments off the stack and
             // push nothing. Both an unused positive id and negative ones are tried.
             return args({42}) + "call getActorNode\n" + args({42}) + "call getActorTargetNode\nadd\n" + args({-3}) +
                    "call getActorType\nadd\n" + args({42, 50}) + "call setActorAlpha\n" + args({-1, 50, 100}) +
                    "call fadeActorScale\n" + args({42, 1}) + "call setActorIcon\n" + args({42, TEST_MAP, 2}) +
                    "call relocateActor\nstore_global g0";
         },
         [](MapCommands&, int32_t got) {
             EXPECT_EQ(got, -3);
             EXPECT_EQ(MapActors::records().count(), 0);
         }},
        {"relocateActor on the current map moves the actor; onto another map it leaves",
         [](MapCommands& t) {
             const int32_t a = t.id(t.character(0));
             const int32_t b = t.id(t.character(1));
             // The check cannot see the ids made here. The first goes out through g0, and the
             // second is found again by its new map and node.
             return args({a, TEST_MAP, 2}) + "call relocateActor\n" + args({b, TEST_MAP + 1, 2}) +
                    "call relocateActor\n" + args({a}) + "store_global g0";
         },
         [](MapCommands&, int32_t a) {
             ASSERT_NE(MapActors::find(a), nullptr);
             EXPECT_EQ(MapActors::find(a)->getCurrentNodeIndex(), 2);
             EXPECT_EQ(MapActors::getRecord(a)->nodeIndex(), 2);
             // The record moves on to the other map and keeps its id, but the actor is gone
             // because that map is not the current one.
             const int32_t b = MapActors::findCharacterAt(TEST_MAP + 1, 2);
             ASSERT_GE(b, 0);
             EXPECT_EQ(MapActors::find(b), nullptr);
         }},
        {"removeActor of the party actor clears the party actor",
         [](MapCommands& t) { return args({t.id(t.hero(0))}) + "call removeActor"; },
         [](MapCommands&, int32_t) {
             EXPECT_EQ(MapState::getPartyActor(), nullptr);
             EXPECT_EQ(MapActors::records().count(), 0);
         }},
        {"key, facing, previous node, layer, alpha and grey reach the actor",
         [](MapCommands& t) {
             const int32_t a = t.id(t.character(1));
             // Alpha and grey are percentages: 50 gives an alpha of 0.5, and 25 sets the colour
             // channels to 0.25.
             return args({a, 77}) + "call setActorKey\n" + args({a, 4}) + "call setActorFacing\n" + args({a, 0}) +
                    "call setActorPreviousNode\n" + args({a, 9}) + "call setActorLayer\n" + args({a, 50}) +
                    "call setActorAlpha\n" + args({a, 25}) + "call setActorGrey\n" + args({a}) + "store_global g0";
         },
         [](MapCommands&, int32_t a) {
             EXPECT_EQ(MapActors::findIdByKey(77), a);
             const Actor* actor = MapActors::find(a);
             EXPECT_EQ(actor->getFacing(), 4);
             EXPECT_EQ(actor->getPreviousNode(), 0);
             const FakeSprite* s = FakePresentation::of(actor->getSprite());
             EXPECT_EQ(s->layer, 9);
             EXPECT_FLOAT_EQ(s->colour[3], 0.5f);
             EXPECT_FLOAT_EQ(s->colour[0], 0.25f);
             EXPECT_FLOAT_EQ(s->colour[2], 0.25f);
         }},
        {"markers: the id as a byte, main quests as kind 1 id 0, removal",
         [](MapCommands&) {
             // The id 300 is cut to a byte, 300 - 256 = 44. The puzzle marker is added and removed
             // again, which leaves two of the three.
             return args({TEST_MAP + 1, 3}) + "call addMainQuestMarker\n" + args({TEST_MAP, 2, MARKER_SIDE_QUEST, 300}) +
                    "call addMarker\n" + args({TEST_MAP, 1, MARKER_PUZZLE, 4}) + "call addMarker\n" +
                    args({TEST_MAP, 1, MARKER_PUZZLE, 4}) + "call removeMarker";
         },
         [](MapCommands&, int32_t) {
             ASSERT_EQ(MapMarkers::markers().count(), 2);
             // Looks for the two markers by content, so the check does not depend on their order
             // in the pool.
             bool side = false, main = false;
             for (int32_t i = 0; i < MapMarkers::markers().count(); ++i) {
                 const MapMarker* m = MapMarkers::markers().at(i);
                 side |= m->kind == MARKER_SIDE_QUEST && m->id == 44 && m->node == 2;
                 main |= m->kind == 1 && m->id == 0 && m->map == TEST_MAP + 1 && m->node == 3;
             }
             EXPECT_TRUE(side);
             EXPECT_TRUE(main);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so the actors and markers of the case before must go before
        // the body places its own.
        clearWorld();
        // The loader carries the hero's id over each reload, so without this a case would inherit
        // the id of a hero that no longer exists.
        Script::setGlobal(GLOBAL_HERO_ACTOR, -1);
        // Built before the script runs, since this call also places the actors whose ids end up in
        // the text.
        const std::string body = c.body(*this);
        const int32_t got = run(body);
        c.check(*this, got);
    }
}

// Fades run on their own in any case. The wait_next before a command decides whether the script
// stops until the fade has ended.
TEST_F(MapCommands, ActorFadeWaitsOnlyAfterWaitNextAndEndsWithTheFade)
{
    Actor* a = character(1);
    const int32_t actorId = a->getId();
    // Without wait_next the script goes on at once.
    ScriptProcess* p = start(args({actorId, 0, 50}) + "call fadeActorAlpha\npush 1\nstore_global g0");
    Script::updateProcesses(FRAME);
    EXPECT_EQ(Script::getGlobal(0), 1);

    // With it the script resumes on the first poll after the half-second fade is done.
    p = start("wait_next\n" + args({actorId, 0, 50}) + "call fadeActorAlpha\npush 2\nstore_global g0");
    Script::updateProcesses(FRAME);
    EXPECT_TRUE(p->waiting);
    int framesRun = 0;
    // Fades come before scripts in each round, so the poll sees the finished fade in the same
    // frame. The limit of 100 keeps a wait that does not end from hanging the test.
    while (Script::getGlobal(0) != 2 && framesRun < 100) {
        MapActors::updateAllFades(FRAME);
        Script::updateProcesses(FRAME);
        ++framesRun;
    }
    // The time argument 50 is half a second, about 30 frames. The margin allows for rounding in
    // the summed frame times and for the poll itself.
    EXPECT_GE(framesRun, 29);
    EXPECT_LE(framesRun, 32);

    // Time 0 stores the target; the wait ends at the first poll. An actor removed meanwhile ends it too.
    Script::setGlobal(0, 0);
    start("wait_next\n" + args({actorId, 100, 0}) + "call fadeActorGrey\npush 3\nstore_global g0");
    Script::updateProcesses(FRAME);
    // The first update runs the command and enters the wait, and this second one is the first
    // poll.
    Script::updateProcesses(FRAME);
    EXPECT_EQ(Script::getGlobal(0), 3);
    start("wait_next\n" + args({actorId, 10, 500}) + "call fadeActorScale\npush 4\nstore_global g0");
    Script::updateProcesses(FRAME);
    // The five-second fade has barely begun. Once its actor is gone it could never finish, so the
    // poll must count a missing actor as done or the script would hang.
    MapActors::removeRecord(actorId);
    Script::updateProcesses(FRAME);
    EXPECT_EQ(Script::getGlobal(0), 4);
}

TEST_F(MapCommands, PartyJoinAndSpreadWait)
{
    Actor* leader = hero(1);
    const int32_t leaderId = leader->getId();
    // Type 3 is what getPartyMember asks for below, so its answer can be compared with the one
    // joinParty gave.
    Actor* friendActor = character(0, 3);
    const int32_t friendId = friendActor->getId();
    start(args({friendId, 21, leaderId}) + "call joinParty\nstore_global g0\n" + args({3, leaderId}) +
          "call getPartyMember\nstore_global g1\ncall isPartyGathered\nstore_global g2\n"
          "push 2\ncall spreadParty\npush 1\nstore_global g3");
    Script::updateProcesses(FRAME);
    // A negative answer would mean that the party turned the actor down. The equality below would
    // not notice that if both commands had failed alike.
    EXPECT_GE(Script::getGlobal(0), 0);
    EXPECT_EQ(Script::getGlobal(1), Script::getGlobal(0));
    // spreadParty blocks without wait_next and goes on once the spread is done.
    EXPECT_EQ(Script::getGlobal(3), 0);
    int framesRun = 0;
    // Whole frames are needed here, because the spread moves through the actor and party updates
    // and not through the script.
    while (Script::getGlobal(3) == 0 && framesRun < 600) {
        frame();
        ++framesRun;
    }
    EXPECT_EQ(Script::getGlobal(3), 1);
    EXPECT_TRUE(partyIsSpreadDone());
}

TEST_F(MapCommands, MapTablesCommands)
{
    const int32_t mainFunction = Script::findFunction("main");
    (void)mainFunction;
    // One script issues the calls in order, and later ones undo parts of earlier ones: a block is
    // lifted, exit markers and a free camera node are removed. The checks below look at what is
    // left.
    run(args({TEST_MAP, 2, 1, 1}) + "call addUseTrigger\n" + args({TEST_MAP, 2, 1, 1}) + "call addUseTrigger\n" +
        args({TEST_MAP, 2, 1, 0, 3}) + "call addUseTriggerPriority\n" + args({TEST_MAP, 3, 1, 0}) +
        "call addArrivalTrigger\n" + args({TEST_MAP, 1, 1, 0}) + "call addPassTrigger\n" + args({TEST_MAP, 1, 2}) +
        "call blockDirection\n" + args({TEST_MAP, 0, 4}) + "call blockDirection\n" + args({TEST_MAP, 0, 4}) +
        "call unblockDirection\n" + args({TEST_MAP, 2, 1}) + "call addExitMarker\n" + args({TEST_MAP, 3, 2}) +
        "call addExitMarker\n" + args({TEST_MAP, 3}) + "call removeExitMarkers\n" + args({0x10005, 2, 1500}) +
        "call setCameraStart\n" + args({TEST_MAP + 1}) + "call touchCameraStart\n" + args({TEST_MAP}) +
        "call touchCameraStart\n" + args({TEST_MAP, 4}) + "call addFreeCameraNode\n" + args({TEST_MAP, 1}) +
        "call addFreeCameraNode\n" + args({TEST_MAP, 1}) + "call removeFreeCameraNode\npush 1\ncall setHudOptions\n" +
        args({TEST_MAP, 3}) + "call isResourceNodeUsed\nstore_global g1");
    EXPECT_EQ(MapState::useTriggers().count(), 2);   // the same trigger twice is one record
    ASSERT_NE(MapState::findUseTrigger(TEST_MAP, 2), nullptr);
    // Both records sit on node 2 for the same function. The lookup returns the one with priority
    // 3, kept in the low seven bits of the flags, ahead of the plain one.
    EXPECT_EQ(MapState::findUseTrigger(TEST_MAP, 2)->flags & 0x7F, 3);
    EXPECT_NE(MapState::findArrivalTrigger(TEST_MAP, 3), nullptr);
    EXPECT_NE(MapState::findPassTrigger(TEST_MAP, 1), nullptr);
    // Two directions were blocked and one was released again, so a single record remains.
    EXPECT_EQ(MapState::blockedDirections().count(), 1);
    EXPECT_TRUE(MapState::hasExitMarker(TEST_MAP, 2, 1, false));
    EXPECT_FALSE(MapState::hasExitMarker(TEST_MAP, 3, 0, true));
    EXPECT_EQ(MapState::getCameraStart(TEST_MAP).node, 2);   // the map as a 16-bit key
    EXPECT_FLOAT_EQ(MapState::getCameraStart(TEST_MAP).depth, 1500.0f);
    // Touching a map without a start makes an entry with node -1. Touching one that has a start
    // leaves it alone, as node 2 and depth 1500 above show.
    EXPECT_EQ(MapState::cameraStarts().count(TEST_MAP + 1), 1u);
    EXPECT_EQ(MapState::getCameraStart(TEST_MAP + 1).node, -1);
    EXPECT_TRUE(MapState::isFreeCameraNode(TEST_MAP, 4));
    EXPECT_FALSE(MapState::isFreeCameraNode(TEST_MAP, 1));
    // The one option argument drives the three low bits together: 1 raises them and 0 lowers them.
    EXPECT_EQ(MapState::getMapFlags() & 7, 7);
    EXPECT_EQ(Script::getGlobal(1), 0);
    MapState::markResourceNodeUsed(TEST_MAP, 3);
    // This run reloads the scripts, and the mark still stands, because used nodes are kept in the
    // map state and not in script globals.
    EXPECT_EQ(run(args({TEST_MAP, 3}) + "call isResourceNodeUsed\nstore_global g0"), 1);

    run(args({TEST_MAP, 2, 1}) + "call removeNodeTriggers\npush 0\ncall setHudOptions");
    // Removal goes by map, node and function, so both use triggers on the node leave together
    // whatever their priority.
    EXPECT_EQ(MapState::findUseTrigger(TEST_MAP, 2), nullptr);
    EXPECT_EQ(MapState::getMapFlags() & 7, 0);
}

TEST_F(MapCommands, TriggerPendingWhileItsFunctionRuns)
{
    // Loads the program so that its functions can be looked up. The ids stay valid over later
    // reloads because the source declares the same functions in the same order.
    start("");
    const int32_t other = Script::findFunction("other");
    const std::string query = args({TEST_MAP, 2, other}) + "call isTriggerPending\nstore_global g0\n" + args({other}) +
                              "call isScriptRunning\nstore_global g1";
    // With neither a trigger nor a process for the function, both questions must answer 0. This is
    // the base the two later states are compared with.
    EXPECT_EQ(run(query), 0);
    EXPECT_EQ(Script::getGlobal(1), 0);
    // A one-shot trigger: pending while recorded ...
    MapState::addArrivalTrigger(TEST_MAP, 2, other, 0);
    EXPECT_EQ(run(query), 1);
    // ... and, once released, while the function it started still runs.
    MapState::removeNodeTriggers(TEST_MAP, 2, other);
    // Must come before the other process is started, since start ends every running process.
    start(query);
    Script::startProcess(other, false);
    Script::updateProcesses(FRAME);
    EXPECT_EQ(Script::getGlobal(0), 1);
    EXPECT_EQ(Script::getGlobal(1), 1);
}


// ---- commands that go through the map state ----

struct FlowHost : MapStateHost {
    bool mapTop = true, covered = false;
    // -1 means that no battle was asked for, which is needed because 0 is itself a valid kind.
    int32_t battles = -1, lastLife = 1;
    std::vector<std::vector<float>> fades;   // {to (1) or from (0), seconds, r}
    bool isMapTop() override { return mapTop; }
    bool isBackgroundEffectCovered() override { return covered; }
    void replaceWithBattle(int32_t kind) override
    {
        battles = kind;
        // As in the game, the battle takes the map's place, so from here on the map is no longer
        // reported as being on top.
        mapTop = false;
    }
    void fadeToColour(float seconds, float r, float, float, bool) override { fades.push_back({1, seconds, r}); }
    void fadeFromColour(float seconds, float r, float, float) override { fades.push_back({0, seconds, r}); }
    int32_t lastBattleLife() override { return lastLife; }
    std::map<int32_t, int32_t> heroStats;
    // Looks before it reads, because indexing the map would create the entry, and a test below
    // checks that one stat was not written at all.
    int32_t heroStat(int32_t stat) override { return heroStats.count(stat) ? heroStats[stat] : 0; }
    void setHeroStat(int32_t stat, int32_t value) override { heroStats[stat] = value; }
    // A made-up formula that keeps faction and level apart in the result: faction 3 at level 7
    // gives 307.
    int32_t heroLifeAtLevel(int32_t faction, int32_t level) override { return 100 * faction + level; }
};

struct FlowServices : ScriptServices {
    // Covered and clear are separate switches because a fade under way is neither. A test sets
    // both to false to hold a script in the middle of one.
    bool covered = false, clear = true, mapTop = true;
    std::vector<std::string> stack;   // what the map change did to the state stack
    std::vector<int32_t> music;
    bool isFadeCovered() override { return covered; }
    bool isFadeClear() override { return clear; }
    bool isMapStateTop() override { return mapTop; }
    void popState() override { stack.push_back("pop"); }
    void pushMapState() override { stack.push_back("map"); }
    void pushBookend(int32_t a, int32_t b, int32_t text, int32_t map) override
    {
        stack.push_back("bookend " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(text) + " " +
                        std::to_string(map));
    }
    void musicMapChanged(int32_t from, int32_t to) override { music = {from, to}; }
    std::vector<std::pair<int32_t, int32_t>> adventureStats;
    void setAdventureProfileStat(int32_t stat, int32_t value) override { adventureStats.emplace_back(stat, value); }
    // The level depends on the type, so a test can tell which type was asked about: type 6 gives
    // 16.
    int32_t unitLevel(int32_t type) override { return 10 + type; }
    void changeToTitle() override { stack.push_back("title"); }
    bool selectTop = false;
    void markCampaignInSaveHeader(int32_t c) override { stack.push_back("mark " + std::to_string(c)); }
    void pushCampaignSelect() override
    {
        stack.push_back("select");
        // Pushing the screen also puts it on top, and it stays there until a test lowers the
        // switch, which plays the part of the player leaving it.
        selectTop = true;
    }
    bool isCampaignSelectTop() override { return selectTop; }
    void changeToMapState() override { stack.push_back("map state"); }
    void changeToBookend(int32_t a, int32_t b, int32_t cue, int32_t map, int32_t c, bool reset) override
    {
        stack.push_back("bookend " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(cue) + " " +
                        std::to_string(map) + " " + std::to_string(c) + (reset ? " reset" : ""));
    }
    void changeToCredits() override { stack.push_back("credits"); }
    void replaceWithBookend(int32_t a, int32_t b, int32_t text) override
    {
        stack.push_back("chapter " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(text));
    }
};

struct FlowDialogueServices : DialogueCommandServices {
    std::map<int32_t, int32_t> profile1;
    std::vector<int32_t> advanced;
    // Only profile 1 has storage. Reads of another profile give -99, so a command that picks the
    // wrong one shows up in the result.
    int32_t battleProfileStat(int32_t profile, int32_t stat) override { return profile == 1 ? profile1[stat] : -99; }
    void setBattleProfileStat(int32_t profile, int32_t stat, int32_t value) override
    {
        if (profile == 1) profile1[stat] = value;
    }
    void saveAndAdvanceCampaign(int32_t c, int32_t n, int32_t ch) override { advanced = {c, n, ch}; }
};

// Adds a live map state and recording fakes for the host, the script services and the battle
// profiles. State changes end up as entries in lists that the tests compare.
class MapFlow : public MapCommands {
protected:
    void SetUp() override
    {
        MapCommands::SetUp();
        setMapStateHost(&host);
        setScriptServices(&scriptFake);
        setDialogueCommandServices(&profiles);
        // Made after the fakes are installed, so that calls it makes into the host or the services
        // reach them.
        state = std::make_unique<MapState>();
        MapState::setCurrentMap(TEST_MAP);
    }
    void TearDown() override
    {
        // The state goes first, while the host is still installed. The pointers are cleared next,
        // because the fakes they lead to are members of this fixture and die with it.
        state.reset();
        setScriptServices(nullptr);
        setDialogueCommandServices(nullptr);
        setMapStateHost(nullptr);
        MapCommands::TearDown();
    }

    FlowHost host;
    FlowServices scriptFake;
    FlowDialogueServices profiles;
    std::unique_ptr<MapState> state;
};

TEST_F(MapFlow, ActorControlCommands)
{
    Actor* a = character(0, 2);
    const int32_t actorId = a->getId();
    // moveActor after wait_next: the script resumes once the actor stands on node 2.
    ScriptProcess* p = start("wait_next\n" + args({actorId, 2}) + "call moveActor\npush 1\nstore_global g0");
    Script::updateProcesses(FRAME);
    EXPECT_TRUE(p->waiting);
    int framesRun = 0, arrivedAt = -1;
    while (Script::getGlobal(0) == 0 && framesRun < 600) {
        frame();
        ++framesRun;
        // Notes the first frame on the target node separately from the frame in which the script
        // resumes. The two can be equal only because scripts run last in the frame.
        if (arrivedAt < 0 && a->getCurrentNodeIndex() == 2) arrivedAt = framesRun;
    }
    EXPECT_EQ(Script::getGlobal(0), 1);
    EXPECT_EQ(a->getCurrentNodeIndex(), 2);
    EXPECT_EQ(framesRun, arrivedAt) << "the wait ends in the frame the actor stands on its target node";

    // Animation kept in the record, idle animation, control taken; bad ids are no actor.
    run(args({actorId, 3}) + "call playActorAnimation\n" + args({actorId, 6}) + "call setIdleAnimation\n" +
        args({-4, 2}) + "call moveActor\n" + args({-4}) + "call takeControl\n" + args({actorId}) + "call takeControl");
    // The script kept running past the two commands with id -4, so a bad id is skipped and does
    // not stop the process.
    EXPECT_EQ(MapActors::getRecord(actorId)->animation, 3);
    EXPECT_EQ(MapState::getPartyActor(), a);
    // Still the target of the first walk: neither the refused moveActor nor taking control gave
    // the actor a new one.
    EXPECT_EQ(a->getTargetNode(), 2);

    // removeActor of the party actor leaves the map without one.
    run(args({actorId}) + "call removeActor");
    EXPECT_EQ(MapState::getPartyActor(), nullptr);
    EXPECT_FALSE(MapActors::hasRecord(actorId));
}

TEST_F(MapFlow, NodeEffectsBeyondTheZoneAreReportedAndMakeNoSprite)
{
    // Sprites already exist for the fixture, so the test counts from here. The new ones then start
    // at this index.
    const size_t before = presentation.sprites.size();
    run(args({99}) + "call showNodeEffect\n" + args({-1}) + "call showNodeEffectB\n" + args({99, 40}) +
        "call showRisingEffect");
    EXPECT_EQ(presentation.sprites.size(), before);

    run(args({1}) + "call showNodeEffect\n" + args({2, 40}) + "call showRisingEffect");
    ASSERT_EQ(presentation.sprites.size(), before + 2);
    const FakeSprite* effect = presentation.sprites[before].get();
    EXPECT_EQ(effect->tableIndex, 794);
    EXPECT_FLOAT_EQ(effect->x, 300.0f);
    const FakeSprite* rising = presentation.sprites[before + 1].get();
    EXPECT_EQ(rising->tableIndex, 856);
    // Node 2 lies at y 300. The second argument adds 40 and the command a fixed 10, so the sprite
    // appears at 350.
    EXPECT_FLOAT_EQ(rising->y, 300.0f + 40.0f + 10.0f);
}

TEST_F(MapFlow, FadesOutAndInAndFadeForWalk)
{
    run(args({1, 2}) + "call fadeOut\n" + args({3}) + "call fadeIn\n" + args({0, 0, 2}) + "call fadeForWalk\npush 1\nstore_global g0");
    ASSERT_EQ(host.fades.size(), 3u);
    EXPECT_EQ(host.fades[0], (std::vector<float>{1, 2, 1}));   // to white over 2 s
    EXPECT_EQ(host.fades[1], (std::vector<float>{0, 3, 0}));
    // The length comes from the walking distance at 400 pixels a second: two stretches of 200
    // pixels make one second.
    EXPECT_FLOAT_EQ(host.fades[2][1], 400.0f / 400.0f);         // 0 -> 1 -> 2 is 400 pixels
    EXPECT_EQ(Script::getGlobal(0), 1);                         // both nodes given: no wait

    host.fades.clear();
    scriptFake.clear = false;
    // With -1 as the start node there is no way to measure, so the fade takes one second and the
    // script waits until the services report the screen clear.
    ScriptProcess* p = start(args({1, -1, 2}) + "call fadeForWalk\npush 2\nstore_global g0");
    Script::updateProcesses(FRAME);
    EXPECT_EQ(host.fades[0], (std::vector<float>{0, 1, 0}));
    EXPECT_TRUE(p->waiting);
    scriptFake.clear = true;
    Script::updateProcesses(FRAME);
    EXPECT_EQ(Script::getGlobal(0), 2);
}

TEST_F(MapFlow, ChangeMapFadesThenReplacesTheMapOrGoesThroughTheBookend)
{
    Script::setGlobal(GLOBAL_CURRENT_MAP, TEST_MAP);
    // Covered is false as well, so the services report a fade under way and the map change has to
    // wait.
    scriptFake.clear = false;
    ScriptProcess* p = start(args({7, -1, -1, 0}) + "call changeMap\npush 1\nstore_global g0");
    Script::updateProcesses(FRAME);
    EXPECT_TRUE(p->mapChangeStarted);
    ASSERT_EQ(host.fades.size(), 1u);
    EXPECT_FLOAT_EQ(host.fades[0][1], 0.5f);
    Script::updateProcesses(FRAME);
    EXPECT_TRUE(scriptFake.stack.empty());   // still fading
    scriptFake.covered = true;
    Script::updateProcesses(FRAME);
    // The order matters: the old state is popped before the new map is pushed, and the music is
    // told both the old and the new number.
    EXPECT_EQ(scriptFake.stack, (std::vector<std::string>{"pop", "map"}));
    EXPECT_EQ(MapState::getCurrentMap(), 7);
    EXPECT_EQ(scriptFake.music, (std::vector<int32_t>{TEST_MAP, 7}));
    EXPECT_EQ(Script::getGlobal(0), 0);   // the step ends the frame
    Script::updateProcesses(FRAME);
    EXPECT_EQ(Script::getGlobal(0), 1);

    scriptFake.stack.clear();
    MapState::setCurrentMap(TEST_MAP);
    // Bookends of 0 or more put the bookend in the place of the map and hand it the target map, 8.
    // The screen is still covered from the first part, so two updates are enough.
    run(args({8, 2, 3, 41}) + "call changeMap");
    Script::updateProcesses(FRAME);
    EXPECT_EQ(scriptFake.stack, (std::vector<std::string>{"pop", "bookend 2 3 41 8"}));
    EXPECT_EQ(Script::getGlobal(GLOBAL_CURRENT_MAP), 8);
}

TEST_F(MapFlow, ScriptedBattleCountsDownThenReplacesTheMap)
{
    Actor* h = hero(2);
    (void)h;
    for (int i = 0; i < 70; ++i) state->update(FRAME);   // the first frame and the start delay
    start(args({12, -2}) + "call startScriptedBattle");
    Script::updateProcesses(FRAME);
    // The hero's node is written to a global when the battle is ordered, well before the map is
    // replaced.
    EXPECT_EQ(Script::getGlobal(GLOBAL_PARTY_NODE), 2);
    ASSERT_FALSE(services.profiles.empty());
    EXPECT_EQ(services.profiles.back(), (std::vector<int32_t>{1, 12}));
    EXPECT_TRUE(state->isBattleReturn());

    // Reported as covered from the start, so the frames counted below measure the countdown and
    // not a wait for the cover. The old fades are dropped to count only those of the countdown.
    host.covered = true;
    host.fades.clear();
    int framesRun = 0;
    while (host.battles < 0 && framesRun < 200) {
        state->update(FRAME);
        ++framesRun;
    }
    EXPECT_EQ(host.battles, 0);
    EXPECT_GE(framesRun, 29);   // a half-second countdown
    EXPECT_LE(framesRun, 32);
    // A countdown that begins at the fade time fades out too, once, over a second (to white).
    ASSERT_EQ(host.fades.size(), 1u);
    EXPECT_EQ(host.fades[0], (std::vector<float>{1, 1.0f, 1.0f}));
}

TEST_F(MapFlow, HudAndBattleFlags)
{
    // The answer comes from the life left after the battle: 0 is a loss and any positive value,
    // such as 5, a win.
    host.lastLife = 0;
    EXPECT_EQ(run("call wonLastBattle\nstore_global g0"), 0);
    host.lastLife = 5;
    EXPECT_EQ(run("call wonLastBattle\nstore_global g0"), 1);
    run("call hideHudUntilMainEnds\npush 1\ncall setWhiteFadeFlag\npush 9\ncall setBattleReturnNode");
    // The map state is not updated in between, so this is the mode the command itself has set.
    EXPECT_EQ(state->getHudMode(), 0);
    EXPECT_TRUE(state->isWhiteFade());
    EXPECT_EQ(BattleReturn::getReturnNode(), 9);
    run("call showHud\npush 0\ncall setWhiteFadeFlag\ncall isMapOnTop\nstore_global g0");
    EXPECT_EQ(state->getHudMode(), 1);
    EXPECT_FALSE(state->isWhiteFade());
    EXPECT_EQ(Script::getGlobal(0), 1);
}


TEST_F(MapFlow, HeroAndAdventureStats)
{
    host.heroStats[1] = 7;
    // 0x203 is 515, and its low byte is 3. The faction has to be set first, because the life is
    // worked out from it and from the level, 7.
    run("push 0x203\ncall setHeroFaction\npush 1\ncall setHeroLevelLife");
    EXPECT_EQ(host.heroStats[0], 3);              // the low byte
    EXPECT_EQ(host.heroStats[2], 3 * 100 + 7);    // the life of faction 3 at level 7
    EXPECT_EQ(Script::getGlobal(GLOBAL_HERO_LIFE_FOLLOWS_LEVEL), 1);
    run("push 0\ncall setHeroLevelLife");
    EXPECT_EQ(Script::getGlobal(GLOBAL_HERO_LIFE_FOLLOWS_LEVEL), 0);

    // Stats 3..8 only, each capped at its unit-type value; the slot that shows the stat follows it.
    services.adventureCampaign = 2;   // what the fake answers for every adventure stat
    // Names type 8 in slot 17, whose stat is shown two places further on, in 19. No slot names
    // type 5, so raising that stat must leave slot 16 unwritten.
    host.heroStats[17] = 8;
    run("push 8\npush 40\ncall addAdventureStat\npush 9\npush 1\ncall addAdventureStat\npush 5\npush 1\n"
        "call addAdventureStat\npush 9\ncall getAdventureStat\nstore_global g0\npush 4\ncall getAdventureStat\n"
        "store_global g1");
    // For type 8, 2 + 40 = 42 is cut to the cap of 3, and for type 5, 2 + 1 = 3. The call for stat
    // 9 is out of range and leaves no entry.
    EXPECT_EQ(scriptFake.adventureStats, (std::vector<std::pair<int32_t, int32_t>>{{8, 3}, {5, 3}}));
    EXPECT_EQ(host.heroStats[19], 3);
    EXPECT_EQ(host.heroStats.count(16), 0u);
    // Reading follows the same range: stat 9 answers 0, while stat 4 gives the 2 of the fake.
    EXPECT_EQ(Script::getGlobal(0), 0);
    EXPECT_EQ(Script::getGlobal(1), 2);
}

TEST_F(MapFlow, CampaignSaveLoadAndTheReturnFromSave)
{
    run("push 1\ncall saveOrLoadCampaign\npush 0\ncall saveOrLoadCampaign\npush 1\ncall setReturnFromSave");
    EXPECT_EQ(services.saves, 1);
    EXPECT_EQ(services.loads, 1);
    EXPECT_EQ(BattleReturn::getReturnMode(), 1);
    run(args({3, RETURN_TRIGGER_ARRIVAL, TEST_MAP, 2, 1, 0}) + "call saveWithReturnTrigger");
    EXPECT_EQ(BattleReturn::getReturnNode(), 3);
    // The counter runs on from the save above, so 2 means that this command saved once more.
    EXPECT_EQ(services.saves, 2);
    run("call clearBattleReturn");
    EXPECT_EQ(BattleReturn::getReturnNode(), -1);
}


TEST_F(MapFlow, UnitSlotsOfBattleProfileOne)
{
    services.adventureCampaign = 4;   // the adventure stat any unit type names
    // A slot is a group of three values: type, level and adventure stat. Type 6 in 14 fills 15
    // with 10 + 6 = 16 and 16 with the stat, 4.
    run(args({14, 6}) + "call setUnitSlot\n" + args({20, 12}) + "call setUnitSlot\n" + args({15}) +
        "call getBattleProfileStat\nstore_global g0");
    EXPECT_EQ(profiles.profile1[14], 6);
    EXPECT_EQ(profiles.profile1[15], 16);   // the type's level
    EXPECT_EQ(profiles.profile1[16], 4);    // a special slot takes the adventure stat too
    EXPECT_EQ(profiles.profile1[20], 12);
    EXPECT_EQ(profiles.profile1[21], 0);    // no level for a type outside 0..8
    // Checks for the entry and not for a zero, which shows that the third value of this group was
    // not touched at all.
    EXPECT_EQ(profiles.profile1.count(22), 0u);
    EXPECT_EQ(Script::getGlobal(0), 16);

    run(args({2, 3, 1}) + "call saveAndAdvance");
    EXPECT_EQ(profiles.advanced, (std::vector<int32_t>{2, 3, 1}));
}


TEST_F(MapFlow, ChaptersAndTheCampaignsEnd)
{
    // Both bookends negative: no chapter and the script goes on.
    EXPECT_EQ(run(args({-1, -1, 5}) + "call startChapter\npush 1\nstore_global g0"), 1);
    EXPECT_TRUE(scriptFake.stack.empty());
    // One bookend of 0 or more is enough to start a chapter. The store after the command has not
    // run by the end of this update, so g0 is still 0.
    EXPECT_EQ(run(args({2, 0, 5}) + "call startChapter\npush 1\nstore_global g0"), 0);   // stops for the frame
    EXPECT_EQ(scriptFake.stack, (std::vector<std::string>{"chapter 2 0 5"}));

    // The end of the campaign ends every process, this one too, and leaves for the title.
    scriptFake.stack.clear();
    Script::setGlobal(0, 0);
    start("push -2\ncall endCampaign\npush 1\nstore_global g0");
    // A second process that loops without end. Only being ended from outside can stop it, so its
    // absence below shows that the command reaches beyond its own process.
    Script::startProcessByName("other", false);
    Script::updateProcesses(FRAME);
    // A second update gives a surviving process the chance to resume. The single title entry and
    // the 0 in g0 show that none did.
    Script::updateProcesses(FRAME);
    EXPECT_EQ(scriptFake.stack, (std::vector<std::string>{"title"}));
    EXPECT_EQ(Script::getGlobal(0), 0);
    EXPECT_FALSE(Script::isOwnerRunning(Script::findFunction("other")));
    EXPECT_FALSE(Script::isOwnerRunning(Script::findFunction("main")));
}


TEST_F(MapFlow, CampaignSwitchNeverResumesItsProcess)
{
    struct Case {
        int32_t bookendA, bookendB;
        std::vector<std::string> expected;
    };
    // The two ways out after the campaign select: a bookend that is told the map and the campaign,
    // or the map state directly when both bookends are negative.
    const Case cases[] = {
        {2, 1, {"mark 3", "select", "bookend 2 1 174 9 3 reset"}},
        {-1, -1, {"mark 3", "select", "map state"}},
    };
    for (const Case& c : cases) {
        scriptFake.stack.clear();
        scriptFake.selectTop = false;
        scriptFake.covered = false;
        ScriptProcess* p = start(args({3, 9, c.bookendA, c.bookendB, 1}) + "call switchCampaign\npush 1\nstore_global g0");
        Script::setGlobal(0, 0);
        // The campaign is marked in the save header at once, before the screen is covered, so this
        // is the one entry while the process waits.
        Script::updateProcesses(FRAME);
        EXPECT_TRUE(p->waiting);
        Script::updateProcesses(FRAME);   // the screen not covered yet
        EXPECT_EQ(scriptFake.stack.size(), 1u);
        scriptFake.covered = true;
        Script::updateProcesses(FRAME);
        // The fake put the select screen on top in the update before, so this poll must add
        // nothing.
        Script::updateProcesses(FRAME);   // the campaign-select screen on top
        EXPECT_EQ(scriptFake.stack.size(), 2u);
        // The select screen has been left. The next poll makes the final change of state and ends
        // the process without going on to the store.
        scriptFake.selectTop = false;
        Script::updateProcesses(FRAME);
        EXPECT_EQ(scriptFake.stack, c.expected);
        EXPECT_EQ(Script::getGlobal(0), 0);   // never resumed
    }
    EXPECT_EQ(MapState::getCurrentMap(), 9);
}

}  // namespace
