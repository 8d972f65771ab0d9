// Runs one road through the game: the built program, headless, in a private copy of the sample
// data tree, driven by a playback script; then checks that it ended with status 0 and that every
// screenshot the script took matches its stored picture, and that no run missed a string lookup.
//
//   tw_road_driver --program <tarnwick> --data <data tree> --script <file> --pictures <folder>
//                  --work <folder> [--tolerance <channel difference>] [--allowed <values>]
//                  [--timeout <seconds>] [--expect <file>:<text>]... [--peer-script <file>... --hub <hub program>]
//                  [--agree <prefix>]... [--first-run 1] [--threads <n>] [--slowed <ms>] [--memory <MB>]
//                  [--size <W>x<H>] [--store <folder>] [--loading-frames <n>]
//
// With --store the files of that folder are copied into the user-data folder every instance shares
// (<work>/xdg/tarnwick) before the first run: a road that needs the platform to hold something
// already, such as a leaderboard with entries (leaderboards/XP.board). The files of its folder
// "remote" are the user's own instead: each instance's platform store holds them from the start
// (a saved game, SAVE0.SAV), whatever user runs the road.
//
// Every instance runs in a window of --size (default 1280x720): its data folder starts with a
// settings file that asks for it, which the program keeps.
//
// Every run starts as a second run of the game would: the user's platform store holds the progress
// file a first run leaves, so the start press leads straight to the title. With --first-run 1 the
// store is empty, and the start press shows the first run's messages.
//
// With --peer-script the road is played by two instances at once, the second driven by that script
// (its screenshots must have other names than the first's). They meet through the platform
// client's loopback hub, which the driver runs on a free port for the road's length, as the users
// "Host" and "Guest", each in its own data folder (<work>/data and <work>/peer) with one shared
// user-data folder. Each further --peer-script adds an instance: the users "Guest2", "Guest3" in
// <work>/peer2, <work>/peer3 (logs peer2.log, peer3.log). The host numbers its players in the order
// they join, so each further instance starts only once the one before it has joined the session
// (its log says "Online session: joined"): every play seats the same user in the same place. With
// each --agree the instances' logs must all hold the same lines beginning with <prefix>, in the same
// order (at least one): what every program must have seen alike, such as an online battle's checksums
// and its winner.
//
// The script is the program's own playback format (commands such as Animate(0.02), RenderFrame(x.bmp),
// Keypress( ), Quit()). One convenience is expanded here, before the program sees the script: a line
// "<count> x <commands>" stands for the commands written <count> times, with "{n}" in them standing
// for the repetition's number (001, 002 ...). A line "Restart()" ends one run of the program and
// starts the next on the same folders (the settings and saves the first left behind), each run to
// status 0; the screenshots of all the runs are checked together, so their names must differ.
//
// Every "name.bmp" the run writes is compared with "<pictures>/name.png"; a frame that differs, or
// has no stored picture, is written as "<work>/name.actual.png" (copy it into the pictures folder
// once it shows what the road should show). Screenshots named "name~<anything>.bmp" are tries at
// "name.png": the picture passes when one of them matches; when none does, the last is written as "<work>/name.actual.png".
//
// A road is played once: the program's playback runs on the script's clock, so the same script shows
// the same frames however loaded the machine is.
//
// Everything a run writes or listens on is its road's own (folders under <work>, the hub's port), so
// roads may run side by side; --threads n gives each program n drawing threads, so that roads run
// together do not crowd the machine. Without it each program draws with the device's own count, one
// thread per core, as on a player's machine.
//
// With --loading-frames n the programs play as a player's machine does while a state preloads:
// every preload is held back a little (past the moment a loading screen waits for) and runs beside
// up to n loading-screen frames drawn and shown, none of them a frame of the script, so the stored
// pictures hold as they are.
//
// --timeout is the road's one limit, for all its runs (a slowed play has its own). A program still
// playing then is killed, and the driver says where it stood: the line of its script it was
// playing (the playback logs its place every few seconds), its last screenshot and its last
// playback line. Every road says how long it played.
//
// The driver reports the largest resident memory any run of the program reached; with --memory it
// fails the road when that peak passes the bound.
//
// With --slowed <ms> the road is then played once more in "<work>.slowed", every preload of the program
// held back by <ms> milliseconds, and each screenshot of that play must equal the first play's bit
// for bit (besides passing on its own).
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BmpPicture.h"
#include "PngPicture.h"
#include "RoadScript.h"
#include "steam_api.h"

