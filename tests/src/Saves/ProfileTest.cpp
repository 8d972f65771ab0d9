// Profiles: the adventure and battle stat tables, resets, names, the data files, heroes, presets,
// quick play and campaign entry.

#include "SavesFixture.h"

#include <fstream>
#include <set>
#include <iterator>

#include "LocaleCompiler.h"
#include "Script/Script.h"
#include "Util.h"

using namespace savestest;

namespace {

class ProfileTest : public SavesTest {};

// A hero table where every byte says where it lives: life = 100 + record, the other bytes
// record-dependent, so that a read from the wrong record shows.
std::vector<uint8_t> heroLevelsFile()
{
    std::vector<uint8_t> bytes;
    // The 75 records are five factions of 15 levels, found at faction * 15 + level index. Byte k
    // holds r + 3k, so record 19 has life 119, byte 2 = 25 and byte 6 = 37. The largest value, 74
    // + 27 = 101, still fits a byte.
    for (int r = 0; r < 75; ++r) {
        const int life = 100 + r;
        bytes.push_back(static_cast<uint8_t>(life));
        bytes.push_back(static_cast<uint8_t>(life >> 8));
        for (int k = 2; k < 10; ++k) bytes.push_back(static_cast<uint8_t>(r + k * 3));
    }
    return bytes;
}

void writeHeroLevels(DataDir& dir)
{
    // The file has to be written before loadHeroLevels reads it. Tests that expect a life of 100 +
    // record call this first.
    dir.write("res/system/heroLevels.dat", heroLevelsFile());
    Profile::loadHeroLevels();
}

std::vector<uint8_t> randomRecord(uint16_t key1, uint8_t key2, uint8_t range, uint8_t params,
                                  std::array<uint8_t, 5> elites)
{
    // The bytes are not in argument order: the first key is little-endian in bytes 0 and 1, the
    // second key sits in byte 4 behind range and params, and the elites fill bytes 7 to 11. Key
    // 300 is stored as 0x2C, 0x01.
    return {static_cast<uint8_t>(key1), static_cast<uint8_t>(key1 >> 8), range, params, key2, 0x12, 0x03,
            elites[0], elites[1], elites[2], elites[3], elites[4]};
}

TEST_F(ProfileTest, AdventureStatsStoreAsTheTableSays)
{
    struct Case { int32_t stat, write, read; };
    // Small counters stop at a limit (stat 3 turns 12 into 10), while wider fields lose their high
    // bits: stat 16 keeps 13 bits, so 9000 reads 9000 - 8192 = 808, and stat 9 keeps 16, so 70000
    // reads 4464. Stat 31 must come back as 0x8001, without sign extension.
    const Case cases[] = {{3, 12, 10}, {4, 7, 7}, {5, 11, 10}, {6, 7, 5}, {8, 9, 5},   {15, 9, 4},
                          {16, 9000, 808}, {30, 8191, 8191}, {9, 70000, 70000 & 0xFFFF}, {13, 0x1FFFF, 0xFFFF},
                          {0, 3, 3}, {31, 0x8001, 0x8001}};
    for (const Case& c : cases) {
        Profile::setAdventureProfileStat(c.stat, c.write);
        EXPECT_EQ(Profile::getAdventureProfileStat(c.stat), c.read) << "stat " << c.stat;
    }
    EXPECT_EQ(Profile::getAdventureProfileStat(32), -1);
    EXPECT_EQ(Profile::getAdventureProfileStat(-1), -1);

    // Stats 1 and 2 mirror script globals 66 and 64; writes are ignored.
    world.globals[66] = 7;
    Profile::setAdventureProfileStat(1, 99);
    EXPECT_EQ(Profile::getAdventureProfileStat(1), 7);
    // Changing the global alone must show in the next read, so the value may not be cached at the
    // first one. The raw record's byte 1 has to follow as well.
    world.globals[66] = 8;
    EXPECT_EQ(Profile::getAdventureProfileStat(1), 8);
    EXPECT_EQ(Profile::getAdventureProfile()[1], 8);
}

TEST_F(ProfileTest, ClearKeepsCampaignAndTutorials)
{
    Profile::setAdventureProfileStat(0, 4);
    Profile::setAdventureProfileStat(31, 0x55);
    Profile::setAdventureProfileStat(9, 500);
    Profile::setAdventureProfileStat(17, 3);
    // Stats 0 and 31 outlive the reset, while 9 and 17 stand for the ones that are cleared.
    Profile::resetAll();
    EXPECT_EQ(Profile::getAdventureProfileStat(0), 4);
    EXPECT_EQ(Profile::getAdventureProfileStat(31), 0x55);
    EXPECT_EQ(Profile::getAdventureProfileStat(9), 0);
    EXPECT_EQ(Profile::getAdventureProfileStat(17), 0);
}

TEST_F(ProfileTest, BattleStatsAndResets)
{
    // The limit of stat 1 depends on the slot: slot 0 takes 12, slot 1 stops at 9.
    Profile::setProfileStat(0, 1, 12);
    Profile::setProfileStat(1, 1, 12);
    EXPECT_EQ(Profile::getProfileStat(0, 1), 12);
    EXPECT_EQ(Profile::getProfileStat(1, 1), 9);
    // A type outside the table reads as -1, "none", where a level that is too high (stat 9 below)
    // is brought down to 4.
    Profile::setProfileStat(0, 14, 9);
    EXPECT_EQ(Profile::getProfileStat(0, 14), -1);
    Profile::setProfileStat(0, 9, 7);
    EXPECT_EQ(Profile::getProfileStat(0, 9), 4);
    // Stats 2 and 7 share one 16-bit word, ten bits for stat 2 and the six above for stat 7. 1500
    // is cut to 476, and the later write of stat 7 must leave those ten bits alone.
    Profile::setProfileStat(0, 2, 1500);
    Profile::setProfileStat(0, 7, 40);
    EXPECT_EQ(Profile::getProfileStat(0, 2), 1500 & 1023);
    EXPECT_EQ(Profile::getProfileStat(0, 7), 40);
    Profile::setProfileStat(0, 22, -1);
    EXPECT_EQ(Profile::getProfileStat(0, 22), -1);
    Profile::setProfileStat(0, 24, 1);
    // Stat 20 has seven bits beside the flag of stat 24, so 200 is stored as 72 and the flag stays
    // 1.
    Profile::setProfileStat(0, 20, 200);
    EXPECT_EQ(Profile::getProfileStat(0, 24), 1);
    EXPECT_EQ(Profile::getProfileStat(0, 20), 200 & 127);

    Profile::resetProfile(2);
    struct Case { int32_t stat, value; };
    // After a reset, faction and level are 0, but unit types and the other optional entries are
    // -1, because 0 is a valid type.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{4, -1}, Case{8, -1}, Case{10, -1}, Case{12, -1},
                          Case{14, -1}, Case{17, -1}, Case{26, -1}, Case{22, -1}, Case{23, -1}})
        EXPECT_EQ(Profile::getProfileStat(2, c.stat), c.value) << "stat " << c.stat;

    // Slots outside 0 to 3 touch nothing.
    EXPECT_EQ(Profile::getProfileStat(4, 0), -1);
    // There is nothing to read back here; the call just has to return without writing outside the
    // four slots.
    Profile::setProfileStat(-1, 0, 3);
    EXPECT_EQ(Profile::getBattleSettings(7), nullptr);
    EXPECT_EQ(Profile::getProfileRecord(4), nullptr);
}

