// tw_boot_data: the boot data of the sample tree (its loading-screen pictures come from the art
// converter, tools/art_convert).
//   tw_boot_data subtitles <table.txt> <out>   the subtitle table, little-endian
//   tw_boot_data video <out>                   a short flat-colour intro clip FFmpeg can read
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_clips.h"

namespace {

// A failed open puts the stream in a failed state and the write then does nothing, so the one
// check at the end covers both.
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Appends the four bytes lowest first. The cast to unsigned comes before the shift so that
// negative values give their two's complement bytes: -2 goes out as FE FF FF FF.
void put(std::vector<uint8_t>& out, int32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

// Parses the whole source before anything is written, so a malformed line or an unknown first word
// returns false with the target untouched. The two kinds of line may be mixed: each goes to its
// own buffer and keeps its source order there.
bool writeSubtitles(const std::string& source, const std::string& target)
{
    std::ifstream in(source);
    if (!in) return false;
    std::vector<uint8_t> videos, ranges;
    int32_t videoCount = 0, rangeCount = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        // The order of the tests matters: kind[0] is looked at only once a word was read, and a
        // blank line gives none.
        if (!(words >> kind) || kind[0] == '#') continue;
        if (kind == "video") {
            std::string key;
            int32_t first = 0, count = 0, range = 0;
            if (!(words >> key >> first >> count >> range)) return false;
            // The key takes exactly four bytes, padded with zeros or cut: "ab" is stored as 61 62
            // 00 00, and "intro" as "intr".
            for (size_t i = 0; i < 4; ++i) videos.push_back(i < key.size() ? static_cast<uint8_t>(key[i]) : 0);
            put(videos, first);
            put(videos, count);
            put(videos, range);
            ++videoCount;
        } else if (kind == "range") {
            int32_t start = 0, end = 0;
            if (!(words >> start >> end)) return false;
            put(ranges, start);
            put(ranges, end);
            ++rangeCount;
        } else {
            return false;
        }
    }
    std::vector<uint8_t> out;
    // Each count goes in front of its records, which is why the records were buffered. Two videos
    // of 16 bytes and three ranges of 8 give 4 + 32 + 4 + 24 = 64 bytes.
    put(out, videoCount);
    out.insert(out.end(), videos.begin(), videos.end());
    put(out, rangeCount);
    out.insert(out.end(), ranges.begin(), ranges.end());
    return writeBytes(target, out);
}

bool writeVideo(const std::string& target)
{
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    const ClipSpec spec{"intro", ".nut", "ffv1", AV_PIX_FMT_YUV420P, 320, 180, 50, 25, 1, false, 0};
    // The container is chosen by the file name, so the clip is written as ".nut" and renamed.
    const std::string written = target + ".nut";
    std::string error;
    if (!writeClip(written, spec, error)) {
        std::fprintf(stderr, "tw_boot_data: %s\n", error.c_str());
        return false;
    }
    // With an error code the rename reports failure here instead of throwing.
    std::error_code failure;
    std::filesystem::rename(written, target, failure);
    return !failure;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    bool ok = false;
    if (mode == "subtitles" && argc == 4) ok = writeSubtitles(argv[2], argv[3]);
    else if (mode == "video" && argc == 3) ok = writeVideo(argv[2]);
    else std::fprintf(stderr, "usage: tw_boot_data subtitles <in> <out> | video <out>\n");
    return ok ? 0 : 1;
}
