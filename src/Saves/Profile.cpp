// Profiles: the adventure record, the four battle slots, the data-file loaders, heroes, presets,
// quick play and campaign entry.

#include "Profile.h"

#include <cstdio>
#include <cstring>

#include "FileAccess.h"
#include "HIOStream.h"
#include "SaveData.h"
#include "SaveGame.h"
#include "SaveHooks.h"
#include "Util.h"

namespace Profile {
namespace {

constexpr const char* SRC = "src\\Game\\PuzzleState\\Profile";

// The module's whole state, kept as packed bytes in the layouts of the save and data files. The
// stat getters and setters translate between stat numbers and bit fields, so a change of layout
// has to be made in both, in the long setProfile() and in the sanitizers.
struct Module {
    uint8_t heroTable[HERO_TABLE_RECORDS * HERO_RECORD_SIZE] = {};
    // Per slot: byte 0 holds a 7-bit parameter with the battle flag in its top bit, byte 1 the
    // second parameter, bytes 2 and 3 the signed layouts, bytes 4 to 7 the name text id and bytes
    // 8 to 11 the battle value.
    uint8_t settings[MAX_NUM_PROFILES][BATTLE_SETTINGS_SIZE] = {};
    // Per slot: a 16-bit word with life in its low 10 bits and allowance in the upper 6, then
    // faction, level, hero index with artifact, and character id. Bytes 6 to 10 hold three core
    // and two elite units, type in the high nibble and level in the low one; byte 11 holds the two
    // elite counts and byte 12 the second artifact.
    uint8_t records[MAX_NUM_PROFILES][PROFILE_RECORD_SIZE] = {};
    // The last record loadRandomProfile() matched, kept after the call for lastRandomRecord().
    uint8_t lastRandom[RANDOM_RECORD_SIZE] = {};
    // Byte 0 is the campaign, bytes 1 and 2 mirror two game globals, and bytes 3 to 5 pack six
    // counts as nibbles. Eight 16-bit unit words start at byte 6, with the level in the top 3 bits
    // and a number in the low 13; further 16-bit values start at byte 22.
    uint8_t adventure[ADVENTURE_PROFILE_SIZE] = {};
    // The last valid network slot, or -1 while none has been cached.
    int32_t localSlotCache = -1;
};
Module g;

bool validSlot(int32_t slot) { return slot >= 0 && slot < MAX_NUM_PROFILES; }
// Narrower than the hero faction range: faction 5 is a legal hero faction but has no rows in the
// hero table.
bool validTableFaction(int32_t f) { return f >= 0 && f < NUM_TABLE_FACTIONS; }
bool validLevel(int32_t l) { return l >= 0 && l < Wend::MAX_HERO_LEVEL; }
// Unit levels run from 0 to 4: -1 becomes 0 and 7 becomes 4.
int32_t clampUnitLevel(int32_t v) { return v < 0 ? 0 : (v >= 5 ? 4 : v); }
// An invalid level, negative ones included, becomes the highest level and not the lowest.
// PROFILEINDEX_2 is then held to 9, so level 12 is stored as 9 there and as 12 in another slot.
int32_t capLevel(int32_t slot, int32_t level)
{
    if (level < 0 || level >= Wend::MAX_HERO_LEVEL) level = Wend::MAX_HERO_LEVEL - 1;
    if (slot == PROFILEINDEX_2 && level >= 10) level = 9;
    return level;
}

// Elite unit type of the faction's special slot.
int32_t specialType(int32_t faction) { return (faction == 1 || faction == 2) ? 5 : 8; }
// The unit count that createQuickPlayEnemyProfile() gives an elite of this type. Type -1, an empty
// elite slot, gives 0.
int32_t typeValue(int32_t t)
{
    if (t == 3 || t == 4) return 10;
    if (t >= 5 && t <= 7) return 5;
    if (t == 8) return 3;
    return 0;
}

// The table is ordered by faction and then by level, so faction 2, level 3 is row 2 *
// MAX_HERO_LEVEL + 3. Callers must handle the null returned for a faction or level outside the
// table.
const uint8_t* heroRecord(int32_t faction, int32_t level)
{
    if (!validTableFaction(faction) || !validLevel(level)) return nullptr;
    return &g.heroTable[(faction * Wend::MAX_HERO_LEVEL + level) * HERO_RECORD_SIZE];
}

// Unit words of the adventure record: types 0, 1, 2, 3, 4, 6, 7, then 5 and 8 sharing the last.
int32_t unitWordOfType(int32_t type)
{
    // Indexed by unit type: type 6 gives word 5, while types 5 and 8 both give word 7. A type
    // outside the table gives -1.
    static const int32_t words[9] = {0, 1, 2, 3, 4, 7, 5, 6, 7};
    return (type >= 0 && type < 9) ? words[type] : -1;
}

void readAndReport(int32_t slot, const char* function)
{
    logAssert("slot >= 0 && slot < MAX_NUM_PROFILES", SRC, function, __LINE__, "profile type is out of bounds!\n");
    (void)slot;
}

// Brings a record's faction and hero level into range: records come from save files, data files
// and peers, and both index tables wherever the record is read. Faction 5 stays: its two heroes
// are chosen in versus matches (by players and the computer), and every faction table answers it
// as a faction without records. The unit types and levels
// keep the bytes they came with (a saved record loads and saves back unchanged); every reader of a
// unit type or level checks its range where it uses it.
void sanitizeRecord(int32_t slot, uint8_t* p)
{
    bool changed = false;
    if (p[2] >= NUM_HERO_FACTIONS) { p[2] = 0; changed = true; }
    // The stored byte is unsigned, so a level of 200 fails the range test in capLevel() and
    // becomes the highest level the slot allows.
    const int32_t level = capLevel(slot, p[3]);
    if (level != p[3]) { p[3] = static_cast<uint8_t>(level); changed = true; }
    if (changed)
        logAssert("record in range", SRC, "Profile::setProfile", __LINE__,
                  "profile record out of range; faction or level corrected\n");
}

// The campaign indexes tables and must be in range. A 3-bit level field can hold up to 7 although
// 4 is the highest level, so a word of 0xE005 becomes 0x8005: level 4, with its low 13 bits kept.
void sanitizeAdventure(uint8_t* a)
{
    bool changed = false;
    if (a[0] >= Wend::NUM_CAMPAIGNS) { a[0] = 0; changed = true; }
    for (int32_t w = 0; w < 8; ++w) {
        uint32_t word = loadU16(a + 6 + 2 * w);
        if ((word >> 13) > 4) { word = (word & 0x1FFF) | (4u << 13); changed = true; }
        storeU16(a + 6 + 2 * w, word);
    }
    if (changed)
        logAssert("adventure profile in range", SRC, "Profile::setAdventureProfile", __LINE__,
                  "adventure profile out of range; campaign or unit levels corrected\n");
}

// Replaces one half of the byte and keeps the other. The value is masked to 4 bits, so -1 is
// stored as 15, which the type getters read back as -1.
void setNibble(uint8_t& byte, bool high, int32_t v)
{
    byte = high ? static_cast<uint8_t>((byte & 0x0F) | ((v & 15) << 4)) : static_cast<uint8_t>((byte & 0xF0) | (v & 15));
}

}  // namespace

// ---- adventure profile -------------------------------------------------------------------------

int32_t getAdventureProfileStat(int32_t stat)
{
    uint8_t* a = g.adventure;
    if (stat < 0 || stat >= ADV_PROFILE_NUM_STATS) {
        logAssert("stat >= 0 && stat < ADV_PROFILE_NUM_STATS", SRC, "Profile::getAdventureProfileStat", __LINE__,
                  "adventure profile stat is out of bounds!\n");
        return -1;
    }
    switch (stat) {
    case 0: return a[0];
    // Reading stats 1 and 2 also writes them: the record's copy is refreshed from the game's
    // globals, which own these values.
    case 1: a[1] = static_cast<uint8_t>(saveHooks().getGlobal(66)); return a[1];
    case 2: a[2] = static_cast<uint8_t>(saveHooks().getGlobal(64)); return a[2];
    case 3: return a[3] >> 4;
    case 4: return a[3] & 15;
    // The nibbles are not in stat order: stats 5 and 8 share byte 5, while stats 6 and 7 share
    // byte 4.
    case 5: return a[5] >> 4;
    case 6: return a[4] >> 4;
    case 7: return a[4] & 15;
    case 8: return a[5] & 15;
    case 9: return loadU16(a + 24);
    case 10: return loadU16(a + 26);
    case 11: return loadU16(a + 28);
    case 12: return loadU16(a + 30);
    case 13: return loadU16(a + 32);
    case 14: return loadU16(a + 22);
    case 31: return loadU16(a + 34);
    default: {
        // Stats 15 to 30 are pairs over the eight unit words, the level first and the 13-bit
        // number second. Stat 18 has offset 3, so it is the number in word 1, at byte 8.
        const uint32_t word = loadU16(a + 6 + 2 * ((stat - 15) / 2));
        return ((stat - 15) % 2 == 0) ? static_cast<int32_t>(word >> 13) : static_cast<int32_t>(word & 0x1FFF);
    }
    }
}

void setAdventureProfileStat(int32_t stat, int32_t value)
{
    uint8_t* a = g.adventure;
    if (stat < 0 || stat >= ADV_PROFILE_NUM_STATS) {
        logAssert("stat >= 0 && stat < ADV_PROFILE_NUM_STATS", SRC, "Profile::setAdventureProfileStat", __LINE__,
                  "adventure profile stat is out of bounds!\n");
        return;
    }
    const uint32_t u = static_cast<uint32_t>(value);
    static const char* money[3] = {"invalid input for gold!\n", "invalid input for ore!\n", "invalid input for gems!\n"};
    switch (stat) {
    case 0:
        if (value < 0 || value >= Wend::NUM_CAMPAIGNS)
            logAssert("value >= 0 && value < Wend::NUM_CAMPAIGNS", SRC, "Profile::setAdventureProfileStat", __LINE__,
                      "invalid input for current campaign!\n");
        a[0] = static_cast<uint8_t>(value);
        break;
    // The getter refreshes these two from the globals, so a value stored here would be overwritten
    // at the next read.
    case 1: case 2: break;
    // The first three counts stop at 10 and the next three at 5, which also keeps them within a
    // nibble.
    case 3: setNibble(a[3], true, value < 10 ? value : 10); break;
    case 4: setNibble(a[3], false, value < 10 ? value : 10); break;
    case 5: setNibble(a[5], true, value < 10 ? value : 10); break;
    case 6: setNibble(a[4], true, value < 5 ? value : 5); break;
    case 7: setNibble(a[4], false, value < 5 ? value : 5); break;
    case 8: setNibble(a[5], false, value < 5 ? value : 5); break;
    case 9: case 10: case 11:
        if (value < 0)
            logAssert("value >= 0", SRC, "Profile::setAdventureProfileStat", __LINE__, "%s", money[stat - 9]);
        storeU16(a + 24 + 2 * (stat - 9), u);
        break;
    case 12: storeU16(a + 30, u); break;
    case 13: storeU16(a + 32, u); break;
    case 14: storeU16(a + 22, u); break;
    case 31: storeU16(a + 34, u); break;
    default: {
        // Only the addressed half of the unit word changes. Setting the level to 9 stores 4 in the
        // top 3 bits and leaves the low 13 bits alone.
        uint8_t* w = a + 6 + 2 * ((stat - 15) / 2);
        uint32_t word = loadU16(w);
        if ((stat - 15) % 2 == 0) {
            const uint32_t level = static_cast<uint32_t>(value < 5 ? value : 4) & 7u;
            word = (word & 0x1FFF) | (level << 13);
        } else {
            word = (word & 0xE000) | (u & 0x1FFF);
        }
        storeU16(w, word);
    }
    }
}

const uint8_t* getAdventureProfile() { return g.adventure; }

void setAdventureProfile(const uint8_t* profile)
{
    if (!profile) {
        logAssert("profile != NULL", SRC, "Profile::setAdventureProfile", __LINE__, "Input profile is NULL!\n");
        return;
    }
    // memmove allows the source to be this very record, since getAdventureProfile() hands out a
    // pointer to it.
    std::memmove(g.adventure, profile, ADVENTURE_PROFILE_SIZE);
    sanitizeAdventure(g.adventure);
}

uint8_t* clearAdventureProfile(uint8_t* profile)
{
    // Bytes 1 to 33 are cleared, so the campaign in byte 0 and the stat 31 word at byte 34
    // survive.
    if (profile) std::memset(profile + 1, 0, 33);
    return profile;
}

// ---- battle profiles ---------------------------------------------------------------------------

int32_t getProfileStat(int32_t slot, int32_t stat)
{
    if (stat < 0 || stat >= PROFILE_NUM_STATS) {
        logAssert("stat < PROFILE_NUM_STATS", SRC, "Profile::getProfileStat", __LINE__,
                  "input profile stat is out of bounds!\n");
        return -1;
    }
    if (!validSlot(slot)) {
        readAndReport(slot, "Profile::getProfileStat");
        logAssert("profile != NULL && settings != NULL", SRC, "Profile::getProfileStat", __LINE__,
                  "invalid profile or battle settings!");
        return -1;
    }
    const uint8_t* p = g.records[slot];
    const uint8_t* s = g.settings[slot];
    // One word carries two stats: 0x8064 reads as life 100 for stat 2 and allowance 32 for stat 7.
    const uint32_t head = loadU16(p);
    switch (stat) {
    case 0: return p[2];
    case 1: return p[3];
    case 2: return static_cast<int32_t>(head & 1023);
    case 3: return p[4] >> 6;
    // Artifacts run from 0 to 14. The field is 6 bits wide, so a stored -1 is held as 63 and comes
    // back as -1.
    case 4: return (p[4] & 63) < 15 ? (p[4] & 63) : -1;
    case 5: return p[5];
    case 6: return static_cast<int32_t>(loadU32(s + 4));
    case 7: return static_cast<int32_t>(head >> 10);
    case 8: case 10: case 12: {
        // A core slot takes types 0 to 2. Anything else, such as the 15 of an empty slot, reads as
        // -1.
        const int32_t t = p[6 + (stat - 8) / 2] >> 4;
        return t <= 2 ? t : -1;
    }
    case 9: case 11: case 13: {
        // Records keep whatever level nibble they came with, so the range is enforced on reading:
        // 5 to 15 read as 4.
        const int32_t l = p[6 + (stat - 9) / 2] & 15;
        return l >= 5 ? 4 : l;
    }
    case 14: case 17: {
        // Elite slots take types 3 to 8; the 15 of an empty slot reads as -1.
        const int32_t t = p[stat == 14 ? 9 : 10] >> 4;
        return (t >= 3 && t <= 8) ? t : -1;
    }
    case 15: case 18: {
        const int32_t l = p[stat == 15 ? 9 : 10] & 15;
        return l >= 5 ? 4 : l;
    }
    case 16: return p[11] >> 4;
    case 19: return p[11] & 15;
    case 20: return s[0] & 127;
    case 21: return s[1];
    // Read as signed, so the 0xFF that resetProfile() stores comes back as -1.
    case 22: return static_cast<int8_t>(s[2]);
    case 23: return static_cast<int8_t>(s[3]);
    case 24: return (s[0] & 0x80) ? 1 : 0;
    case 25: return static_cast<int32_t>(loadU32(s + 8));
    // The second artifact has a whole byte, so here -1 is held as 255; values of 15 and above read
    // as -1.
    default: return p[12] < 15 ? p[12] : -1;   // 26
    }
}

void setProfileStat(int32_t slot, int32_t stat, int32_t value)
{
    if (stat < 0 || stat >= PROFILE_NUM_STATS) {
        logAssert("stat < PROFILE_NUM_STATS", SRC, "Profile::setProfileStat", __LINE__,
                  "input profile stat is out of bounds!\n");
        return;
    }
    if (!validSlot(slot)) {
        logAssert("profile != NULL", SRC, "Profile::setProfileStat", __LINE__, "ERROR: profile of input type is NULL!\n");
        logAssert("settings != NULL", SRC, "Profile::setProfileStat", __LINE__,
                  "ERROR: battle settings of input type is NULL!\n");
        return;
    }
    uint8_t* p = g.records[slot];
    uint8_t* s = g.settings[slot];
    const uint32_t u = static_cast<uint32_t>(value);
    uint32_t head = loadU16(p);
    static const char* coreMessages[3] = {"Invalid type for core slot 1!\n", "Invalid type for core slot 2!\n",
                                          "Invalid type for core slot 3!\n"};
    switch (stat) {
    case 0:
        if (value < 0 || value >= NUM_TABLE_FACTIONS)
            logAssert("value >= 0 && value < Wend::NUM_FACTIONS", SRC, "Profile::setProfileStat", __LINE__,
                      "Invalid faction input for the profile!\n");
        p[2] = static_cast<uint8_t>(value);
        break;
    case 1: {
        // PROFILEINDEX_2 is limited to level 9 here as well, matching capLevel().
        int32_t level = value >= 15 ? 14 : value;
        if (slot == PROFILEINDEX_2 && level >= 10) level = 9;
        p[3] = static_cast<uint8_t>(level);
        break;
    }
    // Life and allowance share the word, so each setter masks in its own bits and keeps the
    // other's. Life above 1023 loses its high bits.
    case 2: storeU16(p, (head & ~1023u) | (u & 1023u)); break;
    case 3: p[4] = static_cast<uint8_t>((p[4] & 63) | ((u << 6) & 0xC0)); break;
    // Passing -1 fills the six bits with ones, which the getter reads as no artifact; the hero
    // index in the top two bits stays.
    case 4: p[4] = static_cast<uint8_t>((p[4] & 0xC0) | (u & 63)); break;
    case 5: p[5] = static_cast<uint8_t>(value); break;
    case 6: storeU32(s + 4, u); break;
    // The word holds 16 bits, so only the low 6 bits of the allowance survive the shift, which
    // gives a maximum of 63.
    case 7: storeU16(p, (head & 1023u) | (u << 10)); break;
    case 8: case 10: case 12: {
        const int32_t k = (stat - 8) / 2;
        if (value < 0 || value > 2)
            logAssert("value >= Units::TYPE_CORE_A && value <= Units::TYPE_CORE_C", SRC, "Profile::setProfileStat",
                      __LINE__, "%s", coreMessages[k]);
        setNibble(p[6 + k], true, value);
        break;
    }
    case 9: case 11: case 13: setNibble(p[6 + (stat - 9) / 2], false, clampUnitLevel(value)); break;
    // An unsuitable type is stored as 15, so passing -1 empties the slot.
    case 14: case 17: setNibble(p[stat == 14 ? 9 : 10], true, (value >= 3 && value <= 8) ? value : 15); break;
    case 15: case 18: setNibble(p[stat == 15 ? 9 : 10], false, clampUnitLevel(value)); break;
    case 16: setNibble(p[11], true, value); break;
    case 19: setNibble(p[11], false, value); break;
    case 20: s[0] = static_cast<uint8_t>((s[0] & 0x80) | (u & 127)); break;
    case 21: s[1] = static_cast<uint8_t>(value); break;
    case 22: s[2] = static_cast<uint8_t>(value); break;
    case 23: s[3] = static_cast<uint8_t>(value); break;
    // The flag shares its byte with the 7-bit stat 20; both setters keep the other's bits.
    case 24: s[0] = static_cast<uint8_t>(value > 0 ? (s[0] | 0x80) : (s[0] & 0x7F)); break;
    case 25: storeU32(s + 8, u); break;
    default: p[12] = static_cast<uint8_t>(value); break;   // 26
    }
}

// The pointer refers to the live settings, so later changes to the slot show through it.
const uint8_t* getBattleSettings(int32_t slot)
{
    if (!validSlot(slot)) {
        readAndReport(slot, "Profile::getBattleSettings");
        return nullptr;
    }
    return g.settings[slot];
}

// The unsigned parameter lets one comparison cover negative slots too: -1 arrives as a huge number
// and gives null.
const uint8_t* getProfileRecord(uint32_t slot) { return slot < MAX_NUM_PROFILES ? g.records[slot] : nullptr; }

void setProfile(int32_t slot, const uint8_t* record)
{
    if (!validSlot(slot)) {
        logAssert("slot >= 0 && slot < MAX_NUM_PROFILES", SRC, "Profile::setProfile", __LINE__,
                  "Invalid input profile slot!\n");
        return;
    }
    if (!record) {
        logAssert("profile != NULL", SRC, "Profile::setProfile", __LINE__, "Input profile is NULL!\n");
        return;
    }
    // The source may be a slot's own record, hence memmove. The battle settings of the slot are
    // not part of the record and stay as they were.
    std::memmove(g.records[slot], record, PROFILE_RECORD_SIZE);
    sanitizeRecord(slot, g.records[slot]);
}

void setProfile(int32_t slot, int32_t faction, int32_t level, int32_t life, int32_t heroIndex, int32_t artifact,
                int32_t artifact2, int32_t characterId, int32_t allowance, int32_t core1Type, int32_t core1Level,
                int32_t core2Type, int32_t core2Level, int32_t core3Type, int32_t core3Level, int32_t elite1Type,
                int32_t elite1Level, int32_t elite1Count, int32_t elite2Type, int32_t elite2Level,
                int32_t elite2Count, int32_t param1, int32_t param2, int32_t layout1, int32_t layout2,
                int32_t battleFlag, int32_t nameTextId, int32_t battleValue)
{
    if (!validSlot(slot)) {
        logAssert("profile != NULL && settings != NULL", SRC, "Profile::setProfile", __LINE__,
                  "ERROR: profile or battle settings of selected slot is NULL!\n");
        return;
    }
    // Done before packing, because a level cut to a byte first could wrap into the valid range:
    // 256 would become 0.
    level = capLevel(slot, level);
    const int32_t coreTypes[3] = {core1Type, core2Type, core3Type};
    const int32_t coreLevels[3] = {core1Level, core2Level, core3Level};
    static const char* exprs[3] = {"core1Type >= Units::TYPE_CORE_A && core1Type <= Units::TYPE_CORE_C",
                                   "core2Type >= Units::TYPE_CORE_A && core2Type <= Units::TYPE_CORE_C",
                                   "core3Type >= Units::TYPE_CORE_A && core3Type <= Units::TYPE_CORE_C"};
    static const char* messages[3] = {"Invalid type for core slot 1!\n", "Invalid type for core slot 2!\n",
                                      "Invalid type for core slot 3!\n"};
    uint8_t* p = g.records[slot];
    uint8_t* s = g.settings[slot];
    for (int32_t k = 0; k < 3; ++k) {
        if (coreTypes[k] < 0 || coreTypes[k] > 2) logAssert(exprs[k], SRC, "Profile::setProfile", __LINE__, "%s", messages[k]);
        // A type of -1 is masked to 15 and reads back as an empty slot.
        p[6 + k] = static_cast<uint8_t>(((coreTypes[k] & 15) << 4) | clampUnitLevel(coreLevels[k]));
    }
    // Types outside the elite range become 15, the marker for an empty slot, so callers pass -1
    // for an elite that is not there.
    auto elite = [](int32_t t) { return (t >= 3 && t <= 8) ? t : 15; };
    p[2] = static_cast<uint8_t>(faction);
    p[3] = static_cast<uint8_t>(level);
    // Life 100 with allowance 32 packs to 32 * 1024 + 100 = 32868, or 0x8064.
    storeU16(p, (static_cast<uint32_t>(allowance) << 10) | (static_cast<uint32_t>(life) & 1023u));
    // Hero index 1 with artifact -1 gives 64 | 63 = 127: the index in the top two bits and six
    // ones for no artifact.
    p[4] = static_cast<uint8_t>((heroIndex << 6) | (artifact & 63));
    p[12] = static_cast<uint8_t>(artifact2);
    p[5] = static_cast<uint8_t>(characterId);
    p[9] = static_cast<uint8_t>((elite(elite1Type) << 4) | clampUnitLevel(elite1Level));
    p[10] = static_cast<uint8_t>((elite(elite2Type) << 4) | clampUnitLevel(elite2Level));
    p[11] = static_cast<uint8_t>(((elite1Count & 15) << 4) | (elite2Count & 15));
    s[0] = static_cast<uint8_t>(((battleFlag == 1) ? 0x80 : 0) | (param1 & 127));
    s[1] = static_cast<uint8_t>(param2);
    s[2] = static_cast<uint8_t>(layout1);
    s[3] = static_cast<uint8_t>(layout2);
    storeU32(s + 4, static_cast<uint32_t>(nameTextId));
    // The whole value: menus test it for zero, and a low byte of 0 would read as "no value".
    storeU32(s + 8, static_cast<uint32_t>(battleValue));
    // The faction was stored as given, so the range check has to follow the packing.
    sanitizeRecord(slot, p);
}

// Empties a slot using the markers that the getters read as -1. The name text id and battle value,
// in settings bytes 4 to 11, keep their contents.
void resetProfile(int32_t slot)
{
    if (slot == PROFILEINDEX_UNDEFINED)
        logAssert("slot != PROFILEINDEX_UNDEFINED", SRC, "Profile::resetProfile", __LINE__, "invalid input profile type!\n");
    if (!validSlot(slot)) return;
    uint8_t* p = g.records[slot];
    storeU16(p, 0);
    p[2] = 0;
    p[3] = 0;
    // Hero index 0 and no artifact, since six set bits read as -1.
    p[4] = 63;
    p[5] = 0;
    // Type 15 marks the unit slot empty, and its level becomes 0.
    for (int32_t i = 6; i <= 10; ++i) p[i] = 0xF0;
    p[11] = 0;
    p[12] = 255;
    uint8_t* s = g.settings[slot];
    s[0] = 0;
    s[1] = 0;
    s[2] = 0xFF;
    s[3] = 0xFF;
}

// Touches the adventure record and PROFILEINDEX_2; the other battle slots keep their contents.
void resetAll()
{
    clearAdventureProfile(g.adventure);
    resetProfile(PROFILEINDEX_2);
}

// Turns a name into a slot: the fixed enemy names give slot 0, the fixed local names give the
// local player's slot, and numbered names are tried last. A null or unknown name gives 1.
int32_t indexFromName(const char* name)
{
    if (!name) return 1;
    static const char* enemy[] = {"ENEMY_EQUIP_SLOT_1", "ENEMY_EQUIP_SLOT_2", "ENEMY_EQUIP_SLOT_3",
                                  "ENEMY_EQUIP_SLOT_SP1", "ENEMY_EQUIP_SLOT_SP2"};
    static const char* local[] = {"EQUIP_SLOT_1", "EQUIP_SLOT_2", "EQUIP_SLOT_3", "EQUIP_SLOT_SP1",
                                  "EQUIP_SLOT_SP2", "UNIQUE_SLOT_1", "UNIQUE_SLOT_2", "UNIQUE_SLOT_3",
                                  "UNIQUE_SLOT_SP1", "UNIQUE_SLOT_SP2", "HeroVictoryPortrait"};
    static const char* suffixes[] = {"", "_EQUIP_SLOT_1", "_EQUIP_SLOT_2", "_EQUIP_SLOT_3", "_EQUIP_SLOT_SP1",
                                     "_EQUIP_SLOT_SP2"};
    for (const char* n : enemy)
        if (std::strcmp(name, n) == 0) return 0;
    for (const char* n : local)
        if (std::strcmp(name, n) == 0) return getLocalProfileSlot();
    // The numbers in names start at one, so PROFILEINDEX_3_EQUIP_SLOT_2 gives slot 2.
    for (int32_t slot = 0; slot < MAX_NUM_PROFILES; ++slot) {
        char candidate[48];
        for (const char* suffix : suffixes) {
            std::snprintf(candidate, sizeof candidate, "PROFILEINDEX_%d%s", slot + 1, suffix);
            if (std::strcmp(name, candidate) == 0) return slot;
        }
    }
    return 1;
}

// In modes 2 and 3 the network decides the slot. If it reports a negative one, the slot kept by
// cacheLocalProfileSlot() is used; failing that, and in the other modes, the answer is 1.
int32_t getLocalProfileSlot()
{
    const int32_t mode = saveHooks().gameMode();
    if (mode == 2 || mode == 3) {
        const int32_t slot = saveHooks().localNetworkSlot();
        if (slot >= 0) return slot;
        if (g.localSlotCache != -1) return g.localSlotCache;
    }
    return 1;
}

void cacheLocalProfileSlot()
{
    const int32_t mode = saveHooks().gameMode();
    const int32_t slot = saveHooks().localNetworkSlot();
    // Stored only while the network slot is valid, so a later negative answer does not erase the
    // last good one.
    if ((mode == 2 || mode == 3) && slot >= 0) g.localSlotCache = slot;
}

int32_t identityInt(int32_t value) { return value; }
int32_t artifactSlotIndex(int32_t value) { return (value >= 0 && value <= 3) ? value : -1; }

// ---- data files --------------------------------------------------------------------------------

void readHeroLevelRecords(HIOStream* stream, uint8_t* destination, int32_t count)
{
    // Reads record after record with no gaps between them; the destination must have room for
    // count records.
    for (int32_t i = 0; i < count; ++i) stream->read(destination + i * HERO_RECORD_SIZE, 1, HERO_RECORD_SIZE);
}

void readBattleSettingsRecords(HIOStream* stream, uint8_t* destination, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) stream->read(destination + i * BATTLE_SETTINGS_SIZE, 1, BATTLE_SETTINGS_SIZE);
}