TEST_F(ProfileTest, SetProfileKeepsTheWholeBattleValue)
{
    // The arguments do not follow the stat numbers: 300 is stat 2, the third value after it is
    // stat 26, and the last two, 55 and 256, are stats 6 and 25.
    Profile::setProfile(0, 1, 5, 300, 1, 2, 3, 37, 20, 0, 1, 1, 2, 2, 3, 3, 4, 5, 8, 2, 3, 10, 4, 7, -1, 1, 55, 256);
    // A low byte of 0 would read as "no value" in the menus.
    EXPECT_EQ(Profile::getProfileStat(0, 25), 256);
    EXPECT_EQ(Profile::getProfileStat(0, 0), 1);
    EXPECT_EQ(Profile::getProfileStat(0, 1), 5);
    EXPECT_EQ(Profile::getProfileStat(0, 2), 300);
    EXPECT_EQ(Profile::getProfileStat(0, 3), 1);
    EXPECT_EQ(Profile::getProfileStat(0, 4), 2);
    EXPECT_EQ(Profile::getProfileStat(0, 26), 3);
    EXPECT_EQ(Profile::getProfileStat(0, 14), 3);
    EXPECT_EQ(Profile::getProfileStat(0, 16), 5);
    EXPECT_EQ(Profile::getProfileStat(0, 17), 8);
    EXPECT_EQ(Profile::getProfileStat(0, 24), 1);
    EXPECT_EQ(Profile::getProfileStat(0, 6), 55);
    EXPECT_EQ(Profile::getProfileStat(0, 23), -1);
}

