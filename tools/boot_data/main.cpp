// tw_boot_data: the boot data of the sample tree.
//   tw_boot_data loading <folder>              placeholder loading-screen pictures as DDS
//   tw_boot_data subtitles <table.txt> <out>   the subtitle table, little-endian
//   tw_boot_data video <out>                   a short flat-colour intro clip FFmpeg can read
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DdsWriter.h"
#include "test_clips.h"

namespace {

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A picture whose colour at each point the painter chooses.
template <typename Paint>
bool writePicture(const std::string& path, uint32_t width, uint32_t height, Paint paint)
{
    std::vector<uint8_t> rgba;
    rgba.reserve(static_cast<size_t>(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t px[4] = {0, 0, 0, 255};
            paint(x, y, px);
            rgba.insert(rgba.end(), px, px + 4);
        }
    return writeBytes(path, ddswriter::encode(width, height, rgba));
}

bool writeLoading(const std::string& folder)
{
    // Backgrounds: a vertical gradient in the faction's tint.
    const struct {
        const char* name;
        uint8_t r, g, b;
    } backgrounds[] = {{"background_loading", 40, 60, 110},        {"background_loading_corvale", 110, 40, 40},
                       {"background_loading_kazmir", 70, 40, 110}, {"background_loading_thessil", 40, 100, 60},
                       {"background_loading_velg", 100, 90, 40},   {"background_loading_orrath", 70, 70, 70}};
    bool ok = true;
    for (const auto& b : backgrounds) {
        ok = writePicture(folder + "/" + b.name + ".dds", 480, 270, [&b](uint32_t, uint32_t y, uint8_t* px) {
                 const float k = 0.35f + 0.65f * static_cast<float>(y) / 270.0f;
                 px[0] = static_cast<uint8_t>(b.r * k);
                 px[1] = static_cast<uint8_t>(b.g * k);
                 px[2] = static_cast<uint8_t>(b.b * k);
             }) && ok;
    }
    // The title bar and the localized words: light bars with a dark border.
    auto bar = [](uint32_t w, uint32_t h, uint8_t shade) {
        return [w, h, shade](uint32_t x, uint32_t y, uint8_t* px) {
            const bool edge = x < 2 || y < 2 || x + 2 >= w || y + 2 >= h;
            px[0] = px[1] = px[2] = edge ? 30 : shade;
        };
    };
    ok = writePicture(folder + "/loading.dds", 128, 32, bar(128, 32, 230)) && ok;
    for (const char* language : {"en", "fr", "it", "de", "es", "pl", "cs", "ru"})
        ok = writePicture(folder + "/loading_text_" + std::string(language) + "/texture.dds", 96, 16, bar(96, 16, 200)) &&
             ok;
    // The spinner: a ring with one bright quarter, so that its turn shows.
    ok = writePicture(folder + "/icon.dds", 32, 32, [](uint32_t x, uint32_t y, uint8_t* px) {
             const float dx = static_cast<float>(x) - 15.5f, dy = static_cast<float>(y) - 15.5f;
             const float r = std::sqrt(dx * dx + dy * dy);
             const bool ring = r > 9.0f && r < 15.0f;
             const bool bright = dx > 0.0f && dy < 0.0f;
             px[0] = px[1] = px[2] = bright ? 255 : 150;
             px[3] = ring ? 255 : 0;
         }) && ok;
    return ok;
}

void put(std::vector<uint8_t>& out, int32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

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
        if (!(words >> kind) || kind[0] == '#') continue;
        if (kind == "video") {
            std::string key;
            int32_t first = 0, count = 0, range = 0;
            if (!(words >> key >> first >> count >> range)) return false;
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
    std::error_code failure;
    std::filesystem::rename(written, target, failure);
    return !failure;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    bool ok = false;
    if (mode == "loading" && argc == 3) ok = writeLoading(argv[2]);
    else if (mode == "subtitles" && argc == 4) ok = writeSubtitles(argv[2], argv[3]);
    else if (mode == "video" && argc == 3) ok = writeVideo(argv[2]);
    else std::fprintf(stderr, "usage: tw_boot_data loading <folder> | subtitles <in> <out> | video <out>\n");
    return ok ? 0 : 1;
}