void readRandomEnemyRecords(HIOStream* stream, uint8_t* destination, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) stream->read(destination + i * RANDOM_RECORD_SIZE, 1, RANDOM_RECORD_SIZE);
}

// All zeros until loadRandomProfile() has matched a record for the first time.
const uint8_t* lastRandomRecord() { return g.lastRandom; }

// Has to run before anything that takes life or allowance from the hero table. If the file cannot
// be opened, the table keeps its contents, which are zeros at the start.
void loadHeroLevels()
{
    HIOStream* stream = openHIOStream("res/system/heroLevels.dat", 1);
    if (!stream) return;
    readHeroLevelRecords(stream, g.heroTable, HERO_TABLE_RECORDS);
    delete stream;   // frees its data too
}

// Outside game mode 0 units count as level 4. In mode 0 the level comes from the adventure record:
// type 6 is in word 5, so stat 15 + 2 * 5 = 25 is read.
int32_t unitLevelOfType(int32_t type)
{
    if (type < 0 || type > 8) {
        logAssert("unitType >= 0 && unitType < NUM_TYPES", SRC, "Units::getUnitLevel", __LINE__,
                  "[Units::getUnitLevel()] ERROR: Index is out of bounds!\n");
        return 0;
    }
    if (saveHooks().gameMode() != 0) return 4;
    return getAdventureProfileStat(15 + 2 * unitWordOfType(type));
}