TEST_F(ProfileTest, RecordsFromOutsideAreBroughtIntoTableRange)
{
    // Faction 9, level 200, core type 7 at level 9, elite type 2: each would index a table out of
    // range. Faction and level are corrected in the record; the unit bytes stay as they came and
    // are range-checked where they are read.
    const uint8_t record[14] = {0x10, 0x04, 9, 200, 63, 0, 0x79, 0x12, 0xF0, 0x29, 0x3F, 0x11, 255, 0};
    // A unit byte holds the type in its high nibble and the level in its low one. 0x79 is type 7
    // at level 9, which reads as -1 and 4, and 0x3F is level 15, which reads as 4. Faction 9
    // becomes 0 and level 200 becomes 9.
    Profile::setProfile(1, record);
    EXPECT_EQ(Profile::getProfileStat(1, 0), 0);
    EXPECT_EQ(Profile::getProfileStat(1, 1), 9);
    EXPECT_EQ(Profile::getProfileStat(1, 8), -1);
    EXPECT_EQ(Profile::getProfileStat(1, 9), 4);
    EXPECT_EQ(Profile::getProfileRecord(1)[6], 0x79);
    EXPECT_EQ(Profile::getProfileStat(1, 10), 1);
    EXPECT_EQ(Profile::getProfileStat(1, 14), -1);
    EXPECT_EQ(Profile::getProfileStat(1, 18), 4);
    // Compared after the reads above, so neither storing the record nor reading stats from it may
    // rewrite bytes 4 to 13.
    EXPECT_EQ(std::memcmp(Profile::getProfileRecord(1) + 4, record + 4, 10), 0);

    uint8_t adventure[36] = {};
    adventure[0] = 17;
    // Unit words are little-endian from byte 6 with the level in the top three bits: 0xE000 >> 13
    // is 7, which reads back as 4.
    adventure[7] = 0xE0;   // unit word 0 at level 7
    Profile::setAdventureProfile(adventure);
    EXPECT_EQ(Profile::getAdventureProfileStat(0), 0);
    EXPECT_EQ(Profile::getAdventureProfileStat(15), 4);
}

TEST_F(ProfileTest, AFactionFiveHeroIsKeptByEveryProfileWriter)
{
    // A player of a versus match may hold hero 10 or 11 (faction 5): the record keeps the
    // faction whichever way it is written, and the hero table answers it as a faction without
    // records.
    Profile::setProfileStat(2, 0, 5);
    EXPECT_EQ(Profile::getProfileStat(2, 0), 5);
    Profile::setProfile(3, 5, 9, 300, 1, -1, -1, 37, 20, 0, 1, 1, 2, 2, 3, 3, 4, 5, 8, 2, 3, 10, 4, 7, -1, 1, 55, 0);
    EXPECT_EQ(Profile::getProfileStat(3, 0), 5);
    uint8_t record[14];
    std::memcpy(record, Profile::getProfileRecord(3), sizeof record);
    Profile::setProfile(1, record);
    EXPECT_EQ(Profile::getProfileStat(1, 0), 5);
    // Stat 3 is the hero's index within the faction, so faction 5 and index 1 give 5 * 2 + 1 = 11.
    EXPECT_EQ(Profile::makeHeroCode(Profile::getProfileStat(1, 0), Profile::getProfileStat(1, 3)), 11);
    // Faction 5 would start at record 75, one past the last of the table, so the answer has to be
    // -1 and not a read.
    EXPECT_EQ(Profile::getHeroProfileStat(5, 0, 9), -1);
}

