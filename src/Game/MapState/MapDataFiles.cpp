/*
 * Turns little-endian table files into vectors and answers lookups on them. The path loaders open
 * a stream and hand it to the matching stream reader, so both routes share the same checks. The
 * two table classes empty themselves before reading, which keeps a failed load from leaving the
 * previous table behind. Counts are compared with what the stream holds before memory is sized by
 * them, and the lookups rely on those load-time checks when they index.
 */
#include "MapDataFiles.h"

#include <memory>

#include "src/Util/DataReader.h"
#include "foundation/FileAccess.h"
#include "foundation/HIOStream.h"
#include "foundation/Util.h"

namespace {

std::unique_ptr<HIOStream> openTable(const char* path)
{
    return std::unique_ptr<HIOStream>(openHIOStream(path, byteOrderLittle));
}

bool readTableCount(DataReader& in, int32_t& count, uint32_t itemSize, const char* what)
{
    // The count is rejected before the caller resizes or loops by it: a count of 3 with 4-byte
    // items needs 12 bytes in the stream.
    if (!in.s32(count)) return false;
    if (count < 0 || !in.holds(static_cast<uint64_t>(count), itemSize)) {
        logAssert("!EOS()", __FILE__, what, __LINE__, "End of stream reached when attempting to read.\n");
        return in.fail();
    }
    return true;
}

}  // namespace

// ---- map connections ----

bool MapConnections::load(HIOStream& stream)
{
    m_records.clear();
    DataReader in(stream);
    int32_t count = 0;
    if (!readTableCount(in, count, 4, "MapConnections::load")) return false;
    m_records.resize(static_cast<size_t>(count));
    for (MapConnection& r : m_records) {
        in.u8(r.mapA);
        in.u8(r.nodeA);
        in.u8(r.mapB);
        in.u8(r.nodeB);
    }
    return true;
}

bool MapConnections::loadFile(const char* path)
{
    m_records.clear();
    auto stream = openTable(path);
    return stream && load(*stream);
}

int32_t MapConnections::arrivalNode(int32_t from, int32_t to) const
{
    // Records are tried in file order. With {mapA 3, nodeA 7, mapB 5, nodeB 2}, going from 3 to 5
    // gives 2 and going from 5 to 3 gives 7.
    for (const MapConnection& r : m_records) {
        if (r.mapA == from && r.mapB == to) return r.nodeB;
        if (r.mapB == from && r.mapA == to) return r.nodeA;
    }
    return -1;
}

// ---- resource packs ----

bool MapPacks::isValidEntry(const PackEntry& entry)
{
    // Only the upper bound is tested. entriesFor masks ids to 16 bits, so its ids cannot be
    // negative; another caller must ensure that itself.
    switch (entry.type) {
    case PACK_ACTOR_KIND: return entry.id < ACTOR_KIND_COUNT;
    case PACK_PORTRAIT: return entry.id < PORTRAIT_COUNT;
    case PACK_FONT:
    case PACK_FONT_B: return entry.id < FONT_TABLE_COUNT;
    case PACK_SPRITE:
    case PACK_SPRITE_B: return entry.id < SPRITE_TABLE_COUNT;
    default: return false;
    }
}

bool MapPacks::load(HIOStream& stream)
{
    clear();
    // An empty stream counts as a valid table without maps, not as a failure.
    if (stream.isEnd()) return true;
    DataReader in(stream);
    int32_t maps = 0, entries = 0;
    if (!in.s32(maps) || !in.s32(entries)) return false;
    // A slot (two 16-bit values) and an entry (one 32-bit word) both take 4 bytes, so one sum
    // covers both tables. Widening before adding prevents overflow.
    if (maps < 0 || entries < 0 || !in.holds(static_cast<uint64_t>(maps) + static_cast<uint64_t>(entries), 4)) {
        logAssert("counts fit the file", __FILE__, "MapPacks::load", __LINE__,
                  "Pack counts %d, %d do not fit the file", maps, entries);
        return false;
    }
    m_maps.resize(static_cast<size_t>(maps));
    for (Slot& s : m_maps) {
        in.u16(s.count);
        in.u16(s.first);
        // entriesFor indexes m_entries without a check of its own because of this test: first 10
        // with count 5 needs at least 15 entries.
        if (static_cast<int32_t>(s.first) + s.count > entries) {
            logAssert("pack slot in range", __FILE__, "MapPacks::load", __LINE__,
                      "Pack slot %u + %u beyond %d entries", s.first, s.count, entries);
            clear();
            return false;
        }
    }
    m_entries.resize(static_cast<size_t>(entries));
    for (uint32_t& e : m_entries) in.u32(e);
    return true;
}

bool MapPacks::loadFile(const char* path)
{
    clear();
    auto stream = openTable(path);
    return stream && load(*stream);
}

std::vector<PackEntry> MapPacks::entriesFor(int32_t map) const
{
    std::vector<PackEntry> out;
    if (map < 0 || map >= getMapCount()) return out;
    const Slot& slot = m_maps[static_cast<size_t>(map)];
    for (uint32_t i = 0; i < slot.count; ++i) {
        const uint32_t word = m_entries[slot.first + i];
        // The word 0x00050012 splits into type 5 and id 18.
        const PackEntry entry{static_cast<int32_t>(word >> 16), static_cast<int32_t>(word & 0xFFFF)};
        if (isValidEntry(entry)) out.push_back(entry);
    }
    return out;
}

// ---- campaign portrait lists ----

const char* campaignPortraitListPath(int32_t campaign, int32_t map)
{
    static const char* const paths[] = {
        "res/system/portraits_prologue.dat", "res/system/portraits_thessil.dat", "res/system/portraits_corvale.dat",
        "res/system/portraits_velg.dat",     "res/system/portraits_kazmir.dat",  "res/system/portraits_orrath.dat",
    };
    // Tested before the campaign, so these maps get their list even when the campaign is out of
    // range.
    if (map == 231 || map == 232) return paths[5];
    return campaign >= 0 && campaign < 6 ? paths[campaign] : nullptr;
}

std::vector<int32_t> readPortraitList(HIOStream& stream)
{
    std::vector<int32_t> ids;
    DataReader in(stream);
    int32_t count = 0;
    if (in.atEnd() || !readTableCount(in, count, 4, "readPortraitList")) return ids;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t word = 0;
        in.u32(word);
        // The high half is dropped: 0x00010099 gives 153, which is kept, while a low half of 154
        // is skipped.
        const int32_t id = static_cast<int32_t>(word & 0xFFFF);
        if (id < PORTRAIT_COUNT) ids.push_back(id);
    }
    return ids;
}

std::vector<int32_t> loadPortraitList(const char* path)
{
    if (!path) return {};
    auto stream = openTable(path);
    return stream ? readPortraitList(*stream) : std::vector<int32_t>{};
}
