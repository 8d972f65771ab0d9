// The save data store: the campaign file image of the current slot, the scratch block, the four
// global records, checksums, validation, block accessors, slot summaries and quest counts.

#include "SaveData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Backup.h"
#include "Profile.h"
#include "SaveHooks.h"
#include "Services/SystemSaveLoad.h"
#include "Util.h"

using namespace SaveLayout;

// Built from single bytes, so the result depends on neither the host's byte order nor the
// alignment of p: bytes 0x34, 0x12 give 0x1234.
uint16_t loadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t loadU32(const uint8_t* p)
{
    // Each byte is widened before the shift; as a plain int, a top byte of 128 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
// Keeps the low 16 bits of v and drops the rest, so callers must keep larger values in range
// themselves.
void storeU16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void storeU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

namespace {

constexpr const char* SRC = "src\\SaveData";
const char kFileTag[8] = {'S', 'G', 'F', 'I', 'L', 'E', 0, 0};
const char kGlobalTag[8] = {'G', 'I', 'F', 'I', 'L', 'E', 0, 0};

// The state of the whole store, held in the one static instance g. The scratch block lies outside
// the file image, so saveToCurrentSlot does not write it.
struct Module {
    uint8_t file[FILE_SIZE] = {};
    uint8_t scratch[BLOCK_SIZE] = {};
    int32_t currentSlot = 0;
    // Working summary of the current slot: u32 play time, u16 campaign bits, u16 hero level. It
    // reaches the slot list in a global record through storeGlobalInfo.
    uint8_t summary[8] = {};
    uint8_t global[NUM_USERS][GLOBAL_SIZE] = {};
    int32_t currentUser = 0;
    double timeMark = 0.0;
    // The slot file asked for by the last loadSaveSlot, and whether it reached the buffer.
    bool slotReadAsked = false;
    bool slotLanded = false;
    // Slot files the last recoverSlotSummaries found there but could not read back whole (bit n: slot n).
    uint32_t damagedSlots = 0;
    // The slot entry the last storeGlobalInfo replaced, kept until its progress file has landed:
    // when that file is dropped unwritten (the slot file ahead of it failed), the list in memory
    // goes back to what the files on disk hold.
    struct ReplacedEntry {
        bool pending = false;
        int32_t user = 0;
        int32_t slot = 0;
        uint8_t before[8] = {};
        // What storeGlobalInfo wrote; onSaveOutcome compares the entry with it, so that going back
        // does not undo a later change.
        uint8_t after[8] = {};
    } replaced;
};
Module g;

// Plain sum of unsigned bytes. A block adds up to at most 6004 * 255 = 1531020, far from overflow.
// Zeroed bytes sum to 0 and so match a zero checksum word.
uint32_t byteSum(const uint8_t* p, int32_t n)
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += p[i];
    return sum;
}

// Does no range check, so c must be 0 to 5; block() is the checked way in. Block 1 starts at 12 +
// 6008 = 6020.
uint8_t* fileBlock(int32_t c) { return g.file + FILE_HEADER_SIZE + c * BLOCK_SIZE; }
bool validUser(int32_t u) { return u >= 0 && u < NUM_USERS; }
bool validFaction(int32_t f) { return f >= 0 && f <= 4; }
// Looks at bits 0 to 5 and gives the highest one set: 18 (bits 1 and 4) gives 4. The result 0
// stands both for bit 0 and for no bit at all.
int32_t highestBit(uint32_t bits)
{
    for (int32_t c = 5; c >= 0; --c)
        if (bits & (1u << c)) return c;
    return 0;
}

const uint8_t* imageBlock(const uint8_t* file, int32_t c) { return file + FILE_HEADER_SIZE + c * BLOCK_SIZE; }

// Block progress of a campaign file image into a global record: artifacts found and special units
// unlocked.
void mergeBlockProgress(uint8_t* record, const uint8_t* file = g.file)
{
    // Block 0 takes no part in the merge. Progress is ORed in, so what the record already holds
    // from other slots stays.
    for (int32_t c = 1; c < NUM_BLOCKS; ++c) {
        const uint8_t* b = imageBlock(file, c);
        const int32_t f = SaveData::campaignFaction(c);
        // One 32-bit word per faction: the five words fill bytes 72 to 91, right up to
        // GI_FINISHED. The block supplies just the low 16 bits.
        uint8_t* artifacts = record + GI_ARTIFACTS + 4 * f;
        storeU32(artifacts, loadU32(artifacts) | loadU16(b + ADVENTURE + 32));
        // Either of the two bits, 0x100 or 0x20, is enough to set the faction's bit.
        if (loadU16(b + ADVENTURE + 30) & 0x120)
            storeU32(record + GI_SPECIAL, loadU32(record + GI_SPECIAL) | (1u << f));
    }
}

// A campaign file image that holds its tag and whose every block matches its checksum word.
bool isImageWhole(const uint8_t* file)
{
    // Eight bytes are compared, so the zero after the six letters and the one behind it must match
    // too.
    if (std::memcmp(file + 4, kFileTag, 8) != 0) return false;
    for (int32_t c = 0; c < NUM_BLOCKS; ++c) {
        const uint8_t* b = imageBlock(file, c);
        if (saveBlockChecksum(b) != static_cast<int32_t>(loadU32(b))) return false;
    }
    return true;
}

// Called by Backup with the result of a save, once resetSaveData has registered it. It settles the
// note that storeGlobalInfo left in g.replaced.
void onSaveOutcome(int32_t type, int32_t user, int32_t outcome)
{
    if (type != Backup::FILE_GAME || !g.replaced.pending || user != g.replaced.user) return;
    // The note is used up by whichever outcome comes first, so a later one cannot put the old
    // entry back.
    g.replaced.pending = false;
    // Uses the slot noted at the time of the store, as the current slot may have changed since.
    uint8_t* entry = g.global[user] + GI_SUMMARIES + 8 * g.replaced.slot;
    // A progress file that failed itself leaves a slot file that did land: the new entry is true.
    // The game may also have changed the entry since; then it is left as it is.
    if (outcome == Backup::SAVE_ABANDONED && std::memcmp(entry, g.replaced.after, 8) == 0)
        std::memcpy(entry, g.replaced.before, 8);
}

// Sets the record's checksum and queues it as "GAME.SAV".
void queueGlobalRecord(int32_t user)
{
    uint8_t* record = g.global[user];
    // The sum goes in before the record is handed over, since changes made to the record in memory
    // leave its old checksum word standing.
    storeU32(record, byteSum(record + 4, GLOBAL_SIZE - 4));
    Backup::save(Backup::FILE_GAME, user, 0, record, GLOBAL_SIZE, nullptr);
}

}  // namespace