void loadEnemyProfile(int32_t slot, int32_t n)
{
    if (slot == PROFILEINDEX_UNDEFINED)
        logAssert("slot != PROFILEINDEX_UNDEFINED", SRC, "Profile::loadEnemyProfile", __LINE__,
                  "profile type out of bounds!\n");
    if (n < 0 || n >= ProfileTypes::NUM_PROFILES) {
        logAssert("heroProfile >= 0 && heroProfile < ProfileTypes::NUM_PROFILES", SRC, "Profile::loadEnemyProfile",
                  __LINE__, "invalid hero profile type being loaded!\n");
        return;
    }
    if (!validSlot(slot)) return;
    HIOStream* stream = openHIOStream("res/system/enemyProfiles.dat", 1);
    if (!stream) return;   // the slot stays as it was
    uint8_t* p = g.records[slot];
    // Records have a fixed size, so number n starts at n * ENEMY_RECORD_SIZE. The reads below
    // depend on this position and on their order.
    stream->seek(static_cast<uint32_t>(n * ENEMY_RECORD_SIZE));
    // Starts from the slot's own bytes, so a read that delivers nothing leaves life and allowance
    // as they were.
    uint8_t head[2] = {p[0], p[1]};
    stream->read(head, 1, 2);
    p[0] = head[0];
    p[1] = head[1];
    // The file holds 12 bytes of the profile and then the battle settings. The record's byte 12,
    // the second artifact, is not in the file and is set to none.
    stream->read(p + 2, 1, 10);
    p[12] = 255;
    readBattleSettingsRecords(stream, g.settings[slot], 1);
    delete stream;   // frees its data too
    sanitizeRecord(slot, p);

    if (n != 153) return;
    // This opponent is the hero of campaign 4 as that campaign last saved it.
    uint8_t saved[ADVENTURE_PROFILE_SIZE];
    // unitLevelOfType() reads the module's adventure record, so the one from campaign 4 is swapped
    // in for the loop below. The copy restores the player's own at the end; a return added in
    // between would lose it.
    std::memcpy(saved, g.adventure, sizeof saved);
    const SaveData::AdventureBytes blockProfile = SaveData::getBlockAdventureProfile(4);
    setAdventureProfile(blockProfile.bytes);
    const SaveData::HeroBytes hero = SaveData::getBlockHeroRecord(4);
    const int32_t rawLevel = hero.bytes[3];
    const int32_t level = capLevel(slot, rawLevel);
    p[3] = static_cast<uint8_t>(level);
    if (rawLevel >= Wend::MAX_HERO_LEVEL)
        logAssert("level >= 0 && level < Wend::MAX_HERO_LEVEL", SRC, "Profile::loadEnemyProfile", __LINE__,
                  "invalid enemy profile level input for the hero profile stat!\n");
    // Cannot be null: faction 1 has rows in the table, and capLevel() has brought the level into
    // range.
    const uint8_t* r = heroRecord(1, level);
    const uint32_t life = loadU16(r);
    storeU16(p, (static_cast<uint32_t>(r[2]) << 10) | (life & 1023u));
    for (int32_t i = 6; i <= 10; ++i) {
        const int32_t type = p[i] >> 4;
        // An empty slot, type 15, is passed on as -1, for which unitLevelOfType() logs a message
        // and returns level 0.
        const int32_t lvl = unitLevelOfType(type == 15 ? -1 : type);
        p[i] = static_cast<uint8_t>((p[i] & 0xF0) | clampUnitLevel(lvl));
    }
    std::memcpy(g.adventure, saved, sizeof saved);
}

