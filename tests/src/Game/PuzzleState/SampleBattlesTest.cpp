// The enemy profiles of the sample data's chapter, lessons and special battles, read from the
// compiled files the game ships: each is a well-formed record, its battle starts on the boards it
// names (lesson scripts, great foes, targets) and, with two computer players, comes to an end.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ComputerBattle.h"
#include "src/Game/PuzzleState/TutorialMgr.h"
#include "foundation/DataDigest.h"
#include <gtest/gtest.h>
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/Entities/Units.h"

namespace {
namespace fs = std::filesystem;

constexpr size_t PROFILE_SIZE = 24;
constexpr int32_t KIND_TARGET = 4, KIND_BOSS = 5;

struct SampleBattle {
    int32_t profile;
    int32_t tutorial;  // the lesson its boards run, -1 none
    int32_t bosses;    // great foes on the computer's board at the start
    int32_t targets;   // targets on the computer's board at the start
};

const SampleBattle kBattles[] = {
    {0, 0, 0, 0},    // the prologue's guard, the first battle of a new game: lesson 0's pages
    {6, 1, 0, 0},    // the teaching battle
    {7, -1, 0, 1},   // may be left from the pause menu; the target drill
    {8, -1, 0, 0},   // too strong for a new hero
    {9, -1, 0, 2},   // weak, worth a level: the practice targets
    {10, -1, 1, 0},  // the chapter's last battle: the siege engine
    {11, 0, 0, 0},  {12, 4, 0, 0}, {13, 7, 0, 0}, {14, 15, 1, 0} /* great foe 2 */, {15, 16, 0, 0},
    {16, -1, 2, 0},  // great foes 0 and 1
    {17, -1, 2, 0},  // the two raiders
    {18, -1, 1, 0},  {19, -1, 0, 0},
    {39, 2, 0, 0},  {40, 3, 0, 0}, {42, 5, 0, 0}, {43, 6, 0, 0},
};

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A new hero of the chapter: Thessil, first level, the three core units at level 0, no elites.
BattleProfileRecord startingHero() {
    BattleProfileRecord r;
    const uint16_t word = (uint16_t)(8 << 10 | 8);
    r.bytes[0] = (uint8_t)word;
    r.bytes[1] = (uint8_t)(word >> 8);
    r.bytes[2] = 2;
    r.bytes[4] = 63;
    for (int32_t i = 0; i < 3; ++i) r.bytes[6 + i] = (uint8_t)(i << 4);
    r.bytes[9] = r.bytes[10] = 0xF0;
    r.bytes[12] = 255;
    return r;
}

// The compiled system files in a data folder of their own, read as the game reads them with no
// archive mounted.
class SampleBattles : public ::testing::TestWithParam<SampleBattle> {
protected:
    void SetUp() override {
        setDataDigestTestEnabled(false);
        root = fs::temp_directory_path() / ("tw_sample_battles_" + std::to_string(::getpid()));
        fs::create_directories(root / "res" / "system");
        for (const auto& entry : fs::directory_iterator(TW_GENERATED_SYSTEM_DIR))
            fs::copy_file(entry.path(), root / "res" / "system" / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
        previous = fs::current_path();
        fs::current_path(root);
        profiles = readBytes("res/system/enemyProfiles.dat");
        Layout::reset();
        startBattleModules();
        Units::loadLevelTables();
        Entity::initAllEntityData();
    }
    void TearDown() override {
        Layout::reset();
        fs::current_path(previous);
        fs::remove_all(root);
    }
    fs::path root, previous;
    std::vector<uint8_t> profiles;
};

TEST_P(SampleBattles, IsWellFormedAndItsBattleStartsAndEnds) {
    const SampleBattle& c = GetParam();
    ASSERT_EQ(profiles.size(), 184 * PROFILE_SIZE);
    const uint8_t* p = profiles.data() + c.profile * PROFILE_SIZE;

    // The record: life and army, faction and hero level, core and elite units, boards.
    const uint16_t word = (uint16_t)(p[0] | p[1] << 8);
    EXPECT_GT(word & 1023, 0) << "life";
    EXPECT_GT(word >> 10, 0) << "army";
    EXPECT_LE(p[2], 4) << "faction";
    EXPECT_LE(p[3], 14) << "hero level";
    for (int32_t i = 0; i < 3; ++i) EXPECT_LE(p[6 + i] >> 4, 2) << "core " << i;
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t type = p[9 + i] >> 4, count = i == 0 ? p[11] >> 4 : p[11] & 15;
        EXPECT_TRUE((type >= 3 && type <= 8 && count > 0) || (type == 15 && count == 0)) << "elite " << i;
    }
    const int32_t own = (int8_t)p[14], opposing = (int8_t)p[15];
    EXPECT_TRUE(own >= -1 && own < Layout::NUM_TYPES && opposing >= -1 && opposing < Layout::NUM_TYPES);

    SinglePlayerActionQueue queue;
    queue.reset();
    seedRandom((uint32_t)c.profile);
    ComputerBattleResult out;
    {
        PuzzleState battle;
        battle.setupBattle1vs1(PLAYER_AI, PLAYER_AI, &queue, -1);
        battle.setBattleSettings(0, p + 12);
        BattleProfileRecord enemy;
        for (int32_t i = 0; i < 12; ++i) enemy.bytes[i] = p[i];
        enemy.bytes[12] = 255;
        battle.setProfileRecord(0, enemy);
        battle.setProfileRecord(1, startingHero());
        battle.preload();

        TutorialMgr* lesson = battle.getTutorial();
        ASSERT_NE(lesson, nullptr);
        EXPECT_EQ(lesson->isActive(), c.tutorial >= 0);
        if (c.tutorial >= 0) {
            EXPECT_EQ(lesson->number, c.tutorial);
        }
        GameBoard* computer = battle.getBoard(0);
        ASSERT_NE(computer, nullptr);
        EXPECT_EQ(computer->countEntities(KIND_BOSS, -1, -1), c.bosses);
        EXPECT_EQ(computer->countEntities(KIND_TARGET, -1, -1), c.targets);

        battle.enter();
        int32_t sinceTurn = 0;
        for (;; ++out.frames) {
            battle.update(0.017f);
            int32_t turns = -1;
            for (int32_t i = 0; i < 2; ++i)
                        if (Player* pl = battle.getPlayer(i); pl && (turns < 0 || pl->turnCount < turns)) {
                    turns = pl->turnCount;
                }
            sinceTurn = turns == out.turns ? sinceTurn + 1 : 0;
            out.turns = turns;
            const int32_t s = battle.getTurnState();
            if (s == TS_VICTORY || s == TS_DEFEAT || s == TS_LEAVING_EARLY || battle.getEndResult() != 0) break;
            if (out.turns > 300 || sinceTurn >= 20000) {
                out.capped = true;
                break;
            }
        }
        out.finalState = battle.getTurnState();
        battle.exit();
    }
    Entity::releaseAll();
    StatusEffects::removeAll();
    EXPECT_FALSE(out.capped) << "profile " << c.profile << " still running after " << out.turns << " turns, state "
                             << out.finalState;
}

INSTANTIATE_TEST_SUITE_P(Profiles, SampleBattles, ::testing::ValuesIn(kBattles),
                         [](const ::testing::TestParamInfo<SampleBattle>& info) {
                             return "profile" + std::to_string(info.param.profile);
                         });

}  // namespace