// The first four bytes hold the sum itself and are left out; otherwise storing the result would
// change what it has to match.
int32_t saveBlockChecksum(const uint8_t* block) { return static_cast<int32_t>(byteSum(block + 4, BLOCK_SIZE - 4)); }

void resetSaveData()
{
    g.currentSlot = 0;
    std::memset(g.file, 0, sizeof g.file);
    // Seven bytes are enough: the eighth is already zero from the memset above, which is what
    // isImageWhole expects.
    std::memcpy(g.file + 4, kFileTag, 7);
    std::memset(g.scratch, 0, sizeof g.scratch);
    // These records carry a tag but a zero checksum word, so they do not pass validateGlobalInfo
    // until queueGlobalRecord has summed them.
    for (auto& record : g.global) {
        std::memset(record, 0, GLOBAL_SIZE);
        std::memcpy(record + 4, kGlobalTag, 7);
    }
    std::memset(g.summary, 0, sizeof g.summary);
    g.timeMark = saveHooks().nowSeconds();
    g.slotReadAsked = g.slotLanded = false;
    g.replaced.pending = false;
    Backup::setSaveOutcomeHandler(onSaveOutcome);
    Backup::init();
}

void loadGlobalInfo(int32_t user)
{
    if (!validUser(user)) {
        logAssert("user >= 0 && user < 4", SRC, "loadGlobalInfo", __LINE__, "invalid user index!\n");
        return;
    }
    g.currentUser = user;
    // Cleared first, so that nothing of the earlier record is left behind if the read brings in no
    // data.
    std::memset(g.global[user], 0, GLOBAL_SIZE);
    Backup::load(Backup::FILE_GAME, user, 0, g.global[user], GLOBAL_SIZE);
}

void loadSaveSlot()
{
    // The summary comes from record 0 in memory, so that record must be loaded and the slot chosen
    // with setCurrentSlot beforehand.
    std::memcpy(g.summary, g.global[0] + GI_SUMMARIES + 8 * g.currentSlot, 8);
    g.slotReadAsked = true;
    // Must be cleared before the load is asked for; clearing it afterwards could wipe out a
    // success already reported.
    g.slotLanded = false;
    Backup::load(Backup::FILE_SAVE, 0, g.currentSlot, g.file, FILE_SIZE, &g.slotLanded);
}

