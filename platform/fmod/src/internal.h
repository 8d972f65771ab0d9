// Shared pieces of the FMOD stand-in: the one state lock, the clock, project descriptions, sample
// data and the mixer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <SDL.h>

#include "fmod_test.h"

namespace fmodsa {

// Guards every piece of stand-in state except the mixer's voices (the audio callback must never
// wait for a loading thread).
std::mutex& stateMutex();
using Lock = std::unique_lock<std::mutex>;

// Seconds from the injected clock or real time; call with the state lock held.
double clockNow();

FMODTest::Driver currentDriver();
bool audioOutputEnabled();

// ---- project descriptions ----------------------------------------------------------------------

struct ParamDesc {
    std::string name;
    float min = 0.0f;
    float max = 1.0f;
    float value = 0.0f;
    unsigned id = 0;   // music parameters only; 0 = numbered by the music system
};

struct EventDesc {
    std::string group;      // group path inside the project, e.g. "Adventure/Common"
    std::string name;
    std::string category;   // empty: the master category
    double length = 0.0;
    bool lengthGiven = false;
    bool loop = false;
    std::string wav;        // checked relative path, "/" separated; empty: silent
    int fadeoutMs = 0;
    float volume = 1.0f;
    int maxInstances = 8;
    std::vector<ParamDesc> params;
};

struct CategoryDesc {
    std::string path;
    float volume = 1.0f;
    bool volumeGiven = false;
};

struct CueDesc {
    std::string name;
    unsigned id = 0;
    double length = 0.0;
    bool lengthGiven = false;
    bool loop = false;
    std::string wav;
    int fadeoutMs = 0;
};

struct ProjectDesc {
    std::string name;
    std::string key;
    bool hasKey = false;
    std::vector<CategoryDesc> categories;
    std::vector<std::string> groups;
    std::vector<EventDesc> events;
    std::vector<CueDesc> cues;
    std::vector<ParamDesc> musicParams;
};

// Parses a description; on failure `error` names the line and the problem.
bool parseDescription(const std::string& text, ProjectDesc& out, std::string& error);

// Turns a name read from a description into a relative "/" path; false for absolute paths, ".."
// and empty names.
bool safeRelativePath(const std::string& in, std::string& out);

// Backslashes to slashes.
std::string slashes(std::string path);

// ---- samples and mixing ------------------------------------------------------------------------

// Interleaved stereo float at FMODTest::kMixRate.
struct Samples {
    std::vector<float> data;
    size_t frames() const { return data.size() / FMODTest::kMixChannels; }
};

// Reads and converts a WAV file; null when it cannot be read.
std::shared_ptr<const Samples> loadWav(const std::string& path);

struct VoiceState {
    std::shared_ptr<const Samples> samples;
    float gain = 1.0f;
    bool loop = false;
    bool audible = true;   // false holds the play position (paused)
};

class Mixer {
public:
    // Makes `wanted` the set of voices; voices already present keep their play position.
    void sync(std::map<uint64_t, VoiceState>&& wanted);
    void mix(float* out, int frames);

private:
    struct Voice {
        VoiceState state;
        size_t cursor = 0;
    };
    std::mutex mutex_;
    std::map<uint64_t, Voice> voices_;   // ordered: the same mix every run
};

// The SDL device feeding from a mixer; silent when there is no usable device.
class AudioOutput {
public:
    ~AudioOutput() { close(); }
    void open(Mixer* mixer);
    void close();

private:
    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
};

} // namespace fmodsa