TEST_F(ProfileTest, IndexFromName)
{
    struct Case { const char* name; int32_t slot; };
    // The digit after PROFILEINDEX_ counts from one and must be 1 to 4; a later digit, as in
    // EQUIP_SLOT_3, plays no part. An ENEMY_ name means slot 0. Whatever does not match, including
    // 5 and the lower-case spelling, falls back to slot 1.
    const Case cases[] = {{"ENEMY_EQUIP_SLOT_SP2", 0}, {"EQUIP_SLOT_1", 1},         {"HeroVictoryPortrait", 1},
                          {"PROFILEINDEX_1", 0},      {"PROFILEINDEX_2_EQUIP_SLOT_3", 1},
                          {"PROFILEINDEX_3_EQUIP_SLOT_SP2", 2}, {"PROFILEINDEX_4", 3}, {"PROFILEINDEX_5", 1},
                          {"profileindex_3", 1},      {"Unknown", 1}};
    for (const Case& c : cases) EXPECT_EQ(Profile::indexFromName(c.name), c.slot) << c.name;
}

TEST_F(ProfileTest, HeroTableStatsAndFixedValues)
{
    DataDir dir;
    writeHeroLevels(dir);
    // Record 19. Since byte k holds r + 3k, the offsets below name the byte that is read: + 6 is
    // byte 2, + 18 is byte 6 and + 12 is byte 4.
    const int32_t r = 1 * 15 + 4;   // faction 1, level index 4
    EXPECT_EQ(Profile::getHeroProfileStat(1, 0, 4), 100 + r);
    EXPECT_EQ(Profile::getHeroProfileStat(1, 1, 4), r + 6);
    EXPECT_EQ(Profile::getHeroProfileStat(1, 2, 4), r + 18);
    EXPECT_EQ(Profile::getHeroProfileStat(1, 5, 4), r + 12);
    // This value and the 30, 90 and 115 below have no r in them: they are fixed per hero and do
    // not come from the file.
    EXPECT_EQ(Profile::getHeroProfileStat(1, 9, 4), 100);   // hero code 3
    EXPECT_EQ(Profile::getHeroProfileStat(0, 6, 4), 30);    // hero code 1
    EXPECT_EQ(Profile::getHeroProfileStat(0, 9, 4), 90);
    EXPECT_EQ(Profile::getHeroProfileStat(4, 10, 0), 115);
    EXPECT_EQ(Profile::getHeroProfileStat(2, 7, 0), -1);
    EXPECT_EQ(Profile::getHeroProfileStat(5, 0, 0), -1);    // no records for faction 5
    EXPECT_EQ(Profile::getHeroProfileStat(0, 11, 0), -1);
    // Level index 15 of faction 0 would land on record 15, the first of faction 1. The level
    // itself must be checked, as the record number alone looks valid.
    EXPECT_EQ(Profile::getHeroProfileStat(0, 0, 15), -1);
    EXPECT_EQ(Profile::heroRecordByte7(5, 3), -1);
    // Record 44 plus 18 is byte 6 again, the byte that stat 2 reads.
    EXPECT_EQ(Profile::heroWallStrength(2, 14), 2 * 15 + 14 + 18);
}

