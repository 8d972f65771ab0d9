/*
 * Finds the localized subtitle for a video frame. loadSubtitles() fills two shared tables from one
 * file, selectVideo() picks the entry that matches the video's file name, and textAt() turns a
 * frame number into a line and fetches its text. Subtitle objects keep pointers into the shared
 * tables, so after a load or unload the video has to be selected again before textAt() is used.
 */
#include "Subtitle.h"

#include <cstring>
#include <vector>

#include "foundation/IEngine.h"
#include "engine/core/PMemory.h"
#include "foundation/Locale/ILocale.h"

namespace {

// The table is copied out of the file block: the file's fields need not be aligned and its counts
// are checked against its length before anything is read.
std::vector<SubtitleVideoEntry> g_entries;
std::vector<SubtitleRange> g_ranges;
bool g_loaded = false;

// Little-endian, read byte by byte: 2C 01 00 00 gives 300.
int32_t readInt(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Layout: video count, 16 bytes per video, range count, 8 bytes per range; 2 videos and 3 ranges
// need 4 + 32 + 4 + 24 = 64 bytes. Negative counts are read as 0. On false the tables may be
// partly filled, so the caller has to clear them.
bool parse(const uint8_t* data, uint32_t length)
{
    if (length < 4) return false;
    const int32_t videos = readInt(data);
    const uint64_t videoCount = videos > 0 ? static_cast<uint64_t>(videos) : 0;
    uint64_t offset = 4;
    // The last 4 bytes are the range count read after the entries.
    if (offset + videoCount * 16 + 4 > length) return false;
    for (uint64_t i = 0; i < videoCount; ++i, offset += 16) {
        SubtitleVideoEntry entry;
        std::memcpy(entry.key, data + offset, 4);
        entry.firstStringId = readInt(data + offset + 4);
        entry.lineCount = readInt(data + offset + 8);
        entry.firstRangeIndex = readInt(data + offset + 12);
        g_entries.push_back(entry);
    }
    const int32_t ranges = readInt(data + offset);
    offset += 4;
    const uint64_t rangeCount = ranges > 0 ? static_cast<uint64_t>(ranges) : 0;
    if (offset + rangeCount * 8 > length) return false;
    for (uint64_t i = 0; i < rangeCount; ++i, offset += 8)
        g_ranges.push_back({readInt(data + offset), readInt(data + offset + 4)});
    return true;
}

// A line whose range lies outside the table has no range: such a video shows nothing.
const SubtitleRange* rangeOf(const SubtitleVideoEntry& entry, int32_t line)
{
    const int64_t index = static_cast<int64_t>(entry.firstRangeIndex) + line;
    if (index < 0 || index >= static_cast<int64_t>(g_ranges.size())) return nullptr;
    return &g_ranges[static_cast<size_t>(index)];
}

}  // namespace

void unloadSubtitles()
{
    g_entries.clear();
    g_ranges.clear();
    g_loaded = false;
}

void loadSubtitles()
{
    unloadSubtitles();
    uint32_t length = 0;
    void* block = IEngine::loadFile("res/system/subtitles.dat", &length, nullptr, 0, false);
    if (!block) return;
    // The reported length counts the zero byte the loader appends.
    const uint32_t size = length > 0 ? length - 1 : 0;
    g_loaded = parse(static_cast<const uint8_t*>(block), size);
    if (!g_loaded) unloadSubtitles();
    ZEMA::alignedFree(block);
}

void Subtitle::reset()
{
    currentId = -1;
    range = nullptr;
    entry = nullptr;
    text.clear();
}

bool Subtitle::selectVideo(const char* videoPath)
{
    reset();
    if (!videoPath || !g_loaded) return false;
    const char* name = videoPath;
    for (const char* p = videoPath; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    for (const SubtitleVideoEntry& candidate : g_entries) {
        bool same = true;
        for (int i = 0; i < 4; ++i) {
            if (candidate.key[i] != name[i]) {
                same = false;
                break;
            }
            if (name[i] == '\0') break;
        }
        if (same) {
            entry = &candidate;
            textAt(0);
            return true;
        }
    }
    return false;
}

// Neighbouring lines change over halfway through their gap: with ranges 10 to 50 and 70 to 100 the
// first line holds up to frame 59 and the second starts at 60. The last line stays selected after
// its end, so the caller uses `range` to fade it. One line without a valid range can blank the
// result.
const std::u16string& Subtitle::textAt(int32_t frame)
{
    const SubtitleVideoEntry* selected = entry;
    auto clear = [this, selected]() -> const std::u16string& {
        currentId = -1;
        range = nullptr;
        text.clear();
        entry = selected;
        return text;
    };
    if (!selected || selected->lineCount <= 0 || frame < 0) return clear();
    const int32_t count = selected->lineCount;
    const SubtitleRange* last = rangeOf(*selected, count - 1);
    int32_t found = -1;
    for (int32_t k = 0; k < count; ++k) {
        const SubtitleRange* line = rangeOf(*selected, k);
        if (!line || !last) return clear();
        int32_t halfGap = 0;
        if (k + 1 < count) {
            const SubtitleRange* next = rangeOf(*selected, k + 1);
            if (!next) return clear();
            halfGap = static_cast<int32_t>((static_cast<int64_t>(next->start) - line->end) / 2);
        }
        if (static_cast<int64_t>(frame) < static_cast<int64_t>(line->end) + halfGap) {
            found = k;
            break;
        }
        if (frame > last->start) {
            found = count - 1;
            break;
        }
    }
    if (found < 0) return clear();
    const int32_t id = static_cast<int32_t>(static_cast<uint32_t>(selected->firstStringId) + static_cast<uint32_t>(found));
    // The same line as last time keeps its stored text and skips the locale lookup.
    if (id == currentId) return text;
    currentId = id;
    range = rangeOf(*selected, found);
    text = Locale::getString(1, id);
    return text;
}
