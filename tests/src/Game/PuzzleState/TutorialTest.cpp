// Tutorial scripts: the gate in front of the human's moves, the step timing, and the guides'
// cell decoding.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/rules/Combat.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/Game/PuzzleState/TutorialMgr.h"
#include "foundation/DataDigest.h"
#include "foundation/Locale/ILocale.h"
#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"

namespace {

// Builds a script record from (code, argument) pairs, stored in order from slot 0. Both values are
// narrowed to a byte, so they must lie in 0..255, and the list must not be longer than the
// record's arrays.
Layout::Record script(std::initializer_list<std::pair<int32_t, int32_t>> steps) {
    Layout::Record r;
    // Slots after the given steps keep 255: script({{100, 0}, {1, 3}}) gives the moves 100, 1,
    // 255, 255 and so on.
    for (uint8_t& m : r.moves) m = 255;
    int32_t i = 0;
    for (auto [code, argument] : steps) {
        r.moves[i] = (uint8_t)code;
        r.arguments[i] = (uint8_t)argument;
        ++i;
    }
    return r;
}

// Both sides need a valid script. One bad record stops the whole manager, so side 0 reads STOPPED
// although its own script begins with 100.
TEST(Tutorial, OnlyScriptsThatStartWithCode100AreTutorials) {
    TutorialMgr t;
    Layout::Record good = script({{100, 0}, {1, 3}});
    Layout::Record bad = script({{1, 3}});
    t.setupForRecords(&good, &bad);
    EXPECT_FALSE(t.isActive());
    EXPECT_EQ(t.getStepIndex(0), TutorialMgr::STOPPED);
    // With a running script whose current step expects drop 3, this same call is refused, as the
    // expected-drop test below shows.
    EXPECT_TRUE(t.allowAction(1, 1, 4, true)) << "without a script every move is allowed";
    t.setupForRecords(&good, &good);
    EXPECT_TRUE(t.isActive());
    EXPECT_EQ(t.getStepIndex(1), 0);
}

TEST(Tutorial, TheForcedChargeTurnStepReachesTheCombatRules) {
    TutorialMgr t;
    Layout::Record side0 = script({{100, 0}, {116, 2}, {1, 0}});
    Layout::Record side1 = script({{100, 0}, {1, 3}});
    t.setupForRecords(&side0, &side1);
    // Each update runs one step here: the first passes the opening 100, the second runs code 116
    // and publishes its argument, 2, as the flag byte.
    t.update();
    t.update();
    EXPECT_EQ(getBattleFlagByte(), 2);
    // The flag byte is read through a free function and not through the manager, so clearing the
    // guides has to put it back to 255 or later combat would still see the forced value.
    t.clearGuides();
    EXPECT_EQ(getBattleFlagByte(), 255);
}

// The arguments of allowAction are the side, the action code, the action's argument and whether a
// match may advance the script. Side 1 is walked through a drop (1), a pick-up (0) and an end of
// turn (10), each compared with the step at its current index.
TEST(Tutorial, TheExpectedDropIsTheOnlyOneAllowedAndAdvancesTheScript) {
    TutorialMgr t;
    Layout::Record side0 = script({{100, 0}, {1, 0}});
    Layout::Record side1 = script({{100, 0}, {1, 3}, {0, 2}, {10, 0}});
    t.setupForRecords(&side0, &side1);
    t.update();  // both sides pass their opening step
    ASSERT_EQ(t.getStepIndex(1), 1);
    // The step expects argument 3, so 4 is refused, and a refusal leaves the index where it was
    // even though advancing was asked for.
    EXPECT_FALSE(t.allowAction(1, 1, 4, true));
    EXPECT_EQ(t.getStepIndex(1), 1);
    EXPECT_TRUE(t.allowAction(1, 1, 3, false)) << "a check without advancing";
    EXPECT_EQ(t.getStepIndex(1), 1);
    EXPECT_TRUE(t.allowAction(1, 1, 3, true));
    EXPECT_EQ(t.getStepIndex(1), 2);
    // The pause depends on the accepted action: 15 after a drop, 4 after the pick-up below.
    EXPECT_EQ(t.wait, 15);
    // A pick-up names a cell: its column is the argument divided by 8.
    EXPECT_FALSE(t.allowAction(1, 0, 3 * 8 + 1, true));
    // The step wants column 2. Cell 21 gives 21 / 8 = 2 and passes whatever its row; cell 25 above
    // gives 3 and was refused.
    EXPECT_TRUE(t.allowAction(1, 0, 2 * 8 + 5, true));
    EXPECT_EQ(t.wait, 4);
    // Ending the turn ignores the argument.
    EXPECT_TRUE(t.allowAction(1, 10, 2, true));
    // Index 4 is one past the four steps given, so the script now stands on the 255 filler.
    EXPECT_EQ(t.getStepIndex(1), 4);
}

// The battle environment finds the manager without being handed it: setting up valid scripts is
// enough to make it current, and its destruction at the end of the inner block removes it again.
TEST(Tutorial, TheBattleAsksTheRunningTutorial) {
    EXPECT_FALSE(battleEnv().tutorialActive());
    {
        TutorialMgr t;
        Layout::Record side0 = script({{100, 0}, {123, 0}, {1, 0}});
        Layout::Record side1 = script({{100, 0}, {1, 3}});
        t.setupForRecords(&side0, &side1);
        EXPECT_TRUE(battleEnv().tutorialActive());
        t.update();
        EXPECT_FALSE(battleEnv().tutorialGate(1, 1, 4, true));
        EXPECT_TRUE(battleEnv().tutorialGate(1, 1, 3, true));
    }
    EXPECT_FALSE(battleEnv().tutorialActive()) << "a finished manager is forgotten";
    // The very action refused inside the block passes now, because no manager is left to compare
    // it with a step.
    EXPECT_TRUE(battleEnv().tutorialGate(1, 1, 4, true));
}

// Two calls share this step. allowAction refuses action 3 and only records the attempt; the next
// update sees the record, moves to the following step and clears it. Updates without an attempt
// leave the step waiting.
TEST(Tutorial, Code119RefusesTheReinforcementCallOnceThenCompletes) {
    TutorialMgr t;
    Layout::Record side0 = script({{100, 0}, {1, 0}});
    Layout::Record side1 = script({{100, 0}, {119, 0}, {1, 3}});
    t.setupForRecords(&side0, &side1);
    t.update();
    ASSERT_EQ(t.getStepIndex(1), 1);
    for (int32_t i = 0; i < 5; ++i) t.update();
    EXPECT_EQ(t.getStepIndex(1), 1) << "the step waits for the attempt";
    EXPECT_FALSE(t.allowAction(1, 3, 0, true));
    EXPECT_EQ(t.reinforcementAttempted, 1);
    t.update();
    EXPECT_EQ(t.getStepIndex(1), 2);
    EXPECT_EQ(t.reinforcementAttempted, 0);
}

TEST(Tutorial, Code128HoldsTheSideForThirtyFramesPerUnit) {
    TutorialMgr t;
    Layout::Record side0 = script({{100, 0}, {128, 2}, {12, 16}, {1, 0}});
    Layout::Record side1 = script({{100, 0}, {1, 3}});
    t.setupForRecords(&side0, &side1);
    t.update();  // the opening steps
    // Any pause left by the opening steps is dropped, so that the next update runs code 128 at
    // once and the frame count below starts from a known point.
    t.wait = 0;
    t.update();  // code 128
    ASSERT_EQ(t.getStepIndex(0), 2);
    // The argument counts units of thirty frames: 2 * 30 = 60.
    EXPECT_EQ(t.wait, 60);
    int32_t frames = 0;
    // The limit of 1000 turns a script that never moves on into a failed count instead of an
    // endless loop.
    while (t.getStepIndex(0) == 2 && frames < 1000) {
        t.update();
        ++frames;
    }
    EXPECT_EQ(frames, 61) << "60 frames of waiting, then the next step runs";
}

// A cell argument is column * columns + row, so the same divisor must be used to decode it.
// Argument 41 with 9 columns is column 4, row 5; divided by 8 it would come out as column 5, row
// 1.
TEST(Tutorial, GuidesDecodeCellsWithTheColumnCount) {
    struct Case {
        int32_t argument, columns, column, row;
    } cases[] = {
        {2 * 8 + 5, 8, 2, 5},
        {7 * 8 + 0, 8, 7, 0},
        {4 * 9 + 5, 9, 4, 5},
        {8 * 9 + 3, 9, 8, 3},
    };
    for (const Case& c : cases) {
        // Starting at -1, which no case expects, makes a decode that fails to write its outputs
        // show up.
        int32_t column = -1, row = -1;
        TutorialMgr::decodeCell(c.argument, c.columns, column, row);
        EXPECT_EQ(column, c.column) << c.argument;
        EXPECT_EQ(row, c.row) << c.argument;
    }
}

// Device 4 keeps the animation id, while device 1 replaces it. The shift differs by id (10 to 22,
// 5 to 18, 6 to 16), so a single added offset cannot stand in for the mapping.
TEST(Tutorial, GuideAnimationsFollowTheInputDevice) {
    EXPECT_EQ(TutorialMgr::guideAnimation(10, 4), 10);
    EXPECT_EQ(TutorialMgr::guideAnimation(10, 1), 22);
    EXPECT_EQ(TutorialMgr::guideAnimation(5, 1), 18);
    EXPECT_EQ(TutorialMgr::guideAnimation(6, 1), 16);
}

}  // namespace