TEST_F(ProfileTest, EnemyProfileFromTheFile)
{
    DataDir dir;
    writeHeroLevels(dir);
    std::vector<uint8_t> file(184 * 24, 0);
    uint8_t* rec = &file[7 * 24];
    // The first word, 0x092C, splits into life 300 and stat 7 = 2. 0x63 is elite type 6, 0xF0 an
    // empty place, and 0x85 sets the flag of stat 24 with stat 20 = 5. The two ones near the end
    // form 0x101, which a one-byte read would turn into 1.
    const uint8_t bytes[24] = {0x2C, 0x09, 3, 6, 0x41, 26, 0x02, 0x13, 0x24, 0x63, 0xF0, 0x50,
                               0x85, 9, 12, 0xFF, 33, 0, 0, 0, 1, 1, 0, 0};
    std::memcpy(rec, bytes, 24);
    dir.write("res/system/enemyProfiles.dat", file);
    Profile::loadEnemyProfile(0, 7);
    EXPECT_EQ(Profile::getProfileStat(0, 2), 0x92C & 1023);
    EXPECT_EQ(Profile::getProfileStat(0, 7), 0x92C >> 10);
    EXPECT_EQ(Profile::getProfileStat(0, 0), 3);
    EXPECT_EQ(Profile::getProfileStat(0, 1), 6);
    EXPECT_EQ(Profile::getProfileStat(0, 3), 1);
    EXPECT_EQ(Profile::getProfileStat(0, 4), 1);
    EXPECT_EQ(Profile::getProfileStat(0, 12), 2);
    EXPECT_EQ(Profile::getProfileStat(0, 14), 6);
    EXPECT_EQ(Profile::getProfileStat(0, 26), -1);
    EXPECT_EQ(Profile::getProfileStat(0, 24), 1);
    EXPECT_EQ(Profile::getProfileStat(0, 20), 5);
    EXPECT_EQ(Profile::getProfileStat(0, 22), 12);
    EXPECT_EQ(Profile::getProfileStat(0, 6), 33);
    EXPECT_EQ(Profile::getProfileStat(0, 25), 0x101);

    // Profile 153 is campaign 4's hero: its level and unit levels come from block 4, and the
    // adventure profile is left exactly as it was.
    SaveData::HeroBytes hero = SaveData::getBlockHeroRecord(4);
    hero.bytes[3] = 11;
    SaveData::setBlockHeroRecord(4, hero.bytes);
    SaveData::AdventureBytes blockAdventure = SaveData::getBlockAdventureProfile(4);
    storeU16(blockAdventure.bytes + 6, 3u << 13);       // unit type 0 at level 3
    storeU16(blockAdventure.bytes + 6 + 10, 2u << 13);  // type 6 (word 5) at level 2
    SaveData::setBlockAdventureProfile(4, blockAdventure.bytes);
    // The live profile gets values unlike block 4's (unit word 0 at level 1 against 3), so the
    // checks below can tell which of the two was used.
    Profile::setAdventureProfileStat(0, 2);
    Profile::setAdventureProfileStat(15, 1);
    Profile::setAdventureProfileStat(9, 1234);
    std::vector<uint8_t> before(Profile::getAdventureProfile(), Profile::getAdventureProfile() + 36);
    // Record 153 gets the same bytes as record 7, so differences in the result come from block 4.
    std::memcpy(&file[153 * 24], bytes, 24);
    dir.write("res/system/enemyProfiles.dat", file);
    Profile::loadEnemyProfile(0, 153);
    EXPECT_EQ(std::vector<uint8_t>(Profile::getAdventureProfile(), Profile::getAdventureProfile() + 36), before);
    EXPECT_EQ(Profile::getProfileStat(0, 1), 11);
    // Life is looked up anew instead of taking the file's 300: 126 is table record 1 * 15 + 11.
    // The unit levels change too, from the file's 2 and 3 to block 4's 3 and 2.
    EXPECT_EQ(Profile::getProfileStat(0, 2), 100 + 15 + 11);
    EXPECT_EQ(Profile::getProfileStat(0, 9), 3);    // core 1 is type 0
    EXPECT_EQ(Profile::getProfileStat(0, 15), 2);   // elite 1 is type 6
    EXPECT_EQ(Profile::getProfileStat(0, 18), 0);   // no elite 2

    // A missing file leaves the slot as it was.
    std::filesystem::remove("res/system/enemyProfiles.dat");
    Profile::loadEnemyProfile(0, 7);
    // Still 11 from profile 153; a load of profile 7 would have given 6.
    EXPECT_EQ(Profile::getProfileStat(0, 1), 11);
}