namespace fs = std::filesystem;
using twtest::expandScript;
using twtest::linkDataTree;
using twtest::readText;
using twtest::splitRuns;

namespace {

// A port on 127.0.0.1 that nothing listens on now, for the hub of a two-instance road (0 when none).
int freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// With --loading-frames every preload is held back by this much, past the moment after which a
// player's machine shows its loading screen, as a busy machine's preloads are.
constexpr int kLoadingFramesPreloadDelayMs = 150;

// What a joining instance prints once it is in the host's session.
constexpr const char* kJoinedLine = "Online session: joined";

struct Instance {
    fs::path folder;    // its data folder, where its screenshots land
    fs::path runtime;   // its runtime folder (the single-instance lock)
    std::string log;
    std::string persona;   // empty: no hub
    int after = -1;        // the instance that must have joined the session before this one starts; -1: none
    bool waiting = false;  // not started yet: the instance before it has not joined
    pid_t pid = -1;
    int status = -1;
    long peakKb = 0;   // the largest resident set of its runs, in KiB
    // Its script, and for each line of the script text its run plays (the part of a restarting
    // road), the line of the script file it came from.
    std::string script;
    std::vector<int> origins;
};

// Settings of the driver's options every run of the program gets (drawing threads, slowed preloads).
std::vector<std::pair<std::string, std::string>> g_runSettings;

// The environment a run of the program gets (in the forked child).
void setRunEnvironment(const Instance& run, const fs::path& work, int hubPort)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    for (const auto& [name, value] : g_runSettings) setenv(name.c_str(), value.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // For the sound checks: the mix goes to <log>.sound.raw (SDL's disk driver), the sound stand-in's
    // record of every sound started to <log>.sound.log.
    if (const char* sound = getenv("TARNWICK_ROAD_SOUND"); sound && *sound) {
        const std::string stem = (work / fs::path(run.log).stem()).string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (stem + ".sound.raw").c_str(), 1);
        setenv("TARNWICK_SOUND_LOG", (stem + ".sound.log").c_str(), 1);
    }
    setenv("XDG_DATA_HOME", (work / "xdg").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", run.runtime.c_str(), 1);   // never another run's lock
    // One local time for every run: the start-up seed, and so every draw, repeats.
    setenv("TARNWICK_LOCAL_TIME", "2026-01-01 12:00:00", 1);
    if (run.persona.empty()) {
        setenv("TARNWICK_STEAM_HUB", "off", 1);
    } else {
        setenv("TARNWICK_STEAM_HUB", "loopback", 1);
        setenv("TARNWICK_STEAM_HUB_PORT", std::to_string(hubPort).c_str(), 1);
        setenv("TARNWICK_STEAM_HUB_REALM", work.c_str(), 1);
        setenv("TARNWICK_STEAM_PERSONA", run.persona.c_str(), 1);
    }
}

void startProgram(const std::string& program, Instance& run, const fs::path& work, int hubPort)
{
    run.pid = fork();
    if (run.pid != 0) return;
    if (chdir(run.folder.c_str()) != 0) _exit(127);
    setRunEnvironment(run, work, hubPort);
    if (!freopen((work / run.log).c_str(), "w", stdout) || dup2(fileno(stdout), fileno(stderr)) < 0) _exit(127);
    execl(program.c_str(), program.c_str(), "@road.txt", static_cast<char*>(nullptr));
    _exit(127);
}

// Writes files into the user's platform store through the platform client the program uses, as the
// instance's user, in a child with the run's environment: the store's folder is the user's own,
// named by an id the platform derives from the login, so only the client knows it.
bool writeUserFiles(const Instance& run, const fs::path& work,
                    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(run.folder.c_str()) != 0) _exit(127);
        setRunEnvironment(run, work, 0);
        setenv("TARNWICK_STEAM_HUB", "off", 1);   // a file write needs no hub
        unsetenv("TARNWICK_STEAM_HUB_PORT");
        bool written = SteamAPI_Init();
        ISteamRemoteStorage* storage = written ? SteamRemoteStorage() : nullptr;
        written = storage != nullptr;
        for (const auto& [name, bytes] : files)
            written = written && storage->FileWrite(name.c_str(), bytes.data(), static_cast<int32>(bytes.size()));
        SteamAPI_Shutdown();
        _exit(written ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The user's platform store as a run before this one left it: the progress file "GAME.SAV" holding
// no progress yet (one 132-byte record: the byte sum of the bytes from 4 on, the tag "GIFILE"), so
// that the start press finds it and shows none of a first run's prompts.
bool seedSecondRun(const Instance& run, const fs::path& work)
{
    std::vector<uint8_t> record(132, 0);
    std::memcpy(record.data() + 4, "GIFILE", 7);
    uint32_t sum = 0;
    for (size_t i = 4; i < record.size(); ++i) sum += record[i];
    for (int i = 0; i < 4; ++i) record[static_cast<size_t>(i)] = static_cast<uint8_t>(sum >> (8 * i));
    return writeUserFiles(run, work, {{"GAME.SAV", record}});
}

// The files of a store's "remote" folder, by name (none when it has no such folder).
std::vector<std::pair<std::string, std::vector<uint8_t>>> storeRemoteFiles(const fs::path& store)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(store / "remote", error)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(entry.path().filename().string(),
                           std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The stand-alone hub on the port, once it listens (-1 when it did not start, as when another road's
// hub took the port between the look-up and the start).
pid_t startHub(const std::string& hub, int port, const fs::path& log)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(log.c_str(), "w", stdout) || dup2(fileno(stdout), fileno(stderr)) < 0) _exit(127);
        const std::string portText = std::to_string(port);
        execl(hub.c_str(), hub.c_str(), portText.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) return -1;
    for (int i = 0; i < 250; ++i) {
        if (readText(log).find("listening") != std::string::npos) return pid;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
}

// What the program logs when a scripted wait runs out (the play stops there).
constexpr const char* kGaveUpText = ") gave up after ";

bool logHolds(const fs::path& work, const Instance& run, const char* text)
{
    return readText((work / run.log).string()).find(text) != std::string::npos;
}

// What the playback logs of its place every few seconds ("Playback: at line <n>: ...").
constexpr const char* kPlaceText = "Playback: at line ";

// Where an instance stood when the road's limit stopped it: the line of its script it was playing
// (from its last place line), its last screenshot, and its last playback line.
void reportStoppedInstance(const fs::path& work, const Instance& run)
{
    const std::string name = run.persona.empty() ? std::string("the program") : run.persona;
    std::string lastPlace, lastPlayback;
    std::istringstream lines(readText(work / run.log));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(kPlaceText, 0) == 0) lastPlace = line;
        if (line.rfind("Playback:", 0) == 0) lastPlayback = line;
    }
    const int expanded = lastPlace.empty() ? 0 : std::atoi(lastPlace.c_str() + std::strlen(kPlaceText));
    if (expanded >= 1 && static_cast<size_t>(expanded) <= run.origins.size()) {
        const int line = run.origins[static_cast<size_t>(expanded) - 1];
        std::istringstream script(readText(run.script));
        std::string text;
        for (int i = 0; i < line && std::getline(script, text);) ++i;
        std::cerr << name << " was playing line " << line << " of " << run.script << ": " << text << "\n";
    } else {
        std::cerr << name << " logged no place in its script (it stopped in its first seconds)\n";
    }
    fs::path newest;
    fs::file_time_type newestTime{};
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(run.folder, error)) {
        if (entry.path().extension() != ".bmp") continue;
        const fs::file_time_type written = entry.last_write_time(error);
        if (newest.empty() || written > newestTime) {
            newest = entry.path();
            newestTime = written;
        }
    }
    std::cerr << name << "'s last screenshot: " << (newest.empty() ? std::string("none") : newest.filename().string())
              << "\n";
    std::cerr << name << "'s last playback line: " << (lastPlayback.empty() ? std::string("none") : lastPlayback)
              << "\n";
}