// False when the buffer does not hold a whole, undamaged file: also after a read that was refused
// or failed, where the buffer still holds the reset image whose zero blocks would pass the sums.
bool validateSaveData()
{
    // Until the queued transfers are through, the buffer does not hold the file yet.
    if (SaveData::isBusy()) return false;
    // If a slot read was asked for, it must also have landed; without one, the image alone
    // decides. The early return above means "not yet" and raises no error, so callers have to ask
    // again once isBusy is false.
    if (!(g.slotReadAsked && !g.slotLanded) && isImageWhole(g.file)) return true;
    SaveData::reportDamagedSave();
    return false;
}

namespace SaveData {

int32_t campaignBit(int32_t c) { return (c >= 0 && c <= 5) ? (1 << c) : -1; }

// Accepts exactly one of the bits 1 to 32. A combination such as 3, or the scratch value 64, gives
// -1.
int32_t campaignIndexFromBit(int32_t bit)
{
    for (int32_t c = 0; c <= 5; ++c)
        if (bit == (1 << c)) return c;
    return -1;
}

int32_t campaignFaction(int32_t c)
{
    // Campaigns 0 and 1 share faction 2, so a faction does not lead back to a single campaign.
    static const int32_t factions[6] = {2, 2, 0, 3, 1, 4};
    return (c >= 0 && c <= 5) ? factions[c] : -1;
}

// Takes a campaign index, not a bit, with 64 as the one exception. The pointer leads into the
// store itself, so whoever writes through it must call updateBlockChecksum afterwards.
uint8_t* block(int32_t campaign)
{
    if (campaign == SCRATCH_BIT) return g.scratch;
    if (campaign < 0 || campaign >= NUM_BLOCKS) {
        logAssert("campaign >= 0 && campaign < Wend::NUM_CAMPAIGNS", SRC, "SaveData::block", __LINE__,
                  "campaign %d names no block!\n", campaign);
        return nullptr;
    }
    return fileBlock(campaign);
}

uint8_t* fileBuffer() { return g.file; }
uint8_t* globalRecord(int32_t user) { return validUser(user) ? g.global[user] : nullptr; }

void updateBlockChecksum(int32_t campaign)
{
    if (uint8_t* b = block(campaign)) storeU32(b, static_cast<uint32_t>(saveBlockChecksum(b)));
}

void updateFileChecksum()
{
    uint32_t sum = 0;
    // Adds up the stored checksum words, not the block contents, so the words of changed blocks
    // must be renewed first.
    for (int32_t c = 0; c < NUM_BLOCKS; ++c) sum += loadU32(fileBlock(c));
    storeU32(g.file, sum);
}

void resetAll()
{
    // The argument is a bit: 1 means campaign 0. That block is reset and then copied over the
    // others together with its checksum, so fields that resetBlock leaves alone take block 0's
    // values everywhere.
    resetBlock(1, false);
    for (int32_t c = 1; c < NUM_BLOCKS; ++c) std::memcpy(fileBlock(c), fileBlock(0), BLOCK_SIZE);
    std::memcpy(g.scratch, fileBlock(0), BLOCK_SIZE);
    // Stays zero until updateFileChecksum runs, which saveToCurrentSlot does before writing.
    storeU32(g.file, 0);
    std::memset(g.summary, 0, sizeof g.summary);
}

// Takes a campaign bit, where most block functions take an index; a value that is not a single
// campaign bit changes nothing. The adventure and hero bytes are not touched.
void resetBlock(int32_t bit, bool resetProfile)
{
    const int32_t c = campaignIndexFromBit(bit);
    if (c < 0) return;
    if (resetProfile) Profile::resetAll();
    uint8_t* b = fileBlock(c);
    storeU32(b + PLAY_TIME, 0);
    storeU16(b + GLOBAL_71, 0);
    b[GLOBAL_59] = b[GLOBAL_61] = b[GLOBAL_66] = 0;
    // With this byte at 1, isBlockEmpty answers false for a freshly reset block.
    b[GLOBAL_64] = 1;
    std::memset(b + QUESTS, 0, NUM_QUESTS);
    // Each node entry is a pair of bytes, reset to 255 and 0.
    for (int32_t i = 0; i < NUM_USED_NODES; ++i) {
        b[USED_NODES + 2 * i] = 255;
        b[USED_NODES + 2 * i + 1] = 0;
    }
    std::memset(b + WALKERS, 0, NUM_WALKERS * 18);
    // A walker record is 18 bytes; its first 16-bit word becomes 0xFFFF and the rest stays zero.
    for (int32_t i = 0; i < NUM_WALKERS; ++i) storeU16(b + WALKERS + 18 * i, 0xFFFF);
    struct Region { int32_t offset, count, size; };
    const Region regions[] = {{CHANGED_OBJECTS, NUM_CHANGED, 4}, {NODE_STATES, NUM_NODE_STATES, 8},
                              {NODE_FLAGS_A, NUM_NODE_FLAGS, 4}, {NODE_FLAGS_B, NUM_NODE_FLAGS, 4},
                              {MAP_OBJECTS, NUM_MAP_OBJECTS, 4}, {MARKERS, NUM_MARKERS, 8}};
    // These tables share one reset form: every record is zeroed, then its first byte is set to
    // 255. With 4-byte records that gives 255, 0, 0, 0.
    for (const Region& r : regions) {
        std::memset(b + r.offset, 0, r.count * r.size);
        for (int32_t i = 0; i < r.count; ++i) b[r.offset + i * r.size] = 255;
    }
    std::memset(b + PARTY, 0xFF, NUM_PARTY * 8);
    // Clears the first byte of each 260-byte record. The remaining bytes keep their old contents
    // and still count in the checksum.
    for (int32_t i = 0; i < NUM_MUSIC; ++i) b[MUSIC + i * MUSIC_RECORD] = 0;
    // Has to come last, because it sums everything written above.
    storeU32(b, static_cast<uint32_t>(saveBlockChecksum(b)));
}

void createGlobalInfo()
{
    // Wipes more than the global information: the campaign image, the scratch block, all four
    // records and the current slot go back to their start values too.
    resetSaveData();
    storeGlobalInfo(0);
}

bool validateGlobalInfo()
{
    if (isBusy()) return false;
    // The record checked is that of the user last passed to loadGlobalInfo.
    uint8_t* record = g.global[g.currentUser];
    if (byteSum(record + 4, GLOBAL_SIZE - 4) != loadU32(record)) {
        // Nothing of a record with a wrong sum is kept, slot summaries included.
        // recoverSlotSummaries can rebuild those of record 0 from the slot files.
        std::memset(record, 0, GLOBAL_SIZE);
        Backup::setSaveError(8);
        return false;
    }
    // This can change the record after its sum was checked; queueGlobalRecord sets the new sum
    // when the record is next stored.
    mergeBlockProgress(record);
    for (int32_t c = 1; c < NUM_BLOCKS; ++c) {
        const int32_t f = campaignFaction(c);
        // The block's byte must exceed the campaign's global, not just equal it. Campaign 5 is
        // compared with global 49 and sets bit 4, its faction. The mark goes to record 0 whichever
        // user is current.
        if (fileBlock(c)[GLOBAL_66] > saveHooks().getGlobal(44 + c) && f <= 4)
            storeU32(g.global[0] + GI_FINISHED, loadU32(g.global[0] + GI_FINISHED) | (1u << f));
    }
    return true;
}

void storeGlobalInfo(int32_t user)
{
    if (!validUser(user)) {
        logAssert("user >= 0 && user < 4", SRC, "SaveData::storeGlobalInfo", __LINE__, "invalid user index!\n");
        return;
    }
    // Eight bytes per slot: slot 2 has bytes 116 to 123 of the record.
    uint8_t* entry = g.global[user] + GI_SUMMARIES + 8 * g.currentSlot;
    // The note is filled in before the entry is overwritten and before the save is queued, so
    // onSaveOutcome finds the old bytes ready whenever the result arrives.
    g.replaced.pending = true;
    g.replaced.user = user;
    g.replaced.slot = g.currentSlot;
    std::memcpy(g.replaced.before, entry, 8);
    std::memcpy(g.replaced.after, g.summary, 8);
    std::memcpy(entry, g.summary, 8);
    queueGlobalRecord(user);
}

bool recoverSlotSummaries()
{
    bool rebuilt = false;
    g.damagedSlots = 0;
    // A buffer of its own, so the campaign image in g.file is not disturbed by the files read
    // here.
    std::vector<uint8_t> image(FILE_SIZE);
    for (int32_t slot = 0; slot < NUM_SLOTS; ++slot) {
        uint8_t* summary = g.global[0] + GI_SUMMARIES + 8 * slot;
        // A slot that already has a play time is trusted as it stands, and its file is not opened.
        if (loadU32(summary) != 0 || !Backup::saveSlotExists(0, slot)) continue;
        char name[16];
        std::snprintf(name, sizeof name, "SAVE%d.SAV", slot);
        SaveLoadRequest request;
        saveHooks().saveService().requestRead(0, name, FILE_SIZE, image.data(), &request);
        // The request and the buffer are reused or gone after this pass, so the read has to finish
        // here.
        request.waitDone();
        if (!request.succeeded() || !isImageWhole(image.data())) {
            // Kept as it is: the player is told, and only a save the player makes there replaces it.
            g.damagedSlots |= 1u << slot;
            continue;
        }
        uint32_t playTime = 0, used = 0;
        for (int32_t c = 0; c < NUM_BLOCKS; ++c) {
            const uint32_t seconds = loadU32(imageBlock(image.data(), c) + PLAY_TIME);
            playTime += seconds;
            if (seconds != 0) used |= 1u << c;
        }
        // Which later campaign the player had opened is known only to the lost record; the played
        // ones are in the file. A play time of 0 would make the slot count as free again.
        const int32_t latest = highestBit(used);
        // Played blocks 0 and 2 with 100 and 50 seconds give a play time of 150, campaign bits 5
        // and the hero level of block 2.
        storeU32(summary, std::max<uint32_t>(playTime, 1));
        // With no played block, campaign 0 is marked, in line with highestBit giving 0 for the
        // hero level below.
        storeU16(summary + 4, used != 0 ? used : 1u);
        storeU16(summary + 6, imageBlock(image.data(), latest)[HERO + 3]);
        mergeBlockProgress(g.global[0], image.data());
        rebuilt = true;
    }
    // Stored once, after the last slot. storeGlobalInfo would not do here: it also copies the
    // working summary over the current slot's entry, which may just have been rebuilt.
    if (rebuilt) queueGlobalRecord(0);
    return rebuilt;
}

void saveToCurrentSlot()
{
    // Renews the header sum but not the block checksums; those must already be up to date.
    updateFileChecksum();
    Backup::save(Backup::FILE_SAVE, 0, g.currentSlot, g.file, FILE_SIZE, nullptr);
}

void setCurrentSlot(int32_t slot)
{
    if (slot >= 0 && slot < NUM_SLOTS) g.currentSlot = slot;
}
int32_t getCurrentSlot() { return g.currentSlot; }
void shutdown() { Backup::shutdown(); }

AdventureBytes getBlockAdventureProfile(int32_t campaign)
{
    // Starts out zeroed, so a campaign without a block yields zeros rather than stray bytes.
    AdventureBytes out{};
    if (const uint8_t* b = block(campaign)) std::memcpy(out.bytes, b + ADVENTURE, sizeof out.bytes);
    return out;
}

void setBlockAdventureProfile(int32_t campaign, const uint8_t* profile)
{
    uint8_t* b = block(campaign);
    if (!b || !profile) return;
    std::memcpy(b + ADVENTURE, profile, 36);
    updateBlockChecksum(campaign);
}

HeroBytes getBlockHeroRecord(int32_t campaign)
{
    HeroBytes out{};
    if (const uint8_t* b = block(campaign)) std::memcpy(out.bytes, b + HERO, sizeof out.bytes);
    return out;
}

void setBlockHeroRecord(int32_t campaign, const uint8_t* record)
{
    uint8_t* b = block(campaign);
    if (!b || !record) return;
    std::memcpy(b + HERO, record, 14);
    updateBlockChecksum(campaign);
}

void copyBlockHero(int32_t source, int32_t destination)
{
    const uint8_t* from = block(source);
    uint8_t* to = block(destination);
    // Copying a block onto itself is skipped, as memcpy must not be given overlapping ranges.
    if (!from || !to || from == to) return;
    // The 36 adventure bytes and the 14 hero bytes lie side by side from offset 8, so one copy of
    // 50 takes both.
    std::memcpy(to + ADVENTURE, from + ADVENTURE, 50);
    updateBlockChecksum(destination);
    updateFileChecksum();
}

void startCampaignBlock(int32_t campaign, int32_t value)
{
    uint8_t* b = block(campaign);
    const int32_t f = campaignFaction(campaign);
    // The scratch block has no faction, so it is turned away here although block() accepts it.
    if (!b || f < 0) return;
    b[ADVENTURE] = static_cast<uint8_t>(campaign);
    b[GLOBAL_59] = static_cast<uint8_t>(value);
    uint8_t* hero = b + HERO;
    const int32_t life = Profile::getHeroProfileStat(f, 0, 0);
    const int32_t allowance = Profile::getHeroProfileStat(f, 1, 0);
    // Life takes the low 10 bits and the allowance the 6 above: life 200 and allowance 3 give 3 *
    // 1024 + 200 = 3272. An allowance over 63 would lose its upper bits in storeU16.
    storeU16(hero, (static_cast<uint32_t>(allowance) << 10) | (static_cast<uint32_t>(life) & 1023u));
    // Sets the low six bits and keeps the top two: 0x85 becomes 0xBF.
    hero[4] = static_cast<uint8_t>((hero[4] & 0xC0) | 63);
    // Campaign 5 stores 3 here although its faction is 4; the others store their faction.
    hero[2] = static_cast<uint8_t>(campaign == 5 ? 3 : f);
    updateBlockChecksum(campaign);
}

void markTime() { g.timeMark = saveHooks().nowSeconds(); }
double secondsSinceMark() { return saveHooks().nowSeconds() - g.timeMark; }

void addPlayTime(int32_t campaign, int32_t seconds)
{
    // Returns before block() would report a negative index as an error.
    if (campaign < 0) return;
    uint8_t* b = block(campaign);
    if (!b) return;
    // A value of -1 adds the time since the mark, cut to whole seconds: 90 stored and 12.9 elapsed
    // give 102. Any other value replaces the total. The block checksum is not renewed here, so
    // updateBlockChecksum must follow before the block is saved.
    if (seconds == -1)
        storeU32(b + PLAY_TIME, loadU32(b + PLAY_TIME) + static_cast<uint32_t>(static_cast<int64_t>(secondsSinceMark())));
    else
        storeU32(b + PLAY_TIME, static_cast<uint32_t>(seconds));
    // Restarts the count, so the seconds just added are not added again by the next call.
    markTime();
}

int32_t getBlockPlayTime(int32_t campaign)
{
    const uint8_t* b = block(campaign);
    return b ? static_cast<int32_t>(loadU32(b + PLAY_TIME)) : 0;
}
int32_t getBlockHeroLevel(int32_t campaign)
{
    const uint8_t* b = block(campaign);
    return b ? b[HERO + 3] : 0;
}
int32_t getBlockByte62(int32_t campaign)
{
    const uint8_t* b = block(campaign);
    return b ? b[GLOBAL_66] : 0;
}
int32_t campaignGlobalA(int32_t campaign) { return (campaign >= 0 && campaign <= 5) ? saveHooks().getGlobal(44 + campaign) : 0; }
int32_t campaignGlobalB(int32_t campaign) { return (campaign >= 0 && campaign <= 5) ? saveHooks().getGlobal(50 + campaign) : 0; }

bool isBlockEmpty(int32_t campaign)
{
    const uint8_t* b = block(campaign);
    // All three fields must be zero; an invalid campaign counts as not empty.
    return b && loadU32(b + PLAY_TIME) == 0 && b[GLOBAL_66] == 0 && b[GLOBAL_64] == 0;
}

void setSlotSummaryCampaignBits(int32_t c)
{
    // The scratch block names no campaign (c = -1): nothing to mark.
    if (c < 0 || c > 5) return;
    uint32_t bits = loadU16(g.summary + 4);
    for (int32_t i = 0; i < NUM_BLOCKS; ++i)
        if (loadU32(fileBlock(i) + PLAY_TIME) != 0) bits |= 1u << i;
    // Campaign c is marked even without play time. Bits are added and not removed, so a campaign
    // opened earlier stays marked.
    bits |= 1u << c;
    storeU16(g.summary + 4, bits);
}

bool isCampaignUsed(int32_t c) { return c >= 0 && c <= 5 && ((loadU16(g.summary + 4) >> c) & 1u); }

void refreshSlotSummary(int32_t user)
{
    if (!validUser(user)) return;
    // The hero level comes from the highest marked campaign, so setSlotSummaryCampaignBits should
    // run first. The result stays in the working summary until storeGlobalInfo copies it to the
    // slot list.
    const int32_t latest = highestBit(loadU16(g.summary + 4));
    uint32_t total = 0;
    for (int32_t c = 0; c < NUM_BLOCKS; ++c) total += loadU32(fileBlock(c) + PLAY_TIME);
    storeU32(g.summary, total);
    mergeBlockProgress(g.global[user]);
    storeU16(g.summary + 6, fileBlock(latest)[HERO + 3]);
}

// Clears play time and campaign bits; the hero level in the last two bytes is left alone.
void clearSummary() { std::memset(g.summary, 0, 6); }
uint32_t summaryPlayTime() { return loadU32(g.summary); }
uint32_t summaryCampaignBits() { return loadU16(g.summary + 4); }
uint32_t summaryHeroLevel() { return loadU16(g.summary + 6); }

int32_t getGlobalInfoValue(int32_t user, int32_t faction)
{
    if (!validUser(user) || !validFaction(faction)) return 0;
    // Returns the bits of artifacts 0 to 15; higher ones are masked off.
    return static_cast<int32_t>(loadU32(g.global[user] + GI_ARTIFACTS + 4 * faction) & 0xFFFF);
}

void setArtifactFound(int32_t faction, int32_t artifact)
{
    if (!validFaction(faction) || artifact < 0 || artifact > 31) return;
    uint8_t* word = g.global[0] + GI_ARTIFACTS + 4 * faction;
    // Changes record 0 in memory; the file follows when the record is next stored. The unsigned 1
    // keeps the shift valid for bit 31.
    storeU32(word, loadU32(word) | (1u << artifact));
}

void setCampaignFinished(int32_t faction)
{
    if (validFaction(faction)) storeU32(g.global[0] + GI_FINISHED, loadU32(g.global[0] + GI_FINISHED) | (1u << faction));
}
bool isCampaignFinished(int32_t user, int32_t faction)
{
    return validUser(user) && validFaction(faction) && ((loadU32(g.global[user] + GI_FINISHED) >> faction) & 1u);
}
uint32_t getFinishedCampaigns() { return loadU32(g.global[0] + GI_FINISHED); }
void setGlobalInfoBit(int32_t faction)
{
    if (validFaction(faction)) storeU32(g.global[0] + GI_SPECIAL, loadU32(g.global[0] + GI_SPECIAL) | (1u << faction));
}
bool isGlobalInfoBit(int32_t user, int32_t faction)
{
    return validUser(user) && validFaction(faction) && ((loadU32(g.global[user] + GI_SPECIAL) >> faction) & 1u);
}

namespace {
// Reads the slot list of record 0, not the working summary, so changes to the current slot show up
// here after storeGlobalInfo(0).
const uint8_t* slotSummary(int32_t slot)
{
    return (slot >= 0 && slot < NUM_SLOTS) ? g.global[0] + GI_SUMMARIES + 8 * slot : nullptr;
}
}  // namespace

uint32_t getSlotPlayTime(int32_t slot)
{
    const uint8_t* s = slotSummary(slot);
    return s ? loadU32(s) : 0;
}
int32_t getSlotHeroLevel(int32_t slot)
{
    const uint8_t* s = slotSummary(slot);
    return s ? loadU16(s + 6) : 0;
}
int32_t getSlotLastCampaign(int32_t slot)
{
    const uint8_t* s = slotSummary(slot);
    return s ? highestBit(loadU16(s + 4)) : 0;
}
bool isGlobalInfoEmpty()
{
    for (int32_t s = 0; s < NUM_SLOTS; ++s)
        if (getSlotPlayTime(s) != 0) return false;
    return true;
}
bool isSlotFree(int32_t slot)
{
    if (slot < 0 || slot >= NUM_SLOTS) return false;
    // A file whose entry has no play time counts as free, which is why recoverSlotSummaries writes
    // at least 1. An index out of range is not free.
    return !Backup::saveSlotExists(0, slot) || getSlotPlayTime(slot) == 0;
}
bool anySlotExists(int32_t user)
{
    for (int32_t s = 3; s >= 0; --s)
        if (Backup::saveSlotExists(user, s)) return true;
    return false;
}
bool globalInfoExists(int32_t user) { return Backup::gameFileExists(user); }

bool clearSlotSummary(int32_t slot, bool clearEntry)
{
    if (slot < 0 || slot >= NUM_SLOTS) return false;
    if (clearEntry) std::memset(g.global[0] + GI_SUMMARIES + 8 * slot, 0, 8);
    // The working copy goes too; otherwise the next storeGlobalInfo would put the old summary back
    // into the list.
    if (slot == g.currentSlot) std::memset(g.summary, 0, sizeof g.summary);
    return false;
}

int32_t countFinishedQuests(const uint8_t* states)
{
    int32_t n = 0;
    // A state of 255 means finished, and each match adds 1. Null states give 0.
    for (int32_t i = 0; states && i < NUM_QUESTS; ++i) n += states[i] == 255;
    return n;
}

int32_t mainQuestCount(int32_t c) { return (c >= 1 && c <= 4) ? 5 : 0; }

int32_t countFinishedMainQuests(int32_t c, const uint8_t* states)
{
    if (c < 1 || c > 4 || !states) return 0;
    // Table row for campaigns 1 to 4; each row is 21 values wide. For campaign 1 the first
    // position read is 2 * 21 + 33 = 75.
    static const int32_t rows[4] = {2, 0, 3, 1};
    int32_t n = 0;
    for (int32_t position : {33, 36, 39, 42, 45}) {
        const int32_t quest = saveHooks().mainQuestTableValue(rows[c - 1] * 21 + position);
        // The table counts quests from 1 and the states from 0, hence the minus one. Numbers
        // outside 1 to 20 are skipped.
        if (quest >= 1 && quest <= NUM_QUESTS && states[quest - 1] == 255) ++n;
    }
    return n;
}

// These numbers must agree with the lengths of the position lists in countFinishedBonusQuests.
int32_t bonusQuestCount(int32_t c)
{
    if (c == 1 || c == 2) return 4;
    if (c == 3 || c == 4) return 2;
    return 0;
}

int32_t countFinishedBonusQuests(int32_t c, const uint8_t* states)
{
    // Positions in the quest states, counted from 0, unlike the quest numbers of the main quest
    // table.
    static const int32_t c1[] = {1, 2, 4, 5}, c2[] = {0, 1, 7, 14}, c3[] = {14, 15}, c4[] = {7, 8};
    const int32_t* positions = nullptr;
    int32_t count = 0;
    switch (c) {
    case 1: positions = c1; count = 4; break;
    case 2: positions = c2; count = 4; break;
    case 3: positions = c3; count = 2; break;
    case 4: positions = c4; count = 2; break;
    default: return 0;
    }
    int32_t n = 0;
    for (int32_t i = 0; states && i < count; ++i) n += states[positions[i]] == 255;
    return n;
}

int32_t countBlockFinishedQuests(int32_t c)
{
    const uint8_t* b = block(c);
    return b ? countFinishedQuests(b + QUESTS) : 0;
}
// The campaign also selects the table row, so the scratch block gives 0 here, while
// countBlockFinishedQuests does count its quests.
int32_t blockFinishedMainQuests(int32_t c)
{
    const uint8_t* b = block(c);
    return b ? countFinishedMainQuests(c, b + QUESTS) : 0;
}
int32_t blockFinishedBonusQuests(int32_t c)
{
    const uint8_t* b = block(c);
    return b ? countFinishedBonusQuests(c, b + QUESTS) : 0;
}

// Both must be idle. While this is true, validateSaveData and validateGlobalInfo return false
// without raising an error.
bool isBusy() { return Backup::isActive() || saveHooks().saveService().isBusy(); }
bool hasSaveError() { return Backup::getSaveError() != 0; }
int32_t getError() { return Backup::getSaveError(); }
void acknowledgeSaveError() { Backup::acknowledgeError(); }
void setQuickComplete(bool flag) { Backup::setQuickComplete(flag); }
bool isPromptClosed() { return Backup::getPromptState() == Backup::PROMPT_CLOSED; }
uint32_t damagedSlotFiles() { return g.damagedSlots; }

void reportDamagedSave()
{
    Backup::setSaveError(8);
    // A failed read has already put its message up; one message is enough.
    if (Backup::getPromptState() == Backup::PROMPT_NONE || Backup::getPromptState() == Backup::PROMPT_CLOSED) {
        saveHooks().showCriticalMessage(653, 547, Backup::onPromptClosed);
        // Keeps a repeated call from showing the message again while this one is up; the error is
        // set each time regardless.
        Backup::setPromptState(Backup::PROMPT_REQUESTED);
    }
}
bool isSaveServiceReady() { return Backup::isServiceReady(); }

}  // namespace SaveData
