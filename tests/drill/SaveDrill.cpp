// The save drill: the real program (headless, by scripted playback) is killed at every step of the
// durable writes of a save and started again, and the restart must list and load the slot whenever
// the slot file was whole when the program died.
//
//   tw_save_drill --program <tarnwick> --data <data tree> --script <road script> --pictures <folder>
//                 --work <folder> [--parallel <n>] [--timeout <seconds>] [--size <W>x<H>]
//                 [--points <file>:<step>,...]
//
// The road script (the prologue road's) has two runs split by "Restart()": the first plays into the
// pause menu's save of slot 0, the second starts the game again, opens the load slots and loads the
// first one. For each of the two files of a save, "SAVE0.SAV" and then "GAME.SAV", and each of the
// seven steps of a durable write (platform/steam/README.md), the first run gets
// TARNWICK_KILL_AT_WRITE=<file>:<step> and must die of SIGKILL there. The slot file is whole from
// the rename of "SAVE0.SAV" (its step 6) on; from then on the second run must end well with the
// screenshots "load_slots" and "loaded" matching the road's pictures (the slot listed, the game
// loaded). Before it, no slot file may be there. Every kill point has its own folder
// <work>/<file>-<step> with its own user store; up to --parallel points run at once. The program runs
// in a window of --size (default 1280x720), the size the road's pictures were taken at.
// --points drills only the kill points it lists (the slower sanitised programs take a few around the
// rename).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BmpPicture.h"
#include "PngPicture.h"
#include "RoadScript.h"
#include "steam_api.h"
#include "steam_standin.h"

namespace fs = std::filesystem;

namespace {

struct KillPoint {
    std::string file;
    int step = 0;
    fs::path folder;
    std::string failure;
};

// Starts the program in the point's data folder with the point's store; killAt empty: no kill.
pid_t launch(const std::string& program, const KillPoint& point, const std::string& log, const std::string& killAt)
{
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir((point.folder / "data").c_str()) != 0) _exit(127);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("XDG_DATA_HOME", (point.folder / "xdg").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (point.folder / "runtime").c_str(), 1);
    setenv("TARNWICK_LOCAL_TIME", "2026-01-01 12:00:00", 1);
    setenv("TARNWICK_STEAM_HUB", "off", 1);
    if (killAt.empty()) unsetenv("TARNWICK_KILL_AT_WRITE");
    else setenv("TARNWICK_KILL_AT_WRITE", killAt.c_str(), 1);
    if (!freopen((point.folder / log).c_str(), "w", stdout) || dup2(fileno(stdout), fileno(stderr)) < 0) _exit(127);
    execl(program.c_str(), program.c_str(), "@road.txt", static_cast<char*>(nullptr));
    _exit(127);
}

// The wait status of each program, killing those still running at the deadline (status -1).
std::vector<int> waitAll(const std::vector<pid_t>& pids, int timeoutSeconds)
{
    std::vector<int> status(pids.size(), -1);
    std::vector<bool> running(pids.size(), true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        bool any = false;
        for (size_t i = 0; i < pids.size(); ++i) {
            if (!running[i]) continue;
            int s = 0;
            if (pids[i] <= 0 || waitpid(pids[i], &s, WNOHANG) == pids[i]) {
                status[i] = pids[i] <= 0 ? -1 : s;
                running[i] = false;
            } else {
                any = true;
            }
        }
        if (!any) return status;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (size_t i = 0; i < pids.size(); ++i)
        if (running[i]) {
            kill(pids[i], SIGKILL);
            waitpid(pids[i], nullptr, 0);
        }
    return status;
}

// The store as a second run of the game finds it: a progress file without progress.
bool seedStore(const fs::path& xdg)
{
    SteamStandIn::ClientSettings settings = SteamStandIn::settingsFromEnvironment();
    settings.dataHome = xdg.string();
    settings.hub = SteamStandIn::HubKind::Private;
    SteamStandIn::Client* client = SteamStandIn::createClient(settings);
    SteamStandIn::setCurrentClient(client);
    uint8_t record[132] = {'\0', '\0', '\0', '\0', 'G', 'I', 'F', 'I', 'L', 'E'};
    const uint32_t tagSum = 'G' + 'I' + 'F' + 'I' + 'L' + 'E';
    for (int i = 0; i < 4; ++i) record[i] = static_cast<uint8_t>(tagSum >> (8 * i));
    const bool written = SteamAPI_Init() && SteamRemoteStorage()->FileWrite("GAME.SAV", record, sizeof record);
    SteamAPI_Shutdown();
    SteamStandIn::setCurrentClient(nullptr);
    SteamStandIn::destroyClient(client);
    return written;
}

// The slot file in the point's store, wherever the user's folder is.
fs::path slotFile(const fs::path& xdg)
{
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(xdg, error); it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->path().filename() == "SAVE0.SAV") return it->path();
    return {};
}

std::string compareShot(const KillPoint& point, const fs::path& pictures, const std::string& shot)
{
    std::vector<uint8_t> rgb;
    uint32_t width = 0, height = 0;
    if (!twtest::readBmp((point.folder / "data" / (shot + ".bmp")).string(), &rgb, &width, &height))
        return shot + ".bmp was not taken";
    const std::string why = twtest::compareWithStoredPng((pictures / (shot + ".png")).string(),
                                                         (point.folder / (shot + ".actual.png")).string(), rgb,
                                                         width, height, 24, 3000);
    return why.empty() ? "" : shot + ": " + why;
}

