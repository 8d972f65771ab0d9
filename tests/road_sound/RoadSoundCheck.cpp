// tw_road_sound_check <road's work folder> <cues> [<instance>] [events=<events>]
//
// Reads what a road played, recorded by its run with TARNWICK_ROAD_SOUND set: the sound stand-in's
// record of every event and cue started (<instance>.sound.log) and the mix as the audio device got it
// (<instance>.sound.raw, 32-bit float stereo). The instance is "run", or "peer" for the second
// program of a two-machine road. Passes when every event found an audible sound, the music
// changed as the screens changed (the cues begun, repeats and silent cues left out, are exactly
// <cues>: names separated by commas, a trailing "*" matching any ending), and the mix never reached
// full scale while it was audible at all. With events=, each of those events (paths separated by
// commas, a trailing "*" matching any ending) must have sounded at least once: the sounds a screen
// must make. The mix is removed once it passed.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> split(const std::string& text, char by)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, by);)
        if (!part.empty())
            out.push_back(part);
    return out;
}

bool matches(const std::string& pattern, const std::string& name)
{
    if (!pattern.empty() && pattern.back() == '*')
        return name.rfind(pattern.substr(0, pattern.size() - 1), 0) == 0;
    return pattern == name;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : ",") + p;
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5) {
        std::cerr << "usage: " << argv[0] << " <road's work folder> <cues> [run|peer] [events=<events>]\n";
        return 2;
    }
    const fs::path work = argv[1];
    const std::vector<std::string> expected = split(argv[2], ',');
    std::string instance = "run";
    std::vector<std::string> wantedEvents;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("events=", 0) == 0)
            wantedEvents = split(arg.substr(7), ',');
        else
            instance = arg;
    }
    const fs::path logFile = work / (instance + ".sound.log");
    const fs::path rawFile = work / (instance + ".sound.raw");
    int faults = 0;
    auto fault = [&](const std::string& what) {
        std::cerr << what << "\n";
        ++faults;
    };

    std::ifstream log(logFile);
    if (!log) {
        std::cerr << "no record of the road's sound in " << logFile
                  << ": its road test plays it (ctest -R <road>), with TARNWICK_ROAD_SOUND set\n";
        return 1;
    }
    std::vector<std::string> cues, sounded;
    int events = 0;
    for (std::string line; std::getline(log, line);) {
        std::istringstream in(line);
        std::string kind, name, file, status, peak;
        if (!(in >> kind >> name >> file >> status >> peak)) {
            fault("unreadable record: " + line);
            continue;
        }
        if (status == "missing")
            fault(kind + " " + name + ": its file " + file + " could not be read");
        else if (status == "silent")
            fault(kind + " " + name + ": its sound " + file + " is silent");
        else if (status == "none" && kind == "event")
            fault("event " + name + " has no sound");
        if (kind == "event") {
            ++events;
            if (status == "sound")
                sounded.push_back(name);
        }
        else if (status != "none" && (cues.empty() || cues.back() != name))
            cues.push_back(name);
    }
    bool sameCues = cues.size() == expected.size();
    for (size_t i = 0; sameCues && i < cues.size(); ++i)
        sameCues = matches(expected[i], cues[i]);
    if (!sameCues)
        fault("the music played " + joined(cues) + ", expected " + joined(expected));

    for (const std::string& wanted : wantedEvents) {
        bool heard = false;
        for (const std::string& name : sounded)
            heard = heard || matches(wanted, name);
        if (!heard)
            fault("no event " + wanted + " sounded");
    }

    std::ifstream raw(rawFile, std::ios::binary);
    std::vector<float> mix;
    if (raw) {
        raw.seekg(0, std::ios::end);
        mix.resize(static_cast<size_t>(raw.tellg()) / sizeof(float));
        raw.seekg(0);
        raw.read(reinterpret_cast<char*>(mix.data()), static_cast<std::streamsize>(mix.size() * sizeof(float)));
    }
    float peak = 0.0f;
    size_t atFullScale = 0;
    for (float v : mix) {
        peak = std::max(peak, std::fabs(v));
        atFullScale += std::fabs(v) >= 0.999f;   // the device clamps what goes beyond
    }
    if (mix.empty())
        fault("no mix recorded in " + rawFile.string());
    else if (peak < 0.01f)
        fault("the mix is silent");
    if (atFullScale > 0)
        fault(std::to_string(atFullScale) + " samples of the mix reach full scale (clipping)");

    std::printf("%d events, music %s, %.1f s of mix peaking at %.3f: %s\n", events, joined(cues).c_str(),
                static_cast<double>(mix.size()) / 2 / 48000, static_cast<double>(peak), faults ? "FAILED" : "passed");
    // The mix takes 384 kB a second of play: kept only where it shows a fault.
    if (faults == 0) {
        raw.close();
        std::error_code ec;
        fs::remove(rawFile, ec);
    }
    return faults ? 1 : 0;
}
