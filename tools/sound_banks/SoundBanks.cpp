#include "SoundBanks.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace SoundBanks {

namespace {

constexpr int kRate = 22050;
constexpr double kEventSeconds = 0.15;
constexpr double kLoopSeconds = 1.0;
constexpr double kCueSeconds = 1.0;
constexpr double kEventAmplitude = 0.25;
constexpr double kLoopAmplitude = 0.08;
constexpr double kCueAmplitude = 0.12;

void put16(std::ofstream& out, uint16_t v)
{
    const char b[2] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
    out.write(b, 2);
}

void put32(std::ofstream& out, uint32_t v)
{
    const char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                       static_cast<char>((v >> 16) & 0xff), static_cast<char>(v >> 24)};
    out.write(b, 4);
}

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

bool hasWord(const std::vector<std::string>& w, const std::string& prefix, bool exact)
{
    for (size_t i = 2; i < w.size(); ++i)
        if (exact ? w[i] == prefix : w[i].rfind(prefix, 0) == 0)
            return true;
    return false;
}

std::string fileStem(std::string name)
{
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ' ')
            c = '_';
    return name;
}

} // namespace

double toneFrequency(const std::string& name)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : name)
        h = (h ^ c) * 16777619u;
    return 300.0 + static_cast<double>(h % 900u);
}

bool writeTone(const std::string& path, double frequency, double seconds, double amplitude, std::string& error)
{
    std::ofstream out(path, std::ios::binary);
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    const uint32_t frames = static_cast<uint32_t>(seconds * kRate);
    const uint32_t dataBytes = frames * 2;
    out.write("RIFF", 4);
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);   // PCM
    put16(out, 1);   // mono
    put32(out, kRate);
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, dataBytes);
    // Short ramps keep the ends from clicking; a looping tone is a whole number of periods long
    // apart from the ramps, which is close enough for a placeholder.
    const uint32_t ramp = kRate / 100;
    const double pi = std::acos(-1.0);
    for (uint32_t i = 0; i < frames; ++i) {
        double gain = amplitude;
        if (i < ramp)
            gain *= static_cast<double>(i) / ramp;
        else if (frames - i < ramp)
            gain *= static_cast<double>(frames - i) / ramp;
        const double v = gain * std::sin(2.0 * pi * frequency * i / kRate);
        put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0))));
    }
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool buildProject(const std::string& sourcePath, const std::string& outputFolder, std::string& error)
{
    std::ifstream in(sourcePath);
    if (!in) {
        error = "cannot read " + sourcePath;
        return false;
    }
    std::string name = fs::path(sourcePath).filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".src") == 0)
        name.resize(name.size() - 4);
    const std::string project = name.substr(0, name.find('.'));

    std::error_code ec;
    fs::create_directories(fs::path(outputFolder) / "tones" / project, ec);
    if (ec) {
        error = "cannot create " + outputFolder + ": " + ec.message();
        return false;
    }

    std::ostringstream description;
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::vector<std::string> w = words(line);
        const bool event = w.size() >= 2 && w[0] == "event";
        const bool cue = w.size() >= 2 && w[0] == "cue";
        if (!(event || cue) || hasWord(w, "wav=", false)) {
            description << line << '\n';
            continue;
        }
        std::string out = w[0] + " " + w[1];
        for (size_t i = 2; i < w.size(); ++i)
            out += " " + w[i];

        // Events take the category of their top folder ("Battle/Common/X" plays in "SFX/Sound/Battle").
        if (event && !hasWord(w, "category=", false)) {
            const std::string top = w[1].substr(0, w[1].find('/'));
            out += " category=SFX/Sound/" + top;
        }

        const bool loop = hasWord(w, "loop", true);
        const double seconds = cue ? kCueSeconds : loop ? kLoopSeconds : kEventSeconds;
        const double amplitude = cue ? kCueAmplitude : loop ? kLoopAmplitude : kEventAmplitude;
        const std::string relative = "tones/" + project + "/" + (cue ? "cue_" : "") + fileStem(w[1]) + ".wav";
        if (!writeTone((fs::path(outputFolder) / relative).string(), toneFrequency(project + "/" + w[1]), seconds,
                       amplitude, error)) {
            error += " (line " + std::to_string(lineNumber) + ")";
            return false;
        }
        description << out << " wav=" << relative << '\n';
    }

    std::ofstream file(fs::path(outputFolder) / (name + ".txt"));
    file << description.str();
    if (!file) {
        error = "cannot write the description of " + name;
        return false;
    }
    return true;
}

} // namespace SoundBanks
