// The sample scripts of the data tree run through the machine, and damaged scripts never take the
// machine outside its bounds.
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "ScriptTestSupport.h"

using namespace scripttest;

namespace {

std::string readSample(const std::string& name)
{
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/tools/script_assembler/samples/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ScriptSamples : public ScriptTest {};

}  // namespace

TEST_F(ScriptSamples, PrologueMainRunsOnTheCommonScript)
{
    ASSERT_TRUE(loadCommon(assemble(readSample("common.tws"))));
    EXPECT_EQ(Script::getGlobalCount(), 80);
    EXPECT_EQ(Script::getGlobal(GLOBAL_HERO_ACTOR), -1);
    ASSERT_TRUE(loadLevel(assemble(readSample("prologue.tws"))));

    // Fake dialogue: its lines read, open for a few polls, then the box answers 1.
    static int openPolls = 0;
    openPolls = 3;
    setScriptCommand(24, [](ScriptProcess& p) {
        for (int i = 0; i < 5; ++i) p.pop();
        p.push(17);
        return true;
    });
    setScriptCommand(39, [](ScriptProcess& p) {   // no character is registered yet
        p.pop();
        p.push(-1);
        return true;
    });
    setScriptCommand(13, [](ScriptProcess& p) {   // the lines are read: phase 2
        p.push(2);
        return true;
    });
    setScriptCommand(12, [](ScriptProcess& p) {
        p.push(openPolls-- > 0 ? 1 : 0);
        return true;
    });
    setScriptCommand(19, [](ScriptProcess& p) {
        p.push(1);
        return true;
    });
    ASSERT_NE(Script::startProcessByName("main", false), nullptr);
    for (int i = 0; i < 200; ++i) Script::updateProcesses(1.0f / 30.0f);
    EXPECT_EQ(Script::getProcessCount(), 1);   // main idles on after its dialogue
    EXPECT_EQ(Script::getGlobal(GLOBAL_HERO_ACTOR), 17);
    EXPECT_EQ(Script::getGlobal(81), 1);   // the prologue's "answer"
    EXPECT_GE(Script::findFunction("mapInit"), 1);
}

namespace {

// What the chapter tests record of the commands its scripts call.
struct ChapterCalls {
    std::vector<std::vector<int32_t>> arrivals, exits, relocations, maps, units, artifacts, battleSaves, lines;
    std::vector<int32_t> returnModes;
    std::vector<std::pair<int32_t, int32_t>> objectives;
    int32_t objectiveValue[20] = {};
    int32_t nextId = 20;
    int32_t boxResult = 0;
    int openPolls = 0;
    bool won = true;
};
ChapterCalls g_calls;

std::vector<int32_t> popArgs(ScriptProcess& p, int count)
{
    std::vector<int32_t> args(static_cast<size_t>(count));
    for (int i = count - 1; i >= 0; --i) args[static_cast<size_t>(i)] = p.pop();
    return args;
}

// Dialogue, map and reward commands as a chapter script sees them: every character is new, the
// lines are read at once, a box stays open for a few polls and then answers the box result.
void installChapterFakes()
{
    g_calls = ChapterCalls{};
    setScriptCommand(24, [](ScriptProcess& p) { popArgs(p, 5); p.push(g_calls.nextId++); return true; });
    setScriptCommand(25, [](ScriptProcess& p) { popArgs(p, 5); p.push(g_calls.nextId++); return true; });
    setScriptCommand(39, [](ScriptProcess& p) { p.pop(); p.push(-1); return true; });
    setScriptCommand(13, [](ScriptProcess& p) { p.push(2); return true; });
    setScriptCommand(9, [](ScriptProcess&) { g_calls.openPolls = 3; return true; });
    setScriptCommand(12, [](ScriptProcess& p) { p.push(g_calls.openPolls-- > 0 ? 1 : 0); return true; });
    setScriptCommand(19, [](ScriptProcess& p) { p.push(g_calls.boxResult); return true; });
    setScriptCommand(87, [](ScriptProcess& p) { p.push(g_calls.won ? 1 : 0); return true; });
    setScriptCommand(73, [](ScriptProcess& p) { g_calls.arrivals.push_back(popArgs(p, 4)); return true; });
    setScriptCommand(124, [](ScriptProcess& p) { g_calls.exits.push_back(popArgs(p, 3)); return true; });
    setScriptCommand(33, [](ScriptProcess& p) { g_calls.relocations.push_back(popArgs(p, 3)); return true; });
    setScriptCommand(108, [](ScriptProcess& p) { g_calls.maps.push_back(popArgs(p, 4)); return true; });
    setScriptCommand(137, [](ScriptProcess& p) { g_calls.units.push_back(popArgs(p, 3)); return true; });
    setScriptCommand(138, [](ScriptProcess& p) { g_calls.artifacts.push_back(popArgs(p, 2)); return true; });
    setScriptCommand(145, [](ScriptProcess& p) {
        const std::vector<int32_t> a = popArgs(p, 2);
        g_calls.objectives.emplace_back(a[0], a[1]);
        if (a[0] >= 1 && a[0] <= 20) g_calls.objectiveValue[a[0] - 1] = a[1];
        return true;
    });
    setScriptCommand(85, [](ScriptProcess& p) { g_calls.battleSaves.push_back(popArgs(p, 6)); return true; });
    setScriptCommand(88, [](ScriptProcess& p) { g_calls.returnModes.push_back(p.pop()); return true; });
    setScriptCommand(8, [](ScriptProcess& p) { g_calls.lines.push_back(popArgs(p, 1)); return true; });
    setScriptCommand(109, [](ScriptProcess& p) { p.push(1); return true; });   // the map is on top
    setScriptCommand(146, [](ScriptProcess& p) {
        const int32_t n = p.pop();
        p.push(n >= 1 && n <= 20 ? g_calls.objectiveValue[n - 1] & 255 : 0);
        return true;
    });
}

// The function index of a name in the loaded script, as a trigger record holds it.
int32_t functionOf(const char* name) { return Script::findFunction(name); }

}  // namespace

TEST_F(ScriptSamples, ChapterOneTalksThenSetsUpItsAreas)
{
    ASSERT_TRUE(loadCommon(assemble(readSample("common.tws"))));
    ASSERT_TRUE(loadLevel(assemble(readSample("chapter1.tws"))));
    // The campaign screen reads the count while no chapter runs: the common table holds the same.
    const int32_t tableCount = Script::getGlobal(51);
    installChapterFakes();
    g_calls.boxResult = 2;   // yes, the second choice, two knights
    ASSERT_NE(Script::startProcessByName("main", false), nullptr);
    for (int i = 0; i < 400; ++i) Script::updateProcesses(1.0f / 30.0f);

    EXPECT_EQ(Script::getProcessCount(), 1);   // main idles on after the talk
    EXPECT_EQ(Script::getGlobal(GLOBAL_HERO_ACTOR), 20);
    EXPECT_EQ(Script::getGlobal(51), 6);   // the chapter's objective count
    EXPECT_EQ(tableCount, 6);
    // the talk is done and the two side quests are open for the quest screen
    EXPECT_EQ(g_calls.objectiveValue[0], 255);
    EXPECT_EQ(g_calls.objectiveValue[7], 10);
    EXPECT_EQ(g_calls.objectiveValue[8], 10);
    // the number box's answer is kept for the training fight's reward
    EXPECT_TRUE(g_calls.units.empty());
    EXPECT_EQ(Script::getGlobal(83), 2);
    // one trigger for each event of the two areas, one-shot, and an exit from each area to the other
    const std::vector<std::vector<int32_t>> arrivals = {
        {67, 4, functionOf("trainingBattle"), 0}, {67, 5, functionOf("fordRoadBattle"), 0},
        {67, 6, functionOf("oldChest"), 0},       {68, 3, functionOf("trollBattle"), 0},
        {68, 4, functionOf("campBattle"), 0}};
    EXPECT_EQ(g_calls.arrivals, arrivals);
    EXPECT_EQ(g_calls.exits, (std::vector<std::vector<int32_t>>{{67, 7, 0}, {68, 0, 2}}));
}

TEST_F(ScriptSamples, ChapterOneLoadedAfterItsTalkPlacesNobodyAgain)
{
    ASSERT_TRUE(loadCommon(assemble(readSample("common.tws"))));
    ASSERT_TRUE(loadLevel(assemble(readSample("chapter1.tws"))));
    installChapterFakes();
    g_calls.objectiveValue[0] = 255;   // the save's talk is over
    setScriptCommand(39, [](ScriptProcess& p) { p.pop(); p.push(0); return true; });   // the hero is registered
    Script::setGlobal(GLOBAL_HERO_ACTOR, 7);
    ASSERT_NE(Script::startProcessByName("main", false), nullptr);
    for (int i = 0; i < 100; ++i) Script::updateProcesses(1.0f / 30.0f);
    EXPECT_EQ(Script::getGlobal(GLOBAL_HERO_ACTOR), 7);
    EXPECT_EQ(g_calls.nextId, 20);           // no character added
    EXPECT_TRUE(g_calls.arrivals.empty());   // the save holds the triggers
    EXPECT_TRUE(g_calls.units.empty());
    // but not the exits: without them the hero could never leave the village
    EXPECT_EQ(g_calls.exits, (std::vector<std::vector<int32_t>>{{67, 7, 0}, {68, 0, 2}}));
}

TEST_F(ScriptSamples, ChapterOneExitsLeadToTheOtherAreasEdge)
{
    ASSERT_TRUE(loadCommon(assemble(readSample("common.tws"))));
    ASSERT_TRUE(loadLevel(assemble(readSample("chapter1.tws"))));
    installChapterFakes();
    Script::setGlobal(GLOBAL_HERO_ACTOR, 7);
    struct Case {
        int32_t from;
        std::vector<int32_t> relocation, change;
    };
    for (const Case& c : {Case{67, {7, 68, 0}, {68, -1, -1, -1}}, Case{68, {7, 67, 7}, {67, -1, -1, -1}}}) {
        g_calls.relocations.clear();
        g_calls.maps.clear();
        Script::setGlobal(59, c.from);
        ASSERT_NE(Script::startProcessByName("loadmap", true), nullptr);
        for (int i = 0; i < 10; ++i) Script::updateProcesses(1.0f / 30.0f);
        EXPECT_EQ(g_calls.relocations, (std::vector<std::vector<int32_t>>{c.relocation})) << c.from;
        EXPECT_EQ(g_calls.maps, (std::vector<std::vector<int32_t>>{c.change})) << c.from;
    }
}

TEST_F(ScriptSamples, ChapterOneBattlesCountOnlyWhenWon)
{
    ASSERT_TRUE(loadCommon(assemble(readSample("common.tws"))));
    ASSERT_TRUE(loadLevel(assemble(readSample("chapter1.tws"))));
    struct Case {
        const char* function;
        bool won;
        int32_t objective;                 // set to 255 on a victory
        std::vector<int32_t> trigger;      // added again after a defeat
        std::vector<std::vector<int32_t>> units;   // given on a victory
        int32_t open = 0;                  // the objective otherwise
    };
    const Case cases[] = {{"trainingBattle", true, 2, {}, {{3, 1, 2}}},  {"trainingBattle", false, 2, {67, 4}, {}},
                          {"fordRoadBattle", true, 3, {}, {}},           {"fordRoadBattle", false, 3, {67, 5}, {}},
                          {"trollBattle", true, 9, {}, {}},              {"trollBattle", false, 9, {68, 3}, {}, 10},
                          {"campBattle", false, 8, {68, 4}, {}}};
    for (const Case& c : cases) {
        Script::killAllProcesses();
        installChapterFakes();
        g_calls.won = c.won;
        Script::setGlobal(83, 2);   // two knights promised in the talk
        ASSERT_NE(Script::startProcessByName(c.function, true), nullptr);
        for (int i = 0; i < 100; ++i) Script::updateProcesses(1.0f / 30.0f);
        EXPECT_EQ(g_calls.objectiveValue[c.objective - 1], c.won ? 255 : c.open) << c.function << " " << c.won;
        EXPECT_EQ(g_calls.units, c.units) << c.function << " " << c.won;
        if (c.trigger.empty()) {
            EXPECT_TRUE(g_calls.arrivals.empty()) << c.function;
        } else {
            ASSERT_EQ(g_calls.arrivals.size(), 1u) << c.function;
            EXPECT_EQ(g_calls.arrivals[0], (std::vector<int32_t>{c.trigger[0], c.trigger[1], functionOf(c.function), 0}));
        }
    }
}

// The troll's fight is saved before it starts, under the retry rule: a defeat brings the game-over
// screen and the map as it was, with the troll's trigger at the ford again, the hero back at the
// crossing. Back on the map, the hero says why she left the ford; after any other battle the retry
// rule is off again and nothing is said. (A map back without the reload has the fight's own
// function set the troll up again, above.)
TEST_F(ScriptSamples, ChapterOneTrollFightIsSavedBeforeItAndExplainedAfterADefeat)
{
    ASSERT_TRUE(loadCommon(assemble(readSample("common.tws"))));
    ASSERT_TRUE(loadLevel(assemble(readSample("chapter1.tws"))));
    installChapterFakes();
    g_calls.objectiveValue[8] = 10;
    ASSERT_NE(Script::startProcessByName("trollBattle", true), nullptr);
    for (int i = 0; i < 20; ++i) Script::updateProcesses(1.0f / 30.0f);
    EXPECT_EQ(g_calls.returnModes, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(g_calls.battleSaves,
              (std::vector<std::vector<int32_t>>{{2, 1, 68, 3, functionOf("trollBattle"), 0}}));

    struct Case {
        int32_t objective;   // the troll's objective as the map was saved
        bool won;
        bool explained;
    };
    for (const Case& c : {Case{11, false, true}, Case{11, true, false}, Case{10, false, false}}) {
        Script::killAllProcesses();
        installChapterFakes();
        g_calls.objectiveValue[8] = c.objective;
        g_calls.won = c.won;
        ASSERT_NE(Script::startProcessByName("mapInit", true), nullptr);
        for (int i = 0; i < 40; ++i) Script::updateProcesses(1.0f / 30.0f);
        EXPECT_EQ(g_calls.returnModes, std::vector<int32_t>{0}) << c.objective << " " << c.won;
        const auto said = c.explained ? std::vector<std::vector<int32_t>>{{0x000F0200}} : std::vector<std::vector<int32_t>>{};
        EXPECT_EQ(g_calls.lines, said) << c.objective << " " << c.won;
        EXPECT_EQ(g_calls.objectiveValue[8], c.objective == 11 && !c.won ? 10 : c.objective);
    }
}

TEST_F(ScriptSamples, ChapterOneCampVictoryRewardsAndEndsTheChapter)
{
    ASSERT_TRUE(loadCommon(assemble(readSample("common.tws"))));
    ASSERT_TRUE(loadLevel(assemble(readSample("chapter1.tws"))));
    installChapterFakes();
    static std::vector<std::vector<int32_t>> chapterEnd;
    chapterEnd.clear();
    setScriptCommand(135, [](ScriptProcess& p) { chapterEnd.push_back(popArgs(p, 3)); return true; });
    setScriptCommand(134, [](ScriptProcess& p) { chapterEnd.push_back(popArgs(p, 1)); return true; });
    ASSERT_NE(Script::startProcessByName("campBattle", true), nullptr);
    for (int i = 0; i < 200; ++i) Script::updateProcesses(1.0f / 30.0f);
    EXPECT_EQ(g_calls.objectiveValue[7], 255);   // the villagers are free
    EXPECT_EQ(g_calls.artifacts, (std::vector<std::vector<int32_t>>{{2, 1}}));
    EXPECT_EQ(g_calls.units, (std::vector<std::vector<int32_t>>{{5, 2, 2}}));
    // the closing pages (texts 300 and 301), then the credits
    EXPECT_EQ(chapterEnd, (std::vector<std::vector<int32_t>>{{300, 301, -1}, {-1}}));
}

TEST_F(ScriptSamples, PrologueOpensTheRoadEastOnlyOnceTheGuardIsBeaten)
{
    ASSERT_TRUE(loadCommon(assemble(readSample("common.tws"))));
    ASSERT_TRUE(loadLevel(assemble(readSample("prologue.tws"))));
    struct Case {
        int32_t objective;   // the guard's objective before the battle's return
        bool won;
        bool opened;
    };
    for (const Case& c : {Case{1, true, true}, Case{1, false, false}, Case{255, true, false}, Case{0, true, false}}) {
        Script::killAllProcesses();
        installChapterFakes();
        g_calls.objectiveValue[0] = c.objective;
        g_calls.won = c.won;
        ASSERT_NE(Script::startProcessByName("mapInit", false), nullptr);
        for (int i = 0; i < 10; ++i) Script::updateProcesses(1.0f / 30.0f);
        if (c.opened) {
            EXPECT_EQ(g_calls.objectiveValue[0], 255);
            EXPECT_EQ(g_calls.arrivals, (std::vector<std::vector<int32_t>>{{48, 5, functionOf("roadEast"), 0}}));
        } else {
            EXPECT_TRUE(g_calls.arrivals.empty()) << c.objective << " " << c.won;
            EXPECT_EQ(g_calls.objectiveValue[0], c.objective);
        }
    }
}

// The prologue's guard stands on the node where arriving starts his fight; once the talk opens his
// objective, the crossed swords (sprite row 763) hang over him and a main-quest marker bound to the
// objective lies on his node; a won fight takes both away (the objective's end removes the marker
// bound to it), a lost one leaves them for the next try.
TEST_F(ScriptSamples, PrologueGuardStandsWhereHisFightStartsAndIsMarkedUntilBeaten)
{
    ASSERT_TRUE(loadCommon(assemble(readSample("common.tws"))));
    ASSERT_TRUE(loadLevel(assemble(readSample("prologue.tws"))));
    struct Character {
        int32_t map, node, key, icon;
    };
    struct Marker {
        int32_t map, node, kind, id;
    };
    static std::map<int32_t, Character> bystanders;
    static std::vector<Marker> markers;
    const auto install = [] {
        installChapterFakes();
        setScriptCommand(25, [](ScriptProcess& p) {
            const std::vector<int32_t> a = popArgs(p, 5);
            const int32_t id = g_calls.nextId++;
            bystanders[id] = {a[1], a[2], a[3], a[4]};
            p.push(id);
            return true;
        });
        setScriptCommand(34, [](ScriptProcess& p) {
            const std::vector<int32_t> a = popArgs(p, 2);
            if (bystanders.count(a[0])) bystanders[a[0]].icon = a[1];
            return true;
        });
        setScriptCommand(36, [](ScriptProcess& p) {
            const std::vector<int32_t> a = popArgs(p, 2);
            int32_t found = -1;
            for (const auto& [id, c] : bystanders)
                if (c.map == a[0] && c.node == a[1]) found = id;
            p.push(found);
            return true;
        });
        setScriptCommand(115, [](ScriptProcess& p) {
            const std::vector<int32_t> a = popArgs(p, 4);
            markers.push_back({a[0], a[1], a[2], a[3]});
            return true;
        });
        setScriptCommand(145, [](ScriptProcess& p) {
            const std::vector<int32_t> a = popArgs(p, 2);
            if (a[0] >= 1 && a[0] <= 20) g_calls.objectiveValue[a[0] - 1] = a[1];
            if (a[1] > 253)   // the objective's end takes the marker bound to it
                for (size_t i = 0; i < markers.size(); ++i)
                    if (markers[i].id == a[0]) {
                        markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(i));
                        break;
                    }
            return true;
        });
        setScriptCommand(39, [](ScriptProcess& p) { p.pop(); p.push(-1); return true; });
    };
    bystanders.clear();
    markers.clear();
    install();
    ASSERT_NE(Script::startProcessByName("main", false), nullptr);
    for (int i = 0; i < 200; ++i) Script::updateProcesses(1.0f / 30.0f);

    // The guard (the talk's second speaker, key 1) on the node of the fight's arrival trigger.
    int32_t fightNode = -1;
    for (const std::vector<int32_t>& a : g_calls.arrivals)
        if (a[2] == functionOf("guardBattle")) fightNode = a[1];
    ASSERT_GE(fightNode, 0);
    int32_t guard = -1;
    for (const auto& [id, c] : bystanders)
        if (c.key == 1) guard = id;
    ASSERT_GE(guard, 0);
    EXPECT_EQ(bystanders[guard].map, 48);
    EXPECT_EQ(bystanders[guard].node, fightNode) << "the guard stands away from his fight";
    EXPECT_EQ(g_calls.objectiveValue[0], 1);
    EXPECT_EQ(bystanders[guard].icon, 763);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].map, 48);
    EXPECT_EQ(markers[0].node, fightNode);
    EXPECT_EQ(markers[0].kind, 1);   // main quest
    EXPECT_EQ(markers[0].id, 1);     // bound to objective 1

    for (bool won : {false, true}) {
        Script::killAllProcesses();
        install();
        g_calls.objectiveValue[0] = 1;
        g_calls.won = won;
        ASSERT_NE(Script::startProcessByName("mapInit", false), nullptr);
        for (int i = 0; i < 10; ++i) Script::updateProcesses(1.0f / 30.0f);
        EXPECT_EQ(bystanders[guard].node, fightNode);
        EXPECT_EQ(bystanders[guard].icon, won ? -1 : 763) << won;
        EXPECT_EQ(markers.size(), won ? 0u : 1u) << won;
    }
}