// A battle whose two layouts carry scripts runs its own tutorial: set up by the preload, guides
// created at the battle start, stepped by the battle's frames and stopped when the battle ends.
namespace {
namespace fs = std::filesystem;

// Records which sprites are created and whether each is currently drawn, without drawing anything.
// It is passed to the game as a raw pointer, so it has to outlive the battle and be unset before
// it goes.
class GuideSprites : public BattlePresentation {
public:
    // Only the guides get sprites: the pieces stay headless, so their animations never hold them.
    Sprite* createSprite(int32_t id, float, float, int32_t layer) override {
        if (layer != 12) return nullptr;
        created.push_back(id);
        // The handle is an invented address used only as a map key here and must never be
        // dereferenced. The id is pushed first so that the count is at least 1: handles run 16,
        // 32, 48, each distinct and none null.
        Sprite* s = reinterpret_cast<Sprite*>(static_cast<uintptr_t>(created.size() * 16));
        shown[s] = true;   // a new sprite is drawn
        return s;
    }
    void setSpriteVisible(Sprite* s, bool v) override { shown[s] = v; }
    std::vector<int32_t> created;
    std::map<Sprite*, bool> shown;
};

// A temporary data folder the test runs in, with the given folders below it.
class DataFolder {
public:
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder. The old working directory is captured in the initialiser list, before the body
    // changes it.
    DataFolder(const std::string& name, std::initializer_list<const char*> folders)
        : root(fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()))), previous(fs::current_path()) {
        setDataDigestTestEnabled(false);
        for (const char* folder : folders) fs::create_directories(root / folder);
        // Relative paths such as res/system/board.dat resolve below the temporary root from here
        // on. The folder must already exist, since changing into a missing one throws.
        fs::current_path(root);
    }
    ~DataFolder() {
        // The working directory is restored first, so the process is not standing in the folder
        // while it is deleted.
        fs::current_path(previous);
        fs::remove_all(root);
    }
    const fs::path root, previous;
};