TEST_F(ProfileTest, RandomProfileMatchesKeysAndIsReproduciblePerSeed)
{
    DataDir dir;
    writeHeroLevels(dir);
    std::vector<uint8_t> file;
    auto add = [&file](std::vector<uint8_t> r) { file.insert(file.end(), r.begin(), r.end()); };
    // An elite's place gives its type: places 0 and 1 are types 3 and 4, place 3 is type 7 and
    // place 4 the faction's special type. The high nibble is the level, the low one goes to stat
    // 16. With five set, the first two are taken, so 0x21 in place 0 gives stats 14 to 16 the
    // values 3, 2, 1.
    add(randomRecord(300, 2, 0x33, 0x52, {0x21, 0x32, 0x43, 0x14, 0x25}));   // every elite set
    add(randomRecord(301, 2, 0x25, 0x11, {0, 0, 0, 0x22, 0x31}));            // type 7 and the special type
    add(randomRecord(302, 1, 0xFF, 0x11, {0, 0, 0, 0, 0}));
    add(randomRecord(303, 1, 0x92, 0x11, {0, 0, 0, 0, 0}));                  // lowest above highest
    dir.write("res/system/randomEnemy.dat", file);

    // The range 0x33 leaves level 3 as the sole choice, so these checks need no seed. Params 0x52
    // splits into stats 20 and 21, and the fixed bytes 0x12 and 0x03 supply core levels 1 and 3.
    Profile::loadRandomProfile(0, 1, 300, 2);
    EXPECT_EQ(Profile::getProfileStat(0, 1), 3);
    EXPECT_EQ(Profile::getProfileStat(0, 2), 100 + 15 + 3);
    EXPECT_EQ(Profile::getProfileStat(0, 14), 3);
    EXPECT_EQ(Profile::getProfileStat(0, 15), 2);
    EXPECT_EQ(Profile::getProfileStat(0, 16), 1);
    EXPECT_EQ(Profile::getProfileStat(0, 17), 4);
    EXPECT_EQ(Profile::getProfileStat(0, 20), 5);
    EXPECT_EQ(Profile::getProfileStat(0, 21), 2);
    EXPECT_EQ(Profile::getProfileStat(0, 22), 53);
    EXPECT_EQ(Profile::getProfileStat(0, 5), 72);
    EXPECT_EQ(Profile::getProfileStat(0, 9), 1);
    EXPECT_EQ(Profile::getProfileStat(0, 13), 3);

    for (int faction : {1, 3}) {
        // The range 0x25 allows levels 2 to 5 and the draw is not seeded, so just the bounds are
        // checked. The special type depends on the faction: 5 for faction 1, 8 for faction 3.
        Profile::loadRandomProfile(0, faction, 301, 2);
        EXPECT_EQ(Profile::getProfileStat(0, 17), faction == 1 ? 5 : 8);
        const int32_t level = Profile::getProfileStat(0, 1);
        EXPECT_GE(level, 2);
        EXPECT_LE(level, 5);
    }

    // The battle settings are compared along with the record, so a draw that lands in either must
    // repeat.
    auto snapshot = []() {
        std::vector<uint8_t> r(Profile::getProfileRecord(0), Profile::getProfileRecord(0) + 14);
        r.insert(r.end(), Profile::getBattleSettings(0), Profile::getBattleSettings(0) + 12);
        return r;
    };
    seedRandom(99);
    Profile::loadRandomProfile(0, 2, 301, 2);
    const auto first = snapshot();
    // Each draw moves the generator on, so the seed has to be set again right before the second
    // load.
    seedRandom(99);
    Profile::loadRandomProfile(0, 2, 301, 2);
    EXPECT_EQ(snapshot(), first);

    Profile::loadRandomProfile(0, 2, 302, 1);
    // Both range nibbles are 15, past the last level index 14. The level is brought back to 14,
    // but life is 100, not the 144 of table record 44.
    EXPECT_EQ(Profile::getProfileStat(0, 2), 100);
    EXPECT_EQ(Profile::getProfileStat(0, 7), 32);
    EXPECT_EQ(Profile::getProfileStat(0, 1), 14);
    Profile::loadRandomProfile(0, 2, 303, 1);
    // With the lowest level 9 above the highest 2, the lowest one is used.
    EXPECT_EQ(Profile::getProfileStat(0, 1), 9);

    // No match: the record kept from the last match is used.
    Profile::loadRandomProfile(0, 2, 999, 9);
    // The low byte of key 303 is 47; it is still there because a failed search for 999 must not
    // overwrite the kept record.
    EXPECT_EQ(Profile::lastRandomRecord()[0], static_cast<uint8_t>(303));
}

TEST_F(ProfileTest, HeroCodes)
{
    // Factions 2 and 5 have no third hero. Elsewhere the third one has a code above the pairs:
    // faction 3, index 2 is 14, not 3 * 2 + 2.
    EXPECT_EQ(Profile::makeHeroCode(2, 2), -1);
    EXPECT_EQ(Profile::makeHeroCode(5, 2), -1);
    EXPECT_EQ(Profile::makeHeroCode(3, 2), 14);
    EXPECT_EQ(Profile::heroFaction(14), 3);
    EXPECT_EQ(Profile::heroFaction(16), -1);
    // Splitting a code and joining it again must give the same code for all sixteen; split also
    // returns the index it writes out.
    for (int32_t code = 0; code < 16; ++code) {
        int32_t f = -1, k = -1;
        EXPECT_EQ(Profile::splitHeroCode(code, &f, &k), k);
        EXPECT_EQ(Profile::makeHeroCode(f, k), code);
    }
    // The first hero of factions 0 to 4 needs no unlock bit, while code 10 needs bit 10 of the
    // mask. A negative code is refused even with the whole mask set, since it cannot serve as a
    // bit number.
    for (int32_t code : {0, 2, 4, 6, 8}) EXPECT_TRUE(Profile::isHeroAvailable(code, 0));
    EXPECT_FALSE(Profile::isHeroAvailable(10, 0));
    EXPECT_TRUE(Profile::isHeroAvailable(10, 1 << 10));
    EXPECT_FALSE(Profile::isHeroAvailable(-3, -1));
    EXPECT_EQ(Profile::heroCharacterId(6), 26);
    EXPECT_EQ(Profile::heroNameTextId(12), 792);
    EXPECT_EQ(Profile::heroBannerTextId(40), 390);
}

