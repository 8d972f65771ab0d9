// tw_art_convert <table> <art set root> <art set version> <cache folder> <data folder> [<prefix>=<folder>]...
// Writes every picture of the table as DDS below the data folder, or below the folder given for the
// first prefix its path starts with ("res/loading_screens/=<build>/generated/loading_screens").
// Converted pictures are kept in <cache folder>/<key>/, the key made of the table's text (with the
// zone sources its map areas are painted from), the art set's version and this tool's own format number, so that a build whose table and art set did not
// change copies them instead of converting again.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ArtConvert.h"
#include "DdsWriter.h"
#include "foundation/Menu/SpritePathTable.h"
#include "foundation/Presentation/Sprite.h"

// The path table's installer fills the presentation layer's sprite table, which this tool, reading
// paths only, does not link.
const char* spriteTable[SPRITE_TABLE_SIZE] = {};

namespace fs = std::filesystem;

namespace {

// Raised whenever the tool writes a picture differently, so that old cached pictures are not reused.
constexpr const char* kFormat = "art-convert-1";

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string keyOf(const std::string& table, const std::string& version)
{
    uint64_t hash = 1469598103934665603ull;
    for (const std::string& part : {table, std::string("\n"), version, std::string("\n"), std::string(kFormat)})
        for (unsigned char c : part) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// The game's path of an entry's picture: "row:<n>" through the sprite path table.
bool pathOf(const artconvert::Entry& e, std::string& path)
{
    if (e.picture.rfind("row:", 0) != 0) {
        path = e.picture;
        return true;
    }
    char* end = nullptr;
    const long row = std::strtol(e.picture.c_str() + 4, &end, 10);
    if (!end || *end || row < 0 || row >= SPRITE_PATH_TABLE_SIZE) return false;
    const char* p = spritePathOfRow(int32_t(row));
    if (!p || !*p) return false;
    path = p;
    return true;
}

bool convertAll(const std::vector<artconvert::Entry>& entries, const std::vector<std::string>& paths,
                const std::string& root, const fs::path& folder)
{
    // The pictures are independent: a few threads share the list.
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    std::mutex report;
    auto work = [&] {
        for (size_t i = next++; i < entries.size() && ok; i = next++) {
            artconvert::Picture picture;
            std::string error;
            const fs::path out = folder / paths[i];
            std::error_code ignored;
            fs::create_directories(out.parent_path(), ignored);
            if (!artconvert::render(entries[i], root, picture, &error) ||
                !ddswriter::write(out.string(), picture.width, picture.height, picture.rgba)) {
                std::lock_guard<std::mutex> lock(report);
                std::fprintf(stderr, "art table line %d (%s): %s\n", entries[i].line, paths[i].c_str(),
                             error.empty() ? "cannot write the picture" : error.c_str());
                ok = false;
            }
        }
    };
    std::vector<std::thread> threads;
    const unsigned count = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < count; ++t) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: tw_art_convert <table> <art set root> <art set version> <cache folder> "
                             "<data folder> [<prefix>=<folder>]...\n");
        return 2;
    }
    const std::string tableText = readText(argv[1]), root = argv[2], version = argv[3];
    const fs::path cache = argv[4], data = argv[5];
    std::vector<std::pair<std::string, fs::path>> roots;
    for (int i = 6; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "not <prefix>=<folder>: %s\n", argv[i]);
            return 2;
        }
        roots.emplace_back(arg.substr(0, eq), fs::path(arg.substr(eq + 1)));
    }
    if (!fs::is_directory(root)) {
        std::fprintf(stderr, "the art set is missing (%s): install the Debian package wesnoth-1.16-data "
                             "(scripts/install-deps.sh)\n", root.c_str());
        return 1;
    }
    std::vector<artconvert::Entry> entries;
    std::string error;
    if (tableText.empty() || !artconvert::parseTable(tableText, entries, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.empty() ? "empty table" : error.c_str());
        return 1;
    }
    // An area's zone source is part of what its picture is made from, and of the cache's key.
    std::string keyText = tableText;
    for (artconvert::Entry& e : entries) {
        const auto zone = e.area.find("area");
        if (zone == e.area.end()) continue;
        e.zoneText = readText((fs::path(argv[1]).parent_path() / zone->second).string());
        if (e.zoneText.empty()) {
            std::fprintf(stderr, "%s: line %d: cannot read the zone %s\n", argv[1], e.line, zone->second.c_str());
            return 1;
        }
        keyText += "\n" + e.zoneText;
    }
    std::vector<std::string> paths(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        if (!pathOf(entries[i], paths[i])) {
            std::fprintf(stderr, "%s: line %d: %s names no sprite\n", argv[1], entries[i].line, entries[i].picture.c_str());
            return 1;
        }

    const auto start = std::chrono::steady_clock::now();
    const fs::path kept = cache / keyOf(keyText, version);
    bool converted = false;
    if (!fs::exists(kept / "complete")) {
        // Converted into a folder of this run's own, then renamed whole: a build beside this one
        // sees either no cached set or a complete one.
        const fs::path work = cache / (kept.filename().string() + ".tmp" + std::to_string(::getpid()));
        std::error_code ignored;
        fs::remove_all(work, ignored);
        fs::create_directories(work, ignored);
        if (!convertAll(entries, paths, root, work)) {
            fs::remove_all(work, ignored);
            return 1;
        }
        std::ofstream(work / "complete") << version << "\n";
        fs::rename(work, kept, ignored);
        if (ignored) fs::remove_all(work, ignored);
        converted = true;
    }
    for (const std::string& path : paths) {
        fs::path target = data / path;
        for (const auto& [prefix, folder] : roots)
            if (path.rfind(prefix, 0) == 0) {
                target = folder / path.substr(prefix.size());
                break;
            }
        std::error_code failed;
        fs::create_directories(target.parent_path(), failed);
        fs::copy_file(kept / path, target, fs::copy_options::overwrite_existing, failed);
        if (failed) {
            std::fprintf(stderr, "cannot copy %s to %s: %s\n", (kept / path).c_str(), target.c_str(),
                         failed.message().c_str());
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("art: %zu pictures %s in %.2f s (%s)\n", paths.size(), converted ? "converted" : "from the cache",
                seconds, kept.c_str());
    return 0;
}
