// Whether the roads, together, reach every screen and every tutorial of the game. It runs no road:
// it reads the logs the road tests left (build/road/<road>/*.log) and the compiled sample data.
//
//   tw_road_reachability <road folder> <system data folder> <not-reached list> <road>...
//
// The program names each state it made once at start-up ("state registered: <name>") and each
// state it enters ("state entered: <name>"), and each tutorial as it shows it ("tutorial shown:
// battle <n>" or "map <type>"). Every registered state and every tutorial must be entered or shown
// by some road; the check names each one that none reaches, and for a battle tutorial the enemy
// profiles of the sample data whose battles carry it.
//
// The not-reached list names, one a line ("state <name>", "battle <n>", "map <type>", then why), what
// no road can reach yet. Those are reported but do not fail the check; one that a road does reach
// fails it until its line goes, so the list only shrinks.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t LAYOUT_SIZE = 260;
constexpr size_t PROFILE_SIZE = 24;
constexpr int32_t LAYOUT_COUNT = 130;

// The boot's stand-in, up until the boot states exist: no screen of the game.
const char* const kNotAScreen[] = {"PLACEHOLDER STATE"};

// The battle tutorials (8 is the battle-hint pages, shown on the map) and the map tutorials by
// their type: the map event that starts them, or 5 and 6 for those of the battle events 4 and 7
// (type 12 starts one that shows no page).
const int32_t kBattleTutorials[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 16};
const int32_t kMapTutorials[] = {2, 3, 5, 6, 9, 11, 13, 14, 17, 18};

