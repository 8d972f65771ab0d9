// The campaign block: packing the running campaign into its 6008 bytes and back.

#include "SaveGame.h"

#include <cstring>
#include <utility>
#include <vector>

#include "Profile.h"
#include "SaveData.h"
#include "SaveHooks.h"
#include "Util.h"

using namespace SaveLayout;

namespace SaveGame {
namespace {

constexpr const char* SRC = "src\\SaveGame";

// The scratch bit is tested first because it stands for no campaign. Other bits are turned into a
// campaign index, and a negative index is logged and answered with null, on which both
// saveCampaign and loadCampaign return early.
uint8_t* targetBlock(int32_t bit, const char* function)
{
    if (bit == SCRATCH_BIT) return SaveData::block(SCRATCH_BIT);
    const int32_t c = SaveData::campaignIndexFromBit(bit);
    if (c < 0) {
        logAssert("campaignSettings != NULL", SRC, function, __LINE__, "loaded settings are invalid!\n");
        return nullptr;
    }
    return SaveData::block(c);
}

// Ties a map list to its byte offset in the block and its fixed number of records. The record size
// comes from mapListRecordSize, so a region takes count times that many bytes.
struct ListRegion {
    MapList list;
    int32_t offset;
    int32_t count;
};
// saveCampaign writes all of these regions in one loop. loadCampaign uses the table too, but skips
// Walkers and Markers there and restores them in loops of their own.
const ListRegion kRegions[] = {
    {MapList::Walkers, WALKERS, NUM_WALKERS},          {MapList::ChangedObjects, CHANGED_OBJECTS, NUM_CHANGED},
    {MapList::NodeStates, NODE_STATES, NUM_NODE_STATES}, {MapList::NodeFlagsA, NODE_FLAGS_A, NUM_NODE_FLAGS},
    {MapList::NodeFlagsB, NODE_FLAGS_B, NUM_NODE_FLAGS}, {MapList::MapObjects, MAP_OBJECTS, NUM_MAP_OBJECTS},
    {MapList::Markers, MARKERS, NUM_MARKERS}};

// A walker record is empty when its first 16 bits are negative as a signed number, so 0xFFFF reads
// as -1. In the other lists a first byte of 255 marks an empty record.
bool isEmptyRecord(MapList list, const uint8_t* r)
{
    return list == MapList::Walkers ? static_cast<int16_t>(loadU16(r)) < 0 : r[0] == 255;
}

// Zeroes the whole record before setting the marker, so that nothing of an earlier save stays in
// it. The markers must match the test in isEmptyRecord.
void writeEmptyRecord(MapList list, uint8_t* r)
{
    std::memset(r, 0, static_cast<size_t>(mapListRecordSize(list)));
    if (list == MapList::Walkers) storeU16(r, 0xFFFF);
    else r[0] = 255;
}

// The campaign part's globals (a chapter's own state, such as a number the player chose) ride in
// the node-value region after the camera starts, one record each: key PART_GLOBAL_KEY + index, then
// the value. Their keys are negative, so that a program reading only camera starts passes them by.
constexpr uint32_t PART_GLOBAL_KEY = 0x80000000u;
// Sets the width of the key range: 0x80000000 to 0x800000FF are taken as part globals, which
// leaves the empty marker 0xFFFFFFFF outside it.
constexpr int32_t MAX_GLOBALS = 256;

bool isPartGlobalKey(uint32_t key) { return key >= PART_GLOBAL_KEY && key < PART_GLOBAL_KEY + MAX_GLOBALS; }

// What the last campaign block loaded held for its campaign part, until that part is loaded.
struct KeptPartGlobals {
    // -1 goes with an empty list and means that nothing is kept.
    int32_t campaign = -1;
    // Pairs of global index and value, with the key base already subtracted.
    std::vector<std::pair<int32_t, int32_t>> values;
};
// Filled by loadCampaign when the hooks report no part globals, and emptied by
// restoreCampaignPartGlobals or by a later load that can put its values back at once.
KeptPartGlobals g_keptPartGlobals;

// Asks for the part's index range anew and drops saved indices outside it, so block contents
// cannot overwrite common globals. With first 100 and count 10, only 100 to 109 are set.
void putBackPartGlobals(const KeptPartGlobals& kept)
{
    SaveHooks& hooks = saveHooks();
    int32_t first = 0, count = 0;
    hooks.campaignPartGlobals(&first, &count);
    for (const auto& [index, value] : kept.values)
        if (index >= first && index < first + count) hooks.setGlobal(index, value);
}

// A name field: the characters and zero bytes to the field's end; at most 127 characters.
void writeName(uint8_t* field, const char* name)
{
    std::memset(field, 0, MUSIC_NAME);
    const size_t n = strnlen(name, MUSIC_NAME - 1);
    std::memcpy(field, name, n);
}

// A saved name is read to its first zero but never past its field: save data can be forged.
void readName(char* out, const uint8_t* field)
{
    // The limit is one less than the field, which leaves room in the output for the terminator
    // written below.
    const size_t n = strnlen(reinterpret_cast<const char*>(field), MUSIC_NAME - 1);
    std::memcpy(out, field, n);
    out[n] = 0;
}

}  // namespace

// Fills the block in place and computes the checksum over the finished contents. The scratch block
// goes without the part globals and the play time.
uint8_t* saveCampaign(int32_t bit)
{
    SaveHooks& hooks = saveHooks();
    SaveData::setSlotSummaryCampaignBits(SaveData::campaignIndexFromBit(bit));
    uint8_t* b = targetBlock(bit, "SaveGame::saveCampaign");
    if (!b) return nullptr;

    std::memcpy(b + ADVENTURE, Profile::getAdventureProfile(), Profile::ADVENTURE_PROFILE_SIZE);
    std::memcpy(b + HERO, Profile::getProfileRecord(Profile::PROFILEINDEX_2), Profile::PROFILE_RECORD_SIZE);
    storeU16(b + GLOBAL_71, static_cast<uint32_t>(hooks.getGlobal(71)));
    // These globals get one byte each, so a value must lie in 0 to 255 to survive: 300 would come
    // back as 44 and -1 as 255.
    b[GLOBAL_59] = static_cast<uint8_t>(hooks.getGlobal(59));
    b[GLOBAL_61] = static_cast<uint8_t>(hooks.getGlobal(61));
    b[GLOBAL_66] = static_cast<uint8_t>(hooks.getGlobal(66));
    b[GLOBAL_64] = static_cast<uint8_t>(hooks.getGlobal(64));

    for (int32_t i = 0; i < NUM_MUSIC; ++i) {
        // Made afresh in each pass, so a hook that writes nothing yields empty names and key 0, a
        // free entry.
        MusicMapRecord entry;
        hooks.getMusicEntry(i, entry);
        entry.cueName[sizeof entry.cueName - 1] = 0;
        entry.ambiencePath[sizeof entry.ambiencePath - 1] = 0;
        uint8_t* r = b + MUSIC + i * MUSIC_RECORD;
        writeName(r, entry.cueName);
        writeName(r + MUSIC_NAME, entry.ambiencePath);
        // The two name fields come first, then the key at byte 256 and the two flags at 258 and
        // 259. loadCampaign reads the same offsets.
        storeU16(r + 256, static_cast<uint16_t>(entry.key));
        r[258] = entry.battle;
        r[259] = entry.ownMusic;
    }

    // Each region is written to its full length: the live records first, then empty markers over
    // whatever the block held before. List entries beyond the region's count are not saved.
    for (const ListRegion& region : kRegions) {
        const int32_t size = mapListRecordSize(region.list);
        const int32_t n = hooks.listCount(region.list);
        for (int32_t i = 0; i < region.count; ++i) {
            uint8_t* r = b + region.offset + i * size;
            if (i < n) {
                hooks.listRecord(region.list, i, r);
                // Byte 3 is cleared here and again on loading, so its value in the running list is
                // not carried through a save.
                if (region.list == MapList::ChangedObjects) r[3] = 0;
            } else {
                writeEmptyRecord(region.list, r);
            }
        }
    }
    const int32_t members = hooks.partyCount();
    for (int32_t i = 0; i < NUM_PARTY; ++i) {
        // -1 in the first value marks an unused party slot for loadCampaign. Slots past the
        // party's size keep these starting values.
        int16_t v[4] = {-1, -1, -1, -1};
        if (i < members) hooks.partyMember(i, v);
        for (int32_t k = 0; k < 4; ++k) storeU16(b + PARTY + i * 8 + k * 2, static_cast<uint16_t>(v[k]));
    }

    storeU32(b + WALKER_STATE, hooks.getWalkerState());
    hooks.getUsedNodes(b + USED_NODES);
    hooks.getQuestStates(b + QUESTS);

    // All records are first given the key 0xFFFFFFFF, which loads as -1 and is skipped, so the
    // loops below need to write only the records in use.
    for (int32_t i = 0; i < NUM_NODE_VALUES; ++i) {
        uint8_t* r = b + NODE_VALUES + i * 12;
        std::memset(r, 0, 12);
        storeU32(r, 0xFFFFFFFFu);
    }
    const int32_t values = hooks.nodeValueCount();
    for (int32_t i = 0; i < values && i < NUM_NODE_VALUES; ++i) {
        const NodeValue v = hooks.nodeValue(i);
        uint8_t* r = b + NODE_VALUES + i * 12;
        storeU32(r, static_cast<uint32_t>(v.key));
        storeU32(r + 4, static_cast<uint32_t>(v.value));
        // The float travels as its raw bits, and loadCampaign reverses the copy, so the value
        // comes back unchanged.
        uint32_t bits;
        std::memcpy(&bits, &v.fvalue, 4);
        storeU32(r + 8, bits);
    }

    if (bit != SCRATCH_BIT) {
        int32_t first = 0, count = 0;
        hooks.campaignPartGlobals(&first, &count);
        // The part globals start right behind the last node value: with 10 node values, the first
        // one goes into record 10.
        int32_t record = values < NUM_NODE_VALUES ? values : NUM_NODE_VALUES;
        // A shortage is logged but does not stop the save. The loop below ends when the region is
        // full, so the globals with the highest indices are the ones left out.
        if (count > NUM_NODE_VALUES - record)
            logAssert("partGlobals <= freeRecords", SRC, "SaveGame::saveCampaign", __LINE__,
                      "%d campaign globals, room for %d\n", count, NUM_NODE_VALUES - record);
        for (int32_t i = 0; i < count && record < NUM_NODE_VALUES; ++i, ++record) {
            uint8_t* r = b + NODE_VALUES + record * 12;
            // With first 100 and i 3 the key is 0x80000067, from which loading gets back index
            // 103.
            storeU32(r, PART_GLOBAL_KEY + static_cast<uint32_t>(first + i));
            storeU32(r + 4, static_cast<uint32_t>(hooks.getGlobal(first + i)));
            storeU32(r + 8, 0);
        }
    }

    // 255 in the key byte marks an empty pair. Loading ignores the value byte of such a pair, so
    // it needs no clearing.
    for (int32_t i = 0; i < NUM_VISITED; ++i) b[VISITED + 2 * i] = 255;
    const int32_t visited = hooks.visitedCount();
    for (int32_t i = 0; i < visited && i < NUM_VISITED; ++i)
        hooks.visitedPair(i, &b[VISITED + 2 * i], &b[VISITED + 2 * i + 1]);

    if (bit != SCRATCH_BIT) {
        // Adds the time since the last mark to the total already in the block and then sets a new
        // mark. Without the new mark, the next save would count the same span again.
        const int64_t elapsed = static_cast<int64_t>(SaveData::secondsSinceMark());
        storeU32(b + PLAY_TIME, loadU32(b + PLAY_TIME) + static_cast<uint32_t>(elapsed));
        SaveData::markTime();
    }
    // This has to stay the last write: a byte changed after it could make loadCampaign reject the
    // block.
    storeU32(b, static_cast<uint32_t>(saveBlockChecksum(b)));
    return b;
}

// Checks the block before touching the game, then clears and refills one piece of state after
// another. The part globals come last, since they may have to wait for their script.
void loadCampaign(int32_t bit)
{
    SaveHooks& hooks = saveHooks();
    const uint8_t* b = targetBlock(bit, "SaveGame::loadCampaign");
    if (!b) return;
    if (saveBlockChecksum(b) != static_cast<int32_t>(loadU32(b))) return;

    Profile::resetAll();
    Profile::setProfile(Profile::PROFILEINDEX_2, b + HERO);
    Profile::setAdventureProfile(b + ADVENTURE);
    hooks.setGlobal(71, loadU16(b + GLOBAL_71));
    hooks.setGlobal(59, b[GLOBAL_59]);
    hooks.setGlobal(61, b[GLOBAL_61]);
    hooks.setGlobal(66, b[GLOBAL_66]);
    hooks.setGlobal(64, b[GLOBAL_64]);

    hooks.listClear(MapList::Walkers);
    // Walkers have their own loop because their 18-byte records would not fit the 8-byte buffer of
    // the general list loop below.
    for (int32_t i = 0; i < NUM_WALKERS; ++i) {
        const uint8_t* r = b + WALKERS + i * 18;
        if (!isEmptyRecord(MapList::Walkers, r)) hooks.listAdd(MapList::Walkers, r);
    }

    hooks.partyClear();
    // An empty first slot means that the saved party was empty. The party then stays cleared and
    // the walker state is left as it is.
    if (static_cast<int16_t>(loadU16(b + PARTY)) >= 0) {
        for (int32_t i = 0; i < NUM_PARTY; ++i) {
            const uint8_t* r = b + PARTY + i * 8;
            int16_t v[4];
            for (int32_t k = 0; k < 4; ++k) v[k] = static_cast<int16_t>(loadU16(r + 2 * k));
            // The stored order differs from the parameter order: a slot holding 5, 6, 7, 8 becomes
            // partyAdd(7, 5, 6, nullptr, 8).
            if (v[0] >= 0) hooks.partyAdd(v[2], v[0], v[1], nullptr, v[3]);
        }
        hooks.setWalkerState(loadU32(b + WALKER_STATE));
    }

    for (const ListRegion& region : kRegions) {
        if (region.list == MapList::Walkers || region.list == MapList::Markers) continue;
        const int32_t size = mapListRecordSize(region.list);
        hooks.listClear(region.list);
        for (int32_t i = 0; i < region.count; ++i) {
            // A copy is needed because byte 3 may be changed and the block is read-only here.
            // Eight bytes hold the largest record of the lists that reach this point.
            uint8_t r[8];
            std::memcpy(r, b + region.offset + i * size, static_cast<size_t>(size));
            if (isEmptyRecord(region.list, r)) continue;
            if (region.list == MapList::ChangedObjects) r[3] = 0;
            hooks.listAdd(region.list, r);
        }
    }

    hooks.resetMusic();
    for (int32_t i = 0; i < NUM_MUSIC; ++i) {
        const uint8_t* r = b + MUSIC + i * MUSIC_RECORD;
        MusicMapRecord entry;
        readName(entry.cueName, r);
        readName(entry.ambiencePath, r + MUSIC_NAME);
        entry.key = static_cast<int16_t>(loadU16(r + 256));
        entry.battle = r[258];
        entry.ownMusic = r[259];
        hooks.setMusicEntry(i, entry);
    }

    hooks.setUsedNodes(b + USED_NODES);
    hooks.setQuestStates(b + QUESTS);

    hooks.listClear(MapList::Markers);
    for (int32_t i = 0; i < NUM_MARKERS; ++i) {
        const uint8_t* r = b + MARKERS + i * 8;
        if (r[0] != 255) hooks.listAdd(MapList::Markers, r);
    }

    const int32_t campaign = SaveData::campaignIndexFromBit(bit);
    KeptPartGlobals kept;
    kept.campaign = campaign;
    hooks.nodeValuesClear();
    for (int32_t i = 0; i < NUM_NODE_VALUES; ++i) {
        const uint8_t* r = b + NODE_VALUES + i * 12;
        // This test must come before the one for negative keys: part-global keys are negative as
        // signed numbers too and would be dropped there.
        if (isPartGlobalKey(loadU32(r))) {
            kept.values.emplace_back(static_cast<int32_t>(loadU32(r) - PART_GLOBAL_KEY), static_cast<int32_t>(loadU32(r + 4)));
            continue;
        }
        NodeValue v;
        v.key = static_cast<int32_t>(loadU32(r));
        if (v.key < 0) continue;
        v.value = static_cast<int32_t>(loadU32(r + 4));
        const uint32_t bits = loadU32(r + 8);
        std::memcpy(&v.fvalue, &bits, 4);
        hooks.nodeValueSet(v);
    }

    for (int32_t i = 0; i < NUM_VISITED; ++i)
        if (b[VISITED + 2 * i] != 255) hooks.visitedAdd(b[VISITED + 2 * i], b[VISITED + 2 * i + 1]);

    // The scratch block (a battle's return) leaves the chapter's globals as the script left them.
    if (campaign < 0) return;
    int32_t first = 0, count = 0;
    hooks.campaignPartGlobals(&first, &count);
    // A count of zero also covers a loaded part that has no globals of its own. Either branch
    // replaces what an earlier load had kept.
    if (count > 0) {
        putBackPartGlobals(kept);
        g_keptPartGlobals = KeptPartGlobals{};
    } else {
        g_keptPartGlobals = std::move(kept);
    }
}

void restoreCampaignPartGlobals(int32_t campaign)
{
    // The values are taken out before the campaign is compared, so a call for another campaign
    // discards them as well.
    KeptPartGlobals kept = std::move(g_keptPartGlobals);
    // Moving leaves the campaign number in place, so the reset is needed to bring it back to -1.
    g_keptPartGlobals = KeptPartGlobals{};
    if (kept.campaign == campaign) putBackPartGlobals(kept);
}

}  // namespace SaveGame
