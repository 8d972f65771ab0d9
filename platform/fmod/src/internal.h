// Shared pieces of the FMOD stand-in: the one state lock, the clock, project descriptions, sample
// data and the mixer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
    double start = 0.0;     // seconds into the file where the sound begins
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
    double start = 0.0;
    float volume = 1.0f;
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

// Interleaved stereo at FMODTest::kMixRate, kept as 16-bit samples (a sample over kSampleScale is
// the mix's float): effects stay resident for a whole game mode, at half the size of floats.
constexpr float kSampleScale = 32768.0f;
struct Samples {
    std::vector<int16_t> data;
    float peak = 0.0f;   // the largest magnitude of any sample, in the mix's terms
    size_t frames() const { return data.size() / FMODTest::kMixChannels; }
};

// Decodes a sound file (any format FFmpeg reads) from `start` seconds for `length` seconds (0: to the
// end) into the mix format; null when it cannot be read. Unless it loops, a sound cut out of the file
// fades in and out at the cuts.
std::shared_ptr<const Samples> loadSamples(const std::string& path, double start, double length, bool loop);

// Keeps FFmpeg's warnings about harmless file quirks out of the log; called by EventSystem::init, on
// the main thread before any file is decoded.
void quietDecoderWarnings();

class Decoder;

// How far the stream thread keeps a stream decoded ahead of the mixer, and how much is decoded
// before a stream is handed out (so that a cue sounds from its first mix on).
constexpr size_t kStreamAheadFrames = FMODTest::kMixRate / 2;
constexpr size_t kStreamStartFrames = FMODTest::kMixRate / 8;

// Music played from its file while it sounds: decoded ahead into a small buffer, and with `loop`
// started over from `start` on the sample after the last one of a pass.
class Stream {
public:
    // Null when the file cannot be read; otherwise already decoded a little way.
    static std::shared_ptr<Stream> open(const std::string& path, double start, double length, bool loop);
    ~Stream();

    // Decodes until `ahead` frames wait to be read or the stream has ended.
    void fill(size_t ahead);
    // Takes up to `frames` decoded frames; fewer when the decoding has not kept up or the stream ended.
    size_t read(float* out, size_t frames);
    // One pass, from the file's own length and the trim.
    double seconds() const { return seconds_; }

private:
    Stream(std::string path, double start, double length, bool loop);

    const std::string path_;
    const double start_;
    const double length_;
    const bool loop_;
    double seconds_ = 0.0;
    std::mutex decodeMutex_;   // the decoder and the pass count
    std::unique_ptr<Decoder> decoder_;
    size_t passFrames_ = 0;
    std::mutex bufferMutex_;   // what the mixer reads; held only for copies
    std::vector<float> buffer_;
    size_t readPos_ = 0;
    bool ended_ = false;
};

// The thread that keeps every live stream decoded ahead; streams are held weakly, so a stream ends
// with its last user.
class Streamer {
public:
    ~Streamer() { stop(); }
    void add(const std::shared_ptr<Stream>& stream);
    void stop();

private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::list<std::weak_ptr<Stream>> streams_;
    bool stop_ = false;
    std::thread thread_;
};

struct VoiceState {
    std::shared_ptr<const Samples> samples;
    std::shared_ptr<Stream> stream;   // music: instead of samples
    float gain = 1.0f;
    bool loop = false;
    bool audible = true;   // false holds the play position (paused)
};

class Mixer {
public:
    // Makes `wanted` the set of voices; voices already present keep their play position.
    void sync(std::map<uint64_t, VoiceState>&& wanted);
    void mix(float* out, int frames);
    // The streams of the voices, for mixing by hand: they are decoded ahead first.
    std::vector<std::shared_ptr<Stream>> streams();

private:
    struct Voice {
        VoiceState state;
        size_t cursor = 0;
    };
    void limit(float* out, int frames);

    std::mutex mutex_;
    std::map<uint64_t, Voice> voices_;   // ordered: the same mix every run
    std::vector<float> scratch_;
    float limiterReduction_ = 0.0f;   // how far the master limiter has turned the mix down (1 - its gain)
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