TEST(TutorialBattle, TheBattleOwnsAndRunsTheTutorialOfItsLayouts) {
    DataFolder folder("tw_tutorial", {"res/system"});
    {
        // Layouts 0 and 1: tutorial 3, both scripts begin with 100 and then wait on an empty step.
        std::vector<uint8_t> bytes(2 * Layout::RECORD_SIZE, 255);
        for (int32_t r = 0; r < 2; ++r) {
            uint8_t* rec = bytes.data() + r * Layout::RECORD_SIZE;
            std::fill(rec, rec + 12, 0);
            // The first byte carries the tutorial number, which the manager reports as 3 after the
            // preload.
            rec[0] = 3;
            // The moves begin at byte 12. The bytes after it up to 203 keep the 255 they were
            // filled with, so no further step follows the opening code.
            rec[12] = 100;
            std::fill(rec + 204, rec + Layout::RECORD_SIZE, 0);
        }
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the layout tables are set up.
        std::ofstream("res/system/board.dat", std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
    }
    // Layouts, status effects and entities are shared by the whole process, so they are set up
    // here and released at the end to keep this battle's data away from other tests.
    Layout::reset();
    Layout::initTables();
    StatusEffects::init();
    Units::loadLevelTables();
    GuideSprites view;
    setBattlePresentation(&view);
    {
        PuzzleState battle;
        uint8_t settings[12] = {2, 2, 0, 1};
        battle.setBattleSettings(0, settings);
        battle.setupBattle1vs1(PLAYER_AI, PLAYER_HUMAN, &PuzzleState::singlePlayerQueue(), -1);
        battle.setBattleSettings(0, settings);
        BattleProfileRecord r;
        uint16_t word = (6 << 10) | 100;  // army size 6, life 100
        // The word is split low byte first. 6 * 1024 + 100 = 6244, which is stored as 100 and 24;
        // life takes the low ten bits and army size the bits above them.
        r.bytes[0] = (uint8_t)word;
        r.bytes[1] = (uint8_t)(word >> 8);
        battle.setProfileRecord(0, r);
        battle.setProfileRecord(1, r);
        battle.preload();
        TutorialMgr* t = battle.getTutorial();
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->isActive());
        EXPECT_EQ(t->number, 3);
        EXPECT_EQ(TutorialMgr::current(), t);
        EXPECT_TRUE(battle.isTutorialRunning());
        EXPECT_NE(std::find(view.created.begin(), view.created.end(), 471), view.created.end())
            << "the battle start creates the pointer guide";
        // The fake marks a new sprite as drawn, so this holds only if the tutorial explicitly hid
        // each guide it created. It has to be checked before the frames run, as a step may show
        // one.
        for (const auto& [sprite, drawn] : view.shown)
            EXPECT_FALSE(drawn) << "a guide no step has shown stands hidden, not at the screen's corner";
        battle.enter();
        // Runs until either side leaves step 0, with a ceiling of 5000 frames, about 85 seconds of
        // game time.
        for (int32_t i = 0; i < 5000 && t->getStepIndex(0) + t->getStepIndex(1) == 0; ++i) battle.update(0.017f);
        EXPECT_GT(t->getStepIndex(0) + t->getStepIndex(1), 0) << "the battle's frames step the scripts past their opening code";
        battle.exit();
        EXPECT_FALSE(t->isActive()) << "leaving the battle stops the tutorial";
    }
    setBattlePresentation(nullptr);
    Entity::releaseAll();
    StatusEffects::removeAll();
    Layout::reset();
}
}  // namespace