// Builds an opponent from ranges in a data file: finds the record for the two keys, draws a level,
// takes life and allowance from the hero table, picks up to two elites and passes it all to
// setProfile().
void loadRandomProfile(int32_t slot, int32_t faction, int32_t key1, int32_t key2)
{
    if (slot == PROFILEINDEX_UNDEFINED)
        logAssert("slot != PROFILEINDEX_UNDEFINED", SRC, "Profile::loadRandomProfile", __LINE__,
                  "invalid profile index inputted!\n");
    if (!validSlot(slot)) return;
    HIOStream* stream = openHIOStream("res/system/randomEnemy.dat", 1);
    if (!stream) return;
    bool found = false;
    uint8_t record[RANDOM_RECORD_SIZE];
    while (!stream->isEnd()) {
        std::memset(record, 0, sizeof record);
        if (stream->read(record, 1, RANDOM_RECORD_SIZE) < RANDOM_RECORD_SIZE) break;
        // A record matches when its first 16-bit word equals key1 and its byte 4 equals key2; the
        // first match in the file wins.
        if (loadU16(record) == static_cast<uint16_t>(key1) && record[4] == static_cast<uint8_t>(key2)) {
            std::memcpy(g.lastRandom, record, sizeof record);
            found = true;
            break;
        }
    }
    delete stream;   // frees its data too
    if (!found) logAssert("found", SRC, "Profile::loadRandomProfile", __LINE__, "Random profile not found!\n");
    // When nothing matched, this is still the record of the last successful search.
    const uint8_t* r = g.lastRandom;

    // The two nibbles are the lowest and highest level, both included: 0x36 gives lo 3, hi 6 and
    // span 4, so levels 3 to 6 can be drawn.
    const int32_t lo = r[2] >> 4, hi = r[2] & 15;
    const int32_t span = hi + 1 - lo;
    // A range whose lowest level lies above its highest has no span to draw from: its lowest level.
    const int32_t level = span <= 0 ? lo : lo + static_cast<int32_t>(randomNext() % static_cast<uint32_t>(span));
    // These values stay in use when the faction has no rows in the hero table, as with faction 5.
    int32_t life = 100, allowance = 32;
    if (const uint8_t* h = heroRecord(faction, level)) {
        life = loadU16(h);
        allowance = h[2];
    }
    const int32_t types[5] = {3, 4, 6, 7, specialType(faction)};
    int32_t eliteType[2] = {-1, -1}, eliteLevel[2] = {0, 0}, eliteCount[2] = {0, 0};
    // Bytes 7 to 11 stand for the five candidate types, with the level in the high nibble and the
    // count in the low one. The first two with a count above zero fill the elite slots; later ones
    // are ignored.
    for (int32_t i = 0, taken = 0; i < 5 && taken < 2; ++i) {
        const uint8_t field = r[7 + i];
        if ((field & 15) == 0) continue;
        eliteType[taken] = types[i];
        eliteLevel[taken] = field >> 4;
        eliteCount[taken] = field & 15;
        ++taken;
    }
    int32_t characterId = 72;
    switch (faction) {
    case 0: characterId = 83; break;
    case 2: characterId = 78; break;
    case 3: characterId = 117; break;
    case 4: characterId = 118; break;
    default: break;
    }
    // Separate statements fix the order in which random numbers are drawn. Inside the argument
    // list of setProfile() that order would be unspecified, and the same random state could give
    // different opponents.
    const int32_t core3 = static_cast<int32_t>(randomNext() & 1);
    const int32_t core2 = static_cast<int32_t>(randomNext() & 1);
    const int32_t core1 = static_cast<int32_t>(randomNext() & 1);
    const int32_t heroIndex = static_cast<int32_t>(randomNext() & 1);
    setProfile(slot, faction, level, life, heroIndex, -1, -1, characterId, allowance, core1, r[5] >> 4, core2, r[5] & 15,
               core3, r[6] & 15, eliteType[0], eliteLevel[0], eliteCount[0], eliteType[1], eliteLevel[1],
               eliteCount[1], r[3] >> 4, r[3] & 15, 53, -1, 0, -1, 0);
}