// Each instance's exit status, 1000 + the signal when it was killed, -1 when it did not end in time
// (it is killed then), -3 when it never started (the instance before it ended without joining), -4
// when it was stopped because another failed, or -5 when its play ended on a wait that ran out.
// A waiting instance starts as soon as the one before it has joined the session.
void waitPrograms(std::vector<Instance>& runs, int timeoutSeconds, const std::string& program, const fs::path& work,
                  int hubPort)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    size_t running = 0;
    for (Instance& run : runs) running += run.pid > 0 || run.waiting;
    for (Instance& run : runs)
        if (run.pid < 0 && !run.waiting) run.status = -2;
    while (running > 0 && std::chrono::steady_clock::now() < deadline) {
        for (Instance& run : runs) {
            if (!run.waiting) continue;
            const Instance& before = runs[static_cast<size_t>(run.after)];
            if (logHolds(work, before, kJoinedLine)) {
                run.waiting = false;
                startProgram(program, run, work, hubPort);
                if (run.pid < 0) {
                    run.status = -2;
                    --running;
                }
            } else if (before.pid == 0 || (before.pid < 0 && !before.waiting)) {
                run.waiting = false;   // it ended, or never ran, without joining
                run.status = -3;
                --running;
            }
        }
        for (Instance& run : runs) {
            if (run.pid <= 0) continue;
            int status = 0;
            struct rusage usage {};
            const pid_t done = wait4(run.pid, &status, WNOHANG, &usage);
            if (done == run.pid) {
                run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
                // The program ends its play quietly when a command fails: a wait that ran out.
                if (run.status == 0 && logHolds(work, run, kGaveUpText)) run.status = -5;
                run.peakKb = std::max(run.peakKb, usage.ru_maxrss);
                run.pid = 0;
                --running;
            } else if (done < 0 && errno != EINTR) {
                run.status = -2;
                run.pid = 0;
                --running;
            }
        }
        // One instance that failed leaves the others waiting for it to the end of their waits: they
        // are stopped at once.
        bool failed = false;
        for (const Instance& run : runs) failed = failed || (run.pid == 0 && run.status != 0);
        if (failed) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool outOfTime = std::chrono::steady_clock::now() >= deadline;
    for (Instance& run : runs) {
        if (run.waiting) {
            run.waiting = false;
            run.status = outOfTime ? -1 : -4;
        }
        if (run.pid <= 0) continue;
        kill(run.pid, SIGKILL);
        struct rusage usage {};
        wait4(run.pid, nullptr, 0, &usage);
        run.peakKb = std::max(run.peakKb, usage.ru_maxrss);
        run.pid = 0;
        run.status = outOfTime ? -1 : -4;
    }
}