namespace {
// What starting a tutorial and taking up its scripts ask of the rest of the game.
class TutorialWorld : public BattleEnvironment {
public:
    void loadEnemyProfile(int32_t slot, int32_t profile) override { enemies.push_back({slot, profile}); }
    void setProfileStat(int32_t slot, int32_t stat, int32_t value) override {
        stats.push_back({slot, stat, value});
    }
    void enterBattle(bool replaceTopOnly) override { entered.push_back(replaceTopOnly); }
    void setDialogueContext(int32_t context) override { dialogueContext = context; }
    void showBattleHint(const int32_t* texts, int32_t count) override {
        hints.assign(texts, texts + count);
        // The context is copied at the moment the pages are shown, because the tutorial may switch
        // it afterwards. Tutorial 8 shows its pages in context 4 and ends in context 1.
        hintContext = dialogueContext;
    }
    int32_t hintContext = -1;
    void showTutorialPages(const int32_t* texts, int32_t count) override { lessonPages.assign(texts, texts + count); }
    int32_t currentCampaign() const override { return 1; }
    bool mapOnTop() const override { return mapUp; }
    void endBattleHint() override { ++hintModeEnded; }
    void askBattleHint(int32_t text) override { asked.push_back(text); }
    int32_t lastDialogueChoice() const override { return choice; }
    void startMapBattle(int32_t profile) override { battles.push_back(profile); }
    std::vector<int32_t> asked;
    std::vector<int32_t> battles;
    int32_t choice = 0;
    // The stat index is ignored and one value serves all stats. That is enough for a one-time
    // lesson to find its mark again.
    int32_t getAdventureStat(int32_t) const override { return featureBits; }
    void setAdventureStat(int32_t, int32_t value) override { featureBits = value; }
    // Clears only part of the record. featureBits survives, which the shown-once check relies on,
    // and so do mapUp, choice, asked, battles and hintModeEnded, which a test must reset itself.
    void clear() {
        enemies.clear();
        stats.clear();
        entered.clear();
        hints.clear();
        lessonPages.clear();
        dialogueContext = -1;
    }
    std::vector<int32_t> lessonPages;
    bool mapUp = true;
    int32_t hintModeEnded = 0;
    int32_t featureBits = 0;
    std::vector<std::pair<int32_t, int32_t>> enemies;
    std::vector<std::array<int32_t, 3>> stats;
    std::vector<bool> entered;
    std::vector<int32_t> hints;
    int32_t dialogueContext = -1;
};

// A one-string file whose text names the file.
void writeStringFile(int32_t fileId) {
    const std::u16string text = u"F" + std::u16string(1, char16_t(u'0' + fileId / 10)) +
                                std::u16string(1, char16_t(u'0' + fileId % 10));
    std::vector<uint8_t> b;
    auto put32 = [&](uint32_t v) {
        // Writes the low byte first whatever the host's byte order.
        for (int32_t k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
    };
    // The length counts the terminator. For "F31" the file holds 4, then 1, two zero bytes and
    // four 16-bit characters, 18 bytes in all.
    put32(uint32_t(text.size() + 1));
    put32(1);
    b.push_back(0), b.push_back(0);
    // The terminator is appended by hand because a range loop over a string stops before it.
    for (char16_t c : text + u'\0') b.push_back(uint8_t(c)), b.push_back(uint8_t(c >> 8));
    std::ofstream("res/locales/" + std::to_string(fileId) + ".en", std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Starting a tutorial prepares the profiles and enters the battle; its strings are checked only
// after setupForRecords, which gets the number from side 0's record.
TEST(TutorialStart, EachTutorialTakesItsProfileStringsAndTheStateStack) {
    DataFolder folder("tw_tutorial_start", {"res/locales"});
    for (int32_t file : {31, 32, 33, 34, 35, 36, 37, 38, 40, 43, 45}) writeStringFile(file);
    Locale::setInitialised();
    TutorialWorld world;
    setBattleEnvironment(&world);
    {
        PuzzleState battle;
        TutorialMgr t;
        struct Case {
            int32_t number, enemy;
            const char16_t* strings;
            bool replacesTopOnly;
        } cases[] = {
            {0, 0, u"F31", false}, {2, 39, u"F33", false}, {7, 8, u"F38", false},
            {15, 8, u"F43", false}, {16, -1, u"F45", true},
        };
        for (const Case& c : cases) {
            world.clear();
            EXPECT_TRUE(t.startTutorial(c.number, 5)) << c.number;
            using Enemies = std::vector<std::pair<int32_t, int32_t>>;
            const Enemies enemy = c.enemy >= 0 ? Enemies{{0, c.enemy}} : Enemies{};
            EXPECT_EQ(world.enemies, enemy) << c.number;
            ASSERT_FALSE(world.stats.empty()) << c.number;
            // The entry is slot, stat, value. The 5 here is the stat, not the return state passed
            // to startTutorial.
            EXPECT_EQ(world.stats[0], (std::array<int32_t, 3>{1, 5, 11})) << c.number;
            EXPECT_EQ(world.entered, std::vector<bool>{c.replacesTopOnly}) << c.number;
            // The manager was never given this battle, yet the return state arrives in it, so a
            // PuzzleState must exist before startTutorial is called.
            EXPECT_EQ(battle.returnState, 5) << c.number;

            // The preload then hands over the scripts of the tutorial's layouts.
            Layout::Record side0 = script({{100, 0}}), side1 = script({{100, 0}});
            // Only side 0 carries the number; side 1 needs just a valid opening code.
            side0.properties = uint32_t(c.number);
            t.setupForRecords(&side0, &side1);
            EXPECT_EQ(Locale::getString(4, 0), c.strings) << c.number;
            EXPECT_EQ(world.dialogueContext, 4) << c.number;
            t.clearGuides();
        }

        world.clear();
        // The refusal is reported on standard output, so that is captured around the call. An
        // unknown number must be rejected before any profile or state is touched.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(t.startTutorial(9, 5));
        EXPECT_NE(testing::internal::GetCapturedStdout().find("No such tutorial #9"), std::string::npos);
        EXPECT_TRUE(world.entered.empty());
        EXPECT_TRUE(world.stats.empty());

        EXPECT_TRUE(t.startTutorial(8, 5)) << "a dialogue of two pages, no battle";
        EXPECT_EQ(Locale::getString(4, 0), u"F40");
        EXPECT_EQ(world.hints, (std::vector<int32_t>{0, 1}));
        EXPECT_EQ(world.hintContext, 4) << "the pages are the hint group's";
        EXPECT_EQ(world.dialogueContext, 1) << "the map's talk reads the campaign's strings again";
        EXPECT_TRUE(world.entered.empty());
    }
    setBattleEnvironment(nullptr);
    Locale::clear();
}

// The map's lessons: the first ones (2, 3) show hint pages of the map's strings; from step 6 on a
// lesson loads its own string file and shows its pages in the tutorial mode, once per campaign
// when it is a one-time lesson (11, the artifact found).
TEST(MapTutorial, LaterLessonsShowThePagesOfTheirOwnStringFile) {
    DataFolder folder("tw_map_tutorial", {"res/locales"});
    for (int32_t file : {41, 47}) writeStringFile(file);
    Locale::setInitialised();
    TutorialWorld world;
    setBattleEnvironment(&world);
    {
        TutorialMgr t;
        struct Case {
            int32_t type;
            std::vector<int32_t> pages;
            const char16_t* strings;
        } cases[] = {{11, {0, 1, 2, 3}, u"F41"}, {18, {0, 1, 2, 3, 4, 5}, u"F47"}};
        for (const Case& c : cases) {
            world.clear();
            t.onMapEvent(c.type);
            t.updateMapTutorial();
            EXPECT_EQ(world.lessonPages, c.pages) << c.type;
            EXPECT_TRUE(world.hints.empty()) << c.type;
            EXPECT_EQ(Locale::getString(4, 0), c.strings) << c.type;
            t.updateMapTutorial();   // the map is on top again: the lesson ends
            EXPECT_EQ(t.pendingMapTutorial, 255) << c.type;
        }
        // This empties the recorded pages but keeps featureBits, so the second event 11 meets the
        // mark left by the first.
        world.clear();
        t.onMapEvent(11);
        t.updateMapTutorial();
        EXPECT_TRUE(world.lessonPages.empty()) << "the artifact lesson is shown once";

        t.onMapEvent(2);
        t.updateMapTutorial();
        // This early lesson goes through the hint call with a text id of the map's strings, so it
        // needs no file of its own and lessonPages stays empty.
        EXPECT_EQ(world.hints, std::vector<int32_t>{159});
        EXPECT_TRUE(world.lessonPages.empty());
    }
    setBattleEnvironment(nullptr);
    Locale::clear();
}

// A lesson goes on only once the map is back on top (its pages closed), so the next lesson's string
// file never replaces pages still shown; a lesson whose offer showed hint pages leaves the dialogue
// out of its hint mode, so that the map's own talk after it reads as talk.
TEST(MapTutorial, ALessonWaitsForTheMapAndLeavesTheHintModeBehind) {
    DataFolder folder("tw_map_tutorial_wait", {"res/locales"});
    writeStringFile(47);
    Locale::setInitialised();
    TutorialWorld world;
    setBattleEnvironment(&world);
    {
        TutorialMgr t;
        t.onMapEvent(18);
        t.updateMapTutorial();
        EXPECT_EQ(world.lessonPages.size(), 6u);
        world.mapUp = false;   // its pages are on top
        // With the map covered, repeated frames change nothing: the lesson stays pending however
        // often it is updated.
        for (int32_t frame = 0; frame < 3; ++frame) t.updateMapTutorial();
        EXPECT_EQ(t.pendingMapTutorial, 18);
        world.mapUp = true;
        t.updateMapTutorial();
        EXPECT_EQ(t.pendingMapTutorial, 255);
        EXPECT_EQ(world.hintModeEnded, 0) << "a lesson of its own string file leaves no hint mode";

        world.clear();
        t.onMapEvent(3);
        t.updateMapTutorial();
        EXPECT_EQ(world.hints, std::vector<int32_t>{158});
        world.mapUp = false;
        t.updateMapTutorial();
        EXPECT_EQ(world.hints, std::vector<int32_t>{158}) << "the second page waits for the first to close";
        world.mapUp = true;
        t.updateMapTutorial();   // the map is back: the next step
        t.updateMapTutorial();
        EXPECT_EQ(world.asked, std::vector<int32_t>{160}) << "the offer is asked";
        // choice is still 0, its default, which counts as a no: the lesson ends without a battle.
        t.updateMapTutorial();   // declined
        EXPECT_EQ(t.pendingMapTutorial, 255);
        // The counter was 0 after the first lesson and clear() does not touch it, so this one call
        // belongs to the declined offer.
        EXPECT_EQ(world.hintModeEnded, 1);
        EXPECT_TRUE(world.battles.empty());
    }
    setBattleEnvironment(nullptr);
    Locale::clear();
}

// A lesson that offers a battle asks its last page as a question; a yes starts the battle against
// the lesson's enemy profile once the map is back, and the lesson ends (the received companies'
// lessons, kinds 4 and 7, once each).
TEST(MapTutorial, AnAcceptedOfferStartsTheLessonsBattle) {
    TutorialWorld world;
    setBattleEnvironment(&world);
    {
        TutorialMgr t;
        struct Case {
            bool unitKind;
            int32_t event, question, profile;
        } cases[] = {{false, 2, 161, 39}, {false, 3, 160, 40}, {true, 4, 162, 42}, {true, 7, 162, 43}};
        for (const Case& c : cases) {
            world.asked.clear();
            world.battles.clear();
            // The answer is in place before the question is asked, so the empty battle list
            // further down proves that the lesson waits for the map and not for a choice.
            world.choice = 1;
            if (c.unitKind) {
                // Received companies come in through their own call and ask at once; the map
                // events need two more updates to show and close their first page.
                t.onMapBattleEvent(c.event);
            } else {
                t.onMapEvent(c.event);
                t.updateMapTutorial();   // the first page
                t.updateMapTutorial();   // the map is back
            }
            t.updateMapTutorial();
            EXPECT_EQ(world.asked, std::vector<int32_t>{c.question}) << c.event;
            world.mapUp = false;
            t.updateMapTutorial();
            EXPECT_TRUE(world.battles.empty()) << "the answer is read once the question has closed";
            world.mapUp = true;
            // Two updates with the map back are allowed for reading the yes, starting the battle
            // and ending the lesson.
            t.updateMapTutorial();
            t.updateMapTutorial();
            EXPECT_EQ(world.battles, std::vector<int32_t>{c.profile}) << c.event;
            EXPECT_EQ(t.pendingMapTutorial, 255) << c.event;
        }
        t.onMapBattleEvent(9);
        EXPECT_EQ(t.pendingMapTutorial, 255) << "only kinds 4 and 7 offer a lesson";
    }
    // The inner block has already destroyed the manager, so nothing in this test still uses the
    // environment when it is unset, and world is still alive at that point.
    setBattleEnvironment(nullptr);
}
}  // namespace