// ---- heroes ------------------------------------------------------------------------------------

int32_t getHeroProfileStat(int32_t faction, int32_t stat, int32_t level)
{
    if (!(faction > HERO_FACTION_INVALID && faction < NUM_HERO_FACTIONS))
        logAssert("faction > HERO_FACTION_INVALID && faction < NUM_HERO_FACTIONS", SRC, "Profile::getHeroProfileStat",
                  __LINE__, "[Profile::getHeroStat()]: Input faction is out of bounds!\n");
    if (stat < 0 || stat >= HERO_PROFILE_NUM_STATS)
        logAssert("stat >= 0 && stat < HERO_PROFILE_NUM_STATS", SRC, "Profile::getHeroProfileStat", __LINE__,
                  "[Profile::getHeroStat()]: Input stat is out of bounds!\n");
    if (!validLevel(level))
        logAssert("level >= 0 && level < Wend::MAX_HERO_LEVEL", SRC, "Profile::getHeroProfileStat", __LINE__,
                  "invalid enemy profile level input for the hero profile stat!\n");
    const uint8_t* r = heroRecord(faction, level);
    // The checks above only log, so this line protects the reads below. Faction 5 can pass the
    // faction check and still ends here, since it has no record.
    if (!r || stat < 0 || stat >= HERO_PROFILE_NUM_STATS) return -1;
    // The third hero's values do not depend on level. Factions without an entry answer -1.
    auto thirdHero = [faction]() {
        switch (faction) {
        case 0: return 80;
        case 1: return 100;
        case 3: return 100;
        case 4: return 115;
        default: return -1;
        }
    };
    // Codes 1 and 3 are the second heroes of factions 0 and 1. Below, fixed numbers replace the
    // table bytes for them: 30 for stat 6 with code 1, and 90 or 100 for stat 9.
    const int32_t secondHero = makeHeroCode(faction, 1);
    switch (stat) {
    case 0: return loadU16(r);
    case 1: return r[2];
    case 2: return r[6];
    case 3: return r[7];
    case 4: return r[3];
    case 5: return r[4];
    case 6: return secondHero == 1 ? 30 : r[5];
    case 7: return thirdHero();
    case 8: return r[8];
    case 9: return secondHero == 1 ? 90 : (secondHero == 3 ? 100 : r[9]);
    default: return thirdHero();   // 10
    }
}