int runRoad(std::map<std::string, std::string>& options, const std::vector<std::string>& expects,
            const std::vector<std::string>& agreements, const std::vector<std::string>& peerScripts)
{
    for (const char* required : {"--program", "--data", "--script", "--pictures", "--work"}) {
        if (options[required].empty()) {
            std::cerr << "tw_road_driver: " << required << " is missing\n";
            return 2;
        }
    }
    const fs::path work = fs::absolute(options["--work"]);
    const fs::path folder = work / "data";
    const fs::path pictures = options["--pictures"];
    std::error_code error;
    fs::remove_all(work, error);
    if (!linkDataTree(options["--data"], folder)) {
        std::cerr << "cannot set up the data folder " << folder << " from " << options["--data"] << "\n";
        return 1;
    }
    const std::string script = readText(options["--script"]);
    if (script.empty()) {
        std::cerr << "the script " << options["--script"] << " is empty or missing\n";
        return 1;
    }
    std::vector<std::vector<int>> partOrigins;
    const std::vector<std::string> parts = splitRuns(script, &partOrigins);
    if (parts.size() > 1 && !peerScripts.empty()) {
        std::cerr << "a road of two instances cannot restart\n";
        return 1;
    }
    std::ofstream(folder / "road.txt", std::ios::binary) << parts[0];

    int width = 0, height = 0;
    if (!twtest::parseWindowSize(options["--size"], &width, &height)) {
        std::cerr << "tw_road_driver: --size " << options["--size"] << " is no window size such as 1280x720\n";
        return 2;
    }

    std::vector<Instance> runs(1);
    runs[0].folder = folder;
    runs[0].runtime = work / "runtime";
    runs[0].log = "run.log";
    runs[0].script = options["--script"];
    runs[0].origins = partOrigins[0];
    int hubPort = 0;
    for (const std::string& peerScript : peerScripts) {
        const std::string text = readText(peerScript);
        // The first peer is "Guest" in <work>/peer, the next "Guest2" in <work>/peer2 ...
        const std::string number = runs.size() == 1 ? std::string() : std::to_string(runs.size());
        Instance peer;
        peer.folder = work / ("peer" + number);
        peer.runtime = work / ("peer" + number + "-runtime");
        peer.log = "peer" + number + ".log";
        peer.persona = "Guest" + number;
        if (runs.size() > 1) {
            peer.after = static_cast<int>(runs.size()) - 1;
            peer.waiting = true;
        }
        runs[0].persona = "Host";
        if (text.empty() || !linkDataTree(options["--data"], peer.folder)) {
            std::cerr << "cannot set up the instance " << peer.persona << " from " << peerScript << "\n";
            return 1;
        }
        peer.script = peerScript;
        std::ofstream(peer.folder / "road.txt", std::ios::binary) << expandScript(text, &peer.origins);
        runs.push_back(peer);
    }
    pid_t hub = -1;
    if (runs.size() > 1) {
        for (int tries = 0; tries < 5 && hub < 0; ++tries) {
            hubPort = freeLoopbackPort();
            if (hubPort != 0) hub = startHub(options["--hub"], hubPort, work / "hub.log");
        }
        if (hub < 0) {
            std::cerr << "the hub " << options["--hub"] << " did not start on a free port of 127.0.0.1; see "
                      << (work / "hub.log") << "\n";
            return 1;
        }
    }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> userFiles;
    if (const std::string store = options["--store"]; !store.empty()) {
        fs::create_directories(work / "xdg" / "tarnwick", error);
        for (const fs::directory_entry& entry : fs::directory_iterator(store, error)) {
            if (entry.path().filename() == "remote") continue;
            fs::copy(entry.path(), work / "xdg" / "tarnwick" / entry.path().filename(), fs::copy_options::recursive,
                     error);
            if (error) break;
        }
        userFiles = storeRemoteFiles(store);
        if (error) {
            std::cerr << "cannot copy the store " << store << " into " << (work / "xdg" / "tarnwick") << ": "
                      << error.message() << "\n";
            return 1;
        }
    }
    for (Instance& run : runs) {
        if (!twtest::writeWindowSettings(run.folder, width, height)) {
            std::cerr << "cannot write the window settings into " << run.folder << "\n";
            return 1;
        }
        if (options["--first-run"] != "1" && !seedSecondRun(run, work)) {
            std::cerr << "cannot write the progress file of a second run for " << run.folder << "\n";
            return 1;
        }
        if (!userFiles.empty() && !writeUserFiles(run, work, userFiles)) {
            std::cerr << "cannot write the store's files into the user's platform store for " << run.folder << "\n";
            return 1;
        }
    }
    for (Instance& run : runs) {
        fs::create_directories(run.runtime, error);
        if (!run.waiting) startProgram(options["--program"], run, work, hubPort);
    }
    const auto started = std::chrono::steady_clock::now();
    const int timeout = std::atoi(options["--timeout"].c_str());
    waitPrograms(runs, timeout, options["--program"], work, hubPort);
    // The later runs of a restarting road, each after the one before ended well.
    for (size_t part = 1; part < parts.size() && runs[0].status == 0; ++part) {
        std::ofstream(folder / "road.txt", std::ios::binary | std::ios::trunc) << parts[part];
        runs[0].log = "run" + std::to_string(part + 1) + ".log";
        runs[0].origins = partOrigins[part];
        startProgram(options["--program"], runs[0], work, hubPort);
        // The time limit holds for the whole road.
        const auto spent = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
        waitPrograms(runs, std::max(1, timeout - static_cast<int>(spent.count())), options["--program"], work, hubPort);
    }
    if (hub > 0) {
        kill(hub, SIGTERM);
        waitpid(hub, nullptr, 0);
    }

    int failures = 0;
    for (const Instance& run : runs) {
        if (run.status == 0) continue;
        if (run.status == -3) {
            std::cerr << run.persona << " never started: " << runs[static_cast<size_t>(run.after)].persona
                      << " did not join the session (no \"" << kJoinedLine << "\" in its log)\n";
        } else if (run.status == -5) {
            std::cerr << "the play of " << (run.persona.empty() ? std::string("the program") : run.persona)
                      << " ended on a wait that ran out; its output is in " << (work / run.log) << "\n";
        } else if (run.status == -4) {
            std::cerr << run.persona << " was stopped when another instance of the road failed; its output is in "
                      << (work / run.log) << "\n";
        } else if (run.status == -1) {
            std::cerr << "the program did not end within the road's limit of " << timeout
                      << " s; its output is in " << (work / run.log) << "\n";
            reportStoppedInstance(work, run);
        } else {
            std::cerr << "the program ended with status " << run.status << "; its output is in " << (work / run.log)
                      << "\n";
        }
        ++failures;
    }
    // A road that stopped short says where each instance was: the last lines of every log (the
    // output is all a machine that ran it elsewhere leaves).
    for (const Instance& run : runs) {
        if (failures == 0) break;
        std::deque<std::string> last;
        std::istringstream lines(readText(work / run.log));
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line.rfind("StoreStats", 0) == 0) continue;
            last.push_back(line);
            if (last.size() > 16) last.pop_front();
        }
        std::cerr << "---- the end of " << run.log << ":\n";
        for (const std::string& line : last) std::cerr << "  " << line << "\n";
    }

    // Memory: the largest resident set any run reached, against the road's bound when it has one.
    const long boundMb = std::atol(options["--memory"].c_str());
    for (const Instance& run : runs) {
        const long peakMb = (run.peakKb + 1023) / 1024;
        std::cout << run.log << ": peak memory " << peakMb << " MB" << std::endl;
        if (boundMb > 0 && peakMb > boundMb) {
            std::cerr << run.log << ": the program's peak memory " << peakMb << " MB is above the road's bound of "
                      << boundMb << " MB\n";
            ++failures;
        }
    }

    // Every text a road shows must come from the data: the program logs each string it missed.
    for (const fs::directory_entry& entry : fs::directory_iterator(work, error)) {
        if (entry.path().extension() != ".log" || entry.path().filename() == "hub.log") continue;
        std::istringstream lines(readText(entry.path()));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Missed string lookup", 0) == 0) {
                std::cerr << entry.path().filename().string() << ": " << line << "\n";
                ++failures;
            }
    }

    // A file the run leaves in its folder (the settings it saved) must hold the text.
    for (const std::string& expect : expects) {
        const size_t colon = expect.find(':');
        const std::string file = expect.substr(0, colon);
        const std::string text = colon == std::string::npos ? std::string() : expect.substr(colon + 1);
        if (readText((folder / file).string()).find(text) == std::string::npos) {
            std::cerr << file << " does not hold \"" << text << "\"\n";
            ++failures;
        }
    }
    for (const std::string& prefix : agreements) {
        if (runs.size() < 2 || prefix.empty()) continue;
        std::vector<std::vector<std::string>> seen(runs.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            std::istringstream lines(readText((work / runs[i].log).string()));
            for (std::string line; std::getline(lines, line);)
                if (line.compare(0, prefix.size(), prefix) == 0) seen[i].push_back(line);
        }
        for (size_t i = 1; i < runs.size(); ++i) {
            if (!seen[0].empty() && seen[0] == seen[i]) continue;
            std::cerr << "the lines \"" << prefix << "...\" of " << runs[0].log << " and " << runs[i].log << " differ ("
                      << seen[0].size() << " and " << seen[i].size() << " lines)\n";
            ++failures;
        }
    }

    const int tolerance = std::atoi(options["--tolerance"].c_str());
    const auto allowed = static_cast<uint32_t>(std::strtoul(options["--allowed"].c_str(), nullptr, 10));
    // Each stored picture with the screenshots that try to match it, and where each was taken.
    std::map<std::string, std::vector<std::string>> shots;
    std::map<std::string, fs::path> takenIn;
    for (const Instance& run : runs)
        for (const fs::directory_entry& entry : fs::directory_iterator(run.folder, error)) {
            if (entry.path().extension() != ".bmp") continue;
            const std::string shot = entry.path().stem().string();
            shots[shot.substr(0, shot.find('~'))].push_back(shot);
            takenIn[shot] = run.folder;
        }
    for (const fs::directory_entry& entry : fs::directory_iterator(pictures, error)) {
        const std::string name = entry.path().stem().string();
        if (entry.path().extension() == ".png" && !shots.count(name)) {
            std::cerr << name << ": the run took no screenshot " << name << ".bmp\n";
            ++failures;
        }
    }
    for (auto& [name, tries] : shots) {
        std::sort(tries.begin(), tries.end());
        std::string why;
        for (const std::string& shot : tries) {
            std::vector<uint8_t> rgb;
            uint32_t width = 0, height = 0;
            if (!twtest::readBmp((takenIn[shot] / (shot + ".bmp")).string(), &rgb, &width, &height)) {
                why = shot + ".bmp cannot be read";
                continue;
            }
            // Only the last try leaves its frame behind.
            const fs::path actual = work / (name + (shot == tries.back() ? ".actual.png" : ".try.png"));
            why = twtest::compareWithStoredPng((pictures / (name + ".png")).string(), actual.string(), rgb, width,
                                               height, tolerance, allowed);
            fs::remove(work / (name + ".try.png"), error);
            if (why.empty()) break;
        }
        if (!why.empty()) {
            std::cerr << name << ": " << why << (tries.size() > 1 ? " (no try matched)" : "") << "\n";
            ++failures;
        }
    }
    const auto played = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    std::cout << "the road played for " << played.count() << " s (its limit: " << timeout << " s)" << std::endl;
    if (failures == 0) std::cout << "road passed: " << shots.size() << " screenshots match" << std::endl;
    return failures == 0 ? 0 : 1;
}

