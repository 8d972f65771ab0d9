// tw_art_convert <table> <art set root> <art set version> <cache folder> <data folder> [--listed=<folder>]
//                [--require=<list>] [<prefix>=<folder>]...
// Writes every picture of the table as DDS below the data folder, or below the folder given for the
// first prefix its path starts with ("res/loading_screens/=<build>/generated/loading_screens"); a
// sheet's frame and animation files go beside its picture, and again below the --listed folder
// (emptied first), from where the data manifest lists them.
// Converted pictures are kept in <cache folder>/<key>/, the key made of the table's text (with the
// zone sources its map areas are painted from), the art set's version and this tool's own format number, so that a build whose table and art set did not
// change copies them instead of converting again.
// --require names the list of every picture the data tree must hold (a path or "row:<n>" a line, "#"
// starts a comment): before anything is converted, each one the table does not map is named and the
// tool fails, so that no picture of the tree is left to anything but the table.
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
constexpr const char* kFormat = "art-convert-4";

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

// The game's path of a picture: "row:<n>" through the sprite path table.
bool pathOf(const std::string& picture, std::string& path)
{
    if (picture.rfind("row:", 0) != 0) {
        path = picture;
        return true;
    }
    char* end = nullptr;
    const long row = std::strtol(picture.c_str() + 4, &end, 10);
    if (!end || *end || row < 0 || row >= SPRITE_PATH_TABLE_SIZE) return false;
    const char* p = spritePathOfRow(int32_t(row));
    if (!p || !*p) return false;
    path = p;
    return true;
}

// One picture of the data tree: a picture of its own or a sheet, with the files beside a sheet.
struct Job {
    const artconvert::Entry* entry = nullptr;
    const artconvert::Sheet* sheet = nullptr;
    std::string path;
    int line = 0;
    std::string coordPath() const { return fs::path(path).parent_path().append("sprite.coord").generic_string(); }
    std::string animPath() const { return fs::path(path).parent_path().append("sprite.anim").generic_string(); }
};

bool convertOne(const Job& job, const std::string& root, const fs::path& folder, std::string& error)
{
    artconvert::Picture picture;
    const fs::path out = folder / job.path;
    std::error_code ignored;
    fs::create_directories(out.parent_path(), ignored);
    if (job.sheet) {
        int32_t lower = 0;
        if (!artconvert::renderSheet(*job.sheet, root, picture, &error, &lower)) return false;
        if (!spriteanim::writeFile((folder / job.coordPath()).string(),
                                   spriteanim::encodeCoord(artconvert::sheetCoord(*job.sheet, lower))) ||
            !spriteanim::writeFile((folder / job.animPath()).string(),
                                   spriteanim::encodeAnim(artconvert::sheetAnimations(*job.sheet))))
            return false;
    } else if (!artconvert::render(*job.entry, root, picture, &error)) {
        return false;
    }
    return ddswriter::write(out.string(), picture.width, picture.height, picture.rgba);
}

bool convertAll(const std::vector<Job>& jobs, const std::string& root, const fs::path& folder)
{
    // The pictures are independent: a few threads share the list.
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    std::mutex report;
    auto work = [&] {
        for (size_t i = next++; i < jobs.size() && ok; i = next++) {
            std::string error;
            if (!convertOne(jobs[i], root, folder, error)) {
                std::lock_guard<std::mutex> lock(report);
                std::fprintf(stderr, "art table line %d (%s): %s\n", jobs[i].line, jobs[i].path.c_str(),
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

bool copyOne(const fs::path& from, const fs::path& to)
{
    std::error_code failed;
    fs::create_directories(to.parent_path(), failed);
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, failed);
    if (failed)
        std::fprintf(stderr, "cannot copy %s to %s: %s\n", from.c_str(), to.c_str(), failed.message().c_str());
    return !failed;
}

// The pictures of the list the jobs do not write, each reported with its line; false when any is
// missing or a line names no picture.
bool requireAll(const std::string& listPath, const std::vector<Job>& jobs)
{
    std::ifstream in(listPath);
    if (!in) {
        std::fprintf(stderr, "cannot read the picture list %s\n", listPath.c_str());
        return false;
    }
    std::vector<std::string> mapped;
    for (const Job& job : jobs) mapped.push_back(job.path);
    std::sort(mapped.begin(), mapped.end());
    bool ok = true;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string picture, path;
        if (!(words >> picture)) continue;
        if (!pathOf(picture, path)) {
            std::fprintf(stderr, "%s:%d: %s names no sprite\n", listPath.c_str(), number, picture.c_str());
            ok = false;
        } else if (!std::binary_search(mapped.begin(), mapped.end(), path)) {
            std::fprintf(stderr, "%s:%d: the art table maps no picture for %s\n", listPath.c_str(), number,
                         path.c_str());
            ok = false;
        }
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: tw_art_convert <table> <art set root> <art set version> <cache folder> "
                             "<data folder> [--listed=<folder>] [--require=<list>] [<prefix>=<folder>]...\n");
        return 2;
    }
    const std::string tableText = readText(argv[1]), root = argv[2], version = argv[3];
    const fs::path cache = argv[4], data = argv[5];
    std::vector<std::pair<std::string, fs::path>> roots;
    fs::path listed;
    std::string required;
    for (int i = 6; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--listed=", 0) == 0) {
            listed = arg.substr(9);
            continue;
        }
        if (arg.rfind("--require=", 0) == 0) {
            required = arg.substr(10);
            continue;
        }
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
    std::vector<artconvert::Sheet> sheets;
    if (!artconvert::collectSheets(entries, sheets, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::vector<Job> jobs;
    for (const artconvert::Entry& e : entries)
        if (e.frame < 0) jobs.push_back({&e, nullptr, e.picture, e.line});
    for (const artconvert::Sheet& sheet : sheets) jobs.push_back({nullptr, &sheet, sheet.picture, sheet.frames[0]->line});
    for (Job& job : jobs)
        if (!pathOf(job.path, job.path)) {
            std::fprintf(stderr, "%s: line %d: %s names no sprite\n", argv[1], job.line, job.path.c_str());
            return 1;
        }
    if (!required.empty() && !requireAll(required, jobs)) return 1;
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
        if (!convertAll(jobs, root, work)) {
            fs::remove_all(work, ignored);
            return 1;
        }
        std::ofstream(work / "complete") << version << "\n";
        fs::rename(work, kept, ignored);
        if (ignored) fs::remove_all(work, ignored);
        converted = true;
    }
    auto placed = [&](const std::string& path) {
        for (const auto& [prefix, folder] : roots)
            if (path.rfind(prefix, 0) == 0) return folder / path.substr(prefix.size());
        return data / path;
    };
    if (!listed.empty()) {
        std::error_code ignored;
        fs::remove_all(listed, ignored);
    }
    for (const Job& job : jobs) {
        if (!copyOne(kept / job.path, placed(job.path))) return 1;
        if (!job.sheet) continue;
        for (const std::string& beside : {job.coordPath(), job.animPath()})
            if (!copyOne(kept / beside, placed(beside)) || (!listed.empty() && !copyOne(kept / beside, listed / beside)))
                return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("art: %zu pictures %s in %.2f s (%s)\n", jobs.size(), converted ? "converted" : "from the cache",
                seconds, kept.c_str());
    return 0;
}