int32_t heroWallStrength(int32_t faction, int32_t level)
{
    const uint8_t* r = heroRecord(faction, level);
    return r ? r[6] : -1;
}

int32_t heroRecordByte7(int32_t faction, int32_t level)
{
    // Faction 5 has no records: it would read past the table.
    const uint8_t* r = heroRecord(faction, level);
    return r ? r[7] : -1;
}

namespace {
// Indexed by faction and hero index. Codes 0 to 11 run in pairs per faction and 12 to 15 are third
// heroes; factions 2 and 5 have no third hero, hence -1.
const int32_t kHeroCodes[6][3] = {{0, 1, 12}, {2, 3, 13}, {4, 5, -1}, {6, 7, 14}, {8, 9, 15}, {10, 11, -1}};
// The reverse of kHeroCodes, indexed by code; the two must be changed together. Code 13 gives
// faction 1, and heroCodeKind() gives index 2 for it.
const int32_t kHeroFaction[16] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 0, 1, 3, 4};
// Indexed by hero code, like the three tables that follow. Codes 10 to 15 have no character id.
const int32_t kCharacterIds[16] = {0, 8, 37, 41, 11, 15, 26, 30, 19, 24, -1, -1, -1, -1, -1, -1};
const int32_t kBannerIds[16] = {390, 391, 392, 393, 394, 395, 396, 397, 398, 399, 390, 390, 400, 401, 402, 403};
const int32_t kDescriptionIds[16] = {622, 623, 624, 625, 626, 627, 628, 629, 630, 631, 622, 622, 632, 633, 634, 635};
const int32_t kNameIds[16] = {1, 16, 4, 39, 0, 10, 9, 42, 2, 65, 1, 1, 792, 23, 46, 45};
bool validCode(int32_t code) { return code >= 0 && code < 16; }
}  // namespace

int32_t makeHeroCode(int32_t faction, int32_t heroIndex)
{
    if (faction < 0 || faction > 5 || heroIndex < 0 || heroIndex > 2) return -1;
    return kHeroCodes[faction][heroIndex];
}

int32_t heroFaction(int32_t code) { return validCode(code) ? kHeroFaction[code] : -1; }

int32_t heroCodeKind(int32_t code)
{
    if (!validCode(code)) return -1;
    // Codes below 12 are pairs starting at an even number, so the low bit is the hero index: code
    // 7 is the second hero of faction 3.
    return code >= 12 ? 2 : (code & 1);
}

// Either pointer may be null. For an invalid code both outputs and the result are -1.
int32_t splitHeroCode(int32_t code, int32_t* faction, int32_t* heroIndex)
{
    const int32_t f = heroFaction(code), k = heroCodeKind(code);
    if (faction) *faction = f;
    if (heroIndex) *heroIndex = k;
    return k;
}

bool isHeroAvailable(int32_t code, int32_t bits)
{
    int32_t faction = -1, index = -1;
    // An invalid code has to stop here, because the code is used as a shift count below.
    if (splitHeroCode(code, &faction, &index) < 0) return false;
    // The first heroes of factions 0 to 4 need no unlocking. Any other hero needs the bit numbered
    // by its code, so code 13 tests bit 13 and code 10, the first hero of faction 5, tests bit 10.
    if (index == 0 && faction >= 0 && faction <= 4) return true;
    return (static_cast<uint32_t>(bits) >> code) & 1u;
}

int32_t heroCharacterId(int32_t code)
{
    // Code 6 has a second look with its own character id; the name, banner and description lookups
    // are not affected.
    if (code == 6 && saveHooks().isAlternativeHeroLook()) return 34;
    return validCode(code) ? kCharacterIds[code] : -1;
}
int32_t heroBannerTextId(int32_t code) { return validCode(code) ? kBannerIds[code] : 390; }
int32_t heroDescriptionTextId(int32_t code) { return validCode(code) ? kDescriptionIds[code] : 622; }
int32_t heroNameTextId(int32_t code) { return validCode(code) ? kNameIds[code] : 1; }

// Faction 2 has two heroes and not three, so index 2 is kept out of its draw.
int32_t randomHeroKind(int32_t faction) { return static_cast<int32_t>(randomNext() % (faction == 2 ? 2u : 3u)); }
// Only factions with an army: a computer player of faction 5 would get a battle profile without
// hero records, units or texts (and the profile refuses the faction).
int32_t randomFaction() { return static_cast<int32_t>(randomNext() % static_cast<uint32_t>(NUM_TABLE_FACTIONS)); }

int32_t getBattleRewardValue(int32_t kind, int32_t level)
{
    // Indexed by level, then by reward kind; each pair holds the lowest and highest amount.
    static const int32_t table[15][3][2] = {
        {{75, 138}, {0, 0}, {0, 0}},       {{125, 200}, {0, 1}, {0, 0}},     {{200, 275}, {0, 1}, {0, 1}},
        {{300, 400}, {1, 2}, {0, 2}},      {{400, 475}, {1, 2}, {0, 2}},     {{525, 725}, {1, 3}, {1, 2}},
        {{650, 863}, {1, 3}, {1, 2}},      {{800, 1025}, {2, 4}, {1, 3}},    {{950, 1213}, {2, 4}, {2, 3}},
        {{1125, 1375}, {2, 5}, {2, 4}},    {{1400, 1525}, {2, 5}, {2, 5}},   {{1550, 1700}, {3, 6}, {2, 5}},
        {{1750, 1950}, {3, 7}, {2, 5}},    {{2000, 3000}, {4, 8}, {3, 5}},   {{2500, 3800}, {4, 9}, {3, 5}}};
    if (kind < 0 || kind > 2 || !validLevel(level)) {
        logAssert("kind >= 0 && kind < 3 && level >= 0 && level < Wend::MAX_HERO_LEVEL", SRC,
                  "Profile::getBattleRewardValue", __LINE__, "reward kind or level out of bounds!\n");
        return 0;
    }
    const int32_t lo = table[level][kind][0], hi = table[level][kind][1];
    if (hi + 1 == lo) return lo;
    // Both ends can be drawn: level 5, kind 0 gives 525 plus a remainder from 0 to 200, so 525 to
    // 725. The test above keeps the divisor from being zero.
    return lo + static_cast<int32_t>(randomNext() % static_cast<uint32_t>(hi - lo + 1));
}