// Every screenshot a play left in its instances' folders, by folder and name.
std::map<std::string, fs::path> screenshotsOf(const fs::path& work)
{
    std::map<std::string, fs::path> found;
    std::error_code error;
    for (const char* folder : {"data", "peer", "peer2", "peer3"})
        for (const fs::directory_entry& entry : fs::directory_iterator(work / folder, error))
            if (entry.path().extension() == ".bmp")
                found[std::string(folder) + "/" + entry.path().filename().string()] = entry.path();
    return found;
}

// The failures of a slowed play's screenshots against the first play's, which they must equal bit
// for bit.
int compareWithFirstPlay(const fs::path& first, const fs::path& slowed)
{
    const std::map<std::string, fs::path> before = screenshotsOf(first), after = screenshotsOf(slowed);
    int failures = 0;
    for (const auto& [name, path] : before) {
        std::vector<uint8_t> rgb[2];
        uint32_t width[2] = {}, height[2] = {};
        const auto other = after.find(name);
        if (other == after.end() || !twtest::readBmp(path.string(), &rgb[0], &width[0], &height[0]) ||
            !twtest::readBmp(other->second.string(), &rgb[1], &width[1], &height[1])) {
            std::cerr << name << ": the slowed play has no such screenshot, or one cannot be read\n";
            ++failures;
            continue;
        }
        if (width[0] != width[1] || height[0] != height[1] || rgb[0] != rgb[1]) {
            size_t differing = 0;
            for (size_t i = 0; i < std::min(rgb[0].size(), rgb[1].size()); ++i) differing += rgb[0][i] != rgb[1][i];
            std::cerr << name << ": the slowed play's frame differs from the first play's (" << differing
                      << " values; see " << other->second << ")\n";
            ++failures;
        }
    }
    if (after.size() != before.size()) {
        std::cerr << "the slowed play took " << after.size() << " screenshots, the first " << before.size() << "\n";
        ++failures;
    }
    if (failures == 0) std::cout << "slowed play: " << before.size() << " screenshots equal the first play's\n";
    return failures;
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options{{"--tolerance", "24"}, {"--allowed", "3000"}, {"--timeout", "300"},
                                                  {"--size", "1280x720"}};
    std::vector<std::string> expects, agreements, peerScripts;
    for (int i = 1; i + 1 < argc; i += 2) {
        options[argv[i]] = argv[i + 1];
        if (std::string(argv[i]) == "--expect") expects.push_back(argv[i + 1]);
        if (std::string(argv[i]) == "--agree") agreements.push_back(argv[i + 1]);
        if (std::string(argv[i]) == "--peer-script") peerScripts.push_back(argv[i + 1]);
    }
    if (!options["--threads"].empty()) g_runSettings.emplace_back("TW_D3D9_THREADS", options["--threads"]);
    if (!options["--loading-frames"].empty()) {
        g_runSettings.emplace_back("TARNWICK_LOADING_FRAMES", options["--loading-frames"]);
        g_runSettings.emplace_back("TARNWICK_PRELOAD_DELAY_MS", std::to_string(kLoadingFramesPreloadDelayMs));
    }
    const int status = runRoad(options, expects, agreements, peerScripts);
    const std::string slowed = options["--slowed"];
    if (status == 2 || slowed.empty()) return status;
    // The same road with every preload held back: what the script's frames show may not depend on how
    // long the program takes to load.
    const fs::path first = fs::absolute(options["--work"]);
    options["--work"] = first.string() + ".slowed";
    g_runSettings.emplace_back("TARNWICK_PRELOAD_DELAY_MS", slowed);
    // Flushed before the children are forked: a child's freopen would write it once more.
    std::cout << "playing the road again, every preload held back by " << slowed << " ms" << std::endl;
    const int slowedStatus = runRoad(options, expects, agreements, peerScripts);
    const int differing = compareWithFirstPlay(first, options["--work"]);
    return status != 0 || slowedStatus != 0 || differing != 0 ? 1 : 0;
}