// Every hero the sample data can show (the five factions' codes, and the sixth faction's, which
// borrow the first hero's texts) has a real name, title and line in the common strings: a missing
// one would read "#<id>" on hero select, the battle intro and the spell banner.
TEST(ProfileHeroTexts, EverySampleHeroHasANameATitleAndALine)
{
    std::ifstream file(std::string(TW_SOURCE_DIR) + "/tools/locale_compiler/samples/0.en.txt", std::ios::binary);
    ASSERT_TRUE(file);
    const std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::u16string> strings;
    std::string error;
    ASSERT_TRUE(parseLocaleSource(source, strings, error)) << error;
    std::set<std::u16string> names;
    for (int32_t faction = 0; faction < 6; ++faction)
        for (int32_t index = 0; index < 3; ++index) {
            const int32_t code = Profile::makeHeroCode(faction, index);
            // Skips the missing third heroes of factions 2 and 5.
            if (code < 0) continue;
            for (const int32_t id : {Profile::heroNameTextId(code), Profile::heroBannerTextId(code),
                                     Profile::heroDescriptionTextId(code)}) {
                // The check has to stop the test, because the next line indexes with the same id.
                // A negative id fails here too, as the cast makes it huge.
                ASSERT_LT(size_t(id), strings.size()) << "hero " << code;
                EXPECT_FALSE(strings[size_t(id)].empty() || strings[size_t(id)][0] == u'#')
                    << "hero " << code << " has no string " << id;
            }
            // Faction 5 borrows the first hero's texts and would add nothing but a repeat. Five
            // factions of three heroes, less the one faction 2 lacks, make the 14 names expected
            // below.
            if (faction < 5) names.insert(strings[size_t(Profile::heroNameTextId(code))]);
        }
    EXPECT_EQ(names.size(), 14u) << "two heroes share a name";
}

TEST_F(ProfileTest, RewardsPresetsAndHeroLevels)
{
    DataDir dir;
    writeHeroLevels(dir);
    // Rewards are random, so their bounds are tried over 200 draws; a single one could miss a
    // value that is too high.
    for (int i = 0; i < 200; ++i) {
        const int32_t gold = Profile::getBattleRewardValue(0, 0);
        EXPECT_GE(gold, 75);
        EXPECT_LE(gold, 138);
        const int32_t gems = Profile::getBattleRewardValue(2, 14);
        EXPECT_GE(gems, 3);
        EXPECT_LE(gems, 5);
    }
    struct Case { int32_t difficulty, level, unitLevel; };
    for (const Case& c : {Case{2, 9, 4}, Case{4, 8, 3}, Case{5, 7, 2}}) {
        // The faction must be set before the preset, which looks up life by faction and level:
        // faction 2 at level 9 is record 39, life 139.
        Profile::setProfileStat(0, 0, 2);
        Profile::applyDifficultyPreset(0, c.difficulty);
        EXPECT_EQ(Profile::getProfileStat(0, 1), c.level);
        EXPECT_EQ(Profile::getProfileStat(0, 9), c.unitLevel);
        EXPECT_EQ(Profile::getProfileStat(0, 2), 100 + 30 + c.level);
    }
    Profile::applyDifficultyPreset(0, 6);
    EXPECT_EQ(Profile::getProfileStat(0, 1), 7);

    Profile::setProfileStat(1, 0, 1);
    // The two results differ on purpose: the stored level stops at slot 1's limit of 9, while life
    // still comes from the level asked for, 12, at index 11 (100 + 15 + 11 = 126).
    Profile::resetAdventureHero(12);
    EXPECT_EQ(Profile::getProfileStat(1, 1), 9);
    EXPECT_EQ(Profile::getProfileStat(1, 2), 100 + 15 + 11);
}