std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Enemy profiles whose two boards carry a tutorial script, by tutorial number: both layouts in
// range, both scripts open with 100, the number in the first byte of the computer's board.
std::map<int32_t, std::vector<int32_t>> tutorialProfiles(const fs::path& system, std::string& error)
{
    std::map<int32_t, std::vector<int32_t>> out;
    const std::vector<uint8_t> board = readBytes(system / "board.dat");
    const std::vector<uint8_t> profiles = readBytes(system / "enemyProfiles.dat");
    if (board.size() != LAYOUT_COUNT * LAYOUT_SIZE || profiles.empty() || profiles.size() % PROFILE_SIZE) {
        error = "the compiled board.dat or enemyProfiles.dat in " + system.string() + " is missing or damaged";
        return out;
    }
    for (size_t n = 0; n < profiles.size() / PROFILE_SIZE; ++n) {
        const int32_t a = static_cast<int8_t>(profiles[n * PROFILE_SIZE + 14]);
        const int32_t b = static_cast<int8_t>(profiles[n * PROFILE_SIZE + 15]);
        if (a < 0 || b < 0 || a >= LAYOUT_COUNT || b >= LAYOUT_COUNT) continue;
        const uint8_t* side0 = board.data() + a * LAYOUT_SIZE;
        const uint8_t* side1 = board.data() + b * LAYOUT_SIZE;
        if (side0[12] == 100 && side1[12] == 100) out[side0[0]].push_back(static_cast<int32_t>(n));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::cerr << "usage: tw_road_reachability <road folder> <system data folder> <not-reached list> <road>...\n";
        return 2;
    }
    const fs::path roads = argv[1];
    const fs::path system = argv[2];

    // What no road reaches yet, and why.
    std::map<std::string, std::string> notReached;
    {
        std::ifstream in(argv[3]);
        if (!in) {
            std::cerr << "cannot read the not-reached list " << argv[3] << "\n";
            return 2;
        }
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            const size_t kind = line.find(' ');
            if (kind == std::string::npos) continue;
            std::string key;
            size_t why;
            if (line.compare(0, kind, "state") == 0) {
                // a state's name may hold spaces: it runs to the first " -- "
                why = line.find(" -- ", kind + 1);
                key = "state " + line.substr(kind + 1, why == std::string::npos ? std::string::npos : why - kind - 1);
            } else {
                why = line.find(" -- ", kind + 1);
                key = line.substr(0, why);
            }
            notReached[key] = why == std::string::npos ? std::string() : line.substr(why + 4);
        }
    }
    int32_t listed = 0;
    // Whether a missing item is excused by the list (it is reported either way).
    auto excused = [&notReached, &listed](const std::string& key) {
        const auto it = notReached.find(key);
        if (it == notReached.end()) return false;
        std::cout << "  (listed as not reached yet: " << it->second << ")\n";
        ++listed;
        return true;
    };

    std::set<std::string> registered, entered, shown;
    bool logsMissing = false;
    for (int i = 4; i < argc; ++i) {
        const fs::path folder = roads / argv[i];
        std::vector<fs::path> logs;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().extension() == ".log" && entry.path().filename() != "hub.log" &&
                entry.path().string().find(".sound.") == std::string::npos)
                logs.push_back(entry.path());
        if (logs.empty()) {
            std::cerr << "road " << argv[i] << " left no log in " << folder
                      << ": run the roads first (ctest -R '^road\\.')\n";
            logsMissing = true;
            continue;
        }
        for (const fs::path& log : logs) {
            std::ifstream in(log);
            for (std::string line; std::getline(in, line);) {
                auto after = [&line](const char* prefix, std::string& rest) {
                    const size_t at = line.find(prefix);
                    if (at == std::string::npos) return false;
                    rest = line.substr(at + std::string(prefix).size());
                    return true;
                };
                std::string rest;
                if (after("state registered: ", rest)) registered.insert(rest);
                else if (after("state entered: ", rest)) entered.insert(rest);
                else if (after("tutorial shown: ", rest)) shown.insert(rest);
            }
        }
    }
    if (logsMissing) return 1;
    if (registered.empty()) {
        std::cerr << "no road log names the program's states (\"state registered: <name>\")\n";
        return 1;
    }

    int32_t missing = 0;
    for (const std::string& state : registered) {
        bool screen = true;
        for (const char* name : kNotAScreen) screen = screen && state != name;
        if (screen && !entered.count(state)) {
            std::cout << "no road enters the state \"" << state << "\"\n";
            if (!excused("state " + state)) ++missing;
        }
    }

    std::string error;
    const std::map<int32_t, std::vector<int32_t>> carriers = tutorialProfiles(system, error);
    if (!error.empty()) {
        std::cerr << error << "\n";
        return 1;
    }
    for (int32_t number : kBattleTutorials) {
        if (shown.count("battle " + std::to_string(number))) continue;
        std::cout << "no road shows battle tutorial " << number;
        if (number == 8) {
            std::cout << " (the battle-hint pages, offered on the map)";
        } else if (auto it = carriers.find(number); it == carriers.end()) {
            std::cout << " (no enemy profile of the sample data carries it)";
        } else {
            std::cout << " (enemy profile";
            for (int32_t profile : it->second) std::cout << " " << profile;
            std::cout << ")";
        }
        std::cout << "\n";
        if (!excused("battle " + std::to_string(number))) ++missing;
    }
    for (int32_t type : kMapTutorials) {
        if (shown.count("map " + std::to_string(type))) continue;
        std::cout << "no road shows map tutorial " << type << "\n";
        if (!excused("map " + std::to_string(type))) ++missing;
    }
    // A listed item a road now reaches: its line must go.
    for (const auto& [key, why] : notReached) {
        const bool reached = key.rfind("state ", 0) == 0 ? entered.count(key.substr(6)) > 0 : shown.count(key) > 0;
        if (reached) {
            std::cout << "a road now reaches \"" << key << "\": take it off the not-reached list\n";
            ++missing;
        }
    }
    if (missing) {
        std::cout << missing << " states and tutorials are reached by no road\n";
        return 1;
    }
    if (listed) {
        std::cout << "the roads reach every state and tutorial but the " << listed << " listed as not reached yet\n";
        return 0;
    }
    std::cout << "the roads reach all " << registered.size() << " states and "
              << std::size(kBattleTutorials) + std::size(kMapTutorials) << " tutorials\n";
    return 0;
}