// ---- presets, quick play, campaign -------------------------------------------------------------

namespace {
// Copies both values from the hero table into the slot. If either is missing, for a faction or
// level outside the table, the slot keeps its old pair and is not half updated.
void setLifeAndAllowance(int32_t slot, int32_t faction, int32_t level)
{
    const int32_t life = getHeroProfileStat(faction, 0, level);
    const int32_t allowance = getHeroProfileStat(faction, 1, level);
    if (life < 0 || allowance < 0) return;
    setProfileStat(slot, 2, life);
    setProfileStat(slot, 7, allowance);
}
void setUnitLevels(uint8_t* p, int32_t unitLevel)
{
    // Changes the level nibble alone, so an empty slot stays empty whatever level it is given.
    for (int32_t i = 6; i <= 10; ++i) p[i] = static_cast<uint8_t>((p[i] & 0xF0) | clampUnitLevel(unitLevel));
}
}  // namespace

// The hero starts again at level 0 without units. The record's faction, life and allowance are
// left as they are.
void resetAdventureForNewGame()
{
    clearAdventureProfile(g.adventure);
    uint8_t* p = g.records[PROFILEINDEX_2];
    for (int32_t i = 6; i <= 10; ++i) p[i] = 0xF0;
    p[3] = 0;
    p[11] = 0;
}

void resetAdventureHero(int32_t level)
{
    // The clear below wipes bytes 1 and 2, so they are carried across it and put back at the end.
    const uint8_t keep1 = g.adventure[1], keep2 = g.adventure[2];
    clearAdventureProfile(g.adventure);
    uint8_t* p = g.records[PROFILEINDEX_2];
    for (int32_t i = 6; i <= 10; ++i) p[i] = 0xF0;
    p[11] = 0;
    // The parameter counts from one and the record from zero, held to 0 to 9: level 1 is stored as
    // 0 and level 10 as 9.
    p[3] = static_cast<uint8_t>(level - 1 > 9 ? 9 : (level - 1 < 0 ? 0 : level - 1));
    setLifeAndAllowance(PROFILEINDEX_2, p[2], level - 1);
    g.adventure[1] = keep1;
    g.adventure[2] = keep2;
}

// Takes a level counted from one, as resetAdventureHero() does, whereas applyBattleLevel() takes
// the zero-based level of the record.
void applyHeroLevel(int32_t level, int32_t unitLevel)
{
    uint8_t* p = g.records[PROFILEINDEX_2];
    setLifeAndAllowance(PROFILEINDEX_2, p[2], level - 1);
    p[3] = static_cast<uint8_t>(level - 1 > 9 ? 9 : (level - 1 < 0 ? 0 : level - 1));
    setUnitLevels(p, unitLevel);
}

void applyBattleLevel(int32_t slot, int32_t level, int32_t unitLevel)
{
    if (!validSlot(slot)) {
        readAndReport(slot, "Profile::applyBattleLevel");
        logAssert("profile != NULL && settings != NULL", SRC, "Profile::applyBattleLevel", __LINE__,
                  "invalid profile or battle settings!");
        return;
    }
    uint8_t* p = g.records[slot];
    setLifeAndAllowance(slot, p[2], level);
    p[3] = static_cast<uint8_t>(capLevel(slot, level));
    setUnitLevels(p, unitLevel);
}

// Higher difficulty numbers give a weaker profile: 1 to 3 set hero level 9 with unit level 4, and
// 5 sets 7 with 2. Numbers outside 1 to 5 change nothing.
void applyDifficultyPreset(int32_t slot, int32_t difficulty)
{
    if (difficulty >= 1 && difficulty <= 3) applyBattleLevel(slot, 9, 4);
    else if (difficulty == 4) applyBattleLevel(slot, 8, 3);
    else if (difficulty == 5) applyBattleLevel(slot, 7, 2);
}

void createQuickPlayEnemyProfile(int32_t enemySlot, int32_t difficulty, int32_t playerSlot, bool randomHero,
                                 bool artifact)
{
    if (enemySlot == PROFILEINDEX_UNDEFINED)
        logAssert("slot != PLAYERINDEX_UNDEFINED", SRC, "Profile::createQuickPlayEnemyProfile", __LINE__,
                  "profile type out of bounds!\n");
    if (!validSlot(enemySlot)) return;
    uint8_t* p = g.records[enemySlot];
    // The slot's faction must be set beforehand; the elite choice, the life lookup, the hero and
    // the layout all depend on it.
    const int32_t faction = p[2];
    // Taken from the player's first core unit and used when the difficulty is outside 1 to 5. An
    // invalid player slot reads as -1 and becomes level 0.
    int32_t unitLevel = clampUnitLevel(getProfileStat(playerSlot, 9));

    const int32_t candidates[5] = {3, 4, 6, 7, specialType(faction)};
    const int32_t elite1 = candidates[randomNext() % 5u];
    int32_t elite2;
    // Draws again until the two elites differ. The five candidates are distinct, since the special
    // type is 5 or 8, so a different one can be found.
    do elite2 = candidates[randomNext() % 5u];
    while (elite2 == elite1);
    // In about a quarter of cases the second elite is dropped; -1 then leaves its slot empty and
    // its count at 0.
    if (randomNext() % 100u < 25u) elite2 = -1;
    setProfileStat(enemySlot, 14, elite1);
    setProfileStat(enemySlot, 17, elite2);

    switch (difficulty) {
    case 1: p[3] = 7; unitLevel = 2; break;
    case 2: p[3] = 8; unitLevel = 3; break;
    case 3: p[3] = 9; unitLevel = 4; break;
    // The level is written straight into the record, past the limit in setProfileStat(), so the
    // maximum of 9 for PROFILEINDEX_2 is applied by hand.
    case 4: p[3] = static_cast<uint8_t>(enemySlot == PROFILEINDEX_2 ? 9 : 12); unitLevel = 4; break;
    case 5: p[3] = static_cast<uint8_t>(enemySlot == PROFILEINDEX_2 ? 9 : 14); unitLevel = 4; break;
    default: break;
    }
    setProfileStat(enemySlot, 16, typeValue(elite1));
    setProfileStat(enemySlot, 19, typeValue(elite2));
    // Stats 15 and 18 are the elite levels; 9, 11 and 13 are the core levels.
    for (int32_t stat : {15, 18, 9, 11, 13}) setProfileStat(enemySlot, stat, unitLevel);

    // Must follow the difficulty switch, since life and allowance are looked up by the level just
    // set.
    setLifeAndAllowance(enemySlot, faction, p[3]);
    setProfileStat(enemySlot, 20, 3);
    setProfileStat(enemySlot, 21, 2);
    for (int32_t stat : {8, 10, 12}) setProfileStat(enemySlot, stat, static_cast<int32_t>(randomNext() % 3u));
    setProfileStat(enemySlot, 22, -1);
    setProfileStat(enemySlot, 23, -1);

    if (artifact) {
        setProfileStat(enemySlot, 4, static_cast<int32_t>(randomNext() % 10u));
    } else {
        setProfileStat(enemySlot, 4, -1);
        setProfileStat(enemySlot, 26, -1);
    }
    if (randomHero) {
        // Without the faction's bit the opponent gets the first hero, index 0. With it,
        // randomHeroKind() draws among all of the faction's heroes.
        const int32_t index = SaveData::isGlobalInfoBit(0, faction) ? randomHeroKind(faction) : 0;
        const int32_t code = makeHeroCode(faction, index);
        setProfileStat(enemySlot, 3, index);
        setProfileStat(enemySlot, 5, heroCharacterId(code));
        setProfileStat(enemySlot, 6, heroNameTextId(code));
    }
    if (saveHooks().quickBattleBoardChoice() == -2) {
        // One layout per table faction, replacing the -1 stored in stat 22 above, so this step has
        // to come after it.
        static const int32_t layouts[5] = {28, 36, 96, 47, 10};
        if (validTableFaction(faction)) setProfileStat(enemySlot, 22, layouts[faction]);
    }
}