TEST_F(ScriptSamples, PrologueRoadEastWinsThePrologueIntoTheFirstChapter)
{
    ASSERT_TRUE(loadCommon(assemble(readSample("common.tws"))));
    ASSERT_TRUE(loadLevel(assemble(readSample("prologue.tws"))));
    installChapterFakes();
    static std::vector<std::vector<int32_t>> flow;
    flow.clear();
    setScriptCommand(136, [](ScriptProcess& p) { flow.push_back(popArgs(p, 3)); return true; });
    setScriptCommand(129, [](ScriptProcess& p) { flow.push_back(popArgs(p, 5)); return true; });
    ASSERT_NE(Script::startProcessByName("roadEast", true), nullptr);
    for (int i = 0; i < 100; ++i) Script::updateProcesses(1.0f / 30.0f);
    // saved as won with campaign 1 next, then the switch to campaign 1 on the chapter's first area
    EXPECT_EQ(flow, (std::vector<std::vector<int32_t>>{{0, 1, 0}, {1, 67, -1, -1, 0}}));
}

TEST_F(ScriptSamples, SeededMutationsNeverBreakTheMachine)
{
    const std::vector<uint8_t> common = assemble(readSample("common.tws"));
    const std::vector<uint8_t> level = assemble(readSample("prologue.tws") +
                                                "function extra locals=2\npush 9\nstore_local 1\nloop:\npush_local 1\n"
                                                "push 1\nsub\nstore_local 1\npush_local 1\njump_if_true loop\n"
                                                "push_string \"x\"\ncall playSound\nskip_data 0 1 2 3 4 5\nreturn\nend\n");
    std::mt19937 random(42);
    // Damaged loops never wait: a small budget keeps their frames short.
    Script::setFrameInstructionBudget(20000);
    testing::internal::CaptureStdout();
    int loaded = 0;
    for (int round = 0; round < 1000; ++round) {
        std::vector<uint8_t> bytes = level;
        const int mutations = 1 + static_cast<int>(random() % 8);
        for (int m = 0; m < mutations && !bytes.empty(); ++m) {
            // Mostly the code (the file's tail): the machine must meet the damage, not only the loader.
            const size_t tail = bytes.size() / 6;
            const size_t at = tail + random() % (bytes.size() - tail);
            switch (random() % 10) {
            case 0: bytes.resize(at + 1); break;
            case 1: bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<uint8_t>(random())); break;
            case 2: bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
            default: bytes[at] = static_cast<uint8_t>(random()); break;
            }
        }
        Script::killAllProcesses();
        Script::unloadAll();
        ASSERT_TRUE(loadCommon(common));
        if (!loadLevel(bytes)) continue;
        ++loaded;
        for (int32_t f = 0; f < Script::getFunctionCount(); ++f) Script::startProcess(f, (f & 1) != 0);
        for (int frame = 0; frame < 20; ++frame) Script::updateProcesses(1.0f / 30.0f);
    }
    testing::internal::GetCapturedStdout();
    Script::setFrameInstructionBudget(0);
    Script::killAllProcesses();
    EXPECT_EQ(Script::getProcessCount(), 0);
    // Most mutations keep the file's structure, so the machine itself meets the damage.
    EXPECT_GT(loaded, 300) << loaded;
}
