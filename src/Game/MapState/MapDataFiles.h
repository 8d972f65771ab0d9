// The map's table files: the connections between map areas ("res/system/mapConnect.dat"), the
// resource pack of each map ("res/system/pack.dat") and the portrait list of each campaign
// ("res/system/portraits_<campaign>.dat"). A missing file gives an empty table, and so does a file
// shorter than its counts or with an entry outside its table (reported).
#pragma once

#include <cstdint>
#include <vector>

class HIOStream;

constexpr int32_t MAP_INDEX_COUNT = 249;     // map indices 0..248
constexpr int32_t ACTOR_KIND_COUNT = 218;
constexpr int32_t PORTRAIT_COUNT = 154;
constexpr int32_t FONT_TABLE_COUNT = 51;
constexpr int32_t SPRITE_TABLE_COUNT = 960;

// One connection: node A of map A leads to node B of map B and back (packed as 4 bytes in order).
struct MapConnection {
    uint8_t mapA, nodeA, mapB, nodeB;
};

class MapConnections {
public:
    bool load(HIOStream& stream);
    bool loadFile(const char* path = "res/system/mapConnect.dat");
    // The node on map `to` of the first record joining the two maps in either orientation, -1 when none.
    int32_t arrivalNode(int32_t from, int32_t to) const;
    const std::vector<MapConnection>& records() const { return m_records; }
    void clear() { m_records.clear(); }

private:
    std::vector<MapConnection> m_records;
};

enum PackEntryType : int32_t {
    PACK_ACTOR_KIND = 0,
    PACK_PORTRAIT = 1,
    PACK_FONT = 2,
    PACK_FONT_B = 4,
    PACK_SPRITE = 5,
    PACK_SPRITE_B = 7,
};

struct PackEntry {
    int32_t type;   // high 16 bits of the stored word
    int32_t id;     // low 16 bits
};

class MapPacks {
public:
    bool load(HIOStream& stream);
    bool loadFile(const char* path = "res/system/pack.dat");
    int32_t getMapCount() const { return static_cast<int32_t>(m_maps.size()); }
    // The map's entries of the types the map uses whose id lies in the range of their type; none
    // for a map outside the table.
    std::vector<PackEntry> entriesFor(int32_t map) const;
    void clear() { m_maps.clear(); m_entries.clear(); }

    // Whether an id lies in the range of its entry type.
    static bool isValidEntry(const PackEntry& entry);

private:
    struct Slot {
        uint16_t count;
        uint16_t first;
    };
    std::vector<Slot> m_maps;
    std::vector<uint32_t> m_entries;
};

// The portrait list file of campaign 0..5, null outside; maps 231 and 232 use the last campaign's.
const char* campaignPortraitListPath(int32_t campaign, int32_t map);
// The portrait ids 0..153 of a portrait list (others skipped); empty for a missing file.
std::vector<int32_t> readPortraitList(HIOStream& stream);
std::vector<int32_t> loadPortraitList(const char* path);