// Stores the present hero, loads the hero and adventure record of campaign c, then either refits
// that hero or builds a new one. The order matters, because loading overwrites the records that
// the first step saves.
void enterCampaign(int32_t c)
{
    if (c < 0 || c >= Wend::NUM_CAMPAIGNS) {
        logAssert("campaign >= 0 && campaign < Wend::NUM_CAMPAIGNS", SRC, "Profile::enterCampaign", __LINE__,
                  "invalid campaign!\n");
        return;
    }
    const int32_t a = saveHooks().getGlobal(66), b = saveHooks().getGlobal(64);
    const int32_t f0 = g.records[PROFILEINDEX_2][2];
    if ((c == 3 && a == 1 && b == 1) || (c == 2 && a == 6 && b == 1)) {
        SaveGame::saveCampaign(SaveData::campaignBit(5));
    } else if (validTableFaction(f0)) {
        // The hero goes back to the campaign of its faction.
        static const int32_t home[5] = {2, 4, 1, 3, 5};
        // Indexed by faction: a hero of faction 1 goes back to campaign 4.
        const int32_t hc = home[f0];
        SaveData::AdventureBytes adv = SaveData::getBlockAdventureProfile(hc);
        // Copies the eight unit words at bytes 6 to 21 and the stat 14 word at byte 22. The rest
        // of the stored block keeps its own values.
        std::memcpy(adv.bytes + 6, g.adventure + 6, 18);
        SaveData::setBlockAdventureProfile(hc, adv.bytes);
        SaveData::HeroBytes hero = SaveData::getBlockHeroRecord(hc);
        // Only life with allowance, and the level, go back into the stored hero; its faction,
        // units and artifacts stay as that campaign saved them.
        hero.bytes[0] = g.records[PROFILEINDEX_2][0];
        hero.bytes[1] = g.records[PROFILEINDEX_2][1];
        hero.bytes[3] = g.records[PROFILEINDEX_2][3];
        SaveData::setBlockHeroRecord(hc, hero.bytes);
    }
    setAdventureProfile(SaveData::getBlockAdventureProfile(c).bytes);
    setProfile(PROFILEINDEX_2, SaveData::getBlockHeroRecord(c).bytes);

    const int32_t f = SaveData::campaignFaction(c);
    const int32_t leadCode = makeHeroCode(f, 0);
    // The name text id belongs to the battle settings, which setProfile() with a record does not
    // touch, so it is set separately.
    setProfileStat(PROFILEINDEX_2, 6, heroNameTextId(leadCode));
    static const int32_t unlocks[7] = {0, 1, 2, 3, 4, 6, 7};
    // A stored hero counts as usable when its allowance is not zero and its faction is the
    // campaign's. Otherwise the other branch builds a new hero at level 9.
    if (getProfileStat(PROFILEINDEX_2, 7) != 0 && getProfileStat(PROFILEINDEX_2, 0) == f) {
        // For faction 4 the loaded hero is used as it was stored: the unlocks and refills here and
        // the clearing of elites and artifacts at the end are all skipped.
        if (f == 4) return;
        for (int32_t u : unlocks) saveHooks().unlockUnit(u);
        static const int32_t counts[6] = {10, 10, 5, 5, 5, 3};
        // Refills the six counts, stats 3 to 8, to the maximum that the setter allows, except that
        // stat 5 gets 5 and stat 8 gets 3.
        for (int32_t i = 0; i < 6; ++i) setAdventureProfileStat(3 + i, counts[i]);
        for (int32_t k = 0; k < 3; ++k) {
            setProfileStat(PROFILEINDEX_2, 8 + 2 * k, k);
            // Core slot k holds type k, whose level is in unit word k, so slot 1 takes its level
            // from stat 17.
            setProfileStat(PROFILEINDEX_2, 9 + 2 * k, getAdventureProfileStat(15 + 2 * k));
        }
    } else {
        setProfileStat(PROFILEINDEX_2, 1, 9);
        setProfileStat(PROFILEINDEX_2, 0, f);
        // Follows the change of faction and takes the same level 9, so life and allowance match
        // the new hero.
        setLifeAndAllowance(PROFILEINDEX_2, f, 9);
        setProfileStat(PROFILEINDEX_2, 5, heroCharacterId(leadCode));
        for (int32_t u : unlocks) saveHooks().unlockUnit(u);
        for (int32_t k = 0; k < 3; ++k) setProfileStat(PROFILEINDEX_2, 9 + 2 * k, 4);
        // Covers unit words 0 to 6; word 7, shared by types 5 and 8, is not raised.
        for (int32_t w = 0; w < 7; ++w) setAdventureProfileStat(15 + 2 * w, 4);
        setAdventureProfileStat(3, 10);
        setAdventureProfileStat(4, 10);
        setAdventureProfileStat(6, 5);
        setAdventureProfileStat(7, 5);
        for (int32_t k = 0; k < 3; ++k) setProfileStat(PROFILEINDEX_2, 8 + 2 * k, k);
    }
    // Both branches meet here, and the hero enters with empty elite slots, zero elite counts and
    // no artifacts.
    setProfileStat(PROFILEINDEX_2, 14, -1);
    setProfileStat(PROFILEINDEX_2, 17, -1);
    setProfileStat(PROFILEINDEX_2, 16, 0);
    setProfileStat(PROFILEINDEX_2, 19, 0);
    setProfileStat(PROFILEINDEX_2, 4, -1);
    setProfileStat(PROFILEINDEX_2, 26, -1);
}

void requestProfileResources(const uint8_t* record, const bool* cancel)
{
    if (!record) return;
    // Asked again before each step, so loading stops soon after the flag is raised. A null pointer
    // means the requests cannot be cancelled.
    auto cancelled = [cancel]() { return cancel && *cancel; };
    const int32_t faction = record[2];
    if (cancelled()) return;
    saveHooks().requestHeroResources(faction);
    if (cancelled()) return;
    if (faction == 0 || faction == 2) saveHooks().requestResource(521);
    else if (faction == 1) saveHooks().requestResource(391);
    else if (faction == 3) saveHooks().requestResource(522);
    for (int32_t i = 6; i <= 8; ++i) {
        if (cancelled()) return;
        const int32_t type = record[i] >> 4;
        // The record is read raw here, so the type is checked on the spot; an empty slot holds 15
        // and requests nothing.
        if (type <= 2) saveHooks().requestUnitResources(faction, type);
    }
    for (int32_t i = 9; i <= 10; ++i) {
        if (cancelled()) return;
        const int32_t type = record[i] >> 4;
        if (type < 9) saveHooks().requestUnitResources(faction, type);
    }
    // A demonstration requests all six elite types, 3 to 8, whatever the record holds.
    if (saveHooks().isDemonstrationMode())
        for (int32_t type = 3; type <= 8; ++type) {
            if (cancelled()) return;
            saveHooks().requestUnitResources(faction, type);
        }
}

void requestHeroSpellResources(int32_t faction, int32_t heroIndex, int32_t level)
{
    saveHooks().requestHeroSpellResources(faction, heroIndex, level);
}

// Also empties the hero table and the cached network slot, so hero levels have to be loaded or
// filled in again before life or allowance is looked up.
void resetModuleForTests() { g = Module{}; }
// Gives write access to the live table, HERO_TABLE_RECORDS records of HERO_RECORD_SIZE bytes in
// the order heroRecord() expects.
uint8_t* heroTable() { return g.heroTable; }

}  // namespace Profile