TEST_F(ProfileTest, QuickPlayOpponent)
{
    DataDir dir;
    writeHeroLevels(dir);
    auto build = [this](uint32_t seed) {
        seedRandom(seed);
        // The reset clears the faction, so the faction is set after it, and creation comes last
        // because it reads the faction. The seed is set on each call to make two builds
        // comparable.
        Profile::resetProfile(0);
        Profile::setProfileStat(0, 0, 4);
        Profile::createQuickPlayEnemyProfile(0, 2, 1, true, true);
        return std::vector<uint8_t>(Profile::getProfileRecord(0), Profile::getProfileRecord(0) + 14);
    };
    for (uint32_t seed = 1; seed < 40; ++seed) {
        const auto record = build(seed);
        EXPECT_EQ(build(seed), record);
        const int32_t e1 = Profile::getProfileStat(0, 14), e2 = Profile::getProfileStat(0, 17);
        EXPECT_NE(e1, e2);
        // Type 5 must not turn up for faction 4, and the two elites must differ whatever the seed.
        EXPECT_TRUE(e1 == 3 || e1 == 4 || e1 == 6 || e1 == 7 || e1 == 8) << e1;
        EXPECT_EQ(Profile::getProfileStat(0, 1), 8);
        EXPECT_EQ(Profile::getProfileStat(0, 15), 3);
        // Faction 4 at level 8 is table record 68, so life is 168.
        EXPECT_EQ(Profile::getProfileStat(0, 2), 100 + 60 + 8);
        EXPECT_EQ(Profile::getProfileStat(0, 3), 0);   // faction 4's special units were never unlocked
        EXPECT_EQ(Profile::getProfileStat(0, 5), 19);
        EXPECT_LT(Profile::getProfileStat(0, 4), 10);
    }
}

TEST_F(ProfileTest, EnteringACampaignWithAFreshHero)
{
    DataDir dir;
    writeHeroLevels(dir);
    SaveData::resetAll();
    Profile::setProfileStat(1, 0, 2);
    Profile::setAdventureProfileStat(14, 777);   // hero experience goes back to campaign 1's block
    // Entering a campaign first puts the live adventure profile back into the block of the
    // campaign being left, then builds the new hero. The faction 2 set above gives way to 3, and
    // life 154 is table record 3 * 15 + 9.
    Profile::enterCampaign(3);
    EXPECT_EQ(Profile::getProfileStat(1, 0), 3);
    EXPECT_EQ(Profile::getProfileStat(1, 1), 9);
    EXPECT_EQ(Profile::getProfileStat(1, 2), 100 + 45 + 9);
    EXPECT_EQ(Profile::getProfileStat(1, 5), 26);
    EXPECT_EQ(Profile::getProfileStat(1, 6), 9);
    EXPECT_EQ(Profile::getProfileStat(1, 8), 0);
    EXPECT_EQ(Profile::getProfileStat(1, 12), 2);
    EXPECT_EQ(Profile::getProfileStat(1, 11), 4);
    EXPECT_EQ(Profile::getProfileStat(1, 14), -1);
    EXPECT_EQ(Profile::getAdventureProfileStat(12), 0xDF);
    EXPECT_EQ(Profile::getAdventureProfileStat(3), 10);
    EXPECT_EQ(Profile::getAdventureProfileStat(7), 5);
    EXPECT_EQ(Profile::getAdventureProfileStat(27), 4);
    EXPECT_EQ(Profile::getAdventureProfileStat(29), 0);
    // The experience is a 16-bit word at byte 22 of the block's adventure profile.
    EXPECT_EQ(loadU16(SaveData::getBlockAdventureProfile(1).bytes + 22), 777);
    // The block's first four bytes hold its checksum. Storing the 777 changed the block, so the
    // checksum must have been renewed after it or the two would differ.
    EXPECT_EQ(saveBlockChecksum(SaveData::block(1)), static_cast<int32_t>(loadU32(SaveData::block(1))));
}

}  // namespace

namespace {

TEST(ProfileDefaults, ScriptGlobalsComeFromTheScriptMachine)
{
    // With the hooks removed, stat 1 has to come from Script's own globals and not from the
    // fixture's world.
    setSaveHooks(nullptr);
    Script::setGlobal(66, 5);
    EXPECT_EQ(Profile::getAdventureProfileStat(1), 5);
    // Script globals outlast the test, so the 5 is cleared for tests that run later in the same
    // process.
    Script::setGlobal(66, 0);
}

}  // namespace