void fail(KillPoint& point, const std::string& why)
{
    if (point.failure.empty()) point.failure = why;
}

std::string describe(int status)
{
    if (status == -1) return "did not end in time";
    if (WIFSIGNALED(status)) return "died of signal " + std::to_string(WTERMSIG(status));
    return "ended with status " + std::to_string(WEXITSTATUS(status));
}

// One batch of kill points, all runs of a phase side by side.
void drill(std::vector<KillPoint*>& batch, std::map<std::string, std::string>& options,
           const std::vector<std::string>& runs)
{
    const std::string program = options["--program"];
    const int timeout = std::atoi(options["--timeout"].c_str());
    std::vector<pid_t> pids;
    for (KillPoint* point : batch) {
        std::error_code error;
        fs::remove_all(point->folder, error);
        fs::create_directories(point->folder / "runtime", error);
        int width = 0, height = 0;
        twtest::parseWindowSize(options["--size"], &width, &height);
        if (!twtest::linkDataTree(options["--data"], point->folder / "data") ||
            !twtest::writeWindowSettings(point->folder / "data", width, height) || !seedStore(point->folder / "xdg")) {
            fail(*point, "cannot set up " + point->folder.string());
            pids.push_back(-1);
            continue;
        }
        std::ofstream(point->folder / "data" / "road.txt", std::ios::binary) << runs[0];
        pids.push_back(launch(program, *point, "save.log", point->file + ":" + std::to_string(point->step)));
    }
    std::vector<int> status = waitAll(pids, timeout);
    pids.clear();
    for (size_t i = 0; i < batch.size(); ++i) {
        KillPoint& point = *batch[i];
        if (!(WIFSIGNALED(status[i]) && WTERMSIG(status[i]) == SIGKILL))
            fail(point, "the saving run " + describe(status[i]) + " instead of being killed at the write step");
        const bool whole = point.file == "GAME.SAV" || point.step >= 6;
        const fs::path slot = slotFile(point.folder / "xdg");
        if (whole && slot.empty()) fail(point, "no slot file after the kill");
        if (!whole && !slot.empty()) fail(point, "a slot file before its write was through");
        std::ofstream(point.folder / "data" / "road.txt", std::ios::binary | std::ios::trunc) << runs[1];
        pids.push_back(point.failure.empty() ? launch(program, point, "restart.log", "") : -1);
    }
    status = waitAll(pids, timeout);
    for (size_t i = 0; i < batch.size(); ++i) {
        KillPoint& point = *batch[i];
        if (pids[i] <= 0) continue;
        if (!WIFEXITED(status[i]) || WEXITSTATUS(status[i]) != 0) fail(point, "the restart " + describe(status[i]));
        if (point.file == "GAME.SAV" || point.step >= 6)
            for (const char* shot : {"load_slots", "loaded"})
                if (std::string why = compareShot(point, options["--pictures"], shot); !why.empty()) fail(point, why);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options{{"--parallel", "2"}, {"--timeout", "600"}, {"--size", "1280x720"}};
    for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
    for (const char* required : {"--program", "--data", "--script", "--pictures", "--work"})
        if (options[required].empty()) {
            std::cerr << "tw_save_drill: " << required << " is missing\n";
            return 2;
        }
    int width = 0, height = 0;
    if (!twtest::parseWindowSize(options["--size"], &width, &height)) {
        std::cerr << "tw_save_drill: --size " << options["--size"] << " is no window size such as 1280x720\n";
        return 2;
    }
    const std::vector<std::string> runs = twtest::splitRuns(twtest::readText(options["--script"]));
    if (runs.size() != 2) {
        std::cerr << options["--script"] << " must hold a saving run and a loading run split by Restart()\n";
        return 2;
    }
    const std::string chosen = options["--points"].empty() ? "" : "," + options["--points"] + ",";
    std::vector<KillPoint> points;
    for (const char* file : {"SAVE0.SAV", "GAME.SAV"})
        for (int step = 1; step <= 7; ++step) {
            const std::string name = std::string(file) + ":" + std::to_string(step);
            if (chosen.empty() || chosen.find("," + name + ",") != std::string::npos)
                points.push_back({file, step, fs::absolute(options["--work"]) / (std::string(file) + "-" + std::to_string(step)), ""});
        }
    if (points.empty()) {
        std::cerr << "tw_save_drill: --points names no kill point (<file>:<step>, steps 1 to 7)\n";
        return 2;
    }
    const size_t parallel = static_cast<size_t>(std::max(1, std::atoi(options["--parallel"].c_str())));
    for (size_t first = 0; first < points.size(); first += parallel) {
        std::vector<KillPoint*> batch;
        for (size_t i = first; i < std::min(points.size(), first + parallel); ++i) batch.push_back(&points[i]);
        drill(batch, options, runs);
    }
    int failures = 0;
    for (const KillPoint& point : points) {
        if (point.failure.empty()) continue;
        std::cerr << point.file << " killed at step " << point.step << ": " << point.failure << " (see "
                  << point.folder << ")\n";
        ++failures;
    }
    if (failures == 0) std::cout << "save drill passed: " << points.size() << " kill points, every whole slot loads\n";
    return failures == 0 ? 0 : 1;
}
